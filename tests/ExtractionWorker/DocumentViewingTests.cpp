// Documents read for viewing in workers: the same text, pages and pixels
// as reading them in this process, and hostile files that fail alone.
#include "ExtractionWorker/DocumentViewing.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/PDFDocument.h"
#include "ExtractionWorker/ExtractionWorkerPool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "support/HostileDocuments.h"

namespace velbro {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Fixture root comes from the VELBRO_FIXTURES build definition; every test joins relative names
// such as "e2e/acme-invoice.pdf" onto it.
const fs::path kFixtures = fs::path(VELBRO_FIXTURES);
using hostile::kRoomyCeilingMiB;
using hostile::kSlowdown;

// Builds pool limits from a ceiling in MiB and a base budget in milliseconds. The shift by 20
// turns MiB into bytes, so 384 becomes 402,653,184. Base and per-OCR-page times are scaled by
// kSlowdown, per-page time is zero, and startup is a fixed 30 seconds.
ViewingWorkerPool::Settings settings(std::uint64_t ceilingMiB, int baseMs) {
  ViewingWorkerPool::Settings s;
  s.limits = WorkerLimits{.memoryBytes = ceilingMiB << 20,
                          .base = milliseconds(baseMs * kSlowdown),
                          .perPage = milliseconds(0),
                          .perOcrPage = milliseconds(20'000 * kSlowdown),
                          .startup = milliseconds(30'000)};
  return s;
}

// A pool with the roomy ceiling and a 60-second base budget, scaled by kSlowdown. It is used
// wherever a test needs no tight limits.
std::shared_ptr<ViewingWorkerPool> roomyPool() {
  return std::make_shared<ViewingWorkerPool>(settings(kRoomyCeilingMiB, 60'000));
}

// Writes the given bytes to a temporary path and removes that path when the object is destroyed.
// The process id in the name keeps test processes running at the same time from sharing a file.
// The error_code overload of remove keeps the destructor from throwing if the file is already
// gone.
struct TempFile {
  fs::path path;
  TempFile(const std::string& name, const std::string& bytes)
      : path(fs::temp_directory_path() / ("velbro-view-" + std::to_string(::getpid()) + "-" + name)) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the constructor returns.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// For each fixture format, compares what the worker returns with what DocumentLoader reads in this
// process: name, format, hash, OCR pages, and the text's format, warnings and sections. The second
// argument to load is true here with OCR on, and false below, to match the local loader's
// ocrEnabled switch.
TEST(DocumentViewing, LoadedTextEqualsIntakesOnEveryFormat) {
  const auto pool = roomyPool();
  for (const char* name : {"e2e/acme-invoice.pdf", "e2e/english-invoice-scan.pdf", "e2e/pdf-with-cii.pdf",
                           "e2e/email-pdf.eml", "e2e/email-xml.eml", "e2e/ubl-invoice.xml", "e2e/cii-invoice.xml"}) {
    SCOPED_TRACE(name);
    const fs::path file = kFixtures / name;
    const auto expected = DocumentLoader().load(file);
    const auto viewed = pool->load(file, true);
    EXPECT_EQ(viewed->fileName(), expected->fileName());
    EXPECT_EQ(viewed->format(), expected->format());
    EXPECT_EQ(viewed->contentHash(), expected->contentHash());
    EXPECT_EQ(viewed->ocrPages(), expected->ocrPages());
    EXPECT_EQ(viewed->text().format, expected->text().format);
    EXPECT_EQ(viewed->text().warnings, expected->text().warnings);
    EXPECT_EQ(viewed->text().sections, expected->text().sections);
  }
  // Without OCR, as the source preview reads text, a scan has none.
  const fs::path scan = kFixtures / "e2e/english-invoice-scan.pdf";
  DocumentLoader noOcr;
  noOcr.ocrEnabled = false;
  std::string expected;
  try {
    noOcr.load(scan);
  } catch (const DocumentError& e) {
    expected = e.what();
  }
  // The worker must refuse with ViewRefusedError, and its message must match the one the local
  // loader threw as DocumentError.
  try {
    pool->load(scan, false);
    ADD_FAILURE() << "a scan without OCR has no text";
  } catch (const ViewRefusedError& e) {
    EXPECT_EQ(e.what(), expected);
  }
}

// Compares each page's boxes, rotation, text, text boxes and rendered pixels between a PDF opened
// through the worker and the same file opened here with ViewedPdf::inProcess.
TEST(DocumentViewing, PagesAndPixelsEqualThoseReadInThisProcess) {
  const auto pool = roomyPool();
  for (const char* name : {"e2e/english-invoice.pdf", "pdf/rotated.pdf", "pdf/three_pages.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = kFixtures / name;
    const auto local = ViewedPdf::inProcess(PDFDocument::openFile(file));
    const auto viewed = pool->openPdf(file);
    ASSERT_EQ(viewed->pageCount(), local->pageCount());
    for (int i = 0; i < local->pageCount(); ++i) {
      const ViewedPage& a = *viewed->page(i);
      const ViewedPage& b = *local->page(i);
      EXPECT_EQ(a.geometry().cropBox, b.geometry().cropBox);
      EXPECT_EQ(a.geometry().mediaBox, b.geometry().mediaBox);
      EXPECT_EQ(a.geometry().rotation, b.geometry().rotation);
      EXPECT_EQ(a.text().text, b.text().text);
      EXPECT_EQ(a.text().boxes, b.text().boxes);
      const Rect whole{0, 0, b.geometry().displayWidth(), b.geometry().displayHeight()};
      // Two areas per page: the whole displayed page at scale 1, and a rectangle with fractional
      // offsets at scale 2.1. Both paths must size and round these the same way.
      for (const auto& [area, scale] : {std::pair{whole, 1.0}, std::pair{Rect{100.5, 40.25, 300, 126}, 2.1}}) {
        const auto mine = viewed->render(i, area, scale, 8'000'000);
        const auto theirs = local->render(i, area, scale, 8'000'000);
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(mine->width, theirs->width);
        EXPECT_EQ(mine->height, theirs->height);
        EXPECT_EQ(mine->bytesPerRow, theirs->bytesPerRow);
        // The buffers are compared with == inside EXPECT_TRUE, so a mismatch reports only true or
        // false instead of printing both buffers.
        EXPECT_TRUE(mine->pixels == theirs->pixels);
      }
    }
    // At scale 4, a 4000-unit square needs far more than 1,000 pixels, so render returns an empty
    // result rather than throwing.
    EXPECT_FALSE(viewed->render(0, Rect{0, 0, 4000, 4000}, 4, 1'000)) << "over the pixel cap: nothing drawn";
  }
}

// Neither a file that is not a PDF nor a missing file may end the worker. Both come back as
// ViewRefusedError, and afterwards the same pool still opens a normal PDF.
TEST(DocumentViewing, AFileTheWorkerCannotServeIsRefusedWithItsReason) {
  const auto pool = roomyPool();
  try {
    pool->openPdf(kFixtures / "e2e/email-pdf.eml");
    ADD_FAILURE() << "a message is no PDF";
  } catch (const ViewRefusedError& e) {
    EXPECT_EQ(std::string(e.what()), "unreadable: PDF structure could not be parsed");
  }
  EXPECT_THROW(pool->load(kFixtures / "no-such-file.pdf", false), ViewRefusedError);
  EXPECT_EQ(pool->openPdf(kFixtures / "e2e/english-invoice.pdf")->pageCount(), 1) << "the same worker serves on";
}

// A locked PDF is no hostile one: the worker says it is password protected
// for every cipher, both for its text and its pages, and serves on.
TEST(DocumentViewing, APasswordProtectedPdfIsRefusedAsEncrypted) {
  const auto pool = roomyPool();
  // The expected text is the description of DocumentError::encrypted. Both the text request and
  // the page request must report it exactly.
  const std::string encrypted = DocumentError::encrypted().description();
  for (const char* name : {"pdf/user_password_rc4_40.pdf", "pdf/user_password_rc4_128.pdf", "pdf/user_password.pdf"}) {
    SCOPED_TRACE(name);
    // Each fixture is asked for its text with OCR and for its pages. Any other exception type is
    // caught and recorded as a failure, so the loop goes on to the rest.
    const std::vector<std::function<void()>> requests = {[&] { pool->load(kFixtures / name, true); },
                                                         [&] { pool->openPdf(kFixtures / name); }};
    for (const auto& request : requests) {
      try {
        request();
        ADD_FAILURE() << "a locked PDF was served";
      } catch (const ViewRefusedError& e) {
        EXPECT_EQ(std::string(e.what()), encrypted);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  // This fixture carries only an owner password; the worker opens it and reports one page.
  EXPECT_EQ(pool->openPdf(kFixtures / "pdf/owner_password.pdf")->pageCount(), 1) << "the empty password opens it";
}

// Each request fails alone under a ceiling or budget a few times what a
// normal document needs, and the next document is served.
TEST(DocumentViewing, HostileDocumentsFailAloneAndTheNextIsShown) {
  // Each case pairs a generated hostile file with its own pool limits. The unbalanced-saves cases
  // get a 384 MiB ceiling. The kerned-run cases keep the roomy ceiling but a 1.5-second base
  // budget, times kSlowdown.
  const fs::path normal = kFixtures / "e2e/english-invoice.pdf";
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::uint64_t ceilingMiB;
    int budgetMs;
    std::function<void(ViewingWorkerPool&, const fs::path&)> request;
  } cases[] = {
      {"q-bomb.pdf", hostile::unbalancedSaves, 384, 60'000,
       [](ViewingWorkerPool& p, const fs::path& f) { p.load(f, true); }},
      {"q-bomb-render.pdf", hostile::unbalancedSaves, 384, 60'000,
       [](ViewingWorkerPool& p, const fs::path& f) { p.render(f, 0, Rect{0, 0, 595, 842}, 1, 8'000'000); }},
      {"kerned.pdf", hostile::nestedKernedRuns, kRoomyCeilingMiB, 1'500,
       [](ViewingWorkerPool& p, const fs::path& f) { p.openPdf(f); }},
      {"kerned-review.pdf", hostile::nestedKernedRuns, kRoomyCeilingMiB, 1'500,
       [](ViewingWorkerPool& p, const fs::path& f) { p.load(f, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Case names differ, so two cases built from the same bytes still write to different paths.
    const TempFile file(c.name, c.bytes());
    // A new pool per case, built with that case's ceiling and budget.
    auto pool = std::make_shared<ViewingWorkerPool>(settings(c.ceilingMiB, c.budgetMs));
    ASSERT_EQ(pool->openPdf(normal)->pageCount(), 1);  // a warm worker meets the hostile file
    try {
      c.request(*pool, file.path);
      ADD_FAILURE() << "served";
    } catch (const UnsafeDocumentError& e) {
      EXPECT_EQ(std::string(e.what()), "This document could not be shown safely.");
    }
    EXPECT_EQ(pool->openPdf(normal)->pageCount(), 1);
  }
}

// The parsers hold these to their caps; read in a worker, they come back
// bounded (or refused), never larger than the caps allow.
TEST(DocumentViewing, EntityAndPartBombsComeBackBounded) {
  const auto pool = roomyPool();
  // Entity-expansion XML and a many-part MIME message. A load may succeed or be refused. If it
  // succeeds, the full text must be shorter than four times the input, so a 10,000-byte input may
  // yield at most 39,999 characters.
  for (const auto& [name, bytes] : {std::pair{"entities.xml", hostile::xmlEntityBomb()},
                                    std::pair{"parts.eml", hostile::mimePartBomb()}}) {
    SCOPED_TRACE(name);
    const TempFile file(name, bytes);
    try {
      const auto loaded = pool->load(file.path, true);
      EXPECT_LT(loaded->text().fullText().size(), 4 * bytes.size());
    } catch (const ViewRefusedError&) {
    }
  }
  EXPECT_EQ(pool->openPdf(kFixtures / "e2e/english-invoice.pdf")->pageCount(), 1);
}

TEST(DocumentViewing, AWorkerKilledMidRenderFailsThatRenderAndTheNextRenders) {
  const auto pool = roomyPool();
  const fs::path normal = kFixtures / "e2e/english-invoice.pdf";
  // This PDF is opened and drawn before any kill, so the last render reuses that handle after
  // workers have been killed.
  const auto pdf = pool->openPdf(normal);
  ASSERT_TRUE(pdf->render(0, Rect{0, 0, 595, 842}, 1, 8'000'000));
  const TempFile slow("slow.pdf", hostile::nestedKernedRuns());
  // The idle spare dies too: the next render is handed to a fresh worker.
  std::thread killer = hostile::killWorkersInside(slow.path, milliseconds(500));
  EXPECT_THROW(pool->render(slow.path, 0, Rect{0, 0, 595, 842}, 1, 8'000'000), UnsafeDocumentError);
  // Joined before the last render, so the killer has finished first.
  killer.join();
  EXPECT_TRUE(pdf->render(0, Rect{0, 0, 595, 842}, 1, 8'000'000));
}

// A worker started as the pool starts it (its socket on descriptor 3), asked
// directly, so that the way it ends can be seen.
class SpawnedWorker {
 public:
  // Spawns the worker executable and passes this process id after --parent. If socketpair fails,
  // the constructor returns with both descriptors left at -1. If spawning fails, pid_ stays -1 and
  // the destructor waits for nothing.
  SpawnedWorker() {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends from passing through exec. The dup2 action makes a copy on
    // descriptor 3 without that flag, so only that copy reaches the worker.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    socket_ = ends[0];
    const std::string program = ExtractionWorkerPool::workerExecutable().string();
    const std::string parent = std::to_string(::getpid());
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--parent"),
                            const_cast<char*>(parent.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The first frame configures the worker in rules mode with no templates, before any request is
    // sent.
    worker::sendFrame(socket_, worker::FrameKind::configure, R"({"mode":"rules","templates":[]})");
  }
  ~SpawnedWorker() {
    if (pid_ > 0) hangUp();
  }

  // The answer to a request: the first frame after those that only report progress.
  std::optional<worker::Frame> ask(worker::FrameKind kind, const fs::path& file, const std::string& rest) {
    // The payload is the path, a NUL byte, then the request's own arguments. A whole-page render
    // of the invoice sends its path, NUL, then "0 0 0 595 842 1 8000000".
    std::string payload = file.string();
    payload.push_back('\0');
    payload += rest;
    if (!worker::sendFrame(socket_, kind, payload)) return std::nullopt;
    // Skips hello, accepted, started and ocrPages frames. It returns the first frame of any other
    // kind, or an empty optional when receiving fails. reader_ is passed on every call, so its
    // state carries from one frame to the next.
    for (;;) {
      auto frame = worker::receiveFrame(socket_, reader_);
      if (!frame || (frame->kind != worker::FrameKind::hello && frame->kind != worker::FrameKind::accepted &&
                     frame->kind != worker::FrameKind::started && frame->kind != worker::FrameKind::ocrPages)) {
        return frame;
      }
    }
  }

  // Hangs up as a pool does when it lets the worker go; how the worker ended.
  int hangUp() {
    ::close(socket_);
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return status;
  }

 private:
  // -1 means there is no child to wait for.
  pid_t pid_ = -1;
  int socket_ = -1;
  worker::FrameReader reader_;
};

// A worker ends each time its pool lets it go: after its share of
// documents, and when the application quits. It still holds the PDFs it
// drew last then; they close while the PDF library is whole, and the worker
// exits normally rather than with a crash report on every quit.
TEST(DocumentViewing, AWorkerLetGoEndsCleanlyWhateverItHoldsOpen) {
  using worker::FrameKind;
  const fs::path pdf = kFixtures / "e2e/english-invoice.pdf";
  const fs::path other = kFixtures / "e2e/acme-invoice.pdf";
  const fs::path scan = kFixtures / "e2e/english-invoice-scan.pdf";
  // Render arguments matching render(0, Rect{0, 0, 595, 842}, 1, 8'000'000): page 0, the area, the
  // scale, then the pixel cap.
  const std::string wholePage = "0 0 0 595 842 1 8000000";
  struct Request {
    FrameKind kind;
    fs::path file;
    std::string rest;
  };
  const std::vector<std::pair<const char*, std::vector<Request>>> cases{
      {"a page layer", {{FrameKind::pages, pdf, ""}}},
      {"a page drawn", {{FrameKind::pages, pdf, ""}, {FrameKind::render, pdf, wholePage}}},
      {"two documents drawn", {{FrameKind::render, pdf, wholePage}, {FrameKind::render, other, wholePage}}},
      {"a document read", {{FrameKind::load, pdf, ""}}},
      {"a scan recognised and drawn", {{FrameKind::load, scan, "ocr"}, {FrameKind::render, scan, wholePage}}},
  };
  // Each case runs on a new worker. Every answer must be something other than refused. After the
  // hang-up, the worker must have exited with status 0 rather than been ended by a signal.
  for (const auto& [name, requests] : cases) {
    SCOPED_TRACE(name);
    SpawnedWorker worker;
    for (const Request& r : requests) {
      const auto answer = worker.ask(r.kind, r.file, r.rest);
      ASSERT_TRUE(answer);
      EXPECT_NE(answer->kind, FrameKind::refused) << answer->payload;
    }
    const int status = worker.hangUp();
    // WTERMSIG is read only when the worker was signalled; otherwise 0 is printed.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  }
}

// Round-trips a loaded message and a three-page PDF's page list through their wire forms. Each
// truncation tried must then throw runtime_error: cut at 0, 3, half, or one byte short for text,
// and at 2, half, or one short for pages. So must one extra trailing byte.
TEST(DocumentViewing, WireFormsRefuseTruncatedBytes) {
  const auto loaded = DocumentLoader().load(kFixtures / "e2e/email-pdf.eml");
  const std::string text = worker::encodeLoaded(*loaded);
  EXPECT_EQ(worker::decodeLoaded(text)->text().sections, loaded->text().sections);
  const std::string pages = worker::encodePages(*PDFDocument::openFile(kFixtures / "pdf/three_pages.pdf"));
  EXPECT_EQ(worker::decodePages(pages).size(), 3u);
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, text.size() / 2, text.size() - 1}) {
    EXPECT_THROW(worker::decodeLoaded(text.substr(0, cut)), std::runtime_error);
  }
  for (std::size_t cut : {std::size_t{2}, pages.size() / 2, pages.size() - 1}) {
    EXPECT_THROW(worker::decodePages(pages.substr(0, cut)), std::runtime_error);
  }
  EXPECT_THROW(worker::decodePages(pages + "x"), std::runtime_error);
}

}  // namespace
}  // namespace velbro
