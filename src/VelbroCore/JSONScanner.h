// A cursor over JSON text for readers that build their records as they go,
// without a document tree. It accepts exactly what nlohmann-json's strict
// parser accepts: a leading byte order mark, strings checked as UTF-8 with
// every escape and surrogate pair decoded (a lone surrogate refused),
// integers beyond 64 bits read as doubles, and a double that overflows
// refused. Every fault throws JSONSyntaxError.
//
// It borrows the text, which must outlive it. One cursor per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velbro {

// what(): "not valid JSON: " and the fault with its byte offset.
class JSONSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number as the tree reader classifies it: an integer without sign that
// fits 64 bits, a negative one that fits, or else a double.
struct JSONNumber {
  enum class Kind { unsignedInteger, signedInteger, fraction } kind = Kind::unsignedInteger;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

class JSONScanner {
 public:
  // Passes over a byte order mark.
  explicit JSONScanner(std::string_view text);

  [[noreturn]] void syntax(const char* what) const;

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // The next significant character, not consumed; '\0' at the end, which no
  // JSON value starts with.
  char next() {
    skipSpace();
    return p_ == end_ ? '\0' : *p_;
  }
  void advance() { ++p_; }
  void expect(char c, const char* what) {
    if (next() != c) syntax(what);
    ++p_;
  }
  bool atNull() { return next() == 'n'; }
  bool atNumber() {
    char c = next();
    return c == '-' || (c >= '0' && c <= '9');
  }
  // Only space left.
  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }
  void literal(std::string_view word);

  // At the opening quote. Returns the decoded text: a view of the input
  // when it holds no escape, else of `scratch`.
  std::string_view string(std::string& scratch);
  // At '-' or a digit.
  JSONNumber number();
  // Any value, checked and dropped. Iterative: nesting depth is only
  // bounded by the text's size.
  void skipValue();

  // At '{'. Calls onMember(key) with the cursor at each member's value.
  template <class F>
  void members(F onMember) {
    ++p_;
    if (next() == '}') {
      ++p_;
      return;
    }
    std::string scratch;
    for (;;) {
      if (next() != '"') syntax("expected a key");
      std::string_view key = string(scratch);
      expect(':', "expected ':'");
      onMember(key);
      char c = next();
      if (c == ',') {
        ++p_;
      } else if (c == '}') {
        ++p_;
        return;
      } else {
        syntax("expected ',' or '}'");
      }
    }
  }

  // At '['. Calls onElement(index) with the cursor at each element.
  template <class F>
  void elements(F onElement) {
    ++p_;
    if (next() == ']') {
      ++p_;
      return;
    }
    for (std::size_t i = 0;; ++i) {
      onElement(i);
      char c = next();
      if (c == ',') {
        ++p_;
      } else if (c == ']') {
        ++p_;
        return;
      } else {
        syntax("expected ',' or ']'");
      }
    }
  }

 private:
  void escape(std::string& out);
  std::uint32_t hex4();
  void utf8Sequence();
  void skipScalar();

  const char* p_;
  const char* begin_;
  const char* end_;
};

}  // namespace velbro
