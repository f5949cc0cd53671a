// The ordered templates one extraction run may use, with the document-type
// words that block every template, and the matching that picks a template
// for a document's full text.
//
// Matching compares texts lower-cased by the Turkish rules (capital I to
// dotless ı, capital İ to i): a vendor anchor is a plain substring of the
// lower-cased text, a version anchor must begin a line after optional spaces
// and tabs, an excluded word is looked up as stored. So "ANADOLU TEDARIK"
// with a plain capital I does not meet the anchor "ANADOLU TEDARİK".
//
// A registry is an immutable value; copies share the anchors prepared at
// construction. match() is const and may run on many threads at once.
// builtIn() is made once per process, on first use, under a once-only
// initialisation.
#pragma once

#include "ExtractionEngine/Templates.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class TemplateRegistry {
 public:
  // The given templates in the given order, with the default excluded words.
  explicit TemplateRegistry(std::vector<TemplateDefinition> templates);

  // The user's templates in the given order (the store returns them newest
  // first), then the three built-in ones.
  static TemplateRegistry with(std::vector<TemplateDefinition> userTemplates);
  // The three built-in templates only.
  static const TemplateRegistry& builtIn();
  // The built-in templates themselves, in registry order.
  static const std::vector<TemplateDefinition>& builtInTemplates();
  // Lower-case document-type words that block every template, in the order
  // they are tried.
  static const std::vector<std::string>& defaultExcludedDocumentTypes();

  // In matching order.
  const std::vector<TemplateDefinition>& templates() const { return templates_; }
  const std::vector<std::string>& excludedDocumentTypes() const { return excludedDocumentTypes_; }

  // The first template whose vendor and layout are both recognised; else the
  // drift of the last template whose vendor was recognised; else none.
  // Never fails.
  TemplateMatch match(std::u16string_view fullText) const { return match(fullText, fullText); }
  // The same, with the vendor anchors sought in vendorText only (the text
  // without the customer's block: a supplier billing a template's vendor
  // names it there).
  TemplateMatch match(std::u16string_view fullText, std::u16string_view vendorText) const;

 private:
  struct Prepared;  // lower-cased anchors, compiled line-start patterns, UTF-16 excluded words

  std::vector<TemplateDefinition> templates_;
  std::vector<std::string> excludedDocumentTypes_;
  std::shared_ptr<const Prepared> prepared_;
};

}  // namespace velbro
