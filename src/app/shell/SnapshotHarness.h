// SnapshotHarness: stages a window state from launch options and, in
// snapshot mode, writes a PNG of the chosen window and ends the process
// with status 0 (3 when there is nothing to capture). "--first FILE" adds a
// file as the first-run screen's first document and waits for its result
// before the capture. "--stage" leaves the
// application running in the staged state. "--layout" writes the chosen
// window's sizes and its splitters' column widths to standard error.
//
// All waits are timers on the GUI thread; the rest of the application runs
// in between. Threads: GUI thread only.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace velbro {

class AppModel;
class QuickExtractController;

class SnapshotHarness : public QObject {
  Q_OBJECT

 public:
  // The layout lines of a window: "window WxH contentMin WxH fitting WxH",
  // then one "split a | b" line per splitter.
  static std::string layoutLines(QWidget& window);

  // Starts the harness when the arguments ask for it (and returns null
  // otherwise). exit ends the application with a status.
  static SnapshotHarness* startIfRequested(const QStringList& arguments, QuickExtractController& quick,
                                           std::function<void(int)> exit, QObject* parent = nullptr);

 private:
  SnapshotHarness(QStringList arguments, bool staging, QString output, QuickExtractController& quick,
                  std::function<void(int)> exit, QObject* parent);

  bool has(const QString& flag) const { return arguments_.contains(flag); }
  std::optional<QString> value(const QString& option) const;
  void after(double seconds, std::function<void()> then);

  void applyOptions();
  void applyAfterSelect(AppModel& model);
  void confirmOpenFields(AppModel& model, std::string documentID);
  void finishOptions(AppModel& model);
  // Captures once the first-run document has its result, or `remaining`
  // seconds have passed.
  void waitForFirstDocument(AppModel& model, double remaining);
  void capture();
  QWidget* chooseWindow() const;

  QStringList arguments_;
  bool staging_;
  QString output_;
  QuickExtractController& quick_;
  std::function<void(int)> exit_;
};

}  // namespace velbro
