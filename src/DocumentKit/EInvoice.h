// A structured e-invoice read from UBL 2 (Invoice, CreditNote) or UN/CEFACT
// Cross Industry Invoice XML by EInvoiceParser.
//
// Values are the raw element texts as the document states them, each with
// the element path it came from; nothing is normalised here except what the
// parser documents (valid IBANs only, CII dates as year-month-day). A plain
// value type: copy it freely, use it from any thread.
#pragma once

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Text.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct EInvoice {
  // Do not change the text values: check names are built from them.
  enum class Syntax { ubl, cii };

  struct Value {
    // The element's string value, trimmed; never empty when read from an element.
    std::string raw;
    // The path it was read from, with namespace prefixes, or a derived path
    // ("…/@currencyID", "…/cbc:FirstName+FamilyName").
    std::string path;
    // The element's currencyID attribute, else its schemeID attribute; for a
    // UBL tax number, its tax scheme's ID.
    std::optional<std::string> attribute;

    friend bool operator==(const Value&, const Value&) = default;
  };

  // The e-invoice as a text section of origin structured, and where each
  // field's raw text lies in it (UTF-16 code units of the section text).
  struct RenderedSection {
    TextSection section;
    std::map<FieldKey, TextRange> ranges;
  };

  Syntax syntax = Syntax::ubl;
  // Local name of the root element: "Invoice", "CreditNote" or "CrossIndustryInvoice".
  std::string root;
  // The profile (customization) identifier the document declares.
  std::optional<std::string> profile;
  // At most one value per field; a field not found has no entry.
  std::map<FieldKey, Value> values;
  // Further values the document states for a field besides the chosen one.
  std::map<FieldKey, std::vector<Value>> alternatives;
  // The total and its alternative differ by exactly the prepayment,
  // withholding and rounding the document states.
  bool totalExplained = false;
  // Paths whose text was too long to be a value (skipped like an empty
  // element), each once, in the order met.
  std::vector<std::string> overlong;

  RenderedSection section(const std::string& id) const;

  friend bool operator==(const EInvoice&, const EInvoice&) = default;
};

std::string_view rawValue(EInvoice::Syntax syntax);
std::optional<EInvoice::Syntax> eInvoiceSyntaxFromRaw(std::string_view text);

}  // namespace velbro
