#include "DocumentKit/RegularFile.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/DocumentLoader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace velbro {
namespace {

namespace fs = std::filesystem;

// A scratch directory of this test process, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() : path_(fs::temp_directory_path() / ("velbro-regular-file-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  fs::path file(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readError(const fs::path& file, std::size_t limit = RegularFile::kSizeLimit) {
  try {
    RegularFile::read(file, limit);
  } catch (const DocumentError& e) {
    return e.what();
  }
  return "read";
}

TEST(RegularFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const ScratchDir dir;
  EXPECT_EQ(RegularFile::read(dir.file("at-limit", std::string(1000, 'a')), 1000), std::string(1000, 'a'));
  EXPECT_EQ(RegularFile::read(dir.file("empty", "")), "");
  EXPECT_EQ(readError(dir.file("over-limit", std::string(1001, 'a')), 1000),
            "unreadable: file is larger than 1000 bytes");
}

// A file's claimed size does not bound the read: /proc files claim 0 bytes
// and a file that grows while it is read claims less than it gives.
TEST(RegularFileRegression, AFileThatClaimsLessThanItHoldsIsStillBounded) {
  struct stat status {};
  ASSERT_EQ(::stat("/proc/self/maps", &status), 0);
  ASSERT_EQ(status.st_size, 0);
  EXPECT_EQ(readError("/proc/self/maps", 16), "unreadable: file is larger than 16 bytes");
  EXPECT_FALSE(RegularFile::read("/proc/self/maps").empty());
}

// Refused on the open descriptor, so a path swapped for a FIFO after any
// check can neither block the open nor be read.
TEST(RegularFileRegression, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  const ScratchDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, fs::path("/dev/zero"), fs::path("/dev/null"), dir.path(),
                            dir.path() / "missing.pdf"}) {
    EXPECT_EQ(readError(p), "unreadable: file could not be read") << p;
  }
}

// A sparse file takes no disk space; it is refused by its size before a byte is read.
TEST(RegularFileRegression, LoaderRefusesAFileOverTheSizeLimit) {
  const ScratchDir dir;
  const fs::path big = dir.file("big.pdf", "%PDF-1.4\n");
  fs::resize_file(big, RegularFile::kSizeLimit + 1);
  try {
    DocumentLoader().load(big);
    ADD_FAILURE() << "an oversized file loaded";
  } catch (const DocumentError& e) {
    EXPECT_STREQ(e.what(), "unreadable: file is larger than 512 MiB");
  }
}

// A Latin-1 name from an old archive is opened by its raw bytes and shown
// with U+FFFD in place of each byte that is not UTF-8.
TEST(RegularFileRegression, NameThatIsNotUtf8IsOpenedRawAndShownAsUtf8) {
  const ScratchDir dir;
  const fs::path file = dir.file("caf\xE9 \xFF.xml",
                                 "<?xml version=\"1.0\"?>\n<Invoice xmlns=\"urn:oasis:names:specification:ubl:"
                                 "schema:xsd:Invoice-2\"><ID>X-1</ID></Invoice>\n");
  EXPECT_EQ(RegularFile::displayName(file), "caf\uFFFD \uFFFD.xml");
  EXPECT_EQ(RegularFile::displayName("dir/Fatura \u015Eubat.pdf"), "Fatura \u015Eubat.pdf");
  EXPECT_FALSE(RegularFile::read(file).empty());
  auto doc = DocumentLoader().load(file);
  EXPECT_EQ(doc->fileName(), "caf\uFFFD \uFFFD.xml");
  ASSERT_EQ(doc->text().sections.size(), 1u);
  EXPECT_EQ(doc->text().sections[0].id, "xml:caf\uFFFD \uFFFD.xml");
}

}  // namespace
}  // namespace velbro
