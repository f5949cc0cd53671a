#include "DocumentKit/DocumentLoader.h"

#include "DocumentKit/DocumentDetector.h"
#include "DocumentKit/DocumentError.h"
#include "DocumentKit/EInvoiceError.h"
#include "DocumentKit/EInvoiceParser.h"
#include "DocumentKit/EInvoiceSource.h"
#include "DocumentKit/HTMLText.h"
#include "DocumentKit/MIMEParser.h"
#include "DocumentKit/PDFAttachments.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace velbro {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::u16string withoutCarriageReturns(std::u16string text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool hasVisibleCharacter(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
  }
  return false;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// State of one load; nothing survives from one load to the next.
struct DocumentLoader::Run {
  std::string data;
  std::string fileName;
  std::vector<TextSection> sections;
  std::vector<std::string> warnings;
  LoadedDocument::Pages pages;
  std::shared_ptr<const EInvoiceSource> eInvoice;
  struct PageToRecognise {
    std::shared_ptr<const PDFPage> page;
    std::string sectionID;
    int pageNumber = 0;
  };
  std::vector<PageToRecognise> pagesToRecognise;
  std::vector<std::string> ocrPages;
  int bodySections = 0;

  void adoptEInvoice(std::string_view bytes, const std::string& sectionID) {
    if (!EInvoiceParser::looksLikeEInvoice(bytes)) return;
    EInvoice invoice;
    try {
      invoice = EInvoiceParser::parse(bytes);
    } catch (const EInvoiceError& error) {
      warnings.push_back("e-invoice " + sectionID + " could not be read: " + error.what());
      return;
    }
    if (eInvoice) {
      warnings.push_back("more than one e-invoice; using the first");
      return;
    }
    EInvoice::RenderedSection rendered = invoice.section(sectionID);
    sections.push_back(rendered.section);
    eInvoice = std::make_shared<const EInvoiceSource>(
        EInvoiceSource{std::move(invoice), sectionID, std::move(rendered.ranges)});
  }
};

std::shared_ptr<const LoadedDocument> DocumentLoader::load(const std::filesystem::path& file) const {
  // The system's own error is not passed on: the description text is fixed.
  // Checked before opening: opening a FIFO would block until a writer comes.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw DocumentError::unreadable("file could not be read");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DocumentError::unreadable("file could not be read");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw DocumentError::unreadable("file could not be read");
  return load(std::move(data), file.filename().string());
}

std::shared_ptr<const LoadedDocument> DocumentLoader::load(std::string data, const std::string& fileName) const {
  if (data.empty()) throw DocumentError::empty();

  const auto detectionStart = Clock::now();
  const DocumentFormat format = DocumentDetector::detect(data, fileName);
  const double detectionMs = millisecondsSince(detectionStart);

  const auto extractionStart = Clock::now();
  Run run;
  run.data = std::move(data);
  run.fileName = fileName;
  switch (format) {
    case DocumentFormat::text:
    case DocumentFormat::unknown: throw DocumentError::unsupportedFormat();
    case DocumentFormat::pdf: readPdf(run, run.data, ""); break;
    case DocumentFormat::eml: readMessage(run); break;
    case DocumentFormat::xml:
      run.adoptEInvoice(run.data, "xml:" + fileName);
      if (!run.eInvoice) throw DocumentError::unsupportedFormat();
      break;
  }
  const double textExtractionMs = millisecondsSince(extractionStart);

  const auto ocrStart = Clock::now();
  runOcr(run);
  const double ocrMs = millisecondsSince(ocrStart);

  bool visible = false;
  for (const TextSection& s : run.sections) visible = visible || hasVisibleCharacter(s.text);
  if (!visible) throw DocumentError::empty();

  std::u16string hashed;
  bool first = true;
  for (const TextSection& s : run.sections) {
    if (s.id.rfind("header:", 0) == 0) continue;
    if (!first) hashed.push_back(u'\n');
    hashed += s.text;
    first = false;
  }
  std::string hash = LoadedDocument::contentHashOf(hashed);

  DocumentText text{format, std::move(run.sections), std::move(run.warnings)};
  return std::make_shared<const LoadedDocument>(fileName, format, std::move(text), std::move(run.ocrPages),
                                                std::move(hash), detectionMs, textExtractionMs, ocrMs,
                                                std::move(run.pages), std::move(run.eInvoice));
}

void DocumentLoader::readMessage(Run& run) const {
  const MIMEPart top = MIMEParser::parse(SharedBytes(run.data));
  if (auto from = top.header("From")) {
    run.sections.push_back({"header:from", std::nullopt, toUtf16(*from), TextOrigin::mime, {}});
  }
  if (auto subject = top.header("Subject")) {
    run.sections.push_back({"header:subject", std::nullopt, toUtf16(*subject), TextOrigin::mime, {}});
  }

  for (const MIMEPart* part : top.leaves()) {
    const std::string type = part->contentType();
    const std::optional<std::string> name = part->fileName();
    const std::string lowerName = name ? lowerCase(std::string_view(*name)) : std::string();
    if (type == "text/plain" || type == "text/html") {
      std::u16string body = part->decodedText();
      body = type == "text/html" ? HTMLText::toText(body) : withoutCarriageReturns(std::move(body));
      std::string id = "body:" + type;
      if (run.bodySections > 0) {
        for (const TextSection& s : run.sections) {
          if (s.id == id) {
            id += "#" + std::to_string(run.bodySections);
            break;
          }
        }
      }
      run.sections.push_back({id, std::nullopt, std::move(body), TextOrigin::mime, {}});
      ++run.bodySections;
    } else if (type == "application/pdf" || endsWith(lowerName, ".pdf")) {
      const std::string pdfName = name.value_or("attachment.pdf");
      readPdf(run, part->decodedBody(), "attachment:" + pdfName + "#");
    } else if (endsWith(type, "/xml") || endsWith(lowerName, ".xml")) {
      run.adoptEInvoice(part->decodedBody(), "attachment:" + name.value_or("invoice.xml"));
    }
  }

  if (run.bodySections == 0 && !top.body.empty() && top.children.empty()) {
    // Line ends are made LF here as for every other body, so the rules see lines.
    run.sections.push_back(
        {"body:text/plain", std::nullopt, withoutCarriageReturns(top.decodedText()), TextOrigin::mime, {}});
  }
  if (top.contentType().rfind("multipart/", 0) == 0 && top.children.empty()) {
    run.warnings.push_back("multipart message without parsable parts");
  }
}

void DocumentLoader::readPdf(Run& run, std::string_view bytes, const std::string& prefix) const {
  try {
    PDFTextExtractor::Output output = pdf.extract(bytes, prefix);
    for (TextSection& section : output.sections) {
      const int index = section.page.value_or(1) - 1;
      if (auto page = output.document->page(index)) run.pages[section.id] = page;
      run.sections.push_back(std::move(section));
    }
    for (int n : output.pagesNeedingOCR) {
      if (auto page = output.document->page(n - 1)) {
        run.pagesToRecognise.push_back({page, prefix + "page:" + std::to_string(n), n});
      }
    }
  } catch (const DocumentError& error) {
    if (prefix.empty()) throw;
    const std::string name = prefix.substr(std::string_view("attachment:").size(), prefix.size() - 12);
    run.warnings.push_back("attachment " + name + ": " + error.what());
  }
  // A PDF attachment that does not open is still searched for an e-invoice.
  const std::string idPrefix = prefix.empty() ? "attachment:" : prefix;
  for (const EmbeddedFile& file : PDFAttachments::files(bytes)) run.adoptEInvoice(file.data, idPrefix + file.name);
}

void DocumentLoader::runOcr(Run& run) const {
  if (run.pagesToRecognise.empty()) return;
  if (!ocrEnabled) {
    run.warnings.push_back("OCR disabled; " + std::to_string(run.pagesToRecognise.size()) +
                           " page(s) without text layer");
    return;
  }
  const std::size_t skipped =
      run.pagesToRecognise.size() > maxOcrPages ? run.pagesToRecognise.size() - maxOcrPages : 0;
  if (skipped > 0) {
    run.pagesToRecognise.resize(maxOcrPages);
    run.warnings.push_back("OCR limited to " + std::to_string(maxOcrPages) + " pages; " + std::to_string(skipped) +
                           " page(s) skipped");
  }
  if (ocrStarting) ocrStarting(run.pagesToRecognise.size());
  // One page after another: a poppler document must not be rendered from two
  // threads at once, and the process-wide limiter bounds recognition anyway.
  for (const Run::PageToRecognise& item : run.pagesToRecognise) {
    TextSection recognised;
    try {
      recognised = ocr.recognize(item.page->native(), item.sectionID, item.pageNumber);
    } catch (const std::exception& error) {
      run.warnings.push_back("OCR failed for " + item.sectionID + ": " + error.what());
      continue;
    }
    for (TextSection& section : run.sections) {
      if (section.id == item.sectionID) {
        section = std::move(recognised);
        break;
      }
    }
    run.ocrPages.push_back(item.sectionID);
  }
}

}  // namespace velbro
