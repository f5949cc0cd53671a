// The text viewer: every section of a document under its label, the
// evidence of the field under review highlighted, a click on a value token
// opening the pick menu, the selection reported as a SourceSelection. The
// keyboard does the same with the source viewers' key map (SourceKeys.h):
// the caret moves and selects as in a read-only text view, by words as in
// the PDF view, and the Menu key or Shift+F10 opens the pick menu of the
// token at the caret (with the selection's item), else the context menu. A
// new evidence brings the caret to its start unless text is selected, and
// assistive technology hears the highlighted value in the text's
// description; it reads the text in the pieces the PDF view gives
// (SourceAccessible.h). Used for e-mails and e-invoices.
//
// The text is rebuilt only when the sections change, so redraws of the
// review screen keep the scroll position and the selection. GUI thread only.
#pragma once

#include "app/source/SourceViewer.h"
#include "app/source/TextSourceLayout.h"

#include <string>

class QMenu;
class QTextEdit;

namespace velbro {

class TextSourceView : public SourceViewer {
  Q_OBJECT

 public:
  explicit TextSourceView(QWidget* parent = nullptr);

  void setDocument(const std::filesystem::path& file, const DocumentText& text) override;
  void showEvidence(const std::optional<Evidence>& evidence) override;
  void setPicker(SourcePickHandler picker) override;

  const TextSourceLayout& layout() const { return layout_; }
  QTextEdit* editor() const;
  // The shown range highlighted now; none when nothing is.
  std::optional<std::pair<std::size_t, std::size_t>> highlighted() const { return highlighted_; }
  // What a single click at a shown offset does: the pick menu of the token
  // there (nullptr when there is none). The menu is the caller's.
  std::unique_ptr<QMenu> pickMenuAt(std::size_t shownOffset);
  // The context menu with the selection item added, as a right click shows it.
  std::unique_ptr<QMenu> contextMenu();
  // What the Menu key shows: the pick menu of the token where the selection
  // (or the caret) starts, topped by the selection's item; the context menu
  // when no token is there.
  std::unique_ptr<QMenu> keyboardMenu();
  // The selection last reported.
  const std::optional<SourceSelection>& selection() const { return selection_; }
  // The shown text as assistive technology reads it (line feeds between
  // paragraphs).
  const QString& readableText() const { return readable_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class Editor;
  void selectionChanged();
  // Section titles in the secondary colour of the view's palette now.
  void colourLabels();
  // Marks the evidence and brings it into view.
  void applyHighlight();
  // Marks it only, where the reader is (after a menu closes).
  void markHighlight();
  void scrollToHighlight();
  // Draws the outline around the highlight over the editor's viewport.
  void outlineHighlight();

  Editor* editor_ = nullptr;
  TextSourceLayout layout_;
  std::string signature_;
  bool built_ = false;
  std::optional<SourcePickHandler> picker_;
  std::optional<Evidence> evidence_;
  bool didHighlight_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> highlighted_;
  std::optional<SourceSelection> selection_;
  QString readable_;
};

}  // namespace velbro
