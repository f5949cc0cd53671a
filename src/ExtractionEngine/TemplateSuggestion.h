// When to offer the user to learn a template for a document's vendor: the
// document is settled, was read without a template, and the library holds at
// least `threshold` such documents of the same vendor (this one included),
// unless the user declined the vendor or already has a template for it.
// Vendors compare by their comparable form, which is also the key a declined
// vendor is remembered by.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace velbro::TemplateSuggestion {

// Settled template-less documents of one vendor that an offer needs.
inline constexpr int threshold = 2;

struct Document {
  // The user's correction, else the extracted value.
  std::optional<std::string> vendor;
  // Absent when the document was read without a template.
  std::optional<std::string> templateID;
  // Processed without error and no field left to review (the caller decides).
  bool settled = false;

  friend bool operator==(const Document&, const Document&) = default;
};

// The comparable form of the vendor text.
std::string vendorKey(std::string_view vendor);

// The trimmed vendor to offer a template for, or none.
std::optional<std::string> vendor(const Document& document, std::span<const Document> library,
                                  std::span<const std::string> templateVendors, const std::set<std::string>& declined);

}  // namespace velbro::TemplateSuggestion
