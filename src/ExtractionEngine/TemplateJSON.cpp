#include "ExtractionEngine/TemplateJSON.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace velbro {

TemplateJSONError::TemplateJSONError(std::string path, const std::string& message)
    : std::runtime_error(path.empty() ? message : path + ": " + message), path_(std::move(path)) {}

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Do not rename these keys: they are stored in every library database.
constexpr const char* kID = "id";
constexpr const char* kVersion = "version";
constexpr const char* kVendorName = "vendorName";
constexpr const char* kVendorAnchors = "vendorAnchors";
constexpr const char* kVersionAnchors = "versionAnchors";
constexpr const char* kDateOrder = "dateOrder";
constexpr const char* kCurrency = "currency";
constexpr const char* kFieldPatterns = "fieldPatterns";
constexpr const char* kIsUserDefined = "isUserDefined";

[[noreturn]] void fail(const std::string& path, const std::string& message) { throw TemplateJSONError(path, message); }

std::string element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

const Json& required(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) fail(key, "required key is missing");
  if (it->is_null()) fail(key, "required key is null");
  return *it;
}

std::string readString(const Json& value, const std::string& path) {
  if (!value.is_string()) fail(path, "expected a string");
  return value.get_ref<const std::string&>();
}

bool readBool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) fail(path, "expected true or false");
  return value.get<bool>();
}

// A number without fraction that fits an int. An integral float such as 1.0
// is accepted, as for stored results: another writer may have produced it.
int readInt(const Json& value, const std::string& path) {
  constexpr auto lo = std::numeric_limits<int>::min();
  constexpr auto hi = std::numeric_limits<int>::max();
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) fail(path, "integer out of range");
    return static_cast<int>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < lo || v > hi) fail(path, "integer out of range");
    return static_cast<int>(v);
  }
  if (value.is_number_float()) {
    double v = value.get<double>();
    if (std::trunc(v) != v) fail(path, "expected an integer without fraction");
    if (v < lo || v > hi) fail(path, "integer out of range");
    return static_cast<int>(v);
  }
  fail(path, "expected an integer");
}

std::vector<std::string> readStrings(const Json& value, const std::string& path) {
  if (!value.is_array()) fail(path, "expected an array");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) out.push_back(readString(value[i], element(path, i)));
  return out;
}

std::map<FieldKey, std::string> readPatterns(const Json& value) {
  const std::string path = kFieldPatterns;
  std::vector<std::string> flat = readStrings(value, path);
  if (flat.size() % 2 != 0) fail(path, "expected field and pattern pairs, found an odd number of entries");
  std::map<FieldKey, std::string> patterns;
  for (std::size_t i = 0; i < flat.size(); i += 2) {
    auto field = fieldKeyFromRaw(flat[i]);
    if (!field) fail(element(path, i), "unknown field \"" + flat[i] + "\"");
    // A table holds one pattern per field; keeping either would lose the other.
    if (!patterns.emplace(*field, std::move(flat[i + 1])).second) {
      fail(element(path, i), "field \"" + flat[i] + "\" given twice");
    }
  }
  return patterns;
}

TemplateDefinition readTemplate(const Json& value) {
  if (!value.is_object()) fail({}, "expected a JSON object");
  TemplateDefinition t;
  t.id = readString(required(value, kID), kID);
  t.version = readInt(required(value, kVersion), kVersion);
  t.vendorName = readString(required(value, kVendorName), kVendorName);
  t.vendorAnchors = readStrings(required(value, kVendorAnchors), kVendorAnchors);
  t.versionAnchors = readStrings(required(value, kVersionAnchors), kVersionAnchors);
  std::string order = readString(required(value, kDateOrder), kDateOrder);
  auto dateOrder = dateOrderFromRaw(order);
  if (!dateOrder) fail(kDateOrder, "unknown value \"" + order + "\"");
  t.dateOrder = *dateOrder;
  // Null stands for an absent optional, as in every stored JSON here.
  if (auto it = value.find(kCurrency); it != value.end() && !it->is_null()) t.currency = readString(*it, kCurrency);
  t.fieldPatterns = readPatterns(required(value, kFieldPatterns));
  t.isUserDefined = readBool(required(value, kIsUserDefined), kIsUserDefined);
  return t;
}

}  // namespace

std::string encodeTemplate(const TemplateDefinition& definition) {
  OrderedJson out = OrderedJson::object();
  out[kID] = definition.id;
  out[kVersion] = definition.version;
  out[kVendorName] = definition.vendorName;
  out[kVendorAnchors] = definition.vendorAnchors;
  out[kVersionAnchors] = definition.versionAnchors;
  out[kDateOrder] = rawValue(definition.dateOrder);
  if (definition.currency) out[kCurrency] = *definition.currency;
  OrderedJson patterns = OrderedJson::array();
  for (const auto& [field, pattern] : definition.fieldPatterns) {
    patterns.push_back(rawValue(field));
    patterns.push_back(pattern);
  }
  out[kFieldPatterns] = std::move(patterns);
  out[kIsUserDefined] = definition.isUserDefined;
  try {
    return out.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception&) {
    // The only failure of dump under these settings.
    throw TemplateJSONError({}, "cannot write a text that is not valid UTF-8");
  }
}

TemplateDefinition decodeTemplate(std::string_view json) {
  Json value;
  try {
    value = Json::parse(json);  // comments off, trailing text rejected, UTF-8 checked
  } catch (const Json::exception& e) {
    throw TemplateJSONError({}, std::string("not valid JSON: ") + e.what());
  }
  return readTemplate(value);
}

}  // namespace velbro
