#include "DocumentKit/DocumentDetector.h"

#include "DocumentKit/ByteDecoding.h"
#include "DocumentKit/EInvoiceParser.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>

#include <array>

namespace velbro::DocumentDetector {

namespace {

constexpr std::size_t kPdfMarkerBytes = 1024;
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kHeaderLines = 60;

constexpr std::array<std::u32string_view, 9> kHeaderNames = {
    U"from:", U"to:", U"subject:", U"date:", U"mime-version:", U"received:", U"content-type:", U"message-id:",
    U"return-path:",
};

bool hasPdfMarker(std::string_view data) {
  // The whole marker must lie inside the window: one starting at 1020 does not count.
  return data.substr(0, kPdfMarkerBytes).find("%PDF-") != std::string_view::npos;
}

bool isSpaceOrTab(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isBlank(std::u32string_view line) {
  for (char32_t c : line) {
    if (!isSpaceOrTab(c)) return false;
  }
  return true;
}

char32_t asciiLower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// No character outside ASCII lower-cases to a single letter of these names
// (İ becomes i plus a combining dot), so ASCII folding is the full lower-casing.
bool startsWithHeaderName(std::u32string_view line) {
  for (std::u32string_view name : kHeaderNames) {
    if (line.size() < name.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < name.size() && match; ++i) match = asciiLower(line[i]) == name[i];
    if (match) return true;
  }
  return false;
}

// Lines end at a line feed not preceded by a carriage return, so a prefix
// whose lines all end in CR LF is a single line.
bool hasMailHeaders(std::string_view data) {
  std::u32string text = decodeUtf8OrLatin1(data.substr(0, kHeaderBytes));
  std::u32string_view view(text);
  std::size_t start = 0;
  std::size_t examined = 0;
  int count = 0;
  while (examined < kHeaderLines) {
    std::size_t end = start;
    while (end < view.size() && !(view[end] == U'\n' && (end == 0 || view[end - 1] != U'\r'))) ++end;
    std::u32string_view line = view.substr(start, end - start);
    if (isBlank(line)) break;
    ++examined;
    if (startsWithHeaderName(line) && ++count >= 2) return true;
    if (end >= view.size()) break;
    start = end + 1;
  }
  return false;
}

DocumentFormat byExtension(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return DocumentFormat::unknown;
  std::string extension = lowerCase(fileName.substr(dot + 1));
  if (extension == "pdf") return DocumentFormat::pdf;
  if (extension == "eml") return DocumentFormat::eml;
  if (extension == "xml") return DocumentFormat::xml;
  return DocumentFormat::unknown;
}

}  // namespace

DocumentFormat detect(std::string_view data, std::string_view fileName) {
  if (hasPdfMarker(data)) return DocumentFormat::pdf;
  if (EInvoiceParser::looksLikeEInvoice(data)) return DocumentFormat::xml;
  if (hasMailHeaders(data)) return DocumentFormat::eml;
  return byExtension(fileName);
}

}  // namespace velbro::DocumentDetector
