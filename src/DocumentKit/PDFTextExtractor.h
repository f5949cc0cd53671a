// Turns the text layer of every page of a PDF into one text section and
// names the pages whose text layer is too thin to trust, so that the loader
// can read them by OCR instead.
//
// A value type; extract() is const and may run on any thread, each call
// opening its own document.
#pragma once

#include "DocumentKit/PDFDocument.h"
#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace velbro {

// The Unicode scalar values of text that are not white space or line breaks.
std::size_t countVisibleCharacters(std::u16string_view text);

struct PDFTextExtractor {
  struct Output {
    // The opened document; the loader looks pages up in it by index.
    std::shared_ptr<const PDFDocument> document;
    // One section per page the document could supply, in page order: id
    // prefix + "page:" + n, page n, the page's text, origin text_layer.
    std::vector<TextSection> sections;
    // 1-based, ascending: pages with fewer visible characters than the
    // minimum, and pages whose text is drawn invisible over their picture
    // (a searchable scan: the text is another program's recognition).
    std::vector<int> pagesNeedingOCR;
    // 1-based, ascending: those of them whose text is a scanner's
    // recognition drawn invisible over the picture.
    std::vector<int> recognitionLayerPages;
  };

  int minimumCharactersPerPage = 25;

  // Throws DocumentError only: unreadable("PDF structure could not be
  // parsed"), encrypted(), or unreadable("PDF has no pages"). The opened
  // document shares the bytes rather than copying them.
  Output extract(SharedBytes data, std::string_view sectionPrefix) const;
};

}  // namespace velbro
