#include "DocumentKit/PDFDocument.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/PageTextBuilder.h"
#include "DocumentKit/RegularFile.h"

#include <limits>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace velbro {

namespace {

// Damaged files make poppler print to stderr; intake reports through its
// own errors instead. The hook is process-wide, so it is set once.
void silencePoppler() {
  static const bool silenced = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)silenced;
}

int quarterTurns(poppler::page::orientation_enum orientation) {
  switch (orientation) {
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    default: return 0;
  }
}

std::vector<WordBox> wordsOf(const poppler::page& page) {
  std::vector<poppler::text_box> boxes = page.text_list();
  std::vector<WordBox> words;
  words.reserve(boxes.size());
  for (const poppler::text_box& box : boxes) {
    WordBox w;
    const poppler::ustring text = box.text();
    w.text.assign(text.begin(), text.end());
    // char_bbox counts code points, not UTF-16 units.
    std::size_t codePoints = 0;
    for (char16_t c : w.text) codePoints += (c & 0xFC00) != 0xDC00;
    w.glyphs.reserve(codePoints);
    for (std::size_t i = 0; i < codePoints; ++i) {
      const poppler::rectf r = box.char_bbox(i);
      w.glyphs.push_back(Rect{r.x(), r.y(), r.width(), r.height()});
    }
    w.rotation = box.rotation();
    w.spaceAfter = box.has_space_after();
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

PDFPage::PDFPage(int index, std::unique_ptr<poppler::page> page, PageText text, PageGeometry geometry)
    : index_(index), page_(std::move(page)), text_(std::move(text)), geometry_(geometry) {}

PDFPage::~PDFPage() = default;

std::shared_ptr<PDFDocument> PDFDocument::open(SharedBytes bytes) {
  silencePoppler();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw DocumentError::unreadable("PDF structure could not be parsed");
  }
  auto result = std::make_shared<PDFDocument>(Token{});
  result->bytes_ = std::move(bytes);
  // Raw data is read in place, not copied: the bytes live in bytes_.
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      result->bytes_.view().data(), static_cast<int>(result->bytes_.size())));
  if (!document) throw DocumentError::unreadable("PDF structure could not be parsed");
  // unlock answers whether the document is still locked.
  if (document->is_locked() && document->unlock("", "")) throw DocumentError::encrypted();

  result->document_ = std::move(document);
  const int count = std::max(0, result->document_->pages());
  result->pages_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(result->document_->create_page(i));
    if (!page) {
      result->pages_.push_back(nullptr);
      continue;
    }
    const poppler::rectf crop = page->page_rect(poppler::crop_box);
    const poppler::rectf media = page->page_rect(poppler::media_box);
    const PageGeometry geometry{Rect{crop.x(), crop.y(), crop.width(), crop.height()},
                                quarterTurns(page->orientation()),
                                Rect{media.x(), media.y(), media.width(), media.height()}};
    PageText text = buildPageText(wordsOf(*page), geometry);
    result->pages_.push_back(std::make_unique<PDFPage>(i, std::move(page), std::move(text), geometry));
  }
  return result;
}

std::shared_ptr<PDFDocument> PDFDocument::openFile(const std::filesystem::path& file) {
  return open(SharedBytes(RegularFile::read(file)));
}

PDFDocument::PDFDocument(Token) {}

PDFDocument::~PDFDocument() = default;

std::shared_ptr<const PDFPage> PDFDocument::page(int index) const {
  if (index < 0 || index >= pageCount() || !pages_[static_cast<std::size_t>(index)]) return nullptr;
  return std::shared_ptr<const PDFPage>(shared_from_this(), pages_[static_cast<std::size_t>(index)].get());
}

}  // namespace velbro
