// Where an extraction worker gets its language-model extractor.
//
// The worker asks once, after it learned its mode. Modes other than "rules"
// get the local model extractor configured from the environment
// (VELBRO_MODEL_URL, VELBRO_MODEL); with none configured the pipeline runs as
// it does without an extractor.
//
// Called on the worker's main thread only.
#pragma once

#include "ExtractionEngine/ExtractionMode.h"
#include "VelbroCore/AIContract.h"

#include <memory>

namespace velbro::worker {

// Null for "rules", and null when no model is configured.
std::shared_ptr<AIFieldExtractor> modelExtractorFromEnvironment(ExtractionMode mode);

}  // namespace velbro::worker
