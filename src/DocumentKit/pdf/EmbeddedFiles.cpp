// The embedded-files walk behind PDFAttachments::list, in the PDF module.
#include "DocumentKit/pdf/EmbeddedFiles.h"
#include "DocumentKit/pdf/RecognitionLayer.h"

#include "VelbroCore/Text.h"

// Use qpdf's std::shared_ptr interfaces only, without its transition warnings.
#define POINTERHOLDER_TRANSITION 4

#include "DocumentKit/pdf/QuietQPDF.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <stdexcept>

namespace velbro::pdfmodule {

namespace {

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F and 0x80-0xA0.
// 0 marks the codes the encoding leaves undefined.
constexpr std::array<char16_t, 8> kDoc18 = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char16_t, 33> kDoc80 = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// A PDF text string: UTF-16 after a byte-order mark, else PDFDocEncoding.
// Only UTF-16 can fail (odd length, unpaired surrogate); undefined
// PDFDocEncoding codes become U+FFFD so the rest of the name survives.
std::optional<std::string> decodeTextString(const std::string& raw) {
  std::u16string text;
  const bool big = raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF';
  const bool little = raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE';
  if (big || little) {
    if (raw.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 2; i < raw.size(); i += 2) {
      const auto hi = static_cast<unsigned char>(raw[big ? i : i + 1]);
      const auto lo = static_cast<unsigned char>(raw[big ? i + 1 : i]);
      text.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool high = text[i] >= 0xD800 && text[i] < 0xDC00, low = text[i] >= 0xDC00 && text[i] < 0xE000;
      if (low) return std::nullopt;
      if (high && !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)) return std::nullopt;
      if (high) ++i;
    }
    return toUtf8(text);
  }
  for (char byte : raw) {
    const auto b = static_cast<unsigned char>(byte);
    char16_t c = b;
    if (b >= 0x18 && b <= 0x1F) c = kDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) c = kDoc80[b - 0x80];
    if (b == 0x7F || b == 0xAD || c == 0) c = 0xFFFD;
    text.push_back(c);
  }
  return toUtf8(text);
}

// Collects a stream's decoded bytes and gives up, by throwing, as soon as
// they pass the file's cap or the document's remaining budget, so an
// oversized file is never decoded in full.
class CappedSink : public Pipeline {
 public:
  explicit CappedSink(std::size_t budget) : Pipeline("capped sink", nullptr), budget_(budget) {}
  void write(unsigned char const* data, size_t length) override {
    decoded_ += length;
    overBudget_ = decoded_ > budget_;
    if (overBudget_ || data_.size() + length > PDFAttachments::kMaxFileSize) {
      throw std::length_error("embedded file exceeds its size limit");
    }
    data_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}

  std::string& data() { return data_; }
  std::size_t decoded() const { return std::min(decoded_, budget_); }
  bool overBudget() const { return overBudget_; }

 private:
  std::string data_;
  bool overBudget_ = false;
  std::size_t budget_;
  std::size_t decoded_ = 0;
};

class Walk {
 public:
  EmbeddedFileList list;

  void collect(QPDFObjectHandle node, int depth) {
    if (depth > PDFAttachments::kMaxDepth) return;
    // A node reached twice is a loop (or a shared kid); walking it again
    // would repeat its files, and a node listing itself twice as a kid would
    // double the work at every level.
    if (node.isIndirect() && !visited_.insert(node.getObjGen()).second) return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (int i = 0; i < kids.getArrayNItems(); ++i) {
        try {
          QPDFObjectHandle kid = kids.getArrayItem(i);
          if (kid.isDictionary()) collect(kid, depth + 1);
        } catch (const std::exception&) {
          // A damaged kid is skipped; its siblings are still read.
        }
      }
    }
    QPDFObjectHandle names = node.getKey("/Names");
    if (!names.isArray()) return;
    // (key, value) pairs; a last key without its value is ignored.
    for (int k = 0; 2 * k + 1 < names.getArrayNItems(); ++k) {
      try {
        QPDFObjectHandle spec = names.getArrayItem(2 * k + 1);
        // One filespec listed a hundred thousand times was decoded,
        // sniffed and warned about as often.
        if (spec.isIndirect() && !specs_.insert(spec.getObjGen()).second) continue;
        add(spec);
      } catch (const std::exception&) {
        // A damaged entry is skipped on its own.
      }
    }
  }

 private:
  void add(QPDFObjectHandle spec) {
    if (!spec.isDictionary()) return;
    QPDFObjectHandle ef = spec.getKey("/EF");
    if (!ef.isDictionary()) return;
    QPDFObjectHandle stream = ef.getKey("/UF");
    if (!stream.isStream()) stream = ef.getKey("/F");
    if (!stream.isStream()) return;
    // Streams are always indirect; the same bytes under a second
    // filespec add nothing but work.
    if (!streams_.insert(stream.getObjGen()).second) return;
    std::string fileName = name(spec).value_or("attachment.xml");
    std::optional<std::string> data = read(stream, fileName);
    if (!data) return;
    list.files.push_back(EmbeddedFile{std::move(fileName), std::move(*data)});
  }

  // The decoded data; nothing when it cannot be decoded, stays encoded
  // (JPEG and JPEG 2000 are never decoded here; nor are the other image
  // filters) or passes the size limits.
  std::optional<std::string> read(QPDFObjectHandle stream, const std::string& fileName) {
    CappedSink sink(PDFAttachments::kMaxDecodedTotal - decoded_);
    bool filtered = false;
    bool ok = false;
    try {
      ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
    } catch (const std::exception&) {
      ok = false;
    }
    decoded_ += sink.decoded();
    if (sink.overBudget()) list.overBudget.push_back(fileName);
    if (!ok || !filtered) return std::nullopt;
    return std::move(sink.data());
  }

  static std::optional<std::string> name(QPDFObjectHandle spec) {
    for (const char* key : {"/UF", "/F"}) {
      QPDFObjectHandle value = spec.getKey(key);
      if (!value.isString()) continue;
      if (std::optional<std::string> decoded = decodeTextString(value.getStringValue())) return decoded;
    }
    return std::nullopt;
  }

  std::set<QPDFObjGen> visited_;
  std::set<QPDFObjGen> specs_;
  std::set<QPDFObjGen> streams_;
  std::size_t decoded_ = 0;  // bytes decoded so far, files kept or not
};

}  // namespace

EmbeddedFileList embeddedFiles(std::string_view pdf) {
  Walk walk;
  try {
    QPDF document;
    openQuietly(document, pdf, "embedded files");
    QPDFObjectHandle names = document.getRoot().getKey("/Names");
    if (!names.isDictionary()) return {};
    QPDFObjectHandle tree = names.getKey("/EmbeddedFiles");
    if (!tree.isDictionary()) return {};
    walk.collect(tree, 0);
  } catch (const std::exception&) {
    // The document cannot be read (further): keep what was found before.
  }
  return std::move(walk.list);
}

}  // namespace velbro::pdfmodule

extern "C" __attribute__((visibility("default"))) const velbro::pdfmodule::FilesFunctions* velbro_pdf_files_2() {
  static const velbro::pdfmodule::FilesFunctions functions{.list = velbro::pdfmodule::embeddedFiles,
                                                           .recognitionLayerPages =
                                                               velbro::pdfmodule::recognitionLayerPages};
  return &functions;
}
