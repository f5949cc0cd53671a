// One started Tesseract instance (LSTM engine, language dictionaries off)
// for one language list, and the splitting of its lines into runs. Internal
// to DocumentKit.
//
// Threads: an engine recognises one image at a time; TesseractEnginePool
// hands each engine to one caller. runsOfLine is pure.
//
// libtesseract (and Leptonica and the rest it pulls in) is loaded with the
// first engine, not with the process: most documents have a text layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DocumentKit/GrayImage.h"
#include "DocumentKit/OCRService.h"

namespace tesseract {
class TessBaseAPI;
}

namespace velbro {

// A word as Tesseract reports it: UTF-8 text, its box in image pixels (origin
// at the top left, right and bottom one past the last pixel) and its
// confidence from 0 to 100; for readLine also its characters, each with its
// confidence and the other characters weighed for it (0 to 100).
struct RecognizedGlyph {
  std::string text;
  float confidence = 0;
  std::vector<std::pair<std::string, float>> rivals;
  // Its box as the word's (all 0 where none was reported).
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct RecognizedWord {
  std::string text;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  float confidence = 0;
  std::vector<RecognizedGlyph> glyphs = {};
};

// Tesseract reports words grouped in lines, and a table row comes back as
// one line whose columns sit far apart; assembly wants each column as a run
// of its own, to join them with two spaces. A line is therefore cut wherever
// the gap between two words is wider than kRunGapFactor times the line's
// median word height.
// Word spaces measure 0.4 to 0.7 of that height (8 to 14 pixels beside
// 19-pixel words of 10-point text at 180 dpi, 20 beside the 32 to 40 pixels
// of a 16-point title); the table columns of the test invoices sit 6 to 30
// heights apart.
inline constexpr double kRunGapFactor = 1.5;

// The runs of one line, words in reading order: text joined by single
// spaces, box the union of the words' boxes normalised to the image with the
// origin at the lower left, confidence the lowest word confidence / 100.
// Words without text are dropped, and so is a logo read as characters
// before the line's words.
std::vector<OCRService::Observation> runsOfLine(const std::vector<RecognizedWord>& words, int imageWidth,
                                                int imageHeight);

class TesseractEngine {
 public:
  // Starts Tesseract with the models ("tur+deu+eng") in dataPath; an empty
  // list means Tesseract's default, "eng". Throws RecognitionError, also
  // when libtesseract cannot be loaded.
  TesseractEngine(std::string dataPath, std::string languages);
  ~TesseractEngine();
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;

  const std::string& dataPath() const { return dataPath_; }
  const std::string& languages() const { return languages_; }

  // Runs in recognition order: lines in Tesseract's reading order, each cut
  // by runsOfLine. Throws RecognitionError.
  std::vector<OCRService::Observation> recognize(const GrayImage& image);

  // The words of an image that holds one line of text, read as one line,
  // in reading order (boxes in the image's pixels), with their characters
  // and the alternatives the recognition weighed for each. Throws
  // RecognitionError.
  std::vector<RecognizedWord> readLine(const GrayImage& image);

 private:
  // Recognises the image in the page segmentation mode and calls word for
  // every word with a box, in reading order, with whether it opens a line.
  // glyphs: also report each word's characters with their alternatives.
  void recognizeWords(const GrayImage& image, int pageSegMode, bool glyphs,
                      const std::function<void(RecognizedWord&&, bool lineStart)>& word);

  const std::string dataPath_;
  const std::string languages_;
  tesseract::TessBaseAPI* const api_;  // owned
};

}  // namespace velbro
