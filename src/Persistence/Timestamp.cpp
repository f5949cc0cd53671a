/*
 * Converts millisecond UTC time points to and from the fixed-width text the library stores, and
 * supplies the system clock. timestampText clamps to years 0 to 9999, so its output has the exact
 * shape timestampFromText accepts.
 */
#include "Persistence/Timestamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velbro {

namespace {

using namespace std::chrono;

// 0000-01-01 00:00:00.000 and 9999-12-31 23:59:59.999: the range four year digits can hold.
const Timestamp kFirst = sys_days{year{0} / January / 1};
const Timestamp kLast = sys_days{year{9999} / December / 31} + days{1} - milliseconds{1};

// Reads `count` decimal digits from `at` into `out` and returns false at the first non-digit; the
// caller checks the length first, so every index stays in range.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

Timestamp systemNow() { return floor<milliseconds>(system_clock::now()); }

Clock systemClock() { return &systemNow; }

std::string timestampText(Timestamp time) {
  // Clamping first keeps the year to four digits, so the text stays 23 characters and still sorts
  // as the times do.
  time = std::clamp(time, kFirst, kLast);
  sys_days day = floor<days>(time);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> clock{time - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return buffer;
}

std::optional<Timestamp> timestampFromText(std::string_view text) {
  // yyyy-MM-dd HH:mm:ss.SSS
  // 0    5  8  11 14 17 20
  if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.')
    return std::nullopt;
  int y, mo, d, h, mi, s, ms;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
      !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) || !digits(text, 20, 3, ms))
    return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() rejects impossible dates such as 30 February; milliseconds need no check because three
  // digits cannot exceed 999.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

Timestamp addSeconds(Timestamp time, double secondsToAdd) {
  double ms = std::round(secondsToAdd * 1000.0);
  // Beyond the stored range the text clamps anyway; keep the arithmetic finite.
  constexpr double kLimit = 1e15;
  // The negated tests also catch NaN, for which every comparison is false: it becomes kLimit. For
  // example, 1e20 seconds is 1e23 ms, which is cut to 1e15.
  if (!(ms < kLimit)) ms = kLimit;
  if (!(ms > -kLimit)) ms = -kLimit;
  return time + milliseconds{static_cast<long long>(ms)};
}

}  // namespace velbro
