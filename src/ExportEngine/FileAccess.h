// The few file-system questions export asks: does a path exist (a dangling
// symbolic link counts as existing, since a new file there would clash), how
// large is a file, and its bytes. Behind an interface so that tests and
// benchmarks can answer from memory.
//
// Implementations are safe to call from any thread; local() is a shared
// stateless instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velbro {

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  virtual bool exists(const std::filesystem::path& path) const = 0;
  // The size of a regular file, or none when it cannot be read.
  virtual std::optional<std::uint64_t> size(const std::filesystem::path& path) const = 0;
  // The bytes of a regular file, at most maxBytes + 1 of them (so a caller
  // sees that it is too large without holding all of it), or none when it
  // cannot be read.
  virtual std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t maxBytes) const = 0;

  // The machine's own file system.
  static const FileAccess& local();
};

}  // namespace velbro
