// Reading stored result and evidence JSON in one pass, straight into the
// records, without building a document tree first: the library reloads every
// stored result whenever its list changes, and the tree cost most of that.
//
// It reads exactly what the tree reader (ResultJSONTree.h) reads. Three rules
// keep it so:
// - Any fault in the JSON text itself wins over every fault in its content,
//   so a content fault is kept aside and thrown only once the whole text has
//   been read.
// - A key given twice counts by its last value, content faults included.
// - Of several content faults, the one the tree reader meets first is
//   reported: the keys of an object are checked in a fixed order once the
//   object is closed, the elements of an array in index order, and the
//   proposals in the order of their sorted names.
// Values of unknown keys and values of the wrong type are skipped without
// recursion, so deep nesting cannot exhaust the stack.
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VelbroCore/ResultJSON.h"

namespace velbro {
namespace {

// A key path that is spelled out only when a fault names it.
struct Path {
  const Path* parent = nullptr;
  std::string_view key{};
  std::size_t index = 0;
  bool isIndex = false;
};

std::string spell(const Path* path) {
  if (!path) return {};
  std::string parent = spell(path->parent);
  if (path->isIndex) return parent + "[" + std::to_string(path->index) + "]";
  return parent.empty() ? std::string(path->key) : parent + "." + std::string(path->key);
}

struct Fault {
  std::string path;
  std::string message;
};

// Empty when the value was read.
using Outcome = std::optional<Fault>;

Outcome fault(const Path* path, std::string message) { return Fault{spell(path), std::move(message)}; }

struct Number {
  enum class Kind { unsignedInteger, signedInteger, fraction } kind = Kind::unsignedInteger;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

// Only for the rare number from_chars refuses as out of range, where the
// tree reader's strtod still gives a value (an underflow) or infinity.
double parseDoubleInCLocale(const char* begin, const char* end) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string token(begin, end);
  return strtod_l(token.c_str(), nullptr, cLocale);
}

// Bytes that stand for themselves inside a string: printable ASCII other
// than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

template <class E>
using FromRaw = std::optional<E> (*)(std::string_view);

// Per object: what was seen of each known key, by its last occurrence.
template <std::size_t N>
struct Members {
  enum class Seen : unsigned char { missing, null, read };
  std::array<Seen, N> seen{};
  std::array<Outcome, N> faults{};

  void record(std::size_t k, Outcome outcome) {
    seen[k] = Seen::read;
    if (outcome || faults[k]) faults[k] = std::move(outcome);
  }
  void recordNull(std::size_t k) {
    seen[k] = Seen::null;
    faults[k].reset();
  }
  // The first fault in the tree reader's order of checks, which is the
  // order of `keys`.
  Outcome first(const Path* path, const std::array<std::string_view, N>& keys,
                const std::array<bool, N>& required) const {
    for (std::size_t k = 0; k < N; ++k) {
      if (required[k] && seen[k] != Seen::read) {
        Path at{path, keys[k]};
        return fault(&at, seen[k] == Seen::missing ? "required key is missing" : "required key is null");
      }
      if (faults[k]) return faults[k];
    }
    return std::nullopt;
  }
};

// Writers put the keys in one order, so the search starts after the key
// found last (`hint`).
template <std::size_t N>
std::optional<std::size_t> keyIndex(const std::array<std::string_view, N>& keys, std::string_view key,
                                    std::size_t& hint) {
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t k = (hint + i) % N;
    if (keys[k] == key) {
      hint = k + 1;
      return k;
    }
  }
  return std::nullopt;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {
    // A byte order mark is passed over, as the tree reader does.
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
      if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) {
        syntax("invalid byte order mark");
      }
      p_ += 3;
    }
  }

  DocumentResult document() {
    DocumentResult r{.ai = AIRunInfo(std::string())};
    Outcome outcome = readDocument(r);
    finish(std::move(outcome));
    return r;
  }

  Evidence evidence() {
    Evidence e;
    Outcome outcome = readEvidence(e, nullptr);
    finish(std::move(outcome));
    return e;
  }

 private:
  const char* p_;
  const char* begin_;
  const char* end_;

  void finish(Outcome outcome) {
    skipSpace();
    if (p_ != end_) syntax("unexpected text after the value");
    if (outcome) throw ResultJSONError(std::move(outcome->path), outcome->message);
  }

  [[noreturn]] void syntax(const char* what) const {
    throw ResultJSONError({}, "not valid JSON: " + std::string(what) + " at byte " + std::to_string(p_ - begin_));
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // The next significant character; '\0' at the end, which no JSON value
  // starts with.
  char next() {
    skipSpace();
    return p_ == end_ ? '\0' : *p_;
  }
  void expect(char c, const char* what) {
    if (next() != c) syntax(what);
    ++p_;
  }
  void literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      syntax("invalid literal");
    }
    p_ += word.size();
  }
  bool atNull() { return next() == 'n'; }

  // ---- Scalars ----

  // At the opening quote. Returns the decoded text: a view of the input
  // when it holds no escape, else of `scratch`.
  std::string_view stringToken(std::string& scratch) {
    ++p_;
    const char* run = p_;
    bool escaped = false;
    for (;;) {
      if (p_ == end_) syntax("unterminated string");
      while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) syntax("unterminated string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        std::string_view text;
        if (escaped) {
          scratch.append(run, p_);
          text = scratch;
        } else {
          text = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
        ++p_;
        return text;
      }
      if (c == '\\') {
        if (!escaped) scratch.clear();
        escaped = true;
        scratch.append(run, p_);
        ++p_;
        escape(scratch);
        run = p_;
      } else if (c < 0x20) {
        syntax("control character in a string");
      } else if (c < 0x80) {
        ++p_;
      } else {
        utf8Sequence();
      }
    }
  }

  // After the backslash.
  void escape(std::string& out) {
    if (p_ == end_) syntax("unterminated string");
    char c = *p_++;
    switch (c) {
      case '"':
        out.push_back('"');
        return;
      case '\\':
        out.push_back('\\');
        return;
      case '/':
        out.push_back('/');
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        break;
      default:
        syntax("invalid escape in a string");
    }
    std::uint32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("lone low surrogate in a string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') syntax("lone high surrogate in a string");
      p_ += 2;
      std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) syntax("lone high surrogate in a string");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, cp);
  }

  std::uint32_t hex4() {
    if (end_ - p_ < 4) syntax("invalid escape in a string");
    std::uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hexDigit(p_[i]);
      if (digit < 0) syntax("invalid escape in a string");
      cp = cp * 16 + static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    return cp;
  }

  // At a lead byte of 0x80 or above: one well-formed UTF-8 sequence, no
  // overlong forms, no surrogates, nothing beyond U+10FFFF.
  void utf8Sequence() {
    auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    unsigned char lead = byte(0);
    int length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      syntax("invalid UTF-8 in a string");
    }
    if (end_ - p_ < length) syntax("invalid UTF-8 in a string");
    if (byte(1) < lo || byte(1) > hi) syntax("invalid UTF-8 in a string");
    for (int i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) syntax("invalid UTF-8 in a string");
    }
    p_ += length;
  }

  // At '-' or a digit. Integers that do not fit 64 bits become fractions,
  // and a fraction that overflows is refused, as in the tree reader.
  Number number() {
    const char* start = p_;
    bool negative = false;
    bool fraction = false;
    auto digits = [&] {
      if (p_ == end_ || !isDigit(*p_)) syntax("invalid number");
      while (p_ != end_ && isDigit(*p_)) ++p_;
    };
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    if (p_ != end_ && *p_ == '.') {
      fraction = true;
      ++p_;
      digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      fraction = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      digits();
    }
    Number n;
    if (!fraction && !negative && std::from_chars(start, p_, n.u).ec == std::errc()) return n;
    if (!fraction && negative && std::from_chars(start, p_, n.i).ec == std::errc()) {
      n.kind = Number::Kind::signedInteger;
      return n;
    }
    n.kind = Number::Kind::fraction;
    auto [end, ec] = std::from_chars(start, p_, n.d);
    if (ec != std::errc() || end != p_) n.d = parseDoubleInCLocale(start, p_);
    if (!std::isfinite(n.d)) syntax("number overflow");
    return n;
  }

  // Any value, checked and dropped. Iterative: nesting depth is only
  // bounded by the text's size.
  void skipValue() {
    std::string open;  // the unclosed '{' and '['
    std::string scratch;
    auto key = [&] {
      if (next() != '"') syntax("expected a key");
      stringToken(scratch);
      expect(':', "expected ':'");
    };
    for (;;) {
      bool closed = false;
      switch (next()) {
        case '{':
          ++p_;
          if (next() == '}') {
            ++p_;
            closed = true;
          } else {
            open.push_back('{');
            key();
          }
          break;
        case '[':
          ++p_;
          if (next() == ']') {
            ++p_;
            closed = true;
          } else {
            open.push_back('[');
          }
          break;
        default:
          skipScalar();
          closed = true;
      }
      while (closed) {
        if (open.empty()) return;
        char c = next();
        if (c == ',') {
          ++p_;
          if (open.back() == '{') key();
          closed = false;
        } else if (c == (open.back() == '{' ? '}' : ']')) {
          ++p_;
          open.pop_back();
        } else {
          syntax("expected ',' or a closing bracket");
        }
      }
    }
  }

  void skipScalar() {
    std::string scratch;
    char c = next();
    switch (c) {
      case '"':
        stringToken(scratch);
        return;
      case 't':
        literal("true");
        return;
      case 'f':
        literal("false");
        return;
      case 'n':
        literal("null");
        return;
      default:
        if (c == '-' || isDigit(c)) {
          number();
          return;
        }
        syntax("expected a value");
    }
  }

  // A value of the wrong type: checked as JSON, then reported.
  Outcome wrongType(const Path* path, const char* message) {
    skipValue();
    return fault(path, message);
  }

  Outcome readString(std::string& out, const Path* path) {
    if (next() != '"') return wrongType(path, "expected a string");
    std::string scratch;
    // Built at its exact size: assigning into the empty string would round
    // its capacity up, and a library snapshot holds every one of them.
    out = std::string(stringToken(scratch));
    return std::nullopt;
  }

  Outcome readBool(bool& out, const Path* path) {
    char c = next();
    if (c == 't') {
      literal("true");
      out = true;
      return std::nullopt;
    }
    if (c == 'f') {
      literal("false");
      out = false;
      return std::nullopt;
    }
    return wrongType(path, "expected true or false");
  }

  bool atNumber() {
    char c = next();
    return c == '-' || isDigit(c);
  }

  Outcome readDouble(double& out, const Path* path) {
    if (!atNumber()) return wrongType(path, "expected a number");
    Number n = number();
    switch (n.kind) {
      case Number::Kind::unsignedInteger:
        out = static_cast<double>(n.u);
        break;
      case Number::Kind::signedInteger:
        out = static_cast<double>(n.i);
        break;
      case Number::Kind::fraction:
        out = n.d;
        break;
    }
    return std::nullopt;
  }

  // A number without fraction that fits T; an integral fraction such as 3.0
  // or 1e3 is accepted, as another writer may have produced it.
  template <class T>
  Outcome readInteger(T& out, const Path* path) {
    static_assert(std::is_integral_v<T>);
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    if (!atNumber()) return wrongType(path, "expected an integer");
    Number n = number();
    switch (n.kind) {
      case Number::Kind::unsignedInteger:
        if (n.u > static_cast<std::uint64_t>(hi)) return fault(path, "integer out of range");
        out = static_cast<T>(n.u);
        return std::nullopt;
      case Number::Kind::signedInteger:
        if (n.i < 0 && std::is_unsigned_v<T>) return fault(path, "integer out of range");
        if constexpr (std::is_signed_v<T>) {
          if (n.i < static_cast<std::int64_t>(lo) || n.i > static_cast<std::int64_t>(hi)) {
            return fault(path, "integer out of range");
          }
        }
        out = static_cast<T>(n.i);
        return std::nullopt;
      case Number::Kind::fraction: {
        if (std::trunc(n.d) != n.d) return fault(path, "expected an integer without fraction");
        // hi + 1 is a power of two and exact as a double; hi itself may not be.
        double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
        if (n.d < static_cast<double>(lo) || n.d >= limit) return fault(path, "integer out of range");
        out = static_cast<T>(n.d);
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  template <class E>
  Outcome readEnum(E& out, const Path* path, FromRaw<E> fromRaw) {
    if (next() != '"') return wrongType(path, "expected a string");
    std::string scratch;
    std::string_view text = stringToken(scratch);
    auto parsed = fromRaw(text);
    if (!parsed) return fault(path, "unknown value \"" + std::string(text) + "\"");
    out = *parsed;
    return std::nullopt;
  }

  // An optional key: null leaves it absent.
  template <class T, class F>
  Outcome readOptional(std::optional<T>& out, F readOne) {
    if (atNull()) {
      literal("null");
      out.reset();
      return std::nullopt;
    }
    out.emplace();
    return readOne(*out);
  }

  // ---- Containers ----

  // Calls onMember(key) with the reader at each member's value.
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
      std::string_view key = stringToken(scratch);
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

  // `expected`: room reserved up front when the usual length is known.
  template <class T, class F>
  Outcome readArray(std::vector<T>& out, const Path* path, F readOne, std::size_t expected = 0) {
    out.clear();
    if (next() != '[') return wrongType(path, "expected an array");
    out.reserve(expected);
    ++p_;
    if (next() == ']') {
      ++p_;
      return std::nullopt;
    }
    Outcome outcome;
    for (std::size_t i = 0;; ++i) {
      if (outcome) {
        skipValue();
      } else {
        Path at{path, {}, i, true};
        outcome = readOne(out.emplace_back(), &at);
      }
      char c = next();
      if (c == ',') {
        ++p_;
      } else if (c == ']') {
        ++p_;
        // The snapshot of a whole library holds these vectors: no spare room.
        out.shrink_to_fit();
        return outcome;
      } else {
        syntax("expected ',' or ']'");
      }
    }
  }

  Outcome readStrings(std::vector<std::string>& out, const Path* path) {
    return readArray(out, path, [&](std::string& s, const Path* at) { return readString(s, at); });
  }

  Outcome expectObject(const Path* path) {
    if (next() == '{') return std::nullopt;
    return wrongType(path, path ? "expected an object" : "expected a JSON object");
  }

  // Reads the members of an object whose known keys are `keys`, in the
  // order their faults are reported. readKey(k, path) reads key k's value.
  template <std::size_t N, class F>
  Outcome readObject(const Path* path, const std::array<std::string_view, N>& keys, const std::array<bool, N>& required,
                     F readKey) {
    if (Outcome outcome = expectObject(path)) return outcome;
    Members<N> seen;
    std::size_t hint = 0;
    members([&](std::string_view key) {
      auto k = keyIndex(keys, key, hint);
      if (!k) {
        skipValue();
      } else if (required[*k] && atNull()) {
        literal("null");
        seen.recordNull(*k);
      } else {
        Path at{path, keys[*k]};
        seen.record(*k, readKey(*k, &at));
      }
    });
    return seen.first(path, keys, required);
  }

  // ---- Records ----

  Outcome readRect(Rect& rect, const Path* path) {
    static constexpr std::array<std::string_view, 4> keys = {"x", "y", "width", "height"};
    static constexpr std::array<bool, 4> required = {true, true, true, true};
    double* slots[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    return readObject(path, keys, required, [&](std::size_t k, const Path* at) { return readDouble(*slots[k], at); });
  }

  Outcome readEvidence(Evidence& e, const Path* path) {
    static constexpr std::array<std::string_view, 8> keys = {"sourceText", "section", "page",  "location",
                                                             "length",     "rect",    "label", "origin"};
    static constexpr std::array<bool, 8> required = {true, true, false, true, true, false, false, true};
    return readObject(path, keys, required, [&](std::size_t k, const Path* at) -> Outcome {
      switch (k) {
        case 0:
          return readString(e.sourceText, at);
        case 1:
          return readString(e.section, at);
        case 2:
          return readOptional(e.page, [&](int& v) { return readInteger(v, at); });
        case 3:
          return readInteger(e.location, at);
        case 4:
          return readInteger(e.length, at);
        case 5:
          return readOptional(e.rect, [&](Rect& v) { return readRect(v, at); });
        case 6:
          return readOptional(e.label, [&](std::string& v) { return readString(v, at); });
        default:
          return readEnum(e.origin, at, FromRaw<TextOrigin>(textOriginFromRaw));
      }
    });
  }

  Outcome readValidation(ValidationResult& v, const Path* path) {
    static constexpr std::array<std::string_view, 2> keys = {"passed", "failed"};
    static constexpr std::array<bool, 2> required = {true, true};
    return readObject(path, keys, required,
                      [&](std::size_t k, const Path* at) { return readStrings(k == 0 ? v.passed : v.failed, at); });
  }

  Outcome readField(FieldResult& f, const Path* path) {
    static constexpr std::array<std::string_view, 11> keys = {
        "field",      "status",        "value",      "rawValue",        "method",      "evidence",
        "validation", "reviewReasons", "templateID", "templateVersion", "alternatives"};
    static constexpr std::array<bool, 11> required = {true, true, false, false, false, false,
                                                      true, true, false, false, true};
    return readObject(path, keys, required, [&](std::size_t k, const Path* at) -> Outcome {
      switch (k) {
        case 0:
          return readEnum(f.field, at, FromRaw<FieldKey>(fieldKeyFromRaw));
        case 1:
          return readEnum(f.status, at, FromRaw<FieldStatus>(fieldStatusFromRaw));
        case 2:
          return readOptional(f.value, [&](std::string& v) { return readString(v, at); });
        case 3:
          return readOptional(f.rawValue, [&](std::string& v) { return readString(v, at); });
        case 4:
          return readOptional(f.method, [&](ExtractionMethod& v) {
            return readEnum(v, at, FromRaw<ExtractionMethod>(extractionMethodFromRaw));
          });
        case 5:
          return readOptional(f.evidence, [&](Evidence& v) { return readEvidence(v, at); });
        case 6:
          return readValidation(f.validation, at);
        case 7:
          return readArray(f.reviewReasons, at, [&](ReviewReason& r, const Path* element) {
            return readEnum(r, element, FromRaw<ReviewReason>(reviewReasonFromRaw));
          });
        case 8:
          return readOptional(f.templateID, [&](std::string& v) { return readString(v, at); });
        case 9:
          return readOptional(f.templateVersion, [&](int& v) { return readInteger(v, at); });
        default:
          return readStrings(f.alternatives, at);
      }
    });
  }

  Outcome readTimings(StageTimings& t, const Path* path) {
    static constexpr std::array<std::string_view, 8> keys = {
        "detectionMs", "textExtractionMs",        "ocrMs",  "templateMs", "rulesMs",
        "aiMs",        "evidenceAndValidationMs", "totalMs"};
    static constexpr std::array<bool, 8> required = {true, true, true, true, true, true, true, true};
    double* slots[] = {&t.detectionMs, &t.textExtractionMs,        &t.ocrMs,  &t.templateMs, &t.rulesMs,
                       &t.aiMs,        &t.evidenceAndValidationMs, &t.totalMs};
    return readObject(path, keys, required, [&](std::size_t k, const Path* at) { return readDouble(*slots[k], at); });
  }

  // Any member names; a fault is reported for the first name in sorted
  // order, as the tree reader walks its sorted members.
  Outcome readProposals(std::map<std::string, std::vector<std::string>>& out, const Path* path) {
    out.clear();
    if (Outcome outcome = expectObject(path)) return outcome;
    std::map<std::string, Fault> faults;
    members([&](std::string_view key) {
      std::string name(key);
      Path at{path, name};
      Outcome outcome = readStrings(out[name], &at);
      if (outcome) {
        faults[name] = std::move(*outcome);
      } else {
        faults.erase(name);
      }
    });
    if (faults.empty()) return std::nullopt;
    return std::move(faults.begin()->second);
  }

  Outcome readAI(AIRunInfo& ai, const Path* path) {
    static constexpr std::array<std::string_view, 10> keys = {
        "availability",       "invoked",          "calls",          "chunks", "inputCharacters",
        "documentCharacters", "selectedSections", "contextRetries", "errors", "proposals"};
    static constexpr std::array<bool, 10> required = {true, true, true, true, true, true, true, true, true, true};
    return readObject(path, keys, required, [&](std::size_t k, const Path* at) -> Outcome {
      switch (k) {
        case 0:
          return readString(ai.availability, at);
        case 1:
          return readBool(ai.invoked, at);
        case 2:
          return readInteger(ai.calls, at);
        case 3:
          return readInteger(ai.chunks, at);
        case 4:
          return readInteger(ai.inputCharacters, at);
        case 5:
          return readInteger(ai.documentCharacters, at);
        case 6:
          return readBool(ai.selectedSections, at);
        case 7:
          return readInteger(ai.contextRetries, at);
        case 8:
          return readStrings(ai.errors, at);
        default:
          return readProposals(ai.proposals, at);
      }
    });
  }

  Outcome readDocument(DocumentResult& r) {
    // The run record first: the tree reader checks it before the rest.
    static constexpr std::array<std::string_view, 13> keys = {
        "ai",         "documentID",      "fileName",      "format",   "fields",
        "templateID", "templateVersion", "templateDrift", "ocrPages", "processingError",
        "warnings",   "contentHash",     "timings"};
    static constexpr std::array<bool, 13> required = {true,  true, true,  true, true,  false, false,
                                                      false, true, false, true, false, true};
    return readObject(static_cast<const Path*>(nullptr), keys, required, [&](std::size_t k, const Path* at) -> Outcome {
      switch (k) {
        case 0:
          return readAI(r.ai, at);
        case 1:
          return readString(r.documentID, at);
        case 2:
          return readString(r.fileName, at);
        case 3:
          return readEnum(r.format, at, FromRaw<DocumentFormat>(documentFormatFromRaw));
        case 4:
          // The pipeline writes one result per field.
          return readArray(
              r.fields, at, [&](FieldResult& f, const Path* element) { return readField(f, element); },
              kAllFieldKeys.size());
        case 5:
          return readOptional(r.templateID, [&](std::string& v) { return readString(v, at); });
        case 6:
          return readOptional(r.templateVersion, [&](int& v) { return readInteger(v, at); });
        case 7:
          return readOptional(r.templateDrift, [&](std::string& v) { return readString(v, at); });
        case 8:
          return readArray(r.ocrPages, at, [&](int& v, const Path* element) { return readInteger(v, element); });
        case 9:
          return readOptional(r.processingError, [&](std::string& v) { return readString(v, at); });
        case 10:
          return readStrings(r.warnings, at);
        case 11:
          return readOptional(r.contentHash, [&](std::string& v) { return readString(v, at); });
        default:
          return readTimings(r.timings, at);
      }
    });
  }
};

}  // namespace

DocumentResult decodeDocumentResult(std::string_view json) { return Reader(json).document(); }

Evidence decodeEvidence(std::string_view json) { return Reader(json).evidence(); }

}  // namespace velbro
