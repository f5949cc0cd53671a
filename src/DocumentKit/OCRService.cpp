#include "DocumentKit/OCRService.h"

#include <algorithm>
#include <string>
#include <utility>

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/RecognitionLanguages.h"
#include "DocumentKit/TesseractEnginePool.h"

namespace velbro {
namespace {

// Moves a box normalised to an image onto the page: `area` is where the
// image lies in the media box, in fractions.
Rect onPage(const Rect& box, const Rect& area) {
  return Rect{area.x + box.x * area.width, area.y + box.y * area.height, box.width * area.width,
              box.height * area.height};
}

}  // namespace

ConcurrencyLimiter& OCRService::shared() {
  static ConcurrencyLimiter* const limiter = new ConcurrencyLimiter(2);
  return *limiter;
}

TextSection OCRService::recognize(const poppler::page& page, const std::string& sectionID, int pageNumber) const {
  std::optional<GrayImage> image = render(page);
  if (!image) throw DocumentError::unreadable("page " + std::to_string(pageNumber) + " could not be rendered");
  std::vector<Observation> runs = shared().run([&] { return recognize(*image); });
  // A small, noisy till scanned finer than the first reading's grid can
  // lose every letter there; its own finer grid still reads it.
  const auto holdsText = [](const std::vector<Observation>& found) {
    return std::any_of(found.begin(), found.end(), [](const Observation& o) { return holdsLetterOrDigit(o.text); });
  };
  if (!holdsText(runs) && checkScale > scale) {
    OCRService finer = *this;
    finer.scale = checkScale;
    if (std::optional<GrayImage> fine = finer.render(page)) {
      std::vector<Observation> again = shared().run([&] { return recognize(*fine); });
      if (holdsText(again)) {
        runs = std::move(again);
        image = std::move(fine);
      }
    }
  }
  const Rect area = image->pageArea;
  image.reset();
  for (auto& run : runs) {
    run.box = onPage(run.box, area);
    for (OCRWord& word : run.words) word.rect = onPage(word.rect, area);
  }
  return assemble(runs, sectionID, pageNumber);
}

std::vector<OCRService::Observation> OCRService::recognize(const GrayImage& image) const {
  const std::string models = tesseractLanguages(languages, supportedRecognitionLanguages());
  auto lease = TesseractEnginePool::shared().lease(tesseractDataPath(), models);
  auto runs = lease.engine().recognize(image);
  lease.giveBack();
  return runs;
}

}  // namespace velbro
