/*
 * Computes what the Quick Extract panel shows, without touching widgets. rows builds the start
 * screen from three fixed source rows, then up to four recent or eight matching library entries,
 * then a text row for a non-blank query. It finally drops source rows whose titles don't contain
 * that query. The result-screen helpers each read a DocumentResult together with the panel's
 * Corrections map, where a correction overrides the extracted value. Only latestDownload and
 * writeCapture touch the file system; the rest derive their values from their arguments alone.
 */
#include "app/quick/QuickExtractLogic.h"

#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/IncomingFiles.h"
#include "ExportEngine/JSONWriter.h"
#include "VelbroCore/Decimal.h"
#include "app/model/Display.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <array>
#include <system_error>

namespace velbro::quick {
namespace {

// Recent documents on an empty query, matches on a typed one.
constexpr std::size_t kRecentRows = 4;
// A typed query shows up to eight documents; an empty one shows up to four.
constexpr std::size_t kMatchingRows = 8;

// Pasted text is stored as a plain-text e-mail message under this header. The static_assert pins
// its size to the 117 bytes documented for captureBytes.
constexpr std::string_view kCaptureHeader =
    "Subject: Pasted text\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n";
static_assert(kCaptureHeader.size() == 117);

// A fresh name colliding with an existing capture is astronomically rare;
// a few tries keep even that from replacing the user's file.
constexpr int kCaptureNameTries = 4;

// Trims only spaces and tabs. For example, "  acme\t" becomes "acme". All-blank input gives an
// empty string, which rows treats as no query.
std::string trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The title joins the effective vendor and document number with a middle dot, or shows only the
// one that is present. It falls back to the file name when neither has a value. An entry with open
// review items is orange with "N to review". Otherwise it is green, showing the formatted total
// plus the trusted currency when the total parses as a Decimal, and an em dash when it doesn't.
Row documentRow(const LibraryEntry& entry, bool searching, std::string_view localeName) {
  Row row;
  row.id = entry.id();
  row.section = searching ? "Documents" : "Recent";
  row.icon = "doc.text";
  row.action = Row::Action::document;
  row.file = entry.document.path;

  std::string title;
  for (FieldKey key : {FieldKey::vendorName, FieldKey::documentNumber}) {
    const auto value = LibraryViews::effective(entry, key).value;
    if (!value) continue;
    if (!title.empty()) title += " \u00B7 ";
    title += *value;
  }
  row.title = title.empty() ? entry.document.fileName : title;

  if (const int open = LibraryViews::reviewCount(entry); open > 0) {
    row.status = Row::Status::orange;
    row.detail = std::to_string(open) + " to review";
    return row;
  }
  row.status = Row::Status::green;
  row.detail = "\u2014";
  const auto total = LibraryViews::effective(entry, FieldKey::totalAmount).value;
  if (total && Decimal::parse(*total)) {
    row.detail = Display::value(*total, FieldKey::totalAmount, localeName);
    if (const auto currency = LibraryViews::trustedCurrency(entry)) row.detail += " " + *currency;
  }
  return row;
}

}  // namespace

// The three source rows come first, so their positions stay fixed while no query is typed.
std::vector<Row> rows(std::string_view query, std::span<const LibraryEntry> entries, std::string_view localeName) {
  std::vector<Row> out = {
      {"paste", "Sources", "doc.on.clipboard", "Paste from Clipboard", "Text, or a copied PDF, EML or XML file", "⌘V",
       Row::Status::none, Row::Action::paste},
      {"download", "Sources", "arrow.down.circle", "Latest Download", "Newest PDF, EML or e-invoice in Downloads", "⌘D",
       Row::Status::none, Row::Action::download},
      {"choose", "Sources", "folder", "Choose File…", "PDF, EML or e-invoice XML", "⌘O", Row::Status::none,
       Row::Action::choose},
  };
  const std::string q = trimSpacesAndTabs(query);
  const bool searching = !q.empty();
  const std::size_t limit = searching ? kMatchingRows : kRecentRows;
  std::size_t taken = 0;
  // Entries are taken in the span's order until the limit is reached. Entries that don't match
  // don't count toward it.
  for (const LibraryEntry& entry : entries) {
    if (taken == limit) break;
    if (searching && !LibraryViews::matches(entry, q)) continue;
    out.push_back(documentRow(entry, searching, localeName));
    ++taken;
  }
  if (!searching) return out;

  // The text row's title is fixed, and both its detail and its text carry the trimmed query.
  Row text{"text", "Text", "text.alignleft", "Extract This Text", q, "↵", Row::Status::none, Row::Action::text};
  text.text = q;
  out.push_back(std::move(text));
  // Runs after the text row is added but only tests "Sources" rows. It compares forms folded by
  // searchFolded, so a query such as "Latest" keeps only "Latest Download". A query found in no
  // source title removes all three source rows.
  const std::u16string folded = LibraryViews::searchFolded(q);
  std::erase_if(out, [&](const Row& row) {
    if (row.section != "Sources") return false;
    return LibraryViews::searchFolded(row.title).find(folded) == std::u16string::npos;
  });
  return out;
}

// Down stops at the last row, and with no rows it stays at 0. For example, 2 of 3 rows stays at 2,
// while 0 of 0 rows gives min(1, 0) = 0. Up stops at 0.
int selectionDown(int selection, int rowCount) { return std::min(selection + 1, std::max(rowCount - 1, 0)); }

int selectionUp(int selection) { return std::max(selection - 1, 0); }

bool hasLineBreak(std::u16string_view text) {
  // u'\n' to u'\r' covers code points 10 to 13.
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
  });
}

// A listing error, at the start or while advancing, returns none even if a candidate was already
// found. A file whose time can't be read counts as oldest, but it is still returned when it is the
// only candidate. The strict > keeps the first-listed file among equal times.
std::optional<std::filesystem::path> latestDownload(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::optional<std::filesystem::path> newest;
  auto newestTime = std::filesystem::file_time_type::min();
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    const std::filesystem::path file = it->path();
    // A folder named "x.pdf" is no document.
    std::error_code kindError;
    if (!it->is_regular_file(kindError) || !IncomingFiles::isCandidate(file)) continue;
    std::error_code timeError;
    auto time = std::filesystem::last_write_time(file, timeError);
    if (timeError) time = std::filesystem::file_time_type::min();
    if (!newest || time > newestTime) {
      newest = file;
      newestTime = time;
    }
  }
  return newest;
}

// A missing field without a correction gives a default-constructed Effective.
LibraryViews::Effective effective(const FieldResult& field, const Corrections& corrections) {
  if (auto c = corrections.find(field.field); c != corrections.end()) {
    return {c->second, ExportRecord::Status::corrected};
  }
  switch (field.status) {
    case FieldStatus::verified: return {field.value, ExportRecord::Status::verified};
    case FieldStatus::needsReview: return {field.value, ExportRecord::Status::needsReview};
    case FieldStatus::missing: break;
  }
  return {};
}

std::vector<FieldResult> visibleFields(const DocumentResult& result) {
  std::vector<FieldResult> out;
  for (const FieldResult& f : result.fields) {
    // Keeps every field that isn't missing, plus the missing ones for which requiresAttention is
    // true.
    if (f.status != FieldStatus::missing || f.requiresAttention()) out.push_back(f);
  }
  return out;
}

// confirmed counts every correction, even one on a field that was already verified. A field
// needing attention leaves toReview once it is corrected. For example, 7 verified fields and 2
// needing attention, with 1 of those 2 corrected, give 7 verified, 1 confirmed and 1 to review.
Counts counts(const DocumentResult& result, const Corrections& corrections) {
  Counts c;
  c.confirmed = static_cast<std::int64_t>(corrections.size());
  for (const FieldResult& f : result.fields) {
    if (f.status == FieldStatus::verified) ++c.verified;
    if (f.requiresAttention() && !corrections.contains(f.field)) ++c.toReview;
  }
  return c;
}

// The confirmed part appears only when at least one correction exists.
std::string summary(const Counts& counts) {
  std::string text = std::to_string(counts.verified) + " verified \u00B7 ";
  if (counts.confirmed > 0) text += std::to_string(counts.confirmed) + " confirmed \u00B7 ";
  return text + std::to_string(counts.toReview) + " to review";
}

// For example, if the visible fields are vendor (verified), total (verified) and date (needs
// review), date is chosen. Without the date field the total is chosen. With nothing visible the
// total is still returned.
FieldKey initialField(const DocumentResult& result) {
  const auto visible = visibleFields(result);
  for (const FieldResult& f : visible) {
    if (f.status == FieldStatus::needsReview) return f.field;
  }
  for (const FieldResult& f : visible) {
    if (f.field == FieldKey::totalAmount) return f.field;
  }
  return visible.empty() ? FieldKey::totalAmount : visible.front().field;
}

// Both forms come from the same ExportRecord, so a correction replaces the extracted value in
// either.
std::string copyText(const DocumentResult& result, const Corrections& corrections, bool json) {
  const std::array<ExportRecord, 1> records = {ExportRecord::fromResult(result, corrections)};
  if (json) return JSONWriter::data(records);
  std::string row;
  // One cell per kAllFieldKeys entry, with a tab before every key but the first. A key without a
  // value leaves an empty cell, so the columns stay aligned.
  for (FieldKey key : kAllFieldKeys) {
    if (key != kAllFieldKeys.front()) row += '\t';
    if (const auto* field = records[0].field(key); field && field->value) row += *field->value;
  }
  return row;
}

std::string captureBytes(std::string_view text) {
  std::string bytes(kCaptureHeader);
  bytes += text;
  return bytes;
}

// A directory creation error is thrown before any name is tried. Each try uses the first eight
// characters of a fresh uppercased UUID. Only a file_exists error moves on to the next name; any
// other write error is thrown at once. After four collisions the function gives up.
std::filesystem::path writeCapture(const std::filesystem::path& folder, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw CaptureError(error.message());
  const std::string bytes = captureBytes(text);
  for (int attempt = 0; attempt < kCaptureNameTries; ++attempt) {
    const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const std::filesystem::path file = folder / ("Pasted text " + code.toStdString() + ".eml");
    try {
      // Whole and synced, or not there at all; never over another file.
      FileOperations::writeNew(file, bytes);
      return file;
    } catch (const std::filesystem::filesystem_error& e) {
      if (e.code() != std::errc::file_exists) throw CaptureError(FileOperations::describe(e));
    }
  }
  throw CaptureError("no free file name in " + folder.string());
}

}  // namespace velbro::quick
