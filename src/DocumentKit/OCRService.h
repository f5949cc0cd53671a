// OCRService reads the text of one PDF page that has no usable text layer:
// it renders the page to an 8-bit grey bitmap, recognises the text with
// Tesseract (LSTM engine, language dictionaries off) and assembles the
// recognised runs into lines, one OCR section per page with a rectangle and
// a confidence for every line.
//
// Ownership: an OCRService holds only its settings and may be copied freely.
// The page passed to recognize() and render() stays owned by the caller (and
// its poppler::document must outlive the call); results are plain values.
//
// Threads: every function may be called from any thread at once, but one
// poppler document must not be rendered from two threads at a time.
// Rendering and assembly run unbounded on the caller's thread; recognition
// goes through the process-wide limiter shared() (two at a time, first come
// first served) and blocks the caller while it waits and works. Tesseract
// engines are started once and kept in a small pool, one per concurrent
// recognition.
#pragma once

#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentKit/ConcurrencyLimiter.h"
#include "DocumentKit/GrayImage.h"
#include "VelbroCore/DocumentText.h"

namespace poppler {
class page;
}

namespace velbro {

// The text-recognition engine failed; what() says how.
class RecognitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whitens every row's run of ink far longer than the image is high (a
// table's rule or an underline cut into a line's area), so that only the
// line's own characters are read. Pure; any thread.
void eraseRules(GrayImage& image);

class OCRService {
 public:
  // One recognised text run: a line of the page, or the part of a line
  // between two wide gaps (table columns).
  // One character of a word read again (readAgain), as the recognition
  // weighed it: its confidence and every other character it considered
  // there with the weight it gave it, both from 0 to 1.
  struct Glyph {
    std::u16string text;
    double confidence = 0;
    std::vector<std::pair<std::u16string, double>> rivals;
    // The line's ink shows that no mark was dropped from it (MarkInk.h): a
    // letter with no marked form, or one whose marks' places are blank;
    // markInk: it shows ink where a mark of the letter read would stand.
    bool plainInk = false;
    bool markInk = false;
    // A "0" whose ink is as wide as an O's among its word's digits, a "1"
    // as narrow as an I, or a "g" whose tail is a q's and the other way
    // round (DigitInk.h): recognition may have read another character for
    // it.
    bool letterInk = false;
    // An "O" whose ink is an O's, wide and round beside its word's digits,
    // or an "S" whose ink is unlike the 5 its word holds: no digit was read
    // as it; a "2" whose top is round, no Z's bar, or a "0" as narrow and
    // tall as its word's other digits, no O's or o's (DigitInk.h): no letter
    // was read as it.
    bool ownInk = false;
    // A letter read with its mark whose ink is that mark's shape and no
    // other's (MarkInk::Verdict::asRead): two dots over a "ü", not a
    // circumflex.
    bool markAsRead = false;
    // A letter read with a circumflex whose ink is an umlaut's two dots
    // (MarkInk::Verdict::umlaut): an "ä" read as "â".
    bool umlautInk = false;

    friend bool operator==(const Glyph&, const Glyph&) = default;
  };

  struct Observation {
    std::u16string text;
    Rect box;           // normalised to the image: 0 to 1, origin at the lower left
    double confidence;  // 0 to 1
    // Only from readAgain: the word's characters in order; empty where the
    // recognition reported none.
    std::vector<Glyph> glyphs = {};
    // Only from recognize: the run's words, located in `text` and boxed
    // like `box`.
    std::vector<OCRWord> words = {};
    // Only from recognize: the least confidence of the run's words that are
    // no stray letter (strayLetter); none where it holds no such word.
    std::optional<double> wordsConfidence = std::nullopt;

    friend bool operator==(const Observation&, const Observation&) = default;
  };

  double scale = 2.5;  // bitmap pixels per PDF point (180 dpi)
  // Pixels per point of a second reading of one line (288 dpi): another grid
  // of pixels than the first reading's, so a misread that came from how the
  // page fell on that grid is not simply read again.
  double checkScale = 4.0;
  // A third reading's pixels per point (234 dpi): a grid apart from both.
  static constexpr double kThirdScale = 3.25;
  // Locale tags in order of preference ("en-US", "tr-TR", "de-DE" are
  // known); those without an installed model are left out, and Tesseract
  // gets English last because its first model's alphabet wins.
  std::vector<std::string> languages{"en-US", "tr-TR", "de-DE"};

  // The process-wide recognition limiter (limit 2), created on first use and
  // never destroyed.
  static ConcurrencyLimiter& shared();

  // Renders, recognises (inside shared()) and assembles one page; a page on
  // which `scale` finds no letter or digit is read again at checkScale. Throws
  // DocumentError::unreadable("page <n> could not be rendered") when the page
  // cannot be rendered and RecognitionError when recognition fails.
  TextSection recognize(const poppler::page& page, const std::string& sectionID, int pageNumber) const;

  // The page at `scale`, as stored (its /Rotate is not applied), on white.
  // Poppler draws only the crop box, so the image covers the crop box and
  // pageArea says where it lies in the media box. No image when a box is
  // empty, the size is not finite, the bitmap would exceed
  // kMaxRenderedPixels, or PDF support is missing (PDFModule.h).
  std::optional<GrayImage> render(const poppler::page& page) const;

  // Runs the page's reading garbled where a column's lines stand half a
  // line off the next column's (a letterhead's "Tel." and "UID:" beside the
  // header's grid): read as one with their neighbours they come out poor.
  // Each part of poor runs, cut out alone (clear of every other run) and
  // recognised again inside shared(), replaces them where every run it
  // gives reads sure enough and better than they did. `runs` and `image`
  // as recognize(image) gives and takes them. Each part costs a
  // recognition of its own: a page with more than kMostPartsReadAgain is
  // poor as a whole, and none of its parts is read again.
  void readGarbledRunsAgain(std::vector<Observation>& runs, const GrayImage& image) const;
  static constexpr std::size_t kMostPartsReadAgain = 6;
  // Below this a run's reading is poor (the extraction's own measure).
  static constexpr double kPoorRun = 0.5;

  // Lines of ink no run covers, lines of letter-sized blots of three or
  // more, are what the page's reading left out (a till's column of amounts
  // that the layout analysis took for no text). Each column of them, cut
  // out with the runs' ink whitened and recognised again inside shared(),
  // adds the runs it reads sure enough (a run below kPoorRun there is a
  // scribble or a logo). Up to kMostPartsReadAgain parts, as above.
  void readUnreadInkAgain(std::vector<Observation>& runs, const GrayImage& image) const;

  // Recognises an image, without the limiter. Runs in recognition order,
  // boxes normalised to the image. Throws RecognitionError.
  std::vector<Observation> recognize(const GrayImage& image) const;

  // Reads a part of the page again as one line of text: `area` in fractions
  // of the media box, origin at the lower left (an OCR line's rectangle),
  // drawn at checkScale and recognised inside shared(). The words in
  // reading order, each with its confidence and its box on the page. No
  // words when the part is empty, off the page or larger than
  // kMaxCheckedPixels. `scale` replaces checkScale when given. Throws
  // RecognitionError.
  std::vector<Observation> readAgain(const poppler::page& page, const Rect& area,
                                     std::optional<double> scale = std::nullopt) const;
  static constexpr long long kMaxCheckedPixels = 4'000'000;

  // Groups runs into lines (top to bottom, left to right within a line,
  // joined by two spaces) and builds the OCR section. A line's confidence is
  // its least confident run's, not counting runs of marks alone (no letter
  // or digit) or stray letters beside others. Never fails.
  static TextSection assemble(const std::vector<Observation>& observations, const std::string& sectionID,
                              int pageNumber);
  // Whether a recognised text holds a letter or a digit of any script.
  static bool holdsLetterOrDigit(std::u16string_view text);
  // Letters that recognition takes for digits and back (O and 0, S and 5).
  static constexpr std::u16string_view kDigitLikeLetters = u"OoIlLSsBZzGgQDT";
  // The digit each of those letters is taken for, place by place.
  static constexpr std::u16string_view kDigitsLetterLike = u"001115582269007";
  // Whether a word or run holds one letter and no digit among its marks: a
  // speck read as a letter ("e", "‘w."), no word of the line. A letter that
  // may be a digit misread ("l", "S", or an "i", a 1 with a speck above) is
  // none: it may belong to an amount beside it.
  static bool strayLetter(std::u16string_view text);
  // Whether an assembled line (runs joined by two spaces) holds a run of
  // letters or digits that is no stray letter.
  static bool holdsWords(std::u16string_view line);

  // An A0 page at the default scale (2384 x 3370 points) is 50.2 million
  // pixels and peaks at about 290 MB while it is rendered and recognised.
  // Beyond this cap a page is treated as broken rather than given gigabytes
  // (one byte per pixel, and Tesseract copies the image several times).
  static constexpr long long kMaxRenderedPixels = 60'000'000;
};

}  // namespace velbro
