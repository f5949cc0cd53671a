// A library the size of a bookkeeper's years, for benchmarks: the rules'
// own results for our fixture documents (each extracted once, then varied)
// written through VelbroStore as the application writes them.
//
// What it holds, of N documents added over nine years (2017 to 2025):
// - 80 vendors, each with its own currency, IBAN, tax id and number series;
//   values, evidence texts, dates and amounts follow the vendor and the day;
// - 2 % later copies (the content hash of an earlier document);
// - 60 % with a field left for review; the others verified throughout;
// - 8.5 % with a correction, on a field the review has not left open;
// - 20 % found by the flow "Supplier inbox", filed under Filed/ and
//   delivered to Deliveries/supplier-inbox.xlsx, each with its log row;
// - every document's file its fixture with a line of its own (its own
//   content hash, stored as the application stores it; a scan's hashed as
//   the application hashes it, recognition and all), so the review and
//   preview read and render real documents.
// The stored result is about 4.4 KB per document, as real ones are.
//
// Libraries are built once per size and kept under the cache folder
// ($VELBRO_BENCH_LIBRARIES, else the build tree's bench-libraries/), so
// later runs only copy them. GUI-free; one thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velbro::bench {

struct RealisticCounts {
  int documents = 0;
  int laterCopies = 0;
  int toReview = 0;
  int corrected = 0;
  int fromFlow = 0;
  double resultBytes = 0;  // mean stored result JSON per document
};

// Builds the library of `documents` into `folder` (missing or empty).
RealisticCounts buildRealisticLibrary(const std::filesystem::path& folder, int documents);

// The cached library of `documents`, built on first use (several processes
// may ask at once: each builds its own and the first one kept wins).
std::filesystem::path realisticLibrary(int documents);

// A private copy of the cached library in `folder` (created), its files and
// its database, for a benchmark that opens and changes it: the stored paths
// name the copied files, the database is brought up to date (migrated) and
// its log checkpointed. Returns `folder`.
std::filesystem::path copyRealisticLibrary(int documents, const std::filesystem::path& folder);

// `count` new documents as a supplier's burst brings them, written into
// `folder` (created): the fixtures' text PDFs in turn, each with a line of
// its own that no realistic library's document carries (bursts that start
// at different `first` numbers carry different lines). Their paths.
std::vector<std::filesystem::path> writeNewDocuments(const std::filesystem::path& folder, int count, int first = 0);

// What the cached library holds, as recorded when it was built.
RealisticCounts realisticCounts(int documents);

// The process's resident memory, in MB.
double residentMB();

}  // namespace velbro::bench
