#include "ExtractionWorker/WorkerServer.h"

#include "DocumentKit/DocumentDetector.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/TemplateJSON.h"
#include "ExtractionWorker/ModelExtractorSeam.h"
#include "ExtractionWorker/WorkerProtocol.h"
#include "VelbroCore/ResultJSON.h"

#include <nlohmann/json.hpp>
#include <poppler-document.h>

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

ExtractionPipeline configuredPipeline(const std::string& payload) {
  const nlohmann::json config = nlohmann::json::parse(payload);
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

}  // namespace

int pdfPageCount(std::string_view bytes) {
  if (bytes.empty()) return 0;
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX))));
  return document ? std::max(0, document->pages()) : 0;
}

int serveExtractionRequests(int fd) {
  FrameReader reader;
  ExtractionPipeline pipeline;
  try {
    const auto config = receiveFrame(fd, reader);
    if (!config) return 0;
    if (config->kind != FrameKind::configure) return kExitBadConfiguration;
    pipeline = configuredPipeline(config->payload);
  } catch (const std::exception&) {
    return kExitBadConfiguration;
  }
  pipeline.loader.ocrStarting = [fd](std::size_t pages) { sendFrame(fd, FrameKind::ocrPages, std::to_string(pages)); };
  if (!sendFrame(fd, FrameKind::hello, pipeline.aiAvailability().description())) return 0;

  for (;;) {
    std::optional<Frame> request;
    try {
      request = receiveFrame(fd, reader);
    } catch (const std::exception&) {
      return kExitBadConfiguration;
    }
    if (!request) return 0;
    const std::size_t nul = request->payload.find('\0');
    if (request->kind != FrameKind::document || nul == std::string::npos) return kExitBadConfiguration;
    const std::filesystem::path file = request->payload.substr(0, nul);
    const std::string documentID = request->payload.substr(nul + 1);

    {
      const std::string bytes = readBytes(file);
      const DocumentFormat format = DocumentDetector::detect(bytes, file.filename().string());
      const int pages = format == DocumentFormat::pdf ? pdfPageCount(bytes) : 0;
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
