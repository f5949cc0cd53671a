// Reads one file from disk for intake, and names it for display.
//
// The file is opened first (without blocking), its descriptor is checked to
// be a regular file, and only then read: a path swapped for a FIFO or a
// device between a check and the open can neither block nor stream forever.
// At most the size limit plus one byte is read, whatever size the file
// claims, so a file that grows while it is read is still refused.
//
// Stateless; safe to call from any number of threads at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velbro {

class RegularFile {
 public:
  // Larger files fail as unreadable.
  static constexpr std::size_t kSizeLimit = std::size_t{512} << 20;

  RegularFile() = delete;

  // The whole file, read into one buffer that is not copied again. Throws
  // DocumentError: unreadable "file could not be read" when it cannot be
  // opened or read or is not a regular file; unreadable "file is larger
  // than ..." when it holds more than sizeLimit bytes.
  static std::string read(const std::filesystem::path& file, std::size_t sizeLimit = kSizeLimit);

  // At most the first `count` bytes, for a sniff of the file's start; fewer
  // when the file is shorter. Throws DocumentError unreadable "file could
  // not be read" like read().
  static std::string readPrefix(const std::filesystem::path& file, std::size_t count);

  // The file's last path component as valid UTF-8, each ill-formed byte
  // sequence replaced by U+FFFD: Linux names are bytes, and a Latin-1 name
  // from an old archive must still show and serialise. Open the file by its
  // own path, never by this name.
  static std::string displayName(const std::filesystem::path& file);
};

}  // namespace velbro
