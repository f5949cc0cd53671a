#include "ExportEngine/ZipWriter.h"

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

// Bytes from hex digits; spaces are ignored.
std::string hex(std::string_view digits) {
  std::string out;
  int high = -1;
  for (char c : digits) {
    if (c == ' ' || c == '\n') continue;
    int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

TEST(ZipWriterTest, EmptyArchiveIsTheEndRecordAlone) {
  ZipWriter zip;
  EXPECT_EQ(zip.finish(), hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000"));
}

TEST(ZipWriterTest, GoldenTwoEntries) {
  ZipWriter zip;
  zip.add("a.txt", "hello");
  zip.add("\xC3\xA9/b", "");  // a non-ASCII folder name and an entry of no bytes
  const std::string expected = hex(
      // local header of a.txt at 0: version 20, flags bit 11, stored, 00:00 1 Jan 1980
      "504b0304 1400 0008 0000 0000 2100 86a61036 05000000 05000000 0500 0000"
      "612e747874 68656c6c6f"
      // local header of é/b at 40: CRC 0, sizes 0
      "504b0304 1400 0008 0000 0000 2100 00000000 00000000 00000000 0400 0000"
      "c3a92f62"
      // central directory
      "504b0102 1400 1400 0008 0000 0000 2100 86a61036 05000000 05000000 0500 0000 0000 0000 0000 00000000"
      "00000000 612e747874"
      "504b0102 1400 1400 0008 0000 0000 2100 00000000 00000000 00000000 0400 0000 0000 0000 0000 00000000"
      "28000000 c3a92f62"
      // end record: 2 entries, directory of 101 bytes at 74
      "504b0506 0000 0000 0200 0200 65000000 4a000000 0000");
  EXPECT_EQ(zip.finish(), expected);

  // finish() leaves the writer as it was; a later entry joins the next archive.
  EXPECT_EQ(zip.finish(), expected);
  zip.add("c", "x");
  auto [status, listing] = exporttest::runPython(exporttest::kZipListing, zip.finish());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing, "a.txt\t5\n\xC3\xA9/b\t0\nc\t1\n");
  const std::string copied = zip.finish();
  EXPECT_EQ(std::move(zip).finish(), copied);
}

// What an archive written as it goes leaves in its file.
class StringOutput final : public ZipOutput {
 public:
  void append(std::string_view bytes) override { bytes_ += bytes; }
  void overwrite(std::uint64_t offset, std::string_view bytes) override {
    ASSERT_LE(offset + bytes.size(), bytes_.size());
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }
  std::string bytes_;
};

// An entry given a piece at a time, in memory or to an output, is the
// archive add() makes with all of its bytes.
TEST(ZipWriterTest, EntryWrittenInPiecesIsTheEntryAddedWhole) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"hello"}, {"he", "", "llo"}, {std::string(70000, 'x'), "tail", std::string(3, '\0')}};
  for (const auto& pieces : cases) {
    std::string data;
    for (const auto& piece : pieces) data += piece;
    SCOPED_TRACE(data.size());
    ZipWriter whole;
    whole.add("first", "1");
    whole.add("\xC3\xA9/streamed.xml", data);
    whole.add("last", "");
    const std::string expected = whole.finish();

    StringOutput output;
    ZipWriter inMemory, toOutput(output);
    for (ZipWriter* zip : {&inMemory, &toOutput}) {
      zip->add("first", "1");
      zip->begin("\xC3\xA9/streamed.xml");
      for (const auto& piece : pieces) zip->append(piece);
      zip->end();
      zip->add("last", "");
    }
    EXPECT_EQ(inMemory.finish(), expected);
    toOutput.close();
    EXPECT_EQ(output.bytes_, expected);
  }
}

TEST(ZipWriterTest, Crc32) {
  EXPECT_EQ(ZipWriter::crc32(""), 0u);
  EXPECT_EQ(ZipWriter::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(ZipWriter::crc32("hello"), 0x3610A686u);
  EXPECT_EQ(ZipWriter::crc32("6789", ZipWriter::crc32("12345")), 0xCBF43926u);
}

TEST(ZipWriterTest, LimitsWithoutZip64AreRefusedNotWrapped) {
  using Kind = ZipLimitError::Kind;
  constexpr std::uint64_t GiB4 = 4ull << 30;
  struct Case {
    std::uint64_t entries, name, data, offset;
    std::optional<Kind> refused;
  };
  const Case cases[] = {
      {65534, 10, 10, 0, std::nullopt},
      {65535, 10, 10, 0, Kind::tooManyEntries},
      {0, 65535, 0, 0, std::nullopt},
      {0, 65536, 0, 0, Kind::nameTooLong},
      {0, 1, GiB4 - 100, 0, std::nullopt},
      {0, 1, GiB4, 0, Kind::entryTooLarge},
      {0, 1, 0xFFFFFFFF, 0, Kind::entryTooLarge},  // the ZIP64 marker value
      {1, 1, 100, GiB4 - 200, std::nullopt},
      {1, 1, 100, GiB4 - 100, Kind::archiveTooLarge},
      {1, 1, 0, GiB4, Kind::archiveTooLarge},
  };
  for (const Case& c : cases) {
    try {
      ZipWriter::checkEntry(c.entries, c.name, c.data, c.offset);
      EXPECT_FALSE(c.refused) << c.entries << " " << c.data << " " << c.offset;
    } catch (const ZipLimitError& e) {
      EXPECT_EQ(std::optional<Kind>(e.kind()), c.refused) << c.entries << " " << c.data << " " << c.offset;
    }
  }
  EXPECT_NO_THROW(ZipWriter::checkDirectory(GiB4 - 2, GiB4 - 2));
  EXPECT_THROW(ZipWriter::checkDirectory(GiB4, 0), ZipLimitError);
  EXPECT_THROW(ZipWriter::checkDirectory(0, GiB4), ZipLimitError);
}

TEST(ZipWriterTest, EntryBeyond65535IsRefusedAndWriterStaysUsable) {
  ZipWriter zip;
  for (int i = 0; i < 65535; ++i) zip.add("f", "");
  std::string before = zip.finish();
  try {
    zip.add("one too many", "");
    FAIL() << "no error";
  } catch (const ZipLimitError& e) {
    EXPECT_STREQ(e.what(), "The archive would hold more than 65,535 files.");
  }
  EXPECT_EQ(zip.finish(), before);
  EXPECT_EQ(zip.entryCount(), 65535);
}

}  // namespace
}  // namespace velbro
