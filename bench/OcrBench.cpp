// Page OCR: time per page, a line read again, a garbled run's part read
// again, peak memory over a 20-page scan, and the character accuracy and
// line confidences on the generated invoice scans.
//
//   build/bench/OcrBench                                  everything
//   build/bench/OcrBench --benchmark_filter=Accuracy      accuracy per language order
//   VELBRO_OCR_DUMP_DIR=/tmp/x build/bench/OcrBench --benchmark_filter=RecognizeImage
//       also writes each rendered page as a PGM there, for bench/compare_tesseract.sh
#include <benchmark/benchmark.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DocumentKit/OCRService.h"
#include "support/Fixtures.h"
#include "DocumentKit/RecognitionLanguages.h"
#include "DocumentKit/TesseractEngine.h"
#include "VelbroCore/Text.h"

namespace velbro {
namespace {

const char* const kScans[] = {"scan-en-clean", "scan-en-noisy", "scan-tr-clean",
                              "scan-tr-noisy", "scan-de-clean", "scan-de-noisy"};

using velbro::fixtures::readFile;

struct Pdf {
  std::unique_ptr<poppler::document> document;
  std::unique_ptr<poppler::page> page;

  explicit Pdf(const std::string& name) {
    const std::string bytes = readFile(std::string(VELBRO_FIXTURES) + "/ocr/" + name + ".pdf");
    poppler::byte_array data(bytes.begin(), bytes.end());
    document.reset(poppler::document::load_from_data(&data));
    if (document) page.reset(document->create_page(0));
  }
};

void writePgm(const GrayImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
  for (int y = 0; y < image.height; ++y) {
    out.write(reinterpret_cast<const char*>(image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow),
              image.width);
  }
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The benchmark's scan drawn as the page's reading draws it; none, and the
// run skipped, where it cannot be.
std::optional<GrayImage> drawnScan(benchmark::State& state, const OCRService& service) {
  Pdf pdf(kScans[state.range(0)]);
  std::optional<GrayImage> image = pdf.page ? service.render(*pdf.page) : std::nullopt;
  if (!image) state.SkipWithError("render failed");
  return image;
}

// Recognition alone, on an image rendered beforehand, with a started engine:
// the part bench/compare_tesseract.sh sets against the tesseract command.
void BM_RecognizeImage(benchmark::State& state) {
  const std::string name = kScans[state.range(0)];
  const OCRService service;
  const auto image = drawnScan(state, service);
  if (!image) return;
  if (const char* dir = std::getenv("VELBRO_OCR_DUMP_DIR")) writePgm(*image, std::string(dir) + "/" + name + ".pgm");
  service.recognize(*image);  // starts the engine outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(service.recognize(*image));
  state.SetLabel(name);
}
BENCHMARK(BM_RecognizeImage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole page as the loader asks for it: render, limiter, recognition,
// assembly.
void BM_RecognizePage(benchmark::State& state) {
  const std::string name = kScans[state.range(0)];
  Pdf pdf(name);
  const OCRService service;
  service.recognize(*pdf.page, "page:1", 1);
  for (auto _ : state) benchmark::DoNotOptimize(service.recognize(*pdf.page, "page:1", 1));
  state.SetLabel(name);
}
BENCHMARK(BM_RecognizePage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of the page read again at the check resolution, as the witnesses
// ask for a scanned value: the page's lines in turn, each drawn and read
// alone (a document reads at most LoadedDocument::kMaxLinesReadAgain).
void BM_ReadLineAgain(benchmark::State& state) {
  const std::string name = kScans[state.range(0)];
  Pdf pdf(name);
  const OCRService service;
  const TextSection section = service.recognize(*pdf.page, "page:1", 1);
  if (section.ocrLines.empty()) {
    state.SkipWithError("no lines");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.readAgain(*pdf.page, section.ocrLines[next].rect));
    next = (next + 1) % section.ocrLines.size();
  }
  state.counters["lines_on_page"] = static_cast<double>(section.ocrLines.size());
  state.SetLabel(name);
}
BENCHMARK(BM_ReadLineAgain)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A garbled run's part of the page read again alone (readGarbledRunsAgain):
// the page's runs in turn made poor, one at a time, and their part
// recognised again; the cost the page's reading adds for each such part (at
// most OCRService::kMostPartsReadAgain a page).
void BM_ReadGarbledRunAgain(benchmark::State& state) {
  const OCRService service;
  const auto image = drawnScan(state, service);
  if (!image) return;
  const std::vector<OCRService::Observation> runs = service.recognize(*image);
  std::vector<std::size_t> withText;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (OCRService::holdsLetterOrDigit(runs[i].text) && runs[i].confidence >= 0.5) withText.push_back(i);
  }
  if (withText.empty()) {
    state.SkipWithError("no runs");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OCRService::Observation> garbled = runs;
    garbled[withText[next]].confidence = 0.1;
    next = (next + 1) % withText.size();
    state.ResumeTiming();
    service.readGarbledRunsAgain(garbled, *image);
    benchmark::DoNotOptimize(garbled);
  }
  state.SetLabel(kScans[state.range(0)]);
}
BENCHMARK(BM_ReadGarbledRunAgain)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 20-page scan read page after page, as one load does, in one (range 1)
// or two (range 2) loads at once; pages cycle through the six scans. Peak
// memory is that of the whole process, so run this alone to read it:
//   --benchmark_filter=TwentyPageScan/1
void BM_TwentyPageScan(benchmark::State& state) {
  const int loads = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int load = 0; load < loads; ++load) {
      threads.emplace_back([] {
        std::vector<std::unique_ptr<Pdf>> pdfs;
        for (const char* name : kScans) pdfs.push_back(std::make_unique<Pdf>(name));
        const OCRService service;
        for (int page = 0; page < 20; ++page) {
          const auto& pdf = *pdfs[static_cast<std::size_t>(page) % pdfs.size()];
          benchmark::DoNotOptimize(service.recognize(*pdf.page, "page:" + std::to_string(page + 1), page + 1));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pages"] = 20.0 * loads;
  state.counters["ms_per_page"] = 1000.0 * seconds / static_cast<double>(state.iterations()) / (20.0 * loads);
  state.counters["peak_MiB"] = peakMegabytes();
}
BENCHMARK(BM_TwentyPageScan)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Code points with every run of white space made one space, trimmed.
std::u32string normalised(const std::u16string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (isWhiteSpace(c)) {
      if (!out.empty() && out.back() != U' ') out += U' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

const char* const kOrders[] = {"tur+deu+eng", "eng+tur+deu", "deu+tur+eng"};

// Character accuracy (1 - edit distance / length of the printed text) of the
// assembled page text for one Tesseract language order, and the
// distribution of the page's line confidences. Recognition only runs once:
// the figures are the counters, not the time.
void BM_Accuracy(benchmark::State& state) {
  const std::string order = kOrders[state.range(0)];
  const std::string name = kScans[state.range(1)];
  Pdf pdf(name);
  const auto image = OCRService().render(*pdf.page);
  const std::string language = name.substr(5, 2);
  const std::u16string truth = toUtf16(readFile(std::string(VELBRO_FIXTURES) + "/ocr/" + language + ".txt"));
  TesseractEngine engine(tesseractDataPath(), order);
  TextSection section;
  for (auto _ : state) section = OCRService::assemble(engine.recognize(*image), "page:1", 1);

  const std::u32string expected = normalised(truth);
  const double distance = static_cast<double>(editDistance(normalised(section.text), expected));
  std::vector<double> confidences;
  for (const auto& line : section.ocrLines) confidences.push_back(line.confidence);
  std::sort(confidences.begin(), confidences.end());
  const auto quantile = [&](double q) {
    return confidences.empty() ? 0.0 : confidences[static_cast<std::size_t>(q * (confidences.size() - 1) + 0.5)];
  };
  const auto low = std::count_if(confidences.begin(), confidences.end(), [](double c) { return c < 0.5; });
  state.counters["accuracy"] = 1.0 - distance / static_cast<double>(expected.size());
  state.counters["lines"] = static_cast<double>(confidences.size());
  state.counters["low_lines"] = static_cast<double>(low);
  state.counters["conf_min"] = quantile(0);
  state.counters["conf_p25"] = quantile(0.25);
  state.counters["conf_median"] = quantile(0.5);
  state.counters["conf_max"] = quantile(1);
  state.SetLabel(order + " " + name);
}
BENCHMARK(BM_Accuracy)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velbro
