// The save panel of an export: proposes "Velbro <UTC date>.<format>" with
// one content type, then hands the confirmed target to the model's export,
// which writes the file and reports through its message. Keeps nothing
// between calls. GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include "Persistence/Records.h"

#include <QString>

#include <chrono>
#include <string>
#include <vector>

namespace velbro {

class AppModel;

namespace ExportPanel {

inline constexpr const char* kMessage = "Fields that need review are exported with their status.";

// "Velbro 2026-03-05.csv": the date is the UTC calendar date of `now`.
QString proposedName(const std::string& format, std::chrono::system_clock::time_point now);
// xlsx, json, or comma-separated text for any other format.
QString nameFilter(const std::string& format);
// The save dialog's title: "Export as Excel", "Export as JSON", "Export as CSV".
QString title(const std::string& format);

// Returns at once; a cancelled panel does nothing. The panel belongs to
// `owner`'s window.
void run(const std::string& format, std::vector<LibraryEntry> entries, AppModel& model, ui::FileDialogs& dialogs,
         QWidget* owner,
         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace ExportPanel
}  // namespace velbro
