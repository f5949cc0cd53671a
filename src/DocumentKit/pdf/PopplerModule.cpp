// The module's poppler side and its entry point (see PDFModule.h).
#include "DocumentKit/PDFModule.h"
#include "DocumentKit/pdf/EmbeddedFiles.h"
#include "DocumentKit/pdf/RecognitionLayer.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstring>
#include <limits>

namespace velbro::pdfmodule {
namespace {

// Maps poppler's page orientation to clockwise degrees; portrait and any other value give 0.
int quarterTurns(poppler::page::orientation_enum orientation) {
  switch (orientation) {
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    default: return 0;
  }
}

// The inverse of quarterTurns; any degree count other than 90, 180 or 270 (45 or -90, say) renders
// unrotated.
poppler::rotation_enum rotationOf(int degrees) {
  switch (degrees) {
    case 90: return poppler::rotate_90;
    case 180: return poppler::rotate_180;
    case 270: return poppler::rotate_270;
    default: return poppler::rotate_0;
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
    // Each UTF-16 unit that is not a low surrogate (0xDC00 to 0xDFFF) starts a code point: "a😀" is
    // the three units 0x0061 0xD83D 0xDE00, which counts 2.
    for (char16_t c : w.text) codePoints += (c & 0xFC00) != 0xDC00;
    w.glyphs.reserve(codePoints);
    // One glyph rectangle per code point, asked for by code point index, so glyphs lines up with
    // the characters rather than with the UTF-16 units.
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

std::shared_ptr<poppler::document> load(std::string_view bytes) {
  // poppler takes the length as an int, so a larger buffer gives no document rather than a
  // truncated length.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  // The shared pointer owns what poppler returns; it is null when poppler cannot parse the bytes.
  return std::shared_ptr<poppler::document>(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
}

// unlock answers whether the document is still locked.
bool staysLocked(poppler::document& document) { return document.is_locked() && document.unlock("", ""); }

// Any negative count poppler reports becomes 0.
int pageCount(const poppler::document& document) { return std::max(0, document.pages()); }

PageGeometry geometry(const poppler::page& page) {
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  const poppler::rectf media = page.page_rect(poppler::media_box);
  return PageGeometry{Rect{crop.x(), crop.y(), crop.width(), crop.height()}, quarterTurns(page.orientation()),
                      Rect{media.x(), media.y(), media.width(), media.height()}};
}

OpenedPage page(const poppler::document& document, int index) {
  OpenedPage opened;
  // create_page can fail, for example on an index out of range; the page then stays empty, and
  // geometry and words keep their defaults.
  opened.page.reset(document.create_page(index));
  if (!opened.page) return opened;
  opened.geometry = geometry(*opened.page);
  opened.words = wordsOf(*opened.page);
  return opened;
}

std::optional<Pixels> render(const poppler::page& page, const RenderArea& area) {
  poppler::page_renderer renderer;
  const poppler::image::format_enum format = area.gray ? poppler::image::format_gray8 : poppler::image::format_argb32;
  const int bytesPerPixel = area.gray ? 1 : 4;
  renderer.set_image_format(format);
  // Opaque white, so areas the page leaves undrawn do not come out transparent in ARGB output.
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  const poppler::image image = renderer.render_page(&page, area.dpi, area.dpi, area.x, area.y, area.width,
                                                    area.height, rotationOf(area.rotation));
  // Anything other than exactly the requested format and size is refused, as are rows too short to
  // hold width pixels; this keeps the layout that callers read from pixels consistent.
  if (!image.is_valid() || image.format() != format || image.width() != area.width ||
      image.height() != area.height || image.bytes_per_row() < bytesPerPixel * area.width) {
    return std::nullopt;
  }
  Pixels pixels;
  pixels.width = area.width;
  pixels.height = area.height;
  // Poppler's own row stride is kept, padding included: a 10-pixel gray image with 12 bytes per
  // row copies 12 × height bytes.
  pixels.bytesPerRow = static_cast<std::size_t>(image.bytes_per_row());
  pixels.data.resize(pixels.bytesPerRow * static_cast<std::size_t>(pixels.height));
  std::memcpy(pixels.data.data(), image.const_data(), pixels.data.size());
  return pixels;
}

// Damaged files make poppler print to stderr; intake reports through its own
// errors instead. And poppler-cpp builds its global tables with the first
// open document and drops them with the last, which would cost a text PDF a
// third of its time twice over (page count, then text): one tiny document
// stays open for as long as the module is loaded, which is for good.
void prepare() {
  // Discards poppler's error messages instead of letting them reach stderr.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  static const std::string empty =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  // A function-local static, so this one-page document is loaded once and held until the process
  // ends.
  static const std::shared_ptr<poppler::document> ready = load(empty);
}

}  // namespace
}  // namespace velbro::pdfmodule

extern "C" __attribute__((visibility("default"))) const velbro::pdfmodule::Functions* velbro_pdf_module_2() {
  using namespace velbro::pdfmodule;
  // Static initialization runs prepare() exactly once, even when called from several threads;
  // every later call returns the same pointer.
  static const Functions* const functions = [] {
    prepare();
    // A static table, so the returned pointer stays valid for as long as the module is loaded.
    static const Functions table{.load = load,
                                 .staysLocked = staysLocked,
                                 .pageCount = pageCount,
                                 .page = page,
                                 .geometry = geometry,
                                 .render = render,
                                 .embeddedFiles = embeddedFiles,
                                 .recognitionLayerPages = recognitionLayerPages};
    return &table;
  }();
  return functions;
}
