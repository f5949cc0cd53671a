// The worker pool against the pipeline in this process: per document on the
// end-to-end fixtures and on 1,000 generated one-page text PDFs once warm,
// and the first document of a session: with a new pool (process start,
// worker set-up and a cold first extraction; a PDF and an e-mail), with a
// pool warmed up at the start of the session, and of a worker that replaced
// a retired one. Counters give the peak resident memory of this process (run
// the pool benchmarks alone, --benchmark_filter=Pool, to see the parent's
// own) and of the largest worker.
//
// The cold in-process benchmark must run first (registration order does
// that), or its patterns are already compiled.
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionWorker/ExtractionWorkerPool.h"
#include "ExtractionWorker/TestPdf.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velbro {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> endToEndFixtures() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(VELBRO_FIXTURES) / "e2e")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".pdf" || ext == ".xml" || ext == ".eml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// 1,000 one-page invoices in a temporary folder, removed at exit.
const std::vector<fs::path>& textPdfs() {
  static const std::vector<fs::path> files = [] {
    static const fs::path folder = fs::temp_directory_path() / ("velbro-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(folder, ec);
    });
    std::vector<fs::path> made;
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(1000 + i);
      const std::string pdf = testpdf::write({.pageContents = {testpdf::textPage(
          {"Nordlicht Handel GmbH", "Invoice Number: INV-2025-" + n, "Invoice Date: 14.03.2025",
           "Net: 1.0" + n.substr(1) + ",00 EUR", "VAT 19%: 0,00 EUR", "Total: 1.0" + n.substr(1) + ",00 EUR",
           "IBAN: DE89 3704 0044 0532 0130 00"})}});
      made.push_back(folder / ("invoice-" + n + ".pdf"));
      std::ofstream(made.back(), std::ios::binary) << pdf;
    }
    return made;
  }();
  return files;
}

long peakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The largest peak resident set of this process's running workers. (The
// children's rusage would report this process's size at the moment it
// started them: the spawn shares its memory until exec.)
long workersPeakKiB() {
  long peak = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(velbro-worker)") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    std::ifstream status(e.path() / "status");
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) peak = std::max(peak, std::stol(line.substr(6)));
    }
  }
  return peak;
}

void memoryCounters(benchmark::State& state, long workerPeakKiB = 0) {
  state.counters["parentPeakKiB"] = static_cast<double>(peakRssKiB());
  state.counters["workerPeakKiB"] = static_cast<double>(workerPeakKiB);
}

void runAll(benchmark::State& state, const std::vector<fs::path>& files, auto&& process) {
  for (auto _ : state) {
    for (const fs::path& file : files) benchmark::DoNotOptimize(process(file));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
  // Seconds per document ("4.1m" is 4.1 ms).
  state.counters["perDocument"] = benchmark::Counter(
      static_cast<double>(state.iterations() * static_cast<std::int64_t>(files.size())),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FirstDocumentInProcessCold(benchmark::State& state) {
  const fs::path file = textPdfs().front();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractionPipeline().process(file, "first"));
  memoryCounters(state);
}
BENCHMARK(BM_FirstDocumentInProcessCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One timed document through the pool; the largest worker's peak, looked
// at untimed, goes into workerPeak.
void processFirst(benchmark::State& state, ExtractionWorkerPool& pool, const fs::path& file, long& workerPeak) {
  benchmark::DoNotOptimize(pool.process(file, "first"));
  state.PauseTiming();
  workerPeak = std::max(workerPeak, workersPeakKiB());
  state.ResumeTiming();
}

// A PDF, and an e-mail with an XML e-invoice, which needs no PDF library.
void BM_FirstDocumentNewPool(benchmark::State& state, fs::path (*document)()) {
  const fs::path file = document();
  long workerPeak = 0;
  for (auto _ : state) {
    auto pool = std::make_unique<ExtractionWorkerPool>(ExtractionWorkerPool::Settings{});
    processFirst(state, *pool, file, workerPeak);
    // The session's end is not its first document's wait.
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
  memoryCounters(state, workerPeak);
}
BENCHMARK_CAPTURE(BM_FirstDocumentNewPool, pdf, [] { return textPdfs().front(); })
    ->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstDocumentNewPool, email, [] { return fs::path(VELBRO_FIXTURES) / "e2e" / "email-xml.eml"; })
    ->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// A session that warmed its pool up when it started, a moment before its
// first document.
void BM_FirstDocumentWarmedPool(benchmark::State& state) {
  const fs::path file = textPdfs().front();
  long workerPeak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<ExtractionWorkerPool>(ExtractionWorkerPool::Settings{});
    pool->warmUp();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    state.ResumeTiming();
    processFirst(state, *pool, file, workerPeak);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
  memoryCounters(state, workerPeak);
}
BENCHMARK(BM_FirstDocumentWarmedPool)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first document of a worker that replaced one (after its documents,
// or after a failure), a moment after the one before: as a worker retires
// after every document here, each timed document meets a worker that
// served none.
void BM_FirstDocumentReplacedWorker(benchmark::State& state) {
  const fs::path file = textPdfs().front();
  ExtractionWorkerPool::Settings settings;
  settings.documentsPerWorker = 1;
  ExtractionWorkerPool pool(settings);
  pool.process(file, "retiring");
  long workerPeak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    state.ResumeTiming();
    processFirst(state, pool, file, workerPeak);
  }
  memoryCounters(state, workerPeak);
}
BENCHMARK(BM_FirstDocumentReplacedWorker)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EndToEndInProcess(benchmark::State& state) {
  const ExtractionPipeline pipeline;
  runAll(state, endToEndFixtures(), [&](const fs::path& file) { return pipeline.process(file, "bench"); });
  memoryCounters(state);
}
BENCHMARK(BM_EndToEndInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EndToEndPool(benchmark::State& state) {
  long workerPeak = 0;
  {
    ExtractionWorkerPool pool(ExtractionWorkerPool::Settings{});
    pool.process(endToEndFixtures().front(), "warm-up");
    runAll(state, endToEndFixtures(), [&](const fs::path& file) { return pool.process(file, "bench"); });
    workerPeak = workersPeakKiB();
  }
  memoryCounters(state, workerPeak);
}
BENCHMARK(BM_EndToEndPool)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TextPdfsInProcess(benchmark::State& state) {
  const ExtractionPipeline pipeline;
  runAll(state, textPdfs(), [&](const fs::path& file) { return pipeline.process(file, "bench"); });
  memoryCounters(state);
}
BENCHMARK(BM_TextPdfsInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TextPdfsPool(benchmark::State& state) {
  long workerPeak = 0;
  {
    ExtractionWorkerPool pool(ExtractionWorkerPool::Settings{});
    pool.process(textPdfs().front(), "warm-up");
    runAll(state, textPdfs(), [&](const fs::path& file) { return pool.process(file, "bench"); });
    workerPeak = workersPeakKiB();
  }
  memoryCounters(state, workerPeak);
}
BENCHMARK(BM_TextPdfsPool)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velbro
