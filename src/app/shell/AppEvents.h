// AppEvents: the application-wide requests that the shell's commands, the
// snapshot harness and the Quick Extract controller send to the windows
// that answer them (open documents, show the command palette, open
// Settings, focus the Quick Extract search field).
//
// Threads: GUI thread only. instance() is created on first use and lives
// for the process.
#pragma once

#include <QObject>

namespace velbro {

class AppEvents : public QObject {
  Q_OBJECT

 public:
  static AppEvents& instance();

 Q_SIGNALS:
  void openDocumentsRequested();
  void showPaletteRequested();
  void openSettingsRequested();
  void quickFocusRequested();

 private:
  AppEvents() = default;
};

}  // namespace velbro
