/*
 * Exact decimal arithmetic on a 128-bit mantissa with a fraction-digit scale. Parsing, add and
 * multiply check the mantissa against kLimit (10^34) and give no value rather than wrap. Add and
 * compare go through align, which scales up the operand with fewer fraction digits; multiply adds
 * the two scales instead.
 */
#include "VelbroCore/Decimal.h"

#include <algorithm>

namespace velbro {

namespace {

using Mantissa = Decimal::Mantissa;

// 10^34 < 2^127 / 10, so one more digit never overflows an intermediate.
constexpr Mantissa pow10(int n) {
  Mantissa r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}
constexpr Mantissa kLimit = pow10(Decimal::kMaxDigits);  // exclusive bound of |mantissa|

// Strict on both sides: a value of 34 nines fits, 10^34 does not.
bool fits(Mantissa m) { return m < kLimit && m > -kLimit; }

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  Mantissa m = 0;
  int digits = 0;       // significant digits taken (leading zeros skipped)
  int anyDigits = 0;
  int32_t scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    ++anyDigits;
    // Leading zeros never count: "0.05" counts one significant digit yet has scale 2, and "000123"
    // counts three.
    if (m != 0 || c != '0') ++digits;
    if (digits > kMaxDigits) return std::nullopt;
    m = m * 10 + (c - '0');
    if (point) ++scale;
  }
  // A lone sign or "." has no digit, so it is no value.
  if (anyDigits == 0) return std::nullopt;
  // Leading fraction zeros are not significant digits but still widen the
  // scale; beyond kMaxDigits the powers of ten used to align and round would
  // overflow. Zero stays zero; anything else is more than a Decimal holds.
  if (scale > kMaxDigits) {
    if (m != 0) return std::nullopt;
    scale = kMaxDigits;
  }
  return Decimal(negative ? -m : m, scale);
}

bool Decimal::align(const Decimal& a, const Decimal& b, Mantissa& ma, Mantissa& mb, int32_t& scale) {
  // Example: 1.5 (15, scale 1) and 2.25 (225, scale 2) become 150 and 225 at scale 2.
  scale = std::max(a.scale_, b.scale_);
  ma = a.mantissa_;
  mb = b.mantissa_;
  for (int32_t s = a.scale_; s < scale; ++s) {
    if (!fits(ma)) return false;
    ma *= 10;
  }
  for (int32_t s = b.scale_; s < scale; ++s) {
    if (!fits(mb)) return false;
    mb *= 10;
  }
  return true;
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  Mantissa ma, mb;
  int32_t scale;
  if (!align(a, b, ma, mb, scale)) {
    // Only reachable for values near the digit limit: compare signs, then
    // integer parts, which cannot overflow.
    if (a.isNegative() != b.isNegative()) return a.isNegative() ? -1 : 1;
    Mantissa ia = a.mantissa_ / pow10(a.scale_), ib = b.mantissa_ / pow10(b.scale_);
    if (ia != ib) return ia < ib ? -1 : 1;
    return 0;
  }
  return ma < mb ? -1 : ma > mb ? 1 : 0;
}

std::optional<Decimal> Decimal::add(const Decimal& a, const Decimal& b) {
  Mantissa ma, mb;
  int32_t scale;
  if (!align(a, b, ma, mb, scale)) return std::nullopt;
  Mantissa r = ma + mb;
  // Aligned operands are each below 10^35, so the sum cannot overflow before this check.
  if (!fits(r)) return std::nullopt;
  return Decimal(r, scale);
}

std::optional<Decimal> Decimal::subtract(const Decimal& a, const Decimal& b) { return add(a, b.negated()); }

std::optional<Decimal> Decimal::multiply(const Decimal& a, const Decimal& b) {
  // A zero product keeps the combined scale, capped at kMaxDigits, so 0.00 × 1.5 prints as
  // "0.000".
  if (a.isZero() || b.isZero()) return Decimal(0, std::min(a.scale_ + b.scale_, kMaxDigits));
  Mantissa x = a.mantissa_ < 0 ? -a.mantissa_ : a.mantissa_;
  Mantissa y = b.mantissa_ < 0 ? -b.mantissa_ : b.mantissa_;
  // Checking x against kLimit / y first keeps |x × y| within kLimit, so the product cannot
  // overflow. Example: 2.5 × 0.4 is 25 × 4 = 100 at scale 2, which prints "1.00".
  if (x > kLimit / y) return std::nullopt;
  Mantissa r = a.mantissa_ * b.mantissa_;
  if (!fits(r) || a.scale_ + b.scale_ > kMaxDigits) return std::nullopt;
  return Decimal(r, a.scale_ + b.scale_);
}

Decimal Decimal::rounded(int digits) const {
  if (digits < 0) digits = 0;
  if (scale_ <= digits) {
    Mantissa m = mantissa_;
    for (int32_t s = scale_; s < digits; ++s) {
      if (!fits(m * 10)) return *this;  // same value, fewer trailing zeros
      m *= 10;
    }
    return Decimal(m, digits);
  }
  Mantissa divisor = pow10(scale_ - digits);
  // Division truncates toward zero, so q and r share the mantissa's sign, and twice |r| against
  // the divisor decides the half. Example: 2.345 to two digits gives divisor 10, q 234, r 5 and
  // twice 10 ≥ 10, so 2.35; -2.345 gives -235.
  Mantissa q = mantissa_ / divisor;
  Mantissa r = mantissa_ % divisor;
  Mantissa twice = (r < 0 ? -r : r) * 2;
  if (twice >= divisor) q += mantissa_ < 0 ? -1 : 1;
  return Decimal(q, digits);
}

std::string Decimal::toString() const {
  Mantissa m = mantissa_ < 0 ? -mantissa_ : mantissa_;
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (static_cast<int32_t>(digits.size()) <= scale_) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
  if (mantissa_ < 0) digits.insert(digits.begin(), '-');
  return digits;
}

std::string Decimal::toString(int digits) const { return rounded(digits).toString(); }

}  // namespace velbro
