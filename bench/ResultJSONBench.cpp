// Reading one typical stored result (tests/fixtures/results), as the
// library store does for every document whenever its list is reloaded:
// DecodeResult with the streaming reader, DecodeResultTree with the tree
// reader it replaced, kept as the reference. Counter bytes_per_second is the
// stored JSON read.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "VelbroCore/ResultJSON.h"
#include "VelbroCore/ResultJSONTree.h"

namespace {

using namespace velbro;

const std::string& storedResult() {
  static const std::string json = [] {
    std::ifstream in(VELBRO_FIXTURES "/results/german-invoice.json", std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture results/german-invoice.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  return json;
}

template <class Result, Result (*decode)(std::string_view)>
void decodeLoop(benchmark::State& state) {
  const std::string& json = storedResult();
  for (auto _ : state) {
    Result result = decode(json);
    benchmark::DoNotOptimize(result.fields.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(json.size()));
}

void DecodeResult(benchmark::State& state) { decodeLoop<DocumentResult, decodeDocumentResult>(state); }
BENCHMARK(DecodeResult)->Unit(benchmark::kMicrosecond);

void DecodeResultTree(benchmark::State& state) {
  decodeLoop<DocumentResult, resultjsontree::decodeDocumentResult>(state);
}
BENCHMARK(DecodeResultTree)->Unit(benchmark::kMicrosecond);

// What the library snapshot reads of each stored result.
void DecodeCompactResult(benchmark::State& state) { decodeLoop<CompactResult, decodeCompactResult>(state); }
BENCHMARK(DecodeCompactResult)->Unit(benchmark::kMicrosecond);

}  // namespace
