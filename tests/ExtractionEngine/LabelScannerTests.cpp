#include "ExtractionEngine/LabelScanner.h"

#include "ExtractionEngine/Vocabulary.h"
#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using LabelScanner::labels;

std::size_t hitCount(FieldKey field, std::u16string text) {
  const Line l = test::line(std::move(text));
  return labels(field, l).size();
}

struct Expected {
  std::u16string label;
  int priority;
};

struct ScanCase {
  const char* name;
  std::u16string text;
  FieldKey field;
  std::vector<Expected> hits;
};

TEST(LabelScanner, FindsLabelsWithVetoesAndOverlaps) {
  const std::vector<ScanCase> cases = {
      {"weak date before a due date", u"Date: 01.02.2024  Due date: 15.02.2024", FieldKey::issueDate, {{u"Date", 1}}},
      {"due date drops the weaker due", u"Date: 01.02.2024  Due date: 15.02.2024", FieldKey::dueDate,
       {{u"Due date", 3}}},
      {"window stops at the amount before", u"Subtotal 100,00 VAT 18,00 Total 118,00", FieldKey::totalAmount,
       {{u"Total", 2}}},
      {"total including tax", u"Total incl. VAT 118,00", FieldKey::totalAmount, {{u"Total", 2}}},
      {"no tax inside a total", u"Total incl. VAT 118,00", FieldKey::taxAmount, {}},
      {"KDV dahil lifts the veto", u"KDV dahil toplam 118,00", FieldKey::totalAmount, {{u"toplam", 2}}},
      {"dahil vetoes the tax", u"KDV dahil toplam 118,00", FieldKey::taxAmount, {}},
      {"excl is not lifted", u"Total excl. VAT 100,00", FieldKey::totalAmount, {}},
      // A word after a total's label that opens a label of its own still makes it the net.
      {"total qualified as net", u"Rechnungsbetrag netto 4.094,92 €", FieldKey::totalAmount, {}},
      {"its qualifier is the net's label", u"Rechnungsbetrag netto 4.094,92 €", FieldKey::subtotal, {{u"netto", 2}}},
      {"Turkish total before tax", u"Toplam tutar (KDV hariç) 100,00 ₺", FieldKey::totalAmount, {}},
      {"total net", u"Total net: 100,00", FieldKey::totalAmount, {}},
      // Seed 6346595: the delivery notes' sum above a collective invoice's items.
      {"the goods' sum", u"Summe Warenwert", FieldKey::totalAmount, {}},
      {"the goods' total", u"Total goods  1,204.00", FieldKey::totalAmount, {}},
      // A page's sum carried to the next is no net.
      {"a sum carried to the next page", u"Zwischensumme Übertrag   -28.168,30", FieldKey::subtotal, {}},
      {"a subtotal carried forward", u"Subtotal carried forward  1,204.00", FieldKey::subtotal, {}},
      // A total's word before a tax's name is the tax's sum, not the total (seed 4300010).
      {"total tax is no total", u"Total tax      814.65 EUR", FieldKey::totalAmount, {}},
      {"total tax is the tax", u"Total tax      814.65 EUR", FieldKey::taxAmount, {{u"tax", 2}}},
      {"summe MwSt is no total", u"Summe MwSt.: 38,00 €", FieldKey::totalAmount, {}},
      {"toplam KDV is the tax", u"Toplam KDV 200,00 TL", FieldKey::taxAmount, {{u"KDV", 3}}},
      {"the tax's sum with its rate", u"TOTAL VAT 20%      234.00", FieldKey::taxAmount, {{u"VAT", 2}}},
      {"the tax's sum at its rate in brackets", u"Total VAT @ (20%)  234.00", FieldKey::taxAmount, {{u"VAT", 2}}},
      {"a Turkish tax's sum with its rate", u"Toplam KDV %20   200,00 TL", FieldKey::taxAmount, {{u"KDV", 3}}},
      {"total GST is no total", u"Total GST $12.40", FieldKey::totalAmount, {}},
      {"tax said to be inside stays a total", u"Total (tax incl.) 1,200.00", FieldKey::totalAmount, {{u"Total", 2}}},
      {"GST inclusive stays a total", u"Total inc GST $136.40", FieldKey::totalAmount, {{u"Total", 2}}},
      {"a tax base after the sum is no tax", u"Toplam KDV Matrahı 1.000,00 TL", FieldKey::taxAmount, {}},
      {"a sum of the taxes", u"Summe MwSt.    438,51", FieldKey::totalAmount, {}},
      {"a sum of the taxes in Turkish", u"Toplam KDV   1.200,00", FieldKey::totalAmount, {}},
      {"a total with the tax in it", u"Total VAT incl.  118,00", FieldKey::totalAmount, {{u"Total", 2}}},
      {"a Turkish total with the tax in it", u"Toplam KDV'li Tutar 118,00", FieldKey::totalAmount, {{u"Toplam", 2}}},
      {"gross stays a total", u"Rechnungsbetrag brutto 4.873,95 €", FieldKey::totalAmount, {{u"Rechnungsbetrag", 3}}},
      {"tax included stays a total", u"Toplam tutar (KDV dahil) 120,00 ₺", FieldKey::totalAmount, {{u"Toplam tutar", 3}}},
      {"a net further on is another cell's", u"Total 119,00   netto 100,00", FieldKey::totalAmount, {{u"Total", 2}}},
      {"tax id is no tax amount", u"Tax ID: DE123456789", FieldKey::taxAmount, {}},
      {"tax id", u"Tax ID: DE123456789", FieldKey::taxID, {{u"Tax ID", 3}}},
      {"previous invoice", u"Previous invoice no: 4710", FieldKey::documentNumber, {}},
      // Fields of one line apart: another field's words are not the label's (seed 6883635).
      {"a reference in the field before", u"Reference: T-3029 · Inv #: SI202534261", FieldKey::documentNumber,
       {{u"Inv #", 3}}},
      {"a customer in the field before", u"Customer ref KD-1 | Invoice No: 7731", FieldKey::documentNumber,
       {{u"Invoice No", 3}}},
      {"a reference in the label's own field", u"Order · Ref. invoice no: 4710", FieldKey::documentNumber, {}},
      {"one label per place", u"Total amount due: 118,00", FieldKey::totalAmount, {{u"Total amount due", 3}}},
      {"ties keep rule order", u"Fatura No: A1 Invoice No: B2", FieldKey::documentNumber,
       {{u"Invoice No", 3}, {u"Fatura No", 3}}},
      {"date of supply is the delivery's", u"Tax point : 30-03-2023 | Date of supply : 28-03-2023",
       FieldKey::issueDate, {}},
      // A till's bare "Net" before its amount; not terms, a heading or a weight.
      {"a till's net", u"Net  60.83", FieldKey::subtotal, {{u"Net", 2}}},
      {"a till's net with its currency", u"Net: CAD 18.13", FieldKey::subtotal, {{u"Net", 2}}},
      {"a credit's net below zero", u"Net  -3631.05", FieldKey::subtotal, {{u"Net", 2}}},
      {"a credit's net with its currency after the sign", u"Net  -A$3,240.73", FieldKey::subtotal, {{u"Net", 2}}},
      {"a credit's net in brackets", u"Net : (GBP 16,751.80)", FieldKey::subtotal, {{u"Net", 2}}},
      {"a credit's net with a minus sign", u"Net  \u221211227.80", FieldKey::subtotal, {{u"Net", 2}}},
      {"net terms", u"Net 30 days", FieldKey::subtotal, {}},
      {"net terms in brackets", u"Net (30 days)", FieldKey::subtotal, {}},
      {"net as a heading", u"Net  VAT  Gross", FieldKey::subtotal, {}},
      {"net weight", u"Net 1.250 kg", FieldKey::subtotal, {}},
      {"net inside a line", u"Payment net 14.00 days", FieldKey::subtotal, {}},
      {"supply date", u"Supply date: 28.03.2023", FieldKey::issueDate, {}},
      // A UK tax point is the supply's date for VAT; joined to the date in
      // one label it names the invoice's own.
      {"tax point date", u"Tax point date: 28/02/2024", FieldKey::issueDate, {}},
      {"date and tax point joined", u"Date / tax point: 12/03/2024", FieldKey::issueDate, {{u"Date", 1}}},
      {"tax point and date joined", u"Tax point/date: 12/03/2024", FieldKey::issueDate, {{u"date", 1}}},
      {"invoice date and tax point joined", u"Invoice date and tax point 12/03/2024", FieldKey::issueDate,
       {{u"Invoice date", 3}}},
      {"Turkish capitals", u"FATURA TARİHİ: 05.03.2024", FieldKey::issueDate, {{u"FATURA TARİHİ", 3}}},
      {"empty line", u"", FieldKey::totalAmount, {}},
      {"no label words", u"Thank you for your business", FieldKey::totalAmount, {}},
      {"vendor has no rules", u"ACME Ltd Invoice No: 17", FieldKey::vendorName, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Line l = test::line(c.text);
    const auto hits = labels(c.field, l);
    ASSERT_EQ(hits.size(), c.hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].label, c.hits[i].label);
      EXPECT_EQ(hits[i].priority, c.hits[i].priority);
      EXPECT_EQ(hits[i].field, c.field);
      EXPECT_EQ(hits[i].line, &l);
    }
  }
}

// labelEnd counts grapheme clusters, so a combining accent or an emoji
// before the label does not shift it by its UTF-16 length.
TEST(LabelScanner, LabelEndCountsCharacters) {
  const Line l = test::line(u"e\u0301\U0001F600 Total: 12,00");
  const auto hits = labels(FieldKey::totalAmount, l);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].labelEnd, 8u);  // é, 😀, space, then "Total"
}

// The window reaches 25 characters back: a veto word further away does not
// cancel the label, a nearer one does.
TEST(LabelScanner, LookBehindIsTwentyFiveCharacters) {
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"shipping xxxxxxxxxxxxxxxx Total 5,00"), 1u);
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"shipping xxxxxxxxxxxxxxx Total 5,00"), 0u);
}

// The window ends at the first digit, twelve characters on, or the next
// label, so a veto word behind the value does not reach back to the label.
TEST(LabelScanner, WindowEndsAtTheValue) {
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"Total 5,00 shipping"), 1u);
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"Total      shipping"), 1u);
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"Total    shipping"), 0u);
  EXPECT_EQ(hitCount(FieldKey::totalAmount, u"Total € shipping"), 1u);
}

TEST(LabelScanner, ReusesOneScanForAllFields) {
  const Line l = test::line(u"Invoice No: A-17  Invoice Date: 05.03.2024  Total: 12,00 EUR");
  LineScan scan(l);
  EXPECT_EQ(labels(FieldKey::documentNumber, scan).size(), 1u);
  EXPECT_EQ(labels(FieldKey::issueDate, scan).size(), 1u);
  EXPECT_EQ(labels(FieldKey::totalAmount, scan).size(), 1u);
  EXPECT_EQ(labels(FieldKey::totalAmount, scan), labels(FieldKey::totalAmount, l));
}

// The scan skips a rule whose leading letters the folded line lacks; it
// must still find every match a plain search finds, whatever the case,
// Turkish i forms, ligatures or accents.
TEST(LabelScanner, KeywordFilterFindsWhatTheRulesFind) {
  const std::vector<std::u16string> texts = {
      u"INVOICE NO. 17 Inv. # 18 Bill Number ORDER ID Receipt # Credit Note No Document Number",
      u"FATURA NUMARASI SİPARİŞ KODU Belge No Rechnungsnummer RECHNUNGSNR. Invoice ID",
      u"Invoice Date Date of issue ISSUE DATE Issued on Order Date Date Paid Order placed",
      u"FATURA TARİHİ Sipariş Tarihi DÜZENLEME TARIHI Rechnungsdatum DATE TARİH tarıh Datum",
      u"Due Date Payment due Due by VADE TARİHİ Son Ödeme Tarihi FÄLLIGKEIT AM fällig DUE",
      u"Sub-total SUBTOTAL ARA TOPLAM Net amount Zwischensumme Nettobetrag Mal Hizmet Toplam Tutarı",
      u"Sales Tax VAT Tax KDV MwSt. USt. HESAPLANAN KDV ıban İBAN IBAN",
      u"Grand Total Invoice total ORDER TOTAL Total amount due Total due Amount payable Amount paid",
      u"Total credit GENEL TOPLAM ÖDENECEK TUTAR Toplam Tutar Gesamtbetrag Summe Balance due",
      u"Currency PARA BİRİMİ WÄHRUNG Vergi Kimlik Numarası VKN Tax No. VAT Registration No.",
      u"USt-IdNr. UST-IDNR Steuer-Nr. ﬁnal invoice no",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(toUtf8(text));
    const Line l = test::line(text);
    LineScan scan(l);
    for (const auto& [field, rules] : Vocabulary::positive()) {
      const auto& found = scan.ruleMatches(field);
      ASSERT_EQ(found.size(), rules.size());
      for (std::size_t r = 0; r < rules.size(); ++r) {
        std::vector<TextRange> expected;
        for (const auto& m : rules[r].regex.findAll(text)) expected.push_back(m.range());
        EXPECT_EQ(found[r], expected) << rawValue(field) << " rule " << r;
      }
    }
  }
}

}  // namespace
}  // namespace velbro
