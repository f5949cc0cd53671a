// Helpers for building lines and sections in extraction tests.
#pragma once

#include "ExtractionEngine/Lines.h"
#include "VelbroCore/DocumentText.h"

#include <optional>
#include <string>
#include <vector>

namespace velbro::test {

inline Line line(std::u16string text, std::string section = "page:1", std::size_t location = 0) {
  return Line(std::move(section), 1, TextOrigin::textLayer, std::move(text), location, 0);
}

inline TextSection section(std::string id, std::u16string text, std::optional<int> page = std::nullopt,
                           TextOrigin origin = TextOrigin::mime) {
  TextSection s;
  s.id = std::move(id);
  s.page = page;
  s.text = std::move(text);
  s.origin = origin;
  return s;
}

inline TextSection page(int number, std::u16string text) {
  return section("page:" + std::to_string(number), std::move(text), number, TextOrigin::textLayer);
}

}  // namespace velbro::test
