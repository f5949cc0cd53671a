// Shared pieces of the store tests: a temporary library folder, an
// injectable clock, and small results to save.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <iterator>
#include <memory>
#include <string>

#include "Persistence/VelbroStore.h"
#include "Persistence/Timestamp.h"

namespace velbro::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velbro-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path library() const { return path_ / "velbro.sqlite"; }

 private:
  std::filesystem::path path_;
};

// A clock the test moves by hand; shared by copies of its Clock.
class ManualClock {
 public:
  explicit ManualClock(Timestamp start) : now_(std::make_shared<Timestamp>(start)) {}
  Clock clock() const {
    auto now = now_;
    return [now] { return *now; };
  }
  Timestamp now() const { return *now_; }
  void set(Timestamp time) { *now_ = time; }
  void advance(std::chrono::milliseconds by) { *now_ += by; }

 private:
  std::shared_ptr<Timestamp> now_;
};

inline Timestamp at(const char* text) { return *timestampFromText(text); }

// A result with the given (field, value, status) triples and content hash.
inline DocumentResult makeResult(std::vector<std::tuple<FieldKey, std::string, FieldStatus>> fields,
                                 std::optional<std::string> contentHash = "hash-1",
                                 std::string fileName = "invoice.pdf") {
  DocumentResult result{.documentID = "ignored", .fileName = std::move(fileName), .format = DocumentFormat::pdf,
                        .contentHash = std::move(contentHash), .ai = AIRunInfo("no_ai_provider")};
  for (auto& [key, value, status] : fields) {
    FieldResult field{.field = key, .status = status, .value = value, .method = ExtractionMethod::rules};
    field.evidence = Evidence{.sourceText = value, .section = "page:1", .page = 1, .location = 3, .length = value.size()};
    result.fields.push_back(std::move(field));
  }
  return result;
}

// Ten verified fields whose values all end in `suffix`.
inline DocumentResult tenFieldResult(const std::string& suffix, std::optional<std::string> contentHash = "hash-1") {
  std::vector<std::tuple<FieldKey, std::string, FieldStatus>> fields;
  for (FieldKey key : kAllFieldKeys) fields.emplace_back(key, std::string(rawValue(key)) + "-" + suffix, FieldStatus::verified);
  return makeResult(std::move(fields), std::move(contentHash));
}

// Runs `work` in a child process and kills it `delay` after the child
// called the `ready` it is given (so every kill lands in what follows,
// however slow the machine). The child's wait status, or none when it
// ended without calling `ready`. Open no store in the parent at the fork.
inline std::optional<int> killedAfterReady(const std::function<void(const std::function<void()>& ready)>& work,
                                           std::chrono::milliseconds delay) {
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(pipe[0]);
    try {
      work([&] {
        if (::write(pipe[1], "r", 1) != 1) ::_exit(1);
      });
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  char signal = 0;
  const bool ready = ::read(pipe[0], &signal, 1) == 1;
  ::close(pipe[0]);
  if (ready) std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ready) return std::nullopt;
  return status;
}

// The file's bytes, to show that nothing wrote into it.
inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A closed library of `documents` documents with results, then 64 KiB in the
// middle of the file overwritten, as a failing disk leaves it: wide enough
// that a read of the whole library meets it whatever pages the random ids
// put there.
// Takes the library back to before the summaries, as an older version left
// it; with `tableKept`, the table stays, which fails the summaries' update.
inline void forgetSummaries(const std::filesystem::path& file, bool tableKept = false) {
  Database::open(file, {})->write([tableKept](Connection& db) {
    if (!tableKept) {
      db.execute(
          "DROP TABLE record_summaries;"
          "DROP TRIGGER record_summaries_after_record_insert;"
          "DROP TRIGGER record_summaries_after_record_update;"
          "DROP TRIGGER record_summaries_after_record_delete;");
    }
    db.execute("DELETE FROM velbro_migrations WHERE identifier = 'v7-record-summaries';");
  });
}

inline void makeDamagedLibrary(const std::filesystem::path& file, int documents = 300) {
  {
    VelbroStore store(file);
    for (int i = 0; i < documents; ++i) {
      const std::string id = store.addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id;
      store.saveResult(tenFieldResult(std::to_string(i), "hash-" + std::to_string(i)), id, "rules");
    }
  }  // closed: everything checkpointed into the file
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(std::filesystem::file_size(file) / 2 / 4096 * 4096));
  const std::string garbage(65536, '\xA5');
  out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

}  // namespace velbro::testing
