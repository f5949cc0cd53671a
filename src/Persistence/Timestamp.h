// Points in time as the library stores them, and the clock the store reads.
//
// Every date column and every date argument of a query holds the text
// "yyyy-MM-dd HH:mm:ss.SSS" in UTC (e.g. "2025-03-01 14:05:09.250"): fixed
// width and most significant part first, so comparing the texts in SQL
// compares the times. Times are kept to the millisecond, so a time written
// and read back is equal to the one written.
//
// Free functions without state; safe from any thread. A Clock is a plain
// callable; the store calls it from whichever thread runs an operation.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velbro {

using Timestamp = std::chrono::sys_time<std::chrono::milliseconds>;

// The current time, or an injected one in tests.
using Clock = std::function<Timestamp()>;

// The system clock cut to the millisecond.
Timestamp systemNow();
Clock systemClock();

// Years 0000 to 9999 only; other times are clamped to that range.
std::string timestampText(Timestamp time);

// Exactly the stored form; anything else (another length, a missing field,
// 25:00, 30 February) is no value.
std::optional<Timestamp> timestampFromText(std::string_view text);

// Seconds as a double (the job queue's delays) added to a time, to the millisecond.
Timestamp addSeconds(Timestamp time, double seconds);

}  // namespace velbro
