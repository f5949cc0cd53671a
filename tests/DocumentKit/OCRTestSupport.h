// Helpers for the OCR tests: fixture paths, PDFs opened from bytes, tiny
// hand-written one-page PDFs, and the checks every OCR section must pass.
#pragma once

#include "support/PdfAssembly.h"

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VelbroCore/DocumentText.h"
#include "support/Fixtures.h"
#include "VelbroCore/Text.h"

namespace velbro::ocrtest {

inline std::string fixturePath(const std::string& name) { return std::string(VELBRO_FIXTURES) + "/ocr/" + name; }

using fixtures::readFile;

// A PDF opened from bytes, as the loader opens it.
class OpenPdf {
 public:
  explicit OpenPdf(const std::string& bytes) {
    poppler::byte_array data(bytes.begin(), bytes.end());
    document_.reset(poppler::document::load_from_data(&data));  // takes the bytes
  }
  static OpenPdf fixture(const std::string& name) { return OpenPdf(readFile(fixturePath(name))); }

  bool isOpen() const { return document_ != nullptr; }
  // The page at a 0-based index; fails the test when it is absent.
  const poppler::page& page(int index) {
    pages_.emplace_back(document_ ? document_->create_page(index) : nullptr);
    if (!pages_.back()) ADD_FAILURE() << "no page " << index;
    return *pages_.back();
  }

 private:
  std::unique_ptr<poppler::document> document_;
  std::vector<std::unique_ptr<poppler::page>> pages_;  // destroyed before document_
};

// One page with the given boxes ("x0 y0 x1 y1"), /Rotate and content stream
// (no resources: shapes only, so nothing depends on the system's fonts).
struct TestPage {
  std::string mediaBox = "0 0 595 842";
  std::string cropBox;  // none when empty
  int rotate = 0;
  std::string content;

  TestPage& media(std::string box) { mediaBox = std::move(box); return *this; }
  TestPage& crop(std::string box) { cropBox = std::move(box); return *this; }
  TestPage& rotation(int degrees) { rotate = degrees; return *this; }
  TestPage& draw(std::string stream) { content = std::move(stream); return *this; }
};

inline std::string makePdf(const TestPage& layout) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + layout.mediaBox + "]";
  if (!layout.cropBox.empty()) page += " /CropBox [" + layout.cropBox + "]";
  if (layout.rotate != 0) page += " /Rotate " + std::to_string(layout.rotate);
  page += " /Contents 4 0 R >>";
  objects.push_back(page);
  objects.push_back("<< /Length " + std::to_string(layout.content.size()) + " >>\nstream\n" + layout.content +
                    "\nendstream");

  return velbro::testing::assemblePdf(objects);
}

inline bool contains(const std::u16string& text, const std::string& utf8) {
  return text.find(toUtf16(utf8)) != std::u16string::npos;
}

// The first OCR line whose text holds the word; null when none does.
inline const OCRLine* lineWith(const TextSection& section, const std::string& word) {
  for (const auto& line : section.ocrLines) {
    if (contains(line.text, word)) return &line;
  }
  return nullptr;
}

// What every OCR section of a page must satisfy, whatever was recognised.
inline void expectWellFormed(const TextSection& section, const std::string& id, int page) {
  EXPECT_EQ(section.id, id);
  EXPECT_EQ(section.page, page);
  EXPECT_EQ(section.origin, TextOrigin::ocr);
  std::size_t next = 0;
  for (const auto& line : section.ocrLines) {
    EXPECT_EQ(line.location, next);
    ASSERT_LE(line.location + line.length, section.text.size());
    EXPECT_EQ(section.text.substr(line.location, line.length), line.text);
    EXPECT_EQ(section.text[line.location + line.length], u'\n');
    next = line.location + line.length + 1;
    EXPECT_GE(line.confidence, 0.0);
    EXPECT_LE(line.confidence, 1.0);
    EXPECT_GE(line.rect.x, 0.0);
    EXPECT_GE(line.rect.y, 0.0);
    EXPECT_GT(line.rect.width, 0.0);
    EXPECT_GT(line.rect.height, 0.0);
    EXPECT_LE(line.rect.x + line.rect.width, 1.0 + 1e-9);
    EXPECT_LE(line.rect.y + line.rect.height, 1.0 + 1e-9);
  }
  EXPECT_EQ(next, section.text.size());
}

}  // namespace velbro::ocrtest
