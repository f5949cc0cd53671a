// Fixture access and one-edit variants for the e-invoice tests.
#pragma once

#include <gtest/gtest.h>

#include "support/Fixtures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velbro::testing {

inline std::string readEInvoiceFixture(const std::string& name) {
  return fixtures::read("einvoice/" + name);
}

// The text with the first occurrence of `from` replaced; a missing `from`
// fails the test, so a variant never silently equals its original.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in the fixture: " << from;
    return text;
  }
  return text.replace(at, from.size(), to);
}

}  // namespace velbro::testing
