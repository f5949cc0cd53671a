#include "ExtractionEngine/Witnesses.h"

#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velbro::Witnesses {
namespace {

constexpr std::array<std::string_view, 7> kWitnessChecks = {
    CheckName::arithmetic,      CheckName::taxMatchesRate,     CheckName::rowAddsUp,   CheckName::termsMatchDates,
    CheckName::titleMatchesLabel, CheckName::confirmedElsewhere, CheckName::uncontested};

// Printed tax and its rate may part by rounding per line: two cents.
const Decimal kRateSlack = *Decimal::parse("0.02");

// A vendor name is looked for again outside the top lines of a page, where
// it was read: a header repeated on the next page repeats its reading too.
constexpr std::size_t kPageTopLines = 6;

// A payment-reference word stands this far before a document number.
constexpr std::size_t kReferenceReach = 40;

bool passedCheck(const FieldResult& r, std::string_view check) {
  return std::find(r.validation.passed.begin(), r.validation.passed.end(), check) != r.validation.passed.end();
}

void pass(FieldResult& r, std::string_view check) {
  if (!passedCheck(r, check)) r.validation.passed.emplace_back(check);
}

FieldResult* find(FieldResults& results, FieldKey key) {
  auto it = results.find(key);
  return it == results.end() ? nullptr : &it->second;
}

bool verifiedValue(const FieldResult* r) { return r && r->value && r->status == FieldStatus::verified; }

std::optional<Decimal> amountOf(const FieldResult* r) {
  if (!r || !r->value) return std::nullopt;
  std::optional<Decimal> d = Decimal::parse(*r->value);
  if (d) d = d->abs();
  return d;
}

// |a - b| <= slack
bool within(const Decimal& a, const Decimal& b, const Decimal& slack) {
  std::optional<Decimal> difference = Decimal::subtract(a, b);
  return difference && !(slack < difference->abs());
}

// A small number written in ASCII digits; none for anything else.
std::optional<int> smallNumber(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::chrono::sys_days> dayOf(const std::optional<std::string>& iso) {
  if (!iso || iso->size() != 10) return std::nullopt;
  const std::string_view text(*iso);
  const auto y = smallNumber(text.substr(0, 4)), m = smallNumber(text.substr(5, 2)), d = smallNumber(text.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                         std::chrono::day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

bool isAlnum(char16_t c) { return u_isalnum(c); }

// Where a token stands in a text as a whole, not inside a longer run of
// letters and digits.
std::vector<std::size_t> tokenPlaces(std::u16string_view text, std::u16string_view token) {
  std::vector<std::size_t> places;
  if (token.empty()) return places;
  for (std::size_t at = text.find(token); at != std::u16string_view::npos; at = text.find(token, at + 1)) {
    const bool before = at > 0 && isAlnum(text[at - 1]);
    const bool after = at + token.size() < text.size() && isAlnum(text[at + token.size()]);
    if (!before && !after) places.push_back(at);
  }
  return places;
}

std::string labelKey(const std::optional<std::string>& label) {
  return label ? ValueNormalizer::comparableText(*label) : std::string();
}

bool sharesPlace(const Candidate& c, const Evidence& e) {
  return c.sectionID == e.section &&
         TextRange{c.location, std::max<std::size_t>(c.length, 1)}.overlaps(
             TextRange{e.location, std::max<std::size_t>(e.length, 1)});
}

// Facts about the whole document, each gathered on first asking.
class Document {
 public:
  explicit Document(const Context& context) : context_(context) {
    const auto lines = context_.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto [entry, added] = rows_.try_emplace(lines[i].sectionID(), i, i + 1);
      if (!added) entry->second.second = i + 1;
    }
  }

  const Context& context() const { return context_; }

  // The line holding a place of a section.
  std::optional<std::size_t> lineAt(const std::string& section, std::size_t location) const {
    auto s = rows_.find(section);
    if (s == rows_.end()) return std::nullopt;
    const auto lines = context_.lines;
    const auto first = lines.begin() + static_cast<std::ptrdiff_t>(s->second.first);
    const auto last = lines.begin() + static_cast<std::ptrdiff_t>(s->second.second);
    auto after = std::upper_bound(first, last, location,
                                  [](std::size_t at, const Line& l) { return at < l.location(); });
    if (after == first) return std::nullopt;
    return static_cast<std::size_t>(after - lines.begin()) - 1;
  }

  std::optional<std::size_t> lineOf(const FieldResult& r) const {
    return r.evidence ? lineAt(r.evidence->section, r.evidence->location) : std::nullopt;
  }

  // Each line's text without what belongs to a customer.
  const std::vector<std::u16string>& outsideCustomers() {
    if (!outside_) {
      outside_.emplace();
      const std::u16string joined = RuleText::outsideCustomerBlocks(context_.lines);
      std::size_t start = 0;
      for (std::size_t i = 0; i < context_.lines.size(); ++i) {
        const std::size_t end = std::min(joined.find(u'\n', start), joined.size());
        outside_->emplace_back(joined.substr(start, end - start));
        start = end + 1;
      }
    }
    return *outside_;
  }

  // Lines among the first few with text of a page, where a vendor is read.
  const std::vector<bool>& pageTops() {
    if (!pageTops_) {
      pageTops_.emplace(context_.lines.size());
      std::string_view section;
      std::size_t seen = 0;
      for (std::size_t i = 0; i < context_.lines.size(); ++i) {
        const Line& line = context_.lines[i];
        if (line.sectionID() != section) {
          section = line.sectionID();
          seen = 0;
        }
        if (!line.page() || RuleText::isBlank(line.text())) continue;
        (*pageTops_)[i] = seen++ < kPageTopLines;
      }
    }
    return *pageTops_;
  }

  // A date of the document's own text (not of a message's headers) and the
  // words that name it.
  struct DatePlace {
    std::string iso;
    std::u16string label;
    const Line* line;
    std::size_t location;  // in the section's text
  };
  const std::vector<DatePlace>& datePlaces() {
    if (!dates_) {
      dates_.emplace();
      const auto lines = context_.lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].sectionID().starts_with("header:")) continue;
        const std::vector<DateParser::Match> found = DateParser::findAll(lines[i].text(), context_.dateOrder);
        for (std::size_t k = 0; k < found.size(); ++k) {
          dates_->push_back(DatePlace{found[k].date.iso(), dateLabel(i, found, k), &lines[i],
                                      lines[i].location() + found[k].range.location});
        }
      }
    }
    return *dates_;
  }
  const std::set<std::string>& validIBANs() {
    if (!ibans_) {
      ibans_.emplace();
      for (const Line& line : context_.lines) {
        for (const IBANValidator::Match& m : IBANValidator::findAll(line.text())) {
          std::string compact = IBANValidator::normalize(m.text);
          if (IBANValidator::isValid(compact)) ibans_->insert(std::move(compact));
        }
      }
    }
    return *ibans_;
  }

  // The tax IDs the text shows: every valid one, labelled or not, compact
  // or grouped, and whatever number follows a VAT or tax-number word, valid
  // or not ("VAT Reg No: 183 2903 60" is a party's number all the same).
  const std::set<std::string>& taxIDs() {
    static const Regex compact(uR"(([A-Z]{2,3}[ ]?[0-9A-Z]{8,12}|\d{10,11}))");
    static const Regex grouped(uR"((?<![A-Za-z0-9])((?:[A-Z]{2,3}[ \-]?)?\d(?:[ .\-/]?[0-9A-Z]){7,13})(?![A-Za-z0-9]))");
    static const Regex vatWord = makeRegex(
        uR"((?<![\p{L}])(?:vat|ust[\s.-]*id|uid|mwst[\s.-]*nr|tva|btw|iva|vkn|tckn|vergi\s*(?:kimlik\s*)?(?:no|numarası)|abn|gst|hst)(?![\p{L}]))");
    if (!taxIDs_) {
      taxIDs_.emplace();
      for (const Line& line : context_.lines) {
        const std::u16string_view text = line.text();
        const std::optional<RegexMatch> word = vatWord.search(text);
        // The number a VAT word names is the first one after it, near it.
        constexpr std::size_t kLabelReach = 25;
        std::optional<std::size_t> named;
        for (const Regex* r : {&compact, &grouped}) {
          r->forEach(text, [&](const RegexMatch& m) {
            const std::size_t at = m.range().location;
            if (word && at >= word->range().end() && at <= word->range().end() + kLabelReach &&
                (!named || at <= *named)) {
              named = at;
            }
            return true;
          });
        }
        for (const Regex* r : {&compact, &grouped}) {
          r->forEach(text, [&](const RegexMatch& m) {
            std::string id = TaxIDValidator::normalize(m.view(text));
            const bool labelled = named && m.range().location == *named && id.size() >= 8;
            if (labelled || TaxIDValidator::validate(id) == TaxIDValidator::Result::valid) {
              taxIDs_->insert(std::move(id));
            }
            return true;
          });
        }
      }
    }
    return *taxIDs_;
  }

  // Where the vendor prints its own numbers: a few lines below the vendor's
  // name with no customer's heading between (a page's text keeps no blank
  // lines between its blocks), the last lines of a page or a message body,
  // or a line that names the seller.
  bool inVendorsPlace(const FieldResult& r, const FieldResult* vendor) const {
    static const Regex sellerWords = makeRegex(
        uR"((?<![\p{L}])(?:seller|supplier|vendor|our|unsere?|verkäufer|lieferant|satıcı|tedarikçi)(?![\p{L}]))");
    constexpr std::size_t kFooterLines = 8;
    constexpr std::size_t kVendorBlockLines = 6;
    const std::optional<std::size_t> row = lineOf(r);
    if (!row) return false;
    const auto lines = context_.lines;
    if (sellerWords.contains(lines[*row].text())) return true;
    auto underName = [&](std::size_t name) {
      if (name > *row || *row - name > kVendorBlockLines) return false;
      if (lines[name].sectionID() != lines[*row].sectionID()) return false;
      for (std::size_t i = name + 1; i <= *row; ++i) {
        if (RuleText::isBlank(lines[i].text()) || RuleText::customerHeading(lines[i].text(), false)) return false;
      }
      return true;
    };
    if (vendor && vendor->evidence) {
      if (const std::optional<std::size_t> name = lineOf(*vendor); name && underName(*name)) return true;
    }
    std::size_t below = 0;
    for (std::size_t i = *row + 1; i < lines.size() && lines[i].sectionID() == lines[*row].sectionID(); ++i) {
      if (!RuleText::isBlank(lines[i].text())) ++below;
    }
    return below < kFooterLines;
  }

  // A line that names a tax beside an amount.
  bool taxLineWithAmount() const {
    return std::any_of(context_.lines.begin(), context_.lines.end(), [](const Line& line) {
      if (!Vocabulary::taxWord().contains(line.text())) return false;
      const auto amounts = AmountParser::findAll(line.text());
      return std::any_of(amounts.begin(), amounts.end(), [](const AmountParser::Match& a) { return a.looksMonetary; });
    });
  }

  // Days after the issue date that printed payment terms allow ("Net 30",
  // "zahlbar innerhalb 14 Tagen", "Vade: 30 gün", "due on receipt": 0). On
  // a line of early-payment terms only the net days count: the discount's
  // are the day a smaller amount is due.
  const std::set<int>& termDays() {
    static const Regex paymentWords = makeRegex(
        uR"(pay|zahl|ödeme|odeme|vade|terms|fällig|due|net|netto|bedingung|koşul|kosul)");
    static const Regex days = makeRegex(
        uR"((?<![\d.,])(\d{1,3})\s*(?:calendar\s*)?(?:days?|tage?n?|tg\.?|gün|gun)(?![\p{L}]))");
    static const Regex netDays = makeRegex(uR"((?<![\p{L}])(?:net|netto)\s*(\d{1,3})(?![\d.,%]))");
    static const Regex netWord = makeRegex(uR"((?<![\p{L}])(?:net|netto|rein|ohne\s*abzug)(?![\p{L}]))");
    static const Regex atOnce = makeRegex(
        uR"((?:due|payable)\s*(?:up)?on\s*receipt|upon\s*receipt|sofort|immediately|peşin)");
    if (!terms_) {
      terms_.emplace();
      for (const Line& line : context_.lines) {
        const std::u16string_view text = line.text();
        if (line.sectionID().starts_with("header:") || !paymentWords.contains(text)) continue;
        const bool early = Vocabulary::earlyPaymentLine().contains(text);
        auto add = [&](const RegexMatch& m) {
          if (const std::optional<int> n = smallNumber(toUtf8(m.str(text, 1)))) terms_->insert(*n);
          return true;
        };
        netDays.forEach(text, add);
        days.forEach(text, [&](const RegexMatch& m) {
          const TextRange r = m.range();
          constexpr std::size_t kNetReach = 12;
          const std::size_t from = r.location > kNetReach ? r.location - kNetReach : 0;
          if (!early || netWord.contains(text.substr(from, r.end() + kNetReach - from))) add(m);
          return true;
        });
        if (!early && atOnce.contains(text)) terms_->insert(0);
      }
    }
    return *terms_;
  }

 private:
  // The words before a date on its line, back to the previous date, in the
  // last column that holds letters; a column of values (a row of a header
  // table) takes its header from the row above when that has as many
  // columns.
  std::u16string dateLabel(std::size_t row, const std::vector<DateParser::Match>& dates, std::size_t k) const {
    const auto lines = context_.lines;
    const std::u16string_view text = lines[row].text();
    const std::size_t from = k > 0 ? dates[k - 1].range.end() : 0;
    std::u16string_view before = text.substr(0, dates[k].range.location);
    if (RuleText::letterCount(before.substr(from)) > 0) before = before.substr(from);
    // Words right after the date in its column speak of it too ("am
    // 27.12.2024 dankend erhalten").
    std::u16string_view after = text.substr(dates[k].range.end());
    after = after.substr(0, std::min(after.find(u"  "), k + 1 < dates.size()
                                                            ? dates[k + 1].range.location - dates[k].range.end()
                                                            : after.size()));
    const std::u16string trailing = RuleText::letterCount(after) > 0 ? u" " + std::u16string(after) : u"";
    const std::vector<std::u16string_view> cells = RuleText::columns(before);
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
      if (RuleText::letterCount(*cell) == 0) continue;
      if (!RuleText::hasNumeric(*cell) || RuleText::letterCount(*cell) > 3 * digitCount(*cell)) {
        return std::u16string(*cell) + trailing;
      }
      break;
    }
    if (!trailing.empty() && (before.empty() || text.substr(0, dates[k].range.location).ends_with(u"  "))) {
      return trailing;
    }
    for (std::size_t up = 1; up <= 2 && up <= row; ++up) {
      const Line& above = lines[row - up];
      if (above.sectionID() != lines[row].sectionID()) break;
      if (RuleText::isBlank(above.text())) continue;
      const std::vector<std::u16string_view> headers = RuleText::columns(above.text());
      const std::vector<std::u16string_view> values = RuleText::columns(text);
      if (headers.size() != values.size()) break;
      for (std::size_t c = 0; c < values.size(); ++c) {
        const auto start = static_cast<std::size_t>(values[c].data() - text.data());
        if (dates[k].range.location >= start && dates[k].range.location < start + values[c].size()) {
          return std::u16string(headers[c]);
        }
      }
      break;
    }
    return {};
  }

  static std::size_t digitCount(std::u16string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char16_t c) { return u_isdigit(c); }));
  }

  const Context& context_;
  std::map<std::string, std::pair<std::size_t, std::size_t>> rows_;
  std::optional<std::vector<std::u16string>> outside_;
  std::optional<std::vector<bool>> pageTops_;
  std::optional<std::vector<DatePlace>> dates_;
  std::optional<std::set<std::string>> ibans_;
  std::optional<std::set<std::string>> taxIDs_;
  std::optional<std::set<int>> terms_;
};

// Where a section's text comes from: a message's headers, its bodies (a
// plain and an HTML body render one text twice) or a document.
std::string_view sourceOf(std::string_view section) {
  if (section.starts_with("header:")) return "header";
  if (section.starts_with("body:")) return "body";
  return "document";
}

// Another reading of the field gives the same value under other words, or
// in another source: one label read twice in one source is one layout
// repeating itself, misreadings and all.
// textOnly: the value was recognised in a scan, where letters and digits
// that look alike are misread the same way wherever the font repeats them;
// only a reading of text that was not recognised confirms it.
bool anotherReading(FieldKey field, const FieldResult& r, const CandidateTable& table, bool textOnly) {
  auto it = table.find(field);
  if (!r.evidence || !r.value || it == table.end()) return false;
  const Evidence& e = *r.evidence;
  const std::optional<std::string> key = FieldDecider::keyValue(field, r.value);
  const std::string label = labelKey(e.label);
  return std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    if (c.sectionID.empty() || sharesPlace(c, e) || FieldDecider::key(c) != *key) return false;
    if (textOnly && c.origin == TextOrigin::ocr) return false;
    if (c.flags.contains(ReviewReason::noSourceEvidence) || c.flags.contains(ReviewReason::unparseableValue)) {
      return false;
    }
    return labelKey(c.label) != label || sourceOf(c.sectionID) != sourceOf(e.section);
  });
}

// What kind of paper a title or a number's label names; none for a word
// that names no kind ("Document No", "Belge No").
// `other`: a paper that restates or announces amounts booked elsewhere: a
// reminder, a statement, a remittance advice, a delivery note, a quotation.
enum class PaperKind { invoice, credit, order, receipt, other };

std::optional<PaperKind> paperKindOf(std::u16string_view text) {
  static const Regex restating = makeRegex(
      uR"((?<![\p{L}])(?:reminder|mahnung|zahlungserinnerung|hatırlatma|statement|kontoauszug|ekstre|remittance|payment\s*advice|zahlungsavis|avis))");
  static const Regex announcing = makeRegex(
      uR"((?<![\p{L}])(?:delivery\s*note|packing\s*(?:list|slip)|lieferschein|irsaliye|quotation|quote|angebot|kostenvoranschlag|teklif))");
  static const Regex credit = makeRegex(uR"((?<![\p{L}])(?:credit|gutschrift|iade|storno))");
  static const Regex order = makeRegex(
      uR"((?<![\p{L}])(?:order|auftrag|bestell|sipariş)|auftragsbestätigung)");
  static const Regex receipt = makeRegex(uR"((?<![\p{L}])(?:receipt|quittung|kassenbon|kassenbeleg|fiş|makbuz))");
  static const Regex invoice = makeRegex(uR"((?<![\p{L}])(?:invoice|inv(?![\p{L}])|rechnung|fatura|bill))");
  // An invoice for an order ("Sipariş Faturası", "Rechnung zur Bestellung")
  // is an invoice.
  // Such a paper says so first ("Payment Reminder", "1. Mahnung"), not in
  // passing ("Free quotes on request").
  auto heads = [&](const Regex& r) {
    const std::optional<RegexMatch> m = r.search(text);
    if (!m) return false;
    const std::u16string_view before = text.substr(0, m->range().location);
    return std::count(before.begin(), before.end(), u' ') <= 1 &&
           std::count(text.begin(), text.end(), u' ') <= 4;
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

// The kind the document's title names: a short line near the top of a
// part that names a kind ("TAX INVOICE", "Gutschrift", "Rechnung Nr.
// 2025-17"); none when its titles disagree.
std::optional<PaperKind> titleKind(std::span<const Line> lines, bool firstOnly = false) {
  constexpr std::size_t kTopLines = 15;
  constexpr std::size_t kTitleLetters = 30;
  std::optional<PaperKind> found;
  std::string_view section;
  std::size_t seen = 0;
  for (const Line& line : lines) {
    if (line.sectionID() != section) {
      section = line.sectionID();
      seen = 0;
    }
    // A message's subject speaks of orders, deliveries and payments as much
    // as of the paper it carries.
    if (RuleText::isBlank(line.text()) || line.sectionID().starts_with("header:") || seen++ >= kTopLines) continue;
    // A title is short: a column of a few words, perhaps with its number;
    // a label with its value after a colon is none.
    for (std::u16string_view cell : RuleText::columns(line.text())) {
      if (RuleText::letterCount(cell) > kTitleLetters || cell.find(u':') != cell.npos) continue;
      const std::optional<PaperKind> kind = paperKindOf(cell);
      if (!kind) continue;
      if (firstOnly) return kind;
      if (found && *found != *kind) return std::nullopt;
      found = kind;
    }
  }
  return found;
}

bool labelNamesOtherPaper(const FieldResult& r, std::optional<PaperKind> title) {
  if (!title || !r.evidence || !r.evidence->label) return false;
  const std::optional<PaperKind> label = paperKindOf(toUtf16(*r.evidence->label));
  return label && *label != *title;
}

// The number's label names the kind of paper the title names, or no kind:
// an order's number on an invoice, or the credited invoice's on a credit
// note, is another paper's. Read in a row below its label, a number may
// stand in the next column, so only a number beside its label counts.
bool labelFitsTitle(const FieldResult& r, const CandidateTable& table, std::optional<PaperKind> title) {
  if (!r.evidence || !r.evidence->label) return false;
  auto it = table.find(FieldKey::documentNumber);
  if (it == table.end()) return false;
  const bool beside = std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    return sharesPlace(c, *r.evidence) && c.normalized == *r.value && !c.detached;
  });
  if (!beside) return false;
  // An order's number may be the customer's order as well as the
  // confirmation's own.
  if (!title || *title == PaperKind::order) return false;
  const std::optional<PaperKind> label = paperKindOf(toUtf16(*r.evidence->label));
  return !label || *label == *title;
}

// The document number stands in the file name, in the message's subject
// beside no other number read for it, or after a payment-reference word
// that names no other kind of number.
bool numberElsewhere(const FieldResult& r, Document& doc, const CandidateTable& table, bool textOnly) {
  static const Regex referenceWord = makeRegex(
      uR"((?<![\p{L}])(?:ref|reference|referenz|zahlungsreferenz|verwendungszweck|betreff|quote|angeben|açıklama|referans)(?![\p{L}]))");
  static const Regex otherNumber = makeRegex(
      uR"(your|ihre?(?![\p{L}])|customer|kunde|müşteri|order|bestell|auftrag|sipariş|(?<![\p{L}])po(?![\p{L}])|purchase|previous|original|credit|gutschrift|iade|ilgili|related|cancel|storno|iptal|contract|vertrag|sözleşme|account|konto|hesap|delivery|liefer|irsaliye|tracking|mandat)");
  const std::u16string token = toUtf16(*r.value);
  if (!tokenPlaces(upperCase(toUtf16(doc.context().fileName)), token).empty()) return true;

  std::vector<std::u16string> others;
  if (auto it = table.find(FieldKey::documentNumber); it != table.end()) {
    for (const Candidate& c : it->second) {
      if (c.normalized != *r.value) others.push_back(toUtf16(c.normalized));
    }
  }
  const std::optional<std::size_t> own = doc.lineOf(r);
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((own && i == *own) || (textOnly && lines[i].origin() == TextOrigin::ocr)) continue;
    const std::u16string upper = upperCase(lines[i].text());
    const std::vector<std::size_t> places = tokenPlaces(upper, token);
    if (places.empty()) continue;
    if (lines[i].sectionID() == "header:subject") {
      const bool alone = std::none_of(others.begin(), others.end(),
                                      [&](const std::u16string& o) { return !tokenPlaces(upper, o).empty(); });
      if (alone) return true;
      continue;
    }
    for (std::size_t at : places) {
      const std::size_t from = at > kReferenceReach ? at - kReferenceReach : 0;
      const std::u16string_view before = std::u16string_view(upper).substr(from, at - from);
      if (referenceWord.contains(before) && !otherNumber.contains(before)) return true;
    }
  }
  return false;
}

// A name's letters as a web address writes them: German umlauts either
// spelt out or plain, other Latin letters without their marks.
std::array<std::string, 2> domainSpellings(std::u16string_view name) {
  struct Fold {
    char16_t from;
    const char* spelt;
    const char* plain;
  };
  static constexpr Fold kFolds[] = {
      {u'ä', "ae", "a"}, {u'ö', "oe", "o"}, {u'ü', "ue", "u"}, {u'ß', "ss", "ss"}, {u'ş', "s", "s"},
      {u'ç', "c", "c"},  {u'ğ', "g", "g"},  {u'ı', "i", "i"},  {u'é', "e", "e"},  {u'è', "e", "e"},
      {u'à', "a", "a"},  {u'â', "a", "a"},  {u'ô', "o", "o"},  {u'î', "i", "i"},  {u'û', "u", "u"},
      {u'ñ', "n", "n"},  {u'å', "a", "a"},  {u'ø', "o", "o"},  {u'æ', "ae", "ae"}};
  std::array<std::string, 2> out;
  for (char16_t c : lowerCase(name)) {
    if (c < 0x80) {
      if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
        out[0].push_back(static_cast<char>(c));
        out[1].push_back(static_cast<char>(c));
      }
      continue;
    }
    for (const Fold& f : kFolds) {
      if (f.from == c) {
        out[0] += f.spelt;
        out[1] += f.plain;
      }
    }
  }
  return out;
}

// The registrable part of each e-mail and web address of a text outside
// the customer's block: "billing@mail.harbour-fasteners.co.uk" and
// "www.harbour-fasteners.co.uk" give "harbourfasteners".
std::vector<std::string> addressNames(std::u16string_view text) {
  static const Regex mail(uR"([A-Za-z0-9._%+\-]+@([A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))");
  static const Regex web(uR"((?<![@A-Za-z0-9.\-])(?:https?://)?www\.([A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))");
  static const std::set<std::string> secondLevel = {"co", "com", "org", "net", "ac", "gov", "or", "gen", "biz"};
  std::vector<std::string> names;
  for (const Regex* r : {&mail, &web}) {
    r->forEach(text, [&](const RegexMatch& m) {
      std::vector<std::string> labels;
      std::string label;
      for (char16_t c : m.str(text, 1) + u".") {
        if (c == u'.') {
          labels.push_back(std::move(label));
          label.clear();
        } else if (c != u'-') {
          label.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
        }
      }
      labels.pop_back();  // the top-level domain
      if (labels.size() >= 2 && secondLevel.contains(labels.back())) labels.pop_back();
      if (!labels.empty()) names.push_back(labels.back());
      return true;
    });
  }
  return names;
}

// An address's name spells the vendor's name, or its first words, without
// the legal form ("Harbour Fasteners Ltd": harbourfasteners, harbour).
bool nameInAddresses(const std::u16string& core, Document& doc, bool textOnly) {
  constexpr std::size_t kShortest = 5;
  std::vector<std::array<std::string, 2>> prefixes;
  std::u16string words;
  std::size_t start = 0;
  while (start < core.size()) {
    std::size_t end = core.find(u' ', start);
    if (end == std::u16string::npos) end = core.size();
    words += core.substr(start, end - start);
    prefixes.push_back(domainSpellings(words));
    start = end + 1;
  }
  const auto& outside = doc.outsideCustomers();
  for (std::size_t i = 0; i < outside.size(); ++i) {
    const std::u16string& line = outside[i];
    if (textOnly && doc.context().lines[i].origin() == TextOrigin::ocr) continue;
    if (line.find(u'@') == std::u16string::npos && line.find(u"www.") == std::u16string::npos &&
        line.find(u"WWW.") == std::u16string::npos) {
      continue;
    }
    for (const std::string& name : addressNames(line)) {
      if (name.size() < kShortest) continue;
      for (const auto& spellings : prefixes) {
        if (spellings[0] == name || spellings[1] == name) return true;
      }
    }
  }
  return false;
}

// The pieces of a line a name may stand in alone: its columns, cut again
// at a colon, a middle dot, a bar or a comma ("Please pay to: Harbour
// Fasteners Ltd, registered in England"), each in comparable form.
std::vector<std::string> namePieces(std::u16string_view text) {
  std::vector<std::string> pieces;
  for (std::u16string_view cell : RuleText::columns(text)) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cell.size(); ++i) {
      if (i < cell.size() && std::u16string_view(u":·|•,;").find(cell[i]) == std::u16string_view::npos) continue;
      std::string piece = ValueNormalizer::comparableText(cell.substr(start, i - start));
      if (!piece.empty()) pieces.push_back(std::move(piece));
      start = i + 1;
    }
  }
  return pieces;
}

// A name a vendor is not known by: a department, a mailbox, a service or a
// kind of paper ("Billing", "Buchhaltung", "e-Fatura").
bool serviceName(std::u16string_view name) {
  static const Regex words = makeRegex(
      uR"((?<![\p{L}])(?:billing|accounts?|accounting|receivables?|invoic\w*|buchhaltung|rechnungs\w*|faktura\w*|muhasebe|no-?reply|service|support|info|team|finance|payments?|mailer|notifications?)(?![\p{L}]))");
  return words.contains(name) || paperKindOf(name).has_value();
}

// The vendor's name, or its name without the legal form, stands alone
// again outside the customer's block and the tops of the pages, or an
// e-mail or web address there spells it.
bool vendorElsewhere(const FieldResult& r, Document& doc, bool textOnly) {
  const std::string name = ValueNormalizer::comparableText(*r.value);
  std::string core;
  const std::u16string name16 = toUtf16(name);
  if (std::optional<RegexMatch> m = Vocabulary::legalSuffix().search(name16); m && m->range().location > 0) {
    const std::u16string_view rest = RuleText::trimHorizontal(std::u16string_view(name16).substr(0, m->range().location));
    // One word left over may be a town before a province's code ("Edmonton, AB").
    if (RuleText::letterCount(rest) >= 4 && m->range().end() == name16.size() && rest.find(u' ') != rest.npos) {
      core = toUtf8(rest);
    }
  }
  if (nameInAddresses(core.empty() ? name16 : toUtf16(core), doc, textOnly)) return true;
  const std::optional<std::size_t> own = doc.lineOf(r);
  const auto& outside = doc.outsideCustomers();
  const auto& tops = doc.pageTops();
  const bool readAtTop = own && tops[*own];
  const auto lines = doc.context().lines;
  // Another body of the message renders the one the name was read from.
  auto otherBody = [&](std::size_t i) {
    return r.evidence && sourceOf(r.evidence->section) == "body" && lines[i].sectionID().starts_with("body:") &&
           lines[i].sectionID() != r.evidence->section;
  };
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if ((own && i == *own) || (readAtTop && tops[i]) || otherBody(i)) continue;
    if (RuleText::isBlank(outside[i]) || (textOnly && lines[i].origin() == TextOrigin::ocr)) continue;
    for (const std::string& piece : namePieces(outside[i])) {
      if (piece == name || (!core.empty() && piece == core)) return true;
      // The name with its legal form where it was read without it.
      if (piece.size() > name.size() && piece.starts_with(name + " ")) {
        const std::u16string rest = toUtf16(piece.substr(name.size() + 1));
        if (std::optional<RegexMatch> m = Vocabulary::legalSuffix().search(rest);
            m && m->range().location == 0 && m->range().end() == rest.size()) {
          return true;
        }
      }
    }
  }
  return false;
}

// The tax is its printed rate of the subtotal or, included, of the total.
void taxRateWitness(FieldResults& results, Document& doc) {
  FieldResult* tax = find(results, FieldKey::taxAmount);
  const std::optional<Decimal> taxValue = amountOf(tax);
  if (!taxValue || taxValue->isZero()) return;
  std::optional<Decimal> rate;
  if (const std::optional<std::size_t> line = doc.lineOf(*tax)) rate = RuleText::taxRate(doc.context().lines[*line].text());
  if (!rate && tax->evidence && tax->evidence->label) rate = RuleText::taxRate(toUtf16(*tax->evidence->label));
  if (!rate || rate->isZero()) return;
  const Decimal hundred = Decimal::fromInt(100);
  const std::optional<Decimal> scaledTax = Decimal::multiply(*taxValue, hundred);
  const std::optional<Decimal> scaledSlack = Decimal::multiply(kRateSlack, hundred);
  FieldResult* subtotal = find(results, FieldKey::subtotal);
  if (const std::optional<Decimal> net = amountOf(subtotal); net && scaledTax && scaledSlack) {
    const std::optional<Decimal> expected = Decimal::multiply(*net, *rate);
    if (expected && within(*scaledTax, *expected, *scaledSlack)) {
      pass(*tax, CheckName::taxMatchesRate);
      pass(*subtotal, CheckName::taxMatchesRate);
      return;
    }
  }
  FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> gross = amountOf(total);
  const std::optional<Decimal> base = Decimal::add(hundred, *rate);
  if (!gross || !base) return;
  const std::optional<Decimal> lhs = Decimal::multiply(*taxValue, *base);
  const std::optional<Decimal> rhs = Decimal::multiply(*gross, *rate);
  const std::optional<Decimal> slack = Decimal::multiply(kRateSlack, *base);
  if (lhs && rhs && slack && within(*lhs, *rhs, *slack)) {
    pass(*tax, CheckName::taxMatchesRate);
    pass(*total, CheckName::taxMatchesRate);
  }
}

// A row of the document's own text prints two amounts and their sum, the
// sum being the total ("20 %  29,92  5,98  35,90" under "Net  VAT  Gross"):
// the total, and the subtotal and tax when they are those two.
void rowWitness(FieldResults& results, Document& doc) {
  FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> gross = amountOf(total);
  if (!gross || gross->isZero()) return;
  const Decimal cent = *Decimal::parse("0.01");
  for (const Line& line : doc.context().lines) {
    if (line.sectionID().starts_with("header:")) continue;
    std::vector<Decimal> amounts;
    for (const AmountParser::Match& a : AmountParser::findAll(line.text())) {
      if (a.looksMonetary) amounts.push_back(a.amount.value.abs());
    }
    if (amounts.size() < 3) continue;
    for (std::size_t k = 0; k < amounts.size(); ++k) {
      if (!within(amounts[k], *gross, cent)) continue;
      for (std::size_t i = 0; i < amounts.size(); ++i) {
        for (std::size_t j = i + 1; j < amounts.size(); ++j) {
          // x + 0 = x says nothing about x.
          if (i == k || j == k || amounts[i].isZero() || amounts[j].isZero()) continue;
          const std::optional<Decimal> sum = Decimal::add(amounts[i], amounts[j]);
          if (!sum || !within(*sum, amounts[k], cent)) continue;
          pass(*total, CheckName::rowAddsUp);
          for (const FieldKey part : {FieldKey::subtotal, FieldKey::taxAmount}) {
            FieldResult* r = find(results, part);
            const std::optional<Decimal> value = amountOf(r);
            if (value && (*value == amounts[i] || *value == amounts[j])) pass(*r, CheckName::rowAddsUp);
          }
          return;
        }
      }
    }
  }
}

// The due date lies the days of the printed payment terms after the issue date.
void termsWitness(FieldResults& results, Document& doc) {
  FieldResult* issue = find(results, FieldKey::issueDate);
  FieldResult* due = find(results, FieldKey::dueDate);
  if (!issue || !due) return;
  const auto from = dayOf(issue->value), to = dayOf(due->value);
  if (!from || !to) return;
  const auto days = static_cast<int>((*to - *from).count());
  if (!doc.termDays().contains(days)) return;
  pass(*issue, CheckName::termsMatchDates);
  pass(*due, CheckName::termsMatchDates);
}

// Words that name a date as another than the document's issue date, or as
// another than its due date.
const Regex& notIssueDateWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:order(?:ed)?|bestell\w*|auftrag\w*|sipariş\w*|deliver\w*|liefer\w*|teslim\w*|despatch\w*|dispatch\w*|ship\w*|versand\w*|sevk\w*|irsaliye\w*|supply|leistung\w*|period|zeitraum|dönem\w*|valid\w*|gültig\w*|geçerli\w*|expir\w*|due|pay\s*by|payable|paid\s*by|zahlbar|fällig\w*|vade\w*|son\s*ödeme|skonto|discount|indirim\w*|settlement|erken|contract|vertrag\w*|sözleşme\w*|received|paid|erhalten|bezahlt|gezahlt|ödendi\w*|tahsil\w*)(?![\p{L}]))");
  return r;
}

const Regex& notDueDateWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:order(?:ed)?|bestell\w*|auftrag\w*|sipariş\w*|deliver\w*|liefer\w*|teslim\w*|despatch\w*|dispatch\w*|ship\w*|versand\w*|sevk\w*|irsaliye\w*|supply|leistung\w*|period|zeitraum|dönem\w*|valid\w*|gültig\w*|geçerli\w*|expir\w*|skonto|discount|indirim\w*|settlement|erken|contract|vertrag\w*|sözleşme\w*)(?![\p{L}]))");
  return r;
}

// The words that name a date read for a field, where it was read.
std::optional<std::u16string> ownDateLabel(const FieldResult& r, Document& doc) {
  if (!r.evidence) return std::nullopt;
  for (const Document::DatePlace& d : doc.datePlaces()) {
    if (d.line->sectionID() == r.evidence->section && d.location == r.evidence->location) return d.label;
  }
  return std::nullopt;
}

// Every other date the document shows is named as something else: an order,
// a delivery, a period, a discount's date... Read apart by their labels, the
// issue and due dates are then either right or swapped, and the date order
// check catches a swap. A date read under words that name it as something
// else ("Date of supply" read by "Date") is no issue date however alone.
// On an order's confirmation the order date is its own.
void datesWitness(FieldResults& results, Document& doc, std::optional<PaperKind> title) {
  FieldResult* issue = find(results, FieldKey::issueDate);
  FieldResult* due = find(results, FieldKey::dueDate);
  if (!verifiedValue(issue) && !verifiedValue(due)) return;
  if (!issue || !issue->value) return;
  const bool dueRead = due && due->value;
  if (dueRead && *due->value == *issue->value) return;
  static const Regex orderWords = makeRegex(uR"((?<![\p{L}])(?:order|bestell|auftrag|sipariş))");
  auto notIssue = [&](const std::u16string& label) {
    if (title == PaperKind::order && orderWords.contains(label)) return false;
    return notIssueDateWords().contains(label);
  };
  const std::optional<std::u16string> issueOwn = ownDateLabel(*issue, doc);
  bool issueAlone = !issueOwn || !notIssue(*issueOwn);
  bool dueAlone = dueRead;
  if (dueRead) {
    const std::optional<std::u16string> dueOwn = ownDateLabel(*due, doc);
    dueAlone = !dueOwn || !notDueDateWords().contains(*dueOwn);
  }
  for (const Document::DatePlace& d : doc.datePlaces()) {
    if (d.iso == *issue->value || (dueRead && d.iso == *due->value)) continue;
    issueAlone = issueAlone && notIssue(d.label);
    dueAlone = dueAlone && notDueDateWords().contains(d.label);
  }
  if (issueAlone) pass(*issue, CheckName::uncontested);
  if (dueAlone) pass(*due, CheckName::uncontested);
}

// The currency is seen in two places or more and no other is seen.
bool currencySeenTwice(const FieldResult& r, Document& doc, const CandidateTable& table) {
  // A bare "$" reads as USD; on an Australian or Canadian document it is that dollar.
  const std::string seen = *r.value == "AUD" || *r.value == "CAD" ? "USD" : *r.value;
  std::size_t sightings = 0;
  for (const FieldDecider::CurrencyHit& h : FieldDecider::currencyHits(doc.context().lines)) {
    if (h.code != seen) return false;
    ++sightings;
  }
  if (auto it = table.find(FieldKey::currency); it != table.end()) {
    sightings += static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(),
                                                        [&](const Candidate& c) { return c.normalized == *r.value; }));
  }
  return sightings >= 2;
}

// A lone tax ID is the vendor's only if it is of the country the vendor
// banks in, when the document names the vendor's account: a customer's
// number printed alone abroad is not.
bool sameCountry(const std::string& taxID, const FieldResult* iban) {
  if (!iban || !iban->value || iban->value->size() < 2) return true;
  const bool numeric = std::all_of(taxID.begin(), taxID.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string country = numeric ? "TR" : taxID.substr(0, 2);
  return country == iban->value->substr(0, 2);
}

// A Turkish tax or citizen number under a Turkish label, whose check digits
// vouch for its characters: ten digits elsewhere pass the check one time in ten.
bool isTurkishNumber(const FieldResult& r) {
  static const Regex turkish = makeRegex(uR"(vkn|tckn|vergi|kimlik)");
  const std::string& id = *r.value;
  return (id.size() == 10 || id.size() == 11) &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) && r.evidence &&
         r.evidence->label && turkish.contains(toUtf16(*r.evidence->label));
}

// charactersOnly: the value was recognised in a scan, so a witness that
// only places it (the title, no other value of its kind) does not count.
bool witnessed(const FieldResult& r, bool arithmeticCounts, bool charactersOnly) {
  if (r.method == ExtractionMethod::template_ || r.method == ExtractionMethod::eInvoice) return true;
  return std::any_of(kWitnessChecks.begin(), kWitnessChecks.end(), [&](std::string_view check) {
    if (check == CheckName::arithmetic && !arithmeticCounts) return false;
    if (charactersOnly && (check == CheckName::uncontested || check == CheckName::titleMatchesLabel)) return false;
    return passedCheck(r, check);
  });
}

}  // namespace

void apply(FieldResults& results, const Context& context) {
  Document doc(context);
  const bool anyVerified = std::any_of(results.begin(), results.end(), [](const auto& entry) {
    return entry.second.status == FieldStatus::verified;
  });
  if (!anyVerified) return;

  // Cross-field witnesses first: they speak for two fields at once.
  taxRateWitness(results, doc);
  rowWitness(results, doc);
  termsWitness(results, doc);
  // A paper headed as one that restates or announces amounts (a reminder,
  // a statement, a delivery note) is no record to book: nothing on it is.
  if (titleKind(context.lines, true) == PaperKind::other) {
    for (auto& [field, r] : results) {
      if (verifiedValue(&r)) FieldDecider::downgrade(r, ReviewReason::contextMismatch, CheckName::paperToBook);
    }
    return;
  }
  const std::optional<PaperKind> title = titleKind(context.lines);
  datesWitness(results, doc, title);

  // Without a tax the sum only says that the subtotal equals the total,
  // which a missed tax line would say too.
  const FieldResult* tax = find(results, FieldKey::taxAmount);
  const bool taxRead = tax && tax->value;
  const bool taxOffered = !taxRead && doc.taxLineWithAmount();

  for (auto& [field, r] : results) {
    if (!verifiedValue(&r)) continue;
    // Recognised text may misread the characters themselves: only a witness
    // of the characters counts there (a sum, a checksum, another reading).
    const bool scanned = r.evidence && r.evidence->origin == TextOrigin::ocr;
    const bool checksummed = field == FieldKey::iban || field == FieldKey::currency ||
                             (field == FieldKey::taxID && isTurkishNumber(r));
    const bool arithmeticCounts = kindOf(field) == FieldKind::amount && (taxRead || !taxOffered);
    if (witnessed(r, arithmeticCounts, scanned && !checksummed)) continue;
    if (field == FieldKey::vendorName && serviceName(toUtf16(*r.value))) {
      FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
      continue;
    }
    // A number read under another paper's name than the title's (an order's
    // number on an invoice) is that paper's, whatever confirms it.
    if (field == FieldKey::documentNumber && labelNamesOtherPaper(r, title)) {
      FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
      continue;
    }
    const bool lettersAlike = scanned && (field == FieldKey::vendorName || field == FieldKey::documentNumber);
    bool confirmed = anotherReading(field, r, context.candidates, lettersAlike);
    if (field == FieldKey::vendorName) confirmed = confirmed || vendorElsewhere(r, doc, lettersAlike);
    if (field == FieldKey::documentNumber) {
      confirmed = confirmed || numberElsewhere(r, doc, context.candidates, lettersAlike);
    }
    if (confirmed) {
      pass(r, CheckName::confirmedElsewhere);
      continue;
    }
    if (field == FieldKey::documentNumber && !scanned && labelFitsTitle(r, context.candidates, title)) {
      pass(r, CheckName::titleMatchesLabel);
      continue;
    }
    bool alone = false;
    switch (field) {
      case FieldKey::iban: alone = doc.validIBANs() == std::set<std::string>{*r.value}; break;
      case FieldKey::taxID: {
        std::set<std::string> ids = doc.taxIDs();
        ids.insert(*r.value);
        alone = ids.size() == 1 && (!scanned || checksummed) && sameCountry(*r.value, find(results, FieldKey::iban)) &&
                doc.inVendorsPlace(r, find(results, FieldKey::vendorName));
        break;
      }
      case FieldKey::currency: alone = currencySeenTwice(r, doc, context.candidates); break;
      default: break;
    }
    if (alone) {
      pass(r, CheckName::uncontested);
      continue;
    }
    FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
  }
}

}  // namespace velbro::Witnesses
