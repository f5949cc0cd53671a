/*
 * Converts a DocumentResult, or one Evidence on its own, to compact JSON text and back. The
 * writers build ordered_json objects, so keys come out in the order they are set. They leave out
 * empty optionals and refuse non-finite numbers and invalid UTF-8 with a ResultJSONError. The
 * readers take the parsed tree and pass each value with a path naming it to the strictjson
 * helpers, and rethrowing turns any PathError from them into a ResultJSONError carrying that path.
 * Keys the writers can leave out are read with readOptional; keys they always write are read as
 * required.
 */
#include "VelbroCore/ResultJSON.h"

#include "VelbroCore/ResultJSONTree.h"
#include "VelbroCore/StrictJSON.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace velbro {

// With path "timings" and message "m", what() reads "timings: m". An empty path leaves the message
// as it is, and path() keeps the path either way.
ResultJSONError::ResultJSONError(std::string path, const std::string& message)
    : std::runtime_error(path.empty() ? message : path + ": " + message), path_(std::move(path)) {}

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using namespace strictjson;

// ---- Writing ----
// Do not rename the keys: they are stored in every library database.

double finite(double value, const std::string& path) {
  // nlohmann's dump would write NaN or an infinity as null. Throwing here names the offending key
  // instead.
  if (!std::isfinite(value)) throw ResultJSONError(path, "cannot write a number that is not finite");
  return value;
}

template <class T>
void putOptional(OrderedJson& out, const char* key, const std::optional<T>& value) {
  // An empty optional leaves the key out altogether rather than writing null, which is the absence
  // readOptional looks for when reading.
  if (value) out[key] = *value;
}

// The rect's own path is passed down, so a non-finite coordinate is reported under that path's
// "x", "y", "width" or "height".
OrderedJson writeRect(const Rect& rect, const std::string& path) {
  OrderedJson out = OrderedJson::object();
  out["x"] = finite(rect.x, member(path, "x"));
  out["y"] = finite(rect.y, member(path, "y"));
  out["width"] = finite(rect.width, member(path, "width"));
  out["height"] = finite(rect.height, member(path, "height"));
  return out;
}

OrderedJson writeEvidence(const Evidence& evidence, const std::string& path) {
  OrderedJson out = OrderedJson::object();
  out["sourceText"] = evidence.sourceText;
  out["section"] = evidence.section;
  putOptional(out, "page", evidence.page);
  out["location"] = evidence.location;
  out["length"] = evidence.length;
  if (evidence.rect) out["rect"] = writeRect(*evidence.rect, member(path, "rect"));
  putOptional(out, "label", evidence.label);
  // Enums are stored as their raw text, and readEnum maps that text back through the matching
  // FromRaw function.
  out["origin"] = rawValue(evidence.origin);
  return out;
}

OrderedJson writeField(const FieldResult& field, const std::string& path) {
  OrderedJson out = OrderedJson::object();
  out["field"] = rawValue(field.field);
  out["status"] = rawValue(field.status);
  putOptional(out, "value", field.value);
  putOptional(out, "rawValue", field.rawValue);
  if (field.method) out["method"] = rawValue(*field.method);
  if (field.evidence) out["evidence"] = writeEvidence(*field.evidence, member(path, "evidence"));
  // The validation object is always written with both arrays, even when they are empty, because
  // readField requires both.
  out["validation"] = {{"passed", field.validation.passed}, {"failed", field.validation.failed}};
  OrderedJson reasons = OrderedJson::array();
  for (ReviewReason reason : field.reviewReasons) reasons.push_back(rawValue(reason));
  out["reviewReasons"] = std::move(reasons);
  putOptional(out, "templateID", field.templateID);
  putOptional(out, "templateVersion", field.templateVersion);
  out["alternatives"] = field.alternatives;
  return out;
}

OrderedJson writeTimings(const StageTimings& t, const std::string& path) {
  OrderedJson out = OrderedJson::object();
  // A table of key and value pairs keeps the key order fixed and puts every timing through the
  // same finite check, with the key as the last part of its path.
  const std::pair<const char*, double> entries[] = {{"detectionMs", t.detectionMs},
                                                    {"textExtractionMs", t.textExtractionMs},
                                                    {"ocrMs", t.ocrMs},
                                                    {"templateMs", t.templateMs},
                                                    {"rulesMs", t.rulesMs},
                                                    {"aiMs", t.aiMs},
                                                    {"evidenceAndValidationMs", t.evidenceAndValidationMs},
                                                    {"totalMs", t.totalMs}};
  for (const auto& [key, value] : entries) out[key] = finite(value, member(path, key));
  return out;
}

OrderedJson writeAI(const AIRunInfo& ai) {
  OrderedJson out = OrderedJson::object();
  out["availability"] = ai.availability;
  out["invoked"] = ai.invoked;
  out["calls"] = ai.calls;
  out["chunks"] = ai.chunks;
  out["inputCharacters"] = ai.inputCharacters;
  out["documentCharacters"] = ai.documentCharacters;
  out["selectedSections"] = ai.selectedSections;
  out["contextRetries"] = ai.contextRetries;
  out["errors"] = ai.errors;
  // Proposals are copied entry by entry into an ordered object, in the order the container
  // iterates them, so the text follows that order.
  OrderedJson proposals = OrderedJson::object();
  for (const auto& [key, texts] : ai.proposals) proposals[key] = texts;
  out["proposals"] = std::move(proposals);
  return out;
}

std::string dump(const OrderedJson& json) {
  try {
    // The indent of -1 gives compact output, and ensure_ascii false keeps non-ASCII text as UTF-8.
    // The strict handler throws on invalid UTF-8 instead of replacing it.
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception&) {
    // The only failure of dump under these settings.
    throw ResultJSONError({}, "cannot write a text that is not valid UTF-8");
  }
}

// ---- Reading ----
// Each reader takes the value and the path that names it, so every failure
// can say which key was at fault.

template <class E>
E readEnum(const Json& value, const std::string& path, std::optional<E> (*fromRaw)(std::string_view)) {
  // The text must be one the given FromRaw function knows. Anything else is reported through fail,
  // with the path and the quoted text.
  auto text = readString(value, path);
  auto parsed = fromRaw(text);
  if (!parsed) fail(path, "unknown value \"" + text + "\"");
  return *parsed;
}

template <class T, class F>
std::optional<T> readOptional(const Json& obj, std::string_view key, const std::string& path, F readOne) {
  // A missing key gives no value, while a present one is read by readOne under the path extended
  // by the key.
  const Json* value = optional(obj, key);
  if (!value) return std::nullopt;
  return readOne(*value, member(path, key));
}

Rect readRect(const Json& value, const std::string& path) {
  object(value, path);
  // All four members are required and read as doubles, each under its own path.
  return Rect{readDouble(required(value, "x", path), member(path, "x")),
              readDouble(required(value, "y", path), member(path, "y")),
              readDouble(required(value, "width", path), member(path, "width")),
              readDouble(required(value, "height", path), member(path, "height"))};
}

Evidence readEvidence(const Json& value, const std::string& path) {
  object(value, path);
  auto get = [&](std::string_view key) -> const Json& { return required(value, key, path); };
  Evidence e;
  e.sourceText = readString(get("sourceText"), member(path, "sourceText"));
  e.section = readString(get("section"), member(path, "section"));
  e.page = readOptional<int>(value, "page", path, readInteger<int>);
  // Offsets are read as size_t through readInteger, which checks the value against that type.
  e.location = readInteger<std::size_t>(get("location"), member(path, "location"));
  e.length = readInteger<std::size_t>(get("length"), member(path, "length"));
  e.rect = readOptional<Rect>(value, "rect", path, readRect);
  e.label = readOptional<std::string>(value, "label", path, readString);
  e.origin = readEnum<TextOrigin>(get("origin"), member(path, "origin"), textOriginFromRaw);
  return e;
}

FieldResult readField(const Json& value, const std::string& path) {
  object(value, path);
  auto get = [&](std::string_view key) -> const Json& { return required(value, key, path); };
  FieldResult f;
  f.field = readEnum<FieldKey>(get("field"), member(path, "field"), fieldKeyFromRaw);
  f.status = readEnum<FieldStatus>(get("status"), member(path, "status"), fieldStatusFromRaw);
  f.value = readOptional<std::string>(value, "value", path, readString);
  f.rawValue = readOptional<std::string>(value, "rawValue", path, readString);
  // The lambda adapts readEnum and its parser to the (value, path) reader that readOptional calls.
  f.method = readOptional<ExtractionMethod>(value, "method", path, [](const Json& v, const std::string& p) {
    return readEnum<ExtractionMethod>(v, p, extractionMethodFromRaw);
  });
  f.evidence = readOptional<Evidence>(value, "evidence", path, readEvidence);
  // The validation path is built once and serves the object and both of its arrays.
  std::string validationPath = member(path, "validation");
  const Json& validation = object(get("validation"), validationPath);
  f.validation.passed = readStrings(required(validation, "passed", validationPath), member(validationPath, "passed"));
  f.validation.failed = readStrings(required(validation, "failed", validationPath), member(validationPath, "failed"));
  f.reviewReasons = readArray<ReviewReason>(
      get("reviewReasons"), member(path, "reviewReasons"),
      [](const Json& v, const std::string& p) { return readEnum<ReviewReason>(v, p, reviewReasonFromRaw); });
  f.templateID = readOptional<std::string>(value, "templateID", path, readString);
  f.templateVersion = readOptional<int>(value, "templateVersion", path, readInteger<int>);
  f.alternatives = readStrings(get("alternatives"), member(path, "alternatives"));
  return f;
}

StageTimings readTimings(const Json& value, const std::string& path) {
  object(value, path);
  // Here get returns the double itself. Every timing is required.
  auto get = [&](std::string_view key) { return readDouble(required(value, key, path), member(path, key)); };
  StageTimings t;
  t.detectionMs = get("detectionMs");
  t.textExtractionMs = get("textExtractionMs");
  t.ocrMs = get("ocrMs");
  t.templateMs = get("templateMs");
  t.rulesMs = get("rulesMs");
  t.aiMs = get("aiMs");
  t.evidenceAndValidationMs = get("evidenceAndValidationMs");
  t.totalMs = get("totalMs");
  return t;
}

AIRunInfo readAI(const Json& value, const std::string& path) {
  object(value, path);
  auto get = [&](std::string_view key) -> const Json& { return required(value, key, path); };
  // Counts are read as size_t under the key's path.
  auto count = [&](std::string_view key) { return readInteger<std::size_t>(get(key), member(path, key)); };
  // AIRunInfo is built from its availability text, so that key is read before the other members.
  AIRunInfo ai(readString(get("availability"), member(path, "availability")));
  ai.invoked = readBool(get("invoked"), member(path, "invoked"));
  ai.calls = count("calls");
  ai.chunks = count("chunks");
  ai.inputCharacters = count("inputCharacters");
  ai.documentCharacters = count("documentCharacters");
  ai.selectedSections = readBool(get("selectedSections"), member(path, "selectedSections"));
  ai.contextRetries = count("contextRetries");
  ai.errors = readStrings(get("errors"), member(path, "errors"));
  std::string proposalsPath = member(path, "proposals");
  const Json& proposals = object(get("proposals"), proposalsPath);
  // Any key is accepted under proposals, and each value must be an array of strings, read under a
  // path ending in that key.
  for (const auto& [key, texts] : proposals.items()) {
    ai.proposals[key] = readStrings(texts, member(proposalsPath, key));
  }
  return ai;
}

DocumentResult readDocumentResult(const Json& value) {
  // The root path is empty, so top-level members are named by their key alone, as in "fields" or
  // "ai".
  const std::string path;
  object(value, path);
  auto get = [&](std::string_view key) -> const Json& { return required(value, key, path); };
  // The run record has no default, so it is read first.
  DocumentResult r{.ai = readAI(get("ai"), "ai")};
  r.documentID = readString(get("documentID"), "documentID");
  r.fileName = readString(get("fileName"), "fileName");
  r.format = readEnum<DocumentFormat>(get("format"), "format", documentFormatFromRaw);
  // readArray passes each element to readField, so an error inside a field names its position in
  // the array.
  r.fields = readArray<FieldResult>(get("fields"), "fields", readField);
  r.templateID = readOptional<std::string>(value, "templateID", path, readString);
  r.templateVersion = readOptional<int>(value, "templateVersion", path, readInteger<int>);
  r.templateDrift = readOptional<std::string>(value, "templateDrift", path, readString);
  r.ocrPages = readArray<int>(get("ocrPages"), "ocrPages", readInteger<int>);
  r.processingError = readOptional<std::string>(value, "processingError", path, readString);
  r.warnings = readStrings(get("warnings"), "warnings");
  r.contentHash = readOptional<std::string>(value, "contentHash", path, readString);
  r.timings = readTimings(get("timings"), "timings");
  return r;
}

template <class F>
auto rethrowing(F read) {
  // Only PathError is converted. Any other exception from the reader passes through unchanged.
  try {
    return read();
  } catch (const PathError& e) {
    throw ResultJSONError(e.path(), e.message());
  }
}

}  // namespace

// Keys are written in a fixed order with "ai" last. Reading looks each key up by name, so that
// order only shapes the text, not how it is read.
std::string encodeDocumentResult(const DocumentResult& result) {
  OrderedJson out = OrderedJson::object();
  out["documentID"] = result.documentID;
  out["fileName"] = result.fileName;
  out["format"] = rawValue(result.format);
  OrderedJson fields = OrderedJson::array();
  for (std::size_t i = 0; i < result.fields.size(); ++i) {
    // Each field's path carries its index, so a non-finite rect coordinate or timing is reported
    // under the element it came from.
    fields.push_back(writeField(result.fields[i], element("fields", i)));
  }
  out["fields"] = std::move(fields);
  putOptional(out, "templateID", result.templateID);
  putOptional(out, "templateVersion", result.templateVersion);
  putOptional(out, "templateDrift", result.templateDrift);
  out["ocrPages"] = result.ocrPages;
  putOptional(out, "processingError", result.processingError);
  out["warnings"] = result.warnings;
  putOptional(out, "contentHash", result.contentHash);
  out["timings"] = writeTimings(result.timings, "timings");
  out["ai"] = writeAI(result.ai);
  return dump(out);
}

// The empty path leaves failure messages without a prefix.
std::string encodeEvidence(const Evidence& evidence) { return dump(writeEvidence(evidence, {})); }

namespace resultjsontree {

DocumentResult decodeDocumentResult(std::string_view json) {
  // parse runs inside the lambda, so its PathError is converted to a ResultJSONError as well.
  return rethrowing([&] { return readDocumentResult(parse(json)); });
}

Evidence decodeEvidence(std::string_view json) {
  return rethrowing([&] { return readEvidence(parse(json), {}); });
}

}  // namespace resultjsontree

}  // namespace velbro
