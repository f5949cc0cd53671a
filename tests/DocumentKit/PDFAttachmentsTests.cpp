#include "DocumentKit/PDFAttachments.h"
#include "support/Fixtures.h"

#include "RawPdfSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velbro {
namespace {

std::string fixture(const std::string& name) { return fixtures::read("pdf/" + name); }

std::vector<EmbeddedFile> filesOf(const std::string& name) { return PDFAttachments::files(fixture(name)); }

std::vector<std::string> names(const std::vector<EmbeddedFile>& files) {
  std::vector<std::string> result;
  for (const EmbeddedFile& f : files) result.push_back(f.name);
  return result;
}

TEST(PDFAttachments, NothingToList) {
  for (const char* file : {"no_names.pdf", "names_without_files.pdf", "one_page.pdf", "attachments_user_password.pdf"}) {
    EXPECT_TRUE(filesOf(file).empty()) << file;
  }
  EXPECT_TRUE(PDFAttachments::files("").empty());
  EXPECT_TRUE(PDFAttachments::files("plain text, not a PDF").empty());
}

TEST(PDFAttachments, FlatTreeInNamesOrder) {
  const std::vector<EmbeddedFile> expected = {{"cii.xml", fixture("cii.xml")}, {"ubl.xml", fixture("ubl.xml")}};
  EXPECT_EQ(filesOf("attachments_flat.pdf"), expected);
  // An owner password alone still lets the streams be decrypted.
  EXPECT_EQ(filesOf("attachments_owner_password.pdf"), expected);
  // Written by qpdf itself: compressed, with UF, F and the file's parameters.
  const std::vector<EmbeddedFile> two = filesOf("invoice_with_two_xml.pdf");
  EXPECT_EQ(two, (std::vector<EmbeddedFile>{{"factur-x.xml", fixture("cii.xml")}, {"ubl.xml", fixture("ubl.xml")}}));
}

TEST(PDFAttachments, KidsComeBeforeNamesLeafByLeaf) {
  EXPECT_EQ(names(filesOf("attachments_two_level.pdf")),
            (std::vector<std::string>{"one.xml", "two.xml", "three.xml", "root.xml"}));
}

TEST(PDFAttachments, EachEntryOnItsOwn) {
  // One tree whose entries each show one rule; the damaged ones between
  // them (not a dictionary, no EF, EF without a stream, undecodable data,
  // JPEG data) are skipped, and the odd last key is ignored.
  const std::vector<EmbeddedFile> expected = {
      {"uf-name.xml", "<from-uf/>"},  // UF before F, for the stream and the name
      {"only-f.xml", "<only-f/>"},
      {"attachment.xml", "<nameless/>"},
      {"compressed.xml", "<compressed>" + std::string(5000, 'x') + "</compressed>"},
      {"fatura-ığü.xml", "<utf16-name/>"},   // UTF-16 with a byte-order mark
      {"résumé •.xml", "<pdfdoc-name/>"},    // PDFDocEncoding
      {"last.xml", "<last/>"},
  };
  EXPECT_EQ(filesOf("attachments_entries.pdf"), expected);
}

TEST(PDFAttachments, SixteenLevelsAreRead) {
  // A chain seventeen levels deep with one file per level; kids first, so
  // the deepest level read comes first.
  std::vector<std::string> expected;
  for (int level = 15; level >= 0; --level) expected.push_back("level-" + std::to_string(level) + ".xml");
  EXPECT_EQ(names(filesOf("attachments_deep.pdf")), expected);
}

TEST(PDFAttachments, ALoopIsWalkedOnce) {
  // The root lists itself twice as a kid: cut at the depth limit alone, it
  // would be read 2^16 - 1 times.
  EXPECT_EQ(filesOf("attachments_loop.pdf"), (std::vector<EmbeddedFile>{{"loop.xml", "<loop/>"}}));
}

TEST(PDFAttachments, DecodedSizeIsCapped) {
  // Zeros deflated twice, a few hundred bytes each: limit.bin decodes to
  // exactly 64 MiB and is kept, over.bin to one byte more and is skipped
  // without stopping the walk. With again.bin the document has decoded
  // 192 MiB and a little; last.bin takes it past 256 MiB, and tail.xml gets
  // no budget at all. The two are reported; the too large file is not.
  const EmbeddedFileList list = PDFAttachments::list(fixture("attachments_large.pdf"));
  ASSERT_EQ(names(list.files), (std::vector<std::string>{"limit.bin", "small.xml", "again.bin"}));
  EXPECT_EQ(list.files[0].data.size(), PDFAttachments::kMaxFileSize);
  EXPECT_EQ(list.files[0].data.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(list.overBudget, (std::vector<std::string>{"last.bin", "tail.xml"}));
}

// One filespec listed 100,000 times was decoded (and warned
// about by the loader) tens of thousands of times.
TEST(PDFAttachments, EachSpecificationAndStreamIsReadOnce) {
  std::string names;
  for (int i = 0; i < 100000; ++i) names += "(k) 5 0 R ";
  // 6 names the stream of 5 again; 8 is a file of its own.
  const std::string pdf = testing::rawPdf({{4, "<< /Names [" + names + "(x) 6 0 R (y) 8 0 R] >>"},
                                           {5, testing::fileSpec("a.xml", 7)},
                                           {6, testing::fileSpec("b.xml", 7)},
                                           {7, testing::embeddedStream("<a/>")},
                                           {8, testing::fileSpec("c.xml", 9)},
                                           {9, testing::embeddedStream("<c/>")}},
                                          4);
  EXPECT_EQ(PDFAttachments::files(pdf), (std::vector<EmbeddedFile>{{"a.xml", "<a/>"}, {"c.xml", "<c/>"}}));
}

TEST(PDFAttachments, DamagedBytesNeverThrow) {
  const std::string whole = fixture("attachments_entries.pdf");
  for (std::size_t cut : {std::size_t{9}, std::size_t{200}, whole.size() / 2, whole.size() - 40}) {
    EXPECT_NO_THROW(PDFAttachments::files(whole.substr(0, cut))) << cut;
  }
  std::string flipped = whole;
  for (std::size_t i = 100; i < flipped.size(); i += 97) flipped[i] = '#';
  EXPECT_NO_THROW(PDFAttachments::files(flipped));
}

}  // namespace
}  // namespace velbro
