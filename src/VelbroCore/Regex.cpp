#include "VelbroCore/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>

namespace velbro {

struct Regex::Shared {
  std::u16string source;
  std::unique_ptr<icu::RegexPattern> pattern;
  std::size_t groups = 0;
  // Idle matchers point at this instead of a caller's text that is gone.
  const icu::UnicodeString noInput;

  // state below is protected by mutex
  std::mutex mutex;
  std::vector<std::unique_ptr<icu::RegexMatcher>> idle;
};

namespace {

// Borrows a matcher for the duration of one operation.
class Lease {
 public:
  Lease(Regex::Shared& shared, std::u16string_view text) : shared_(shared) {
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

}  // namespace

Regex::Regex(std::u16string_view pattern, std::uint32_t flags) : shared_(std::make_shared<Shared>()) {
  shared_->source.assign(pattern);
  uint32_t icuFlags = 0;
  if (flags & kCaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
  if (flags & kMultiline) icuFlags |= UREGEX_MULTILINE;
  if (flags & kDotAll) icuFlags |= UREGEX_DOTALL;
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()));
  shared_->pattern.reset(icu::RegexPattern::compile(source, icuFlags, parseError, status));
  if (U_FAILURE(status) || !shared_->pattern) {
    throw RegexError("invalid regular expression (" + std::string(u_errorName(status)) +
                     ") at offset " + std::to_string(parseError.offset) + ": " + toUtf8(pattern));
  }
  // groupCount needs a matcher; make the first one now and keep it idle.
  std::unique_ptr<icu::RegexMatcher> m(shared_->pattern->matcher(status));
  if (U_FAILURE(status) || !m) throw RegexError("regular expression matcher could not be created");
  shared_->groups = static_cast<std::size_t>(m->groupCount());
  shared_->idle.push_back(std::move(m));
}

Regex::Regex(std::string_view utf8Pattern, std::uint32_t flags) : Regex(toUtf16(utf8Pattern), flags) {}

const std::u16string& Regex::pattern() const { return shared_->source; }
std::size_t Regex::groupCount() const { return shared_->groups; }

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
