// The library workspace: the application's main window. It shows, from the
// model's state, the start-up failure screen, the first-run screen, the Data
// view or the document view; owns the window-level actions (adding documents
// by toolbar, panel, drop or request; choosing a folder to watch; the
// inspector column and its stored toggle; the palette overlay; the banner;
// the accountant package sheet; the shortcut bar) and changes the library
// only through the model.
//
// The window borrows the model, which must outlive it. Closing hides it; it
// stays alive for every path that reopens the workspace. GUI thread only.
#pragma once

#include "app/model/AppSettings.h"
#include "app/ui/Platform.h"
#include "app/workspace/WorkspaceContent.h"

#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace velbro {

class AppModel;
class CommandPalette;
class MessageBanner;
class ShortcutBar;
class Sidebar;

namespace ui {
class ContentUnavailable;
}

class WorkspaceWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The names of the two requests menu commands send to this window.
  static constexpr const char* kShowPalette = "velbro.showPalette";
  static constexpr const char* kOpen = "velbro.open";

  struct Options {
    ui::Platform platform = ui::Platform::system();
    QString settingsFile{};  // empty: the user's settings file
    std::chrono::milliseconds bannerDuration = std::chrono::seconds(4);
    // The palette's Quick Extract and Settings commands; empty does nothing.
    std::function<void()> quickExtract{};
    std::function<void()> openSettings{};
    std::chrono::milliseconds bannerTransition = std::chrono::milliseconds(250);
  };

  WorkspaceWindow(AppModel& model, Options options);
  ~WorkspaceWindow() override;

  WorkspaceContent content() const { return content_; }
  bool importing() const { return importing_; }
  bool choosingFolder() const { return choosingFolder_; }
  bool dropTargeted() const { return dropTargeted_; }
  bool inspectorShown() const { return inspectorShown_; }

  // true opens the matching panel unless it is already open; false does nothing.
  void setImporting(bool value);
  void setChoosingFolder(bool value);
  void setInspectorShown(bool value);

  // The widgets tests and captures look at.
  QToolBar* toolbar() const { return toolbar_; }
  QAction* searchAction() const { return searchAction_; }
  QAction* addDocumentsAction() const { return addAction_; }
  QAction* inspectorAction() const { return inspectorAction_; }
  Sidebar* sidebar() const { return sidebar_; }
  MessageBanner* banner() const { return banner_; }
  // The strip above the content with the notices that stay: the library's
  // (read-only) and the message kept until dismissed, with its button.
  QLabel* libraryNotice() const { return libraryNotice_; }
  QLabel* stickyNotice() const { return stickyNotice_; }
  QPushButton* dismissButton() const { return dismissButton_; }
  ShortcutBar* shortcutBar() const { return shortcutBar_; }
  // The widget that shows the current content (a named page or placeholder).
  QWidget* contentWidget() const;
  QWidget* paletteLayer() const { return paletteLayer_; }
  // The open palette; none while it is closed.
  CommandPalette* palette() const { return palette_; }
  QWidget* dropOverlay() const { return dropOverlay_; }
  QWidget* inspectorColumn() const;

 public Q_SLOTS:
  // Requests by name: kShowPalette opens the palette (never toggles), kOpen
  // asks for the Add Documents panel.
  void request(const QString& name);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Pages;
  void build();
  void follow();
  void placeOverlays();
  void setDropTargeted(bool value);
  void chooseDocuments();
  void chooseFolder();
  void followSheet();
  void followPalette();
  // Back from the review to the view it was opened from, with the keyboard
  // on the reviewed document's row.
  void leaveReview();

  AppModel& model_;
  ui::Platform platform_;
  AppSettings settings_;
  QString settingsFile_;
  bool importing_ = false;
  bool choosingFolder_ = false;
  bool dropTargeted_ = false;
  bool inspectorShown_ = true;
  WorkspaceContent content_ = WorkspaceContent::documentList;
  std::function<void()> quickExtract_;
  std::function<void()> openSettings_;

  std::unique_ptr<Pages> pages_;
  QToolBar* toolbar_ = nullptr;
  QAction* searchAction_ = nullptr;
  QAction* addAction_ = nullptr;
  QAction* inspectorAction_ = nullptr;
  Sidebar* sidebar_ = nullptr;
  ShortcutBar* shortcutBar_ = nullptr;
  MessageBanner* banner_ = nullptr;
  QLabel* libraryNotice_ = nullptr;
  QWidget* stickyRow_ = nullptr;
  QLabel* stickyNotice_ = nullptr;
  QPushButton* dismissButton_ = nullptr;
  QWidget* dropOverlay_ = nullptr;
  QWidget* paletteLayer_ = nullptr;
  CommandPalette* palette_ = nullptr;
  QPointer<QWidget> focusBeforePalette_;
  QDialog* sheet_ = nullptr;
};

}  // namespace velbro
