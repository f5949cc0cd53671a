/*
 * Decides which files of a watched folder are taken and when they are ready. isWaiting screens an
 * entry by lstat, then isCandidate judges its name, extension and, for XML, the start of its
 * content. list runs isWaiting over a folder's direct entries and gives standardized paths sorted
 * by text. isStable compares stat snapshots taken an interval apart, and absolute and standardized
 * give the single path form under which files are keyed.
 */
#include "AutomationEngine/IncomingFiles.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/EInvoiceParser.h"
#include "DocumentKit/RegularFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace velbro {

namespace {

// Lowers ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale: ".PDF" gives ".pdf".
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return text;
}

struct Snapshot {
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

std::optional<Snapshot> snapshot(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  // The modification time in nanoseconds is seconds times 1e9 plus the nanosecond part: 5 s and
  // 200 ns give 5'000'000'200.
  return Snapshot{static_cast<std::int64_t>(status.st_size),
                  static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::int64_t nowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // CLOCK_REALTIME is the clock that st_mtim is stamped with, so the two can be subtracted.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

bool IncomingFiles::isCandidate(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.starts_with(".") || name.starts_with("~$")) return false;
  const std::string extension = lowered(file.extension().string());
  if (extension == ".pdf" || extension == ".eml") return true;
  if (extension != ".xml") return false;
  std::string start;
  // A read failure means "not a candidate" rather than an exception for the caller.
  try {
    start = RegularFile::readPrefix(file, EInvoiceParser::kSniffPrefixBytes);
  } catch (const DocumentError&) {
    return false;
  }
  return EInvoiceParser::looksLikeEInvoice(start);
}

bool IncomingFiles::isWaiting(const std::filesystem::path& file) {
  if (file.filename().string().starts_with(".")) return false;
  // lstat, before any rule opens the file: links, FIFOs and devices stay out.
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return isCandidate(file);
}

std::vector<std::filesystem::path> IncomingFiles::list(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return files;
  // Advancing with an error code means an unreadable entry ends the listing without throwing;
  // files found before it are kept.
  for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) break;
    if (isWaiting(entries->path())) files.push_back(std::filesystem::path(standardized(entries->path().string())));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return files;
}

bool IncomingFiles::isStable(const std::filesystem::path& file, std::chrono::milliseconds interval,
                             std::stop_token stop) {
  const auto first = snapshot(file);
  if (!first || first->size < 1) return false;
  // A file moved in from elsewhere keeps its old date: nothing is writing it.
  constexpr std::int64_t kSettledNs = 3'000'000'000;
  // A file modified 5 s ago gives 5e9 > 3e9, so it is stable at once, with no wait.
  if (nowNs() - first->modifiedNs > kSettledNs) return true;
  {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // The predicate is always false, so this waits the whole interval unless stop is requested.
    // The local mutex exists only because wait_for needs a lock.
    wakeUp.wait_for(lock, stop, interval, [] { return false; });
  }
  const auto second = snapshot(file);
  return second && *second == *first;
}

std::string IncomingFiles::absolute(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return standardized((error ? path : full).string());
}

std::string IncomingFiles::standardized(std::string_view path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace velbro
