#include "AutomationEngine/FlowFiling.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/IncomingFiles.h"
#include "ExportEngine/FileNamer.h"
#include "FilingTestSupport.h"

namespace velbro::testing {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

using Filing = FlowFixture;

TEST_F(Filing, VerifiedDocumentMovesToItsPatternNameAndTheLibraryFollows) {
  std::string id = addDocument("scan 7.PDF", invoiceResult("INV-7"));
  auto filed = FlowFiling::fileDocument(*store, id);
  const fs::path expected = folder() / "ACME" / "2025-03-01_ACME_INV-7.pdf";
  ASSERT_EQ(filed, expected.string());
  EXPECT_EQ(readAll(expected), "bytes of scan 7.PDF");
  EXPECT_FALSE(fs::exists(folder() / "scan 7.PDF"));
  auto entry = store->entry(id);
  EXPECT_EQ(entry->document.path, expected.string());
  EXPECT_EQ(entry->document.fileName, "2025-03-01_ACME_INV-7.pdf");
  EXPECT_EQ(entry->result->fileName, "2025-03-01_ACME_INV-7.pdf");
  // Already under its name: nothing more to do.
  EXPECT_EQ(FlowFiling::fileDocument(*store, id), std::nullopt);
  EXPECT_EQ(storedPath(id), expected.string());
}

// Each case breaks one condition, in the order they are tested; none of
// them moves the file or changes the store.
TEST_F(Filing, EachUnmetConditionGivesNoneAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<std::string(FlowFixture&)> make;
  };
  const std::vector<Case> cases = {
      {"unknown document", [](FlowFixture&) { return std::string("NO-SUCH-ID"); }},
      {"no result",
       [](FlowFixture& f) { return f.store->addDocument(f.writeFile("a.pdf").string(), f.flow.id).id; }},
      {"processing error",
       [](FlowFixture& f) {
         auto result = invoiceResult("A");
         result.processingError = "The file is encrypted.";
         return f.addDocument("a.pdf", result);
       }},
      {"added by the user",
       [](FlowFixture& f) {
         std::string id = f.store->addDocument(f.writeFile("a.pdf").string(), "manual").id;
         f.store->saveResult(invoiceResult("A"), id, "rules");
         return id;
       }},
      {"flow deleted",
       [](FlowFixture& f) {
         std::string id = f.addDocument("a.pdf", invoiceResult("A"));
         f.store->deleteFlow(f.flow.id);
         return id;
       }},
      {"flow without pattern",
       [](FlowFixture& f) {
         f.flow.fileNamePattern.reset();
         f.store->saveFlow(f.flow);
         return f.addDocument("a.pdf", invoiceResult("A"));
       }},
      {"open field without correction",
       [](FlowFixture& f) {
         auto result = invoiceResult("A");
         result.fields[6].status = FieldStatus::needsReview;
         return f.addDocument("a.pdf", result);
       }},
      {"later copy of an earlier document",
       [](FlowFixture& f) {
         f.addDocument("first.pdf", invoiceResult("A", "same"));
         return f.addDocument("a.pdf", invoiceResult("B", "same"));
       }},
      {"token without a trusted value",
       [](FlowFixture& f) {
         // A missing due date needs nobody's attention, but cannot name a folder.
         f.flow.fileNamePattern = "{due}/{number}";
         f.store->saveFlow(f.flow);
         auto result = invoiceResult("A");
         result.fields[3] = FieldResult::missing(FieldKey::dueDate);
         return f.addDocument("a.pdf", result);
       }},
      {"pattern leaving the folder",
       [](FlowFixture& f) {
         f.flow.fileNamePattern = "../{vendor}";
         f.store->saveFlow(f.flow);
         return f.addDocument("a.pdf", invoiceResult("A"));
       }},
      {"already named so",
       [](FlowFixture& f) { return f.addDocument("ACME/2025-03-01_ACME_A.pdf", invoiceResult("A")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Fresh : FlowFixture {
      void TestBody() override {}
    } f;
    std::string id = c.make(f);
    auto before = f.store->entries();
    std::vector<fs::path> filesBefore;
    for (auto& item : fs::recursive_directory_iterator(f.folder())) filesBefore.push_back(item.path());
    EXPECT_EQ(FlowFiling::fileDocument(*f.store, id), std::nullopt);
    EXPECT_EQ(f.store->entries().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(f.store->entries()[i].document, before[i].document);
    std::vector<fs::path> filesAfter;
    for (auto& item : fs::recursive_directory_iterator(f.folder())) filesAfter.push_back(item.path());
    std::sort(filesBefore.begin(), filesBefore.end());
    std::sort(filesAfter.begin(), filesAfter.end());
    EXPECT_EQ(filesAfter, filesBefore);
  }
}

TEST_F(Filing, TakenNameGetsTheNextNumberAndAConfirmedFieldUnblocksFiling) {
  writeFile("ACME/2025-03-01_ACME_INV-1.pdf", "someone else's");
  auto result = invoiceResult("INV-1");
  result.fields[6].status = FieldStatus::needsReview;
  std::string id = addDocument("in.pdf", result);
  EXPECT_EQ(FlowFiling::fileDocument(*store, id), std::nullopt);
  store->setCorrection(id, FieldKey::totalAmount, "119.00");
  auto filed = FlowFiling::fileDocument(*store, id);
  EXPECT_EQ(filed, (folder() / "ACME" / "2025-03-01_ACME_INV-1 2.pdf").string());
  EXPECT_EQ(readAll(folder() / "ACME" / "2025-03-01_ACME_INV-1.pdf"), "someone else's");
}

TEST_F(Filing, OnlyTheFirstOfTwoCopiesIsFiled) {
  std::string first = addDocument("a.pdf", invoiceResult("INV-1", "same"));
  std::string second = addDocument("b.pdf", invoiceResult("INV-1", "same"));
  EXPECT_EQ(FlowFiling::fileDocument(*store, second), std::nullopt);
  EXPECT_TRUE(FlowFiling::fileDocument(*store, first));
  // Copies recorded at the same moment: the smaller id counts as first, so
  // exactly one of them can be filed.
  clock.set(at("2025-04-01 10:00:00.000"));
  std::string x = store->addDocument(writeFile("x.pdf").string(), flow.id).id;
  std::string y = store->addDocument(writeFile("y.pdf").string(), flow.id).id;
  store->saveResult(invoiceResult("INV-9", "twin"), x, "rules");
  store->saveResult(invoiceResult("INV-9", "twin"), y, "rules");
  const std::string& earlier = std::min(x, y);
  const std::string& later = std::max(x, y);
  EXPECT_EQ(FlowFiling::fileDocument(*store, later), std::nullopt);
  EXPECT_TRUE(FlowFiling::fileDocument(*store, earlier));
}

TEST_F(Filing, FailedMoveThrowsAndPutsTheStoredPathBack) {
  std::string id = addDocument("gone.pdf", invoiceResult("INV-2"));
  fs::remove(folder() / "gone.pdf");
  EXPECT_THROW(FlowFiling::fileDocument(*store, id), fs::filesystem_error);
  EXPECT_EQ(storedPath(id), (folder() / "gone.pdf").string());
  EXPECT_TRUE(fs::is_directory(folder() / "ACME"));  // folders made stay
}

TEST_F(Filing, FolderThatCannotBeMadeThrowsWithNothingMoved) {
  writeFile("ACME", "a file where the vendor folder would go");
  std::string id = addDocument("in.pdf", invoiceResult("INV-3"));
  EXPECT_THROW(FlowFiling::fileDocument(*store, id), fs::filesystem_error);
  EXPECT_EQ(storedPath(id), (folder() / "in.pdf").string());
  EXPECT_TRUE(fs::exists(folder() / "in.pdf"));
}

TEST_F(Filing, SymbolicLinkSubfolderLeadingOutsideDoesNotReceiveTheFile) {
  fs::create_directories(temp.path() / "private");
  fs::create_directory_symlink(temp.path() / "private", folder() / "ACME");
  std::string id = addDocument("in.pdf", invoiceResult("INV-4"));
  // Refused with its reason, so that the job run can log it.
  EXPECT_THROW(FlowFiling::fileDocument(*store, id), FlowFiling::LeadsOutside);
  EXPECT_TRUE(fs::is_empty(temp.path() / "private"));
  EXPECT_EQ(storedPath(id), (folder() / "in.pdf").string());
}

// Regression: with a link on the way leading outside, the folders below it
// were made out there before the filing was refused.
TEST_F(Filing, LinkOnTheWayIsCheckedBeforeAnyFolderIsMade) {
  struct Case {
    const char* what;
    const char* link;    // made inside the flow's folder
    const char* leadsTo;  // relative to the temporary folder
    bool refused;
    const char* filed;  // where the file lands when not refused, relative to the flow's folder
  };
  const Case cases[] = {
      {"year folder leads outside", "2025", "outside", true, nullptr},
      {"vendor folder leads outside", "2025/ACME", "outside", true, nullptr},
      {"year folder leads to another folder inside", "2025", "inbox/archive", false, "archive/ACME/INV-9.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Fresh : FlowFixture {
      void TestBody() override {}
    } f;
    f.flow.fileNamePattern = "{year}/{vendor}/{number}";
    f.store->saveFlow(f.flow);
    fs::create_directories(f.temp.path() / c.leadsTo);
    fs::create_directories((f.folder() / c.link).parent_path());
    fs::create_directory_symlink(f.temp.path() / c.leadsTo, f.folder() / c.link);
    std::string id = f.addDocument("in.pdf", invoiceResult("INV-9"));
    if (c.refused) {
      EXPECT_THROW(FlowFiling::fileDocument(*f.store, id), FlowFiling::LeadsOutside);
      EXPECT_TRUE(fs::is_empty(f.temp.path() / c.leadsTo));
      EXPECT_EQ(f.storedPath(id), (f.folder() / "in.pdf").string());
    } else {
      EXPECT_TRUE(FlowFiling::fileDocument(*f.store, id));
      EXPECT_EQ(readAll(f.folder() / c.filed), "bytes of in.pdf");
    }
  }
}

// A folder swapped for a link leading outside between the check and the
// move: the file goes to the folder that was checked, and the library
// names where it is.
TEST_F(Filing, FolderSwappedForALinkAfterTheCheckStillReceivesTheFile) {
  fs::create_directories(temp.path() / "outside");
  std::string id = addDocument("in.pdf", invoiceResult("INV-6"));
  FlowFiling::setStepHook([&](FlowFiling::Step step) {
    if (step != FlowFiling::Step::moveFile) return;
    fs::rename(folder() / "ACME", folder() / "ACME before");
    fs::create_directory_symlink(temp.path() / "outside", folder() / "ACME");
  });
  const auto filed = FlowFiling::fileDocument(*store, id);
  FlowFiling::setStepHook({});
  const fs::path landed = folder() / "ACME before" / "2025-03-01_ACME_INV-6.pdf";
  EXPECT_EQ(filed, landed.string());
  EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
  EXPECT_EQ(storedPath(id), landed.string());
  EXPECT_EQ(readAll(landed), "bytes of in.pdf");
}

TEST_F(Filing, LinkAtTheTargetCountsAsTaken) {
  fs::create_directories(folder() / "ACME");
  fs::create_symlink(temp.path() / "nowhere", folder() / "ACME" / "2025-03-01_ACME_INV-5.pdf");
  std::string id = addDocument("in.pdf", invoiceResult("INV-5"));
  EXPECT_EQ(FlowFiling::fileDocument(*store, id), (folder() / "ACME" / "2025-03-01_ACME_INV-5 2.pdf").string());
  EXPECT_TRUE(fs::is_symlink(folder() / "ACME" / "2025-03-01_ACME_INV-5.pdf"));
}

std::string times(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Regression: a name made from long values (60 CJK characters of vendor and
// a 40-character number) was longer than a file system takes, and filing
// failed with "File name too long"; so did the temporary copy beside it
// when the move crossed file systems.
TEST_F(Filing, LongValuesGiveNamesTheFileSystemTakes) {
  flow.fileNamePattern = std::string(FileNamer::kDefaultPattern);
  store->saveFlow(flow);
  const std::string vendor = times("\u6771", 60), number = times("\u53F7", 40);
  const fs::path vendorFolder = folder() / "2025" / vendor;
  const std::string stem = "2025-03-01_" + vendor + "_" + times("\u53F7", 19);
  const std::pair<bool, std::string> cases[] = {
      {false, stem + ".pdf"},
      {false, stem + " 2.pdf"},
      {true, stem + " 3.pdf"},  // across file systems: copied beside the target first
  };
  int n = 0;
  for (const auto& [across, name] : cases) {
    SCOPED_TRACE(name.size());
    auto result = invoiceResult(number, "hash-" + std::to_string(n));
    result.fields[0].value = vendor;
    std::string id = addDocument("in " + std::to_string(n++) + ".pdf", result);
    bool crossed = !across;
    FileOperations::setFaultHook([&](FileOperations::Step step) {
      if (step != FileOperations::Step::moveIntoPlace || crossed) return 0;
      crossed = true;
      return EXDEV;
    });
    auto filed = FlowFiling::fileDocument(*store, id);
    FileOperations::setFaultHook({});
    EXPECT_EQ(filed, (vendorFolder / name).string());
    EXPECT_LE(name.size(), FileNamer::kMaxNameBytes);
    EXPECT_EQ(readAll(vendorFolder / name), "bytes of in " + std::to_string(n - 1) + ".pdf");
  }
  // Filing again finds each where its name puts it.
  EXPECT_EQ(FlowFiling::fileFlow(*store, flow), 0);
}

// Regression: a file created at the chosen name after it was found free
// must not be overwritten by the move.
TEST_F(Filing, NameTakenJustBeforeTheMoveIsNotOverwritten) {
  std::string id = addDocument("in.pdf", invoiceResult("INV-6"));
  const fs::path target = folder() / "ACME" / "2025-03-01_ACME_INV-6.pdf";
  bool raced = false;
  FileOperations::setFaultHook([&](FileOperations::Step step) {
    if (step == FileOperations::Step::moveIntoPlace && !raced) {
      raced = true;
      std::ofstream(target) << "arrived meanwhile";
    }
    return 0;
  });
  auto filed = FlowFiling::fileDocument(*store, id);
  FileOperations::setFaultHook({});
  EXPECT_EQ(readAll(target), "arrived meanwhile");
  const fs::path next = folder() / "ACME" / "2025-03-01_ACME_INV-6 2.pdf";
  EXPECT_EQ(filed, next.string());
  EXPECT_EQ(readAll(next), "bytes of in.pdf");
  EXPECT_EQ(storedPath(id), next.string());
}

TEST_F(Filing, WholeFlowFilesItsOwnDocumentsAndStopsAtTheFirstError) {
  std::string a = addDocument("a.pdf", invoiceResult("A"));
  std::string b = addDocument("b.pdf", invoiceResult("B"));
  std::string manual = store->addDocument(writeFile("m.pdf").string(), "manual").id;
  store->saveResult(invoiceResult("M"), manual, "rules");
  EXPECT_EQ(FlowFiling::fileFlow(*store, flow), 2);
  EXPECT_EQ(storedPath(a), (folder() / "ACME" / "2025-03-01_ACME_A.pdf").string());
  EXPECT_EQ(storedPath(b), (folder() / "ACME" / "2025-03-01_ACME_B.pdf").string());
  EXPECT_EQ(storedPath(manual), (folder() / "m.pdf").string());
  EXPECT_EQ(FlowFiling::fileFlow(*store, flow), 0);

  std::string c = addDocument("c.pdf", invoiceResult("C"));
  fs::remove(folder() / "c.pdf");
  EXPECT_THROW(FlowFiling::fileFlow(*store, flow), fs::filesystem_error);
}

// Regression: filing again (after a pattern change, or after each
// correction) took each document's own numbered name as taken and moved it
// to the next one, so names swapped between documents and every run moved
// some of them.
TEST_F(Filing, FilingAgainLeavesNumberedNamesWithTheirDocuments) {
  flow.fileNamePattern = "{vendor}/{date}";
  store->saveFlow(flow);
  std::vector<std::string> ids;
  for (const char* number : {"A", "B", "C"}) ids.push_back(addDocument(std::string(number) + ".pdf", invoiceResult(number)));
  EXPECT_EQ(FlowFiling::fileFlow(*store, flow), 3);
  std::map<std::string, std::string> pathOf, bytesOf;
  for (const auto& id : ids) {
    pathOf[id] = storedPath(id);
    bytesOf[id] = readAll(pathOf[id]);
  }
  std::set<std::string> names;
  for (const auto& [id, path] : pathOf) names.insert(fs::path(path).filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"2025-03-01.pdf", "2025-03-01 2.pdf", "2025-03-01 3.pdf"}));

  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(FlowFiling::fileFlow(*store, flow), 0);
    for (const auto& id : ids) EXPECT_EQ(FlowFiling::fileDocument(*store, id), std::nullopt);
  }
  for (const auto& id : ids) {
    EXPECT_EQ(storedPath(id), pathOf[id]);
    EXPECT_EQ(readAll(pathOf[id]), bytesOf[id]);
  }

  // Names that only look numbered, or numbered in another folder, still move.
  const std::pair<const char*, const char*> others[] = {
      {"ACME/2025-03-01 02.pdf", "2025-03-01 4.pdf"},
      {"ACME/2025-03-01 1.pdf", "2025-03-01 5.pdf"},
      {"ACME/2025-03-01 x2.pdf", "2025-03-01 6.pdf"},
      {"elsewhere/2025-03-01 7.pdf", "2025-03-01 7.pdf"},
  };
  for (const auto& [from, to] : others) {
    SCOPED_TRACE(from);
    std::string id = addDocument(from, invoiceResult(from));
    EXPECT_EQ(FlowFiling::fileDocument(*store, id), (folder() / "ACME" / to).string());
  }
}

// Regression: the stored path changed before the file moved, so a kill
// between the two left the file in the watched folder under a path the store
// no longer knew, and the next start added it a second time. The filed name
// lies in the watched folder itself here, where a scan would see it too.
TEST_F(Filing, KillBetweenStepsLeavesEveryFileAtItsStoredPathAfterTheNextStart) {
  for (const FlowFiling::Step killedAt : {FlowFiling::Step::moveFile, FlowFiling::Step::recordMove}) {
    SCOPED_TRACE(static_cast<int>(killedAt));
    struct Fresh : FlowFixture {
      void TestBody() override {}
    } f;
    f.flow.fileNamePattern = "{vendor}_{number}";
    f.store->saveFlow(f.flow);
    std::string id = f.addDocument("in.pdf", invoiceResult("INV-8"));
    const fs::path filed = f.folder() / "ACME_INV-8.pdf";
    struct Killed {};
    FlowFiling::setStepHook([&](FlowFiling::Step step) {
      if (step == killedAt) throw Killed{};
    });
    EXPECT_THROW(FlowFiling::fileDocument(*f.store, id), Killed);
    FlowFiling::setStepHook({});

    FlowFiling::recoverMoves(*f.store);  // what the engine does first at start
    const fs::path stored = f.storedPath(id);
    EXPECT_EQ(stored, killedAt == FlowFiling::Step::moveFile ? f.folder() / "in.pdf" : filed);
    EXPECT_EQ(readAll(stored), "bytes of in.pdf");
    for (const fs::path& file : IncomingFiles::list(f.folder().string())) {
      EXPECT_TRUE(f.store->document(file.string())) << file << " would be added again";
    }
    EXPECT_TRUE(f.store->unfinishedMoves().empty());
    // Filing again finishes the work, or finds it done.
    FlowFiling::fileDocument(*f.store, id);
    EXPECT_EQ(f.storedPath(id), filed.string());
    EXPECT_EQ(f.store->entries().size(), 1u);
  }
}

// Regression: a copy across file systems cut short by a kill stayed beside
// its destination for good, as a hidden file.
TEST_F(Filing, AHalfMadeCopyOfAKilledMoveGoesAtTheNextStart) {
  const std::string id = addDocument("in.pdf", invoiceResult("INV-9"));
  const fs::path destination = folder() / "ACME" / "2025-03-01_ACME_INV-9.pdf";
  fs::create_directories(destination.parent_path());
  store->beginMove({id, (folder() / "in.pdf").string(), destination.string()});
  // Named as a copy of a process that has ended names it.
  const fs::path half = destination.parent_path() / ("." + destination.filename().string() + ".velbro-99999999-1-0");
  std::ofstream(half) << "half a document";

  FlowFiling::recoverMoves(*store);
  EXPECT_FALSE(fs::exists(half));
  EXPECT_EQ(storedPath(id), (folder() / "in.pdf").string());
  EXPECT_EQ(readAll(storedPath(id)), "bytes of in.pdf");
  EXPECT_TRUE(store->unfinishedMoves().empty());
}

}  // namespace
}  // namespace velbro::testing
