/*
 * Tests how FieldDecider picks a document's currency from label candidates, the total's own token,
 * a template currency and the amounts found in the text. Each case builds a small document from
 * text sections and passes an already decided total, optionally with the total's candidate and a
 * template currency. It then checks the chosen value, status, method, review reasons, alternatives
 * and evidence. Doc keeps the split lines and a LoadedDocument built from the same sections, so
 * the decider's two views of the text always agree. Without a decided total, no currency is given.
 */
#include "ExtractionEngine/FieldDecider.h"

#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using R = ReviewReason;
using Reasons = std::vector<ReviewReason>;
using Names = std::vector<std::string>;

// Holds one test document in the three forms decideCurrency reads: the raw sections, their split
// lines, and the loaded document the decider is built over.
struct Doc {
  std::vector<TextSection> sections;
  std::vector<Line> lines;
  std::shared_ptr<const LoadedDocument> loaded;

  // Members initialize in declaration order, so lines is built from the sections member after the
  // parameter has been moved into it; reading the parameter s here would see moved-from data.
  explicit Doc(std::vector<TextSection> s) : sections(std::move(s)), lines(velbro::lines(sections)) {
    DocumentText text;
    text.sections = sections;
    // Only the text carries content; the name, format and remaining empty or zero arguments are
    // placeholders the currency decision is not expected to read.
    loaded = std::make_shared<const LoadedDocument>("t", DocumentFormat::eml, std::move(text),
                                                    std::vector<std::string>{}, "", 0, 0, 0, LoadedDocument::Pages{},
                                                    nullptr);
  }

  // Builds a fresh decider on each call, so separate decide calls on one Doc share no state beyond
  // the loaded document and lines.
  FieldResult decide(std::vector<Candidate> labels, std::optional<FieldResult> total,
                     std::optional<Candidate> totalCandidate, std::optional<std::string> templateCurrency = {}) const {
    return FieldDecider(loaded).decideCurrency(labels, total, totalCandidate, templateCurrency, lines);
  }
};

// Stands for a total the engine has already verified; NoTotalNoCurrency shows that a missing total
// yields no currency.
FieldResult decidedTotal(std::string value) {
  FieldResult r = FieldResult::missing(FieldKey::totalAmount);
  r.status = FieldStatus::verified;
  r.value = std::move(value);
  return r;
}

// GBP wins although CHF is passed first, so the order of the label list does not pick the
// candidate.
TEST(CurrencyDecision, ALabelCandidateComesFirst) {
  Doc doc({test::page(1, u"Currency: GBP\nTotal 12,00 €"), test::page(2, u"Currency: CHF")});
  Candidate chf;
  chf.field = FieldKey::currency;
  chf.raw = chf.normalized = "CHF";
  chf.sectionID = "page:2";
  chf.priority = 3;
  chf.flags = {R::contextMismatch};
  // Copies chf, so gbp keeps its field and contextMismatch flag; only raw, section, location and
  // priority change.
  Candidate gbp = chf;
  gbp.raw = gbp.normalized = "GBP";
  gbp.sectionID = "page:1";
  gbp.location = 10;
  gbp.priority = 1;  // priorities are not compared here
  // No total candidate is given, so the "€" on page 1 can only come from the text itself.
  FieldResult r = doc.decide({chf, gbp}, decidedTotal("12.00"), std::nullopt);
  EXPECT_EQ(r.value, "GBP");
  // Its own flags give way; its weak priority does not.
  EXPECT_EQ(r.reviewReasons, Reasons{R::contextMismatch});
  // Only the ISO 4217 check is recorded as passed for a label's code.
  EXPECT_EQ(r.validation.passed, Names{"iso4217"});
}

// With no label candidate, the total candidate's currencyInToken supplies EUR. Its raw text, label
// and location become the evidence, while its own ambiguousNumberFormat flag is not carried over.
TEST(CurrencyDecision, TheTotalsTokenNamesTheCurrency) {
  Doc doc({test::page(1, u"Total 12,00 €\nPaid 3,00 USD")});
  Candidate total;
  total.field = FieldKey::totalAmount;
  total.raw = "12,00 €";
  total.normalized = "12.00";
  total.sectionID = "page:1";
  total.origin = TextOrigin::textLayer;
  // "Total " is 6 UTF-16 units, so the token "12,00 €" starts at 6 and spans 7 units.
  total.location = 6;
  total.length = 7;
  total.label = "Total";
  total.priority = 2;
  total.currencyInToken = "EUR";
  total.flags = {R::ambiguousNumberFormat};
  FieldResult r = doc.decide({}, decidedTotal("12.00"), total);
  EXPECT_EQ(r.value, "EUR");
  EXPECT_EQ(r.rawValue, "12,00 €");
  EXPECT_EQ(r.evidence->label, "Total");
  EXPECT_EQ(r.evidence->location, 6u);
  // The USD on the "Paid" line conflicts with EUR, so it is raised for review and offered as the
  // only alternative.
  EXPECT_EQ(r.reviewReasons, Reasons{R::conflictingCandidates});
  EXPECT_EQ(r.alternatives, Names{"USD"});
}

TEST(CurrencyDecision, TemplateCurrencyNeedsAnAmountInTheDocument) {
  // The template's GBP needs an amount carrying that currency in a body section; the subject
  // header's "£5.00" alone does not qualify.
  Doc withBody({test::section("header:subject", u"Total £5.00"), test::section("body:text/plain", u"Due: 5,00 GBP")});
  FieldResult r = withBody.decide({}, decidedTotal("5.00"), std::nullopt, "GBP");
  EXPECT_EQ(r.value, "GBP");
  EXPECT_EQ(r.method, ExtractionMethod::template_);
  EXPECT_EQ(r.status, FieldStatus::verified);
  EXPECT_EQ(r.evidence->section, "body:text/plain");
  // "Due: " is 5 units long, so the matched "5,00 GBP" starts at location 5.
  EXPECT_EQ(r.evidence->location, 5u);
  EXPECT_EQ(r.rawValue, "5,00 GBP");

  // Only the header shows pounds: no evidence for the template's currency.
  Doc headerOnly({test::section("header:subject", u"Total £5.00"), test::section("body:text/plain", u"Due: 5,00")});
  EXPECT_EQ(headerOnly.decide({}, decidedTotal("5.00"), std::nullopt, "GBP").status, FieldStatus::missing);
}

// With neither label nor total candidate, the currency counted most often wins: one EUR against
// three dollars. The first dollar amount is the raw value, and the result carries both review
// reasons.
TEST(CurrencyDecision, TheDominantCurrencyIsOnlyAGuess) {
  Doc doc({test::page(1, u"1,00 EUR\n$2.00  $3.00\nTotal $6.00")});
  FieldResult r = doc.decide({}, decidedTotal("6.00"), std::nullopt);
  EXPECT_EQ(r.value, "USD");
  EXPECT_EQ(r.rawValue, "$2.00");
  EXPECT_EQ(r.reviewReasons, (Reasons{R::conflictingCandidates, R::contextMismatch}));
  EXPECT_EQ(r.alternatives, Names{"EUR"});
  EXPECT_EQ(r.method, ExtractionMethod::rules);

  // Equal counts: the currency seen first.
  Doc tie({test::page(1, u"1,00 EUR  2,00 CHF\n3,00 CHF  4,00 EUR")});
  // EUR and CHF each occur twice; EUR appears first in the text, so it wins the tie.
  EXPECT_EQ(tie.decide({}, decidedTotal("6.00"), std::nullopt).value, "EUR");
}

// An Australian receipt's "$12.00" was verified as US dollars.
TEST(CurrencyDecision, ABareDollarIsTheDollarOfTheOneCountryTheDocumentNames) {
  struct Case {
    std::u16string text;  // its last line holds the total
    const char* value;
    Reasons reasons;
    Names alternatives;
  };
  // Every case starts from a "$" token read as USD. A single dollar country named by the vendor's
  // details replaces it without review. A passing mention or the customer's country leaves USD
  // with contextMismatch, and two countries keep USD with the others as alternatives. An explicit
  // "US$" or "USD" keeps USD outright.
  const std::vector<Case> cases = {
      {u"Wattle Pty Ltd\nABN 51 824 753 556\nTotal $12.00", "AUD", {}, {}},
      {u"12 George St, Sydney NSW 2000\nTotal $12.00", "AUD", {}, {}},
      {u"accounts@wattle.com.au\nTotal $12.00", "AUD", {}, {}},
      {u"Brisbane, Australia\nTotal $12.00", "AUD", {}, {}},
      // A Perth invoice's "$36,746.64" was verified as US dollars.
      {u"16 George St, Suite 523\nPerth WA 6382\nTotal $12.00", "AUD", {}, {}},
      {u"A.B.N. 19 728 900 664\nTotal $12.00", "AUD", {}, {}},
      {u"BSB: 783-479 Account: 6984 4562\nTotal $12.00", "AUD", {}, {}},
      {u"Banksia Cleaning Services Pty Limited\nTotal $12.00", "AUD", {}, {}},
      {u"455 King St W, Toronto, ON M5V 1M1\nTotal $12.00", "CAD", {}, {}},
      {u"GST/HST No. 812345678 RT0001\nTotal $12.00", "CAD", {}, {}},
      {u"www.maple.ca\nTotal $12.00", "CAD", {}, {}},
      {u"Maple Inc, Vancouver, Canada\nTotal $12.00", "CAD", {}, {}},
      {u"Maple Inc\n12 Front St\nCANADA\nTotal $12.00", "CAD", {}, {}},
      {u"Kauri Coast Joinery Limited\nNZBN 9429041758328\nTotal $12.00", "NZD", {}, {}},
      {u"Rangitoto Marine Limited\nTotal (NZD) $12.00", "NZD", {}, {}},
      // A country in passing names nothing; "US" beside it leaves the dollar for review.
      {u"Free delivery in Canada over $50\nTotal $12.00", "USD", {R::contextMismatch}, {}},
      {u"We ship to the US and Canada\nTotal $12.00", "USD", {}, {}},
      {u"Maple Inc, Vancouver, Canada\nUS office: Seattle\nTotal $12.00", "USD", {R::conflictingCandidates},
       {"CAD"}},
      // No country: any dollar, left for review; the United States: theirs.
      {u"Total $12.00", "USD", {R::contextMismatch}, {}},
      {u"1200 Industrial Parkway, Dayton, OH 45402\nTotal $12.00", "USD", {}, {}},
      // Two dollar countries: left for review.
      {u"Seattle, WA 98101\nShipped from Vancouver, Canada\nTotal $12.00", "USD", {R::conflictingCandidates}, {"CAD"}},
      {u"ABN 51 824 753 556\nGST/HST No. 812345678 RT0001\nTotal $12.00", "USD", {R::conflictingCandidates},
       {"AUD", "CAD"}},
      {u"ABN 51 824 753 556\nPrices in USD\nTotal $12.00", "USD", {R::conflictingCandidates}, {"AUD"}},
      // The customer's country says nothing about the vendor's dollar.
      {u"Bill to: Lakeshore Guides, Kingston, ON K7L 1A1, Canada\nTotal $12.00", "USD", {R::contextMismatch}, {}},
      // Dollars named as US dollars stay US dollars.
      {u"ABN 51 824 753 556\nTotal US$12.00", "USD", {}, {}},
      {u"GST/HST No. 812345678 RT0001\nTotal $12.00 USD", "USD", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    Doc doc({test::page(1, c.text)});
    // Start of the last line, which holds the total: 0 for "Total $12.00" alone, and for "a\nTotal
    // $12.00" rfind returns 1, giving 2.
    const std::size_t line = c.text.rfind(u'\n') == std::u16string::npos ? 0 : c.text.rfind(u'\n') + 1;
    Candidate total;
    total.field = FieldKey::totalAmount;
    // Skips the 6 units of "Total ", so raw is "$12.00" or "US$12.00" or "$12.00 USD".
    total.raw = toUtf8(c.text.substr(line + 6));
    total.normalized = "12.00";
    total.sectionID = "page:1";
    total.location = line + 6;
    // Runs to the end of the text: in "Total $12.00" location is 6 and length 12 - 6 = 6.
    total.length = c.text.size() - total.location;
    total.label = "Total";
    total.priority = 2;
    // Fixed to USD for every case, so each expected value shows how the surrounding text moves the
    // decision away from the token's reading.
    total.currencyInToken = "USD";
    const FieldResult r = doc.decide({}, decidedTotal("12.00"), total);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.reviewReasons, c.reasons);
    EXPECT_EQ(r.alternatives, c.alternatives);
  }

  // A template's own currency is not second-guessed.
  Doc templated({test::page(1, u"ABN 51 824 753 556\nTotal $12.00")});
  // No total candidate is passed here, so the template currency is the only source offered besides
  // the text.
  EXPECT_EQ(templated.decide({}, decidedTotal("12.00"), std::nullopt, "USD").value, "USD");
}

// Recognition reads the lira's sign, which it does not know, as "£" or "$":
// a Turkish quotation's "£23,843.63" above its sum in words in TL offered
// pounds (seed 6313234).
TEST(CurrencyDecision, AScansSignThePaperNamesNoWhereElseGivesWayToTheLiraItNames) {
  struct Case {
    std::u16string text;  // its first line holds the total after "Total "
    TextOrigin origin;
    const char* value;
    Names alternatives;
  };
  // In OCR text, a "£" or "$" gives way to TRY when another line names the lira, and the sign's
  // currency becomes the alternative. Text-layer origin, a line naming pounds, amounts in a third
  // currency, or "TL" only inside an article code keep the sign.
  const std::vector<Case> cases = {
      {u"Total £23,843.63\nYalnız YirmiÜçBinSekizYüzKırkÜç TL AltmışÜç Kr'tur.", TextOrigin::ocr, "TRY", {"GBP"}},
      {u"Total $37.065,51\nYALNIZ #OtuzYediBinAltmışBeşTL,ElliBirKr#", TextOrigin::ocr, "TRY", {"USD"}},
      {u"Total £120,00\nYalnız: Yüz Yirmi Türk Lirası", TextOrigin::ocr, "TRY", {"GBP"}},
      {u"Total £120,00\nKDV %20  20,00 TL", TextOrigin::ocr, "TRY", {"GBP"}},
      // Printed text's sign is the sign printed.
      {u"Total £23,843.63\nYalnız YirmiÜçBin TL AltmışÜç Kr'tur.", TextOrigin::textLayer, "GBP", {}},
      // The sign's currency named in words, another currency's amount, or no
      // lira named but in an article's code: the sign stands.
      {u"Total £23,843.63\nYalnız YirmiÜçBin TL AltmışÜç Kr'tur.\nAll prices in pounds sterling", TextOrigin::ocr,
       "GBP", {}},
      {u"Total £120,00\nKDV %20  20,00 TL\nKur 1 EUR = 35,10 TL  3,00 EUR", TextOrigin::ocr, "GBP",
       {"EUR", "TRY"}},
      {u"Total £120.00\nCable reel TL-500", TextOrigin::ocr, "GBP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    // Origin is taken from the case, so the same text can be tested as OCR and as a text layer.
    Doc doc({test::section("page:1", c.text, 1, c.origin)});
    Candidate total;
    total.field = FieldKey::totalAmount;
    // Raw runs from after "Total " up to the first newline, e.g. "£23,843.63".
    total.raw = toUtf8(c.text.substr(6, c.text.find(u'\n') - 6));
    // Matches decidedTotal's value, so the candidate and the decided total agree.
    total.normalized = "12.00";
    total.sectionID = "page:1";
    total.origin = c.origin;
    total.location = 6;
    total.length = c.text.find(u'\n') - 6;
    total.label = "Total";
    total.priority = 2;
    // The token's reading follows the sign at index 6: "$" gives USD, anything else GBP.
    total.currencyInToken = c.text[6] == u'$' ? "USD" : "GBP";
    const FieldResult r = doc.decide({}, decidedTotal("12.00"), total);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.alternatives, c.alternatives);
    // The lira so read is only offered.
    if (std::string(c.value) == "TRY") {
      // A lira taken over from a scanned sign is never verified, only put up for review.
      EXPECT_EQ(r.status, FieldStatus::needsReview);
    }
  }
}

// Both a total marked missing and no total at all leave the currency missing, even with "€" on the
// page.
TEST(CurrencyDecision, NoTotalNoCurrency) {
  Doc doc({test::page(1, u"Total 12,00 €")});
  EXPECT_EQ(doc.decide({}, FieldResult::missing(FieldKey::totalAmount), std::nullopt).status, FieldStatus::missing);
  EXPECT_EQ(doc.decide({}, std::nullopt, std::nullopt).status, FieldStatus::missing);
}

}  // namespace
}  // namespace velbro
