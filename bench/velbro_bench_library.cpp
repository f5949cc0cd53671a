// velbro_bench_library: a developers' tool, not part of the product. Makes
// the benchmarks' realistic libraries (RealisticLibrary.h) ahead of a run,
// or one into a folder of its own to open with the application
// (VELBRO_LIBRARY_DIRECTORY=FOLDER velbro).
//
//   velbro_bench_library N...            the cached libraries of N documents
//   velbro_bench_library --into DIR N    a library of N documents in DIR
//   velbro_bench_library --update DIR [FROM]
//                                         brings the library in DIR up to date
//                                         and checkpoints its log; with FROM,
//                                         the copy of the library in FROM, its
//                                         stored paths made to name DIR's files
//
// Prints, per library, its folder and what it holds, one "name value" a line.
// Exit status: 0, 1 when a build fails, 2 for a wrong command line.
#include "RealisticLibrary.h"

#include "Persistence/Database.h"
#include "Persistence/VelbroStore.h"

#include <cstdint>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void usage() {
  std::cerr << "usage: velbro_bench_library N...\n"
               "       velbro_bench_library --into DIR N\n"
               "       velbro_bench_library --update DIR [FROM]\n";
  std::exit(2);
}

int number(std::string_view text) {
  try {
    std::size_t used = 0;
    const int n = std::stoi(std::string(text), &used);
    if (used == text.size() && n >= 0) return n;
  } catch (const std::exception&) {
  }
  usage();
}

void print(const std::filesystem::path& folder, const velbro::bench::RealisticCounts& c) {
  std::cout << "folder " << folder.string() << "\ndocuments " << c.documents << "\nlaterCopies " << c.laterCopies
            << "\ntoReview " << c.toReview << "\ncorrected " << c.corrected << "\nfromFlow " << c.fromFlow
            << "\nresultBytes " << c.resultBytes << "\n";
}

// Every stored path under `from` made to name the same file under `to`.
void repoint(velbro::Connection& db, const std::string& from, const std::string& to) {
  const std::string prefix = from.ends_with('/') ? from : from + "/";
  const std::string target = to.ends_with('/') ? to : to + "/";
  const auto length = static_cast<std::int64_t>(prefix.size());
  for (const char* update : {"UPDATE documents SET path = ? || substr(path, ?) WHERE substr(path, 1, ?) = ?",
                             "UPDATE flows SET folderPath = ? || substr(folderPath, ?) WHERE substr(folderPath, 1, ?) = ?",
                             "UPDATE flows SET exportPath = ? || substr(exportPath, ?) WHERE substr(exportPath, 1, ?) = ?",
                             "UPDATE export_history SET path = ? || substr(path, ?) WHERE substr(path, 1, ?) = ?"}) {
    db.query(update).bind(target, length + 1, length, prefix).run();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args.front() == "--into") {
      if (args.size() != 3) usage();
      const std::filesystem::path folder = std::filesystem::absolute(args[1]);
      if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder)) {
        std::cerr << "velbro_bench_library: " << folder.string() << " is not empty\n";
        return 1;
      }
      print(folder, velbro::bench::buildRealisticLibrary(folder, number(args[2])));
      return 0;
    }
    if (!args.empty() && args.front() == "--update") {
      if (args.size() != 2 && args.size() != 3) usage();
      velbro::VelbroStore updated(std::filesystem::path(args[1]) / velbro::VelbroStore::kFileName);
      const std::string to = std::filesystem::absolute(args[1]).lexically_normal().string();
      const std::string from = args.size() == 3 ? std::filesystem::absolute(args[2]).lexically_normal().string() : "";
      updated.writer().write([&](velbro::Connection& db) {
        if (!from.empty()) repoint(db, from, to);
        // A checkpoint cannot run inside the store's transaction.
        db.execute("COMMIT");
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        db.execute("BEGIN IMMEDIATE");
      });
      return 0;
    }
    if (args.empty()) usage();
    for (std::string_view arg : args) {
      const int n = number(arg);
      print(velbro::bench::realisticLibrary(n), velbro::bench::realisticCounts(n));
    }
  } catch (const std::exception& e) {
    std::cerr << "velbro_bench_library: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
