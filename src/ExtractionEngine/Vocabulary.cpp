#include "ExtractionEngine/Vocabulary.h"

#include "ExtractionEngine/Lines.h"

#include <array>
#include <string>

namespace velbro {
namespace {

// The lists below are ordered: within a field, an earlier rule wins a tie of
// equal priority when the scanner sorts its hits.

// "No" glued to digits is the number's own prefix ("Invoice NO202318152"),
// not the word for number.
constexpr std::array<LabelRuleSpec, 31> kDocumentNumber = {{
    {uR"(invoice\s*(?:no(?:\.|(?!\d))|number|nr\.?|#|num\.?))", 3},
    {uR"(inv\.?\s*(?:#|no(?:\.|(?!\d))))", 3},
    {uR"(invoice\s*ref(?:erence)?)", 2},
    {uR"(trans(?:action)?\.?\s*(?:no(?:\.|(?!\d))|number|#))", 3},
    {uR"(proforma\s*(?:invoice\s*)?(?:no(?:\.|(?!\d))|number|#|[\s-]*nr\.?))", 3},
    {uR"(confirmation\s*(?:no(?:\.|(?!\d))|number|#))", 3},
    {uR"(bill\s*(?:no(?:\.|(?!\d))|number|#))", 3},
    // A recipient created tax invoice's own number.
    {uR"(rcti\s*(?:no(?:\.|(?!\d))|number|#))", 3},
    {uR"(order\s*(?:no(?:\.|(?!\d))|number|#|id))", 3},
    {uR"(receipt\s*(?:no(?:\.|(?!\d))|number|#))", 3},
    {uR"(credit\s*(?:note\s*|memo\s*)?(?:no(?:\.|(?!\d))|number|#|nr\.?))", 3},
    // A credit's or a correction's own ("Korrektur-Nr.").
    {uR"((?:gutschrift(?:s)?|korrektur)[\s-]*(?:nr\.?|nummer))", 3},
    {uR"(document\s*(?:no(?:\.|(?!\d))|number))", 2},
    {uR"(iade\s*(?:fatura(?:sı)?\s*)?(?:no|numarası))", 3},
    {uR"(fatura\s*(?:no|numarası))", 3},
    // A Turkish invoice's series and sequence ("Fatura Seri-Sıra No", "Seri/Sıra No").
    {uR"(seri\s*[/-]?\s*sıra\s*(?:no|numarası))", 3},
    {uR"(sipariş\s*(?:no|numarası|kodu))", 3},
    {uR"(sipariş\s*onayı?\s*(?:no|numarası))", 3},
    {uR"(belge\s*no)", 2},
    {uR"(rechnungs?[\s-]*(?:nr\.?|nummer))", 3},
    {uR"(invoice\s*id)", 3},
    // Short forms of invoices, orders and till receipts ("Re.-Nr.", "Rg.-Nr.",
    // "AB-Nr.", "Auftrags-Nr.", "Bon-Nr.") and generic voucher numbers.
    {uR"((?:re|rg)\.?[\s-]*nr\.?)", 3},
    {uR"((?:ab|auftrags?|(?:auftrags)?bestätigungs?)[\s-]*(?:nr\.?|nummer))", 3},
    // Recognition reads a till's "Quittung" as "Ouittung" (no word of its own).
    {uR"((?:bon|[qo]uittung)[\s'’-]*(?:nr\.?|nummer))", 3},
    // A till's bare "Bon" before its number ("Bon 0032-1065", "Bon : 096503").
    {uR"((?<![\p{L}])bon(?=\s*$|\s*:?\s*\d))", 3},
    {uR"(beleg[\s-]*(?:nr\.?|nummer))", 2},
    // A quotation's number, which a proforma may carry as its own but an
    // invoice quotes from another paper; a German order's file number
    // ("Vorgang AB/2023/61981").
    {uR"((?:(?:quote|quotation)\s*(?:no(?:\.|(?!\d))|number|#)|teklif\s*(?:no|numarası)))", 2},
    {uR"(vorgang(?:s[\s-]*(?:nr\.?|nummer))?)", 2},
    {uR"((?:fiş|makbuz)\s*no)", 3},
    // A paper's own name heading its column with the number after it ("Rechnung
    // KD-0093", "Tax Invoice KP-3317"), never the first word of a longer label
    // ("Invoice Date"). Weakest: running text names other papers' numbers this
    // way too; LabelValues holds what may follow it.
    {uR"((?:^|(?<=\s\s))(?:tax\s+)?(?:invoice|rechnung|fatura|gutschrift|credit\s*note)(?=\s*$|:?\s+[\p{L}\d/#-]*\d|:\s+\p{L}{1,4}\s\d))",
     kBarePaperNamePriority},
    // A header block's bare "Number:" opening its column, the paper's own
    // under its title; as weak, as any other paper's or party's number
    // outranks it and its words veto it.
    {uR"((?:^|(?<=\s\s))(?:number|nummer)(?=\s*:?\s+[\p{L}\d/#-]*\d))", 1},
}};

constexpr std::array<LabelRuleSpec, 23> kIssueDate = {{
    {uR"(invoice\s*date)", 3},
    // "Dated:" heading its column; "your PO 4471 dated ..." names the order's.
    {uR"((?:^|(?<=\s\s))dated)", 3},
    {uR"(date\s*of\s*issue)", 3},
    {uR"(issue\s*date)", 3},
    {uR"(issued(?:\s*on)?)", 3},
    {uR"(order\s*date)", 3},
    {uR"(date\s*paid)", 3},
    {uR"(order\s*placed)", 3},
    {uR"(credit\s*(?:note\s*|memo\s*)?date)", 3},
    {uR"(gutschriftsdatum)", 3},
    {uR"(iade\s*(?:fatura(?:sı)?\s*)?tarihi)", 3},
    {uR"(fatura\s*tarihi)", 3},
    {uR"(sipariş\s*tarihi)", 3},
    {uR"(düzenleme\s*tarihi)", 3},
    {uR"(belge\s*tarihi)", 3},
    {uR"(onay\s*tarihi)", 3},
    {uR"(rechnungs[\s-]*datum)", 3},
    {uR"(belegdatum)", 3},
    {uR"(ausstellungsdatum)", 3},
    {uR"(auftragsdatum)", 3},
    {uR"(date)", 1},
    {uR"(tarih)", 1},
    {uR"(datum)", 1},
}};

constexpr std::array<LabelRuleSpec, 12> kDueDate = {{
    {uR"(due\s*date)", 3},
    {uR"(payment\s*due)", 3},
    {uR"(due\s*(?:by|on))", 3},
    {uR"(pay\s*by)", 3},
    {uR"(vade\s*tarihi)", 3},
    // Recognition may drop the marks of a scan's label ("Fallig am", "Son
    // Odeme Tarihi") or take them for others ("Fâllig am").
    {uR"(son\s*[öo]deme\s*tarihi)", 3},
    {uR"(f[äaâàáã]lligkeitsdatum)", 3},
    {uR"(f[äaâàáã]llig(?:keit)?(?:\s*(?:am|bis))?)", 3},
    {uR"(zahlbar\s*bis)", 3},
    {uR"(zahlungsziel)", 2},
    {uR"(vade)", 2},
    {uR"(due)", 1},
}};

constexpr std::array<LabelRuleSpec, 17> kSubtotal = {{
    {uR"(sub[\s-]?total)", 3},
    {uR"(ara\s*toplam)", 3},
    {uR"(net\s*(?:amount|total|value|sum))", 3},
    {uR"(total\s*net)", 3},
    {uR"((?:total|amount|subtotal)\s*\(?\s*(?:excl\.?|excluding|ex\.?|before|exkl\.?)\s*(?:vat|tax|gst|hst|mwst\.?|ust\.?))", 3},
    {uR"(taxable\s*(?:amount|subtotal|value))", 3},
    {uR"(zwischensumme)", 3},
    {uR"(zwischentotal)", 3},
    {uR"(nettobetrag)", 3},
    {uR"((?:summe|gesamt)\s*netto|netto[\s-]*summe)", 3},
    {uR"(mal\s*/?\s*hizmet\s*toplam(?:ı|\s*tutarı)?)", 3},
    // Recognition may drop the cedilla of "hariç" ("KDV Haric").
    {uR"(kdv\s*matrahı|net\s*tutar|kdv\s*hari[çc]|vergi(?:ler)?\s*hari[çc](?:\s*tutar)?)", 3},
    // What the goods come to before shipping or a discount: the sum's
    // shipping and discount terms account for the difference.
    {uR"(goods\s*(?:value|total)|total\s*goods|merchandise\s*total|items?\s*total)", 2},
    {uR"(warenwert(?:\s*netto)?|summe\s*positionen|positionen\s*gesamt)", 2},
    {uR"(matrah)", 2},
    {uR"(netto)", 2},
    // A bare "Net" opening its line right before a priced amount ("Net
    // 60.83", a credit's "Net  -A$3,240.73" or "Net : (GBP 16,751.80)", its
    // minus read on a scan as a dash, "Net  —GBP 2,208.00");
    // never terms ("Net 30 days"), a heading or a weight's.
    {uR"((?:^|(?<=\n))\s*net(?=\s*:?\s*[-−—(]?(?:[A-Z]{0,3}[$€£₺]|EUR|GBP|CHF|CAD|AUD|NZD|USD|TL|TRY)?\s?[-−]?\d[\d.,' ]*[.,]\d{2}(?![\d\p{L}])))", 2},
}};

constexpr std::array<LabelRuleSpec, 12> kTaxAmount = {{
    {uR"(sales\s*tax)", 3},
    {uR"(vat)", 2},
    // Canada's and Australia's names of their taxes, federal and provincial.
    {uR"(gst(?:/hst)?|hst)", 2},
    {uR"(pst|qst)", 2},
    {uR"(tax)", 2},
    {uR"(kdv)", 3},
    {uR"(mwst\.?)", 3},
    {uR"(ust\.?)", 2},
    {uR"(hesaplanan\s*kdv)", 3},
    // A Turkish till receipt's sum of its taxes.
    {uR"(topkdv)", 3},
    {uR"(mehrwertsteuer)", 3},
    {uR"(umsatzsteuer)", 3},
}};

constexpr std::array<LabelRuleSpec, 51> kTotalAmount = {{
    {uR"(grand\s*total)", 3},
    {uR"(invoice\s*(?:total|amount))", 3},
    {uR"(order\s*total)", 3},
    {uR"(order\s*value)", 3},
    {uR"(total\s*amount(?:\s*due)?)", 3},
    {uR"(total\s*due)", 3},
    {uR"(amount\s*(?:payable|to\s*pay))", 3},
    {uR"(amount\s*paid)", 3},
    {uR"(total\s*credit)", 3},
    {uR"(amount\s*credited)", 3},
    {uR"(genel\s*toplam)", 3},
    {uR"(ödenecek\s*tutar)", 3},
    {uR"(tahsil\s*edilecek\s*tutar)", 3},
    {uR"(toplam\s*tutar)", 3},
    {uR"(gesamtbetrag)", 3},
    {uR"(rechnungsbetrag)", 3},
    {uR"(rechnungstotal)", 3},
    // Swiss and compound German wordings of the same sum.
    {uR"(gesamttotal)", 3},
    {uR"(endtotal)", 3},
    {uR"(totalbetrag)", 3},
    {uR"(rechnungsendbetrag)", 3},
    {uR"(rechnungssumme)", 3},
    {uR"(auftragssumme)", 3},
    {uR"(bruttosumme)", 3},
    {uR"(endsumme)", 3},
    {uR"(endbetrag)", 3},
    {uR"(zahlbetrag)", 3},
    {uR"(bruttobetrag)", 3},
    {uR"(gutschriftsbetrag)", 3},
    {uR"(fatura\s*toplamı)", 3},
    {uR"(fatura\s*tutarı)", 3},
    {uR"(sipariş\s*toplamı)", 3},
    {uR"(iade\s*toplamı)", 3},
    {uR"(kdv\s*dahil\s*(?:toplam\s*)?tutar)", 3},
    {uR"(zu\s*(?:be)?zahlen(?:der\s*betrag)?)", 2},
    {uR"(gesamtsumme)", 2},
    {uR"(brutto)", 2},
    // Opening its line and followed by no other word but the amount's
    // currency: a VAT table heads a column "Gross" too, and "Gross receipts
    // tax" is a tax.
    {uR"(^\s*gross(?:\s*(?:amount|total))?(?!\s*:?\s*(?!(?:EUR|GBP|CHF|CAD|AUD|NZD|USD|TL|TRY)\s?[-−]?\d)\p{L}))", 2},
    // As recognition reads a speck over a letter, too ("GESÂMT", "TÖTAL").
    {uR"(ges[aâ]mt)", 2},
    {uR"(total|tötal)", 2},
    {uR"(toplam)", 2},
    {uR"(summe)", 2},
    {uR"(amount\s*due)", 1},
    {uR"(balance\s*due)", 1},
    {uR"(offener\s*betrag)", 1},
    {uR"(kalan\s*tutar)", 1},
    // A till's amount to pay; only a receipt's without another total (FieldJudgements).
    {uR"(balance(?!\s*due))", 2},
    {uR"(restbetrag)", 2},
    // A Turkish till's short total, and a German till's total under "BAR"
    // above the cash handed over: only with the tender below (FieldJudgements).
    {uR"(top)", 2},
    {uR"(bar)", 2},
    {uR"(amount)", 1},
}};

// A note naming the amounts' currency ("All amounts in EUR", "Beträge in
// CHF", "Tutarlar EUR cinsindendir"): the code must follow the words at once.
constexpr std::array<LabelRuleSpec, 7> kCurrency = {{
    {uR"(currency)", 3},
    {uR"(para\s*birimi)", 3},
    {uR"(währung)", 3},
    {uR"(amounts\s*in)", 2},
    {uR"(prices\s*in)", 2},
    {uR"(beträge\s*in)", 2},
    {uR"(tutarlar)", 2},
}};

constexpr std::array<LabelRuleSpec, 1> kIban = {{
    {uR"(iban)", 3},
}};

constexpr std::array<LabelRuleSpec, 17> kTaxID = {{
    {uR"(vergi\s*(?:kimlik\s*)?(?:no|numarası))", 3},
    {uR"(vkn)", 3},
    {uR"(tax\s*(?:id|no\.?|number))", 3},
    {uR"(vat\s*(?:id|no\.?|number|reg(?:istration)?\.?(?:\s*no\.?)?))", 3},
    {uR"(ust\.?[\s-]*id\.?(?:[\s-]*nr\.?)?)", 3},
    {uR"(usT-IdNr\.?)", 3},
    {uR"(umsatzsteuer[\s-]*id(?:[\s-]*nr\.?)?)", 3},
    // Austria's and Switzerland's business numbers ("UID-Nr.", "UID/MWST:",
    // "MWST-Nr."); a bare "MWST" names the number only before its "CHE-".
    {uR"(uid(?:[\s-]*(?:nr\.?|nummer))?(?:\s*/\s*mwst)?)", 3},
    {uR"(mwst[\s.-]*nr\.?|mwst(?=\s*:?\s*che))", 3},
    // Australia's, Canada's and the United States' numbers.
    {uR"(a\.?b\.?n\.?)", 3},
    {uR"((?:gst/hst|gst|hst)\s*(?:no\.?|number|#|reg(?:istration)?\.?(?:\s*(?:no\.?|#))?))", 3},
    {uR"(bn\s*:)", 2},
    {uR"(ein\s*:)", 2},
    // A Turkish tax office before the number it keeps ("Konak V.D. 8643528861").
    {uR"(v\.\s*d\.)", 2},
    {uR"(steuer[\s-]*nr\.?)", 2},
    {uR"(steuernummer)", 2},
    {uR"(st\.?[\s-]*nr\.?)", 2},
}};

// "^$" matches only an empty context, and a context always holds its label,
// so currency and IBAN labels are never vetoed.
constexpr std::array<std::pair<FieldKey, std::u16string_view>, 9> kVetoes = {{
    {FieldKey::documentNumber,
     uR"(store\s*credit|gift\s*card|previous|önceki|original|replaces|replaced|supersedes|superseded|ersetzt|cancel|iptal|refer|ref\.|customer|müşteri|kunde|tracking|kargo takip|\bpo\b|purchase order|related|ilgili|\byour\s*(?:order|ref|purchase|po\b|account|customer)|\bihre?\s*(?:bestell|auftrag|zeichen|referenz|kunden)|\bzu[rm]?\s+rechnung|bezug|korrektur(?![\s-]*(?:nr|nummer))|corrects|credited|iade edilen|düzeltilen|irsaliye)"},
    // "Date of supply" is the delivery's, as "Lieferdatum" is; a UK "Tax
    // point" is the supply's date for VAT, which may differ from the
    // invoice's, unless the label joins the two ("Date / tax point").
    {FieldKey::issueDate,
     uR"((?<!(?:/|and|&)\s{0,3})tax\s*point(?!\s{0,3}(?:date\s{0,3})?(?:/|and(?![\p{L}])|&))|\bpo\b|purchase\s*order|son\s*iade|due|vade|son [öo]deme|delivery|of\s*supply|supply\s*date|teslim|ship|period|dönem|previous|önceki|original|orijinal|related|ilgili|refer|bezug|\bzu[rm]?\s+rechnung|corrects|credited|iade edilen|düzeltilen|sale ends|valid|geçerli|expir|f[äaâàáã]llig|from|to:)"},
    // A discount's own due date ("Discount Due Date", "Skonto bis") is none.
    {FieldKey::dueDate, uR"(previous|önceki|discount|skonto)"},
    // A sum carried to the next page ("Zwischensumme Übertrag", "Subtotal
    // carried forward") is the items so far, not the net.
    {FieldKey::subtotal, uR"(previous|önceki|übertrag|carried|brought\s*forward|c/f|b/f|devreden|nakli\s*yekün)"},
    // A city's, tourist's or lodging tax beside the VAT is none of it, nor
    // is a "tax invoice".
    {FieldKey::taxAmount,
     uR"(tax\s*invoice|city\s*tax|tourist\s*tax|accommodation\s*tax|occupancy\s*tax|lodging\s*tax|kurtaxe|kulturförderabgabe|bettensteuer|beherbergungs|übernachtungssteuer|konaklama|(?:tax|gst|hst|gst/hst)\s*(?:id|no|number|reg|#)|vat\s*(?:id|no|number|reg)|\babn\b|\bbn\b|vergi\s*(?:no|dairesi|kimlik)|incl|inkl|dahil|excl|exkl|ohne|hari[çc]|rate|steuersatz|(?<![\p{L}])satz|-satz|oranı|before|öncesi|\bid\b|nr\.|total|toplam|summe|gesamt)"},
    {FieldKey::totalAmount,
     uR"(sub[\s-]?total|ara\s*toplam|previous|önceki|prior|last|son fatura|tax|vat|kdv|mwst|items|ürün|discount|indirim|saving|shipping|kargo|change|para üstü|cash|nakit|excl|hari[çc]|net\b|\bgst\b|\bhst\b|\bpst\b|\bqst\b|before|öncesi|qty|adet|paid to date|payments|ödenen|unit|birim|line|iskonto|quantity|miktar|menge|weight|ağırlık|gewicht|hours|\bhrs\b|stunden|\bsaat\b|pieces|\bpcs\b|stück|zwischensumme|zuschl|abschl|rabatt|nachlass|skonto|versand|netto|ohne|exkl|\bust\b|steuer|position|\bless\b|goods|merchandise|warenwert|matrah)"},
    {FieldKey::currency, uR"(^$)"},
    {FieldKey::iban, uR"(^$)"},
    {FieldKey::taxID,
     uR"(customer|müşteri|alıcı|buyer|bill to|invoiced? to|sold to|ship to|kunde|client|sayın|\byour\b|\bihre?\b|recipient|empfänger)"},
}};

// The guards of rules() wrap these alternations unparenthesised, so they bind
// to the first alternative (letter before) and the last (letter after) only.
constexpr std::array<LabelRuleSpec, 1> kShipping = {
    {{uR"(shipping|delivery|carriage|freight|fracht|versand|porto|kargo|nakliye|postage)", 2}}};
constexpr std::array<LabelRuleSpec, 1> kDiscount = {
    {{uR"(discount|indirim|iskonto|rabatt|nachlass|coupon|kupon)", 2}}};
// Cash rounding: the payable total is the gross moved by this signed amount.
constexpr std::array<LabelRuleSpec, 1> kRounding = {
    {{uR"(rounding(?:\s*(?:adjustment|difference))?|cash\s*rounding|rundung\p{L}*|rappenrundung|kassenrundung|yuvarlama\p{L}*(?:\s*farkı)?)", 2}}};

constexpr std::u16string_view kLetterBefore = uR"((?<![\p{L}]))";
constexpr std::u16string_view kLabelEnd = uR"((?:(?<=[#.:])|(?![\p{L}])))";

}  // namespace

std::vector<LabelRule> Vocabulary::rules(std::span<const LabelRuleSpec> specs) {
  std::vector<LabelRule> out;
  out.reserve(specs.size());
  for (const auto& [pattern, priority] : specs) {
    std::u16string guarded;
    guarded.reserve(kLetterBefore.size() + pattern.size() + kLabelEnd.size());
    guarded.append(kLetterBefore).append(pattern).append(kLabelEnd);
    out.push_back(LabelRule{makeDeferredRegex(guarded), priority});
  }
  return out;
}

const std::map<FieldKey, std::vector<LabelRule>>& Vocabulary::positive() {
  static const std::map<FieldKey, std::vector<LabelRule>> table = {
      {FieldKey::documentNumber, rules(kDocumentNumber)},
      {FieldKey::issueDate, rules(kIssueDate)},
      {FieldKey::dueDate, rules(kDueDate)},
      {FieldKey::subtotal, rules(kSubtotal)},
      {FieldKey::taxAmount, rules(kTaxAmount)},
      {FieldKey::totalAmount, rules(kTotalAmount)},
      {FieldKey::currency, rules(kCurrency)},
      {FieldKey::iban, rules(kIban)},
      {FieldKey::taxID, rules(kTaxID)},
  };
  return table;
}

const std::map<FieldKey, Regex>& Vocabulary::negative() {
  static const std::map<FieldKey, Regex> table = [] {
    std::map<FieldKey, Regex> t;
    for (const auto& [field, pattern] : kVetoes) t.emplace(field, makeDeferredRegex(pattern));
    return t;
  }();
  return table;
}

const std::vector<std::pair<AuxField, LabelRule>>& Vocabulary::aux() {
  static const std::vector<std::pair<AuxField, LabelRule>> table = {
      {AuxField::shipping, rules(kShipping).front()},
      {AuxField::discount, rules(kDiscount).front()},
      {AuxField::rounding, rules(kRounding).front()},
  };
  return table;
}

const Regex& Vocabulary::customerLine() {
  static const Regex r =
      makeRegex(uR"(^\s*(bill(ed)?\s*to|sold\s*to|ship\s*to|invoice(d)?\s*to(?![\p{L}])|rechnung\s*an(?![\p{L}])|(?:invoice|delivery)\s*address|deliver(?:y)?\s*to(?![\p{L}])|rechnungs(?:anschrift|adresse|empfänger)|liefer(?:anschrift|adresse)|lieferung\s*an(?![\p{L}])|versand\s*an(?![\p{L}])|an\s*:\s*$|consignee|(?:leistungs)?empfänger|zahlbar\s*durch|payable\s*by\s*:?\s*$|to\s*:\s*$|(?:fatura|teslimat|sevk)\s*adresi|customer|client|sayın|alıcı|müşteri|kunde|for\s*:))");
  return r;
}

const Regex& Vocabulary::forwardedSubject() {
  // The fourth alternative is "i" with a combining dot above: how a Turkish
  // capital İ sometimes arrives after lower-casing by a mail client.
  static const Regex r(u"^\\s*(fwd?|fw|ilt|i\u0307let|wg)\\s*:", Regex::kCaseInsensitive);
  return r;
}

const Regex& Vocabulary::recipientHeaderLine() {
  static const Regex r(uR"(^\s*(to|cc|bcc|an|kime|bilgi)\s*:)", Regex::kCaseInsensitive);
  return r;
}

const Regex& Vocabulary::customerAccountLine() {
  // Direct-debit notes name the account the money is taken from: the
  // customer's own, never the one to pay into. "Wir buchen ab von Ihrern
  // Konto": the verb parted, a speck read into "Ihrem" (seed 3816290).
  static const Regex r = makeRegex(
      uR"(direct\s*debit|debit(?:ed)?\s*from|will\s*debit|be\s*debited|collect(?:ed)?\s*from|your\s*(?:bank\s*)?(?:account|iban)|lastschrift|abbuch|abgebucht|buch(?:en|t)\s+(?:[^\n]{0,40}?\s)?ab(?![\p{L}])|einzug|eingezogen|ihr\p{L}{0,3}\s*kontos?(?![\p{L}])|ihre\s*(?:iban|bankverbindung)|otomatik\s*ödeme|ödeme\s*talimat|borçlandır|hesabınızdan|müşteri\s*iban)");
  return r;
}

const Regex& Vocabulary::priorPaymentLine() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(paid\s*on\s*account|paid\s*to\s*date|deposit|payment\s*received|prepaid|advance\s*payment|(?:less|abzgl\.?|abzüglich)\s+(?:\d+\.\s*)?(?:advance|abschl[aä]g)\p{L}*|anzahlung|vorauszahlung|bereits\s*(?:bezahlt|gezahlt)|abzgl\.?\s*(?:der\s*)?zahlung|zahlung\s*vom\s*\d|ödenen|ön\s*ödeme|peşinat|avans|(?<!amount\s)paid\s*$|^\s*paid(?![\p{L}])|amount\s*paid\s*:?\s*[-−(]\s*(?:(?:[$€£₺]|[A-Z]{3})\s*)?\d))");
  return r;
}

const Regex& Vocabulary::nextInstalmentLine() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:next|new|upcoming|nächst\p{L}*|neue\p{L}*|kommende\p{L}*|yeni|sonraki|gelecek)\s+)"
      uR"((?:(?:monthly|monatliche\p{L}*|aylık)\s+)?(?:instal+ments?|payment\s*on\s*account|abschl(?:ag|äge)\p{L}*|taksit\p{L}*))");
  return r;
}

const Regex& Vocabulary::paymentDateWords() {
  static const Regex r =
      makeRegex(uR"((?<![\p{L}])(?:paid(?:\s*on)?|date\s*paid|payment\s*date|bezahlt\s*am|zahlungsdatum|ödeme\s*tarihi)\s*:?\s*$)");
  return r;
}

const Regex& Vocabulary::alternativeAccount() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:or|oder|veya|(?:alternative|second)\s*account|zweitkonto|weitere\s*bankverbindung|diğer\s*hesap))"
      uR"(\s*:?\s*(?:iban\s*:?\s*)?$)");
  return r;
}

// A retention held back ("Less retention 5 %", "Sicherheitseinbehalt")
// leaves less to pay as a withholding does; a retention of title keeps the
// goods, not part of the amount.
const Regex& Vocabulary::withholdingLine() {
  static const Regex r =
      makeRegex(uR"(tevkif|stopaj|withholding|withheld|einbehalt|quellensteuer|retention(?!\s*of\s*title))");
  return r;
}

const Regex& Vocabulary::reverseChargeLine() {
  static const Regex r = makeRegex(
      uR"(reverse[\s-]*charge|steuerschuldnerschaft|umkehr\s*der\s*steuerschuld|§\s*13\s*b|sorumlu\s*sıfatıyla)");
  return r;
}

const Regex& Vocabulary::balanceLabel() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(amount\s*due|balance|amount\s*payable|ödenecek|tahsil\s*edilecek|kalan|zu\s*zahlen|restbetrag|offener\s*betrag|zahlbetrag))");
  return r;
}

namespace {
// Scans read "KARTI" with a dotted or plain i, so the card's Turkish words
// take any ending.
// Recognition reads a speck over an a as a circumflex ("Nâkit"), and the
// dot of "K.KARTI" as a colon, and a speck between the card's two words
// as a hyphen ("KREDİ -KARTI").
constexpr std::u16string_view kGivenWords = u"cash|tender\\w*|bar|gegeben|n[aâ]kit";
constexpr std::u16string_view kChangeWords = u"change|r[üu]ckgeld|wechselgeld|zur[üu]ck|para\\s*[üu]st[üu]";
constexpr std::u16string_view kCardWords =
    u"card|visa|master\\s*card|maestro|amex|eftpos|debit(?:\\s*card)?|credit\\s*card|ec[-\\s]?karte|girocard|"
    u"kartenzahlung|(?:kredi|banka|k[.:])[\\s-]*kart\\p{L}*";

Regex wordRegex(std::u16string_view words) {
  return makeRegex(u"(?<![\\p{L}])(?:" + std::u16string(words) + u")(?![\\p{L}])");
}
}  // namespace

const Regex& Vocabulary::tillTender() {
  static const Regex r = makeRegex(u"^[\\s\\p{P}\\p{S}]{0,3}(?:" + std::u16string(kGivenWords) + u"|" +
                                   std::u16string(kCardWords) + u")(?![\\p{L}])");
  return r;
}

const Vocabulary::TenderWords& Vocabulary::tenderWords() {
  static const TenderWords words{wordRegex(kGivenWords), wordRegex(kChangeWords), wordRegex(kCardWords)};
  return words;
}

bool Vocabulary::TenderWords::any(std::u16string_view text) const {
  return given.contains(text) || change.contains(text) || card.contains(text);
}

const Regex& Vocabulary::orderDateLabel() {
  static const Regex r = makeRegex(
      uR"(order\s*date|order\s*placed|sipariş\s*tarihi|bestelldatum|auftragsdatum|dispatch|despatch|versand|liefer|sevk|irsaliye)");
  return r;
}

std::u16string_view Vocabulary::earlyPaymentWords() {
  // Turkish "iskonto" is a discount off the price, no early-payment term.
  return uR"((?<![\p{L}])skonto|early[\s-]*payment|prompt[\s-]*payment|cash\s*discount|settlement\s*discount|discount\s*(?:if|when)\s*paid|erken\s*ödeme|peşin\s*ödeme)";
}

std::u16string_view Vocabulary::quotingWords() { return uR"(original|orijinal|ilgili|related|credited)"; }

const Regex& Vocabulary::creditNoteLabel() {
  static const Regex r = makeRegex(uR"(credit|gutschrift|iade)");
  return r;
}

const Regex& Vocabulary::invoiceLabel() {
  static const Regex r = makeRegex(uR"(invoice|inv\.|fatura|rechnung)");
  return r;
}

const Regex& Vocabulary::earlyPaymentLine() {
  static const Regex r =
      makeRegex(std::u16string(earlyPaymentWords()) + uR"(|\d\s*/\s*\d{1,2}\s*,?\s*net\s*\d{1,3}(?!\d))");
  return r;
}

namespace {
// A rate or a currency a column header may carry after its word.
constexpr std::u16string_view kHeaderTail =
    uR"((?:\s*\(?\s*(?:%\s*\d{1,2}(?:[.,]\d{1,2})?|\d{1,2}(?:[.,]\d{1,2})?\s*%)\s*\)?)?(?:\s*\(?\s*(?:eur|gbp|usd|try|tl|chf|€|£|\$|₺)\s*\)?)?\s*:?\s*$)";
}  // namespace

const Regex& Vocabulary::summaryColumn() {
  static const Regex r = makeRegex(
      std::u16string(
          uR"(^\s*(?:(net(?:to)?(?:\s*(?:amount|total|betrag|summe|wert))?|(?:gesamt|summe|total)\s*net(?:to)?|warenwert(?:\s*netto)?|goods(?:\s*(?:value|total))?|sub[\s-]?total|zwischensumme|matrah|ara\s*toplam|mal\s*hizmet(?:\s*toplam[ıi]?)?(?:\s*tutar[ıi]?)?)|(vat|tax|sales\s*tax|ust\.?|mwst\.?|kdv(?:\s*tutar[ıi]?)?|steuer|umsatzsteuer|mehrwertsteuer)|(gross|brutto(?:betrag)?|total(?:\s*amount|\s*due)?|gesamt(?:betrag|summe)?|summe|endbetrag|rechnungsbetrag|(?:genel\s*)?toplam|ödenecek\s*tutar|amount\s*(?:due|payable))))") +
      std::u16string(kHeaderTail));
  return r;
}

const Regex& Vocabulary::itemsHeaderWord() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:description|details|item|items|product|article|qty|quantity|units?|unit\s*(?:price|cost)|unitcost|price|menge|anzahl|bezeichnung|beschreibung|artikel|leistung|einzelpreis|stückpreis|ürün|açıklama|miktar|adet|birim\s*fiyat(?:ı)?|mal\s*/?\s*hizmet)(?![\p{L}]))");
  return r;
}

const Regex& Vocabulary::taxWord() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:vat|tax|sales\s*tax|gst|hst|pst|qst|kdv|mwst|ust|mehrwertsteuer|umsatzsteuer|steuer)(?![\p{L}]))");
  return r;
}

const Regex& Vocabulary::noTaxCharged() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:kleinunternehmer\w*|§\s*19\s*(?:abs\.?\s*\d\s*)?ustg|not\s+(?:(?:vat|gst)[\s-]+registered|registered\s+for\s+(?:vat|gst))|no\s+(?:vat|gst|sales\s*tax)\s+(?:is\s+|has\s+been\s+)?charged|(?:vat|gst)\s+(?:is\s+)?not\s+charged|keine\s+(?:umsatz|mehrwert)steuer\s+(?:berechnet|ausgewiesen|erhoben))(?![\p{L}]))");
  return r;
}

const Regex& Vocabulary::notTaxRegistered() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])not\s+(?:(?:vat|gst)[\s-]+registered|registered\s+for\s+(?:vat|gst))(?![\p{L}]))");
  return r;
}

const Regex& Vocabulary::totalsRowWord() {
  static const Regex r = makeRegex(
      std::u16string(
          uR"(^\s*(?:(?:(?:invoice|grand|order)\s*)?totals?|(?:gesamt|end|rechnungs)?summen?|(?:genel\s*)?toplam(?:lar)?|gesamt(?:betrag)?|insgesamt))") +
      std::u16string(kHeaderTail));
  return r;
}

std::span<const std::u16string_view> Vocabulary::markedLegalForms() {
  static constexpr std::u16string_view kForms[] = {u"ltée", u"sàrl"};
  return kForms;
}

const Regex& Vocabulary::legalSuffix() {
  static const Regex r = [] {
    std::u16string marked;
    for (const std::u16string_view form : markedLegalForms()) marked += u"|" + std::u16string(form);
    return makeRegex(
        uR"((?<![\p{L}])(inc|llc|llp|ltd|limited|teoranta|dac|gmbh|corp|corporation|co|a\.ş|a\.s|şti|b\.v|bv|n\.v|s\.a|sas|sarl|s\.r\.l|srl|s\.p\.a|ag|plc|oy|ab|kg|og|ohg|kgaa|gbr|e\.u|e\.\s?k(?:fm)?|sp\.\s?z\s?o\.\s?o)" +
        marked + uR"()\.?(?![\p{L}]))");
  }();
  return r;
}

const Regex& Vocabulary::documentTypeWords() {
  static const Regex r = makeRegex(
      uR"(^\s*(invoice|fatura|receipt|statement|credit note|tax invoice|e-arşiv fatura|rechnung|order confirmation|makbuz|fiş)\s*$)");
  return r;
}

const Regex& Vocabulary::sellerLabel() {
  static const Regex r = makeRegex(
      uR"(^\s*(?:(?:sold\s*by|supplier|seller|vendor|merchant|from|sender|verkäufer|lieferant|anbieter|absender|tedarikçi|düzenleyen)\s*:\s*|satıcı(?:\s+firma)?(?:\s*:\s*|\s+)))");
  return r;
}

const std::vector<LabelRule>& Vocabulary::rulesFor(FieldKey field) {
  static const std::vector<LabelRule> none;
  const auto& table = positive();
  auto it = table.find(field);
  return it == table.end() ? none : it->second;
}

const Regex* Vocabulary::vetoFor(FieldKey field) {
  const auto& table = negative();
  auto it = table.find(field);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace velbro
