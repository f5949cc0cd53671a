// The messages between an extraction worker and its pool, over one stream
// socket: a frame is a 4-byte little-endian payload length, then the payload,
// whose first byte names the kind.
//
//   pool -> worker   configure  once, first: {"mode": "...", "templates": [template JSON texts],
//                               "warmUp": true to compile the patterns before hello}
//                    document   path, a NUL byte, then the document id
//                    load       a view request: the document's text for review (DocumentViewing.h)
//                    pages      a view request: the page geometry and text layer of a PDF
//                    render     a view request: part of a PDF page as a bitmap
//   worker -> pool   hello      once, after configure: the model availability description
//                    accepted   the request was read, before any work on it (no payload)
//                    started    the detected format, a space, the page count (0 when not a PDF)
//                    ocrPages   the number of pages the OCR pass will recognise, in decimal
//                    result     the stored result JSON of the document
//                    loaded     answers load: the text, encoded as DocumentViewing.cpp writes it
//                    pageLayer  answers pages: the pages, encoded likewise
//                    pixels     answers render: width, height, bytes per row, raw 32-bit pixels
//                    refused    answers a view request the document cannot serve: why, as text
//
// Every request gets accepted first, then exactly one answer (result, loaded,
// pageLayer, pixels or refused), after any number of started and ocrPages
// frames. A worker that ends before accepting a request never began it.
//
// Free functions and a small buffer type without shared state; each socket is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velbro::worker {

// Do not change these values: both ends of a pipe must agree on them.
enum class FrameKind : char {
  configure = 'C',
  document = 'D',
  hello = 'H',
  accepted = 'A',
  started = 'S',
  ocrPages = 'O',
  result = 'R',
  load = 'L',
  pages = 'P',
  render = 'G',
  loaded = 'T',
  pageLayer = 'Y',
  pixels = 'X',
  refused = 'F',
};

struct Frame {
  FrameKind kind;
  std::string payload;
};

// A result JSON runs to a few hundred kilobytes at most and a page bitmap to
// 32 MB (the viewers' pixel cap); anything near this is a broken peer, not
// a document.
constexpr std::size_t kMaxFrameBytes = 64u << 20;

// Exit status of a worker that ran out of memory under its ceiling.
constexpr int kExitOutOfMemory = 86;
// Exit status of a worker whose configuration could not be read.
constexpr int kExitBadConfiguration = 87;

std::string encodeFrame(FrameKind kind, std::string_view payload);

// Writes a whole frame; false when the peer is gone. Never raises SIGPIPE.
bool sendFrame(int fd, FrameKind kind, std::string_view payload);

// Accumulates received bytes and cuts them into frames.
class FrameReader {
 public:
  void append(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next complete frame, if any. Throws std::runtime_error for a frame
  // that is empty, too long or of an unknown kind.
  std::optional<Frame> next();

 private:
  std::string buffer_;
};

// Blocks until a whole frame arrived; nothing at end of stream or on an error.
// Throws std::runtime_error for a malformed frame.
std::optional<Frame> receiveFrame(int fd, FrameReader& reader);

}  // namespace velbro::worker
