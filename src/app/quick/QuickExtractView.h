// QuickExtractView: the content of the Quick Extract panel. It takes one
// input (a dropped, pasted, chosen or newest downloaded file, a library
// document, or typed or pasted text), extracts it without touching the
// library, and shows the result to check, correct, copy, export or add to
// the library.
//
// The view is built once with the panel and keeps its state (query,
// result, corrections) for the application's life; hiding the panel keeps
// it. Corrections live here until the document is added to the library.
//
// Ownership: the view borrows the model, which outlives it; it shares the
// runner. Threads: GUI thread only; runs wait on the runner's thread and
// come back here.
#pragma once

#include "app/quick/QuickExtractLogic.h"
#include "app/ui/Platform.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velbro {

class AppModel;
class QuickResultScreen;
class QuickRunner;
class QuickStartScreen;
class ShortcutBar;

class QuickExtractView : public QWidget {
  Q_OBJECT

 public:
  // The view state; shared by the start screen, the result screen and the
  // field detail.
  struct State {
    std::optional<DocumentResult> result;             // none: the start screen
    std::optional<std::filesystem::path> sourceURL;   // file of the result; none for pasted text
    std::optional<QString> pastedText;                // text of a text run
    bool working = false;                             // a run is under way
    std::optional<std::string> error;                 // the panel's one error line
    bool targeted = false;                            // a drag with files is over the view
    QString query;
    int selection = 0;                                // highlighted start-screen row
    FieldKey field = FieldKey::totalAmount;           // selected on the result screen
    bool showActions = false;
    std::optional<std::string> copied;                // confirmation in the bottom bar
    quick::Corrections corrections;
    bool editing = false;
    QString draft;
    std::optional<std::string> editError;
  };

  // What the view needs of its surroundings; tests replace them.
  struct Hooks {
    // Hides or shows the panel as the hot key does (after adding to the library).
    std::function<void()> toggle = [] {};
    // The user's Downloads folder; none when there is none.
    std::function<std::optional<std::filesystem::path>()> downloadsFolder;
    // The folder of capture files; throws when the library location is unavailable.
    std::function<std::filesystem::path()> captureFolder;
  };

  QuickExtractView(AppModel& model, ui::Platform platform, std::shared_ptr<QuickRunner> runner, Hooks hooks,
                   QWidget* parent = nullptr);
  ~QuickExtractView() override;

  const State& state() const { return state_; }
  std::vector<quick::Row> rows() const;

  // ---- Inputs and runs ----
  void runFile(const std::filesystem::path& file);
  void runText(const QString& text);
  void paste();
  void choose();
  void runLatestDownload();
  void setQuery(const QString& query);
  void runSelectedRow();
  // A click on a start-screen row: selects it and runs it.
  void pressRow(int index, const quick::Row& row);
  // Moves the caret into the search field when no result is shown.
  void focusSearch();
  // Starts a worker for the current mode ahead of the first run.
  void warmUp();

  // ---- Result screen ----
  void back();
  void copy(bool json);
  void exportAs(const std::string& format);
  void addToLibrary(bool open);
  void toggleActions();
  // A row of the action panel: closes the panel and carries the action out.
  void pickAction(const std::function<void(QuickExtractView&)>& action);
  void selectField(FieldKey key);

  // ---- Field detail ----
  void accept();
  void chooseAlternative(const std::string& value);
  void beginEdit();
  void setDraft(const QString& draft) { state_.draft = draft; }
  void save();
  void cancelEdit();
  void undo();

 Q_SIGNALS:
  // A run has put its result on screen.
  void resultShown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The view switches between the start screen and the result screen, which
  // is built for each run's result and follows the state from then on.
  bool onResultScreen() const { return state_.result && !state_.working; }
  void reset();
  void finishRun(DocumentResult result);
  void refresh();
  void refreshBar();
  void runRow(const quick::Row& row);
  void activateWorkspace();
  // Tells assistive technology of a confirmation: the bar shows it, the
  // keys stay where they were.
  void tell(const std::string& text);
  // Tells of the value now stored for the selected field.
  void tellSaved();

  AppModel& model_;
  ui::Platform platform_;
  std::shared_ptr<QuickRunner> runner_;
  Hooks hooks_;
  State state_;

  QStackedWidget* pages_ = nullptr;
  QuickStartScreen* start_ = nullptr;
  QWidget* resultPage_ = nullptr;
  QVBoxLayout* resultLayout_ = nullptr;
  QuickResultScreen* resultContent_ = nullptr;
  // Runs finished, and the one the result screen was built for: the screen
  // follows the state of its own run in place.
  std::uint64_t runs_ = 0;
  std::uint64_t resultRun_ = 0;
  QLabel* errorLine_ = nullptr;
  ShortcutBar* bar_ = nullptr;
  QWidget* overlay_ = nullptr;
};

}  // namespace velbro
