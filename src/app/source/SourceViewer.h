// A viewer of a document's own source on the review screen: the PDF page
// viewer for PDFs, the text viewer for every other document. The
// review screen's source pane makes one through makeSourceViewer() and
// drives it through this interface only.
//
// A viewer shows the whole document, highlights and scrolls to the evidence
// whenever it changes (no highlight for none), opens the pick menu
// (PickMenu::build) on a click on a value token, reports every change of the
// user's selection through the handler's `select`, and puts the selection
// item (PickMenu::addSelectionItem) at the top of its context menu.
//
// Ownership: the caller (a Qt parent) owns the viewer. GUI thread only.
#pragma once

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/Results.h"
#include "app/source/PickMenu.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

namespace velbro {

class SourceViewer : public QWidget {
 public:
  using QWidget::QWidget;

  // The document: its file (a PDF viewer reads it itself) and the sections
  // the review screen loaded from it, to which every pick, selection and
  // evidence refers. Called again only when the loaded text changed.
  virtual void setDocument(const std::filesystem::path& file, const DocumentText& text) = 0;
  // The file whose text is still being read: a viewer that reads the file
  // itself may start on it (setDocument() then comes with the same file).
  virtual void prepare(const std::filesystem::path&) {}
  // The evidence to highlight and scroll to; none clears the highlight.
  virtual void showEvidence(const std::optional<Evidence>& evidence) = 0;
  // Ends the user's selection, the caret staying where it is; reported
  // through the handler's `select` like any change of it.
  virtual void dropSelection() = 0;
  // The review screen's operations; replaced on every redraw of the screen.
  virtual void setPicker(SourcePickHandler picker) = 0;
};

using SourceViewerFactory = std::function<SourceViewer*(QWidget* parent)>;

// Installs the viewer for documents whose stored format is "pdf"; an empty
// factory restores the default, the PDF page viewer (PdfSourceViewer).
void setPdfSourceViewerFactory(SourceViewerFactory factory);
// A new viewer for a document of the given stored format.
SourceViewer* makeSourceViewer(DocumentFormat format, QWidget* parent);

}  // namespace velbro
