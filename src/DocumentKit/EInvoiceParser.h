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

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class XmlDocument;

class EInvoiceParser {
 public:
  EInvoiceParser() = delete;

  // The sniff's window and the most prolog it skips before the window.
  static constexpr std::size_t kSniffWindowBytes = 4096;
  static constexpr std::size_t kSniffPrologBytes = std::size_t{64} << 10;
  // The sniff never looks past this many bytes: a caller that reads a file
  // only to test it needs no more.
  static constexpr std::size_t kSniffPrefixBytes = kSniffPrologBytes + kSniffWindowBytes;

  // A cheap test on the start of a file, the one test of every caller that
  // asks whether bytes may be an e-invoice. Skips a prolog of byte-order
  // marks, white space, the XML declaration, comments and processing
  // instructions (at most 64 KiB of it; more is not an e-invoice); then the
  // text must start with "<" and the prolog or the 4096 bytes after it must
  // name one of the UBL Invoice, UBL CreditNote or CII namespaces. Does not
  // parse, so it also accepts documents that parse() then rejects. Never
  // fails.
  static bool looksLikeEInvoice(std::string_view data);

  // Reads the e-invoice. Throws EInvoiceError::malformed for bytes that are
  // not well-formed XML or whose text expands beyond its bound,
  // EInvoiceError::notAnEInvoice for a missing or foreign root element, or a
  // root outside its e-invoice namespace (the CII namespace with any version
  // suffix). An invoice in which no path matches is no error; a text longer
  // than 1000 characters is no value and its path is listed in `overlong`.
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
