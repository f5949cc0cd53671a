// The label vocabulary: how English, Turkish and German business documents
// name their fields. Per field, the label rules that announce a value (with a
// priority: 3 unmistakable, 2 generic, 1 weak) and the veto words that cancel
// a label; the shipping and discount labels of the arithmetic check; and the
// patterns that classify the top lines of a page when the vendor is sought.
//
// Every table is built once per process on first use (concurrent first
// callers wait for the one build; a label rule or veto compiles on its own
// first match) and is read-only afterwards; the returned
// references stay valid until the process ends and may be read from any
// thread without locks. Every pattern goes through makeRegex, so it is
// case-insensitive and a written "i" or "ı" matches all four Turkish forms.
#pragma once

#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Regex.h"

#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace velbro {

struct LabelRule {
  // Guarded so that a label never starts right after a letter and ends
  // before a non-letter, at the end of the text, or with "#", "." or ":".
  Regex regex;
  int priority = 0;
};

// In the order of Vocabulary::aux(), which an AuxField indexes.
enum class AuxField { shipping, discount, rounding };

// A label pattern as written, with its priority.
using LabelRuleSpec = std::pair<std::u16string_view, int>;

// The priority of a paper's bare name before a number ("Rechnung KD-0093"),
// which no other document-number label shares.
inline constexpr int kBarePaperNamePriority = 1;

class Vocabulary {
 public:
  Vocabulary() = delete;

  // Builds one guarded rule per pair, in the same order. Each rule compiles
  // on its first use, which throws RegexError for a pattern that does not
  // compile (never for the built-in tables).
  static std::vector<LabelRule> rules(std::span<const LabelRuleSpec> specs);

  // Label rules of the nine fields other than vendorName, each list in its
  // significant order (it breaks ties between equal priorities).
  static const std::map<FieldKey, std::vector<LabelRule>>& positive();
  // Veto words per field, for the same nine fields; unguarded, so they also
  // match inside longer words.
  static const std::map<FieldKey, Regex>& negative();
  // Shipping first, then discount.
  static const std::vector<std::pair<AuxField, LabelRule>>& aux();

  // A line that introduces the customer.
  static const Regex& customerLine();
  // A message subject of a forwarded mail ("Fwd:", "WG:", "İlet:").
  static const Regex& forwardedSubject();
  // A quoted message header naming its recipients ("To: …", "Cc: …").
  static const Regex& recipientHeaderLine();
  // Words of a direct-debit note: they name the customer's own account.
  static const Regex& customerAccountLine();
  // A line that records money already paid (a deposit, a partial payment).
  static const Regex& priorPaymentLine();
  // The words a receipt dates its payment with, right before the date
  // ("Paid December 3, 2026", "Payment date:", "Date paid"): on a receipt
  // the paper's own date, on an invoice another.
  static const Regex& paymentDateWords();
  // A total label that may name what is left to pay rather than the total.
  static const Regex& balanceLabel();
  // A till's tender at a line's start: the cash handed over or the card
  // charged ("CASH", "Gegeben", "EC-Karte", "K.KARTI"), behind the specks a
  // scan may put before it ("“ NAKİT").
  static const Regex& tillTender();
  // A till's payment words anywhere on a line: the cash handed over, the
  // change given back, the card charged.
  struct TenderWords {
    Regex given, change, card;
    bool any(std::u16string_view text) const;
  };
  static const TenderWords& tenderWords();
  // The words right before a vendor's second account, printed as another
  // way to pay the same vendor ("oder IBAN DE48 …", "Alternative account
  // IBAN …", "Diğer Hesap IBAN …"): they end the text before the account.
  static const Regex& alternativeAccount();
  // A line announcing the next instalment of a running contract ("Next
  // instalment of £58.00 due on 1 May", "Nächster Abschlag am 01.05.",
  // "Yeni aylık taksitiniz …"): its date is that instalment's, not the
  // paper's own due date.
  static const Regex& nextInstalmentLine();
  // A line of tax withheld by the customer ("KDV Tevkifatı (7/10)"): neither
  // the tax charged nor a tax that adds up to the total.
  static const Regex& withholdingLine();
  // A tax line under a reverse charge ("VAT @ 20% – reverse charge"): the tax
  // it prints is the customer's to account for, not charged.
  static const Regex& reverseChargeLine();
  // An issue-date label that names when the goods were ordered or sent.
  static const Regex& orderDateLabel();
  // A number or date label that names a credit note's own ("Credit No",
  // "Gutschrift-Nr.", "İade Tarihi"); and one that names an invoice: on a
  // credit note that prints its own, the invoice it credits.
  static const Regex& creditNoteLabel();
  static const Regex& invoiceLabel();
  // A line of early-payment terms ("2 % Skonto bis 14.03.2025, netto bis
  // 28.03.2025", "2/10 net 30"): its amounts are discounts or discounted
  // amounts, and of its dates only the net one is due.
  static const Regex& earlyPaymentLine();
  // Its word alternatives alone (the rest is "2/10 net 30"), for the
  // keyword test that spares most lines the pattern.
  static std::u16string_view earlyPaymentWords();
  // The words of a label or cell that quotes another paper ("Original
  // Invoice No", "İlgili Fatura Tutarı", "Related order", "credited
  // invoice"), as alternatives for patterns of their own.
  static std::u16string_view quotingWords();
  // A column header of a row of totals, the whole column: group 1 names the
  // net amount ("Netto", "Net", "Matrah"), group 2 the tax ("USt", "VAT 20%",
  // "KDV"), group 3 the gross total ("Brutto", "Gross", "Genel Toplam").
  static const Regex& summaryColumn();
  // The word that opens a row of totals, the whole column ("Summe",
  // "Invoice totals", "Toplam").
  static const Regex& totalsRowWord();
  // A column header of an items table: description, quantity, unit price.
  static const Regex& itemsHeaderWord();
  // A tax in any wording ("19 % Mehrwertsteuer", "KDV %20", "GST").
  static const Regex& taxWord();
  // A note that the vendor charges no tax at all: a small business
  // ("Kleinunternehmer", "§ 19 UStG"), "not registered for VAT", "no VAT charged".
  static const Regex& noTaxCharged();
  // The part of those notes that says the vendor has no VAT number.
  static const Regex& notTaxRegistered();
  // A legal-form suffix as a separate word, with an optional period.
  static const Regex& legalSuffix();
  // The legal forms that bear a mark of their own, in small letters
  // ("ltée", "sàrl"); legalSuffix() reads them as well.
  static std::span<const std::u16string_view> markedLegalForms();
  // A line that is nothing but a document-type word.
  static const Regex& documentTypeWords();
  // A label that names the seller before its name: "Sold by:", "Lieferant:".
  static const Regex& sellerLabel();

  // Shortcuts into positive() and negative(): an empty list and nullptr for
  // a field without rules (vendorName).
  static const std::vector<LabelRule>& rulesFor(FieldKey field);
  static const Regex* vetoFor(FieldKey field);
};

}  // namespace velbro
