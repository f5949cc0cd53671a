// The naming pattern of one flow: a draft checked at every keystroke, the
// tokens a pattern may use, the problem with the draft or the path the
// newest reviewed document of the flow would get, and Reset and Apply.
// Only a valid draft that differs from the stored pattern is stored, as a
// changed copy of the flow handed to the model's updateFlow().
//
// The draft starts from the flow's pattern (the default pattern when it has
// none) and is never reset by a save or a new flow value. Borrows the
// model, which must outlive it. GUI thread only.
#pragma once

#include "Persistence/Records.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velbro {

class AppModel;

namespace FileNamer {
struct PatternProblem;
}

class NamingPatternField : public QWidget {
  Q_OBJECT

 public:
  NamingPatternField(AppModel& model, Flow flow, QWidget* parent = nullptr);

  // "Tokens: {date} {year} … A slash makes a folder."
  static QString tokenLine();
  // The message for a problem: "Enter a pattern." and so on.
  static QString message(const FileNamer::PatternProblem& problem);
  // The path the newest document of the flow that needs no more review
  // would get under `pattern`; none when no such document gives one.
  static std::optional<std::string> example(const AppModel& model, const Flow& flow, const std::string& pattern);

  // The flow as stored now; the draft stays as it is.
  void setFlow(Flow flow);
  const Flow& flow() const { return flow_; }

  QString draft() const;
  void setDraft(const QString& text);  // as typed
  // Stores the draft when it is valid and differs from the stored pattern.
  void save();
  void reset();

  // What is shown, for tests and captures.
  QString problemText() const;  // empty without a problem
  QString exampleText() const;  // empty without an example
  bool applyEnabled() const;
  QLineEdit* field() const { return field_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* resetButton() const { return reset_; }

 private:
  void follow();

  AppModel& model_;
  Flow flow_;
  QLineEdit* field_;
  QLabel* tokens_;
  QLabel* problem_;
  QLabel* example_;
  QPushButton* reset_;
  QPushButton* apply_;
};

}  // namespace velbro
