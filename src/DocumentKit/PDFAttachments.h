// Lists the files embedded in a PDF through the embedded-files name tree of
// its catalog, as (name, bytes) pairs in the order the tree is walked: a
// node's kids (depth first, in order) before its own names. Files attached to
// page annotations are not looked at.
//
// Bytes that do not open as a PDF, or a PDF without the tree, give an empty
// list, and every damaged entry (no file stream, data that cannot be decoded
// or is image-encoded, too large) is skipped alone. Each filespec
// and each file stream is read once, however often the tree lists it. Only
// the files left unread because the document's decoding budget ran out are
// reported, by name, so that the caller can say what it did not look at.
//
// files() is a pure function: each call opens its own document, so calls may
// run on any thread at the same time. Without the files module (PDFModule.h)
// the list is empty and says why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct EmbeddedFile {
  std::string name;  // UTF-8; "attachment.xml" when the file spec names none
  std::string data;  // the file's bytes, its stream filters applied

  friend bool operator==(const EmbeddedFile&, const EmbeddedFile&) = default;
};

struct EmbeddedFileList {
  std::vector<EmbeddedFile> files;
  // Names of the files skipped because kMaxDecodedTotal was used up, in tree order.
  std::vector<std::string> overBudget;
  // Why none could be looked at: the files module did not load. Empty else.
  std::string unread;
};

class PDFAttachments {
 public:
  // A file that decodes to more is skipped; a few kilobytes of deflated
  // zeros would otherwise expand to gigabytes. E-invoices are far smaller.
  static constexpr std::size_t kMaxFileSize = std::size_t{64} << 20;
  // Decoding stops for good after this many bytes per document, files kept
  // or not: one small stream listed a thousand times would otherwise cost
  // a thousand full decodes.
  static constexpr std::size_t kMaxDecodedTotal = 4 * kMaxFileSize;
  // Nodes deeper than this are not read: depths 0 to 15, sixteen levels.
  static constexpr int kMaxDepth = 15;

  static EmbeddedFileList list(std::string_view pdf);
  static std::vector<EmbeddedFile> files(std::string_view pdf) { return list(pdf).files; }
  // 1-based numbers of the pages whose text is mostly drawn invisible
  // (render mode 3 or 7) over a picture: a scanner's recognition laid over
  // the scan, as searchable PDFs carry it.
  static std::vector<int> recognitionLayerPages(std::string_view pdf);
};

}  // namespace velbro
