// Naming patterns such as "{year}/{vendor}/{date}_{vendor}_{number}": the
// tokens in braces take the record's trusted values (verified or corrected),
// made safe for one file or folder name, and "/" in the pattern makes a
// folder. A token whose value is not trusted gives no path at all, so the
// caller leaves the file where it is.
//
// Pure functions except unoccupied(), which asks the file system whether
// paths exist. Any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "ExportEngine/FileAccess.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::FileNamer {

inline constexpr std::string_view kDefaultPattern = "{year}/{vendor}/{date}_{vendor}_{number}";

struct Token {
  std::string_view name;
  FieldKey field;
};

// Every token a pattern may use, in the order the settings list them.
inline constexpr std::array<Token, 8> kTokens = {{
    {"date", FieldKey::issueDate},
    {"year", FieldKey::issueDate},
    {"month", FieldKey::issueDate},
    {"due", FieldKey::dueDate},
    {"vendor", FieldKey::vendorName},
    {"number", FieldKey::documentNumber},
    {"total", FieldKey::totalAmount},
    {"currency", FieldKey::currency},
}};

// Longest substituted value, in user-perceived characters.
inline constexpr std::size_t kMaxValueCharacters = 60;

// Longest name of one file or folder that common file systems take, in
// UTF-8 bytes ("File name too long" beyond it).
inline constexpr std::size_t kMaxNameBytes = 255;

struct PatternProblem {
  enum class Kind { empty, escapesFolder, unknownToken };
  Kind kind = Kind::empty;
  std::string token{};  // the unknown name, without braces

  friend bool operator==(const PatternProblem&, const PatternProblem&) = default;
};

// None when the pattern is good.
std::optional<PatternProblem> validate(std::string_view pattern);

// Names of the "{name}" tokens (lower-case ASCII letters and "_") in order,
// repeats included.
std::vector<std::string> tokenNames(std::string_view text);

// The trusted, trimmed value of a token; none when it is unknown, untrusted,
// empty or too short for "year" (4 characters) or "month" (7).
std::optional<std::string> value(std::string_view token, const ExportRecord& record);

// A text safe inside one file or folder name: "/", "\", ":", "*", "?", """,
// "<", ">", "|", control, format and line-breaking characters become "-";
// tidied, cut to 60 characters; always valid UTF-8.
std::string sanitize(std::string_view text);

// White-space runs collapsed to one space; spaces and full stops trimmed at
// both ends.
std::string tidy(std::string_view text);

// The relative path ("/"-separated) for a record, with the extension in
// lower case appended to the last component when it is not empty; none when
// the pattern is bad, a token has no trusted value, or nothing is left.
// Every component fits in kMaxNameBytes (see fittedName()).
std::optional<std::string> relativePath(std::string_view pattern, const ExportRecord& record, std::string_view ext);

// The longest start of `text` (valid UTF-8) of at most `bytes` bytes that
// ends between two user-perceived characters, or between two characters
// when even the first user-perceived one is longer.
std::string firstBytes(std::string_view text, std::size_t bytes);

// base + suffix + "." + extension (no point for an empty extension) in at
// most `maxBytes` bytes. The base is cut as firstBytes() does, and spaces
// and full stops the cut leaves at its end go too; the suffix is always kept
// whole, so names with different suffixes stay different, and so is the
// extension unless it would take more than half of the room.
std::string fittedName(std::string_view base, std::string_view extension, std::string_view suffix = {},
                       std::size_t maxBytes = kMaxNameBytes);

// The path itself when nothing exists there, else "name 2.ext", "name 3.ext"
// and so on in the same folder, each fitted to kMaxNameBytes.
std::filesystem::path unoccupied(const std::filesystem::path& path, const FileAccess& files);
// The name unoccupied() tries for `n` (from 2) when `name` is taken.
std::string numbered(const std::filesystem::path& name, unsigned n);

}  // namespace velbro::FileNamer
