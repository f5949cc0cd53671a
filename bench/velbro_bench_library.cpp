// velbro_bench_library: a developers' tool, not part of the product. Makes
// the benchmarks' realistic libraries (RealisticLibrary.h) ahead of a run,
// or one into a folder of its own to open with the application
// (VELBRO_LIBRARY_DIRECTORY=FOLDER velbro).
//
//   velbro_bench_library N...            the cached libraries of N documents
//   velbro_bench_library --into DIR N    a library of N documents in DIR
//   velbro_bench_library --update DIR    brings the library in DIR up to date
//
// Prints, per library, its folder and what it holds, one "name value" a line.
// Exit status: 0, 1 when a build fails, 2 for a wrong command line.
#include "RealisticLibrary.h"

#include "Persistence/VelbroStore.h"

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
               "       velbro_bench_library --update DIR\n";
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
      if (args.size() != 2) usage();
      velbro::VelbroStore updated(std::filesystem::path(args[1]) / velbro::VelbroStore::kFileName);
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
