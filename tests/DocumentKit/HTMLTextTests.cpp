/*
 * Checks that HTMLText::toText turns HTML into plain lines. Block tags and breaks start lines,
 * source line breaks become spaces, and cells on one table row are joined by two spaces. Skipped
 * elements and comments vanish, entities decode, and runs of blanks shrink. Each TEST runs a table
 * of Case rows through html() and names the failing row by its what text. decodeEntity is also
 * checked on bare names, and the HTML leaf of a fixture mail is converted end to end after
 * MIMEParser splits it.
 */
#include "DocumentKit/HTMLText.h"
#include "support/Fixtures.h"

#include "DocumentKit/MIMEParser.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velbro {
namespace {

// toText works on UTF-16, so the helper converts the UTF-8 literal in and the result back out,
// letting every expected text be written as UTF-8.
std::string html(const std::string& source) { return toUtf8(HTMLText::toText(toUtf16(source))); }

// One table row: a label for the failure message, the HTML given, and the exact plain text
// expected.
struct Case {
  const char* what;
  const char* source;
  const char* text;
};

TEST(HTMLText, BlockStructure) {
  const Case cases[] = {
      {"paragraphs back to back", "<p>One</p><p>Two</p>", "One\nTwo"},
      {"several breaks", "One<br><br/><BR>Two", "One\nTwo"},
      {"source line break between blocks", "<p>One</p>\n<p>Two</p>", "One\n\nTwo"},
      {"several blank lines stay one", "<p>One</p>\n<div>\n</div>\n<p>Two</p>", "One\n\nTwo"},
      {"leading blank lines vanish", "\n<p>\n</p><h1>Title</h1>", "Title"},
      {"inline tags have no effect", "<b>bold</b> and <a href=x>link</a>", "bold and link"},
      {"unicode tag name", "a<über>b</über>c", "abc"},
      {"doctype", "<!DOCTYPE html><html>x</html>", "x"},
      {"source line breaks are spaces", "a\r\nb\nc\u2028d\u0085e", "a b c d e"},
      {"only tags and white space", "<div> <br>\n</div>\t", ""},
      {"empty", "", ""},
  };
  // The loop has no index, so streaming c.what is what tells a failing row apart.
  for (const Case& c : cases) EXPECT_EQ(html(c.source), c.text) << c.what;
}

// Cells on one row join with two spaces, e.g. A, B, C give "A  B  C". An empty cell adds no extra
// separator, and a <tr> ends the row so the next cell starts a fresh line.
TEST(HTMLText, TableCellsShareALine) {
  const Case cases[] = {
      {"three cells", "<table><tr><td>A</td><td>B</td><td>C</td></tr></table>", "A  B  C"},
      {"cells on source lines", "<tr>\n  <td>A</td>\n  <td>B</td>\n  <td>C</td>\n</tr>", "A  B  C"},
      {"new row, no leading separator", "<tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr>", "A  B\n1  2"},
      {"empty cell", "<tr><td>Total</td><td></td><td>9</td></tr>", "Total  9"},
      {"row flag cleared by tr", "<td>a</td><tr><td>b</td>", "a\nb"},
      // A grid's rows on source lines of their own stand one below the other;
      // the blank line a table's own edge leaves stays.
      {"rows on source lines", "<p>To</p>\n<table>\n  <tr><td>Date:</td><td>1.2.</td></tr>\n  <tr><td>No:</td><td>7</td></tr>\n</table>\n<p>Thanks</p>",
       "To\n\nDate:  1.2.\nNo:  7\n\nThanks"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.source), c.text) << c.what;
}

// Everything between an opening and closing head, title, script or style tag is dropped, tags
// inside included. A comment ends at "-->" when there is one and otherwise at its first ">".
TEST(HTMLText, SkippedElementsAndComments) {
  const Case cases[] = {
      {"head, title, script, style",
       "<head><title>T</title><style>p{}</style></head><script>x<p>y</p></script>Body", "Body"},
      {"upper-case skip tag", "<SCRIPT>var a;</Script>after", "after"},
      {"self-closing script skips nothing", "<script src=a.js/>Text", "Text"},
      {"closing skip tag outside skipping", "a</style>b", "ab"},
      {"comment holding >", "a<!-- if x > y -->b", "ab"},
      {"unclosed comment ends at its first >", "a<!-- x > y", "a y"},
      {"short comment", "a<!---->b", "ab"},
      {"comment inside script", "<script><!-- </script> -->hidden</script>shown", "shown"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.source), c.text) << c.what;
}

// A reference one leading zero longer than "&#x0020AC;" is left as typed, as are unknown names,
// code points past U+10FFFF, surrogates and empty numbers.
TEST(HTMLText, EntitiesInText) {
  const Case cases[] = {
      {"named", "&lt;a&gt; &quot;q&quot; &apos;", "<a> \"q\" '"},
      {"case-insensitive name", "&AMP; &Euro;", "& \u20AC"},
      {"numeric", "&#8364;&#x20AC;&#X20ac;", "\u20AC\u20AC\u20AC"},
      {"no-break space is a plain space", "a&nbsp;b&#160;c&#xA0;d", "a b c d"},
      {"plain ampersand", "Smith & Sons, AT&T", "Smith & Sons, AT&T"},
      {"longest reference that fits", "&#x0020AC;", "\u20AC"},
      {"semicolon too far", "&#x00020AC;", "&#x00020AC;"},
      {"unknown and invalid", "&bogus; &#x110000; &#xD800; &#; &#x;", "&bogus; &#x110000; &#xD800; &#; &#x;"},
      {"entity line break starts a line", "a&#10;b", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.source), c.text) << c.what;
}

// A blank run of three or more, or one mixing tabs and spaces, becomes two spaces. A lone tab
// stays, and each line is trimmed at both ends.
TEST(HTMLText, SpacesInLines) {
  const Case cases[] = {
      {"three spaces become two", "a   b", "a  b"},
      {"two spaces stay", "a  b", "a  b"},
      {"single tab stays", "a\tb", "a\tb"},
      {"mixed run", "a \t \tb", "a  b"},
      {"trimmed lines", "<p>  x  </p><p>\ty</p>", "x\ny"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.source), c.text) << c.what;
}

// A "<" with no later ">" is text, not the start of a tag. Nothing after it is lost, whether in
// mid-body, at the very end, or after a skipped script.
TEST(HTMLTextRegression, LessThanWithoutLaterGreaterThanKeepsTheRestOfTheBody) {
  EXPECT_EQ(html("<p>Total</p>Net < 5 &amp; gross < 6\nEUR"), "Total\nNet < 5 & gross < 6 EUR");
  EXPECT_EQ(html("a <"), "a <");
  EXPECT_EQ(html("<script>x</script>y <"), "y <");
}

TEST(HTMLText, DecodeEntity) {
  const struct {
    std::u16string name;
    std::optional<std::u16string> text;
  } cases[] = {
      {u"amp", u"&"},           {u"MDASH", u"\u2014"},     {u"hellip", u"\u2026"}, {u"middot", u"\u00B7"},
      {u"pound", u"\u00A3"},    {u"copy", u"\u00A9"},      {u"reg", u"\u00AE"},    {u"ndash", u"\u2013"},
      {u"nbsp", u" "},          {u"#160", u" "},           {u"#65", u"A"},         {u"#x1F600", u"\U0001F600"},
      {u"#x10FFFF", u"\U0010FFFF"}, {u"#1114112", std::nullopt}, {u"#xDFFF", std::nullopt},
      {u"#x", std::nullopt},    {u"#", std::nullopt},      {u"#12a", std::nullopt}, {u"#xG", std::nullopt},
      {u"", std::nullopt},      {u"hellİp", std::nullopt}, {u"#99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLText::decodeEntity(c.name), c.text) << toUtf8(c.name);
}

// In alternative.eml the second leaf is the text/html body, as the MIME parser tests show.
TEST(HTMLText, InvoiceMailBody) {
  const MIMEPart root = MIMEParser::parse(fixtures::read("eml/alternative.eml"));
  const auto leaves = root.leaves();
  ASSERT_EQ(leaves.size(), 2u);
  // The invoice table's rows come out one per line with two-space gaps, and headings and
  // paragraphs stand apart by a blank line.
  EXPECT_EQ(toUtf8(HTMLText::toText(leaves[1]->decodedText())),
            "Invoice INV-2024-001\n\n"
            "Smith & Sons Ltd \u00B7 Market Street 5\n\n"
            "Item  Qty  Amount\n"
            "Widgets  3  \u20AC120.00\n"
            "Total  \u20AC 120.00\n\n"
            "Thank you \u2014 AT&T-style names stay.");
}

}  // namespace
}  // namespace velbro
