#include "ExportEngine/JSONWriter.h"

#include <nlohmann/json.hpp>

namespace velbro::JSONWriter {

std::string data(std::span<const ExportRecord> records) {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted.
  nlohmann::json array = nlohmann::json::array();
  for (const ExportRecord& record : records) {
    nlohmann::json fields = nlohmann::json::object();
    for (FieldKey key : kAllFieldKeys) {
      const ExportRecord::Field* entry = record.field(key);
      nlohmann::json field = nlohmann::json::object();
      field["status"] = rawValue(entry ? entry->status : ExportRecord::Status::missing);
      field["value"] = entry && entry->value ? nlohmann::json(*entry->value) : nlohmann::json(nullptr);
      if (entry && entry->method) field["method"] = *entry->method;
      fields[std::string(rawValue(key))] = std::move(field);
    }
    array.push_back({{"file", record.file}, {"fields", std::move(fields)}});
  }
  std::string text = array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // A "/" can only occur inside strings in this output, so escaping every
  // one in the serialised text escapes exactly the strings' slashes.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velbro::JSONWriter
