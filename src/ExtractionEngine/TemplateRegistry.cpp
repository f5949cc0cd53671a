/*
 * Keeps an ordered list of templates and, prepared once in the constructor, a shared block of
 * lower-cased vendor anchors, compiled line-start patterns for version anchors and UTF-16 excluded
 * words, indexed in step with templates_. match lower-cases the document once, then walks the
 * templates in order. It skips a template whose vendor anchor is absent. It records a drift and
 * goes on when the vendor is found but an excluded word is present or a version anchor is missing.
 * It returns at once the first template with every version anchor present. Built-in templates and
 * excluded words are function-local statics made on first use.
 */
#include "ExtractionEngine/TemplateRegistry.h"

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <optional>
#include <utility>

namespace velbro {

// Derived once from templates_ and excludedDocumentTypes_; match only reads it, and copies of the
// registry share one instance through the shared pointer.
struct TemplateRegistry::Prepared {
  struct Anchors {
    std::vector<std::u16string> vendor;  // lower-cased
    // Absent when the line-start pattern could not be made; such an anchor
    // is never present. An escaped literal leaves nothing that could fail,
    // so this only guards against the unforeseen.
    std::vector<std::optional<Regex>> version;
  };
  // Entry t belongs to templates_[t]; match indexes both with the same t.
  std::vector<Anchors> templates;  // one per template, same order
  // A stored word must already be lower-case to meet the lower-cased text.
  std::vector<std::u16string> excluded;  // as stored, not lower-cased
};

namespace {

std::u16string lowered(std::string_view utf8) { return turkishLowerCase(toUtf16(utf8)); }

std::optional<Regex> lineStart(const std::string& anchor) {
  // No case folding: both sides are already lower-cased, and folding would
  // let "I" meet "i" again. Compiled when the template's vendor is first
  // met: a process that meets none compiles none.
  try {
    // (?m) lets ^ match after every line break, and [ \t]* skips leading blanks; the anchor is
    // escaped so "Order #" is matched literally. Example: "Invoice No:" lowers to "ınvoice no:",
    // which meets a line "Invoice No: 42" once that line is lowered the same way.
    return Regex(u"(?m)^[ \\t]*" + escapeRegexLiteral(lowered(anchor)), Regex::kDeferred);
  } catch (const RegexError&) {
    // match counts a null entry as a missing anchor.
    return std::nullopt;
  }
}

std::vector<TemplateDefinition> makeBuiltIns() {
  using enum FieldKey;
  // The readers take capture group 1 of each pattern as the value.
  return {
      {
          "acme-supply-invoice",
          1,
          "Acme Supply Co.",
          {"ACME SUPPLY CO"},
          {"Invoice No:", "Invoice Date:"},
          DateOrder::monthFirst,
          "USD",
          {
              {documentNumber, R"(Invoice No:\s*([A-Z0-9-]+))"},
              {issueDate, R"(Invoice Date:\s*([^\n]+?)\s*(?:\n|$))"},
              {dueDate, R"(Due Date:\s*([^\n]+?)\s*(?:\n|$))"},
              {subtotal, R"(Subtotal:\s*([^\n]+))"},
              {taxAmount, R"(Sales Tax \([^)]*\):\s*([^\n]+))"},
              {totalAmount, R"((?m)^\s*Total:\s*([^\n]+))"},
          },
      },
      {
          "anadolu-tedarik-fatura",
          1,
          "Anadolu Tedarik A.Ş.",
          {"ANADOLU TEDARİK"},
          {"Fatura No:", "Genel Toplam:"},
          DateOrder::dayFirst,
          "TRY",
          {
              {documentNumber, R"(Fatura No:\s*([A-Z0-9]+))"},
              {issueDate, R"(Fatura Tarihi:\s*([^\n]+?)\s*(?:\n|$))"},
              {dueDate, R"(Vade Tarihi:\s*([^\n]+?)\s*(?:\n|$))"},
              {subtotal, R"(Ara Toplam:\s*([^\n]+))"},
              {taxAmount, R"(KDV \(%\d+\):\s*([^\n]+))"},
              {totalAmount, R"(Genel Toplam:\s*([^\n]+))"},
              {iban, R"(IBAN:\s*(TR[0-9 ]{24,32}))"},
              {taxID, R"((?m)^[^\n]*?Vergi No:\s*(\d{10}))"},
          },
      },
      {
          "paperleaf-order",
          1,
          "Paperleaf Shop",
          {"Paperleaf"},
          {"Order #", "Order total"},
          DateOrder::monthFirst,
          "USD",
          {
              {documentNumber, R"(Order #([A-Z0-9-]+))"},
              {issueDate, R"(Order date:?\s*([^\n]+?)\s*(?:\n|$))"},
              {subtotal, R"(Subtotal\s*([^\n]+))"},
              {taxAmount, R"((?m)^\s*Tax\s*([^\n]+))"},
              {totalAmount, R"(Order total\s*([^\n]+))"},
          },
      },
  };
}

}  // namespace

TemplateRegistry::TemplateRegistry(std::vector<TemplateDefinition> templates)
    : templates_(std::move(templates)), excludedDocumentTypes_(defaultExcludedDocumentTypes()) {
  auto prepared = std::make_shared<Prepared>();
  prepared->templates.reserve(templates_.size());
  for (const TemplateDefinition& t : templates_) {
    Prepared::Anchors anchors;
    for (const std::string& anchor : t.vendorAnchors) anchors.vendor.push_back(lowered(anchor));
    // One entry per anchor even when lineStart fails, so version[a] stays aligned with
    // versionAnchors[a].
    for (const std::string& anchor : t.versionAnchors) anchors.version.push_back(lineStart(anchor));
    prepared->templates.push_back(std::move(anchors));
  }
  for (const std::string& word : excludedDocumentTypes_) prepared->excluded.push_back(toUtf16(word));
  prepared_ = std::move(prepared);
}

TemplateRegistry TemplateRegistry::with(std::vector<TemplateDefinition> userTemplates) {
  const auto& builtIns = builtInTemplates();
  // Built-ins go last, so a user template for the same vendor that fully matches is returned
  // before them.
  userTemplates.insert(userTemplates.end(), builtIns.begin(), builtIns.end());
  return TemplateRegistry(std::move(userTemplates));
}

const TemplateRegistry& TemplateRegistry::builtIn() {
  static const TemplateRegistry registry(builtInTemplates());
  return registry;
}

const std::vector<TemplateDefinition>& TemplateRegistry::builtInTemplates() {
  static const std::vector<TemplateDefinition> templates = makeBuiltIns();
  return templates;
}

const std::vector<std::string>& TemplateRegistry::defaultExcludedDocumentTypes() {
  static const std::vector<std::string> words = {"credit note", "kredi notu", "iade faturası", "proforma",
                                                 "quotation",   "teklif",     "gutschrift"};
  return words;
}

TemplateMatch TemplateRegistry::match(std::u16string_view fullText, std::u16string_view vendorText) const {
  const std::u16string text = turkishLowerCase(fullText);
  // Identity of pointer and size marks the one-argument overload, so the full text is lowered once
  // and searched for both; equal text at another address is lowered again.
  const bool sameText = vendorText.data() == fullText.data() && vendorText.size() == fullText.size();
  const std::u16string vendorLowered = sameText ? std::u16string() : turkishLowerCase(vendorText);
  const std::u16string& vendorSearched = sameText ? text : vendorLowered;
  const std::vector<std::u16string>& excluded = prepared_->excluded;

  TemplateMatch current;
  for (std::size_t t = 0; t < templates_.size(); ++t) {
    const TemplateDefinition& definition = templates_[t];
    const Prepared::Anchors& anchors = prepared_->templates[t];

    bool vendorFound = false;
    for (const std::u16string& anchor : anchors.vendor) {
      if (vendorSearched.find(anchor) != std::u16string::npos) {
        vendorFound = true;
        break;
      }
    }
    if (!vendorFound) continue;

    // Excluded words are sought in the whole text, not the vendor text, and the first one in
    // stored order is reported.
    std::optional<std::size_t> excludedHit;
    for (std::size_t w = 0; w < excluded.size() && !excludedHit; ++w) {
      if (text.find(excluded[w]) != std::u16string::npos) excludedHit = w;
    }
    if (excludedHit) {
      // A proforma gives the reason "excluded_document_type:proforma"; continuing lets a later
      // template still match, and a later drift replaces this one.
      current = TemplateMatch(TemplateDrift{definition.vendorName, definition.driftID(),
                                            {"excluded_document_type:" + excludedDocumentTypes_[*excludedHit]}});
      continue;
    }

    std::vector<std::string> missing;
    for (std::size_t a = 0; a < definition.versionAnchors.size(); ++a) {
      const std::optional<Regex>& anchor = anchors.version[a];
      // Missing anchors are reported as stored, not lower-cased.
      if (!anchor || !anchor->contains(text)) missing.push_back(definition.versionAnchors[a]);
    }
    // The first full match ends the walk and drops any drift recorded earlier.
    if (missing.empty()) return TemplateMatch(definition);
    current = TemplateMatch(TemplateDrift{definition.vendorName, definition.driftID(), std::move(missing)});
  }
  // An empty TemplateMatch when no vendor anchor was met, else the last drift recorded.
  return current;
}

}  // namespace velbro
