// The automation engine over a real library on disk and real inotify, with
// a stub pipeline that costs nothing, so the figures are the engine's and
// the store's own overhead.
//
// - Throughput/N: N submitted files through claim, run and finish;
//   items_per_second.
// - ArrivalLatency: a file written into a watched folder until its job
//   starts, over 50 files one after another; p50_ms and p95_ms.
// - Burst/2000: 2,000 files created at once in a watched folder until every
//   one has finished; jobs counts the queue rows (goal: exactly one per
//   file), cpu_ms the process CPU time.
// - Idle: the started engine with nothing queued for 10 s; cpu_ms_per_min
//   and writes_per_min scaled to a minute (goal: none).
// - ArrivalAmongFiled/N: a watched folder that already holds N library
//   documents of its flow (each with its finished job); a new file moved
//   in until its job has finished, over 20 files one after another; p50_ms
//   and p95_ms (goal: at 20,000 at most twice the figure at 500).
// - ReprocessAll/N: "Re-extract all" over the realistic library of N
//   documents (bench/RealisticLibrary.h), until every document is queued
//   again (the engine not started, so none runs); jobs counts them. The
//   engine's thread is held all that while.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AutomationEngine/AutomationEngine.h"
#include "BenchLibrary.h"
#include "RealisticLibrary.h"

namespace {

using namespace velbro;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = AutomationEngine::Event::Kind;
using SteadyClock = std::chrono::steady_clock;

fs::path benchRoot() { return fs::current_path() / ("automation-bench-" + std::to_string(::getpid())); }

fs::path freshFolder(const std::string& name) {
  fs::path folder = benchRoot() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct Cleanup {
  ~Cleanup() { fs::remove_all(benchRoot()); }
} cleanup;

void writeFile(const fs::path& path) { std::ofstream(path, std::ios::binary) << "%PDF-1.4 stub"; }

DocumentResult stubResult(const std::string& documentID) {
  DocumentResult result{.documentID = documentID, .fileName = "stub.pdf", .format = DocumentFormat::pdf,
                        .ai = AIRunInfo("no_ai_provider")};
  for (FieldKey key : kAllFieldKeys) result.fields.push_back(FieldResult::missing(key));
  return result;
}

AutomationEngine::Seams stubSeams() {
  AutomationEngine::Seams seams;
  seams.pipelines = [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
    return [](const fs::path&, const std::string& documentID) { return stubResult(documentID); };
  };
  return seams;
}

// Times of the events the benchmarks wait for.
class Events {
 public:
  AutomationEngine::Listener listener() {
    return [this](const AutomationEngine::Event& event) {
      const std::lock_guard lock(mutex_);
      if (event.kind == Kind::jobStarted) started_.emplace(event.path, SteadyClock::now());
      if (event.kind == Kind::jobFinished) {
        ++finished_;
        ended_.emplace(event.path, SteadyClock::now());
      }
      changed_.notify_all();
    };
  }
  bool waitFinished(std::size_t count, std::chrono::seconds deadline = 120s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return finished_ >= count; });
  }
  std::optional<SteadyClock::time_point> waitStarted(const std::string& path, std::chrono::seconds deadline = 10s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, deadline, [&] { return started_.count(path) > 0; })) return std::nullopt;
    return started_.at(path);
  }
  std::optional<SteadyClock::time_point> waitEnded(const std::string& path, std::chrono::seconds deadline = 10s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, deadline, [&] { return ended_.count(path) > 0; })) return std::nullopt;
    return ended_.at(path);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, SteadyClock::time_point> started_;
  std::map<std::string, SteadyClock::time_point> ended_;
  std::size_t finished_ = 0;
};

double cpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::int64_t count(VelbroStore& store, const std::string& sql) {
  return store.writer().read([&](Connection& db) {
    auto row = db.query(sql);
    row.next();
    return row.firstInteger();
  });
}

void Throughput(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path files = freshFolder("throughput-files");
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < n; ++i) {
    paths.push_back(files / ("invoice-" + std::to_string(i) + ".pdf"));
    writeFile(paths.back());
  }
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path library = freshFolder("throughput-library");
    {
      VelbroStore store(library / VelbroStore::kFileName);
      Events events;
      AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
      engine.addListener(events.listener());
      engine.start().get();
      state.ResumeTiming();
      engine.submit(paths, "manual").get();
      if (!events.waitFinished(n)) state.SkipWithError("jobs did not finish");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(Throughput)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void ArrivalLatency(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const fs::path library = freshFolder("latency-library");
    const fs::path inbox = freshFolder("latency-inbox");
    VelbroStore store(library / VelbroStore::kFileName);
    store.saveFlow(Flow("inbox", inbox.string(), "rules"));
    Events events;
    AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
    engine.addListener(events.listener());
    engine.start().get();
    for (int i = 0; i < 50; ++i) {
      const fs::path file = inbox / ("arrival-" + std::to_string(i) + ".pdf");
      const auto written = SteadyClock::now();
      writeFile(file);
      const auto started = events.waitStarted(file.string());
      if (!started) {
        state.SkipWithError("a job did not start");
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(*started - written).count());
      // Past the watcher's latency, so each file meets a quiet watcher as a
      // single copy into the folder would.
      std::this_thread::sleep_for(600ms);
    }
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(ArrivalLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Burst(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  double cpu = 0;
  std::int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path library = freshFolder("burst-library");
    const fs::path inbox = freshFolder("burst-inbox");
    VelbroStore store(library / VelbroStore::kFileName);
    store.saveFlow(Flow("inbox", inbox.string(), "rules"));
    Events events;
    AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
    engine.addListener(events.listener());
    engine.start().get();
    const double cpuBefore = cpuMs();
    state.ResumeTiming();
    for (std::size_t i = 0; i < n; ++i) writeFile(inbox / ("burst-" + std::to_string(i) + ".pdf"));
    if (!events.waitFinished(n)) state.SkipWithError("jobs did not finish");
    state.PauseTiming();
    cpu = cpuMs() - cpuBefore;
    jobs = count(store, "SELECT count(*) FROM extraction_jobs");
    state.ResumeTiming();
  }
  state.counters["cpu_ms"] = cpu;
  state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK(Burst)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Idle(benchmark::State& state) {
  constexpr auto kIdle = 10s;
  double cpu = 0;
  std::int64_t writes = 0;
  for (auto _ : state) {
    const fs::path library = freshFolder("idle-library");
    const fs::path inbox = freshFolder("idle-inbox");
    VelbroStore store(library / VelbroStore::kFileName);
    store.saveFlow(Flow("inbox", inbox.string(), "rules"));
    AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
    engine.start().get();
    const auto changes = [&] {
      return store.writer().read([](Connection& db) {
        auto row = db.query("PRAGMA data_version");
        row.next();
        return row.firstInteger();
      });
    };
    const auto walSize = [&] {
      std::error_code error;
      const auto size = fs::file_size(library / (std::string(VelbroStore::kFileName) + "-wal"), error);
      return error ? std::uintmax_t{0} : size;
    };
    std::this_thread::sleep_for(200ms);  // the start's own work settles
    const double cpuBefore = cpuMs();
    const auto walBefore = walSize();
    const auto versionBefore = changes();
    std::this_thread::sleep_for(kIdle);
    cpu = cpuMs() - cpuBefore;
    writes = (changes() != versionBefore || walSize() != walBefore) ? 1 : 0;
  }
  const double scale = 60.0 / std::chrono::duration<double>(kIdle).count();
  state.counters["cpu_ms_per_min"] = cpu * scale;
  state.counters["writes_per_min"] = static_cast<double>(writes) * scale;
}
BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The files of `documents` library documents of `flow`, in its folder, each
// recorded with its result and a finished job, as a flow that files into
// its own folder leaves them.
void fillFlowFolder(VelbroStore& store, const Flow& flow, int documents) {
  for (int i = 0; i < documents; ++i) writeFile(fs::path(flow.folderPath) / ("filed-" + std::to_string(i) + ".pdf"));
  bench::fillLibrary(store, documents);
  store.writer().write([&](Connection& db) {
    db.query("UPDATE documents SET path = ? || '/filed-' || substr(id, 5) || '.pdf', "
             "fileName = 'filed-' || substr(id, 5) || '.pdf', source = ?")
        .bind(flow.folderPath, flow.id)
        .run();
    db.query("INSERT INTO extraction_jobs (path, flowID, state, attempts, enqueuedAt, updatedAt) "
             "SELECT path, source, 'done', 1, addedAt, addedAt FROM documents")
        .run();
  });
}

void ArrivalAmongFiled(benchmark::State& state) {
  const int filed = static_cast<int>(state.range(0));
  std::vector<double> ms;
  for (auto _ : state) {
    const fs::path library = freshFolder("filed-library");
    const fs::path inbox = freshFolder("filed-inbox");
    const fs::path staging = freshFolder("filed-staging");
    VelbroStore store(library / VelbroStore::kFileName);
    Flow flow("inbox", inbox.string(), "rules");
    store.saveFlow(flow);
    fillFlowFolder(store, flow, filed);
    Events events;
    AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
    engine.addListener(events.listener());
    engine.start().get();
    std::this_thread::sleep_for(600ms);  // the start's own work settles
    for (int i = 0; i < 20; ++i) {
      // Written elsewhere and moved in whole with an old date, as a file
      // from another folder arrives: one event, stable at once, so the
      // figure is the engine's own.
      const fs::path written = staging / ("arrival-" + std::to_string(i) + ".pdf");
      const fs::path file = inbox / ("arrival-" + std::to_string(i) + ".pdf");
      writeFile(written);
      fs::last_write_time(written, fs::last_write_time(written) - 60s);
      const auto arrived = SteadyClock::now();
      fs::rename(written, file);
      const auto ended = events.waitEnded(file.string());
      if (!ended) {
        state.SkipWithError("a job did not finish");
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(*ended - arrived).count());
      std::this_thread::sleep_for(600ms);  // past the watcher's latency
    }
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(ArrivalAmongFiled)->Arg(500)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReprocessAll(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  std::int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = bench::copyRealisticLibrary(documents, freshFolder("reprocess"));
    {
      VelbroStore store(folder / VelbroStore::kFileName);
      AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, stubSeams());
      state.ResumeTiming();
      engine.reprocessAll().get();
      state.PauseTiming();
      jobs = store.pendingJobCount();
    }
    state.ResumeTiming();
  }
  state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK(ReprocessAll)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
