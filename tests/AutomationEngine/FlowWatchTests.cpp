/*
 * Tests for how the engine notices files in flow folders and turns each into exactly one
 * extraction job, using real inotify on temporary folders. FlowFixture extends EngineFixture: it
 * saves flows to the store, starts an engine with a short stability interval, and waits on the
 * event log for a path's jobFinished. Several tests give the engine a watcher that hears nothing,
 * then call the captured handler with hand-made batches: paths, an overflow flag and folders that
 * appeared. A later group tests FolderWatcher alone, covering how it gathers batches by latency
 * and how recheck() brings back folders that were missing, deleted or moved. IncomingFiles
 * listing, stability and folder-key functions are checked directly.
 */
#include "EngineTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "AutomationEngine/IncomingFiles.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;
using Kind = AutomationEngine::Event::Kind;

// Real inotify on temporary folders; the stability interval is short so a
// test does not wait 0.8 s per file.
struct FlowFixture : testing::EngineFixture {
  // Only the stability interval is changed; every other setting keeps its default.
  AutomationEngine::Settings settings() const {
    AutomationEngine::Settings s;
    s.stabilityInterval = 100ms;
    return s;
  }

  // Creates the folder under the fixture's temporary folder before returning it, so a flow saved
  // with this path can be watched at once.
  std::filesystem::path folder(const std::string& name) const {
    const auto path = EngineFixture::folder.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }

  // createdAt lets a test make one flow older than another, which decides whose id a shared
  // folder's documents get and which flow is listed first.
  Flow addFlow(const std::string& folderPath, bool enabled = true, Timestamp createdAt = systemNow()) {
    Flow flow("flow", folderPath, "rules", std::nullopt, createdAt);
    flow.enabled = enabled;
    store.saveFlow(flow);
    return flow;
  }

  // Reads through the store's writer, so it sees rows the engine wrote; tests expect exactly 1 for
  // a file that arrived once, and 0 for a file that must be ignored.
  std::int64_t jobsFor(const std::filesystem::path& path) {
    return store.writer().read([&](Connection& db) {
      auto row = db.query("SELECT count(*) FROM extraction_jobs WHERE path = ?1");
      row.bind(path.string());
      row.next();
      return row.firstInteger();
    });
  }

  // Scans every event logged so far, so a job that finished before the call still counts; returns
  // false only when the deadline passes, 10 s by default.
  bool finished(const std::filesystem::path& path, std::chrono::milliseconds deadline = 10s) {
    return log.waitFor(
        [&](const auto& events) {
          for (const auto& event : events) {
            if (event.kind == Kind::jobFinished && event.path == path.string()) return true;
          }
          return false;
        },
        deadline);
  }

  // Events that would still arrive for a file come within the watcher's
  // latency and a stability wait; give them time, then count.
  void settle() { std::this_thread::sleep_for(1200ms); }
};

// The stream is a temporary, so it closes and flushes at the end of this statement and the file is
// complete before the caller's next line.
void writeFile(const std::filesystem::path& path, const std::string& bytes = "%PDF-1.4 stub") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Covers three ways a file arrives: a copy, a rename from a folder that is not watched, and a slow
// write. None may be missed or taken twice.
TEST(FlowWatch, EachWayAFileArrivesGivesExactlyOneJob) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  const auto outside = fixture.folder("outside");
  const Flow flow = fixture.addFlow(watched.string());
  auto engine = fixture.engine(fixture.settings());
  engine->start().get();

  const auto copied = watched / "copied.pdf";
  // The source is written outside the watched folder, so only the copy is an arrival.
  writeFile(outside / "original.pdf");
  std::filesystem::copy_file(outside / "original.pdf", copied);
  const auto renamed = watched / "renamed.pdf";
  writeFile(outside / "moving.pdf");
  std::filesystem::rename(outside / "moving.pdf", renamed);
  // Written in chunks for longer than the stability interval.
  const auto slow = watched / "slow.pdf";
  {
    std::ofstream out(slow, std::ios::binary);
    // Ten flushed 1000-byte chunks 40 ms apart make the file keep growing for about 400 ms, four
    // times the 100 ms stability interval, so a job started too early would see a partial file.
    for (int i = 0; i < 10; ++i) {
      out << std::string(1000, 'x') << std::flush;
      std::this_thread::sleep_for(40ms);
    }
  }

  for (const auto& file : {copied, renamed, slow}) {
    ASSERT_TRUE(fixture.finished(file)) << file;
  }
  // Waiting after every job has finished lets any duplicate job show up before the counts are
  // taken.
  fixture.settle();
  for (const auto& file : {copied, renamed, slow}) {
    EXPECT_EQ(fixture.jobsFor(file), 1) << file;
    const auto document = fixture.store.document(file.string());
    ASSERT_TRUE(document) << file;
    EXPECT_EQ(document->source, flow.id);
  }
  // The slow file must also have reached a stored result, not merely a finished job.
  const auto slowDocument = fixture.store.entry(fixture.store.document(slow.string())->id);
  ASSERT_TRUE(slowDocument && slowDocument->result);
}

TEST(FlowWatch, FilesInSubfoldersAndLinksAreNotTaken) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  // The subfolder exists before start, so a file later written in it arrives by way of a
  // subfolder, not at the top level.
  std::filesystem::create_directories(watched / "2025");
  const auto privateFile = fixture.folder("private") / "secret.pdf";
  writeFile(privateFile);
  fixture.addFlow(watched.string());
  auto engine = fixture.engine(fixture.settings());
  engine->start().get();

  writeFile(watched / "2025" / "filed.pdf");
  // The link has a .pdf name but points to a file outside the watched folder.
  std::filesystem::create_symlink(privateFile, watched / "invoice.pdf");
  writeFile(watched / "marker.pdf");  // proves events were handled
  ASSERT_TRUE(fixture.finished(watched / "marker.pdf"));
  fixture.settle();

  // Exactly one job means neither the subfolder file nor the link was taken.
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs"), 1);
  EXPECT_EQ(IncomingFiles::list(watched.string()), std::vector<std::filesystem::path>{watched / "marker.pdf"});
}

// A link in a watched folder let a file outside it into the library (and a delivery).
TEST(FlowWatch, SymbolicLinkInAWatchedFolderIsNeverListed) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  const auto privateFile = fixture.folder("private") / "secret.pdf";
  writeFile(privateFile);
  std::filesystem::create_symlink(privateFile, watched / "invoice.pdf");
  // A link to a folder is left out too, even when its name ends in .pdf.
  std::filesystem::create_symlink(fixture.folder("private"), watched / "linked-folder.pdf");
  EXPECT_TRUE(IncomingFiles::list(watched.string()).empty());
}

TEST(FlowWatch, ListingSkipsFifosWithoutOpeningThem) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  // A FIFO with no writer would block whoever opens it for reading, so listing must judge these by
  // type alone.
  ASSERT_EQ(::mkfifo((watched / "x.xml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((watched / "y.pdf").c_str(), 0600), 0);
  writeFile(watched / "b.PDF");
  writeFile(watched / "a.eml", "From: a");
  writeFile(watched / ".hidden.pdf");
  // Both FIFOs and the hidden file are left out, the upper-case extension is accepted, and the
  // result comes back sorted.
  EXPECT_EQ(IncomingFiles::list(watched.string()),
            (std::vector<std::filesystem::path>{watched / "a.eml", watched / "b.PDF"}));
  // A folder that does not exist lists as empty rather than failing.
  EXPECT_TRUE(IncomingFiles::list((watched / "missing").string()).empty());
}

TEST(FlowWatch, TwoFlowsOnOneFolderShareTheOlderFlowsKey) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  writeFile(watched / "waiting.pdf");
  // The trailing slash here and the "/./" below are two spellings of one folder; both must reduce
  // to the same key, so only one watch exists.
  const Flow older = fixture.addFlow(watched.string() + "/", true, systemNow() - 10s);
  fixture.addFlow((watched.parent_path() / "." / "inbox").string());
  auto engine = fixture.engine(fixture.settings());
  engine->start().get();

  EXPECT_EQ(engine->watchedFolders().get(), std::vector<std::string>{watched.string()});
  ASSERT_TRUE(fixture.finished(watched / "waiting.pdf"));
  EXPECT_EQ(fixture.jobsFor(watched / "waiting.pdf"), 1);
  // The older flow, made 10 s earlier, owns the document.
  EXPECT_EQ(fixture.store.document((watched / "waiting.pdf").string())->source, older.id);
}

TEST(FlowWatch, DisabledFlowsAreNotWatchedAndDeletingAllStopsWatching) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  writeFile(watched / "waiting.pdf");
  Flow flow = fixture.addFlow(watched.string(), false);
  auto engine = fixture.engine(fixture.settings());
  engine->start().get();
  // A disabled flow gets no watch, and a file already waiting in its folder is not taken.
  EXPECT_TRUE(engine->watchedFolders().get().empty());
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs"), 0);

  flow.enabled = true;
  fixture.store.saveFlow(flow);
  // After reloading, the enabled flow is watched, and the file already waiting is found without
  // any new event.
  engine->reloadFlows().get();
  EXPECT_EQ(engine->watchedFolders().get(), std::vector<std::string>{watched.string()});
  ASSERT_TRUE(fixture.finished(watched / "waiting.pdf"));

  // Once the last flow is deleted and reloaded, nothing is watched, and a file written afterwards
  // gets no job even after settling.
  fixture.store.deleteFlow(flow.id);
  engine->reloadFlows().get();
  EXPECT_TRUE(engine->watchedFolders().get().empty());
  writeFile(watched / "after.pdf");
  fixture.settle();
  EXPECT_EQ(fixture.jobsFor(watched / "after.pdf"), 0);
}

TEST(FlowWatch, UnwatchableFolderIsLeftOutWithoutFailing) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  // This flow's folder never exists. It is left out of the watch list while the other flow still
  // works and start() still completes.
  fixture.addFlow((fixture.EngineFixture::folder.path() / "missing").string(), true, systemNow() - 10s);
  fixture.addFlow(watched.string());
  auto engine = fixture.engine(fixture.settings());
  engine->start().get();
  EXPECT_EQ(engine->watchedFolders().get(), std::vector<std::string>{watched.string()});
  writeFile(watched / "arrived.pdf");
  EXPECT_TRUE(fixture.finished(watched / "arrived.pdf"));
}

TEST(FlowWatch, OverflowReconcilesEveryFlowOnce) {
  FlowFixture fixture;
  const auto first = fixture.folder("first");
  const auto second = fixture.folder("second");
  fixture.addFlow(first.string(), true, systemNow() - 10s);
  fixture.addFlow(second.string());
  // A watcher that hears nothing itself: only the injected overflow reports.
  FolderWatcher::Handler engineHandler;
  auto engine = fixture.engine(fixture.settings(), [&](FolderWatcher::Handler handler) {
    engineHandler = std::move(handler);
    return std::make_unique<FolderWatcher>([](const FolderWatcher::Batch&) {});
  });
  engine->start().get();
  writeFile(first / "a.pdf");
  writeFile(second / "b.pdf");
  const auto wakesBefore = fixture.log.count(Kind::queueChanged);

  // An empty path list with the overflow flag set stands for lost events, so every flow's folder
  // must be reconciled.
  engineHandler(FolderWatcher::Batch{{}, true});
  ASSERT_TRUE(fixture.finished(first / "a.pdf"));
  ASSERT_TRUE(fixture.finished(second / "b.pdf"));
  EXPECT_EQ(fixture.jobsFor(first / "a.pdf"), 1);
  EXPECT_EQ(fixture.jobsFor(second / "b.pdf"), 1);
  // One reconciliation per flow, each with its one wake, before the runs' own wakes.
  const auto events = fixture.log.events();
  // Counts queue wakes after the injection up to the first jobStarted. With two flows and one wake
  // each, the count falls between 1 and 2, depending on when the first run begins.
  std::size_t wakesBeforeFirstRun = 0;
  for (std::size_t i = wakesBefore; i < events.size() && events[i].kind != Kind::jobStarted; ++i) {
    wakesBeforeFirstRun += events[i].kind == Kind::queueChanged ? 1 : 0;
  }
  EXPECT_GE(wakesBeforeFirstRun, 1u);
  EXPECT_LE(wakesBeforeFirstRun, 2u);
}

// Regression: every event re-listed the whole folder, so a new file's job
// waited longer the more documents the folder held. An event's own file is
// looked at alone; the whole folder only when events were lost, the watch
// came back, or the last look stopped at a store error.
TEST(FlowWatch, EventsLookAtTheirOwnFilesAndLostOnesAtTheWholeFolder) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  fixture.addFlow(watched.string());
  FolderWatcher::Handler hear;
  auto engine = fixture.engine(fixture.settings(), [&](FolderWatcher::Handler handler) {
    hear = std::move(handler);
    return std::make_unique<FolderWatcher>([](const FolderWatcher::Batch&) {});
  });
  engine->start().get();
  // Going through the engine and waiting on the future means an earlier batch on the same strand
  // has been handled.
  const auto handled = [&] { engine->watchedFolders().get(); };  // the strand has passed the batch

  writeFile(watched / "unheard.pdf");
  writeFile(watched / "heard.pdf");
  writeFile(watched / ".hidden.pdf");
  std::filesystem::create_directories(watched / "sub.pdf");
  writeFile(watched / "sub.pdf" / "deep.pdf");
  // Of these paths, only heard.pdf is a visible top-level file that exists. The hidden file, the
  // subfolder, the file inside it and the missing gone.pdf give no job, and unheard.pdf is not
  // named at all.
  hear({{(watched / "heard.pdf").string(), (watched / ".hidden.pdf").string(), (watched / "sub.pdf").string(),
         (watched / "sub.pdf" / "deep.pdf").string(), (watched / "gone.pdf").string()},
        false});
  handled();
  ASSERT_TRUE(fixture.finished(watched / "heard.pdf"));
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs"), 1);

  // A store error drops the file; the folder's next event looks at it whole.
  fixture.store.writer().write([](Connection& db) {
    // A temporary trigger aborts every insert into extraction_jobs, standing in for a store error.
    db.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON extraction_jobs BEGIN SELECT RAISE(ABORT, 'full'); END");
  });
  writeFile(watched / "dropped.pdf");
  hear({{(watched / "dropped.pdf").string()}, false});
  handled();
  // The trigger is dropped only after the batch was handled, so dropped.pdf's insert has already
  // failed.
  fixture.store.writer().write([](Connection& db) { db.execute("DROP TRIGGER temp.refuse"); });
  EXPECT_EQ(fixture.jobsFor(watched / "dropped.pdf"), 0);
  writeFile(watched / "next.pdf");
  // Because the last look stopped at an error, this event makes a whole-folder look, which also
  // picks up unheard.pdf and dropped.pdf.
  hear({{(watched / "next.pdf").string()}, false});
  for (const char* name : {"unheard.pdf", "dropped.pdf", "next.pdf"}) {
    EXPECT_TRUE(fixture.finished(watched / name)) << name;
  }

  // The watch came back: what arrived meanwhile is found.
  writeFile(watched / "while-lost.pdf");
  // The third member lists folders whose watch came back; each of them is looked at whole.
  hear({{}, false, {watched.string()}});
  EXPECT_TRUE(fixture.finished(watched / "while-lost.pdf"));
  fixture.settle();
  // Five jobs: heard, unheard, dropped, next and while-lost.
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs"), 5);
}

TEST(FlowWatch, StabilityWaitsForContentAndSettledTimes) {
  FlowFixture fixture;
  const auto watched = fixture.folder("inbox");
  // An empty file never counts as stable, however long it has been there.
  writeFile(watched / "empty.pdf", "");
  writeFile(watched / "old.pdf");
  const auto old = std::filesystem::file_time_type::clock::now() - 1h;
  // The write time is set an hour back, so the file is already older than any interval checked
  // below.
  std::filesystem::last_write_time(watched / "old.pdf", old);
  writeFile(watched / "fresh.pdf");
  EXPECT_FALSE(IncomingFiles::isStable(watched / "empty.pdf", 10ms));
  EXPECT_FALSE(IncomingFiles::isStable(watched / "missing.pdf", 10ms));
  EXPECT_TRUE(IncomingFiles::isStable(watched / "old.pdf", 1h));  // no wait at all
  EXPECT_TRUE(IncomingFiles::isStable(watched / "fresh.pdf", 10ms));
}

TEST(FlowWatch, StandardizedFolderKeys) {
  // Keys are reduced lexically: a trailing slash, "." and "c/.." are removed, doubled slashes
  // merge, and the root stays "/".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b/", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/c/../b", "/a/b"}, {"/", "/"}, {"/a//b", "/a/b"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(IncomingFiles::standardized(in), out) << in;
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// The first change is delivered at once; changes after it are gathered and delivered together once
// the latency has passed.
TEST(FolderWatcherBatches, FirstBatchAtOnceLaterOnesGathered) {
  testing::TempFolder folder;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::chrono::steady_clock::time_point, FolderWatcher::Batch>> batches;
  FolderWatcher watcher([&](const FolderWatcher::Batch& batch) {
    const std::lock_guard lock(mutex);
    batches.emplace_back(std::chrono::steady_clock::now(), batch);
    changed.notify_all();
  });
  constexpr auto kLatency = 400ms;
  // The missing path is accepted without failing but is not listed among the watched paths.
  watcher.watch({folder.path().string(), (folder.path() / "missing").string()}, kLatency);
  EXPECT_EQ(watcher.watchedPaths(), std::vector<std::string>{folder.path().string()});

  const auto began = std::chrono::steady_clock::now();
  writeFile(folder.path() / "a.pdf");
  std::this_thread::sleep_for(50ms);
  writeFile(folder.path() / "b.pdf");
  writeFile(folder.path() / "c.pdf");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return batches.size() >= 2; }));
  EXPECT_LT(batches[0].first - began, kLatency);
  EXPECT_EQ(batches[0].second.paths.front(), (folder.path() / "a.pdf").string());
  // 10 ms of slack allows for timer and scheduling jitter.
  EXPECT_GE(batches[1].first - batches[0].first, kLatency - 10ms);
  const auto& later = batches[1].second.paths;
  for (const char* name : {"b.pdf", "c.pdf"}) {
    EXPECT_NE(std::find(later.begin(), later.end(), (folder.path() / name).string()), later.end()) << name;
  }
  lock.unlock();
  // After stop(), d.pdf must appear in no batch, even after a full latency plus 100 ms.
  watcher.stop();
  writeFile(folder.path() / "d.pdf");
  std::this_thread::sleep_for(kLatency + 100ms);
  lock.lock();
  for (const auto& [when, batch] : batches) {
    EXPECT_EQ(std::find(batch.paths.begin(), batch.paths.end(), (folder.path() / "d.pdf").string()), batch.paths.end());
  }
}

// Collects a watcher's batches; waits end at a generous deadline.
struct BatchLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FolderWatcher::Batch> batches;

  // The handler captures this, so the log must outlive any watcher using it; each test declares
  // the log before the watcher.
  FolderWatcher::Handler handler() {
    return [this](const FolderWatcher::Batch& batch) {
      const std::lock_guard lock(mutex);
      batches.push_back(batch);
      changed.notify_all();
    };
  }
  std::size_t count() {
    const std::lock_guard lock(mutex);
    return batches.size();
  }
  // In a batch after the first `from`.
  bool appeared(const std::string& folder, std::size_t from) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] {
      for (std::size_t i = from; i < batches.size(); ++i) {
        const auto& batch = batches[i];
        if (std::find(batch.appeared.begin(), batch.appeared.end(), folder) != batch.appeared.end()) return true;
      }
      return false;
    });
  }
  // Searches every batch ever received for the exact path string.
  bool heard(const std::string& path) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] {
      for (const auto& batch : batches) {
        if (std::find(batch.paths.begin(), batch.paths.end(), path) != batch.paths.end()) return true;
      }
      return false;
    });
  }
};

// Polls every 5 ms for up to 10 s, for state that no batch announces, such as the watch list after
// a folder is removed.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Regression: a folder deleted and made again, moved away, or missing when
// the watch began was never watched again, and watchedPaths() still listed
// a dead watch.
TEST(FolderWatcherBatches, DroppedAndMissingWatchesComeBackWhenTheFolderDoes) {
  testing::TempFolder root;
  const std::string kept = (root.path() / "kept").string();
  const std::string later = (root.path() / "later").string();
  std::filesystem::create_directories(kept);
  BatchLog log;
  // A long recheck: only the kernel's events and recheck() bring a folder back.
  FolderWatcher watcher(log.handler(), 1h);
  // later does not exist yet, so only kept is watched.
  watcher.watch({kept, later}, 10ms);
  EXPECT_EQ(watcher.watchedPaths(), std::vector<std::string>{kept});

  std::filesystem::create_directories(later);
  // recheck() retries the missing path; the batch that follows names later among the folders that
  // appeared.
  watcher.recheck();
  ASSERT_TRUE(log.appeared(later, 0));
  EXPECT_EQ(watcher.watchedPaths(), (std::vector<std::string>{kept, later}));

  // Deleted: the dead watch is gone from the list.
  std::filesystem::remove_all(kept);
  ASSERT_TRUE(eventually([&] { return watcher.watchedPaths() == std::vector<std::string>{later}; }));
  // Only batches after this point may show kept reappearing.
  std::size_t seen = log.count();
  std::filesystem::create_directories(kept);
  watcher.recheck();
  ASSERT_TRUE(log.appeared(kept, seen));
  writeFile(std::filesystem::path(kept) / "a.pdf");
  EXPECT_TRUE(log.heard(kept + "/a.pdf"));

  // Moved away: what lands in the moved folder is not this path's.
  std::filesystem::rename(later, root.path() / "moved");
  ASSERT_TRUE(eventually([&] { return watcher.watchedPaths() == std::vector<std::string>{kept}; }));
  // The old watch followed the moved folder; b.pdf written there must not show up in any batch, as
  // checked at the end.
  writeFile(root.path() / "moved" / "b.pdf");
  seen = log.count();
  std::filesystem::create_directories(later);
  watcher.recheck();
  ASSERT_TRUE(log.appeared(later, seen));
  writeFile(std::filesystem::path(later) / "c.pdf");
  ASSERT_TRUE(log.heard(later + "/c.pdf"));
  {
    const std::lock_guard lock(log.mutex);
    for (const auto& batch : log.batches) {
      for (const auto& path : batch.paths) EXPECT_EQ(path.find("b.pdf"), std::string::npos) << path;
    }
  }
}

// A flow whose folder is made after the flows loaded, and a watched folder
// deleted and made anew with files in it: both are watched and reconciled
// within the watcher's recheck interval, with no reload.
TEST(FlowWatch, FolderThatAppearsLaterIsWatchedAndReconciled) {
  FlowFixture fixture;
  const auto base = fixture.EngineFixture::folder.path();
  const auto later = base / "later";
  const auto watched = fixture.folder("inbox");
  fixture.addFlow(later.string(), true, systemNow() - 10s);
  fixture.addFlow(watched.string());
  // The engine's watcher rechecks every 50 ms, so folders come back without any reload.
  auto engine = fixture.engine(fixture.settings(), [](FolderWatcher::Handler handler) {
    return std::make_unique<FolderWatcher>(std::move(handler), 50ms);
  });
  engine->start().get();
  EXPECT_EQ(engine->watchedFolders().get(), std::vector<std::string>{watched.string()});

  // Made with its file already inside: no event names the file.
  std::filesystem::create_directories(base / "staging");
  writeFile(base / "staging" / "early.pdf");
  // The folder arrives by rename with its file already inside, so only reconciling the new folder
  // can find early.pdf.
  std::filesystem::rename(base / "staging", later);
  ASSERT_TRUE(fixture.finished(later / "early.pdf"));
  EXPECT_EQ(engine->watchedFolders().get(), (std::vector<std::string>{watched.string(), later.string()}));

  // Removing a watched folder drops its watch from the list; the rename below brings it back with
  // again.pdf inside.
  std::filesystem::remove_all(watched);
  ASSERT_TRUE(eventually([&] { return engine->watchedFolders().get() == std::vector<std::string>{later.string()}; }));
  std::filesystem::create_directories(base / "staging");
  writeFile(base / "staging" / "again.pdf");
  std::filesystem::rename(base / "staging", watched);
  ASSERT_TRUE(fixture.finished(watched / "again.pdf"));
  // A file written after the folder returned proves the new watch also hears ordinary events.
  writeFile(watched / "after.pdf");
  EXPECT_TRUE(fixture.finished(watched / "after.pdf"));
}

// Two manual files give two jobs; reprocessing them adds two more jobs without a flow but no new
// documents.
TEST(JobLoopQueue, ReprocessAllQueuesEveryDocumentWithoutAFlow) {
  testing::EngineFixture fixture;
  auto engine = fixture.engine();
  engine->start().get();
  engine->submit({fixture.write("a.pdf"), fixture.write("b.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(2));
  engine->reprocessAll().get();
  ASSERT_TRUE(fixture.log.waitForFinished(4));
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs WHERE flowID IS NULL AND state = 'done'"), 4);
  EXPECT_EQ(fixture.count("SELECT count(*) FROM documents"), 2);
}

}  // namespace
}  // namespace velbro
