// Recognises and reads structured XML e-invoices: UBL 2 (root Invoice or
// CreditNote) and UN/CEFACT Cross Industry Invoice (root
// CrossIndustryInvoice).
//
// Values come from fixed element paths per syntax, matched on local names
// only (any prefix, any namespace or none), one child level per step from
// the root. External entities, DTDs and files are never loaded.
//
// Static functions only; each call builds its own document, so all of them
// may run on any number of threads at once.
#pragma once

#include "DocumentKit/EInvoice.h"
#include "DocumentKit/EInvoiceError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class XmlDocument;

class EInvoiceParser {
 public:
  EInvoiceParser() = delete;

  // A cheap test on the first 4096 bytes: after any byte-order mark and white
  // space the text starts with "<" and it names one of the UBL Invoice, UBL
  // CreditNote or CII namespaces. Does not parse, so it also accepts
  // documents that parse() then rejects. Never fails.
  static bool looksLikeEInvoice(std::string_view data);

  // Reads the e-invoice. Throws EInvoiceError::malformed for bytes that are
  // not well-formed XML, EInvoiceError::notAnEInvoice for a missing or
  // foreign root element. An invoice in which no path matches is no error.
  static EInvoice parse(std::string_view data);

  // The XPath query for a path of prefixed steps ("cac:TaxTotal/cbc:TaxAmount"
  // gives "./*[local-name()='TaxTotal']/*[local-name()='TaxAmount']").
  static std::string xpath(std::string_view path);

  // CII dates: a text with exactly eight digits becomes "YYYY-MM-DD" from
  // those digits in order; any other text stays as it is.
  static EInvoice::Value ciiDate(EInvoice::Value value);

 private:
  static std::vector<EInvoice::Value> all(const XmlDocument& doc, const std::string& path);
  static std::optional<EInvoice::Value> personName(const XmlDocument& doc, const std::string& personPath);
  static EInvoice ubl(const XmlDocument& doc, const std::string& name);
  static EInvoice cii(const XmlDocument& doc);
};

}  // namespace velbro
