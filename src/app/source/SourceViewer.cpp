/*
 * Picks the viewer for a document's format. PDFs get the installed factory's viewer, or a
 * PdfSourceViewer when no factory is installed; every other format gets a TextSourceView.
 */
#include "app/source/SourceViewer.h"

#include "app/source/PdfSourceViewer.h"
#include "app/source/TextSourceView.h"

namespace velbro {
namespace {

SourceViewerFactory& pdfFactory() {
  static SourceViewerFactory factory;
  return factory;
}

}  // namespace

void setPdfSourceViewerFactory(SourceViewerFactory factory) { pdfFactory() = std::move(factory); }

SourceViewer* makeSourceViewer(DocumentFormat format, QWidget* parent) {
  // An empty std::function tests false, which selects the default viewer.
  if (format == DocumentFormat::pdf) return pdfFactory() ? pdfFactory()(parent) : new PdfSourceViewer(parent);
  return new TextSourceView(parent);
}

}  // namespace velbro
