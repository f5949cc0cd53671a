#include "ExtractionEngine/Reading/FieldJudgements.h"

#include "DocumentKit/OCRService.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "ExtractionEngine/WitnessFacts.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <map>
#include <set>
#include <array>
#include <iterator>
#include <optional>

namespace velbro::FieldJudgements {
namespace {

// An order date is the issue date of an order confirmation; on an invoice
// that prints another date it is the day the customer ordered, wherever and
// however large it is printed. On a paper titled an invoice or a credit it
// is never the paper's own date, even where the own date's label was not
// read (seed 2634727: "Sipariş Tarihi" beside "Belge Tarihi").
void flagOrderDates(std::span<const Line> lines, std::vector<Candidate>& dates) {
  auto isOrderDate = [](const Candidate& c) {
    return c.label && Vocabulary::orderDateLabel().contains(toUtf16(*c.label));
  };
  std::optional<bool> billed;
  auto titledBill = [&] {
    if (!billed) {
      const std::optional<Witnesses::PaperKind> title = Witnesses::titleKind(lines);
      billed = title == Witnesses::PaperKind::invoice || title == Witnesses::PaperKind::credit;
    }
    return *billed;
  };
  for (Candidate& c : dates) {
    if (!isOrderDate(c)) continue;
    const bool otherDate = std::any_of(dates.begin(), dates.end(), [&](const Candidate& d) {
      return !isOrderDate(d) && d.normalized != c.normalized;
    });
    if (!otherDate && !titledBill()) continue;
    c.flags.insert(ReviewReason::contextMismatch);
    // Below every other date, so the invoice date printed beside it decides.
    c.priority = 0;
  }
}

// The words from a candidate's label to its value on their line: "Total
// payable" where the label read was "Total". The label alone for a value
// read below it.
std::u16string labelWords(std::span<const Line> lines, const Candidate& c) {
  std::u16string label = toUtf16(*c.label);
  for (const Line& line : lines) {
    if (line.sectionID() != c.sectionID || c.location < line.location() ||
        c.location > line.location() + line.text().size())
      continue;
    const std::u16string_view before = std::u16string_view(line.text()).substr(0, c.location - line.location());
    if (const std::size_t at = before.rfind(label); at != std::u16string_view::npos) return std::u16string(before.substr(at));
    break;
  }
  return label;
}

// A credit note that prints its own number or date beside an invoice's
// ("Invoice No  Credit No", "Fatura No / İade No") names the invoice it
// credits: that number and date are not the document's own, so they yield
// to its own and, alone, stay for review. So does one titled a credit
// ("Rechnungskorrektur" above "Beleg-Nr." and "Rechnungs-Nr.", where cells
// naming the credited invoice's fields stand alone on their lines and
// outnumber the title) for its number, wherever a number that may be its
// own stands beside it: under a credit's label or one naming no paper, not
// an order's ("Sipariş No") or another party's. Alone, an invoice's label
// may be its own ("Fatura No" on an "İade Faturası"), and a date under no
// such label may be the credited invoice's ("of 03/04/2025"). A self-billed
// "Gutschrift" is the supplier's invoice.
// On any credit note an order's number is the customer's order, never the
// credit's own: it yields even to the invoice's numbers, so beside them
// ("Fatura No" twice) the first stands for review, and an "İade Faturası"'s
// "Fatura No" printed below its "Sipariş No" is offered, not the order's.
void flagCreditedInvoice(std::span<const Line> lines, CandidateTable& candidates) {
  auto labelled = [](const Candidate& c, const Regex& r) { return c.label && r.contains(toUtf16(*c.label)); };
  using Witnesses::PaperKind;
  auto mayBeOwn = [&](const Candidate& c) {
    return c.label && c.flags.empty() && !labelled(c, Vocabulary::invoiceLabel()) &&
           !Witnesses::namesAnotherNumber(toUtf16(*c.label), PaperKind::credit);
  };
  std::array<std::vector<Candidate>*, 2> lists{};
  bool credit = false;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    auto it = candidates.find(k == 0 ? FieldKey::documentNumber : FieldKey::issueDate);
    if (it == candidates.end()) continue;
    lists[k] = &it->second;
    credit = credit || std::any_of(it->second.begin(), it->second.end(),
                                   [&](const Candidate& c) { return labelled(c, Vocabulary::creditNoteLabel()); });
  }
  const bool titled = !credit && !SelfBilling::selfBilled(lines) &&
                      (Witnesses::titleKind(lines) == PaperKind::credit ||
                       Witnesses::titleKind(lines, true) == PaperKind::credit);
  if (!credit && !titled) return;
  // On a paper titled a credit, a date under an invoice's label may be its
  // own or the credited invoice's: beside another labelled date it is sure
  // of neither, and neither yields (seed 2638982: "Fatura Tarihi" below the
  // credit's "Tarih").
  if (titled && lists[1]) {
    std::vector<Candidate>& dates = *lists[1];
    for (Candidate& c : dates) {
      if (!c.label) continue;
      const std::u16string words = labelWords(lines, c);
      if (!Vocabulary::invoiceLabel().contains(words) || Vocabulary::creditNoteLabel().contains(words)) continue;
      if (std::any_of(dates.begin(), dates.end(),
                      [&](const Candidate& d) { return mayBeOwn(d) && d.normalized != c.normalized; }))
        c.flags.insert(ReviewReason::contextMismatch);
    }
  }
  for (std::vector<Candidate>* list : lists) {
    if (!list || (titled && list == lists[1])) continue;
    if (titled && std::none_of(list->begin(), list->end(), mayBeOwn)) continue;
    for (Candidate& c : *list) {
      // The words after the label count too: "Datum der Rechnung" is the
      // credited invoice's date where the label read is "Datum".
      const std::u16string words = c.label ? labelWords(lines, c) : std::u16string();
      if (Vocabulary::creditNoteLabel().contains(words) || !Vocabulary::invoiceLabel().contains(words)) continue;
      c.flags.insert(ReviewReason::contextMismatch);
      c.priority = 0;
    }
  }
  // The credited invoice's total ("Invoice Total", "İlgili Fatura Tutarı")
  // yields to one under a credit's words or a paper's none ("Total credit",
  // "İade Toplamı"); a self-billed "Gutschrift" is an invoice. Where the
  // credit quotes that invoice's number as well, the total under its words
  // is the quoted invoice's ("Rechnungs-Nr.: 83995", "Rechnungsbetrag :
  // 19'323.06 EUR"), never the credit's, even alone.
  auto invoices = [&](const Candidate& c) {
    if (!c.label) return false;
    const std::u16string words = labelWords(lines, c);
    return Vocabulary::invoiceLabel().contains(words) && !Vocabulary::creditNoteLabel().contains(words);
  };
  const bool quotesInvoice = lists[0] && std::any_of(lists[0]->begin(), lists[0]->end(), [&](const Candidate& c) {
    return c.flags.contains(ReviewReason::contextMismatch) && invoices(c);
  });
  if (auto it = candidates.find(FieldKey::totalAmount); it != candidates.end() && !SelfBilling::selfBilled(lines)) {
    std::vector<Candidate>& totals = it->second;
    if (quotesInvoice) std::erase_if(totals, invoices);
    if (std::any_of(totals.begin(), totals.end(),
                    [&](const Candidate& c) { return c.label && c.flags.empty() && !invoices(c); })) {
      for (Candidate& c : totals) {
        if (!invoices(c)) continue;
        c.flags.insert(ReviewReason::contextMismatch);
        c.priority = 0;
      }
    }
  }
  if (!lists[0]) return;
  for (Candidate& c : *lists[0]) {
    if (!c.label || Witnesses::paperKindOf(toUtf16(*c.label)) != PaperKind::order) continue;
    c.flags.insert(ReviewReason::contextMismatch);
    c.priority = -1;
  }
}

// What is left to pay: a balance, or a "total due" or "payable" once
// something was paid or withheld (a payment slip's "Total due" repeats the
// amount due; recognition may read the space as a dot, "Total.due", seed
// 6553959).
bool leftToPay(std::span<const Line> lines, const Candidate& c) {
  static const Regex totalDue =
      makeRegex(uR"((?<![\p{L}])(?:total[\s.]*(?:due|to\s*pay)|amount\s*to\s*pay|payable))");
  if (!c.label) return false;
  const std::u16string words = labelWords(lines, c);
  return Vocabulary::balanceLabel().contains(words) || totalDue.contains(words);
}

// A web shop's invoice settled at checkout deducts what the customer's gift
// card and card paid below the total ("Gift voucher JL7HAS2HC7  -20.00 EUR",
// "Card payment (Amex ...3261)  -2026.17 EUR").
bool paidByCard(const Line& line) {
  static const Regex gift =
      makeRegex(uR"((?<![\p{L}])(?:gift\s*(?:card|voucher)|geschenkkarte|(?:geschenk)?gutschein)(?![\p{L}]))");
  const std::u16string_view text = line.text();
  if (!Vocabulary::tenderWords().card.contains(text) && !gift.contains(text)) return false;
  const std::vector<AmountParser::Match> amounts = AmountParser::findAll(text);
  return std::any_of(amounts.begin(), amounts.end(),
                     [](const AmountParser::Match& a) { return a.looksMonetary && a.amount.value.isNegative(); });
}

// Once part of the bill is paid, "amount due" and its kin give what is left,
// not the document's total.
void flagBalancesAfterPayments(std::span<const Line> lines, std::vector<Candidate>& totals) {
  const bool paid = std::any_of(lines.begin(), lines.end(), [](const Line& line) {
    return Vocabulary::priorPaymentLine().contains(line.text()) || paidByCard(line);
  });
  if (!paid) return;
  for (Candidate& c : totals) {
    if (leftToPay(lines, c)) c.flags.insert(ReviewReason::contextMismatch);
  }
}

// A payment is never the total of a document that prints a total beside it
// ("Total 3,240.00 / Amount paid 1,000.00"); alone, as on a till receipt, it
// may be. After a withholding ("Tevkifat") the amount left to pay is less
// than the total: the gross total wins, and without one the amount to pay
// needs review.
void dropPaymentsAndNetAmounts(std::span<const Line> lines, std::vector<Candidate>& totals) {
  static const Regex payment = makeRegex(uR"((?<![\p{L}])(?:paid|payment|anzahlung|bezahlt|gezahlt|ödenen|ödeme))");
  auto labelled = [](const Candidate& c, const Regex& r) { return c.label && r.contains(toUtf16(*c.label)); };
  const bool gross = std::any_of(totals.begin(), totals.end(), [&](const Candidate& c) {
    return c.label && !labelled(c, payment) && !labelled(c, Vocabulary::balanceLabel());
  });
  if (gross) std::erase_if(totals, [&](const Candidate& c) { return labelled(c, payment); });
  const bool withheld =
      std::any_of(lines.begin(), lines.end(), [](const Line& line) { return Vocabulary::withholdingLine().contains(line.text()); });
  if (!withheld) return;
  const bool grossBeforeWithholding = std::any_of(totals.begin(), totals.end(), [&](const Candidate& c) {
    return c.label && !labelled(c, payment) && !leftToPay(lines, c);
  });
  if (grossBeforeWithholding) {
    std::erase_if(totals, [&](const Candidate& c) { return leftToPay(lines, c); });
  } else {
    for (Candidate& c : totals) {
      if (leftToPay(lines, c)) c.flags.insert(ReviewReason::contextMismatch);
    }
  }
}

// The index of the line a candidate was read from.
std::optional<std::size_t> rowOf(std::span<const Line> lines, const Candidate& c) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.sectionID() == c.sectionID && c.location >= l.location() && c.location <= l.location() + l.text().size()) {
      return i;
    }
  }
  return std::nullopt;
}

// Where a card terminal's slip printed onto a till's strip begins: its
// heading ("CUSTOMER COPY", "Kundenbeleg", "MÜŞTERİ NÜSHASI") or its
// terminal's line.
std::optional<std::size_t> cardSlipStart(std::span<const Line> lines) {
  static const Regex slip = makeRegex(
      uR"((?<![\p{L}])(?:(?:customer|cardholder|merchant)\s+copy|kundenbeleg|h[äa]ndlerbeleg|m[üu][şs]ter[iİı]\s+n[üu]shas[ıi]|[iİ][şs]yer[iİı]\s+n[üu]shas[ıi]|terminal[-\s]?(?:id|nr|no)|term[iİı]nal\s+no|tid)(?![\p{L}]))");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (slip.contains(lines[i].text())) return i;
  }
  return std::nullopt;
}

// On or below the slip that begins at `from`, within its section.
bool onCardSlip(std::span<const Line> lines, std::optional<std::size_t> from, const Candidate& c) {
  if (!from) return false;
  const std::optional<std::size_t> row = rowOf(lines, c);
  return row && *row >= *from && lines[*row].sectionID() == lines[*from].sectionID();
}

// A scanned line between a till's total and its tender that holds no word:
// a speck or a rule ("j", "(——"), or the tender's amount that recognition
// set a line above its word ("— $47.49" over "Cash").
bool wordless(const Line& line) {
  if (line.origin() != TextOrigin::ocr) return false;
  static const Regex letter = makeRegex(uR"(\p{L})");
  return !OCRService::holdsWords(line.text()) || !letter.contains(line.text());
}

// A bare "Balance" or "Restbetrag" is the amount a till asks for; on an
// invoice or a statement it may be what is left of an account, and below
// another total what is left after a payment. So it names the total only
// where no other total is printed, on a paper titled as a receipt or right
// above the till's tender (the cash handed over, the card charged). A bare
// "TOP" (a Turkish till's "TOPLAM") or "BAR" (cash) names it only right
// above the tender ("Gegeben", the cash handed over, below "BAR"): "BAR"
// alone may be the cash handed over itself.
void dropBalancesOffReceipts(std::span<const Line> lines, std::vector<Candidate>& totals) {
  static const Regex bare = makeRegex(uR"(^\s*(?:balance|restbetrag|top|bar)\s*$)");
  static const Regex tenderOnly = makeRegex(uR"(^\s*(?:top|bar)\s*$)");
  const Regex& tender = Vocabulary::tillTender();
  auto isBare = [](const Candidate& c) { return c.label && bare.contains(toUtf16(*c.label)); };
  auto tenderBelow = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    if (!row) return false;
    for (std::size_t k = *row + 1; k < lines.size() && lines[k].sectionID() == c.sectionID; ++k) {
      if (RuleText::trimHorizontal(lines[k].text()).empty() || wordless(lines[k])) continue;
      return tender.contains(lines[k].text());
    }
    return false;
  };
  // A till's bare "AMOUNT" right above the tender, with no other total
  // beside it, is what the till charged: a total's label, not a weak one.
  static const Regex bareAmount = makeRegex(uR"(^\s*amount\s*$)");
  auto isAmount = [](const Candidate& c) { return c.label && bareAmount.contains(toUtf16(*c.label)); };
  if (std::none_of(totals.begin(), totals.end(), [&](const Candidate& c) { return c.label && !isAmount(c); })) {
    for (Candidate& c : totals) {
      if (isAmount(c) && tenderBelow(c)) c.priority = std::max(c.priority, 2);
    }
  }
  if (std::none_of(totals.begin(), totals.end(), isBare)) return;
  // The card slip's amount below is what the card was charged: the till's
  // total again, no other.
  const std::optional<std::size_t> slip = cardSlipStart(lines);
  const bool otherTotal = std::any_of(totals.begin(), totals.end(), [&](const Candidate& c) {
    return c.label && !isBare(c) && !onCardSlip(lines, slip, c);
  });
  const bool receipt = !otherTotal && Witnesses::titleKind(lines) == Witnesses::PaperKind::receipt;
  // Two such amounts above a tender: neither is named the total.
  auto shortWord = [&](const Candidate& c) { return isBare(c) && tenderOnly.contains(toUtf16(*c.label)); };
  std::set<std::string> aboveTender;
  for (const Candidate& c : totals) {
    if (shortWord(c) && tenderBelow(c)) aboveTender.insert(c.normalized);
  }
  std::erase_if(totals, [&](const Candidate& c) {
    if (!isBare(c)) return false;
    if (otherTotal) return true;
    if (shortWord(c)) return aboveTender.size() != 1 || !tenderBelow(c);
    return !(receipt || tenderBelow(c));
  });
}

// A sum printed before a discount or coupon the document deducts above its
// total ("Subtotal 4,250.00 / Contractor discount -425.00 / Taxable amount
// 3,825.00") is not the net the tax is reckoned on: it gives way to any
// other reading.
void flagSubtotalsBeforeDiscounts(std::span<const Line> lines, CandidateTable& candidates) {
  constexpr std::size_t kReach = 6;
  auto subtotals = candidates.find(FieldKey::subtotal);
  auto totals = candidates.find(FieldKey::totalAmount);
  if (subtotals == candidates.end() || totals == candidates.end()) return;
  const Regex& discount = Vocabulary::aux()[1].second.regex;
  std::vector<std::size_t> totalRows;
  for (const Candidate& t : totals->second) {
    if (std::optional<std::size_t> row = rowOf(lines, t)) totalRows.push_back(*row);
  }
  auto beforeDiscount = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    if (!row) return false;
    for (std::size_t j = *row + 1; j < lines.size() && j <= *row + kReach; ++j) {
      if (lines[j].sectionID() != lines[*row].sectionID()) break;
      const std::u16string_view text = lines[j].text();
      if (!discount.contains(text) || Vocabulary::earlyPaymentLine().contains(text)) continue;
      const std::vector<AmountParser::Match> amounts = AmountParser::findAll(text);
      const bool deducted = std::any_of(amounts.begin(), amounts.end(), [](const AmountParser::Match& a) {
        return a.looksMonetary && !a.amount.value.isZero();
      });
      const bool totalBelow = std::any_of(totalRows.begin(), totalRows.end(), [&](std::size_t t) {
        return t > j && lines[t].sectionID() == lines[j].sectionID();
      });
      if (deducted && totalBelow) return true;
    }
    return false;
  };
  std::vector<bool> before;
  for (const Candidate& c : subtotals->second) before.push_back(beforeDiscount(c));
  // Alone it stays: the sum adds up with the discount, and the witnesses
  // leave such a subtotal for review.
  if (std::find(before.begin(), before.end(), false) == before.end()) return;
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (!before[k]) continue;
    subtotals->second[k].flags.insert(ReviewReason::contextMismatch);
    subtotals->second[k].priority = 0;
  }
}

// A total and the amount to pay below it under words as strong, a cash
// rounding printed between them that moves the one to the other to the
// cent ("Totalbetrag 1 878.78", "Rundung 0.02", "Totalbetrag 1 878.80"):
// the amount to pay is the total, and the sum before the rounding no rival
// to it. Under weaker words the amount below leaves the sum alone.
void flagTotalsBeforeRounding(std::span<const Line> lines, std::vector<Candidate>& totals) {
  const Regex& rounding = Vocabulary::aux()[static_cast<std::size_t>(AuxField::rounding)].second.regex;
  auto rowOf = [&](const Candidate& c) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      if (line.sectionID() == c.sectionID && c.location >= line.location() &&
          c.location < line.location() + line.text().size()) {
        return i;
      }
    }
    return std::nullopt;
  };
  auto valueOf = [](const Candidate& c) { return Decimal::parse(c.normalized); };
  for (Candidate& before : totals) {
    const std::optional<std::size_t> from = rowOf(before);
    const std::optional<Decimal> gross = valueOf(before);
    if (!from || !gross) continue;
    const bool rounded = std::any_of(totals.begin(), totals.end(), [&](const Candidate& after) {
      const std::optional<std::size_t> to = rowOf(after);
      const std::optional<Decimal> payable = valueOf(after);
      if (!to || !payable || *to <= *from + 1 || lines[*to].sectionID() != lines[*from].sectionID() ||
          after.priority < before.priority || !after.flags.empty()) {
        return false;
      }
      for (std::size_t i = *from + 1; i < *to; ++i) {
        if (!rounding.contains(lines[i].text())) continue;
        const LineScan scan(lines[i]);
        for (const AmountParser::Match& m : scan.amounts()) {
          const std::optional<Decimal> moved = Decimal::add(*gross, m.amount.value);
          if (!m.amount.value.isZero() && m.amount.value.abs() < Decimal::fromInt(1) && moved && *moved == *payable) {
            return true;
          }
        }
      }
      return false;
    });
    if (!rounded) continue;
    before.flags.insert(ReviewReason::contextMismatch);
    before.priority = 0;
  }
}

// A till prints every amount with its cents. Where a scanned one's point or
// cents were lost ("incl. VAT 20%  £178" for £1.78, "£610:" for £6.10)
// among amounts read with theirs, the figures left are no amount the till
// printed: nothing is offered for review in their place.
void dropAmountsWithoutCents(std::span<const Line> lines, CandidateTable& candidates) {
  static const Regex cents(uR"(\d[.,]\d{2}(?!\d))");
  auto whole = [](std::u16string_view text) { return !cents.contains(text); };
  // Read with its cents, however recognition marked them ("GBP 17:86"),
  // the printed figures are the value's own.
  auto digits = [](std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c >= '0' && c <= '9'; });
    return out.substr(std::min(out.find_first_not_of('0'), out.size()));
  };
  auto centsLost = [&](const Candidate& c) { return digits(c.raw) != digits(c.normalized); };
  const bool till = Witnesses::titleKind(lines) == Witnesses::PaperKind::receipt ||
                    std::any_of(lines.begin(), lines.end(),
                                [](const Line& l) { return Vocabulary::tenderWords().any(l.text()); });
  if (!till) return;
  // Per section, how many priced amounts were read with their cents and how
  // many, with their currency, without.
  auto readWithCents = [&](const Candidate& c) {
    std::size_t with = 0, without = 0;
    for (const Line& line : lines) {
      if (line.sectionID() != c.sectionID || line.origin() != TextOrigin::ocr) continue;
      for (const AmountParser::Match& a : AmountParser::findAll(line.text())) {
        if (line.location() + a.range.location == c.location) continue;
        if (!whole(a.text)) {
          ++with;
        } else if (a.amount.currency) {
          ++without;
        }
      }
    }
    return with > without;
  };
  for (const FieldKey field : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
    const auto it = candidates.find(field);
    if (it == candidates.end()) continue;
    std::erase_if(it->second, [&](const Candidate& c) {
      return c.origin == TextOrigin::ocr && centsLost(c) && readWithCents(c);
    });
    if (it->second.empty()) candidates.erase(it);
  }
}

}  // namespace

// A card terminal's slip printed onto a till's strip numbers itself
// ("Beleg-Nr.", "Trace-Nr.", "Auth code", "PROVİZYON"): from its heading or
// its terminal's line on, no number is the receipt's (seed 13: the slip's
// "Beleg-Nr. 475790" below the till's "Bon-Nr.").
void dropCardSlipNumbers(std::span<const Line> lines, std::vector<Candidate>& numbers) {
  const std::optional<std::size_t> slip = cardSlipStart(lines);
  std::erase_if(numbers, [&](const Candidate& c) { return onCardSlip(lines, slip, c); });
}

// The line that states an exchange rate converts the sums into another
// currency ("Döviz kuru: 1 USD = 30,6703 TL; ... Genel Toplam (TL):
// 51.911,63 TL"): its total yields to the paper's own, however weak that
// total's words ("Vergiler Dahil Toplam").
void lowerConvertedTotals(std::span<const Line> lines, std::vector<Candidate>& totals) {
  auto converted = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    return row && RuleText::exchangeRate().contains(lines[*row].text());
  };
  if (std::all_of(totals.begin(), totals.end(), converted)) return;
  for (Candidate& c : totals) {
    if (!converted(c)) continue;
    c.flags.insert(ReviewReason::contextMismatch);
    c.priority = 0;
  }
}

// A deposit or progress invoice charges a share of an order and may quote
// the whole above or below its items: the order's net, tax and gross
// ("Auftragssumme netto  71.771,36", "Total order value, gross  20613.20",
// "Sözleşme bedeli (KDV hariç)"), which add up among themselves as the
// invoice's own do (seed 6663235: the contract's net and gross verified on
// a progress invoice, the invoice's own net printed only in its item). On a
// paper titled an invoice an amount whose cell names an order or a contract
// is another paper's, as an order's number is: it yields to the same
// field's amounts under other words, and alone it is offered for review
// where amounts under other words follow it. A tax on the row right below
// such an amount ("Plus VAT 20%") yields too.
void lowerOrderSums(std::span<const Line> lines, CandidateTable& candidates) {
  static const Regex contract = makeRegex(uR"((?<![\p{L}])(?:contract|vertrag|sözleşme)|auftrags?(?:summe|wert))");
  auto namesOrder = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    if (!row || c.location < lines[*row].location()) return false;
    const std::u16string_view before =
        std::u16string_view(lines[*row].text()).substr(0, c.location - lines[*row].location());
    const std::vector<std::u16string_view> cells = RuleText::columns(before);
    const std::u16string cell = cells.empty() ? (c.label ? toUtf16(*c.label) : std::u16string())
                                              : std::u16string(cells.back());
    return Witnesses::paperKindOf(cell) == Witnesses::PaperKind::order || contract.contains(cell);
  };
  std::set<std::size_t> orderRows;
  for (FieldKey field : {FieldKey::subtotal, FieldKey::totalAmount}) {
    if (auto it = candidates.find(field); it != candidates.end()) {
      for (const Candidate& c : it->second) {
        if (namesOrder(c)) orderRows.insert(*rowOf(lines, c));
      }
    }
  }
  if (orderRows.empty()) return;
  auto ordersTax = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    if (!row || *row == 0) return false;
    const Line* above = LineParts::previousNonEmpty(lines, *row);
    return above && above->sectionID() == lines[*row].sectionID() &&
           orderRows.contains(static_cast<std::size_t>(above - lines.data()));
  };
  const std::array<FieldKey, 3> fields = {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount};
  std::map<FieldKey, std::vector<bool>> named, order;
  std::size_t ownBelow = 0;  // the lowest row of an amount under other words
  for (FieldKey field : fields) {
    auto it = candidates.find(field);
    if (it == candidates.end()) continue;
    for (const Candidate& c : it->second) {
      named[field].push_back(namesOrder(c));
      order[field].push_back(named[field].back() || (field == FieldKey::taxAmount && ordersTax(c)));
      if (const std::optional<std::size_t> row = rowOf(lines, c); row && !order[field].back())
        ownBelow = std::max(ownBelow, *row + 1);
    }
  }
  std::optional<bool> invoice;
  for (FieldKey field : fields) {
    if (!order.contains(field)) continue;
    std::vector<Candidate>& list = candidates[field];
    const std::vector<bool>& isOrder = order[field];
    if (std::find(isOrder.begin(), isOrder.end(), true) == isOrder.end()) continue;
    const bool others = std::find(isOrder.begin(), isOrder.end(), false) != isOrder.end();
    // Alone, such an amount is the order's where the invoice's own amounts
    // follow it, else perhaps the invoice's ("Order total" below its
    // "Subtotal" and "Sales tax").
    auto lower = [&](std::size_t i) {
      if (!isOrder[i]) return false;
      if (others) return true;
      const std::optional<std::size_t> row = rowOf(lines, list[i]);
      return named[field][i] && row && *row + 1 < ownBelow;
    };
    std::vector<std::size_t> lowered;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (lower(i)) lowered.push_back(i);
    }
    if (lowered.empty()) continue;
    // The first title: the order's sums' own words read as another ("Total
    // order value, net" beside "VAT INVOICE" in the letterhead's line).
    if (!invoice) invoice = Witnesses::titleKind(lines, true) == Witnesses::PaperKind::invoice;
    if (!*invoice) return;
    for (std::size_t i : lowered) {
      list[i].flags.insert(ReviewReason::contextMismatch);
      if (others) list[i].priority = 0;
    }
  }
}

// A vendor's second bank printed as another way to pay it ("IBAN DE02 …"
// over "oder IBAN DE48 …"): either account pays the vendor, and the first is
// the one the paper asks for, so the second contests it no more.
void lowerAlternativeAccounts(std::span<const Line> lines, std::vector<Candidate>& ibans) {
  auto alternative = [&](const Candidate& c) {
    const std::optional<std::size_t> row = rowOf(lines, c);
    if (!row || c.location < lines[*row].location()) return false;
    const std::u16string_view before =
        std::u16string_view(lines[*row].text()).substr(0, c.location - lines[*row].location());
    return Vocabulary::alternativeAccount().contains(before);
  };
  std::vector<bool> second;
  for (const Candidate& c : ibans) second.push_back(alternative(c));
  if (std::find(second.begin(), second.end(), false) == second.end()) return;
  for (std::size_t i = 0; i < ibans.size(); ++i) {
    if (second[i]) ibans[i].priority = std::min(ibans[i].priority, 0);
  }
}

void apply(std::span<const Line> lines, CandidateTable& candidates) {
  if (auto it = candidates.find(FieldKey::issueDate); it != candidates.end()) {
    flagOrderDates(lines, it->second);
  }
  if (auto it = candidates.find(FieldKey::documentNumber); it != candidates.end()) {
    dropCardSlipNumbers(lines, it->second);
    if (it->second.empty()) candidates.erase(it);
  }
  flagCreditedInvoice(lines, candidates);
  dropAmountsWithoutCents(lines, candidates);
  flagSubtotalsBeforeDiscounts(lines, candidates);
  lowerOrderSums(lines, candidates);
  if (auto it = candidates.find(FieldKey::iban); it != candidates.end()) lowerAlternativeAccounts(lines, it->second);
  if (auto it = candidates.find(FieldKey::totalAmount); it != candidates.end()) {
    dropBalancesOffReceipts(lines, it->second);
    flagBalancesAfterPayments(lines, it->second);
    dropPaymentsAndNetAmounts(lines, it->second);
    flagTotalsBeforeRounding(lines, it->second);
    lowerConvertedTotals(lines, it->second);
    if (it->second.empty()) candidates.erase(it);
  }
}

}  // namespace velbro::FieldJudgements
