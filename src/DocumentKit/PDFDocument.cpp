/*
 * Opens PDF bytes through the lazily loaded PDF module and builds every page up front. open stores
 * the bytes, loads and unlocks the poppler document, then asks the module for each page and its
 * words and turns them into a PageText with buildPageText. After that the document only hands out
 * pages, which share its ownership. countPages is the path that never throws: it only loads and
 * counts.
 */
#include "DocumentKit/PDFDocument.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/PDFModule.h"
#include "DocumentKit/PageTextBuilder.h"
#include "DocumentKit/RegularFile.h"

namespace velbro {

namespace {

// Turns a missing module into a DocumentError, so a PDF fails as one unreadable document;
// countPages checks functions() itself and answers 0 instead.
const pdfmodule::Functions& availableModule() {
  const pdfmodule::Functions* module = pdfmodule::functions();
  if (!module) throw DocumentError::unreadable("PDF support could not be loaded: " + pdfmodule::unavailableReason());
  return *module;
}

}  // namespace

PDFPage::PDFPage(int index, std::shared_ptr<const poppler::page> page, PageText text, PageGeometry geometry)
    : index_(index), page_(std::move(page)), text_(std::move(text)), geometry_(geometry) {}

PDFPage::~PDFPage() = default;

std::shared_ptr<PDFDocument> PDFDocument::open(SharedBytes bytes) {
  const pdfmodule::Functions& pdf = availableModule();
  // Only members can name the private Token, so documents are made only here and always owned by a
  // shared_ptr, which page() needs for shared_from_this.
  auto result = std::make_shared<PDFDocument>(Token{});
  result->bytes_ = std::move(bytes);
  // Raw data is read in place, not copied: the bytes live in bytes_.
  std::shared_ptr<poppler::document> document = pdf.load(result->bytes_.view());
  if (!document) throw DocumentError::unreadable("PDF structure could not be parsed");
  if (pdf.staysLocked(*document)) throw DocumentError::encrypted();

  result->document_ = std::move(document);
  const int count = pdf.pageCount(*result->document_);
  result->pages_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    pdfmodule::OpenedPage page = pdf.page(*result->document_, i);
    // A page the document cannot supply keeps a null slot, so a page's index in pages_ stays its
    // page index and pageCount() still counts it; page() answers null for that slot.
    if (!page.page) {
      result->pages_.push_back(nullptr);
      continue;
    }
    PageText text = buildPageText(page.words, page.geometry);
    result->pages_.push_back(std::make_unique<PDFPage>(i, std::move(page.page), std::move(text), page.geometry));
  }
  return result;
}

// document_ is set by open before anyone holds the document; a missing module throws here as it
// does in open.
bool PDFDocument::hasEmbeddedFiles() const { return availableModule().hasEmbeddedFiles(*document_); }

std::shared_ptr<PDFDocument> PDFDocument::openFile(const std::filesystem::path& file) {
  return open(SharedBytes(RegularFile::read(file)));
}

int PDFDocument::countPages(std::string_view bytes) {
  const pdfmodule::Functions* pdf = pdfmodule::functions();
  // Empty bytes are never handed to the module.
  if (!pdf || bytes.empty()) return 0;
  const std::shared_ptr<poppler::document> document = pdf->load(bytes);
  // poppler cannot count the pages of a locked document (it crashes).
  return document && !pdf->staysLocked(*document) ? pdf->pageCount(*document) : 0;
}

PDFDocument::PDFDocument(Token) {}

PDFDocument::~PDFDocument() = default;

std::shared_ptr<const PDFPage> PDFDocument::page(int index) const {
  // Null for a negative index, an index at or past the count, or a null slot.
  if (index < 0 || index >= pageCount() || !pages_[static_cast<std::size_t>(index)]) return nullptr;
  // Aliasing constructor: the pointer points at the page, which pages_ owns, but shares the
  // document's control block, so the document outlives every holder of the page.
  return std::shared_ptr<const PDFPage>(shared_from_this(), pages_[static_cast<std::size_t>(index)].get());
}

}  // namespace velbro
