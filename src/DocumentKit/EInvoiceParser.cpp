#include "DocumentKit/EInvoiceParser.h"

#include "DocumentKit/ByteDecoding.h"
#include "VelbroCore/Identifiers.h"
#include "DocumentKit/XmlDocument.h"
#include "VelbroCore/Decimal.h"
#include "VelbroCore/Text.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace velbro {

namespace {

constexpr std::size_t kSniffBytes = EInvoiceParser::kSniffWindowBytes;
constexpr std::size_t kMaxPrologBytes = EInvoiceParser::kSniffPrologBytes;

constexpr std::array<std::string_view, 3> kNamespaces = {
    "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2",
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
    "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice",
};

using Value = EInvoice::Value;
using Values = std::vector<Value>;

std::optional<Value> first(Values values) {
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

void put(EInvoice& invoice, FieldKey key, std::optional<Value> value) {
  if (value) invoice.values[key] = std::move(*value);
}

// The first value whose attribute is absent or names the document currency;
// without a currency only an unqualified value counts. Failing that, the
// first value: a tax stated once in the document currency and once in a tax
// currency thus yields the document-currency amount in either order.
std::optional<Value> chooseTax(const Values& taxes, const std::optional<Value>& currency) {
  for (const Value& tax : taxes) {
    if (!tax.attribute || (currency && *tax.attribute == currency->raw)) return tax;
  }
  return first(taxes);
}

// Texts that are not numbers are all alike; a number and a non-number differ.
bool sameNumber(const std::string& a, const std::string& b) {
  std::optional<Decimal> x = Decimal::parse(a);
  std::optional<Decimal> y = Decimal::parse(b);
  if (!x || !y) return !x && !y;
  return *x == *y;
}

// What the document states between its tax-inclusive amount and the amount
// payable: paid before, withheld, and a rounding of the amount due.
struct Settlement {
  Values prepaid, withheld, rounding;
};

// Each value a number, none when one is not.
std::optional<Decimal> sumOf(const Values& values) {
  Decimal sum;
  for (const Value& value : values) {
    const std::optional<Decimal> d = Decimal::parse(value.raw);
    const std::optional<Decimal> next = d ? Decimal::add(sum, *d) : std::nullopt;
    if (!next) return std::nullopt;
    sum = *next;
  }
  return sum;
}

// Payable (due payable) wins over tax inclusive (grand total); a differing
// second total is kept as the one alternative. Where the stated prepayment,
// withholding and rounding part the two to the cent, the difference is
// explained; an amount paid before or withheld is still part of what the
// invoice is for, so then the tax-inclusive amount is the total (a rounding
// alone leaves the rounded amount due as the total).
void chooseTotal(EInvoice& invoice, const Values& payable, const Values& inclusive, const Settlement& settlement) {
  if (payable.empty()) {
    put(invoice, FieldKey::totalAmount, first(inclusive));
    return;
  }
  invoice.values[FieldKey::totalAmount] = payable.front();
  if (inclusive.empty() || sameNumber(payable.front().raw, inclusive.front().raw)) return;
  invoice.alternatives[FieldKey::totalAmount] = {inclusive.front()};
  const std::optional<Decimal> due = Decimal::parse(payable.front().raw);
  const std::optional<Decimal> gross = Decimal::parse(inclusive.front().raw);
  const std::optional<Decimal> prepaid = sumOf(settlement.prepaid);
  const std::optional<Decimal> withheld = sumOf(settlement.withheld);
  const std::optional<Decimal> rounding = sumOf(settlement.rounding);
  if (!due || !gross || !prepaid || !withheld || !rounding) return;
  std::optional<Decimal> left = Decimal::add(*gross, *rounding);
  if (left) left = Decimal::subtract(*left, *prepaid);
  if (left) left = Decimal::subtract(*left, *withheld);
  if (!left || *left != *due) return;
  invoice.totalExplained = true;
  if (!prepaid->isZero() || !withheld->isZero()) {
    invoice.values[FieldKey::totalAmount] = inclusive.front();
    invoice.alternatives[FieldKey::totalAmount] = {payable.front()};
  }
}

std::optional<Value> firstValidIban(const Values& accounts) {
  for (const Value& account : accounts) {
    if (IBANValidator::isValid(std::string_view(account.raw))) return account;
  }
  return std::nullopt;
}

std::optional<std::string> firstRaw(Values values) {
  if (values.empty()) return std::nullopt;
  return std::move(values.front().raw);
}

}  // namespace

bool EInvoiceParser::looksLikeEInvoice(std::string_view data) {
  // The encoding is decided on the first window alone, as before the prolog
  // was skipped: a stray ISO 8859-1 byte further on must not turn a UTF-8
  // file with a byte-order mark into one whose mark is text. A multi-byte
  // character split by the cut does not make the window ISO 8859-1 either.
  bool utf8 = false;
  decodeUtf8OrLatin1(data.substr(0, kSniffBytes), data.size() > kSniffBytes ? PrefixCut::tolerant : PrefixCut::strict,
                     &utf8);
  const std::string_view region = data.substr(0, kSniffPrefixBytes);
  // Past byte-order marks and white space from b on.
  auto skipBlanks = [&](std::size_t b) {
    while (b < region.size()) {
      UChar32 c = static_cast<unsigned char>(region[b]);
      std::size_t next = b + 1;
      if (utf8) {
        auto i = static_cast<int32_t>(b);
        U8_NEXT(region.data(), i, static_cast<int32_t>(region.size()), c);
        next = static_cast<std::size_t>(i);
      }
      if (c < 0 || (c != 0xFEFF && !isWhiteSpace(static_cast<char32_t>(c)))) break;
      b = next;
    }
    return b;
  };

  std::size_t b = skipBlanks(0);
  if (b == region.size() || region[b] != '<') return false;
  // Published invoices often open with a licence comment of some kilobytes,
  // so the window starts after the prolog: the declaration, comments and
  // processing instructions with the blanks between them. The markers are
  // ASCII, which no UTF-8 sequence contains, so bytes are searched.
  while (b <= kMaxPrologBytes) {
    std::size_t end = std::string_view::npos;
    if (region.substr(b).starts_with("<?")) {
      end = region.find("?>", b + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (region.substr(b).starts_with("<!--")) {
      end = region.find("-->", b + 4);
      if (end != std::string_view::npos) end += 3;
    }
    if (end == std::string_view::npos) break;
    b = skipBlanks(end);
  }
  // A longer prolog is no invoice's: only the first bytes count then, as
  // they did without the skip.
  if (b > kMaxPrologBytes) b = 0;
  // The namespace texts are ASCII, so searching the bytes finds them in
  // either decoding. The prolog stays in the window: a namespace named in
  // the declaration or a comment counted before the prolog was skipped.
  const std::string_view window = data.substr(0, b + kSniffBytes);
  for (std::string_view ns : kNamespaces) {
    if (window.find(ns) != std::string_view::npos) return true;
  }
  return false;
}

EInvoice EInvoiceParser::parse(std::string_view data) {
  XmlDocument doc(data);
  const std::string root = doc.rootLocalName();
  // The root's namespace must be its own e-invoice namespace: a document of
  // another kind with a root of the same name is no invoice, whatever it
  // mentions elsewhere.
  const std::string ns = doc.rootNamespace();
  auto inNamespace = [&ns](std::string_view expected) {
    return ns == expected || (ns.size() > expected.size() && ns.starts_with(expected) && ns[expected.size()] == ':');
  };
  EInvoice invoice;
  if (root == "Invoice" && inNamespace(kNamespaces[0])) {
    invoice = ubl(doc, root);
  } else if (root == "CreditNote" && inNamespace(kNamespaces[1])) {
    invoice = ubl(doc, root);
  } else if (root == "CrossIndustryInvoice" && inNamespace(kNamespaces[2])) {
    invoice = cii(doc);
  } else {
    throw EInvoiceError::notAnEInvoice();
  }
  invoice.overlong = doc.overlongPaths();
  return invoice;
}

std::string EInvoiceParser::xpath(std::string_view path) {
  std::string query = ".";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view step = path.substr(start, end - start);
    std::size_t colon = step.rfind(':');
    std::string_view local = colon == std::string_view::npos ? step : step.substr(colon + 1);
    query += "/*[local-name()='";
    query += local;
    query += "']";
    start = end + 1;
  }
  return query;
}

EInvoice::Value EInvoiceParser::ciiDate(EInvoice::Value value) {
  std::string digits;
  for (char c : value.raw) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() == 8) value.raw = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
  return value;
}

std::vector<EInvoice::Value> EInvoiceParser::all(const XmlDocument& doc, const std::string& path) {
  return doc.values(xpath(path), path);
}

std::optional<EInvoice::Value> EInvoiceParser::personName(const XmlDocument& doc, const std::string& personPath) {
  std::optional<Value> firstName = first(all(doc, personPath + "/cbc:FirstName"));
  if (!firstName) return std::nullopt;
  std::string name = firstName->raw;
  if (std::optional<Value> familyName = first(all(doc, personPath + "/cbc:FamilyName"))) {
    name += " " + familyName->raw;
  }
  return Value{std::move(name), personPath + "/cbc:FirstName+FamilyName", std::nullopt};
}

EInvoice EInvoiceParser::ubl(const XmlDocument& doc, const std::string& name) {
  const std::string party = "cac:AccountingSupplierParty/cac:Party";
  auto firstOf = [&doc](std::initializer_list<std::string> paths) -> std::optional<Value> {
    for (const std::string& path : paths) {
      if (std::optional<Value> value = first(all(doc, path))) return value;
    }
    return std::nullopt;
  };

  EInvoice invoice;
  invoice.syntax = EInvoice::Syntax::ubl;
  invoice.root = name;
  put(invoice, FieldKey::documentNumber, first(all(doc, "cbc:ID")));
  put(invoice, FieldKey::issueDate, first(all(doc, "cbc:IssueDate")));
  put(invoice, FieldKey::dueDate,
      firstOf({"cbc:DueDate", "cac:PaymentMeans/cbc:PaymentDueDate", "cac:PaymentTerms/cbc:PaymentDueDate"}));

  std::optional<Value> vendor =
      firstOf({party + "/cac:PartyLegalEntity/cbc:RegistrationName", party + "/cac:PartyName/cbc:Name"});
  put(invoice, FieldKey::vendorName, vendor ? vendor : personName(doc, party + "/cac:Person"));

  std::optional<Value> currency = first(all(doc, "cbc:DocumentCurrencyCode"));
  put(invoice, FieldKey::currency, currency);
  put(invoice, FieldKey::subtotal, first(all(doc, "cac:LegalMonetaryTotal/cbc:TaxExclusiveAmount")));
  put(invoice, FieldKey::taxAmount, chooseTax(all(doc, "cac:TaxTotal/cbc:TaxAmount"), currency));
  chooseTotal(invoice, all(doc, "cac:LegalMonetaryTotal/cbc:PayableAmount"),
              all(doc, "cac:LegalMonetaryTotal/cbc:TaxInclusiveAmount"),
              {.prepaid = all(doc, "cac:LegalMonetaryTotal/cbc:PrepaidAmount"),
               .withheld = all(doc, "cac:WithholdingTaxTotal/cbc:TaxAmount"),
               .rounding = all(doc, "cac:LegalMonetaryTotal/cbc:PayableRoundingAmount")});

  // Without a currency code the total's currencyID stands in for it.
  auto total = invoice.values.find(FieldKey::totalAmount);
  if (!currency && total != invoice.values.end() && total->second.attribute && !total->second.attribute->empty()) {
    invoice.values[FieldKey::currency] = Value{*total->second.attribute, total->second.path + "/@currencyID", {}};
  }

  put(invoice, FieldKey::iban, firstValidIban(all(doc, "cac:PaymentMeans/cac:PayeeFinancialAccount/cbc:ID")));

  std::optional<Value> taxID = first(all(doc, party + "/cac:PartyTaxScheme/cbc:CompanyID"));
  // Each tax scheme names its scheme once; with as many numbers as schemes
  // the first number is the first scheme's (a German "FC" tax number).
  const Values schemes = all(doc, party + "/cac:PartyTaxScheme/cac:TaxScheme/cbc:ID");
  if (taxID && !taxID->attribute && !schemes.empty() &&
      schemes.size() == all(doc, party + "/cac:PartyTaxScheme/cbc:CompanyID").size()) {
    taxID->attribute = schemes.front().raw;
  }
  if (!taxID) {
    for (Value& id : all(doc, party + "/cac:PartyIdentification/cbc:ID")) {
      if (id.attribute == "VKN" || id.attribute == "TCKN") {
        taxID = std::move(id);
        break;
      }
    }
  }
  if (!taxID) taxID = first(all(doc, party + "/cac:PartyLegalEntity/cbc:CompanyID"));
  put(invoice, FieldKey::taxID, taxID);

  if (std::optional<Value> profile = firstOf({"cbc:CustomizationID", "cbc:ProfileID"})) invoice.profile = profile->raw;
  return invoice;
}

EInvoice EInvoiceParser::cii(const XmlDocument& doc) {
  const std::string seller =
      "rsm:SupplyChainTradeTransaction/ram:ApplicableHeaderTradeAgreement/ram:SellerTradeParty";
  const std::string settlement = "rsm:SupplyChainTradeTransaction/ram:ApplicableHeaderTradeSettlement";
  const std::string summation = settlement + "/ram:SpecifiedTradeSettlementHeaderMonetarySummation";

  EInvoice invoice;
  invoice.syntax = EInvoice::Syntax::cii;
  invoice.root = "CrossIndustryInvoice";
  std::optional<Value> currency = first(all(doc, settlement + "/ram:InvoiceCurrencyCode"));
  put(invoice, FieldKey::currency, currency);
  put(invoice, FieldKey::documentNumber, first(all(doc, "rsm:ExchangedDocument/ram:ID")));
  if (auto issue = first(all(doc, "rsm:ExchangedDocument/ram:IssueDateTime/udt:DateTimeString"))) {
    put(invoice, FieldKey::issueDate, ciiDate(std::move(*issue)));
  }
  const std::string duePath = settlement + "/ram:SpecifiedTradePaymentTerms/ram:DueDateDateTime/udt:DateTimeString";
  if (auto due = first(all(doc, duePath))) {
    put(invoice, FieldKey::dueDate, ciiDate(std::move(*due)));
  }
  put(invoice, FieldKey::vendorName, first(all(doc, seller + "/ram:Name")));
  put(invoice, FieldKey::subtotal, first(all(doc, summation + "/ram:TaxBasisTotalAmount")));
  put(invoice, FieldKey::taxAmount, chooseTax(all(doc, summation + "/ram:TaxTotalAmount"), currency));
  chooseTotal(invoice, all(doc, summation + "/ram:DuePayableAmount"), all(doc, summation + "/ram:GrandTotalAmount"),
              {.prepaid = all(doc, summation + "/ram:TotalPrepaidAmount"),
               .withheld = {},
               .rounding = all(doc, summation + "/ram:RoundingAmount")});
  put(invoice, FieldKey::iban,
      firstValidIban(all(doc, settlement +
                                  "/ram:SpecifiedTradeSettlementPaymentMeans/ram:PayeePartyCreditorFinancialAccount/"
                                  "ram:IBANID")));

  Values registrations = all(doc, seller + "/ram:SpecifiedTaxRegistration/ram:ID");
  std::optional<Value> taxID;
  for (const Value& id : registrations) {
    if (id.attribute == "VA") {
      taxID = id;
      break;
    }
  }
  put(invoice, FieldKey::taxID, taxID ? taxID : first(registrations));

  invoice.profile =
      firstRaw(all(doc, "rsm:ExchangedDocumentContext/ram:GuidelineSpecifiedDocumentContextParameter/ram:ID"));
  return invoice;
}

}  // namespace velbro
