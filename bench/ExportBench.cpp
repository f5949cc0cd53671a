// Export writers over 10,000 records of ten fields (bytes_per_second of the
// written file), and the accountant package of a month of 300 documents of
// 1 MB each (time per build; peak memory above the starting point as a
// multiple of the package size, goal at most 2.5). The same workbook written
// by python3-openpyxl is timed by bench/compare_openpyxl.py (goal: ours at
// least 10 times faster).
#include "AutomationEngine/Exporter.h"
#include "ExportEngine/AccountantPackage.h"
#include "ExportEngine/CSVWriter.h"
#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/XLSXWriter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ResidentMemory.h"

namespace {

using namespace velbro;
using Status = ExportRecord::Status;

// The same records as compare_openpyxl.py builds: record i has these values.
ExportRecord sampleRecord(int i) {
  auto field = [](std::string value, Status status = Status::verified) {
    return ExportRecord::Field{std::move(value), status, std::string("rules")};
  };
  ExportRecord r{"invoice-" + std::to_string(i) + ".pdf", {}};
  const int day = 1 + i % 28;
  char date[16];
  std::snprintf(date, sizeof date, "2025-03-%02d", day);
  r.fields[FieldKey::vendorName] = field("Vendor " + std::to_string(i % 97) + " GmbH");
  r.fields[FieldKey::documentNumber] = field("INV/2025/" + std::to_string(i));
  r.fields[FieldKey::issueDate] = field(date);
  r.fields[FieldKey::dueDate] = field(date, Status::needsReview);
  r.fields[FieldKey::subtotal] = field(std::to_string(i) + ".00");
  r.fields[FieldKey::taxAmount] = field(std::to_string(i / 5) + ".19");
  r.fields[FieldKey::totalAmount] = field(std::to_string(i + i / 5) + ".19", Status::corrected);
  r.fields[FieldKey::currency] = field(i % 3 == 0 ? "USD" : "EUR");
  r.fields[FieldKey::iban] = field("DE89370400440532013000");
  r.fields[FieldKey::taxID] = field("DE123456789", Status::missing);
  r.fields[FieldKey::taxID].value.reset();
  return r;
}

const std::vector<ExportRecord>& records() {
  static const std::vector<ExportRecord> all = [] {
    std::vector<ExportRecord> out;
    for (int i = 0; i < 10000; ++i) out.push_back(sampleRecord(i));
    return out;
  }();
  return all;
}

const ExportTable& table() {
  static const ExportTable t = ExportRecord::table(records(), kAllFieldKeys);
  return t;
}

void BM_CSV(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = CSVWriter::data(table(), CSVFormat::regional(","), true);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_JSON(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = JSONWriter::data(records());
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_XLSX(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = XLSXWriter::data(table(), "2025-03");
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The workbook of N records written to a file as the library's export and
// a flow's delivery write it (fsync included): time per file, and the peak
// resident memory above what the records themselves hold (peak_MiB), which
// should not grow with N.
void BM_XLSXFile(benchmark::State& state) {
  std::vector<ExportRecord> list;
  for (int i = 0; i < state.range(0); ++i) list.push_back(sampleRecord(i));
  const auto file =
      std::filesystem::temp_directory_path() / ("velbro-bench-export-" + std::to_string(::getpid()) + ".xlsx");
  long peak = 0;
  for (auto _ : state) {
    const long used = bench::timedPeakKiB(state, [&] { Exporter::write(list, "xlsx", file, CSVFormat::standard()); });
    peak = std::max(peak, used);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  std::filesystem::remove(file);
}

// Each document file is 1 MB of bytes made on reading, so the benchmark
// measures the package and not a disk or a copy of the sources.
class GeneratedFiles final : public FileAccess {
 public:
  static constexpr std::uint64_t kSize = 1 << 20;
  bool exists(const std::filesystem::path&) const override { return true; }
  std::optional<std::uint64_t> size(const std::filesystem::path&) const override { return kSize; }
  std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t) const override {
    return std::string(kSize, static_cast<char>('a' + path.string().size() % 26));
  }
};

long maxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_AccountantPackage300x1MB(benchmark::State& state) {
  std::vector<AccountantPackage::Document> documents;
  for (int i = 0; i < 300; ++i) {
    ExportRecord r = sampleRecord(i);
    documents.push_back({r, "/library/" + r.file});
  }
  const AccountantPackage::Period period{2025, 3};
  AccountantPackage::Selection selection = AccountantPackage::select(documents, period);
  const long before = bench::residentKiB();
  std::size_t packageBytes = 0;
  for (auto _ : state) {
    auto output = AccountantPackage::build(selection, period, AccountantPackage::TableFormat::xlsx,
                                           CSVFormat::standard(), "VAT", GeneratedFiles());
    packageBytes = output.data.size();
    benchmark::DoNotOptimize(output);
  }
  // ru_maxrss is the process's high-water mark: meaningful when this
  // benchmark runs first or alone (--benchmark_filter=AccountantPackage).
  const double peakMiB = static_cast<double>(maxRssKiB() - before) / 1024.0;
  state.counters["package_MiB"] = static_cast<double>(packageBytes) / (1 << 20);
  state.counters["peak_MiB"] = peakMiB;
  state.counters["peak_per_package"] = peakMiB / (static_cast<double>(packageBytes) / (1 << 20));
}

}  // namespace

BENCHMARK(BM_AccountantPackage300x1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLSX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLSXFile)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
