/*
 * Implements the checked readers. Each one tests for the exact JSON type first and otherwise
 * throws PathError through fail, with the key path it was given. Callers chain object, required or
 * optional with a read function, and build the paths with member and element.
 */
#include "VelbroCore/StrictJSON.h"

namespace velbro::strictjson {

Json parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // Parse errors carry an empty path, so the message is the parser's text alone.
    fail({}, std::string("not valid JSON: ") + e.what());
  }
}

const Json& object(const Json& value, const std::string& path) {
  // An empty path means the top-level value, hence the different wording.
  if (!value.is_object()) fail(path, path.empty() ? "expected a JSON object" : "expected an object");
  return value;
}

const Json& required(const Json& obj, std::string_view key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end()) fail(member(path, key), "required key is missing");
  // A present null is rejected just like an absent key, since null stands only for an absent
  // optional.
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
  // get_ref checks nothing more and converts nothing; the return copies the referenced string.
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

std::vector<std::string> readStrings(const Json& value, const std::string& path) {
  return readArray<std::string>(value, path, readString);
}

}  // namespace velbro::strictjson
