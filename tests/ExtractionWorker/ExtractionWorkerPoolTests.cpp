// The worker pool end to end: the same results as the pipeline in this
// process, and hostile documents that fail alone. Every hostile input is
// generated here and only ever runs in a worker under a small ceiling.
#include "ExtractionWorker/ExtractionWorkerPool.h"
#include "DocumentKit/DocumentError.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "VelbroCore/ResultJSON.h"
#include "ExtractionWorker/TestPdf.h"
#include "support/HostileDocuments.h"
#include "AIEngine/FakeModelServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

namespace velbro {
namespace {

namespace fs = std::filesystem;
using hostile::nestedKernedRuns;
using hostile::unbalancedSaves;
using hostile::kRoomyCeilingMiB;
using hostile::kSlowdown;
using hostile::workerProcesses;
using std::chrono::milliseconds;

const fs::path kEndToEnd = fs::path(VELBRO_FIXTURES) / "e2e";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velbro-worker-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  fs::path path_;
};

ExtractionWorkerPool::Settings settingsWith(WorkerLimits limits) {
  ExtractionWorkerPool::Settings settings;
  settings.limits = limits;
  return settings;
}

WorkerLimits roomyLimits() {
  return WorkerLimits{.memoryBytes = kRoomyCeilingMiB << 20, .base = milliseconds(60'000), .perPage = milliseconds(1'000),
                      .perOcrPage = milliseconds(10'000), .startup = milliseconds(30'000)};
}

// The stored JSON without the timings, which differ from run to run.
std::string comparable(DocumentResult result) {
  result.timings = {};
  return encodeDocumentResult(result);
}

std::vector<fs::path> endToEndFixtures() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kEndToEnd)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".pdf" || ext == ".xml" || ext == ".eml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

long peakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void expectFailedAlone(const DocumentResult& result, const fs::path& file, const std::string& error) {
  EXPECT_EQ(result.processingError, error);
  EXPECT_EQ(result.fileName, file.filename().string());
  EXPECT_EQ(result.documentID, "hostile");
  ASSERT_EQ(result.fields.size(), kAllFieldKeys.size());
  for (const FieldResult& field : result.fields) EXPECT_FALSE(field.value.has_value());
  EXPECT_GT(result.timings.totalMs, 0.0);
}

TEST(ExtractionWorkerPool, ResultsEqualTheInProcessPipelineOnEveryEndToEndFixture) {
  const std::vector<fs::path> files = endToEndFixtures();
  ASSERT_FALSE(files.empty());
  ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
  settings.documentsPerWorker = 3;  // recycled several times on the way
  ExtractionWorkerPool pool(settings);
  pool.warmUp();  // the first callers wait for this worker
  const ExtractionPipeline pipeline;

  // Three callers share two workers.
  std::vector<std::string> fromPool(files.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        fromPool[i] = comparable(pool.process(files[i], "doc-" + std::to_string(i)));
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(fromPool[i], comparable(pipeline.process(files[i], "doc-" + std::to_string(i)))) << files[i];
  }
}

struct HostileCase {
  const char* name;
  std::function<std::string()> make;
  WorkerLimits limits;
  const char* error;
  // False where the normal document's time in a sanitizer build comes near
  // the hostile one's (the libraries that do the hostile work are not
  // instrumented; our code is).
  bool clearUnderSanitizer = true;
};


WorkerLimits limits(std::uint64_t ceilingMiB, int baseMs, int perPageMs, int perOcrPageMs) {
  return WorkerLimits{.memoryBytes = ceilingMiB << 20,
                      .base = milliseconds(baseMs * kSlowdown),
                      .perPage = milliseconds(perPageMs * kSlowdown),
                      .perOcrPage = milliseconds(perOcrPageMs * kSlowdown),
                      .startup = milliseconds(30'000)};
}

// Pages of "q Q" pairs with too little text to keep: every page goes to OCR.
// Eighty of them: far beyond a budget that grew with a loaded machine.
std::string saveRestorePairsOverPages() {
  std::string pairs;
  for (int i = 0; i < 2'500; ++i) pairs += "q Q ";
  return testpdf::write({.pageContents = std::vector<std::string>(80, pairs + testpdf::textPage({"Total 10.00"}))});
}

// A page of text, then one small image shown on 150 pages without a text layer.
std::string manyScannedPages() {
  testpdf::Document doc;
  std::string pixels;
  for (int i = 0; i < 64 * 64; ++i) pixels.push_back(static_cast<char>((i / 64 + i % 64) % 2 ? 0 : 255));
  doc.extraObjects.push_back(testpdf::stream(
      "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8", pixels));
  doc.extraResources = "/XObject << /Im 4 0 R >>";
  doc.pageContents.assign(151, "q 500 0 0 700 40 70 cm /Im Do Q");
  doc.pageContents.front() = testpdf::textPage({"Invoice Number: INV-1", "Total: 10.00 EUR"});
  return testpdf::write(doc);
}

// The longer of two runs of the normal document, each the first one of a
// fresh worker (as after a hostile document) and counting the worker's start:
// what it needs on this machine under its present load, generously.
milliseconds normalDocumentTime(const fs::path& normal) {
  milliseconds longest{0};
  for (int run = 0; run < 2; ++run) {
    ExtractionWorkerPool pool(settingsWith(roomyLimits()));
    const auto started = std::chrono::steady_clock::now();
    pool.process(normal, "baseline");
    longest = std::max(longest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started));
  }
  return longest;
}

// Every cipher a locked PDF may use fails as encrypted, in the worker as in
// this process, and the worker goes on with the next document.
TEST(ExtractionWorkerPool, PasswordProtectedPdfsFailAsEncrypted) {
  ExtractionWorkerPool pool(settingsWith(roomyLimits()));
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  const std::string expected = comparable(ExtractionPipeline().process(normal, "next"));
  for (const char* name : {"user_password_rc4_40.pdf", "user_password_rc4_128.pdf", "user_password.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = fs::path(VELBRO_FIXTURES) / "pdf" / name;
    const DocumentResult result = pool.process(file, "locked");
    EXPECT_EQ(result.processingError, DocumentError::encrypted().description());
    EXPECT_EQ(comparable(result), comparable(ExtractionPipeline().process(file, "locked")));
    EXPECT_EQ(comparable(pool.process(normal, "next")), expected);
  }
}

TEST(ExtractionWorkerPool, HostileDocumentFailsAloneAndTheNextIsProcessed) {
  // Each budget is a few times what the normal document needs in a fresh
  // worker and a fraction of what the hostile one would take. On a loaded
  // machine the normal document needs longer: the time budgets then grow
  // with what it was measured to need just before (the hostile documents
  // slow down alike, and take many times as long).
  const std::vector<HostileCase> cases = {
      {"unbalanced-saves.pdf", unbalancedSaves, limits(384, 60'000, 0, 0), ExtractionWorkerPool::kNeedsMoreMemory},
      {"kerned-runs.pdf", nestedKernedRuns, limits(kRoomyCeilingMiB, 1'500, 0, 0), ExtractionWorkerPool::kTookTooLong},
      {"save-restore-pairs.pdf", saveRestorePairsOverPages, limits(kRoomyCeilingMiB, 1'200, 0, 0),
       ExtractionWorkerPool::kTookTooLong, false},
      {"scanned-pages.pdf", manyScannedPages, limits(kRoomyCeilingMiB, 2'000, 0, 5),
       ExtractionWorkerPool::kTookTooLong, false},
  };
  const TempDir dir;
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  const std::string expected = comparable(ExtractionPipeline().process(normal, "next"));
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kSlowdown > 1 && !c.clearUnderSanitizer) continue;
    const fs::path file = dir.write(c.name, c.make());
    WorkerLimits limits = c.limits;
    limits.base = std::max(limits.base, 4 * normalDocumentTime(normal));
    ExtractionWorkerPool pool(settingsWith(limits));
    EXPECT_EQ(comparable(pool.process(normal, "next")), expected);  // a warm worker meets the hostile file
    const long before = peakRssKiB();
    expectFailedAlone(pool.process(file, "hostile"), file, c.error);
    EXPECT_EQ(comparable(pool.process(normal, "next")), expected);
    EXPECT_LT(peakRssKiB() - before, 64 * 1024) << "the parent's memory grew";
  }
}

TEST(ExtractionWorkerPool, BudgetGrowsWithThePagesToRecogniseAndOcrStopsAtItsCap) {
  const TempDir dir;
  const fs::path file = dir.write("scans.pdf", manyScannedPages());
  // Two seconds would not do for 100 pages of OCR; the allowance per page does.
  ExtractionWorkerPool pool(settingsWith(limits(kRoomyCeilingMiB, 2'000, 0, 2'000)));
  const DocumentResult result = pool.process(file, "scans");
  EXPECT_EQ(result.processingError, std::nullopt);
  EXPECT_EQ(result.ocrPages.size(), 100u);
  EXPECT_EQ(result.ocrPages.back(), 101);
  EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), "OCR limited to 100 pages; 50 page(s) skipped"),
            result.warnings.end());
}

TEST(ExtractionWorkerPool, WorkerKilledMidDocumentIsReplaced) {
  const TempDir dir;
  const fs::path slow = dir.write("slow.pdf", nestedKernedRuns());
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  ExtractionWorkerPool pool(settingsWith(roomyLimits()));
  const std::string expected = comparable(ExtractionPipeline().process(normal, "next"));
  ASSERT_EQ(comparable(pool.process(normal, "next")), expected);
  std::thread killer = hostile::killWorkersInside(slow, milliseconds(500));
  const DocumentResult result = pool.process(slow, "hostile");
  killer.join();
  expectFailedAlone(result, slow, ExtractionWorkerPool::kCouldNotProcess);
  EXPECT_EQ(result.format, DocumentFormat::pdf);  // as the worker reported it before it died
  EXPECT_EQ(comparable(pool.process(normal, "next")), expected);
}

// An idle worker killed just before a request: its end may come through
// only after the request was sent. It never read the request, so a fresh
// worker serves it instead of the document failing. (A stopped worker reads
// nothing until the kill ends it.)
TEST(ExtractionWorkerPool, ARequestSentToAWorkerDyingWhileIdleIsServedByAFreshOne) {
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  ExtractionWorkerPool pool(settingsWith(roomyLimits()));
  const std::string expected = comparable(ExtractionPipeline().process(normal, "next"));
  ASSERT_EQ(comparable(pool.process(normal, "next")), expected);
  const std::vector<pid_t> idle = workerProcesses();
  ASSERT_EQ(idle.size(), 1u);
  ::kill(idle[0], SIGSTOP);
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(300));
    ::kill(idle[0], SIGKILL);
  });
  EXPECT_EQ(comparable(pool.process(normal, "next")), expected);
  killer.join();
}

// A stop asked for while a long document runs (the application quits)
// ends the call at once instead of leaving it to run out its budget: the
// worker is killed, none takes its place, and the document is told
// stopped, not unreadable. A call's own stop leaves the pool to serve the
// next one; the pool's stop refuses every later call too.
TEST(ExtractionWorkerPool, AStopEndsALongDocumentAtOnce) {
  const TempDir dir;
  const fs::path slow = dir.write("slow.pdf", nestedKernedRuns());
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  for (const bool wholePool : {false, true}) {
    SCOPED_TRACE(wholePool ? "the pool's stop" : "the call's stop");
    ExtractionWorkerPool pool(settingsWith(roomyLimits()));
    std::stop_source stop;
    std::optional<DocumentResult> result;
    std::thread call([&] { result = pool.process(slow, "hostile", stop.get_token()); });
    for (int i = 0; i < 3000 && workerProcesses().empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(workerProcesses().size(), 1u);
    std::this_thread::sleep_for(milliseconds(300));  // well inside the document
    if (wholePool) {
      pool.stop();
    } else {
      stop.request_stop();
    }
    call.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->processingError, ExtractionWorkerPool::kStopped);
    EXPECT_EQ(result->documentID, "hostile");
    EXPECT_TRUE(workerProcesses().empty()) << "a worker was left running or started in its place";
    const DocumentResult next = pool.process(normal, "next");
    if (wholePool) {
      EXPECT_EQ(next.processingError, ExtractionWorkerPool::kStopped);
      EXPECT_TRUE(workerProcesses().empty());
    } else {
      EXPECT_EQ(next.processingError, std::nullopt);
    }
  }
}

// A stop also ends the workers no call is using, idle or still starting,
// and reaps them before it returns: a pool kept to the end of the process
// leaves no worker to outlive it.
TEST(ExtractionWorkerPool, AStopEndsTheWorkersNoCallIsUsing) {
  const fs::path normal = kEndToEnd / "acme-invoice.pdf";
  for (const bool starting : {false, true}) {
    SCOPED_TRACE(starting ? "a worker starting" : "an idle worker");
    ExtractionWorkerPool pool(settingsWith(roomyLimits()));
    if (starting) {
      pool.warmUp();
      for (int i = 0; i < 3000 && workerProcesses().empty(); ++i) std::this_thread::sleep_for(milliseconds(1));
    } else {
      ASSERT_EQ(pool.process(normal, "doc").processingError, std::nullopt);
    }
    ASSERT_EQ(workerProcesses().size(), 1u);
    pool.stop();
    EXPECT_TRUE(workerProcesses().empty()) << "a worker was left running or unreaped";
  }
}

// A worker that served its documents is replaced before the next document
// asks for one, and the replacement gives the same results.
TEST(ExtractionWorkerPool, RetiredWorkerIsReplacedBeforeTheNextDocument) {
  const fs::path file = kEndToEnd / "acme-invoice.pdf";
  ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
  settings.documentsPerWorker = 1;
  ExtractionWorkerPool pool(settings);
  const std::string expected = comparable(ExtractionPipeline().process(file, "doc"));
  const auto waitForOneWorkerBut = [](pid_t gone) {
    std::vector<pid_t> workers = workerProcesses();
    for (int i = 0; i < 3000 && (workers.size() != 1 || workers[0] == gone); ++i) {
      std::this_thread::sleep_for(milliseconds(10));
      workers = workerProcesses();
    }
    return workers;
  };
  pool.warmUp();
  const std::vector<pid_t> first = waitForOneWorkerBut(0);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(comparable(pool.process(file, "doc")), expected);
  // The replacement starts without a request, and the retired worker goes.
  const std::vector<pid_t> replacement = waitForOneWorkerBut(first[0]);
  ASSERT_EQ(replacement.size(), 1u);
  EXPECT_NE(replacement[0], first[0]);
  EXPECT_EQ(comparable(pool.process(file, "doc")), expected);
}

// A pool that keeps a spare starts a second worker as soon as its only idle
// one is taken, without a second request, and never more than its places.
TEST(ExtractionWorkerPool, ASpareWorkerStartsOnceNoneIsLeftIdle) {
  const fs::path file = kEndToEnd / "acme-invoice.pdf";
  ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
  settings.keepSpare = true;
  settings.maxWorkers = 2;
  ExtractionWorkerPool pool(settings);
  const auto waitForWorkers = [](std::size_t count) {
    std::vector<pid_t> workers = workerProcesses();
    for (int i = 0; i < 3000 && workers.size() != count; ++i) {
      std::this_thread::sleep_for(milliseconds(10));
      workers = workerProcesses();
    }
    return workers.size();
  };
  pool.warmUp();
  ASSERT_EQ(waitForWorkers(1), 1u);
  EXPECT_EQ(pool.process(file, "doc").processingError, std::nullopt);
  EXPECT_EQ(waitForWorkers(2), 2u);
  EXPECT_EQ(pool.process(file, "doc").processingError, std::nullopt);
  EXPECT_EQ(workerProcesses().size(), 2u);
}

// The warm-up document is made up: in a mode that asks the model, the worker
// still warms up on the rules alone and sends the model nothing.
TEST(ExtractionWorkerPool, WarmUpNeverAsksTheModel) {
  testing::FakeModelServer server;
  const std::string url = server.url();
  setenv("VELBRO_MODEL_URL", url.c_str(), 1);
  setenv("VELBRO_MODEL", "test-model", 1);
  for (const ExtractionMode mode : {ExtractionMode::ai, ExtractionMode::hybrid}) {
    ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
    settings.mode = mode;
    ExtractionWorkerPool pool(settings);
    pool.warmUp();
  }  // the pool waits for its warm-up worker's hello, which follows the warm-up
  unsetenv("VELBRO_MODEL_URL");
  unsetenv("VELBRO_MODEL");
  EXPECT_TRUE(server.chatRequests().empty());
}

// With no local model set up, a result of a mode that asks the model gives
// the reason Settings shows, and the rules alone give that none was asked.
TEST(ExtractionWorkerPool, WithoutALocalModelResultsGiveTheReasonSettingsShows) {
  unsetenv("VELBRO_MODEL_URL");
  unsetenv("VELBRO_MODEL");
  const std::pair<ExtractionMode, const char*> cases[] = {
      {ExtractionMode::ai, "unavailable(local_model_not_enabled)"},
      {ExtractionMode::hybrid, "unavailable(local_model_not_enabled)"},
      {ExtractionMode::rules, "unavailable(no_ai_provider)"},
  };
  for (const auto& [mode, availability] : cases) {
    SCOPED_TRACE(availability);
    ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
    settings.mode = mode;
    ExtractionWorkerPool pool(settings);
    EXPECT_EQ(pool.process(kEndToEnd / "acme-invoice.pdf", "doc").ai.availability, availability);
  }
}

TEST(ExtractionWorkerPool, MissingWorkerExecutableGivesAFailedResultNotAnException) {
  ExtractionWorkerPool::Settings settings = settingsWith(roomyLimits());
  settings.executable = "/nonexistent/velbro-worker";
  ExtractionWorkerPool pool(settings);
  const DocumentResult result = pool.process(kEndToEnd / "acme-invoice.pdf", "hostile");
  EXPECT_EQ(result.processingError, "extraction worker could not be started");
  EXPECT_EQ(result.format, DocumentFormat::pdf);  // from the name
  EXPECT_EQ(result.ai.availability, "unavailable(no_ai_provider)");
}

// The PDF libraries cost a worker tens of milliseconds to load: one that
// read an e-mail and an XML e-invoice has not loaded them, and a PDF then
// loads them and reads as in this process. qpdf, as costly again, waits
// for a PDF that embeds files.
TEST(ExtractionWorkerPool, OnlyAPdfLoadsThePdfLibraries) {
  ExtractionWorkerPool pool(settingsWith(roomyLimits()));
  const auto loaded = [](std::initializer_list<const char*> libraries) {
    const std::vector<pid_t> workers = workerProcesses();
    return !workers.empty() && std::any_of(workers.begin(), workers.end(), [&](pid_t worker) {
      std::ifstream maps("/proc/" + std::to_string(worker) + "/maps");
      const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
      return std::any_of(libraries.begin(), libraries.end(),
                         [&](const char* library) { return text.find(library) != std::string::npos; });
    });
  };
  const auto pdfModuleLoaded = [&] { return loaded({"libvelbro-pdf", "libpoppler", "libqpdf"}); };
  for (const char* name : {"email-xml.eml", "ubl-invoice.xml"}) {
    const fs::path file = kEndToEnd / name;
    EXPECT_EQ(comparable(pool.process(file, "doc")), comparable(ExtractionPipeline().process(file, "doc"))) << name;
  }
  ASSERT_FALSE(workerProcesses().empty());
  EXPECT_FALSE(pdfModuleLoaded());
  const fs::path pdf = kEndToEnd / "acme-invoice.pdf";
  EXPECT_EQ(comparable(pool.process(pdf, "doc")), comparable(ExtractionPipeline().process(pdf, "doc")));
  EXPECT_TRUE(pdfModuleLoaded());
  EXPECT_FALSE(loaded({"libqpdf", "libvelbro-pdf-files"}));
  const fs::path embedding = kEndToEnd / "pdf-with-cii.pdf";
  const DocumentResult read = pool.process(embedding, "doc");
  EXPECT_EQ(comparable(read), comparable(ExtractionPipeline().process(embedding, "doc")));
  EXPECT_TRUE(std::any_of(read.fields.begin(), read.fields.end(), [](const FieldResult& f) {
    return f.evidence && f.evidence->section.starts_with("attachment:");
  })) << "its embedded e-invoice is read";
  EXPECT_TRUE(loaded({"libqpdf"}));
}

// Without the PDF module a PDF fails on its own, saying why; the worker
// goes on with the next document.
TEST(ExtractionWorkerPool, MissingPdfModuleFailsThePdfNotTheWorker) {
  setenv("VELBRO_PDF_MODULE", "/nonexistent/libvelbro-pdf.so", 1);
  ExtractionWorkerPool pool(settingsWith(roomyLimits()));
  const DocumentResult pdf = pool.process(kEndToEnd / "acme-invoice.pdf", "hostile");
  const DocumentResult email = pool.process(kEndToEnd / "email-pdf.eml", "email");
  const DocumentResult xml = pool.process(kEndToEnd / "ubl-invoice.xml", "xml");
  unsetenv("VELBRO_PDF_MODULE");
  EXPECT_EQ(pdf.format, DocumentFormat::pdf);
  EXPECT_TRUE(pdf.processingError.value_or("").starts_with(
      "unreadable: PDF support could not be loaded: /nonexistent/libvelbro-pdf.so could not be loaded"))
      << pdf.processingError.value_or("");
  ASSERT_EQ(pdf.fields.size(), kAllFieldKeys.size());
  for (const FieldResult& field : pdf.fields) EXPECT_FALSE(field.value.has_value());
  // The e-mail's own text is still read; its PDF attachment is named in a warning.
  EXPECT_FALSE(email.processingError) << *email.processingError;
  EXPECT_TRUE(std::any_of(email.warnings.begin(), email.warnings.end(), [](const std::string& warning) {
    return warning.find("PDF support could not be loaded") != std::string::npos;
  }));
  EXPECT_EQ(comparable(xml), comparable(ExtractionPipeline().process(kEndToEnd / "ubl-invoice.xml", "xml")));
}

// Regression: workers outlived a killed application for a second or two.
TEST(ExtractionWorkerPool, WorkersDieWithTheProcessThatStartedThem) {
  // Orphaned workers come to this process, which can then see how they ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t application = ::fork();
  ASSERT_GE(application, 0);
  if (application == 0) {
    ::close(ready[0]);
    ExtractionWorkerPool pool(settingsWith(roomyLimits()));
    // Started from a job thread that has ended when the worker is looked at.
    std::thread([&] { pool.process(kEndToEnd / "acme-invoice.pdf", "a"); }).join();
    if (::write(ready[1], "r", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const std::vector<pid_t> workers = workerProcesses(application);
  ASSERT_EQ(workers.size(), 1u) << "the worker outlives the thread that started it";
  // A stopped worker reads no hang-up and runs nothing of its own: only the
  // parent-death signal can end it.
  ::kill(workers[0], SIGSTOP);
  ::kill(application, SIGKILL);
  ::waitpid(application, nullptr, 0);
  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 3000 && reaped == 0; ++i) {
    reaped = ::waitpid(workers[0], &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(milliseconds(10));
  }
  if (reaped == 0) {
    ::kill(workers[0], SIGKILL);
    ::waitpid(workers[0], &status, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, workers[0]) << "the worker lived on after its application";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // A parent that died before the worker could ask for the signal: the
  // worker is no longer its child and ends at once.
  const std::string executable = ExtractionWorkerPool::workerExecutable().string();
  std::vector<char*> argv{const_cast<char*>(executable.c_str()), const_cast<char*>("--parent"),
                          const_cast<char*>("1"), nullptr};
  pid_t orphan = -1;
  ASSERT_EQ(::posix_spawn(&orphan, executable.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_EQ(::waitpid(orphan, &status, 0), orphan);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velbro
