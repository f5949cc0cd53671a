// A ZIP archive of stored (uncompressed) entries, built whole in memory.
// Entry names are UTF-8 (flag bit 11) with folders separated by "/"; every
// entry carries the fixed time 00:00 on 1 January 1980 so that the same
// entries always give the same bytes. No folder entries, no ZIP64.
//
// The format without ZIP64 holds at most 65,535 entries and 32-bit sizes
// and offsets; add() and finish() refuse anything beyond with ZipLimitError
// instead of writing an archive whose numbers have wrapped. add() changes
// nothing when it refuses.
//
// A ZipWriter is a plain value; one instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velbro {

class ZipLimitError : public std::length_error {
 public:
  enum class Kind { tooManyEntries, nameTooLong, entryTooLarge, archiveTooLarge };

  explicit ZipLimitError(Kind kind) : std::length_error(describe(kind)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  static const char* describe(Kind kind);
  Kind kind_;
};

class ZipWriter {
 public:
  static constexpr std::uint64_t kMaxEntries = 0xFFFF;
  static constexpr std::uint64_t kMaxNameBytes = 0xFFFF;
  // 0xFFFFFFFF itself marks a ZIP64 value to readers, so it is refused too.
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFE;

  // Appends one stored entry; the name's bytes are written unchanged.
  void add(std::string_view name, std::string_view data);

  // The whole archive; the writer is unchanged and may take more entries.
  std::string finish() const&;
  // The same bytes without copying the entries once more.
  std::string finish() &&;

  // Room for `bytes` of entries, so that a large archive is not copied
  // while it grows.
  void reserve(std::size_t bytes) { output_.reserve(bytes); }

  std::uint16_t entryCount() const { return entryCount_; }

  // The limit checks add() and finish() apply, on sizes alone, so that they
  // can be tried with sizes no test could allocate.
  static void checkEntry(std::uint64_t entriesSoFar, std::uint64_t nameBytes, std::uint64_t dataBytes,
                         std::uint64_t offset);
  static void checkDirectory(std::uint64_t directoryBytes, std::uint64_t directoryOffset);

  static std::uint32_t crc32(std::string_view data);

 private:
  std::string endRecord() const;

  std::string output_;            // local headers, names and data, in order added
  std::string centralDirectory_;  // one record and name per entry
  std::uint16_t entryCount_ = 0;
};

}  // namespace velbro
