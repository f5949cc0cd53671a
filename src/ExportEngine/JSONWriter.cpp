#include "ExportEngine/JSONWriter.h"

#include "ExportEngine/Utf8.h"

#include <algorithm>
#include <array>

namespace velbro::JSONWriter {

namespace {

// The ten keys in ascending order of their text values: the order sorted
// object keys put them in.
const std::array<FieldKey, 10>& sortedKeys() {
  static const std::array<FieldKey, 10> keys = [] {
    std::array<FieldKey, 10> out = kAllFieldKeys;
    std::sort(out.begin(), out.end(), [](FieldKey a, FieldKey b) { return rawValue(a) < rawValue(b); });
    return out;
  }();
  return keys;
}

// A JSON string: quotes, backslashes and control characters escaped, every
// "/" as "\/", ill-formed UTF-8 as U+FFFD.
void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      char32_t c = utf8::next(text, i);
      utf8::append(out, c >= 0xD800 && c <= 0xDFFF ? char32_t{0xFFFD} : c);
      continue;
    }
    ++i;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string data(std::span<const ExportRecord> records) {
  // Written directly rather than through a JSON tree: the layout is fixed
  // (two-space indentation, keys in sorted order), and a tree of 10,000
  // records costs many times the writing.
  if (records.empty()) return "[]";
  std::string out = "[\n";
  out.reserve(records.size() * 1400);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const ExportRecord& record = records[r];
    out += "  {\n    \"fields\": {\n";
    const auto& keys = sortedKeys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const ExportRecord::Field* entry = record.field(keys[k]);
      out += "      \"";
      out += rawValue(keys[k]);
      out += "\": {\n";
      if (entry && entry->method) {
        out += "        \"method\": ";
        appendString(out, *entry->method);
        out += ",\n";
      }
      out += "        \"status\": \"";
      out += rawValue(entry ? entry->status : ExportRecord::Status::missing);
      out += "\",\n        \"value\": ";
      if (entry && entry->value) {
        appendString(out, *entry->value);
      } else {
        out += "null";
      }
      out += k + 1 < keys.size() ? "\n      },\n" : "\n      }\n";
    }
    out += "    },\n    \"file\": ";
    appendString(out, record.file);
    out += r + 1 < records.size() ? "\n  },\n" : "\n  }\n";
  }
  out += "]";
  return out;
}

}  // namespace velbro::JSONWriter
