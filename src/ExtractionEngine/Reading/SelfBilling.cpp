#include "ExtractionEngine/Reading/SelfBilling.h"

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Reading/LabelValues.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <utility>

namespace velbro::SelfBilling {
namespace {

// Recognition reads a "§" as "$" ("$ 14 Abs. 2 Satz 2 UStG"). "Bu belge
// alıcı tarafından ... düzenlenmiştir": the buyer issues it.
const Regex& selfBillingWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:self[\s-]*bill(?:ed|ing)|recipient[\s-]*created\s*tax\s*invoice|rcti|gutschriftsverfahren|gutschriftverfahren|provisionsabrechnung|abrechnungsgutschrift|abrechnung\s+per\s+gutschrift|gider\s+pusulası|müstahsil\s+makbuzu|alıcı\s+tarafından\s+(?:[^\n]{0,60}?\s)?düzenlen\p{L}*)(?![\p{L}])|[§$]\s*14[\s.,]*abs[\s.,]*2[\s.,]*satz[\s.,]*2)");
  return r;
}

// A supplier's label or heading at a column's start.
const Regex& supplierLabel() {
  static const Regex r = makeRegex(
      uR"(^\s*(?:supplier|lieferant|leistender|leistungserbringer|payee|zahlungsempfänger|satıcı(?:nın\s+adı\s+soyadı)?|(?:malı\s+satan\s*/\s*)?işi\s+yapan)(?:\s*name)?(?![\p{L}])\s*(:?)\s*)");
  return r;
}

// A marketplace or platform issuing in a seller's name and for its account:
// "im Namen und für Rechnung des Verkäufers", "on behalf of the seller",
// "Leistender Unternehmer ist der oben genannte Verkäufer", and the
// sentence after it, "Die Rechnung stellt … in dessen Namen aus", which
// still names the seller where recognition garbled the first ("Leistender
// Unternehrher", seed 6733740). A scan's
// recognition may misread, add or drop a mark ("Verkâufer", "Léistender",
// "saglayıcı"), join
// words with a hyphen or run a speck onto a word ("on behalf ofo our
// partner", seed 2982551) or put a mark on a plain vowel ("our pärtner",
// seed 2802347), read a speck between two words as a stop or a quote
// ("aracı.hizmet", seed 3260819; "im ‘Namen", seed 3613139) or part a word
// ("of th  e seller", seed 3613577) or run the word before onto them
// ("Limitedon behalf of", seed 5601651) or part a word at its join ("für
// Rech  nung", seed 6263602): the words take any letter in the place
// of their marked one or of an English role's vowel, and a hyphen, a stop
// or a quote between them. A mark read onto a plain letter ("on behâlf
// of", seed 6314063) is taken off before matching (issuedForSeller).
const Regex& forSellerWords() {
  static const Regex r = makeRegex(
      uR"((?:(?<![\p{L}])|(?=on[\s\-.,·'’‘`´\"“”„‚:;°*_|]+beh))(?:im[\s\-.,·'’‘`´\"“”„‚:;°*_|]+namen[\s\-.,·'’‘`´\"“”„‚:;°*_|]+und[\s\-.,·'’‘`´\"“”„‚:;°*_|]+f\p{L}{1,2}r[\s\-.,·'’‘`´\"“”„‚:;°*_|]+rech\s*nung|in[\s\-.,·'’‘`´\"“”„‚:;°*_|]+the[\s\-.,·'’‘`´\"“”„‚:;°*_|]+name[\s\-.,·'’‘`´\"“”„‚:;°*_|]+and[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:on[\s\-.,·'’‘`´\"“”„‚:;°*_|]+beha\p{L}f|for[\s\-.,·'’‘`´\"“”„‚:;°*_|]+the[\s\-.,·'’‘`´\"“”„‚:;°*_|]+account)[\s\-.,·'’‘`´\"“”„‚:;°*_|]+of|on[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:\p{L}{1,2}[\s\-.,·'’‘`´\"“”„‚:;°*_|]+)?beh\p{L}{2,3}[\s\-.,·'’‘`´\"“”„‚:;°*_|]+of(?:\p{L}?[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:t\s*h\s*e[\s\-.,·'’‘`´\"“”„‚:;°*_|]+|o\s*u\s*r[\s\-.,·'’‘`´\"“”„‚:;°*_|]+)?|t\s*h\s*e[\s\-.,·'’‘`´\"“”„‚:;°*_|]+|o\s*u\s*r[\s\-.,·'’‘`´\"“”„‚:;°*_|]+)(?:s\p{L}ll\p{L}r|m\p{L}rch\p{L}nt|v\p{L}nd\p{L}r|s\p{L}ppl\p{L}\p{L}r|r\p{L}t\p{L}\p{L}l\p{L}r|p\p{L}rtn\p{L}r)|l\p{L}istende[rn]?[\s\-.,·'’‘`´\"“”„‚:;°*_|]+unternehmer[\s\-.,·'’‘`´\"“”„‚:;°*_|]+ist[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:der|die)[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:\p{L}+[\s\-.,·'’‘`´\"“”„‚:;°*_|]+){0,2}(?:verk\p{L}ufer|h\p{L}ndler|anbieter)|vertragspartner[\s\-.,·'’‘`´\"“”„‚:;°*_|]+ist[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:der|die)[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:verk\p{L}ufer|h\p{L}ndler|anbieter)|in[\s\-.,·'’‘`´\"“”„‚:;°*_|]+dessen[\s\-.,·'’‘`´\"“”„‚:;°*_|]+namen[\s\-.,·'’‘`´\"“”„‚:;°*_|]+aus(?:gestellt)?|handelt[\s\-.,·'’‘`´\"“”„‚:;°*_|]+als[\s\-.,·'’‘`´\"“”„‚:;°*_|]+vermittler|acts?[\s\-.,·'’‘`´\"“”„‚:;°*_|]+as[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:a[\s\-.,·'’‘`´\"“”„‚:;°*_|]+|the[\s\-.,·'’‘`´\"“”„‚:;°*_|]+)?(?:commercial[\s\-.,·'’‘`´\"“”„‚:;°*_|]+)?agent|issues?[\s\-.,·'’‘`´\"“”„‚:;°*_|]+this[\s\-.,·'’‘`´\"“”„‚:;°*_|]+invoice[\s\-.,·'’‘`´\"“”„‚:;°*_|]+for[\s\-.,·'’‘`´\"“”„‚:;°*_|]+the[\s\-.,·'’‘`´\"“”„‚:;°*_|]+(?:seller|merchant)|satıcı[\s\-.,·'’‘`´\"“”„‚:;°*_|]+adına[\s\-.,·'’‘`´\"“”„‚:;°*_|]+ve[\s\-.,·'’‘`´\"“”„‚:;°*_|]+hesabına|adına[\s\-.,·'’‘`´\"“”„‚:;°*_|]+ve[\s\-.,·'’‘`´\"“”„‚:;°*_|]+hesabına|arac\p{L}[\s\-.,·'’‘`´\"“”„‚:;°*_|]+hizmet[\s\-.,·'’‘`´\"“”„‚:;°*_|]+sa\p{L}lay\p{L}c\p{L}\p{L}*)(?![\p{L}]))");
  return r;
}

// The sentence's long forms in a line's letters alone, marks taken off:
// recognition may part a word with a speck and a gap and run the next word
// on ("in the n.  ame and.on behalf of", seed 6401361), past what the
// words' pattern can take.
bool forSellerLetters(std::u16string_view text) {
  static constexpr std::u16string_view kPhrases[] = {u"inthenameandonbehalfof", u"inthenameandfortheaccountof",
                                                     u"imnamenundfurrechnung", u"adınavehesabına"};
  std::u16string letters;
  for (const char16_t c : withoutMarks(lowerCase(text))) {
    if (u_isalpha(c)) letters.push_back(c);
  }
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](std::u16string_view phrase) { return letters.find(phrase) != std::u16string::npos; });
}

// A seller's label or heading at a column's start.
const Regex& sellerLabel() {
  static const Regex r = makeRegex(
      uR"(^\s*(?:seller|sold(?:\s+and\s+shipped)?\s+by|merchant|verkäufer|verkauft(?:\s+und\s+versandt)?\s+von|händler|anbieter|satıcı(?:\s+firma)?|mağaza)(?:\s*name)?(?![\p{L}])\s*(:?)\s*)");
  return r;
}

// The words that name a number or an account as the supplier's on a paper
// addressed to it.
const Regex& suppliersWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:supplier'?s?|your|ihre?[mnrs]?|lieferant(?:en)?|leistende[nr]?|payee'?s?|satıcı(?:nın)?|hesabınız\p{L}*)(?![\p{L}]))");
  return r;
}

// The day the issuer pays: "Payment date: 13/06/2025", "überweisen wir am
// 15.04.2025", "We will pay £4,608.00 on 14/03/2025".
const Regex& paymentDayWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:payment\s*date|date\s*of\s*payment|zahlungs(?:datum|termin)|(?:überweisen|zahlen|bezahlen)\s+wir(?:\s+ihnen)?(?:\s+den\s+\p{L}+)?\s+am|ödeme\s*tarihi|(?:we\s+will\s+pay|will\s+be\s+paid|payment\s+(?:of\s+[^\n]{1,20}?\s+)?will\s+be\s+made)[^\n]{0,40}?\son)(?![\p{L}]))");
  return r;
}

// The name in a column: up to a comma or a middle dot, not an address.
std::optional<TextRange> nameIn(std::u16string_view text, std::size_t start, std::size_t end) {
  std::u16string_view part = text.substr(start, end - start);
  // A speck before the name under a seller's heading (seed 6314063,
  // "* Pennine Electrical Ltd") is none of it.
  part = RuleText::trimHorizontal(part);
  if (const std::optional<RegexMatch> m = RuleText::signsBeforeName().matchPrefix(part)) {
    part.remove_prefix(m->range().end());
  }
  const std::size_t cut = part.find_first_of(u",·|");
  if (cut != std::u16string_view::npos) part = part.substr(0, cut);
  const std::u16string_view name = RuleText::trimHorizontal(part);
  if (RuleText::letterCount(name) < 3 || RuleText::hasNumeric(name)) return std::nullopt;
  return TextRange{static_cast<std::size_t>(name.data() - text.data()), name.size()};
}

std::optional<std::size_t> lineAt(std::span<const Line> lines, const Candidate& c) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.sectionID() == c.sectionID && c.location >= l.location() && c.location <= l.location() + l.text().size()) {
      return i;
    }
  }
  return std::nullopt;
}

// An account named as the supplier's: its words stand before it on its
// line, or on a line above that ends with a colon ("... to your account:").
bool suppliersAccount(std::span<const Line> lines, std::size_t row, const Candidate& c) {
  const std::u16string_view text = lines[row].text();
  if (suppliersWords().contains(text.substr(0, std::min(text.size(), c.location - lines[row].location())))) return true;
  const Line* above = LineParts::previousNonEmpty(lines, row);
  return above && RuleText::trimHorizontal(above->text()).ends_with(u':') && suppliersWords().contains(above->text());
}

void giveWay(Candidate& c) {
  c.flags.insert(ReviewReason::contextMismatch);
  c.priority = 0;
}

// The tax IDs printed under the supplier's words ("Supplier ABN:", "Ihre
// USt-IdNr.:"), which the label scanner leaves to the customer.
std::vector<Candidate> suppliersTaxIDs(std::span<const Line> lines, DateOrder order) {
  std::vector<Candidate> found;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:") || !suppliersWords().contains(line.text())) continue;
    const LineScan scan(line);
    const std::u16string_view text = line.text();
    for (const std::vector<TextRange>& matches : scan.ruleMatches(FieldKey::taxID)) {
      for (const TextRange& m : matches) {
        const std::size_t from = scan.columnStart(m.location);
        if (!suppliersWords().contains(text.substr(from, m.location - from))) continue;
        const LabelScanner::LabelHit hit{FieldKey::taxID, 3, std::u16string(text.substr(m.location, m.length)),
                                         scan.positionAtOrAfter(m.end()), &line};
        std::optional<Candidate> c = LabelValues::valueAt(hit, scan, hit.labelEnd, 0, order);
        if (!c) continue;
        c->label = toUtf8(text.substr(from, m.end() - from));
        if (std::none_of(found.begin(), found.end(),
                         [&](const Candidate& f) { return f.sectionID == c->sectionID && f.location == c->location; })) {
          found.push_back(std::move(*c));
        }
      }
    }
  }
  return found;
}


void judgeAccounts(std::span<const Line> lines, std::vector<Candidate>& accounts) {
  for (Candidate& c : accounts) {
    const std::optional<std::size_t> row = lineAt(lines, c);
    if (row && suppliersAccount(lines, *row, c)) {
      c.priority = 3;
    } else {
      giveWay(c);
    }
  }
}

// The day the issuer pays is the due date; read as an issue date ("Payment
// date" holds a bare "date") it is none.
void readPaymentDay(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields,
                    CandidateTable& candidates) {
  std::vector<Candidate> days;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    const std::optional<RegexMatch> words = paymentDayWords().search(line.text());
    if (!words) continue;
    const LineScan scan(line);
    for (const DateParser::Match& d : scan.dates(order)) {
      if (d.range.location < words->range().end()) continue;
      Candidate c = RuleText::candidateAt(FieldKey::dueDate, line, d.range, toUtf8(d.text), d.date.iso(), 3);
      if (d.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
      c.label = toUtf8(words->str(line.text()));
      days.push_back(std::move(c));
      break;
    }
  }
  if (days.empty()) return;
  if (auto it = candidates.find(FieldKey::issueDate); it != candidates.end()) {
    for (Candidate& c : it->second) {
      if (std::any_of(days.begin(), days.end(),
                      [&](const Candidate& d) { return d.sectionID == c.sectionID && d.location == c.location; })) {
        giveWay(c);
      }
    }
  }
  if (!fields.contains(FieldKey::dueDate)) return;
  std::vector<Candidate>& due = candidates[FieldKey::dueDate];
  due.insert(due.end(), std::make_move_iterator(days.begin()), std::make_move_iterator(days.end()));
}

}  // namespace

// A title may stand over two lines beside another block ("Müstahsil" over
// "Makbuzu" beside the buyer's name, seed 3702766): the first and the last
// columns of two lines are read together too.
bool selfBilled(std::span<const Line> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (selfBillingWords().contains(lines[i].text())) return true;
    if (i + 1 == lines.size() || lines[i + 1].sectionID() != lines[i].sectionID()) continue;
    const std::vector<std::u16string_view> upper = RuleText::columns(lines[i].text());
    const std::vector<std::u16string_view> lower = RuleText::columns(lines[i + 1].text());
    if (upper.empty() || lower.empty()) continue;
    for (const auto& [a, b] : {std::pair{upper.front(), lower.front()}, std::pair{upper.back(), lower.back()}}) {
      std::u16string joined(RuleText::trimHorizontal(a));
      joined += u' ';
      joined += RuleText::trimHorizontal(b);
      if (selfBillingWords().contains(joined)) return true;
    }
  }
  return false;
}

namespace {

// A column that stands under another block's heading: the last column of
// a line whose line above ends in a heading ("... Leipzig    Lieferung an:").
// The engine's text keeps columns apart, not aligned, so the ends are
// compared, not the positions.
bool underOtherHeading(std::span<const Line> lines, std::size_t row, std::u16string_view column,
                       std::u16string_view text) {
  const Line* above = LineParts::previousNonEmpty(lines, row);
  if (!above || above->sectionID() != lines[row].sectionID()) return false;
  const std::vector<std::u16string_view> own = RuleText::columns(text);
  const std::vector<std::u16string_view> upper = RuleText::columns(above->text());
  return own.size() > 1 && upper.size() > 1 && own.back().data() == column.data() &&
         RuleText::trimHorizontal(upper.back()).ends_with(u':');
}

// A header grid's label cell beside the heading ("Supplier:   Bill No
// F-2025-47372", seed 4201745): a field's label opens it, or it is a
// short label of the customer's reference ("Ihr Zeichen   Anna Becker",
// seed 4659691), and no name.
bool fieldLabelCell(std::u16string_view cell) {
  constexpr std::size_t kLabelWords = 3;
  for (const auto& [field, rules] : Vocabulary::positive()) {
    for (const LabelRule& rule : rules) {
      if (rule.regex.matchPrefix(cell)) return true;
    }
  }
  const std::u16string_view words = RuleText::trimHorizontal(cell);
  return std::count(words.begin(), words.end(), u' ') < static_cast<std::ptrdiff_t>(kLabelWords) &&
         Vocabulary::negative().at(FieldKey::documentNumber).contains(words);
}

// The name after a label on its line or in the column beside it, or below
// it as a heading; with the line the label stands on.
std::optional<std::pair<Candidate, std::size_t>> nameUnder(std::span<const Line> lines, const Regex& labels) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.sectionID().starts_with("header:")) continue;
    const std::u16string_view text = line.text();
    const std::vector<std::u16string_view> columns = RuleText::columns(text);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::u16string_view column = columns[k];
      const std::optional<RegexMatch> label = labels.matchPrefix(column);
      if (!label) continue;
      const std::size_t start = static_cast<std::size_t>(column.data() - text.data());
      const std::size_t end = start + column.size();
      const bool colon = label->matched(1) && label->groups[1]->length > 0;
      std::optional<TextRange> name;
      const Line* from = &line;
      if (label->range().end() < column.size()) {
        // "Leistender: Handelsvertretung Michael Berger, Warendorfer Straße 212"
        if (!colon) continue;
        name = nameIn(text, start + label->range().end(), end);
      } else if (colon && k + 1 < columns.size() && !underOtherHeading(lines, i, columns[k + 1], text) &&
                 !fieldLabelCell(columns[k + 1])) {
        // "Leistender:      Handelsvertretung Michael Berger, ..."
        const std::size_t next = static_cast<std::size_t>(columns[k + 1].data() - text.data());
        name = nameIn(text, next, next + columns[k + 1].size());
      } else if (const Line* below = LineParts::nextNonEmpty(lines, i, line)) {
        // A heading: the name is the line below in its column.
        const std::u16string_view under = below->text();
        for (std::u16string_view cell : RuleText::columns(under)) {
          const std::size_t at = static_cast<std::size_t>(cell.data() - under.data());
          if (at + 4 < start || at > start + 4) continue;
          name = nameIn(under, at, at + cell.size());
          from = below;
          break;
        }
      }
      if (!name) continue;
      const std::string raw = toUtf8(std::u16string_view(from->text()).substr(name->location, name->length));
      Candidate c = RuleText::candidateAt(FieldKey::vendorName, *from, *name, raw, raw, 2);
      c.label = toUtf8(RuleText::trimHorizontal(column.substr(0, label->range().end())));
      return std::pair{std::move(c), i};
    }
  }
  return std::nullopt;
}

// A seller's or supplier's block: its label's line and those below it up to
// a blank line.
constexpr std::size_t kSellerBlockLines = 5;

bool inSellerBlock(std::span<const Line> lines, std::optional<std::size_t> block, const Candidate& c) {
  const std::optional<std::size_t> row = lineAt(lines, c);
  if (!block || !row || *row < *block || *row >= *block + kSellerBlockLines) return false;
  for (std::size_t k = *block; k < *row; ++k) {
    if (lines[k].sectionID() != lines[*row].sectionID() || RuleText::isBlank(lines[k].text())) return false;
  }
  return true;
}

// On a paper issued for a seller, the seller's numbers are those of its
// block; the issuer's (its footer, its bank) give way.
void judgeSellerNumbers(std::span<const Line> lines, CandidateTable& candidates) {
  const auto seller = nameUnder(lines, sellerLabel());
  const std::optional<std::size_t> block = seller ? std::optional(seller->second) : std::nullopt;
  for (const FieldKey field : {FieldKey::taxID, FieldKey::iban}) {
    auto it = candidates.find(field);
    if (it == candidates.end()) continue;
    for (Candidate& c : it->second) {
      if (!inSellerBlock(lines, block, c)) giveWay(c);
    }
  }
}

// A tax ID is the supplier's under the supplier's words or in the block
// under its label ("İşi Yapan:" ... "Vergi Kimlik No: ...", seed 3702766).
void judgeTaxIDs(std::span<const Line> lines, DateOrder order, std::vector<Candidate>& ids) {
  std::vector<Candidate> own = suppliersTaxIDs(lines, order);
  const auto supplier = nameUnder(lines, supplierLabel());
  const std::optional<std::size_t> block = supplier ? std::optional(supplier->second) : std::nullopt;
  for (Candidate& c : ids) {
    auto same = std::find_if(own.begin(), own.end(), [&](const Candidate& o) {
      return o.sectionID == c.sectionID && o.location == c.location;
    });
    if (same != own.end()) {
      c.priority = 3;
      own.erase(same);
    } else if (inSellerBlock(lines, block, c)) {
      c.priority = 3;
    } else {
      giveWay(c);
    }
  }
  ids.insert(ids.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
}

}  // namespace

std::optional<Candidate> supplierName(std::span<const Line> lines) {
  auto found = nameUnder(lines, supplierLabel());
  return found ? std::optional(std::move(found->first)) : std::nullopt;
}

bool issuedForSeller(std::span<const Line> lines) {
  return std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    if (l.sectionID().starts_with("header:")) return false;
    const std::u16string& text = l.text();
    return forSellerWords().contains(text) ||
           (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; }) &&
            forSellerWords().contains(withoutMarks(text))) ||
           forSellerLetters(text);
  });
}

std::optional<Candidate> sellerName(std::span<const Line> lines) {
  auto found = nameUnder(lines, sellerLabel());
  return found ? std::optional(std::move(found->first)) : std::nullopt;
}

void judge(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields, CandidateTable& candidates) {
  if (!selfBilled(lines)) {
    if (issuedForSeller(lines)) judgeSellerNumbers(lines, candidates);
    return;
  }
  if (fields.contains(FieldKey::taxID)) judgeTaxIDs(lines, order, candidates[FieldKey::taxID]);
  if (auto it = candidates.find(FieldKey::iban); it != candidates.end()) judgeAccounts(lines, it->second);
  readPaymentDay(lines, order, fields, candidates);
  std::erase_if(candidates, [](const auto& entry) { return entry.second.empty(); });
}

}  // namespace velbro::SelfBilling
