#include "ExtractionEngine/SourcePicker.h"

#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using SourcePicker::Pick;
using SourcePicker::pick;

const std::vector<FieldKey> kDates = {FieldKey::issueDate, FieldKey::dueDate};
const std::vector<FieldKey> kAmounts = {FieldKey::totalAmount, FieldKey::subtotal, FieldKey::taxAmount};

TEST(SourcePicker, PicksTheTokenUnderTheClick) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string clickBefore;  // the click lands at the first occurrence of this text
    std::size_t into;            // UTF-16 units into it
    std::optional<Pick> pick;
  };
  const std::u16string iban = u"IBAN: DE89 3704 0044 0532 0130 00";
  const std::vector<Case> cases = {
      {"date", u"Date: 01.02.2024", u"02", 1, Pick{"01.02.2024", 6, 10, FieldKind::date, kDates}},
      {"amount as the finder cuts it", u"Total 1.234,56 EUR", u"234", 1,
       Pick{"1.234,56 EUR", 6, 12, FieldKind::amount, kAmounts}},
      {"quantity is neither amount nor identifier", u"Qty 12", u"12", 1, std::nullopt},
      {"identifier", u"Invoice No: INV-2024/17", u"2024", 2,
       Pick{"INV-2024/17", 12, 11, FieldKind::identifier, {FieldKey::documentNumber, FieldKey::taxID}}},
      {"valid Turkish tax number", u"VKN 1234567890 ok", u"4567", 0,
       Pick{"1234567890", 4, 10, FieldKind::identifier, {FieldKey::taxID, FieldKey::documentNumber}}},
      {"word without digits", u"Invoice No: INV-2024/17", u"voice", 0, std::nullopt},
      {"IBAN wins over its groups", iban, u"0044", 1,
       Pick{"DE89 3704 0044 0532 0130 00", 6, 27, FieldKind::iban, {FieldKey::iban}}},
      {"right after a token", u"Ref A-17 x", u" x", 0,
       Pick{"A-17", 4, 4, FieldKind::identifier, {FieldKey::documentNumber, FieldKey::taxID}}},
      {"surrogate pairs before the token", u"\U0001F4E6\U0001F4E6 Ref A-17", u"17", 0,
       Pick{"A-17", 9, 4, FieldKind::identifier, {FieldKey::documentNumber, FieldKey::taxID}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t at = k.text.find(k.clickBefore);
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(pick(k.text, static_cast<std::int64_t>(at + k.into)), k.pick);
  }
}

TEST(SourcePicker, ReadsOnlyTheClickedLineForEveryLineEnd) {
  // Offsets stay right after every kind of line end (one or two units), and
  // a click on a terminator belongs to the line it ends.
  for (const std::u16string end : {u"\n", u"\r", u"\r\n", u"\u0085", u"\u2028", u"\u2029"}) {
    SCOPED_TRACE(toUtf8(end));
    const std::u16string text = u"Date 01.02.2024" + end + u"A-17";
    const std::size_t secondLine = 15 + end.size();
    EXPECT_EQ(pick(text, static_cast<std::int64_t>(secondLine)),
              (Pick{"A-17", secondLine, 4, FieldKind::identifier, {FieldKey::documentNumber, FieldKey::taxID}}));
    const std::optional<Pick> atEnd = pick(text, 15);
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd->kind, FieldKind::date);
    // Between CR and LF is still the first line, one unit past its date.
    if (end.size() == 2) {
      EXPECT_EQ(pick(text, 16), std::nullopt);
    }
  }
}

TEST(SourcePicker, OffsetsOutsideTheText) {
  const std::u16string text = u"Ref A-17";
  EXPECT_EQ(pick(u"", 0), std::nullopt);
  EXPECT_EQ(pick(text, -1), std::nullopt);
  EXPECT_EQ(pick(text, static_cast<std::int64_t>(text.size()) + 1), std::nullopt);
  // Just after the last character, with no line feed at the end.
  ASSERT_TRUE(pick(text, static_cast<std::int64_t>(text.size())));
  EXPECT_EQ(pick(text, static_cast<std::int64_t>(text.size()))->raw, "A-17");
}

}  // namespace
}  // namespace velbro
