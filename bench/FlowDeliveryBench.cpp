// A flow's intake of N files with an XLSX delivery file. First the store
// side only (no extraction): each file is recorded, its result saved and the
// delivery rewritten from the whole library. Reports the total time for N
// files and the time of one delivery at the end (against N, to see whether
// the delivery cost grows faster than the library). Then the same intake
// through the engine, which coalesces the deliveries of a burst.
//
// BM_BurstIntoALargeFlow/N: 100 files arriving in a flow that already holds
// the N documents of the realistic library (bench/RealisticLibrary.h), so
// that one delivery takes longer than the engine's interval between them;
// counters ms_per_file, deliveries (written during the burst) and
// delivery_ms (one delivery before it). Time per file should stay near the
// pipeline's own, whatever the flow holds.
//
// BM_DeliveryOfALargeFlow/N: the XLSX delivery file of a flow holding all
// N documents of the realistic library, written whole from the store: time
// per delivery and peak_MiB, the peak resident memory above the store's
// own while it is written, which should not grow with N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/FlowFiling.h"
#include "Persistence/VelbroStore.h"
#include "RealisticLibrary.h"
#include "ResidentMemory.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;

DocumentResult result(int i) {
  DocumentResult r{.documentID = "", .fileName = "in-" + std::to_string(i) + ".pdf", .format = DocumentFormat::pdf,
                   .contentHash = "hash-" + std::to_string(i), .ai = AIRunInfo("no_ai_provider")};
  for (FieldKey key : kAllFieldKeys) {
    FieldResult field = FieldResult::missing(key);
    field.status = FieldStatus::verified;
    field.value = std::string(rawValue(key)) + "-" + std::to_string(i);
    if (key == FieldKey::totalAmount) field.value = std::to_string(100 + i) + ".00";
    r.fields.push_back(std::move(field));
  }
  return r;
}

// Runs an engine over the store's flow, whose pipeline reads each file's
// number from its name ("in-17.pdf"), until `files` jobs have finished;
// timed, in milliseconds per file. `beforeShutdown` runs with the engine
// still up.
double runBurst(VelbroStore& store, int files, benchmark::State& state, const std::function<void()>& beforeShutdown) {
  AutomationEngine::Seams seams;
  seams.pipelines = [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
    return [](const fs::path& file, const std::string& documentID) {
      DocumentResult r = result(std::stoi(file.stem().string().substr(3)));
      r.documentID = documentID;
      r.fileName = file.filename().string();
      return r;
    };
  };
  AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, seams);
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  engine.addListener([&](const AutomationEngine::Event& event) {
    if (event.kind != AutomationEngine::Event::Kind::jobFinished) return;
    const std::lock_guard lock(mutex);
    ++finished;
    changed.notify_all();
  });
  state.ResumeTiming();
  const auto started = std::chrono::steady_clock::now();
  engine.start().get();
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished >= files; });
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  state.PauseTiming();
  beforeShutdown();
  engine.shutdown();
  return ms / files;
}

void BM_FlowIntakeWithXlsxDelivery(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  double lastDeliveryMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fs::temp_directory_path() / ("velbro-bench-flow-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
      VelbroStore store(folder / "velbro.sqlite");
      Flow flow("Bench", folder.string(), "rules");
      flow.exportPath = (folder / "delivery.xlsx").string();
      flow.exportFormat = "xlsx";
      store.saveFlow(flow);
      state.ResumeTiming();
      for (int i = 0; i < files; ++i) {
        auto document = store.addDocument((folder / ("in-" + std::to_string(i) + ".pdf")).string(), flow.id);
        store.saveResult(result(i), document.id, "rules");
        auto started = std::chrono::steady_clock::now();
        FlowFiling::exportFlow(store, flow, CSVFormat::standard());
        lastDeliveryMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      }
      state.PauseTiming();
    }
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["last_delivery_ms"] = lastDeliveryMs;
  state.counters["files"] = files;
}
BENCHMARK(BM_FlowIntakeWithXlsxDelivery)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// N files waiting in one flow's folder with an XLSX delivery, through the
// engine at its default settings, with a pipeline that answers at once (so
// what is measured is the engine's own work per file: queue, store, delivery).
// Time per file should not grow with N: the delivery is coalesced while the
// flow's jobs last. Counters: ms per file and the deliveries written.
void BM_FlowBurstThroughEngine(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  double msPerFile = 0;
  std::int64_t deliveries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fs::temp_directory_path() / ("velbro-bench-burst-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "inbox");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < files; ++i) {
      const fs::path file = folder / "inbox" / ("in-" + std::to_string(i) + ".pdf");
      std::ofstream(file) << "%PDF-1.4 " << i;
      fs::last_write_time(file, old);  // stable at once
    }
    {
      VelbroStore store(folder / "velbro.sqlite");
      Flow flow("Bench", (folder / "inbox").string(), "rules");
      flow.exportPath = (folder / "delivery.xlsx").string();
      flow.exportFormat = "xlsx";
      store.saveFlow(flow);
      msPerFile = runBurst(store, files, state, [] {});
      deliveries = static_cast<std::int64_t>(store.exportHistory(1'000'000).size());
    }
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["ms_per_file"] = msPerFile;
  state.counters["deliveries"] = static_cast<double>(deliveries);
  state.counters["files"] = files;
}
BENCHMARK(BM_FlowBurstThroughEngine)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BurstIntoALargeFlow(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  constexpr int kFiles = 100;
  double msPerFile = 0, deliveryMs = 0;
  std::size_t deliveries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fs::temp_directory_path() / ("velbro-bench-large-flow-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    bench::copyRealisticLibrary(documents, folder);
    fs::create_directories(folder / "inbox");
    {
      VelbroStore store(folder / VelbroStore::kFileName);
      Flow flow = store.flows().at(0);
      flow.folderPath = (folder / "inbox").string();
      flow.exportPath = (folder / "delivery.xlsx").string();
      flow.fileNamePattern.reset();
      store.saveFlow(flow);
      store.writer().write([&](Connection& db) { db.query("UPDATE documents SET source = ?").bind(flow.id).run(); });
      const auto began = std::chrono::steady_clock::now();
      FlowFiling::exportFlow(store, flow, CSVFormat::standard());
      deliveryMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
      for (int i = 0; i < kFiles; ++i) {
        const fs::path file = folder / "inbox" / ("in-" + std::to_string(i) + ".pdf");
        std::ofstream(file) << "%PDF-1.4 " << i;
        fs::last_write_time(file, old);
      }
      const std::size_t before = store.exportHistory(1'000'000).size();
      // The deliveries of the burst itself, before shutting down writes any held back.
      msPerFile = runBurst(store, kFiles, state, [&] { deliveries = store.exportHistory(1'000'000).size() - before; });
    }
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["ms_per_file"] = msPerFile;
  state.counters["deliveries"] = static_cast<double>(deliveries);
  state.counters["delivery_ms"] = deliveryMs;
}
BENCHMARK(BM_BurstIntoALargeFlow)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeliveryOfALargeFlow(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / ("velbro-bench-delivery-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  bench::copyRealisticLibrary(documents, folder);
  long peak = 0;
  {
    VelbroStore store(folder / VelbroStore::kFileName);
    Flow flow = store.flows().at(0);
    flow.exportPath = (folder / "delivery.xlsx").string();
    store.saveFlow(flow);
    store.writer().write([&](Connection& db) { db.query("UPDATE documents SET source = ?").bind(flow.id).run(); });
    for (auto _ : state) {
      peak = std::max(peak,
                      bench::timedPeakKiB(state, [&] { FlowFiling::exportFlow(store, flow, CSVFormat::standard()); }));
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(*flow.exportPath)) / (1 << 20);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  fs::remove_all(folder);
}
BENCHMARK(BM_DeliveryOfALargeFlow)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
