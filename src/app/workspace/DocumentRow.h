// One row of the document list as the user reads it: the format symbol,
// the four lines, the amount with its trusted currency, the badge and the
// accessibility texts, all derived from one library entry and the library
// state around it (flows, running jobs, duplicates, the locale).
//
// Plain values; make() reads only what it is given. GUI thread (the texts
// are QStrings for the painter).
#pragma once

#include "Persistence/Records.h"
#include "app/model/LibraryViews.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velbro {

class AppModel;

// What a row needs of the library besides its own entry.
struct DocumentRowContext {
  std::vector<Flow> flows;
  // The model's paths in progress, shared: the same set while none changed.
  std::shared_ptr<const std::set<std::string>> processing = std::make_shared<const std::set<std::string>>();
  std::int64_t pendingJobs = 0;
  // Shared: the same set while the entries stay.
  std::shared_ptr<const LibraryViews::IDSet> duplicates = std::make_shared<const LibraryViews::IDSet>();
  std::string localeName;
  // Added days as shown, by quarter hour: a list makes every row's texts
  // when it lays its rows out, and the local calendar is slow to ask.
  std::shared_ptr<std::unordered_map<std::int64_t, QString>> addedDays =
      std::make_shared<std::unordered_map<std::int64_t, QString>>();

  // `duplicates`: the set still holding, when the entries did not change
  // since it was read.
  static DocumentRowContext of(const AppModel& model,
                               std::shared_ptr<const LibraryViews::IDSet> duplicates = nullptr);
};

struct DocumentRow {
  // In the order of precedence: the first that applies is shown.
  // notProcessed: no result and no job running or waiting; never verified.
  enum class Badge { processing, unreadable, review, duplicate, verified, notProcessed };

  std::string symbol;  // the format's symbol name
  QString title;       // the effective vendor, else the file name
  QString subtitle;
  QString fileName;
  QString added;       // "Added <date> · <origin>"
  QString amount;      // "1,234.50 EUR", "1,234.50" or "—"
  bool hasResult = false;
  bool hasTotal = false;  // an effective total exists (even one that is no number)
  Badge badge = Badge::verified;
  int reviewCount = 0;

  static DocumentRow make(const LibraryEntry& entry, const DocumentRowContext& context);

  // "Processing…", the processing error, "number · date", else the file name.
  static QString subtitleOf(const LibraryEntry& entry, bool processing, const std::string& localeName);
  // The first flow with the source's id, "Quick Extract", else "Local document".
  static QString originOf(const LibraryEntry& entry, const std::vector<Flow>& flows);
  static QString amountOf(const LibraryEntry& entry, const std::string& localeName);
  static std::string symbolOf(const LibraryEntry& entry);

  // "3 to review" or "Duplicate"; empty for the badges drawn as a symbol.
  QString badgeText() const;
  // "Could not read" and "Verified" for the symbols; empty otherwise.
  QString badgeLabel() const;
  QString accessibilitySummary() const;
  QString accessibilityStatus() const;
};

}  // namespace velbro
