/*
 * Writes a ZIP of stored entries as two streams. Each entry's local header and data go through
 * put() to entries_ or to the ZipOutput, while addToDirectory() builds the matching central
 * directory record in centralDirectory_. add() writes a whole entry; begin(), append() and end()
 * write one in pieces, with open_ holding its name, offset, running size and checksum until end()
 * patches the header. Each write first checks the limits, and finish() or close() puts the
 * directory and end record after the entries.
 */
#include "ExportEngine/ZipWriter.h"

#include <zlib.h>

#include <limits>

namespace velbro {

const char* ZipLimitError::describe(Kind kind) {
  switch (kind) {
    case Kind::tooManyEntries: return "The archive would hold more than 65,535 files.";
    case Kind::nameTooLong: return "A file name in the archive is longer than 65,535 bytes.";
    case Kind::entryTooLarge: return "A file is too large for the archive (4 GB or more).";
    case Kind::archiveTooLarge: return "The archive would be larger than 4 GB.";
  }
  // Reached only for a Kind value outside the enumerators.
  return "The archive would be larger than 4 GB.";
}

namespace {

// Version 2.0: stored entries in folders.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kDosDate1980 = 0x0021;  // (1980 - 1980) << 9 | 1 << 5 | 1

// ZIP numbers are little-endian: 0x0021 is written as the bytes 21 00.
void le16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Where a local header holds the checksum, then the two sizes.
constexpr std::uint64_t kChecksumAt = 14;

}  // namespace

std::uint32_t ZipWriter::crc32(std::string_view data, std::uint32_t previous) {
  // zlib takes a uInt length; feed it in pieces that fit.
  uLong crc = previous;
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  std::size_t left = data.size();
  while (left > 0) {
    auto piece = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    crc = ::crc32(crc, bytes, piece);
    bytes += piece;
    left -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

void ZipWriter::checkEntry(std::uint64_t entriesSoFar, std::uint64_t nameBytes, std::uint64_t dataBytes,
                           std::uint64_t offset) {
  if (entriesSoFar >= kMaxEntries) throw ZipLimitError(ZipLimitError::Kind::tooManyEntries);
  if (nameBytes > kMaxNameBytes) throw ZipLimitError(ZipLimitError::Kind::nameTooLong);
  if (dataBytes > kMaxSize) throw ZipLimitError(ZipLimitError::Kind::entryTooLarge);
  // The entry's end is where the next header or the central directory starts.
  if (offset > kMaxSize || 30 + nameBytes + dataBytes > kMaxSize - offset) {
    throw ZipLimitError(ZipLimitError::Kind::archiveTooLarge);
  }
}

void ZipWriter::checkDirectory(std::uint64_t directoryBytes, std::uint64_t directoryOffset) {
  // Both the directory's size and its start must fit the 32-bit fields of the end record.
  if (directoryBytes > kMaxSize || directoryOffset > kMaxSize) {
    throw ZipLimitError(ZipLimitError::Kind::archiveTooLarge);
  }
}

// The header has 30 fixed bytes: signature, version, flags, method, time, date, checksum, two
// sizes, and the name and extra lengths.
std::string ZipWriter::localHeader(std::string_view name, std::uint32_t crc, std::uint32_t size) const {
  std::string header;
  header.reserve(30 + name.size());
  le32(header, 0x04034B50);
  le16(header, kVersion);
  le16(header, kFlagUtf8Name);
  le16(header, 0);  // stored
  le16(header, 0);  // time 00:00:00
  le16(header, kDosDate1980);
  le32(header, crc);
  // For a stored entry, the compressed and uncompressed sizes are equal.
  le32(header, size);
  le32(header, size);
  le16(header, static_cast<std::uint16_t>(name.size()));
  le16(header, 0);
  header += name;
  return header;
}

void ZipWriter::addToDirectory(std::string_view name, std::uint32_t crc, std::uint32_t size, std::uint64_t offset) {
  std::string& cd = centralDirectory_;
  le32(cd, 0x02014B50);
  le16(cd, kVersion);  // made by: MS-DOS attributes, version 2.0
  le16(cd, kVersion);
  le16(cd, kFlagUtf8Name);
  le16(cd, 0);
  le16(cd, 0);
  le16(cd, kDosDate1980);
  le32(cd, crc);
  le32(cd, size);
  le32(cd, size);
  le16(cd, static_cast<std::uint16_t>(name.size()));
  le16(cd, 0);  // extra field
  le16(cd, 0);  // comment
  le16(cd, 0);  // disk
  le16(cd, 0);  // internal attributes
  le32(cd, 0);  // external attributes
  // This is the local header's offset, which checkEntry has kept within 32 bits.
  le32(cd, static_cast<std::uint32_t>(offset));
  cd += name;
  ++entryCount_;
}

void ZipWriter::put(std::string_view bytes) {
  if (output_)
    output_->append(bytes);
  else
    entries_ += bytes;
  written_ += bytes.size();
}

void ZipWriter::add(std::string_view name, std::string_view data) {
  if (open_) throw std::logic_error("an entry is still being written");
  checkEntry(entryCount_, name.size(), data.size(), written_);
  // 46 is the fixed size of a directory record, and the directory would start right after this
  // entry. Every check comes before the first put(), so a refused add() leaves the writer
  // unchanged.
  checkDirectory(centralDirectory_.size() + 46 + name.size(), written_ + 30 + name.size() + data.size());
  const std::uint32_t crc = crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  const std::uint64_t offset = written_;
  put(localHeader(name, crc, size));
  put(data);
  addToDirectory(name, crc, size, offset);
}

void ZipWriter::begin(std::string_view name) {
  if (open_) throw std::logic_error("an entry is still being written");
  checkEntry(entryCount_, name.size(), 0, written_);
  checkDirectory(centralDirectory_.size() + 46 + name.size(), written_ + 30 + name.size());
  // crc32({}) starts the running checksum from the checksum of no bytes.
  open_ = Open{std::string(name), written_, 0, crc32({})};
  // Checksum and sizes are filled in by end().
  put(localHeader(name, 0, 0));
}

void ZipWriter::append(std::string_view data) {
  if (!open_) throw std::logic_error("no entry is being written");
  // The whole entry, its earlier bytes and these together, is checked from its own header's
  // offset.
  checkEntry(entryCount_, open_->name.size(), open_->size + data.size(), open_->offset);
  checkDirectory(centralDirectory_.size() + 46 + open_->name.size(), written_ + data.size());
  open_->crc = crc32(data, open_->crc);
  open_->size += data.size();
  put(data);
}

void ZipWriter::end() {
  if (!open_) throw std::logic_error("no entry is being written");
  const Open entry = std::move(*open_);
  open_.reset();
  const auto size = static_cast<std::uint32_t>(entry.size);
  std::string filled;
  le32(filled, entry.crc);
  le32(filled, size);
  le32(filled, size);
  // Patches the header begin() wrote, at offset + 14, where the checksum and the two sizes sit.
  if (output_)
    output_->overwrite(entry.offset + kChecksumAt, filled);
  else
    entries_.replace(static_cast<std::size_t>(entry.offset + kChecksumAt), filled.size(), filled);
  addToDirectory(entry.name, entry.crc, size, entry.offset);
}

std::string ZipWriter::endRecord() const {
  if (open_) throw std::logic_error("an entry is still being written");
  // The directory follows the entries, so its offset is written_.
  checkDirectory(centralDirectory_.size(), written_);
  std::string end;
  le32(end, 0x06054B50);
  le16(end, 0);
  le16(end, 0);
  // The count appears twice, for this disk and in total; in a single-disk archive the two are
  // equal.
  le16(end, entryCount_);
  le16(end, entryCount_);
  le32(end, static_cast<std::uint32_t>(centralDirectory_.size()));
  le32(end, static_cast<std::uint32_t>(written_));
  le16(end, 0);
  return end;
}

std::string ZipWriter::finish() const& {
  std::string end = endRecord();
  std::string archive;
  archive.reserve(entries_.size() + centralDirectory_.size() + end.size());
  archive += entries_;
  archive += centralDirectory_;
  archive += end;
  return archive;
}

// Leaves the writer empty, as if new, since its entries have been moved out.
std::string ZipWriter::finish() && {
  std::string end = endRecord();
  std::string archive = std::move(entries_);
  archive.reserve(archive.size() + centralDirectory_.size() + end.size());
  archive += centralDirectory_;
  archive += end;
  entries_.clear();
  written_ = 0;
  centralDirectory_.clear();
  entryCount_ = 0;
  return archive;
}

void ZipWriter::close() {
  // Only the directory and end record remain to write, because the entries are already in the
  // output.
  if (!output_) throw std::logic_error("an archive built in memory is finished, not closed");
  const std::string end = endRecord();
  output_->append(centralDirectory_);
  output_->append(end);
}

}  // namespace velbro
