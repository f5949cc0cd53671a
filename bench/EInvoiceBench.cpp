// Reading one e-invoice end to end: sniff, parse and render its section.
// Goal: well under 2 ms per invoice.
#include "DocumentKit/DocumentDetector.h"
#include "support/Fixtures.h"
#include "DocumentKit/EInvoiceParser.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string fixture(const std::string& name) { return velbro::fixtures::read("einvoice/" + name); }

void readInvoice(benchmark::State& state, const std::string& name) {
  const std::string data = fixture(name);
  // A fixture that fails the sniff ends this benchmark with an error, so an absent or wrong file
  // is reported instead of being timed.
  if (!velbro::EInvoiceParser::looksLikeEInvoice(data)) {
    state.SkipWithError("fixture missing or not an e-invoice");
    return;
  }
  // Every iteration repeats all three steps (sniff, parse and section rendering), so the timing
  // covers reading one invoice end to end.
  for (auto _ : state) {
    bool sniffed = velbro::EInvoiceParser::looksLikeEInvoice(data);
    velbro::EInvoice invoice = velbro::EInvoiceParser::parse(data);
    auto section = invoice.section("xml:" + name);
    benchmark::DoNotOptimize(sniffed);
    benchmark::DoNotOptimize(section);
  }
  // Throughput is iterations times the fixture's size: 10,000 iterations over a 20,000-byte file
  // count 200,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ReadUblInvoice(benchmark::State& state) { readInvoice(state, "ubl-invoice.xml"); }
void BM_ReadCiiInvoice(benchmark::State& state) { readInvoice(state, "cii-invoice.xml"); }

// The same invoice with many lines: parsing grows with the size, and each
// path query scans the root's children once (it never descends into the lines).
void BM_ReadUblInvoiceWithLines(benchmark::State& state) {
  std::string data = fixture("ubl-invoice.xml");
  // The block to repeat runs from the first indented invoice-line tag up to the closing tag; if
  // either tag is absent, the run is skipped.
  const std::size_t begin = data.find("  <cac:InvoiceLine>");
  const std::size_t end = data.find("</Invoice>");
  if (begin == std::string::npos || end == std::string::npos) {
    state.SkipWithError("fixture missing");
    return;
  }
  const std::string line = data.substr(begin, end - begin);
  std::string lines;
  for (int64_t i = 0; i < state.range(0); ++i) lines += line;
  // The block is replaced by range(0) copies of itself, so Arg(1000) gives a document with a
  // thousand copies of it.
  data.replace(begin, end - begin, lines);
  for (auto _ : state) benchmark::DoNotOptimize(velbro::EInvoiceParser::parse(data));
  // Bytes count the enlarged document, so throughput can be compared across the two sizes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_DetectUblInvoice(benchmark::State& state) {
  const std::string data = fixture("ubl-invoice.xml");
  for (auto _ : state) benchmark::DoNotOptimize(velbro::DocumentDetector::detect(data, "invoice.xml"));
}

BENCHMARK(BM_ReadUblInvoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCiiInvoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUblInvoiceWithLines)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectUblInvoice)->Unit(benchmark::kMicrosecond);

}  // namespace
