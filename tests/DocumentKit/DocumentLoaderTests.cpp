/*
 * Exercises DocumentLoader end to end: bytes with a file name, or a path on disk, go in, and a
 * LoadedDocument comes out whose text is a list of sections with ids, plus warnings, an adopted
 * e-invoice, page geometry, OCR results and a content hash. Failures arrive as DocumentError
 * exceptions. Messages are built inline by small helpers (mixed, xmlPart, pdfPart, base64), while
 * PDFs, scans and e-invoices come from fixtures or from testing::rawPdf. Section ids record where
 * text came from, and an attached file's ids are nested under "attachment:<name>#", so most tests
 * assert the whole id list at once.
 */
#include "DocumentKit/DocumentLoader.h"
#include "support/Fixtures.h"

#include "RawPdfSupport.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/EInvoiceSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velbro {
namespace {

// Reads a fixture's bytes, so each call site can pass them straight to load.
std::string fixture(const std::string& path) { return fixtures::read(path); }

// Section ids in document order; comparing this list checks both which sections a load produced
// and their order.
std::vector<std::string> ids(const LoadedDocument& doc) {
  std::vector<std::string> out;
  for (const auto& s : doc.text().sections) out.push_back(s.id);
  return out;
}

// Returns the DocumentError a load throws. If the load returns normally, the test is marked failed
// and unsupportedFormat is returned, so the caller's own comparison reports no second, misleading
// mismatch for the same case.
DocumentError loadError(const std::string& data, const std::string& name) {
  try {
    DocumentLoader().load(data, name);
  } catch (const DocumentError& e) {
    return e;
  }
  ADD_FAILURE() << name << " loaded";
  return DocumentError::unsupportedFormat();
}

// Wraps the parts in a multipart/mixed message with boundary "b": headers, the MIME headers, a
// blank line, each part after "--b", then the closing "--b--". The default headers hold only From,
// which is why most expected id lists start with "header:from" and have no subject.
std::string mixed(const std::vector<std::string>& parts, const std::string& headers = "From: Acme <a@example.com>\n") {
  std::string m = headers + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
  for (const auto& p : parts) m += "--b\n" + p + "\n";
  return m + "--b--\n";
}

// An XML attachment part; its filename becomes the "attachment:<name>" section id when the XML is
// adopted as an e-invoice.
std::string xmlPart(const std::string& name, const std::string& xml) {
  return "Content-Type: application/xml\nContent-Disposition: attachment; filename=\"" + name + "\"\n\n" + xml;
}

// Format detection goes by content, not by extension: empty data is empty() even when named .pdf,
// and XML that is foreign or broken is unsupportedFormat rather than unreadable.
TEST(DocumentLoader, FailuresCarryTheirFixedErrors) {
  EXPECT_EQ(loadError("", "a.pdf"), DocumentError::empty());
  EXPECT_EQ(loadError("just some words", "notes.txt"), DocumentError::unsupportedFormat());
  EXPECT_EQ(loadError(fixture("einvoice/not-an-invoice.xml"), "other.xml"), DocumentError::unsupportedFormat());
  EXPECT_EQ(loadError(fixture("einvoice/malformed.xml"), "broken.xml"), DocumentError::unsupportedFormat());
  // A path that cannot be opened fails as unreadable, with the fixed detail "file could not be
  // read".
  try {
    DocumentLoader().load(std::filesystem::path("/nonexistent/velbro/missing.pdf"));
    ADD_FAILURE();
  } catch (const DocumentError& e) {
    EXPECT_STREQ(e.what(), "unreadable: file could not be read");
  }
}

// A standalone e-invoice becomes one section, id "xml:<name>", marked structured, and the
// e-invoice points back to that section with at least one range; no page or OCR data is produced.
TEST(DocumentLoader, XmlEInvoiceIsOneStructuredSection) {
  auto doc = DocumentLoader().load(fixture("einvoice/ubl-invoice.xml"), "inv.xml");
  EXPECT_EQ(doc->format(), DocumentFormat::xml);
  ASSERT_EQ(ids(*doc), std::vector<std::string>{"xml:inv.xml"});
  EXPECT_EQ(doc->text().sections[0].origin, TextOrigin::structured);
  ASSERT_NE(doc->eInvoice(), nullptr);
  EXPECT_EQ(doc->eInvoice()->sectionID, "xml:inv.xml");
  EXPECT_FALSE(doc->eInvoice()->ranges.empty());
  EXPECT_TRUE(doc->pages().empty());
  EXPECT_TRUE(doc->ocrPages().empty());
  // The content hash is a fixed 64-character string, whatever the input format.
  EXPECT_EQ(doc->contentHash().size(), 64u);
}

// Headers come first as "header:<name>", then one body section per text part, named by its content
// type.
TEST(DocumentLoader, MessageSectionsAndBodyIds) {
  const std::string plain = "Content-Type: text/plain; charset=utf-8\n\nInvoice INV-1\r\nTotal 12.00";
  const std::string html = "Content-Type: text/html\n\n<p>Hello <b>there</b></p>";
  auto doc = DocumentLoader().load(
      mixed({plain, html, plain}, "From: Acme <a@example.com>\nSubject: Your invoice\n"), "m.eml");
  EXPECT_EQ(doc->format(), DocumentFormat::eml);
  // A repeated body id gets "#<n>", n being the part's zero-based position in the message: the
  // third part here, the second text/plain, becomes "#2", while the first keeps the bare id.
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"header:from", "header:subject", "body:text/plain",
                                                 "body:text/html", "body:text/plain#2"}));
  // sections[2] is the first text/plain body; its CR LF line ends come out as LF only.
  EXPECT_EQ(doc->text().sections[2].text.find(u'\r'), std::u16string::npos);

  // With the same rule the second of two HTML parts sits at position 1 and becomes "#1".
  auto twoHtml = DocumentLoader().load(mixed({html, html}), "h.eml");
  EXPECT_EQ(ids(*twoHtml), (std::vector<std::string>{"header:from", "body:text/html", "body:text/html#1"}));
}

// Of three e-invoice attachments only the first valid one becomes a section and the adopted
// e-invoice; the duplicate b.xml and the broken file give no section.
TEST(DocumentLoader, AttachedEInvoicesAreAdoptedOnceWithWarnings) {
  const std::string ubl = fixture("einvoice/ubl-invoice.xml");
  auto doc = DocumentLoader().load(
      mixed({"Content-Type: text/plain\n\nSee attached.", xmlPart("a.xml", ubl), xmlPart("b.xml", ubl),
             xmlPart("broken.xml", fixture("einvoice/malformed.xml"))}),
      "m.eml");
  // The broken XML is neither adopted nor kept as text, so the ids stop at a.xml.
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"header:from", "body:text/plain", "attachment:a.xml"}));
  ASSERT_NE(doc->eInvoice(), nullptr);
  EXPECT_EQ(doc->eInvoice()->sectionID, "attachment:a.xml");
  // Warnings are ordered: the duplicate first, then the broken attachment.
  ASSERT_EQ(doc->text().warnings.size(), 2u);
  EXPECT_EQ(doc->text().warnings[0], "more than one e-invoice; using the first");
  // rfind at position 0 returning 0 is a starts-with check; the parser's message after the colon
  // is left unchecked.
  EXPECT_EQ(doc->text().warnings[1].rfind("e-invoice attachment:broken.xml could not be read: ", 0), 0u);
}

// An attached e-invoice whose licence comment filled the sniff's window
// was ignored and the message read from its text instead.
TEST(DocumentLoader, AttachedEInvoiceAfterALongPrologIsAdopted) {
  // Inserts a 9000-character comment right after the XML declaration: find("?>") + 2 is the index
  // just past the declaration, so the prolog grows while the invoice itself stays the same.
  const std::string ubl = fixture("einvoice/ubl-invoice.xml");
  const std::string licensed = ubl.substr(0, ubl.find("?>") + 2) + "\n<!--" + std::string(9000, 'L') + "-->" +
                               ubl.substr(ubl.find("?>") + 2);
  auto doc = DocumentLoader().load(mixed({"Content-Type: text/plain\n\nSee attached.", xmlPart("a.xml", licensed)}),
                                   "m.eml");
  ASSERT_NE(doc->eInvoice(), nullptr);
  EXPECT_EQ(doc->eInvoice()->sectionID, "attachment:a.xml");
  // The same long prolog is still detected as XML when the file is loaded on its own.
  EXPECT_EQ(DocumentLoader().load(licensed, "inv.xml")->format(), DocumentFormat::xml);
}

TEST(DocumentLoader, AnOverlongEInvoiceValueIsMissingWithAWarning) {
  const std::string ubl = fixture("einvoice/ubl-invoice.xml");
  // number is the first "<cbc:ID>" start tag plus its text, up to but not including the end tag.
  const std::string number = ubl.substr(ubl.find("<cbc:ID>"), ubl.find("</cbc:ID>") - ubl.find("<cbc:ID>"));
  // The document number is replaced by 1001 digits, one more than the 1000-character limit named
  // in the warning, keeping the original end tag.
  auto doc = DocumentLoader().load(
      ubl.substr(0, ubl.find(number)) + "<cbc:ID>" + std::string(1001, '7') + ubl.substr(ubl.find(number) + number.size()),
      "inv.xml");
  ASSERT_NE(doc->eInvoice(), nullptr);
  // The overlong value is dropped, yet the e-invoice is still adopted; only that field is missing.
  EXPECT_FALSE(doc->eInvoice()->invoice.values.count(FieldKey::documentNumber));
  EXPECT_EQ(doc->text().warnings,
            std::vector<std::string>{
                "e-invoice xml:inv.xml: the value at cbc:ID is longer than 1000 characters and was not read"});
}

// A message with a non-multipart text/enriched body and CR LF line ends gets its body as a
// fallback section named body:text/plain.
TEST(DocumentLoader, FallbackBodyOfPartlessMessageHasLfLineEnds) {
  // The fallback body once kept CR LF, so the rules saw the whole body as one line.
  auto doc = DocumentLoader().load(
      "From: a@example.com\r\nSubject: x\r\nContent-Type: text/enriched\r\n\r\nInvoice 7\r\nTotal 5.00\r\n",
      "m.eml");
  // The fallback body is the last section, after the two header sections.
  ASSERT_EQ(ids(*doc).back(), "body:text/plain");
  // Every CR LF, the final one included, becomes a single LF.
  EXPECT_EQ(doc->text().sections.back().text, u"Invoice 7\nTotal 5.00\n");
}

// A message that is one image (a phone's or scanner's mail) once became a
// body of decoded image bytes, shown as the mail's text and read by the rules.
TEST(DocumentLoader, OnlyATextTopPartStandsInForAMissingBody) {
  // headers are those of the message's only part; body says whether a body:text/plain section is
  // expected from it.
  struct Case {
    const char* headers;
    bool body;
  };
  // Image and octet-stream parts give no body, while a text type or a missing Content-Type does;
  // the base64 payload is identical in every case.
  const Case cases[] = {
      {"Content-Type: image/png\nContent-Disposition: attachment; filename=scan.png\nContent-Transfer-Encoding: base64\n", false},
      {"Content-Type: image/jpeg; name=IMG_1.jpg\nContent-Transfer-Encoding: base64\n", false},
      {"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n", false},
      {"Content-Type: text/calendar\nContent-Transfer-Encoding: base64\n", true},
      {"Content-Transfer-Encoding: base64\n", true},
  };
  // Each case shares From and Subject, so only the body section can differ.
  for (const Case& c : cases) {
    auto doc = DocumentLoader().load(std::string("From: a@example.com\nSubject: Scan\n") + c.headers +
                                         "\nSW52b2ljZSA3IFRvdGFsIDUuMDAK\n",
                                     "m.eml");
    const std::vector<std::string> expected =
        c.body ? std::vector<std::string>{"header:from", "header:subject", "body:text/plain"}
               : std::vector<std::string>{"header:from", "header:subject"};
    EXPECT_EQ(ids(*doc), expected) << c.headers;
    // Leaving a non-text part out of the body raises no warning.
    EXPECT_TRUE(doc->text().warnings.empty()) << c.headers;
  }
}

// A multipart Content-Type without a boundary parameter leaves nothing to split on, so the loader
// warns and reads the whole body as text.
TEST(DocumentLoader, MultipartWithoutPartsWarnsAndKeepsItsBody) {
  auto doc = DocumentLoader().load(
      "From: a@example.com\nSubject: x\nContent-Type: multipart/mixed\n\nInvoice 7 total 5.00\n", "m.eml");
  EXPECT_EQ(doc->text().warnings, std::vector<std::string>{"multipart message without parsable parts"});
  EXPECT_EQ(ids(*doc).back(), "body:text/plain");
}

// Two messages differing only in From and Subject hash alike, so the hash does not cover header
// text.
TEST(DocumentLoader, HashIgnoresHeadersAndHeaderOnlyMessagesLoad) {
  const std::string body = "Content-Type: text/plain\n\nInvoice 9 Total 3.00\n";
  auto a = DocumentLoader().load("From: one@example.com\nSubject: first\n" + body, "a.eml");
  auto b = DocumentLoader().load("From: two@example.com\nSubject: second\n" + body, "b.eml");
  EXPECT_EQ(a->contentHash(), b->contentHash());

  auto headersOnly = DocumentLoader().load("From: one@example.com\nSubject: only headers\n", "h.eml");
  // The part itself is its only leaf, an empty text/plain body.
  EXPECT_EQ(ids(*headersOnly), (std::vector<std::string>{"header:from", "header:subject", "body:text/plain"}));
  // A message of headers only still yields an empty body section, and its hash equals the hash of
  // empty text, showing header text is not part of it.
  EXPECT_EQ(headersOnly->contentHash(), LoadedDocument::contentHashOf(u""));
}

// Writes the CII fixture to a temporary file and loads it by path; fileName() is the last path
// component, not the full path.
TEST(DocumentLoader, LoadsAFileFromDiskWithItsName) {
  auto path = std::filesystem::temp_directory_path() / "velbro-loader-test.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << fixture("einvoice/cii-invoice.xml");
  }
  auto doc = DocumentLoader().load(path);
  EXPECT_EQ(doc->fileName(), "velbro-loader-test.xml");
  // detectionMs is a duration in milliseconds and may be zero for fast loads.
  EXPECT_GE(doc->detectionMs(), 0.0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// Standard base64 with '+' and '/', breaking lines so that PDF bytes fit a MIME part body.
std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters, taking six bits at a time from the
  // 24-bit value, from the top bits down.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    // Each line holds 76 characters plus a newline, 77 in all; since output grows by 4, size % 77
    // reaches 76 exactly after 19 groups (76, then 153, …) and a newline is added there.
    if (out.size() % 77 == 76) out.push_back('\n');
  }
  // One or two bytes are left over: one byte gives two characters and "==", two bytes give three
  // characters and "="; e.g. 5 input bytes encode to 4 + 3 characters + "=", 8 in all.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// A base64-encoded PDF attachment part; the filename becomes the "attachment:<name>#" prefix of
// the PDF's sections.
std::string pdfPart(const std::string& name, const std::string& bytes) {
  return "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: attachment; filename=\"" + name + "\"\n\n" + base64(bytes);
}

// A PDF with an embedded XML e-invoice yields its pages first and the e-invoice section last, and
// the e-invoice points to that last section.
TEST(DocumentLoaderPdf, PagesThenEmbeddedEInvoiceWithPageGeometry) {
  auto doc = DocumentLoader().load(fixture("pdf/invoice_with_xml.pdf"), "inv.pdf");
  EXPECT_EQ(doc->format(), DocumentFormat::pdf);
  auto sectionIds = ids(*doc);
  ASSERT_GE(sectionIds.size(), 2u);
  EXPECT_EQ(sectionIds.front(), "page:1");
  EXPECT_EQ(sectionIds.back(), "attachment:factur-x.xml");
  ASSERT_NE(doc->eInvoice(), nullptr);
  EXPECT_EQ(doc->eInvoice()->sectionID, "attachment:factur-x.xml");
  ASSERT_EQ(doc->pages().count("page:1"), 1u);
  const auto& page = doc->text().sections.front();
  // Finds the first visible character on page 1 so that the rectangle asked for covers real text.
  auto at = page.text.find_first_not_of(u" \n");
  ASSERT_NE(at, std::u16string::npos);
  // rect maps a run of characters in a section (here 3 from at) to a box on the page, present only
  // for sections with page geometry.
  auto rect = doc->rect("page:1", at, 3);
  ASSERT_TRUE(rect);
  EXPECT_GT(rect->width, 0);
  EXPECT_GT(rect->y, 0);

  // Two embedded e-invoices give the same "using the first" warning as two mail attachments.
  auto two = DocumentLoader().load(fixture("pdf/invoice_with_two_xml.pdf"), "inv.pdf");
  EXPECT_EQ(two->text().warnings, std::vector<std::string>{"more than one e-invoice; using the first"});
}

// One broken embedded e-invoice listed 100,000 times gave tens of thousands
// of identical warnings.
TEST(DocumentLoaderPdf, ARepeatedWarningIsGivenOnceWithItsCount) {
  // A name tree entry k repeats 100,000 times, all pointing at file spec 5; b, c and d point at 6,
  // 8 and 10.
  const std::string broken = fixture("einvoice/malformed.xml");
  std::string names;
  // Each repetition appends "(k) 5 0 R ": a key string and a reference to object 5.
  for (int i = 0; i < 100000; ++i) names += "(k) 5 0 R ";
  // Three distinct broken files of one name, the first listed over and over.
  const std::string pdf = testing::rawPdf({{4, "<< /Names [" + names + "(b) 6 0 R (c) 8 0 R (d) 10 0 R] >>"},
                                           {5, testing::fileSpec("bad.xml", 7)},
                                           {6, testing::fileSpec("bad.xml", 9)},
                                           {7, testing::embeddedStream(broken)},
                                           {8, testing::fileSpec("bad.xml", 11)},
                                           {9, testing::embeddedStream(broken)},
                                           {10, testing::fileSpec("good.xml", 12)},
                                           {11, testing::embeddedStream(broken)},
                                           {12, testing::embeddedStream(fixture("einvoice/ubl-invoice.xml"))}},
                                          4);
  // good.xml leads to the valid UBL stream, so an e-invoice is still adopted despite the broken
  // ones.
  auto doc = DocumentLoader().load(pdf, "inv.pdf");
  ASSERT_NE(doc->eInvoice(), nullptr);
  ASSERT_EQ(doc->text().warnings.size(), 1u);
  const std::string& warning = doc->text().warnings[0];
  EXPECT_EQ(warning.rfind("e-invoice attachment:bad.xml could not be read: malformed(", 0), 0u) << warning;
  // The count is 3, not 100,002: the many entries for object 5 are counted once, with 6 and 8
  // adding one each, and the three identical warnings are merged into one.
  EXPECT_TRUE(warning.ends_with(") (3 times)")) << warning;
}

// The e-invoice after six large padding attachments was never read, and
// nothing said so.
TEST(DocumentLoaderPdf, FilesLeftUnreadByTheDecodingBudgetAreNamed) {
  // The attached PDF holds more embedded data than the decoding limit allows; the files left
  // unread are named by their full nested ids, comma-separated.
  auto doc = DocumentLoader().load(
      mixed({"Content-Type: text/plain\n\nInvoice attached.", pdfPart("big.pdf", fixture("pdf/attachments_large.pdf"))}),
      "m.eml");
  EXPECT_EQ(doc->text().warnings,
            std::vector<std::string>{
                "embedded files not read, decoding limit reached: attachment:big.pdf#last.bin, attachment:big.pdf#tail.xml"});
}

// A password-protected PDF fails the whole load when loaded directly.
TEST(DocumentLoaderPdf, LockedPdfFailsButALockedAttachmentOnlyWarns) {
  EXPECT_EQ(loadError(fixture("pdf/user_password.pdf"), "locked.pdf"), DocumentError::encrypted());
  auto doc = DocumentLoader().load(
      mixed({"Content-Type: text/plain\n\nInvoice attached.", pdfPart("locked.pdf", fixture("pdf/user_password.pdf"))}),
      "m.eml");
  // Inside a message the same error becomes a warning, "attachment <name>: " followed by the
  // error's what() text, and the load goes on.
  EXPECT_EQ(doc->text().warnings,
            std::vector<std::string>{"attachment locked.pdf: encrypted: document is password protected"});
}

// The attached PDF's three pages follow header:from, so the list has 4 ids.
TEST(DocumentLoaderPdf, AttachedPdfPagesArePrefixed) {
  auto doc = DocumentLoader().load(mixed({pdfPart("inv.pdf", fixture("pdf/three_pages.pdf"))}), "m.eml");
  auto sectionIds = ids(*doc);
  ASSERT_EQ(sectionIds.size(), 4u);
  // Pages of an attached PDF keep their own "page:<n>" id after the attachment prefix.
  EXPECT_EQ(sectionIds[1], "attachment:inv.pdf#page:1");
  EXPECT_EQ(sectionIds[3], "attachment:inv.pdf#page:3");
  // The page number stays that within the attached PDF, not a position in the message.
  EXPECT_EQ(doc->text().sections[3].page, 3);
}

// Two papers attached under one name ("download.pdf" twice) read as two,
// each page under a section of its own, not as one paper with two first
// pages (seed 6908365 took one invoice's net and the other's number).
TEST(DocumentLoaderPdf, AttachmentsOfOneNameKeepSectionsOfTheirOwn) {
  // Five attachments in two names: the second and third "download.pdf" become "download (2).pdf"
  // and "download (3).pdf", the counter placed before the extension; "scan" has none, so " (2)" is
  // appended.
  const std::string pdf = fixture("pdf/one_page.pdf");
  auto doc = DocumentLoader().load(
      mixed({pdfPart("download.pdf", pdf), pdfPart("download.pdf", pdf), pdfPart("download.pdf", pdf),
             pdfPart("scan", pdf), pdfPart("scan", pdf)}),
      "m.eml");
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"header:from", "attachment:download.pdf#page:1",
                                                 "attachment:download (2).pdf#page:1",
                                                 "attachment:download (3).pdf#page:1", "attachment:scan#page:1",
                                                 "attachment:scan (2)#page:1"}));
  // Each of the five one-page attachments keeps its own page entry, so none is merged with
  // another.
  EXPECT_EQ(doc->pages().size(), 5u);
}

// With OCR off, the textless second page stays as a section of its own and is only counted in a
// warning.
TEST(DocumentLoaderPdf, WithoutOcrTextlessPagesStayAndAreCounted) {
  DocumentLoader loader;
  loader.ocrEnabled = false;
  auto doc = loader.load(fixture("pdf/three_pages.pdf"), "three.pdf");
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"page:1", "page:2", "page:3"}));
  EXPECT_EQ(doc->text().warnings, std::vector<std::string>{"OCR disabled; 1 page(s) without text layer"});
  EXPECT_TRUE(doc->ocrPages().empty());
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// In mixed.pdf page 1 has a text layer and page 2 is a scan: the scan keeps its page id but its
// text and ocrLines come from recognition.
TEST(DocumentLoaderOcr, ScannedPagesAreReplacedByRecognisedSections) {
  auto doc = DocumentLoader().load(fixture("ocr/mixed.pdf"), "mixed.pdf");
  ASSERT_EQ(ids(*doc), (std::vector<std::string>{"page:1", "page:2"}));
  EXPECT_EQ(doc->text().sections[0].origin, TextOrigin::textLayer);
  const TextSection& scan = doc->text().sections[1];
  EXPECT_EQ(scan.origin, TextOrigin::ocr);
  EXPECT_EQ(scan.page, 2);
  EXPECT_FALSE(scan.ocrLines.empty());
  EXPECT_EQ(doc->ocrPages(), std::vector<std::string>{"page:2"});
  EXPECT_EQ(doc->pages().count("page:2"), 1u);
  // ocrQuality is looked up by section id and a recognised line's location; the line's score is
  // above zero.
  auto quality = doc->ocrQuality("page:2", scan.ocrLines[0].location);
  ASSERT_TRUE(quality);
  EXPECT_GT(quality->line, 0.0);
}

// A scanned line is read again at another resolution, once, and only so
// many lines of a document: each costs a recognition.
TEST(DocumentLoaderOcr, AScannedLineIsReadAgainOnceAndOnlySoManyLines) {
  // readAgain recognises the line at a character position of an OCR section again and returns
  // words with confidences between 0 and 1.
  auto doc = DocumentLoader().load(fixture("ocr/scan-en-clean.pdf"), "scan.pdf");
  const TextSection& scan = doc->text().sections.front();
  ASSERT_EQ(scan.origin, TextOrigin::ocr);
  const std::size_t at = scan.text.find(u"INV-2024-0042");
  ASSERT_NE(at, std::u16string::npos);
  // at is where the number starts in the OCR text, a position in its line.
  const auto words = doc->readAgain("page:1", at);
  ASSERT_TRUE(words);
  std::u16string again;
  for (const OCRService::Observation& word : *words) {
    again += word.text + u" ";
    EXPECT_GE(word.confidence, 0.0);
    EXPECT_LE(word.confidence, 1.0);
    // Each word comes with its characters, as weighed one by one.
    std::u16string spelt;
    for (const OCRService::Glyph& glyph : word.glyphs) {
      spelt += glyph.text;
      EXPECT_GE(glyph.confidence, 0.0);
      EXPECT_LE(glyph.confidence, 1.0);
      // A glyph's rivals are other candidate readings with their weights; none equals the chosen
      // text.
      for (const auto& [rival, weight] : glyph.rivals) EXPECT_NE(rival, glyph.text);
    }
    EXPECT_EQ(spelt, word.text);
  }
  EXPECT_NE(again.find(u"INV-2024-0042"), std::u16string::npos) << toUtf8(again);
  // Asking again at the same place returns the same words; the line is not read a second time.
  EXPECT_EQ(doc->readAgain("page:1", at), words);
  // At another scale the line is read anew, and still counts as one line.
  const auto third = doc->readAgain("page:1", at, OCRService::kThirdScale);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, *words);
  // A place outside any scanned page is not read.
  EXPECT_FALSE(LoadedDocument::fromText(u"INV-2024-0042", "a.txt")->readAgain("body:text/plain", 0));
  EXPECT_FALSE(doc->readAgain("page:2", at));
  // Asks for every recognised line; the line read above is among them and counts once.
  std::size_t read = 0;
  for (const OCRLine& line : scan.ocrLines) {
    if (doc->readAgain("page:1", line.location)) ++read;
  }
  // Only as many lines as kMaxLinesReadAgain give a result; a page with fewer lines gives one for
  // each.
  EXPECT_EQ(read, std::min(LoadedDocument::kMaxLinesReadAgain, scan.ocrLines.size()));
}

// In a header's grid set close, a margin of half a line above and below
// the number's row cuts across the rows beside it, and recognition of one
// line reads nothing in three: the row is read again clear of them (how
// surely, its characters' witnesses judge).
TEST(DocumentLoaderOcr, ARowOfAGridSetCloseIsReadAgainClearOfTheRowsBesideIt) {
  // In a tightly spaced grid the line holding the invoice number is read again on its own row.
  auto doc = DocumentLoader().load(fixture("ocr/numbers-us-close-grid.pdf"), "grid.pdf");
  const TextSection& scan = doc->text().sections.front();
  ASSERT_EQ(scan.origin, TextOrigin::ocr);
  const std::size_t at = scan.text.find(u"INV-2026-0304");
  ASSERT_NE(at, std::u16string::npos);
  const auto words = doc->readAgain("page:1", at);
  ASSERT_TRUE(words);
  std::u16string again;
  for (const OCRService::Observation& word : *words) again += word.text + u" ";
  EXPECT_NE(again.find(u"Number:"), std::u16string::npos) << toUtf8(again);
  EXPECT_NE(again.find(u"NV-2026-0304"), std::u16string::npos) << toUtf8(again);
}

// A searchable scan carries another program's recognition as invisible
// text over its picture; here that recognition misread the number and both
// dates. The page is read as the scan it is, and the layer's misreads are
// not taken for the page's text.
TEST(DocumentLoaderOcr, AnInvisibleTextLayerOverAPictureIsReadAsAScan) {
  // The searchable scan has invisible text over an image; the page is recognised from the image
  // and marked ocr, not read as a text layer.
  auto doc = DocumentLoader().load(fixture("ocr/searchable-de.pdf"), "searchable.pdf");
  ASSERT_EQ(ids(*doc), std::vector<std::string>{"page:1"});
  const TextSection& page = doc->text().sections.front();
  EXPECT_EQ(page.origin, TextOrigin::ocr);
  EXPECT_FALSE(page.ocrLines.empty());
  EXPECT_EQ(doc->ocrPages(), std::vector<std::string>{"page:1"});
  // The layer is kept beside it, another reading to compare with.
  const std::u16string* layer = doc->recognitionLayer("page:1");
  ASSERT_NE(layer, nullptr);
  // Three misread values appear only in the layer: each must be absent from the recognised page
  // text and present in the layer.
  for (std::u16string_view layerOnly : {u"RE-2024-1787", u"12.08.2024", u"17.04.2024"}) {
    EXPECT_EQ(page.text.find(layerOnly), std::u16string::npos) << toUtf8(layerOnly);
    EXPECT_NE(layer->find(layerOnly), std::u16string::npos) << toUtf8(layerOnly);
  }
  // Visible text stays a text layer, with or without a picture beside it.
  const auto mixedPage = DocumentLoader().load(fixture("ocr/mixed.pdf"), "mixed.pdf");
  // A page with visible text stays textLayer, and no recognitionLayer is stored for it.
  EXPECT_EQ(mixedPage->text().sections[0].origin, TextOrigin::textLayer);
  EXPECT_EQ(mixedPage->recognitionLayer("page:1"), nullptr);
}

// An attached scan is recognised too; its OCR page id carries the attachment prefix.
TEST(DocumentLoaderOcr, ScannedAttachmentGetsPrefixedOcrSection) {
  auto doc = DocumentLoader().load(mixed({pdfPart("scan.pdf", fixture("ocr/scan-en-clean.pdf"))}), "m.eml");
  EXPECT_EQ(doc->ocrPages(), std::vector<std::string>{"attachment:scan.pdf#page:1"});
  ASSERT_EQ(ids(*doc).back(), "attachment:scan.pdf#page:1");
  EXPECT_EQ(doc->text().sections.back().origin, TextOrigin::ocr);
  // ocrMs is the time spent on recognition, above zero once a page was recognised.
  EXPECT_GT(doc->ocrMs(), 0.0);
}

// With maxOcrPages at 1, two attached copies of three_pages.pdf bring two textless pages, and only
// one is recognised.
TEST(DocumentLoaderOcr, PagesBeyondTheOcrCapAreSkippedAndCounted) {
  DocumentLoader loader;
  loader.maxOcrPages = 1;
  std::vector<std::size_t> announced;
  // ocrStarting is called before recognition with the number of pages to recognise; it runs once,
  // with 1.
  loader.ocrStarting = [&](std::size_t pages) { announced.push_back(pages); };
  const std::string pdf = fixture("pdf/three_pages.pdf");  // its second page has no text layer
  auto doc = loader.load(mixed({pdfPart("a.pdf", pdf), pdfPart("b.pdf", pdf)}), "m.eml");
  EXPECT_EQ(announced, std::vector<std::size_t>{1});
  // The page within the cap is the first one met, a.pdf's page 2.
  EXPECT_EQ(doc->ocrPages(), std::vector<std::string>{"attachment:a.pdf#page:2"});
  EXPECT_EQ(doc->text().warnings, std::vector<std::string>{"OCR limited to 1 pages; 1 page(s) skipped"});
  // The last section, b.pdf's third page, keeps its textLayer origin.
  EXPECT_EQ(doc->text().sections.back().origin, TextOrigin::textLayer);
}

// A scan-only PDF without OCR has no text at all, so the load fails as empty instead of warning.
TEST(DocumentLoaderOcr, ScanOnlyPdfWithoutOcrIsEmpty) {
  DocumentLoader loader;
  loader.ocrEnabled = false;
  try {
    loader.load(fixture("ocr/scan-de-clean.pdf"), "scan.pdf");
    ADD_FAILURE() << "a scan without OCR loaded";
  } catch (const DocumentError& e) {
    EXPECT_EQ(e, DocumentError::empty());
  }
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// Opening a FIFO for reading would wait for a writer; the loader must fail with unreadable
// instead.
TEST(DocumentLoader, AFifoIsUnreadableInsteadOfBlockingTheLoad) {
  auto fifo = std::filesystem::temp_directory_path() / "velbro-loader-test.fifo";
  // Removes any FIFO left from an earlier run, since mkfifo fails if the path exists.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  try {
    DocumentLoader().load(fifo);
    ADD_FAILURE() << "a FIFO loaded";
  } catch (const DocumentError& e) {
    EXPECT_STREQ(e.what(), "unreadable: file could not be read");
  }
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// An invoice PDF inside a message forwarded as an attachment gave nothing.
TEST(DocumentLoaderRegression, AttachedMessagePartsAreReadUnderItsName) {
  // Parts of an attached message are read under "attachment:<name>.eml#", and a PDF inside it
  // nests a second prefix after that.
  auto doc = DocumentLoader().load(fixture("eml/forwarded_pdf.eml"), "fwd.eml");
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"header:from", "header:subject", "body:text/plain",
                                                 "attachment:Invoice INV-1042.eml#body:text/plain",
                                                 "attachment:Invoice INV-1042.eml#attachment:acme-invoice.pdf#page:1"}));
  EXPECT_TRUE(doc->text().warnings.empty());
  EXPECT_EQ(doc->pages().count("attachment:Invoice INV-1042.eml#attachment:acme-invoice.pdf#page:1"), 1u);
  const std::u16string& page = doc->text().sections.back().text;
  EXPECT_NE(page.find(u"INV-1042"), std::u16string::npos);

  // Without a file name the attached message is named as an unnamed PDF is.
  auto unnamed = DocumentLoader().load(fixture("eml/forwarded.eml"), "fwd.eml");
  // An attached message without a file name is named message.eml.
  EXPECT_EQ(ids(*unnamed), (std::vector<std::string>{"header:from", "header:subject", "body:text/plain",
                                                     "attachment:message.eml#body:text/plain"}));
}

// Lines ending in CR alone were one header line, and the PDF attachment was lost.
TEST(DocumentLoaderRegression, MessageWithCrLineEndsReachesItsAttachment) {
  // The fixture's lines end in CR alone; headers and the body still split into lines.
  auto doc = DocumentLoader().load(fixture("eml/cr_only.eml"), "old.eml");
  EXPECT_EQ(ids(*doc), (std::vector<std::string>{"header:from", "header:subject", "body:text/plain"}));
  // sections[1] is header:subject, the text after "Subject:".
  EXPECT_EQ(doc->text().sections[1].text, u"Invoice INV-2024-001");
  // The fixture's PDF is only a PDF's first bytes: that it fails to open shows it was reached.
  ASSERT_EQ(doc->text().warnings.size(), 1u);
  // The fixture's PDF part is truncated, so reaching it yields an unreadable warning rather than a
  // section.
  EXPECT_TRUE(doc->text().warnings[0].starts_with("attachment invoice.pdf: unreadable")) << doc->text().warnings[0];
  // A lone CR in a body ends a line as well.
  auto body = DocumentLoader().load("From: a@example.com\rSubject: s\r\rInvoice 7\rTotal 5.00\r", "m.eml");
  // Each lone CR in the body becomes a LF, the final one included.
  EXPECT_EQ(body->text().sections.back().text, u"Invoice 7\nTotal 5.00\n");
}

// Parts beyond the nesting and part caps were dropped without a word.
TEST(DocumentLoaderRegression, PartsLeftUnreadByTheCapsAreReported) {
  // deep nests 40 message/rfc822 parts, beyond the 32 levels read; wide has 1200 parts, beyond the
  // 1000 read.
  std::string deep = "From: a@example.com\n";
  for (int i = 0; i < 40; ++i) deep += "Content-Type: message/rfc822\n\n";
  deep += "Content-Type: text/plain\n\nInvoice 7\n";
  std::string wide = "From: a@example.com\nContent-Type: multipart/mixed; boundary=b\n\n";
  // Each part has no headers of its own, only the blank line after the boundary and one line of
  // text.
  for (int i = 0; i < 1200; ++i) wide += "--b\n\nline " + std::to_string(i) + "\n";
  struct Case {
    std::string message, warning;
  } cases[] = {
      {deep, "message nested more than 32 levels deep; the deeper parts were not read"},
      {wide + "--b--\n", "message has more than 1000 parts; the rest were not read"},
  };
  // Each cap gives exactly one warning, and the load still succeeds.
  for (const Case& c : cases) {
    auto doc = DocumentLoader().load(c.message, "m.eml");
    EXPECT_EQ(doc->text().warnings, std::vector<std::string>{c.warning});
  }
}

}  // namespace
}  // namespace velbro
