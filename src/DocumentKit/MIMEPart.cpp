/*
 * Answers questions about one parsed part from its header fields: lookup by case-insensitive name,
 * the lower-cased media type, plain and RFC 2231 parameters, the file name, and the body after
 * transfer and charset decoding. Every accessor scans the header list again on each call; nothing
 * is cached. Pure ASCII strings take byte-wise lower-casing and trimming, while any byte at or
 * above 0x80 sends a string through lowerCase or blanks::trimBlanks instead. decodedText chains
 * decodedBody into MIMEParser::decodeText with the part's charset parameter.
 */
#include "DocumentKit/MIMEPart.h"

#include "DocumentKit/Blanks.h"
#include "DocumentKit/MIMEParser.h"
#include "VelbroCore/Text.h"

#include <map>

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

// The ASCII path compares sizes first; otherwise whole lower-cased copies are compared, so byte
// lengths may differ.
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

// The ASCII path trims only spaces and tabs; other text goes through UTF-16 so blanks::trimBlanks
// decides what counts as blank.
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
  // Consecutive or trailing semicolons give empty pieces that are skipped: "a;" yields "a", then
  // start becomes 3 and ends the loop.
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

// Depth-first, in child order; a part without children, the root included, is its own only leaf.
void collectLeaves(const MIMEPart& part, std::vector<const MIMEPart*>& out) {
  if (part.children.empty()) {
    out.push_back(&part);
    return;
  }
  for (const MIMEPart& child : part.children) collectLeaves(child, out);
}

}  // namespace

std::optional<std::string> MIMEPart::header(std::string_view name) const {
  // When a name repeats, the first field wins.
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
  // An absent value, or one that is empty or only ";", reads as text/plain.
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
  // Keys are compared whole, so "filename*" or "filename*0*" never match "filename"; those are
  // read by extendedParameter.
  for (std::size_t i = 1; i < pieces.size(); ++i) {  // the main value is never a parameter
    std::string_view piece = pieces[i];
    while (!piece.empty() && piece.front() == '=') piece.remove_prefix(1);
    const std::size_t eq = piece.find('=');
    // A piece without "=" or with nothing after it is skipped, and only the first matching piece
    // is returned.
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

// An RFC 2231 parameter ("filename*=utf-8''Fatura%20Mart.pdf", or cut
// into "filename*0*=", "filename*1*=" ... as mail clients write long
// names), its pieces joined in order and decoded from their charset.
std::optional<std::string> MIMEPart::extendedParameter(std::string_view name, std::string_view headerName) const {
  constexpr std::size_t kMostPieces = 64;
  const std::optional<std::string> value = header(headerName);
  if (!value) return std::nullopt;
  // The trailing "*" makes "filename*", "filename*0" and "filename*0*" all match, but not plain
  // "filename".
  const std::string wanted = lower(name) + "*";
  std::map<std::size_t, std::pair<std::string, bool>> pieces;  // index -> (text, percent-encoded)
  for (const std::string_view piece : semicolonPieces(*value)) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = lower(trimBlanks(piece.substr(0, eq)));
    if (!key.starts_with(wanted)) continue;
    std::string text = trimBlanks(piece.substr(eq + 1));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    std::string_view rest = std::string_view(key).substr(wanted.size());
    // A piece is percent-encoded when its key is exactly name* or ends in "*": "filename*0*" gives
    // rest "0*", encoded, index 0; "filename*1" gives index 1, taken as written.
    const bool encoded = rest.empty() || rest.ends_with('*');
    if (rest.ends_with('*')) rest.remove_suffix(1);
    std::size_t index = 0;
    for (const char c : rest) {
      // Any non-digit or an index past kMostPieces rejects the whole parameter; checking inside
      // the loop stops the index before it can overflow.
      if (c < '0' || c > '9' || index > kMostPieces) return std::nullopt;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (index > kMostPieces) return std::nullopt;
    // A repeated index keeps its first piece.
    pieces.emplace(index, std::pair{std::move(text), encoded});
  }
  // Without piece 0 there is no charset prefix to read and the name is incomplete.
  if (pieces.empty() || !pieces.contains(0)) return std::nullopt;
  std::optional<std::string> charset;
  std::string bytes;
  // The map runs in ascending index, so pieces join in order whatever order the header lists them.
  for (auto& [index, piece] : pieces) {
    std::string_view text = piece.first;
    if (!piece.second) {
      bytes += text;
      continue;
    }
    // The first encoded piece opens with "charset'language'".
    if (index == 0) {
      const std::size_t first = text.find('\'');
      const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
      if (second != std::string_view::npos) {
        if (first > 0) charset = std::string(text.substr(0, first));
        text.remove_prefix(second + 1);
      }
    }
    bytes += MIMEParser::decodePercentEscapes(text);
  }
  // Decoding the joined bytes at once keeps a multi-byte character split across two pieces whole.
  return toUtf8(MIMEParser::decodeText(bytes, charset));
}

std::optional<std::string> MIMEPart::fileName() const {
  // Order of preference: extended then plain filename in Content-Disposition, then extended then
  // plain name in Content-Type; only the last gets encoded-word decoding here.
  if (std::optional<std::string> extended = extendedParameter("filename", "Content-Disposition")) return extended;
  std::optional<std::string> name = parameter("filename", "Content-Disposition");
  if (!name) name = extendedParameter("name", "Content-Type");
  if (name) return name;
  name = parameter("name", "Content-Type");
  if (!name) return std::nullopt;
  return MIMEParser::decodeEncodedWords(*name);
}

bool MIMEPart::isAttachedMessage() const { return contentType() == "message/rfc822"; }

// True for exactly the two encodings decodedBody decodes, so parsePart copies only bodies that
// decoding changes.
bool MIMEPart::hasTransferEncoding() const {
  const std::string encoding = transferEncoding(*this);
  return encoding == "base64" || encoding == "quoted-printable";
}

std::string MIMEPart::decodedBody() const {
  const std::string encoding = transferEncoding(*this);
  if (encoding == "base64") return MIMEParser::decodeBase64(body);
  if (encoding == "quoted-printable") return MIMEParser::decodeQuotedPrintable(body);
  // Any other or absent encoding, such as 7bit, gives the body bytes unchanged.
  return body.str();
}

std::u16string MIMEPart::decodedText() const {
  return MIMEParser::decodeText(decodedBody(), parameter("charset", "Content-Type"));
}

}  // namespace velbro
