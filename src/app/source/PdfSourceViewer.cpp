/*
 * Adapts the PDF source view to the SourceViewer interface. The constructor wires the view's pick,
 * selection and menu callbacks to the picker handler, which setPicker supplies later, and wraps
 * evidence as SourceSelection on the way; the document, evidence and selection calls pass straight
 * to the view. Each callback checks the picker first, so until setPicker runs a pick, selection or
 * menu adds nothing.
 */
#include "app/source/PdfSourceViewer.h"

#include "app/source/PdfSourceView.h"

#include <QMenu>
#include <QVBoxLayout>

namespace velbro {

namespace {

std::optional<SourceSelection> asSelection(const std::optional<Evidence>& evidence) {
  if (!evidence) return std::nullopt;
  return SourceSelection{*evidence};
}

}  // namespace

PdfSourceViewer::PdfSourceViewer(QWidget* parent) : SourceViewer(parent), view_(new PdfSourceView(this)) {
  setObjectName(QStringLiteral("PdfSourceViewer"));
  // Focus given to the viewer goes on to the view, where the keyboard caret and its keys live.
  setFocusProxy(view_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPickCallback([this](const PdfSourceView::PickRequest& request) {
    if (!picker_) return;
    std::unique_ptr<QMenu> menu = PickMenu::build(*picker_, request.pick, request.evidence, this);
    // A pick by keyboard may come with a selection; a click comes without.
    PickMenu::addSelectionItem(*picker_, asSelection(view_->selection()), *menu);
    // exec blocks until the menu closes, and the menu is destroyed when the unique_ptr leaves the
    // lambda.
    menu->exec(request.globalPosition);
  });
  view_->setSelectionCallback([this](const std::optional<Evidence>& selection) {
    if (picker_ && picker_->select) picker_->select(asSelection(selection));
  });
  view_->setMenuHook([this](QMenu& menu, const std::optional<Evidence>& selection) {
    if (picker_) PickMenu::addSelectionItem(*picker_, asSelection(selection), menu);
  });
}

void PdfSourceViewer::setDocument(const std::filesystem::path& file, const DocumentText& text) {
  view_->setDocument(file, text.sections);
}

void PdfSourceViewer::prepare(const std::filesystem::path& file) {
  // Only a file not already prepared reaches the view, with no sections yet; the later setDocument
  // for the same file then keeps the pages and takes the sections.
  if (file != prepared_) view_->setDocument(file, {});
  prepared_ = file;
}

void PdfSourceViewer::showEvidence(const std::optional<Evidence>& evidence) { view_->showEvidence(evidence); }

void PdfSourceViewer::dropSelection() { view_->clearSelection(); }

}  // namespace velbro
