/*
 * Turns an export format and the current time into a save request (proposed name, filter, message,
 * title) and hands it to the file dialogs. The dialog answers later through a callback, which
 * passes the chosen path to the model's export.
 */
#include "app/ui/ExportPanel.h"

#include "app/model/AppModel.h"

#include <QPointer>

namespace velbro::ExportPanel {

QString proposedName(const std::string& format, std::chrono::system_clock::time_point now) {
  // Flooring to days in system_clock's epoch gives the UTC calendar day: a moment just before
  // midnight UTC keeps that day's date whatever the local zone.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  return QStringLiteral("Velbro %1-%2-%3.%4")
      .arg(static_cast<int>(day.year()), 4, 10, QLatin1Char('0'))
      .arg(static_cast<unsigned>(day.month()), 2, 10, QLatin1Char('0'))
      .arg(static_cast<unsigned>(day.day()), 2, 10, QLatin1Char('0'))
      .arg(QString::fromStdString(format));
}

QString nameFilter(const std::string& format) {
  if (format == "xlsx") return QStringLiteral("Excel workbook (*.xlsx)");
  if (format == "json") return QStringLiteral("JSON (*.json)");
  return QStringLiteral("Comma-separated text (*.csv)");
}

QString title(const std::string& format) {
  if (format == "xlsx") return QStringLiteral("Export as Excel");
  if (format == "json") return QStringLiteral("Export as JSON");
  return QStringLiteral("Export as CSV");
}

void run(const std::string& format, std::vector<LibraryEntry> entries, AppModel& model, ui::FileDialogs& dialogs,
         QWidget* owner,
         std::chrono::system_clock::time_point now) {
  const ui::SaveRequest request{proposedName(format, now), nameFilter(format), QString::fromUtf8(kMessage), title(format)};
  QPointer<AppModel> alive(&model);
  // The entries move into the callback, which may run after run() returns. A cancelled panel
  // (empty optional) and a model deleted meanwhile (the QPointer is null) both end in nothing.
  dialogs.save(owner, request, [alive, format, entries = std::move(entries)](std::optional<std::filesystem::path> target) {
    if (!target || !alive) return;
    alive->exportEntries(entries, format, *target);
  });
}

}  // namespace velbro::ExportPanel
