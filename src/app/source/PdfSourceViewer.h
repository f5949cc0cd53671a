// The review screen's viewer for PDF documents: the PDF source view behind
// the SourceViewer interface, with the pick menu and the selection item of
// PickMenu. makeSourceViewer() makes it for every document stored as "pdf".
//
// Ownership: the caller (a Qt parent) owns the viewer. GUI thread only.
#pragma once

#include "app/source/SourceViewer.h"

#include <optional>

namespace velbro {

class PdfSourceView;

class PdfSourceViewer : public SourceViewer {
 public:
  explicit PdfSourceViewer(QWidget* parent = nullptr);

  void setDocument(const std::filesystem::path& file, const DocumentText& text) override;
  // Opens the pages while the text loads.
  void prepare(const std::filesystem::path& file) override;
  void showEvidence(const std::optional<Evidence>& evidence) override;
  void dropSelection() override;
  void setPicker(SourcePickHandler picker) override { picker_ = std::move(picker); }

  PdfSourceView* view() const { return view_; }

 private:
  PdfSourceView* view_;
  std::optional<SourcePickHandler> picker_;
  std::filesystem::path prepared_;
};

}  // namespace velbro
