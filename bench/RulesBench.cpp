// The rules stage (lines, label rules, vendor candidates, per-field decision,
// cross-field checks) over generated invoices of 1 and 50 pages. Target: a
// one-page invoice well under 1 ms, and 50 pages at most 60 times one page.
#include "../tests/ExtractionEngine/RulesStage.h"
#include "../tests/ExtractionEngine/TestLines.h"
#include "../tests/support/ClosedOverCase.h"
#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/Vocabulary.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace velbro {
namespace {

std::string itemRows(int page, int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    const int n = page * 100 + i;
    rows += "Item " + std::to_string(n) + "  Consulting hours, phase " + std::to_string(i % 7) + "      " +
            std::to_string(1 + i % 5) + "     80,00 €     " + std::to_string(80 * (1 + i % 5)) + ",00 €\n";
  }
  return rows;
}

std::vector<TextSection> invoice(int pages) {
  std::vector<TextSection> sections;
  for (int p = 1; p <= pages; ++p) {
    std::string text;
    if (p == 1) {
      text +=
          "Northwind Traders Ltd   12 Harbour Road   Bristol\n"
          "VAT Reg No: GB123456789\n\nINVOICE\n\n"
          "Invoice No: INV-2024-0042          Invoice Date: 15.03.2024\n"
          "Due Date: 14.04.2024\n\nBill to: Contoso Retail Ltd\n1 High Street, London\n\n"
          "Description                    Qty     Unit      Amount\n";
    }
    text += itemRows(p, 40);
    if (p == pages) {
      text +=
          "\nSubtotal                                         9.600,00 €\n"
          "VAT 20%                                          1.920,00 €\n"
          "Total due                                       11.520,00 €\n\n"
          "IBAN: GB29 NWBK 6016 1331 9268 19\nPayment within 30 days.\n";
    }
    text += "Page " + std::to_string(p) + " of " + std::to_string(pages);
    sections.push_back(TextSection{"page:" + std::to_string(p), p, toUtf16(text), TextOrigin::textLayer, {}});
  }
  return sections;
}

void BM_RulesStage(benchmark::State& state) {
  const auto document = test::documentOf(invoice(static_cast<int>(state.range(0))));
  const std::size_t lineCount = lines(document->text().sections).size();
  // Choosing the date order belongs to the template stage, not this one.
  const DateOrder order = test::inferredOrder(*document);
  for (auto _ : state) {
    FieldResults results = test::runRulesStage(document, order);
    benchmark::DoNotOptimize(results);
  }
  state.counters["lines"] = static_cast<double>(lineCount);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lineCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RulesStage)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// Label scanning alone: all nine fields of one line, sharing one scan.
void BM_LabelsOfOneLine(benchmark::State& state) {
  const Line line("page:1", 1, TextOrigin::textLayer, u"Invoice No: INV-2024-0042          Invoice Date: 15.03.2024",
                  0, 0);
  for (auto _ : state) {
    LineScan scan(line);
    std::size_t hits = 0;
    for (FieldKey f : kAllFieldKeys) hits += LabelScanner::labels(f, scan).size();
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_LabelsOfOneLine)->Unit(benchmark::kMicrosecond);

// Lines written to exhaust the rules: a label repeated along one line (every
// hit of it reads that line), and long blank runs after a label (the
// identifier read after "Invoice No:") and in a top line (the document-type
// cut of the vendor line). Time and memory must grow in proportion to the
// line: compare the lengths of each shape. Target: 120,000 characters of any
// shape well under 100 ms, and peak memory a few megabytes over the one-page
// run.
std::u16string hostileLine(int shape, int length) {
  const auto n = static_cast<std::size_t>(length);
  switch (shape) {
    case 0: {
      std::u16string text;
      while (text.size() + 6 <= n) text += u"Total ";
      return text;
    }
    case 1: return u"Invoice No:" + std::u16string(n, u' ') + u"!";
    default: return u"Total:" + std::u16string(n, u' ');
  }
}

void BM_HostileLine(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto document = test::documentOf({test::page(1, hostileLine(shape, static_cast<int>(state.range(1))))});
  for (auto _ : state) {
    FieldResults results = test::runRulesStage(document, DateOrder::unknown);
    benchmark::DoNotOptimize(results);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HostileLine)
    ->ArgNames({"shape", "chars"})
    ->ArgsProduct({{0, 1, 2}, {10000, 40000, 120000}})
    ->Unit(benchmark::kMillisecond);

// The label rules, vetoes and auxiliary rules as a fresh process compiles
// them (each on its first use), all of them per iteration; and the same
// patterns compiled by ICU with every class closed over case, as they were
// before. Target: the whole vocabulary in a few milliseconds, so that a
// fresh worker's first document costs at most 30 ms more than a warm one's.
std::vector<std::u16string> vocabularyPatterns() {
  std::vector<std::u16string> out;
  for (const auto& [field, rules] : Vocabulary::positive()) {
    for (const LabelRule& rule : rules) out.push_back(rule.regex.pattern());
  }
  for (const auto& [field, veto] : Vocabulary::negative()) out.push_back(veto.pattern());
  for (const auto& [field, rule] : Vocabulary::aux()) out.push_back(rule.regex.pattern());
  return out;
}

void BM_CompileVocabulary(benchmark::State& state) {
  const std::vector<std::u16string> patterns = vocabularyPatterns();
  for (auto _ : state) {
    for (const std::u16string& p : patterns) benchmark::DoNotOptimize(Regex(p, Regex::kCaseInsensitive).groupCount());
  }
  state.counters["patterns"] = static_cast<double>(patterns.size());
}
BENCHMARK(BM_CompileVocabulary)->Unit(benchmark::kMillisecond);

void BM_CompileVocabularyClosedOverCase(benchmark::State& state) {
  const std::vector<std::u16string> patterns = vocabularyPatterns();
  for (auto _ : state) {
    for (const std::u16string& p : patterns) benchmark::DoNotOptimize(test::ClosedOverCase(p));
  }
  state.counters["patterns"] = static_cast<double>(patterns.size());
}
BENCHMARK(BM_CompileVocabularyClosedOverCase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velbro
