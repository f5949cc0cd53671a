// The PDF source view and the source preview loader: a page of a text PDF
// rendered and shown at 100 %, scrolling a 50-page document (bitmaps kept,
// their memory), and a cold preview excerpt (open, render, crop).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include "WorkspaceBenchSupport.h"
#include "DocumentKit/PageRenderer.h"
#include "app/ui/Icons.h"
#include "app/source/PdfSourceView.h"
#include "app/source/PreviewLoader.h"
#include "support/Fixtures.h"
#include "support/PdfAssembly.h"

#include <fstream>

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::application;

template <typename Condition>
void waitFor(Condition done, int ms = 10'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

const fs::path kInvoice = fixtures::path("e2e/english-invoice.pdf");

// The worker's part: poppler draws the A4 page at 72 dpi and the bitmap
// becomes an image.
void BM_RenderPageAt100(benchmark::State& state) {
  const auto document = PDFDocument::openFile(kInvoice);
  const auto page = document->page(0);
  for (auto _ : state) {
    auto bitmap = renderDisplayArea(*page, Rect{0, 0, 595, 842}, 1, PdfSourceView::kMaxPagePixels);
    QImage image(bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow),
                 QImage::Format_ARGB32);
    benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}
BENCHMARK(BM_RenderPageAt100)->Unit(benchmark::kMillisecond);

// The whole road in the view: the file opened, the page rendered off the
// GUI thread and painted, at a width that shows it at 100 %.
void BM_ShowPageAt100(benchmark::State& state) {
  application();
  for (auto _ : state) {
    PdfSourceView view;
    view.resize(700, 900);
    view.show();
    view.resize(700 + 595 + 16 - view.viewport()->width(), 900);  // pages 8 pixels in from each side
    bool rendered = false;
    QObject::connect(&view, &PdfSourceView::pageRendered, [&](int) { rendered = true; });
    view.setDocument(kInvoice, {});
    waitFor([&] { return rendered; });
    view.viewport()->repaint();
    if (view.scale() < 0.99 || view.scale() > 1.01) state.SkipWithError("not at 100 %");
  }
}
BENCHMARK(BM_ShowPageAt100)->Unit(benchmark::kMillisecond);

void BM_ScrollFiftyPages(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  const fs::path file = fs::path(dir.path().toStdString()) / "fifty.pdf";
  std::ofstream(file, std::ios::binary) << velbro::testing::textPagesPdf(50);
  std::size_t most = 0;
  double bytes = 0;
  for (auto _ : state) {
    PdfSourceView view;
    view.resize(620, 800);
    int renders = 0;
    QObject::connect(&view, &PdfSourceView::pageRendered, [&](int) { ++renders; });
    view.show();
    view.setDocument(file, {});
    waitFor([&] { return view.loaded() && renders > 0; });
    QScrollBar* bar = view.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep() / 2) {
      bar->setValue(value);
      const int before = renders;
      view.viewport()->repaint();
      // A step that shows no new page renders nothing.
      waitFor([&] { return renders > before; }, 100);
      most = std::max(most, view.bitmapCount());
    }
    // Each A4 bitmap at this width: about 604 x 855 pixels of 4 bytes.
    bytes = static_cast<double>(most) * (604.0 * 855 * 4);
  }
  state.counters["most_bitmaps"] = static_cast<double>(most);
  state.counters["bitmap_MB"] = bytes / 1e6;
}
BENCHMARK(BM_ScrollFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// A preview card's first excerpt of a document: no cache, so the file is
// opened, its page text read, and the crop rendered and highlighted.
void BM_ColdExcerpt(benchmark::State& state) {
  const auto document = PDFDocument::openFile(kInvoice);
  const std::u16string& text = document->page(0)->text().text;
  Evidence total;
  total.sourceText = "£2,880.00";
  total.section = "page:1";
  total.page = 1;
  total.location = text.find(u"£2,880.00");
  total.length = 9;
  total.origin = TextOrigin::textLayer;
  for (auto _ : state) {
    PreviewLoader loader;
    const SourceExcerpt excerpt = loader.excerptNow(kInvoice, true, total, QColor(0x58, 0x56, 0xD6));
    if (excerpt.kind != SourceExcerpt::Kind::image) state.SkipWithError("no image");
  }
}
BENCHMARK(BM_ColdExcerpt)->Unit(benchmark::kMillisecond);

}  // namespace
