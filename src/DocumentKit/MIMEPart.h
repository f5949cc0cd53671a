// One part of an e-mail message, as read by MIMEParser: the header fields,
// the body still in its transfer encoding, and, for a multipart body, the
// parts it holds.
//
// A MIMEPart is a plain value that owns its children. Its body is a
// SharedBytes slice: all parts of one message share a single copy of the
// message bytes, which lives as long as any part refers to it. Header names
// and values are UTF-8 text. The lookups below never fail: a missing header
// or parameter is std::nullopt.
//
// File names read from a message (fileName, parameter) are untrusted text
// for display and section ids only; nothing here turns them into paths.
//
// Const member functions may be called from any number of threads at once.
#pragma once

#include "DocumentKit/SharedBytes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct MIMEHeader {
  std::string name;   // trimmed of blanks, not validated
  std::string value;  // unfolded, trimmed of blanks, encoded words decoded

  friend bool operator==(const MIMEHeader&, const MIMEHeader&) = default;
};

struct MIMEPart {
  // In header-block order; repeated names stay separate entries.
  std::vector<MIMEHeader> headers;
  // The bytes after the header block. A multipart part keeps its whole
  // multipart body here as well as in children.
  SharedBytes body;
  // The parts of a multipart part with a boundary whose body yields at
  // least one part; for an attached message (isAttachedMessage) its root
  // part, when it has one; otherwise empty.
  std::vector<MIMEPart> children;

  // The value of the first header whose name equals `name` ignoring case.
  std::optional<std::string> header(std::string_view name) const;
  // The part itself when it has no children, else the leaves of its
  // children depth-first in message order (those of attached messages too). The pointers borrow from this
  // part and stay valid while it lives unchanged.
  std::vector<const MIMEPart*> leaves() const;
  // The lower-cased media type of "Content-Type"; "text/plain" by default.
  std::string contentType() const;
  // A named parameter of a named header ("charset" of "Content-Type"),
  // unquoted. RFC 2231 extended parameters ("name*") are not read.
  std::optional<std::string> parameter(std::string_view name, std::string_view headerName) const;
  // The same parameter in its RFC 2231 form ("name*", "name*0*", ...),
  // its pieces joined and decoded from their charset.
  std::optional<std::string> extendedParameter(std::string_view name, std::string_view headerName) const;
  // "filename" of "Content-Disposition", else "name" of "Content-Type",
  // in either form, with encoded words decoded.
  std::optional<std::string> fileName() const;
  // A whole message attached as a part ("message/rfc822").
  bool isAttachedMessage() const;
  // Content-Transfer-Encoding is base64 or quoted-printable, which
  // decodedBody() removes.
  bool hasTransferEncoding() const;
  // The body with its Content-Transfer-Encoding (base64, quoted-printable)
  // removed; any other encoding leaves it unchanged.
  std::string decodedBody() const;
  // decodedBody() as text in the part's charset.
  std::u16string decodedText() const;
};

}  // namespace velbro
