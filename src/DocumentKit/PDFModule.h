// The PDF libraries (poppler for pages, qpdf for embedded files) cost every
// process that links them some 50 ms when it starts, though e-mails and XML
// e-invoices never touch them. They are called only from libvelbro-pdf.so,
// a module of Velbro's own that is loaded with the first PDF; these are the
// functions it offers. Internal to DocumentKit: the rest of Velbro goes
// through PDFDocument, renderDisplayArea, OCRService and PDFAttachments.
//
// The module is found at $VELBRO_PDF_MODULE when that is set, else beside the
// running executable, else where this build tree made it. One that cannot be
// loaded leaves functions() null: a PDF then fails as a document, not the
// process.
//
// Ownership: the poppler objects handed out are deleted by the module's own
// code (their shared_ptr control blocks live there); the module stays loaded
// until the process ends. Threads: functions() may be called from any thread;
// a poppler document must be used from one thread at a time.
#pragma once

#include "DocumentKit/PDFAttachments.h"
#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageTextBuilder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace poppler {
class document;
class page;
}  // namespace poppler

namespace velbro::pdfmodule {

struct OpenedPage {
  std::shared_ptr<poppler::page> page;  // null when the document could not supply the page
  PageGeometry geometry;
  std::vector<WordBox> words;
};

// A part of a page to draw: `x`, `y`, `width`, `height` in pixels of the
// page drawn at `dpi` and turned by `rotation` (clockwise degrees, added to
// the page's own /Rotate).
struct RenderArea {
  double dpi = 72;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int rotation = 0;
  bool gray = false;  // 8-bit grey, else 32-bit 0xAARRGGBB
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  std::vector<std::uint8_t> data;  // bytesPerRow * height, top row first
};

struct Functions {
  // Reads the bytes in place: they must outlive the document. Null when
  // they do not open as a PDF.
  std::shared_ptr<poppler::document> (*load)(std::string_view bytes);
  // Tries the empty password; true when the document stays locked.
  bool (*staysLocked)(poppler::document& document);
  int (*pageCount)(const poppler::document& document);
  // The page with its geometry and the words of its text layer.
  OpenedPage (*page)(const poppler::document& document, int index);
  PageGeometry (*geometry)(const poppler::page& page);
  // None when poppler draws nothing of the requested size.
  std::optional<Pixels> (*render)(const poppler::page& page, const RenderArea& area);
  // PDFAttachments::list.
  EmbeddedFileList (*embeddedFiles)(std::string_view pdf);
  // 1-based numbers of the pages whose text is mostly drawn invisible
  // (render mode 3 or 7) with a picture: a scanner's recognition laid over
  // the scan, as searchable PDFs carry it.
  std::vector<int> (*recognitionLayerPages)(std::string_view pdf);
};

// The one symbol the module exports; its number changes with Functions, so
// that a module from another build is refused rather than misread.
inline constexpr const char* kEntryPoint = "velbro_pdf_module_2";
using EntryPoint = const Functions*();

// The module's functions, loaded on the first call that finds it; null when
// it cannot be loaded (tried again on the next call), and then
// unavailableReason() says why.
const Functions* functions();
std::string unavailableReason();

}  // namespace velbro::pdfmodule
