/*
 * Connects the extraction contract to a model server on this machine. LocalModelConfig comes from
 * two environment variables, and the availability probe checks that the address is loopback and
 * that the server lists the model. extract() probes again, turns each chunk chosen by
 * SectionSelector into one prompt, posts it through ModelServerClient and reads the reply with
 * ChatProtocol. Proposals are kept per field, together with the index of the chunk that produced
 * them. A context-window overflow discards the output collected so far and starts over with a
 * halved character budget.
 */
#include "AIEngine/LocalModelExtractor.h"

#include "AIEngine/ChatProtocol.h"
#include "AIEngine/ModelServerClient.h"
#include "VelbroCore/SharedLibrary.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velbro {
namespace {

constexpr std::string_view kChatPath = "/v1/chat/completions";
constexpr std::string_view kModelsPath = "/v1/models";

// An unset variable and an empty one both give an empty string, which fromEnvironment treats as
// not configured.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Blank values and the model's words for "nothing" are no proposals.
bool isUsable(const std::string& raw) {
  const std::u16string text = toUtf16(raw);
  if (trimBlanks(text).empty()) return false;
  // Only the exact words null and n/a, after lowering, are rejected; values such as "none" or "-"
  // still pass as proposals.
  const std::string lowered = lowerCase(raw);
  return lowered != "null" && lowered != "n/a";
}

void debugDump(const std::u16string& chunk, const std::string& prompt, std::size_t index, std::size_t count) {
  // The header gives the 1-based chunk position and the chunk's length in graphemes, e.g. "-----
  // prompt 2/3 (2871 chars)".
  const std::string text = "----- prompt " + std::to_string(index + 1) + "/" + std::to_string(count) + " (" +
                           std::to_string(GraphemeIndex(chunk).count()) + " chars)\n" + prompt + "\n";
  // The extraction does not depend on the dump: a failed write is ignored.
  [[maybe_unused]] const std::size_t written = std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed so that the dump appears before the request, which can take minutes.
  std::fflush(stderr);
}

}  // namespace

std::optional<LocalModelConfig> LocalModelConfig::fromEnvironment() {
  LocalModelConfig config;
  config.url = environment("VELBRO_MODEL_URL");
  config.model = environment("VELBRO_MODEL");
  if (config.url.empty() || config.model.empty()) return std::nullopt;
  return config;
}

// The checks run cheapest first: configuration, then the URL with no connection made, then one GET
// of the model list under the short probe limits.
AIAvailability AIAvailabilityProbe::localModel(const std::optional<LocalModelConfig>& config) {
  constexpr const char* kUnreadable = "the server's answer could not be read";
  if (!config) return AIAvailability::unavailable("local_model_not_enabled", "no local model server is set up");
  try {
    if (!ModelServerClient::isLoopbackURL(config->url)) {
      return AIAvailability::unavailable("device_not_eligible", "the configured address is not on this computer");
    }
  } catch (const SharedLibraryError& e) {
    return AIAvailability::unavailable("unknown", e.what());
  }
  HttpResponse response;
  try {
    response = ModelServerClient(config->url).get(kModelsPath, {config->probeConnectTimeout, config->probeTimeout});
  } catch (const ModelServerError& e) {
    // An oversized model list is treated like an unreadable answer; any other transport failure,
    // such as refused or timed out, means the server is not ready.
    if (e.kind() == ModelServerError::Kind::responseTooLarge) return AIAvailability::unavailable("unknown", kUnreadable);
    return AIAvailability::unavailable("model_not_ready", "the server could not be reached");
  }
  // 503: the server is up and still loading its model.
  if (response.status == 503) return AIAvailability::unavailable("model_not_ready", "the server is still loading the model");
  if (response.status != 200) return AIAvailability::unavailable("unknown", kUnreadable);
  const auto ids = ChatProtocol::modelIDs(response.body);
  if (!ids) return AIAvailability::unavailable("unknown", kUnreadable);
  // Ollama lists a model pulled without a tag under its ":latest" name.
  const bool listed = std::any_of(ids->begin(), ids->end(), [&](const std::string& id) {
    // Example: a configured model named mymodel matches a listed "mymodel" or "mymodel:latest",
    // but not "mymodel:7b".
    return id == config->model || id == config->model + ":latest";
  });
  return listed ? AIAvailability::available()
                : AIAvailability::unavailable("model_not_ready", "the server does not list the model");
}

LocalModelExtractor::LocalModelExtractor(std::optional<LocalModelConfig> config, SectionSelector selector)
    : config_(std::move(config)), selector_(selector) {}

AIAvailability LocalModelExtractor::availability() const { return AIAvailabilityProbe::localModel(config_); }

void LocalModelExtractor::cancel() { cancelled_.store(true); }

AIExtractionOutput LocalModelExtractor::extract(const std::vector<FieldKey>& fields,
                                                const std::vector<TextSection>& sections) {
  // Each extraction probes first, so a server that stopped after the last check throws
  // AIEngineError before any document text is sent.
  const AIAvailability available = availability();
  if (!available.isAvailable()) throw AIEngineError::unavailable(available.description());
  const ModelServerClient client(config_->url);
  const ModelServerClient::Limits limits{config_->requestConnectTimeout, config_->requestTimeout};
  const bool debug = std::getenv("VELBRO_DEBUG_AI") != nullptr;
  // A negative maxContextRetries is clamped to zero before it is compared with the unsigned retry
  // count.
  const std::size_t retryLimit = static_cast<std::size_t>(std::max(maxContextRetries, 0));

  // A local copy, so halving its budget affects only this extraction and selector_ keeps the
  // configured budget for the next call.
  SectionSelector selector = selector_;
  SectionSelector::Selection selection = selector.select(sections);
  std::size_t retries = 0;
  for (;;) {
    // Rebuilt on each pass, so proposals and errors from an abandoned pass are dropped.
    AIExtractionOutput output;
    const std::size_t n = selection.chunks.size();
    bool restart = false;
    for (std::size_t i = 0; i < n && !restart; ++i) {
      const std::string prompt = ChatProtocol::prompt(toUtf8(selection.chunks[i]), i, n);
      if (debug) debugDump(selection.chunks[i], prompt, i, n);
      const HttpResponse response =
          client.post(kChatPath, ChatProtocol::requestBody(config_->model, prompt), limits, &cancelled_);
      const ChatProtocol::Answer answer = ChatProtocol::readAnswer(response);
      if (!answer.error) {
        for (const FieldKey field : fields) {
          const auto value = answer.values.find(field);
          if (value == answer.values.end() || !isUsable(value->second)) continue;
          // Only requested fields are kept; values for fields that were not asked for are dropped.
          // Each proposal carries the 0-based chunk index i.
          output.proposals[field].push_back(AIProposal{value->second, i});
        }
        ++output.calls;
        continue;
      }
      if (*answer.error != GenerationError::exceededContextWindowSize) {
        // Other errors are recorded and the next chunk is still sent, so one refused chunk does
        // not lose the other chunks' proposals.
        output.errors.emplace_back(describe(*answer.error));
        ++output.calls;
        continue;
      }
      if (retries < retryLimit) {
        ++retries;
        // Example: a budget of 3000 with the default 2 retries goes to 1500, then 750; a third
        // overflow is recorded as an error.
        selector.characterBudget /= 2;
        selection = selector.select(sections);
        restart = true;
        break;
      }
      // Retries are used up: the overflow is recorded and the remaining chunks of this pass are
      // not sent.
      output.errors.emplace_back(describe(*answer.error));
      ++output.calls;
      break;
    }
    if (restart) continue;
    // Reached only when a pass ends without a restart; contextRetries tells how many times the
    // budget was halved.
    output.chunks = n;
    output.inputCharacters = selection.inputCharacters;
    output.selectedSections = selection.selected;
    output.contextRetries = retries;
    return output;
  }
}

// Without both variables the config is empty, and the extractor reports unavailable on every call
// instead of failing to construct.
std::shared_ptr<AIFieldExtractor> makeLocalModelExtractorFromEnvironment() {
  return std::make_shared<LocalModelExtractor>(LocalModelConfig::fromEnvironment());
}

}  // namespace velbro
