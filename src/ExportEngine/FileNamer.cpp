/*
 * Turns a naming pattern and an ExportRecord into a relative path. validate() checks the pattern;
 * relativePath() splits it on "/", replaces each "{token}" with value()'s trusted text after
 * sanitize(), tidies each component and fits it to kMaxNameBytes with fittedName(), the last
 * component taking the extension. Text is worked on as UTF-16 so ICU character classes and
 * GraphemeIndex can step by scalar and by user-perceived character. unoccupied() then adds " 2", "
 * 3" and so on until FileAccess reports the path free.
 */
#include "ExportEngine/FileNamer.h"

#include "VelbroCore/Text.h"

#include <unicode/uchar.h>

namespace velbro::FileNamer {

namespace {

// Tab and space separators only; line breaks are not trimmed from a pattern.
bool isSpaceOrTab(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Tab is not trimmed from values; sanitize() later turns it into "-".
bool isValueTrimmed(char32_t c) {
  if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isForbidden(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default: break;
  }
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// An unpaired surrogate comes back as its own code unit, which sanitize() detects and replaces
// with "-".
char32_t scalarAt(std::u16string_view text, std::size_t i) {
  char16_t unit = text[i];
  if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
    return U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
  }
  return unit;
}

std::size_t scalarLength(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// Trims scalars matching `trim` from both ends.
template <class Predicate>
std::u16string_view trimmed(std::u16string_view text, Predicate trim) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = scalarAt(text, begin);
    if (!trim(c)) break;
    begin += scalarLength(c);
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t at = end - 1;
    // Steps back over a whole surrogate pair so a supplementary scalar at the end is tested as one
    // character.
    if (U16_IS_TRAIL(text[at]) && at > begin && U16_IS_LEAD(text[at - 1])) --at;
    if (!trim(scalarAt(text, at))) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

// The first `count` user-perceived characters, or none when there are fewer.
std::optional<std::u16string> firstCharacters(std::u16string_view text, std::size_t count) {
  GraphemeIndex graphemes(text);
  if (graphemes.count() < count) return std::nullopt;
  // offsetOf(count) is the UTF-16 offset just after the count-th character.
  return std::u16string(text.substr(0, graphemes.offsetOf(count)));
}

std::u16string tidy16(std::u16string_view text) {
  std::u16string joined;
  joined.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = scalarAt(text, i);
    std::size_t length = scalarLength(c);
    if (isWhiteSpace(c)) {
      // Set only once something is joined, and written only before the next non-space, so white
      // space at either end vanishes: "  a \n b " becomes "a b".
      pendingSpace = !joined.empty();
    } else {
      if (pendingSpace) joined += u' ';
      pendingSpace = false;
      joined.append(text.substr(i, length));
    }
    i += length;
  }
  // Then spaces and full stops go from both ends: " .a. " becomes "a".
  return std::u16string(trimmed(joined, [](char32_t c) { return c == U' ' || c == U'.'; }));
}

std::vector<std::string_view> pieces(std::string_view pattern) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Empty pieces are skipped, so "a//b/" yields "a" and "b".
  while (start <= pattern.size()) {
    std::size_t slash = pattern.find('/', start);
    if (slash == std::string_view::npos) slash = pattern.size();
    if (slash > start) out.push_back(pattern.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

const Token* findToken(std::string_view name) {
  for (const Token& token : kTokens) {
    if (token.name == name) return &token;
  }
  return nullptr;
}

bool isTrusted(ExportRecord::Status status) {
  return status == ExportRecord::Status::verified || status == ExportRecord::Status::corrected;
}

}  // namespace

std::vector<std::string> tokenNames(std::string_view text) {
  std::vector<std::string> names;
  // Only lower-case letters and "_" between braces make a token; "{Year}" is no token, passes
  // validate() and stays in the name as written.
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
    if (end > open + 1 && end < text.size() && text[end] == '}') names.emplace_back(text.substr(open + 1, end - open - 1));
  }
  return names;
}

std::optional<PatternProblem> validate(std::string_view pattern) {
  std::u16string wide = toUtf16(pattern);
  std::string trimmedPattern = toUtf8(trimmed(wide, isSpaceOrTab));
  if (trimmedPattern.empty()) return PatternProblem{PatternProblem::Kind::empty, {}};
  // Checked on the trimmed pattern, so leading spaces cannot hide a "/" or "~".
  if (trimmedPattern.front() == '/' || trimmedPattern.front() == '~') {
    return PatternProblem{PatternProblem::Kind::escapesFolder, {}};
  }
  for (std::string_view piece : pieces(trimmedPattern)) {
    // Only a whole ".." piece escapes; "a..b" is an ordinary name.
    if (piece == "..") return PatternProblem{PatternProblem::Kind::escapesFolder, {}};
  }
  for (const std::string& name : tokenNames(trimmedPattern)) {
    if (findToken(name) == nullptr) return PatternProblem{PatternProblem::Kind::unknownToken, name};
  }
  return std::nullopt;
}

std::optional<std::string> value(std::string_view token, const ExportRecord& record) {
  const Token* entry = findToken(token);
  if (entry == nullptr) return std::nullopt;
  const ExportRecord::Field* field = record.field(entry->field);
  // needsReview and missing values give no value, and so no path.
  if (field == nullptr || !isTrusted(field->status) || !field->value) return std::nullopt;
  std::u16string wide = toUtf16(*field->value);
  std::u16string_view text = trimmed(wide, isValueTrimmed);
  if (text.empty()) return std::nullopt;
  if (token == "year" || token == "month") {
    // A value of ten characters gives its first 4 for year and first 7 for month; a five-character
    // value gives none for month.
    auto prefix = firstCharacters(text, token == "year" ? 4 : 7);
    if (!prefix) return std::nullopt;
    return toUtf8(*prefix);
  }
  return toUtf8(text);
}

std::string sanitize(std::string_view text) {
  std::u16string wide = toUtf16(text);  // ill-formed bytes become U+FFFD
  std::u16string replaced;
  replaced.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size();) {
    char32_t c = scalarAt(wide, i);
    std::size_t length = scalarLength(c);
    // U16_IS_SURROGATE catches the lone surrogates scalarAt returns unpaired.
    if (isForbidden(c) || U16_IS_SURROGATE(c)) {
      replaced += u'-';
    } else {
      replaced.append(wide.substr(i, length));
    }
    i += length;
  }
  std::u16string tidied = tidy16(replaced);
  GraphemeIndex graphemes(tidied);
  // The cut lands on a character boundary but can leave a space at the end, hence the trim below.
  if (graphemes.count() > kMaxValueCharacters) tidied.resize(graphemes.offsetOf(kMaxValueCharacters));
  return toUtf8(trimmed(tidied, isSpaceOrTab));
}

std::string tidy(std::string_view text) { return toUtf8(tidy16(toUtf16(text))); }

std::optional<std::string> relativePath(std::string_view pattern, const ExportRecord& record, std::string_view ext) {
  // Any problem at all means no path.
  if (validate(pattern)) return std::nullopt;
  std::vector<std::string> components;
  for (std::string_view piece : pieces(pattern)) {
    std::string current(piece);
    // Repeated names are all replaced on the first pass; later passes of the same name find
    // nothing.
    for (const std::string& name : tokenNames(piece)) {
      auto tokenValue = value(name, record);
      if (!tokenValue) return std::nullopt;
      const std::string needle = "{" + name + "}";
      const std::string replacement = sanitize(*tokenValue);
      std::string next;
      std::size_t from = 0;
      // Searching on from `from` keeps the inserted replacement from being searched again.
      for (std::size_t at = current.find(needle); at != std::string::npos; at = current.find(needle, from)) {
        next.append(current, from, at - from);
        next += replacement;
        from = at + needle.size();
      }
      next.append(current, from);
      current = std::move(next);
    }
    // A component that tidies to nothing is dropped, removing that folder level.
    std::string component = tidy(current);
    if (!component.empty()) components.push_back(std::move(component));
  }
  if (components.empty()) return std::nullopt;
  // Long values (a vendor in CJK script takes three bytes a character) or
  // long literal text could pass what a file system takes for one name.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) components[i] = fittedName(components[i], {});
  // The extension comes from a file name, which may hold "\", line breaks or
  // bytes that are not UTF-8; it gets the same cleaning as a value.
  components.back() = fittedName(components.back(), sanitize(lowerCase(ext)));
  std::string path;
  for (const std::string& component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

std::string firstBytes(std::string_view text, std::size_t bytes) {
  // Already short enough: returned unchanged, without conversion.
  if (text.size() <= bytes) return std::string(text);
  const std::u16string wide = toUtf16(text);
  const GraphemeIndex graphemes(wide);
  std::size_t used = 0, end = 0;
  // Adds each character's UTF-8 length and stops before the first that would exceed `bytes`; `end`
  // is a UTF-16 offset.
  for (std::size_t g = 0; g < graphemes.count(); ++g) {
    const std::size_t from = graphemes.offsetOf(g), to = graphemes.offsetOf(g + 1);
    used += toUtf8(std::u16string_view(wide).substr(from, to - from)).size();
    if (used > bytes) break;
    end = to;
  }
  if (end == 0) {
    // One user-perceived character longer than the room (a letter under
    // hundreds of combining marks): cut between its scalars instead.
    for (std::size_t i = 0; i < wide.size();) {
      // If not even the first scalar fits, `end` stays 0 and the result is empty.
      const std::size_t next = i + scalarLength(scalarAt(wide, i));
      if (toUtf8(std::u16string_view(wide).substr(0, next)).size() > bytes) break;
      end = i = next;
    }
  }
  return toUtf8(std::u16string_view(wide).substr(0, end));
}

std::string fittedName(std::string_view base, std::string_view extension, std::string_view suffix,
                       std::size_t maxBytes) {
  // Room left for base and extension: with 255 bytes and suffix " 2", room is 253.
  const std::size_t room = maxBytes > suffix.size() ? maxBytes - suffix.size() : 0;
  std::string ext(extension);
  // With room 253 the extension and its point may take at most 126 bytes, so a 130-byte extension
  // is cut to at most 125.
  if (!ext.empty() && ext.size() + 1 > room / 2) ext = firstBytes(ext, room / 2 > 0 ? room / 2 - 1 : 0);
  const std::size_t extBytes = ext.empty() ? 0 : ext.size() + 1;
  std::string name(base);
  // extBytes is at most half of room here, so room - extBytes cannot wrap below zero.
  if (name.size() + extBytes > room) {
    name = firstBytes(name, room - extBytes);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  }
  name += suffix;
  if (!ext.empty()) name += "." + ext;
  return name;
}

std::string numbered(const std::filesystem::path& name, unsigned n) {
  // extension() and stem() split at the last point, so "a.b.pdf" keeps "a.b" as its stem.
  std::string extension = name.extension().string();  // with its point, or empty
  if (!extension.empty()) extension.erase(0, 1);
  return fittedName(name.stem().string(), extension, " " + std::to_string(n));
}

std::filesystem::path unoccupied(const std::filesystem::path& path, const FileAccess& files) {
  if (!files.exists(path)) return path;
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path name = path.filename();
  // Tries 2, 3, … and returns only once a candidate is free.
  for (unsigned n = 2;; ++n) {
    std::filesystem::path candidate = folder / numbered(name, n);
    if (!files.exists(candidate)) return candidate;
  }
}

}  // namespace velbro::FileNamer
