/*
 * Tests EInvoiceParser::parse, which reads a UBL or CII document into an EInvoice: its syntax,
 * root name, optional profile, and a map from FieldKey to Value, where a Value holds the raw text,
 * the path below the root where it was read, and an optional attribute such as a currency or
 * scheme id. Paths use the cac/cbc/ram/rsm/udt prefixes whatever the document's own prefixes. The
 * tests also cover which of several candidate elements wins, the tax-inclusive total kept in
 * alternatives with totalExplained, the ciiDate and xpath helpers, and the EInvoiceError kinds for
 * rejected input. Fixtures are read by name and altered with replaced.
 */
#include "DocumentKit/EInvoiceParser.h"

#include "EInvoiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace velbro {
namespace {

using testing::readEInvoiceFixture;
using testing::replaced;
using Value = EInvoice::Value;

// Path prefixes shared by several expectations: the supplier party in UBL, and the CII settlement
// block with its summation.
const std::string kParty = "cac:AccountingSupplierParty/cac:Party";
const std::string kSettlement = "rsm:SupplyChainTradeTransaction/ram:ApplicableHeaderTradeSettlement";
const std::string kSummation = kSettlement + "/ram:SpecifiedTradeSettlementHeaderMonetarySummation";

// The Value stored for key, or nullopt when the parser set none.
std::optional<Value> valueOf(const EInvoice& invoice, FieldKey key) {
  auto it = invoice.values.find(key);
  if (it == invoice.values.end()) return std::nullopt;
  return it->second;
}

std::string rawOf(const EInvoice& invoice, FieldKey key) {
  auto value = valueOf(invoice, key);
  return value ? value->raw : "<none>";
}

// The whole EInvoice is compared at once, so a field read beyond those listed would fail too.
TEST(EInvoiceParser, ReadsEveryFieldOfAUblInvoice) {
  EInvoice expected;
  expected.syntax = EInvoice::Syntax::ubl;
  expected.root = "Invoice";
  expected.profile = "urn:cen.eu:en16931:2017";
  expected.values = {
      {FieldKey::vendorName,
       {"Lindenhof Papierwaren GmbH", kParty + "/cac:PartyLegalEntity/cbc:RegistrationName", std::nullopt}},
      {FieldKey::documentNumber, {"VB-2024-0042", "cbc:ID", std::nullopt}},
      {FieldKey::issueDate, {"2024-03-05", "cbc:IssueDate", std::nullopt}},
      {FieldKey::dueDate, {"2024-04-04", "cbc:DueDate", std::nullopt}},
      {FieldKey::subtotal, {"100.00", "cac:LegalMonetaryTotal/cbc:TaxExclusiveAmount", "EUR"}},
      {FieldKey::taxAmount, {"19.00", "cac:TaxTotal/cbc:TaxAmount", "EUR"}},
      {FieldKey::totalAmount, {"119.00", "cac:LegalMonetaryTotal/cbc:PayableAmount", "EUR"}},
      {FieldKey::currency, {"EUR", "cbc:DocumentCurrencyCode", std::nullopt}},
      {FieldKey::iban,
       {"DE48 7607 0024 0340 5678 00", "cac:PaymentMeans/cac:PayeeFinancialAccount/cbc:ID", std::nullopt}},
      {FieldKey::taxID, {"DE123456789", kParty + "/cac:PartyTaxScheme/cbc:CompanyID", "VAT"}},
  };
  // Amounts carry their currencyID as the third member and the tax ID its scheme "VAT"; the others
  // have none.
  EXPECT_EQ(EInvoiceParser::parse(readEInvoiceFixture("ubl-invoice.xml")), expected);
}

// The credit-note fixture starts with a byte order mark and names a person, not a company, as
// supplier.
TEST(EInvoiceParser, ReadsAUblCreditNoteWithAByteOrderMarkAndAPersonAsSupplier) {
  EInvoice invoice = EInvoiceParser::parse(readEInvoiceFixture("ubl-credit-note-bom.xml"));
  EXPECT_EQ(invoice.root, "CreditNote");
  EXPECT_EQ(invoice.profile, "TEMELFATURA");
  // The vendor name joins first and family name, and the path names both with "+".
  EXPECT_EQ(valueOf(invoice, FieldKey::vendorName),
            (Value{"Şükrü Yıldırım", kParty + "/cac:Person/cbc:FirstName+FamilyName", std::nullopt}));
  EXPECT_EQ(valueOf(invoice, FieldKey::dueDate),
            (Value{"2024-12-18", "cac:PaymentMeans/cbc:PaymentDueDate", std::nullopt}));
  // The identification under VKN wins over the one listed before it.
  EXPECT_EQ(valueOf(invoice, FieldKey::taxID),
            (Value{"4810322767", kParty + "/cac:PartyIdentification/cbc:ID", "VKN"}));
  // The IBAN is kept as written, here without spaces.
  EXPECT_EQ(rawOf(invoice, FieldKey::iban), "TR630004600712888000123456");
  EXPECT_EQ(rawOf(invoice, FieldKey::currency), "TRY");
  EXPECT_EQ(rawOf(invoice, FieldKey::totalAmount), "300.00");
}

// In CII only elements carrying a currencyID in the fixture get a third member, so subtotal and
// total have none while tax has "EUR".
TEST(EInvoiceParser, ReadsEveryFieldOfACiiInvoice) {
  const std::string seller =
      "rsm:SupplyChainTradeTransaction/ram:ApplicableHeaderTradeAgreement/ram:SellerTradeParty";
  EInvoice expected;
  expected.syntax = EInvoice::Syntax::cii;
  expected.root = "CrossIndustryInvoice";
  expected.profile = "urn:cen.eu:en16931:2017";
  expected.values = {
      {FieldKey::vendorName, {"Werkstatt Brandner KG", seller + "/ram:Name", std::nullopt}},
      {FieldKey::documentNumber, {"RE-7781", "rsm:ExchangedDocument/ram:ID", std::nullopt}},
      {FieldKey::issueDate,
       {"2024-03-05", "rsm:ExchangedDocument/ram:IssueDateTime/udt:DateTimeString", std::nullopt}},
      {FieldKey::dueDate,
       {"2024-04-04", kSettlement + "/ram:SpecifiedTradePaymentTerms/ram:DueDateDateTime/udt:DateTimeString",
        std::nullopt}},
      {FieldKey::subtotal, {"240.00", kSummation + "/ram:TaxBasisTotalAmount", std::nullopt}},
      {FieldKey::taxAmount, {"45.60", kSummation + "/ram:TaxTotalAmount", "EUR"}},
      {FieldKey::totalAmount, {"285.60", kSummation + "/ram:DuePayableAmount", std::nullopt}},
      {FieldKey::currency, {"EUR", kSettlement + "/ram:InvoiceCurrencyCode", std::nullopt}},
      {FieldKey::iban,
       {"NL63VELB0417715324",
        kSettlement + "/ram:SpecifiedTradeSettlementPaymentMeans/ram:PayeePartyCreditorFinancialAccount/ram:IBANID",
        std::nullopt}},
      // The VA registration wins over the FC one listed first.
      {FieldKey::taxID, {"DE276543218", seller + "/ram:SpecifiedTaxRegistration/ram:ID", "VA"}},
  };
  // Dates come back rearranged by ciiDate, the raw fixture value being eight digits.
  EXPECT_EQ(EInvoiceParser::parse(readEInvoiceFixture("cii-invoice.xml")), expected);
}

// Elements are matched by local name: the default-namespace fixture has no prefixes, yet the
// stored path still reads cac:/cbc:.
TEST(EInvoiceParser, MatchesLocalNamesWhateverThePrefixOrNamespace) {
  EInvoice plain = EInvoiceParser::parse(readEInvoiceFixture("ubl-default-namespaces.xml"));
  EXPECT_EQ(rawOf(plain, FieldKey::documentNumber), "DN-5");
  EXPECT_EQ(rawOf(plain, FieldKey::vendorName), "Obstgarten Huber");
  EXPECT_EQ(valueOf(plain, FieldKey::totalAmount),
            (Value{"42.00", "cac:LegalMonetaryTotal/cbc:PayableAmount", "EUR"}));

  // With unusual prefixes the root and each field are read as usual.
  EInvoice odd = EInvoiceParser::parse(readEInvoiceFixture("ubl-odd-prefixes.xml"));
  EXPECT_EQ(odd.root, "Invoice");
  EXPECT_EQ(valueOf(odd, FieldKey::documentNumber), (Value{"OP-17", "cbc:ID", std::nullopt}));
  EXPECT_EQ(rawOf(odd, FieldKey::vendorName), "Sägerei Zbinden");
  EXPECT_EQ(rawOf(odd, FieldKey::currency), "CHF");
  EXPECT_EQ(rawOf(odd, FieldKey::totalAmount), "88.80");
}

// A path names exact levels below the root: without the header's cbc:ID, the invoice line's deeper
// cbc:ID is not taken.
TEST(EInvoiceParser, TakesOnlyTheLevelThePathNamesAndSkipsBlankElements) {
  const std::string base = readEInvoiceFixture("ubl-invoice.xml");
  // The invoice line's own cbc:ID lies one level deeper and is never taken.
  EInvoice noNumber = EInvoiceParser::parse(replaced(base, "<cbc:ID>VB-2024-0042</cbc:ID>", ""));
  EXPECT_FALSE(valueOf(noNumber, FieldKey::documentNumber));

  // An element holding only whitespace is skipped, and the next one is trimmed to "VB-2".
  EInvoice blankFirst = EInvoiceParser::parse(
      replaced(base, "<cbc:ID>VB-2024-0042</cbc:ID>", "<cbc:ID> \n\t </cbc:ID><cbc:ID>\n  VB-2\n</cbc:ID>"));
  EXPECT_EQ(rawOf(blankFirst, FieldKey::documentNumber), "VB-2");

  // The string value holds the text of child elements too.
  EInvoice nested = EInvoiceParser::parse(
      replaced(base, "<cbc:ID>VB-2024-0042</cbc:ID>", "<cbc:ID>VB-<x>7</x>7<![CDATA[&]]></cbc:ID>"));
  // The value joins all text inside the element: "VB-", the child's "7", "7" and the CDATA "&"
  // give "VB-77&".
  EXPECT_EQ(rawOf(nested, FieldKey::documentNumber), "VB-77&");
}

// The fixture has two tax amounts, one in TRY and one in EUR, the document currency.
TEST(EInvoiceParser, PrefersTheTaxAmountInTheDocumentCurrency) {
  const std::string base = readEInvoiceFixture("ubl-two-tax-currencies.xml");
  const std::string lira = "<cbc:TaxAmount currencyID=\"TRY\">702.00</cbc:TaxAmount>";
  const std::string euro = "<cbc:TaxAmount currencyID=\"EUR\">20.00</cbc:TaxAmount>";
  // The "@" marker swaps the two elements in three replacements: lira becomes "@", euro becomes
  // lira, then "@" becomes euro below.
  const std::string swapped = replaced(replaced(base, lira, "@"), euro, lira);
  // Without a document currency code, only the order and presence of currencyID can decide.
  const std::string noCode = replaced(base, "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>", "");
  // A tax amount whose currencyID equals the document currency wins; with no code the unqualified
  // one wins, else the first; with no match the first wins.
  struct {
    const char* what;
    std::string data;
    std::string expected;
  } cases[] = {
      {"tax currency first", base, "20.00"},
      {"document currency first", replaced(swapped, "@", euro), "20.00"},
      {"no currency code, all qualified: the first", noCode, "702.00"},
      {"no currency code: the unqualified one",
       replaced(noCode, euro, "<cbc:TaxAmount>20.00</cbc:TaxAmount>"), "20.00"},
      {"no tax in the document currency: the first",
       replaced(base, "<cbc:DocumentCurrencyCode>EUR", "<cbc:DocumentCurrencyCode>USD"), "702.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rawOf(EInvoiceParser::parse(c.data), FieldKey::taxAmount), c.expected) << c.what;
  }
}

// The prepaid fixture's payable 100.00 differs from its tax-inclusive 119.00; the latter becomes
// the total and the payable is kept as the only alternative, with its path.
TEST(EInvoiceParser, KeepsADifferingTaxInclusiveTotalAsTheAlternative) {
  EInvoice prepaid = EInvoiceParser::parse(readEInvoiceFixture("ubl-prepaid.xml"));
  EXPECT_EQ(rawOf(prepaid, FieldKey::totalAmount), "119.00");
  EXPECT_TRUE(prepaid.totalExplained);
  ASSERT_EQ(prepaid.alternatives.size(), 1u);
  EXPECT_EQ(prepaid.alternatives.at(FieldKey::totalAmount),
            (std::vector<Value>{{"100.00", "cac:LegalMonetaryTotal/cbc:PayableAmount", "EUR"}}));

  const std::string base = readEInvoiceFixture("ubl-invoice.xml");
  const std::string payable = "<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>";
  const std::string inclusive = "<cbc:TaxInclusiveAmount currencyID=\"EUR\">119.00</cbc:TaxInclusiveAmount>";
  // total is the expected raw total; alternative says whether the payable amount is also kept in
  // alternatives.
  struct {
    const char* what;
    std::string data;
    std::string total;
    bool alternative;
  } cases[] = {
      {"equal texts", base, "119.00", false},
      {"equal numbers", replaced(base, ">119.00</cbc:PayableAmount>", ">119</cbc:PayableAmount>"), "119", false},
      {"number and non-number", replaced(base, ">119.00</cbc:PayableAmount>", ">n/a</cbc:PayableAmount>"), "n/a",
       true},
      {"two non-numbers", replaced(replaced(base, ">119.00</cbc:PayableAmount>", ">n/a</cbc:PayableAmount>"),
                                   ">119.00</cbc:TaxInclusiveAmount>", ">1,19</cbc:TaxInclusiveAmount>"),
       "n/a", false},
      {"no payable: tax inclusive", replaced(base, payable, ""), "119.00", false},
      {"no tax inclusive", replaced(base, inclusive, ""), "119.00", false},
  };
  // Equal texts or equal numbers ("119" against "119.00") keep the payable amount and add no
  // alternative; a number against a non-number keeps the payable "n/a" with an alternative; two
  // non-numbers cannot be compared and add none.
  for (const auto& c : cases) {
    EInvoice invoice = EInvoiceParser::parse(c.data);
    EXPECT_EQ(rawOf(invoice, FieldKey::totalAmount), c.total) << c.what;
    EXPECT_EQ(invoice.alternatives.count(FieldKey::totalAmount), c.alternative ? 1u : 0u) << c.what;
  }
  // With no payable amount, the total is read from the tax-inclusive amount and its path says so.
  EInvoice noPayable = EInvoiceParser::parse(replaced(base, payable, ""));
  EXPECT_EQ(valueOf(noPayable, FieldKey::totalAmount)->path, "cac:LegalMonetaryTotal/cbc:TaxInclusiveAmount");
}

// An amount paid before or withheld is still part of what the invoice is
// for; only amounts the document states, adding up to the cent, explain the
// difference between what is due and the tax-inclusive amount.
TEST(EInvoiceParser, TakesTheTaxInclusiveTotalWhereStatedAmountsExplainWhatIsDue) {
  // The tax-inclusive total is taken only when what is due plus stated prepaid and withheld
  // amounts, minus any rounding, equals it exactly: 100.00 + 19.00 = 119.00 takes it, while 100.01
  // + 19.00 does not.
  const std::string ubl = readEInvoiceFixture("ubl-invoice.xml");
  const std::string ublDue = "<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>";
  // Puts before in front of the payable amount, which gets the value due.
  auto ublSettled = [&](const std::string& before, const std::string& due) {
    return replaced(ubl, ublDue, before + "<cbc:PayableAmount currencyID=\"EUR\">" + due + "</cbc:PayableAmount>");
  };
  // A withholding stated in a document-level WithholdingTaxTotal element.
  const std::string withheld =
      "<cac:WithholdingTaxTotal><cbc:TaxAmount currencyID=\"EUR\">9.50</cbc:TaxAmount></cac:WithholdingTaxTotal>";
  const std::string cii = readEInvoiceFixture("cii-invoice.xml");
  const std::string ciiDue = "<ram:DuePayableAmount>285.60</ram:DuePayableAmount>";
  auto ciiSettled = [&](const std::string& before, const std::string& due) {
    return replaced(cii, ciiDue, before + "<ram:DuePayableAmount>" + due + "</ram:DuePayableAmount>");
  };
  // explained is the expected totalExplained flag.
  struct {
    const char* what;
    std::string data;
    std::string total;
    bool explained;
  } cases[] = {
      {"prepaid, adding up", ublSettled("<cbc:PrepaidAmount currencyID=\"EUR\">19.00</cbc:PrepaidAmount>", "100.00"),
       "119.00", true},
      {"prepaid, a cent off", ublSettled("<cbc:PrepaidAmount currencyID=\"EUR\">19.00</cbc:PrepaidAmount>", "100.01"),
       "100.01", false},
      {"no prepayment stated", ublSettled("", "100.00"), "100.00", false},
      {"prepaid not a number", ublSettled("<cbc:PrepaidAmount currencyID=\"EUR\">19,00</cbc:PrepaidAmount>", "100.00"),
       "100.00", false},
      {"a rounding alone: the rounded amount due",
       ublSettled("<cbc:PayableRoundingAmount currencyID=\"EUR\">0.02</cbc:PayableRoundingAmount>", "119.02"),
       "119.02", true},
      {"prepaid and a rounding",
       ublSettled("<cbc:PrepaidAmount currencyID=\"EUR\">20.00</cbc:PrepaidAmount>"
                  "<cbc:PayableRoundingAmount currencyID=\"EUR\">-0.01</cbc:PayableRoundingAmount>",
                  "98.99"),
       "119.00", true},
      {"a tax withheld",
       replaced(ublSettled("", "109.50"), "<cac:LegalMonetaryTotal>", withheld + "<cac:LegalMonetaryTotal>"), "119.00",
       true},
      {"a withholding not stated at the document's level",
       replaced(ublSettled("", "109.50"), "<cac:LegalMonetaryTotal>",
                "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">9.50</cbc:TaxAmount></cac:TaxTotal>"
                "<cac:LegalMonetaryTotal>"),
       "109.50", false},
      {"CII prepaid, adding up", ciiSettled("<ram:TotalPrepaidAmount>85.60</ram:TotalPrepaidAmount>", "200.00"),
       "285.60", true},
      {"CII prepaid, not adding up", ciiSettled("<ram:TotalPrepaidAmount>85.00</ram:TotalPrepaidAmount>", "200.00"),
       "200.00", false},
      {"CII rounding", ciiSettled("<ram:RoundingAmount>0.40</ram:RoundingAmount>", "286.00"), "286.00", true},
  };
  // With rounding alone, 119.00 + 0.02 = 119.02 explains the difference, yet the total stays the
  // rounded amount due; with 20.00 prepaid and -0.01 rounding, 98.99 + 20.00 - (-0.01) = 119.00.
  for (const auto& c : cases) {
    EInvoice invoice = EInvoiceParser::parse(c.data);
    EXPECT_EQ(rawOf(invoice, FieldKey::totalAmount), c.total) << c.what;
    EXPECT_EQ(invoice.totalExplained, c.explained) << c.what;
    // In every case the amount due differs from the tax-inclusive amount, so an alternative for
    // the total always remains.
    EXPECT_EQ(invoice.alternatives.count(FieldKey::totalAmount), 1u) << c.what;
  }
}

// Without a currency code, UBL takes the currency from the payable amount's currencyID, and the
// path ends in "/@currencyID".
TEST(EInvoiceParser, UblAloneTakesTheCurrencyFromTheTotal) {
  EInvoice ubl = EInvoiceParser::parse(
      replaced(readEInvoiceFixture("ubl-invoice.xml"), "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>", ""));
  EXPECT_EQ(valueOf(ubl, FieldKey::currency),
            (Value{"EUR", "cac:LegalMonetaryTotal/cbc:PayableAmount/@currencyID", std::nullopt}));
  // Without a currency code only an unqualified tax amount qualifies; the first is taken.
  EXPECT_EQ(rawOf(ubl, FieldKey::taxAmount), "19.00");

  // CII has no such fallback, so its currency is absent.
  EInvoice cii = EInvoiceParser::parse(
      replaced(readEInvoiceFixture("cii-invoice.xml"), "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>", ""));
  EXPECT_FALSE(valueOf(cii, FieldKey::currency));
}

// Of several IBANs the first valid one is taken, with its spacing kept.
TEST(EInvoiceParser, TakesTheFirstValidIbanOnly) {
  const std::string base = readEInvoiceFixture("ubl-several-ibans.xml");
  EXPECT_EQ(rawOf(EInvoiceParser::parse(base), FieldKey::iban), "NL63 VELB 0417 7153 24");
  // Altering the check digits of the valid ones and the last digits of another leaves none valid,
  // and the field is absent.
  const std::string noneValid = replaced(replaced(base, "NL63 VELB", "NL64 VELB"), "567800<", "567802<");
  EXPECT_FALSE(valueOf(EInvoiceParser::parse(noneValid), FieldKey::iban));
  // A lower-case IBAN is still valid.
  EXPECT_EQ(rawOf(EInvoiceParser::parse(replaced(base, "NL63 VELB", "nl63 velb")), FieldKey::iban),
            "nl63 velb 0417 7153 24");
}

// Without the PartyTaxScheme company ID, the legal entity's company ID is taken, with no scheme.
TEST(EInvoiceParser, ChoosesTheSuppliersTaxIdByItsFixedOrder) {
  const std::string ubl = readEInvoiceFixture("ubl-invoice.xml");
  const std::string noScheme = replaced(ubl, "<cbc:CompanyID>DE123456789</cbc:CompanyID>", "");
  EXPECT_EQ(valueOf(EInvoiceParser::parse(noScheme), FieldKey::taxID),
            (Value{"HRB 40817", kParty + "/cac:PartyLegalEntity/cbc:CompanyID", std::nullopt}));

  const std::string credit = readEInvoiceFixture("ubl-credit-note-bom.xml");
  // Adds a legal-entity ID before the person, to show that an identification under VKN still wins
  // over it.
  const std::string withLegal =
      replaced(credit, "<cac:Person>",
               "<cac:PartyLegalEntity><cbc:CompanyID>L-1</cbc:CompanyID></cac:PartyLegalEntity><cac:Person>");
  EXPECT_EQ(rawOf(EInvoiceParser::parse(withLegal), FieldKey::taxID), "4810322767");
  // A missing or differently written scheme never matches.
  EXPECT_EQ(rawOf(EInvoiceParser::parse(replaced(withLegal, " schemeID=\"VKN\"", "")), FieldKey::taxID), "L-1");
  // Scheme ids are compared case by case, so "vkn" matches nothing and the legal ID is taken.
  EXPECT_EQ(rawOf(EInvoiceParser::parse(replaced(withLegal, "\"VKN\"", "\"vkn\"")), FieldKey::taxID), "L-1");

  // With the CII registration's scheme changed, the other registration is taken.
  const std::string cii = replaced(readEInvoiceFixture("cii-invoice.xml"), "\"VA\"", "\"XX\"");
  EXPECT_EQ(rawOf(EInvoiceParser::parse(cii), FieldKey::taxID), "143/512/40788");
}

// Without a first name the person gives no vendor at all; without a family name the first name
// alone is used.
TEST(EInvoiceParser, BuildsTheVendorFromAPersonOnlyWithAFirstName) {
  const std::string credit = readEInvoiceFixture("ubl-credit-note-bom.xml");
  EXPECT_FALSE(valueOf(EInvoiceParser::parse(replaced(credit, "<cbc:FirstName>Şükrü</cbc:FirstName>", "")),
                       FieldKey::vendorName));
  EXPECT_EQ(rawOf(EInvoiceParser::parse(replaced(credit, "<cbc:FamilyName>Yıldırım</cbc:FamilyName>", "")),
                  FieldKey::vendorName),
            "Şükrü");
  // The party name comes before the person.
  const std::string named = replaced(credit, "<cac:Person>",
                                     "<cac:PartyName><cbc:Name>Yıldırım Ltd.</cbc:Name></cac:PartyName><cac:Person>");
  // A PartyName, when present, is taken before the person's name.
  EXPECT_EQ(rawOf(EInvoiceParser::parse(named), FieldKey::vendorName), "Yıldırım Ltd.");
}

// ciiDate rearranges only when the raw text holds eight digits, splitting them 4-2-2 with dashes
// in the order they stand: "05.03.2024" holds 05032024 and becomes "0503-20-24". Six or twelve
// digits, or empty text, are returned unchanged.
TEST(EInvoiceParser, RearrangesCiiDatesWithEightDigits) {
  struct {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"20240305", "2024-03-05"},  {"2024-03-05", "2024-03-05"}, {"05.03.2024", "0503-20-24"},
      {"2024-3-5", "2024-3-5"},    {"202403051200", "202403051200"}, {"", ""},
  };
  // The path and third member pass through unchanged.
  for (const auto& c : cases) {
    Value out = EInvoiceParser::ciiDate(Value{c.raw, "p", "102"});
    EXPECT_EQ(out, (Value{c.expected, "p", "102"})) << c.raw;
  }
  // A CII date already written with dashes stays as it is.
  const std::string cii = replaced(readEInvoiceFixture("cii-invoice.xml"), ">20240305<", ">2024-03-05<");
  EXPECT_EQ(rawOf(EInvoiceParser::parse(cii), FieldKey::issueDate), "2024-03-05");
}

// Each step loses its prefix and becomes a local-name() match under the current node, so a query
// matches whatever prefix or namespace the document uses.
TEST(EInvoiceParser, WritesPathsAsLocalNameQueries) {
  EXPECT_EQ(EInvoiceParser::xpath("cac:TaxTotal/cbc:TaxAmount"),
            "./*[local-name()='TaxTotal']/*[local-name()='TaxAmount']");
  EXPECT_EQ(EInvoiceParser::xpath("ID"), "./*[local-name()='ID']");
}

// Errors in the XML itself, including an undeclared prefix, text before the declaration, empty
// input or no root element, are malformed; a well-formed document whose root name or namespace is
// not exactly a UBL or CII one is notAnEInvoice.
TEST(EInvoiceParser, RejectsWhatIsNotAWellFormedEInvoice) {
  const std::string base = readEInvoiceFixture("ubl-invoice.xml");
  struct {
    const char* what;
    std::string data;
    EInvoiceError::Kind kind;
  } cases[] = {
      {"mismatched end tag", readEInvoiceFixture("malformed.xml"), EInvoiceError::Kind::malformed},
      {"truncated", base.substr(0, base.size() / 2), EInvoiceError::Kind::malformed},
      {"undeclared prefix", replaced(base, " xmlns:cbc=", " xmlns:cbx="), EInvoiceError::Kind::malformed},
      {"text before the declaration", "\n" + base, EInvoiceError::Kind::malformed},
      {"empty", "", EInvoiceError::Kind::malformed},
      {"no root", "<?xml version=\"1.0\"?><!-- nothing -->", EInvoiceError::Kind::malformed},
      {"foreign root", readEInvoiceFixture("not-an-invoice.xml"), EInvoiceError::Kind::notAnEInvoice},
      {"root by another name", replaced(replaced(base, "<Invoice ", "<Invoices "), "</Invoice>", "</Invoices>"),
       EInvoiceError::Kind::notAnEInvoice},
      // A foreign document naming the UBL namespace only in a comment was
      // read as UBL with every field verified.
      {"root in a foreign namespace",
       "<!-- urn:oasis:names:specification:ubl:schema:xsd:Invoice-2 -->\n"
       "<Invoice xmlns=\"urn:example:orders\"><ID>1</ID><IssueDate>2024-01-02</IssueDate></Invoice>",
       EInvoiceError::Kind::notAnEInvoice},
      {"root in no namespace", "<Invoice><ID>1</ID></Invoice>", EInvoiceError::Kind::notAnEInvoice},
      {"root in the other UBL namespace",
       replaced(base, "xsd:Invoice-2\"", "xsd:CreditNote-2\""), EInvoiceError::Kind::notAnEInvoice},
      {"CII root in a namespace that only starts alike",
       "<CrossIndustryInvoice xmlns=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoiceX\"/>",
       EInvoiceError::Kind::notAnEInvoice},
  };
  // Each case must throw; a parse that returns fails the test.
  for (const auto& c : cases) {
    try {
      EInvoiceParser::parse(c.data);
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const EInvoiceError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      // Only malformed carries a message, so an empty message goes with notAnEInvoice alone.
      EXPECT_EQ(e.message().empty(), c.kind == EInvoiceError::Kind::notAnEInvoice) << c.what;
    }
  }
}

// A recognised root with no known elements still parses: values stay empty and profile is absent.
TEST(EInvoiceParser, AnInvoiceWithoutKnownElementsIsNoError) {
  EInvoice invoice = EInvoiceParser::parse(
      "<CreditNote xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\"><Note>nothing here</Note>"
      "</CreditNote>");
  EXPECT_EQ(invoice.root, "CreditNote");
  EXPECT_TRUE(invoice.values.empty());
  EXPECT_FALSE(invoice.profile);
}

// what() prints the case name; for malformed, the message follows in quotes and parentheses.
TEST(EInvoiceError, PrintsAsItsCaseWithTheEscapedMessage) {
  EXPECT_STREQ(EInvoiceError::notAnEInvoice().what(), "notAnEInvoice");
  // Quotes, backslashes, newlines, tabs and carriage returns in the message are escaped in what().
  EXPECT_STREQ(EInvoiceError::malformed("tag \"a\" at C:\\x\nline\t2\r").what(),
               "malformed(\"tag \\\"a\\\" at C:\\\\x\\nline\\t2\\r\")");
  EXPECT_EQ(EInvoiceError::malformed("a"), EInvoiceError::malformed("a"));
  EXPECT_FALSE(EInvoiceError::malformed("a") == EInvoiceError::malformed("b"));
  // Equality compares the kind too: malformed with an empty message still differs from
  // notAnEInvoice.
  EXPECT_FALSE(EInvoiceError::malformed("") == EInvoiceError::notAnEInvoice());
}

}  // namespace
}  // namespace velbro
