// The library store on the real disk (a folder under the current directory,
// synchronous FULL as the application runs it).
//
// - SaveResult / LogExport: latency of one saveResult of ten fields and of
//   one plain insert; counters p50_ms and p99_ms.
// - Entries/N and BareRows/N: entries() over N documents with ten fields
//   and corrections, against reading the rows of the same three queries
//   without decoding their JSON. Goal: entries() of 10,000 documents at most
//   3 times the bare read. Counters: snapshot_MB, the heap held by the
//   result; json_MB, the stored JSON also held while it is decoded (the
//   peak is about their sum). CompactEntries/N: the same for
//   compactEntries(), the library snapshot's read; CompactEntriesRealistic/N
//   over a copy of the realistic library of N documents.
// - QuickCheck/N: SQLite's quick check over a library of N documents, as
//   the application runs it at every start before it writes anything;
//   counter file_MB. At 10,000 documents it costs more than the 50 ms the
//   start-up may spend, so it runs after the window shows, off the GUI
//   thread. QuickCheckStopped/N: the time a quit waits for it once it
//   stops it (p50_ms, p99_ms).
// - JobCycle: enqueue, claim, finish and one execution row per job; p50_ms
//   and p99_ms of the whole cycle, and jobs per second (items_per_second)
//   draining a queue of 10,000.
// - Claim/N, Count/N, Duplicate/N: claimNextJob, pendingJobCount and an
//   enqueue refused because its path is already queued, with N jobs queued
//   behind 10,000 finished ones. Goal: each at 10,000 queued at most 1.5
//   times its cost at 100. Counter p50_ms. Measured on a loaded 8-core
//   machine, p50 at 100 → 10,000: claim 3.99 → 3.98 ms (the commit's sync is
//   most of it), count 0.006 → 0.006 ms, duplicate 0.012 → 0.012 ms; before
//   the queue's indexes and kept count 4.04 → 7.97, 0.010 → 0.247 and
//   0.018 → 0.81 ms.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchLibrary.h"
#include "RealisticLibrary.h"
#include "Persistence/VelbroStore.h"
#include "VelbroCore/ResultJSON.h"

namespace {

using namespace velbro;
using namespace velbro::bench;
namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name) {
  fs::path folder = fs::current_path() / ("store-bench-" + std::to_string(::getpid())) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct Cleanup {
  ~Cleanup() { fs::remove_all(fs::current_path() / ("store-bench-" + std::to_string(::getpid()))); }
} cleanup;

void reportLatency(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

template <class F>
double timedMs(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void SaveResult(benchmark::State& state) {
  VelbroStore store(freshFolder("save") / "velbro.sqlite");
  std::string id = store.addDocument("/in/a.pdf", "manual").id;
  DocumentResult result = benchResult("1");
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(timedMs([&] { store.saveResult(result, id, "rules"); }));
  reportLatency(state, ms);
}
BENCHMARK(SaveResult)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void LogExport(benchmark::State& state) {
  VelbroStore store(freshFolder("log") / "velbro.sqlite");
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(timedMs([&] { store.logExport("/out/a.csv", "csv", 10); }));
  reportLatency(state, ms);
}
BENCHMARK(LogExport)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// One library per size, filled once in a single transaction (the fill is
// not what is measured).
VelbroStore& library(int documents) {
  static std::map<int, std::unique_ptr<VelbroStore>> libraries;
  auto& store = libraries[documents];
  if (store) return *store;
  store = std::make_unique<VelbroStore>(freshFolder("entries-" + std::to_string(documents)) / "velbro.sqlite");
  fillLibrary(*store, documents);
  return *store;
}

template <class Read>
void readEntries(benchmark::State& state, Read read) {
  VelbroStore& store = library(static_cast<int>(state.range(0)));
  double heldMB = 0;
  for (auto _ : state) {
    auto before = mallinfo2().uordblks;
    auto entries = read(store);
    heldMB = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["snapshot_MB"] = heldMB;
  // Held only during the call: the stored JSON read before it is decoded.
  state.counters["json_MB"] = store.writer().read([](Connection& db) {
    auto row = db.query("SELECT SUM(LENGTH(resultJSON)) FROM extracted_records");
    row.next();
    return static_cast<double>(row.firstInteger()) / 1e6;
  });
}

void Entries(benchmark::State& state) {
  readEntries(state, [](VelbroStore& store) { return store.entries(); });
}
BENCHMARK(Entries)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library snapshot's read: compact results.
void CompactEntries(benchmark::State& state) {
  readEntries(state, [](VelbroStore& store) { return store.compactEntries(); });
}
BENCHMARK(CompactEntries)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over a copy of the realistic library of N documents
// (RealisticLibrary.h): the whole read the application makes at start and
// after every change it cannot take in part. Counters: rss_mb, the
// process's resident memory after the read; updateMs, the first opening of
// the library as its cache holds it (with the updates a library of the
// previous version takes once).
void CompactEntriesRealistic(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  const fs::path folder = freshFolder("realistic-" + std::to_string(documents));
  fs::copy_file(realisticLibrary(documents) / VelbroStore::kFileName, folder / VelbroStore::kFileName);
  state.counters["updateMs"] = timedMs([&] { VelbroStore opened(folder / VelbroStore::kFileName); });
  VelbroStore store(folder / VelbroStore::kFileName);
  for (auto _ : state) {
    auto entries = store.compactEntries();
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["rss_mb"] = residentMB();
}
BENCHMARK(CompactEntriesRealistic)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counts the start shows ahead of that whole read, over the same copy.
void LibraryCountsRealistic(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  const fs::path folder = freshFolder("realistic-" + std::to_string(documents));
  fs::copy_file(realisticLibrary(documents) / VelbroStore::kFileName, folder / VelbroStore::kFileName);
  VelbroStore store(folder / VelbroStore::kFileName);
  for (auto _ : state) benchmark::DoNotOptimize(store.libraryCounts());
}
BENCHMARK(LibraryCountsRealistic)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareRows(benchmark::State& state) {
  VelbroStore& store = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    store.writer().read([](Connection& db) {
      std::vector<StoredDocument> documents;
      std::vector<StoredRecord> records;
      std::vector<StoredCorrection> corrections;
      auto d = db.query("SELECT * FROM documents ORDER BY addedAt DESC");
      while (d.next()) documents.push_back(StoredDocument::fromRow(d));
      auto r = db.query("SELECT * FROM extracted_records");
      while (r.next()) records.push_back(StoredRecord::fromRow(r));
      auto c = db.query("SELECT * FROM corrections");
      while (c.next()) corrections.push_back(StoredCorrection::fromRow(c));
      benchmark::DoNotOptimize(records.data());
    });
  }
}
BENCHMARK(BareRows)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void QuickCheck(benchmark::State& state) {
  VelbroStore& store = library(static_cast<int>(state.range(0)));
  for (auto _ : state) store.checkIntegrity();
  state.counters["file_MB"] = store.writer().read([](Connection& db) {
    auto pages = db.query("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    pages.next();
    return static_cast<double>(pages.firstInteger()) / 1e6;
  });
}
BENCHMARK(QuickCheck)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same check stopped by a quit 20 ms after it began: from the stop to
// the check's end (a store of its own per run: a stop holds for
// its store's life).
void QuickCheckStopped(benchmark::State& state) {
  const fs::path file = [&] {
    VelbroStore& filled = library(static_cast<int>(state.range(0)));
    filled.finishWrites();
    return fs::current_path() / ("store-bench-" + std::to_string(::getpid())) /
           ("entries-" + std::to_string(state.range(0))) / "velbro.sqlite";
  }();
  std::vector<double> ms;
  for (auto _ : state) {
    VelbroStore store(file);
    bool stopped = false;
    std::thread check([&] {
      try {
        store.checkIntegrity();
      } catch (const CheckInterruptedError&) {
        stopped = true;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ms.push_back(timedMs([&] {
      store.interruptChecks();
      check.join();
    }));
    if (!stopped) state.SkipWithError("the check ended before it was stopped");
  }
  reportLatency(state, ms);
}
BENCHMARK(QuickCheckStopped)->Arg(10000)->Arg(50000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void JobCycle(benchmark::State& state) {
  VelbroStore store(freshFolder("jobs") / "velbro.sqlite");
  constexpr int kQueue = 10'000;
  std::vector<double> ms;
  std::int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.writer().write([&](Connection& db) {
      for (int i = 0; i < kQueue; ++i)
        db.query("INSERT INTO extraction_jobs (path, state, attempts, enqueuedAt, updatedAt) VALUES (?, 'queued', 0, ?, ?)")
            .bind("/queued/" + std::to_string(jobs + i) + ".pdf", systemNow(), systemNow())
            .run();
    });
    state.ResumeTiming();
    // Each cycle also enqueues a file of its own, as the engine does for
    // every submitted file.
    for (int i = 0; i < kQueue; ++i) {
      ms.push_back(timedMs([&] {
        store.enqueue("/cycle/" + std::to_string(jobs) + ".pdf");
        auto job = store.claimNextJob(systemNow());
        store.finishJob(*job->id);
        store.log(FlowExecution(std::nullopt, std::nullopt, "a.pdf", FlowExecution::Outcome::verified, std::nullopt, 1.0));
      }));
      ++jobs;
    }
  }
  state.SetItemsProcessed(jobs);
  reportLatency(state, ms);
}
BENCHMARK(JobCycle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A queue of `queued` jobs behind 10,000 finished ones, filled once per size.
VelbroStore& queue(int queued) {
  static std::map<int, std::unique_ptr<VelbroStore>> queues;
  auto& store = queues[queued];
  if (store) return *store;
  store = std::make_unique<VelbroStore>(freshFolder("queue-" + std::to_string(queued)) / "velbro.sqlite");
  store->writer().write([&](Connection& db) {
    for (int i = 0; i < 10'000 + queued; ++i)
      db.query("INSERT INTO extraction_jobs (path, state, attempts, enqueuedAt, updatedAt) VALUES (?, ?, 0, ?, ?)")
          .bind("/queue/" + std::to_string(i) + ".pdf", i < 10'000 ? "done" : "queued", systemNow(), systemNow())
          .run();
  });
  return *store;
}

// The claimed job goes back to the head of the queue untimed, so every
// claim sees the same queue.
void Claim(benchmark::State& state) {
  VelbroStore& store = queue(static_cast<int>(state.range(0)));
  std::vector<double> ms;
  for (auto _ : state) {
    std::optional<ExtractionJob> job;
    ms.push_back(timedMs([&] { job = store.claimNextJob(systemNow()); }));
    state.PauseTiming();
    if (!job) state.SkipWithError("nothing claimed");
    store.writer().write([&](Connection& db) {
      db.query("UPDATE extraction_jobs SET state = 'queued' WHERE id = ?").bind(*job->id).run();
    });
    state.ResumeTiming();
  }
  reportLatency(state, ms);
}
BENCHMARK(Claim)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void Count(benchmark::State& state) {
  VelbroStore& store = queue(static_cast<int>(state.range(0)));
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(timedMs([&] { benchmark::DoNotOptimize(store.pendingJobCount()); }));
  reportLatency(state, ms);
}
BENCHMARK(Count)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void Duplicate(benchmark::State& state) {
  const int queued = static_cast<int>(state.range(0));
  VelbroStore& store = queue(queued);
  const std::string path = "/queue/" + std::to_string(10'000 + queued / 2) + ".pdf";
  std::vector<double> ms;
  for (auto _ : state) {
    std::optional<ExtractionJob> job;
    ms.push_back(timedMs([&] { job = store.enqueue(path); }));
    if (job) state.SkipWithError("a second job for a queued path");
  }
  reportLatency(state, ms);
}
BENCHMARK(Duplicate)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace
