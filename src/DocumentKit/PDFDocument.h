// An opened PDF document and its pages, each with its text layer read once.
//
// PDFDocument::open shares the bytes (no copy), opens them with poppler (in
// the PDF module, loaded with the first PDF: PDFModule.h), unlocks a document
// that the empty password opens, and reads the text layer of every page
// (PageTextBuilder). Afterwards nothing changes: the page texts may be
// read from any thread. The poppler objects behind native() are not
// thread-safe: render or query them from one thread at a time.
//
// Ownership: always held by std::shared_ptr. A PDFPage shares ownership of
// its document, so a page handed out by page() keeps the whole document (and
// its poppler objects) alive for as long as anyone holds it.
#pragma once

#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageText.h"
#include "DocumentKit/PageTextGeometry.h"
#include "DocumentKit/SharedBytes.h"
#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace poppler {
class document;
class page;
}  // namespace poppler

namespace velbro {

class PDFPage final : public PageTextGeometry {
 public:
  PDFPage(int index, std::shared_ptr<const poppler::page> page, PageText text, PageGeometry geometry);
  ~PDFPage() override;
  PDFPage(const PDFPage&) = delete;
  PDFPage& operator=(const PDFPage&) = delete;

  // 0-based index in the document.
  int index() const { return index_; }
  // The page's text layer with the box of every UTF-16 unit.
  const PageText& text() const { return text_; }
  // Its boxes and rotation, read once when the document was opened.
  const PageGeometry& geometry() const { return geometry_; }
  // The rectangle of a range of the page's text, in page points with the
  // origin at the lower left; nothing when the range holds no printed unit.
  std::optional<Rect> rect(std::size_t location, std::size_t length) const override {
    return text_.rect(location, length);
  }
  // For rendering; see the threading note above.
  const poppler::page& native() const { return *page_; }

 private:
  int index_;
  std::shared_ptr<const poppler::page> page_;
  PageText text_;
  PageGeometry geometry_;
};

class PDFDocument : public std::enable_shared_from_this<PDFDocument> {
 public:
  // Throws DocumentError: unreadable("PDF structure could not be parsed")
  // when the bytes do not open as a PDF, encrypted() when the document is
  // locked and the empty password does not unlock it, unreadable("PDF
  // support could not be loaded: <why>") without the PDF module.
  // The document keeps the bytes alive for as long as it lives.
  static std::shared_ptr<PDFDocument> open(SharedBytes bytes);
  // The same for a file read as intake reads it (RegularFile::read); also
  // throws its DocumentError for a file that cannot be read.
  static std::shared_ptr<PDFDocument> openFile(const std::filesystem::path& file);
  // The page count, the text layer unread; 0 when the bytes do not open,
  // the empty password does not unlock them, or PDF support is missing.
  static int countPages(std::string_view bytes);
  ~PDFDocument();
  PDFDocument(const PDFDocument&) = delete;
  PDFDocument& operator=(const PDFDocument&) = delete;

  int pageCount() const { return static_cast<int>(pages_.size()); }
  // The page at a 0-based index; null when the index is out of range or the
  // document could not supply that page.
  std::shared_ptr<const PDFPage> page(int index) const;
  const poppler::document& native() const { return *document_; }
  // The catalog names embedded files (PDFAttachments lists them).
  bool hasEmbeddedFiles() const;

 private:
  struct Token {};

 public:
  explicit PDFDocument(Token);

 private:
  // Declared before document_, which reads them, so they outlive it.
  SharedBytes bytes_;
  std::shared_ptr<poppler::document> document_;
  // Declared after document_ so the pages go first: they point into it.
  std::vector<std::unique_ptr<PDFPage>> pages_;
};

}  // namespace velbro
