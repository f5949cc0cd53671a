#include "ExtractionEngine/RuleText.h"

#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/Vocabulary.h"
#include "support/ClosedOverCase.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <random>
#include <span>

namespace velbro {
namespace {

// The two patterns as first written with plain greedy runs: correct, but a
// long blank run made them backtrack for every way of splitting it. A "no"
// glued to letters or digits is the number's own ("NO202318152").
const Regex& greedyIdentifier() {
  static const Regex r(
      uR"(^[\s:#.]*(?:(?:no|nr)(?:\.|(?![A-Za-z0-9]))\s*|number(?![A-Za-z0-9])\s*)?[:#]?\s*([A-Za-z0-9][A-Za-z0-9\-/_.]*))",
                       Regex::kCaseInsensitive);
  return r;
}

const Regex& greedyCut() {
  static const Regex r(uR"(\s+()" + std::u16string(RuleText::kDocumentTypeWords) + uR"()\b)");
  return r;
}

// `count` texts of up to seven pieces each, drawn with a fixed seed.
std::vector<std::u16string> seededTexts(const std::vector<std::u16string>& pieces, std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(0, 7);
  std::vector<std::u16string> texts;
  for (int i = 0; i < count; ++i) {
    std::u16string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    texts.push_back(std::move(text));
  }
  return texts;
}

// Texts built from the pieces either pattern reacts to, with a fixed seed:
// separators, blank runs of several kinds, the number words and the
// document-type words, next to letters, digits and punctuation.
std::vector<std::u16string> mixedTexts() {
  const std::vector<std::u16string> pieces = {
      u" ",  u"   ",      u"\t",     u"\u00A0", u"\u2003", u":",      u"#",       u".",          u"no",
      u"No.", u"NR.",     u"nr",     u"number", u"Number", u"A1",     u"17",      u"x",          u"!",
      u"-/_", u"INVOICE", u"TAX INVOICE", u"RECHNUNG", u"İADE FATURASI", u"INVOICES", u"Invoice", u"é",
      u"PROFORMA", u"PROFORMA INVOICE", u"ÖDEME HATIRLATMASI",
  };
  std::vector<std::u16string> texts = {u"", std::u16string(300, u' ') + u"!", u":" + std::u16string(300, u' ') + u"A1",
                                       u"Total:" + std::u16string(300, u' ') + u"INVOICE"};
  for (std::u16string& text : seededTexts(pieces, 20240315, 4000)) texts.push_back(std::move(text));
  return texts;
}

// Every group's range, or nothing when the pattern does not match.
std::optional<std::vector<std::optional<TextRange>>> groups(const std::optional<RegexMatch>& m) {
  if (!m) return std::nullopt;
  return m->groups;
}

// The rewritten patterns match exactly where, and what, the greedy ones did.
TEST(RuleText, LinearPatternsMatchTheSameTexts) {
  std::size_t identifiers = 0, cuts = 0;
  for (const std::u16string& text : mixedTexts()) {
    SCOPED_TRACE(toUtf8(text));
    identifiers += greedyIdentifier().matchPrefix(text).has_value();
    cuts += greedyCut().contains(text);
    EXPECT_EQ(groups(RuleText::identifierAfterLabel().matchPrefix(text)), groups(greedyIdentifier().matchPrefix(text)));
    // The vendor line is searched from each place a name could start.
    for (std::size_t from = 0; from <= text.size(); ++from) {
      const std::u16string_view rest = std::u16string_view(text).substr(from);
      ASSERT_EQ(groups(RuleText::documentTypeCut().search(rest)), groups(greedyCut().search(rest))) << "from " << from;
    }
  }
  // The table reaches both outcomes of both patterns often.
  EXPECT_GT(identifiers, 1000u);
  EXPECT_GT(cuts, 200u);
}

std::u16string upper(std::u16string_view text, const icu::Locale& locale) {
  icu::UnicodeString u(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  u.toUpper(locale);
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

// The close of the group opening at `open`, past nested groups, sets and escapes.
std::size_t groupEnd(std::u16string_view p, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < p.size(); ++i) {
    if (p[i] == u'\\') {
      ++i;
    } else if (p[i] == u'[') {
      i = std::min(p.find(u']', i + 1), p.size() - 1);
    } else if (p[i] == u'(') {
      ++depth;
    } else if (p[i] == u')' && --depth == 0) {
      return i;
    }
  }
  return p.size() - 1;
}

// Rough phrases of a pattern, to build texts from: the letters as written,
// a blank for \s, the first member of a class, lookarounds and quantifiers
// left out, and every alternative (of any group) a phrase of its own.
std::vector<std::u16string> phrasesOf(std::u16string_view p) {
  constexpr std::u16string_view kAnyI = u"[i\u0130\u0131I]";
  std::u16string flat;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::u16string_view rest = p.substr(i);
    const char16_t c = p[i];
    if (rest.starts_with(kAnyI)) {
      flat += u'i';
      i += kAnyI.size() - 1;
    } else if (rest.starts_with(u"(?<!") || rest.starts_with(u"(?<=") || rest.starts_with(u"(?!") ||
               rest.starts_with(u"(?=")) {
      i = groupEnd(p, i);
    } else if (c == u'\\' && i + 1 < p.size()) {
      const char16_t n = p[++i];
      if (n == u's') flat += u' ';
      else if (n == u'd') flat += u'1';
      else if (n != u'b') flat += n;
    } else if (c == u'[') {
      const std::size_t close = std::min(p.find(u']', i + 1), p.size() - 1);
      flat += p[i + 1] == u'\\' ? u' ' : p[i + 1];
      i = close;
    } else if (c == u'{') {
      i = std::min(p.find(u'}', i), p.size() - 1);
    } else if (c == u'(') {
      if (rest.starts_with(u"(?:")) i += 2;
    } else if (std::u16string_view(u")*+?^$").find(c) == std::u16string_view::npos) {
      flat += c;
    }
  }
  std::vector<std::u16string> out;
  for (std::size_t start = 0, bar; start <= flat.size(); start = bar + 1) {
    bar = std::min(flat.find(u'|', start), flat.size());
    if (bar > start) out.push_back(flat.substr(start, bar - start));
  }
  return out;
}

// Every fixed pattern the engine compiles through makeRegex, and two of the
// shape template learning stores.
std::vector<Regex> fixedPatterns() {
  std::vector<Regex> out;
  for (const auto& [field, rules] : Vocabulary::positive()) {
    for (const LabelRule& rule : rules) out.push_back(rule.regex);
  }
  for (const auto& [field, veto] : Vocabulary::negative()) out.push_back(veto);
  for (const auto& [field, rule] : Vocabulary::aux()) out.push_back(rule.regex);
  for (const Regex* r : {&Vocabulary::customerLine(), &Vocabulary::customerAccountLine(),
                         &Vocabulary::priorPaymentLine(), &Vocabulary::balanceLabel(), &Vocabulary::withholdingLine(),
                         &Vocabulary::orderDateLabel(),
                         &Vocabulary::earlyPaymentLine(), &Vocabulary::summaryColumn(), &Vocabulary::totalsRowWord(),
                         &Vocabulary::legalSuffix(), &Vocabulary::documentTypeWords()}) {
    out.push_back(*r);
  }
  out.push_back(makeRegex(uR"((?<![\p{L}\p{N}])Fatura No(?![\p{L}\p{N}])[ \t:#.]*([A-Za-z0-9][A-Za-z0-9\-/]*))"));
  out.push_back(makeRegex(uR"((?<![\p{L}\p{N}])Total[ \t:#.]*([0-9.,]+))"));
  return out;
}

// The compiled patterns match exactly where, and what, they matched when
// ICU closed every class of them over case. The texts are made of the
// patterns' own words in three cases, the letters case closure pairs with
// others (U+0345 joins the letter class that way), letters of other scripts
// and the characters a label may end with.
TEST(RuleText, FixedPatternsMatchWhatTheyMatchedClosedOverCase) {
  const std::vector<Regex> patterns = fixedPatterns();
  std::vector<std::u16string> pieces = {
      u" ",       u"  ",       u"\t",      u"\u00A0", u":",      u"#",      u".",      u"-",      u"/",
      u"1",       u"2024",     u"A1",     u"é",      u"e\u0301", u"\u0345", u"\u0399", u"\u03B9", u"\u1FBE",
      u"\u0130",  u"\u0131",   u"I",      u"i",      u"\u00DF", u"\u1E9E", u"\u212A", u"\u017F", u"\uFB01",
      u"\u03A3",  u"\u03C2",   u"\u01C5", u"\u2160", u"\u24B6", u"\u4E2D", u"\u0663", u"\u00B2", u"\U0001F600",
  };
  const std::size_t separators = pieces.size();
  for (const Regex& regex : patterns) {
    for (const std::u16string& phrase : phrasesOf(regex.pattern())) {
      pieces.push_back(phrase);
      pieces.push_back(upper(phrase, icu::Locale::getRoot()));
      pieces.push_back(upper(phrase, icu::Locale("tr")));
    }
  }
  // Each phrase between two pieces of any kind and between spaces (a letter
  // drawn beside it hides it from most patterns), then pieces drawn freely.
  std::vector<std::u16string> texts;
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::size_t> any(0, pieces.size() - 1);
  for (std::size_t p = separators; p < pieces.size(); ++p) {
    texts.push_back(pieces[any(random)] + pieces[p] + pieces[any(random)]);
    texts.push_back(u" " + pieces[p] + u" ");
  }
  for (std::u16string& text : seededTexts(pieces, 20261213, 3000)) texts.push_back(std::move(text));
  texts.push_back(u"");

  std::size_t matchedSomewhere = 0;
  for (const Regex& regex : patterns) {
    SCOPED_TRACE(toUtf8(regex.pattern()));
    const test::ClosedOverCase reference(regex.pattern());
    std::size_t matched = 0, differing = 0;
    for (const std::u16string& text : texts) {
      const auto expected = reference.findAll(text);
      matched += !expected.empty();
      if (expected != test::findAll(regex, text) && ++differing <= 3) ADD_FAILURE() << "on " << toUtf8(text);
    }
    EXPECT_EQ(differing, 0u);
    matchedSomewhere += matched > 0;
  }
  // The texts reach nearly every pattern.
  EXPECT_GE(matchedSomewhere * 10, patterns.size() * 9);
}

// Dates that read either way are read as the vendor's country writes them,
// known only by what the vendor prints of itself: the customer's address
// says nothing of it, and signs of two countries say nothing at all.
TEST(RuleText, TheVendorsCountryGivesTheOrderOfItsDates) {
  struct Case {
    const char16_t* text;
    DateOrder order;
  };
  const Case cases[] = {
      {u"Severn Vale Catering Ltd\nBristol Road, Gloucester GL2 5DB", DateOrder::dayFirst},
      {u"Calder Drylining Ltd\nVAT Reg No GB 291 8406 41", DateOrder::dayFirst},
      {u"Metallbau Hofer GmbH\nUID: ATU61740281", DateOrder::dayFirst},
      {u"Hayes Haulage Pty Ltd\nABN 76 936 204 517", DateOrder::dayFirst},
      {u"Murray Irrigation\n7 Maurice Road, Murray Bridge SA 5253", DateOrder::dayFirst},
      // Turkey and Germany write the day first; a tax office or a tax
      // number of theirs says so where no VAT number does.
      {u"ANADOLU BÜRO MOBİLYALARI LTD. ŞTİ.\nKocasinan V.D. 0680412297", DateOrder::dayFirst},
      {u"Yıldız Gıda A.Ş.\nVergi Dairesi: Konak  VKN: 9930412207", DateOrder::dayFirst},
      {u"Malerbetrieb Kessler\nSteuernummer 336/5720/1184", DateOrder::dayFirst},
      // So do two words only a Turkish paper prints, on a till with no tax
      // number (seed 7102366); one such word alone is none.
      {u"ATLAS MARKET A.Ş.\nBarbaros Bulvarı No: 182\n06106 Çankaya / ANKARA\nTarih: 06-03-2025  12:42",
       DateOrder::dayFirst},
      {u"Atlas Market\nAnkara Street 12\nDate: 06-03-2025", DateOrder::unknown},
      {u"Acme Supply Co\n1200 Industrial Parkway, Dayton, OH 45402", DateOrder::monthFirst},
      {u"Sunbelt Interiors\nFederal Tax ID: 86-9510280", DateOrder::monthFirst},
      // The customer's address is the customer's.
      {u"Acme Supply Co\nDayton, OH 45402\nBill to:\nHarbour Bakery Ltd\nQuay Road, Bristol BS1 6XN",
       DateOrder::monthFirst},
      // Canada writes both ways; two countries' signs and none say nothing.
      {u"Bow River Roofing Ltd.\n4415 61 Avenue SE, Calgary, AB T2C 1Z6", DateOrder::unknown},
      // Seed 3404451: a scan read the last 0 of a Canadian code as an O.
      {u"Northern Lights Convenience Store Ltd.\nMontreal, QC H8P 3DO", DateOrder::unknown},
      {u"Severn Ltd, Gloucester GL2 5DB\nUS office: 1 Main St, Dayton, OH 45402", DateOrder::unknown},
      {u"Blue Fox Studio\nInvoice 17", DateOrder::unknown},
      // A sales tax rate is no country.
      {u"Blue Fox Studio\nSales tax 8.25 %", DateOrder::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const std::vector<TextSection> sections = {TextSection{"page:1", 1, c.text, TextOrigin::textLayer, {}}};
    EXPECT_EQ(RuleText::vendorsDateOrder(lines(sections)), c.order);
  }
}

// A return address opens the customer's window below it; a line of the
// same shape among a page's last lines (a bank's, its dots read as dashes)
// is its footer, and the firm's legal line under it is the vendor's.
TEST(RuleText, AReturnAddressOpensAWindowButNotAtThePagesFoot) {
  const struct {
    const char16_t* text;
    const char16_t* kept;     // printed by the vendor
    const char16_t* blanked;  // the customer's
  } cases[] = {
      {u"Calder Valley Drylining Ltd\nUnit 6, Shaw Lodge Mills, Halifax HX3 9ET\n"
       u"Calder Valley Drylining Ltd - Unit 6 - Halifax HX3 9ET\nPennine Build Ltd\nShaw Hill, Halifax HX1 2YB\n"
       u"Invoice No: CVD-1147\nInvoice date: 31 March 2025\nMetal stud partitions  £4,440.00\nNet value  £4,440.00\n"
       u"VAT 20%  £888.00\nAmount payable  £5,328.00",
       u"Amount payable", u"Pennine Build Ltd"},
      {u"Calder Valley Drylining Ltd\nUnit 6, Shaw Lodge Mills, Halifax HX3 9ET\nNet value  £4,440.00\n"
       u"Amount payable  £5,328.00\n"
       u"Lloyds Bank - Sort code 30-93-71 - Account 41188264 - IBAN GB09 LOYD 3093 7141 1882 64\n"
       u"Calder Valley Drylining Ltd - Registered in England and Wales No. 09318842 : VAT Reg No GB291840641",
       u"Registered in England", nullptr},
      // Recognition reads a return address's middle dots as colons too; a
      // bank's line read so, with lines enough below it (a payment part),
      // names an account, not a street and a town.
      {u"Malerbetrieb Krüger\nLindenweg 12\nMalerbetrieb Krüger - Lindenweg 12 : 31134 Hildesheim\n"
       u"Hausverwaltung Sommer GmbH\nBahnhofstraße 5\n30159 Hannover\nRechnung Nr. 2025-118\nDatum: 14.03.2025\n"
       u"Fassade streichen  1.200,00\nGesamtbetrag  1.428,00 EUR",
       u"Gesamtbetrag", u"Hausverwaltung Sommer GmbH"},
      {u"Zugerberg Precision Instruments AG\nTotal CHF  4,280.00\n"
       u"UBS Switzerland AG, Zug : IBAN CH28 0027 3273 1234 5678 9 - BIC UBSWCHZH80A - VAT No. CHE-114.520.371\n"
       u"Receipt\nAccount / Payable to\nCH28 0027 3273 1234 5678 9\nZugerberg Precision Instruments AG\n"
       u"Baarerstrasse 40\n6300 Zug\nAmount  4,280.00",
       u"Zugerberg Precision Instruments AG\nBaarerstrasse", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const std::vector<TextSection> sections = {TextSection{"page:1", 1, c.text, TextOrigin::ocr, {}}};
    const std::u16string outside = RuleText::outsideCustomerBlocks(lines(sections));
    EXPECT_NE(outside.find(c.kept), std::u16string::npos);
    if (c.blanked) {
      EXPECT_EQ(outside.find(c.blanked), std::u16string::npos);
    }
  }
}

// A page's text, how it was read, and its lines as a pass over them leaves
// them, joined by line breaks.
struct LinesCase {
  const char16_t* text;
  TextOrigin origin;
  const char16_t* expected;
};

void expectLinesRead(std::span<const LinesCase> cases, std::vector<Line> (*pass)(std::vector<Line>)) {
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const std::vector<TextSection> sections = {TextSection{"page:1", 1, c.text, c.origin, {}}};
    std::u16string joined;
    for (const Line& line : pass(lines(sections))) joined += (joined.empty() ? u"" : u"\n") + line.text();
    EXPECT_EQ(toUtf8(joined), toUtf8(c.expected));
  }
}

// A Turkish till's lira sign read as "&", "%" or "#" after its amounts is
// blanked where the paper is Turkish and the mark stands on two lines, and
// so is one read as a third decimal where the row adds up only without it;
// a rate, a "$", a glued digit no sum settles, a mark on one line alone and
// any other paper keep what recognition read.
TEST(RuleText, ALiraSignReadAsAMarkIsBlankedOnTurkishTills) {
  const LinesCase cases[] = {
      {u"Perakende Satış Fişi\nSimit  *15,66 &\nTOP  *268,93 $\nKDV Dahil % 18  *41,02 &", TextOrigin::ocr,
       u"Perakende Satış Fişi\nSimit  *15,66  \nTOP  *268,93 $\nKDV Dahil % 18  *41,02  "},
      {u"Fis No : 090530\nPil AA  109,90% A\nTOP  162,97 &\nNakit  164,47%\nKDV  Matrah  KDV\nA%18  138,11%  24,866  162,97%",
       TextOrigin::ocr,
       u"Fis No : 090530\nPil AA  109,90  A\nTOP  162,97  \nNakit  164,47 \nKDV  Matrah  KDV\nA%18  138,11   24,86   162,97 "},
      // The row's sum settles the glued digit only where it is the one such
      // amount of a row that adds up without it.
      {u"Fiş No 7\nTOPLAM  565,88 &\nNakit  566,38 &\nA%20  390,736  78,15  468,98 &\nB%10  88,18  8,824  97,00 &\n"
       u"Gazete  19,074A\nC%1  10,001  0,105  10,10 &",
       TextOrigin::ocr,
       u"Fiş No 7\nTOPLAM  565,88  \nNakit  566,38  \nA%20  390,736  78,15  468,98  \nB%10  88,18  8,82   97,00  \n"
       u"Gazete  19,074A\nC%1  10,001  0,105  10,10  "},
      {u"Boğaziçi Büfe LTD. ŞTİ.\nBarbaros Bulvarı No: 127\nTotal  976.20%\nCard  976.204\nincl. VAT 20 %  162.70&",
       TextOrigin::ocr,
       u"Boğaziçi Büfe LTD. ŞTİ.\nBarbaros Bulvarı No: 127\nTotal  976.20 \nCard  976.20 \nincl. VAT 20 %  162.70 "},
      // A sign before the figures read as a letter or a mark, on two lines;
      // a rate's "%" before its figures stays.
      {u"DEMİRTAŞ BÜFE Ltd. Şti.\nGazete  t44,76 A\nTOPLAM  t109,29\nNAKİT  %110,00\nKDV Dahil % 20  #16,15\n"
       u"KDV %20,00  L1,13\nSu 0,5 lt  12,40",
       TextOrigin::ocr,
       u"DEMİRTAŞ BÜFE Ltd. Şti.\nGazete   44,76 A\nTOPLAM   109,29\nNAKİT   110,00\nKDV Dahil % 20   16,15\n"
       u"KDV %20,00   1,13\nSu 0,5 lt  12,40"},
      // Or as a "b" after the till's star (seed 6754621).
      {u"DEMİRTAŞ FIRIN A.Ş.\nEkmek  *b19,00B\nSimit  *b16,24A\nTOP  *b85,69\nNakit  *490,00",
       TextOrigin::ocr, u"DEMİRTAŞ FIRIN A.Ş.\nEkmek  * 19,00B\nSimit  * 16,24A\nTOP  * 85,69\nNakit  *490,00"},
      // A pound's or a dollar's sign among the lira's other misreads is the
      // lira's too; on a paper showing no other misread it is what it reads.
      {u"DEMİRTAŞ BÜFE Ltd. Şti.\nTOPLAM  t109,29\nNAKİT  %110,00\nPara Üstü  £0,71\nA %18  %158,69  $28,57",
       TextOrigin::ocr,
       u"DEMİRTAŞ BÜFE Ltd. Şti.\nTOPLAM   109,29\nNAKİT   110,00\nPara Üstü   0,71\nA %18   158,69   28,57"},
      {u"Güneş Kırtasiye Ltd. Şti.\nİstiklal Cad. No: 14\nTOPLAM  £109,29\nNAKİT  £110,00\nÜstü  $0,71",
       TextOrigin::ocr, u"Güneş Kırtasiye Ltd. Şti.\nİstiklal Cad. No: 14\nTOPLAM  £109,29\nNAKİT  £110,00\nÜstü  $0,71"},
      // The figures printed again on another line settle the glued digit,
      // with no other mark on the paper; figures printed nowhere else stay.
      {u"ATLAS FIRIN A.Ş.\nFİŞ\nKalem  85,807\nTOP  129,724\nBanka Kartı  129,72\nKDV Dahil %20  21,62", TextOrigin::ocr,
       u"ATLAS FIRIN A.Ş.\nFİŞ\nKalem  85,807\nTOP  129,72 \nBanka Kartı  129,72\nKDV Dahil %20  21,62"},
      // The sign read as the first figure after the till's star: another
      // line prints the figures without it and none as read (seed 5671912).
      {u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  *483,68\nNakit  *690,00\nKDV  Matrah  KDV  Toplam\n"
       u"A%20  69,73  13,95  83,68",
       TextOrigin::ocr,
       u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  * 83,68\nNakit  *690,00\nKDV  Matrah  KDV  Toplam\n"
       u"A%20  69,73  13,95  83,68"},
      // So read, it shows the signs misread with one other line's mark: a
      // pound's sign there is the lira's.
      {u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  *483,68\nNakit  *690,00\nKDV  Matrah  KDV  Toplam\n"
       u"A%20  %69,73  t13,95  £83,68",
       TextOrigin::ocr,
       u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  * 83,68\nNakit  *690,00\nKDV  Matrah  KDV  Toplam\n"
       u"A%20   69,73   13,95   83,68"},
      {u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  *483,68\nK.KARTI  *483,68\nA%20  69,73  13,95  83,68",
       TextOrigin::ocr,
       u"KARADENIZ HIRDAVAT\nCumhuriyet Mah. 12. Sok.\nTOPLAM  *483,68\nK.KARTI  *483,68\nA%20  69,73  13,95  83,68"},
      // A till that names the lira after its figures prints no sign before
      // them: the first figure stays, though the rest are another line's
      // (seed 7100846: the tax at one rate).
      {u"YILDIZ BÜFE A.Ş.\nToplam  *117,00 TRY\nNakit  *120,00 TRY\nPARA ÜSTÜ  *3,00 TRY\n"
       u"KDV Dahil % 20  *17,00 TRY",
       TextOrigin::ocr,
       u"YILDIZ BÜFE A.Ş.\nToplam  *117,00 TRY\nNakit  *120,00 TRY\nPARA ÜSTÜ  *3,00 TRY\n"
       u"KDV Dahil % 20  *17,00 TRY"},
      // A rate, however written, and a mark on one line alone.
      {u"Fiş No 12\nKDV Dahil  18,00 %\nTOPLAM  50,00 &\nKDV 20.00%", TextOrigin::ocr,
       u"Fiş No 12\nKDV Dahil  18,00 %\nTOPLAM  50,00 &\nKDV 20.00%"},
      // Not a Turkish paper: a German till's marks stay.
      {u"Bäckerei Huber GmbH\nBrötchen  1,46 &\nSUMME  2,87 &\ninkl. 7% MwSt.  0,19 &", TextOrigin::ocr,
       u"Bäckerei Huber GmbH\nBrötchen  1,46 &\nSUMME  2,87 &\ninkl. 7% MwSt.  0,19 &"},
      // A text layer's "&" is printed, never misread.
      {u"Fiş No 12\nKDV  3,00 &\nTOPLAM  50,00 &", TextOrigin::textLayer, u"Fiş No 12\nKDV  3,00 &\nTOPLAM  50,00 &"},
  };
  expectLinesRead(cases, RuleText::liraSignsRead);
}

// A scanned amount whose decimals recognition parted from its figures (a
// speck's mark before them, a semicolon, a doubled mark, a blank after the
// mark) closes up, one character for one, blanks after it; numbers that
// are no amount and printed text stay as read.
TEST(RuleText, AScannedAmountsPartedDecimalsCloseUp) {
  const LinesCase cases[] = {
      {u"GESAMT   .31.39 Fr. .", TextOrigin::ocr, u"GESAMT   31.39  Fr. ."},
      {u"SUMME  \".24,56", TextOrigin::ocr, u"SUMME  \"24,56 "},
      {u"Zu zahlen  31. 47 Er.", TextOrigin::ocr, u"Zu zahlen  31.47  Er."},
      {u"3 x A$2. .66-", TextOrigin::ocr, u"3 x A$2.66  -"},
      {u"BALANCE  16. .74. USD.", TextOrigin::ocr, u"BALANCE  16.74  . USD."},
      {u"NAKİT  :  .320,00.TL", TextOrigin::ocr, u"NAKİT  :  320,00 .TL"},
      {u"AMOUNT ~  .0...$73,.66", TextOrigin::ocr, u"AMOUNT ~  .0...$73.66 "},
      {u"Change due  A$0..50", TextOrigin::ocr, u"Change due  A$0.50 "},
      {u"TOTAL.:'  GBP 3;63-", TextOrigin::ocr, u"TOTAL.:'  GBP 3,63-"},
      {u"Nakit .  .  .*260, 00: TRY -", TextOrigin::ocr, u"Nakit .  .  .*260,00 : TRY -"},
      // No amount: a lone fraction, a number in groups, a date and a time,
      // a list.
      {u"Rabatt  .50", TextOrigin::ocr, u"Rabatt  .50"},
      {u"VAT number : 229 1895. 63", TextOrigin::ocr, u"VAT number : 229 1895. 63"},
      {u"Receipt No 79801.  10/10/2023 14:17", TextOrigin::ocr, u"Receipt No 79801.  10/10/2023 14:17"},
      {u"Datum 15. 06.2025  12. 10:30", TextOrigin::ocr, u"Datum 15. 06.2025  12. 10:30"},
      {u"Total  31. 47", TextOrigin::textLayer, u"Total  31. 47"},
  };
  expectLinesRead(cases, RuleText::amountsRejoined);
}

}  // namespace
}  // namespace velbro
