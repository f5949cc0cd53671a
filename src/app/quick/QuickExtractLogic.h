// What the Quick Extract panel shows and hands out, as pure functions of its
// state: the start screen's rows, the result screen's fields, counts and
// first selection, the clipboard texts, the newest download and the capture
// file that stands for pasted text in the library.
//
// No Qt widgets and no shared state; every function may run on any thread
// except where it says it touches the file system.
#pragma once

#include "Persistence/Records.h"
#include "VelbroCore/Results.h"
#include "app/model/LibraryViews.h"

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::quick {

using Corrections = std::map<FieldKey, std::string>;

// One selectable line of the start screen.
struct Row {
  enum class Action { paste, download, choose, text, document };
  enum class Status { none, orange, green };

  std::string id;  // "paste", "download", "choose", "text" or a document id
  std::string section;
  std::string icon;
  std::string title;
  std::string detail;
  std::optional<std::string> shortcut;
  Status status = Status::none;
  Action action = Action::paste;
  std::filesystem::path file{};  // a library document's stored path
  std::string text{};            // the text row's query, as typed
};

// The three sources, then the library's recent or matching documents, then
// (for a query that is not blank) the text row; see the start screen.
std::vector<Row> rows(std::string_view query, std::span<const LibraryEntry> entries, std::string_view localeName);

// The highlighted row after Down and Up, kept inside the list.
int selectionDown(int selection, int rowCount);
int selectionUp(int selection);

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
bool hasLineBreak(std::u16string_view text);

// The newest candidate file (PDF, EML, e-invoice XML) directly inside the
// folder by modification time, the first listed among equal times; none for
// a folder that cannot be listed. Reads the file system.
std::optional<std::filesystem::path> latestDownload(const std::filesystem::path& folder);

// A correction wins; otherwise the extracted value and status.
LibraryViews::Effective effective(const FieldResult& field, const Corrections& corrections);

// Fields with a value under any status, and missing core fields.
std::vector<FieldResult> visibleFields(const DocumentResult& result);

struct Counts {
  std::int64_t verified = 0;   // extracted as verified; a confirmation does not change it
  std::int64_t confirmed = 0;  // corrections made in the panel
  std::int64_t toReview = 0;   // needing attention without a correction
  friend bool operator==(const Counts&, const Counts&) = default;
};
Counts counts(const DocumentResult& result, const Corrections& corrections);
// "7 verified · 2 to review", "7 verified · 1 confirmed · 1 to review".
std::string summary(const Counts& counts);

// The first visible field under review, else the total when visible, else
// the first visible field, else the total.
FieldKey initialField(const DocumentResult& result);

// The one record with the panel's corrections: a JSON array of one object,
// or the ten values in field order joined by tabs (no line end).
std::string copyText(const DocumentResult& result, const Corrections& corrections, bool json);

// The capture file of pasted text: a fixed 117-byte e-mail header, then the
// text unchanged.
std::string captureBytes(std::string_view text);
// Writes a new "Pasted text XXXXXXXX.eml" into `folder` (created when
// missing) whole and synced, so a failed write (a full disk) leaves no
// partial file and never replaces an existing one. Throws CaptureError with
// the system's reason.
std::filesystem::path writeCapture(const std::filesystem::path& folder, std::string_view text);

class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velbro::quick
