#include "ExtractionEngine/Reading/UnlabelledValues.h"

#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Reading/CustomerNumbers.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Identifiers.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace velbro::UnlabelledValues {
namespace {

// The fallback looks for the issue date this far into the body.
constexpr std::size_t kFallbackLines = 8;

// A till prints the moment of the sale: the date with the time of day
// after it and nothing else ("20/12/2023  14:16"), alone on its line or
// after the receipt's number ("Quittung Nr. 071745  3.10.2023 15:37"). On a
// receipt (titled so, or paid at a till: a tender line with its amount)
// that date is the paper's own, not a guess. Words that are no receipt's
// ("Printed", "Order 4711") leave it a guess.
// On a scan, specks that recognition reads as stops, colons or quotes
// stand between the two ("29.08.2023  :  20:01"), after the number before
// them ("NO 69492 :  24/03/2024 10:38") and in the time ("19: 13").
bool tillMoment(std::span<const Line> lines, const Line& line, const DateParser::Match& date) {
  static const Regex timeOfDay = makeRegex(uR"(^\s+(?:[01]?\d|2[0-3]):[0-5]\d(?::[0-5]\d)?\s*$)");
  static const Regex scannedTime = makeRegex(
      uR"(^[\s.:,;'"“”‘’„°_|]*\s(?:[01]?\d|2[0-3]):\s?[0-5]\d(?::[0-5]\d)?[\s.:,;'"“”‘’„°_|]*$)");
  static const Regex specks = makeRegex(uR"([\s.:,;'"“”‘’„°_|]+$)");
  static const Regex number = makeRegex(uR"(\d\s*$)");
  const std::u16string_view text = line.text();
  const bool scanned = line.origin() == TextOrigin::ocr;
  if (!(scanned ? scannedTime : timeOfDay).contains(text.substr(date.range.end()))) return false;
  std::u16string_view before = RuleText::trimHorizontal(text.substr(0, date.range.location));
  if (scanned) {
    if (std::optional<RegexMatch> m = specks.search(before)) before = before.substr(0, m->range().location);
  }
  const std::optional<Witnesses::PaperKind> named = Witnesses::paperKindOf(before);
  if (named) return named == Witnesses::PaperKind::receipt;
  if (!before.empty() && !number.contains(before)) return false;
  if (Witnesses::titleKind(lines) == Witnesses::PaperKind::receipt) return true;
  return std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return Vocabulary::tillTender().contains(l.text()) && !LineScan(l).amounts().empty();
  });
}

// A receipt dates itself by the payment it acknowledges ("Paid December 3,
// 2026", "Payment date: 03/12/2026", "Date paid"), the words alone before
// the date and nothing after it. An invoice's payment date is another than
// its own, and so is one on a paper whose titles disagree.
bool receiptPaid(std::span<const Line> lines, const Line& line, const DateParser::Match& date) {
  const std::u16string_view text = line.text();
  if (!RuleText::trimHorizontal(text.substr(date.range.end())).empty()) return false;
  const std::u16string_view before = RuleText::trimHorizontal(text.substr(0, date.range.location));
  return Vocabulary::paymentDateWords().matchesWhole(before) &&
         Witnesses::titleKind(lines) == Witnesses::PaperKind::receipt;
}

// The only date near the top of the body, when there is exactly one; below
// a message's covering note that prints none, near the top of the paper it
// attaches or renders as its other body.
std::optional<Candidate> issueDateFallback(std::span<const Line> lines, DateOrder order) {
  auto body = std::find_if(lines.begin(), lines.end(),
                           [](const Line& l) { return !l.sectionID().starts_with("header:"); });
  std::vector<std::pair<const Line*, DateParser::Match>> dates;
  while (body != lines.end()) {
    std::size_t taken = 0;
    for (auto it = body; it != lines.end() && taken < kFallbackLines; ++it) {
      if (it->sectionID() != body->sectionID() || RuleText::isBlank(it->text())) continue;
      ++taken;
      for (auto& d : DateParser::findAll(it->text(), order)) dates.emplace_back(&*it, std::move(d));
    }
    if (!dates.empty() || body->sectionID().starts_with("attachment:")) break;
    // The paper may come as the message's other rendering (a till pasted
    // as the HTML body) rather than as an attachment.
    const std::string note = body->sectionID();
    body = std::find_if(body, lines.end(), [&](const Line& l) {
      return l.sectionID().starts_with("attachment:") || (l.sectionID().starts_with("body:") && l.sectionID() != note);
    });
  }
  if (dates.empty()) return std::nullopt;
  const std::string iso = dates.front().second.date.iso();
  if (std::any_of(dates.begin(), dates.end(), [&](const auto& d) { return d.second.date.iso() != iso; })) {
    return std::nullopt;
  }
  const auto& [line, first] = dates.front();
  Candidate c = RuleText::candidateAt(FieldKey::issueDate, *line, first.range, toUtf8(first.text), iso, 0);
  if (!tillMoment(lines, *line, first) && !receiptPaid(lines, *line, first)) c.flags.insert(ReviewReason::contextMismatch);
  if (first.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
  return c;
}

// A date read in a part of its line, as the issue date.
Candidate dateIn(const Line& line, std::u16string_view part, const DateParser::Match& d, int priority) {
  const auto at = static_cast<std::size_t>(part.data() - line.text().data()) + d.range.location;
  Candidate c = RuleText::candidateAt(FieldKey::issueDate, line, TextRange{at, d.range.length}, toUtf8(d.text),
                                      d.date.iso(), priority);
  if (d.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
  return c;
}

// A letter's own date line in the upper part of its first page: the date
// after its town ("Lübeck, 14. März 2025"), or alone as the last of two
// columns beside the customer's address ("Rio Grande Veterinary Hospital
// March 31st, 2025"), with no label on it or over it. It is the document's date, above any date that only a weak label
// names.
constexpr std::size_t kLetterDateLines = 15;
constexpr int kLetterDatePriority = 2;

// A line whose last column is a date and nothing else beside words: a row
// of a header's grid of dates ("Auftragsdatum  2023-04-30") or a letter's
// date beside the address.
bool endsInDate(const Line& line, DateOrder order) {
  const std::vector<std::u16string_view> columns = RuleText::columns(line.text());
  if (columns.size() != 2 || RuleText::letterCount(columns.front()) == 0) return false;
  const std::vector<DateParser::Match> dates = DateParser::findAll(columns.back(), order);
  return dates.size() == 1 && dates.front().range.location == 0 &&
         RuleText::trimHorizontal(columns.back().substr(dates.front().range.end())).empty();
}

// A row of words and the value they name ("Referenz  T-8471"): a grid's row
// between its dates ("Bindefrist" below "Auftragsdatum" and other rows).
bool gridRow(const Line& line) {
  const std::vector<std::u16string_view> columns = RuleText::columns(line.text());
  return columns.size() == 2 && RuleText::letterCount(columns.front()) > 0 &&
         std::any_of(columns.back().begin(), columns.back().end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

std::optional<Candidate> letterDate(std::span<const Line> lines, DateOrder order) {
  static const Regex town = makeRegex(uR"(^\p{L}[\p{L}\s.'-]{1,30},\s*$)");
  auto body = std::find_if(lines.begin(), lines.end(),
                           [](const Line& l) { return !l.sectionID().starts_with("header:"); });
  if (body == lines.end()) return std::nullopt;
  std::size_t taken = 0;
  const Line* above = nullptr;
  bool gridDateAbove = false;  // a date ends a row of the header's grid right above
  for (auto it = body; it != lines.end() && taken < kLetterDateLines; ++it) {
    if (it->sectionID() != body->sectionID()) break;
    if (RuleText::isBlank(it->text())) continue;
    ++taken;
    const Line& line = *it;
    const Line* over = above;
    above = &line;
    const bool belowGridDate = gridDateAbove;
    gridDateAbove = endsInDate(line, order) || (gridDateAbove && gridRow(line));
    const std::u16string_view text = line.text();
    const std::vector<std::u16string_view> columns = RuleText::columns(text);
    if (columns.empty() || columns.size() > 2) continue;
    const std::u16string_view cell = columns.back();
    const std::vector<DateParser::Match> dates = DateParser::findAll(cell, order);
    if (dates.size() != 1) continue;
    const DateParser::Match& d = dates.front();
    const std::u16string_view before = cell.substr(0, d.range.location);
    if (!RuleText::trimHorizontal(cell.substr(d.range.end())).empty()) continue;
    // A date alone on its line may be any date; the letter's has its town
    // before it or the address beside it.
    const bool besideText = columns.size() == 2 && RuleText::letterCount(columns.front()) > 0;
    // A small word before it dates what the line above names ("Bezug:
    // Rechnung 2026/43246" over "vom  28.1.26", seed 6126332): another paper's.
    static const Regex dating = makeRegex(uR"((?<![\p{L}])(?:)" + std::u16string(RuleText::kDatingWords) + uR"()$)");
    if (besideText && dating.contains(columns.front())) continue;
    if (RuleText::trimHorizontal(before).empty() ? !besideText : !town.matchesWhole(before)) continue;
    // A date below another in a column is a grid's, under its own words,
    // read or not ("Bindefrist" below "Auftragsdatum", perhaps with rows of
    // references between them): no letter's date.
    // The first of such a column may be the paper's own ("Belge Tarihi").
    if (besideText && RuleText::trimHorizontal(before).empty() && belowGridDate) continue;
    // A label of any words ("Geçerlilik Tarihi:") names the date as its own.
    if (text.substr(0, static_cast<std::size_t>(cell.data() - text.data())).find(u':') != std::u16string_view::npos) {
      continue;
    }
    if (LineScan(line).labelStarts().size() > 0) continue;
    if (over && !LineScan(*over).labelStarts().empty()) continue;
    return dateIn(line, cell, d, kLetterDatePriority);
  }
  return std::nullopt;
}

// The paper's title with its own number and date on one line ("Rechnung
// Nr. 47827 vom 2023-08-28", "Invoice 2024-118 dated 3 March 2024", "Fatura
// No: ABC2024000000118 Tarih: 12.03.2024"): the date is the paper's own, as
// sure as under its date's label. Only a title opens such a line: a paper
// quoted in running text or under a reference's word ("Bezug: Rechnung 4711
// vom 28.1.26", "gemäß Angebot Nr. … vom …", "your order … dated …") has
// other words first, and a title of another kind than the document's is a
// quoted paper's (an invoice named on its credit note).
constexpr int kTitleDatePriority = 3;

std::optional<Candidate> titleDate(std::span<const Line> lines, DateOrder order) {
  static const Regex titled = makeRegex(
      u"^(" + std::u16string(RuleText::kDocumentTypeWords) +
      uR"()(?:\s+(?:no|nr|number|nummer|numarası)\.?)?\s*[:#]?\s*(?:[\p{L}]{1,4}\s)?[\p{L}\d][\p{L}\d/_.-]*\d[\p{L}\d/_.-]*\s*,?\s+(?:(?:)" +
      std::u16string(RuleText::kDatingWords) + uR"()\s+|(?:date|datum|tarih|tarihi)\s*:\s*))");
  constexpr std::size_t kTopLines = 15;
  const std::optional<Witnesses::PaperKind> first = Witnesses::titleKind(lines, true);
  const std::optional<Witnesses::PaperKind> agreed = Witnesses::titleKind(lines);
  std::string_view section;
  std::size_t seen = 0;
  for (const Line& line : lines) {
    if (line.sectionID() != section) {
      section = line.sectionID();
      seen = 0;
    }
    if (RuleText::isBlank(line.text()) || line.sectionID().starts_with("header:") || seen++ >= kTopLines) continue;
    const std::u16string_view text = line.text();
    for (const std::u16string_view cell : RuleText::columns(text)) {
      const std::optional<RegexMatch> m = titled.matchPrefix(cell);
      if (!m) continue;
      const std::optional<Witnesses::PaperKind> kind = Witnesses::paperKindOf(m->view(cell, 1));
      if (kind != Witnesses::PaperKind::invoice && kind != Witnesses::PaperKind::credit &&
          kind != Witnesses::PaperKind::receipt) {
        continue;
      }
      // The document's titles, where it prints others, must all be this one's.
      if (first && agreed != kind) continue;
      const std::u16string_view rest = cell.substr(m->range().end());
      const std::vector<DateParser::Match> dates = DateParser::findAll(rest, order);
      if (dates.size() != 1 || dates.front().range.location != 0 ||
          !RuleText::trimHorizontal(rest.substr(dates.front().range.end())).empty()) {
        continue;
      }
      return dateIn(line, rest, dates.front(), kTitleDatePriority);
    }
  }
  return std::nullopt;
}

void addUnlabelledIBANs(std::span<const Line> lines, const CustomerNumbers& customer,
                        std::vector<Candidate>& ibans) {
  // A SEPA creditor identifier ("Gläubiger-ID: DE98ZZZ09999999999") looks
  // like an account and is none.
  static const Regex creditorID =
      makeRegex(uR"((?<![\p{L}])(?:gläubiger[\s-]*(?:id|identifikationsnummer)|creditor\s*id(?:entifier)?)(?![\p{L}]))");
  for (const Line& line : lines) {
    for (const auto& m : RuleText::ibans(line)) {
      if (!IBANValidator::isValid(m.text) &&
          creditorID.contains(std::u16string_view(line.text()).substr(0, m.range.location))) {
        continue;
      }
      const std::size_t location = line.location() + m.range.location;
      bool known = std::any_of(ibans.begin(), ibans.end(), [&](const Candidate& c) {
        return c.sectionID == line.sectionID() && c.location == location;
      });
      if (known) continue;
      Candidate c = RuleText::candidateAt(FieldKey::iban, line, TextRange{m.range.location, m.text.size()},
                                          toUtf8(m.text), IBANValidator::normalize(m.text), 2);
      if (!customer.debited(c)) ibans.push_back(std::move(c));
    }
  }
}

}  // namespace

void readIssueDate(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields,
                   CandidateTable& candidates) {
  if (!fields.contains(FieldKey::issueDate)) return;
  if (std::optional<Candidate> c = titleDate(lines, order)) {
    std::vector<Candidate>& dates = candidates[FieldKey::issueDate];
    // A weak word before it ("Tarih:") read it already: the title makes it sure.
    auto read = std::find_if(dates.begin(), dates.end(),
                             [&](const Candidate& d) { return d.sectionID == c->sectionID && d.location == c->location; });
    if (read == dates.end()) {
      dates.push_back(std::move(*c));
    } else {
      read->priority = std::max(read->priority, c->priority);
    }
  }
  if (std::optional<Candidate> c = letterDate(lines, order)) {
    std::vector<Candidate>& dates = candidates[FieldKey::issueDate];
    // Read already under a label: that reading stands.
    if (std::none_of(dates.begin(), dates.end(),
                     [&](const Candidate& d) { return d.sectionID == c->sectionID && d.location == c->location; })) {
      dates.push_back(std::move(*c));
    }
  }
  if (candidates.contains(FieldKey::issueDate)) return;
  if (std::optional<Candidate> c = issueDateFallback(lines, order)) {
    candidates[FieldKey::issueDate].push_back(std::move(*c));
  }
}

void readIBANs(std::span<const Line> lines, const CustomerNumbers& customer, const std::set<FieldKey>& fields,
               CandidateTable& candidates) {
  if (!fields.contains(FieldKey::iban)) return;
  std::vector<Candidate>& ibans = candidates[FieldKey::iban];
  addUnlabelledIBANs(lines, customer, ibans);
  if (ibans.empty()) candidates.erase(FieldKey::iban);
}

}  // namespace velbro::UnlabelledValues
