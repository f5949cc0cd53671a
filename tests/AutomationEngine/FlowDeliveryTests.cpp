#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/Exporter.h"
#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/FlowFiling.h"
#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/Utf8.h"
#include "ExportEngine/XLSXWriter.h"
#include "ExportEngine/ExportTestSupport.h"
#include "FilingTestSupport.h"

namespace velbro::testing {
namespace {

namespace fs = std::filesystem;
using FileOperations::Step;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Names in the folder, hidden temporary files included.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Delivery : public FlowFixture {
 protected:
  void SetUp() override {
    deliveryFolder = temp.path() / "out";
    fs::create_directories(deliveryFolder);
    flow.exportPath = (deliveryFolder / "delivery").string();
    store->saveFlow(flow);
  }
  void TearDown() override { FileOperations::setFaultHook({}); }

  fs::path delivery() const { return *flow.exportPath; }
  fs::path deliveryFolder;
};

TEST_F(Delivery, FormatDecidesTheBytesAndTheHistoryKeepsTheNameAsGiven) {
  addDocument("a.pdf", invoiceResult("A"));
  auto failed = invoiceResult("F");
  failed.processingError = "The file is encrypted.";
  addDocument("f.pdf", failed);
  std::string manual = store->addDocument(writeFile("m.pdf").string(), "manual").id;
  store->saveResult(invoiceResult("M"), manual, "rules");
  auto a = invoiceResult("A");
  a.fileName = "a.pdf";
  const std::vector<ExportRecord> one = {ExportRecord::fromResult(a, {})};

  struct Case {
    std::optional<std::string> format;
    std::string expected;
  };
  const CSVFormat csv = CSVFormat::standard();
  const std::vector<Case> cases = {
      {std::nullopt, Exporter::data(one, "csv", csv)},
      {"csv", Exporter::data(one, "csv", csv)},
      {"json", JSONWriter::data(one)},
      {"xlsx", XLSXWriter::data(ExportRecord::table(one, kAllFieldKeys), "Velbro")},
      {"XLSX", Exporter::data(one, "csv", csv)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.value_or("none"));
    flow.exportFormat = c.format;
    clock.advance(std::chrono::milliseconds(1));
    FlowFiling::exportFlow(*store, flow, csv);
    std::string bytes = readAll(delivery());
    EXPECT_EQ(bytes, c.expected);
    auto history = store->exportHistory(1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].format, c.format.value_or("csv"));
    EXPECT_EQ(history[0].recordCount, 1);
    EXPECT_EQ(history[0].path, delivery().string());
  }
  EXPECT_EQ(Exporter::data(one, "csv", csv).substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(listing(deliveryFolder), std::vector<std::string>{"delivery"});
}

// A file name that is not UTF-8 ("caf\xe9.pdf", Latin-1) shows U+FFFD in
// the delivery file, which is declared UTF-8, and the library still finds
// the file by its stored path.
TEST_F(Delivery, AFileNameThatIsNotUtf8IsWrittenWithTheReplacementCharacter) {
  const fs::path file = writeFile("caf\xe9.pdf", "bytes");
  const std::string id = store->addDocument(file.string(), flow.id).id;
  DocumentResult result = invoiceResult("A");
  result.documentID = id;
  result.fileName = "caf\uFFFD.pdf";  // as the pipeline names it
  store->saveResult(result, id, "rules");
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  const std::string bytes = readAll(delivery());
  EXPECT_NE(bytes.find("\ncaf\xEF\xBF\xBD.pdf,"), std::string::npos) << bytes;
  EXPECT_EQ(utf8::valid(bytes), bytes);
  const fs::path stored = storedPath(id);
  EXPECT_EQ(stored.filename().string(), "caf\xe9.pdf");
  EXPECT_TRUE(fs::exists(stored));
  EXPECT_EQ(store->document(stored.string())->id, id);
}

TEST_F(Delivery, WorkbookReadsBackWithAllOfTheFlowsReadableDocuments) {
  flow.exportFormat = "xlsx";
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  EXPECT_EQ(store->exportHistory(1)[0].recordCount, 0);  // header only
  addDocument("a.pdf", invoiceResult("A"));
  auto review = invoiceResult("B");
  review.fields[6].status = FieldStatus::needsReview;
  addDocument("b.pdf", review);
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  auto [status, out] = exporttest::runPython(R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1])["Velbro"]
for row in sheet.iter_rows(values_only=True):
    print(row[0], row[1], row[13], row[14], sep="|")
)",
                                             readAll(delivery()), "delivery.xlsx");
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "file|vendor_name|total_amount|total_amount_status\nb.pdf|ACME|119.0|needs_review\na.pdf|ACME|119.0|verified\n");
}

// Rewrites asked while one is being written are written once after it,
// with every change they were asked for, and each caller hears when that
// rewrite is written.
TEST_F(Delivery, RewritesAskedMeanwhileAreWrittenOnceAfterIt) {
  AutomationEngine engine(*store, AutomationEngine::Settings(), nullptr, {});
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false, release = false;
  FileOperations::setFaultHook([&](Step) {
    std::unique_lock lock(mutex);
    if (!writing) {
      writing = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return 0;
  });
  std::future<void> first = engine.exportFlow(flow);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return writing; }));
  }
  std::vector<std::future<void>> later;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    addDocument(name, invoiceResult("A"));
    later.push_back(engine.exportFlow(flow));
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  first.get();
  for (auto& rewrite : later) rewrite.get();
  const auto history = store->exportHistory(10);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(std::max(history[0].recordCount, history[1].recordCount), 3);
  EXPECT_NE(readAll(delivery()).find("c.pdf"), std::string::npos);
  engine.shutdown();
}

TEST_F(Delivery, FlowWithoutDeliveryPathWritesAndLogsNothing) {
  flow.exportPath.reset();
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  EXPECT_TRUE(store->exportHistory(5).empty());
  EXPECT_TRUE(fs::is_empty(deliveryFolder));
}

// Each failing step of a rewrite (a full disk, a failed sync or rename)
// leaves the old delivery whole, no temporary file behind and no history row.
TEST_F(Delivery, FailedRewriteKeepsTheOldFileAndLeavesNothingBehind) {
  addDocument("a.pdf", invoiceResult("A"));
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  ::chmod(delivery().c_str(), 0640);
  const std::string old = readAll(delivery());
  addDocument("b.pdf", invoiceResult("B"));
  for (Step failing : {Step::createTemporary, Step::writeTemporary, Step::syncTemporary, Step::replaceTarget}) {
    SCOPED_TRACE(static_cast<int>(failing));
    FileOperations::setFaultHook([failing](Step step) { return step == failing ? ENOSPC : 0; });
    try {
      FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    EXPECT_EQ(readAll(delivery()), old);
    EXPECT_EQ(listing(deliveryFolder), std::vector<std::string>{"delivery"});
    EXPECT_EQ(store->exportHistory(5).size(), 1u);
  }
  FileOperations::setFaultHook({});
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  struct stat info {};
  ASSERT_EQ(::stat(delivery().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // the old file's permissions carry over
  EXPECT_NE(readAll(delivery()), old);
}

// A file filled a piece at a time, its first bytes written again once
// known (as a workbook's sizes are), holds every byte in place; a disk that
// fills at any one of its writes leaves the old file whole and nothing
// beside it.
TEST_F(Delivery, FileFilledInPiecesIsWholeOrNotWrittenAtAll) {
  const fs::path target = deliveryFolder / "filled";
  std::ofstream(target) << "old";
  const std::string large(300 * 1024, 'b');
  const auto fill = [&](FileOperations::Filling& file) {
    file.append("head----");
    file.append("x");
    file.overwrite(4, "HEAD");  // still held
    file.append(large);
    file.append("tail");
    file.overwrite(0, "H");  // written out already
    file.overwrite(8, "X");
  };
  int writes = 0;
  FileOperations::setFaultHook([&](Step step) {
    writes += step == Step::writeTemporary;
    return 0;
  });
  FileOperations::writeAtomically(target, fill);
  EXPECT_EQ(readAll(target), "HeadHEADX" + large + "tail");
  ASSERT_GT(writes, 2);
  std::ofstream(target, std::ios::trunc) << "old";
  for (int failing = 1; failing <= writes; ++failing) {
    SCOPED_TRACE(failing);
    int write = 0;
    FileOperations::setFaultHook([&](Step step) {
      return step == Step::writeTemporary && ++write == failing ? ENOSPC : 0;
    });
    try {
      FileOperations::writeAtomically(target, fill);
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::no_space_on_device);
      EXPECT_EQ(error.path1(), target);
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(listing(deliveryFolder), std::vector<std::string>{"filled"});
  }
}

// Regression: the temporary file beside a delivery file with a long name
// had a name longer than a file system takes, so the delivery failed.
TEST_F(Delivery, LongDeliveryNameIsWritten) {
  flow.exportPath = (deliveryFolder / (std::string(251, 'd') + ".csv")).string();
  store->saveFlow(flow);
  addDocument("a.pdf", invoiceResult("A"));
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  EXPECT_NE(readAll(delivery()).find("ACME"), std::string::npos);
  EXPECT_EQ(listing(deliveryFolder), (std::vector<std::string>{delivery().filename().string()}));
}

TEST_F(Delivery, MissingDeliveryFolderThrowsAndLogsNothing) {
  fs::remove_all(deliveryFolder);
  EXPECT_THROW(FlowFiling::exportFlow(*store, flow, CSVFormat::standard()), fs::filesystem_error);
  EXPECT_TRUE(store->exportHistory(5).empty());
}

// A reader parsing the file while it is rewritten sees the old or the new
// version, never a part of one.
TEST_F(Delivery, ReaderNeverSeesAPartialFileDuring200Deliveries) {
  flow.exportFormat = "json";
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string bytes = readAll(delivery());
      // Every version is a whole JSON array.
      if (bytes.empty() || bytes.front() != '[' || bytes.find_last_not_of("\n") == std::string::npos ||
          bytes[bytes.find_last_not_of("\n")] != ']')
        ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) {
    addDocument("d" + std::to_string(i) + ".pdf", invoiceResult("N" + std::to_string(i)));
    FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(store->exportHistory(1)[0].recordCount, 200);
}

// Regression: a process killed after writing the temporary file but before
// the rename must leave the old delivery file as it was.
TEST_F(Delivery, KillBeforeTheRenameLeavesTheOldFileIntact) {
  addDocument("a.pdf", invoiceResult("A"));
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  const std::string old = readAll(delivery());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileOperations::setFaultHook([](Step step) {
      if (step == Step::replaceTarget) ::kill(::getpid(), SIGKILL);
      return 0;
    });
    FileOperations::writeAtomically(delivery(), "new bytes that never arrive");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(readAll(delivery()), old);

  // Regression: the killed writer's temporary file stayed forever. The next
  // delivery removes it, and only it: not a file another live process
  // writes, nor one of another target, nor the one it fills itself.
  const auto before = listing(deliveryFolder);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].starts_with(".delivery.velbro-" + std::to_string(child) + "-")) << before[0];
  const std::string liveWriter = ".delivery.velbro-1-2-3";  // process 1 is always alive
  std::ofstream(deliveryFolder / liveWriter) << "still being written";
  std::ofstream(deliveryFolder / ".other.velbro-99999999-1-0") << "another target's";
  int removalsDuringWrite = 0;
  FileOperations::setFaultHook([&](Step step) {
    if (step == Step::writeTemporary) {
      FileOperations::removeLeftovers(delivery());
      ++removalsDuringWrite;
    }
    return 0;
  });
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  FileOperations::setFaultHook({});
  EXPECT_EQ(removalsDuringWrite, 1);
  EXPECT_EQ(listing(deliveryFolder), (std::vector<std::string>{".delivery.velbro-1-2-3", ".other.velbro-99999999-1-0", "delivery"}));
  EXPECT_EQ(store->exportHistory(5).size(), 2u);
}

TEST(FileMoves, MoveAcrossFileSystemsCopiesSyncsAndRemovesTheSource) {
  const fs::path shm = "/dev/shm";
  struct stat a {}, b {};
  if (::stat(shm.c_str(), &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  exporttest::TempFolder here;
  const fs::path there = shm / ("velbro-move-" + std::to_string(::getpid()));
  fs::create_directories(there);
  auto source = here.write("in.pdf", "payload");
  ::chmod(source.c_str(), 0604);
  std::ofstream(there / "in.pdf") << "taken";

  // Every way the copy can fail (a full disk part way, a sync that fails,
  // a copy that does not read back as the source, a source that cannot be
  // removed) leaves the source with its bytes and nothing new beside the
  // target: no partial copy, no second file.
  const struct {
    const char* what;
    Step step;
    int error;
  } failures[] = {
      {"read failing", Step::copyAcross, EIO},         {"disk full", Step::writeTemporary, ENOSPC},
      {"sync failing", Step::syncTemporary, EIO},      {"copy not as read", Step::verifyCopy, EIO},
      {"source read-only", Step::removeSource, EROFS},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    FileOperations::setFaultHook([&](Step step) { return step == failure.step ? failure.error : 0; });
    try {
      FileOperations::moveWithoutReplacing(source, there / "in.pdf");
      ADD_FAILURE() << "moved";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), failure.error);
    }
    FileOperations::setFaultHook({});
    EXPECT_EQ(listing(there), std::vector<std::string>{"in.pdf"});
    EXPECT_EQ(readAll(source), "payload");
  }
  // A source that changes while it is copied (still being written) is not
  // taken from its copy: the copy goes, the source stays.
  FileOperations::setFaultHook([&](Step step) {
    if (step == Step::verifyCopy) std::ofstream(source, std::ios::app) << " and more";
    return 0;
  });
  EXPECT_THROW(FileOperations::moveWithoutReplacing(source, there / "in.pdf"), fs::filesystem_error);
  FileOperations::setFaultHook({});
  EXPECT_EQ(listing(there), std::vector<std::string>{"in.pdf"});
  EXPECT_EQ(readAll(source), "payload and more");
  std::ofstream(source, std::ios::trunc) << "payload";

  auto placed = FileOperations::moveWithoutReplacing(source, there / "in.pdf");
  EXPECT_EQ(placed, there / "in 2.pdf");
  EXPECT_EQ(readAll(placed), "payload");
  EXPECT_EQ(readAll(there / "in.pdf"), "taken");
  EXPECT_FALSE(fs::exists(source));
  struct stat info {};
  ::stat(placed.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(listing(there), (std::vector<std::string>{"in 2.pdf", "in.pdf"}));
  fs::remove_all(there);
}

}  // namespace
}  // namespace velbro::testing
