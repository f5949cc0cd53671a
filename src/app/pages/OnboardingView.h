// OnboardingView: the first-run screen, shown in the workspace's main area
// while the model's first run is in progress. It takes the user through one
// document in four states, each re-read from the model on every change:
// empty (the drop card), reading, failure (the document could not be read)
// and success (the first record with its next steps). The window takes the
// drops, in every state, and tells the screen while a drag is over it.
//
// The screen shows no panels itself: `chooseDocuments` and `chooseFolder`
// ask the window for its "Add Documents" and "Watch a Folder" panels.
//
// Threads: GUI thread only. The model must outlive the view.
#pragma once

#include "Persistence/Records.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velbro {

class AppModel;
class DropCard;
class RecordCard;

class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  enum class State { empty, reading, failure, success };

  OnboardingView(AppModel& model, std::function<void()> chooseDocuments, std::function<void()> chooseFolder,
                 QWidget* parent = nullptr);

  static State stateOf(const std::optional<LibraryEntry>& first);
  // Fields whose effective status is verified (a correction does not count).
  static int verifiedCount(const LibraryEntry& entry);
  // "7 fields verified, 2 to check before you use them." or "7 fields
  // extracted and verified against the document."
  static QString subtitle(const LibraryEntry& entry);
  // "Check 1 Field", "Check 3 Fields".
  static QString checkTitle(int count);

  State state() const { return state_; }
  // While files are dragged over the window; only the empty state shows it.
  void setTargeted(bool targeted);
  bool targeted() const;

  DropCard* dropCard() const { return dropCard_; }
  QLabel* readingLabel() const { return reading_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* tryAnotherButton() const { return tryAnother_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  RecordCard* recordCard() const { return card_; }
  QPushButton* checkButton() const { return check_; }
  QPushButton* watchButton() const { return watch_; }
  QPushButton* continueButton() const { return continue_; }

 private:
  QWidget* buildEmpty();
  QWidget* buildReading();
  QWidget* buildFailure();
  QWidget* buildSuccess();
  void follow();
  void tryAnother();
  void checkFields();
  void continueToData();

  AppModel& model_;
  std::function<void()> chooseDocuments_;
  std::function<void()> chooseFolder_;
  State state_ = State::empty;
  std::optional<std::string> firstID_;

  QWidget* pages_[4] = {};
  DropCard* dropCard_ = nullptr;
  QLabel* reading_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* tryAnother_ = nullptr;
  QLabel* subtitle_ = nullptr;
  RecordCard* card_ = nullptr;
  QPushButton* check_ = nullptr;
  QPushButton* watch_ = nullptr;
  QPushButton* continue_ = nullptr;
};

}  // namespace velbro
