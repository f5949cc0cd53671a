// Where an extraction worker gets its language-model extractor.
//
// The worker asks once, after it learned its mode. Modes other than "rules"
// will get the model extractor configured from the environment here; until
// one is built, every mode gets none, and the pipeline then runs as it does
// without an extractor (availability "unavailable(no_ai_provider)").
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
