// velbro_extract: a developers' tool, not part of the product. Runs the
// extraction pipeline in the chosen mode (rules by default) over the given
// files (in worker processes, as the application does; in this process with
// --in-process, for profiling) and prints each
// result in its stored JSON form, one line per file, on standard output; then
// a timing summary per stage and the peak resident set size on standard
// error, so the JSON lines can be piped on untouched.
//
//   velbro_extract [--mode rules|ai|hybrid] [--repeat N] [--quiet] [--in-process] [--text] FILE...
//
// The modes "ai" and "hybrid" ask the local model server named by
// VELBRO_MODEL_URL and VELBRO_MODEL, as the application does; without them
// the model counts as unavailable.
// --text prints each file's text as the engine reads it, section by section
// ("### <section id>" before each), instead of extracting it.
// --repeat N processes the files N times over (the JSON is printed for the
// first round only) and --quiet prints no JSON: both for benchmarking. The
// peak RSS is also reported after 10, 100, 1000, ... documents, which shows
// whether memory stays flat over a long run in one process; with workers, the
// largest peak RSS of a worker follows at the end. Exit status: 0,
// 1 when a file could not be loaded (its error goes to standard error, its
// result is printed as usual) or handled at all (only its error is printed;
// the run goes on with the next file), 2 for a wrong command line.
#include "AIEngine/LocalModelExtractor.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionWorker/ExtractionWorkerPool.h"
#include "VelbroCore/ResultJSON.h"
#include "VelbroCore/Text.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace velbro;

namespace {

struct Options {
  ExtractionMode mode = ExtractionMode::rules;
  long repeat = 1;
  bool quiet = false;
  bool inProcess = false;
  bool text = false;
  std::vector<std::string> files;
};

[[noreturn]] void usage(const char* message) {
  if (message) std::cerr << "velbro_extract: " << message << "\n";
  std::cerr << "usage: velbro_extract [--mode rules|ai|hybrid] [--repeat N] [--quiet] [--in-process] [--text] FILE...\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--mode") {
      if (++i == argc) usage("--mode needs rules, ai or hybrid");
      const auto mode = extractionModeFromRaw(argv[i]);
      if (!mode) usage("--mode needs rules, ai or hybrid");
      o.mode = *mode;
    } else if (arg == "--in-process") {
      o.inProcess = true;
    } else if (arg == "--text") {
      o.text = true;
    } else if (arg == "--repeat") {
      if (++i == argc) usage("--repeat needs a count");
      char* end = nullptr;
      o.repeat = std::strtol(argv[i], &end, 10);
      if (*end != '\0' || o.repeat < 1) usage("--repeat needs a count of at least 1");
    } else if (arg == "--help" || arg == "-h") {
      usage(nullptr);
    } else if (arg.starts_with("--")) {
      usage(("unknown option " + std::string(arg)).c_str());
    } else {
      o.files.emplace_back(arg);
    }
  }
  if (o.files.empty()) usage("no files given");
  return o;
}

long peakRssKiB(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

struct Stage {
  const char* name;
  double StageTimings::*field;
  std::vector<double> values{};
};

}  // namespace

int printText(const std::vector<std::string>& files) {
  int failures = 0;
  const DocumentLoader loader;
  for (const std::string& file : files) {
    try {
      const std::shared_ptr<const LoadedDocument> document = loader.load(file);
      std::cout << "## " << file << "\n";
      for (const TextSection& section : document->text().sections) {
        std::cout << "### " << section.id << "\n" << toUtf8(section.text) << "\n";
      }
    } catch (const std::exception& e) {
      ++failures;
      std::cerr << file << ": " << e.what() << "\n";
    }
  }
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (options.text) return printText(options.files);
  ExtractionPipeline pipeline{.mode = options.mode};
  std::unique_ptr<ExtractionWorkerPool> pool;
  if (options.inProcess) {
    if (options.mode != ExtractionMode::rules) pipeline.ai = makeLocalModelExtractorFromEnvironment();
  } else {
    pool = std::make_unique<ExtractionWorkerPool>(ExtractionWorkerPool::Settings{.mode = options.mode});
    pool->warmUp();
  }

  std::vector<Stage> stages = {
      {"detection", &StageTimings::detectionMs},
      {"textExtraction", &StageTimings::textExtractionMs},
      {"ocr", &StageTimings::ocrMs},
      {"template", &StageTimings::templateMs},
      {"rules", &StageTimings::rulesMs},
      {"ai", &StageTimings::aiMs},
      {"evidenceAndValidation", &StageTimings::evidenceAndValidationMs},
      {"total", &StageTimings::totalMs},
  };
  // Sized and written up front, so that the peak RSS checkpoints show the
  // pipeline's memory rather than these growing records.
  const std::size_t documents = options.files.size() * static_cast<std::size_t>(options.repeat);
  for (Stage& stage : stages) stage.values.assign(documents, 0.0);
  std::vector<std::pair<long, long>> rssCheckpoints;  // documents done, peak RSS
  long done = 0;
  long nextCheckpoint = 10;
  int failures = 0;

  const auto start = std::chrono::steady_clock::now();
  for (long round = 0; round < options.repeat; ++round) {
    for (const std::string& file : options.files) {
      // One file that cannot be handled must not stop the run.
      try {
        const std::string documentID = toUtf8(toUtf16(file));
        const DocumentResult result = pool ? pool->process(file, documentID) : pipeline.process(file, documentID);
        for (Stage& stage : stages) stage.values[static_cast<std::size_t>(done)] = result.timings.*stage.field;
        if (round == 0) {
          if (result.processingError) {
            ++failures;
            std::cerr << file << ": " << *result.processingError << "\n";
          }
          if (!options.quiet) std::cout << encodeDocumentResult(result) << "\n" << std::flush;
        }
      } catch (const std::exception& e) {
        if (round == 0) ++failures;
        std::cerr << file << ": " << e.what() << "\n";
      }
      if (++done == nextCheckpoint) {
        rssCheckpoints.emplace_back(done, peakRssKiB());
        nextCheckpoint *= 10;
      }
    }
  }
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::fprintf(stderr, "%ld documents (%zu files x %ld), wall %.1f ms\n", done, options.files.size(),
               options.repeat, wallMs);
  std::fprintf(stderr, "%-22s %12s %12s\n", "stage", "median ms", "total ms");
  for (const Stage& stage : stages) {
    double total = 0;
    for (double v : stage.values) total += v;
    std::fprintf(stderr, "%-22s %12.3f %12.1f\n", stage.name, median(stage.values), total);
  }
  for (const auto& [count, rss] : rssCheckpoints) {
    std::fprintf(stderr, "peak RSS after %ld documents: %ld KiB\n", count, rss);
  }
  std::fprintf(stderr, "peak RSS at the end: %ld KiB\n", peakRssKiB());
  if (pool) {
    // Reaps the workers, so that their peaks are counted. A worker's figure
    // is never below this tool's size when it started the worker: the spawn
    // shares this process's memory until exec.
    pool.reset();
    std::fprintf(stderr, "peak RSS of a worker: %ld KiB\n", peakRssKiB(RUSAGE_CHILDREN));
  }
  return failures == 0 ? 0 : 1;
}
