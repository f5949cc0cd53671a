// The messages exchanged with an OpenAI-compatible chat server (llama.cpp's
// server, Ollama): the request for one prompt, with the ten-field answer
// schema as a strict JSON-schema response format and greedy decoding, and
// the reading of its answer into values or a generation error.
//
// Pure functions; safe from any thread.
#pragma once

#include "AIEngine/ModelServerClient.h"
#include "VelbroCore/FieldSchema.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velbro {

// Why a server answered without values. The codes are recorded in run data.
enum class GenerationError {
  exceededContextWindowSize,
  assetsUnavailable,
  guardrailViolation,
  unsupportedGuide,
  unsupportedLanguageOrLocale,
  decodingFailure,
  rateLimited,
  concurrentRequests,
  refusal,
  other,
};

// "exceeded_context_window_size", ..., "generation_error" for other.
std::string_view describe(GenerationError error);

namespace ChatProtocol {

inline constexpr std::string_view kInstructions =
    "You extract fields from one business document (invoice, order confirmation, receipt or credit note).\n"
    "Copy every value exactly as it appears in the text. Do not calculate, convert, translate or guess.\n"
    "If a field does not appear, leave it null.\n"
    "The document may be shown in parts; use only the text you are given.";

// The answer's property of a field: "vendorName", "documentNumber", ...
std::string_view propertyName(FieldKey field);

// The answer's JSON schema: the ten properties in field order, each a string
// or null with its description, all required, nothing else allowed. Servers
// generate properties in schema order, so the order is kept.
const nlohmann::ordered_json& answerSchema();

// The body of POST /v1/chat/completions for one prompt.
std::string requestBody(std::string_view model, std::string_view prompt);

// The prompt text for one chunk of n (the part marker only when n >= 2).
std::string prompt(std::string_view chunkText, std::size_t index, std::size_t count);

struct Answer {
  std::optional<GenerationError> error;
  // Property values the model filled in; absent and null ones are left out.
  std::map<FieldKey, std::string> values;
};

Answer readAnswer(const HttpResponse& response);

// The model names GET /v1/models lists, or no value when the body is not such a list.
std::optional<std::vector<std::string>> modelIDs(std::string_view body);

}  // namespace ChatProtocol
}  // namespace velbro
