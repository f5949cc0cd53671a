#include "DocumentKit/MIMEPart.h"

#include "DocumentKit/Blanks.h"
#include "DocumentKit/MIMEParser.h"
#include "VelbroCore/Text.h"

namespace velbro {

namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  if (!isAscii(s)) return lowerCase(s);
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
  }
  return lowerCase(a) == lowerCase(b);
}

std::string trimBlanks(std::string_view utf8) {
  if (isAscii(utf8)) {
    std::size_t b = 0, e = utf8.size();
    while (b < e && (utf8[b] == ' ' || utf8[b] == '\t')) ++b;
    while (e > b && (utf8[e - 1] == ' ' || utf8[e - 1] == '\t')) --e;
    return std::string(utf8.substr(b, e - b));
  }
  const std::u16string text = toUtf16(utf8);
  return toUtf8(blanks::trimBlanks(text));
}

// Pieces of a header value between ";", empty pieces dropped.
std::vector<std::string_view> semicolonPieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) pieces.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Content-Transfer-Encoding lower-cased and trimmed; empty when absent.
std::string transferEncoding(const MIMEPart& part) {
  return lower(trimBlanks(part.header("Content-Transfer-Encoding").value_or("")));
}

void collectLeaves(const MIMEPart& part, std::vector<const MIMEPart*>& out) {
  if (part.children.empty()) {
    out.push_back(&part);
    return;
  }
  for (const MIMEPart& child : part.children) collectLeaves(child, out);
}

}  // namespace

std::optional<std::string> MIMEPart::header(std::string_view name) const {
  for (const MIMEHeader& h : headers) {
    if (equalsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<const MIMEPart*> MIMEPart::leaves() const {
  std::vector<const MIMEPart*> out;
  collectLeaves(*this, out);
  return out;
}

std::string MIMEPart::contentType() const {
  const std::optional<std::string> value = header("Content-Type");
  if (!value) return "text/plain";
  const std::vector<std::string_view> pieces = semicolonPieces(*value);
  if (pieces.empty()) return "text/plain";
  return lower(trimBlanks(pieces.front()));
}

std::optional<std::string> MIMEPart::parameter(std::string_view name, std::string_view headerName) const {
  const std::optional<std::string> value = header(headerName);
  if (!value) return std::nullopt;
  const std::vector<std::string_view> pieces = semicolonPieces(*value);
  const std::string wanted = lower(name);
  for (std::size_t i = 1; i < pieces.size(); ++i) {  // the main value is never a parameter
    std::string_view piece = pieces[i];
    while (!piece.empty() && piece.front() == '=') piece.remove_prefix(1);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq + 1 == piece.size()) continue;
    if (lower(trimBlanks(piece.substr(0, eq))) != wanted) continue;
    std::string_view result = piece.substr(eq + 1);
    std::string trimmed = trimBlanks(result);
    result = trimmed;
    while (!result.empty() && result.front() == '"') result.remove_prefix(1);
    while (!result.empty() && result.back() == '"') result.remove_suffix(1);
    return std::string(result);
  }
  return std::nullopt;
}

std::optional<std::string> MIMEPart::fileName() const {
  std::optional<std::string> name = parameter("filename", "Content-Disposition");
  if (!name) name = parameter("name", "Content-Type");
  if (!name) return std::nullopt;
  return MIMEParser::decodeEncodedWords(*name);
}

bool MIMEPart::isAttachedMessage() const { return contentType() == "message/rfc822"; }

bool MIMEPart::hasTransferEncoding() const {
  const std::string encoding = transferEncoding(*this);
  return encoding == "base64" || encoding == "quoted-printable";
}

std::string MIMEPart::decodedBody() const {
  const std::string encoding = transferEncoding(*this);
  if (encoding == "base64") return MIMEParser::decodeBase64(body);
  if (encoding == "quoted-printable") return MIMEParser::decodeQuotedPrintable(body);
  return body.str();
}

std::u16string MIMEPart::decodedText() const {
  return MIMEParser::decodeText(decodedBody(), parameter("charset", "Content-Type"));
}

}  // namespace velbro
