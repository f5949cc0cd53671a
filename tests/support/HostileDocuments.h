// Small documents that make the document libraries spend out of all
// proportion to their size, generated here and never committed. They only
// ever run in a worker under a small ceiling or a short budget.
#pragma once

#include "ExtractionWorker/DocumentViewing.h"
#include "ExtractionWorker/TestPdf.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velbro::hostile {

// Sanitizer builds run everything several times slower and bigger, hostile or not.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 8;
constexpr std::uint64_t kRoomyCeilingMiB = 1024;
#else
constexpr int kSlowdown = 1;
constexpr std::uint64_t kRoomyCeilingMiB = 512;
#endif

// Each form draws the one below it four times: depth 8 puts 65,536 copies of
// one kerned run of glyphs on top of each other (2.6 KB; well over 30 s).
inline std::string nestedKernedRuns() {
  testpdf::Document doc;
  std::string run = "[";
  for (int i = 0; i < 40; ++i) run += "(W) -" + std::to_string(900 + i) + " ";
  run += "] TJ";
  doc.extraObjects.push_back(testpdf::stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>",
      "BT /F1 12 Tf 50 700 Td " + run + " ET"));
  for (int level = 1; level <= 8; ++level) {
    const std::string below = std::to_string(4 + level - 1) + " 0 R";
    doc.extraObjects.push_back(testpdf::stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /X " + below + " >> >>",
        "/X Do /X Do /X Do /X Do"));
  }
  doc.extraResources = "/XObject << /Top " + std::to_string(4 + 8) + " 0 R >>";
  doc.pageContents = {"/Top Do"};
  return testpdf::write(doc);
}

// Every "q" keeps a copy of the graphics state: 100,000 of them (200 KB) need
// well over half a gigabyte.
inline std::string unbalancedSaves() {
  std::string content;
  for (int i = 0; i < 100'000; ++i) content += "q ";
  content += testpdf::textPage({"Invoice 1"});
  return testpdf::write({.pageContents = {content}});
}

// A UBL invoice whose number is an entity of ten to the twelfth characters.
inline std::string xmlEntityBomb() {
  std::string doctype = "<!DOCTYPE Invoice [<!ENTITY e0 \"INV-0000\">";
  for (int i = 1; i <= 12; ++i) {
    std::string body;
    for (int k = 0; k < 10; ++k) body += "&e" + std::to_string(i - 1) + ";";
    doctype += "<!ENTITY e" + std::to_string(i) + " \"" + body + "\">";
  }
  doctype += "]>";
  return "<?xml version=\"1.0\"?>\n" + doctype +
         "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
         "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
         "<cbc:ID>&e12;</cbc:ID><cbc:IssueDate>2025-01-31</cbc:IssueDate>"
         "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode></Invoice>\n";
}

// A message of multiparts nested 40 deep, each level with 300 small parts:
// far past the parser's part and depth caps.
inline std::string mimePartBomb() {
  std::string entity = "Content-Type: text/plain\r\n\r\nTotal: 10,00 EUR\r\n";
  for (int level = 0; level < 40; ++level) {
    const std::string boundary = "b" + std::to_string(level);
    std::string parts;
    for (int i = 0; i < 300; ++i) parts += "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nline\r\n";
    entity = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" + parts + "--" + boundary +
             "\r\n" + entity + "\r\n--" + boundary + "--\r\n";
  }
  return "From: a@example.com\r\nTo: b@example.com\r\nSubject: Invoice\r\nMIME-Version: 1.0\r\n" + entity;
}

// Three pages; the second draws a 20,000 x 20,000 image eight times. Text
// extraction skips images, so the pages open at once, but drawing the
// second decodes its 400 MB (compressed to under a megabyte) eight times:
// seconds of work.
inline std::string slowToDrawSecondPage() {
  std::string compressed;
  z_stream z{};
  deflateInit(&z, 1);
  const std::string zeros(1 << 20, '\0');
  std::string out(1 << 16, '\0');
  const auto pump = [&](int flush) {
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      compressed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int i = 0; i < 400; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  testpdf::Document doc;
  doc.extraObjects.push_back(testpdf::stream(
      "/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      compressed));
  doc.extraResources = "/XObject << /Im 4 0 R >>";
  std::string draws;
  for (int i = 0; i < 8; ++i) draws += "q 595 0 0 842 0 0 cm /Im Do Q ";
  doc.pageContents = {testpdf::textPage({"Page one"}), draws + testpdf::textPage({"Page two"}),
                      testpdf::textPage({"Page three"})};
  return testpdf::write(doc);
}

// The workers of a process (this one by default), found by their parent
// process id, for tests that kill them mid-request.
inline std::vector<pid_t> workerProcesses(pid_t of = ::getpid()) {
  std::vector<pid_t> found;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(velbro-worker)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == of) found.push_back(std::stoi(e.path().filename().string()));
  }
  return found;
}

// Kills every worker of this process `into` after one of them opened
// `file`, so that the one reading it dies inside the request: a worker
// killed before it took its request has its request handed to a fresh one.
// Watches from the call on; join the thread it gives.
inline std::thread killWorkersInside(const std::filesystem::path& file, std::chrono::milliseconds into) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch >= 0) ::inotify_add_watch(watch, file.c_str(), IN_OPEN);
  return std::thread([watch, into] {
    pollfd opened{watch, POLLIN, 0};
    ::poll(&opened, 1, 120'000);
    if (watch >= 0) ::close(watch);
    std::this_thread::sleep_for(into);
    for (pid_t worker : workerProcesses()) ::kill(worker, SIGKILL);
  });
}

// A viewing pool of its own (killing its workers touches no other test)
// whose workers stop at 384 MiB or after 1.5 s: a few times what a normal
// document needs, a fraction of what the documents above take.
inline std::shared_ptr<ViewingWorkerPool> smallViewingPool() {
  ViewingWorkerPool::Settings settings;
  settings.limits = WorkerLimits{.memoryBytes = std::uint64_t{384} << 20,
                                 .base = std::chrono::milliseconds(1'500),
                                 .perPage = std::chrono::milliseconds(0),
                                 .perOcrPage = std::chrono::milliseconds(0),
                                 .startup = std::chrono::milliseconds(30'000)};
  return std::make_shared<ViewingWorkerPool>(settings);
}

// This process's resident memory in bytes.
inline std::uint64_t residentBytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace velbro::hostile
