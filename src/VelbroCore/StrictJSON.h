// Strict reading of JSON formats the library stores (results, evidence,
// templates). nlohmann-json converts leniently (a string to a number, a
// float to an integer); these readers accept exactly one JSON type per
// value and name the key path of every fault, e.g. "fields[2].page".
// Null stands for an absent optional, never for a required value.
//
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velbro::strictjson {

using Json = nlohmann::json;

// Thrown by every reader below; each format rethrows it as its own error.
class PathError : public std::runtime_error {
 public:
  PathError(std::string path, std::string message)
      : std::runtime_error(path.empty() ? message : path + ": " + message),
        path_(std::move(path)),
        message_(std::move(message)) {}
  const std::string& path() const { return path_; }
  const std::string& message() const { return message_; }

 private:
  std::string path_;
  std::string message_;
};

[[noreturn]] inline void fail(const std::string& path, const std::string& message) { throw PathError(path, message); }

inline std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
inline std::string element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Comments off, trailing text rejected, UTF-8 checked.
Json parse(std::string_view text);

const Json& object(const Json& value, const std::string& path);
const Json& required(const Json& obj, std::string_view key, const std::string& path);
// Missing or null: nullptr.
const Json* optional(const Json& obj, std::string_view key);

std::string readString(const Json& value, const std::string& path);
bool readBool(const Json& value, const std::string& path);
double readDouble(const Json& value, const std::string& path);
std::vector<std::string> readStrings(const Json& value, const std::string& path);

// A number without fraction that fits T. An integral float such as 3.0 or
// 1e3 is accepted: another writer may have produced it.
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

}  // namespace velbro::strictjson
