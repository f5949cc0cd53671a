/*
 * Converts DocumentFormat and TextOrigin to and from their stored text through tables indexed by
 * enum value, and joins a document's section texts into one.
 */
#include "VelbroCore/DocumentText.h"

#include "VelbroCore/EnumText.h"

#include <algorithm>
#include <array>

namespace velbro {

namespace {
// Each table follows its enum's declaration order, since both lookups use the position as the enum
// value.
constexpr std::array<std::string_view, 5> kFormatRaw = {"pdf", "eml", "text", "unknown", "xml"};
constexpr std::array<std::string_view, 4> kOriginRaw = {"text_layer", "ocr", "mime", "structured"};

}  // namespace

std::string_view rawValue(DocumentFormat format) { return kFormatRaw[static_cast<std::size_t>(format)]; }
std::optional<DocumentFormat> documentFormatFromRaw(std::string_view text) {
  return enumFromText<DocumentFormat>(kFormatRaw, text);
}
std::string_view rawValue(TextOrigin origin) { return kOriginRaw[static_cast<std::size_t>(origin)]; }
std::optional<TextOrigin> textOriginFromRaw(std::string_view text) { return enumFromText<TextOrigin>(kOriginRaw, text); }

std::u16string DocumentText::fullText() const {
  std::u16string out;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // The separator goes only between sections: "a" and "b" give "a\nb", and no sections give
    // empty text.
    if (i > 0) out.push_back(u'\n');
    out += sections[i].text;
  }
  return out;
}

}  // namespace velbro
