#include "ExtractionEngine/RuleExtractor.h"

#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using test::page;
using test::section;

const std::set<FieldKey> kAllButVendor = {FieldKey::documentNumber, FieldKey::issueDate, FieldKey::dueDate,
                                          FieldKey::subtotal,       FieldKey::taxAmount, FieldKey::totalAmount,
                                          FieldKey::currency,       FieldKey::iban,      FieldKey::taxID};

RuleExtractor::Output extractPage(std::u16string text, DateOrder order = DateOrder::unknown,
                                  const std::set<FieldKey>& fields = kAllButVendor) {
  std::vector<TextSection> sections = {page(1, std::move(text))};
  return RuleExtractor(order).extract(lines(sections), fields);
}

std::vector<std::string> values(const RuleExtractor::Output& out, FieldKey field) {
  std::vector<std::string> v;
  auto it = out.candidates.find(field);
  if (it != out.candidates.end()) {
    for (const auto& c : it->second) v.push_back(c.normalized);
  }
  return v;
}

TEST(RuleExtractor, ReadsALabelledValueOnItsLine) {
  // The line starts at UTF-16 offset 5 of its section, after "€ 😀\n".
  auto out = extractPage(u"€ 😀\nInvoice No: INV-2024/001.");
  ASSERT_EQ(out.candidates[FieldKey::documentNumber].size(), 1u);
  const Candidate& c = out.candidates[FieldKey::documentNumber][0];
  EXPECT_EQ(c.raw, "INV-2024/001");
  EXPECT_EQ(c.normalized, "INV-2024/001");
  EXPECT_EQ(c.label, "Invoice No");
  EXPECT_EQ(c.priority, 3);
  EXPECT_FALSE(c.detached);
  EXPECT_EQ(c.location, 5u + 12u);
  EXPECT_EQ(c.length, 12u);
  EXPECT_EQ(c.sectionID, "page:1");
  EXPECT_EQ(c.page, 1);
  EXPECT_EQ(c.origin, TextOrigin::textLayer);
  EXPECT_EQ(c.method, ExtractionMethod::rules);
  EXPECT_TRUE(c.flags.empty());
}

TEST(RuleExtractor, DocumentNumberTokens) {
  struct Case {
    std::u16string text;
    std::vector<std::string> expected;
  };
  const std::u16string thirty = u"A23456789012345678901234567890";
  const std::vector<Case> cases = {
      {u"Invoice No: 2024-01-15", {}},                  // reads as a date
      {u"Order #: AB", {}},                             // too short, no digit
      {u"Invoice No: " + thirty, {toUtf8(thirty)}},     // 30 characters
      {u"Invoice No: " + thirty + u"1", {}},            // 31 characters
      {u"Invoice No: INVOICE", {}},                     // no digit
      {u"Rechnungsnummer: RE-17)", {"RE-17"}},          // closing bracket dropped
      {u"Invoice number: #A-1/7", {"A-1/7"}},
      // A rule level with the label, read into the line as a long dash.
      {u"Rechnungsnummer:  —RE-250701-0193", {"RE-250701-0193"}},
      {u"Invoice No – 4711", {"4711"}},
      {u"FATURA NO: ABC2024000000123", {"ABC2024000000123"}},
      // The paper's bare name before its number, at a line's or a column's start.
      {u"Rechnung KD-0093", {"KD-0093"}},
      {u"Tax Invoice KP-3317", {"KP-3317"}},
      {u"To: Abbey Cafe Ltd        Invoice 2025/0318", {"2025/0318"}},
      {u"Please find attached invoice CF-10078.", {}},
      {u"Invoice 1/2", {}},                      // a page's count
      {u"Invoice        £1,234.56", {}},         // a statement's row
      {u"Invoice        1.234,56", {}},
      {u"Rechnung vom 02.03.2025", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(values(extractPage(c.text), FieldKey::documentNumber), c.expected);
  }
}

TEST(RuleExtractor, HeaderRowOverValueRow) {
  auto out = extractPage(u"Invoice date      Due date\n01.02.2024      15.02.2024");
  ASSERT_EQ(values(out, FieldKey::issueDate), std::vector<std::string>{"2024-02-01"});
  ASSERT_EQ(values(out, FieldKey::dueDate), std::vector<std::string>{"2024-02-15"});
  EXPECT_TRUE(out.candidates[FieldKey::issueDate][0].detached);
  EXPECT_EQ(out.candidates[FieldKey::issueDate][0].label, "Invoice date");
  EXPECT_EQ(out.candidates[FieldKey::dueDate][0].label, "Due date");
  EXPECT_EQ(out.candidates[FieldKey::dueDate][0].location, 27u + 16u);

  // The second column's number also stands inside the first column: its
  // evidence points at its own column.
  out = extractPage(u"Order No  Invoice No\nA-170  A-17");
  ASSERT_EQ(values(out, FieldKey::documentNumber), (std::vector<std::string>{"A-17", "A-170"}));
  EXPECT_EQ(out.candidates[FieldKey::documentNumber][0].location, 21u + 7u);

  // "Date" after the number label is no number, so both come from below.
  out = extractPage(u"Invoice No       Date\nA-17       01.02.2024");
  EXPECT_EQ(values(out, FieldKey::documentNumber), std::vector<std::string>{"A-17"});
  EXPECT_EQ(values(out, FieldKey::issueDate), std::vector<std::string>{"2024-02-01"});
  EXPECT_TRUE(out.candidates[FieldKey::documentNumber][0].detached);

  // A tax number's label reads its own column, not the first number of an
  // EIN's nine digits below (seed 6602315).
  out = extractPage(u"Quotation No.      Date of quote      Federal Tax ID:\n"
                    u"2023/03079         04-18-2023         28-2615425");
  EXPECT_EQ(values(out, FieldKey::taxID), std::vector<std::string>{"282615425"});
}

// A scan cropped after "Date:" verified the due date on the line below as
// the issue date: a value that stands behind a label of its own line is
// that label's.
TEST(RuleExtractor, AValueBelowBehindItsOwnLabelIsNotRead) {
  auto out = extractPage(u"Invoice number: INV-2024-0042  Date:\nDue date: 13 April 2024");
  // Only the unlabelled fallback, which asks for review, is left.
  for (const Candidate& c : out.candidates[FieldKey::issueDate]) {
    EXPECT_FALSE(c.label);
    EXPECT_EQ(c.priority, 0);
  }
  EXPECT_EQ(values(out, FieldKey::dueDate), std::vector<std::string>{"2024-04-13"});
}

TEST(RuleExtractor, ValueBelowReachesAcrossOneEmptyLineInTheSameSection) {
  EXPECT_EQ(values(extractPage(u"Invoice No:\n\nA-17"), FieldKey::documentNumber), std::vector<std::string>{"A-17"});
  EXPECT_TRUE(values(extractPage(u"Invoice No:\n\n\nA-17"), FieldKey::documentNumber).empty());
  std::vector<TextSection> sections = {page(1, u"Invoice No:"), page(2, u"A-17")};
  auto out = RuleExtractor().extract(lines(sections), kAllButVendor);
  EXPECT_FALSE(out.candidates.contains(FieldKey::documentNumber));
}

TEST(RuleExtractor, CurrencyAmountsTaxIDs) {
  auto out = extractPage(u"Currency: EUR\nTotal: 1.234,50 €\nVAT No: DE123456789");
  ASSERT_EQ(values(out, FieldKey::currency), std::vector<std::string>{"EUR"});
  EXPECT_EQ(out.candidates[FieldKey::currency][0].priority, 3);
  ASSERT_EQ(values(out, FieldKey::totalAmount), std::vector<std::string>{"1234.50"});
  EXPECT_EQ(out.candidates[FieldKey::totalAmount][0].currencyInToken, "EUR");
  EXPECT_EQ(out.candidates[FieldKey::totalAmount][0].raw, "1.234,50 €");
  EXPECT_EQ(values(out, FieldKey::taxID), std::vector<std::string>{"DE123456789"});

  EXPECT_TRUE(values(extractPage(u"Currency: XYZ"), FieldKey::currency).empty());
  // A note naming the amounts' currency, with its code right after the words (seed 2600031).
  for (const auto& [page, code] : std::vector<std::pair<std::u16string, std::vector<std::string>>>{
           {u"All amounts in EUR", {"EUR"}},
           {u"Alle Beträge in CHF", {"CHF"}},
           {u"Tutarlar USD cinsindendir", {"USD"}},
           {u"All amounts in words are binding", {}},
           {u"Prices in line with our offer of EUR 200.00", {}}}) {
    EXPECT_EQ(values(extractPage(page), FieldKey::currency), code) << toUtf8(page);
  }
  // Three digits after the only separator: read as grouping, flagged.
  out = extractPage(u"Total: 1,234");
  EXPECT_TRUE(out.candidates.empty());  // not monetary without a currency or two decimals
  out = extractPage(u"Total: 1,234 TL");
  ASSERT_EQ(values(out, FieldKey::totalAmount), std::vector<std::string>{"1234.00"});
  EXPECT_TRUE(out.candidates[FieldKey::totalAmount][0].flags.contains(ReviewReason::ambiguousNumberFormat));
}

// Suppliers print their numbers under their countries' words and in groups.
TEST(RuleExtractor, TaxIDsUnderTheirCountriesLabelsAndInGroups) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"USt-IdNr.: DE 412 635 758", "DE412635758"},
      {u"USt.-Id.Nr. DE 612 028 605", "DE612028605"},
      {u"Umsatzsteuer-ID: DE 189186349", "DE189186349"},
      {u"UID-Nr.: ATU 6970 0326", "ATU69700326"},
      {u"MWST: CHE-818.748.473 MWST", "CHE818748473"},
      {u"UID/MWST: CHE-630.112.871", "CHE630112871"},
      {u"ABN 95 903 187 878", "95903187878"},
      {u"A.B.N. 72 574 414 516", "72574414516"},
      {u"GST/HST No. 996810578RT0001", "996810578RT0001"},
      {u"GST Reg. # 734752033 RT0001", "734752033RT0001"},
      {u"BN: 256255753", "256255753"},
      {u"EIN: 38-3901268", "383901268"},
      {u"VAT number: GB 326 4362 66", "GB326436266"},
      {u"Steuernummer: 892/922/55181", "89292255181"},
      {u"StNr. 96/575/46475", "9657546475"},
      {u"Konak V.D. 8643528861", "8643528861"},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_EQ(values(extractPage(text), FieldKey::taxID), std::vector<std::string>{id});
  }
  // Recognition reads a program account's 0 as an O: on a scan the account
  // stays part of the number, with its digits; text prints what it means.
  auto scanned = [](std::u16string text) {
    std::vector<TextSection> sections = {section("page:1", std::move(text), 1, TextOrigin::ocr)};
    return RuleExtractor(DateOrder::unknown).extract(lines(sections), kAllButVendor);
  };
  EXPECT_EQ(values(scanned(u"GST/HST No. 81234 5676 RTO001  Due Date: 13/06/2025"), FieldKey::taxID),
            std::vector<std::string>{"812345676RT0001"});
  EXPECT_EQ(values(scanned(u"HST Reg. No. 718362049 RTOOO1"), FieldKey::taxID),
            std::vector<std::string>{"718362049RT0001"});
  EXPECT_EQ(values(extractPage(u"GST/HST No. 81234 5676 RTO001"), FieldKey::taxID),
            std::vector<std::string>{"812345676"});
  // German words that are no label: "ein" without its colon, "MWST" before an amount.
  EXPECT_TRUE(values(extractPage(u"ein Betrag von 1234567890"), FieldKey::taxID).empty());
  EXPECT_TRUE(values(extractPage(u"MWST 8.1% 12'345.60"), FieldKey::taxID).empty());
}

TEST(RuleExtractor, FieldsNotAskedForAreNotRead) {
  auto out = extractPage(u"Invoice No: A-17\nTotal: 12,00", DateOrder::unknown, {FieldKey::totalAmount});
  EXPECT_FALSE(out.candidates.contains(FieldKey::documentNumber));
  EXPECT_EQ(values(out, FieldKey::totalAmount), std::vector<std::string>{"12.00"});
}

TEST(RuleExtractor, IssueDateFallback) {
  struct Case {
    std::u16string text;
    std::optional<std::string> iso;
    bool ambiguous;
  };
  const std::vector<Case> cases = {
      {u"ACME\n01/02/2024\nThanks", "2024-01-02", true},
      {u"ACME\n01.02.2024\nThanks", "2024-02-01", false},
      {u"ACME 01.02.2024\nShipped 01.02.2024", "2024-02-01", false},  // one distinct value
      {u"ACME 01.02.2024\nShipped 03.02.2024", std::nullopt, false},
      {u"1\n2\n3\n4\n5\n6\n7\n8\n01.02.2024", std::nullopt, false},  // ninth non-empty line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text);
    if (!c.iso) {
      EXPECT_FALSE(out.candidates.contains(FieldKey::issueDate));
      continue;
    }
    ASSERT_EQ(values(out, FieldKey::issueDate), std::vector<std::string>{*c.iso});
    const Candidate& d = out.candidates[FieldKey::issueDate][0];
    EXPECT_EQ(d.priority, 0);
    EXPECT_FALSE(d.label);
    EXPECT_TRUE(d.flags.contains(ReviewReason::contextMismatch));
    EXPECT_EQ(d.flags.contains(ReviewReason::ambiguousDate), c.ambiguous);
  }
  // The fallback reads the first body section, after the message headers.
  std::vector<TextSection> sections = {section("header:subject", u"Invoice 01.01.2024"),
                                       section("body:text/plain", u"Hello\nsent 05.03.2024")};
  auto out = RuleExtractor(DateOrder::dayFirst).extract(lines(sections), {FieldKey::issueDate});
  EXPECT_EQ(values(out, FieldKey::issueDate), std::vector<std::string>{"2024-03-05"});
}

// A SEPA creditor identifier looks like an account and is none.
TEST(RuleExtractor, ACreditorIdentifierIsNoAccount) {
  auto out = extractPage(u"Gläubiger-ID: DE28ZZZ00000482913 Mandatsreferenz: KD-20931-01");
  EXPECT_FALSE(out.candidates.contains(FieldKey::iban));
}

// A paper's title beside the vendor's name heads no column: the street
// number below it is no document number.
TEST(RuleExtractor, ATitleBesideANameReadsNothingBelowIt) {
  auto out = extractPage(u"Northgate Tooling Inc.          INVOICE\n2200 Industrial Parkway\n"
                         u"Dayton, OH 45414                Invoice: NT-5531");
  EXPECT_EQ(values(out, FieldKey::documentNumber), std::vector<std::string>{"NT-5531"});
}

TEST(RuleExtractor, UnlabelledIBANsJoinLabelledOnes) {
  auto out = extractPage(u"IBAN: DE89 3704 0044 0532 0130 00\nPay to GB29NWBK60161331926819 please");
  const auto& ibans = out.candidates[FieldKey::iban];
  ASSERT_EQ(ibans.size(), 2u);
  EXPECT_EQ(ibans[0].normalized, "DE89370400440532013000");
  EXPECT_EQ(ibans[0].priority, 3);
  EXPECT_EQ(ibans[0].raw, "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(ibans[1].normalized, "GB29NWBK60161331926819");
  EXPECT_EQ(ibans[1].priority, 2);
  EXPECT_FALSE(ibans[1].label);
  EXPECT_EQ(ibans[1].location, 34u + 7u);
}

// The customer's account on a direct-debit note was verified as the IBAN to
// pay, and above the vendor's own account it still came out for review.
TEST(RuleExtractor, DirectDebitAccountsAreNeverCandidates) {
  const std::string gb = "GB29NWBK60161331926819", de = "DE89370400440532013000";
  const std::string tr = "TR330006100519786457841326", at = "AT611904300234573201";
  struct Case {
    std::u16string text;
    std::vector<std::string> kept;  // the IBAN candidates left, in order
  };
  const std::vector<Case> cases = {
      {u"We will collect by direct debit from your account IBAN GB29 NWBK 6016 1331 9268 19", {}},
      {u"Der Betrag wird von Ihrem Konto IBAN DE89 3704 0044 0532 0130 00 abgebucht.", {}},
      {u"SEPA-Lastschrift: DE89370400440532013000", {}},
      // Seed 3816290: the verb parted, and "Ihrem" misread on a scan.
      {u"Wir buchen ab von Ihrern Konto DE89 3704 0044 0532 0130 00", {}},
      {u"Tutar hesabınızdan çekilecektir: TR33 0006 1005 1978 6457 8413 26", {}},
      {u"IBAN TR33 0006 1005 1978 6457 8413 26 numaralı hesabınızdan tahsil edilecektir.", {}},
      {u"Lastschrift von:      DE89 3704 0044 0532 0130 00", {}},
      {u"Doğrudan borçlandırma (DBS): TR33 0006 1005 1978 6457 8413 26", {}},
      {u"Müşteri IBAN: TR33 0006 1005 1978 6457 8413 26", {}},
      {u"Ihre Bankverbindung: DE89 3704 0044 0532 0130 00", {}},
      {u"Please pay to IBAN GB29 NWBK 6016 1331 9268 19", {gb}},
      {u"Bankverbindung: IBAN DE89 3704 0044 0532 0130 00", {de}},
      // The customer's account above the vendor's: only the vendor's is left.
      {u"Wir buchen ab von Ihrem Konto IBAN DE89 3704 0044 0532 0130 00\nIBAN AT61 1904 3002 3457 3201", {at}},
      {u"We will debit your account IBAN GB29 NWBK 6016 1331 9268 19\nOur bank: IBAN " + toUtf16(de), {de}},
      // A note that ends with a colon names the account on the line below.
      {u"Der Rechnungsbetrag wird von folgendem Konto abgebucht:\nIBAN: DE89 3704 0044 0532 0130 00\n"
       u"Bankverbindung: IBAN AT61 1904 3002 3457 3201",
       {at}},
      {u"Zahlungsart: Lastschrift\nBankverbindung: IBAN DE89 3704 0044 0532 0130 00", {de}},
      // A note whose sentence goes on to the account below it.
      {u"Den Betrag ziehen wir am 15.07.2025 von Ihrem Konto\nIBAN DE89 3704 0044 0532 0130 00 ein.\n"
       u"Bankverbindung: IBAN AT61 1904 3002 3457 3201",
       {at}},
      // Two columns: the note names the account in its own column only.
      {u"Bankverbindung: IBAN AT61 1904 3002 3457 3201     Lastschrift von: DE89 3704 0044 0532 0130 00", {at}},
      {u"Zahlungsweise: SEPA-Lastschrift     Bankverbindung: IBAN DE89 3704 0044 0532 0130 00", {de}},
      {u"IBAN: " + toUtf16(tr) + u" (unser Konto)", {tr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(values(extractPage(c.text), FieldKey::iban), c.kept);
  }
}

// "Ödenen 1.200,00 / Ödenecek Tutar 0,00" verified 0,00 as the total of a paid invoice.
TEST(RuleExtractor, AmountsDueAfterAPaymentAreLeftForReview) {
  struct Case {
    std::u16string text;
    std::vector<bool> flagged;  // per total candidate, in order
  };
  const std::vector<Case> cases = {
      {u"Toplam 1.000,00 TL\nÖdenen 1.200,00 TL\nÖdenecek Tutar 0,00 TL", {false, true}},
      {u"Total 1,080.00\nDeposit received 500.00\nAmount due 580.00", {false, true}},
      {u"Gesamtbetrag 809,00\nAnzahlung 300,00\nRestbetrag 509,00", {false}},
      {u"Gesamtsumme 3.888,98 €\nabzgl. Zahlung vom 09.08.2023 -970,00 €\nZu zahlen 2.918,98 €", {false, true}},
      {u"Toplam 1.000,00 TL\nPeşinat 400,00 TL\nÖdenecek Tutar 600,00 TL", {false, true}},
      {u"Subtotal 100.00\nTotal 120.00\nPaid 120.00\nBalance due 0.00", {false, true}},
      {u"Subtotal 100.00\nTotal 120.00\nAmount due 120.00", {false, false}},
      {u"Order total $39.56\nPaid with Visa ending in 4242", {false}},
      // An advance invoice deducted by its number (seed 5905727: the slip's
      // "Total due" was verified as the total).
      {u"Total 8,166.89\nLess advance invoice ABS2025787 of 06-03-2025  -2,400.00\nTotal due 5,766.89", {false, true}},
      // Seed 6553959: a scan whose gross lost its label, the slip's "Total
      // due" read with a dot between its words.
      {u"TOTA  :  :  -  2,752.41\nLess advance invoioe AZ-2024-0770 of 2024-01-22  -642.00\n"
       u"Invoice No: C--2024-68577  - - Total.due: 2,110.41",
       {true}},
      {u"Gesamtbetrag 8.166,89\nabzgl. 1. Abschlagsrechnung AR-17 netto  -2.000,00\nZahlbetrag 5.766,89",
       {false, true}},
      // The interim invoices deducted in the plural, net and tax apart (seed 6370652).
      {u"Gesamtbetrag 14 511,02 €\nabzgl. Abschläge netto: -6 700,00 €\nabzgl. MwSt. der Abschläge: -1 340,00 €\n"
       u"Noch zu zahlen: 6 471,02 €",
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text);
    const auto& totals = out.candidates[FieldKey::totalAmount];
    ASSERT_EQ(totals.size(), c.flagged.size());
    for (std::size_t i = 0; i < totals.size(); ++i) {
      EXPECT_EQ(totals[i].flags.contains(ReviewReason::contextMismatch), c.flagged[i]) << i;
    }
  }
}

// "Date: 14/03/2025" with "Your order date: 06/03/2025" verified the order date as the invoice's date.
TEST(RuleExtractor, OrderDatesBesideAnotherDateAreLeftForReview) {
  struct Case {
    std::u16string text;
    std::vector<bool> flagged;  // per issue-date candidate, in order
  };
  const std::vector<Case> cases = {
      {u"Date: 14/03/2025\nYour order date: 06/03/2025", {false, true}},
      {u"Sipariş Tarihi: 10.03.2025\nTarih: 18.03.2025", {true, false}},
      {u"Order date: 06/02/2025\nInvoice date: 14/02/2025", {true, false}},
      {u"Order date: 04/03/2025\nDate: 04/03/2025", {false, false}},
      {u"Order date: March 4, 2025", {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text, DateOrder::dayFirst);
    const auto& dates = out.candidates[FieldKey::issueDate];
    ASSERT_EQ(dates.size(), c.flagged.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
      EXPECT_EQ(dates[i].flags.contains(ReviewReason::contextMismatch), c.flagged[i]) << i;
    }
  }
}

// "VAT 20% on £1,550.00   £310.00" verified the base as the tax.
TEST(RuleExtractor, ATaxLinesBaseIsNotItsTax) {
  struct Case {
    std::u16string text;
    std::vector<std::string> taxes;
    std::vector<bool> flagged;
  };
  const std::vector<Case> cases = {
      {u"VAT 20% on £1,550.00   £310.00", {"310.00"}, {false}},
      {u"MwSt. 19 % auf 1.000,00   190,00 EUR", {"190.00"}, {false}},
      {u"MwSt. 19 % von 578,00 EUR   109,82 EUR", {"109.82"}, {false}},
      {u"KDV (%20) Matrah 84.000,00   16.800,00", {"16800.00"}, {false}},
      {u"Sales tax 8% of $400.00   $32.00", {"32.00"}, {false}},
      {u"Hesaplanan KDV %20 (84.000,00 TL üzerinden)   16.800,00 TL", {"16800.00"}, {false}},
      // A currency between the base word and the base.
      {u"MWST 8.1 % von CHF 4'544.00   368.06", {"368.06"}, {false}},
      {u"VAT 20% on GBP 1,000.00   200.00", {"200.00"}, {false}},
      {u"VAT 20% on £ 1,000.00   £200.00", {"200.00"}, {false}},
      {u"MwSt. 19 % auf EUR 1.000,00   190,00 EUR", {"190.00"}, {false}},
      // A tax as large as its base is a misreading; a base alone gives no tax, not even from below.
      {u"VAT 20% on 100.00   100.00", {"100.00"}, {true}},
      {u"VAT 20% on £1,550.00\n£310.00", {}, {}},
      {u"VAT 20%   20.00", {"20.00"}, {false}},
      {u"VAT\n20.00", {"20.00"}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text);
    EXPECT_EQ(values(out, FieldKey::taxAmount), c.taxes);
    const auto& taxes = out.candidates[FieldKey::taxAmount];
    for (std::size_t i = 0; i < taxes.size() && i < c.flagged.size(); ++i) {
      EXPECT_EQ(taxes[i].flags.contains(ReviewReason::contextMismatch), c.flagged[i]) << i;
    }
  }
}

// Recognition may read a tax line's "%" as "&" (seed 6160098): on a scan
// the figures before it are the rate where the tax follows with its
// currency; a text layer's figures, and a Turkish till's lira read as "&"
// after amounts of no currency, stay as printed.
TEST(RuleExtractor, AScannedRateWhosePercentReadAsAnAmpersandIsNoTax) {
  const struct {
    const char16_t* text;
    TextOrigin origin;
    std::vector<std::string> taxes;
  } cases[] = {
      {u"Tax 8.25 &  US$5.21", TextOrigin::ocr, {"5.21"}},
      {u"Tax 8.25 &  US$5.21", TextOrigin::textLayer, {"8.25"}},
      {u"KDV  13,95 &  83,68 &", TextOrigin::ocr, {"13.95"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    std::vector<TextSection> sections = {section("page:1", c.text, 1, c.origin)};
    EXPECT_EQ(values(RuleExtractor(DateOrder::unknown).extract(lines(sections), kAllButVendor), FieldKey::taxAmount),
              c.taxes);
  }
}

// Under "Artikel  USt  Netto  Brutto" an item's row "Bergkäse  10 %  96,00
// 105,60" gave its net as the document's tax, beside the rates' own tax lines.
TEST(RuleExtractor, ATaxHeaderOverItemRowsWithRatesReadsNoTax) {
  struct Case {
    std::u16string text;
    std::vector<std::string> taxes;
  };
  const std::vector<Case> cases = {
      {u"Artikel   USt   Netto   Brutto\nBergkäse, 6 kg   10 %   96,00   105,60", {}},
      {u"Item   VAT rate   Net   VAT\nLinen hire   23%   €1,200.00   €276.00", {}},
      {u"Ürün   KDV   Miktar   Tutar\nEkmek (1 kg)   %1   200   3.000,00", {}},
      {u"Artikel   USt   Netto   Brutto\nBergkäse, 6 kg   10 %   96,00   105,60\n\nUSt 10 %   18,00\nUSt 20 %   24,00",
       {"42.00"}},
      {u"Tax\n20.00", {"20.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(values(extractPage(c.text), FieldKey::taxAmount), c.taxes);
  }
}

// Under "Matrah  KDV  Toplam", the first of a row per rate was verified as
// the document's subtotal and total.
TEST(RuleExtractor, ARowPerRateUnderAmountHeadersIsNotTheDocuments) {
  const std::u16string header = u"Oran      Matrah       KDV       Toplam\n";
  const std::u16string ten = u"%10    43.534,04    4.353,40    47.887,44\n";
  const std::u16string one = u"%1     30.882,60      308,83    31.191,43\n";
  auto out = extractPage(header + ten + one);
  EXPECT_EQ(values(out, FieldKey::subtotal), std::vector<std::string>{});
  EXPECT_EQ(values(out, FieldKey::totalAmount), std::vector<std::string>{});
  out = extractPage(header + ten);
  EXPECT_EQ(values(out, FieldKey::subtotal), std::vector<std::string>{"43534.04"});
  EXPECT_EQ(values(out, FieldKey::totalAmount), std::vector<std::string>{"47887.44"});
  // A till's row whose rate stands under a tax's header: counted by their
  // amounts, its tax fell under "Matrah" (seed 5675387).
  const std::pair<std::u16string, std::vector<std::string>> rows[] = {
      {u"A %18  58,36  10,50  68,86", {"58.36"}},
      {u"A%18°   58,36.   10,50 - 68,86.", {}},
  };
  for (const auto& [row, subtotals] : rows) {
    out = extractPage(u"TOPLAM  68,86\nKDV  Matrah  KDV  Toplam\n" + row + u"\n");
    EXPECT_EQ(values(out, FieldKey::subtotal), subtotals) << toUtf8(row);
  }
}

// "Summe 1.900,00 / 19 % Mehrwertsteuer 361,00 / Rechnungsbetrag 2.261,00"
// verified the net sum as the total.
TEST(RuleExtractor, ATotalWithTaxAndTheirSumBelowIsTheSubtotal) {
  struct Case {
    std::u16string text;
    std::vector<std::string> totals;
    std::vector<bool> flagged;  // per total candidate, in order
    std::vector<std::string> subtotals;
    std::vector<std::string> proved;
  };
  const std::vector<Case> cases = {
      {u"Summe 1.900,00\n19 % Mehrwertsteuer 361,00\nRechnungsbetrag 2.261,00 €", {"2261.00"}, {false},
       {"1900.00"}, {"1900.00"}},
      // A wording no rule knows: the adding amount is the total, for review.
      {u"Total 1,400.00\nVAT 13.5% 189.00\nTo remit 1,589.00", {"1589.00"}, {true}, {"1400.00"}, {"1400.00"}},
      {u"Toplam 12.500,00\n\nKDV %20 2.500,00\nKDV Dahil Tutar 15.000,00 TL", {"15000.00"}, {false},
       {"12500.00"}, {"12500.00"}},
      // Taxes of two rates, and a sum line that names its tax.
      {u"Summe 300,00\nMwSt. 7 % 7,00\nMwSt. 19 % 38,00\nZu zahlen 345,00", {"345.00"}, {false}, {"300.00"},
       {"300.00"}},
      {u"Total 100.00\nVAT 20.00\nTotal incl. VAT 120.00", {"120.00"}, {false}, {"100.00"}, {"100.00"}},
      // Québec's two taxes, the QST's rate with three decimals.
      {u"Total 10.57\nGST 5% 0.53\nQST 9.975% 1.05\nAmount 12.15", {"12.15"}, {false}, {"10.57"}, {"10.57"}},
      {u"Summe 100,00\nMWST 8.1 % von CHF 100.00 8.10\nEndbetrag 108.10", {"108.10"}, {false}, {"100.00"},
       {"100.00"}},
      // A total's label made the net by a word after it is the net's; the sum below is the total, for review.
      {u"Toplam Tutar (KDV Hariç) 84.159,25\nHesaplanan KDV 15.148,67\nÖdenmesi Gereken 99.307,92", {"99307.92"},
       {true}, {"84159.25"}, {"84159.25"}},
      {u"Toplam Tutar (KDV Hariç) 84.159,25\nHesaplanan KDV 15.148,67\nFatura Tutarı 99.307,92", {"99307.92"},
       {false}, {"84159.25"}, {"84159.25"}},
      {u"Rechnungsbetrag netto 1.900,00 €\nMwSt. 19 % 361,00 €\nZahlbetrag 2.261,00 €", {"2261.00"}, {false},
       {"1900.00"}, {"1900.00"}},
      // The total itself, with the tax below it or no sum after the tax.
      {u"Subtotal 100.00\nVAT 20.00\nTotal 120.00", {"120.00"}, {false}, {"100.00"}, {}},
      {u"Total 120.00\nincl. VAT 20.00\nPaid by card 120.00", {"120.00"}, {false}, {}, {}},
      {u"Total 120.00\nVAT 20.00", {"120.00"}, {false}, {}, {}},
      {u"Total 100.00\nSubtotal 80.00\nVAT 20.00\nDue 120.00", {"100.00"}, {false}, {"80.00"}, {}},
      // A withholding below the total leaves less to pay, and is no tax.
      {u"Invoice total 1,200.00\nKDV Tevkifatı (7/10) -140.00\nTotal payable 1,060.00", {"1200.00"}, {false}, {},
       {}},
      {u"Total (inc VAT) 1,200.00\nTevkif Edilen KDV (7/10) -140.00\nPlease pay 1,060.00", {"1200.00"}, {false}, {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text);
    EXPECT_EQ(values(out, FieldKey::totalAmount), c.totals);
    const auto& totals = out.candidates[FieldKey::totalAmount];
    for (std::size_t i = 0; i < totals.size() && i < c.flagged.size(); ++i) {
      EXPECT_EQ(totals[i].flags.contains(ReviewReason::contextMismatch), c.flagged[i]) << i;
    }
    EXPECT_EQ(values(out, FieldKey::subtotal), c.subtotals);
    std::vector<std::string> proved;
    for (const Decimal& d : out.provedSubtotals) proved.push_back(d.toString());
    EXPECT_EQ(proved, c.proved);
  }
}

// A paper printing no net line but the base of its one tax ("19 % USt. auf
// 2638,00  501,22 EUR") prints its net there; where anything else could part
// the net from that base, nothing is read.
TEST(RuleExtractor, TheOneTaxsBaseIsTheNetWhenNoNetIsPrinted) {
  const std::pair<std::u16string, std::vector<std::string>> cases[] = {
      {u"19 % USt. auf 2638,00   501,22 EUR\nTotal   3139,22 EUR", {"2638.00"}},
      {u"Net  -3631.05\nVAT 5 %  -108.42\nTotal refund  -3739.47", {"-3631.05"}},
      {u"GST 10 % on (13177.68)   (1317.77)\nTotal credit   (14495.45)", {"-13177.68"}},
      // A net line of its own is the net.
      {u"Netto 2354,45 €\nUSt. 19% von 2354,45 €   447,35 €\nSumme 2801,80 €", {"2354.45"}},
      // Freight or a discount may stand between the goods and the base.
      {u"Freight 50.00\nVAT 20% on 1,050.00   210.00\nTotal 1,260.00", {}},
      {u"Discount -100.00\nVAT 20% on 900.00   180.00\nTotal 1,080.00", {}},
      // A charge no word names as freight, right above the tax line.
      {u"Pallets  1,420.43\nVAT 20% on 11,420.43   2,284.09\nTotal  13,704.52", {}},
      {u"Items  10,000.00\nVAT 20% on 10,000.00   2,000.00\nTotal 12,000.00", {"10000.00"}},
      // An amount between the tax and the total, or taxes of two rates.
      {u"VAT 20% on 1,000.00   200.00\nDeposit 30.00\nTotal 1,230.00", {}},
      {u"VAT 20% on 1,000.00   200.00\nVAT 5% on 100.00   5.00\nTotal 1,305.00", {}},
      // No total below the tax line.
      {u"Total 1,200.00\nVAT 20% on 1,000.00   200.00", {}},
      {u"VAT 20% on 1,000.00   200.00", {}},
  };
  for (const auto& [text, subtotals] : cases) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_EQ(values(extractPage(text), FieldKey::subtotal), subtotals);
  }
}

// Québec prints two taxes, the QST's rate with three decimals: the tax is
// their sum, which the document's own total of taxes repeats.
TEST(RuleExtractor, TwoTaxesWithAThreeDecimalRateAreSummed) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Subtotal 10.57\nGST 5% 0.53\nQST 9.975% 1.05\nTotal 12.15", "1.58"},
      {u"Net 8.73\nGST 5% 0.44\nQST 9.975% 0.87\nTotal taxes 1.31\nTotal 10.04", "1.31"},
  };
  for (const auto& [text, tax] : cases) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_EQ(values(extractPage(text), FieldKey::taxAmount), std::vector<std::string>{tax});
  }
}

// "Total due 03/15/2024 $12.40" on a receipt verified a due date through the
// weak "due" inside the amount label. The next instalment's date on a bill
// (seed 6304770) is that instalment's, however its terms fall.
TEST(RuleExtractor, ADateOnAnAmountLineIsNoDueDate) {
  struct Case {
    std::u16string text;
    std::vector<std::string> due;
  };
  const std::vector<Case> cases = {
      {u"Total due 03/15/2024 $12.40", {}},
      {u"TOTAL DUE 11/18/2024   $29.32", {}},
      {u"Amount due 03/15/2024    12.40 USD", {}},
      {u"Balance due 03/15/2024 $12.40", {}},
      {u"Total due\n03/15/2024   $12.40", {}},
      {u"Due date 03/15/2024   Total due $12.40", {"2024-03-15"}},
      {u"Total due by 03/15/2024: $12.40", {"2024-03-15"}},
      {u"Payment due 03/15/2024", {"2024-03-15"}},
      {u"Due: 03/15/2024", {"2024-03-15"}},
      {u"Fällig am 15.03.2024: 44,00 €", {"2024-03-15"}},
      {u"Next instalment of C$658.76 due on 04/01/2024", {}},
      {u"Nächster Abschlag fällig am 01.04.2024: 58,00 €", {}},
      {u"Yeni aylık taksitiniz vade 01.04.2024", {}},
      {u"Abschlagsrechnung Nr. 3 fällig am 15.03.2024", {"2024-03-15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(values(extractPage(c.text, DateOrder::monthFirst), FieldKey::dueDate), c.due);
  }
}

// The buyer's order number and the number of the invoice a credit note
// corrects were verified as the document's own number.
TEST(RuleExtractor, TheBuyersReferencesAreNoDocumentNumber) {
  struct Case {
    std::u16string text;
    std::vector<std::string> numbers;
  };
  const std::vector<Case> cases = {
      {u"Your order no. 4500012345\nInvoice No: INV-7719", {"INV-7719"}},
      {u"Ihre Bestellnummer / Your order no.: 4500098765", {}},
      {u"Customer order # 7781-22", {}},
      {u"Sipariş No (müşteri): 7781234", {}},
      {u"zu Rechnung Nr. 2025-0917", {}},
      {u"Gutschrift zur Rechnung Nr. 2025-0917", {}},
      {u"İade Edilen Fatura No: DNZ2025000290", {}},
      {u"Original invoice no. INV-10442", {}},
      // Seeds 6413717 and 6411761: a corrected invoice names the one it replaces.
      {u"Korrigierte Rechnung - ersetzt Rechnung Nr. 2025/57856 vom 03.07.2025", {}},
      {u"Corrected invoice - supersedes invoice no. SI202504491 of 2025-03-02.", {}},
      {u"Your invoice no. INV-55", {"INV-55"}},
      {u"Rechnung Nr. 2025-0918", {"2025-0918"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(values(extractPage(c.text), FieldKey::documentNumber), c.numbers);
  }
}

// The strongest candidate of a field, the first of them in reading order,
// and whether it carries a doubt: what the decision would take.
std::pair<std::string, bool> strongest(const RuleExtractor::Output& out, FieldKey field) {
  auto it = out.candidates.find(field);
  if (it == out.candidates.end() || it->second.empty()) return {};
  const Candidate* best = &it->second.front();
  for (const Candidate& c : it->second) {
    if (c.priority > best->priority) best = &c;
  }
  return {best->normalized, !best->flags.empty()};
}

// A credit note that prints the invoice it credits beside its own number and
// date had the invoice's verified as its own.
TEST(RuleExtractor, ACreditNotesOwnNumberAndDateWinOverTheCreditedInvoices) {
  using Value = std::pair<std::string, bool>;
  struct Case {
    std::u16string text;
    Value number;
    Value date;
  };
  const std::vector<Case> cases = {
      {u"Invoice Date   Invoice No   Credit Date   Credit No\n14/02/2025   LHL-7731   04/03/2025   LHL-CR-118",
       {"LHL-CR-118", false}, {"2025-03-04", false}},
      {u"Rechnungs-Nr.   Rechnungsdatum   Gutschrift-Nr.   Gutschriftsdatum\n"
       u"BM-25-3310   17.02.2025   BM-GS-25-041   06.03.2025",
       {"BM-GS-25-041", false}, {"2025-03-06", false}},
      {u"CREDIT MEMO   Invoice No.: PRS-58812\nInvoice Date: 22/01/2025\nCredit Memo No.: PRS-CM-0917\nDate: 10/02/2025",
       {"PRS-CM-0917", false}, {"2025-02-10", false}},
      {u"Fatura No: KSA2025000000090\nFatura Tarihi: 12.02.2025\nİade No: KSA2025000000131\nİade Tarihi: 07.03.2025",
       {"KSA2025000000131", false}, {"2025-03-07", false}},
      {u"İade Fatura No      Tarih               İlgili Fatura       İlgili Fatura Tarihi\n"
       u"OZE2025000000094    28.03.2025          OZE2025000000061    14.02.2025",
       {"OZE2025000000094", false}, {"2025-03-28", false}},
      {u"Gutschriftsnummer: GS-250042\nRechnungsnummer: R-2025-0917", {"GS-250042", false}, {}},
      // Which date is the credit note's own is not printed: left for review.
      {u"Credit Note No: CN-0005\nInvoice Date: 14/02/2025", {"CN-0005", false}, {"2025-02-14", true}},
      // A credit note that names no own number labels its own as an invoice's.
      {u"Credit Note\nInvoice No: CN-0107\nInvoice Date: 18/03/2025", {"CN-0107", false}, {"2025-03-18", false}},
      // The invoice named after the label ("Datum der Rechnung") makes it the credited invoice's date.
      {u"Gutschrift-Nr. 96610\nDatum der Rechnung 18. März 2025 | zu Rechnung F-2025-99588",
       {"96610", false}, {"2025-03-18", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const auto out = extractPage(c.text, DateOrder::dayFirst);
    EXPECT_EQ(strongest(out, FieldKey::documentNumber), c.number);
    EXPECT_EQ(strongest(out, FieldKey::issueDate), c.date);
  }
}

// A credit note quoting the invoice it credits offered that invoice's total
// as its own (seed 6202766: "Rechnungsbetrag : 19'323.06 EUR" below the
// credited "Rechnungs-Nr."). An invoice's own total under such words stays.
TEST(RuleExtractor, ACreditedInvoicesQuotedTotalIsNoTotal) {
  const std::pair<std::u16string, std::vector<std::string>> cases[] = {
      {u"Gutschrift\nGutschrift Nr. : G-2025-1363\nDatum : 18.08.2025\nRechnungs-Nr. : 83995\n"
       u"Rechnungsbetrag : 19'323.06 EUR",
       {}},
      {u"CREDIT NOTE\nCredit Note No: CN-1001\nInvoice No: INV-2231\nInvoice Total: 4,200.00", {}},
      {u"RECHNUNG\nRechnungs-Nr. : 83995\nRechnungsbetrag : 19'323.06 EUR", {"19323.06"}},
  };
  for (const auto& [text, totals] : cases) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_EQ(values(extractPage(text), FieldKey::totalAmount), totals);
  }
}

// The first date of a payment schedule was verified as the due date.
TEST(RuleExtractor, AnInstalmentRowsFirstDateIsNoPlainDueDate) {
  struct Case {
    std::u16string text;
    std::pair<std::string, bool> due;
  };
  const std::vector<Case> cases = {
      {u"Due 24/03/2025 and 17/04/2025   400.00   800.00   1,200.00", {"2025-03-24", true}},
      {u"Fällig am 24.03.2025 und 17.04.2025", {"2025-03-24", true}},
      {u"Due date 24/03/2025   Invoice date 10/03/2025", {"2025-03-24", false}},
      {u"Due date: 24/03/2025", {"2025-03-24", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(strongest(extractPage(c.text, DateOrder::dayFirst), FieldKey::dueDate), c.due);
  }
}

// "Total 3,240.00 / Amount paid 1,000.00" verified the payment as the total;
// after a withholding, the amount left to pay was verified as the total.
TEST(RuleExtractor, PaymentsAndAmountsNetOfWithholdingAreNoTotal) {
  struct Case {
    std::u16string text;
    std::vector<std::string> totals;
    std::vector<bool> flagged;
  };
  const std::vector<Case> cases = {
      {u"Total 3,240.00\nAmount paid 1,000.00\nBalance due 2,240.00", {"3240.00", "2240.00"}, {false, false}},
      {u"Amount paid $8.50", {"8.50"}, {false}},
      {u"KDV 200,00\nTevkifat (2/10) 40,00\nGenel Toplam 1.200,00\nÖdenecek Tutar 1.160,00", {"1200.00"}, {false}},
      {u"Vergiler Dahil Toplam 1.200,00\nKDV Tevkifatı 40,00\nÖdenecek Tutar 1.160,00", {"1200.00"}, {false}},
      {u"KDV Tevkifatı 40,00\nÖdenecek Tutar 1.160,00", {"1160.00"}, {true}},
      {u"Genel Toplam 1.200,00\nÖdenecek Tutar 1.200,00", {"1200.00", "1200.00"}, {false, false}},
      // What is payable after a withholding is no total, nor the amount after "Total" in "Total payable".
      {u"VAT 117.000,70\nSum 702.004,18\nKDV Tevkifatı (4/10) -46.800,28\nTotal payable 655.203,90", {"655203.90"},
       {true}},
      {u"Total 1,200.00\nWithholding tax -40.00\nTotal to pay 1,160.00", {"1200.00"}, {false}},
      // Seed 5795339: a retention held back leaves less to pay as well; a
      // retention of title keeps the goods, not part of the amount.
      {u"Total 7,440.17\nLess retention 3 % -223.21\nAmount payable 7,216.96", {"7440.17"}, {false}},
      {u"Total tax 270.72\nLess retention 3 % -223.21\nAmount payable 7,216.96", {"7216.96"}, {true}},
      {u"Amount payable 1,200.00\nRetention of title: the goods remain ours until paid for.", {"1200.00"}, {false}},
      // A payment slip's "Total due" after a payment is the amount due.
      {u"Gross 943.25\nPayment received -282.98\nAmount due 660.27\nTotal due: 660.27",
       {"943.25", "660.27", "660.27"}, {false, true, true}},
      // Seed 6200509: the gross before the withholding, and the sums in lira
      // on the line stating the rate.
      {u"Vergiler Dahil Toplam USD 1.692,57\nKDV Tevkifatı (2/10) -USD 56,42\nÖdenecek Tutar USD 1.636,15\n"
       u"Döviz kuru: 1 USD = 30,6703 TL; KDV (TL): 8.652,09 TL; Genel Toplam (TL): 51.911,63 TL",
       {"1692.57", "51911.63"}, {false, true}},
      // Seed 6203494: a web shop's invoice settled at checkout by a gift card
      // and a card, "Total due" on its slip the nothing left to pay.
      {u"Sum 2046.17 EUR\nGift voucher JL7HAS2HC7 -20.00 EUR\nCard payment (Amex ...3261) -2026.17 EUR\n"
       u"Balance due 0.00 EUR\nInvoice No: 2025/96348   Total due: 0.00 EUR",
       {"0.00", "0.00"}, {true, true}},
      {u"Summe 119,00 €\nGeschenkkarte endet auf 4711 -19,00 €\nBezahlt mit Visa ****4242 -100,00 €\n"
       u"Offener Betrag 0,00 €",
       {"119.00", "0.00"}, {false, true}},
      // Seed 2351552: the payment in the currency's code.
      {u"Total (USD) USD 1888.56\nAmount paid -USD 370.00\nBalance due USD 1518.56\nTotal due USD 1518.56",
       {"1888.56", "1518.56", "1518.56"}, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto out = extractPage(c.text);
    EXPECT_EQ(values(out, FieldKey::totalAmount), c.totals);
    const auto& totals = out.candidates[FieldKey::totalAmount];
    for (std::size_t i = 0; i < totals.size() && i < c.flagged.size(); ++i) {
      EXPECT_EQ(totals[i].flags.contains(ReviewReason::contextMismatch), c.flagged[i]) << i;
    }
  }
}

TEST(RuleExtractor, AuxiliaryAmounts) {
  auto out = extractPage(u"Shipping: 5,00 €\nDiscount -10,00\nShipping address\nShipping 7,50", DateOrder::unknown,
                         {});
  ASSERT_EQ(out.auxAmounts[AuxField::shipping].size(), 2u);
  EXPECT_EQ(out.auxAmounts[AuxField::shipping][0], *Decimal::parse("5.00"));
  EXPECT_EQ(out.auxAmounts[AuxField::shipping][1], *Decimal::parse("7.50"));
  EXPECT_EQ(out.auxAmounts[AuxField::discount], std::vector<Decimal>{*Decimal::parse("10.00")});
  const auto rounded = extractPage(u"Rundungsdifferenz -EUR 0.02\nGesamttotal EUR 5'287.65", DateOrder::unknown, {});
  EXPECT_EQ(rounded.auxAmounts.at(AuxField::rounding), std::vector<Decimal>{*Decimal::parse("-0.02")});
}

std::vector<std::pair<std::string, int>> vendors(const std::vector<TextSection>& sections) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& c : RuleExtractor::vendorCandidates(lines(sections), sections)) out.emplace_back(c.raw, c.priority);
  return out;
}

TEST(RuleExtractor, VendorFromFirstPageLines) {
  using V = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(vendors({page(1, u"INVOICE\nACME Supply Co.   Invoice No 17")}), (V{{"ACME Supply Co.", 2}}));
  EXPECT_EQ(vendors({page(1, u"Müller GmbH RECHNUNG\nx")}), (V{{"Müller GmbH", 2}}));
  EXPECT_EQ(vendors({page(1, u"Bill to: ACME Ltd\nINVOICE\nNo 1\nBlue Fox Studio\tLondon")}),
            (V{{"Blue Fox Studio", 1}}));
  // Only first pages count; the second page of a PDF attachment is skipped.
  EXPECT_EQ(vendors({page(2, u"Other Ltd"),
                     section("attachment:a.pdf#page:1", u"Attached GmbH", 1, TextOrigin::textLayer),
                     section("attachment:a.pdf#page:2", u"Later GmbH", 2, TextOrigin::textLayer)}),
            (V{{"Attached GmbH", 2}}));
  // An indented top line still gives its name, cut at the column gap.
  EXPECT_EQ(vendors({page(1, u"    ACME Supply Co.   Invoice No 17")}), (V{{"ACME Supply Co.", 2}}));
  EXPECT_EQ(vendors({page(1, u"\tMüller GmbH RECHNUNG")}), (V{{"Müller GmbH", 2}}));
  // A legal suffix below the sixth non-empty line is too far down.
  EXPECT_EQ(vendors({page(1, u"Welcome\n2\n3\n4\n5\n6\nACME Ltd")}), (V{{"Welcome", 1}}));

  auto weak = RuleExtractor::vendorCandidates(lines(std::vector{page(1, u"Blue Fox Studio")}),
                                              std::vector{page(1, u"Blue Fox Studio")});
  ASSERT_EQ(weak.size(), 1u);
  EXPECT_TRUE(weak[0].flags.contains(ReviewReason::contextMismatch));
}

// The lines below a customer heading that names nobody are the customer's
// name and address; taken as the vendor, the buyer was verified as the
// seller. Laid out as supplier documents are: one column, or customer and
// vendor side by side.
TEST(RuleExtractor, CustomerBlockGivesNoVendor) {
  using V = std::vector<std::pair<std::string, int>>;
  const std::u16string gap(30, u' ');
  struct Case {
    const char* name;
    std::u16string text;
    V expected;
  };
  const std::vector<Case> cases = {
      {"heading on its own line", u"INVOICE\nBill to:\nContoso Retail Ltd\n1 High Street", {}},
      {"invoice to names the customer", u"Invoice to: Contoso Retail Ltd\nNorthwind Traders Ltd",
       {{"Northwind Traders Ltd", 2}}},
      {"invoiced to", u"INVOICED TO\nContoso Retail Ltd\nNorthwind Traders Ltd", {}},
      {"SAYIN, ended by a label", u"SAYIN\nYıldız Gıda A.Ş.\nVergi No: 1234567890\nKaradeniz Ambalaj Ltd. Şti.",
       {{"Karadeniz Ambalaj Ltd. Şti.", 2}}},
      {"a blank line ends the block", u"Bill to:\nContoso Retail Ltd\n\nNorthwind Traders Ltd",
       {{"Northwind Traders Ltd", 2}}},
      {"at most three lines", u"Ship to:\nContoso Retail Ltd\n1 High Street\nLondon\nNorthwind Traders Ltd",
       {{"Northwind Traders Ltd", 2}}},
      {"customer left, vendor right",
       u"Bill to:" + gap + u"Northwind Traders Ltd\nContoso Retail Ltd" + gap + u"12 Harbour Road", {}},
      {"customer left, invoice details right",
       u"Bill to:" + gap + u"Invoice No: INV-17\nContoso Retail Ltd" + gap + u"Invoice Date: 01.03.2024", {}},
      {"vendor left, customer right",
       u"Northwind Traders" + gap + u"Invoice to:\n12 Harbour Road" + gap + u"Contoso Retail Ltd\n" + gap +
           u"                 1 High Street",
       {{"Northwind Traders", 1}}},
      // Page text does not indent: the customer's lines below its heading
      // start at the left like any other.
      // The vendor's street is no vendor either.
      {"customer right, alone on its lines",
       u"Lindenallee 4" + gap + u"Rechnung an:\nVogel Feinkost GmbH\nMarktplatz 3", {}},
      // The suffix must belong to the name taken, not to a column beside it;
      // and a street with its house number is no name.
      {"suffix in another column", u"Harbour Road 12" + gap + u"Contoso Retail Ltd", {}},
      {"suffix in another column", u"Harbour Traders" + gap + u"Contoso Retail Ltd", {{"Harbour Traders", 1}}},
      // A return address first on the page, the letterhead beside the
      // window; recognition reads its middle dots as dashes and colons.
      {"the window below a return address opening the page",
       u"Malerbetrieb Krüger · Lindenweg 12 · 31134 Hildesheim\n" + gap + u"  Malerbetrieb Krüger\n"
       u"Hausverwaltung Sommer GmbH" + gap + u"Inh. Jens Krüger\nBahnhofstraße 5",
       {{"Malerbetrieb Krüger", 1}}},
      {"a recognised return address opening the page",
       u"Malerbetrieb Krüger - Lindenweg 12 : 31134 Hildesheim\nHausverwaltung Sommer GmbH  Inh. Jens Krüger",
       {{"Malerbetrieb Krüger", 1}}},
      // The title's column beside the dates stacked under their labels.
      {"a title and a label before the letterhead's column",
       u"TAX INVOICE" + gap + u"Invoice Date" + gap + u"Brightwater Software LLP\n" + gap + u"14 Nov 2025\n"
       u"Patel Accountancy Ltd",
       {{"Brightwater Software LLP", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vendors({page(1, c.text)}), c.expected);
  }
}

// A letterhead line that strings the name with its address or trade, or
// names the seller after a label, was verified whole; an address line with
// "CO" or "Co." in it was taken for a company.
TEST(RuleExtractor, VendorLineCarriesMoreThanTheName) {
  struct Case {
    std::u16string text;
    std::string name;  // empty: no vendor
    int priority;
    bool unsure;
  };
  const std::vector<Case> cases = {
      {u"Elektro Schmidt GmbH · Hauptstr. 1 · 10115 Berlin", "Elektro Schmidt GmbH", 2, false},
      {u"QualityHost AG - Uferweg 40 - D-63571 Gelnhausen", "QualityHost AG", 2, false},
      {u"Druckerei Wendt GmbH · Offsetdruck · Digitaldruck", "Druckerei Wendt GmbH", 2, false},
      {u"Acme Ltd, 5 High Street, Leeds LS1 4AB", "Acme Ltd", 2, false},
      {u"MARMARA KIRTASİYE LTD. ŞTİ.", "MARMARA KIRTASİYE LTD. ŞTİ.", 2, false},
      {u"Elektro Schmidt GmbH & Co. KG", "Elektro Schmidt GmbH & Co. KG", 2, false},
      {u"Küchenwerk Brandl e.K.", "Küchenwerk Brandl e.K.", 2, false},
      // Picked from behind another piece, or with words after its suffix: maybe not the whole name.
      {u"Offsetdruck | Druckerei Wendt GmbH", "Druckerei Wendt GmbH", 2, true},
      {u"Smith & Co Builders", "Smith & Co Builders", 2, true},
      // A seller label is no part of the name.
      {u"Sold by: Cedar Goods LLC", "Cedar Goods LLC", 2, false},
      {u"Lieferant: Krause Bürobedarf GmbH", "Krause Bürobedarf GmbH", 2, false},
      {u"Satıcı: Boğaziçi Tekstil A.Ş. | Merter Mah. No: 12 | İstanbul", "Boğaziçi Tekstil A.Ş.", 2, false},
      {u"Supplier: Blue Fox Studio", "Blue Fox Studio", 1, true},
      {u"Absender: Gruber Schreinerei e.U.", "Gruber Schreinerei e.U.", 2, false},
      {u"From: Prairie Consulting Inc", "Prairie Consulting Inc", 2, false},
      {u"Düzenleyen: Demirtaş Elektrik SAN. VE TİC. A.Ş.", "Demirtaş Elektrik SAN. VE TİC. A.Ş.", 2, false},
      {u"SATICI TOROS YAZILIM LTD. ŞTİ.", "TOROS YAZILIM LTD. ŞTİ.", 2, false},
      // A contact line names nobody.
      {u"E: billing@marlow-logistics.co.uk\nBlue Fox", "Blue Fox", 1, true},
      {u"W: www.blackthorn-fasteners.co.uk\nBlue Fox", "Blue Fox", 1, true},
      // A company and its brand: whichever stands first.
      {u"Shannon Software Ltd t/a Boyne", "Shannon Software Ltd", 2, false},
      {u"Liberty Joinery Inc trading as Lakeshore Direct", "Liberty Joinery Inc", 2, false},
      {u"Boyne is a trading name of Shannon Software Ltd", "Boyne", 1, true},
      {u"Säntis Feinkost ist eine Marke der Rigi Catering AG", "Säntis Feinkost", 1, true},
      // Addresses are no vendor, and their "CO" or "Co." no legal suffix.
      {u"Denver, CO 80202\nBlue Fox Studio", "Blue Fox Studio", 1, true},
      {u"Boulder CO 80302\nCedar Goods", "Cedar Goods", 1, true},
      {u"Co. Kerry\nSkellig Crafts", "Skellig Crafts", 1, true},
      {u"Co Durham DH1 3HP\nWear Valley Joinery", "Wear Valley Joinery", 1, true},
      {u"PO Box 4410\n22 High Street, Leeds\nPostfach 12 03\nBlue Fox", "Blue Fox", 1, true},
      {u"Hauptstr. 1, 10115 Berlin\nBarbaros Bulvarı No: 88\nRechnungsnummer: AL-2025-118", "", 0, false},
      // A logo read as a word of strokes and signs beside the name is no part
      // of it; letters read there may be the name's own.
      {u"—= Liffey Data Consulting Limited", "Liffey Data Consulting Limited", 2, false},
      {u"-—— Haustechnik Gruber GmbH", "Haustechnik Gruber GmbH", 2, false},
      {u"© Imkerei Sonnenwabe", "Imkerei Sonnenwabe", 1, true},
      {u"-Mesa Consulting Inc", "Mesa Consulting Inc", 2, false},
      {u", Vogel Backstube GmbH & Co. KG", "Vogel Backstube GmbH & Co. KG", 2, false},
      {u"D Pennine Office Interiors Ltd", "D Pennine Office Interiors Ltd", 2, false},
      // A quotation mark the name never closes is a speck; a quoted part closes its own.
      {u"“Bondi Electrical Pty Ltd", "Bondi Electrical Pty Ltd", 2, false},
      {u"„Zur Post“ Gasthof GmbH", "„Zur Post“ Gasthof GmbH", 2, false},
      // A letter with an opening quote mark after it is a logo; one with an
      // apostrophe is the name's own.
      {u"J‘ Juniper Hill Photography  Portland, OR 97214", "Juniper Hill Photography", 1, true},
      {u"O’ Neill Plumbing Ltd", "O’ Neill Plumbing Ltd", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const std::vector<TextSection> sections = {page(1, c.text)};
    const std::vector<Candidate> found = RuleExtractor::vendorCandidates(lines(sections), sections);
    if (c.name.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].raw, c.name);
    EXPECT_EQ(found[0].priority, c.priority);
    EXPECT_EQ(found[0].flags.contains(ReviewReason::contextMismatch), c.unsure);
  }
}

// Recognition may set a column's gap inside a name before its legal form
// ("Metallbau Schäfer GmbH & Co.  KG  56072 Koblenz", a 300-dpi scan): the
// form past the gap is the name's, offered with one space; a column naming
// another firm, or an address, is not.
TEST(RuleExtractor, VendorsLegalFormPastAGap) {
  struct Case {
    std::u16string text;
    std::string name;
  } cases[] = {
      {u"Metallbau Schäfer GmbH & Co.  KG  56072 Koblenz", "Metallbau Schäfer GmbH & Co. KG"},
      {u"©  Ege Hırdavat Yapı Malzemeleri San.  ve Tic. Ltd. Şti.", "Ege Hırdavat Yapı Malzemeleri San. ve Tic. Ltd. Şti."},
      {u"Kuzey Ofis Mobilyaları Ltd.    Şti.", "Kuzey Ofis Mobilyaları Ltd. Şti."},
      {u"Metallbau Schäfer GmbH & Co.  Stahlbau Koch KG", "Metallbau Schäfer GmbH & Co."},
      // Seed 6481072: the letterhead's first word read on the line below.
      {u"REDWOOD  VAT INVOICE\nLogistics  Co.\nLakeshore\nUnit 94, Industrial Parkway", "REDWOOD"},
      {u"Metallbau Schäfer GmbH  56072 Koblenz", "Metallbau Schäfer GmbH"},
      {u"Metallbau Schäfer GmbH  und 3 Filialen", "Metallbau Schäfer GmbH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const std::vector<TextSection> sections = {page(1, c.text)};
    const std::vector<Candidate> found = RuleExtractor::vendorCandidates(lines(sections), sections);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].normalized, c.name);
  }
}

TEST(RuleExtractor, VendorFromTheSender) {
  using V = std::vector<std::pair<std::string, int>>;
  const auto from = [](std::u16string text) { return section("header:from", std::move(text)); };
  EXPECT_TRUE(vendors({from(u"<billing@acme.example>")}).empty());
  EXPECT_TRUE(vendors({from(u"A <a@acme.example>")}).empty());
  EXPECT_EQ(vendors({from(u"\"ACME Billing\" <billing@acme.example>")}), (V{{"ACME Billing", 3}}));

  // A mailbox's role: alone it names no vendor; after a name the document
  // prints only without it, it comes off; printed whole, it stays.
  const auto body = [](std::u16string text) { return section("body:text/plain", std::move(text)); };
  EXPECT_TRUE(vendors({from(u"Rechnungsversand <no-reply@rechnungsdienst.example>"), body(u"Hallo")}).empty());
  EXPECT_TRUE(vendors({from(u"Accounts Receivable <ar@payportal.example>"), body(u"Hello")}).empty());
  EXPECT_EQ(vendors({from(u"Redbridge Logistics Billing <b@redbridge.example>"), body(u"Thanks\nRedbridge Logistics")}),
            (V{{"Redbridge Logistics", 3}}));
  EXPECT_EQ(vendors({from(u"Acme Billing <b@acme.example>"), body(u"Acme Billing Ltd\nAcme")}),
            (V{{"Acme Billing", 3}}));

  // Forwarded: the header sender is the person who forwarded.
  const std::vector<TextSection> forwarded = {
      from(u"Jane <jane@example.org>"), section("header:subject", u"Fwd: your invoice"),
      section("body:text/plain", u"see below\nFrom: <x@y.example>\nFrom: ACME Billing <billing@acme.example>")};
  auto c = RuleExtractor::vendorCandidates(lines(forwarded), forwarded);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].raw, "ACME Billing");
  EXPECT_EQ(c[0].priority, 1);
  EXPECT_EQ(c[0].sectionID, "body:text/plain");
  EXPECT_EQ(c[0].location, 30u + 6u);
  EXPECT_TRUE(c[0].flags.contains(ReviewReason::contextMismatch));
}

// The From header is not authenticated: its name alone must not verify the
// vendor, only the same name printed in the document does.
TEST(RuleExtractor, HeaderSenderNeedsTheDocumentToNameIt) {
  const auto sender = [](std::u16string body) {
    std::vector<TextSection> s = {section("header:from", u"ACME Ltd. <billing@acme.example>"),
                                  section("body:text/plain", std::move(body))};
    auto c = RuleExtractor::vendorCandidates(lines(s), s);
    EXPECT_EQ(c.at(0).priority, 3);
    return c.at(0).flags;
  };
  EXPECT_TRUE(sender(u"Thank you for your order.\nAcme Ltd, London").empty());
  EXPECT_EQ(sender(u"Thank you for your order."), std::set{ReviewReason::contextMismatch});
  EXPECT_EQ(sender(u"Acme Ltdx"), std::set{ReviewReason::contextMismatch});  // not a whole word
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// Each label hit once held a copy of its line, so one 120 KB line of
// "Total " took gigabytes; and two patterns backtracked over long blank
// runs. These lines must be read like any other (their speed is measured
// in RulesBench, not here).
TEST(RuleExtractor, HostileLinesAreReadLikeOthers) {
  std::u16string totals;
  for (int i = 0; i < 20000; ++i) totals += u"Total ";
  std::u16string amounts;
  for (int i = 0; i < 20000; ++i) amounts += u"1,00  ";
  const std::u16string blank(40000, u' ');

  auto out = extractPage(totals + u"\n" + amounts);
  ASSERT_EQ(out.candidates[FieldKey::totalAmount].size(), 10000u);  // every other label survives the overlap rule
  EXPECT_EQ(out.candidates[FieldKey::totalAmount].back().normalized, "1.00");
  EXPECT_TRUE(out.candidates[FieldKey::totalAmount].back().detached);

  EXPECT_TRUE(values(extractPage(u"Invoice No:" + blank + u"!"), FieldKey::documentNumber).empty());
  EXPECT_EQ(values(extractPage(u"Invoice No:" + blank + u"A-17"), FieldKey::documentNumber),
            std::vector<std::string>{"A-17"});
  using V = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(vendors({page(1, u"Total:" + blank)}), (V{{"Total:", 1}}));
  EXPECT_EQ(vendors({page(1, u"Blue Fox Ltd" + blank + u"INVOICE")}), (V{{"Blue Fox Ltd", 2}}));
}

}  // namespace
}  // namespace velbro
