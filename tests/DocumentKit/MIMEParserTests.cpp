/*
 * Tests MIMEParser and MIMEPart. parse splits a message into headers and body and recurses into
 * multipart and message/rfc822 parts up to kMaxDepth levels and kMaxParts parts, reporting what
 * those caps leave unread through an optional Unread. A part's decodedBody follows its
 * Content-Transfer-Encoding, and decodedText also applies its charset. header, parameter and
 * fileName look headers up regardless of case. Fixture tests read messages from the eml folder,
 * and the rest build messages inline to pin down line ends, unfolding, encoded words, RFC 2231
 * names, multipart splitting, base64, quoted-printable and charsets.
 */
#include "DocumentKit/MIMEParser.h"
#include "support/Fixtures.h"

#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velbro {
namespace {

// Every mail fixture lives under the eml/ folder of the fixtures.
std::string readFixture(const std::string& name) { return fixtures::read("eml/" + name); }

// Content types of the leaves in the order leaves() gives them, which is depth first, as the
// nested test shows.
std::vector<std::string> leafTypes(const MIMEPart& part) {
  std::vector<std::string> types;
  for (const MIMEPart* leaf : part.leaves()) types.push_back(leaf->contentType());
  return types;
}

// Decoded text as UTF-8, so expected values can be written as UTF-8 literals.
std::string text(const MIMEPart& part) { return toUtf8(part.decodedText()); }

}  // namespace

// Declared in velbro, outside the anonymous namespace, so gtest's argument-dependent lookup finds
// these when it prints failing values.
void PrintTo(const MIMEHeader& h, std::ostream* os) { *os << h.name << ": " << h.value; }
// Bodies print as quoted strings through str(), so a mismatch shows readable text rather than raw
// bytes.
void PrintTo(const SharedBytes& b, std::ostream* os) { *os << ::testing::PrintToString(b.str()); }

namespace {

// ---- Messages made by tests/fixtures/eml/generate.py ----

TEST(MIMEParserFixtures, AlternativeBodiesInOrder) {
  const MIMEPart root = MIMEParser::parse(readFixture("alternative.eml"));
  EXPECT_EQ(root.header("From"), "Billing <billing@example.com>");
  EXPECT_EQ(root.header("Subject"), "Invoice INV-2024-001");
  EXPECT_EQ(root.contentType(), "multipart/alternative");
  ASSERT_EQ(leafTypes(root), (std::vector<std::string>{"text/plain", "text/html"}));
  // The plain body keeps its CRLF, so decodedText leaves line ends as sent.
  EXPECT_EQ(text(*root.leaves()[0]), "Invoice INV-2024-001\r\nTotal: 120.00 EUR");
  EXPECT_TRUE(text(*root.leaves()[1]).starts_with("<!DOCTYPE html>"));
}

TEST(MIMEParserFixtures, XmlAndPdfAttachmentsDecodeToTheirBytes) {
  const MIMEPart root = MIMEParser::parse(readFixture("attachments.eml"));
  const auto leaves = root.leaves();
  ASSERT_EQ(leafTypes(root), (std::vector<std::string>{"text/plain", "application/xml", "application/pdf"}));
  EXPECT_EQ(leaves[0]->fileName(), std::nullopt);
  EXPECT_EQ(leaves[1]->fileName(), "invoice.xml");
  // decodedBody gives the attachment's bytes, binary PDF header bytes included, untouched by any
  // charset.
  EXPECT_TRUE(leaves[1]->decodedBody().starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice"));
  EXPECT_EQ(leaves[2]->fileName(), "invoice.pdf");
  const std::string pdf = leaves[2]->decodedBody();
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

TEST(MIMEParserFixtures, EncodedHeadersAndFileNames) {
  const MIMEPart root = MIMEParser::parse(readFixture("encoded_names.eml"));
  // The display name arrives as an encoded word and is decoded by header().
  EXPECT_EQ(root.header("From"), "Müller GmbH <rechnung@example.de>");
  // A UTF-8 B word, then an ISO 8859-9 Q word on a folded line: the fold
  // between them vanishes, the "_" in the Q word is the space.
  EXPECT_EQ(root.header("Subject"), "Rechnung für Lieferung 12345 vom Februar Şubat 2024 paid");
  const auto leaves = root.leaves();
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[1]->fileName(), "Fatura Şubat.pdf");
  // filename* (RFC 2231) is no plain parameter; the file name reads it.
  EXPECT_EQ(leaves[2]->parameter("filename", "Content-Disposition"), std::nullopt);
  EXPECT_EQ(leaves[2]->fileName(), "Fatura Mart.pdf");
}

// Long names as mail clients cut them (RFC 2231): pieces in any order,
// encoded or not, in the first piece's charset; an e-invoice forwarded so
// kept no name and was read as nothing (seed 4675106).
TEST(MIMEParser, FileNamesCutIntoEncodedPieces) {
  // Pieces are joined by their number, not their place. Only the first piece carries
  // charset'language', and that charset decodes every encoded piece. The second case thus joins
  // "Rechnung für Lieferung " with "rung.pdf". Without piece 0 there is no name at all.
  const struct {
    const char* disposition;
    std::optional<std::string> name;
  } cases[] = {
      {"attachment;\r\n filename*0*=utf-8''Marmara%20K%C4%B1rtasiye%20A.%C5%9E._EFATURA_GIB202600021;\r\n"
       " filename*1*=6911.xml",
       "Marmara Kırtasiye A.Ş._EFATURA_GIB2026000216911.xml"},
      {"attachment; filename*1=\"rung.pdf\"; filename*0*=iso-8859-1'de'Rechnung%20f%FCr%20Lieferung%20",
       "Rechnung für Lieferung rung.pdf"},
      {"attachment; filename*=''plain.pdf", "plain.pdf"},
      // No first piece: nothing to join.
      {"attachment; filename*1*=orphan.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    // Each disposition is wrapped in a one-part multipart, so the single leaf carries it.
    const MIMEPart root = MIMEParser::parse(std::string("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                                                        "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
                                                        "application/octet-stream\r\nContent-Disposition: ") +
                                            c.disposition + "\r\n\r\nx\r\n--b--\r\n");
    const auto leaves = root.leaves();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]->fileName(), c.name);
  }
}

TEST(MIMEParserFixtures, EightBitCharsets) {
  const MIMEPart root = MIMEParser::parse(readFixture("charsets.eml"));
  const auto leaves = root.leaves();
  ASSERT_EQ(leaves.size(), 4u);
  // The comment on each line gives that leaf's charset and transfer encoding.
  EXPECT_EQ(text(*leaves[0]), "Müller GmbH, Straße 1, Summe 12,50 EUR");           // iso-8859-1, 8bit
  EXPECT_EQ(text(*leaves[1]), "Şirket A.Ş., İstanbul, Tutar 12,50 TL");           // iso-8859-9, QP
  EXPECT_EQ(text(*leaves[2]), "Müller GmbH, Straße 1, Summe 12,50 €");             // windows-1252, 8bit
  EXPECT_EQ(text(*leaves[3]), "Şirket A.Ş., İstanbul, Tutar 12,50 TL öğüşçı\n");  // windows-1254, base64
}

TEST(MIMEParserFixtures, NestedMultipartsGiveLeavesDepthFirst) {
  const MIMEPart root = MIMEParser::parse(readFixture("nested.eml"));
  EXPECT_EQ(leafTypes(root), (std::vector<std::string>{"text/plain", "text/html", "image/png", "text/plain"}));
  // The root has two children but four leaves, since the first child nests further.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].contentType(), "multipart/alternative");
  EXPECT_EQ(root.children[0].children.at(1).contentType(), "multipart/related");
  EXPECT_EQ(text(*root.leaves()[1]), "<p>Invoice <b>INV-7</b></p>");
  EXPECT_EQ(text(*root.leaves()[3]), "Footer text");
}

TEST(MIMEParserFixtures, ForwardedMessageIsReadAsAMessage) {
  const MIMEPart root = MIMEParser::parse(readFixture("forwarded.eml"));
  ASSERT_EQ(leafTypes(root), (std::vector<std::string>{"text/plain", "text/plain"}));
  ASSERT_EQ(root.children.size(), 2u);
  const MIMEPart& attached = root.children[1];
  // A message/rfc822 part is parsed as a whole message, so its one child has the inner Subject and
  // body.
  EXPECT_TRUE(attached.isAttachedMessage());
  ASSERT_EQ(attached.children.size(), 1u);
  EXPECT_EQ(attached.children[0].header("Subject"), "Invoice INV-9");
  EXPECT_EQ(text(attached.children[0]), "Total due: 45.00 EUR");
}

// Old mail programs end lines with CR alone: the message was one header
// line and its PDF attachment was lost.
TEST(MIMEParserRegression, LinesEndingInCrAloneSplitHeadersAndParts) {
  // Each lone CR ends a line, so headers split and the boundary lines are found.
  const MIMEPart root = MIMEParser::parse(readFixture("cr_only.eml"));
  EXPECT_EQ(root.header("From"), "Billing <billing@example.com>");
  EXPECT_EQ(root.header("Subject"), "Invoice INV-2024-001");
  ASSERT_EQ(leafTypes(root), (std::vector<std::string>{"text/plain", "application/pdf"}));
  EXPECT_EQ(root.leaves()[1]->fileName(), "invoice.pdf");
  EXPECT_TRUE(root.leaves()[1]->decodedBody().starts_with("%PDF-1.4"));
  EXPECT_EQ(text(*root.leaves()[0]), "Please find the invoice attached.");
}

TEST(MIMEParserFixtures, BrokenMultiparts) {
  // With no boundary parameter the multipart has no children, and its body stays raw.
  const MIMEPart noBoundary = MIMEParser::parse(readFixture("multipart_no_boundary.eml"));
  EXPECT_EQ(noBoundary.contentType(), "multipart/mixed");
  EXPECT_TRUE(noBoundary.children.empty());
  EXPECT_EQ(noBoundary.body, "--x\r\n\r\nlost part\r\n--x--\r\n");

  const MIMEPart noDelimiter = MIMEParser::parse(readFixture("multipart_no_delimiter.eml"));
  EXPECT_TRUE(noDelimiter.children.empty());
  EXPECT_EQ(noDelimiter.body, "plain text only\r\n");

  // An unclosed final part runs to the end of the body.
  const MIMEPart unclosed = MIMEParser::parse(readFixture("multipart_unclosed.eml"));
  ASSERT_EQ(unclosed.children.size(), 2u);
  EXPECT_EQ(unclosed.children[0].body, "first");
  EXPECT_EQ(unclosed.children[1].body, "second runs to the end");
}

TEST(MIMEParserFixtures, HeadersOnlyMessageHasNoBody) {
  const MIMEPart root = MIMEParser::parse(readFixture("headers_only.eml"));
  EXPECT_EQ(root.headers.size(), 4u);
  EXPECT_EQ(root.header("subject"), "Only headers");
  EXPECT_TRUE(root.body.empty());
  EXPECT_TRUE(root.children.empty());
}

// ---- Header block and body split ----

TEST(MIMEParser, SplitsHeadersFromBodyAtTheFirstBlankLine) {
  // The header block ends at the first blank line, whatever the line ends: CRLF CRLF, LF LF, CR CR
  // or CRLF then LF. With no blank line all is headers and the body is empty. A leading CR is an
  // empty first line, so the body starts at once.
  struct Case {
    std::string message, subject, body;
  } cases[] = {
      {"Subject: a\r\n\r\nbody\r\n", "a", "body\r\n"},
      {"Subject: a\n\nbody\n\nmore", "a", "body\n\nmore"},
      {"Subject: a\r\n\r\nx\n\ny", "a", "x\n\ny"},
      {"Subject: a\r\nX: b", "a", ""},  // no blank line: all headers
      {"Subject: a\rX: b\r\rbody\rmore", "a", "body\rmore"},  // CR alone ends a line
      {"Subject: a\r\n\nbody", "a", "body"},                   // mixed line ends
      {"\rbody", "", "body"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const MIMEPart part = MIMEParser::parse(c.message);
    EXPECT_EQ(part.header("Subject").value_or(""), c.subject) << c.message;
    EXPECT_EQ(part.body, c.body) << c.message;
  }
}

// The blank line is looked for only in the message's own line-end style, so a CRLF blank line
// later in an LF body stays inside it.
TEST(MIMEParserRegression, LfOnlyMessageWithCrLfBlankLineInBodyIsNotCutInsideTheBody) {
  const MIMEPart part = MIMEParser::parse("Subject: a\n\nline one\r\n\r\nX-Not-A-Header: b\n");
  EXPECT_EQ(part.headers, (std::vector<MIMEHeader>{{"Subject", "a"}}));
  EXPECT_EQ(part.body, "line one\r\n\r\nX-Not-A-Header: b\n");
}

// A part that opens with a blank line has no headers and defaults to text/plain. The line end
// before the closing delimiter is not part of its body.
TEST(MIMEParserRegression, PartWithoutHeadersKeepsItsBodyAsPlainText) {
  const MIMEPart root = MIMEParser::parse(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nInvoice total: 5.00\r\n--b--\r\n");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_TRUE(root.children[0].headers.empty());
  EXPECT_EQ(root.children[0].contentType(), "text/plain");
  EXPECT_EQ(root.children[0].body, "Invoice total: 5.00");
  // A message starting with LF alone likewise has no headers and keeps everything after it.
  EXPECT_EQ(MIMEParser::parse("\nno headers\n").body, "no headers\n");
}

// A line starting with blanks continues the header before it, or before any header starts one of
// its own. Continuations join with one space, and lines without a colon are dropped. The name is
// trimmed and split off at the first colon only.
TEST(MIMEParser, HeaderBlockUnfoldingAndLookup) {
  const auto headers = MIMEParser::parseHeaders(
      " stray: before any header\r\n"
      "SUBJECT: one\r\n"
      "\t two \r\n"
      "   three\r\n"
      "no colon here\r\n"
      "Subject: second\n"
      "X-Blank: v\n"
      "  \n"
      "X-Lone: a\r b\rX-After: c\n"  // a lone CR ends a line too
      "X-Spaced  :  value : with colon  ");
  const std::vector<MIMEHeader> expected = {
      {"stray", "before any header"}, {"SUBJECT", "one two three"}, {"Subject", "second"},
      {"X-Blank", "v "},  // a continuation of blanks only adds one space
      {"X-Lone", "a b"},  {"X-After", "c"}, {"X-Spaced", "value : with colon"},
  };
  EXPECT_EQ(headers, expected);
  MIMEPart part;
  part.headers = headers;
  // Lookup ignores case and returns the first of several matches.
  EXPECT_EQ(part.header("Subject"), "one two three");  // any capitalisation; the first wins
  EXPECT_EQ(part.header("Missing"), std::nullopt);
}

TEST(MIMEParser, HeaderBytesThatAreNotUtf8ReadAsLatin1) {
  // A lone 0xFC is no valid UTF-8, so the value is read as Latin-1; valid UTF-8 bytes are kept as
  // UTF-8.
  EXPECT_EQ(MIMEParser::parseHeaders("Subject: M\xFCller"), (std::vector<MIMEHeader>{{"Subject", "Müller"}}));
  EXPECT_EQ(MIMEParser::parseHeaders("Subject: M\xC3\xBCller"), (std::vector<MIMEHeader>{{"Subject", "Müller"}}));
}

// Blanks between two encoded words vanish, but text between them keeps its spaces. An unknown
// encoding letter leaves the word as written, and bytes the charset can't decode become U+FFFD.
TEST(MIMEParser, EncodedWords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"=?UTF-8?B?w4fDtnplbQ==?=", "Çözem"},
      {"=?utf-8?b?w4fDtnplbQ==?=", "Çözem"},
      {"=?iso-8859-9?Q?=DEubat_2024?=", "Şubat 2024"},
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},                  // blanks between words vanish
      {"=?UTF-8?Q?a?= and =?UTF-8?Q?b?= x", "a and b x"},     // ordinary words keep their spaces
      {"Re: =?UTF-8?Q?caf=C3=A9?=", "Re: café"},
      {"=?utf-8*tr?Q?=C5=9E?=", "Ş"},                          // a language suffix reads as UTF-8
      {"=?windows-1254?Q?=FE?=", "ş"},
      {"=?UTF-8?Q?=FF?=", "\xEF\xBF\xBD"},                     // undecodable bytes: U+FFFD
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},                  // unknown encoding: no match
      {"no words", "no words"},
  };
  for (const Case& c : cases) EXPECT_EQ(MIMEParser::decodeEncodedWords(c.in), c.out) << c.in;
}

// ---- Content type and parameters ----

TEST(MIMEParser, ContentTypeAndParameters) {
  // Builds a part holding just the one header given.
  auto partWith = [](std::string name, std::string value) {
    MIMEPart p;
    p.headers.push_back({std::move(name), std::move(value)});
    return p;
  };
  // With no type, an empty one or only separators, the type is text/plain. Otherwise it is
  // trimmed, lower-cased and cut at its first ";".
  EXPECT_EQ(MIMEPart().contentType(), "text/plain");
  EXPECT_EQ(partWith("content-type", " Text/HTML ; charset=UTF-8").contentType(), "text/html");
  EXPECT_EQ(partWith("Content-Type", "").contentType(), "text/plain");
  EXPECT_EQ(partWith("Content-Type", ";;").contentType(), "text/plain");

  // Parameter names match regardless of case, and values are trimmed. A quoted value still ends at
  // ";". An empty value counts as absent, so a later one is found. The main value before the first
  // ";" and filename* are never matched.
  struct Case {
    const char* value;
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"attachment; filename=\"my invoice.pdf\"", "filename", "my invoice.pdf"},
      {"attachment; FileName = plain.pdf ", "filename", "plain.pdf"},
      {"attachment; filename=\"a;b.pdf\"", "filename", "a"},  // ";" ends a quoted value
      {"attachment; filename=", "filename", std::nullopt},
      {"attachment; filename=; filename=second.pdf", "filename", "second.pdf"},
      {"filename=main.pdf", "filename", std::nullopt},  // the main value is never searched
      {"attachment; filename*=utf-8''x.pdf", "filename", std::nullopt},
      {"attachment;==filename=lead.pdf", "filename", "lead.pdf"},
      {"text/plain; charset=\"utf-8\"; format=flowed", "format", "flowed"},
      {"multipart/mixed; boundary=\"==b=1==\"", "boundary", "==b=1=="},
  };
  for (const Case& c : cases) {
    // The header name is passed in lower case, though stored capitalised, to show this lookup
    // ignores case too.
    EXPECT_EQ(partWith("Content-Disposition", c.value).parameter(c.name, "content-disposition"), c.expected)
        << c.value;
  }
  EXPECT_EQ(MIMEPart().parameter("charset", "Content-Type"), std::nullopt);
}

// ---- Multipart bodies ----

TEST(MIMEParser, SplitMultipart) {
  using Parts = std::vector<std::string>;
  // The preamble before the first delimiter and the epilogue after "--b--" are dropped, and so is
  // the line end before each delimiter.
  EXPECT_EQ(MIMEParser::splitMultipart("preamble\r\n--b\r\none\r\n--b\r\ntwo\r\n--b\r\nthree\r\n--b--\r\nepilogue",
                                       "b"),
            (Parts{"one", "two", "three"}));
  EXPECT_EQ(MIMEParser::splitMultipart("--b\none\n--b\ntwo\n--b\nthree runs\n\n", "b"),
            (Parts{"one", "two", "three runs"}));
  // The delimiter is found anywhere, also inside a part's content.
  // The rest of a delimiter line is skipped.
  EXPECT_EQ(MIMEParser::splitMultipart("--b\nab--bcd\nef\n--b--", "b"), (Parts{"ab", "ef"}));
  // All line ends trailing a part are dropped, leaving "x".
  EXPECT_EQ(MIMEParser::splitMultipart("--b\r\nx\r\n\r\n\n\r\n--b--", "b"), (Parts{"x"}));
  // Nothing after the closing delimiter is read, even a later opening one.
  EXPECT_EQ(MIMEParser::splitMultipart("--b--\r\n--b\r\nafter close\r\n", "b"), Parts{});
  EXPECT_EQ(MIMEParser::splitMultipart("no delimiter", "b"), Parts{});
  // Two delimiters in a row give an empty part between them.
  EXPECT_EQ(MIMEParser::splitMultipart("--b\r\n--b\r\nsecond", "b"), (Parts{"", "second"}));
  EXPECT_EQ(MIMEParser::splitMultipart("--b", "b"), Parts{});  // a started part with no byte
  // Lone CRs end delimiter lines just as LF and CRLF do.
  EXPECT_EQ(MIMEParser::splitMultipart("--b\rone\r--b\rtwo\r\r--b--\r", "b"), (Parts{"one", "two"}));
}

TEST(MIMEParser, MixedCaseMultipartTypeSplits) {
  // Both the type and the parameter name Boundary are matched regardless of case.
  const MIMEPart root = MIMEParser::parse(
      "Content-Type: Multipart/Mixed; Boundary=\"xyz\"\n\n--xyz\nContent-Type: text/plain\n\nhello\n--xyz--\n");
  EXPECT_EQ(root.contentType(), "multipart/mixed");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].body, "hello");
  // leaves() returns pointers into the tree itself, here to the root's first child.
  EXPECT_EQ(root.leaves().front(), &root.children[0]);
}

TEST(MIMEParser, PartsKeepTheirBytesAfterTheRootIsGone) {
  MIMEPart leaf;
  {
    std::string message = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nkept\n--b--\n";
    const MIMEPart root = MIMEParser::parse(std::move(message));
    // The copy outlives both the root and the moved-in message string, yet its body still reads
    // "kept".
    leaf = root.children.at(0);
  }
  EXPECT_EQ(leaf.body, "kept");
}

// Each level declares a boundary and opens one part whose content is the next level, with no
// closing delimiters. The x suffix keeps boundaries like "b1x" from being a prefix of "b10x".
std::string nestedMultiparts(int levels) {
  std::string message;
  for (int i = 0; i < levels; ++i) {
    const std::string boundary = "b" + std::to_string(i) + "x";  // none is a prefix of another
    message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
  }
  message += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
  return message;
}

// Levels of children below a part, 0 for a leaf.
int depthOf(const MIMEPart& part) {
  int depth = 0;
  for (const MIMEPart& child : part.children) depth = std::max(depth, 1 + depthOf(child));
  return depth;
}

// Counts the part itself plus all parts below it.
std::size_t countParts(const MIMEPart& part) {
  std::size_t n = 1;
  for (const MIMEPart& child : part.children) n += countParts(child);
  return n;
}

TEST(MIMEParserRegression, DeeplyNestedMultipartsCannotExhaustTheStack) {
  MIMEParser::Unread unread;
  // Exactly kMaxDepth levels still fit, so no cap is flagged.
  const MIMEPart shallow = MIMEParser::parse(nestedMultiparts(MIMEParser::kMaxDepth), &unread);
  EXPECT_EQ(depthOf(shallow), MIMEParser::kMaxDepth);
  EXPECT_EQ(shallow.leaves().front()->contentType(), "text/plain");
  EXPECT_FALSE(unread.nestingCapped);

  // What the cap leaves unread is reported, not dropped in silence.
  const MIMEPart deep = MIMEParser::parse(nestedMultiparts(5000), &unread);
  EXPECT_TRUE(unread.nestingCapped);
  EXPECT_FALSE(unread.partsCapped);
  EXPECT_EQ(depthOf(deep), MIMEParser::kMaxDepth);
  const MIMEPart* leaf = deep.leaves().front();
  // At the cap a multipart part is kept as a leaf holding its raw body.
  EXPECT_EQ(leaf->contentType(), "multipart/mixed");  // below the cap a part is a leaf
  EXPECT_TRUE(leaf->body.view().ends_with("innermost"));  // with its bytes intact
}

TEST(MIMEParserRegression, MessageWithThousandsOfPartsIsCapped) {
  std::string message = "Content-Type: multipart/mixed; boundary=b\n\n";
  for (int i = 0; i < 5000; ++i) message += "--b\n\npart " + std::to_string(i) + "\n";
  message += "--b--\n";
  MIMEParser::Unread unread;
  const MIMEPart root = MIMEParser::parse(message, &unread);
  EXPECT_TRUE(unread.partsCapped);  // reported, not dropped in silence
  EXPECT_FALSE(unread.nestingCapped);
  // countParts includes the root, so root and children together reach kMaxParts and no more.
  EXPECT_EQ(countParts(root), MIMEParser::kMaxParts);
  EXPECT_EQ(root.children.front().body, "part 0");
  // The root's body still runs from the first delimiter to the end.
  EXPECT_EQ(root.body.size(), message.size() - message.find("--b"));  // nothing cut from the body
}

// An attached message was a single leaf, so an invoice inside it was never read.
TEST(MIMEParserRegression, AttachedMessagesAreReadAsMessagesUnderTheSameCaps) {
  // message/rfc822 nested `levels` deep, each level in quoted-printable
  // when asked (nothing to escape, so every level decodes to its own size).
  auto attached = [](int levels, bool quotedPrintable) {
    // Each pass wraps the message so far in one more message/rfc822 header block.
    std::string message = "Content-Type: text/plain\r\n\r\ninnermost";
    for (int i = 0; i < levels; ++i) {
      message = std::string("Content-Type: message/rfc822\r\n") +
                (quotedPrintable ? "Content-Transfer-Encoding: quoted-printable\r\n" : "") + "\r\n" + message;
    }
    return message;
  };
  struct Case {
    int levels;
    bool quotedPrintable;
    int depth;
    bool capped;
  } cases[] = {
      {3, false, 3, false},
      {3, true, 3, false},
      {MIMEParser::kMaxDepth, false, MIMEParser::kMaxDepth, false},
      {200, false, MIMEParser::kMaxDepth, true},
      // Decoded copies are bounded: each level is nearly as long as the
      // whole message, so a few more than kDecodeFactor levels fit.
      {12, true, static_cast<int>(MIMEParser::kDecodeFactor) + 1, true},
  };
  for (const Case& c : cases) {
    MIMEParser::Unread unread;
    const MIMEPart root = MIMEParser::parse(attached(c.levels, c.quotedPrintable), &unread);
    EXPECT_EQ(depthOf(root), c.depth) << c.levels;
    EXPECT_EQ(unread.nestingCapped, c.capped) << c.levels;
    if (!c.capped) {
      EXPECT_EQ(text(*root.leaves().front()), "innermost") << c.levels;
    }
  }

  std::string many = "Content-Type: multipart/mixed; boundary=b\n\n";
  // kMaxParts attached messages, each of which would add a child, overflow the part cap.
  for (std::size_t i = 0; i < MIMEParser::kMaxParts; ++i) many += "--b\nContent-Type: message/rfc822\n\nSubject: x\n\nhi\n";
  MIMEParser::Unread unread;
  const MIMEPart root = MIMEParser::parse(many + "--b--\n", &unread);
  EXPECT_EQ(countParts(root), MIMEParser::kMaxParts);
  EXPECT_TRUE(unread.partsCapped);
}

// ---- Transfer encodings and charsets ----

TEST(MIMEParser, Base64) {
  // Blanks and line breaks inside base64 are skipped. A stray character or an incomplete final
  // group is lenient: the complete groups so far are kept. A non-alphabet byte mid-text yields
  // nothing, unless it only cuts off the end.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"SGVsbG8sIFdvcmxkIQ==", "Hello, World!"},
      {"SGVs\r\nbG8s\r\n IFdv cmxk\tIQ==\r\n", "Hello, World!"},  // broken into lines: strict
      {"SGVsbG8*sIFdvcmxk", "Hello, World"},                   // stray character: lenient
      {"SGVsbG8sIFdvcmxkIQ=*", "Hello, World"},                // the padded final group is dropped
      {"SGVs\xC3\xBC" "bG8s", ""},                               // a letter outside the alphabet
      {"SGVsbG8s\xC3\xBC", "Hello,"},                          // ... unless cut off with a partial group
      {"QQ=", ""},                                             // bad length, lenient: "QQ" is no group
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MIMEParser::decodeBase64(c.in), c.out) << c.in;
}

// A "=" with no valid hex pair after it is kept as written. "=" before a line end removes both,
// and other line ends and blanks stay.
TEST(MIMEParser, QuotedPrintable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a=3Db", "a=b"},       {"soft=\nbreak", "softbreak"},  {"soft=\r\nbreak", "softbreak"},
      {"=C3=bc", "\xC3\xBC"}, {"=ZZtext", "=ZZtext"},          {"end=", "end="},
      {"end=4", "end=4"},     {"keep  \r\nlines", "keep  \r\nlines"},
  };
  for (const Case& c : cases) EXPECT_EQ(MIMEParser::decodeQuotedPrintable(c.in), c.out) << c.in;
}

// The encoding name is trimmed and matched regardless of case. Without the header, or with an
// unknown encoding, the body comes back unchanged.
TEST(MIMEParser, DecodedBodyFollowsTransferEncoding) {
  MIMEPart part;
  part.body = "SGk=";
  EXPECT_EQ(part.decodedBody(), "SGk=");
  part.headers = {{"Content-Transfer-Encoding", " BASE64 "}};
  EXPECT_EQ(part.decodedBody(), "Hi");
  part.headers = {{"Content-Transfer-Encoding", "Quoted-Printable"}};
  part.body = "=48i";
  EXPECT_EQ(part.decodedBody(), "Hi");
  part.headers = {{"Content-Transfer-Encoding", "x-uuencode"}};
  EXPECT_EQ(part.decodedBody(), "=48i");
}

// Charset names match regardless of case and aliases, but are not trimmed. An unknown name, or
// bytes invalid for the named charset, fall back to UTF-8, with U+FFFD where even that fails.
TEST(MIMEParser, DecodeTextCharsets) {
  struct Case {
    std::string bytes;
    std::optional<std::string> charset;
    std::string text;
  } cases[] = {
      {"M\xFCller", "ISO-8859-1", "Müller"},
      {"M\xFCller", "Latin1", "Müller"},
      {"\xDE\xFD\xF0", "iso-8859-9", "Şığ"},
      {"\xDE\xFD\x80", "CP1254", "Şı€"},
      {"\xDE\xFD\x80", "windows-1254", "Şı€"},
      {"\x80 \xE4", "Windows-1252", "€ ä"},
      {"plain", "US-ASCII", "plain"},
      {"caf\xC3\xA9", std::nullopt, "café"},
      {"caf\xC3\xA9", "x-unknown", "café"},
      {"caf\xC3\xA9", " utf-8", "café"},                          // names are not trimmed
      {"caf\xC3\xA9", "ascii", "café"},                           // invalid for ASCII: UTF-8
      {"bad \xE9 byte", "us-ascii", "bad \xEF\xBF\xBD byte"},      // and U+FFFD where that fails
      {"bad \xFF", std::nullopt, "bad \xEF\xBF\xBD"},
      {"", "iso-8859-9", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(MIMEParser::decodeText(c.bytes, c.charset)), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace velbro
