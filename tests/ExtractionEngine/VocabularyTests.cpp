#include "ExtractionEngine/Vocabulary.h"

#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <thread>

namespace velbro {
namespace {

// Per field, in table order: each rule's priority and a label that the rule
// must match whole (capitals and Turkish letters exercise the widening), or
// match exactly where the rule asks for what follows the label (`after`).
struct RuleSample {
  int priority;
  std::u16string label;
  std::u16string after{};
};

const std::map<FieldKey, std::vector<RuleSample>>& expectedRules() {
  static const std::map<FieldKey, std::vector<RuleSample>> table = {
      {FieldKey::documentNumber,
       {{3, u"INVOICE NO."}, {3, u"Inv. No."}, {2, u"Invoice Ref"}, {3, u"Transaction No."},
        {3, u"Proforma-Nr."}, {3, u"Confirmation No."}, {3, u"Bill Number"}, {3, u"RCTI No"}, {3, u"ORDER ID"}, {3, u"Receipt #"},
        {3, u"Credit Note No"}, {3, u"Gutschrift-Nr."}, {2, u"Document Number"}, {3, u"İADE FATURA NO"},
        {3, u"FATURA NUMARASI"}, {3, u"Seri/Sıra No"}, {3, u"SİPARİŞ KODU"}, {3, u"Sipariş Onay No"},
        {2, u"Belge No"}, {3, u"Rechnungs-Nr."}, {3, u"Invoice ID"}, {3, u"Re.-Nr."}, {3, u"AB-Nr."},
        {3, u"Bon-Nr."}, {3, u"Bon"}, {2, u"Belegnummer"}, {2, u"Teklif No"}, {2, u"Vorgang"}, {3, u"FİŞ NO"}, {1, u"Tax Invoice"},
        {1, u"Number", u": IN-25-25077"}}},
      {FieldKey::issueDate,
       {{3, u"Invoice Date"}, {3, u"Dated"}, {3, u"Date of issue"}, {3, u"ISSUE DATE"}, {3, u"Issued on"}, {3, u"Order Date"},
        {3, u"Date Paid"}, {3, u"Order placed"}, {3, u"Credit Memo Date"},
        {3, u"Gutschriftsdatum"}, {3, u"İade Tarihi"}, {3, u"FATURA TARİHİ"}, {3, u"Sipariş Tarihi"},
        {3, u"DÜZENLEME TARIHI"}, {3, u"BELGE TARİHİ"}, {3, u"Onay Tarihi"}, {3, u"Rechnungs-Datum"}, {3, u"Belegdatum"},
        {3, u"Ausstellungsdatum"}, {3, u"Auftragsdatum"}, {1, u"Date"}, {1, u"TARİH"}, {1, u"Datum"}}},
      {FieldKey::dueDate,
       {{3, u"Due Date"}, {3, u"Payment due"}, {3, u"Due on"}, {3, u"Pay by"}, {3, u"VADE TARİHİ"},
        {3, u"Son Ödeme Tarihi"}, {3, u"Fälligkeitsdatum"}, {3, u"Fällig bis"}, {3, u"Zahlbar bis"},
        {2, u"Zahlungsziel"}, {2, u"Vade"}, {1, u"DUE"}}},
      {FieldKey::subtotal,
       {{3, u"Sub-total"}, {3, u"ARA TOPLAM"}, {3, u"Net amount"}, {3, u"Total net"}, {3, u"Total excl. VAT"},
        {3, u"Taxable amount"}, {3, u"Zwischensumme"}, {3, u"Zwischentotal"}, {3, u"Nettobetrag"},
        {3, u"Summe netto"}, {3, u"Mal/Hizmet Toplamı"}, {3, u"KDV Matrahı"}, {2, u"Goods total"},
        {2, u"Warenwert netto"}, {2, u"Matrah"}, {2, u"Netto"}, {2, u"NET", u"  60.83"}}},
      {FieldKey::taxAmount,
       {{3, u"Sales Tax"}, {2, u"VAT"}, {2, u"GST/HST"}, {2, u"QST"}, {2, u"Tax"}, {3, u"KDV"}, {3, u"MwSt."}, {2, u"USt."},
        {3, u"HESAPLANAN KDV"}, {3, u"TOPKDV"}, {3, u"Mehrwertsteuer"}, {3, u"Umsatzsteuer"}}},
      {FieldKey::totalAmount,
       {{3, u"Grand Total"}, {3, u"Invoice total"}, {3, u"ORDER TOTAL"}, {3, u"Order value"}, {3, u"Total amount due"},
        {3, u"Total due"}, {3, u"Amount payable"}, {3, u"Amount paid"}, {3, u"Total credit"}, {3, u"Amount credited"},
        {3, u"GENEL TOPLAM"}, {3, u"ÖDENECEK TUTAR"}, {3, u"Tahsil Edilecek Tutar"}, {3, u"Toplam Tutar"}, {3, u"Gesamtbetrag"},
        {3, u"Rechnungsbetrag"}, {3, u"Rechnungstotal"}, {3, u"GESAMTTOTAL"}, {3, u"Endtotal"}, {3, u"Totalbetrag"},
        {3, u"Rechnungsendbetrag"}, {3, u"Rechnungssumme"}, {3, u"Auftragssumme"}, {3, u"Bruttosumme"}, {3, u"Endsumme"}, {3, u"Endbetrag"}, {3, u"Zahlbetrag"}, {3, u"Bruttobetrag"},
        {3, u"Gutschriftsbetrag"}, {3, u"Fatura Toplamı"}, {3, u"FATURA TUTARI"}, {3, u"Sipariş Toplamı"}, {3, u"İade Toplamı"}, {3, u"KDV Dahil Tutar"}, {2, u"zu zahlen"}, {2, u"Gesamtsumme"},
        {2, u"Brutto"}, {2, u"Gross amount"}, {2, u"GESAMT"}, {2, u"Total"}, {2, u"TOPLAM"}, {2, u"Summe"}, {1, u"Amount due"}, {1, u"Balance due"}, {1, u"Offener Betrag"}, {1, u"Kalan Tutar"}, {2, u"BALANCE"},
        {2, u"Restbetrag"}, {2, u"TOP"}, {2, u"BAR"}, {1, u"Amount"}}},
      {FieldKey::currency,
       {{3, u"Currency"}, {3, u"PARA BİRİMİ"}, {3, u"WÄHRUNG"}, {2, u"Amounts in"}, {2, u"PRICES IN"}, {2, u"Beträge in"},
        {2, u"Tutarlar"}}},
      {FieldKey::iban, {{3, u"İBAN"}}},
      {FieldKey::taxID,
       {{3, u"Vergi Kimlik Numarası"}, {3, u"VKN"}, {3, u"Tax No."}, {3, u"VAT Registration No."},
        {3, u"USt.-Id.Nr."}, {3, u"UST-IDNR"}, {3, u"Umsatzsteuer-ID"}, {3, u"UID/MWST"}, {3, u"MWST-Nr."},
        {3, u"A.B.N."}, {3, u"GST/HST Registration"}, {2, u"BN:"}, {2, u"EIN:"}, {2, u"V.D."}, {2, u"Steuer-Nr."},
        {2, u"Steuernummer"}, {2, u"St.-Nr."}}},
  };
  return table;
}

TEST(Vocabulary, PositiveRulesFollowTheTablesInOrder) {
  const auto& positive = Vocabulary::positive();
  ASSERT_EQ(positive.size(), 9u);
  EXPECT_FALSE(positive.contains(FieldKey::vendorName));
  std::size_t total = 0;
  for (const auto& [field, samples] : expectedRules()) {
    SCOPED_TRACE(std::string(rawValue(field)));
    const auto& rules = Vocabulary::rulesFor(field);
    ASSERT_EQ(rules.size(), samples.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
      SCOPED_TRACE("rule " + std::to_string(i + 1) + " " + toUtf8(samples[i].label));
      EXPECT_EQ(rules[i].priority, samples[i].priority);
      if (samples[i].after.empty()) {
        EXPECT_TRUE(rules[i].regex.matchesWhole(samples[i].label));
      } else {
        const std::u16string text = samples[i].label + samples[i].after;
        const std::optional<RegexMatch> m = rules[i].regex.search(text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->str(text), samples[i].label);
        EXPECT_FALSE(rules[i].regex.search(samples[i].label));
      }
    }
    total += rules.size();
  }
  EXPECT_EQ(total, 171u);
  EXPECT_TRUE(Vocabulary::rulesFor(FieldKey::vendorName).empty());
}

// The best priority among the field's rules that match somewhere in the text; 0 for none.
int bestPriority(FieldKey field, std::u16string_view text) {
  int best = 0;
  for (const auto& rule : Vocabulary::rulesFor(field)) {
    if (rule.regex.contains(text)) best = std::max(best, rule.priority);
  }
  return best;
}

TEST(Vocabulary, LabelGuardsAndPriorities) {
  struct Case {
    FieldKey field;
    std::u16string text;
    int best;
  };
  const std::vector<Case> cases = {
      {FieldKey::documentNumber, u"INVOICE NO: 4711", 3},
      {FieldKey::documentNumber, u"Invoice number 4711", 3},
      {FieldKey::documentNumber, u"Inv. # 4711", 3},
      {FieldKey::documentNumber, u"Rechnungsnr. 4711", 3},
      {FieldKey::documentNumber, u"SERİ/SIRA NO: EE 078013", 3},
      {FieldKey::documentNumber, u"Document No 4711", 2},
      // A scanned "Quittung" read with an O, a speck before its "Nr.".
      {FieldKey::documentNumber, u"Ouittung Nr. : 23505", 3},
      {FieldKey::documentNumber, u"Ouittung'Nr. :.0021-3869", 3},
      // A label may end with "#", "." or ":" and run straight into the value.
      {FieldKey::documentNumber, u"Inv#2024-01", 3},
      {FieldKey::documentNumber, u"Invoice No.A17", 3},
      {FieldKey::documentNumber, u"Invoice Nos 4711", 0},
      {FieldKey::documentNumber, u"Rechnung:  RE 2025 0042", 1},  // a number in groups after its colon
      // A "NO" glued to digits begins the number itself.
      {FieldKey::documentNumber, u"Please quote invoice NO202318152", 0},
      // The paper's bare name, at a line's or a column's start, before a token
      // with a digit; what that token may be is held where the value is read.
      {FieldKey::documentNumber, u"Invoice: 2025-INV-0311", 1},
      {FieldKey::documentNumber, u"Invoice No: A-17  Invoice Date: 05.03.2024", 3},
      {FieldKey::documentNumber, u"To: Pinner Dental      Invoice HJ-2207", 1},
      {FieldKey::documentNumber, u"Please pay invoice 4711", 0},
      {FieldKey::issueDate, u"FATURA TARİHİ: 01.02.2024", 3},
      {FieldKey::issueDate, u"Fatura Tarihi 01.02.2024", 3},
      {FieldKey::issueDate, u"FATURA TARIHI 01.02.2024", 3},
      // "Dated" heads its column; in running text it dates another paper.
      {FieldKey::issueDate, u"Dated 01.02.2024", 3},
      {FieldKey::issueDate, u"your PO 4471 dated 02/14/2025", 0},
      {FieldKey::issueDate, u"Date: 01.02.2024", 1},
      {FieldKey::issueDate, u"Update 01.02.2024", 0},
      {FieldKey::totalAmount, u"Subtotal 100,00", 0},
      {FieldKey::totalAmount, u"Sub-total 100,00", 2},
      {FieldKey::totalAmount, u"Invoice Amount 1,200.00", 3},
      {FieldKey::totalAmount, u"Amount to pay 1,589.00", 3},
      // The Swiss wording of "zu zahlen".
      {FieldKey::totalAmount, u"Zu bezahlen  18’637.12 €", 2},
      // A scan's "ä" read with another mark still names the due date.
      {FieldKey::dueDate, u"Fâllig am:  01.07.2025", 3},
      {FieldKey::dueDate, u"Fàlligkeitsdatum: 15.04.2025", 3},
      {FieldKey::taxAmount, u"KDV %20", 3},
      {FieldKey::taxID, u"Vergi No: 1234567890", 3},
      {FieldKey::taxID, u"VERGİ NUMARASI 1234567890", 3},
      {FieldKey::currency, u"Para Birimi: TRY", 3},
      {FieldKey::iban, u"IBAN: TR33 0006 1005 1978 6457 8413 26", 3},
      {FieldKey::iban, u"Ibanez", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.field)) + " in " + toUtf8(c.text));
    EXPECT_EQ(bestPriority(c.field, c.text), c.best);
  }
}

TEST(Vocabulary, VetoWordsMatchAnywhereInTheirContext) {
  struct Case {
    FieldKey field;
    std::u16string context;
    bool vetoed;
  };
  const std::vector<Case> cases = {
      {FieldKey::documentNumber, u"Previous invoice no", true},
      {FieldKey::documentNumber, u"PO Number", true},
      {FieldKey::documentNumber, u"Müşteri No", true},
      // The delivery note's series beside the invoice's own.
      {FieldKey::documentNumber, u"İrsaliye Seri/Sıra No", true},
      // A header row "Kundennummer Rechnungsnummer Datum" verified the
      // customer number below it as the invoice number.
      {FieldKey::documentNumber, u"Kundennummer Rechnungsnummer Datum", true},
      // Quantity, weight and discount sums verified as the total
      // ("Toplam Miktar 12,00", "Total weight 12.50 kg").
      {FieldKey::totalAmount, u"Toplam Miktar", true},
      {FieldKey::totalAmount, u"Toplam İskonto", true},
      {FieldKey::totalAmount, u"Total weight", true},
      {FieldKey::totalAmount, u"Total quantity", true},
      {FieldKey::totalAmount, u"Gesamtgewicht", true},
      {FieldKey::totalAmount, u"Gesamtmenge", true},
      // A timesheet's "Total hours 40.00" stood for review as the total.
      {FieldKey::totalAmount, u"Total hours", true},
      {FieldKey::totalAmount, u"Gesamtstunden", true},
      {FieldKey::totalAmount, u"Toplam saat", true},
      {FieldKey::totalAmount, u"Total pcs", true},
      {FieldKey::totalAmount, u"Stückzahl gesamt", true},
      {FieldKey::documentNumber, u"Invoice No", false},
      {FieldKey::documentNumber, u"Report No", false},  // "po" only as a word
      {FieldKey::issueDate, u"Overdue since", true},  // "due" inside a word
      {FieldKey::issueDate, u"Valid to:", true},
      {FieldKey::issueDate, u"GEÇERLİLİK", true},
      {FieldKey::issueDate, u"Invoice Date", false},
      {FieldKey::issueDate, u"PO Date", true},  // the customer's order's date
      {FieldKey::issueDate, u"Son İade Tarihi", true},  // the last day for returns
      {FieldKey::issueDate, u"Fâllig am", true},  // a scan's due date
      {FieldKey::documentNumber, u"Store credit No", true},
      {FieldKey::taxAmount, u"tax invoice", true},  // the paper's name
      {FieldKey::taxAmount, u"USt-Satz", true},  // a rate's column
      {FieldKey::taxAmount, u"Umsatzsteuer", false},
      {FieldKey::dueDate, u"Discount Due Date", true},
      {FieldKey::taxAmount, u"City Tax (Kulturförderabgabe", true},
      {FieldKey::dueDate, u"ÖNCEKİ vade", true},
      {FieldKey::subtotal, u"Subtotal", false},
      {FieldKey::taxAmount, u"Tax ID", true},
      {FieldKey::taxAmount, u"Vergi No", true},
      {FieldKey::taxAmount, u"KDV ORANI", true},
      {FieldKey::taxAmount, u"VAT ID", true},
      {FieldKey::taxAmount, u"GST/HST No.", true},
      {FieldKey::taxAmount, u"GST Reg. #", true},
      {FieldKey::taxAmount, u"ABN", true},
      {FieldKey::taxAmount, u"GST", false},
      {FieldKey::taxAmount, u"KDV", false},
      {FieldKey::taxAmount, u"Betrag inkl. MwSt.", true},
      {FieldKey::taxAmount, u"Summe exkl. USt.", true},
      {FieldKey::taxAmount, u"Betrag ohne MwSt.", true},
      {FieldKey::totalAmount, u"Summe Positionen", true},
      {FieldKey::totalAmount, u"Less Amount Paid", true},
      {FieldKey::totalAmount, u"Total (unless stated)", false},
      {FieldKey::totalAmount, u"Sub-total", true},
      {FieldKey::totalAmount, u"Total incl. VAT", true},  // lifted by the scanner, not here
      {FieldKey::totalAmount, u"PARA ÜSTÜ", true},
      {FieldKey::totalAmount, u"Net 30", true},
      {FieldKey::totalAmount, u"Netto", true},
      {FieldKey::totalAmount, u"Gesamtbetrag der Zuschläge", true},
      {FieldKey::totalAmount, u"GESAMTBETRAG DER ABSCHLÄGE", true},
      {FieldKey::totalAmount, u"Summe ohne", true},
      {FieldKey::totalAmount, u"Summe exkl.", true},
      {FieldKey::totalAmount, u"Rabatt", true},
      {FieldKey::totalAmount, u"Total GST", true},
      {FieldKey::totalAmount, u"Rechnungstotal", false},
      {FieldKey::totalAmount, u"Nachlass", true},
      {FieldKey::totalAmount, u"Skonto", true},
      {FieldKey::totalAmount, u"Versandkosten", true},
      {FieldKey::totalAmount, u"Zwischensumme", true},
      {FieldKey::totalAmount, u"Summe USt.", true},
      {FieldKey::totalAmount, u"Umsatzsteuer", true},
      {FieldKey::totalAmount, u"Summe August", false},
      {FieldKey::totalAmount, u"Gesamtbetrag", false},
      {FieldKey::totalAmount, u"Grand Total", false},
      {FieldKey::currency, u"Currency", false},
      {FieldKey::currency, u"", true},
      {FieldKey::iban, u"IBAN", false},
      {FieldKey::taxID, u"ALICI VKN", true},
      {FieldKey::taxID, u"SAYIN", true},
      {FieldKey::taxID, u"VKN", false},
      {FieldKey::taxID, u"Your VAT No", true},
      {FieldKey::taxID, u"Ihre USt-IdNr", true},
      {FieldKey::totalAmount, u"Goods total", true},
      {FieldKey::totalAmount, u"Merchandise total", true},
  };
  const auto& negative = Vocabulary::negative();
  ASSERT_EQ(negative.size(), 9u);
  EXPECT_EQ(Vocabulary::vetoFor(FieldKey::vendorName), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.field)) + " in " + toUtf8(c.context));
    const Regex* veto = Vocabulary::vetoFor(c.field);
    ASSERT_NE(veto, nullptr);
    EXPECT_EQ(veto->contains(c.context), c.vetoed);
  }
}

TEST(Vocabulary, AuxiliaryLabelsAreGuardedRules) {
  const auto& aux = Vocabulary::aux();
  ASSERT_EQ(aux.size(), 3u);
  EXPECT_EQ(aux[0].first, AuxField::shipping);
  EXPECT_EQ(aux[1].first, AuxField::discount);
  EXPECT_EQ(aux[2].first, AuxField::rounding);
  for (const auto& [field, rule] : aux) EXPECT_EQ(rule.priority, 2);
  const Regex& shipping = aux[0].second.regex;
  const Regex& discount = aux[1].second.regex;
  EXPECT_TRUE(shipping.contains(u"Shipping & Handling 4,90"));
  EXPECT_TRUE(shipping.contains(u"KARGO ÜCRETİ"));
  EXPECT_TRUE(shipping.contains(u"Versand: 4,90"));
  EXPECT_FALSE(shipping.contains(u"Freeshipping"));
  EXPECT_TRUE(discount.contains(u"İNDİRİM -5,00"));
  EXPECT_TRUE(discount.contains(u"Rabatt 10%"));
  EXPECT_FALSE(discount.contains(u"Kupons"));
  const Regex& rounding = aux[2].second.regex;
  EXPECT_TRUE(rounding.contains(u"Rundungsdifferenz -0,02"));
  EXPECT_TRUE(rounding.contains(u"Rappenrundung 0.03"));
  EXPECT_TRUE(rounding.contains(u"YUVARLAMA FARKI"));
  EXPECT_TRUE(rounding.contains(u"Rounding adjustment"));
}

TEST(Vocabulary, VendorLinePatterns) {
  struct Case {
    const Regex& regex;
    std::u16string line;
    bool matches;
  };
  const Regex& customer = Vocabulary::customerLine();
  const Regex& legal = Vocabulary::legalSuffix();
  const Regex& typeWord = Vocabulary::documentTypeWords();
  const std::vector<Case> cases = {
      {customer, u"Bill to: Jane Doe", true},
      {customer, u"  BILLED TO", true},
      {customer, u"Sayın Ahmet Yılmaz", true},
      {customer, u"SAYIN AHMET", true},
      {customer, u"For: ACME", true},
      {customer, u"Billing address", false},
      {customer, u"Invoice to: Contoso Retail Ltd", true},
      {customer, u"INVOICED TO", true},
      {customer, u"Invoice total: 12,00", false},
      {customer, u"Rechnung an:", true},
      {customer, u"Invoice address:", true},
      {customer, u"Lieferanschrift", true},
      {customer, u"FATURA ADRESİ", true},
      {customer, u"Rechnung anbei", false},
      {customer, u"Our customer service", false},
      {legal, u"ACME Ltd.", true},
      {legal, u"Slaney Joinery Teoranta", true},
      {legal, u"Rideau Lab Supplies Ltée", true},
      {legal, u"Fromagerie Léman Sàrl", true},
      {legal, u"Holzbau Gruber OG", true},
      {legal, u"Oaks & Partners LLP", true},
      {legal, u"Ogden Road", false},
      {legal, u"Incline Village, NV", false},
      {legal, u"Örnek Yazılım A.Ş.", true},
      {legal, u"ÖRNEK TİCARET LTD. ŞTİ.", true},
      {legal, u"Muster GmbH", true},
      {legal, u"Wisła Print Studio Sp. z o.o.", true},
      {legal, u"Wisła Print Studio sp.z o.o", true},
      {legal, u"Coltd", false},
      {legal, u"Incoming goods", false},
      {typeWord, u"  INVOICE  ", true},
      {typeWord, u"E-ARŞİV FATURA", true},
      {typeWord, u"Fiş", true},
      {typeWord, u"Invoice 17", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.line));
    EXPECT_EQ(c.regex.contains(c.line), c.matches);
  }
}

TEST(Vocabulary, TablesAreBuiltOnceAndSharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<const void*> seen(8);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &Vocabulary::positive();
      EXPECT_TRUE(Vocabulary::rulesFor(FieldKey::taxAmount)[5].regex.contains(u"KDV %20"));
    });
  }
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, &Vocabulary::positive());
}

}  // namespace
}  // namespace velbro
