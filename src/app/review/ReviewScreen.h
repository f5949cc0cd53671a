// The review screen of one library document: the fields panel beside the
// document's own source, a finished banner once the last open field is
// settled (with the next document of the review queue) and the offer to
// learn a vendor template.
//
// One screen serves one document: the workspace makes a new screen for
// another document; the screen follows the model's refreshed entry of its
// own document, keeping the selection, the loaded source and the user's
// source selection. The screen reads the file again off the GUI thread, in
// a viewing worker process (DocumentViewing.h), keyed by its path and the
// stored content hash; a load overtaken by a new key, or finishing after the
// screen went away, changes nothing.
//
// Changes to the library go through the model, which must outlive the
// screen. GUI thread only.
#pragma once

#include "DocumentKit/LoadedDocument.h"
#include "Persistence/Records.h"
#include "app/ui/Platform.h"
#include "app/source/PickMenu.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QPushButton;
class QShortcut;
class QSplitter;
class QStackedWidget;

namespace velbro {

class AppModel;
class FieldsPanel;
class SourcePane;

namespace ui {
class SegmentedControl;
}

class ReviewScreen : public QWidget {
  Q_OBJECT

 public:
  // Reads a document's file; throws when it cannot (the text of the error
  // is shown). Called on a pool thread.
  using Loader = std::function<std::shared_ptr<const LoadedDocument>(const std::filesystem::path&)>;

  struct Options {
    Loader load;  // empty: the shared viewing pool, with OCR
    std::shared_ptr<ui::Desktop> desktop;
    std::shared_ptr<ui::Announcer> announcer;
    QString settingsFile{};  // empty: the user's settings file
  };

  // The width from which source and fields stand side by side.
  static constexpr int kSplitWidth = 780;

  ReviewScreen(AppModel& model, LibraryEntry entry, Options options, QWidget* parent = nullptr);
  ~ReviewScreen() override;

  // Selects the first field (the source is being read since the screen was
  // made). Called once, after the screen took its place (it consumes the
  // model's pending field).
  void begin();
  // Gives the keyboard to the fields list, on the selected field.
  void focusFields();
  // A refreshed entry of the same document.
  void setEntry(LibraryEntry entry);

  const std::string& documentID() const { return entry_.id(); }
  const LibraryEntry& entry() const { return entry_; }
  std::optional<FieldKey> selectedField() const { return selectedField_; }
  // Another field ends the source selection made for the one before: its
  // text is never set as another field's value unseen.
  void setSelectedField(std::optional<FieldKey> key);
  const std::optional<SourceSelection>& sourceSelection() const { return sourceSelection_; }
  std::shared_ptr<const DocumentText> text() const { return text_; }
  const std::optional<std::string>& sourceError() const { return sourceError_; }
  bool compact() const { return compact_; }
  bool showingSource() const { return showingSource_; }
  void setShowingSource(bool value);
  bool bannerShown() const;
  bool offerShown() const;
  // Why the document shows no values, where the reading says; empty else.
  QString noValuesReason() const;
  QString bannerText() const;
  QPushButton* bannerButton() const { return next_; }
  QPushButton* learnButton() const { return learn_; }
  // Reads of the file begun so far (tests): a document recognised before
  // and unchanged is shown without one.
  int loadsStarted() const { return loadsStarted_; }

  FieldsPanel* fieldsPanel() const { return fields_; }
  SourcePane* sourcePane() const { return source_; }
  // The operations handed to the source viewers.
  SourcePickHandler picker();
  // Saves the source selection as the field's value.
  bool useSelection(FieldKey key);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void dropSourceSelection();
  void startLoading();
  void finishLoading(std::uint64_t generation, std::shared_ptr<const LoadedDocument> loaded, std::string error);
  // Has the scans a little further on in the review queue recognised now.
  void recogniseAhead();
  void apply(FieldKey key, const std::string& value, const Evidence& evidence);
  void follow();
  std::string loadKey() const;

  AppModel& model_;
  Options options_;
  LibraryEntry entry_;
  FullLibraryEntry full_;  // entry_ with its whole result, read when entry_ is set
  std::optional<FieldKey> selectedField_;
  std::shared_ptr<const DocumentText> text_;
  std::optional<std::string> sourceError_;
  bool showingSource_ = false;
  std::optional<SourceSelection> sourceSelection_;
  // Ctrl+U where there is no selection to use for a field: says why not.
  QShortcut* useNothing_ = nullptr;
  bool hadOpenFields_ = false;
  bool compact_ = false;
  bool announced_ = false;
  // While an action of this screen saves, the selection rule waits for it.
  bool acting_ = false;
  bool followPending_ = false;

  std::string key_;
  std::uint64_t generation_ = 0;
  int loadsStarted_ = 0;
  // The file's size and last change when its load began.
  std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> loadingStamp_;
  // Shared with loads under way, which may end after the screen.
  std::shared_ptr<bool> alive_;

  QWidget* banner_;
  QLabel* bannerCount_;
  QPushButton* next_;
  QWidget* offer_;
  QLabel* offerText_;
  QWidget* reason_;  // why no value shows
  QLabel* reasonText_;
  QPushButton* learn_;
  QStackedWidget* main_;
  QWidget* extracting_;
  QWidget* review_;
  ui::SegmentedControl* panes_;
  QWidget* panesRow_;
  QSplitter* split_;
  SourcePane* source_;
  FieldsPanel* fields_;
};

}  // namespace velbro
