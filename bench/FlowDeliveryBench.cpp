// A flow's intake of N files with an XLSX delivery file, the store side only
// (no extraction): each file is recorded, its result saved and the delivery
// rewritten from the whole library, as the engine does after every processed
// file. Reports the total time for N files and the time of one delivery at
// the end (against N, to see whether the delivery cost grows faster than the
// library).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "AutomationEngine/FlowFiling.h"
#include "Persistence/VelbroStore.h"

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

}  // namespace
