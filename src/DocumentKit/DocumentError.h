// The closed set of failures of document intake. what() is the fixed
// description text that results store and the application shows.
#pragma once

#include <stdexcept>
#include <string>

namespace velbro {

class DocumentError : public std::runtime_error {
 public:
  enum class Kind { unreadable, encrypted, unsupportedFormat, empty };

  static DocumentError unreadable(const std::string& message) { return DocumentError(Kind::unreadable, message); }
  static DocumentError encrypted() { return DocumentError(Kind::encrypted, {}); }
  static DocumentError unsupportedFormat() { return DocumentError(Kind::unsupportedFormat, {}); }
  static DocumentError empty() { return DocumentError(Kind::empty, {}); }

  Kind kind() const { return kind_; }
  // The payload of unreadable; empty for the other kinds.
  const std::string& message() const { return message_; }
  // Same as what().
  std::string description() const { return what(); }

  friend bool operator==(const DocumentError& a, const DocumentError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  DocumentError(Kind kind, std::string message)
      : std::runtime_error(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

  static std::string describe(Kind kind, const std::string& message) {
    switch (kind) {
      case Kind::unreadable: return "unreadable: " + message;
      case Kind::encrypted: return "encrypted: document is password protected";
      case Kind::unsupportedFormat: return "unsupported_format";
      case Kind::empty: return "empty: no text could be extracted";
    }
    return "unsupported_format";
  }

  Kind kind_;
  std::string message_;
};

}  // namespace velbro
