#include "VelbroCore/Regex.h"

#include <unicode/regex.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

namespace velbro {

struct Regex::Shared {
  std::u16string source;
  std::uint32_t flags = 0;
  // Idle matchers point at this instead of a caller's text that is gone.
  const icu::UnicodeString noInput;

  // Set once by compile(), under `compiled`; read-only afterwards.
  std::once_flag compiled;
  std::unique_ptr<icu::RegexPattern> pattern;
  std::size_t groups = 0;

  // state below is protected by mutex
  std::mutex mutex;
  std::vector<std::unique_ptr<icu::RegexMatcher>> idle;

  // Compiles the pattern unless that is done; throws RegexError.
  void ensureCompiled() {
    std::call_once(compiled, [this] { compile(); });
  }

 private:
  void compile();
};

namespace {

// Borrows a matcher for the duration of one operation.
class Lease {
 public:
  Lease(Regex::Shared& shared, std::u16string_view text) : shared_(shared) {
    shared_.ensureCompiled();
    {
      std::lock_guard<std::mutex> lock(shared_.mutex);
      if (!shared_.idle.empty()) {
        matcher_ = std::move(shared_.idle.back());
        shared_.idle.pop_back();
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher_) {
      matcher_.reset(shared_.pattern->matcher(status));
      if (U_FAILURE(status) || !matcher_) throw RegexError("regular expression matcher could not be created");
    }
    // A read-only alias: the matcher reads the caller's text without copying.
    input_.setTo(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    matcher_->reset(input_);
  }
  ~Lease() {
    matcher_->reset(shared_.noInput);
    std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.idle.push_back(std::move(matcher_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  icu::RegexMatcher& operator*() { return *matcher_; }
  icu::RegexMatcher* operator->() { return matcher_.get(); }

 private:
  Regex::Shared& shared_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  icu::UnicodeString input_;
};

RegexMatch currentMatch(icu::RegexMatcher& m, std::size_t groups) {
  RegexMatch out;
  out.groups.resize(groups + 1);
  for (std::size_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t s = m.start(static_cast<int32_t>(g), status);
    int32_t e = m.end(static_cast<int32_t>(g), status);
    if (U_SUCCESS(status) && s >= 0 && e >= s) {
      out.groups[g] = TextRange{static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)};
    }
  }
  return out;
}

icu::UnicodeString icuText(std::u16string_view text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
}

// Case-insensitive compilation closes every set over case, code point by code
// point, at every occurrence: for a letter class such as [\p{L}], about
// 140,000 code points, it took almost all of compiling a label pattern. A set
// of properties (with \d and punctuation beside them, or a property standing
// alone) is instead compiled with the flag off and the few code points the
// closure would add written beside it (for \p{L} only U+0345, which folds to
// a Greek iota), so it holds exactly the same code points.
//
// Building a general category such as \p{L} still visits every range of the
// character data on each compile, case-sensitive or not, while a binary
// property is copied from a set ICU keeps. So where a binary property differs
// from the class by a few ranges (\p{L} is \p{ID_Start} without its
// letter-like numbers and signs, plus one modifier letter), the class is
// written as that property with the difference taken out and put in. All of
// this is worked out once per distinct set and kept.

// The engine's patterns hold a handful of distinct sets; patterns from
// elsewhere must not grow the tables without end.
constexpr std::size_t kMaxKnownSets = 64;

bool isPropertyName(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'=';
    if (!plain) return false;
  }
  return true;
}

// The length of the "\p{Name}" that `p` starts with; 0 when it starts with none.
std::size_t propertyLength(std::u16string_view p) {
  if (!p.starts_with(u"\\p{")) return 0;
  const std::size_t close = p.find(u'}');
  if (close == std::u16string_view::npos || !isPropertyName(p.substr(3, close - 3))) return 0;
  return close + 1;
}

std::u16string patternOf(const icu::UnicodeSet& set) {
  icu::UnicodeString text;
  set.toPattern(text, true);
  return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length()));
}

using Bases = std::vector<std::pair<std::u16string, icu::UnicodeSet>>;

// Binary properties that ICU keeps built, as candidate bases: each costs a
// pass over the character data the first time.
Bases binaryProperties(std::initializer_list<std::u16string_view> names) {
  Bases out;
  for (std::u16string_view name : names) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icuText(u"[\\p{" + std::u16string(name) + u"}]"), status);
    if (U_SUCCESS(status)) out.emplace_back(u"\\p{" + std::u16string(name) + u"}", std::move(set));
  }
  return out;
}

const Bases& bases() {
  static const Bases table = binaryProperties({u"ID_Start", u"Alphabetic"});
  return table;
}

// A class closed over case holds the other case of its letters too, which
// these come closer to.
const Bases& closedBases() {
  static const Bases table = binaryProperties({u"ID_Start", u"Alphabetic", u"Cased", u"Changes_When_Casemapped"});
  return table;
}

// Past this many ranges, parsing the difference costs about what building
// the category does.
constexpr int32_t kMaxDifferenceRanges = 32;

struct Writing {
  std::u16string text;
  int32_t ranges = 0;  // of the difference from its base: the cost of parsing it
};

// The set as the base nearest to it with the difference taken out and put
// in; nothing when every base differs by more than `maxRanges` ranges.
std::optional<Writing> nearestBase(const icu::UnicodeSet& set, const Bases& candidates, int32_t maxRanges) {
  std::optional<Writing> best;
  for (const auto& [name, base] : candidates) {
    icu::UnicodeSet surplus(base), missing(set);
    surplus.removeAll(set);
    missing.removeAll(base);
    const int32_t ranges = surplus.getRangeCount() + missing.getRangeCount();
    if (ranges > maxRanges || (best && ranges >= best->ranges)) continue;
    best = Writing{surplus.isEmpty() ? name : u"[" + name + u"--" + patternOf(surplus) + u"]", ranges};
    if (!missing.isEmpty()) best->text += patternOf(missing);
  }
  return best;
}

// The code points of one member written as \p{...}, \d or \s, built once: a
// general category visits the whole character data each time it is built.
// Null when it does not parse. Called under cheapPropertySet's lock, which
// guards the table.
const icu::UnicodeSet* memberSet(std::u16string_view member) {
  static std::map<std::u16string, std::optional<icu::UnicodeSet>, std::less<>> known;
  auto it = known.find(member);
  if (it == known.end()) {
    // The regular expressions' \d is the decimal digits. Their \s has no
    // other case, so its code points only need to be white space.
    const std::u16string text = member == u"\\d" ? u"[\\p{Nd}]"
                                : member == u"\\s" ? u"[\\p{White_Space}]"
                                                    : u"[" + std::u16string(member) + u"]";
    // A full table leaves further sets as written.
    if (known.size() >= kMaxKnownSets) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icuText(text), status);
    std::optional<icu::UnicodeSet> value;
    if (U_SUCCESS(status)) value = std::move(set);
    it = known.emplace(std::u16string(member), std::move(value)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// One property of a set, \p{...}, written as cheaply as the bases allow; a
// property left as written costs as much as the longest difference.
// Called under cheapPropertySet's lock, which guards the table.
Writing cheapForm(std::u16string_view property) {
  static std::map<std::u16string, Writing, std::less<>> known;
  if (auto it = known.find(property); it != known.end()) return it->second;
  Writing best{std::u16string(property), kMaxDifferenceRanges + 1};
  const icu::UnicodeSet* plain = memberSet(property);
  if (!plain) return best;
  if (std::optional<Writing> nearest = nearestBase(*plain, bases(), kMaxDifferenceRanges)) best = std::move(*nearest);
  if (known.size() < kMaxKnownSets) known.emplace(std::u16string(property), best);
  return best;
}

// A set's members as the pattern writes them (properties in cheap form) and
// their code points, for sets such as "[\p{L}]", "[\p{L}\p{N}]" or
// "[\p{L}\s.'-]": one or more \p{...} with a plain name, besides \d, \s and
// ASCII punctuation. Nothing for any other set.
struct SetMembers {
  std::u16string written;
  icu::UnicodeSet codePoints;
  std::u16string properties;  // the \p{...} alone
  icu::UnicodeSet propertyCodePoints;
  std::u16string others;      // the members other than properties, as written
  int32_t cost = 0;           // of the properties' cheap forms
};

std::optional<SetMembers> propertySetMembers(std::u16string_view set) {
  // Syntax inside a set unless escaped, or in UnicodeSet's patterns.
  constexpr std::u16string_view kSyntax = u"[]\\^-&{}$";
  if (set.size() < 3 || set.front() != u'[' || set.back() != u']') return std::nullopt;
  std::u16string_view rest = set.substr(1, set.size() - 2);
  SetMembers out;
  bool property = false;
  bool first = true;
  while (!rest.empty()) {
    if (const std::size_t length = propertyLength(rest)) {
      const icu::UnicodeSet* members = memberSet(rest.substr(0, length));
      if (!members) return std::nullopt;
      const Writing cheap = cheapForm(rest.substr(0, length));
      out.written += cheap.text;
      out.cost += cheap.ranges;
      out.codePoints.addAll(*members);
      out.properties += rest.substr(0, length);
      out.propertyCodePoints.addAll(*members);
      property = true;
      first = false;
      rest.remove_prefix(length);
      continue;
    }
    if (rest.starts_with(u"\\d") || rest.starts_with(u"\\s")) {
      const icu::UnicodeSet* members = memberSet(rest.substr(0, 2));
      if (!members) return std::nullopt;
      out.written += rest.substr(0, 2);
      out.others += rest.substr(0, 2);
      out.codePoints.addAll(*members);
      first = false;
      rest.remove_prefix(2);
      continue;
    }
    const bool escaped = rest.front() == u'\\';
    if (escaped && rest.size() < 2) return std::nullopt;
    const char16_t c = rest[escaped ? 1 : 0];
    const bool punctuation = c > u' ' && c < 0x7F && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
                             !(c >= u'A' && c <= u'Z');
    // A "-" first or last in the set is a member, not a range; escaped, it
    // stays one beside what is written after it.
    const bool edgeHyphen = !escaped && c == u'-' && (first || rest.size() == 1);
    if (!punctuation || (!escaped && !edgeHyphen && kSyntax.find(c) != std::u16string_view::npos)) {
      return std::nullopt;
    }
    const std::u16string member = edgeHyphen ? std::u16string(u"\\-") : std::u16string(rest.substr(0, escaped ? 2 : 1));
    out.written += member;
    out.others += member;
    out.codePoints.add(c);
    first = false;
    rest.remove_prefix(escaped ? 2 : 1);
  }
  if (!property) return std::nullopt;
  return out;
}

// The set rewritten as above; nothing when it is not such a set, or does not
// parse (the compiler then reports it as written). `closures` is how often the
// compiler closes the set over case: none in a case-sensitive pattern, once
// for a property standing alone, twice in brackets (for the property and for
// the set around it).
std::optional<std::u16string> cheapPropertySet(std::u16string_view set, int closures) {
  static std::mutex mutex;
  static std::map<std::pair<int, std::u16string>, std::optional<std::u16string>, std::less<>> known;  // guarded by mutex
  std::lock_guard<std::mutex> lock(mutex);
  std::pair<int, std::u16string> key(closures, set);
  if (auto it = known.find(key); it != known.end()) return it->second;
  static const icu::UnicodeSet cased = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet s(u"[:Cased:]", status);
    return s;
  }();
  std::optional<std::u16string> rewritten;
  if (const std::optional<SetMembers> members = propertySetMembers(set)) {
    const icu::UnicodeSet& plain = members->codePoints;
    if (closures == 0) {
      rewritten = u"[" + members->written + u"]";
    } else if (!cased.isBogus()) {
      // Closure adds to no code point outside Cased, so only that part is
      // closed: the properties' part, since digits, white space and ASCII
      // punctuation are not cased. The same properties in other sets share it.
      struct Closed {
        icu::UnicodeSet added;  // the cased part closed over case
        icu::UnicodeSet whole;  // the properties with it
      };
      static std::map<std::pair<int, std::u16string>, Closed> closed;  // guarded by mutex
      const std::pair<int, std::u16string> part(closures, members->properties);
      Closed properties;
      if (auto it = closed.find(part); it != closed.end()) {
        properties = it->second;
      } else {
        properties.whole = members->propertyCodePoints;
        properties.added = properties.whole;
        properties.added.retainAll(cased);
        for (int i = 0; i < closures; ++i) properties.added.closeOver(USET_CASE_INSENSITIVE);
        properties.added.removeAllStrings();
        properties.whole.addAll(properties.added);
        if (closed.size() < kMaxKnownSets) closed.emplace(part, properties);
      }
      icu::UnicodeSet& added = properties.added;
      added.removeAll(plain);
      // A cased category closed over case takes in the other case's
      // hundreds of ranges: a base that holds both comes closer. A writing
      // within the limit of a difference is kept without building them.
      const int32_t cost = members->cost + added.getRangeCount();
      std::optional<Writing> nearest;
      if (cost > kMaxDifferenceRanges) nearest = nearestBase(properties.whole, closedBases(), cost - 1);
      if (nearest) {
        rewritten = u"(?-i:[" + nearest->text + members->others + u"])";
      } else {
        rewritten = u"(?-i:[" + members->written + (added.isEmpty() ? u"" : patternOf(added)) + u"])";
      }
    }
  }
  if (known.size() < kMaxKnownSets) known.emplace(std::move(key), rewritten);
  return rewritten;
}

// The index just past the "]" that closes the set opening at `open`, with
// nested sets, escapes and a "]" right after "[" or "[^" (a member); npos when
// the set does not close or holds a quoted run.
std::size_t setEnd(std::u16string_view p, std::size_t open) {
  std::size_t depth = 0;
  std::size_t i = open;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 < p.size() && p[i + 1] == u'Q') return std::u16string_view::npos;
      i += 2;
    } else if (c == u'[') {
      ++depth;
      ++i;
      if (i < p.size() && p[i] == u'^') ++i;
      if (i < p.size() && p[i] == u']') ++i;
    } else if (c == u']') {
      ++i;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::u16string_view::npos;
}

// The pattern with its top-level property sets and lone properties rewritten
// as above; nothing when there is none, or when the pattern sets flags or
// comments itself, which a scan this simple does not follow.
std::optional<std::u16string> cheapPropertySets(std::u16string_view p, bool caseInsensitive) {
  if (p.find(u"\\p{") == std::u16string_view::npos) return std::nullopt;
  std::u16string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    std::size_t next = i + 1;
    std::optional<std::u16string> rewritten;
    if (c == u'\\') {
      if (i + 1 < p.size() && p[i + 1] == u'Q') {
        const std::size_t close = p.find(u"\\E", i + 2);
        next = close == std::u16string_view::npos ? p.size() : close + 2;
      } else if (const std::size_t length = propertyLength(p.substr(i))) {
        next = i + length;
        rewritten = cheapPropertySet(u"[" + std::u16string(p.substr(i, length)) + u"]", caseInsensitive ? 1 : 0);
      } else {
        next = std::min(i + 2, p.size());
      }
    } else if (c == u'(' && i + 2 < p.size() && p[i + 1] == u'?' &&
               std::u16string_view(u"#imswx-").find(p[i + 2]) != std::u16string_view::npos) {
      return std::nullopt;
    } else if (c == u'[') {
      next = setEnd(p, i);
      if (next == std::u16string_view::npos) return std::nullopt;
      rewritten = cheapPropertySet(p.substr(i, next - i), caseInsensitive ? 2 : 0);
    }
    if (rewritten) {
      out.append(*rewritten);
      changed = true;
    } else {
      out.append(p.substr(i, next - i));
    }
    i = next;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::unique_ptr<icu::RegexPattern> compilePattern(std::u16string_view pattern, uint32_t icuFlags,
                                                  UParseError& parseError, UErrorCode& status) {
  return std::unique_ptr<icu::RegexPattern>(
      icu::RegexPattern::compile(icuText(pattern), icuFlags, parseError, status));
}

}  // namespace

void Regex::Shared::compile() {
  pattern.reset();  // from an attempt that failed after compiling
  uint32_t icuFlags = 0;
  if (flags & kCaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
  if (flags & kMultiline) icuFlags |= UREGEX_MULTILINE;
  if (flags & kDotAll) icuFlags |= UREGEX_DOTALL;
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  if (std::optional<std::u16string> cheap = cheapPropertySets(source, (flags & kCaseInsensitive) != 0)) {
    pattern = compilePattern(*cheap, icuFlags, parseError, status);
    // A pattern that does not compile is compiled again as written, so that
    // its error names the caller's text.
    if (U_FAILURE(status)) {
      pattern.reset();
      parseError = UParseError{};
      status = U_ZERO_ERROR;
    }
  }
  if (!pattern) pattern = compilePattern(source, icuFlags, parseError, status);
  if (U_FAILURE(status) || !pattern) {
    pattern.reset();
    throw RegexError("invalid regular expression (" + std::string(u_errorName(status)) + ") at offset " +
                     std::to_string(parseError.offset) + ": " + toUtf8(source));
  }
  // groupCount needs a matcher; make the first one now and keep it idle.
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(status));
  if (U_FAILURE(status) || !m) throw RegexError("regular expression matcher could not be created");
  groups = static_cast<std::size_t>(m->groupCount());
  std::lock_guard<std::mutex> lock(mutex);
  idle.push_back(std::move(m));
}

Regex::Regex(std::u16string_view pattern, std::uint32_t flags) : shared_(std::make_shared<Shared>()) {
  shared_->source.assign(pattern);
  shared_->flags = flags;
  if (!(flags & kDeferred)) shared_->ensureCompiled();
}

Regex::Regex(std::string_view utf8Pattern, std::uint32_t flags) : Regex(toUtf16(utf8Pattern), flags) {}

const std::u16string& Regex::pattern() const { return shared_->source; }
std::size_t Regex::groupCount() const {
  shared_->ensureCompiled();
  return shared_->groups;
}

std::optional<RegexMatch> Regex::search(std::u16string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  Lease m(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) return std::nullopt;
  return currentMatch(*m, shared_->groups);
}

bool Regex::contains(std::u16string_view text) const {
  Lease m(*shared_, text);
  return m->find();
}

bool Regex::matchesWhole(std::u16string_view text) const {
  Lease m(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  return m->matches(status) && U_SUCCESS(status);
}

std::optional<RegexMatch> Regex::matchPrefix(std::u16string_view text) const {
  Lease m(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  if (!m->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
  return currentMatch(*m, shared_->groups);
}

void Regex::forEach(std::u16string_view text, const std::function<bool(const RegexMatch&)>& f) const {
  Lease m(*shared_, text);
  while (m->find()) {
    if (!f(currentMatch(*m, shared_->groups))) break;
  }
}

std::vector<RegexMatch> Regex::findAll(std::u16string_view text) const {
  std::vector<RegexMatch> out;
  Lease m(*shared_, text);
  while (m->find()) out.push_back(currentMatch(*m, shared_->groups));
  return out;
}

std::u16string Regex::replaceAll(std::u16string_view text, std::u16string_view literal) const {
  std::u16string out;
  std::size_t last = 0;
  Lease m(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find()) {
    auto s = static_cast<std::size_t>(m->start(status));
    auto e = static_cast<std::size_t>(m->end(status));
    out.append(text.substr(last, s - last));
    out.append(literal);
    last = e;
  }
  out.append(text.substr(last));
  return out;
}

std::u16string_view RegexMatch::view(std::u16string_view text, std::size_t group) const {
  if (!matched(group)) return {};
  const TextRange& r = *groups[group];
  if (r.end() > text.size()) return {};
  return text.substr(r.location, r.length);
}

std::u16string escapeRegexLiteral(std::u16string_view literal) {
  static constexpr std::u16string_view kMeta = u"\\^$.|?*+()[]{}";
  std::u16string out;
  out.reserve(literal.size() * 2);
  for (char16_t c : literal) {
    if (kMeta.find(c) != std::u16string_view::npos) out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace velbro
