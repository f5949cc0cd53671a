/*
 * Tests for DateParser. parse reads one date string under a DateOrder and returns nothing when no
 * real date results. findAll scans free text and gives each date with its UTF-16 range and matched
 * text. inferredOrder picks an order only from dates that can be read just one way. The month-name
 * table and the DateOrder text values are checked as well. Forms that can be read only one way
 * must give the same result under all three orders; only a slashed or dashed date that reads both
 * ways depends on the order.
 */
#include "VelbroCore/Dates.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

// Every table case runs under each of these orders, so any form that can be read only one way must
// come out the same under all of them.
constexpr std::array<DateOrder, 3> kOrders = {DateOrder::dayFirst, DateOrder::monthFirst, DateOrder::unknown};

// Turns both outcomes into one string ("none" when there is no date), so a table row can compare
// either one with a single EXPECT_EQ.
std::string isoOf(std::u16string_view text, DateOrder order) {
  std::optional<ParsedDate> d = DateParser::parse(text, order);
  return d ? d->iso() : "none";
}

// The table shows the accepted years run from 2000 to 2100: 1989 and 2101 give none, and the
// two-digit 95 reads as 2095. Leap years follow the century rule, so 2000-02-29 holds and
// 2100-02-29 does not. A day of 13 fixes the order, so 13/05 and 05/13 both give May 13.
TEST(DateParser, ReadsTheSameUnderEveryOrder) {
  struct Case {
    std::u16string text;
    const char* iso;  // "none": no date
  } cases[] = {
      {u"2024-03-05", "2024-03-05"},       {u"2024/3/5", "2024-03-05"},
      {u"2024.03.05", "2024-03-05"},       {u"05.03.2024", "2024-03-05"},
      {u"5.3.24", "2024-03-05"},           {u"13/05/2024", "2024-05-13"},
      {u"05/13/2024", "2024-05-13"},       {u"05/05/2024", "2024-05-05"},
      {u"31/04/2024", "none"},             {u"04/31/2024", "none"},
      {u"29/02/2023", "none"},             {u"29/02/2024", "2024-02-29"},
      {u"29.02.2100", "none"},             {u"29.02.2000", "2000-02-29"},
      {u"12.05.1989", "none"},             {u"01.01.2101", "none"},
      {u"01.01.95", "2095-01-01"},         {u"March 5, 2024", "2024-03-05"},
      {u"Mar. 5th 2024", "2024-03-05"},    {u"SEPT 5 2024", "2024-09-05"},
      {u"5 March 2024", "2024-03-05"},     {u"5-Sep-2024", "2024-09-05"},
      {u"5. März 2024", "2024-03-05"},     {u"14 Şubat 2024", "2024-02-14"},
      {u"3 AĞUSTOS 2024", "2024-08-03"},   {u"1 september 2024", "2024-09-01"},
      {u"Fatura Tarihi: 7 Mayıs 2024", "2024-05-07"},
      {u"15. Jänner 2026", "2026-01-15"},  {u"04 Mär 2025", "2025-03-04"},
      {u"3. Dez. 2025", "2025-12-03"},     {u"19. Feb.2025", "2025-02-19"},
      {u"22. Marz 2025", "2025-03-22"},    {u"3 ARALIK 2024", "2024-12-03"},
      {u"26.Mai 2026", "2026-05-26"},  // a scan lost the space after the day's dot
      {u"12 KASIM 2024", "2024-11-12"},    {u"7 Mayis 2024", "2024-05-07"},
      {u"Dec 7,2024", "2024-12-07"},       {u"May 1,2024.50", "none"},
      {u"5th June", "none"},               {u"June 2024", "none"},
      {u"Invoice 12345/2024", "none"},     {u"5 Marzipan 2024", "none"},
      {u"٠٥.٠٣.٢٠٢٤", "none"},  // digits of other scripts are not read as numbers
      {u"1.2.3.2024", "none"},  // part of a longer dotted number
  };
  for (const auto& c : cases) {
    for (DateOrder order : kOrders) {
      SCOPED_TRACE(toUtf8(c.text) + " " + std::string(rawValue(order)));
      EXPECT_EQ(isoOf(c.text, order), c.iso);
      // A date that parses the same under every order is never flagged ambiguous, not even under
      // unknown.
      if (auto d = DateParser::parse(c.text, order)) {
        EXPECT_FALSE(d->ambiguous);
      }
    }
  }
}

TEST(DateParser, SlashedDateThatReadsBothWaysFollowsTheOrder) {
  const std::u16string text = u"03/05/2024";
  // ParsedDate is {year, month, day, ambiguous}. Under unknown the reading is month-first, and
  // ambiguous is set because 03 and 05 could each be the month.
  EXPECT_EQ(DateParser::parse(text, DateOrder::dayFirst), (ParsedDate{2024, 5, 3, false}));
  EXPECT_EQ(DateParser::parse(text, DateOrder::monthFirst), (ParsedDate{2024, 3, 5, false}));
  EXPECT_EQ(DateParser::parse(text, DateOrder::unknown), (ParsedDate{2024, 3, 5, true}));
  EXPECT_EQ(DateParser::parse(u"03-05-24", DateOrder::dayFirst), (ParsedDate{2024, 5, 3, false}));
}

TEST(DateParser, FindAllClaimsTextInPatternOrderAndSortsByPosition) {
  // The ISO pattern claims 2024-02-28 before the short dashed pattern runs, so "24-02-28" inside
  // it is never read a second time. The results come back sorted by where they start in the text.
  const std::u16string text = u"Due 20/03/2024, issued 05/03/2024 (order of 2024-02-28, shipped 1 March 2024)";
  auto found = DateParser::findAll(text, DateOrder::dayFirst);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].date.iso(), "2024-03-20");
  EXPECT_EQ(found[1].date.iso(), "2024-03-05");
  EXPECT_EQ(found[2].date.iso(), "2024-02-28");
  EXPECT_EQ(found[3].date.iso(), "2024-03-01");
  for (const auto& m : found) EXPECT_EQ(text.substr(m.range.location, m.range.length), m.text);
  EXPECT_EQ(found[2].text, u"2024-02-28");  // not read again as 24-02-28
  EXPECT_EQ(found[3].text, u"1 March 2024");

  // A match that yields no date takes no text: 31.04.2024 is no date, so
  // nothing blocks the later forms.
  found = DateParser::findAll(u"31.04.2024 and 😀 2024-04-30", DateOrder::unknown);
  ASSERT_EQ(found.size(), 1u);
  // Location 18 counts UTF-16 units: "31.04.2024 and " is 15, the emoji's surrogate pair is 2, and
  // the space is 1. The length is the 10 characters of 2024-04-30.
  EXPECT_EQ(found[0].range, (TextRange{18, 10}));
}

// A bank code or a telephone number printed like a date is that number.
TEST(DateParser, ANumberAfterABankCodeOrPhoneLabelIsNoDate) {
  // Each row gives the number of dates findAll should return. A sort code, BLZ, Tel. or Fax label
  // before the number suppresses it; a Date label does not, and a date later in the same line
  // still counts.
  const std::vector<std::pair<std::u16string, std::size_t>> cases = {
      {u"Sort code: 03-25-80   Account no: 53391210", 0},
      {u"Sort Code 10-12-23", 0},
      {u"BLZ: 10.02.2024", 0},
      {u"Tel. 12.03.45", 0},
      {u"Fax: 05/03/24", 0},
      {u"Date: 03-25-80", 1},
      {u"Sort code 20-00-00, paid 05.03.2024", 1},
  };
  for (const auto& [text, dates] : cases) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_EQ(DateParser::findAll(text, DateOrder::unknown).size(), dates);
  }
}

TEST(DateParser, InferredOrderFromDatesThatReadOnlyOneWay) {
  // A sort code that reads only month-first says nothing of the dates.
  EXPECT_EQ(DateParser::inferredOrder(u"Date 12/11/25\nSort code: 07-19-36"), DateOrder::unknown);
  // 20/03 fits only day-first and 05/03 fits either way, so the votes agree on dayFirst. In the
  // next line, 03/20 makes it monthFirst.
  EXPECT_EQ(DateParser::inferredOrder(u"05/03/2024 and later 20/03/2024"), DateOrder::dayFirst);
  EXPECT_EQ(DateParser::inferredOrder(u"05/03/2024 and later 03/20/2024"), DateOrder::monthFirst);
  // Dates that force opposite orders cancel out, and dates that read both ways cast no vote.
  EXPECT_EQ(DateParser::inferredOrder(u"13/05/2024 or 05/13/2024"), DateOrder::unknown);
  EXPECT_EQ(DateParser::inferredOrder(u"05/03/2024 only"), DateOrder::unknown);
  // Dotted dates cast no vote, even when the day (31) could not be a month.
  EXPECT_EQ(DateParser::inferredOrder(u"31.12.2024 is dotted"), DateOrder::unknown);
  EXPECT_EQ(DateParser::inferredOrder(u""), DateOrder::unknown);
}

TEST(DateParser, MonthTableAndAlternation) {
  const auto& months = DateParser::months();
  EXPECT_EQ(months.at(u"sept"), 9);
  EXPECT_EQ(months.at(u"märz"), 3);
  EXPECT_EQ(months.at(u"aralık"), 12);
  EXPECT_EQ(months.at(u"mai"), 5);
  // Longer names must come before their shorter forms in the alternation; otherwise the regex
  // would match "sept" and stop partway through "september".
  const std::u16string& alt = DateParser::monthAlternation();
  EXPECT_LT(alt.find(u"september"), alt.find(u"sept|"));
  EXPECT_LT(alt.find(u"märz"), alt.find(u"mar|"));
}

TEST(DateParser, DateOrderTextValues) {
  // Every order's text round-trips. Parsing is exact and case-sensitive, so "DayFirst" and the
  // empty string give nothing.
  for (DateOrder order : kOrders) EXPECT_EQ(dateOrderFromRaw(rawValue(order)), order);
  EXPECT_EQ(rawValue(DateOrder::monthFirst), "monthFirst");
  EXPECT_FALSE(dateOrderFromRaw("DayFirst"));
  EXPECT_FALSE(dateOrderFromRaw(""));
}

}  // namespace
}  // namespace velbro
