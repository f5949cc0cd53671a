// The window-modal sheet that hands one month of documents to the user's
// accountant: it picks the month, shows how many documents it holds, their
// totals per currency and what still needs attention, and saves the month's
// package as a ZIP or writes it to the package cache and attaches it to a new
// e-mail (showing it in the file manager when no mail client takes it).
//
// The sheet borrows the model and the settings, which outlive it; what it
// shows follows the model's library while it is open. Each package is built
// and written on the global thread pool from values copied on the GUI thread.
// Closing the sheet cancels nothing: the file, the export-history row and the
// model's message still follow; only the sheet's own state (its buttons, its
// problem line, closing it) is left alone once the sheet is gone.
// GUI thread only.
#pragma once

#include "ExportEngine/AccountantPackage.h"
#include "app/ui/Platform.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace velbro {

class AppModel;
class AppSettings;

// Without meta-object code (moc cannot read the package header; the sheet
// has no signals of its own): found by its object name.
class AccountantPackageSheet : public QDialog {
 public:
  static constexpr const char* kObjectName = "AccountantPackageSheet";

  using Period = AccountantPackage::Period;
  using Day = AccountantPackage::Day;
  // Builds one month's package; runs on a pool thread.
  using Build = std::function<AccountantPackage::Output(const AccountantPackage::Selection&, const Period&,
                                                        const CSVFormat&, const std::string& taxName)>;

  struct Options {
    ui::Platform platform = ui::Platform::system();
    std::function<Day()> today = [] { return Day::local(std::time(nullptr)); };
    Build build = defaultBuild;
  };

  AccountantPackageSheet(AppModel& model, AppSettings& settings, Options options, QWidget* parent = nullptr);
  ~AccountantPackageSheet() override;

  // The month title in the locale: "March 2025".
  static QString title(const Period& period, std::string_view localeName);
  // The picker's months: the month of today and the twelve before, newest first.
  static std::vector<Period> months(const Day& today);
  // The package of the month with its table as an XLSX workbook, reading the
  // documents' files from the local disk.
  static AccountantPackage::Output defaultBuild(const AccountantPackage::Selection& selection, const Period& period,
                                                const CSVFormat& csv, const std::string& taxName);

  const Period& period() const { return period_; }
  void setPeriod(const Period& period);
  bool working() const { return working_; }
  const std::optional<QString>& problem() const { return problem_; }

  // "Save ZIP…": asks for the target, then builds and writes the package.
  void save();
  // "Create Email": stores the address, builds the package into the cache
  // and hands it to the mail client.
  void mail();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Job;
  // Runs on the GUI thread while the model lives: the written file, or the
  // failure's description.
  using Finished = std::function<void(AppModel& model, const std::filesystem::path& written,
                                      const std::string& summary, const std::string& error)>;

  void layOut();
  void refresh();
  void fillMonthBox();
  void fillMonthContent();
  void fitToScreen();
  void setWorking(bool value);
  void setProblem(QString text);
  Job job() const;
  // Builds and writes the package off the GUI thread; `finished` runs while
  // the model lives, and the sheet's own state is touched only while `self` is.
  static void run(QPointer<AccountantPackageSheet> self, AppModel& model, Job job, Finished finished);
  // A failed history row is ignored: the package is written.
  static void logExport(AppModel& model, const std::filesystem::path& written, std::int64_t count);

  AppModel& model_;
  AppSettings& settings_;
  Options options_;
  const Day today_;
  const std::vector<Period> months_;
  Period period_;
  bool offered_ = false;
  bool working_ = false;
  std::optional<QString> problem_;
  AccountantPackage::Selection selection_;

  QComboBox* monthPicker_ = nullptr;
  QScrollArea* monthScroll_ = nullptr;
  QGroupBox* monthBox_ = nullptr;
  QWidget* monthContent_ = nullptr;
  QWidget* reviewRow_ = nullptr;
  QLabel* reviewNote_ = nullptr;
  QWidget* undatedRow_ = nullptr;
  QLabel* undatedNote_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* problemLine_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* mailButton_ = nullptr;
};

}  // namespace velbro
