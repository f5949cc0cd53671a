/*
 * Tests FileNamer, which builds relative paths from a pattern of {token} groups filled with record
 * values. validate rejects patterns that are empty, escape the folder or use unknown tokens, and
 * value releases only verified or corrected values. sanitize makes each piece usable as a name,
 * and relativePath combines these while keeping every component within kMaxNameBytes. The last two
 * tests cover numbered, which inserts a count before the extension, and unoccupied, which searches
 * a real temporary folder through FileAccess::local.
 */
#include "ExportEngine/FileNamer.h"

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using exporttest::record;
using Problem = FileNamer::PatternProblem;
using Status = ExportRecord::Status;

// The document number's status is a parameter so that cases can make the number untrusted; the
// currency always needs review.
ExportRecord acme(std::string vendor = "ACME GmbH", Status numberStatus = Status::verified) {
  return record("scan.pdf", {{FieldKey::issueDate, "2025-03-14", Status::verified},
                             {FieldKey::vendorName, vendor, Status::corrected},
                             {FieldKey::documentNumber, "INV/2025/7", numberStatus},
                             {FieldKey::totalAmount, "1234.50", Status::verified},
                             {FieldKey::currency, "EUR", Status::needsReview}});
}

TEST(FileNamerTest, Validate) {
  // Leading and trailing whitespace, including the em space, is trimmed before the empty check.
  // Brace groups that tokenNames does not count, such as {Year}, {1} or {a b}, are literal text,
  // so only "amount" is reported.
  const std::pair<std::string, std::optional<Problem>> cases[] = {
      {std::string(FileNamer::kDefaultPattern), std::nullopt},
      {" \t{year}/{vendor}\xE2\x80\x83", std::nullopt},  // spaces, a tab and an em space around
      {"", Problem{Problem::Kind::empty, {}}},
      {" \t ", Problem{Problem::Kind::empty, {}}},
      {"/x", Problem{Problem::Kind::escapesFolder, {}}},
      {"~/x", Problem{Problem::Kind::escapesFolder, {}}},
      {"a/../b", Problem{Problem::Kind::escapesFolder, {}}},
      {"..", Problem{Problem::Kind::escapesFolder, {}}},
      {"a/..b", std::nullopt},
      {"a/./b", std::nullopt},
      {"{Year}-{1}-{a b}", std::nullopt},
      {"{date}/{amount}/{other}", Problem{Problem::Kind::unknownToken, "amount"}},
  };
  for (const auto& [pattern, problem] : cases) EXPECT_EQ(FileNamer::validate(pattern), problem) << pattern;
}

TEST(FileNamerTest, TokenNamesInOrderWithRepeats) {
  // {B} and {} are not tokens, repeats are kept in order, and {{year}} yields the inner name.
  EXPECT_EQ(FileNamer::tokenNames("{a}{B}{date}x{date}{due_date}{}{{year}}"),
            (std::vector<std::string>{"a", "date", "date", "due_date", "year"}));
}

TEST(FileNamerTest, TokenValuesUseTrustedValuesOnly) {
  ExportRecord r = acme();
  r.fields[FieldKey::dueDate] = {"  2025-04\n", Status::verified, std::nullopt};
  // year takes the first four characters of the issue date and month the first seven. A
  // needs_review field such as currency yields nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"date", "2025-03-14"}, {"year", "2025"},   {"month", "2025-03"},  {"vendor", "ACME GmbH"},
      {"total", "1234.50"},   {"number", "INV/2025/7"},
      {"currency", std::nullopt},  // needs review
      {"due", "2025-04"},            // trimmed
      {"amount", std::nullopt},
  };
  for (const auto& [token, value] : cases) EXPECT_EQ(FileNamer::value(token, r), value) << token;

  // With six characters there is no month, but the year still comes out.
  r.fields[FieldKey::issueDate].value = "2025-0";  // too short for a month
  EXPECT_EQ(FileNamer::value("month", r), std::nullopt);
  EXPECT_EQ(FileNamer::value("year", r), "2025");
  // Whitespace only, including the paragraph separator, counts as no value.
  r.fields[FieldKey::issueDate].value = " \n\u2029";
  EXPECT_EQ(FileNamer::value("date", r), std::nullopt);
}

TEST(FileNamerTest, Sanitize) {
  // Trailing points go, and path, control and invisible characters each become a hyphen. Runs of
  // spaces collapse and the ends are trimmed. ASCII text is cut to 60: 59 x plus " yz" is cut to
  // 59 x and a space, and the space is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"A.C.M.E.", "A.C.M.E"},
      {"ACME\nGmbH", "ACME-GmbH"},
      {"ACME\tGmbH", "ACME-GmbH"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
      {"x\xE2\x80\xA8y\xC2\x85z\xE2\x80\x8Bw", "x-y-z-w"},  // line separator, NEL, zero-width space
      {"  many   spaces  ", "many spaces"},
      {"..", ""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(59, 'x') + " yz", std::string(59, 'x')},  // cut ends on a space, which goes too
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(FileNamer::sanitize(text), safe) << text;
}

TEST(FileNamerTest, RelativePath) {
  struct Case {
    std::string pattern;
    ExportRecord record;
    std::string ext;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {std::string(FileNamer::kDefaultPattern), acme(), "PDF", "2025/ACME GmbH/2025-03-14_ACME GmbH_INV-2025-7.pdf"},
      {" " + std::string(FileNamer::kDefaultPattern) + " ", acme(), "PDF",
       "2025/ACME GmbH/2025-03-14_ACME GmbH_INV-2025-7.pdf"},
      {std::string(FileNamer::kDefaultPattern), acme("ACME GmbH", Status::needsReview), "pdf", std::nullopt},
      {std::string(FileNamer::kDefaultPattern), acme("ACME GmbH", Status::missing), "pdf", std::nullopt},
      {"{vendor}/{number}", acme("A.C.M.E."), "", "A.C.M.E/INV-2025-7"},
      {"a/./b", acme(), "", "a/b"},
      {"{Year}/{total} {currency}", acme(), "pdf", std::nullopt},  // currency needs review
      {"{Year}/{total}", acme(), "pdf", "{Year}/1234.50.pdf"},
      {"{amount}", acme(), "pdf", std::nullopt},
      {"../{vendor}", acme(), "pdf", std::nullopt},
      {" . / .. . /", acme(), "pdf", std::nullopt},  // every piece tidies away
      // A value holding a later token's braces is replaced in turn.
      {"{vendor}_{number}", acme("X {number}"), "", "X INV-2025-7_INV-2025-7"},
      // An extension from a raw file name cannot add a folder or a control character.
      {"{year}", acme(), "P/D\x01" "F", "2025.p-d-f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNamer::relativePath(c.pattern, c.record, c.ext), c.path) << c.pattern << " " << c.ext;
  }
}

// Concatenates n copies of piece.
std::string times(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Regression: components were as long as the values made them (60 CJK
// characters of vendor and a 40-character number: 316 bytes), which no
// common file system takes.
TEST(FileNamerTest, EveryComponentFitsInOneNameCutBetweenCharacters) {
  // Components are cut by bytes to 255. For example, 11 + 180 + 1 + 19 × 3 + 4 = 253 bytes, and a
  // twentieth character would pass the limit. Likewise 31 × 8 = 248, and 1 + 127 × 2 = 255.
  const std::string east = "\u6771", number = "\u53F7";  // three bytes each
  const std::string thumb = "\U0001F44D\U0001F3FD";           // one character of eight bytes
  const std::string accented = "e" + times("\u0301", 300);    // one character of 601 bytes
  struct Case {
    std::string pattern;
    std::string vendor;
    std::string number;
    std::string path;
  };
  // In the last case, 300 x are cut to 255. The y piece leaves four bytes for ".pdf": 249 y plus "
  // ." is cut to 249 y once the space and point are dropped.
  const Case cases[] = {
      {std::string(FileNamer::kDefaultPattern), times(east, 60), times(number, 40),
       "2025/" + times(east, 60) + "/2025-03-14_" + times(east, 60) + "_" + times(number, 19) + ".pdf"},
      {"{vendor}/{number}", times(thumb, 60), "7", times(thumb, 31) + "/7.pdf"},
      {"{vendor}/{number}", accented, "7", "e" + times("\u0301", 127) + "/7.pdf"},
      // Literal text is cut too, and a cut ending on a space or point loses it.
      {std::string(300, 'x') + "/" + std::string(249, 'y') + " . {number}", "ACME", "7",
       std::string(255, 'x') + "/" + std::string(249, 'y') + ".pdf"},
  };
  for (const Case& c : cases) {
    ExportRecord r = acme(c.vendor);
    r.fields[FieldKey::documentNumber].value = c.number;
    auto path = FileNamer::relativePath(c.pattern, r, "PDF");
    ASSERT_TRUE(path) << c.pattern;
    EXPECT_EQ(*path, c.path) << c.pattern;
    for (const auto& component : std::filesystem::path(*path)) {
      EXPECT_LE(component.string().size(), FileNamer::kMaxNameBytes) << component;
    }
  }
}

TEST(FileNamerTest, NumberedNamesKeepTheNumberAndExtensionWithinOneName) {
  // The count " 2" and the extension take six bytes, leaving 249 for the stem. 251 x is cut to
  // 249, "248 x + y" loses its trailing space, and 84 characters of three bytes drop to 83.
  const std::pair<std::string, std::string> cases[] = {
      {"Report.pdf", "Report 2.pdf"},
      {"Notes", "Notes 2"},
      {std::string(251, 'x') + ".pdf", std::string(249, 'x') + " 2.pdf"},
      {std::string(248, 'x') + " y.pdf", std::string(248, 'x') + " 2.pdf"},  // the cut's space goes too
      {times("\u6771", 84) + ".pdf", times("\u6771", 83) + " 2.pdf"},
  };
  for (const auto& [name, second] : cases) EXPECT_EQ(FileNamer::numbered(name, 2), second) << name;
}

// A dangling symlink counts as taken, so counting goes on to 3. A name without an extension just
// gets the count appended.
TEST(FileNamerTest, UnoccupiedCountsUpAndTreatsDanglingLinksAsTaken) {
  exporttest::TempFolder folder;
  const auto& files = FileAccess::local();
  EXPECT_EQ(FileNamer::unoccupied(folder.path() / "Report.pdf", files), folder.path() / "Report.pdf");
  folder.write("Report.pdf", "x");
  EXPECT_EQ(FileNamer::unoccupied(folder.path() / "Report.pdf", files), folder.path() / "Report 2.pdf");
  std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "Report 2.pdf");
  EXPECT_EQ(FileNamer::unoccupied(folder.path() / "Report.pdf", files), folder.path() / "Report 3.pdf");
  folder.write("Notes", "x");
  EXPECT_EQ(FileNamer::unoccupied(folder.path() / "Notes", files), folder.path() / "Notes 2");
  // A taken name of the longest length: the next one is a name the file system takes.
  const std::string longest = std::string(251, 'x') + ".pdf";
  folder.write(longest, "x");
  const auto next = FileNamer::unoccupied(folder.path() / longest, files);
  EXPECT_EQ(next, folder.path() / (std::string(249, 'x') + " 2.pdf"));
  // Writing at the returned path succeeds, so the shortened numbered name is one the file system
  // accepts.
  EXPECT_EQ(folder.write(next.filename().string(), "y"), next);
  EXPECT_TRUE(std::filesystem::exists(next));
}

}  // namespace
}  // namespace velbro
