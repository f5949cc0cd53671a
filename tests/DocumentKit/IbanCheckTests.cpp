/*
 * Checks isValidIban on a table of cases. Blanks, dashes, dots and lower case are accepted. Wrong
 * check digits, a wrong length where the country has a length rule, a non-letter country code, a
 * non-ASCII character and empty input are all rejected.
 */
#include "DocumentKit/IbanCheck.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

TEST(IbanCheck, AcceptsOnlyTheRightLengthAndCheckDigits) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"DE87123456781234567890", true},
      {"DE87 1234 5678 1234 5678 90", true},
      {"de87-1234.5678 1234 5678 90", true},
      {"DE87123456781234567891", false},  // remainder 28
      {"GB42ABCD12345612345678", true},
      {"GB42ABCD1234561234567", false},  // GB needs 22
      {"NO2812345678901", true},         // no length rule for NO
      {"NO281234567890", false},         // 14 characters
      {"1287123456781234567890", false},
      {"DE87123456781234567890\u00E9", false},
      {"", false},
  };
  // The IBAN text labels any failing case.
  for (const auto& c : cases) EXPECT_EQ(isValidIban(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace velbro
