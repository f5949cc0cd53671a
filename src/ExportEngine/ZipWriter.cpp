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
  return "The archive would be larger than 4 GB.";
}

namespace {

// Version 2.0: stored entries in folders.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kDosDate1980 = 0x0021;  // (1980 - 1980) << 9 | 1 << 5 | 1

void le16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::uint32_t ZipWriter::crc32(std::string_view data) {
  // zlib takes a uInt length; feed it in pieces that fit.
  uLong crc = ::crc32(0L, Z_NULL, 0);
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
  if (directoryBytes > kMaxSize || directoryOffset > kMaxSize) {
    throw ZipLimitError(ZipLimitError::Kind::archiveTooLarge);
  }
}

void ZipWriter::add(std::string_view name, std::string_view data) {
  checkEntry(entryCount_, name.size(), data.size(), output_.size());
  checkDirectory(centralDirectory_.size() + 46 + name.size(), output_.size() + 30 + name.size() + data.size());
  const std::uint32_t crc = crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto nameLength = static_cast<std::uint16_t>(name.size());
  const auto offset = static_cast<std::uint32_t>(output_.size());

  le32(output_, 0x04034B50);
  le16(output_, kVersion);
  le16(output_, kFlagUtf8Name);
  le16(output_, 0);  // stored
  le16(output_, 0);  // time 00:00:00
  le16(output_, kDosDate1980);
  le32(output_, crc);
  le32(output_, size);
  le32(output_, size);
  le16(output_, nameLength);
  le16(output_, 0);
  output_ += name;
  output_ += data;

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
  le16(cd, nameLength);
  le16(cd, 0);  // extra field
  le16(cd, 0);  // comment
  le16(cd, 0);  // disk
  le16(cd, 0);  // internal attributes
  le32(cd, 0);  // external attributes
  le32(cd, offset);
  cd += name;
  ++entryCount_;
}

std::string ZipWriter::endRecord() const {
  checkDirectory(centralDirectory_.size(), output_.size());
  std::string end;
  le32(end, 0x06054B50);
  le16(end, 0);
  le16(end, 0);
  le16(end, entryCount_);
  le16(end, entryCount_);
  le32(end, static_cast<std::uint32_t>(centralDirectory_.size()));
  le32(end, static_cast<std::uint32_t>(output_.size()));
  le16(end, 0);
  return end;
}

std::string ZipWriter::finish() const& {
  std::string end = endRecord();
  std::string archive;
  archive.reserve(output_.size() + centralDirectory_.size() + end.size());
  archive += output_;
  archive += centralDirectory_;
  archive += end;
  return archive;
}

std::string ZipWriter::finish() && {
  std::string end = endRecord();
  std::string archive = std::move(output_);
  archive.reserve(archive.size() + centralDirectory_.size() + end.size());
  archive += centralDirectory_;
  archive += end;
  output_.clear();
  centralDirectory_.clear();
  entryCount_ = 0;
  return archive;
}

}  // namespace velbro
