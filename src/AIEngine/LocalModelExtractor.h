// The language-model extractor of this machine: a local model server that
// speaks the OpenAI-compatible chat API (llama.cpp's server, Ollama), named
// by the environment variables VELBRO_MODEL_URL (base URL on the loopback
// interface, e.g. http://127.0.0.1:8080) and VELBRO_MODEL (model name).
// Velbro ships no model; without both variables it is unavailable.
//
// An extraction selects the document's most telling text (SectionSelector),
// sends one request per chunk, strictly one after another, and returns the
// values proposed per field. An exceeded context window restarts the
// extraction with half the character budget, at most maxContextRetries
// times. Other generation errors become codes in the output's errors; a
// transport failure (refused, reset, timed out, cancelled, oversized) is
// thrown as ModelServerError and nothing is returned.
//
// With VELBRO_DEBUG_AI set (any value) every prompt, document text included,
// is written to standard error before it is sent.
//
// availability() and extract() are safe from any thread at once; each
// request has its own connection. cancel() may be called from any thread.
#pragma once

#include "AIEngine/SectionSelector.h"
#include "VelbroCore/AIContract.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace velbro {

struct LocalModelConfig {
  std::string url;
  std::string model;
  // The probe runs on the application's main thread, so it is kept short.
  std::chrono::milliseconds probeConnectTimeout{300};
  std::chrono::milliseconds probeTimeout{1200};
  std::chrono::milliseconds requestConnectTimeout{2000};
  // A CPU-only model may need minutes for one chunk; a silent server is cut off.
  std::chrono::milliseconds requestTimeout{300000};

  // VELBRO_MODEL_URL and VELBRO_MODEL, both non-empty; otherwise no value.
  static std::optional<LocalModelConfig> fromEnvironment();
};

namespace AIAvailabilityProbe {
// Asked afresh on every call (bounded by the probe timeouts): not configured
// "local_model_not_enabled"; a URL that is not loopback "device_not_eligible"
// (nothing is connected); server unreachable, loading, or the model not
// listed "model_not_ready"; any other answer "unknown".
AIAvailability localModel(const std::optional<LocalModelConfig>& config);
}  // namespace AIAvailabilityProbe

// Thrown by extract() when the model cannot be used; what() is
// "ai_unavailable(" + the availability's description + ")".
class AIEngineError : public std::runtime_error {
 public:
  static AIEngineError unavailable(const std::string& text) { return AIEngineError("ai_unavailable(" + text + ")"); }

 private:
  explicit AIEngineError(const std::string& text) : std::runtime_error(text) {}
};

class LocalModelExtractor : public AIFieldExtractor {
 public:
  explicit LocalModelExtractor(std::optional<LocalModelConfig> config,
                               SectionSelector selector = {.characterBudget = 3000, .maxChunks = 3, .windowLines = 8});

  // Negative counts as 0. Set before the extractor is shared.
  int maxContextRetries = 2;

  AIAvailability availability() const override;
  AIExtractionOutput extract(const std::vector<FieldKey>& fields, const std::vector<TextSection>& sections) override;

  // Ends the running request, and every later one, with ModelServerError
  // (cancelled); for shutting down.
  void cancel();

 private:
  const std::optional<LocalModelConfig> config_;
  const SectionSelector selector_;
  std::atomic<bool> cancelled_{false};
};

// The extractor named by the environment. Without one configured it is
// unavailable with the reason Settings shows, "local_model_not_enabled".
std::shared_ptr<AIFieldExtractor> makeLocalModelExtractorFromEnvironment();

}  // namespace velbro
