// The source half of the review screen: a line on why the selected field
// has no place to show, above the source in one of its states: not
// processed, unavailable, loading, or a viewer (the PDF viewer for a stored
// format "pdf" when one is installed, else the text viewer).
//
// Stateless apart from its widgets: the review screen hands in everything
// through update(). GUI thread only.
#pragma once

#include "Persistence/Records.h"
#include "app/source/PickMenu.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QStackedWidget;

namespace velbro {

class SourceViewer;

namespace ui {
class ContentUnavailable;
}

class SourcePane : public QWidget {
  Q_OBJECT

 public:
  enum class State { notProcessed, unavailable, loading, viewer };

  struct Inputs {
    FullLibraryEntry entry;
    DocumentResult result{.ai = AIRunInfo("unavailable")};
    std::optional<FieldKey> selectedField;
    std::shared_ptr<const DocumentText> text;  // none while loading or after a failure
    std::optional<std::string> sourceError;
    SourcePickHandler picker;
  };

  // `reveal` shows the document's file in the file manager.
  SourcePane(std::function<void(const std::filesystem::path&)> reveal, QWidget* parent = nullptr);

  void update(Inputs inputs);

  State state() const { return state_; }
  // Empty when no evidence line is shown.
  QString evidenceLine() const;
  QString message() const;  // the description of the unavailable states
  SourceViewer* viewer() const { return viewer_; }

 private:
  std::function<void(const std::filesystem::path&)> reveal_;
  std::filesystem::path file_;
  State state_ = State::loading;
  QWidget* line_;
  QLabel* lineText_;
  QLabel* lineSymbol_;  // beside a line that tells of no evidence
  QStackedWidget* stack_;
  QWidget* showOriginal_;  // the pane's place in the Tab order
  ui::ContentUnavailable* notProcessed_;
  ui::ContentUnavailable* unavailable_;
  QWidget* loading_;
  SourceViewer* viewer_ = nullptr;
  std::optional<DocumentFormat> viewerFormat_;
  std::shared_ptr<const DocumentText> shownText_;
};

}  // namespace velbro
