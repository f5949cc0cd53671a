// Turns one file, or its bytes and name, into a LoadedDocument: detects the
// format, builds the text sections (PDF text layer, e-mail headers, bodies
// and attachments, XML e-invoices, also e-invoices inside PDFs or attached to
// messages), replaces textless PDF pages by OCR, collects warnings (one that
// arises again and again is given once, with its count), computes the
// content hash and measures detection, text extraction and OCR.
//
// A loader holds only its settings; one loader may run any number of loads,
// also at the same time from several threads. load() blocks the calling
// thread (call it from a worker, never the UI thread) and fails only with
// DocumentError.
#pragma once

#include "DocumentKit/LoadedDocument.h"
#include "DocumentKit/MIMEPart.h"
#include "DocumentKit/OCRService.h"
#include "DocumentKit/PDFTextExtractor.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velbro {

class DocumentLoader {
 public:
  DocumentLoader() = default;

  PDFTextExtractor pdf;
  OCRService ocr;
  // False only for the review screens' source preview.
  bool ocrEnabled = true;
  // OCR reads at most this many pages of one document: 5,000 scanned pages
  // sharing one image would keep a worker busy for over half an hour. The
  // rest keep their text-layer sections and are named in a warning.
  std::size_t maxOcrPages = 100;
  // When set, called on the loading thread just before the OCR pass with the
  // number of pages it will recognise (the extraction worker's time budget
  // grows with it).
  std::function<void(std::size_t pages)> ocrStarting;

  // Reads the file as RegularFile::read does (regular files of at most
  // RegularFile::kSizeLimit bytes); the document's name is the display form
  // of the file's name.
  std::shared_ptr<const LoadedDocument> load(const std::filesystem::path& file) const;
  // A name that is not valid UTF-8 is kept with U+FFFD for its bad bytes.
  std::shared_ptr<const LoadedDocument> load(std::string data, const std::string& fileName) const;

 private:
  struct Run;
  // prefix is empty for a PDF file, "attachment:" + name + "#" for an attached PDF.
  void readPdf(Run& run, const SharedBytes& bytes, const std::string& prefix) const;
  void readMessage(Run& run) const;
  // prefix is empty for the message's own parts, "attachment:" + name + "#"
  // (nested as deep as the messages) for the parts of an attached message.
  void readParts(Run& run, const MIMEPart& part, const std::string& prefix) const;
  void readLeaf(Run& run, const MIMEPart& part, const std::string& prefix) const;
  void runOcr(Run& run) const;
};

}  // namespace velbro
