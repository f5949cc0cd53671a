/*
 * Converts a TemplateDefinition to and from its stored JSON text. encodeTemplate writes an ordered
 * object key by key, turns the fieldPatterns map into a flat array of alternating field and
 * pattern strings, and dumps it compactly with strict UTF-8 handling. decodeTemplate parses with
 * the strict JSON helpers, then readTemplate reads each key in turn and hands fieldPatterns to
 * readPatterns, which rebuilds the map from pairs. A PathError raised anywhere in reading becomes
 * a TemplateJSONError. Both directions share one set of key constants, so written text reads back
 * under the same names.
 */
#include "ExtractionEngine/TemplateJSON.h"

#include "VelbroCore/StrictJSON.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace velbro {

// With an empty path, what() is the message alone; otherwise the path is put in front, e.g.
// "fieldPatterns[2]" and "unknown field" give "fieldPatterns[2]: unknown field".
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

using namespace strictjson;

std::map<FieldKey, std::string> readPatterns(const Json& value) {
  const std::string path = kFieldPatterns;
  std::vector<std::string> flat = readStrings(value, path);
  // Entries pair up as field then pattern, so an odd count such as ["document_number"] would leave
  // a field without its pattern.
  if (flat.size() % 2 != 0) fail(path, "expected field and pattern pairs, found an odd number of entries");
  std::map<FieldKey, std::string> patterns;
  for (std::size_t i = 0; i < flat.size(); i += 2) {
    auto field = fieldKeyFromRaw(flat[i]);
    // The path names the field's own entry, the even index i, not the pattern after it.
    if (!field) fail(element(path, i), "unknown field \"" + flat[i] + "\"");
    // A table holds one pattern per field; keeping either would lose the other.
    if (!patterns.emplace(*field, std::move(flat[i + 1])).second) {
      fail(element(path, i), "field \"" + flat[i] + "\" given twice");
    }
  }
  return patterns;
}

TemplateDefinition readTemplate(const Json& value) {
  object(value, {});
  TemplateDefinition t;
  t.id = readString(required(value, kID, {}), kID);
  t.version = readInteger<int>(required(value, kVersion, {}), kVersion);
  t.vendorName = readString(required(value, kVendorName, {}), kVendorName);
  t.vendorAnchors = readStrings(required(value, kVendorAnchors, {}), kVendorAnchors);
  t.versionAnchors = readStrings(required(value, kVersionAnchors, {}), kVersionAnchors);
  std::string order = readString(required(value, kDateOrder, {}), kDateOrder);
  auto dateOrder = dateOrderFromRaw(order);
  if (!dateOrder) fail(kDateOrder, "unknown value \"" + order + "\"");
  t.dateOrder = *dateOrder;
  if (const Json* currency = optional(value, kCurrency)) t.currency = readString(*currency, kCurrency);
  t.fieldPatterns = readPatterns(required(value, kFieldPatterns, {}));
  t.isUserDefined = readBool(required(value, kIsUserDefined, {}), kIsUserDefined);
  return t;
}

}  // namespace

std::string encodeTemplate(const TemplateDefinition& definition) {
  // ordered_json keeps insertion order, so keys are written in the order below rather than sorted.
  OrderedJson out = OrderedJson::object();
  out[kID] = definition.id;
  out[kVersion] = definition.version;
  out[kVendorName] = definition.vendorName;
  out[kVendorAnchors] = definition.vendorAnchors;
  out[kVersionAnchors] = definition.versionAnchors;
  out[kDateOrder] = rawValue(definition.dateOrder);
  if (definition.currency) out[kCurrency] = *definition.currency;
  // fieldPatterns is a std::map, so the pairs come out sorted by FieldKey.
  OrderedJson patterns = OrderedJson::array();
  for (const auto& [field, pattern] : definition.fieldPatterns) {
    patterns.push_back(rawValue(field));
    patterns.push_back(pattern);
  }
  out[kFieldPatterns] = std::move(patterns);
  out[kIsUserDefined] = definition.isUserDefined;
  try {
    // An indent of -1 writes a single compact line; the strict handler throws on invalid UTF-8
    // instead of replacing bytes.
    return out.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception&) {
    // The only failure of dump under these settings.
    throw TemplateJSONError({}, "cannot write a text that is not valid UTF-8");
  }
}

TemplateDefinition decodeTemplate(std::string_view json) {
  try {
    return readTemplate(parse(json));
  } catch (const PathError& e) {
    throw TemplateJSONError(e.path(), e.message());
  }
}

}  // namespace velbro
