/*
 * Computes the vendor's comparable key once and tests it against the declined keys, the keys of
 * every template vendor, and the keys of the library's settled template-less documents, stopping
 * at the first failing check.
 */
#include "ExtractionEngine/TemplateSuggestion.h"

#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

#include <algorithm>

namespace velbro::TemplateSuggestion {

std::string vendorKey(std::string_view vendor) { return ValueNormalizer::comparableText(vendor); }

std::optional<std::string> vendor(const Document& document, std::span<const Document> library,
                                  std::span<const std::string> templateVendors, const std::set<std::string>& declined) {
  // Shared by the document and each library entry; it requires a vendor, so dereferencing
  // `d.vendor` when counting is guarded.
  auto templateLess = [](const Document& d) { return d.settled && !d.templateID && d.vendor; };
  if (!templateLess(document)) return std::nullopt;
  // A whitespace-only vendor trims to empty and gets no offer.
  std::string trimmed = trimWhiteSpace(*document.vendor);
  if (trimmed.empty()) return std::nullopt;
  const std::string key = vendorKey(trimmed);
  if (key.empty() || declined.contains(key)) return std::nullopt;
  if (std::any_of(templateVendors.begin(), templateVendors.end(),
                  [&](const std::string& v) { return vendorKey(v) == key; }))
    return std::nullopt;
  const auto count = std::count_if(library.begin(), library.end(),
                                   [&](const Document& d) { return templateLess(d) && vendorKey(*d.vendor) == key; });
  if (count < threshold) return std::nullopt;
  // Returns the trimmed text as given, not its key, so the offer keeps the vendor's own spelling.
  return trimmed;
}

}  // namespace velbro::TemplateSuggestion
