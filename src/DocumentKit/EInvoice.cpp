/*
 * Renders a parsed e-invoice as a structured text section. The section opens with a header naming
 * the syntax and root, then an optional profile line. It then has one "path = raw" line for each
 * chosen field in kAllFieldKeys order, and after those each alternative value, marked with its
 * field. rawValue and eInvoiceSyntaxFromRaw turn the syntax into its stored text and back.
 */
#include "DocumentKit/EInvoice.h"

namespace velbro {

std::string_view rawValue(EInvoice::Syntax syntax) { return syntax == EInvoice::Syntax::ubl ? "ubl" : "cii"; }

std::optional<EInvoice::Syntax> eInvoiceSyntaxFromRaw(std::string_view text) {
  if (text == "ubl") return EInvoice::Syntax::ubl;
  if (text == "cii") return EInvoice::Syntax::cii;
  return std::nullopt;
}

namespace {

// Appends "\n" + path + " = " + raw + " [attribute]" and gives the range of raw.
TextRange appendValueLine(std::u16string& text, const EInvoice::Value& value) {
  text += u'\n';
  text += toUtf16(value.path);
  text += u" = ";
  std::u16string raw = toUtf16(value.raw);
  // The range starts where raw begins, after " = ", and spans raw's UTF-16 units, so a "
  // [attribute]" suffix lies outside it.
  TextRange range{text.size(), raw.size()};
  text += raw;
  if (value.attribute) {
    text += u" [";
    text += toUtf16(*value.attribute);
    text += u']';
  }
  return range;
}

}  // namespace

EInvoice::RenderedSection EInvoice::section(const std::string& id) const {
  RenderedSection out;
  std::u16string& text = out.section.text;
  text = u"E-invoice \u00B7 ";
  text += syntax == Syntax::ubl ? u"UBL 2.1" : u"UN/CEFACT CII";
  text += u" \u00B7 ";
  text += toUtf16(root);
  if (profile) {
    text += u"\nProfile: ";
    text += toUtf16(*profile);
  }
  // The header is followed by an empty line before the first value.
  text += u'\n';
  for (FieldKey key : kAllFieldKeys) {
    auto it = values.find(key);
    if (it != values.end()) out.ranges[key] = appendValueLine(text, it->second);
  }
  // Alternatives follow every chosen value and record no range, so each recorded range points only
  // at the chosen value's text.
  for (FieldKey key : kAllFieldKeys) {
    auto it = alternatives.find(key);
    if (it == alternatives.end()) continue;
    for (const Value& value : it->second) {
      appendValueLine(text, value);
      text += u"   (also stated for ";
      text += toUtf16(rawValue(key));
      text += u')';
    }
  }
  out.section.id = id;
  out.section.origin = TextOrigin::structured;
  return out;
}

}  // namespace velbro
