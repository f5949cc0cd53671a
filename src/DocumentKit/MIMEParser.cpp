#include "DocumentKit/MIMEParser.h"

#include "DocumentKit/Blanks.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <unicode/ustring.h>

#include <cstring>

namespace velbro {

namespace {

// Length of the line end at `at`: 2 for CR LF, 1 for LF or a lone CR (old
// mail programs end lines with CR alone), 0 when no line ends there.
std::size_t lineEndAt(std::string_view data, std::size_t at) {
  if (at >= data.size()) return 0;
  if (data[at] == '\n') return 1;
  if (data[at] != '\r') return 0;
  return at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
}

// Where the next line starts at or after `from`; the end when no line ends.
std::size_t nextLineStart(std::string_view data, std::size_t from) {
  const std::size_t end = data.find_first_of("\r\n", from);
  return end == std::string_view::npos ? data.size() : end + lineEndAt(data, end);
}

// Where the header block ends and the body begins: at the first blank line,
// whatever its line ends. Preferring CR LF CR LF found anywhere would cut an
// LF-only message inside its body.
struct HeaderSplit {
  std::string_view headers;
  std::string_view body;
};

HeaderSplit splitHeaderBlock(std::string_view data) {
  // A part that opens with its blank line has no headers; without this
  // check its whole body would be read as a header block and lost.
  if (const std::size_t first = lineEndAt(data, 0)) return {{}, data.substr(first)};
  std::size_t at = data.find_first_of("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t end = lineEndAt(data, at);
    if (const std::size_t blank = lineEndAt(data, at + end)) return {data.substr(0, at), data.substr(at + end + blank)};
    at = data.find_first_of("\r\n", at + end);
  }
  return {data, {}};
}

std::string_view withoutTrailingLineEnds(std::string_view part) {
  while (!part.empty() && (part.back() == '\r' || part.back() == '\n')) part.remove_suffix(1);
  return part;
}

std::vector<std::string_view> multipartPieces(std::string_view body, std::string_view boundary) {
  std::vector<std::string_view> parts;
  std::string delimiter = "--";
  delimiter.append(boundary);
  std::size_t at = body.find(delimiter);
  if (at == std::string_view::npos) return parts;
  bool started = false;  // the preamble before the first delimiter is no part
  std::size_t start = 0;
  for (;;) {
    if (started) parts.push_back(withoutTrailingLineEnds(body.substr(start, at - start)));
    const std::size_t after = at + delimiter.size();
    if (body.substr(after).starts_with("--")) return parts;  // closing delimiter; epilogue ignored
    start = nextLineStart(body, after);  // the rest of the delimiter line is skipped
    started = true;
    at = body.find(delimiter, start);
    if (at == std::string_view::npos) {
      // An unclosed body keeps its last part up to the end.
      if (start < body.size()) parts.push_back(withoutTrailingLineEnds(body.substr(start)));
      return parts;
    }
  }
}

struct ParseState {
  std::size_t parts = 0;
  // Bytes that attached messages may still decode into buffers of their
  // own; bounds the copies a chain of encoded messages can make.
  std::size_t decodeBudget = 0;
  MIMEParser::Unread unread;
};

// `data` lies within `message`, whose buffer the part's body shares.
MIMEPart parsePart(const SharedBytes& message, std::string_view data, int depth, ParseState& state) {
  ++state.parts;
  const HeaderSplit split = splitHeaderBlock(data);
  MIMEPart part;
  part.headers = MIMEParser::parseHeaders(split.headers);
  part.body = message.slice(split.body);
  const bool multipart = part.contentType().starts_with("multipart/");
  if (!multipart && !part.isAttachedMessage()) return part;
  const std::optional<std::string> boundary = multipart ? part.parameter("boundary", "Content-Type") : std::nullopt;
  if (multipart && !boundary) return part;
  if (depth >= MIMEParser::kMaxDepth) {
    if (!split.body.empty()) state.unread.nestingCapped = true;
    return part;
  }
  if (!multipart) {
    // A message attached as a whole ("forward as attachment"): its parts
    // join this message's, under the same caps.
    if (split.body.empty()) return part;
    if (state.parts >= MIMEParser::kMaxParts) {
      state.unread.partsCapped = true;
      return part;
    }
    if (!part.hasTransferEncoding()) {
      part.children.push_back(parsePart(message, split.body, depth + 1, state));
      return part;
    }
    if (split.body.size() > state.decodeBudget) {
      state.unread.nestingCapped = true;
      return part;
    }
    state.decodeBudget -= split.body.size();  // decoding never makes the bytes longer
    const SharedBytes inner(part.decodedBody());
    part.children.push_back(parsePart(inner, inner.view(), depth + 1, state));
    return part;
  }
  for (std::string_view piece : multipartPieces(split.body, *boundary)) {
    if (state.parts >= MIMEParser::kMaxParts) {
      state.unread.partsCapped = true;
      break;
    }
    part.children.push_back(parsePart(message, piece, depth + 1, state));
  }
  return part;
}

// Header bytes are UTF-8 when valid, else ISO 8859-1 (one byte, one character).
std::u16string headerText(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, bytes.data(),
                static_cast<int32_t>(bytes.size()), &status);
  if (U_SUCCESS(status)) {
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

bool onlyBlanks(std::u16string_view text) { return blanks::trimBlanks(text).empty(); }

std::u16string decodeWord(std::u16string_view charset, char16_t encoding, std::u16string_view payload) {
  std::string bytes = toUtf8(payload);
  if (encoding == u'B' || encoding == u'b') {
    bytes = MIMEParser::decodeBase64(bytes);
  } else {
    for (char& c : bytes) {
      if (c == '_') c = ' ';
    }
    bytes = MIMEParser::decodeQuotedPrintable(bytes);
  }
  return MIMEParser::decodeText(bytes, toUtf8(charset));
}

std::u16string decodeEncodedWords16(std::u16string_view text) {
  if (text.find(u"=?") == std::u16string_view::npos) return std::u16string(text);
  static const Regex encodedWord(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=");
  const std::vector<RegexMatch> matches = encodedWord.findAll(text);
  if (matches.empty()) return std::u16string(text);
  std::u16string out;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const RegexMatch& m = matches[k];
    const std::u16string_view before = text.substr(copied, m.range().location - copied);
    // White space between two adjacent encoded words is folding, not text.
    if (k == 0 || !onlyBlanks(before)) out.append(before);
    out.append(decodeWord(m.view(text, 1), m.view(text, 2).front(), m.view(text, 3)));
    copied = m.range().end();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

MIMEPart MIMEParser::parse(SharedBytes data, Unread* unread) {
  ParseState state;
  state.decodeBudget = kDecodeFactor * data.size();
  MIMEPart root = parsePart(data, data.view(), 0, state);
  if (unread) *unread = state.unread;
  return root;
}

std::vector<MIMEHeader> MIMEParser::parseHeaders(std::string_view block) {
  const std::u16string text = headerText(block);
  struct Field {
    std::u16string name, value;
  };
  std::vector<Field> fields;
  std::u16string line;
  auto takeLine = [&]() {
    const std::u16string_view l = line;
    if (!l.empty() && (l.front() == u' ' || l.front() == u'\t') && !fields.empty()) {
      fields.back().value.push_back(u' ');
      fields.back().value.append(blanks::trimBlanks(l));
      return;
    }
    const std::size_t colon = l.find(u':');
    if (colon == std::u16string_view::npos) return;
    fields.push_back({std::u16string(blanks::trimBlanks(l.substr(0, colon))),
                      std::u16string(blanks::trimBlanks(l.substr(colon + 1)))});
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n') {
      takeLine();
      line.clear();
    } else if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;  // CR LF reads as LF
      takeLine();  // so does a lone CR
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  takeLine();

  std::vector<MIMEHeader> headers;
  headers.reserve(fields.size());
  for (const Field& f : fields) headers.push_back({toUtf8(f.name), toUtf8(decodeEncodedWords16(f.value))});
  return headers;
}

std::vector<std::string> MIMEParser::splitMultipart(std::string_view body, std::string_view boundary) {
  std::vector<std::string> parts;
  for (std::string_view piece : multipartPieces(body, boundary)) parts.emplace_back(piece);
  return parts;
}

std::string MIMEParser::decodeEncodedWords(std::string_view text) {
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  return toUtf8(decodeEncodedWords16(toUtf16(text)));
}

}  // namespace velbro
