#include "VelbroCore/DocumentText.h"

#include <algorithm>
#include <array>

namespace velbro {

namespace {
constexpr std::array<std::string_view, 5> kFormatRaw = {"pdf", "eml", "text", "unknown", "xml"};
constexpr std::array<std::string_view, 4> kOriginRaw = {"text_layer", "ocr", "mime", "structured"};

template <class E, std::size_t N>
std::optional<E> fromTable(const std::array<std::string_view, N>& table, std::string_view text) {
  auto it = std::find(table.begin(), table.end(), text);
  if (it == table.end()) return std::nullopt;
  return static_cast<E>(it - table.begin());
}
}  // namespace

std::string_view rawValue(DocumentFormat format) { return kFormatRaw[static_cast<std::size_t>(format)]; }
std::optional<DocumentFormat> documentFormatFromRaw(std::string_view text) {
  return fromTable<DocumentFormat>(kFormatRaw, text);
}
std::string_view rawValue(TextOrigin origin) { return kOriginRaw[static_cast<std::size_t>(origin)]; }
std::optional<TextOrigin> textOriginFromRaw(std::string_view text) { return fromTable<TextOrigin>(kOriginRaw, text); }

std::u16string DocumentText::fullText() const {
  std::u16string out;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) out.push_back(u'\n');
    out += sections[i].text;
  }
  return out;
}

}  // namespace velbro
