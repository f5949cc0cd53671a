// Whole documents through the rules stage: the decided value, status and
// key review reasons of every field.
#include "RulesStage.h"

#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using R = ReviewReason;
using Reasons = std::vector<ReviewReason>;

struct Expected {
  FieldKey field;
  std::optional<std::string> value;
  FieldStatus status;
  Reasons reasons = {};
};

void expectFields(const FieldResults& results, const std::vector<Expected>& expected) {
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(rawValue(e.field)));
    const FieldResult& r = results.at(e.field);
    EXPECT_EQ(r.value, e.value);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.reviewReasons, e.reasons);
  }
}

FieldResults runFixture(const std::string& name) {
  return test::runRulesStage(test::documentOf(test::fixtureSections(name)));
}

constexpr FieldStatus ok = FieldStatus::verified;
constexpr FieldStatus review = FieldStatus::needsReview;
constexpr FieldStatus missing = FieldStatus::missing;

TEST(RuleFixtures, EnglishInvoice) {
  const FieldResults r = runFixture("english-invoice.txt");
  expectFields(r, {{FieldKey::vendorName, "Northwind Traders Ltd", ok},
                   {FieldKey::documentNumber, "INV-2024-0042", ok},
                   {FieldKey::issueDate, "2024-03-15", ok},
                   {FieldKey::dueDate, "2024-04-14", ok},
                   {FieldKey::subtotal, "850.00", ok},
                   {FieldKey::taxAmount, "170.00", ok},
                   {FieldKey::totalAmount, "1020.00", ok},
                   {FieldKey::currency, "GBP", ok},
                   {FieldKey::iban, "GB29NWBK60161331926819", ok},
                   {FieldKey::taxID, "GB123456789", ok}});
  EXPECT_EQ(r.at(FieldKey::totalAmount).validation.passed, (std::vector<std::string>{"amount_format", "arithmetic"}));
  EXPECT_EQ(r.at(FieldKey::totalAmount).evidence->label, "Total due");
  EXPECT_EQ(r.at(FieldKey::dueDate).validation.passed, (std::vector<std::string>{"date_valid", "due_after_issue"}));
}

TEST(RuleFixtures, EnglishReceipt) {
  expectFields(runFixture("english-receipt.txt"),
               {{FieldKey::vendorName, "BLUE FOX COFFEE", review, {R::contextMismatch}},
                {FieldKey::documentNumber, "88213", ok},
                {FieldKey::issueDate, "2024-03-09", ok},
                {FieldKey::subtotal, std::nullopt, missing},
                {FieldKey::totalAmount, "6.00", ok},
                {FieldKey::currency, "GBP", ok}});
}

TEST(RuleFixtures, OrderConfirmationAddsShippingToTheSum) {
  const FieldResults r = runFixture("order-confirmation.txt");
  expectFields(r, {{FieldKey::vendorName, "Greenleaf Garden Supplies Inc.", ok},
                   {FieldKey::documentNumber, "GL-558120", ok},
                   {FieldKey::issueDate, "2024-03-02", ok},
                   {FieldKey::subtotal, "73.99", ok},
                   {FieldKey::taxAmount, "5.92", ok},
                   {FieldKey::totalAmount, "86.86", ok},
                   // "$" on a page that names no country: any country's dollar.
                   {FieldKey::currency, "USD", review, {R::contextMismatch}},
                   {FieldKey::iban, std::nullopt, missing}});
  EXPECT_EQ(r.at(FieldKey::totalAmount).validation.passed.back(), "arithmetic");
}

TEST(RuleFixtures, TurkishEArchiveInvoice) {
  const FieldResults r = runFixture("turkish-e-archive.txt");
  expectFields(r, {{FieldKey::vendorName, "ANADOLU TEKSTİL SANAYİ VE TİCARET A.Ş.", ok},
                   {FieldKey::documentNumber, "ABC2024000000123", ok},
                   {FieldKey::issueDate, "2024-03-14", ok},
                   {FieldKey::subtotal, "1000.00", ok},
                   {FieldKey::taxAmount, "200.00", ok},
                   {FieldKey::totalAmount, "1200.00", ok},
                   {FieldKey::currency, "TRY", ok},
                   {FieldKey::iban, "TR330006100519786457841326", ok},
                   {FieldKey::taxID, "1234567890", ok}});
  // "KDV dahil" does not veto the total it stands before.
  EXPECT_EQ(r.at(FieldKey::totalAmount).evidence->label, "Toplam Tutar");
  EXPECT_EQ(r.at(FieldKey::totalAmount).validation.passed.back(), "arithmetic");
}

TEST(RuleFixtures, GermanInvoice) {
  expectFields(runFixture("german-invoice.txt"), {{FieldKey::vendorName, "Müller & Söhne GmbH", ok},
                                                  {FieldKey::documentNumber, "RE-2024-117", ok},
                                                  {FieldKey::issueDate, "2024-03-12", ok},
                                                  {FieldKey::dueDate, "2024-04-11", ok},
                                                  {FieldKey::subtotal, "450.00", ok},
                                                  {FieldKey::taxAmount, "85.50", ok},
                                                  {FieldKey::totalAmount, "535.50", ok},
                                                  {FieldKey::currency, "EUR", ok},
                                                  {FieldKey::iban, "DE89370400440532013000", ok},
                                                  {FieldKey::taxID, "DE123456789", ok}});
}

TEST(RuleFixtures, HeaderRowOverValues) {
  const FieldResults r = runFixture("header-row.txt");
  expectFields(r, {{FieldKey::vendorName, "Kestrel Analytics LLC", ok},
                   {FieldKey::documentNumber, "KA-1093", ok},
                   {FieldKey::issueDate, "2024-03-15", ok},
                   {FieldKey::subtotal, "1200.00", ok},
                   {FieldKey::taxAmount, "96.00", ok},
                   {FieldKey::totalAmount, "1296.00", ok},
                   {FieldKey::currency, "USD", ok}});
  EXPECT_EQ(r.at(FieldKey::documentNumber).evidence->label, "Invoice Number");
  // The items table's "Amount" header names each item's amount, so the line
  // total is not offered.
  EXPECT_TRUE(r.at(FieldKey::totalAmount).alternatives.empty());
}

TEST(RuleFixtures, ForwardedMessageTakesTheOriginalSender) {
  expectFields(runFixture("forwarded-message.txt"),
               {{FieldKey::vendorName, "Skyline Hosting", review, {R::contextMismatch}},
                {FieldKey::documentNumber, "SH-2024-311", ok},
                {FieldKey::issueDate, "2024-03-04", ok},
                {FieldKey::dueDate, "2024-03-18", ok},
                {FieldKey::totalAmount, "49.00", ok},
                {FieldKey::currency, "EUR", ok}});
}

// A From header alone must not verify the vendor: anyone can write any name
// there, and verified documents are filed by vendor.
TEST(RuleFixtures, HeaderSenderAloneNeedsReview) {
  auto message = [](std::u16string body) {
    return test::runRulesStage(test::documentOf(
        {test::section("header:from", u"Skyline Hosting <billing@skyline.example>"),
         test::section("header:subject", u"Your invoice"), test::section("body:text/plain", std::move(body))},
        DocumentFormat::eml));
  };
  expectFields(message(u"Invoice number: SH-17\nTotal: 49.00 EUR"),
               {{FieldKey::vendorName, "Skyline Hosting", review, {R::contextMismatch}}});
  expectFields(message(u"Skyline Hosting\nInvoice number: SH-17\nTotal: 49.00 EUR"),
               {{FieldKey::vendorName, "Skyline Hosting", ok}});
}

// German surcharge and allowance lines carry no amount of their own: their
// "Gesamtbetrag" read the net amount below, or the zero beside it, and
// verified it as the total.
TEST(RuleFixtures, GermanSummaryBlockGivesNoFalseTotal) {
  const std::vector<std::u16string> blocks = {
      u"Positionssumme 8,41\nGesamtbetrag der Zuschläge\nGesamtbetrag der Abschläge\n"
      u"Rechnungssumme ohne USt. 8,41\nSteuerbetrag 0,59\nBruttosumme 9,00\nZahlbetrag 9,00",
      u"Positionssumme 8,41\nGesamtbetrag der Zuschläge 0,00\nGesamtbetrag der Abschläge 0,00\n"
      u"Rechnungssumme ohne USt. 8,41\nSteuerbetrag 0,59\nBruttosumme 9,00\nZahlbetrag 9,00",
      u"Zwischensumme 8,41\nGesamtbetrag Rabatt 0,00\nGesamtbetrag netto 8,41\nSumme USt. 0,59\nGesamtbetrag 9,00",
  };
  for (const auto& block : blocks) {
    SCOPED_TRACE(toUtf8(block));
    const FieldResults r = test::runRulesStage(
        test::documentOf({test::page(1, u"Rechnung\nRechnungsnummer: RE-2024-7\n" + block)}));
    const FieldResult& total = r.at(FieldKey::totalAmount);
    EXPECT_NE(total.value, "8.41");
    EXPECT_NE(total.value, "0.00");
    EXPECT_NE(total.value, "0.59");
    EXPECT_TRUE(total.status != ok || total.value == "9.00");
  }
  // A German tax word is lifted by "inkl." like its English counterparts.
  const FieldResults r = test::runRulesStage(
      test::documentOf({test::page(1, u"Rechnungsnummer: RE-2024-7\nGesamtbetrag inkl. USt. 9,00")}));
  EXPECT_EQ(r.at(FieldKey::totalAmount).value, "9.00");
}

// More summary and table lines whose amount belongs to something else: a
// gross amount "inkl. MwSt." read as the tax, the sum of the item lines
// ("Summe Positionen") or a Turkish discount ("Toplam İskonto", caught by
// "skonto") or a payment taken off it ("Less Amount Paid") read as the total,
// and a tax column header reading the unit price beside it.
TEST(RuleFixtures, OtherSummaryLinesGiveNoFalseValue) {
  struct Case {
    const char* name;
    std::u16string text;
    FieldKey field;
    std::string wrong;
  };
  const std::vector<Case> cases = {
      {"gross incl. tax", u"Nettobetrag 100,00 €\nRechnungsbetrag inkl. MwSt. 119,00 €", FieldKey::taxAmount, "119.00"},
      {"net without tax", u"Betrag ohne MwSt. 100,00 €\nGesamtbetrag 119,00 €", FieldKey::taxAmount, "100.00"},
      {"sum of the items", u"Summe Positionen 100,00 €\nabzgl. 2% Skonto 2,00 €\nZahlbetrag 116,62 €",
       FieldKey::totalAmount, "100.00"},
      {"Turkish discount", u"Toplam İskonto   100,00 TL\nHesaplanan KDV (%20)   180,00 TL", FieldKey::totalAmount, "100.00"},
      {"payment taken off the total", u"Total 120.00\nLess Amount Paid 50.00\nAmount Due 70.00", FieldKey::totalAmount,
       "50.00"},
      {"tax column beside an unlabelled price",
       u"Description   Qty   Unit price   Tax   Total\nWidget   2   10.00   4.00   24.00\nTotal due 24.00",
       FieldKey::taxAmount, "10.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResults r =
        test::runRulesStage(test::documentOf({test::page(1, u"Invoice No: INV-9\n" + c.text)}));
    const FieldResult& f = r.at(c.field);
    EXPECT_FALSE(f.status == ok && f.value == c.wrong) << *f.value;
  }
}

// The customer's VAT number below its heading was verified as the
// document's tax ID; with the vendor's own printed elsewhere, it must not
// decide, and alone it asks for review.
TEST(RuleFixtures, CustomerTaxIDNeedsReview) {
  const std::u16string gap(30, u' ');
  const std::vector<std::u16string> pages = {
      u"Northwind Traders\nInvoice No: INV-77\nInvoice to:\nContoso Retail Ltd\nVAT No: GB123456789\nTotal £120.00",
      u"Northwind Traders\nInvoice No: INV-77\nBill to: Contoso Retail Ltd, VAT No: GB123456789\nTotal £120.00",
      u"Deniz Kırtasiye" + gap + u"Fatura No: DKR2025000000042\nAtatürk Cad. 15" + gap + u"SAYIN\n" +
          u"Konak / İZMİR" + gap + u"Ege Gıda Sanayi A.Ş.\nTel 0232 555" + gap + u"VKN: 1234567890\nÖdenecek Tutar 1.200,00 TL",
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(toUtf8(page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, page)}));
    const FieldResult& taxID = r.at(FieldKey::taxID);
    ASSERT_TRUE(taxID.value);
    EXPECT_EQ(taxID.status, review);
    EXPECT_EQ(taxID.reviewReasons, Reasons{R::contextMismatch});
  }
}

// A tax read from the base printed after its label failed the sum. The base
// is now passed over, so these read right; a sum that still fails (here a
// misprinted total) leaves none of its amounts verified.
TEST(RuleFixtures, FailedSumLeavesNoAmountVerified) {
  struct Case {
    std::u16string page;
    std::string tax;
    bool adds;
  };
  const std::vector<Case> cases = {
      {u"Invoice No: INV-88\nSubtotal £1,550.00\nVAT @ 20% on £1,550.00   £310.00\nTotal £1,860.00", "310.00", true},
      {u"Rechnungsnummer: RE-88\nZwischensumme 1.000,00 EUR\nMwSt. 19 % auf 1.000,00   190,00 EUR\n"
       u"Gesamtbetrag 1.190,00 EUR",
       "190.00", true},
      {u"Invoice No: INV-88\nSubtotal £1,550.00\nVAT @ 20% on £1,550.00   £310.00\nTotal £1,870.00", "310.00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    EXPECT_EQ(r.at(FieldKey::taxAmount).value, c.tax);
    for (FieldKey k : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
      SCOPED_TRACE(std::string(rawValue(k)));
      EXPECT_EQ(r.at(k).status, c.adds ? ok : review);
      EXPECT_EQ(r.at(k).reviewReasons, c.adds ? Reasons{} : Reasons{R::arithmeticMismatch});
    }
  }
}

// Totals printed as one row: read by the column headers above them, or
// without headers as subtotal, tax and total when the first two add up to
// the third; the first amount after the row's word is never the total.
TEST(RuleFixtures, TotalsPrintedAsOneRow) {
  struct Case {
    std::u16string page;
    std::optional<std::string> subtotal, tax, total;
    FieldStatus status;  // of the three
  };
  const std::vector<Case> cases = {
      {u"Rechnungsnr.: R-1\n          Netto      USt      Brutto\nSumme     5.928,00   1.185,60   7.113,60",
       "5928.00", "1185.60", "7113.60", ok},
      {u"Invoice No: INV-1\n                 Net        VAT        Gross\nInvoice totals   £640.00    £128.00    £768.00",
       "640.00", "128.00", "768.00", ok},
      {u"Fatura No: F-1\n         Ara Toplam   KDV %20   Genel Toplam\nToplam   3.200,00     640,00    3.840,00",
       "3200.00", "640.00", "3840.00", ok},
      {u"Invoice No: INV-1\nTotal   500.00   100.00   600.00", "500.00", "100.00", "600.00", ok},
      // Headers that do not add up, and a bare row that does not: nothing verified.
      {u"Invoice No: INV-1\n        Net      VAT      Gross\nTotal   500.00   100.00   650.00", "500.00", "100.00",
       "650.00", review},
      {u"Invoice No: INV-1\nTotal   500.00   100.00   650.00", std::nullopt, std::nullopt, "500.00", review},
      // Under headers that name other columns, an adding row is not read by its sum.
      {u"Invoice No: INV-1\n        Paid     Balance   Amount\nTotal   100.00   500.00   600.00", std::nullopt,
       std::nullopt, "100.00", review},
      // Columns named above (one heading the row's word) or in a legend below:
      // a freight or delivery column is the shipping, never the tax.
      {u"Rechnungsnr.: R-1\nPosition  Warenwert  Fracht  Gesamt\nSumme     1.000,00   80,00   1.080,00", "1000.00",
       std::nullopt, "1080.00", ok},
      {u"Rechnungsnr.: R-1\n          Warenwert  Fracht  Gesamt\nSumme     1.000,00   80,00   1.080,00", "1000.00",
       std::nullopt, "1080.00", ok},
      {u"Invoice No: INV-1\nTotal   1,000.00   50.00   1,050.00\n(goods, delivery, amount payable)", "1000.00",
       std::nullopt, "1050.00", ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    EXPECT_EQ(r.at(FieldKey::subtotal).value, c.subtotal);
    EXPECT_EQ(r.at(FieldKey::taxAmount).value, c.tax);
    EXPECT_EQ(r.at(FieldKey::totalAmount).value, c.total);
    for (FieldKey k : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
      SCOPED_TRACE(std::string(rawValue(k)));
      if (r.at(k).value) {
        EXPECT_EQ(r.at(k).status, c.status);
      }
    }
  }
}

// An item row under headers that name more than the totals is no row of
// totals: its amounts are the item's.
TEST(RuleFixtures, AnItemRowIsNoRowOfTotals) {
  const FieldResults r = test::runRulesStage(test::documentOf({test::page(
      1, u"Invoice No: INV-1\nDescription   Net      VAT      Gross\nConsulting    640.00   128.00   768.00\n"
         u"Total   768.00")}));
  expectFields(r, {{FieldKey::subtotal, std::nullopt, missing}, {FieldKey::totalAmount, "768.00", ok}});
  EXPECT_NE(r.at(FieldKey::taxAmount).status, ok);
}

// Labels over values in a header table read the value in their own column,
// whatever stands in the columns beside them.
TEST(RuleFixtures, HeaderTableLabelsReadTheirOwnColumn) {
  struct Case {
    std::u16string page;
    std::string number, issue;
  };
  const std::vector<Case> cases = {
      {u"Kundennummer   Rechnungsnummer   Datum\nK-55810        R-2025-3308       21.03.2025\nGesamtbetrag 119,00",
       "R-2025-3308", "2025-03-21"},
      {u"Customer No   Invoice No   Date\nC-10442       HF-58214     14.02.2025\nTotal 120.00", "HF-58214",
       "2025-02-14"},
      {u"Rechnungsnr.   Rechnungsdatum   Kundennr.   Lieferdatum\nR-2025-3307    21.03.2025       K-55810     "
       u"19.03.2025\nGesamtbetrag 119,00",
       "R-2025-3307", "2025-03-21"},
      {u"Invoice No   Invoice Date   Delivery Date\nINV-9        14.02.2025     20.02.2025\nTotal 120.00", "INV-9",
       "2025-02-14"},
      // A number printed in groups is its column's whole, never the next column's.
      {u"Delivery Note No   Invoice Ref   Date\n085511             R 080994      14.02.2025\nTotal 120.00",
       "R080994", "2025-02-14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    expectFields(r, {{FieldKey::documentNumber, c.number, ok}, {FieldKey::issueDate, c.issue, ok}});
  }
}

// A sum printed above a discount that comes off before the total is not
// the net the tax is reckoned on where a net is printed after it.
TEST(RuleFixtures, ASumBeforeItsDiscountIsNoNet) {
  expectFields(test::runRulesStage(test::documentOf({test::page(
                   1, u"Invoice No.  LST-58213\nSubtotal                    $4,250.00\n"
                      u"Contractor discount (10%)    -$425.00\nTaxable amount              $3,825.00\n"
                      u"Sales tax (Austin 8.25%)      $315.56\nTotal                       $4,140.56")})),
               {{FieldKey::subtotal, "3825.00", ok}, {FieldKey::totalAmount, "4140.56", ok}});
}

// A number printed in groups beside its label is read whole, also where a
// dot parts it from the line's next field (seed 2600081).
TEST(RuleFixtures, ANumberInGroupsIsReadWhole) {
  struct Case {
    std::u16string page;
    std::string number;
  };
  const std::vector<Case> cases = {
      {u"Rechnung:  RE 2025 0042\nDatum: 17.06.2025\nRechnungsbetrag  100,00", "RE20250042"},
      {u"Invoice No.  25 0417\nDate  20/05/2025\nInvoice total  100.00", "250417"},
      {u"Inv. No. SL 001525 · Your order of 7 June 2024 · Payment Due Date 19 June 2024\nInvoice total  100.00",
       "SL001525"},
      {u"Seri/Sıra No EE 078013\nBelge Tarihi 11 Mayıs 2025\nGenel Toplam  100,00 TL", "EE078013"},
      // A short series before the date's word (seed 3700021); a paper's
      // name is no series.
      {u"Rechnung Nr. F 022459 vom 15. August 2023\nRechnungsbetrag  100,00", "F022459"},
      {u"GUTSCHRIFT\nGutschrift GS-2025-044 vom 03.03.2025\nGesamtbetrag  -119,00 €", "GS-2025-044"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    EXPECT_EQ(r.at(FieldKey::documentNumber).value, c.number);
  }
}

// Several tax rates, one tax line each and no line of their sum: the tax is
// the sum, verified only when subtotal and total add up with it. An item's
// rate note ("Fachbücher (7 % MwSt.)  200,00") is no tax line.
TEST(RuleFixtures, TaxesOfSeveralRatesAreSummed) {
  struct Case {
    std::u16string page;
    std::optional<std::string> tax;
    FieldStatus status;
  };
  const std::vector<Case> cases = {
      {u"Rechnungsnr.: R-1\nFachbücher (7 % MwSt.)   200,00\nDruckerpapier (19 % MwSt.)   500,00\n"
       u"Nettobetrag   700,00\nMwSt. 7 % auf 200,00   14,00\nMwSt. 19 % auf 500,00   95,00\nGesamtbetrag EUR   809,00",
       "109.00", ok},
      {u"Fatura No: F-1\nDefter (KDV %10)   1.000,00\nAra Toplam   3.200,00 TL\nHesaplanan KDV %10   100,00 TL\n"
       u"Hesaplanan KDV %20   440,00 TL\nGenel Toplam   3.740,00 TL",
       "540.00", ok},
      {u"Invoice No: INV-1\nSubtotal   300.00\nVAT 5%   5.00\nVAT 20%   40.00\nTotal   345.00", "45.00", ok},
      // The rates' taxes do not add up to the total, or there is no subtotal: for review.
      {u"Invoice No: INV-1\nSubtotal   300.00\nVAT 5%   5.00\nVAT 20%   40.00\nTotal   346.00", "45.00", review},
      {u"Invoice No: INV-1\nVAT 5%   5.00\nVAT 20%   40.00\nTotal   345.00", "45.00", review},
      // A rate printed twice gives no clear sum.
      {u"Invoice No: INV-1\nSubtotal   300.00\nVAT 20%   5.00\nVAT 20%   40.00\nTotal   345.00", "5.00", review},
      // The document's own sum line stands.
      {u"Invoice No: INV-1\nSubtotal   300.00\nVAT 5%   5.00\nVAT 20%   40.00\nVAT   45.00\nTotal   345.00", "45.00",
       ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    EXPECT_EQ(r.at(FieldKey::taxAmount).value, c.tax);
    EXPECT_EQ(r.at(FieldKey::taxAmount).status, c.status);
  }
}

// Early-payment terms give the net date as the due date, never the
// discount date, and their discounted amount is never the total; an order
// or dispatch date printed first is not the issue date beside an invoice date.
TEST(RuleFixtures, TermsAndOrderDates) {
  struct Case {
    std::u16string page;
    std::optional<std::string> issue, due, total;
    FieldStatus dueStatus;
  };
  const std::u16string head = u"Invoice No: INV-7\nInvoice date: 28/02/2025\nSubtotal 640.00\nVAT 20% 128.00\n";
  const std::vector<Case> cases = {
      {u"Rechnungsnr.: R-7\nRechnungsdatum: 28.02.2025\nNettobetrag 100,00\nMwSt. 19 % 19,00\n"
       u"Gesamtbetrag 119,00\nZahlungsbedingungen: 2 % Skonto bis 14.03.2025, netto bis 28.03.2025",
       "2025-02-28", "2025-03-28", "119.00", ok},
      {u"Rechnungsnr.: R-7\nRechnungsdatum: 28.02.2025\nGesamtbetrag 119,00\n"
       u"Fällig: 14.03.2025 mit 2 % Skonto, 28.03.2025 netto",
       "2025-02-28", "2025-03-28", "119.00", ok},
      {head + u"Total 768.00\nTerms 2/10 net 30: 2% discount if paid by 10/03/2025, net by 30/03/2025",
       "2025-02-28", "2025-03-30", "768.00", ok},
      {head + u"Total 768.00\nPayment due: 10/03/2025 with 2% early payment discount", "2025-02-28", std::nullopt,
       "768.00", missing},
      {u"Rechnungsnr.: R-7\nRechnungsdatum: 28.02.2025\nGesamtbetrag 119,00\n"
       u"2 % Skonto innerhalb 14 Tagen, netto 30 Tage, Lieferung 05.04.2025",
       "2025-02-28", std::nullopt, "119.00", missing},
      {head + u"Total 768.00\nTotal after early payment discount: 752.64", "2025-02-28", std::nullopt, "768.00",
       missing},
      {u"Order date: 21/02/2025\nDispatch date: 27/02/2025\n" + head + u"Total 768.00", "2025-02-28",
       std::nullopt, "768.00", missing},
      {u"Sipariş Tarihi: 21.02.2025\nTarih: 28.02.2025\nFatura No: F-7\nAra Toplam 640,00\nKDV %20 128,00\n"
       u"Genel Toplam 768,00",
       "2025-02-28", std::nullopt, "768.00", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.page));
    const FieldResults r = test::runRulesStage(test::documentOf({test::page(1, c.page)}));
    expectFields(r, {{FieldKey::issueDate, c.issue, ok},
                     {FieldKey::dueDate, c.due, c.dueStatus},
                     {FieldKey::totalAmount, c.total, ok}});
  }
}

// "KDV" inside "KDV Matrahı" counted as a label of its own, so the base's
// column read the tax below it and the tax's the base.
TEST(RuleFixtures, ALabelInsideALongerOneIsNoLabelOfItsOwn) {
  const FieldResults r = test::runRulesStage(test::documentOf({test::page(
      1, u"Fatura No: AR-2025-64470\n"
         u"KDV Matrahı  Hesaplanan KDV % 20  KDV Dahil Toplam\n"
         u"77.964,85 TRY  15.592,97 TRY  93.557,82 TRY\n")}));
  EXPECT_EQ(r.at(FieldKey::subtotal).value, "77964.85");
  EXPECT_EQ(r.at(FieldKey::taxAmount).value, "15592.97");
}

TEST(RuleFixtures, NothingVerifiedWithoutAnAnchor) {
  const FieldResults r = test::runRulesStage(
      test::documentOf({test::page(1, u"Kestrel Analytics LLC\nIBAN: GB29 NWBK 6016 1331 9268 19\nInvoice date: 15.03.2024")}));
  expectFields(r, {{FieldKey::vendorName, "Kestrel Analytics LLC", review, {R::noVerifiedAnchor}},
                   {FieldKey::iban, "GB29NWBK60161331926819", review, {R::noVerifiedAnchor}},
                   {FieldKey::issueDate, "2024-03-15", review, {R::noVerifiedAnchor}},
                   {FieldKey::totalAmount, std::nullopt, missing}});
}

}  // namespace
}  // namespace velbro
