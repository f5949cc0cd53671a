/*
 * Converts between UTF-8 and UTF-16 with ICU and indexes grapheme clusters. It also offers
 * Unicode-aware trimming, case mapping, digit comparison and mark removal over UTF-16 text.
 * Conversions substitute U+FFFD for ill-formed input and return an empty string when ICU still
 * fails. GraphemeIndex stores the start offset of every cluster plus the end of the text, so
 * offsetOf and graphemeAt convert between cluster and UTF-16 positions by indexing and binary
 * search. graphemeCount counts without building that index unless a character's break class needs
 * the full rules.
 */
#include "VelbroCore/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>

namespace velbro {

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  if (utf8.empty()) return out;
  // Each UTF-8 byte yields at most one UTF-16 unit: a 4-byte character becomes 2 units, a 3-byte
  // one becomes 1.
  out.resize(utf8.size());  // UTF-16 never needs more units than UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                       utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  // Ill-formed bytes become U+FFFD rather than a failure; a failure that remains gives an empty
  // string, the same as empty input.
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  if (utf16.empty()) return out;
  // Example: a surrogate pair of 2 units becomes 4 bytes, within the 6 reserved; an unpaired
  // surrogate becomes U+FFFD, 3 bytes for 1 unit.
  out.resize(utf16.size() * 3);  // a BMP unit needs at most 3 bytes, a pair 4
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

namespace {

// A character break iterator is expensive to create; clone one per thread.
icu::BreakIterator& characterBreaks() {
  // Created once, on first use, with the root locale; the prototype itself is only ever cloned.
  static const icu::BreakIterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
    // Without a break iterator no text can be segmented here, so the process stops.
    if (U_FAILURE(status) || it == nullptr) std::abort();
    return it;
  }();
  // Each thread gets its own clone, because setText changes the iterator's state.
  thread_local std::unique_ptr<icu::BreakIterator> local(prototype->clone());
  return *local;
}

bool isAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80 && c != u'\r'; });
}

}  // namespace

GraphemeIndex::GraphemeIndex(std::u16string_view text) {
  starts_.reserve(text.size() + 1);
  // ASCII without CR is one cluster per unit; CR LF is the only ASCII pair
  // that forms a single cluster, so it is excluded from the fast path.
  if (isAscii(text)) {
    // Example: "ab" gives starts 0, 1 and 2, meaning two clusters plus the end offset.
    for (std::size_t i = 0; i <= text.size(); ++i) starts_.push_back(i);
    return;
  }
  icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  icu::BreakIterator& it = characterBreaks();
  it.setText(alias);
  for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) {
    starts_.push_back(static_cast<std::size_t>(p));
  }
  // Keeps at least one entry so that starts_.size() - 1 in offsetOf never wraps around.
  if (starts_.empty()) starts_.push_back(0);
  // Drop the alias so the iterator holds no pointer into the caller's text.
  static const icu::UnicodeString kNoText;
  it.setText(kNoText);
}

std::size_t graphemeCount(std::u16string_view text) {
  // A character of the break class Other, Control or LF is a cluster of its
  // own wherever it stands; CR is one too, unless LF follows and joins it.
  // Every other class can join a neighbour, so the break rules decide.
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    // U16_NEXT reads a whole code point and advances i by two units for a surrogate pair.
    U16_NEXT(text.data(), i, text.size(), c);
    if (c < 0x300 && c != u'\r') {
      ++count;  // no character below U+0300 but CR joins another
      continue;
    }
    const auto kind = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    if (kind == U_GCB_CR) {
      ++count;
      // CR LF counts once because the LF is skipped. Example: "a\r\nb" gives 3.
      if (i < text.size() && text[i] == u'\n') ++i;
    } else if (kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF) {
      ++count;
    } else {
      // The partial count is discarded, and GraphemeIndex segments the whole text again.
      return GraphemeIndex(text).count();
    }
  }
  return count;
}

std::size_t GraphemeIndex::offsetOf(std::size_t grapheme) const {
  // A grapheme past the end is clamped to the last entry, the end of the text: for "ab",
  // offsetOf(5) is 2.
  return starts_[std::min(grapheme, starts_.size() - 1)];
}

std::size_t GraphemeIndex::graphemeAt(std::size_t utf16Offset) const {
  // The last start not above the offset is the cluster that contains it. Example: with starts 0, 1
  // and 3, offset 2 makes upper_bound point at index 2, which gives cluster 1.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), utf16Offset);
  if (it == starts_.begin()) return 0;
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u16string_view trimWhiteSpace(std::u16string_view text) {
  // Surrogate units never count as space, so only white space in the BMP is trimmed; the
  // White_Space property used here includes line breaks.
  auto isSpaceUnit = [](char16_t c) { return !U16_IS_SURROGATE(c) && isWhiteSpace(c); };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpaceUnit(text[b])) ++b;
  while (e > b && isSpaceUnit(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::u16string_view trimBlanks(std::u16string_view text) {
  // Unlike trimWhiteSpace, this trims only tab and space separators (Zs, such as U+0020 and
  // U+00A0); line breaks and other controls stay.
  auto isBlank = [](char16_t c) {
    return c == u'\t' || (!U16_IS_SURROGATE(c) && u_charType(c) == U_SPACE_SEPARATOR);
  };
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string trimWhiteSpace(std::string_view utf8) {
  std::u16string u = toUtf16(utf8);
  // Ill-formed UTF-8 comes back with U+FFFD in place of the bad bytes, because both conversions
  // substitute.
  return toUtf8(trimWhiteSpace(std::u16string_view(u)));
}

namespace {
std::u16string fromUnicode(const icu::UnicodeString& s) {
  // Copies the units out of the UnicodeString's buffer, so the result owns them.
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}
icu::UnicodeString toUnicode(std::u16string_view text) {
  // This constructor copies the units, so the UnicodeString does not alias the caller's text.
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
}
const icu::Locale& turkish() {
  static const icu::Locale locale("tr");
  return locale;
}
}  // namespace

std::u16string lowerCase(std::u16string_view text) {
  icu::UnicodeString s = toUnicode(text);
  // The root mapping is language-neutral: "I" lowers to "i", whereas the Turkish mapping below
  // gives the dotless "ı".
  s.toLower(icu::Locale::getRoot());
  return fromUnicode(s);
}

std::u16string upperCase(std::u16string_view text) {
  icu::UnicodeString s = toUnicode(text);
  s.toUpper(icu::Locale::getRoot());
  return fromUnicode(s);
}

std::u16string turkishLowerCase(std::u16string_view text) {
  icu::UnicodeString s = toUnicode(text);
  s.toLower(turkish());
  return fromUnicode(s);
}

std::string lowerCase(std::string_view utf8) { return toUtf8(lowerCase(std::u16string_view(toUtf16(utf8)))); }
std::string upperCase(std::string_view utf8) { return toUtf8(upperCase(std::u16string_view(toUtf16(utf8)))); }

bool oneDigitApart(std::u16string_view a, std::u16string_view b, std::size_t shortest) {
  // Lengths must match and be at least shortest. Example: with shortest 4, "1234" and "1284" are
  // one digit apart, while two equal strings are not, since apart stays 0.
  if (a.size() != b.size() || a.size() < shortest) return false;
  std::size_t apart = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // A differing pair rejects at once when either unit is not a digit, and so does a second
    // difference.
    if (++apart > 1 || !u_isdigit(a[i]) || !u_isdigit(b[i])) return false;
  }
  return apart == 1;
}

std::u16string withoutMarks(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // If ICU cannot supply NFD, the text is returned unchanged, marks included.
  if (U_FAILURE(status) || !nfd) return std::u16string(text);
  const icu::UnicodeString parted =
      nfd->normalize(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())), status);
  if (U_FAILURE(status)) return std::u16string(text);
  std::u16string plain;
  plain.reserve(static_cast<std::size_t>(parted.length()));
  for (int32_t i = 0; i < parted.length();) {
    const UChar32 c = parted.char32At(i);
    const int32_t length = U16_LENGTH(c);
    // Only nonspacing marks (Mn) are dropped: "é" decomposes to "e" plus U+0301 and leaves "e",
    // while spacing and enclosing marks stay.
    if (u_charType(c) != U_NON_SPACING_MARK) {
      plain.append(reinterpret_cast<const char16_t*>(parted.getBuffer()) + i, static_cast<std::size_t>(length));
    }
    i += length;
  }
  return plain;
}

}  // namespace velbro
