#include "DocumentKit/TesseractEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "VelbroCore/Text.h"

namespace velbro {
namespace {

OCRService::Observation runOf(const std::vector<RecognizedWord>& words, std::size_t begin, std::size_t end,
                              int imageWidth, int imageHeight) {
  std::string text;
  int left = words[begin].left, top = words[begin].top, right = words[begin].right, bottom = words[begin].bottom;
  float confidence = words[begin].confidence;
  for (std::size_t i = begin; i < end; ++i) {
    const RecognizedWord& word = words[i];
    if (i > begin) text += ' ';
    text += word.text;
    left = std::min(left, word.left);
    top = std::min(top, word.top);
    right = std::max(right, word.right);
    bottom = std::max(bottom, word.bottom);
    confidence = std::min(confidence, word.confidence);
  }
  const double w = imageWidth;
  const double h = imageHeight;
  return OCRService::Observation{
      toUtf16(text),
      Rect{left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h},
      std::clamp(static_cast<double>(confidence) / 100.0, 0.0, 1.0),
  };
}

bool hasText(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

// Tesseract's start-up reads global parameters; one start at a time.
std::mutex& startMutex() {
  static std::mutex mutex;
  return mutex;
}

// Debian's libtesseract runs parts of the LSTM as OpenMP parallel loops.
// They bring no speed (one A4 page: 0.90 s with them, 0.92 s without) for
// 2.4 times the CPU, and on a busy machine their spinning threads made a
// page take 50 to 130 s instead of about 1 s.
// Capping the active parallel levels at 0 runs those loops on the calling
// thread alone. libgomp (GCC 12) keeps that cap per thread, not per process:
// set once, it held only for the first recognising thread and every other
// one spun up a full team again. So each recognising thread sets it, once.
// Looked up at run time: the library is there only when Tesseract was built
// with OpenMP.
void runParallelLoopsOnThisThread() {
  using SetMaxActiveLevels = void (*)(int);
  static const auto setMaxActiveLevels =
      reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  thread_local bool done = false;
  if (done) return;
  if (setMaxActiveLevels) setMaxActiveLevels(0);
  done = true;
}

}  // namespace

std::vector<OCRService::Observation> runsOfLine(const std::vector<RecognizedWord>& all, int imageWidth,
                                                int imageHeight) {
  std::vector<RecognizedWord> words;
  for (const auto& word : all) {
    if (hasText(word.text)) words.push_back(word);
  }
  if (words.empty() || imageWidth <= 0 || imageHeight <= 0) return {};
  std::vector<int> heights;
  for (const auto& word : words) heights.push_back(word.bottom - word.top);
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double wideGap = kRunGapFactor * heights[heights.size() / 2];

  std::vector<OCRService::Observation> runs;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= words.size(); ++i) {
    if (i == words.size() || words[i].left - words[i - 1].right > wideGap) {
      runs.push_back(runOf(words, begin, i, imageWidth, imageHeight));
      begin = i;
    }
  }
  return runs;
}

TesseractEngine::TesseractEngine(std::string dataPath, std::string languages)
    : dataPath_(std::move(dataPath)), languages_(std::move(languages)), api_(std::make_unique<tesseract::TessBaseAPI>()) {
  // Language correction off: what is read is what is printed, not the
  // nearest dictionary word (invoice numbers, names and IBANs are in no
  // dictionary). With the LSTM engine alone the load_*_dawg switches only
  // reach the legacy engine's word lists,
  // which LSTM-only mode never loads; the LSTM's own lists (lstm-word-dawg
  // and friends) are loaded only when lstm_use_matrix is on, so that is the
  // switch that takes effect.
  std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "lstm_use_matrix"};
  std::vector<std::string> values{"0", "0", "0"};
  const std::string models = languages_.empty() ? "eng" : languages_;
  int status;
  {
    std::lock_guard lock(startMutex());
    // Tesseract's default is English, but 5.3 started without a language
    // crashes in Recognize, so the default is named.
    status = api_->Init(dataPath_.c_str(), models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                        false);
  }
  if (status != 0) {
    throw RecognitionError("text recognition could not start: no usable models for \"" + models + "\" in " +
                           dataPath_);
  }
  api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TesseractEngine::~TesseractEngine() { api_->End(); }

std::vector<OCRService::Observation> TesseractEngine::recognize(const GrayImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.bytesPerRow < static_cast<std::size_t>(image.width) ||
      image.pixels.size() < image.bytesPerRow * static_cast<std::size_t>(image.height)) {
    throw RecognitionError("text recognition failed: the image is empty or incomplete");
  }
  // Drops the image and results however this returns, keeping the models.
  struct Clear {
    tesseract::TessBaseAPI& api;
    ~Clear() { api.Clear(); }
  } clear{*api_};

  runParallelLoopsOnThisThread();
  api_->SetImage(image.pixels.data(), image.width, image.height, 1, static_cast<int>(image.bytesPerRow));
  if (image.pixelsPerInch > 0) api_->SetSourceResolution(static_cast<int>(std::lround(image.pixelsPerInch)));
  if (api_->Recognize(nullptr) != 0) throw RecognitionError("text recognition failed");

  std::vector<OCRService::Observation> runs;
  const std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (!it) return runs;  // a page without text
  constexpr auto kWord = tesseract::RIL_WORD;
  std::vector<RecognizedWord> line;
  auto flush = [&] {
    auto cut = runsOfLine(line, image.width, image.height);
    runs.insert(runs.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
    line.clear();
  };
  do {
    if (it->Empty(kWord)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) flush();
    RecognizedWord word;
    const std::unique_ptr<char[]> text(it->GetUTF8Text(kWord));
    if (text) word.text = text.get();
    it->BoundingBox(kWord, &word.left, &word.top, &word.right, &word.bottom);
    word.confidence = it->Confidence(kWord);
    line.push_back(std::move(word));
  } while (it->Next(kWord));
  flush();
  return runs;
}

}  // namespace velbro
