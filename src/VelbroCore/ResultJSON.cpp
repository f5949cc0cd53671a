#include "VelbroCore/ResultJSON.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace velbro {

ResultJSONError::ResultJSONError(std::string path, const std::string& message)
    : std::runtime_error(path.empty() ? message : path + ": " + message), path_(std::move(path)) {}

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// ---- Writing ----
// Do not rename the keys: they are stored in every library database.

double finite(double value, const std::string& path) {
  if (!std::isfinite(value)) throw ResultJSONError(path, "cannot write a number that is not finite");
  return value;
}

template <class T>
void putOptional(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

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
  OrderedJson proposals = OrderedJson::object();
  for (const auto& [key, texts] : ai.proposals) proposals[key] = texts;
  out["proposals"] = std::move(proposals);
  return out;
}

std::string dump(const OrderedJson& json) {
  try {
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception&) {
    // The only failure of dump under these settings.
    throw ResultJSONError({}, "cannot write a text that is not valid UTF-8");
  }
}

// ---- Reading ----
// Each reader takes the value and the path that names it, so every failure
// can say which key was at fault.

[[noreturn]] void fail(const std::string& path, const std::string& message) { throw ResultJSONError(path, message); }

const Json& object(const Json& value, const std::string& path) {
  if (!value.is_object()) fail(path, path.empty() ? "expected a JSON object" : "expected an object");
  return value;
}

// Null stands for an absent optional, never for a required value.
const Json& required(const Json& obj, std::string_view key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end()) fail(member(path, key), "required key is missing");
  if (it->is_null()) fail(member(path, key), "required key is null");
  return *it;
}

const Json* optional(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string readString(const Json& value, const std::string& path) {
  if (!value.is_string()) fail(path, "expected a string");
  return value.get_ref<const std::string&>();
}

bool readBool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) fail(path, "expected true or false");
  return value.get<bool>();
}

double readDouble(const Json& value, const std::string& path) {
  if (!value.is_number()) fail(path, "expected a number");  // is_number excludes booleans
  return value.get<double>();
}

// A number without fraction that fits T. An integral float such as 3.0 or
// 1e3 is accepted: the writer of another platform may have produced it.
template <class T>
T readInteger(const Json& value, const std::string& path) {
  static_assert(std::is_integral_v<T>);
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(hi)) fail(path, "integer out of range");
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < 0 && std::is_unsigned_v<T>) fail(path, "integer out of range");
    if constexpr (std::is_signed_v<T>) {
      if (v < static_cast<std::int64_t>(lo) || v > static_cast<std::int64_t>(hi)) fail(path, "integer out of range");
    }
    return static_cast<T>(v);
  }
  if (value.is_number_float()) {
    double v = value.get<double>();
    if (std::trunc(v) != v) fail(path, "expected an integer without fraction");
    // hi + 1 is a power of two and exact as a double; hi itself may not be.
    double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (v < static_cast<double>(lo) || v >= limit) fail(path, "integer out of range");
    return static_cast<T>(v);
  }
  fail(path, "expected an integer");
}

template <class T, class F>
std::vector<T> readArray(const Json& value, const std::string& path, F readOne) {
  if (!value.is_array()) fail(path, "expected an array");
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) out.push_back(readOne(value[i], element(path, i)));
  return out;
}

std::vector<std::string> readStrings(const Json& value, const std::string& path) {
  return readArray<std::string>(value, path, readString);
}

template <class E>
E readEnum(const Json& value, const std::string& path, std::optional<E> (*fromRaw)(std::string_view)) {
  auto text = readString(value, path);
  auto parsed = fromRaw(text);
  if (!parsed) fail(path, "unknown value \"" + text + "\"");
  return *parsed;
}

template <class T, class F>
std::optional<T> readOptional(const Json& obj, std::string_view key, const std::string& path, F readOne) {
  const Json* value = optional(obj, key);
  if (!value) return std::nullopt;
  return readOne(*value, member(path, key));
}

Rect readRect(const Json& value, const std::string& path) {
  object(value, path);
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
  f.method = readOptional<ExtractionMethod>(value, "method", path, [](const Json& v, const std::string& p) {
    return readEnum<ExtractionMethod>(v, p, extractionMethodFromRaw);
  });
  f.evidence = readOptional<Evidence>(value, "evidence", path, readEvidence);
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
  auto count = [&](std::string_view key) { return readInteger<std::size_t>(get(key), member(path, key)); };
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
  for (const auto& [key, texts] : proposals.items()) {
    ai.proposals[key] = readStrings(texts, member(proposalsPath, key));
  }
  return ai;
}

DocumentResult readDocumentResult(const Json& value) {
  const std::string path;
  object(value, path);
  auto get = [&](std::string_view key) -> const Json& { return required(value, key, path); };
  // The run record has no default, so it is read first.
  DocumentResult r{.ai = readAI(get("ai"), "ai")};
  r.documentID = readString(get("documentID"), "documentID");
  r.fileName = readString(get("fileName"), "fileName");
  r.format = readEnum<DocumentFormat>(get("format"), "format", documentFormatFromRaw);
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

Json parse(std::string_view text) {
  try {
    return Json::parse(text);  // comments off, trailing text rejected, UTF-8 checked
  } catch (const Json::exception& e) {
    throw ResultJSONError({}, std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace

std::string encodeDocumentResult(const DocumentResult& result) {
  OrderedJson out = OrderedJson::object();
  out["documentID"] = result.documentID;
  out["fileName"] = result.fileName;
  out["format"] = rawValue(result.format);
  OrderedJson fields = OrderedJson::array();
  for (std::size_t i = 0; i < result.fields.size(); ++i) {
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

std::string encodeEvidence(const Evidence& evidence) { return dump(writeEvidence(evidence, {})); }

DocumentResult decodeDocumentResult(std::string_view json) { return readDocumentResult(parse(json)); }

Evidence decodeEvidence(std::string_view json) { return readEvidence(parse(json), {}); }

}  // namespace velbro
