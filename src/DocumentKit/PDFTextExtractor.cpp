#include "DocumentKit/PDFTextExtractor.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/PDFAttachments.h"
#include "DocumentKit/PDFModule.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <string>

namespace velbro {

std::size_t countVisibleCharacters(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    // White_Space covers every space width, tab, LF, VT, FF, CR, NEL and the
    // line and paragraph separators.
    if (!isWhiteSpace(c)) ++count;
  }
  return count;
}

PDFTextExtractor::Output PDFTextExtractor::extract(SharedBytes data, std::string_view sectionPrefix) const {
  Output out;
  const SharedBytes bytes = data;
  std::shared_ptr<PDFDocument> document = PDFDocument::open(std::move(data));
  if (document->pageCount() < 1) throw DocumentError::unreadable("PDF has no pages");
  for (int index = 0; index < document->pageCount(); ++index) {
    const std::shared_ptr<const PDFPage> page = document->page(index);
    if (!page) continue;
    const int number = index + 1;
    // Already free of no-break spaces, and offsets equal the page text's.
    const std::u16string& text = page->text().text;
    if (countVisibleCharacters(text) < static_cast<std::size_t>(std::max(0, minimumCharactersPerPage))) {
      out.pagesNeedingOCR.push_back(number);
    }
    TextSection section;
    section.id = std::string(sectionPrefix) + "page:" + std::to_string(number);
    section.page = number;
    section.text = text;
    section.origin = TextOrigin::textLayer;
    out.sections.push_back(std::move(section));
  }
  // Text drawn invisible over a page's picture is a scanner's recognition,
  // not the page's own text: its characters are no more than a reading of
  // the picture, so the page is read as a scan. Pages that need OCR anyway
  // are not looked at.
  if (out.pagesNeedingOCR.size() < out.sections.size()) {
    out.recognitionLayerPages = PDFAttachments::recognitionLayerPages(bytes.view());
    for (int number : out.recognitionLayerPages) {
      auto at = std::lower_bound(out.pagesNeedingOCR.begin(), out.pagesNeedingOCR.end(), number);
      if (at == out.pagesNeedingOCR.end() || *at != number) out.pagesNeedingOCR.insert(at, number);
    }
  }
  out.document = std::move(document);
  return out;
}

}  // namespace velbro
