// Documents per minute through the automation engine at its default
// concurrency (2), with the real in-process pipeline: copies of one fixture
// per kind (text PDF, scanned PDF, EML, UBL XML) submitted at once into a
// library on disk. Reports documents per minute and the process's CPU time
// per document (user + system, all threads) as counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "AutomationEngine/AutomationEngine.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void throughput(benchmark::State& state, const char* fixture, int copies) {
  const fs::path source = fs::path(VELBRO_FIXTURES) / "e2e" / fixture;
  double minutes = 0, cpu = 0;
  int documents = 0;
  for (auto _ : state) {
    const fs::path folder = fs::temp_directory_path() / ("velbro-bench-run-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "files");
    std::vector<fs::path> files;
    for (int i = 0; i < copies; ++i) {
      files.push_back(folder / "files" / (std::to_string(i) + "-" + fixture));
      fs::copy_file(source, files.back());
    }
    {
      VelbroStore store(folder / "velbro.sqlite");
      AutomationEngine engine(store);
      std::mutex mutex;
      std::condition_variable changed;
      int finished = 0;
      engine.addListener([&](const AutomationEngine::Event& event) {
        if (event.kind != AutomationEngine::Event::Kind::jobFinished) return;
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
      });
      engine.start().get();
      const double cpuBefore = cpuSeconds();
      const auto started = std::chrono::steady_clock::now();
      engine.submit(files, "manual").get();
      {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(10), [&] { return finished >= copies; });
      }
      minutes += std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - started).count();
      cpu += cpuSeconds() - cpuBefore;
      documents += copies;
      engine.shutdown();
    }
    fs::remove_all(folder);
  }
  state.counters["docs_per_minute"] = documents / minutes;
  state.counters["cpu_ms_per_doc"] = cpu * 1000 / documents;
}

BENCHMARK_CAPTURE(throughput, text_pdf, "acme-invoice.pdf", 40)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(throughput, scanned_pdf, "english-invoice-scan.pdf", 6)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(throughput, eml, "email-pdf.eml", 40)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(throughput, ubl_xml, "ubl-invoice.xml", 40)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
