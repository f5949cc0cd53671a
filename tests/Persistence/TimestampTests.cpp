/*
 * Checks that timestamps round-trip to the millisecond through their stored text form "YYYY-MM-DD
 * HH:MM:SS.mmm", that every near-miss text is refused, and that new UUIDs are upper-case
 * version-four strings with no repeats over 200 draws.
 */
#include <gtest/gtest.h>

#include <set>

#include "Persistence/Timestamp.h"
#include "Persistence/UUID.h"

namespace velbro {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesAndReadsTheStoredFormToTheMillisecond) {
  Timestamp time = sys_days{year{2025} / March / 1} + hours{14} + minutes{5} + seconds{9} + milliseconds{250};
  EXPECT_EQ(timestampText(time), "2025-03-01 14:05:09.250");
  EXPECT_EQ(timestampFromText("2025-03-01 14:05:09.250"), time);
  // Text order is time order, also across a millisecond.
  EXPECT_LT(timestampText(time), timestampText(time + milliseconds{1}));
  Timestamp now = systemNow();
  // Equality after the round trip holds only if systemNow carries no precision finer than a
  // millisecond.
  EXPECT_EQ(timestampFromText(timestampText(now)), now);
}

TEST(Timestamp, RefusesEveryOtherText) {
  // Each text breaks one rule: a missing or four-digit fraction, a T separator, an impossible day,
  // hour, minute or month, a non-digit in the fraction, or a signed year.
  for (const char* text : {"", "2025-03-01 14:05:09", "2025-03-01T14:05:09.250", "2025-02-30 10:00:00.000",
                           "2025-03-01 24:00:00.000", "2025-03-01 14:60:00.000", "2025-13-01 14:05:09.250",
                           "2025-03-01 14:05:09.25x", "2025-03-01 14:05:09.2500", "+025-03-01 14:05:09.250"})
    EXPECT_FALSE(timestampFromText(text)) << text;
}

TEST(UUID, IsRandomUpperCaseVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newUUID();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace velbro
