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
// recursion (JSONScanner::skipValue), so deep nesting cannot exhaust the
// stack.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VelbroCore/JSONScanner.h"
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
  // `compact`: the members a CompactResult does not hold are read and
  // checked as always, but not kept.
  explicit Reader(std::string_view text, bool compact = false) : in_(text), compact_(compact) {}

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
  JSONScanner in_;
  const bool compact_;
  bool discarding_ = false;

  // While it lives, what is read is checked but not kept (compact reads only).
  class Discarding {
   public:
    Discarding(Reader& reader, bool on) : reader_(reader), was_(reader.discarding_) {
      reader.discarding_ = was_ || (on && reader.compact_);
    }
    ~Discarding() { reader_.discarding_ = was_; }
    Discarding(const Discarding&) = delete;
    Discarding& operator=(const Discarding&) = delete;

   private:
    Reader& reader_;
    bool was_;
  };

  void finish(Outcome outcome) {
    if (!in_.atEnd()) in_.syntax("unexpected text after the value");
    if (outcome) throw ResultJSONError(std::move(outcome->path), outcome->message);
  }

  // ---- Scalars ----

  // A value of the wrong type: checked as JSON, then reported.
  Outcome wrongType(const Path* path, const char* message) {
    in_.skipValue();
    return fault(path, message);
  }

  Outcome readString(std::string& out, const Path* path) {
    if (in_.next() != '"') return wrongType(path, "expected a string");
    std::string scratch;
    const std::string_view text = in_.string(scratch);
    // Built at its exact size: assigning into the empty string would round
    // its capacity up, and a library snapshot holds every one of them.
    if (!discarding_) out = std::string(text);
    return std::nullopt;
  }

  Outcome readBool(bool& out, const Path* path) {
    char c = in_.next();
    if (c == 't') {
      in_.literal("true");
      out = true;
      return std::nullopt;
    }
    if (c == 'f') {
      in_.literal("false");
      out = false;
      return std::nullopt;
    }
    return wrongType(path, "expected true or false");
  }

  Outcome readDouble(double& out, const Path* path) {
    if (!in_.atNumber()) return wrongType(path, "expected a number");
    JSONNumber n = in_.number();
    switch (n.kind) {
      case JSONNumber::Kind::unsignedInteger:
        out = static_cast<double>(n.u);
        break;
      case JSONNumber::Kind::signedInteger:
        out = static_cast<double>(n.i);
        break;
      case JSONNumber::Kind::fraction:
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
    if (!in_.atNumber()) return wrongType(path, "expected an integer");
    JSONNumber n = in_.number();
    switch (n.kind) {
      case JSONNumber::Kind::unsignedInteger:
        if (n.u > static_cast<std::uint64_t>(hi)) return fault(path, "integer out of range");
        out = static_cast<T>(n.u);
        return std::nullopt;
      case JSONNumber::Kind::signedInteger:
        if (n.i < 0 && std::is_unsigned_v<T>) return fault(path, "integer out of range");
        if constexpr (std::is_signed_v<T>) {
          if (n.i < static_cast<std::int64_t>(lo) || n.i > static_cast<std::int64_t>(hi)) {
            return fault(path, "integer out of range");
          }
        }
        out = static_cast<T>(n.i);
        return std::nullopt;
      case JSONNumber::Kind::fraction: {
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
    if (in_.next() != '"') return wrongType(path, "expected a string");
    std::string scratch;
    std::string_view text = in_.string(scratch);
    auto parsed = fromRaw(text);
    if (!parsed) return fault(path, "unknown value \"" + std::string(text) + "\"");
    out = *parsed;
    return std::nullopt;
  }

  // An optional key: null leaves it absent.
  template <class T, class F>
  Outcome readOptional(std::optional<T>& out, F readOne) {
    if (in_.atNull()) {
      in_.literal("null");
      out.reset();
      return std::nullopt;
    }
    out.emplace();
    return readOne(*out);
  }

  // ---- Containers ----

  // `expected`: room reserved up front when the usual length is known.
  template <class T, class F>
  Outcome readArray(std::vector<T>& out, const Path* path, F readOne, std::size_t expected = 0) {
    out.clear();
    if (in_.next() != '[') return wrongType(path, "expected an array");
    Outcome outcome;
    if (discarding_) {
      T one{};
      in_.elements([&](std::size_t i) {
        if (outcome) {
          in_.skipValue();
        } else {
          Path at{path, {}, i, true};
          outcome = readOne(one, &at);
        }
      });
      return outcome;
    }
    out.reserve(expected);
    in_.elements([&](std::size_t i) {
      if (outcome) {
        in_.skipValue();
      } else {
        Path at{path, {}, i, true};
        outcome = readOne(out.emplace_back(), &at);
      }
    });
    // The snapshot of a whole library holds these vectors: no spare room.
    out.shrink_to_fit();
    return outcome;
  }

  Outcome readStrings(std::vector<std::string>& out, const Path* path) {
    return readArray(out, path, [&](std::string& s, const Path* at) { return readString(s, at); });
  }

  Outcome expectObject(const Path* path) {
    if (in_.next() == '{') return std::nullopt;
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
    in_.members([&](std::string_view key) {
      auto k = keyIndex(keys, key, hint);
      if (!k) {
        in_.skipValue();
      } else if (required[*k] && in_.atNull()) {
        in_.literal("null");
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
      // Kept in compact form: the key, status, value and method.
      const Discarding unkept(*this, k != 0 && k != 1 && k != 2 && k != 4);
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
    in_.members([&](std::string_view key) {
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
      // Not kept in compact form: the run record, id, drift, OCR pages and warnings.
      const Discarding unkept(*this, k == 0 || k == 1 || k == 7 || k == 8 || k == 10);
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

DocumentResult decodeDocumentResult(std::string_view json) {
  try {
    return Reader(json).document();
  } catch (const JSONSyntaxError& e) {
    throw ResultJSONError({}, e.what());
  }
}

CompactResult decodeCompactResult(std::string_view json) {
  try {
    DocumentResult full = Reader(json, true).document();
    CompactResult r;
    r.fileName = std::move(full.fileName);
    r.format = full.format;
    r.fields.reserve(full.fields.size());
    for (FieldResult& f : full.fields) {
      CompactField& c = r.fields.emplace_back();
      c.field = f.field;
      c.status = f.status;
      c.value = std::move(f.value);
      c.method = f.method;
    }
    r.templateID = std::move(full.templateID);
    r.processingError = std::move(full.processingError);
    r.contentHash = std::move(full.contentHash);
    return r;
  } catch (const JSONSyntaxError& e) {
    throw ResultJSONError({}, e.what());
  }
}

Evidence decodeEvidence(std::string_view json) {
  try {
    return Reader(json).evidence();
  } catch (const JSONSyntaxError& e) {
    throw ResultJSONError({}, e.what());
  }
}

}  // namespace velbro
