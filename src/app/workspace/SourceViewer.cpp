/*
 * Chooses and builds the viewer for a document's source by format. Any format other than PDF is
 * shown by TextSourceView. For PDF, a factory installed through setPdfSourceViewerFactory is used
 * when set, otherwise the built-in PdfSourceViewer. PdfSourceViewer wraps PdfSourceView and routes
 * its picks, selections and context-menu additions to the SourcePickHandler given by setPicker.
 */
#include "app/workspace/SourceViewer.h"

#include "app/workspace/PdfSourceView.h"
#include "app/workspace/TextSourceView.h"

#include <QMenu>
#include <QVBoxLayout>

namespace velbro {
namespace {

// A function-local static, so setPdfSourceViewerFactory and makeSourceViewer share one factory
// from first use; an empty factory means the built-in viewer.
SourceViewerFactory& pdfFactory() {
  static SourceViewerFactory factory;
  return factory;
}

std::optional<SourceSelection> selectionOf(const std::optional<Evidence>& evidence) {
  if (!evidence) return std::nullopt;
  return SourceSelection{*evidence};
}

// The page viewer behind the review screen's viewer interface: its picks
// open the pick menu, its selections and context menu go through the
// screen's operations.
class PdfSourceViewer : public SourceViewer {
 public:
  explicit PdfSourceViewer(QWidget* parent) : SourceViewer(parent), view_(new PdfSourceView) {
    setObjectName(QStringLiteral("PdfSourceView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(view_);
    // Each callback reads picker_ when it fires rather than copying it here, so a picker set after
    // construction is the one used.
    view_->setPickCallback([this](const PdfSourceView::PickRequest& request) {
      PickMenu::build(picker_, request.pick, request.evidence)->exec(request.globalPosition);
    });
    view_->setSelectionCallback([this](const std::optional<Evidence>& evidence) {
      if (picker_.select) picker_.select(selectionOf(evidence));
    });
    view_->setMenuHook([this](QMenu& menu, const std::optional<Evidence>& selection) {
      PickMenu::addSelectionItem(picker_, selectionOf(selection), menu);
    });
  }

  void setDocument(const std::filesystem::path& file, const DocumentText& text) override {
    view_->setDocument(file, text.sections);
  }
  void showEvidence(const std::optional<Evidence>& evidence) override { view_->showEvidence(evidence); }
  void setPicker(SourcePickHandler picker) override { picker_ = std::move(picker); }

 private:
  PdfSourceView* view_;
  SourcePickHandler picker_;
};

}  // namespace

void setPdfSourceViewerFactory(SourceViewerFactory factory) { pdfFactory() = std::move(factory); }

SourceViewer* makeSourceViewer(DocumentFormat format, QWidget* parent) {
  // The factory is consulted only for pdf; every other format goes straight to the text view.
  if (format != DocumentFormat::pdf) return new TextSourceView(parent);
  if (pdfFactory()) return pdfFactory()(parent);
  return new PdfSourceViewer(parent);
}

}  // namespace velbro
