// The result of reading one file: its format, its text as sections, the
// pages read by OCR, a content hash, the intake stage durations, the
// e-invoice it carries and the geometry of each PDF page section.
//
// Built once by the loader (or fromText) and never changed afterwards, so a
// LoadedDocument may be read from any number of threads at once. It is
// shared by std::shared_ptr; the page geometry it holds stays valid for as
// long as the document lives.
#pragma once

#include "DocumentKit/OCRService.h"
#include "DocumentKit/PageTextGeometry.h"
#include "VelbroCore/DocumentText.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace velbro {

struct EInvoiceSource;

struct OCRQuality {
  double line = 0;          // confidence of the line holding the position; 0 when none does
  double lowLineShare = 0;  // share of the section's lines below 0.5
  friend bool operator==(const OCRQuality&, const OCRQuality&) = default;
};

class LoadedDocument {
 public:
  using Pages = std::map<std::string, std::shared_ptr<const PageTextGeometry>>;

  // A scanned page's own text layer, by the section its recognition
  // replaced: another program's reading of the same picture.
  using RecognitionLayers = std::map<std::string, std::u16string, std::less<>>;
  LoadedDocument(std::string fileName, DocumentFormat format, DocumentText text, std::vector<std::string> ocrPages,
                 std::string contentHash, double detectionMs, double textExtractionMs, double ocrMs, Pages pages,
                 std::shared_ptr<const EInvoiceSource> eInvoice, RecognitionLayers recognitionLayers = {});

  // One "body:text/plain" section of the text with CR LF made LF; format text.
  static std::shared_ptr<const LoadedDocument> fromText(std::u16string_view text, std::string name);

  // SHA-256 (64 lower-case hex digits) of the text lower-cased, its white
  // space runs collapsed to one space and trimmed, as UTF-8.
  static std::string contentHashOf(std::u16string_view text);

  const std::string& fileName() const { return fileName_; }
  DocumentFormat format() const { return format_; }
  const DocumentText& text() const { return text_; }
  const std::vector<std::string>& ocrPages() const { return ocrPages_; }
  const std::string& contentHash() const { return contentHash_; }
  double detectionMs() const { return detectionMs_; }
  double textExtractionMs() const { return textExtractionMs_; }
  double ocrMs() const { return ocrMs_; }
  const Pages& pages() const { return pages_; }
  // The adopted e-invoice, or nullptr.
  const EInvoiceSource* eInvoice() const { return eInvoice_.get(); }
  std::shared_ptr<const EInvoiceSource> sharedEInvoice() const { return eInvoice_; }

  // First section with the id, or nullptr.
  const TextSection* section(std::string_view sectionID) const;
  // The text layer a searchable scan carried for the section, or nullptr.
  const std::u16string* recognitionLayer(std::string_view sectionID) const;

  std::optional<OCRQuality> ocrQuality(std::string_view sectionID, std::size_t location) const;

  // A second reading of the OCR line that holds a place of a scanned PDF
  // page (OCRService::readAgain): its words with their confidences, empty
  // when nothing was read. None for a place of no scanned page, a page that
  // cannot be drawn or a failed recognition, and for every line beyond the
  // first kMaxLinesReadAgain of the document: each costs a recognition.
  // A line is read once at each scale (pixels per point; OCRService's
  // checkScale when none is given), and the cap counts lines, not
  // readings. Safe from several threads (they take turns).
  // With `valueLength`, only valueArea is read; none where the line has no
  // word boxes.
  std::optional<std::vector<OCRService::Observation>> readAgain(
      std::string_view sectionID, std::size_t location, std::optional<double> scale = std::nullopt,
      std::optional<std::size_t> valueLength = std::nullopt) const;
  static constexpr std::size_t kMaxLinesReadAgain = 12;
  // The part of an OCR section's page around [location, location + length)
  // of one line: its column's words (a run between two wide gaps), widened
  // to a quarter of the gap before the line's next words on either side,
  // so that ink the page's reading set in no word is read as well, and
  // raised and lowered by half the words' height, never past half the gap
  // to another line's word above or below. None where no word holds it.
  static std::optional<Rect> valueArea(const TextSection& section, std::size_t location, std::size_t length);
  std::optional<Rect> rect(std::string_view sectionID, std::size_t location, std::size_t length) const;
  // Whether the value at [location, location + length) of an OCR section,
  // read on one line with `label` before it but a column's gap apart,
  // stands right under a head of a row of column heads (three or more runs
  // without a digit): a crooked scan's grid whose values recognition set
  // on the line of a head lower down ("Rg.-Nr.  V-2023-771", the contract
  // number under "Vertrags-Nr." above). False where the line holds no
  // such label or no word boxes.
  static bool underAnotherHead(const TextSection& section, std::u16string_view label, std::size_t location,
                               std::size_t length);
  // The words that head a value of an OCR section where a grid of labels
  // and values stands, told by their place on the page alone: `beside`,
  // the words before the value in its run or, with none there, the run
  // right before it, on the value's baseline; `above`, the run of the
  // nearest line over the value whose words share half the narrower width
  // with it, the one of that line sharing the most. Each with its left edge
  // and the left edges of its line's runs. Neither where no word holds the
  // value.
  struct GridHead {
    std::u16string text;
    double left = 0;
    std::vector<double> runsLeft;
  };
  struct GridHeads {
    std::optional<GridHead> beside, above;
  };
  static GridHeads gridHeads(const TextSection& section, std::size_t location, std::size_t length);

 private:
  const std::string fileName_;
  const DocumentFormat format_;
  const DocumentText text_;
  const std::vector<std::string> ocrPages_;
  const std::string contentHash_;
  const double detectionMs_;
  const double textExtractionMs_;
  const double ocrMs_;
  const Pages pages_;
  const std::shared_ptr<const EInvoiceSource> eInvoice_;
  const RecognitionLayers recognitionLayers_;

  // Lines read again, by section, line location, scale and the words read
  // (first and end; 0 and 0 for the whole line); none for one that failed.
  mutable std::mutex readMutex_;
  mutable std::map<std::tuple<std::string, std::size_t, double, std::size_t, std::size_t>,
                   std::optional<std::vector<OCRService::Observation>>>
      readLines_;
  mutable std::set<std::pair<std::string, std::size_t>> linesReadAgain_;
};

}  // namespace velbro
