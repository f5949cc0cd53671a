#include "ExtractionWorker/ModelExtractorSeam.h"

namespace velbro::worker {

std::shared_ptr<AIFieldExtractor> modelExtractorFromEnvironment(ExtractionMode mode) {
  if (mode == ExtractionMode::rules) return nullptr;
  // No model extractor exists in this build yet.
  return nullptr;
}

}  // namespace velbro::worker
