// Reads an e-mail message (an RFC 822 header block and a body, with MIME
// multipart bodies nested inside) into a tree of MIMEPart records, and
// decodes what such a message needs: RFC 2047 encoded words, base64,
// quoted-printable and text in a named charset.
//
// Every operation is lenient and never throws for any input: damaged input
// yields whatever the rules produce (undecodable base64 gives no bytes, an
// unknown charset reads as UTF-8, a multipart without a usable boundary is
// a leaf). The header block ends at the first blank line, CR LF or LF
// alike; a part that opens with a blank line has no headers. Nesting is
// capped at kMaxDepth multipart levels (a deeper part is a leaf) and a
// message at kMaxParts parts (further parts are dropped; their bytes stay in
// the enclosing part's body), so no message can exhaust the stack through
// its structure; all bodies share one copy of the message bytes.
//
// Byte strings are std::string, except part bodies (SharedBytes). Header
// text is UTF-8; decoded body text is UTF-16, the unit of document text.
//
// All functions are pure and may run on any thread at the same time; the
// encoded-word pattern is compiled once and then only read.
#pragma once

#include "DocumentKit/MIMEPart.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class MIMEParser {
 public:
  // A part below this many multipart levels is not split: it is a leaf.
  static constexpr int kMaxDepth = 32;
  // A whole message holds at most this many parts, the root included.
  static constexpr std::size_t kMaxParts = 1000;

  MIMEParser() = delete;

  // The root part of a message (or of one part's bytes). Every part's body
  // is a slice of `data`; pass a std::string by move to avoid the one copy.
  static MIMEPart parse(SharedBytes data);
  // The header fields of a header block, unfolded and decoded.
  static std::vector<MIMEHeader> parseHeaders(std::string_view block);
  // The parts of a multipart body between "--" + boundary delimiters.
  static std::vector<std::string> splitMultipart(std::string_view body, std::string_view boundary);
  // Replaces RFC 2047 encoded words in UTF-8 text by their decoded text.
  static std::string decodeEncodedWords(std::string_view text);
  static std::string decodeBase64(std::string_view bytes);
  static std::string decodeQuotedPrintable(std::string_view bytes);
  // Bytes as text in a charset (case-insensitive name; none means UTF-8).
  // Bytes invalid in that charset are read as UTF-8 with U+FFFD for every
  // invalid sequence.
  static std::u16string decodeText(std::string_view bytes, const std::optional<std::string>& charset);
};

}  // namespace velbro
