// One calendar month of documents for an accountant: the month to offer,
// the month's documents by an issue date the user can rely on, totals per
// currency, and one ZIP archive holding the documents' files named by date,
// vendor and number, the month's table (XLSX or CSV) and a summary text.
//
// Only trusted values (status verified or corrected, with a value) decide
// dates, currencies and amounts. Names inside the archive are always single
// safe file names, whatever the documents' values or file names hold.
//
// Everything is pure value code except build(), which reads the documents'
// files through a FileAccess. No shared state: any thread. The whole archive
// is built in memory and returned as one block of bytes.
#pragma once

#include "ExportEngine/CSVWriter.h"
#include "ExportEngine/ExportRecord.h"
#include "ExportEngine/FileAccess.h"
#include "VelbroCore/Decimal.h"

#include <compare>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::AccountantPackage {

inline constexpr std::string_view kDocumentNamePattern = "{date}_{vendor}_{number}";

// A day of the Gregorian calendar.
struct Day {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31

  // The day of a moment in the local time zone.
  static Day local(std::time_t moment);
};

// One calendar month.
struct Period {
  int year = 1970;
  int month = 1;  // 1 to 12

  // "2025-03".
  std::string key() const;
  // January gives December of the year before.
  Period previous() const;

  static Period containing(const Day& day);
  // After the 15th the current month, otherwise the month before.
  static Period likelyToClose(const Day& today);

  friend auto operator<=>(const Period&, const Period&) = default;
};

struct Document {
  ExportRecord record;
  std::filesystem::path source;  // the file's raw location, opened as it is

  // The value when the field's status is verified or corrected and it has one.
  std::optional<std::string> trusted(FieldKey key) const;
  std::optional<std::string> trustedIssueDate() const { return trusted(FieldKey::issueDate); }
  // A field under review, or a core field missing, as the library counts it.
  bool needsReview() const;
};

// What the application holds for one library document; the application
// model fills it from the library store. The package takes the documents
// that were read without a processing error and are not later copies of a
// document added earlier.
struct LibraryEntry {
  std::filesystem::path path;
  std::optional<CompactResult> result;          // none while not yet processed
  std::map<FieldKey, std::string> corrections;  // the user's texts
  bool laterCopy = false;                       // an identical document was added earlier
};

std::vector<Document> documents(std::span<const LibraryEntry> entries);

// The month the sheet offers first: the likely month when a document has a
// trusted date in it, else the latest earlier month with documents, else the
// likely month. Later months are never offered.
Period toOffer(std::span<const Document> documents, const Day& today);

struct Selection {
  std::vector<Document> included;  // sorted by trusted issue date, then file name
  std::vector<Document> undated;   // without a trusted issue date, in input order

  std::size_t needingReview() const;
};

Selection select(std::span<const Document> documents, const Period& period);

struct Total {
  std::string currency;
  std::size_t documents = 0;
  Decimal total{};
  Decimal tax{};

  friend bool operator==(const Total&, const Total&) = default;
};

struct Totals {
  std::vector<Total> totals;    // sorted by currency text
  std::size_t unconfirmed = 0;  // documents without a trusted currency and total
};

Totals totals(std::span<const Document> documents);

enum class TableFormat { xlsx, csv };

struct Output {
  std::string data;                  // the ZIP archive
  std::string fileName;              // "Velbro 2025-03.zip"
  std::vector<std::string> missing;  // package names of files that could not be read
  std::string summary;
};

// Throws ZipLimitError when the package would pass what a ZIP archive
// without ZIP64 can hold; nothing else fails: unreadable files are listed
// as missing and keep their table rows.
Output build(const Selection& selection, const Period& period, TableFormat tableFormat, const CSVFormat& csv,
             std::string_view taxName, const FileAccess& files);

std::string summaryText(const Selection& selection, const Period& period, std::string_view taxName,
                        std::span<const std::string> missing);

// A name not yet in `used` (lower-case names), trying "base 2.ext",
// "base 3.ext" and so on, each within 255 bytes (the base cut, the number
// and extension kept); the taken name's lower case is added to `used`.
std::string unique(std::string_view name, std::set<std::string>& used);

// A document's own file name as one entry name, kept as it is but for what
// no ZIP entry or common file system takes (path separators, control
// characters, what Windows refuses, trailing points and spaces, leading
// points), each such character replaced by "-" (points and spaces dropped);
// past 200 bytes cut between two characters, extension kept. Never empty,
// "." or "..".
std::string safeFileName(const std::filesystem::path& source);

}  // namespace velbro::AccountantPackage
