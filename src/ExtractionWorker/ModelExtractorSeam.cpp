/*
 * Picks the worker's model extractor: none in rules mode, otherwise the local one from the
 * environment.
 */
#include "ExtractionWorker/ModelExtractorSeam.h"

#include "AIEngine/LocalModelExtractor.h"

namespace velbro::worker {

std::shared_ptr<AIFieldExtractor> modelExtractorFromEnvironment(ExtractionMode mode) {
  if (mode == ExtractionMode::rules) return nullptr;
  return makeLocalModelExtractorFromEnvironment();
}

}  // namespace velbro::worker
