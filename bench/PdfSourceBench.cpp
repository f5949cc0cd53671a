// The PDF source view and the source preview loader, each road measured
// twice in one run: argument 0 reads and draws in this process, argument 1
// in the viewing workers the application uses.
//
// - OpenToFirstPage: the review's road for a 10-page text PDF: its text read
//   (with OCR, as review reads it) off the GUI thread, then the PDF view
//   given the sections, until its first page is drawn and painted.
//   Goal: workers within 1.2x of this process.
// - RenderPageAt100: one A4 page drawn at 72 dpi into an image.
//   Goal: workers within 1.3x.
// - ShowPageAt100: the view's whole road for one page at 100 %.
// - ScrollFiftyPages: scrolling a 50-page document through: the most bitmaps
//   kept, their memory, and this process's resident memory growth while
//   scrolling (goal: flat, the bitmap cap only).
// - ColdExcerpt: a preview card's first excerpt of a file nobody opened yet
//   (a fresh copy each time, so no cache on either side helps): opened, its
//   page text read, the crop drawn and highlighted. Goal: under 150 ms
//   through the workers.
//
// The shared viewing pool is warmed once before measuring, as the first
// review or preview of a session warms it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>

#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/PDFDocument.h"
#include "ExtractionWorker/DocumentViewing.h"
#include "WorkspaceBenchSupport.h"
#include "app/ui/Icons.h"
#include "app/source/PdfSourceView.h"
#include "app/source/PreviewLoader.h"
#include "support/Fixtures.h"
#include "support/HostileDocuments.h"
#include "support/PdfAssembly.h"

#include <atomic>
#include <fstream>

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::application;

template <typename Condition>
void waitFor(Condition done, int ms = 30'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

const fs::path kTenPages = fixtures::path("pdf/invoice_10_pages.pdf");
const fs::path kInvoice = fixtures::path("e2e/english-invoice.pdf");

std::shared_ptr<ViewingWorkerPool> warmPool() {
  static const auto pool = [] {
    auto shared = ViewingWorkerPool::shared();
    shared->openPdf(kInvoice);  // waits for the warm worker
    return shared;
  }();
  return pool;
}

bool inWorkers(const benchmark::State& state) { return state.range(0) == 1; }

PdfSourceView::Opener inProcessOpener() {
  return [](const fs::path& file) { return ViewedPdf::inProcess(PDFDocument::openFile(file)); };
}

void OpenToFirstPage(benchmark::State& state) {
  application();
  const auto pool = warmPool();
  const bool workers = inWorkers(state);
  for (auto _ : state) {
    PdfSourceView view;
    view.resize(560, 800);
    view.show();
    if (!workers) view.setOpener(inProcessOpener());
    bool rendered = false;
    QObject::connect(&view, &PdfSourceView::pageRendered, [&](int page) { rendered = rendered || page == 1; });
    std::shared_ptr<const LoadedDocument> loaded;
    std::atomic<bool> read = false;
    QThreadPool::globalInstance()->start([&] {
      loaded = workers ? pool->load(kTenPages, true) : DocumentLoader().load(kTenPages);
      read = true;
    });
    waitFor([&] { return read.load(); });
    view.setDocument(kTenPages, loaded->text().sections);
    waitFor([&] { return rendered; });
    view.viewport()->repaint();
    if (!rendered || view.pageCount() != 10) state.SkipWithError("first page not shown");
  }
}
BENCHMARK(OpenToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void RenderPageAt100(benchmark::State& state) {
  const auto pdf = inWorkers(state) ? warmPool()->openPdf(kInvoice) : ViewedPdf::inProcess(PDFDocument::openFile(kInvoice));
  for (auto _ : state) {
    auto bitmap = pdf->render(0, Rect{0, 0, 595, 842}, 1, PdfSourceView::kMaxPagePixels);
    QImage image(bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow),
                 QImage::Format_ARGB32);
    benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}
BENCHMARK(RenderPageAt100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ColdExcerpt(benchmark::State& state) {
  const auto pool = warmPool();
  PreviewLoader::Openers openers = PreviewLoader::defaultOpeners();
  if (!inWorkers(state)) {
    openers.pdf = [](const fs::path& file) { return ViewedPdf::inProcess(PDFDocument::openFile(file)); };
  }
  const auto document = PDFDocument::openFile(kInvoice);
  const std::u16string& text = document->page(0)->text().text;
  Evidence total;
  total.sourceText = "£2,880.00";
  total.section = "page:1";
  total.page = 1;
  total.location = text.find(u"£2,880.00");
  total.length = 9;
  total.origin = TextOrigin::textLayer;
  QTemporaryDir dir;
  int copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = fs::path(dir.path().toStdString()) / ("copy-" + std::to_string(copy++) + ".pdf");
    fs::copy_file(kInvoice, file);
    PreviewLoader loader(openers);
    state.ResumeTiming();
    const SourceExcerpt excerpt = loader.excerptNow(file, true, total, QColor(0x58, 0x56, 0xD6));
    if (excerpt.kind != SourceExcerpt::Kind::image) state.SkipWithError("no image");
  }
}
BENCHMARK(ColdExcerpt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole road in the view: the file opened, the page rendered off the
// GUI thread and painted, at a width that shows it at 100 %.
void ShowPageAt100(benchmark::State& state) {
  application();
  warmPool();
  for (auto _ : state) {
    PdfSourceView view;
    view.resize(700, 900);
    if (!inWorkers(state)) view.setOpener(inProcessOpener());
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
BENCHMARK(ShowPageAt100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollFiftyPages(benchmark::State& state) {
  application();
  warmPool();
  QTemporaryDir dir;
  const fs::path file = fs::path(dir.path().toStdString()) / "fifty.pdf";
  std::ofstream(file, std::ios::binary) << velbro::testing::textPagesPdf(50);
  std::size_t most = 0;
  double growth = 0;
  for (auto _ : state) {
    PdfSourceView view;
    view.resize(620, 800);
    if (!inWorkers(state)) view.setOpener(inProcessOpener());
    int renders = 0;
    QObject::connect(&view, &PdfSourceView::pageRendered, [&](int) { ++renders; });
    view.show();
    view.setDocument(file, {});
    waitFor([&] { return view.loaded() && renders > 0; });
    const double settled = static_cast<double>(hostile::residentBytes());
    QScrollBar* bar = view.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep() / 2) {
      bar->setValue(value);
      const int before = renders;
      view.viewport()->repaint();
      // A step that shows no new page renders nothing.
      waitFor([&] { return renders > before; }, 100);
      most = std::max(most, view.bitmapCount());
    }
    growth = std::max(growth, (static_cast<double>(hostile::residentBytes()) - settled) / 1e6);
  }
  state.counters["most_bitmaps"] = static_cast<double>(most);
  // Each A4 bitmap at this width: about 604 x 855 pixels of 4 bytes.
  state.counters["bitmap_MB"] = static_cast<double>(most) * (604.0 * 855 * 4) / 1e6;
  state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(ScrollFiftyPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
