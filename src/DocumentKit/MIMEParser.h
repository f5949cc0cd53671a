// Reads an e-mail message (an RFC 822 header block and a body, with MIME
// multipart bodies nested inside) into a tree of MIMEPart records, and
// decodes what such a message needs: RFC 2047 encoded words, base64,
// quoted-printable and text in a named charset.
//
// Every operation is lenient and never throws for any input: damaged input
// yields whatever the rules produce (undecodable base64 gives no bytes, an
// unknown charset reads as UTF-8, a multipart without a usable boundary is
// a leaf). Lines end in CR LF, LF or a lone CR alike, in header blocks and
// at boundaries; the header block ends at the first blank line, and a part
// that opens with a blank line has no headers. An attached message
// (message/rfc822) is read as a message: its root is the part's one child.
// Nesting is capped at kMaxDepth levels of multiparts and attached messages
// (a deeper part is a leaf) and a message at kMaxParts parts (further parts
// are dropped; their bytes stay in the enclosing part's body), so no message
// can exhaust the stack through its structure; parse() reports what the caps
// left unread. All bodies share one copy of the message bytes, except the
// bodies of attached messages sent in base64 or quoted-printable, which are
// decoded into copies of at most kDecodeFactor times the message's size.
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

  // Attached messages decode at most this many times the message's size.
  static constexpr std::size_t kDecodeFactor = 4;

  // What the caps left unread in one parse.
  struct Unread {
    // A multipart or attached message was kept as a leaf: it lay below
    // kMaxDepth levels, or decoding it would pass the decoding bound.
    bool nestingCapped = false;
    // Parts beyond kMaxParts were dropped.
    bool partsCapped = false;
  };

  MIMEParser() = delete;

  // The root part of a message (or of one part's bytes). Every part's body
  // is a slice of `data`; pass a std::string by move to avoid the one copy.
  // When `unread` is given it receives what the caps left unread.
  static MIMEPart parse(SharedBytes data, Unread* unread = nullptr);
  // The header fields of a header block, unfolded and decoded.
  static std::vector<MIMEHeader> parseHeaders(std::string_view block);
  // The parts of a multipart body between "--" + boundary delimiters.
  static std::vector<std::string> splitMultipart(std::string_view body, std::string_view boundary);
  // Replaces RFC 2047 encoded words in UTF-8 text by their decoded text.
  static std::string decodeEncodedWords(std::string_view text);
  static std::string decodeBase64(std::string_view bytes);
  static std::string decodeQuotedPrintable(std::string_view bytes);
  // "%C5%9E" escapes of an RFC 2231 parameter to their bytes; any other
  // "%" stands as it is.
  static std::string decodePercentEscapes(std::string_view bytes);
  // Bytes as text in a charset (case-insensitive name; none means UTF-8).
  // Bytes invalid in that charset are read as UTF-8 with U+FFFD for every
  // invalid sequence.
  static std::u16string decodeText(std::string_view bytes, const std::optional<std::string>& charset);
};

}  // namespace velbro
