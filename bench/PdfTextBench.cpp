// Text-layer extraction of a dense ten-page invoice (tests/fixtures/pdf/
// invoice_10_pages.pdf), reported per page; bench/compare_pdftotext.sh times
// `pdftotext -layout` on the same file. The goal is at most 1.5 times
// pdftotext's time per page.
#include "DocumentKit/PDFTextExtractor.h"
#include "support/Fixtures.h"
#include "DocumentKit/PageTextBuilder.h"
#include "VelbroCore/Text.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string fixture(const char* name) { return velbro::fixtures::read(std::string("pdf/") + name); }

// Time per page: the counter is inverted, so it reads in seconds per page.
void perPage(benchmark::State& state, double pages) {
  state.counters["page"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_ExtractTextLayer(benchmark::State& state) {
  const std::string bytes = fixture("invoice_10_pages.pdf");
  const velbro::PDFTextExtractor extractor;
  std::size_t pages = 0;
  for (auto _ : state) {
    auto out = extractor.extract(bytes, "");
    pages = out.sections.size();
    benchmark::DoNotOptimize(out);
  }
  perPage(state, static_cast<double>(pages));
}
BENCHMARK(BM_ExtractTextLayer)->Unit(benchmark::kMillisecond);

// The layout step alone, over a synthetic page like the fixture's: 46
// table rows of five cells, the words handed over column by column.
void BM_BuildPageText(benchmark::State& state) {
  std::vector<velbro::WordBox> words;
  const double columns[] = {72, 100, 330, 400, 480};
  for (double x : columns) {
    for (int row = 0; row < 46; ++row) {
      for (int k = 0; k < (x == 100 ? 5 : 2); ++k) {
        velbro::WordBox w;
        w.text = velbro::toUtf16("Wort" + std::to_string(row));
        double gx = x + 40.0 * k;
        for (std::size_t i = 0; i < w.text.size(); ++i, gx += 5) w.glyphs.push_back(velbro::Rect{gx, 60.0 + 15 * row, 5, 9});
        w.spaceAfter = true;
        words.push_back(std::move(w));
      }
    }
  }
  const velbro::PageGeometry page{velbro::Rect{0, 0, 595, 842}, 0};
  for (auto _ : state) benchmark::DoNotOptimize(velbro::buildPageText(words, page));
  perPage(state, 1);
}
BENCHMARK(BM_BuildPageText)->Unit(benchmark::kMicrosecond);

}  // namespace
