// Text values of enumerations: a table indexed by the enum's value, in
// declaration order. One lookup in each direction, exact and case-sensitive.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velbro {

template <class E, std::size_t N>
std::string_view enumText(const std::array<std::string_view, N>& table, E value) {
  return table[static_cast<std::size_t>(value)];
}

template <class E, std::size_t N>
std::optional<E> enumFromText(const std::array<std::string_view, N>& table, std::string_view text) {
  auto it = std::find(table.begin(), table.end(), text);
  if (it == table.end()) return std::nullopt;
  return static_cast<E>(it - table.begin());
}

}  // namespace velbro
