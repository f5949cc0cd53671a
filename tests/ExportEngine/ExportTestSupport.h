// Helpers for the export tests: records built in one line, temporary
// folders, and python3 run on written files so that archives and workbooks
// are checked by readers we did not write (zipfile, openpyxl).
#pragma once

#include "ExportEngine/ExportRecord.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velbro::exporttest {

using Status = ExportRecord::Status;

struct FieldSpec {
  FieldKey key;
  std::optional<std::string> value;
  Status status;
};

inline ExportRecord record(std::string file, std::initializer_list<FieldSpec> fields) {
  ExportRecord r{std::move(file), {}};
  for (const auto& f : fields) r.fields[f.key] = ExportRecord::Field{f.value, f.status, std::nullopt};
  return r;
}

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("velbro-export-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Debian's own interpreter, where python3-openpyxl is installed.
inline std::string pythonPath() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs `script` with the bytes written to a file whose path is sys.argv[1];
// returns (exit status, standard output).
inline std::pair<int, std::string> runPython(const std::string& script, const std::string& bytes,
                                             const std::string& fileName = "input.bin") {
  TempFolder folder;
  auto file = folder.write(fileName, bytes);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string python = pythonPath();
  std::vector<std::string> args = {python, "-c", script, file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return {-1, {}};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Python's zipfile opens the archive, finds no bad CRC, and prints one line
// per entry: name, size.
inline constexpr const char* kZipListing = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None, "bad entry"
    for i in z.infolist():
        print(i.filename, i.file_size, sep="\t")
)";

}  // namespace velbro::exporttest
