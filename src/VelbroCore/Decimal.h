// An exact base-10 number: an integer mantissa and a count of fraction
// digits (value = mantissa / 10^scale). Amounts never pass through binary
// floating point, so 0.10 + 0.20 is exactly 0.30.
//
// The mantissa holds up to kMaxDigits significant digits, far more than any
// amount on a business document. Input with more digits is no value, never a
// rounded one; arithmetic that would overflow yields no value likewise.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velbro {

class Decimal {
 public:
  __extension__ typedef __int128 Mantissa;
  static constexpr int kMaxDigits = 34;

  Decimal() = default;
  // An integer value.
  static Decimal fromInt(std::int64_t value) { return Decimal(value, 0); }

  // Reads a plain decimal text: optional "-" or "+", ASCII digits, optional
  // "." and fraction digits ("12", "-0.50", ".5", "3."). No grouping, no
  // exponent, no spaces. Too many significant digits, or a non-zero value
  // with more than kMaxDigits fraction digits, is no value.
  static std::optional<Decimal> parse(std::string_view text);

  std::int32_t scale() const { return scale_; }
  Mantissa mantissa() const { return mantissa_; }
  bool isZero() const { return mantissa_ == 0; }
  bool isNegative() const { return mantissa_ < 0; }

  Decimal negated() const { return Decimal(-mantissa_, scale_); }
  Decimal abs() const { return isNegative() ? negated() : *this; }

  // Rounds to `digits` fraction digits, halves away from zero.
  Decimal rounded(int digits) const;

  // Exact arithmetic; no value on overflow.
  static std::optional<Decimal> add(const Decimal& a, const Decimal& b);
  static std::optional<Decimal> subtract(const Decimal& a, const Decimal& b);
  static std::optional<Decimal> multiply(const Decimal& a, const Decimal& b);

  // Plain text with exactly `scale()` fraction digits ("-12.50", "0").
  std::string toString() const;
  // Plain text with exactly `digits` fraction digits, rounding half away from zero.
  std::string toString(int digits) const;

  // Numeric comparison: 1.5 equals 1.50.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    int c = compare(a, b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  Decimal(Mantissa mantissa, std::int32_t scale) : mantissa_(mantissa), scale_(scale) {}
  static int compare(const Decimal& a, const Decimal& b);
  // Brings both to the larger scale; false on overflow.
  static bool align(const Decimal& a, const Decimal& b, Mantissa& ma, Mantissa& mb, std::int32_t& scale);

  Mantissa mantissa_ = 0;
  std::int32_t scale_ = 0;
};

}  // namespace velbro
