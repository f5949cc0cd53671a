#include "DocumentKit/TesseractEngine.h"

#include <tesseract/capi.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelbroCore/SharedLibrary.h"
#include "VelbroCore/Text.h"

namespace velbro {
namespace {

OCRService::Observation runOf(const std::vector<RecognizedWord>& words, std::size_t begin, std::size_t end,
                              int imageWidth, int imageHeight) {
  std::string text;
  int left = words[begin].left, top = words[begin].top, right = words[begin].right, bottom = words[begin].bottom;
  // A mark without a letter or digit (a dash, a colon, a middle dot read as
  // "-") is read with little confidence where its print has no one shape;
  // it says nothing of the run's letters and digits, so it lowers the run's
  // confidence only where the run holds nothing else.
  std::optional<float> confidence, marks;
  // A speck read as a letter before a word ("j Total") says as little of
  // the run's words, but whether the run is garbled is told by all it holds.
  std::optional<float> ofWords;
  const double w = imageWidth;
  const double h = imageHeight;
  std::vector<OCRWord> boxes;
  std::size_t location = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const RecognizedWord& word = words[i];
    if (i > begin) {
      text += ' ';
      ++location;
    }
    text += word.text;
    const std::size_t length = toUtf16(word.text).size();
    boxes.push_back(OCRWord{location, length,
                            Rect{word.left / w, (h - word.bottom) / h, (word.right - word.left) / w,
                                 (word.bottom - word.top) / h}});
    location += length;
    left = std::min(left, word.left);
    top = std::min(top, word.top);
    right = std::max(right, word.right);
    bottom = std::max(bottom, word.bottom);
    const std::u16string read = toUtf16(word.text);
    std::optional<float>& kind = OCRService::holdsLetterOrDigit(read) ? confidence : marks;
    kind = std::min(kind.value_or(word.confidence), word.confidence);
    if (OCRService::holdsLetterOrDigit(read) && !OCRService::strayLetter(read)) {
      ofWords = std::min(ofWords.value_or(word.confidence), word.confidence);
    }
  }
  auto unit = [](float percent) { return std::clamp(static_cast<double>(percent) / 100.0, 0.0, 1.0); };
  return OCRService::Observation{
      toUtf16(text),
      Rect{left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h},
      unit(confidence.value_or(marks.value_or(0))),
      {},
      std::move(boxes),
      ofWords ? std::optional<double>(unit(*ofWords)) : std::nullopt,
  };
}

// A logo before a line's words is read as characters ("D", "ıll", "O)")
// with any confidence, even 0.84. Its box tells it from a word: at least
// kPictureHeight times as tall as the shortest word of the line's first
// run after it and reaching past all of them above and below (the logo
// centred on the line; an initial in the line's own font is no taller than
// its capitals with their descenders), and parted from them by a gap wider
// than any between them but no column's. A logo's few shapes read as one to
// kPictureCharacters characters; a label in a shaded row ("MWST", a column
// away from its amount) is a word.
constexpr double kPictureHeight = 2.0;
constexpr std::size_t kPictureCharacters = 3;

bool pictureFirst(const std::vector<RecognizedWord>& words) {
  if (words.size() < 3) return false;
  std::vector<int> heights;
  for (std::size_t i = 1; i < words.size(); ++i) heights.push_back(words[i].bottom - words[i].top);
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double wideGap = kRunGapFactor * heights[heights.size() / 2];
  // The run the picture stands before: up to the next column's gap.
  std::size_t end = 2;
  while (end < words.size() && words[end].left - words[end - 1].right <= wideGap) ++end;
  if (end < 3) return false;
  int top = words[1].top, bottom = words[1].bottom, shortest = bottom - top, widestGap = 0;
  for (std::size_t i = 1; i < end; ++i) {
    top = std::min(top, words[i].top);
    bottom = std::max(bottom, words[i].bottom);
    shortest = std::min(shortest, words[i].bottom - words[i].top);
    if (i > 1) widestGap = std::max(widestGap, words[i].left - words[i - 1].right);
  }
  const RecognizedWord& first = words.front();
  const int gap = words[1].left - first.right;
  return shortest > 0 && toUtf16(first.text).size() <= kPictureCharacters &&
         first.bottom - first.top >= kPictureHeight * shortest && first.top < top && first.bottom > bottom &&
         gap > widestGap && gap <= wideGap;
}

bool hasText(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

// Tesseract's start-up reads global parameters; one start at a time.
std::mutex& startMutex() {
  static std::mutex mutex;
  return mutex;
}

// The part of Tesseract's C interface the engine uses, looked up in
// libtesseract when the first engine starts.
struct TesseractLibrary {
  explicit TesseractLibrary(const SharedLibrary& library)
      : create(library.function<decltype(TessBaseAPICreate)>("TessBaseAPICreate")),
        destroy(library.function<decltype(TessBaseAPIDelete)>("TessBaseAPIDelete")),
        init(library.function<decltype(TessBaseAPIInit4)>("TessBaseAPIInit4")),
        end(library.function<decltype(TessBaseAPIEnd)>("TessBaseAPIEnd")),
        setPageSegMode(library.function<decltype(TessBaseAPISetPageSegMode)>("TessBaseAPISetPageSegMode")),
        setImage(library.function<decltype(TessBaseAPISetImage)>("TessBaseAPISetImage")),
        setSourceResolution(
            library.function<decltype(TessBaseAPISetSourceResolution)>("TessBaseAPISetSourceResolution")),
        recognize(library.function<decltype(TessBaseAPIRecognize)>("TessBaseAPIRecognize")),
        clear(library.function<decltype(TessBaseAPIClear)>("TessBaseAPIClear")),
        iterator(library.function<decltype(TessBaseAPIGetIterator)>("TessBaseAPIGetIterator")),
        deleteIterator(library.function<decltype(TessResultIteratorDelete)>("TessResultIteratorDelete")),
        pageIterator(
            library.function<decltype(TessResultIteratorGetPageIterator)>("TessResultIteratorGetPageIterator")),
        next(library.function<decltype(TessResultIteratorNext)>("TessResultIteratorNext")),
        isAtBeginningOf(library.function<decltype(TessPageIteratorIsAtBeginningOf)>("TessPageIteratorIsAtBeginningOf")),
        boundingBox(library.function<decltype(TessPageIteratorBoundingBox)>("TessPageIteratorBoundingBox")),
        text(library.function<decltype(TessResultIteratorGetUTF8Text)>("TessResultIteratorGetUTF8Text")),
        deleteText(library.function<decltype(TessDeleteText)>("TessDeleteText")),
        confidence(library.function<decltype(TessResultIteratorConfidence)>("TessResultIteratorConfidence")),
        setVariable(library.function<decltype(TessBaseAPISetVariable)>("TessBaseAPISetVariable")),
        choices(library.function<decltype(TessResultIteratorGetChoiceIterator)>(
            "TessResultIteratorGetChoiceIterator")),
        deleteChoices(library.function<decltype(TessChoiceIteratorDelete)>("TessChoiceIteratorDelete")),
        nextChoice(library.function<decltype(TessChoiceIteratorNext)>("TessChoiceIteratorNext")),
        choiceText(library.function<decltype(TessChoiceIteratorGetUTF8Text)>("TessChoiceIteratorGetUTF8Text")),
        choiceConfidence(
            library.function<decltype(TessChoiceIteratorConfidence)>("TessChoiceIteratorConfidence")),
        // Found only when Tesseract was built with OpenMP (see
        // runParallelLoopsOnThisThread).
        setMaxActiveLevels(library.optionalFunction<void(int)>("omp_set_max_active_levels")) {}

  decltype(TessBaseAPICreate)* create;
  decltype(TessBaseAPIDelete)* destroy;
  decltype(TessBaseAPIInit4)* init;
  decltype(TessBaseAPIEnd)* end;
  decltype(TessBaseAPISetPageSegMode)* setPageSegMode;
  decltype(TessBaseAPISetImage)* setImage;
  decltype(TessBaseAPISetSourceResolution)* setSourceResolution;
  decltype(TessBaseAPIRecognize)* recognize;
  decltype(TessBaseAPIClear)* clear;
  decltype(TessBaseAPIGetIterator)* iterator;
  decltype(TessResultIteratorDelete)* deleteIterator;
  decltype(TessResultIteratorGetPageIterator)* pageIterator;
  decltype(TessResultIteratorNext)* next;
  decltype(TessPageIteratorIsAtBeginningOf)* isAtBeginningOf;
  decltype(TessPageIteratorBoundingBox)* boundingBox;
  decltype(TessResultIteratorGetUTF8Text)* text;
  decltype(TessDeleteText)* deleteText;
  decltype(TessResultIteratorConfidence)* confidence;
  decltype(TessBaseAPISetVariable)* setVariable;
  decltype(TessResultIteratorGetChoiceIterator)* choices;
  decltype(TessChoiceIteratorDelete)* deleteChoices;
  decltype(TessChoiceIteratorNext)* nextChoice;
  decltype(TessChoiceIteratorGetUTF8Text)* choiceText;
  decltype(TessChoiceIteratorConfidence)* choiceConfidence;
  void (*setMaxActiveLevels)(int);
};

// Loaded once; a failed load is tried again by the next engine.
const TesseractLibrary& tesseractLibrary() {
  try {
    static const TesseractLibrary library(SharedLibrary::open("libtesseract.so.5", "libtesseract5"));
    return library;
  } catch (const SharedLibraryError& e) {
    throw RecognitionError(std::string("text recognition could not start: ") + e.what());
  }
}

// Debian's libtesseract runs parts of the LSTM as OpenMP parallel loops.
// They bring no speed (one A4 page: 0.90 s with them, 0.92 s without) for
// 2.4 times the CPU, and on a busy machine their spinning threads made a
// page take 50 to 130 s instead of about 1 s.
// Capping the active parallel levels at 0 runs those loops on the calling
// thread alone. libgomp (GCC 12) keeps that cap per thread, not per process:
// set once, it held only for the first recognising thread and every other
// one spun up a full team again. So each recognising thread sets it, once.
void runParallelLoopsOnThisThread(const TesseractLibrary& tess) {
  thread_local bool done = false;
  if (done) return;
  if (tess.setMaxActiveLevels) tess.setMaxActiveLevels(0);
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
  // A logo's shapes are no text of the line.
  if (pictureFirst(words)) words.erase(words.begin());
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
    : dataPath_(std::move(dataPath)), languages_(std::move(languages)), api_(tesseractLibrary().create()) {
  const TesseractLibrary& tess = tesseractLibrary();
  // Language correction off: what is read is what is printed, not the
  // nearest dictionary word (invoice numbers, names and IBANs are in no
  // dictionary). With the LSTM engine alone the load_*_dawg switches only
  // reach the legacy engine's word lists,
  // which LSTM-only mode never loads; the LSTM's own lists (lstm-word-dawg
  // and friends) are loaded only when lstm_use_matrix is on, so that is the
  // switch that takes effect.
  char loadSystemDawg[] = "load_system_dawg", loadFreqDawg[] = "load_freq_dawg", useMatrix[] = "lstm_use_matrix";
  char off[] = "0";
  char* names[] = {loadSystemDawg, loadFreqDawg, useMatrix};
  char* values[] = {off, off, off};
  const std::string models = languages_.empty() ? "eng" : languages_;
  int status;
  {
    std::lock_guard lock(startMutex());
    // Tesseract's default is English, but 5.3 started without a language
    // crashes in Recognize, so the default is named.
    status = tess.init(api_, dataPath_.c_str(), models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values,
                       std::size(names), false);
  }
  if (status != 0) {
    tess.destroy(api_);
    throw RecognitionError("text recognition could not start: no usable models for \"" + models + "\" in " +
                           dataPath_);
  }
  tess.setPageSegMode(api_, tesseract::PSM_AUTO);
}

TesseractEngine::~TesseractEngine() {
  const TesseractLibrary& tess = tesseractLibrary();
  tess.end(api_);
  tess.destroy(api_);
}

void TesseractEngine::recognizeWords(const GrayImage& image, int pageSegMode, bool glyphs,
                                     const std::function<void(RecognizedWord&&, bool lineStart)>& word) {
  if (image.width <= 0 || image.height <= 0 || image.bytesPerRow < static_cast<std::size_t>(image.width) ||
      image.pixels.size() < image.bytesPerRow * static_cast<std::size_t>(image.height)) {
    throw RecognitionError("text recognition failed: the image is empty or incomplete");
  }
  const TesseractLibrary& tess = tesseractLibrary();
  // Drops the image and results however this returns, keeping the models
  // and the engine's own segmentation mode.
  struct Clear {
    const TesseractLibrary& tess;
    tesseract::TessBaseAPI* api;
    ~Clear() {
      tess.clear(api);
      tess.setPageSegMode(api, tesseract::PSM_AUTO);
      tess.setVariable(api, "lstm_choice_mode", "0");
    }
  } clear{tess, api_};

  runParallelLoopsOnThisThread(tess);
  tess.setPageSegMode(api_, static_cast<tesseract::PageSegMode>(pageSegMode));
  // 2: the LSTM keeps, for each character it reads, the others it weighed
  // there, which the choice iterator then reports.
  if (glyphs) tess.setVariable(api_, "lstm_choice_mode", "2");
  tess.setImage(api_, image.pixels.data(), image.width, image.height, 1, static_cast<int>(image.bytesPerRow));
  if (image.pixelsPerInch > 0) tess.setSourceResolution(api_, static_cast<int>(std::lround(image.pixelsPerInch)));
  if (tess.recognize(api_, nullptr) != 0) throw RecognitionError("text recognition failed");

  struct IteratorDeleter {
    const TesseractLibrary& tess;
    void operator()(tesseract::ResultIterator* it) const { tess.deleteIterator(it); }
  };
  const std::unique_ptr<tesseract::ResultIterator, IteratorDeleter> it(tess.iterator(api_), IteratorDeleter{tess});
  if (!it) return;  // a page without text
  const tesseract::PageIterator* page = tess.pageIterator(it.get());
  auto textAt = [&](tesseract::PageIteratorLevel level) {
    std::string out;
    if (char* text = tess.text(it.get(), level)) {
      out = text;
      tess.deleteText(text);
    }
    return out;
  };
  auto glyphAt = [&] {
    RecognizedGlyph glyph{textAt(tesseract::RIL_SYMBOL), tess.confidence(it.get(), tesseract::RIL_SYMBOL), {}};
    if (!tess.boundingBox(page, tesseract::RIL_SYMBOL, &glyph.left, &glyph.top, &glyph.right, &glyph.bottom)) {
      glyph.left = glyph.top = glyph.right = glyph.bottom = 0;
    }
    if (tesseract::ChoiceIterator* choice = tess.choices(it.get())) {
      do {
        const char* text = tess.choiceText(choice);
        if (text && glyph.text != text) glyph.rivals.emplace_back(text, tess.choiceConfidence(choice));
      } while (tess.nextChoice(choice));
      tess.deleteChoices(choice);
    }
    return glyph;
  };
  // With glyphs the walk goes character by character, a word gathered from
  // where it begins to where the next one does.
  const auto step = glyphs ? tesseract::RIL_SYMBOL : tesseract::RIL_WORD;
  std::optional<std::pair<RecognizedWord, bool>> pending;
  auto flush = [&] {
    if (pending) word(std::move(pending->first), pending->second);
    pending.reset();
  };
  do {
    // A word's box is there exactly when the iterator is not at an empty
    // place (past the end, or in an image block).
    if (!glyphs || tess.isAtBeginningOf(page, tesseract::RIL_WORD)) {
      flush();
      RecognizedWord found;
      if (!tess.boundingBox(page, tesseract::RIL_WORD, &found.left, &found.top, &found.right, &found.bottom)) continue;
      const bool lineStart = tess.isAtBeginningOf(page, tesseract::RIL_TEXTLINE);
      found.text = textAt(tesseract::RIL_WORD);
      found.confidence = tess.confidence(it.get(), tesseract::RIL_WORD);
      pending.emplace(std::move(found), lineStart);
    }
    if (glyphs && pending) pending->first.glyphs.push_back(glyphAt());
  } while (tess.next(it.get(), step));
  flush();
}

std::vector<OCRService::Observation> TesseractEngine::recognize(const GrayImage& image) {
  std::vector<OCRService::Observation> runs;
  std::vector<RecognizedWord> line;
  auto flush = [&] {
    auto cut = runsOfLine(line, image.width, image.height);
    runs.insert(runs.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
    line.clear();
  };
  recognizeWords(image, tesseract::PSM_AUTO, false, [&](RecognizedWord&& word, bool lineStart) {
    if (lineStart) flush();
    line.push_back(std::move(word));
  });
  flush();
  return runs;
}

std::vector<RecognizedWord> TesseractEngine::readLine(const GrayImage& image) {
  std::vector<RecognizedWord> words;
  recognizeWords(image, tesseract::PSM_SINGLE_LINE, true, [&](RecognizedWord&& word, bool) {
    if (hasText(word.text)) words.push_back(std::move(word));
  });
  return words;
}

}  // namespace velbro
