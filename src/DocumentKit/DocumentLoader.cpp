#include "DocumentKit/DocumentLoader.h"

#include "DocumentKit/DocumentDetector.h"
#include "DocumentKit/DocumentError.h"
#include "DocumentKit/EInvoiceError.h"
#include "DocumentKit/EInvoiceParser.h"
#include "DocumentKit/EInvoiceSource.h"
#include "DocumentKit/HTMLText.h"
#include "DocumentKit/MIMEParser.h"
#include "DocumentKit/PDFAttachments.h"
#include "DocumentKit/RegularFile.h"
#include "DocumentKit/XmlDocument.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

namespace velbro {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CR LF and a lone CR (the line end of old mail programs) become LF.
std::u16string withLfLineEnds(std::u16string text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i] == u'\r' ? u'\n' : text[i]);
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

// A warning met again and again (one broken entry listed many times) is
// given once, where it first arose, with the number of times.
std::vector<std::string> withRepeatsCounted(std::vector<std::string> warnings) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const std::string& w : warnings) ++counts[w];
  if (counts.size() == warnings.size()) return warnings;
  std::vector<std::string> out;
  for (std::string& w : warnings) {
    auto it = counts.find(w);
    if (it == counts.end()) continue;
    const std::size_t n = it->second;
    counts.erase(it);
    out.push_back(n > 1 ? w + " (" + std::to_string(n) + " times)" : std::move(w));
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// State of one load; nothing survives from one load to the next.
struct DocumentLoader::Run {
  // The file's bytes, held once: message parts are slices of this buffer.
  SharedBytes data;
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
  LoadedDocument::RecognitionLayers recognitionLayers;
  int bodySections = 0;
  std::set<std::string> paperPrefixes;

  // The prefix of an attached paper's sections, one no other paper has: of
  // two attachments of one name ("download.pdf" twice) the second is named
  // as a file manager names a copy ("download (2).pdf"), so that each page
  // keeps its own section and the two papers are not read as one.
  std::string paperPrefix(const std::string& under, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
    std::string prefix = under + name + "#";
    for (int n = 2; !paperPrefixes.insert(prefix).second; ++n) {
      prefix = under + stem + " (" + std::to_string(n) + ")" + extension + "#";
    }
    return prefix;
  }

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
    for (const std::string& path : invoice.overlong) {
      warnings.push_back("e-invoice " + sectionID + ": the value at " + path + " is longer than " +
                         std::to_string(XmlDocument::kMaxValueCharacters) + " characters and was not read");
    }
    EInvoice::RenderedSection rendered = invoice.section(sectionID);
    sections.push_back(rendered.section);
    eInvoice = std::make_shared<const EInvoiceSource>(
        EInvoiceSource{std::move(invoice), sectionID, std::move(rendered.ranges)});
  }
};

std::shared_ptr<const LoadedDocument> DocumentLoader::load(const std::filesystem::path& file) const {
  return load(RegularFile::read(file), RegularFile::displayName(file));
}

std::shared_ptr<const LoadedDocument> DocumentLoader::load(std::string data, const std::string& name) const {
  if (data.empty()) throw DocumentError::empty();
  // Names end up in results and section ids, which must be valid UTF-8.
  const std::string fileName = toUtf8(toUtf16(name));

  const auto detectionStart = Clock::now();
  const DocumentFormat format = DocumentDetector::detect(data, fileName);
  const double detectionMs = millisecondsSince(detectionStart);

  const auto extractionStart = Clock::now();
  Run run;
  run.data = SharedBytes(std::move(data));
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

  DocumentText text{format, std::move(run.sections), withRepeatsCounted(std::move(run.warnings))};
  return std::make_shared<const LoadedDocument>(fileName, format, std::move(text), std::move(run.ocrPages),
                                                std::move(hash), detectionMs, textExtractionMs, ocrMs,
                                                std::move(run.pages), std::move(run.eInvoice),
                                                std::move(run.recognitionLayers));
}

void DocumentLoader::readMessage(Run& run) const {
  MIMEParser::Unread unread;
  const MIMEPart top = MIMEParser::parse(run.data, &unread);
  if (auto from = top.header("From")) {
    run.sections.push_back({"header:from", std::nullopt, toUtf16(*from), TextOrigin::mime, {}});
  }
  if (auto subject = top.header("Subject")) {
    run.sections.push_back({"header:subject", std::nullopt, toUtf16(*subject), TextOrigin::mime, {}});
  }

  readParts(run, top, "");

  // Only text may stand in for a body: a message that is one image or other
  // binary part would otherwise show its bytes as the mail's text. A
  // multipart whose parts cannot be split is the raw text of those parts.
  const std::string topType = top.contentType();
  const bool textual = topType.rfind("text/", 0) == 0 || topType.rfind("multipart/", 0) == 0;
  if (run.bodySections == 0 && !top.body.empty() && top.children.empty() && textual) {
    // Line ends are made LF here as for every other body, so the rules see lines.
    run.sections.push_back(
        {"body:text/plain", std::nullopt, withLfLineEnds(top.decodedText()), TextOrigin::mime, {}});
  }
  if (topType.rfind("multipart/", 0) == 0 && top.children.empty()) {
    run.warnings.push_back("multipart message without parsable parts");
  }
  if (unread.nestingCapped) {
    run.warnings.push_back("message nested more than " + std::to_string(MIMEParser::kMaxDepth) +
                           " levels deep; the deeper parts were not read");
  }
  if (unread.partsCapped) {
    run.warnings.push_back("message has more than " + std::to_string(MIMEParser::kMaxParts) +
                           " parts; the rest were not read");
  }
}

// The leaves in message order. Those of an attached message get section ids
// under "attachment:" + its name + "#", so they name the message they came
// from. Recursion is bounded by the parser's depth cap.
void DocumentLoader::readParts(Run& run, const MIMEPart& part, const std::string& prefix) const {
  if (part.children.empty()) {
    readLeaf(run, part, prefix);
    return;
  }
  const std::string inner =
      part.isAttachedMessage() ? prefix + "attachment:" + part.fileName().value_or("message.eml") + "#" : prefix;
  for (const MIMEPart& child : part.children) readParts(run, child, inner);
}

void DocumentLoader::readLeaf(Run& run, const MIMEPart& part, const std::string& prefix) const {
  const std::string type = part.contentType();
  const std::optional<std::string> name = part.fileName();
  const std::string lowerName = name ? lowerCase(std::string_view(*name)) : std::string();
  if (type == "text/plain" || type == "text/html") {
    std::u16string body = part.decodedText();
    body = type == "text/html" ? HTMLText::toText(body) : withLfLineEnds(std::move(body));
    std::string id = prefix + "body:" + type;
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
    const std::string paper = run.paperPrefix(prefix + "attachment:", name.value_or("attachment.pdf"));
    readPdf(run, SharedBytes(part.decodedBody()), paper);
  } else if (endsWith(type, "/xml") || endsWith(lowerName, ".xml")) {
    run.adoptEInvoice(part.decodedBody(), prefix + "attachment:" + name.value_or("invoice.xml"));
  }
}

void DocumentLoader::readPdf(Run& run, const SharedBytes& bytes, const std::string& prefix) const {
  // Embedded files are looked for unless the opened document names none:
  // the library that lists them costs a process as much again to load.
  bool mayEmbed = true;
  try {
    PDFTextExtractor::Output output = pdf.extract(bytes, prefix);
    mayEmbed = !output.document || output.document->hasEmbeddedFiles();
    for (TextSection& section : output.sections) {
      const int index = section.page.value_or(1) - 1;
      if (std::binary_search(output.recognitionLayerPages.begin(), output.recognitionLayerPages.end(), index + 1)) {
        run.recognitionLayers[section.id] = section.text;
      }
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
  if (!mayEmbed) return;
  const EmbeddedFileList embedded = PDFAttachments::list(bytes);
  if (!embedded.unread.empty()) run.warnings.push_back(embedded.unread);
  for (const EmbeddedFile& file : embedded.files) run.adoptEInvoice(file.data, idPrefix + file.name);
  if (!embedded.overBudget.empty()) {
    // An e-invoice among them would otherwise be lost without a word.
    constexpr std::size_t kNamed = 10;
    std::string names;
    for (std::size_t i = 0; i < embedded.overBudget.size() && i < kNamed; ++i) {
      names += (i > 0 ? ", " : "") + idPrefix + embedded.overBudget[i];
    }
    if (embedded.overBudget.size() > kNamed) {
      names += " and " + std::to_string(embedded.overBudget.size() - kNamed) + " more";
    }
    run.warnings.push_back("embedded files not read, decoding limit reached: " + names);
  }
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
