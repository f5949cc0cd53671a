/*
 * Tests the monthly accountant package: month arithmetic and which month to offer, picking a
 * month's documents, review counts, per-currency totals, archive entry names, the summary text,
 * and the ZIP that build produces. The helpers doc, priced and named wrap an ExportRecord from
 * exporttest::record in a Document. The build tests run select, then build, then read output.data
 * back with Python's zipfile through exporttest::runPython, and compare the printed listing. One
 * test changes TZ for the whole process and restores it before it checks anything.
 */
#include "ExportEngine/AccountantPackage.h"

#include "ExportEngine/ZipWriter.h"
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace velbro {
namespace {

namespace AP = AccountantPackage;
using AP::Day;
using AP::Document;
using AP::Period;
using exporttest::record;
using Status = ExportRecord::Status;

// A document whose only field is its issue date, with the given status; the source path stays
// empty unless given.
Document doc(std::string file, std::optional<std::string> date, Status dateStatus = Status::verified,
             std::string source = "") {
  ExportRecord r = record(std::move(file), {{FieldKey::issueDate, std::move(date), dateStatus}});
  return Document{std::move(r), source};
}

// Starts from a document dated 2025-03-01 and overwrites currency (verified), total (the given
// status) and tax (always corrected, no value by default).
Document priced(std::optional<std::string> currency, std::optional<std::string> total, Status totalStatus,
                std::optional<std::string> tax = std::nullopt) {
  Document d = doc("x.pdf", "2025-03-01");
  d.record.fields[FieldKey::currency] = {currency, Status::verified, std::nullopt};
  d.record.fields[FieldKey::totalAmount] = {total, totalStatus, std::nullopt};
  d.record.fields[FieldKey::taxAmount] = {tax, Status::corrected, std::nullopt};
  return d;
}

// File names in order, so a test can compare the order select put documents in.
std::vector<std::string> files(const std::vector<Document>& documents) {
  std::vector<std::string> out;
  for (const auto& d : documents) out.push_back(d.record.file);
  return out;
}

// key pads the year to four digits and the month to two (987/11 gives "0987-11"); previous turns
// January into December of the year before.
TEST(AccountantPackageTest, PeriodsAndTheLikelyMonth) {
  EXPECT_EQ((Period{2025, 3}).key(), "2025-03");
  EXPECT_EQ((Period{987, 11}).key(), "0987-11");
  EXPECT_EQ((Period{2025, 1}).previous(), (Period{2024, 12}));
  EXPECT_EQ((Period{2025, 12}).previous(), (Period{2025, 11}));
  EXPECT_LT((Period{2024, 12}), (Period{2025, 1}));

  // Up to the 15th the month before is the likely one to close; from the 16th it is the current
  // month. So 2025-03-15 gives 2025-02, and 2025-01-15 crosses into 2024-12.
  const std::pair<Day, Period> cases[] = {
      {{2025, 3, 16}, {2025, 3}}, {{2025, 3, 15}, {2025, 2}}, {{2025, 3, 1}, {2025, 2}},
      {{2025, 1, 1}, {2024, 12}}, {{2025, 1, 15}, {2024, 12}}, {{2025, 1, 16}, {2025, 1}},
      {{2025, 12, 31}, {2025, 12}},
  };
  for (const auto& [today, likely] : cases) {
    EXPECT_EQ(Period::likelyToClose(today), likely) << today.year << "-" << today.month << "-" << today.day;
  }
}

TEST(AccountantPackageTest, DaysFollowTheLocalTimeZone) {
  // TZ is saved so that it can be restored; an unset TZ is told apart from an empty one by the
  // null pointer.
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  // 2025-03-31 23:30 UTC is already April in Berlin and still March in New York.
  const std::time_t moment = 1743463800;
  // tzset after each setenv makes the local-time conversion read the new zone.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  Day berlin = Day::local(moment);
  setenv("TZ", "America/New_York", 1);
  tzset();
  Day newYork = Day::local(moment);
  // Restored before the checks, so later tests see the original zone even if an expectation here
  // fails.
  saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
  tzset();
  EXPECT_EQ(Period::containing(berlin), (Period{2025, 4}));
  EXPECT_EQ(berlin.day, 1);
  EXPECT_EQ(Period::containing(newYork), (Period{2025, 3}));
  EXPECT_EQ(newYork.day, 31);
}

TEST(AccountantPackageTest, MonthToOffer) {
  // The 20th is past the 15th, so the likely month is March itself.
  const Day today{2025, 3, 20};  // likely month 2025-03
  struct Case {
    std::vector<Document> documents;
    Period offered;
  };
  // In these cases the offered month is the latest month of a trusted, well-formed date not after
  // the likely month. Without one, as with no documents, only later dates, a date under review or
  // malformed dates, it is the likely month.
  const Case cases[] = {
      {{}, {2025, 3}},
      {{doc("a", "2025-04-02"), doc("b", "2026-01-01")}, {2025, 3}},  // later months are not offered
      {{doc("a", "2024-11-30"), doc("b", "2025-01-05"), doc("c", "2024-12-01")}, {2025, 1}},
      {{doc("a", "2025-01-05"), doc("b", "2025-03-31")}, {2025, 3}},
      {{doc("a", "2025-01-05", Status::needsReview), doc("b", "2025-0x-01"), doc("c", "2025-1")}, {2025, 3}},
  };
  // The document count labels a failing case.
  for (const Case& c : cases) EXPECT_EQ(AP::toOffer(c.documents, today), c.offered) << c.documents.size();
}

TEST(AccountantPackageTest, SelectionOfTheMonth) {
  // Two documents share name and date but differ in source, so the order between them shows how
  // ties are kept.
  std::vector<Document> documents = {
      doc("z.pdf", "2025-03-10"),
      doc("review.pdf", "2025-03-02", Status::needsReview),  // dated in the month, but not trusted
      doc("b.pdf", "2025-03-10"),
      doc("april.pdf", "2025-04-01"),
      doc("same.pdf", "2025-03-01", Status::corrected, "/first"),
      doc("none.pdf", std::nullopt, Status::corrected),
      doc("same.pdf", "2025-03-01", Status::verified, "/second"),
  };
  // select sorts March documents by date, then by name, and ties keep input order (/first before
  // /second). The April document is left out. A date under review and a missing date both go to
  // undated.
  AP::Selection selection = AP::select(documents, Period{2025, 3});
  EXPECT_EQ(files(selection.included), (std::vector<std::string>{"same.pdf", "same.pdf", "b.pdf", "z.pdf"}));
  EXPECT_EQ(selection.included[0].source, "/first");
  EXPECT_EQ(files(selection.undated), (std::vector<std::string>{"review.pdf", "none.pdf"}));
  // No included document has a field under review yet.
  EXPECT_EQ(selection.needingReview(), 0u);
  // One IBAN under review makes that one document count.
  selection.included[1].record.fields[FieldKey::iban] = {"DE", Status::needsReview, std::nullopt};
  EXPECT_EQ(selection.needingReview(), 1u);
}

// Regression: the sheet and the summary counted only fields under review,
// so a month's document without its number was "checked" in the package
// while the library listed it to review (at 50,000 documents: 56 of a
// month said to need review, 115 in Needs Review). They count as the
// library does now.
TEST(AccountantPackageTest, ADocumentNeedsReviewAsTheLibraryCountsIt) {
  struct Case {
    const char* what;
    FieldKey field;
    Status status;
    bool needsReview;
  };
  // A missing value counts only for a core field: documentNumber missing needs review, iban
  // missing does not.
  const Case cases[] = {
      {"a field under review", FieldKey::iban, Status::needsReview, true},
      {"a core field missing", FieldKey::documentNumber, Status::missing, true},
      {"another field missing", FieldKey::iban, Status::missing, false},
      {"a core field confirmed", FieldKey::documentNumber, Status::corrected, false},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message from the loop body.
    SCOPED_TRACE(c.what);
    Document d = doc("a.pdf", "2025-03-01");
    // Replaces the field with no value and the case's status, leaving the verified issue date in
    // place.
    d.record.fields[c.field] = {std::nullopt, c.status, std::nullopt};
    EXPECT_EQ(d.needsReview(), c.needsReview);
    // The selection's count must agree with the document's own answer.
    EXPECT_EQ(AP::select(std::vector<Document>{d}, Period{2025, 3}).needingReview(), c.needsReview ? 1u : 0u);
  }
}

TEST(AccountantPackageTest, TotalsPerCurrency) {
  // Four documents drop out: the EUR total under review, the total without a currency, "abc", and
  // the second GBP value, whose sum with the first would not fit in a Decimal. That gives
  // unconfirmed 4.
  std::vector<Document> documents = {
      priced("USD", "10.00", Status::verified, "1.00"),
      priced("EUR", "100.50", Status::corrected, "19.10"),
      priced("USD", "5.25", Status::verified, "n/a"),       // unconvertible tax adds zero
      priced("EUR", "7.00", Status::needsReview, "1.00"),   // untrusted total
      priced(std::nullopt, "7.00", Status::verified),       // no currency
      priced("USD", "abc", Status::verified),               // unconvertible total
      priced("GBP", std::string(34, '9'), Status::verified),
      priced("GBP", std::string(34, '9'), Status::verified),  // the sum would not fit
  };
  AP::Totals totals = AP::totals(documents);
  // The literals all parse, so the optional is dereferenced directly.
  auto d = [](const char* text) { return *Decimal::parse(text); };
  // Totals come sorted by currency code. USD adds 10.00 and 5.25 to 15.25 and its taxes 1.00 and
  // 0. GBP counts its one value and a zero tax, because priced gave it no tax.
  EXPECT_EQ(totals.totals, (std::vector<AP::Total>{{"EUR", 1, d("100.50"), d("19.10")},
                                                   {"GBP", 1, d(std::string(34, '9').c_str()), d("0")},
                                                   {"USD", 2, d("15.25"), d("1.00")}}));
  EXPECT_EQ(totals.unconfirmed, 4u);
}

TEST(AccountantPackageTest, UniqueNamesIgnoreLetterCase) {
  std::set<std::string> used;
  // Names compare without letter case, and the number goes before the last extension: "A.B.C"
  // becomes "A.B 2.C", and "notes" without one becomes "notes 2". "NAME 2.pdf" meets the taken
  // "name 2.pdf", so it becomes "NAME 2 2.pdf". The 251 x plus ".pdf" name is 255 bytes; " 2"
  // would make 257, so the base loses two characters.
  const std::pair<std::string, std::string> steps[] = {
      {"Name.PDF", "Name.PDF"}, {"name.pdf", "name 2.pdf"}, {"name.pdf", "name 3.pdf"},
      {"NAME 2.pdf", "NAME 2 2.pdf"}, {"Notes", "Notes"}, {"notes", "notes 2"}, {"a.b.c", "a.b.c"},
      {"A.B.C", "A.B 2.C"},
      // The number stays within 255 bytes: the base gives way.
      {std::string(251, 'x') + ".pdf", std::string(251, 'x') + ".pdf"},
      {std::string(251, 'X') + ".PDF", std::string(249, 'X') + " 2.PDF"},
  };
  for (const auto& [name, taken] : steps) EXPECT_EQ(AP::unique(name, used), taken) << name;
}

// Builds long inputs of multi-byte characters, whose byte counts the cut-off cases depend on.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(AccountantPackageTest, SafeFileNames) {
  // Only the last path part is kept. Backslash, colon, control characters, <>|?*" and U+202E each
  // become "-". Leading dots are dropped and trailing dots and spaces trimmed, and a base left
  // empty becomes "Document". Bytes that are not UTF-8 become U+FFFD. Over 200 bytes the cut keeps
  // the extension: 98 two-byte "ä" plus ".pdf" is 200. Each thumb with its modifier is 8 bytes, so
  // 1 + 24*8 + 4 = 197, and a 25th would reach 205.
  const std::pair<std::string, std::string> cases[] = {
      {"/in/Invoice.PDF", "Invoice.PDF"},
      {"/in/a\\..\\..\\b.pdf", "a-..-..-b.pdf"},
      {"/in/..", "Document"},
      {"/in/.hidden", "hidden"},
      {"/in/...pdf", "Document.pdf"},
      {"/in/C:evil\x01.pd\\f", "C-evil-.pd-f"},
      {"/in/R\xE9sum\xE9.pdf", "R\uFFFDsum\uFFFD.pdf"},
      // Regression: own names were cut to 60 characters and tidied.
      {"/in/Rechnung März 2025 - Lieferung an Zentrale Hamburg, Auftrag 44812 (Kopie).pdf",
       "Rechnung März 2025 - Lieferung an Zentrale Hamburg, Auftrag 44812 (Kopie).pdf"},
      {"/in/two  spaces,  [brackets] & 50% #1.pdf", "two  spaces,  [brackets] & 50% #1.pdf"},
      {"/in/<a>|b?*\".pdf", "-a--b---.pdf"},
      {"/in/tab\there\nline\x7F.eml", "tab-here-line-.eml"},
      {"/in/invoice\u202Efdp.pdf", "invoice-fdp.pdf"},
      {"/in/Ends with points. .", "Ends with points"},
      // Past 200 bytes: cut between characters, the extension kept.
      {"/in/" + repeated("ä", 150) + ".pdf", repeated("ä", 98) + ".pdf"},
      {"/in/a" + repeated("👍🏽", 40) + ".pdf", "a" + repeated("👍🏽", 24) + ".pdf"},
      {"/in/" + std::string(300, 'x'), std::string(200, 'x')},
  };
  for (const auto& [source, name] : cases) EXPECT_EQ(AP::safeFileName(source), name) << source;
  // Names cut to the same start stay apart.
  std::set<std::string> used;
  // Both names cut to 196 x plus ".pdf" (200 bytes) and lose the letter that told them apart, so
  // unique must add " 2" to the second.
  const std::string a = AP::unique(AP::safeFileName("/in/" + std::string(250, 'x') + "a.pdf"), used);
  const std::string b = AP::unique(AP::safeFileName("/in/" + std::string(250, 'x') + "b.pdf"), used);
  EXPECT_EQ(a, std::string(196, 'x') + ".pdf");
  EXPECT_EQ(b, std::string(196, 'x') + " 2.pdf");
}

TEST(AccountantPackageTest, SummaryText) {
  std::vector<Document> documents = {priced("USD", "10.00", Status::verified, "1.00"),
                                     priced("EUR", "1234.5", Status::verified, "19"),
                                     priced("USD", "5.00", Status::verified),
                                     priced("USD", "5.00", Status::needsReview)};
  // Built directly, so all four documents are included, the one under review as well.
  AP::Selection selection{documents, {}};
  std::vector<std::string> missing = {"a.pdf", "b 2.pdf"};
  // Amounts print with two decimals ("1234.5" as 1234.50, "19" as 19.00). USD sums only its two
  // confirmed totals, and the total under review is both the one not in the totals and the one
  // still to be checked. Missing names keep the given order.
  EXPECT_EQ(AP::summaryText(selection, Period{2025, 3}, "VAT", missing),
            "Documents for 2025-03: 4\n"
            "EUR: total 1234.50, VAT 19.00 (1 document)\n"
            "USD: total 15.00, VAT 1.00 (2 documents)\n"
            "Not in the totals: 1 document without a confirmed amount or currency.\n"
            "Still to be checked: 1 document; their status is in the table.\n"
            "Original not found: a.pdf, b 2.pdf\n");
  // With nothing selected only the count line is written.
  EXPECT_EQ(AP::summaryText(AP::Selection{}, Period{2025, 3}, "VAT", {}), "Documents for 2025-03: 0\n");
}

TEST(AccountantPackageTest, DocumentsFromLibraryEntries) {
  DocumentResult ok{.fileName = "ok.pdf", .ai = AIRunInfo("available")};
  DocumentResult failed{.fileName = "bad.pdf", .processingError = "unreadable: x", .ai = AIRunInfo("available")};
  // Only the first entry becomes a Document: one has a processing error, one has no result, and
  // the last has its final flag set.
  std::vector<AP::LibraryEntry> entries = {
      {"/a/ok.pdf", ok, {{FieldKey::vendorName, "ACME"}}, false},
      {"/a/bad.pdf", failed, {}, false},
      {"/a/pending.pdf", std::nullopt, {}, false},
      {"/a/copy.pdf", ok, {}, true},
  };
  std::vector<Document> documents = AP::documents(entries);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].source, "/a/ok.pdf");
  // The vendor comes from the entry's own field map.
  EXPECT_EQ(documents[0].trusted(FieldKey::vendorName), "ACME");
}

// Prints every entry's name and size, then the named entries' text.
constexpr const char* kPackageReader = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename, i.file_size, sep="\t")
    for i in z.infolist():
        if i.filename.endswith((".csv", ".txt")):
            print("--", i.filename)
            print(z.read(i).decode("utf-8"), end="")
)";

// The record's file is the source's bare file name. The vendor is corrected and the number and
// date verified, so all three can name the archive entry; build reads the file at source.
Document named(std::string vendor, std::string number, std::string date, std::filesystem::path source) {
  ExportRecord r = record(source.filename().string(), {{FieldKey::issueDate, date, Status::verified},
                                                       {FieldKey::vendorName, vendor, Status::corrected},
                                                       {FieldKey::documentNumber, number, Status::verified}});
  return Document{std::move(r), std::move(source)};
}

TEST(AccountantPackageTest, BuildNamesReadsAndListsMissing) {
  exporttest::TempFolder folder;
  // moved.pdf is never written, so build cannot read it.
  std::vector<Document> documents = {
      named("ACME", "7", "2025-03-02", folder.write("one.PDF", "first")),
      named("acme", "7", "2025-03-02", folder.write("two.pdf", "second")),  // same name but for case
      named("ACME", "8", "2025-03-03", folder.path() / "moved.pdf"),        // cannot be read
      named("Ghost", "9", "2025-03-04", folder.write("own name.pdf", "own")),
  };
  // With the vendor under review, this document is named by its own file name instead.
  documents[3].record.fields[FieldKey::vendorName].status = Status::needsReview;

  AP::Selection selection = AP::select(documents, Period{2025, 3});
  AP::Output output = AP::build(selection, Period{2025, 3}, AP::TableFormat::csv, CSVFormat::regional(","), "VAT",
                                FileAccess::local());
  EXPECT_EQ(output.fileName, "Velbro 2025-03.zip");
  // The unreadable document is listed under the name it would have had in the archive.
  EXPECT_EQ(output.missing, (std::vector<std::string>{"2025-03-03_ACME_8.pdf"}));
  // The script exits non-zero if testzip finds a bad entry or an assertion fails; its output is
  // the listing.
  auto [status, listing] = exporttest::runPython(kPackageReader, output.data);
  ASSERT_EQ(status, 0) << listing;
  // Entry sizes equal the written contents (5, 6 and 3 bytes), and the case-only clash got " 2".
  const std::string head =
      "Velbro 2025-03/Documents/2025-03-02_ACME_7.pdf\t5\n"
      "Velbro 2025-03/Documents/2025-03-02_acme_7 2.pdf\t6\n"
      "Velbro 2025-03/Documents/own name.pdf\t3\n";
  EXPECT_EQ(listing.substr(0, head.size()), head);
  // The table keeps the missing document's row; CR LF is read back as written.
  EXPECT_NE(listing.find("-- Velbro 2025-03/Documents 2025-03.csv\n\xEF\xBB\xBF" "file;vendor_name;"),
            std::string::npos);
  EXPECT_NE(listing.find("\r\n2025-03-03_ACME_8.pdf;ACME;corrected;8;verified;2025-03-03;verified;;missing;"),
            std::string::npos);
  // The archive's Summary.txt matches output.summary.
  EXPECT_NE(listing.find("-- Velbro 2025-03/Summary.txt\n" + output.summary), std::string::npos);
  EXPECT_EQ(output.summary.substr(output.summary.rfind("Original")), "Original not found: 2025-03-03_ACME_8.pdf\n");
}

// Extracts the package into a fresh folder with Python's zipfile and lists
// every file with its path relative to that folder.
constexpr const char* kExtract = R"(
import os, sys, tempfile, zipfile
with tempfile.TemporaryDirectory() as d, zipfile.ZipFile(sys.argv[1]) as z:
    target = os.path.join(d, "out")
    for i in z.infolist():
        print(i.filename)
    z.extractall(target)
    found = [os.path.relpath(os.path.join(root, n), target) for root, dirs, names in os.walk(d) for n in names]
    for path in sorted(found):
        print("=", path)
)";

TEST(AccountantPackageTest, HostileNamesStayInsideTheRootFolder) {
  exporttest::TempFolder folder;
  std::vector<Document> documents = {
      named("..", "..", "2025-03-01", folder.write("a.pdf", "1")),  // pieces that tidy to nothing
      named("../../etc", "x\\y", "2025-03-02", folder.write("b.pdf", "2")),
      named("ACME", "1", "2025-03-03", folder.write("..\\..\\evil.pdf", "3")),
      named("ACME", "2", "2025-03-04", folder.write("bad \xFF.pdf", "4")),
  };
  // A missing number sends the name back to the source file's own name, which then has to be
  // tidied.
  documents[2].record.fields[FieldKey::documentNumber].status = Status::missing;  // falls back to the own name
  documents[3].record.fields[FieldKey::documentNumber].status = Status::missing;
  AP::Output output = AP::build(AP::select(documents, Period{2025, 3}), Period{2025, 3}, AP::TableFormat::xlsx,
                                CSVFormat::standard(), "VAT", FileAccess::local());
  // Every source was written, so nothing is missing.
  EXPECT_TRUE(output.missing.empty());
  auto [status, listing] = exporttest::runPython(kExtract, output.data);
  ASSERT_EQ(status, 0) << listing;
  // The lines after "=" are what extraction made on disk; each is the same path under "Velbro
  // 2025-03/", so no entry left the target folder. The backslashes and ".." pieces became "-" and
  // "__".
  EXPECT_EQ(listing,
            "Velbro 2025-03/Documents/2025-03-01__.pdf\n"
            "Velbro 2025-03/Documents/2025-03-02_-..-etc_x-y.pdf\n"
            "Velbro 2025-03/Documents/-..-evil.pdf\n"
            "Velbro 2025-03/Documents/bad \uFFFD.pdf\n"
            "Velbro 2025-03/Documents 2025-03.xlsx\n"
            "Velbro 2025-03/Summary.txt\n"
            "= Velbro 2025-03/Documents 2025-03.xlsx\n"
            "= Velbro 2025-03/Documents/-..-evil.pdf\n"
            "= Velbro 2025-03/Documents/2025-03-01__.pdf\n"
            "= Velbro 2025-03/Documents/2025-03-02_-..-etc_x-y.pdf\n"
            "= Velbro 2025-03/Documents/bad \uFFFD.pdf\n"
            "= Velbro 2025-03/Summary.txt\n");
}

// Regression: entries named from long values (60 CJK characters of vendor
// and a 40-character number) could not be unpacked: "File name too long".
TEST(AccountantPackageTest, EntriesFromLongValuesUnpack) {
  exporttest::TempFolder folder;
  // Each CJK character here is 3 bytes: the vendor is 180 bytes and the number 120.
  const std::string vendor = repeated("\u6771", 60), number = repeated("\u53F7", 40);
  std::vector<Document> documents = {
      named(vendor, number, "2025-03-14", folder.write("a.pdf", "1")),
      named(vendor, number, "2025-03-14", folder.write("b.pdf", "2")),
  };
  AP::Output output = AP::build(AP::select(documents, Period{2025, 3}), Period{2025, 3}, AP::TableFormat::csv,
                                CSVFormat::standard(), "VAT", FileAccess::local());
  auto [status, listing] = exporttest::runPython(kExtract, output.data);
  ASSERT_EQ(status, 0) << listing;
  const std::string start = "2025-03-14_" + vendor + "_";
  // "2025-03-14_" (11) + vendor (180) + "_" (1) + 19 number characters (57) + ".pdf" (4) is 253
  // bytes, so the number is cut to 19 characters.
  const std::string first = start + repeated("\u53F7", 19) + ".pdf";
  const std::string second = start + repeated("\u53F7", 19) + " 2.pdf";
  // The " 2" suffix brings the second name to exactly 255 bytes.
  EXPECT_EQ(second.size(), 255u);
  EXPECT_NE(listing.find("= Velbro 2025-03/Documents/" + first + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("= Velbro 2025-03/Documents/" + second + "\n"), std::string::npos) << listing;
}

TEST(AccountantPackageTest, EmptyMonth) {
  // An empty selection still yields a package.
  AP::Output output = AP::build(AP::Selection{}, Period{2025, 2}, AP::TableFormat::csv, CSVFormat::standard(), "VAT",
                                FileAccess::local());
  EXPECT_EQ(output.summary, "Documents for 2025-02: 0\n");
  auto [status, listing] = exporttest::runPython(kPackageReader, output.data);
  ASSERT_EQ(status, 0) << listing;
  // The archive still holds a table and a summary; 25 bytes is exactly the one summary line.
  EXPECT_EQ(listing.substr(0, listing.find("--")),
            "Velbro 2025-02/Documents 2025-02.csv\t283\nVelbro 2025-02/Summary.txt\t25\n");
}

// Answers from sizes alone: one file as large as the ZIP format cannot hold.
class HugeFile final : public FileAccess {
 public:
  // Every path exists, so build cannot stop early on a missing file.
  bool exists(const std::filesystem::path&) const override { return true; }
  // Reports 5 GiB (5 << 30) for every file.
  std::optional<std::uint64_t> size(const std::filesystem::path&) const override { return 5ull << 30; }
  // Reading would be a failure: the size alone must stop build.
  std::optional<std::string> read(const std::filesystem::path&, std::uint64_t) const override {
    ADD_FAILURE() << "a file too large for the archive was read";
    return std::nullopt;
  }
};

TEST(AccountantPackageTest, PackageBeyondZipLimitsFailsInsteadOfWrapping) {
  AP::Selection selection{{named("ACME", "1", "2025-03-01", "/huge.pdf")}, {}};
  // build has to throw ZipLimitError rather than write sizes that overflow the archive's fields.
  EXPECT_THROW(AP::build(selection, Period{2025, 3}, AP::TableFormat::csv, CSVFormat::standard(), "VAT", HugeFile()),
               ZipLimitError);
}

}  // namespace
}  // namespace velbro
