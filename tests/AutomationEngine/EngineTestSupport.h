// Shared pieces of the automation engine tests: a real library in a
// temporary folder, a stub pipeline whose run time and concurrency the test
// controls, and an event recorder whose waits all end at a deadline.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AutomationEngine/AutomationEngine.h"
#include "Persistence/StoreTestSupport.h"

namespace velbro::testing {

using namespace std::chrono_literals;

// Stands in for extraction: waits `duration` (or until stopped) and gives a
// result with every field verified.
class StubPipeline {
 public:
  std::chrono::milliseconds duration{0};

  AutomationEngine::PipelineFactory factory() {
    return [this](AutomationEngine::PipelineRequest request) -> AutomationEngine::DocumentProcessor {
      return [this, stop = request.stop](const std::filesystem::path& file, const std::string& documentID) {
        const int now = ++active_;
        int seen = maxActive_.load();
        while (now > seen && !maxActive_.compare_exchange_weak(seen, now)) {
        }
        std::mutex mutex;
        std::condition_variable_any wakeUp;
        std::unique_lock lock(mutex);
        wakeUp.wait_for(lock, stop, duration, [] { return false; });
        --active_;
        ++runs_;
        DocumentResult result = tenFieldResult(documentID, file.filename().string());
        result.documentID = documentID;
        return result;
      };
    };
  }
  int maxActive() const { return maxActive_.load(); }
  int runs() const { return runs_.load(); }

 private:
  std::atomic<int> active_{0};
  std::atomic<int> maxActive_{0};
  std::atomic<int> runs_{0};
};

// Collects the engine's events; every wait gives up at its deadline.
class EventLog {
 public:
  AutomationEngine::Listener listener() {
    return [this](const AutomationEngine::Event& event) {
      const std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // Waits until `done` holds over the events so far; false at the deadline.
  bool waitFor(const std::function<bool(const std::vector<AutomationEngine::Event>&)>& done,
               std::chrono::milliseconds deadline = 120s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return done(events_); });
  }
  bool waitForFinished(std::size_t count, std::chrono::milliseconds deadline = 120s) {
    return waitFor([count](const auto& events) { return countOf(events, AutomationEngine::Event::Kind::jobFinished) >= count; },
                   deadline);
  }
  std::vector<AutomationEngine::Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(AutomationEngine::Event::Kind kind) const { return countOf(events(), kind); }

  static std::size_t countOf(const std::vector<AutomationEngine::Event>& events, AutomationEngine::Event::Kind kind) {
    std::size_t n = 0;
    for (const auto& event : events) n += event.kind == kind ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AutomationEngine::Event> events_;
};

// A library file in a temporary folder, with a "files" folder beside it.
struct EngineFixture {
  TempFolder folder;
  VelbroStore store{folder.library()};
  StubPipeline pipeline;
  EventLog log;

  std::filesystem::path file(const std::string& name) const { return folder.path() / "files" / name; }

  // Writes `bytes` to a file in the files folder (made as needed).
  std::filesystem::path write(const std::string& name, const std::string& bytes = "%PDF-1.4 stub") const {
    const auto path = file(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::unique_ptr<AutomationEngine> engine(AutomationEngine::Settings settings = AutomationEngine::Settings(),
                                           AutomationEngine::WatcherFactory watchers = nullptr) {
    AutomationEngine::Seams seams;
    seams.pipelines = pipeline.factory();
    if (watchers) seams.watchers = std::move(watchers);
    auto made = std::make_unique<AutomationEngine>(store, settings, nullptr, std::move(seams));
    made->addListener(log.listener());
    return made;
  }

  std::int64_t count(const std::string& sql) {
    return store.writer().read([&](Connection& db) {
      auto row = db.query(sql);
      row.next();
      return row.firstInteger();
    });
  }
};

}  // namespace velbro::testing
