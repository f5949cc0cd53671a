#include "ExtractionEngine/FieldDecider.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace velbro {
namespace {

using R = ReviewReason;
using Reasons = std::vector<ReviewReason>;
using Names = std::vector<std::string>;

FieldResult verified(FieldKey field, std::string value, std::string sourceText = "",
                     TextOrigin origin = TextOrigin::textLayer) {
  FieldResult r = FieldResult::missing(field);
  r.status = FieldStatus::verified;
  r.value = value;
  r.rawValue = sourceText.empty() ? value : sourceText;
  r.evidence = Evidence{.sourceText = *r.rawValue, .section = "page:1", .origin = origin};
  return r;
}

FieldResults amounts(std::string subtotal, std::optional<std::string> tax, std::string total) {
  FieldResults r;
  if (!subtotal.empty()) r[FieldKey::subtotal] = verified(FieldKey::subtotal, subtotal);
  if (tax) r[FieldKey::taxAmount] = verified(FieldKey::taxAmount, *tax);
  r[FieldKey::totalAmount] = verified(FieldKey::totalAmount, total);
  return r;
}

Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(CrossFieldChecks, Arithmetic) {
  struct Case {
    const char* name;
    std::string subtotal;
    std::optional<std::string> tax;
    std::string total;
    AuxAmounts aux;
    bool adds;
    std::vector<Decimal> otherTotals = {};
    // A sum that adds up only once a discount comes off is printed before
    // it: the net the tax is charged on is another amount.
    bool subtotalIsNet = true;
    // The tax was recognised from a scan's picture.
    bool recognised = false;
  };
  const std::vector<Case> cases = {
      {"exact", "100.00", "20.00", "120.00", {}, true},
      {"a cent off", "100.00", "20.00", "120.01", {}, true},
      {"two cents off", "100.00", "20.00", "120.02", {}, false},
      // A misread digit a cent away ("61:01" read as 61.00) is no sum on a scan.
      {"recognised, exact", "753.16", "61.01", "814.17", {}, true, {}, true, true},
      {"recognised, a cent off", "753.16", "61.00", "814.17", {}, false, {}, true, true},
      {"with shipping", "100.00", "20.00", "125.00", {{AuxField::shipping, {dec("5.00")}}}, true},
      {"with discount", "100.00", "20.00", "110.00", {{AuxField::discount, {dec("10.00")}}}, true, {}, false},
      {"a discount printed with its minus", "100.00", "20.00", "110.00", {{AuxField::discount, {dec("-10.00")}}},
       true, {}, false},
      {"shipping and discount", "100.00", "20.00", "115.00",
       {{AuxField::shipping, {dec("5.00"), dec("99.00")}}, {AuxField::discount, {dec("10.00")}}}, true, {}, false},
      {"only the first aux amount", "100.00", "20.00", "219.00", {{AuxField::shipping, {dec("5.00"), dec("99.00")}}},
       false},
      // A cash rounding moves the gross by its printed sign, never by more than a unit.
      {"rounded down", "100.02", "20.00", "120.00", {{AuxField::rounding, {dec("-0.02")}}}, true},
      {"rounded up", "100.03", "20.00", "120.05", {{AuxField::rounding, {dec("0.02")}}}, true},
      {"rounding the wrong way", "100.02", "20.00", "120.00", {{AuxField::rounding, {dec("0.02")}}}, false},
      {"no rounding of a unit or more", "100.00", "20.00", "119.00", {{AuxField::rounding, {dec("-1.00")}}}, false},
      {"no tax", "100.00", std::nullopt, "100.00", {}, true},
      // An e-invoice's payable amount after a prepayment, beside its tax-inclusive amount.
      {"the other total adds up", "100.00", "19.00", "69.00", {}, true, {dec("119.00")}},
      {"no total adds up", "100.00", "19.00", "69.00", {}, false, {dec("118.00"), dec("100.00")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldResults r = amounts(c.subtotal, c.tax, c.total);
    if (c.recognised) r[FieldKey::taxAmount].evidence->origin = TextOrigin::ocr;
    FieldDecider::applyArithmetic(r, c.aux, c.otherTotals);
    EXPECT_EQ(r.size(), c.tax ? 3u : 2u);  // no result is created
    const FieldResult& total = r[FieldKey::totalAmount];
    if (c.adds) {
      EXPECT_EQ(total.validation.passed, Names{"arithmetic"});
      EXPECT_EQ(r[FieldKey::subtotal].validation.passed, c.subtotalIsNet ? Names{"arithmetic"} : Names{});
      EXPECT_EQ(total.status, FieldStatus::verified);
    } else {
      EXPECT_EQ(total.validation.failed, Names{"arithmetic"});
      EXPECT_EQ(total.reviewReasons, Reasons{R::arithmeticMismatch});
      EXPECT_EQ(total.status, FieldStatus::needsReview);
      // A failed sum leaves none of its amounts verified: any of them may be the misread one.
      for (FieldKey k : {FieldKey::subtotal, FieldKey::taxAmount}) {
        if (!r.contains(k)) continue;
        EXPECT_TRUE(r[k].validation.passed.empty());
        EXPECT_EQ(r[k].validation.failed, Names{"arithmetic"});
        EXPECT_EQ(r[k].reviewReasons, Reasons{R::arithmeticMismatch});
        EXPECT_EQ(r[k].status, FieldStatus::needsReview);
      }
    }
  }
  // Without a subtotal nothing is recorded.
  FieldResults r = amounts("", "20.00", "120.00");
  FieldResults before = r;
  FieldDecider::applyArithmetic(r, {});
  EXPECT_EQ(r, before);
}

// Builds a numeric locale with a decimal comma (as a German or Turkish user
// session has) in a temporary folder and switches LC_NUMERIC to it for the
// lifetime of the object; restores the C locale afterwards.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    dir_ = std::filesystem::temp_directory_path() / ("velbro-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                         "grouping 3;3\nEND LC_NUMERIC\n";
    const std::string command = "localedef -c -i '" + (dir_ / "comma.src").string() + "' -f UTF-8 '" +
                                (dir_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // warns about the categories left out; the numeric one is written
    ::setenv("LOCPATH", dir_.c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool active() const { return active_; }

 private:
  std::filesystem::path dir_;
  bool active_ = false;
};

TEST(CrossFieldChecks, ArithmeticIgnoresADecimalCommaProcessLocale) {
  DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "localedef could not build a decimal-comma locale";
  FieldResults r = amounts("100.00", "20.00", "120.50");
  FieldDecider::applyArithmetic(r, {});
  EXPECT_EQ(r[FieldKey::totalAmount].validation.failed, Names{"arithmetic"});
  EXPECT_EQ(r[FieldKey::totalAmount].reviewReasons, Reasons{R::arithmeticMismatch});
}

// A base read as the tax ("VAT 20% on £1,550.00  £310.00") stayed verified
// when no total line was read to check it against.
// The subtotal and tax read the other way round still add up to the total:
// a subtotal 15,592.97 beside a tax 77,964.85 was verified by the sum.
TEST(CrossFieldChecks, ATaxAsLargeAsItsSubtotalLeavesNeitherVerified) {
  struct Case {
    std::string subtotal;
    std::string tax;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"1550.00", "1550.00", false}, {"100.00", "150.00", false}, {"100.00", "20.00", true},
      {"-125.00", "-25.00", true},   {"-125.00", "-125.00", false}, {"0.00", "0.00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtotal + " / " + c.tax);
    FieldResults r;
    r[FieldKey::subtotal] = verified(FieldKey::subtotal, c.subtotal);
    r[FieldKey::taxAmount] = verified(FieldKey::taxAmount, c.tax);
    FieldDecider::applyTaxBelowSubtotal(r);
    const FieldResult& tax = r[FieldKey::taxAmount];
    EXPECT_EQ(tax.status, c.kept ? FieldStatus::verified : FieldStatus::needsReview);
    EXPECT_EQ(tax.validation.failed, c.kept ? Names{} : Names{"tax_below_subtotal"});
    EXPECT_EQ(tax.reviewReasons, c.kept ? Reasons{} : Reasons{R::validationFailed});
    EXPECT_EQ(r[FieldKey::subtotal].status, tax.status);
  }
  // Without a subtotal nothing is compared.
  FieldResults r;
  r[FieldKey::taxAmount] = verified(FieldKey::taxAmount, "310.00");
  const FieldResults before = r;
  FieldDecider::applyTaxBelowSubtotal(r);
  EXPECT_EQ(r, before);
}

// A net sum under a total's word, with a tax line and the amount adding it
// below, was verified as the total when a template or the model proposed it.
TEST(CrossFieldChecks, AProvedSubtotalIsNeverTheVerifiedTotal) {
  struct Case {
    std::string total;
    std::vector<Decimal> proved;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"1900.00", {dec("1900.00")}, false},
      {"2261.00", {dec("1900.00")}, true},
      {"2261.00", {}, true},
      {"1400.00", {dec("250.00"), dec("1400.00")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    FieldResults r;
    r[FieldKey::totalAmount] = verified(FieldKey::totalAmount, c.total);
    FieldDecider::applyProvedSubtotals(r, c.proved);
    const FieldResult& total = r[FieldKey::totalAmount];
    EXPECT_EQ(total.status, c.kept ? FieldStatus::verified : FieldStatus::needsReview);
    EXPECT_EQ(total.validation.failed, c.kept ? Names{} : Names{"arithmetic"});
    EXPECT_EQ(total.reviewReasons, c.kept ? Reasons{} : Reasons{R::arithmeticMismatch});
  }
}

TEST(CrossFieldChecks, DueDateNotBeforeIssueDate) {
  FieldResults r;
  r[FieldKey::issueDate] = verified(FieldKey::issueDate, "2024-02-01");
  r[FieldKey::dueDate] = verified(FieldKey::dueDate, "2024-02-01");
  FieldDecider::applyDateOrder(r);
  EXPECT_EQ(r[FieldKey::dueDate].validation.passed, Names{"due_after_issue"});

  r[FieldKey::dueDate] = verified(FieldKey::dueDate, "2024-01-31");
  FieldDecider::applyDateOrder(r);
  EXPECT_EQ(r[FieldKey::dueDate].validation.failed, Names{"due_after_issue"});
  EXPECT_EQ(r[FieldKey::dueDate].reviewReasons, Reasons{R::validationFailed});
  EXPECT_EQ(r[FieldKey::issueDate].status, FieldStatus::verified);
}

FieldResults withCurrency(std::string code, std::string totalText, TextOrigin origin = TextOrigin::textLayer,
                          std::string currencyText = "") {
  FieldResults r;
  r[FieldKey::totalAmount] = verified(FieldKey::totalAmount, "1234.56", totalText);
  r[FieldKey::currency] = verified(FieldKey::currency, code, currencyText.empty() ? code : currencyText, origin);
  return r;
}

TEST(CrossFieldChecks, NumberFormatMustFitTheCurrency) {
  struct Case {
    std::string code;
    std::string totalText;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"USD", "1.234,56", true}, {"GBP", "Total 12,50 GBP", true}, {"USD", "1,234.56", false},
      {"USD", "1.234,56 or 1,234.56", false}, {"EUR", "1.234,56", false}, {"USD", "12,505", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + c.totalText);
    FieldResults r = withCurrency(c.code, c.totalText);
    FieldDecider::applyCurrencyEvidenceChecks(r, u"", std::nullopt);
    const FieldResult& currency = r[FieldKey::currency];
    EXPECT_EQ(currency.validation.failed, c.fails ? Names{"number_format_matches_currency"} : Names{});
    EXPECT_EQ(currency.reviewReasons, c.fails ? Reasons{R::validationFailed} : Reasons{});
    EXPECT_TRUE(currency.validation.passed.empty());
  }
}

TEST(CrossFieldChecks, OCRCurrencyMustBeCorroborated) {
  FieldResults r = withCurrency("EUR", "12,00 €", TextOrigin::ocr, "12,00 €");
  FieldDecider::applyCurrencyEvidenceChecks(r, u"Total 12,00 €", std::nullopt);
  EXPECT_EQ(r[FieldKey::currency].validation.failed, Names{"ocr_currency_symbol_corroborated"});
  EXPECT_EQ(r[FieldKey::currency].reviewReasons, Reasons{R::lowQualityText});

  r = withCurrency("EUR", "12,00 €", TextOrigin::ocr, "12,00 €");
  FieldDecider::applyCurrencyEvidenceChecks(r, u"Total 12,00 €", std::string("EUR"));
  EXPECT_EQ(r[FieldKey::currency].validation.passed, Names{"ocr_currency_symbol_corroborated"});

  r = withCurrency("TRY", "12,00 ₺", TextOrigin::ocr, "12,00 ₺");
  FieldDecider::applyCurrencyEvidenceChecks(r, u"Toplam 12,00 TL", std::nullopt);
  EXPECT_EQ(r[FieldKey::currency].validation.passed, Names{"ocr_currency_symbol_corroborated"});

  // "EURO" is not the word EUR.
  r = withCurrency("EUR", "12,00 €", TextOrigin::ocr, "12,00 €");
  FieldDecider::applyCurrencyEvidenceChecks(r, u"EUROPA 12,00", std::nullopt);
  EXPECT_EQ(r[FieldKey::currency].status, FieldStatus::needsReview);

  // The account's country names the sign's currency only where the IBAN's
  // check digits hold, and only its own currency.
  const struct {
    const char* iban;
    bool checked;
    const char* code;
    const char* sign;
    bool corroborated;
  } accounts[] = {
      {"DE89370400440532013000", true, "EUR", "12,00 €", true},
      {"GB29NWBK60161331926819", true, "GBP", "£12.00", true},
      {"GB29NWBK60161331926819", true, "EUR", "12,00 €", false},
      {"DE89370400440532013000", false, "EUR", "12,00 €", false},
  };
  for (const auto& a : accounts) {
    SCOPED_TRACE(std::string(a.iban) + " " + a.sign);
    r = withCurrency(a.code, a.sign, TextOrigin::ocr, a.sign);
    r[FieldKey::iban] = verified(FieldKey::iban, a.iban);
    if (a.checked) r[FieldKey::iban].validation.passed.push_back("iban_mod97");
    FieldDecider::applyCurrencyEvidenceChecks(r, toUtf16(std::string("Total ") + a.sign), std::nullopt);
    EXPECT_EQ(r[FieldKey::currency].status, a.corroborated ? FieldStatus::verified : FieldStatus::needsReview);
  }

  // A sign read sure where it stands is taken as printed; one that is not
  // is still left for review, and so is one where the text names another
  // currency in words (seed 6313234: "₺" read "£", the sum in words in TL).
  const struct {
    const char16_t* text;
    bool sure, corroborated;
  } signs[] = {
      {u"Total £12.00", true, true},
      {u"Total £12.00", false, false},
      {u"Total £12.00\nYalnız OnİkiTürk Lirası TL", true, false},
      {u"Total £12.00\nPayable in GBP", true, true},
  };
  for (const auto& c : signs) {
    r = withCurrency("GBP", "£12.00", TextOrigin::ocr, "£12.00");
    FieldDecider::applyCurrencyEvidenceChecks(r, c.text, std::nullopt, [&](const FieldResult& currency) {
      EXPECT_EQ(currency.evidence->sourceText, "£12.00");
      return c.sure;
    });
    EXPECT_EQ(r[FieldKey::currency].status, c.corroborated ? FieldStatus::verified : FieldStatus::needsReview)
        << toUtf8(c.text);
  }

  // A sign whose own token reads unsure (bold print, a rule under the total)
  // stands where the same sign, on the same side, reads sure in another
  // amount of the same page; the sign placed otherwise, another page's, or
  // another sign witnesses nothing.
  const struct {
    const char* sign;
    const char* subtotal;
    const char* section;
    bool corroborated;
  } elsewhere[] = {
      {"$840.00", "$800.00", "page:1", true},        {"$840.00", "800.00 $", "page:1", false},
      {"$840.00", "$800.00", "page:2", false},       {"$840.00", "800.00", "page:1", false},
      {"£32.00", "€26.67", "page:1", false},         {"840,00 €", "800,00 €", "page:1", true},
  };
  for (const auto& e : elsewhere) {
    SCOPED_TRACE(std::string(e.sign) + " / " + e.subtotal + " " + e.section);
    r = withCurrency(std::string(e.sign).ends_with("€") ? "EUR" : "USD", e.sign, TextOrigin::ocr, e.sign);
    r[FieldKey::subtotal] = verified(FieldKey::subtotal, "800.00", e.subtotal, TextOrigin::ocr);
    r[FieldKey::subtotal].evidence->section = e.section;
    FieldDecider::applyCurrencyEvidenceChecks(r, u"", std::nullopt, [&](const FieldResult& c) {
      return c.evidence->sourceText == e.subtotal;
    });
    EXPECT_EQ(r[FieldKey::currency].status, e.corroborated ? FieldStatus::verified : FieldStatus::needsReview);
  }

  // A text-layer currency is not questioned.
  r = withCurrency("EUR", "12,00 €");
  FieldDecider::applyCurrencyEvidenceChecks(r, u"12,00 €", std::nullopt);
  EXPECT_EQ(r[FieldKey::currency].status, FieldStatus::verified);
  EXPECT_TRUE(r[FieldKey::currency].validation.passed.empty());
}

TEST(CrossFieldChecks, VerifiedCurrencyNeedsVerifiedTotal) {
  FieldResults r = withCurrency("EUR", "12,00");
  r[FieldKey::totalAmount].status = FieldStatus::needsReview;
  FieldDecider::applyCurrencyDependency(r);
  EXPECT_EQ(r[FieldKey::currency].validation.failed, Names{"total_verified"});
  EXPECT_EQ(r[FieldKey::currency].reviewReasons, Reasons{R::unverifiedTotal});

  // Already downgraded by the evidence checks: not downgraded again.
  r = withCurrency("USD", "1.234,56");
  r[FieldKey::totalAmount].status = FieldStatus::needsReview;
  FieldDecider::applyCurrencyEvidenceChecks(r, u"", std::nullopt);
  FieldDecider::applyCurrencyDependency(r);
  EXPECT_EQ(r[FieldKey::currency].validation.failed, Names{"number_format_matches_currency"});

  r = withCurrency("EUR", "12,00");
  r.erase(FieldKey::totalAmount);
  FieldDecider::applyCurrencyDependency(r);
  EXPECT_EQ(r[FieldKey::currency].reviewReasons, Reasons{R::unverifiedTotal});
}

TEST(CrossFieldChecks, AnchorRule) {
  auto document = [] {
    FieldResults r;
    r[FieldKey::vendorName] = verified(FieldKey::vendorName, "ACME");
    r[FieldKey::iban] = verified(FieldKey::iban, "DE89370400440532013000");
    r[FieldKey::totalAmount] = verified(FieldKey::totalAmount, "120.00");
    r[FieldKey::subtotal] = verified(FieldKey::subtotal, "100.00");
    r[FieldKey::dueDate] = FieldResult::missing(FieldKey::dueDate);
    return r;
  };
  FieldResults r = document();
  FieldDecider::applyAnchorRule(r);
  EXPECT_EQ(r, document());  // a verified total anchors the record

  // The total fails the arithmetic; with no verified number nothing stays verified.
  r = document();
  FieldDecider::applyArithmetic(r, {});
  FieldDecider::applyAnchorRule(r);
  for (FieldKey f : {FieldKey::vendorName, FieldKey::iban}) {
    EXPECT_EQ(r[f].status, FieldStatus::needsReview);
    EXPECT_EQ(r[f].reviewReasons, Reasons{R::noVerifiedAnchor});
    EXPECT_EQ(r[f].validation.failed, Names{"record_anchor_verified"});
  }
  EXPECT_EQ(r[FieldKey::totalAmount].reviewReasons, Reasons{R::arithmeticMismatch});
  EXPECT_EQ(r[FieldKey::subtotal].reviewReasons, Reasons{R::arithmeticMismatch});
  EXPECT_EQ(r[FieldKey::dueDate], FieldResult::missing(FieldKey::dueDate));

  r = document();
  r[FieldKey::totalAmount].status = FieldStatus::needsReview;
  r[FieldKey::documentNumber] = verified(FieldKey::documentNumber, "A-17");
  FieldDecider::applyAnchorRule(r);
  EXPECT_EQ(r[FieldKey::vendorName].status, FieldStatus::verified);
}

}  // namespace
}  // namespace velbro
