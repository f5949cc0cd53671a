// A ZIP archive of stored (uncompressed) entries, built whole in memory or
// written as it goes to a ZipOutput (a file being filled), so that a large
// entry need not be held whole: begin() an entry, append() its bytes a
// piece at a time, end() it. Entry names are UTF-8 (flag bit 11) with folders separated by "/"; every
// entry carries the fixed time 00:00 on 1 January 1980 so that the same
// entries always give the same bytes. No folder entries, no ZIP64.
//
// The format without ZIP64 holds at most 65,535 entries and 32-bit sizes
// and offsets; add() and finish() refuse anything beyond with ZipLimitError
// instead of writing an archive whose numbers have wrapped. add() changes
// nothing when it refuses; after an entry being written is refused, the
// archive is not to be finished.
//
// A ZipWriter is a plain value; one instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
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

// Where an archive written as it goes puts its bytes.
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual void append(std::string_view bytes) = 0;
  // Writes `bytes` over ones appended before, from `offset` on: an entry's
  // size and checksum, known once its bytes are.
  virtual void overwrite(std::uint64_t offset, std::string_view bytes) = 0;
};

class ZipWriter {
 public:
  static constexpr std::uint64_t kMaxEntries = 0xFFFF;
  static constexpr std::uint64_t kMaxNameBytes = 0xFFFF;
  // 0xFFFFFFFF itself marks a ZIP64 value to readers, so it is refused too.
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFE;

  // An archive built in memory, for finish().
  ZipWriter() = default;
  // An archive written to `output` as it goes, for close(); `output` must
  // outlive the writer.
  explicit ZipWriter(ZipOutput& output) : output_(&output) {}

  // Appends one stored entry; the name's bytes are written unchanged.
  void add(std::string_view name, std::string_view data);

  // One stored entry whose bytes come a piece at a time: the same bytes as
  // add() with all of them. No other entry may start before end().
  void begin(std::string_view name);
  void append(std::string_view data);
  void end();

  // The whole archive built in memory; the writer is unchanged and may take
  // more entries.
  std::string finish() const&;
  // The same bytes without copying the entries once more.
  std::string finish() &&;
  // The central directory and end record written to the output, which then
  // holds the whole archive.
  void close();

  // Room for `bytes` of entries, so that a large archive built in memory is
  // not copied while it grows.
  void reserve(std::size_t bytes) { entries_.reserve(bytes); }

  std::uint16_t entryCount() const { return entryCount_; }

  // The limit checks add() and finish() apply, on sizes alone, so that they
  // can be tried with sizes no test could allocate.
  static void checkEntry(std::uint64_t entriesSoFar, std::uint64_t nameBytes, std::uint64_t dataBytes,
                         std::uint64_t offset);
  static void checkDirectory(std::uint64_t directoryBytes, std::uint64_t directoryOffset);

  // The checksum of `data`, or of what came before it (whose checksum is
  // `previous`) and `data`.
  static std::uint32_t crc32(std::string_view data, std::uint32_t previous = 0);

 private:
  // Local header and name, then the central directory's record, of an
  // entry at offset written_.
  std::string localHeader(std::string_view name, std::uint32_t crc, std::uint32_t size) const;
  void addToDirectory(std::string_view name, std::uint32_t crc, std::uint32_t size, std::uint64_t offset);
  void put(std::string_view bytes);
  std::string endRecord() const;

  ZipOutput* output_ = nullptr;   // none: built in entries_
  std::string entries_;           // local headers, names and data, in order added
  std::uint64_t written_ = 0;     // bytes of entries so far
  std::string centralDirectory_;  // one record and name per entry
  std::uint16_t entryCount_ = 0;
  struct Open {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  std::optional<Open> open_;  // the entry between begin() and end()
};

}  // namespace velbro
