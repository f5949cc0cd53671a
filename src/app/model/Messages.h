// Every sentence the application model shows the user, in one place.
// Texts are fixed; the builders add counts, names and error descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::Messages {

inline constexpr std::string_view kStoreOpenFailed = "The library database could not be opened: ";
inline constexpr std::string_view kLibraryReadOnly = "The library is read-only: nothing can be added or changed.";
inline constexpr std::string_view kLaterLaunchesUnreachable = "Files opened later cannot reach this window: ";
inline constexpr std::string_view kAutomationStartFailed = "Automation could not start: ";
inline constexpr std::string_view kRefreshFailed = "The library could not be refreshed: ";
inline constexpr std::string_view kDuplicateSuffix = " is already in your library; the earlier copy carries its review.";
inline constexpr std::string_view kOnlyCandidates = "Only PDF, EML and e-invoice XML files can be added.";
inline constexpr std::string_view kConfirmedNotSaved = "Added, but your confirmed values could not be saved: ";
inline constexpr std::string_view kShortcutUnavailable =
    "Quick Extract shortcut is unavailable. Choose another shortcut in Settings.";

inline constexpr std::string_view kEnterValue = "Enter a value before saving.";
inline constexpr std::string_view kLibraryUnavailableNotSaved = "The library is unavailable. Your change was not saved.";
inline constexpr std::string_view kLibraryUnavailable = "The library is unavailable.";
inline constexpr std::string_view kChangeNotSaved = "Change could not be saved: ";
inline constexpr std::string_view kRenamingFailed = "Change saved. Renaming failed: ";
inline constexpr std::string_view kDeliveryFailed = "Change saved. Delivery failed: ";
inline constexpr std::string_view kNotProcessed = "The document has not been processed yet.";
inline constexpr std::string_view kNoVendor = "Confirm or enter the vendor first; the template is keyed to it.";
inline constexpr std::string_view kTooFewFields = "Confirm at least two fields with labels in the document first.";
inline constexpr std::string_view kFlowNotSaved = "Automation could not be saved: ";
inline constexpr std::string_view kFlowNotWatched = "Automation saved, but the folder could not be watched: ";
inline constexpr std::string_view kFlowCheck = "Automation saved. Check its folder and delivery file: ";
inline constexpr std::string_view kExportFailed = "Export failed: ";
inline constexpr std::string_view kNotReextracted = "Nothing was re-extracted: ";
inline constexpr std::string_view kDocumentNotRemoved = "The document could not be removed: ";
inline constexpr std::string_view kFlowNotDeleted = "The automation could not be deleted: ";
inline constexpr std::string_view kTemplateNotDeleted = "The template could not be deleted: ";

inline std::string withDetail(std::string_view prefix, std::string_view detail) {
  std::string out(prefix);
  out += detail;
  return out;
}

inline std::string plural(std::int64_t count, std::string_view noun) {
  std::string out = std::to_string(count);
  out += ' ';
  out += noun;
  if (count != 1) out += 's';
  return out;
}

// "a.pdf, b.pdf, c.pdf, d.pdf, e.pdf and 26 more": all of them when one
// more would only trade a name for "and 1 more".
inline std::string namedFiles(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 5;
  const std::size_t shown = names.size() <= kNamed + 1 ? names.size() : kNamed;
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += i + 1 == shown && shown == names.size() ? " and " : ", ";
    out += names[i];
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

// "31 files could not be added: the disk is full. a.pdf, b.pdf, c.pdf,
// d.pdf, e.pdf and 26 more."
inline std::string notAdded(std::string_view reason, const std::vector<std::string>& names) {
  std::string out = names.size() == 1 ? std::string("1 file") : std::to_string(names.size()) + " files";
  out += " could not be added: ";
  out += reason;
  out += ". " + namedFiles(names) + ".";
  return out;
}

// Library rows that do not decode (a cell edited by hand), left out of what
// is shown: "Not shown, as the library could not read them: row does not
// decode: documents.addedAt (a.pdf)."
inline std::string rowsLeftOut(const std::vector<std::string>& rows) {
  return "Not shown, as the library could not read them: " + namedFiles(rows) + ".";
}

// Documents left out of a re-extraction because their files are gone.
inline std::string notReextracted(const std::vector<std::string>& names) {
  std::string out = names.size() == 1
                        ? std::string("1 document was not re-extracted: its file is no longer at its path. Its values are kept: ")
                        : std::to_string(names.size()) +
                              " documents were not re-extracted: their files are no longer at their paths. Their values are kept: ";
  out += namedFiles(names) + ".";
  return out;
}

// A delivery file another flow already writes.
inline std::string deliveryFileTaken(std::string_view otherFlow) {
  return "The flow \u201C" + std::string(otherFlow) + "\u201D already delivers to this file. Choose another file.";
}

// "This cannot be read as due date."
inline std::string cannotRead(std::string_view title) {
  std::string lower(title);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "This cannot be read as " + lower + ".";
}

// "inv-7.pdf could not be saved: database or disk is full"
inline std::string notSaved(std::string_view fileName, std::string_view reason) {
  return std::string(fileName) + " could not be saved: " + std::string(reason);
}

// "inv-7.pdf is already in your library; ..."
inline std::string duplicate(std::string_view fileName) { return withDetail(fileName, kDuplicateSuffix); }

inline std::string exported(std::int64_t count, std::string_view fileName) {
  return "Exported " + plural(count, "record") + " to " + std::string(fileName) + ".";
}

// A burst of finished documents: "12 documents processed, 3 need review";
// those that failed are part of the count and said apart.
inline std::string processed(std::int64_t count, std::int64_t needReview, std::int64_t failed) {
  std::string out = plural(count, "document") + " processed";
  if (needReview > 0) out += ", " + std::to_string(needReview) + (needReview == 1 ? " needs" : " need") + " review";
  if (failed > 0) out += ", " + std::to_string(failed) + " could not be read";
  return out;
}

inline std::string filed(std::int64_t count, std::string_view flowName) {
  return "Renamed and filed " + plural(count, "confirmed document") + " in " + std::string(flowName) + ".";
}

inline std::string templateLearned(std::string_view vendor, std::string_view titles) {
  return "Template for " + std::string(vendor) + " learned: " + std::string(titles) + ".";
}

}  // namespace velbro::Messages
