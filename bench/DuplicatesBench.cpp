// Duplicate detection over a library of 1,000 and 20,000 documents, and the
// click-to-pick over a 100-page text. Targets: groups and laterCopies grow
// linearly (20,000 documents at most 25 times 1,000), and one pick on a
// 100-page text well under 1 ms.
#include "ExtractionEngine/DuplicateDetector.h"
#include "ExtractionEngine/SourcePicker.h"
#include "VelbroCore/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace velbro {
namespace {

// One document in ten repeats an earlier one's content; one in seven repeats
// an earlier one's number and vendor.
std::vector<DocumentResult> library(int count) {
  std::vector<DocumentResult> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    DocumentResult r{.ai = AIRunInfo("no_ai_provider")};
    r.documentID = "doc-" + std::to_string(i);
    r.contentHash = "hash-" + std::to_string(i % 10 == 9 ? i - 1 : i);
    FieldResult vendor = FieldResult::missing(FieldKey::vendorName);
    vendor.value = "Vendor " + std::to_string(i % 50) + " Ltd.";
    FieldResult number = FieldResult::missing(FieldKey::documentNumber);
    number.value = "INV-" + std::to_string(i % 7 == 6 ? i - 1 : i);
    r.fields = {vendor, number};
    out.push_back(std::move(r));
  }
  return out;
}

void BM_Groups(benchmark::State& state) {
  const std::vector<DocumentResult> results = library(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DuplicateDetector::groups(results));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Groups)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_LaterCopies(benchmark::State& state) {
  std::vector<DuplicateDetector::Item> items;
  for (const DocumentResult& r : library(static_cast<int>(state.range(0))))
    items.push_back({r.documentID, r.contentHash, std::chrono::system_clock::time_point(std::chrono::seconds(
                                                      static_cast<long>(items.size() % 97)))});
  for (auto _ : state) benchmark::DoNotOptimize(DuplicateDetector::laterCopies(items));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LaterCopies)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_Pick(benchmark::State& state) {
  std::u16string text;
  for (int page = 1; page <= 100; ++page)
    for (int row = 0; row < 50; ++row)
      text += u"Item " + toUtf16(std::to_string(page * 100 + row)) +
              u"  Consulting hours  3  80,00 €  240,00 €  Ref A-" + toUtf16(std::to_string(row)) + u"\n";
  // A click on the amount of a row in the middle of the text.
  const std::size_t at = text.find(u"240,00", text.size() / 2) + 2;
  for (auto _ : state) benchmark::DoNotOptimize(SourcePicker::pick(text, static_cast<std::int64_t>(at)));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velbro
