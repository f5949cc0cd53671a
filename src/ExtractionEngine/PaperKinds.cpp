#include "ExtractionEngine/PaperKinds.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "ExtractionEngine/Reading/EarlierMessages.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Dates.h"

namespace velbro::Witnesses {

namespace {

// A title is short: a few words, perhaps with its number.
constexpr std::size_t kTitleLetters = 30;

// A mailbox names no paper: "invoices@…" above a payment advice is its
// sender's address, not its title.
std::u16string withoutMailboxes(std::u16string_view text) {
  std::u16string out(text);
  for (std::size_t at = out.find(u'@'); at != std::u16string::npos; at = out.find(u'@', at)) {
    std::size_t from = at, to = at;
    while (from > 0 && !u_isspace(out[from - 1])) --from;
    while (to < out.size() && !u_isspace(out[to])) ++to;
    out.erase(from, to - from);
    at = from;
  }
  return out;
}

// Also as recognition reads them without their marks ("Odeme Bildirimi",
// seed 7014504).
const Regex& restatingWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:reminder|mahnung|zahlungserinnerung|hat[ıi]rlatma|statement|kontoauszug|konto[üu]bersicht|salden\p{L}*|saldo(?:best[äa]tigung|mitteilung)|offene[\s-]*posten[\s-]*liste|balance\s*confirmation|cari\s*hesap\s*ekstre|ekstre|mutabakat|remittance|payment\s*advice|zahlungsavis|zahlungsank[üu]ndigung|(?:[öo]deme|havale)\s*bildirimi|avis))");
  return r;
}

// A Turkish e-invoice's printout is titled as an invoice whatever its kind
// ("e-Arşiv Fatura") and names the kind in a field of its own ("Fatura
// Tipi: IADE", or the label over its value in a header grid): a return
// credits the invoice it returns, whose number and date it may print
// beside its own under an invoice's words (seed 6556564).
bool typedAsReturn(std::span<const Line> lines) {
  static const Regex typeLabel = makeRegex(uR"((?<![\p{L}])fatura\s*(?:tipi|türü)(?![\p{L}]))");
  static const Regex returned = makeRegex(uR"(iade)");
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const Line& line = lines[row];
    if (line.sectionID().starts_with("header:") || !typeLabel.contains(line.text())) continue;
    const std::vector<std::u16string_view> cells = RuleText::columns(line.text());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::optional<RegexMatch> label = typeLabel.search(cells[k]);
      if (!label) continue;
      std::u16string_view rest = cells[k].substr(label->range().end());
      rest = RuleText::trimHorizontal(rest.substr(std::min(rest.find_first_not_of(u" :"), rest.size())));
      if (!rest.empty()) {
        if (returned.matchesWhole(rest)) return true;
        continue;
      }
      if (k + 1 < cells.size() && returned.matchesWhole(cells[k + 1])) return true;
      // The label over its value in a grid's row below.
      const Line* below = LineParts::nextNonEmpty(lines, row, line);
      if (!below) continue;
      const std::vector<std::u16string_view> values = RuleText::columns(below->text());
      if (values.size() == cells.size() && returned.matchesWhole(values[k])) return true;
    }
  }
  return false;
}

}  // namespace

bool restatesPapers(std::u16string_view text) { return restatingWords().contains(withoutMailboxes(text)); }

std::optional<PaperKind> paperKindOf(std::u16string_view original) {
  const std::u16string unmailed = withoutMailboxes(original);
  const std::u16string_view text = unmailed;
  const Regex& restating = restatingWords();
  static const Regex announcing = makeRegex(
      uR"((?<![\p{L}])(?:delivery\s*note|d[ei]spatch\s*note|packing\s*(?:list|slip)|lieferschein|irsaliye|quotation|quote|angebot|kostenvoranschlag|teklif))");
  // A correction of an invoice ("Rechnungskorrektur") credits it. A
  // scanned "İade Faturası" may lose the İ's dot and read "lade".
  static const Regex credit = makeRegex(
      uR"((?<![\p{L}])(?:credit|gutschrift|iade|lade(?=\s*fatura)|storno)|korrektur|berichtigung)");
  static const Regex order =
      makeRegex(uR"((?<![\p{L}])(?:order|auftrag|bestell|sipariş|ab(?=[\s.-]*nr))|auftragsbestätigung)");
  static const Regex receipt =
      makeRegex(uR"((?<![\p{L}])(?:receipt|quittung|kassenbon|kassenbeleg|bon(?![\p{L}])|fiş|makbuz))");
  // "Bill" names one, "billing@…" and "Billing address" none.
  static const Regex invoice =
      makeRegex(uR"((?<![\p{L}])(?:invoice|inv(?![\p{L}])|rechnung|fatura|bill(?![\p{L}])))");
  // An invoice for an order ("Sipariş Faturası", "Rechnung zur Bestellung")
  // is an invoice.
  // Such a paper says so first ("Payment Reminder", "1. Mahnung", "Cari
  // Hesap Ekstresi"), not in passing ("Free quotes on request").
  auto heads = [&](const Regex& r) {
    const std::optional<RegexMatch> m = r.search(text);
    if (!m) return false;
    const std::u16string_view before = text.substr(0, m->range().location);
    return std::count(before.begin(), before.end(), u' ') <= 1 && std::count(text.begin(), text.end(), u' ') <= 4;
  };
  if (credit.contains(text)) return PaperKind::credit;
  // A reminder of an invoice is a reminder; an invoice that is also the
  // delivery note is an invoice.
  if (heads(restating)) return PaperKind::other;
  if (invoice.contains(text)) return PaperKind::invoice;
  if (order.contains(text)) return PaperKind::order;
  if (receipt.contains(text)) return PaperKind::receipt;
  if (heads(announcing)) return PaperKind::other;
  return std::nullopt;
}

std::optional<std::size_t> sellerAfterTitle(std::u16string_view text) {
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (!RuleText::isHorizontalSpace(text[at - 1]) || RuleText::isHorizontalSpace(text[at])) continue;
    if (!Vocabulary::sellerLabel().matchPrefix(text.substr(at))) continue;
    const std::u16string_view title = RuleText::trimHorizontal(text.substr(0, at));
    if (RuleText::letterCount(title) > kTitleLetters || RuleText::hasNumeric(title) ||
        title.find(u':') != title.npos || !paperKindOf(title)) {
      return std::nullopt;
    }
    return at;
  }
  return std::nullopt;
}

std::optional<PaperKind> titleKind(std::span<const Line> lines, bool firstOnly) {
  constexpr std::size_t kTopLines = 15;
  if (typedAsReturn(lines)) return PaperKind::credit;
  // A title alone on its line outweighs a label cell beside its value
  // ("Sipariş Tarihi   20/01/2023" under the title "Fatura"), and a cell
  // without figures one with them ("Auftragsnr. 4500052062" beside the
  // title "Rechnung").
  struct Found {
    std::optional<PaperKind> kind;
    bool conflict = false;
    void add(PaperKind k) {
      conflict = conflict || (kind && *kind != k);
      kind = k;
    }
  } any, plain, alone;
  std::string_view section;
  std::size_t seen = 0;
  // A forwarded paper's top is below the forwarder's note, whose signature
  // may fill more lines than a top holds (seed 6661819: a reminder forwarded
  // under ten lines of it read untitled, and the overdue invoice's number
  // it lists, in the subject too, was verified as its own).
  const std::vector<bool> note = EarlierMessages::forwarderNote(lines);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const Line& line = lines[row];
    if (line.sectionID() != section) {
      section = line.sectionID();
      seen = 0;
    }
    // A message's subject speaks of orders, deliveries and payments as much
    // as of the paper it carries.
    if (RuleText::isBlank(line.text()) || line.sectionID().starts_with("header:") || note[row] ||
        seen++ >= kTopLines)
      continue;
    // A title is short: a column of a few words, perhaps with its number;
    // a label with its value after a colon is none.
    const std::vector<std::u16string_view> cells = RuleText::columns(line.text());
    // A header grid's row of labels over its row of values names numbers,
    // no title ("Kd.-Nr.   Lieferschein-Nr.   Ihre Referenz"); a row of
    // labels with their values ("Sold To   Invoice No.   RL-20931") is none.
    if (cells.size() >= 3 && !RuleText::hasNumeric(line.text())) {
      const Line* below = LineParts::nextNonEmpty(lines, row, line);
      if (below && below->sectionID() == line.sectionID() && RuleText::hasNumeric(below->text()) &&
          RuleText::columns(below->text()).size() == cells.size()) {
        continue;
      }
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
      std::u16string_view cell = cells[k];
      // A title set close beside the letterhead's name shares its cell
      // ("… LTD. ŞTİ. ÖDEME HATIRLATMASI").
      if (RuleText::letterCount(cell) > kTitleLetters) {
        const std::optional<RegexMatch> glued = RuleText::documentTypeCut().search(cell);
        if (!glued || glued->range().end() != cell.size()) continue;
        cell = RuleText::trimHorizontal(cell.substr(glued->range().location));
      }
      if (const std::optional<std::size_t> seller = sellerAfterTitle(cell)) {
        cell = RuleText::trimHorizontal(cell.substr(0, *seller));
      }
      if (cell.find(u':') != cell.npos) continue;
      // A date's label ("Order Date 2 August 2025", or alone over its date
      // in a header grid, seed 4857395) is no title, nor the customer's own
      // paper ("Your Order No ORD-46403", seed 4105182).
      static const Regex dateWord = makeRegex(uR"((?<![\p{L}])(?:date|dated|\p{L}*datum|\p{L}*tarih\p{L}*)(?![\p{L}]))");
      static const Regex customersWord = makeRegex(uR"((?<![\p{L}])(?:your|ihre?[mnrs]?)(?![\p{L}]))");
      if (dateWord.contains(cell)) continue;
      if (customersWord.contains(cell)) continue;
      // Nor is a cell quoting another paper ("İlgili Fatura Tutarı",
      // "Related invoice"), or a number's label with its value in the next
      // cell ("Fatura No   2025/88757"): it names that number's paper (seed
      // 5281055: on an "İade Faturası" whose title shared the letterhead's
      // cell, the credited invoice's number fitted such a "title").
      static const Regex quotingWord =
          makeRegex(uR"((?<![\p{L}])(?:)" + std::u16string(Vocabulary::quotingWords()) + uR"()(?![\p{L}]))");
      static const Regex numberWord =
          makeRegex(uR"((?:(?<![\p{L}])(?:no|nr|number|nummer|numarası)\.?|#)\s*$)");
      if (quotingWord.contains(cell)) continue;
      if (numberWord.contains(cell) && k + 1 < cells.size() && RuleText::hasNumeric(cells[k + 1])) continue;
      const std::optional<PaperKind> kind = paperKindOf(cell);
      if (!kind) continue;
      // An order's reference ("Order Ref ORD-35187") is the buyer's order
      // quoted on the paper, as its "Your Order No" is (seed 5342387: a tax
      // invoice whose title shared its line with "From:" became an order,
      // its order date its own).
      // Nor is the buyer's purchase order quoted with its number ("Purchase
      // Order ORD-65161" in a tax invoice's grid, seed 6003121: the paper
      // became an order, its order date its own).
      static const Regex referenceWord =
          makeRegex(uR"((?<![\p{L}])(?:ref|reference)(?![\p{L}])|referenz|referans)");
      static const Regex purchaseWord = makeRegex(uR"((?<![\p{L}])purchase\s*order(?![\p{L}]))");
      if (kind == PaperKind::order &&
          (referenceWord.contains(cell) || (purchaseWord.contains(cell) && RuleText::hasNumeric(cell)))) {
        continue;
      }
      if (firstOnly) return kind;
      any.add(*kind);
      if (!RuleText::hasNumeric(cell)) plain.add(*kind);
      // A label run together with its date ("Datum der Rechnung 07.12.2025")
      // is no title alone on its line (seed 2753102).
      if (cells.size() == 1 && !DateParser::parse(cell, DateOrder::unknown)) alone.add(*kind);
    }
  }
  for (const Found* f : {&alone, &plain, &any}) {
    if (f->kind) return f->conflict ? std::nullopt : f->kind;
  }
  return std::nullopt;
}

}  // namespace velbro::Witnesses
