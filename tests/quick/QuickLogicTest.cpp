/*
 * Tests the Quick Extract logic as plain functions with no view: building the row list from a
 * query and library entries, moving the selection, spotting line breaks, picking the newest
 * download, choosing which result fields show and which gets focus, summing statuses, copying as a
 * spreadsheet row or JSON, and writing pasted text as a capture file. DownloadsTest gives each
 * test its own temporary folder of backdated files. The capture tests inject failures through the
 * process-wide FileOperations fault hook, so every such test must clear the hook before it ends.
 */
#include "app/quick/QuickExtractLogic.h"

#include "AutomationEngine/FileOperations.h"

#include "model/Entries.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velbro::quick {
namespace {

using test::EntryBuilder;

// Reduces rows to their ids so a whole list can be compared in one expectation.
std::vector<std::string> ids(const std::vector<Row>& list) {
  std::vector<std::string> out;
  for (const Row& r : list) out.push_back(r.id);
  return out;
}

// Three processed entries: two share the vendor "Anadolu Tedarik", so one query matches two
// documents and skips the third.
std::vector<LibraryEntry> library() {
  return {
      EntryBuilder("a", "/docs/anadolu.pdf").processed().field(FieldKey::vendorName, FieldStatus::verified, "Anadolu Tedarik")
          .field(FieldKey::documentNumber, FieldStatus::verified, "INV-1"),
      EntryBuilder("b", "/docs/acme.pdf").processed().field(FieldKey::vendorName, FieldStatus::verified, "Acme GmbH")
          .field(FieldKey::documentNumber, FieldStatus::verified, "A-7"),
      EntryBuilder("c", "/docs/anadolu-2.pdf").processed().field(FieldKey::vendorName, FieldStatus::verified, "Anadolu Tedarik")
          .field(FieldKey::documentNumber, FieldStatus::verified, "INV-2"),
  };
}

TEST(QuickRows, SourcesDocumentsAndTextByQuery) {
  const std::vector<LibraryEntry> none;
  const auto lib = library();
  // Each case pairs a query and the entries it runs over with the ids expected, in order.
  struct Case {
    const char* query;
    std::span<const LibraryEntry> entries;
    std::vector<std::string> ids;
  } cases[] = {
      {"", none, {"paste", "download", "choose"}},
      {"   \t ", none, {"paste", "download", "choose"}},  // blanks only: as empty, no text row
      {"", lib, {"paste", "download", "choose", "a", "b", "c"}},
      {"anadolu", lib, {"a", "c", "text"}},  // two matches, no source title matches
      {"paste", lib, {"paste", "text"}},     // a source row by its title
      {"  Latest ", none, {"download", "text"}},
  };
  // The query is printed on failure, since several cases share the same entries.
  for (const Case& c : cases) {
    EXPECT_EQ(ids(rows(c.query, c.entries, "en_US")), c.ids) << "query '" << c.query << "'";
  }
  // In the "anadolu" result, rows 0 and 1 are the two documents and row 2 is the text row that
  // carries the query itself.
  const auto found = rows("anadolu", lib, "en_US");
  EXPECT_EQ(found[0].section, "Documents");
  EXPECT_EQ(found[0].title, "Anadolu Tedarik · INV-1");
  EXPECT_EQ(found[2].section, "Text");
  EXPECT_EQ(found[2].title, "Extract This Text");
  EXPECT_EQ(found[2].text, "anadolu");
  // With an empty query the three source rows come first, so index 3 is the first library entry.
  EXPECT_EQ(rows("", lib, "en_US")[3].section, "Recent");
}

// Twelve entries: an empty query gives three sources plus four recent documents; "x" matches every
// path, capped at eight, plus one text row, and no source title contains "x".
TEST(QuickRows, RecentIsFourAndMatchesEight) {
  std::vector<LibraryEntry> many;
  for (int i = 0; i < 12; ++i) many.push_back(EntryBuilder("d" + std::to_string(i), "/docs/x" + std::to_string(i) + ".pdf"));
  EXPECT_EQ(rows("", many, "en_US").size(), 3u + 4u);
  EXPECT_EQ(rows("x", many, "en_US").size(), 8u + 1u);
}

// Unread entries are built with a path only, so their title falls back to the file name.
TEST(QuickRows, DocumentDetailAndStatus) {
  const LibraryEntry open = EntryBuilder("o").processed().field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00")
                                .field(FieldKey::currency, FieldStatus::missing, std::nullopt);
  const LibraryEntry paid = EntryBuilder("p").processed().field(FieldKey::totalAmount, FieldStatus::verified, "1234.5")
                                .field(FieldKey::currency, FieldStatus::verified, "EUR");
  const LibraryEntry unread = EntryBuilder("u", "/docs/unread.pdf");
  const std::vector<LibraryEntry> entries = {open, paid, unread};
  const auto list = rows("", entries, "en_US");
  // Both the total needing review and the missing currency count, giving two to review and an
  // orange status.
  EXPECT_EQ(list[3].detail, "2 to review");
  EXPECT_EQ(list[3].status, Row::Status::orange);
  // 1234.5 is shown with two decimals and an en_US thousands separator, followed by the currency.
  EXPECT_EQ(list[4].detail, "1,234.50 EUR");
  EXPECT_EQ(list[4].status, Row::Status::green);
  EXPECT_EQ(list[5].detail, "\u2014");
  EXPECT_EQ(list[5].title, "unread.pdf");
  // An entry that was never read still reports green, not orange.
  EXPECT_EQ(list[5].status, Row::Status::green);
  const std::vector<LibraryEntry> de = {paid};
  // The same amount under de_DE swaps the separators: a dot for thousands and a comma for
  // decimals.
  EXPECT_EQ(rows("", de, "de_DE")[3].detail, "1.234,50 EUR");
}

// Down stops at the last row and up stops at row 0; with no rows at all, down still returns 0.
TEST(QuickRows, SelectionStaysInsideTheList) {
  EXPECT_EQ(selectionDown(0, 3), 1);
  EXPECT_EQ(selectionDown(2, 3), 2);  // the last row stays
  EXPECT_EQ(selectionDown(0, 0), 0);
  EXPECT_EQ(selectionUp(0), 0);
  EXPECT_EQ(selectionUp(2), 1);
}

// Each Unicode line terminator, including NEL, LS and PS, counts as a break; the code point is
// printed on failure.
TEST(QuickRows, LineBreaks) {
  for (char16_t c : std::u16string(u"\n\v\f\r\u0085\u2028\u2029")) {
    EXPECT_TRUE(hasLineBreak(std::u16string(u"a") + c + u"b")) << static_cast<int>(c);
  }
  // Tabs and spaces are not breaks.
  EXPECT_FALSE(hasLineBreak(u"a\tb c"));
}

class DownloadsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The folder lives as long as the fixture, so files from one test never reach another.
  std::filesystem::path folder{dir.path().toStdString()};

  // Writes the content and then moves the modification time back by secondsAgo, so the order by
  // age is set by the test, not by the order of writes.
  std::filesystem::path put(const std::string& name, int secondsAgo, const std::string& content = "%PDF-1.4") {
    const auto p = folder / name;
    std::ofstream(p) << content;
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    return p;
  }
};

// The .eml at 100 seconds beats the .pdf at 300; the newer files are each excluded by their own
// rule: wrong extension, hidden, lock-file prefix, XML that is not an e-invoice, and a directory.
TEST_F(DownloadsTest, NewestCandidateWins) {
  put("old.pdf", 300);
  const auto newest = put("mail.eml", 100);
  put("notes.txt", 10);          // not a candidate
  put(".hidden.pdf", 5);         // hidden
  put("~$lock.pdf", 5);          // office lock file
  put("data.xml", 5, "<root/>");  // XML that is no e-invoice
  std::filesystem::create_directory(folder / "folder.pdf");
  EXPECT_EQ(latestDownload(folder), newest);
}

TEST_F(DownloadsTest, NothingWithoutCandidatesOrFolder) {
  put("notes.txt", 10);
  EXPECT_EQ(latestDownload(folder), std::nullopt);
  // A folder that does not exist yields no result rather than an error.
  EXPECT_EQ(latestDownload(folder / "missing"), std::nullopt);
}

// Starts from every field missing and gives each listed field its status, plus the value "1.00"
// unless that status is missing.
DocumentResult resultWith(std::vector<std::pair<FieldKey, FieldStatus>> fields) {
  DocumentResult r{.fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  for (FieldKey k : kAllFieldKeys) r.fields.push_back(FieldResult::missing(k));
  for (auto [k, s] : fields) {
    for (auto& f : r.fields) {
      if (f.field == k) {
        f.status = s;
        if (s != FieldStatus::missing) f.value = "1.00";
      }
    }
  }
  return r;
}

// For each case, checks which fields are visible, the summary line, and which field is focused
// first.
TEST(QuickResult, VisibleFieldsSummaryAndInitialSelection) {
  using S = FieldStatus;
  using K = FieldKey;
  struct Case {
    const char* name;
    DocumentResult result;
    Corrections corrections;
    std::vector<K> visible;
    std::string summary;
    K initial;
  } cases[] = {
      {"nothing found", resultWith({}), {},
       {K::documentNumber, K::issueDate, K::totalAmount, K::currency}, "0 verified · 4 to review", K::totalAmount},
      {"no fields at all", DocumentResult{.ai = AIRunInfo("x")}, {}, {}, "0 verified · 0 to review", K::totalAmount},
      {"review first", resultWith({{K::vendorName, S::verified}, {K::documentNumber, S::verified}, {K::issueDate, S::verified},
                                   {K::totalAmount, S::verified}, {K::currency, S::verified}, {K::iban, S::needsReview}}),
       {}, {K::vendorName, K::documentNumber, K::issueDate, K::totalAmount, K::currency, K::iban},
       "5 verified · 1 to review", K::iban},
      {"confirmed", resultWith({{K::documentNumber, S::verified}, {K::issueDate, S::verified},
                                {K::totalAmount, S::needsReview}, {K::currency, S::verified}}),
       {{K::totalAmount, "1.00"}}, {K::documentNumber, K::issueDate, K::totalAmount, K::currency},
       "3 verified · 1 confirmed · 0 to review", K::totalAmount},
      {"total when nothing to review", resultWith({{K::vendorName, S::verified}, {K::documentNumber, S::verified},
                                                   {K::issueDate, S::verified}, {K::totalAmount, S::verified},
                                                   {K::currency, S::verified}}),
       {}, {K::vendorName, K::documentNumber, K::issueDate, K::totalAmount, K::currency}, "5 verified · 0 to review",
       K::totalAmount},
  };
  // The case name is printed on failure, since all five run in one test.
  for (const Case& c : cases) {
    std::vector<K> visible;
    for (const auto& f : visibleFields(c.result)) visible.push_back(f.field);
    EXPECT_EQ(visible, c.visible) << c.name;
    EXPECT_EQ(summary(counts(c.result, c.corrections)), c.summary) << c.name;
    EXPECT_EQ(initialField(c.result), c.initial) << c.name;
  }
  // Without a visible total, the first visible field.
  DocumentResult r{.ai = AIRunInfo("x")};
  FieldResult vendor = FieldResult::missing(K::vendorName);
  vendor.status = S::verified;
  vendor.value = "Acme";
  r.fields = {vendor};
  EXPECT_EQ(initialField(r), K::vendorName);
}

// A missing field has no value; a correction replaces the value and turns the status into
// corrected, whatever the extracted status was.
TEST(QuickResult, EffectiveValueAndStatus) {
  FieldResult f = FieldResult::missing(FieldKey::totalAmount);
  EXPECT_EQ(effective(f, {}).status, ExportRecord::Status::missing);
  f.status = FieldStatus::needsReview;
  f.value = "9.00";
  EXPECT_EQ(effective(f, {}), (LibraryViews::Effective{"9.00", ExportRecord::Status::needsReview}));
  EXPECT_EQ(effective(f, {{FieldKey::totalAmount, "8.00"}}),
            (LibraryViews::Effective{"8.00", ExportRecord::Status::corrected}));
}

// Ten columns in all, with the vendor first and the total seventh.
TEST(QuickCopy, SpreadsheetRowAndJSON) {
  DocumentResult r = resultWith({});
  for (auto& f : r.fields) {
    if (f.field == FieldKey::totalAmount) {
      f.status = FieldStatus::verified;
      f.value = "12.50";
      f.method = ExtractionMethod::rules;
    }
  }
  // Only a total of 12.50: six tabs, the total, three tabs.
  EXPECT_EQ(copyText(r, {}, false), "\t\t\t\t\t\t12.50\t\t\t");
  EXPECT_EQ(copyText(r, {{FieldKey::vendorName, "Acme"}}, false), "Acme\t\t\t\t\t\t12.50\t\t\t");

  // A correction to the currency shows in the JSON as a field with method "user" and status
  // "corrected".
  const std::string json = copyText(r, {{FieldKey::currency, "EUR"}}, true);
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find("\"file\": \"a.pdf\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"method\": \"user\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"status\": \"corrected\""), std::string::npos) << json;
}

// 117 bytes of header with CRLF line ends, then the 3 body bytes, make 120.
TEST(QuickCapture, HeaderAndTextBytes) {
  const std::string bytes = captureBytes("abc");
  EXPECT_EQ(bytes.size(), 120u);
  EXPECT_EQ(bytes,
            "Subject: Pasted text\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nabc");
  // The body is kept exactly: no line-end conversion, no trailing line end.
  EXPECT_TRUE(captureBytes("a\nb\r\n").ends_with("\r\n\r\na\nb\r\n"));
}

// Two writes of the same text must not overwrite each other, so names are unique even for
// identical content.
TEST(QuickCapture, WritesANewFileInACreatedFolder) {
  QTemporaryDir dir;
  const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "lib" / "Captures";
  const auto first = writeCapture(folder, "abc");
  const auto second = writeCapture(folder, "abc");
  EXPECT_NE(first, second);
  const std::string name = first.filename().string();
  ASSERT_EQ(name.size(), std::string("Pasted text 12345678.eml").size());
  EXPECT_TRUE(name.starts_with("Pasted text "));
  EXPECT_TRUE(name.ends_with(".eml"));
  // The 8 characters after "Pasted text " are hex digits, none of them lower case.
  for (char c : name.substr(12, 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)) << name;
  EXPECT_EQ(std::filesystem::file_size(first), 120u);
}

TEST(QuickCapture, AFailedWriteLeavesNoFile) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  // A file where the folder should be.
  std::ofstream(root / "Captures") << "x";
  // A regular file in the folder's place makes the write throw CaptureError.
  EXPECT_THROW(writeCapture(root / "Captures", "abc"), CaptureError);
  // A folder that refuses writes.
  const auto locked = root / "locked";
  std::filesystem::create_directory(locked);
  // Read and execute only: entries can be listed but not created.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A root user ignores these permission bits, so the locked-folder check runs only for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_THROW(writeCapture(locked, "abc"), CaptureError);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
  // Write permission is restored so QTemporaryDir can remove the folder.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// Regression: the capture was written through a save file that took a
// failed sync for success. Each step that fails on a full disk (the write,
// the sync, putting the file in place) leaves no file and no temporary one
// behind, and says why in the system's words.
TEST(QuickCapture, AFullDiskAtAnyStepLeavesNothingAndSaysWhy) {
  using FileOperations::Step;
  QTemporaryDir dir;
  const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Captures";
  // Fails one step at a time: creating the temporary file, writing it, syncing it and moving it
  // over the target.
  for (Step failing : {Step::createTemporary, Step::writeTemporary, Step::syncTemporary, Step::replaceTarget}) {
    SCOPED_TRACE(static_cast<int>(failing));
    // The hook returns ENOSPC for the chosen step and 0, meaning go on, for every other step.
    FileOperations::setFaultHook([failing](Step step) { return step == failing ? ENOSPC : 0; });
    try {
      writeCapture(folder, "abc");
      ADD_FAILURE() << "written on a full disk";
    } catch (const CaptureError& e) {
      // The error text is the system's message for ENOSPC, not a wording of the code's own.
      EXPECT_EQ(std::string(e.what()), std::strerror(ENOSPC));
    }
    // Cleared before the folder check, since the hook is global and would also fail later writes.
    FileOperations::setFaultHook({});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  // With no hook set, the same folder takes a full 120-byte capture.
  EXPECT_EQ(std::filesystem::file_size(writeCapture(folder, "abc")), 120u) << "written once space is back";
}

}  // namespace
}  // namespace velbro::quick
