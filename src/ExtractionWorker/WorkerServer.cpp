#include "ExtractionWorker/WorkerServer.h"

#include "DocumentKit/DocumentDetector.h"
#include "DocumentKit/PDFDocument.h"
#include "ExtractionWorker/DocumentViewing.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/TemplateJSON.h"
#include "ExtractionWorker/ModelExtractorSeam.h"
#include "ExtractionWorker/WorkerProtocol.h"
#include "VelbroCore/ResultJSON.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace velbro::worker {
namespace {

std::string readBytes(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ExtractionPipeline configuredPipeline(const nlohmann::json& config) {
  const auto mode = extractionModeFromRaw(config.at("mode").get<std::string>());
  if (!mode) throw std::runtime_error("unknown extraction mode");
  std::vector<TemplateDefinition> templates;
  for (const nlohmann::json& text : config.at("templates")) templates.push_back(decodeTemplate(text.get<std::string>()));
  ExtractionPipeline pipeline{.mode = *mode, .templates = TemplateRegistry::with(std::move(templates))};
  pipeline.ai = modelExtractorFromEnvironment(*mode);
  return pipeline;
}

// What the pool shows when even the result cannot be written (a text that
// is not UTF-8, say): the document failed, the worker did not.
DocumentResult unprocessable(const DocumentResult& result) {
  DocumentResult failed{.documentID = result.documentID, .format = result.format,
                        .fields = {}, .processingError = "unreadable: document could not be processed",
                        .timings = result.timings, .ai = result.ai};
  for (const FieldKey field : kAllFieldKeys) failed.fields.push_back(FieldResult::missing(field));
  return failed;
}

// A one-page text PDF; poppler rebuilds its missing cross-reference table.
std::string smallInvoicePdf() {
  std::string content = "BT /F1 11 Tf 14 TL 50 800 Td";
  for (const char* line : {"Warm Up GmbH", "Invoice Number: W-1", "Invoice Date: 01.02.2025", "Due Date: 03.03.2025",
                           "Subtotal: 10,00 EUR", "VAT 19%: 1,90 EUR", "Total: 11,90 EUR",
                           "IBAN: DE89 3704 0044 0532 0130 00"}) {
    content += std::string(" (") + line + ") '";
  }
  content += " ET";
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
         "/Contents 5 0 R >> endobj\n"
         "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
         "5 0 obj << /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

// Label and template patterns are compiled, the PDF module is loaded and
// poppler sets up its fonts on first use; a worker started ahead of time
// does that before it says hello, so that it serves its first document as
// fast as its hundredth.
// It runs the rules alone: a made-up document is no reason to call the
// model, and only the rules have patterns to compile.
void warmUp(ExtractionPipeline pipeline) {
  pipeline.mode = ExtractionMode::rules;
  pipeline.ai = nullptr;
  try {
    pipeline.extract(pipeline.loader.load(smallInvoicePdf(), "warm-up.pdf"), "warm-up");
  } catch (const std::exception&) {
    // Only a head start: the first document compiles what is missing.
  }
}

}  // namespace

int serveExtractionRequests(int fd) {
  FrameReader reader;
  OpenPdfs pdfs;
  ExtractionPipeline pipeline;
  bool aheadOfTime = false;
  try {
    const auto frame = receiveFrame(fd, reader);
    if (!frame) return 0;
    if (frame->kind != FrameKind::configure) return kExitBadConfiguration;
    const nlohmann::json config = nlohmann::json::parse(frame->payload);
    pipeline = configuredPipeline(config);
    aheadOfTime = config.value("warmUp", false);
  } catch (const std::exception&) {
    return kExitBadConfiguration;
  }
  if (aheadOfTime) warmUp(pipeline);
  pipeline.loader.ocrStarting = [fd](std::size_t pages) { sendFrame(fd, FrameKind::ocrPages, std::to_string(pages)); };
  if (!sendFrame(fd, FrameKind::hello, pipeline.aiAvailability().description())) return 0;

  for (;;) {
    std::optional<Frame> request;
    try {
      request = receiveFrame(fd, reader);
    } catch (const std::exception&) {
      return kExitBadConfiguration;
    }
    if (!request || !sendFrame(fd, FrameKind::accepted, {})) return 0;
    if (request->kind == FrameKind::load || request->kind == FrameKind::pages || request->kind == FrameKind::render) {
      try {
        if (!answerViewRequest(fd, *request, pdfs)) return 0;
      } catch (const std::runtime_error&) {
        return kExitBadConfiguration;
      }
      continue;
    }
    const std::size_t nul = request->payload.find('\0');
    if (request->kind != FrameKind::document || nul == std::string::npos) return kExitBadConfiguration;
    const std::filesystem::path file = request->payload.substr(0, nul);
    const std::string documentID = request->payload.substr(nul + 1);

    {
      const std::string bytes = readBytes(file);
      const DocumentFormat format = DocumentDetector::detect(bytes, file.filename().string());
      const int pages = format == DocumentFormat::pdf ? PDFDocument::countPages(bytes) : 0;
      if (!sendFrame(fd, FrameKind::started, std::string(rawValue(format)) + " " + std::to_string(pages))) return 0;
    }
    const DocumentResult result = pipeline.process(file, documentID);
    std::string json;
    try {
      json = encodeDocumentResult(result);
    } catch (const ResultJSONError&) {
      json = encodeDocumentResult(unprocessable(result));
    }
    if (!sendFrame(fd, FrameKind::result, json)) return 0;
  }
}

}  // namespace velbro::worker
