// The text of one document: its format, its sections and the readers'
// warnings. A section is the unit of provenance: one PDF page, one e-mail
// header, body or attachment part, or the values of an XML e-invoice.
//
// Section text is UTF-16. Every offset here (OCRLine::location, length)
// counts UTF-16 code units of the section's own text, never of fullText().
// These records live in memory only; nothing stores them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

enum class DocumentFormat { pdf, eml, text, unknown, xml };
enum class TextOrigin { textLayer, ocr, mime, structured };

// Do not change these text values: they are stored.
std::string_view rawValue(DocumentFormat format);
std::optional<DocumentFormat> documentFormatFromRaw(std::string_view text);
std::string_view rawValue(TextOrigin origin);
std::optional<TextOrigin> textOriginFromRaw(std::string_view text);

// A rectangle on a page. Its unit and origin are fixed by its producer.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// One recognised word of an OCR line: where its text lies in the section
// and its box, in the unit of its line's rect.
struct OCRWord {
  std::size_t location = 0;  // UTF-16 units into the section text
  std::size_t length = 0;
  Rect rect;

  friend bool operator==(const OCRWord&, const OCRWord&) = default;
};

struct OCRLine {
  std::u16string text;
  std::size_t location = 0;  // UTF-16 units into the section text
  std::size_t length = 0;
  Rect rect;
  double confidence = 0;
  // Its words left to right; empty where the recogniser gave none.
  std::vector<OCRWord> words;

  OCRLine() = default;
  OCRLine(std::u16string text_, std::size_t location_, std::size_t length_, double confidence_, Rect rect_)
      : text(std::move(text_)), location(location_), length(length_), rect(rect_), confidence(confidence_) {}

  friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

struct TextSection {
  std::string id;
  std::optional<int> page;  // 1-based page within its PDF
  std::u16string text;
  TextOrigin origin = TextOrigin::mime;
  std::vector<OCRLine> ocrLines;  // empty unless origin is ocr

  friend bool operator==(const TextSection&, const TextSection&) = default;
};

struct DocumentText {
  DocumentFormat format = DocumentFormat::unknown;
  std::vector<TextSection> sections;
  std::vector<std::string> warnings;

  // Every section's text in order, joined with one "\n".
  std::u16string fullText() const;
};

}  // namespace velbro
