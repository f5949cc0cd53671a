/*
 * Tests LabelKeywords, a prefilter that reads literal leading letters from each top-level
 * alternative of a regex pattern. It scans folded text for those keywords and admits a pattern
 * only when one of its keywords is present. A pattern whose shape it cannot read gets no keywords
 * and is always admitted. The second test feeds it every Vocabulary pattern and checks that no
 * text a regex really matches is ever rejected.
 */
#include "ExtractionEngine/LabelKeywords.h"

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

TEST(LabelKeywords, ReadsTheLeadingLettersOfEachAlternative) {
  // The lookbehind and the optional "s" end the first keyword at "rechnung". The \b anchors are
  // skipped, and the class of i forms reads as "iban". The last three patterns open with a group,
  // an anchor, or have a grouped alternative.
  const LabelKeywords k({u"(?<![\\p{L}])rechnungs?\\s*nr", u"sub[\\s-]?total|\\bpo\\b|ara\\s*toplam",
                         u"(?<![\\p{L}])[i\u0130\u0131I]ban", u"(?:a|b)c", u"^$", u"x|(y)"});
  EXPECT_EQ(k.keywordsOf(0), std::vector<std::u16string>{u"rechnung"});
  EXPECT_EQ(k.keywordsOf(1), (std::vector<std::u16string>{u"sub", u"po", u"ara"}));
  EXPECT_EQ(k.keywordsOf(2), std::vector<std::u16string>{u"iban"});
  // Shapes it does not read are never filtered.
  for (std::size_t p : {3u, 4u, 5u}) {
    EXPECT_TRUE(k.keywordsOf(p).empty());
    EXPECT_TRUE(k.admits(p, k.scan(u"")));
  }
  // Folding lets the capital dotted İ satisfy the "iban" keyword.
  EXPECT_TRUE(k.admits(2, k.scan(LabelKeywords::fold(u"İBAN"))));
  // "Rechnun" lacks the full "rechnung", so pattern 0 is filtered out.
  EXPECT_FALSE(k.admits(0, k.scan(LabelKeywords::fold(u"Rechnun Nr"))));
}

// The filter may only skip what the pattern would not match: every label,
// veto and auxiliary pattern against texts in all cases and i forms.
TEST(LabelKeywords, NeverRejectsAMatch) {
  std::vector<const Regex*> regexes;
  for (const auto& [field, rules] : Vocabulary::positive()) {
    for (const auto& rule : rules) regexes.push_back(&rule.regex);
  }
  for (const auto& [field, veto] : Vocabulary::negative()) regexes.push_back(&veto);
  for (const auto& [field, rule] : Vocabulary::aux()) regexes.push_back(&rule.regex);
  regexes.push_back(&LabelScanner::overrideIncl());
  std::vector<std::u16string_view> patterns;
  // Patterns are pushed in the same order as regexes, so keyword index p and regexes[p] name the
  // same rule.
  for (const Regex* r : regexes) patterns.push_back(r->pattern());
  const LabelKeywords keywords(patterns);

  const std::vector<std::u16string> texts = {
      u"PREVIOUS ÖNCEKİ ORIGINAL REPLACED CANCEL İPTAL REF. CUSTOMER MÜŞTERİ TRACKING KARGO TAKİP PO RELATED İLGİLİ",
      u"Due VADE Son Ödeme DELIVERY Teslim SHIP Period DÖNEM Orijinal Sale ends VALID Geçerli Expiry FÄLLIG From to:",
      u"Tax No VAT Reg VERGİ DAİRESİ Incl. DAHİL excl HARİÇ Rate ORANI before ÖNCESİ ID Nr. TOTAL Toplam Summe",
      u"SUB-TOTAL Ara Toplam prior LAST son fatura KDV MwSt ITEMS ÜRÜN Discount İNDİRİM saving Shipping",
      u"Change PARA ÜSTÜ Cash NAKİT net QTY Adet Paid to date Payments ÖDENEN Unit BİRİM line",
      u"Customer Müşteri ALICI Buyer Bill To KUNDE Client SAYIN Postage VERSAND Rabatt COUPON Kupon",
      u"FATURA NUMARASI SİPARİŞ KODU DÜZENLEME TARIHI Fälligkeit am WÄHRUNG İBAN Inkl. INCLUDING",
      u"ZWISCHENSUMME Zuschläge ABSCHLÄGE Nachlass SKONTO İskonto Netto OHNE Exkl. USt. Umsatzsteuer",
      u"Summe Positionen LESS Amount Paid Invoice to INVOICED TO Rechnung an",
  };
  for (const auto& text : texts) {
    const auto presence = keywords.scan(LabelKeywords::fold(text));
    for (std::size_t p = 0; p < regexes.size(); ++p) {
      // Only one direction is checked: every real match must be admitted, while admitting a
      // pattern that then fails to match is allowed.
      if (regexes[p]->contains(text)) {
        EXPECT_TRUE(keywords.admits(p, presence)) << toUtf8(regexes[p]->pattern()) << " in " << toUtf8(text);
      }
    }
  }
}

}  // namespace
}  // namespace velbro
