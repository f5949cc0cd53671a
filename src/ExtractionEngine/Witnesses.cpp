#include "ExtractionEngine/Witnesses.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Reading/EarlierMessages.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/Reading/SummaryRows.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/VendorWitness.h"
#include "ExtractionEngine/Vocabulary.h"
#include "ExtractionEngine/WitnessFacts.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

namespace velbro::Witnesses {
namespace {

constexpr std::array<std::string_view, 8> kWitnessChecks = {
    CheckName::arithmetic,        CheckName::taxMatchesRate,     CheckName::rowAddsUp,   CheckName::paymentAddsUp,
    CheckName::termsMatchDates,   CheckName::titleMatchesLabel,  CheckName::confirmedElsewhere, CheckName::uncontested};

// Printed tax and its rate may part by rounding per line: two cents. On a
// scan that slack would also take in a misread last digit ("1056.4i" read
// for 1056.41): there the tax is the rate's, rounded to the cent.
const Decimal kRateSlack = *Decimal::parse("0.02");
const Decimal kScannedRateSlack = *Decimal::parse("0.005");

// A payment-reference word stands this far before a document number.
constexpr std::size_t kReferenceReach = 40;

bool listed(const std::vector<std::string>& checks, std::string_view check) {
  return std::find(checks.begin(), checks.end(), check) != checks.end();
}

bool passedCheck(const FieldResult& r, std::string_view check) { return listed(r.validation.passed, check); }

void pass(FieldResult& r, std::string_view check) {
  if (!passedCheck(r, check)) r.validation.passed.emplace_back(check);
}

FieldResult* find(FieldResults& results, FieldKey key) {
  auto it = results.find(key);
  return it == results.end() ? nullptr : &it->second;
}

bool verifiedValue(const FieldResult* r) { return r && r->value && r->status == FieldStatus::verified; }

// Signed: a witness that ignored the sign would confirm a credit read as a charge.
std::optional<Decimal> amountOf(const FieldResult* r) {
  if (!r || !r->value) return std::nullopt;
  return Decimal::parse(*r->value);
}

// |a - b| <= slack
bool within(const Decimal& a, const Decimal& b, const Decimal& slack) {
  std::optional<Decimal> difference = Decimal::subtract(a, b);
  return difference && !(slack < difference->abs());
}

// The longest payment term, in days, a due date alone may stand for.
constexpr int kLongestTerm = 730;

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

std::string labelKey(const std::optional<std::string>& label) {
  return label ? ValueNormalizer::comparableText(*label) : std::string();
}

bool sharesPlace(const Candidate& c, const Evidence& e) {
  return c.sectionID == e.section && TextRange{c.location, std::max<std::size_t>(c.length, 1)}.overlaps(
                                         TextRange{e.location, std::max<std::size_t>(e.length, 1)});
}

// Two bodies of one message render one text (its plain and HTML
// alternatives): a reading in one is the other's again.
bool siblingBodies(std::string_view a, std::string_view b) {
  return a != b && sourceOf(a) == "body" && sourceOf(b) == "body";
}

bool onAnotherPapersPage(FieldKey field, const std::string& section, const std::optional<std::string>& label,
                         Facts& doc);

// Another reading of the field gives the same value under other words. A
// reading under the same words is the same judgement again wherever it
// stands (a header repeated on page 2, a payment slip or a message body
// restating the document), and so is a reading in another rendering of the
// same message body or in an older message quoted below a reply. Readings
// without words (a vendor's lines) count from another source. A number read
// under another paper's or party's words is that paper's, not this one's.
// textOnly: the value was recognised in a scan, where letters and digits
// that look alike are misread the same way wherever the font repeats them;
// only a reading of text that was not recognised confirms it.
bool anotherReading(FieldKey field, const FieldResult& r, Facts& doc, std::optional<PaperKind> title,
                    bool textOnly) {
  const CandidateTable& table = doc.context().candidates;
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
    if (siblingBodies(c.sectionID, e.section)) return false;
    if (field == FieldKey::vendorName && oneSender(c.sectionID, e.section)) return false;
    if (const std::optional<std::size_t> row = doc.lineAt(c.sectionID, c.location); row && doc.quoted(*row)) {
      return false;
    }
    // An order's date on the invoice's day is no second reading of it
    // (seed 6197283: a scan set the order's date under "Rechnungsdatum").
    if ((field == FieldKey::documentNumber || field == FieldKey::issueDate) && c.label &&
        namesAnotherNumber(toUtf16(*c.label), title)) {
      return false;
    }
    // A delivery note stapled behind the invoice dates itself, however
    // alike (seed 6247874: its "Datum" is the invoice's delivery day).
    if (onAnotherPapersPage(field, c.sectionID, c.label, doc)) return false;
    const std::string other = labelKey(c.label);
    if (other.empty() && label.empty()) return sourceOf(c.sectionID) != sourceOf(e.section);
    return other != label;
  });
}

// What kind of paper a title or a number's label names; none for a word
// that names no kind ("Document No", "Belge No").
std::optional<PaperKind> labelKind(const FieldResult& r) {
  if (!r.evidence || !r.evidence->label) return std::nullopt;
  return paperKindOf(toUtf16(*r.evidence->label));
}

bool labelNamesPaper(const FieldResult& r, PaperKind kind) { return labelKind(r) == kind; }

// A token's letters and digits alone, its marks between them dropped.
std::u16string lettersAndDigits(std::u16string_view token) {
  std::u16string out;
  std::copy_if(token.begin(), token.end(), std::back_inserter(out), [](char16_t c) { return u_isalnum(c) != 0; });
  return out;
}

// A scanned number that another print on the page, or the file's name,
// spells with letters where it has look-alike digits, or the other way
// round ("Invoice #: 5129080" under "Document No.: SI29080", seed 5601065;
// "Inv # 51/2023/53837" in a file named "… si-2023-53837.pdf", seed
// 6597169), or with one digit otherwise ("Quittung Nr. : 0020-1694" over
// the barcode's "0020-1094", seed 6240833): one of the two readings is
// wrong, however sure of it.
bool readOtherwiseElsewhere(const FieldResult& r, Facts& doc) {
  if (!r.value || !r.evidence || r.evidence->origin != TextOrigin::ocr) return false;
  // Numbers shorter than six run in series on one page (an order 4711
  // beside the invoice 4712): one digit apart, they are two numbers.
  constexpr std::size_t kShortest = 4, kShortestOneDigitApart = 6;
  auto folded = [](std::u16string_view token) {
    static constexpr std::u16string_view letters = OCRService::kDigitLikeLetters,
                                         digits = OCRService::kDigitsLetterLike;
    static_assert(letters.size() == digits.size());
    std::u16string out;
    for (char16_t c : token) {
      if (c == u'-' || c == u'/' || c == u'.') continue;
      const std::size_t k = letters.find(c);
      out.push_back(c == u'|' ? u'1' : k == std::u16string_view::npos ? c : digits[k]);
    }
    return out;
  };
  const std::u16string value = upperCase(toUtf16(*r.value));
  if (value.size() < kShortest) return false;
  const std::u16string own = folded(value);
  // A file name drops the number's marks ("Rechnung_202537266.pdf" for
  // "2025-37266"): spelt alike but for them, it is the same print.
  auto spelt = [&](std::u16string_view text, std::u16string_view breaks, bool marksDropped) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = start;
      while (end < text.size() && !RuleText::isHorizontalSpace(text[end]) && breaks.find(text[end]) == breaks.npos) {
        ++end;
      }
      std::u16string_view token = text.substr(start, end - start);
      start = end + 1;
      while (!token.empty() && std::u16string_view(u":,;.#").find(token.back()) != std::u16string_view::npos) {
        token.remove_suffix(1);
      }
      if (token.size() < kShortest) continue;
      const std::u16string upper = upperCase(token);
      if (upper == value || (marksDropped && lettersAndDigits(upper) == lettersAndDigits(value))) continue;
      const std::u16string other = folded(upper);
      if (other == own || oneDigitApart(other, own, kShortestOneDigitApart)) return true;
    }
    return false;
  };
  const auto lines = doc.context().lines;
  if (std::any_of(lines.begin(), lines.end(), [&](const Line& line) { return spelt(line.text(), {}, false); })) return true;
  // A file name parts its words by underscores too, and ends in its type.
  const std::u16string fileName = toUtf16(doc.context().fileName);
  std::u16string_view name = fileName;
  if (const std::size_t dot = name.rfind(u'.'); dot != name.npos && name.size() - dot <= 5) name = name.substr(0, dot);
  return spelt(name, u"_", true);
}

// A scanned number that the file name or another print goes on past
// ("2025-1" where the file name says "2025-18212", "CRN-2025" where another
// page prints "CRN-2025-60135"), that its own print goes on past by a
// joiner recognition may have misread ("CRN-2025:60135"), or that a column
// gap on its own line parts from more figures ("2025-1  8212"): recognition
// may have cut it, however sure of its characters (seeds 4811185, 4925518).
// Figures that open a date there ("F2345939  16 Mar 2023", its month perhaps
// read with a mark, "Mâr") begin a column of their own: the date's.
bool scannedNumberCutShort(const FieldResult& r, Facts& doc) {
  if (!r.evidence || r.evidence->origin != TextOrigin::ocr || !r.value || r.value->empty()) return false;
  const std::u16string value = upperCase(toUtf16(*r.value));
  auto joined = [](std::u16string_view text, std::size_t at) {
    static constexpr std::u16string_view kJoiners = u"-/.:_";
    return at + 1 < text.size() && kJoiners.find(text[at]) != kJoiners.npos && u_isalnum(text[at + 1]);
  };
  // A file name joins its parts by the same marks ("4331_2023-06-18.pdf"):
  // there only more letters or figures go on past the number.
  auto goesOn = [&](std::u16string_view text, std::size_t own, bool byJoiner) {
    const std::u16string upper = upperCase(text);
    for (std::size_t at = upper.find(value); at != std::u16string::npos; at = upper.find(value, at + 1)) {
      const std::size_t end = at + value.size();
      if (end >= upper.size()) continue;
      if ((at != own && u_isalnum(upper[end])) || (byJoiner && joined(upper, end))) return true;
    }
    return false;
  };
  if (goesOn(toUtf16(doc.context().fileName), std::u16string::npos, false)) return true;
  const std::optional<std::size_t> own = doc.lineOf(r);
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t skip = own && i == *own ? r.evidence->location - lines[i].location() : std::u16string::npos;
    if (goesOn(lines[i].text(), skip, true)) return true;
  }
  if (!own || !u_isdigit(value.back())) return false;
  static const Regex moreFigures = makeRegex(uR"(^\s{2,}(?=(\d+)(?:\s|$)))");
  const std::u16string_view text = lines[*own].text();
  const std::size_t end = r.evidence->location - lines[*own].location() + r.evidence->length;
  if (end > text.size()) return false;
  const std::optional<RegexMatch> more = moreFigures.matchPrefix(text.substr(end));
  if (!more) return false;
  const std::u16string figures = withoutMarks(text.substr(end + more->range().end()));
  for (const DateOrder order : {DateOrder::dayFirst, DateOrder::monthFirst}) {
    const std::vector<DateParser::Match> dates = DateParser::findAll(figures, order);
    if (!dates.empty() && dates.front().range.location == 0) return false;
  }
  return true;
}

bool labelNamesOtherPaper(const FieldResult& r, std::optional<PaperKind> title) {
  const std::optional<PaperKind> label = labelKind(r);
  return title && label && *label != *title;
}

// The number's label names the kind of paper the title names, or no kind:
// an order's number on an invoice, or the credited invoice's on a credit
// note, is another paper's. Read in a row below its label, a number may
// stand in the next column, so only a number beside its label counts: the
// reading chosen, or another of the same number without doubts ("Invoice
// no R-25-27766" below a header grid that gave it first); or, `headed`, the
// reading chosen whose label the scanned page sets over it in its column.
bool labelFitsTitle(const FieldResult& r, const CandidateTable& table, std::optional<PaperKind> title,
                    bool headed = false) {
  if (!r.evidence || !r.evidence->label) return false;
  // An order's number may be the customer's order as well as the
  // confirmation's own; one under the confirmation's own name ("Confirmation
  // No", "AB-Nr.", "Sipariş Onay No") is the confirmation's.
  static const Regex confirmation =
      makeRegex(uR"((?<![\p{L}])(?:confirmation|auftragsbestätigung|bestätigung|ab(?=[\s.-]*nr)|onayı?)(?![\p{L}]))");
  if (!title || (*title == PaperKind::order && !confirmation.contains(toUtf16(*r.evidence->label)))) return false;
  auto it = table.find(FieldKey::documentNumber);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    // The value's own place names it under its label, whatever the page's
    // reading of a line read again made of it (settlePoorLines).
    const bool own = sharesPlace(c, *r.evidence);
    if ((c.normalized != *r.value && !own) || (c.detached && !(own && headed)) || !c.label ||
        c.method != ExtractionMethod::rules) {
      return false;
    }
    if (!own && !c.flags.empty()) return false;
    const std::optional<PaperKind> label = paperKindOf(toUtf16(*c.label));
    return !label || *label == *title;
  });
}

// The document number stands in the file name, in the message's subject
// beside no other number read for it, or after a payment-reference word
// that names no other kind of number. A file name, a subject or a
// reference may name any number the document prints (a buyer files by the
// delivery note's or the order's number as well): where the document itself
// names the number another paper's or party's, none of them says it is
// this paper's. The subject of a reply names the thread's first message.
// The title's own line names another number right after the paper's name
// ("Rechnung F03085" over a grid whose rows recognition put out of order,
// seed 4375512): the number read elsewhere is contested by the paper itself.
bool titleNamesAnother(const FieldResult& r, const CandidateTable& table, std::optional<PaperKind> title) {
  auto it = table.find(FieldKey::documentNumber);
  if (!title || !r.value || it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    return c.priority == kBarePaperNamePriority && c.label && c.normalized != *r.value && c.method == ExtractionMethod::rules &&
           paperKindOf(toUtf16(*c.label)) == title;
  });
}

// A number's places where it stands whole: not joined by a hyphen, a slash
// or a decimal point to more of a longer number or a date ("2023" of the
// file name "2023-11-27_…" or of "2023-86574", seed 4209861).
std::vector<std::size_t> wholeNumberPlaces(std::u16string_view text, std::u16string_view token) {
  auto alnum = [](char16_t c) { return u_isalnum(c) != 0; };
  auto joins = [&](char16_t c, char16_t next) {
    return c == u'-' || c == u'/' || c == u'\u2013' ? alnum(next) : c == u'.' && next >= u'0' && next <= u'9';
  };
  std::vector<std::size_t> places = tokenPlaces(text, token);
  std::erase_if(places, [&](std::size_t at) {
    const std::size_t end = at + token.size();
    const bool before = at >= 2 && joins(text[at - 1], text[at - 2]);
    const bool after = end + 1 < text.size() && joins(text[end], text[end + 1]);
    return before || after;
  });
  return places;
}

// A scanned number read below its label where that row of labels stands
// right under another row of labels with no values between them: recognition
// may have put the grid's rows out of order, so the value below may be the
// upper row's (the customer's number under "Rg.-Nr.", seed 4375512), and a
// file name or subject naming that number says nothing of which label it
// stands under.
bool gridRowsInDoubt(const FieldResult& r, const Facts& doc) {
  if (!r.evidence || r.evidence->origin != TextOrigin::ocr) return false;
  const auto& candidates = doc.context().candidates;
  auto it = candidates.find(FieldKey::documentNumber);
  if (it == candidates.end() ||
      std::none_of(it->second.begin(), it->second.end(),
                   [&](const Candidate& c) { return c.detached && sharesPlace(c, *r.evidence); })) {
    return false;
  }
  const std::optional<std::size_t> own = doc.lineOf(r);
  if (!own) return false;
  const auto lines = doc.context().lines;
  const Line* labels = LineParts::previousNonEmpty(lines, *own);
  if (!labels) return false;
  const Line* above = LineParts::previousNonEmpty(lines, static_cast<std::size_t>(labels - lines.data()));
  return above && !RuleText::hasNumeric(above->text()) && RuleText::columns(above->text()).size() >= 2 &&
         !RuleText::hasNumeric(labels->text());
}

bool numberElsewhere(const FieldResult& r, Facts& doc, std::optional<PaperKind> title, bool textOnly) {
  static const Regex referenceWord = makeRegex(
      uR"((?<![\p{L}])(?:ref|reference|referenz|zahlungsreferenz|verwendungszweck|betreff|quote|angeben|açıklama|referans)(?![\p{L}]))");
  static const Regex otherNumber = makeRegex(
      std::u16string(
          uR"(your|ihre?(?![\p{L}])|previous|original|credit|gutschrift|iade|ilgili|related|cancel|storno|iptal|)") +
      uR"(tracking|mandat|)" + std::u16string(kOtherPaperWords));
  static const Regex reply(uR"(^\s*(?:re|aw|antw|sv|vs|ynt|yanıt)\s*(?:\[\d+\])?\s*:)", Regex::kCaseInsensitive);
  const std::u16string token = toUtf16(*r.value);
  if (doc.namedAsOther(token, title) || gridRowsInDoubt(r, doc)) return false;
  // A file named after the customer's account or an order ("Cari hesap
  // M-76540 yeni fatura") names that number, not the invoice's.
  const std::u16string fileName = upperCase(toUtf16(doc.context().fileName));
  if (!wholeNumberPlaces(fileName, token).empty() && !otherPaperWords().contains(fileName)) return true;

  std::vector<std::u16string> others;
  if (auto it = doc.context().candidates.find(FieldKey::documentNumber); it != doc.context().candidates.end()) {
    for (const Candidate& c : it->second) {
      if (c.normalized != *r.value) others.push_back(toUtf16(c.normalized));
    }
  }
  const std::optional<std::size_t> own = doc.lineOf(r);
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((own && i == *own) || (textOnly && lines[i].origin() == TextOrigin::ocr) || doc.quoted(i)) continue;
    const std::u16string upper = upperCase(lines[i].text());
    const std::vector<std::size_t> places = wholeNumberPlaces(upper, token);
    if (places.empty()) continue;
    if (lines[i].sectionID() == "header:subject") {
      // "B-2025-7239 nolu sipariş faturası": the invoice for that order;
      // "Ödeme hatırlatması - INV2569576 numaralı fatura": a reminder of it.
      const bool alone = !otherPaperWords().contains(upper) && !reply.contains(upper) && !restatesPapers(upper) &&
                         std::none_of(others.begin(), others.end(),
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

// The tax is its printed rate of the subtotal or, included, of the total.
// The rate is the one its own line or label prints, or else the one rate
// the document's tax lines print. A rate, a base and a tax all printed on
// one line ("VAT 20% on 100.00: 20.00", a row per rate) say only that the
// line is consistent, not that its amounts are the document's subtotal and
// tax: a base is then counted only from another line.
// The tax is the rate's share of a base it comes on top of, within the
// slack.
bool onTopAtRate(const Decimal& tax, const Decimal& base, const Decimal& rate, const Decimal& rateSlack) {
  const Decimal hundred = Decimal::fromInt(100);
  const std::optional<Decimal> scaledTax = Decimal::multiply(tax, hundred);
  const std::optional<Decimal> scaledSlack = Decimal::multiply(rateSlack, hundred);
  const std::optional<Decimal> expected = Decimal::multiply(base, rate);
  return scaledTax && scaledSlack && expected && within(*scaledTax, *expected, *scaledSlack);
}

// The tax is the rate's share of a gross amount that includes it, within
// the slack per hundred.
bool includedAtRate(const Decimal& tax, const Decimal& gross, const Decimal& rate, const Decimal& rateSlack) {
  const std::optional<Decimal> base = Decimal::add(Decimal::fromInt(100), rate);
  if (!base) return false;
  const std::optional<Decimal> lhs = Decimal::multiply(tax, *base);
  const std::optional<Decimal> rhs = Decimal::multiply(gross, rate);
  const std::optional<Decimal> slack = Decimal::multiply(rateSlack, *base);
  return lhs && rhs && slack && within(*lhs, *rhs, *slack);
}

// Taxes stacked on one base (a state's and a city's sales tax, GST and PST)
// each print their own rate of the same net: one of them fitting its rate
// says nothing of whether it is all the tax charged. Several rates' VAT on
// parts of the net do not fit the whole net so.
bool anotherTaxOnBase(Facts& doc, std::optional<std::size_t> taxLine, const Decimal& rate, const Decimal& base,
                      const Decimal& rateSlack) {
  const std::optional<Decimal> scaledSlack = Decimal::multiply(rateSlack, Decimal::fromInt(100));
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (i == taxLine || line.sectionID().starts_with("header:") || !Vocabulary::taxWord().contains(line.text())) continue;
    const std::optional<Decimal> other = RuleText::taxRate(line.text());
    if (!other || *other == rate || other->isZero()) continue;
    const std::optional<Decimal> expected = Decimal::multiply(base, *other);
    for (const AmountParser::Match& m : AmountParser::findAll(line.text())) {
      const std::optional<Decimal> scaled = Decimal::multiply(m.amount.value.abs(), Decimal::fromInt(100));
      if (m.looksMonetary && scaled && expected && scaledSlack && within(*scaled, expected->abs(), *scaledSlack)) {
        return true;
      }
    }
  }
  return false;
}

// The rate the tax's own line or label prints.
std::optional<Decimal> ownTaxRate(const FieldResult& tax, std::optional<std::size_t> taxLine, Facts& doc) {
  std::optional<Decimal> own;
  if (taxLine) own = RuleText::taxRate(doc.context().lines[*taxLine].text());
  if (!own && tax.evidence && tax.evidence->label) own = RuleText::taxRate(toUtf16(*tax.evidence->label));
  return own;
}

void taxRateWitness(FieldResults& results, Facts& doc, const AuxAmounts* aux) {
  FieldResult* tax = find(results, FieldKey::taxAmount);
  const std::optional<Decimal> taxValue = amountOf(tax);
  if (!taxValue || taxValue->isZero()) return;
  const std::optional<std::size_t> taxLine = doc.lineOf(*tax);
  const std::optional<Decimal> own = ownTaxRate(*tax, taxLine, doc);
  const std::optional<Decimal> elsewhere = doc.onlyTaxRate(taxLine);
  auto fits = [&](FieldResult* other, const Decimal& rate, bool included) {
    const std::optional<Decimal> value = amountOf(other);
    if (!value || rate.isZero()) return false;
    const auto scanned = [](const FieldResult* r) { return r->evidence && r->evidence->origin == TextOrigin::ocr; };
    const Decimal& rateSlack = scanned(tax) || scanned(other) ? kScannedRateSlack : kRateSlack;
    if (included) return includedAtRate(*taxValue, *value, rate, rateSlack);
    return onTopAtRate(*taxValue, *value, rate, rateSlack) && !anotherTaxOnBase(doc, taxLine, rate, *value, rateSlack);
  };
  auto rateFits = [&](FieldResult* other, bool included) {
    const bool apart = !taxLine || doc.lineOf(*other) != taxLine;
    return (elsewhere && fits(other, *elsewhere, included)) || (own && apart && fits(other, *own, included));
  };
  // The subtotal with the summary's discount off and freight on may be the
  // base instead: where the rate fits that as well, it places neither.
  auto baseInDoubt = [&](FieldResult* subtotal) {
    const std::optional<Decimal> value = amountOf(subtotal);
    if (!aux || !value) return false;
    const std::optional<Decimal> withFreight = Decimal::add(*value, FieldDecider::firstAux(*aux, AuxField::shipping));
    const std::optional<Decimal> adjusted =
        withFreight ? Decimal::subtract(*withFreight, FieldDecider::firstAux(*aux, AuxField::discount).abs())
                    : std::nullopt;
    if (!adjusted || *adjusted == *value) return false;
    FieldResult shifted = *subtotal;
    shifted.value = adjusted->toString();
    return rateFits(&shifted, false);
  };
  for (const auto& [field, included] : {std::pair{FieldKey::subtotal, false}, std::pair{FieldKey::totalAmount, true}}) {
    FieldResult* other = find(results, field);
    if (!other || (field == FieldKey::subtotal && baseInDoubt(other))) continue;
    if (rateFits(other, included)) {
      pass(*tax, CheckName::taxMatchesRate);
      pass(*other, CheckName::taxMatchesRate);
      return;
    }
  }
}

// A till's tax printed with no rate anywhere on the paper ("TOPKDV 54,59",
// "İçerdiği KDV 70,01", "GST included 9.17"): where it is one of its
// country's rates of the total, witnessed on its own, to the cent as a
// rate printed would be, it is that tax. The Turkish KDV's rates are 1, 10
// and 20 % (8 and 18 % before July 2023); the GST is Australia's only tax
// on a sale, at 10 %, and New Zealand's, at 15 % (Canada's may come with a
// province's). Run once the total's witnesses are settled; it speaks for
// the tax alone.
void impliedRateWitness(FieldResults& results, Facts& doc) {
  static const Regex kdv = makeRegex(uR"(kdv)");
  static const Regex gst = makeRegex(uR"((?<![\p{L}])gst(?![\p{L}/]))");
  FieldResult* tax = find(results, FieldKey::taxAmount);
  const FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> taxValue = amountOf(tax);
  const std::optional<Decimal> totalValue = amountOf(total);
  if (!taxValue || !totalValue || !verifiedValue(total) || !tax->evidence || taxValue->isNegative() || taxValue->isZero() ||
      totalValue->isNegative() || tax->status != FieldStatus::needsReview ||
      tax->reviewReasons != std::vector<ReviewReason>{ReviewReason::uncorroborated} ||
      tax->validation.failed != std::vector<std::string>{std::string(CheckName::secondWitness)}) {
    return;
  }
  const std::optional<std::size_t> row = doc.lineOf(*tax);
  const auto lines = doc.context().lines;
  const std::u16string label = tax->evidence->label ? toUtf16(*tax->evidence->label) : std::u16string();
  if (!row || !tillPaper(doc)) return;
  auto names = [&](const Regex& word) { return word.contains(label) || word.contains(lines[*row].text()); };
  std::vector<int> rates;
  if (names(kdv)) {
    rates = {1, 8, 10, 18, 20};
  } else if (names(gst)) {
    const FieldDecider::DollarCountries named = FieldDecider::namedCountries(lines);
    if (named.australia && !named.newZealand && !named.canada) rates = {10};
    if (named.newZealand && !named.australia && !named.canada) rates = {15};
  }
  if (rates.empty() ||
      std::any_of(lines.begin(), lines.end(), [](const Line& l) { return RuleText::taxRate(l.text()).has_value(); })) {
    return;
  }
  const bool scanned = tax->evidence->origin == TextOrigin::ocr ||
                       (total->evidence && total->evidence->origin == TextOrigin::ocr);
  const bool fits = std::any_of(rates.begin(), rates.end(), [&](int percent) {
    return includedAtRate(*taxValue, *totalValue, Decimal::fromInt(percent), scanned ? kScannedRateSlack : kRateSlack);
  });
  if (!fits) return;
  tax->status = FieldStatus::verified;
  tax->validation.failed.clear();
  tax->reviewReasons.clear();
  pass(*tax, CheckName::taxMatchesRate);
}

// A row of the document's own text prints two amounts and their sum, the
  // sum being the total, under names of net, tax and gross ("20 %  29,92
  // 5,98  35,90" under "Net  VAT  Gross"): the total, and the subtotal and
  // tax when they are those two. Goods, freight and their sum add up too.
  // A subtotal or tax read from that very row gains nothing by it: its sum
  // holds whichever column is which.
// The first amount k of a row that two other non-zero amounts i < j add up
// to within a cent, and that accept(i, j, k) takes.
template <class Accept>
std::optional<std::size_t> sumInRow(const std::vector<Decimal>& amounts, Accept accept) {
  const Decimal cent = *Decimal::parse("0.01");
  for (std::size_t k = 0; k < amounts.size(); ++k) {
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      for (std::size_t j = i + 1; j < amounts.size(); ++j) {
        if (i == k || j == k || amounts[i].isZero() || amounts[j].isZero()) continue;
        const std::optional<Decimal> sum = Decimal::add(amounts[i], amounts[j]);
        if (sum && within(*sum, amounts[k], cent) && accept(i, j, k)) return k;
      }
    }
  }
  return std::nullopt;
}

// The column of a row's gross where two other amounts of the row add up to
// it under names of net, tax and gross.
std::optional<std::size_t> grossOfNamedRow(std::span<const Line> lines, std::size_t row,
                                           const std::vector<AmountParser::Match>& matches,
                                           const std::vector<Decimal>& amounts) {
  return sumInRow(amounts, [&](std::size_t i, std::size_t j, std::size_t k) {
    return SummaryRows::namesNetTaxGross(lines, row, matches, i, j, k);
  });
}

void rowWitness(FieldResults& results, Facts& doc) {
  FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> gross = amountOf(total);
  if (!gross || gross->isZero()) return;
  const Decimal cent = *Decimal::parse("0.01");
  const auto lines = doc.context().lines;
  auto readFrom = [&](const FieldResult* r, std::size_t row) {
    const std::optional<std::size_t> own = doc.lineOf(*r);
    // A copy of the value's own line (a header repeated, a slip) is that line again.
    return own && (*own == row || lines[*own].text() == lines[row].text());
  };
  // A table by rate (a till's "A 19%  9,93  1,89  11,82" over "B 7% ..."):
  // rows one below the other, each adding up under those names, whose
  // gross amounts add up to the total.
  std::optional<Decimal> tableGross;
  std::size_t tableRows = 0, lastRow = 0;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (lines[row].sectionID().starts_with("header:") || doc.quoted(row) || doc.amounts(row).size() < 3) continue;
    std::vector<Decimal> amounts;
    for (const AmountParser::Match& a : doc.amounts(row)) amounts.push_back(a.amount.value);
    if (const std::optional<std::size_t> k = grossOfNamedRow(lines, row, doc.amounts(row), amounts)) {
      const bool next = tableRows > 0 && row == lastRow + 1 && lines[row].sectionID() == lines[lastRow].sectionID();
      tableGross = next && tableGross ? Decimal::add(*tableGross, amounts[*k]) : std::optional(amounts[*k]);
      tableRows = next ? tableRows + 1 : 1;
      lastRow = row;
      if (tableRows >= 2 && tableGross && within(*tableGross, *gross, cent)) pass(*total, CheckName::rowAddsUp);
    }
    for (std::size_t k = 0; k < amounts.size(); ++k) {
      if (!within(amounts[k], *gross, cent)) continue;
      for (std::size_t i = 0; i < amounts.size(); ++i) {
        for (std::size_t j = i + 1; j < amounts.size(); ++j) {
          // x + 0 = x says nothing about x.
          if (i == k || j == k || amounts[i].isZero() || amounts[j].isZero()) continue;
          const std::optional<Decimal> sum = Decimal::add(amounts[i], amounts[j]);
          if (!sum || !within(*sum, amounts[k], cent)) continue;
          if (!SummaryRows::namesNetTaxGross(lines, row, doc.amounts(row), i, j, k)) continue;
          pass(*total, CheckName::rowAddsUp);
          for (const FieldKey part : {FieldKey::subtotal, FieldKey::taxAmount}) {
            FieldResult* r = find(results, part);
            const std::optional<Decimal> value = amountOf(r);
            if (value && (*value == amounts[i] || *value == amounts[j]) && !readFrom(r, row)) {
              pass(*r, CheckName::rowAddsUp);
            }
          }
        }
      }
    }
  }
}

// The due date lies the days of the printed payment terms after the issue date.
void termsWitness(FieldResults& results, Facts& doc) {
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
// Words that name a date as neither the issue nor the due date: an order
// (the buyer's "PO"), a delivery, a period, a validity, a discount, a payment
// received, the invoice a credit or correction refers to.
constexpr std::u16string_view kOtherDateWords =
    uR"(order(?:ed)?|po|purchase|bestell\w*|auftrag\w*|sipariş\w*|deliver\w*|liefer\w*|teslim\w*|despatch\w*|dispatch\w*|ship\w*|versand\w*|sevk\w*|irsaliye\w*|supply|(?<!(?:/|and|&)\s{0,3})tax\s*point(?!\s{0,3}(?:date\s{0,3})?(?:/|and(?![\p{L}])|&))|leistung\w*|period|\p{L}*zeitraum|dönem\w*|valid\w*|gültig\w*|geçerli\w*|expir\w*|skonto|discount|indirim\w*|iskonto|settle\w*|erken|contract|vertrag\w*|sözleşme\w*|received|paid|erhalten|bezahlt|gezahlt|ödendi\w*|tahsil\w*)";
constexpr std::u16string_view kDueDateWords =
    uR"(due|pay\s*by|payable|zahlbar|f[äaâàáã]llig\w*|(?:[üuûùú]|ue)berweis\w*|vade\w*|son\s*[öo]deme|[öo]deme\s+tarihine\s+kadar)";

Regex dateWords(std::initializer_list<std::u16string_view> lists) {
  std::u16string words;
  for (std::u16string_view list : lists) words += (words.empty() ? u"" : u"|") + std::u16string(list);
  // Recognition drops letters' marks ("Siparis Tarihi" over the invoice's
  // date, seed 6720414): the words still name their dates so read.
  if (const std::u16string plain = withoutMarks(words); plain != words) words += u"|" + plain;
  return makeRegex(uR"((?<![\p{L}])(?:)" + words + uR"()(?![\p{L}]))");
}

const Regex& notIssueDateWords() {
  static const Regex r = dateWords({Vocabulary::quotingWords(), kOtherDateWords, kDueDateWords});
  return r;
}

const Regex& notDueDateWords() {
  static const Regex r = dateWords({Vocabulary::quotingWords(), kOtherDateWords});
  return r;
}

// On an order's confirmation the order date is its own issue date, and on
// a receipt the payment's date ("Paid December 3, 2026").
bool namesOtherThanIssue(const std::u16string& label, std::optional<PaperKind> title) {
  static const Regex orderWords = makeRegex(uR"((?<![\p{L}])(?:order|po(?![\p{L}])|purchase|bestell|auftrag|sipariş))");
  if (title == PaperKind::order && orderWords.contains(label)) return false;
  if (title == PaperKind::receipt && Vocabulary::paymentDateWords().contains(label)) return false;
  return notIssueDateWords().contains(label);
}

// Where a date read for a field stands: its own words and its line.
const Facts::DatePlace* datePlaceOf(const FieldResult& r, Facts& doc) {
  if (!r.evidence) return nullptr;
  for (const Facts::DatePlace& d : doc.datePlaces()) {
    if (d.line->sectionID() == r.evidence->section && d.location == r.evidence->location) return &d;
  }
  return nullptr;
}

// A line other than the issue date's own under a sure label of the
// document's date whose date recognition garbled ("Belegdatum : ,24.3:24"):
// the date read elsewhere is not alone there (seed 2722348: the credited
// invoice's date verified in its stead).
bool unreadIssueDate(const FieldResult& issue, Facts& doc, std::optional<PaperKind> title) {
  static const Regex digit = makeRegex(uR"(\d)");
  const std::optional<std::size_t> own = doc.lineOf(issue);
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (row == own) continue;
    const Line* line = &lines[row];
    if (std::any_of(doc.datePlaces().begin(), doc.datePlaces().end(),
                    [&](const Facts::DatePlace& d) { return d.line == line; })) {
      continue;
    }
    const std::u16string& text = line->text();
    for (const LabelRule& rule : Vocabulary::rulesFor(FieldKey::issueDate)) {
      if (rule.priority < 3) continue;
      const std::optional<RegexMatch> m = rule.regex.search(text);
      if (!m || namesOtherThanIssue(m->str(text), title)) continue;
      const std::u16string_view after = std::u16string_view(text).substr(m->range().end());
      if (digit.contains(after.substr(0, std::min<std::size_t>(after.size(), 16)))) return true;
    }
  }
  return false;
}

// Every other date the document shows is named as something else: an order,
// a delivery, a period, a discount's date... Read apart by their labels, the
// issue and due dates are then either right or swapped, and the date order
// check catches a swap.
void datesWitness(FieldResults& results, Facts& doc, std::optional<PaperKind> title) {
  FieldResult* issue = find(results, FieldKey::issueDate);
  FieldResult* due = find(results, FieldKey::dueDate);
  if (!verifiedValue(issue) && !verifiedValue(due)) return;
  if (!issue || !issue->value) return;
  const bool dueRead = due && due->value;
  if (dueRead && *due->value == *issue->value) return;
  // A due date before the issue date: the two are swapped or one is another
  // date, and neither is witnessed by standing alone (a header grid that a
  // scan read in two rows, seed 3622422).
  if (dueRead && *due->value < *issue->value) return;
  bool issueAlone = true, dueAlone = dueRead;
  for (const Facts::DatePlace& d : doc.datePlaces()) {
    if (d.iso == *issue->value || (dueRead && d.iso == *due->value)) continue;
    // On a credit note an invoice's date is the credited invoice's.
    issueAlone = issueAlone && (namesOtherThanIssue(d.near, title) ||
                                (title == PaperKind::credit && paperKindOf(d.near) == PaperKind::invoice));
    dueAlone = dueAlone && notDueDateWords().contains(d.near);
  }
  // Nor is one whose own words name it another date ("Quote valid until"
  // over it in a header grid, seed 4329120).
  if (const Facts::DatePlace* own = datePlaceOf(*issue, doc); own && namesOtherThanIssue(own->near, title)) {
    issueAlone = false;
  }
  if (issueAlone && !unreadIssueDate(*issue, doc, title)) pass(*issue, CheckName::uncontested);
  // No bill falls due years after its date: such a due date is a misread
  // ("03-25-80" as 2080), however alone it stands.
  if (dueAlone) {
    const auto from = dayOf(issue->value), to = dayOf(due->value);
    if (from && to && *to - *from <= std::chrono::days(kLongestTerm)) pass(*due, CheckName::uncontested);
  }
}

// The currency is seen in two places or more and no other is seen.
bool currencySeenTwice(const FieldResult& r, Facts& doc, const CandidateTable& table) {
  // A bare "$" reads as USD; on an Australian or Canadian document it is that
  // dollar. "US$" and "USD" are the US dollar wherever they stand.
  const bool localDollar = *r.value == "AUD" || *r.value == "CAD";
  auto agrees = [&](const AmountParser::Match& a) {
    if (*a.amount.currency == *r.value) return true;
    return localDollar && *a.amount.currency == "USD" && a.text.find(u'$') != std::u16string::npos &&
           lowerCase(a.text).find(u"us") == std::u16string::npos;
  };
  // A message's plain and HTML bodies render one text: a sighting in both
  // is one (seed 3932962). Its subject's amount is no sighting, but one
  // in another currency contests the bodies' ("… über 28 920.13 EUR" over
  // "Total CHF 28 920.13").
  std::map<std::string, std::size_t> sightings;
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const bool header = lines[row].sectionID().starts_with("header:");
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (!a.amount.currency) continue;
      if (!agrees(a)) return false;
      if (!header) ++sightings[lines[row].sectionID()];
    }
  }
  if (auto it = table.find(FieldKey::currency); it != table.end()) {
    for (const Candidate& c : it->second) {
      if (c.normalized == *r.value) ++sightings[c.sectionID];
    }
  }
  std::size_t apart = 0, inBody = 0;
  for (const auto& [section, n] : sightings) {
    if (sourceOf(section) == "body") {
      inBody = std::max(inBody, n);
    } else {
      apart += n;
    }
  }
  return apart + inBody >= 2;
}

// The lines a till prints right below its total, where it tells how it was paid.
constexpr std::size_t kPaymentLines = 6;

// The rows right below a till's total where it tells how it was paid: the
// next lines with text on the total's own page.
std::vector<std::size_t> paymentRows(std::span<const Line> lines, std::size_t own) {
  std::vector<std::size_t> rows;
  for (std::size_t row = own + 1; row < lines.size() && rows.size() < kPaymentLines; ++row) {
    if (lines[row].sectionID() != lines[own].sectionID()) break;
    if (RuleText::trimHorizontal(lines[row].text()).empty()) continue;
    rows.push_back(row);
  }
  return rows;
}

// A till's total: the paper is titled as a receipt, or a tender line stands
// right below the total.
bool tillsTotal(const FieldResult& total, Facts& doc) {
  const auto lines = doc.context().lines;
  if (titleKind(lines) == PaperKind::receipt) return true;
  const std::optional<std::size_t> own = doc.lineOf(total);
  if (!own) return false;
  const std::vector<std::size_t> rows = paymentRows(lines, *own);
  return std::any_of(rows.begin(), rows.end(),
                     [&](std::size_t row) { return Vocabulary::tenderWords().any(lines[row].text()); });
}

// A card tender line charging this amount ("Mastercard ending 2573
// *1,126.48"): the paper is a till's, whichever of its places the total
// was read from (the card slip below it, say).
bool cardCharged(const Decimal& amount, Facts& doc) {
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (!Vocabulary::tenderWords().card.contains(lines[row].text())) continue;
    const std::vector<AmountParser::Match>& amounts = doc.amounts(row);
    if (std::any_of(amounts.begin(), amounts.end(), [&](const AmountParser::Match& a) { return a.amount.value == amount; })) {
      return true;
    }
  }
  return false;
}

// Nothing on the paper names a currency but this one, by a sign, a code or
// a word, nor shows another on an amount. A bare "$" names no country: the
// US dollar counts only where its own token says so.
bool onlyCurrencyNamed(const FieldResult& r, Facts& doc) {
  const auto& named = FieldDecider::currencyWords();
  if (r.value->empty() || std::none_of(named.begin(), named.end(), [&](const FieldDecider::CurrencyWords& c) {
        return c.code == *r.value;
      })) {
    return false;
  }
  if (*r.value == "USD") {
    const std::u16string token = lowerCase(toUtf16(r.evidence->sourceText));
    if (token.find(u"usd") == std::u16string::npos && token.find(u"us$") == std::u16string::npos) return false;
  }
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (FieldDecider::namesAnotherCurrency(lines[row].text(), *r.value)) return false;
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (a.amount.currency && *a.amount.currency != *r.value) return false;
    }
  }
  return true;
}

// Many papers print their currency once, on the total; a till also on the
// card slip's amount below, which is the total again. Where that token is
// the verified total (a sum, the payment or a row has witnessed it), or a
// till's slip amount of that total, and the paper names no other currency,
// the total's currency is the paper's.
bool currencyOfTotal(const FieldResult& r, FieldResults& results, Facts& doc) {
  const FieldResult* total = find(results, FieldKey::totalAmount);
  if (!verifiedValue(total) || !total->evidence || !r.evidence) return false;
  bool onTotal =
      r.evidence->section == total->evidence->section && r.evidence->location == total->evidence->location;
  // Or named by the total's own label ("Total GBP   1,404.00").
  if (const std::optional<std::size_t> row = doc.lineOf(*total); !onTotal && row && doc.lineOf(r) == row) {
    const Line& line = doc.context().lines[*row];
    const auto named = FieldDecider::labelCurrency(line, total->evidence->location - line.location());
    onTotal = named && named->code == *r.value && line.location() + named->range.location == r.evidence->location;
  }
  if (!onTotal) {
    if (!tillsTotal(*total, doc) && !cardCharged(*amountOf(total), doc)) return false;
    const std::optional<ParsedAmount> slip = AmountParser::parse(r.evidence->sourceText);
    if (!slip || !slip->currency || *slip->currency != *r.value || slip->value != *amountOf(total)) return false;
  }
  return onlyCurrencyNamed(r, doc);
}

// Amounts printed bare under a heading that names their currency ("Amount
// (GBP)", "Tutar (TL)"): with the total verified and no other currency
// named on the paper, the heading's is the paper's.
bool currencyOfColumn(const FieldResult& r, FieldResults& results, Facts& doc) {
  if (!verifiedValue(find(results, FieldKey::totalAmount)) || !r.evidence) return false;
  const std::optional<std::size_t> row = doc.lineOf(r);
  if (!row) return false;
  const auto column = FieldDecider::columnCurrency(doc.context().lines[*row]);
  return column && column->code == *r.value && onlyCurrencyNamed(r, doc);
}

// A sentence that gives every amount's currency ("All amounts in GBP",
// "Alle Beträge in EUR"): with the total verified and no other currency
// named on the paper, the sentence's is the paper's.
bool currencyOfStatement(const FieldResult& r, FieldResults& results, Facts& doc) {
  static const Regex everyAmount = makeRegex(
      uR"((?<![\p{L}])(?:all\s+(?:amounts|prices|figures)|alle\s+(?:beträge|preise)|sämtliche\s+(?:beträge|preise)|tüm\s+(?:tutarlar|fiyatlar))(?![\p{L}]))");
  if (!verifiedValue(find(results, FieldKey::totalAmount)) || !r.evidence) return false;
  const std::optional<std::size_t> row = doc.lineOf(r);
  return row && everyAmount.contains(doc.context().lines[*row].text()) && onlyCurrencyNamed(r, doc);
}

// The lira a scan names in words, or shows by its sign read as a mark on
// its amounts, where recognition lost every amount's sign
// (FieldDecider::decideCurrency): the account's country names it again, the
// IBAN's check digits holding, and nothing on the paper names another
// currency, by a sign, a code or a word.
bool liraTwice(const FieldResult& r, FieldResults& results, Facts& doc) {
  const FieldResult* iban = find(results, FieldKey::iban);
  if (*r.value != "TRY" || !r.evidence) return false;
  const std::u16string source = toUtf16(r.evidence->sourceText);
  const bool signMisread = source.size() == 1 && RuleText::liraSignMarks().find(source[0]) != std::u16string_view::npos;
  if ((!signMisread && !FieldDecider::liraWords().contains(source)) ||
      !iban || !iban->value || !iban->value->starts_with("TR") || !passedCheck(*iban, CheckName::ibanMod97)) {
    return false;
  }
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (FieldDecider::namesAnotherCurrency(lines[row].text(), "TRY")) return false;
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (a.amount.currency) return false;
    }
  }
  return true;
}

// Recognition may part a table's columns from their headers ("Summe
// 228.40" below "Total exkl. MWST"): a total that a row of amounts holds
// beside another that adds up with it to a third of the row is a part of
// that sum, the net beside its tax, not the whole.
bool partOfARowsSum(const FieldResult& r, Facts& doc) {
  const std::optional<Decimal> total = amountOf(&r);
  if (!total || total->isZero()) return false;
  const Decimal cent = *Decimal::parse("0.01");
  const auto lines = doc.context().lines;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::vector<AmountParser::Match>& matches = doc.amounts(row);
    if (matches.size() < 3) continue;
    const bool holds = std::any_of(matches.begin(), matches.end(),
                                   [&](const AmountParser::Match& a) { return a.amount.value == *total; });
    if (!holds) continue;
    for (const AmountParser::Match& part : matches) {
      const Decimal& x = part.amount.value;
      if (x.isZero() || x.isNegative() != total->isNegative()) continue;
      const std::optional<Decimal> sum = Decimal::add(*total, x);
      if (!sum) continue;
      for (const AmountParser::Match& whole : matches) {
        if (&whole != &part && within(whole.amount.value, *sum, cent)) return true;
      }
    }
  }
  return false;
}

// Two amounts of a row and their sum in a third.
bool rowAddsUp(const std::vector<AmountParser::Match>& matches) {
  std::vector<Decimal> amounts;
  for (const AmountParser::Match& m : matches) amounts.push_back(m.amount.value);
  return sumInRow(amounts, [](std::size_t, std::size_t, std::size_t) { return true; }).has_value();
}

// An amount of a row whose net and tax add up to its gross, with another
// such row right below: one rate's row of a table by rate (recognition may
// have lost its rate column, or set it on a line of its own: seed 5981512),
// whose cells are not the document's sums. A
// sum of the table's rows read at its first row is.
bool rowAboveAnotherRate(const FieldResult& r, Facts& doc) {
  const std::optional<std::size_t> row = doc.lineOf(r);
  const std::optional<Decimal> value = amountOf(&r);
  if (!row || !value || doc.amounts(*row).size() < 3 || !rowAddsUp(doc.amounts(*row))) return false;
  const auto& cells = doc.amounts(*row);
  if (std::none_of(cells.begin(), cells.end(), [&](const AmountParser::Match& a) { return a.amount.value == *value; })) {
    return false;
  }
  const auto lines = doc.context().lines;
  for (std::size_t k = *row + 1; k < lines.size() && lines[k].sectionID() == lines[*row].sectionID(); ++k) {
    if (RuleText::isBlank(lines[k].text()) || RuleText::rateAlone(lines[k].text())) continue;
    return doc.amounts(k).size() >= 3 && rowAddsUp(doc.amounts(k));
  }
  return false;
}

// An amount on the line that states an exchange rate ("Döviz kuru: 1 EUR =
// 33,4709 TL; KDV (TL): 14536,75 TL", "Kurs 0,9821; MwSt. CHF 205,01")
// is the conversion into another currency, not the document's own amount;
// so are the sums just below such a note ("Gegenwert in EUR, Kurs 1,0061"
// over "Netto (EUR)", "Gesamt (EUR)"), which add up as the paper's own do
// (seeds 5017714, 5029051). A mail's HTML body sets a blank line between
// them, which counts for no row (seed 5309510).
bool onExchangeRateLine(const FieldResult& r, Facts& doc) {
  constexpr std::size_t kRowsBelow = 3;
  const std::optional<std::size_t> row = doc.lineOf(r);
  if (!row) return false;
  const auto lines = doc.context().lines;
  // Above the amount's own line, only a note that prints the rate itself.
  static const Regex rateFigures(uR"((?<![\d.,])\d{1,3}[.,]\d{4,6}(?![\d.,]))");
  std::size_t above = 0;
  for (std::size_t k = *row + 1; k-- > 0 && above <= kRowsBelow;) {
    if (lines[k].sectionID() != lines[*row].sectionID()) break;
    const std::u16string& text = lines[k].text();
    if (RuleText::isBlank(text)) continue;
    if (RuleText::exchangeRate().contains(text) && (k == *row || rateFigures.contains(text))) return true;
    ++above;
  }
  return false;
}

// A row's gross (a table by rate) with a cash rounding below it
// ("Rappenrundung 0.02") is the sum before rounding; the amount to pay
// stands after the rounding. A summary line's sum before the rounding is
// printed as a total of its own.
bool roundedBelow(const FieldResult& r, Facts& doc) {
  constexpr std::size_t kReach = 6;
  const Regex& rounding = Vocabulary::aux()[static_cast<std::size_t>(AuxField::rounding)].second.regex;
  const std::optional<std::size_t> row = doc.lineOf(r);
  if (!row || doc.amounts(*row).size() < 2) return false;
  const auto lines = doc.context().lines;
  for (std::size_t i = *row + 1; i < lines.size() && i <= *row + kReach; ++i) {
    if (lines[i].sectionID() != lines[*row].sectionID()) break;
    if (rounding.contains(lines[i].text()) && !doc.amounts(i).empty()) return true;
  }
  return false;
}

// Whether the words before the date on its line name it so, or, where it
// stands alone on its line (a scan's grid sets "Order Date:" above
// "6/18/23"), the label it was read under.
template <typename Names>
bool anyDateLabel(const FieldResult& r, Facts& doc, Names names) {
  const Facts::DatePlace* d = datePlaceOf(r, doc);
  if (!d) return false;
  if (names(d->label)) return true;
  if (!r.evidence->label) return false;
  const std::u16string_view line = d->line->text();
  const std::size_t at = d->location - d->line->location();
  const bool alone = RuleText::isBlank(line.substr(0, at)) &&
                     RuleText::isBlank(line.substr(std::min(line.size(), at + r.evidence->length)));
  return alone && names(toUtf16(*r.evidence->label));
}

// Readings no witness can save: a vendor known by no such name, or perhaps
// a brand of another firm; a number read under another paper's name than
// the title's (an order's number on an invoice); a date whose own words
// name it as another date.
// A buying group's brand over its member's page, the member named in the
// footer ("An independent Paint & Decor Centre member", "Mitglied im
// Einkaufsverbund BAUPUNKT"), or the group owning the brand ("Mobilya
// Dünyası, Mobilya Dünyası Grup A.Ş. markasıdır", seed 4716126): the brand,
// with its branch's town or without, however often printed or sent under,
// is not the firm that bills (seed 4351199). A name with its legal form is
// a firm's own.
bool groupsBrand(const FieldResult& r, Facts& doc) {
  static const Regex membership =
      makeRegex(uR"((?<![\p{L}])(?:member|mitglied|partner\s+der|üyesi\p{L}*)(?![\p{L}]))");
  constexpr std::size_t kShortestBrand = 5;
  // The group that owns the brand is named after it ("Paint & Decor Centre
  // is a trading name of Paint & Decor Centre Buying Group Ltd", seed
  // 4730126): the brand twice on the line. A firm's own trading name ("…
  // is a trading name of Smith Holdings Ltd") names it once.
  static const Regex ownership =
      makeRegex(uR"((?<![\p{L}])(?:trading\s+name\s+of|marke\s+der|markası\p{L}*)(?![\p{L}]))");
  const std::u16string name = upperCase(toUtf16(*r.value));
  if (Vocabulary::legalSuffix().contains(name)) return false;
  for (const Line& line : doc.context().lines) {
    const bool member = membership.contains(line.text());
    if (!member && !ownership.contains(line.text())) continue;
    const std::u16string upper = upperCase(line.text());
    for (std::u16string brand = name; brand.size() >= kShortestBrand;) {
      const std::size_t at = upper.find(brand);
      if (at != std::u16string::npos && (member || upper.find(brand, at + brand.size()) != std::u16string::npos)) {
        return true;
      }
      const std::size_t space = brand.rfind(u' ');
      if (space == std::u16string::npos) break;
      brand.resize(space);
    }
  }
  return false;
}

// A minus on a scan may be a speck beside the figures ("1,375.52-" under a
// proforma's tax and total alike, seed 4363652): the amounts still add up
// and hold the rate, signed wrong. Only a credit's title says a sign is due.
bool scannedSign(const FieldResult& r, std::optional<PaperKind> title) {
  if (!r.evidence || r.evidence->origin != TextOrigin::ocr || title == PaperKind::credit) return false;
  const std::optional<Decimal> amount = amountOf(&r);
  return amount && amount->isNegative();
}

// A scanned name whose legal form a mark joins to the word before it
// ("Limmat Software'AG", seed 6590810): no firm prints its name so, and
// recognition reads a speck where the space stands alike in every reading;
// the address that spells the words says nothing of the mark.
bool markJoinsForm(const FieldResult& r) {
  if (!r.value || !r.evidence || r.evidence->origin != TextOrigin::ocr) return false;
  static const Regex joined = makeRegex(uR"(\p{L}['’`´*^~"](?=\p{L}))");
  const std::u16string name = toUtf16(*r.value);
  for (const RegexMatch& m : joined.findAll(name)) {
    const std::optional<RegexMatch> form = Vocabulary::legalSuffix().matchPrefix(std::u16string_view(name).substr(m.range().end()));
    if (form && form->range().length > 0) return true;
  }
  return false;
}

bool misread(FieldKey field, const FieldResult& r, Facts& doc, std::optional<PaperKind> title) {
  if (kindOf(field) == FieldKind::amount && scannedSign(r, title)) return true;
  switch (field) {
    case FieldKey::vendorName:
      return serviceName(toUtf16(*r.value)) || brandOfAnother(r, doc) || groupsBrand(r, doc) || markJoinsForm(r);
    case FieldKey::documentNumber:
      return labelNamesOtherPaper(r, title) || scannedNumberCutShort(r, doc) || readOtherwiseElsewhere(r, doc);
    case FieldKey::issueDate: {
      // On a credit note the invoice's date is the credited invoice's; a
      // self-billed "Gutschrift" is an invoice and dates itself so.
      const bool credits = title == PaperKind::credit && !SelfBilling::selfBilled(doc.context().lines);
      return anyDateLabel(r, doc, [&](const std::u16string& words) {
        return namesOtherThanIssue(words, title) || (credits && paperKindOf(words) == PaperKind::invoice);
      });
    }
    case FieldKey::dueDate:
      return anyDateLabel(r, doc, [](const std::u16string& words) { return notDueDateWords().contains(words); });
    // A vendor that charges no tax owes none, whatever adds up to it.
    // One rate's row of a table by rate adds up in itself, so its net and
    // tax are no more the document's than its gross.
    case FieldKey::taxAmount: {
      const std::optional<Decimal> tax = amountOf(&r);
      return (tax && !tax->isZero() && doc.noTaxCharged()) || onExchangeRateLine(r, doc) ||
             rowAboveAnotherRate(r, doc);
    }
    case FieldKey::subtotal:
      return onExchangeRateLine(r, doc) || rowAboveAnotherRate(r, doc);
    // Nor has it a VAT number: one printed is another's (a billing service's).
    case FieldKey::taxID:
      return doc.notTaxRegistered();
    case FieldKey::totalAmount:
      return (r.evidence && r.evidence->origin == TextOrigin::ocr && partOfARowsSum(r, doc)) ||
             onExchangeRateLine(r, doc) || roundedBelow(r, doc) || rowAboveAnotherRate(r, doc);
    default:
      return false;
  }
}

// Every other valid account of the paper is printed, wherever it stands,
// as another way to pay the vendor ("oder IBAN DE48 …"), and the value
// itself never so: the vendor's second bank contests the first no more than
// its repetition does. A factor's or a customer's account is printed under
// other words.
bool othersAlternative(const std::string& iban, std::span<const Line> lines) {
  bool other = false;
  for (const Line& line : lines) {
    for (const IBANValidator::Match& m : RuleText::ibans(line)) {
      const std::string compact = IBANValidator::normalize(m.text);
      if (!IBANValidator::isValid(compact)) continue;
      const bool alternative =
          Vocabulary::alternativeAccount().contains(std::u16string_view(line.text()).substr(0, m.range.location));
      if (alternative == (compact == iban)) return false;
      other = other || alternative;
    }
  }
  return other;
}

// A lone tax ID is the vendor's only if it is of the country the vendor
// banks in, when the document names the vendor's account: a customer's
// number printed alone abroad is not.
// Nine bare digits are a United Kingdom number without its prefix (or a
// Canadian or American one, where no IBAN is printed); longer ones Turkish,
// unless printed in a German tax office's groups ("123/456/78901").
bool sameCountry(const FieldResult& r, const FieldResult* iban) {
  if (!iban || !iban->value || iban->value->size() < 2) return true;
  const std::string& taxID = *r.value;
  const std::optional<std::string_view> domestic =
      r.evidence ? TaxIDValidator::printedDomesticCountry(toUtf16(r.evidence->sourceText)) : std::nullopt;
  const bool numeric = std::all_of(taxID.begin(), taxID.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string country = domestic ? std::string(*domestic)
                              : !numeric ? taxID.substr(0, 2)
                              : taxID.size() == 9 ? "GB" : "TR";
  return country == iban->value->substr(0, 2);
}

// A tax ID whose check digits catch any one character read wrong: a number
// whose prefix names such a scheme, or bare digits under a label that names
// theirs (a Turkish tax or citizen number, an Australian Business Number).
// Ten digits of another country pass a Turkish check one time in ten, so
// bare digits count only under their scheme's words.
bool checkDigitsHold(const FieldResult& r) {
  // "V.D.": the tax office whose number follows its name.
  static const Regex turkish = makeRegex(uR"(vkn|tckn|vergi|kimlik|(?<![\p{L}])vd(?![\p{L}]))");
  static const Regex australian = makeRegex(uR"((?<![\p{L}])abn(?![\p{L}]))");
  const std::string& id = *r.value;
  if (TaxIDValidator::checkDigitsHold(id)) return true;
  const bool digits = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !r.evidence || !r.evidence->label) return false;
  // "A.B.N.", "V.K.N.": the scheme's letters with points between.
  std::u16string label = toUtf16(*r.evidence->label);
  std::erase(label, u'.');
  const bool named = ((id.size() == 10 || id.size() == 11) && turkish.contains(label)) ||
                     (id.size() == 11 && australian.contains(label));
  return named && TaxIDValidator::validate(id) == TaxIDValidator::Result::valid;
}

// A value whose characters check digits or a currency's code witness.
bool checksummed(FieldKey field, const FieldResult& r) {
  return field == FieldKey::iban || field == FieldKey::currency || (field == FieldKey::taxID && checkDigitsHold(r));
}

bool lookAlikes(std::u16string_view value);
std::vector<std::size_t> lookAlikePlaces(std::u16string_view value);

// The capital letters a number opens with: its series.
std::size_t seriesLetters(std::u16string_view number) {
  std::size_t k = 0;
  while (k < number.size() && number[k] >= u'A' && number[k] <= u'Z') ++k;
  return k;
}

// A character the recognition is sure of: read with confidence, and no
// other character weighed for it with any weight the engine reports (it
// lists look-alikes it gave nothing, below a hundredth of a percent).
constexpr double kSureGlyph = 0.90, kRivalWeight = 0.0001;

bool sureGlyph(const OCRService::Glyph& glyph) {
  return glyph.confidence >= kSureGlyph &&
         std::none_of(glyph.rivals.begin(), glyph.rivals.end(),
                      [](const auto& rival) { return rival.second >= kRivalWeight; });
}

// A glyph read sure as the character `printed` in a place the value's shape
// fixes as a digit's or a letter's: a rival of the other kind there ("O"
// weighed for a 0, or the O read for it) would read as no such value, so
// only a rival of the place's own kind is a doubt.
bool sureInItsPlace(const OCRService::Glyph* glyph, char16_t printed) {
  auto digits = [](std::u16string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  };
  auto letters = [](std::u16string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return u_isalpha(c) != 0; });
  };
  if (!glyph || glyph->confidence < kSureGlyph) return false;
  const bool digitPlace = printed >= u'0' && printed <= u'9';
  return std::none_of(glyph->rivals.begin(), glyph->rivals.end(), [&](const auto& rival) {
    if (rival.second < kRivalWeight || rival.first == std::u16string(1, printed)) return false;
    return digitPlace ? !letters(rival.first) : !digits(rival.first);
  });
}

// A Canadian business number with its program account: nine digits, the
// account's two letters, four digits ("748329166 RT0001"); a Dutch VAT
// number: its country's letters, nine digits, a B, two digits
// ("NL682709888B01", the B between digits where an 8 would make no such
// number).
bool kindsFixed(std::u16string_view compact) {
  static const Regex canadian(uR"(^\d{9}RT\d{4}$)"), dutch(uR"(^NL\d{9}B\d{2}$)");
  return canadian.contains(compact) || dutch.contains(compact);
}

// The printed value, its characters from `at` of a reading on, each read
// with confidence: whatever other characters the recognition weighed for
// them, put in their places one or several at once, the text still reads
// as the value or as nothing of its kind (sameValue). Too many ways to
// read it are not weighed: such a reading is not sure.
bool weighedAlike(std::u16string_view printed, std::size_t at, const std::vector<const OCRService::Glyph*>& weighed,
                  const std::function<bool(std::u16string_view)>& sameValue) {
  constexpr std::size_t kMostReadings = 256;
  // Where each of the reading's characters stands in the printed text, and
  // what else it may be.
  std::vector<std::pair<std::size_t, std::vector<std::u16string>>> places;
  std::size_t readings = 1;
  std::size_t k = at;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (RuleText::isHorizontalSpace(printed[i])) continue;
    if (k >= weighed.size() || !weighed[k] || weighed[k]->confidence < kSureGlyph) return false;
    std::vector<std::u16string> others;
    for (const auto& [text, weight] : weighed[k]->rivals) {
      if (weight >= kRivalWeight) others.push_back(text);
    }
    ++k;
    if (others.empty()) continue;
    readings *= others.size() + 1;
    if (readings > kMostReadings) return false;
    places.emplace_back(i, std::move(others));
  }
  // Every choice of a character per place but the reading's own.
  std::vector<std::size_t> choice(places.size(), 0);
  for (std::size_t n = 1; n < readings; ++n) {
    for (std::size_t p = 0; p < places.size(); ++p) {
      if (++choice[p] <= places[p].second.size()) break;
      choice[p] = 0;
    }
    std::u16string text;
    std::size_t from = 0;
    for (std::size_t p = 0; p < places.size(); ++p) {
      text.append(printed.substr(from, places[p].first - from));
      text.append(choice[p] == 0 ? std::u16string(1, printed[places[p].first]) : places[p].second[choice[p] - 1]);
      from = places[p].first + 1;
    }
    text.append(printed.substr(from));
    if (!sameValue(text)) return false;
  }
  return true;
}

// A name's circumflexes as the umlauts recognition reads so ("Krâmer"
// for "Krämer").
std::u16string umlautsFor(std::u16string_view name) {
  static constexpr std::u16string_view circumflexes = u"âôûÂÔÛ", umlauts = u"äöüÄÖÜ";
  std::u16string out(name);
  for (char16_t& c : out) {
    if (const std::size_t k = circumflexes.find(c); k != std::u16string_view::npos) c = umlauts[k];
  }
  return out;
}

// How surely readAlikeAt takes a value's characters.
struct Sureness {
  // Each of the value's characters read sure (sureGlyph), and the words
  // touching it as well.
  bool everyGlyph = false;
  // A number's or a date's characters each read sure speak for themselves
  // in a word read without confidence, and a word the page's reading sets
  // past a column's gap touches nothing.
  bool glyphsAlone = false;
  // A date's: the value's text with other characters the recognition
  // weighed in place of some of its own still reads as the value or as
  // nothing of its kind (weighedAlike): such characters count as sure where
  // read with confidence. Marks then do no harm either: a month's name read
  // with a mark lost is no name.
  std::function<bool(std::u16string_view)> sameValue = {};
  // Another witness tells the value's marks apart (umlautsSpelt).
  bool marksWitnessed = false;
  // That witness spells an umlaut where recognition read a circumflex
  // ("estrichbau-kraemer" where the scan reads "Krâmer"): a reading's
  // circumflexes are taken as the umlauts.
  bool circumflexUmlauts = false;
  // A number of a series and the year of issue, the year the issue date's
  // (seriesYearSettled): its year's characters are digits as printed.
  bool yearSettled = false;
  // Such a number is printed in another line as well, read sure there too
  // (seriesPrintedTwice): a series ending in a T or an L passes.
  bool secondPrint = false;
  // Where set, a reading that spells the value passes with some of its
  // characters unsure: which of them were read sure goes here, one flag
  // a character, for readSureAs to weigh against other readings.
  std::vector<bool>* sureAt = nullptr;
  // The value's shape fixes which of its places hold letters and which
  // digits (kindsFixed): a rival of the other kind is no doubt there.
  bool kindsFixed = false;
  // Read only the value's own column of its line, clear of the lines above
  // and below (LoadedDocument::readAgain with the value's length).
  bool ownColumn = false;
  // Such a number's series ends in a letter that reads like a digit
  // (seriesLetterByInk): its ink must be the letter's, not the digit's.
  bool seriesLetter = false;
  // Each character of the number that stands beside one of the other kind
  // and reads like one (lookAlikesByInk) must show its own ink.
  bool lookAlikesByInk = false;
  // The line's ink shows that no mark was dropped from the value's letters
  // (Glyph::plainInk): a plain "u" read where nothing stands above it.
  bool plainInk = false;
  // Nor does it show ink where a mark of a letter read plain would stand
  // (Glyph::markInk): a dot recognition took for a speck.
  bool noMarkInk = false;
  // Letters read with marks pass where each is read sure and its ink is
  // the shape of its mark and no other's (Glyph::markAsRead): two dots, not
  // a circumflex, over a "ä"; a circumflex read over two dots is the
  // umlaut (Glyph::umlautInk).
  bool marksByInk = false;
  // A name's words: the reading parts the value's letters into words where
  // the value has its spaces and nowhere else. Recognition sets a space
  // inside a word ("Brig htwater") as readily as it misreads a letter, and
  // the letters alone would still agree with every other print.
  bool breaksAlike = false;
  // A number whose print parts its letters from its digits (partedByPrint)
  // has no look-alikes there. Not a tax ID: its scheme's check digits, where
  // it has them, witness its characters, and where they fail on a scan the
  // characters are in doubt however surely they were read.
  bool partedPrint = false;
};

// A second reading of a scanned place's line, at another resolution, gives
// the characters printed there again, each in a word read with confidence:
// the recognition of those characters is sure of them. It says nothing of
// a misread that the print itself invites (a 3 whose font makes it an 8
// reads as 8 however often it is read), so it is no witness on its own.
// Letters with marks are misread alike however often they are read ("ä"
// as "â"): a value holding one is never read sure so, but where the ink
// of each such letter shows its very mark (Sureness::marksByInk).
bool readAlikeAt(const std::string& section, std::size_t location, std::u16string_view printed,
                 const Context& context, std::optional<double> scale = std::nullopt, const Sureness& how = {}) {
  constexpr double kSureWord = 0.80;
  if (!context.document) return false;
  const bool everyGlyph = how.everyGlyph;
  const auto& sameValue = how.sameValue;
  if (!sameValue && !how.marksWitnessed && !how.marksByInk &&
      std::any_of(printed.begin(), printed.end(), [](char16_t c) { return c >= 0x80 && u_isalpha(c); })) {
    return false;
  }
  const std::optional<std::vector<OCRService::Observation>> words =
      context.document->readAgain(section, location, scale,
                                  how.ownColumn ? std::optional<std::size_t>(printed.size()) : std::nullopt);
  if (!words) return false;
  auto compact = [](std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
      if (!RuleText::isHorizontalSpace(c)) out.push_back(c);
    }
    return out;
  };
  // The words' characters without spaces, where words begin and end, and
  // which characters were read sure.
  std::u16string again;
  std::vector<bool> opens, closes, sure;
  // Each character's glyph where its word spells it one character a glyph.
  std::vector<const OCRService::Glyph*> weighed;
  for (const OCRService::Observation& word : *words) {
    // A word read without confidence holds no character of the value, but
    // where its characters speak for themselves (glyphsAlone): numbers and
    // dates often come with little confidence in the word although every
    // character of it was read sure.
    const std::u16string text = word.confidence >= kSureWord || (everyGlyph && how.glyphsAlone)
                                    ? compact(word.text)
                                    : std::u16string(compact(word.text).size(), u'\uFFFD');
    // Its characters as the recognition weighed them, where they spell it.
    std::vector<bool> glyphsSure;
    std::vector<const OCRService::Glyph*> glyphs;
    for (const OCRService::Glyph& glyph : word.glyphs) {
      const std::size_t n = compact(glyph.text).size();
      glyphsSure.insert(glyphsSure.end(), n, sureGlyph(glyph));
      glyphs.insert(glyphs.end(), n, n == 1 ? &glyph : nullptr);
    }
    if (glyphsSure.size() != text.size()) {
      glyphsSure.assign(text.size(), false);
      glyphs.assign(text.size(), nullptr);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      again.push_back(text[i]);
      opens.push_back(i == 0);
      closes.push_back(i + 1 == text.size());
      sure.push_back(glyphsSure[i]);
      weighed.push_back(glyphs[i]);
    }
  }
  if (how.circumflexUmlauts) again = umlautsFor(again);
  // An umlaut read as a circumflex whose ink shows its two dots is the
  // umlaut ("Landbâckerei" where the page read "Landbäckerei").
  if (how.marksByInk) {
    for (std::size_t k = 0; k < again.size(); ++k) {
      if (weighed[k] && weighed[k]->umlautInk) again[k] = umlautsFor(std::u16string_view(&again[k], 1)).front();
    }
  }
  // A program account's digits read as the letter O ("RTOOO1"): only
  // digits stand there.
  if (how.kindsFixed) {
    static const Regex account(uR"(RT[0-9O]{4})");
    account.forEach(std::u16string(again), [&](const RegexMatch& m) {
      for (std::size_t i = m.range().location + 2; i < m.range().end(); ++i) {
        if (again[i] == u'O') again[i] = u'0';
      }
      return true;
    });
  }
  std::u16string value = compact(printed);
  if (value.empty()) return false;
  // Where each of the value's words opens, by its compacted characters.
  std::vector<bool> valueOpens;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (RuleText::isHorizontalSpace(printed[i])) continue;
    valueOpens.push_back(valueOpens.empty() || RuleText::isHorizontalSpace(printed[i - 1]));
  }
  // The page's reading may hold such an O as well.
  if (how.kindsFixed) {
    for (std::size_t i = value.size() >= 4 ? value.size() - 4 : 0; i < value.size(); ++i) {
      if (value[i] == u'O') value[i] = u'0';
    }
  }
  // The page's own reading of the line before and after the value.
  struct {
    std::u16string before, after;
    // A wide gap (a column's) parts the value from the words beside it.
    bool gapBefore = false, gapAfter = false;
  } page;
  if (everyGlyph) {
    const TextSection* own = context.document->section(section);
    if (!own || location + printed.size() > own->text.size() ||
        std::u16string_view(own->text).substr(location, printed.size()) != printed) {
      return false;
    }
    const std::u16string_view text(own->text);
    const std::size_t lineStart = location == 0 ? 0 : text.rfind(u'\n', location - 1) + 1;
    const std::size_t lineEnd = std::min(text.find(u'\n', location + printed.size()), text.size());
    const std::u16string_view before = text.substr(lineStart, location - lineStart);
    const std::u16string_view after = text.substr(location + printed.size(), lineEnd - location - printed.size());
    page.before = compact(before);
    page.after = compact(after);
    page.gapBefore = how.glyphsAlone && before.ends_with(u"  ");
    page.gapAfter = how.glyphsAlone && after.starts_with(u"  ");
  }
  // The value's characters in a row, opening and closing where words or
  // other characters than letters and digits do: never cut from a longer token.
  auto alnum = [](char16_t c) { return RuleText::hasNumeric(std::u16string_view(&c, 1)) || u_isalpha(c); };
  for (std::size_t at = again.find(value); at != std::u16string::npos; at = again.find(value, at + 1)) {
    const std::size_t end = at + value.size();
    const bool open = at == 0 || opens[at] || !alnum(again[at - 1]) || !alnum(again[at]);
    const bool close = end == again.size() || closes[end - 1] || !alnum(again[end]) || !alnum(again[end - 1]);
    if (!open || !close) continue;
    if (how.breaksAlike) {
      bool alike = true;
      for (std::size_t k = at + 1; k < end && alike; ++k) alike = opens[k] == valueOpens[k - at];
      if (!alike) continue;
    }
    if (how.plainInk && !std::all_of(weighed.begin() + static_cast<std::ptrdiff_t>(at),
                                     weighed.begin() + static_cast<std::ptrdiff_t>(end),
                                     [](const OCRService::Glyph* g) {
                                       return g && (g->plainInk || g->markAsRead || g->umlautInk);
                                     })) {
      continue;
    }
    if (how.marksByInk) {
      bool shown = true;
      for (std::size_t k = at; k < end && shown; ++k) {
        if (value[k - at] < 0x80 || !u_isalpha(value[k - at])) continue;
        const OCRService::Glyph* g = weighed[k];
        shown = g && sureGlyph(*g) && (value[k - at] == u'ß' ? g->plainInk : g->markAsRead || g->umlautInk);
      }
      if (!shown) continue;
    }
    // An O read as a zero, or an I as a one, is read so in every print of
    // the number in one font: two places are no witness of it.
    if (std::any_of(weighed.begin() + static_cast<std::ptrdiff_t>(at), weighed.begin() + static_cast<std::ptrdiff_t>(end),
                    [](const OCRService::Glyph* g) { return g && g->letterInk; })) {
      continue;
    }
    if (how.seriesLetter) {
      const OCRService::Glyph* letter = weighed[at + seriesLetters(value) - 1];
      if (!letter || !letter->ownInk) continue;
    }
    // Its ink is measured where it is drawn finest (288 dpi): a coarser grid
    // rounds a 2's top off as a scan's blur rounds a Z's corner.
    if (how.lookAlikesByInk && !scale) {
      const std::vector<std::size_t> places = lookAlikePlaces(value);
      if (!std::all_of(places.begin(), places.end(), [&](std::size_t k) {
            return weighed[at + k] && weighed[at + k]->ownInk;
          })) {
        continue;
      }
    }
    if (how.noMarkInk && std::any_of(weighed.begin() + static_cast<std::ptrdiff_t>(at),
                                     weighed.begin() + static_cast<std::ptrdiff_t>(end),
                                     [](const OCRService::Glyph* g) { return g && g->markInk; })) {
      continue;
    }
    if (!everyGlyph) return true;
    auto allSure = [&](std::size_t from, std::size_t to) {
      return std::all_of(sure.begin() + from, sure.begin() + to, [](bool b) { return b; });
    };
    bool ownSure = allSure(at, end);
    if (how.kindsFixed) {
      ownSure = true;
      for (std::size_t i = at; i < end; ++i) ownSure = ownSure && sureInItsPlace(weighed[i], value[i - at]);
    }
    const bool valueSure = ownSure || (sameValue && weighedAlike(printed, at, weighed, sameValue));
    if (!valueSure && !how.sureAt) continue;
    // A word touching the value with a letter or digit ("81234 5676
    // RTO001") decided by its characters where the value stops: it must be
    // read sure as well, as the page's reading has it, and hold no letter
    // beside a digit that reads like one (three readings took that O for
    // sure).
    // A word read without confidence may hold anything.
    // A word past a column's gap on the page stands apart from it.
    auto touches = [&](char16_t c) { return c == u'\uFFFD' || alnum(c); };
    // A word of letters, none of them weighed as a digit, after a date's
    // last digit ("15.06.2025 ohne Abzug") continues no part of it,
    // however its letters read.
    auto lettersAlone = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        if (!weighed[k] || !u_isalpha(again[k])) return false;
        for (const auto& [text, weight] : weighed[k]->rivals) {
          if (weight >= kRivalWeight && RuleText::hasNumeric(text)) return false;
        }
      }
      return true;
    };
    // Nor does a time of day after it ("04/17/2025 08:12" on a till's
    // receipt), its colon read sure, whatever its digits read: no date
    // goes on past a colon. The page's reading has a time there as well.
    auto timeAlone = [&](std::size_t from, std::size_t to) {
      static const Regex time(uR"(^\d{1,2}:\d{2}(:\d{2})?$)"), pageTime(uR"(^\d{1,2}:\d{2}(?!\d))");
      if (!time.contains(std::u16string_view(again).substr(from, to - from)) || !pageTime.contains(page.after)) {
        return false;
      }
      for (std::size_t k = from; k < to; ++k) {
        if (again[k] == u':' && (!weighed[k] || !sureGlyph(*weighed[k]))) return false;
      }
      return true;
    };
    if (end < again.size() && touches(again[end]) && !page.gapAfter) {
      std::size_t stop = end;
      while (stop < again.size() && !closes[stop]) ++stop;
      stop = std::min(stop + 1, again.size());
      const std::u16string_view next = std::u16string_view(again).substr(end, stop - end);
      const bool time = sameValue && closes[end - 1] && u_isdigit(value.back()) && timeAlone(end, stop);
      const bool apart = time || (sameValue && closes[end - 1] && u_isdigit(value.back()) && lettersAlone(end, stop));
      if ((!apart && (!allSure(end, stop) || lookAlikes(next))) || (!time && !page.after.starts_with(next))) continue;
    }
    if (at > 0 && touches(again[at - 1]) && !page.gapBefore) {
      std::size_t start = at - 1;
      while (start > 0 && !opens[start]) --start;
      const std::u16string_view previous = std::u16string_view(again).substr(start, at - start);
      if (!allSure(start, at) || !page.before.ends_with(previous) || lookAlikes(previous)) continue;
    }
    // A date's characters read sure by its parts are sure, each of them.
    if (how.sureAt && valueSure) how.sureAt->assign(value.size(), true);
    if (how.sureAt && !valueSure) how.sureAt->assign(sure.begin() + at, sure.begin() + end);
    return true;
  }
  return false;
}

bool readAlike(const FieldResult& r, const Context& context, const Sureness& how = {}) {
  if (!r.evidence || r.evidence->origin != TextOrigin::ocr) return false;
  return readAlikeAt(r.evidence->section, r.evidence->location, toUtf16(r.evidence->sourceText), context,
                     std::nullopt, how);
}

// Letters and digits that read as each other (O and 0, Z and 2, S and 5)
// standing side by side in one token: wherever the font repeats the token,
// recognition takes the same one for the other ("0ZG2023000944199" for
// "OZG2023000944199", in the header and in the payment reference alike).
bool lookAlikes(std::u16string_view value) { return !lookAlikePlaces(value).empty(); }

// Where those characters stand: each of a letter and a digit side by side
// that reads like one of the other kind.
std::vector<std::size_t> lookAlikePlaces(std::u16string_view value) {
  static constexpr std::u16string_view letters = OCRService::kDigitLikeLetters, digits = u"0125867";
  auto letter = [](char16_t c) { return u_isalpha(c) != 0; };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i + 1 < value.size(); ++i) {
    const char16_t a = value[i], b = value[i + 1];
    if ((letter(a) && digit(b)) || (digit(a) && letter(b))) {
      for (const std::size_t k : {i, i + 1}) {
        const char16_t c = value[k];
        const bool alike = letters.find(c) != letters.npos || digits.find(c) != digits.npos;
        if (alike && (places.empty() || places.back() != k)) places.push_back(k);
      }
    }
  }
  return places;
}

// A number printed whole ("RE2551739") whose look-alikes are all characters
// their ink tells from what they read like (DigitInk): an O wide and round,
// an S unlike its word's 5, a 2 round at its top where a Z's bar is straight,
// a 0 as narrow and tall as its word's other digits ("IN08576").
// Readings alone do not tell them: recognition takes the one for the other
// with confidence wherever the font repeats it.
bool lookAlikesToldByInk(std::u16string_view printed) {
  static constexpr std::u16string_view told = u"OS20";
  const std::vector<std::size_t> places = lookAlikePlaces(printed);
  auto space = [](char16_t c) { return RuleText::isHorizontalSpace(c); };
  return !places.empty() && std::none_of(printed.begin(), printed.end(), space) &&
         std::all_of(places.begin(), places.end(), [&](std::size_t k) { return told.find(printed[k]) != told.npos; });
}

// A value whose letters and digits the print parts by a space ("AR 054507"
// for "AR054507"): recognition reads each word on its own, so the letter
// and the digit the value joins are no look-alikes where every reading
// parts the words as printed.
bool partedByPrint(std::u16string_view printed, std::u16string_view value) {
  if (lookAlikes(printed) || !lookAlikes(value)) return false;
  std::u16string joined;
  for (const char16_t c : printed) {
    if (!RuleText::isHorizontalSpace(c)) joined.push_back(c);
  }
  return joined == value;
}

// A number of its series' letters, the year of issue and the digits of its
// sequence (a Turkish e-invoice's "ABC2025000000123", "IN202347472").
// Where the year is that of the issue date, read elsewhere, its four
// characters are the digits printed, so the 2 beside the series' last
// letter is no Z; that letter may still be a digit misread (an O for a 0,
// an S for a 5), and the year settles no other character.
bool seriesYearSettled(const FieldResult& number, const FieldResult* issueDate) {
  constexpr std::size_t kMostLetters = 4, kFewestDigits = 3;
  if (!number.value || !number.evidence || !issueDate || !issueDate->value || issueDate->value->size() < 4) return false;
  const std::string& n = *number.value;
  const std::size_t k = seriesLetters(toUtf16(n));
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return k >= 1 && k <= kMostLetters && n.size() >= k + 4 + kFewestDigits &&
         std::all_of(n.begin() + static_cast<std::ptrdiff_t>(k), n.end(), digit) &&
         n.compare(k, 4, *issueDate->value, 0, 4) == 0 && number.evidence->sourceText == n;
}

// lookAlikes for such a number: the series' letters among themselves, and
// its last letter beside the year.
bool seriesLookAlikes(std::u16string_view number) {
  static constexpr std::u16string_view letters = OCRService::kDigitLikeLetters;
  const std::size_t k = seriesLetters(number);
  return k == 0 || lookAlikes(number.substr(0, k)) || letters.find(number[k - 1]) != letters.npos;
}

// Such a number whose series' letters look like no digit but its last, one
// of `last`.
bool seriesEndsIn(std::u16string_view number, std::u16string_view last) {
  const std::size_t k = seriesLetters(number);
  return k >= 1 && last.find(number[k - 1]) != last.npos && !lookAlikes(number.substr(0, k));
}

// An O or an S there: the letter's ink tells it from the digit it reads
// like (Glyph::ownInk), which readings alone do not.
bool seriesLetterByInk(std::u16string_view number) { return seriesEndsIn(number, u"OS"); }

// A T or an L there, which no ink measure tells from a 7 or a 1: the
// shapes are far apart (a bar over a stem against a slanted stroke, a foot
// against a flag), so recognition would have to take one for the other,
// sure and with no rival weighed, in every reading of two prints
// (seriesPrintedTwice).
bool seriesLetterByPrints(std::u16string_view number) { return seriesEndsIn(number, u"TL"); }

// A scanned value printed once, its line read twice more at two other
// resolutions (288 and 234 dpi against the page's 180), each reading giving
// its characters again and sure of every one: no look-alike weighed for
// any of them, so a misread would have to be made with confidence three
// times on three grids of pixels. Nor may a letter stand beside a digit
// that reads like one ("0ZG…"), which recognition gets wrong with
// confidence. A date is read by its parts: a character of it may have had
// others weighed for it where none of them, nor any of them together, makes
// another date of it ("Febryary", a year 3025, a dot or a comma between
// day and month).
bool readSureAs(const FieldResult& r, const Context& context, const Sureness& how) {
  if (!r.value || !r.evidence || r.evidence->origin != TextOrigin::ocr) return false;
  const std::u16string printed = toUtf16(r.evidence->sourceText);
  // Where the shape fixes each place's kind, a letter beside a digit is
  // the shape's own and no look-alike, and its characters so read speak
  // for themselves as a number's do.
  Sureness shaped = how;
  shaped.kindsFixed = kindsFixed(toUtf16(*r.value)) &&
                      TaxIDValidator::recognisedAs(TaxIDValidator::normalize(std::u16string_view(printed))) == *r.value;
  shaped.glyphsAlone = how.glyphsAlone || shaped.kindsFixed;
  if (!shaped.kindsFixed) {
    const bool parted = how.partedPrint && !how.yearSettled && partedByPrint(printed, toUtf16(*r.value));
    shaped.breaksAlike = how.breaksAlike || parted;
    const bool alike =
        how.yearSettled ? seriesLookAlikes(printed) : lookAlikes(printed) || (lookAlikes(toUtf16(*r.value)) && !parted);
    const bool byPrints = how.yearSettled && how.secondPrint && seriesLetterByPrints(printed);
    const bool byInk =
        how.partedPrint && !how.yearSettled && toUtf16(*r.value) == printed && lookAlikesToldByInk(printed);
    if (alike && !(how.yearSettled && seriesLetterByInk(printed)) && !byPrints && !byInk) return false;
    shaped.seriesLetter = alike && !byPrints && !byInk;
    shaped.lookAlikesByInk = alike && byInk;
  }
  auto readAt = [&](std::optional<double> scale, const Sureness& sureness) {
    return readAlikeAt(r.evidence->section, r.evidence->location, printed, context, scale, sureness);
  };
  if (readAt(std::nullopt, shaped) && readAt(OCRService::kThirdScale, shaped)) return true;
  // A number's or a date's character read unsure in one of the two
  // readings, though spelt alike, is settled by a third reading on a third
  // grid, sure of it: each character then read alike four times (the
  // page's and three more), sure in at least two.
  if (!shaped.glyphsAlone) return false;
  std::array<std::vector<bool>, 3> sure;
  // 261 dpi: a grid apart from the page's (180) and the two others'.
  constexpr double kSettlingScale = 3.625;
  const std::array<std::optional<double>, 3> scales = {std::nullopt, OCRService::kThirdScale, kSettlingScale};
  for (std::size_t i = 0; i < scales.size(); ++i) {
    Sureness spelt = shaped;
    spelt.sureAt = &sure[i];
    if (!readAt(scales[i], spelt)) return false;
  }
  for (std::size_t k = 0; k < sure[0].size(); ++k) {
    if (int(sure[0][k]) + int(sure[1][k]) + int(sure[2][k]) < 2) return false;
  }
  return true;
}

// The number's letters and digits printed elsewhere with other marks
// between them ("IN 031045" in the payment reference for "IN-031045"): a
// speck read as a dash or a dot is read alike in every reading of its one
// print, so the marks between its characters are in doubt.
bool printedOtherwise(const FieldResult& r, const Context& context) {
  if (!r.evidence) return false;
  auto alnum = [](char16_t c) { return u_isalnum(c) != 0; };
  auto mark = [](char16_t c) { return c == u' ' || c == u'-' || c == u'/' || c == u'.' || c == u'_'; };
  const std::u16string printed = upperCase(toUtf16(r.evidence->sourceText));
  const std::u16string wanted = lettersAndDigits(printed);
  if (wanted.size() < 3) return false;
  for (const Line& line : context.lines) {
    const std::u16string text = upperCase(line.text());
    for (std::size_t start = 0; start < text.size(); ++start) {
      if (text[start] != wanted[0] || (start > 0 && alnum(text[start - 1]))) continue;
      std::size_t at = start, k = 0;
      while (k < wanted.size() && at < text.size()) {
        if (text[at] == wanted[k]) {
          ++k;
          ++at;
        } else if (k > 0 && mark(text[at]) && at + 1 < text.size() && !mark(text[at + 1])) {
          ++at;
        } else {
          break;
        }
      }
      if (k < wanted.size() || (at < text.size() && alnum(text[at]))) continue;
      if (std::u16string_view(text).substr(start, at - start) != printed) return true;
    }
  }
  return false;
}

bool readSure(FieldKey field, const FieldResult& r, const FieldResult* issueDate, const Context& context) {
  if (field == FieldKey::documentNumber && printedOtherwise(r, context)) return false;
  // A speck reads as a full stop or a comma, with confidence, in every
  // reading of its one print ("PF.031826" for "PF 031826"): such a mark in
  // a number needs the number printed again.
  if (field == FieldKey::documentNumber && r.value && r.value->find_first_of(".,") != std::string::npos) return false;
  Sureness how{.everyGlyph = true, .glyphsAlone = field != FieldKey::taxID};
  how.partedPrint = field == FieldKey::documentNumber;
  how.yearSettled = field == FieldKey::documentNumber && seriesYearSettled(r, issueDate);
  if (field == FieldKey::issueDate || field == FieldKey::dueDate) {
    how.sameValue = [iso = *r.value](std::u16string_view text) {
      for (const DateOrder order : {DateOrder::dayFirst, DateOrder::monthFirst}) {
        for (const DateParser::Match& m : DateParser::findAll(text, order)) {
          if (m.date.iso() != iso) return false;
        }
      }
      return true;
    };
  }
  if (readSureAs(r, context, how)) return true;
  // A line that spans two columns of a header's grid, or takes in the line
  // above, is often misread as a whole though the value's own column reads
  // clean: all the readings again, of that column alone.
  if (field == FieldKey::taxID) return false;
  how.ownColumn = true;
  return readSureAs(r, context, how);
}

// A number of a series and the year of issue whose series ends in a T or
// an L (seriesLetterByPrints), its year the issue date's, read sure where it
// stands and in another line of the scan (the payment reference): two
// prints, each read sure three times.
bool seriesPrintedTwice(const FieldResult& r, const FieldResult* issueDate, Facts& doc, const Context& context) {
  if (!r.value || !r.evidence || !seriesYearSettled(r, issueDate) || !seriesLetterByPrints(toUtf16(*r.value))) {
    return false;
  }
  Sureness how{.everyGlyph = true, .glyphsAlone = true, .yearSettled = true, .secondPrint = true};
  if (!readSureAs(r, context, how)) return false;
  const std::optional<std::size_t> own = doc.lineOf(r);
  const std::u16string token = toUtf16(*r.value);
  for (std::size_t i = 0; i < context.lines.size(); ++i) {
    const Line& line = context.lines[i];
    if ((own && i == *own) || doc.quoted(i) || line.origin() != TextOrigin::ocr) continue;
    for (const std::size_t at : tokenPlaces(line.text(), token)) {
      FieldResult there = r;
      there.evidence->section = line.sectionID();
      there.evidence->location = line.location() + at;
      if (readSureAs(there, context, how)) return true;
    }
  }
  return false;
}

// A scanned value read in another place of the scan as well (a payment
// slip below the header, the number again as the payment reference, a
// page's second header), both places read sure of their characters: two
// places are two prints, and a misread of one print would have to recur
// in the other. The place's words need not differ: this witnesses the
// characters, not the reading. Text that was not recognised counts as a
// place read sure.
bool readInTwoPlaces(FieldKey field, const FieldResult& r, Facts& doc, const Context& context) {
  // A line that spans two columns of a header's grid may read poorly as a
  // whole where the value's own column reads clean (readSure).
  if (!r.value || !r.evidence) return false;
  const bool parted =
      field == FieldKey::documentNumber && partedByPrint(toUtf16(r.evidence->sourceText), toUtf16(*r.value));
  // Two prints of one font are misread alike: each must show its own ink.
  const bool byInk = field == FieldKey::documentNumber && !parted && r.evidence->sourceText == *r.value &&
                     lookAlikesToldByInk(toUtf16(*r.value));
  if ((lookAlikes(toUtf16(*r.value)) && !parted && !byInk) ||
      !(readAlike(r, context, Sureness{.lookAlikesByInk = byInk, .breaksAlike = parted}) ||
        readAlike(r, context, Sureness{.ownColumn = true, .lookAlikesByInk = byInk, .breaksAlike = parted}))) {
    return false;
  }
  const std::optional<std::size_t> own = doc.lineOf(r);
  auto it = context.candidates.find(field);
  if (it != context.candidates.end()) {
    const std::optional<std::string> key = FieldDecider::keyValue(field, r.value);
    for (const Candidate& c : it->second) {
      if (c.sectionID.empty() || sharesPlace(c, *r.evidence) || FieldDecider::key(c) != *key) continue;
      if (c.flags.contains(ReviewReason::noSourceEvidence) || c.flags.contains(ReviewReason::unparseableValue)) continue;
      const std::optional<std::size_t> row = doc.lineAt(c.sectionID, c.location);
      if (!row || row == own || doc.quoted(*row)) continue;
      if (c.origin != TextOrigin::ocr) return true;
      // Joined there, the letter and the digit are look-alikes again.
      if (parted && !partedByPrint(toUtf16(c.raw), toUtf16(*r.value))) continue;
      if (byInk && c.raw != *r.value) continue;
      if (readAlikeAt(c.sectionID, c.location, toUtf16(c.raw), context, std::nullopt,
                      Sureness{.lookAlikesByInk = byInk, .breaksAlike = parted})) {
        return true;
      }
    }
  }
  if (field != FieldKey::documentNumber) return false;
  // The number standing in another line without a label that reads it (a
  // payment reference, a slip's reference field).
  const std::u16string token = upperCase(toUtf16(*r.value));
  const auto lines = context.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((own && i == *own) || doc.quoted(i)) continue;
    for (std::size_t at : tokenPlaces(upperCase(lines[i].text()), token)) {
      if (lines[i].origin() != TextOrigin::ocr) return true;
      if (!parted && readAlikeAt(lines[i].sectionID(), lines[i].location() + at, token, context, std::nullopt,
                                 Sureness{.lookAlikesByInk = byInk})) {
        return true;
      }
    }
  }
  return false;
}

// Recognition drops marks from letters ("Müller" read "Muller", "Şen"
// "Sen") and confuses them ("ä" read "â"), alike in every place and every
// reading of one print. Only where nothing on the paper bears a mark, and
// its money and its vendor's numbers are of countries whose names are
// written without marks, are a name's plain letters taken as printed.
bool marksOutOfPlay(const FieldResults& results, Facts& doc, const Context& context) {
  static const std::set<std::string> plainCurrencies = {"GBP", "USD", "AUD", "NZD", "CAD"};
  for (const Line& line : context.lines) {
    const std::u16string& text = line.text();
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80 && u_isalpha(c); })) return false;
  }
  auto currency = results.find(FieldKey::currency);
  const bool read = currency != results.end() && currency->second.value;
  if (read && !plainCurrencies.contains(*currency->second.value)) return false;
  if (auto it = context.candidates.find(FieldKey::currency); it != context.candidates.end()) {
    for (const Candidate& c : it->second) {
      if (!plainCurrencies.contains(c.normalized)) return false;
    }
  }
  // Unread, the money is still named by the amounts' own codes or pound
  // signs ("GBP 11.87", "£480.00"); a dollar's sign alone is a peso's too.
  bool named = read;
  for (std::size_t row = 0; row < context.lines.size(); ++row) {
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (!a.amount.currency) continue;
      if (!plainCurrencies.contains(*a.amount.currency)) return false;
      named = named || a.text.find(u'£') != std::u16string::npos ||
              std::any_of(a.text.begin(), a.text.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
    }
  }
  if (!named) return false;
  auto plainCountry = [](const std::string& number) {
    return number.empty() || !std::isalpha(static_cast<unsigned char>(number[0])) || number.starts_with("GB");
  };
  const std::set<std::string>& ibans = doc.validIBANs();
  const std::set<std::string>& ids = doc.taxIDs();
  return std::all_of(ibans.begin(), ibans.end(), plainCountry) && std::all_of(ids.begin(), ids.end(), plainCountry);
}

// An IBAN printed after its word on a scan that is not `iban`, however its
// characters read: recognition may misread another IBAN out of its shape
// ("AT20 7611:1590 9171 9000", the factor's the claim is assigned to), which
// leaves the vendor's own account the only valid one on the paper. A print
// that reads a character or two otherwise is `iban` misread again. Its
// check digits may read as letters too ("DEG4 7775 …", seed 6072566: the
// supplier's account on a self-billed credit, the issuer's in the footer
// left alone); words after the IBAN's word, with no account's digits, are
// none. An account read whole with its check digits holding is judged as
// in text (the only valid one, or the vendor's second bank printed as
// another way to pay, "oder IBAN DE37 …"), not here.
bool anotherIBANScanned(const std::string& iban, std::span<const Line> lines) {
  constexpr std::size_t kMisreads = 2;
  constexpr std::ptrdiff_t kFewestDigits = 10;
  // The country's letters may read as digits too ("1T91 B092 …", seed 6345677).
  static const Regex printed = makeRegex(uR"((?<![\p{L}])iban\W{0,3}([0-9A-Z]{2}[0-9A-Z]{2}[0-9A-Z :.\-]{8,40}))");
  return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
    if (line.origin() != TextOrigin::ocr) return false;
    std::vector<std::string> valid;
    for (const IBANValidator::Match& m : RuleText::ibans(line)) {
      std::string compact = IBANValidator::normalize(m.text);
      if (IBANValidator::isValid(compact)) valid.push_back(std::move(compact));
    }
    bool other = false;
    printed.forEach(line.text(), [&](const RegexMatch& m) {
      std::string read;
      for (const char16_t c : m.str(line.text(), 1)) {
        if (u_isalnum(c) && c < 0x80) read.push_back(static_cast<char>(std::toupper(c)));
      }
      if (std::any_of(valid.begin(), valid.end(), [&](const std::string& v) { return read.starts_with(v); })) {
        return true;
      }
      // The words after the IBAN ("BIC") run on in its characters.
      if (read.size() > iban.size()) read.resize(iban.size());
      if (std::count_if(read.begin(), read.end(), [](char c) { return c >= '0' && c <= '9'; }) < kFewestDigits) {
        return true;
      }
      other = editDistance(std::string_view(read), std::string_view(iban)) > kMisreads;
      return !other;
    });
    return other;
  });
}

// A paper whose letters with marks are all German umlauts (or ß): no other
// alphabet's marks (Turkish "ş", French "é") that recognition may have
// dropped from the name alike in every place.
bool onlyUmlauts(std::u16string_view text) {
  static constexpr std::u16string_view umlauts = u"äöüÄÖÜß";
  return std::none_of(text.begin(), text.end(),
                      [](char16_t c) { return c >= 0x80 && u_isalpha(c) && umlauts.find(c) == umlauts.npos; });
}

// Words German firms borrow with their French marks ("Café Krämer", "André
// Schäfer GmbH"): dropped alike in every place, no other mark on the paper
// shows the loss, and the address writes them plain.
bool borrowedMarks(std::u16string_view name) {
  static const Regex words = makeRegex(
      uR"((?<![\p{L}])(?:caf[eé]|cr[eê]pe\w*|vari[eé]t[eé]|entr[eé]e|premi[eè]re|soir[eé]e|ren[eé]e?|andr[eé]a?|jos[eé]|chlo[eé]|zo[eé]|no[eé]mi[e]?|j[eé]r[oô]me|h[eé]l[eè]ne|c[eé]line|s[eé]bastien|fr[eé]d[eé]ric)(?![\p{L}]))");
  return words.contains(name);
}

// A capital standing alone before a word that begins with a small letter
// ("Southern Cross J oinery Pty Ltd", seed 5605673): recognition parted one
// word after its first letter, alike in every print of one font, and an
// address that spells the words ("southern-cross-joinery") does not tell
// where recognition broke them.
bool partedWord(std::u16string_view name) {
  static const Regex parted(uR"((?<![\p{L}\p{N}])\p{Lu}[ \t]+\p{Ll})");
  return parted.contains(name);
}

// A scanned vendor's name printed whole again in another place of the scan
// (the footer, the legal line, the account holder) or spelt by the scan's
// own web or mail address, each place read sure of its characters: two
// prints, so a misread of one would have to recur in the other. Its marks
// are another matter: recognition drops them, or reads "ä" as "â", alike
// in every place. They are out of play where nothing on the paper marks
// letters (marksOutOfPlay), or witnessed where the scan's own address
// spells each of the name's umlauts out ("estrichbau-kraemer" for
// "Estrichbau Krämer"; "Kramer" and "Krâmer" spell "kramer") and the paper
// marks no letter but with umlauts. Elsewhere the ink of each place must
// show that no mark was dropped from a plain name's letters (plainInk),
// and that each letter read with a mark bears that mark and no other, on
// two grids of pixels (marksByInk).
// read: the name as the page's reading has it, where r is it with umlauts
// for its circumflexes ("Krâmer" read, "Krämer" r): each place must read r
// again, each umlaut's two dots in the ink, but where the scan's own address
// spells each umlaut out.
bool nameReadSureAs(const FieldResult& r, const FieldResult& read, const FieldResults& results, Facts& doc,
                    const Context& context) {
  const bool umlauts = r.value != read.value;
  if (!r.value || lookAlikes(toUtf16(*r.value)) || partedWord(toUtf16(*r.value)) || addressSpellsOtherwise(r, doc) ||
      cutShort(r, doc) || printedOtherwise(r, doc)) {
    return false;
  }
  const auto lines = context.lines;
  std::vector<NamePlace> places = namePlaces(r, doc);
  if (umlauts) {
    for (NamePlace& p : namePlaces(read, doc)) places.push_back(std::move(p));
  }
  // An address that spells each umlaut out tells "ä" from "a" and from
  // any other mark, a circumflex recognition read for it as well: where
  // "kraemer" spells the name, "Krâmer" and "Kramer" spell "kramer". Such
  // circumflexes elsewhere on the paper are umlauts read so, no other
  // alphabet's marks.
  const bool spelt = std::any_of(places.begin(), places.end(), [&](const NamePlace& p) {
    return p.umlautsSpelt && !doc.quoted(p.line) && onlyUmlauts(toUtf16(*r.value)) &&
           !borrowedMarks(toUtf16(*r.value)) && std::all_of(lines.begin(), lines.end(), [&](const Line& l) {
             return onlyUmlauts(umlauts ? umlautsFor(l.text()) : l.text());
           });
  });
  // Elsewhere each place's ink must show that no mark was dropped; where
  // nothing marks letters, it must show no mark at least.
  // A word that borrows a French mark ("Café") may have lost it, however
  // plain the rest of the paper is.
  const Sureness how{.marksWitnessed = spelt,
                     .circumflexUmlauts = spelt && umlauts,
                     .plainInk = !spelt && (borrowedMarks(toUtf16(*r.value)) || !marksOutOfPlay(results, doc, context)),
                     .noMarkInk = !spelt,
                     .marksByInk = !spelt,
                     .breaksAlike = true};
  // A line's reading takes in ink of the lines next to it, half its height
  // above and below: under a footer's small print recognition boxes the
  // letters with the ink of the line above, and their marks cannot be
  // placed. The name's own words read again alone, clear of those lines,
  // show their ink apart; either reading must be sure of every letter.
  Sureness alone = how;
  alone.ownColumn = true;
  // A mark told by its ink must show alike on a second grid of pixels:
  // what one grid makes of a speck or a faint stroke, the other rarely
  // makes alike. A "ß" bears no mark: its ink is held plain on one grid,
  // as a plain name's letters are ("Elektro-Großhandel Hinrichs GmbH").
  const std::u16string value = toUtf16(*r.value);
  const bool marked = !spelt && std::any_of(value.begin(), value.end(),
                                            [](char16_t c) { return c >= 0x80 && c != u'ß' && u_isalpha(c); });
  auto readsSure = [&](const std::string& section, std::size_t location, std::u16string_view asPrinted) {
    const std::u16string printed = umlauts ? umlautsFor(asPrinted) : std::u16string(asPrinted);
    auto at = [&](std::optional<double> scale) {
      return readAlikeAt(section, location, printed, context, scale, how) ||
             readAlikeAt(section, location, printed, context, scale, alone);
    };
    return at(std::nullopt) && (!marked || at(OCRService::kThirdScale));
  };
  if (!r.evidence || r.evidence->origin != TextOrigin::ocr ||
      !readsSure(r.evidence->section, r.evidence->location, toUtf16(r.evidence->sourceText))) {
    return false;
  }
  return std::any_of(places.begin(), places.end(), [&](const NamePlace& p) {
    if (!p.whole || doc.quoted(p.line)) return false;
    return lines[p.line].origin() != TextOrigin::ocr ||
           readsSure(lines[p.line].sectionID(), lines[p.line].location() + p.at, p.printed);
  });
}

// The scanned vendor's name as read sure (nameReadSureAs): as the page's
// reading has it, or with umlauts where it read circumflexes ("Krâmer"),
// a second reading on other grids of pixels reads umlauts there, and the
// ink shows each one's two dots, in both places (a German "ä" is often
// read "â"; the ink tells them apart).
std::optional<std::string> nameReadSure(const FieldResult& r, const FieldResults& results, Facts& doc,
                                        const Context& context) {
  if (!r.value) return std::nullopt;
  if (nameReadSureAs(r, r, results, doc, context)) return r.value;
  FieldResult umlauted = r;
  umlauted.value = toUtf8(umlautsFor(toUtf16(*r.value)));
  if (umlauted.value == r.value || !nameReadSureAs(umlauted, r, results, doc, context)) return std::nullopt;
  return umlauted.value;
}

// A till that prints its currency's sign before the figures may have it
// read as a figure ("*4565,88" for "*₺565,88"), the same figure wherever
// the sign stands: two bare amounts that begin with one figure and hold as
// many before their decimals agree, or add up with a third, as well with
// the sign so read (seed 5248276: the cash handed over, "+4566,38", less
// its change gave the misread total). The page shows such signs, however
// read, before the figures of two amounts or more, and none before this
// amount's in the page's own reading (where "t109,29" read the sign as a
// letter, its figures are the amount's).
bool signMayLead(const std::string& sectionID, std::size_t location, std::u16string_view token,
                 const Context& context) {
  // A sign glued before the figures, however recognition read it ("£24,00",
  // "t390,73"): the page's own reading, before any mark was blanked.
  static const Regex glued = makeRegex(uR"((?:^|(?<=[\s*+]))[^\s\d.,*+\-(]\d{1,3}(?:[.,]\d{3})*[.,]\d{2}(?!\d))");
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  while (!token.empty() && !isDigit(token.front())) {
    token.remove_prefix(1);
    ++location;
  }
  const std::optional<ParsedAmount> read = AmountParser::parse(toUtf8(token));
  const TextSection* own = context.document ? context.document->section(sectionID) : nullptr;
  if (!read || read->currency || !own || own->origin != TextOrigin::ocr || location > own->text.size()) return false;
  const char16_t before = location == 0 ? u' ' : own->text[location - 1];
  if (!RuleText::isHorizontalSpace(before) && before != u'\n' && before != u'*' && before != u'+') return false;
  std::size_t withSign = 0;
  for (const TextSection& section : context.document->text().sections) {
    if (section.origin == TextOrigin::ocr) withSign += glued.findAll(section.text).size();
  }
  return withSign >= 2;
}

bool sameHead(const Decimal& a, const Decimal& b) {
  const std::string x = AmountParser::format(a.abs()), y = AmountParser::format(b.abs());
  return x.find('.') == y.find('.') && !x.empty() && !y.empty() && x.front() == y.front();
}

// Words of a till's line that leave part of the bill to pay later: no
// tender below them pays the total.
const Regex& stillDueWords() {
  static const Regex words = makeRegex(
      uR"((?<![\p{L}])(?:balance|due|outstanding|remaining|restbetrag|offen\w*|noch\s+zu\s+zahlen|kalan|bakiye|deposit|anzahlung|tip|trinkgeld|bahşiş)(?![\p{L}]))");
  return words;
}

// What a till prints below its total: the money handed over less the
// change given back is the total (three amounts: a misread of one adds up
// with no other), and the card charged the total again. A card's line is a
// second print of the total, so on a scan both places must be read sure of
// their characters, as any value read in two places. Only the lines right
// below the total count, and none past a balance still to pay.
void paymentWitness(FieldResults& results, Facts& doc, const Context& context) {
  const auto& [given, change, card] = Vocabulary::tenderWords();
  const Regex& stillDue = stillDueWords();
  FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> value = amountOf(total);
  if (!verifiedValue(total) || !value || value->isZero() || value->isNegative()) return;
  const std::optional<std::size_t> own = doc.lineOf(*total);
  if (!own) return;
  const auto lines = context.lines;
  std::optional<Decimal> handed, back;
  bool charged = false, handedSure = false;
  // An amount below the total that prints it again, read sure there and
  // at the total.
  auto sureAgain = [&](std::size_t row, const AmountParser::Match& a) {
    return lines[row].origin() != TextOrigin::ocr ||
           (readAlike(*total, context) &&
            readAlikeAt(lines[row].sectionID(), lines[row].location() + a.range.location, a.text, context));
  };
  const bool signLeads = signMayLead(total->evidence->section, total->evidence->location,
                                     toUtf16(total->evidence->sourceText), context);
  for (const std::size_t row : paymentRows(lines, *own)) {
    if (doc.quoted(row)) break;
    const std::u16string& text = lines[row].text();
    // "Change due" is money given back, not a balance.
    if (stillDue.contains(text) && !change.contains(text)) break;
    const std::vector<AmountParser::Match>& amounts = doc.amounts(row);
    const auto monetary = std::count_if(amounts.begin(), amounts.end(),
                                        [](const AmountParser::Match& a) { return a.looksMonetary; });
    if (monetary != 1) continue;
    const auto it = std::find_if(amounts.begin(), amounts.end(),
                                 [](const AmountParser::Match& a) { return a.looksMonetary; });
    const std::u16string_view words = std::u16string_view(text).substr(0, it->range.location);
    const int kinds = int(given.contains(words)) + int(change.contains(words)) + int(card.contains(words));
    if (kinds != 1) continue;
    if (!change.contains(words) && signLeads && sameHead(it->amount.value, *value) &&
        signMayLead(lines[row].sectionID(), lines[row].location() + it->range.location, it->text, context)) {
      continue;
    }
    // Cash is only ever handed over for a sale and change only ever given
    // back: a minus a scan reads before either is a speck ("Bar  -40.00
    // Fr.", seed 6521772; "Change due  - 0.50", seed 6160376).
    const Decimal paid = lines[row].origin() == TextOrigin::ocr ? it->amount.value.abs() : it->amount.value;
    if (given.contains(words) && !handed) {
      handed = paid;
      handedSure = paid == *value && sureAgain(row, *it);
    } else if (change.contains(words) && !back) {
      back = paid;
    } else if (card.contains(words) && it->amount.value == *value) {
      charged = charged || sureAgain(row, *it);
    }
  }
  if (handed && back && !back->isZero() && !back->isNegative()) {
    const std::optional<Decimal> paid = Decimal::subtract(*handed, *back);
    if (paid && *paid == *value) pass(*total, CheckName::paymentAddsUp);
  }
  // The exact sum handed over, nothing given back: the cash's line prints
  // the total again.
  if (handed && back && back->isZero() && handedSure) charged = true;
  if (charged) pass(*total, CheckName::confirmedElsewhere);
}

// A number in a message's body where the paper itself is attached, or
// below the body's signature line ("--"), may be the footer of the service
// that sent it ("... Ltd, VAT Reg No GB ..."): alone it is not the vendor's.
bool besideAttachedPaper(const FieldResult& r, const Facts& doc) {
  if (!r.evidence || !r.evidence->section.starts_with("body:")) return false;
  const auto lines = doc.context().lines;
  if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.sectionID().starts_with("attachment:"); })) {
    return true;
  }
  const std::optional<std::size_t> row = doc.lineOf(r);
  for (std::size_t k = row ? *row : 0; k-- > 0 && lines[k].sectionID() == r.evidence->section;) {
    const std::u16string_view text = RuleText::trimHorizontal(lines[k].text());
    if (text == u"--" || text == u"—" || text == u"__") return true;
  }
  return false;
}

// A page headed as another paper than the document's first title names (a
// delivery note stapled behind the invoice, with its own number and date)
// holds that paper's number, dates and sums, none of the document's; a
// number under a label naming the document's kind ("Belongs to invoice")
// is the document's, and the firm's name and accounts are the same firm's.
bool onAnotherPapersPage(FieldKey field, const std::string& section, const std::optional<std::string>& label,
                         Facts& doc) {
  if (field != FieldKey::documentNumber && field != FieldKey::issueDate && field != FieldKey::dueDate &&
      kindOf(field) != FieldKind::amount) {
    return false;
  }
  const std::optional<PaperKind> first = doc.firstTitle();
  if (!first || *first == PaperKind::other) return false;
  if (field == FieldKey::documentNumber && label && paperKindOf(toUtf16(*label)) == *first) return false;
  return doc.headedAsAnotherPaper(section);
}

// A subtotal that adds up with the tax to the total only once the
// summary's discount comes off is the sum before the discount, not the net
// the tax is charged on. Printed again elsewhere (a collective invoice's
// "Summe Warenwert" below its delivery notes) it is still that sum: the
// repetition says nothing of which of the two it is. With the total
// unread, a net printed as the subtotal less the summary's discount says
// the same ("Sub Total 23.497,38", "Discount -704,92", "Merchandise total
// 22.792,46", seed 6452605), and so does a tax that is its rate of the
// subtotal less the discount, not of the subtotal ("Summe Positionen 44
// 691,46", "Nachlass 10 % -4 469,15", "20 % USt. 8 044,46", the total under
// a bare "Betrag", seed 6918360).
bool sumBeforeDiscount(FieldResults& results, const AuxAmounts* aux, const CandidateTable& candidates, Facts& doc) {
  const std::optional<Decimal> subtotal = amountOf(find(results, FieldKey::subtotal));
  const std::optional<Decimal> total = amountOf(find(results, FieldKey::totalAmount));
  if (!aux || !subtotal) return false;
  if (!total) {
    const auto discounts = aux->find(AuxField::discount);
    if (discounts == aux->end()) return false;
    const auto nets = candidates.find(FieldKey::subtotal);
    const FieldResult* tax = find(results, FieldKey::taxAmount);
    const std::optional<Decimal> taxValue = amountOf(tax);
    std::optional<Decimal> rate;
    if (taxValue && !taxValue->isZero()) {
      const std::optional<std::size_t> taxLine = doc.lineOf(*tax);
      rate = ownTaxRate(*tax, taxLine, doc);
      if (!rate) rate = doc.onlyTaxRate(taxLine);
    }
    const Decimal& slack = tax && tax->evidence && tax->evidence->origin == TextOrigin::ocr ? kScannedRateSlack
                                                                                            : kRateSlack;
    auto printed = [&](const std::optional<Decimal>& amount) {
      return amount && nets != candidates.end() &&
             std::any_of(nets->second.begin(), nets->second.end(),
                         [&](const Candidate& c) { return Decimal::parse(c.normalized) == amount; });
    };
    return std::any_of(discounts->second.begin(), discounts->second.end(), [&](const Decimal& discount) {
      const std::optional<Decimal> net = Decimal::subtract(*subtotal, discount.abs());
      if (!net) return false;
      // Nor does a discount printed with neither sum beside it tell which
      // the subtotal is ("Subtotal: 4,157.41", "Discount: -623.61", "VAT:
      // 812.77", "Please pay: 4,346.57" unread, seed 6881508): only the
      // goods printed before the discount make it the net.
      if (printed(net) || !printed(Decimal::add(*subtotal, discount.abs()))) return true;
      return rate && !rate->isZero() && onTopAtRate(*taxValue, *net, *rate, slack) &&
             !onTopAtRate(*taxValue, *subtotal, *rate, slack);
    });
  }
  const Decimal tax = amountOf(find(results, FieldKey::taxAmount)).value_or(Decimal());
  bool byDiscount = false;
  const std::array<Decimal, 1> totals = {*total};
  return FieldDecider::addsUp(*subtotal, tax, *aux, totals, &byDiscount) && byDiscount;
}

// A scanned value that recognition set on its label's line from a grid's
// column under another head (seed 6650038: a contract number verified as
// the invoice's) is paired by recognition alone.
bool pairedAcrossHeads(const FieldResult& r, const Context& context) {
  if (!context.document || !r.evidence || !r.evidence->label) return false;
  const TextSection* section = context.document->section(r.evidence->section);
  return section && LoadedDocument::underAnotherHead(*section, toUtf16(*r.evidence->label), r.evidence->location,
                                                     r.evidence->length);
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

// A vendor read only as the first top line that could be a name (no legal
// form beside it) is a guess; the same name printed whole again away from
// the pages' tops and the customer's blocks (the footer, the sender line
// above the address window, the account holder) or spelt by the
// document's own web address makes it a reading. Recognised text counts
// only where both places are read sure and the name's marks are witnessed
// (nameReadSure): a misread name repeats its misreading.
void nameWitness(FieldResults& results, Facts& doc, const Context& context) {
  const CandidateTable& table = context.candidates;
  FieldResult* vendor = find(results, FieldKey::vendorName);
  if (!vendor || !vendor->value || !vendor->evidence || vendor->method != ExtractionMethod::rules) return;
  if (!vendor->validation.failed.empty()) return;
  if (vendor->reviewReasons != std::vector<ReviewReason>{ReviewReason::contextMismatch}) return;
  auto it = table.find(FieldKey::vendorName);
  if (it == table.end()) return;
  const bool guessed = std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    return sharesPlace(c, *vendor->evidence) && c.priority == 1 &&
           c.flags == std::set<ReviewReason>{ReviewReason::contextMismatch};
  });
  if (!guessed) return;
  // A name, not a town with its postcode, a label or a title that happens
  // to stand first: two words or more, letters only.
  const std::u16string name = toUtf16(*vendor->value);
  if (RuleText::hasNumeric(name) || name.find(u' ') == std::u16string::npos || RuleText::letterCount(name) < 6 ||
      serviceName(name) || Vocabulary::taxWord().contains(name) || Vocabulary::documentTypeWords().contains(name) ||
      Vocabulary::customerLine().contains(name) || name.find(u':') != std::u16string::npos) {
    return;
  }
  const bool scanned = vendor->evidence->origin == TextOrigin::ocr;
  const std::optional<std::string> sure = scanned ? nameReadSure(*vendor, results, doc, context) : std::nullopt;
  if (!(scanned ? sure.has_value() : vendorElsewhere(*vendor, doc, true)) || brandOfAnother(*vendor, doc)) return;
  if (sure && sure != vendor->value) vendor->value = vendor->rawValue = sure;
  vendor->reviewReasons.clear();
  vendor->status = FieldStatus::verified;
}

}  // namespace

bool tillPaper(Facts& doc) {
  const auto lines = doc.context().lines;
  if (titleKind(lines) == PaperKind::receipt) return true;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::u16string& text = lines[row].text();
    const bool paid = Vocabulary::tenderWords().any(text);
    if (paid && !doc.amounts(row).empty()) return true;
  }
  return false;
}

// A currency's sign, read sure as the amount's token it stands in: a
// number's characters, sure, speak for themselves (readSure above).
bool readSure(const FieldResult& r, const Context& context) {
  return readSureAs(r, context, Sureness{.everyGlyph = true, .glyphsAlone = true});
}

// A labelled number whose line the page's reading garbled ("BOPS3I8")
// may read clean in its own column read again alone. Where that column
// holds the number alone, on the page and in two readings again at two
// resolutions, each sure of every character, and the word so read stands
// printed in another line of the scan (a payment's "Reference: BCE-3318"),
// read sure there too: two prints, each read sure twice, so a misread
// would have to be made alike on both. The word, if so.
std::optional<std::u16string> numberReadAgain(const FieldResult& r, const FieldResult* issueDate, Facts& doc,
                                              const Context& context) {
  constexpr double kSureWord = 0.80;
  if (!r.evidence || !context.document) return std::nullopt;
  const std::u16string printed = toUtf16(r.evidence->sourceText);
  const TextSection* section = context.document->section(r.evidence->section);
  if (!section || r.evidence->location + printed.size() > section->text.size()) return std::nullopt;
  // The page's run of words (parted from others by a column's gap) is the
  // value alone.
  const std::u16string_view text(section->text);
  const std::size_t from = r.evidence->location, to = from + printed.size();
  const bool aloneBefore = from == 0 || text[from - 1] == u'\n' || text.substr(0, from).ends_with(u"  ");
  const bool aloneAfter = to == text.size() || text[to] == u'\n' || text.substr(to).starts_with(u"  ");
  if (!aloneBefore || !aloneAfter) return std::nullopt;
  auto readAs = [&](std::optional<double> scale) -> std::optional<std::u16string> {
    const auto words = context.document->readAgain(r.evidence->section, r.evidence->location, scale, printed.size());
    if (!words || words->empty()) return std::nullopt;
    std::u16string out;
    for (const OCRService::Observation& word : *words) {
      if (word.confidence < kSureWord || word.glyphs.empty()) return std::nullopt;
      for (const OCRService::Glyph& g : word.glyphs) {
        if (g.text.size() != 1 || !sureGlyph(g) || g.letterInk || RuleText::isHorizontalSpace(g.text[0])) {
          return std::nullopt;
        }
        out += g.text;
      }
    }
    return out;
  };
  const std::optional<std::u16string> token = readAs(std::nullopt);
  if (!token || token->size() < 4 || *token == printed || !RuleText::hasNumeric(*token) || lookAlikes(*token)) {
    return std::nullopt;
  }
  // A garbled reading keeps about the print's length; a word of another
  // length is more likely another line's ink than the number's.
  if (token->size() > printed.size() + 2 || printed.size() > token->size() + 2) return std::nullopt;
  const std::optional<std::size_t> own = doc.lineOf(r);
  bool checked = false;
  for (std::size_t i = 0; i < context.lines.size(); ++i) {
    const Line& line = context.lines[i];
    if ((own && i == *own) || doc.quoted(i) || line.origin() != TextOrigin::ocr) continue;
    for (const std::size_t at : tokenPlaces(line.text(), *token)) {
      if (!checked && readAs(OCRService::kThirdScale) != token) return std::nullopt;
      checked = true;
      FieldResult there = r;
      there.value = toUtf8(*token);
      there.evidence->section = line.sectionID();
      there.evidence->location = line.location() + at;
      there.evidence->length = token->size();
      there.evidence->sourceText = toUtf8(*token);
      if (readSure(FieldKey::documentNumber, there, issueDate, context)) return token;
    }
  }
  return std::nullopt;
}

void settlePoorLines(FieldResults& results, const Context& context) {
  if (!context.document) return;
  std::optional<Facts> doc;
  for (const FieldKey field : {FieldKey::documentNumber, FieldKey::issueDate, FieldKey::dueDate, FieldKey::taxID,
                               FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
    FieldResult* r = find(results, field);
    if (!r || !r->value || !r->evidence || r->evidence->origin != TextOrigin::ocr) continue;
    // Only a value whose sole doubt is its line's confidence.
    if (r->status != FieldStatus::needsReview) continue;
    if (r->validation.failed != std::vector<std::string>{std::string(CheckName::ocrQuality)} ||
        r->reviewReasons != std::vector<ReviewReason>{ReviewReason::lowQualityText}) {
      continue;
    }
    const std::optional<OCRQuality> q = context.document->ocrQuality(r->evidence->section, r->evidence->location);
    if (!q) continue;
    const bool amount = kindOf(field) == FieldKind::amount;
    if (!doc) doc.emplace(context);
    // A till's amount read on a clear line answers for that line: smudged
    // item lines elsewhere on the slip say nothing of its figures, which its
    // sums, its tender or its rate must still witness.
    const FieldResult* total = find(results, FieldKey::totalAmount);
    if (amount && !FieldDecider::poorLine(*q) && FieldDecider::poorSection(*q) && total && tillsTotal(*total, *doc)) {
      r->status = FieldStatus::verified;
      r->validation.failed.clear();
      r->reviewReasons.clear();
      continue;
    }
    if (!FieldDecider::poorLine(*q) || FieldDecider::poorSection(*q)) continue;
    std::string_view witness;
    // An amount's second print may be another field's (a subtotal that is
    // also the total): only its own characters read sure speak for it. A
    // tax ID's check digits stand for its characters where a second
    // reading of its line gives them again.
    if (!amount && readInTwoPlaces(field, *r, *doc, context)) {
      witness = CheckName::readTwice;
    } else if (field == FieldKey::taxID && checkDigitsHold(*r) && readAlike(*r, context)) {
      witness = CheckName::readTwice;
    } else if (readSure(field, *r, find(results, FieldKey::issueDate), context)) {
      witness = CheckName::readSure;
    } else if (const auto again = field == FieldKey::documentNumber
                                      ? numberReadAgain(*r, find(results, FieldKey::issueDate), *doc, context)
                                      : std::nullopt) {
      r->value = toUtf8(*again);
      r->rawValue = r->value;
      witness = CheckName::readTwice;
    } else {
      continue;
    }
    r->status = FieldStatus::verified;
    r->validation.failed.clear();
    r->reviewReasons.clear();
    pass(*r, witness);
  }
}

void settleScannedSign(FieldResults& results, const Context& context) {
  // A sale's net and tax are never negative either ("VAT  -4.82",
  // "TOPKDV  -2.33"): a minus recognition read on them is as much a speck.
  std::vector<FieldResult*> scannedMinus;
  for (const FieldKey field : {FieldKey::totalAmount, FieldKey::subtotal, FieldKey::taxAmount}) {
    FieldResult* r = find(results, field);
    const std::optional<Decimal> read = amountOf(r);
    if (read && read->isNegative() && r->evidence && r->evidence->origin == TextOrigin::ocr) scannedMinus.push_back(r);
  }
  if (scannedMinus.empty()) return;
  const FieldResult* total = find(results, FieldKey::totalAmount);
  const std::optional<Decimal> value = amountOf(total);
  if (!value || !total->evidence || total->evidence->origin != TextOrigin::ocr) return;
  if (titleKind(context.lines) == PaperKind::credit) return;
  // A till's refund names itself ("Refund to VISA  6.58") and keeps its sign.
  static const Regex refund = makeRegex(
      uR"((?<![\p{L}])(?:refund\p{L}*|return\p{L}*|rückgabe|erstattung|retoure|umtausch|storno|iade)(?![\p{L}]))");
  if (std::any_of(context.lines.begin(), context.lines.end(),
                  [](const Line& line) { return refund.contains(line.text()); })) {
    return;
  }
  // Nor does a refund's every item print unsigned. Else a till's total is a
  // sale's: a minus read on it is a speck ("TOP  — — 358;30", seed 6526126),
  // as one read on its tender's line is ("Mastercard ending 2867  -10.00",
  // seed 6532872) or on an item or two ("Total  -GBP 24.93", seed 6534223).
  Facts doc(context);
  const std::optional<std::size_t> own = doc.lineOf(*total);
  if (!own || !(tillsTotal(*total, doc) || cardCharged(*value, doc))) return;
  bool signedItem = false, unsignedItem = false;
  for (std::size_t row = 0; row < *own; ++row) {
    if (context.lines[row].sectionID() != context.lines[*own].sectionID()) continue;
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (!a.looksMonetary) continue;
      (a.amount.value.isNegative() ? signedItem : unsignedItem) = true;
    }
  }
  if (signedItem && !unsignedItem) return;
  for (FieldResult* r : scannedMinus) r->value = AmountParser::format(amountOf(r)->abs());
}

// A subtotal that the total equals, with no tax read, though the paper
// prints the subtotal with its freight, or less its discount, below it
// ("Sub Total 8,406.67", "Shipping & handling 30.17", "Amount due 8,436.84"),
// or both ("Trade discount 15 % -352,61", "Delivery 15,00"): the amount read
// as the total is another sum of the goods ("Total deliveries" over a
// collective invoice's delivery notes), and the sum adds up only by leaving
// the charges out.
bool chargedBelow(const FieldResult* subtotal, const FieldResult* total, Facts& doc, const AuxAmounts* aux) {
  const std::optional<Decimal> net = amountOf(subtotal);
  if (!aux || !net || net != amountOf(total)) return false;
  const Decimal freight = FieldDecider::firstAux(*aux, AuxField::shipping).abs();
  const Decimal discount = FieldDecider::firstAux(*aux, AuxField::discount).abs();
  std::vector<Decimal> charged;
  const auto charge = [&](const Decimal& added, const Decimal& taken) {
    const std::optional<Decimal> plus = Decimal::add(*net, added);
    const std::optional<Decimal> sum = plus ? Decimal::subtract(*plus, taken) : std::nullopt;
    if (sum) charged.push_back(*sum);
  };
  if (!freight.isZero()) charge(freight, Decimal());
  if (!discount.isZero()) charge(Decimal(), discount);
  if (!freight.isZero() && !discount.isZero()) charge(freight, discount);
  const std::optional<std::size_t> own = doc.lineOf(*subtotal);
  if (charged.empty() || !own) return false;
  const auto lines = doc.context().lines;
  for (std::size_t row = *own + 1; row < lines.size() && lines[row].sectionID() == lines[*own].sectionID(); ++row) {
    for (const AmountParser::Match& a : doc.amounts(row)) {
      if (std::find(charged.begin(), charged.end(), a.amount.value) != charged.end()) return true;
    }
  }
  return false;
}

namespace {

// A legal form that bears a mark of its own read with another mark on that
// letter ("Schreinerei Brunner Sârl" atop, "Särl" in the footer, seed
// 6484622: recognition reads the grave as a circumflex or two dots) is that
// form: the only word of its letters a firm's name ends in. A form printed
// plain ("Sarl") stays as printed.
std::u16string formsAsSpelt(std::u16string name) {
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = std::min(name.find(u' ', start), name.size());
    const std::size_t next = end + 1;
    while (end > start && name[end - 1] == u'.') --end;
    const std::u16string word = lowerCase(std::u16string_view(name).substr(start, end - start));
    for (const std::u16string_view form : Vocabulary::markedLegalForms()) {
      if (word.size() != form.size() || word == form || withoutMarks(word) != withoutMarks(form)) continue;
      bool otherMark = true;
      for (std::size_t k = 0; k < form.size() && otherMark; ++k) otherMark = form[k] < 0x80 || word[k] >= 0x80;
      if (!otherMark) continue;
      for (std::size_t k = 0; k < form.size(); ++k) {
        char16_t& c = name[start + k];
        if (form[k] >= 0x80) c = u_isupper(c) ? static_cast<char16_t>(u_toupper(form[k])) : form[k];
      }
    }
    start = next;
  }
  return name;
}

// The name as another print on the paper reads it with marks over letters
// this reading has plain, letter for letter otherwise ("Schmidt
// Getrankemarkt KG" atop, "Schmidt Getränkemarkt KG" in the footer), where
// each such marked letter stands in other lines of the paper as well: a
// speck over a letter reads as a mark the paper's alphabet has no use for
// ("Slâney Joinery Limited", "Summit Office Supplieş"). None where the
// prints that add marks read them differently, or where one drops or
// changes a mark read here.
std::optional<std::u16string> markedElsewhere(const std::u16string& name, std::span<const Line> lines) {
  const std::u16string plainName = withoutMarks(name);
  if (plainName.size() != name.size()) return std::nullopt;
  std::optional<std::u16string> found;
  // The paper's lines that print no name: a noisy line reads its specks
  // as marks alike ("Slâney Joinery Limited … Registered in Englând").
  std::u16string others;
  for (const Line& l : lines) {
    const std::u16string plainLine = withoutMarks(l.text());
    // Marks stripped letter for letter keep each character's place.
    if (plainLine.size() != l.text().size()) continue;
    const std::vector<std::size_t> places = tokenPlaces(plainLine, plainName);
    if (places.empty()) others += l.text() + u'\n';
    for (const std::size_t at : places) {
      const std::u16string print = l.text().substr(at, name.size());
      if (print == name) continue;
      for (std::size_t k = 0; k < name.size(); ++k) {
        if (print[k] != name[k] && name[k] >= 0x80) return std::nullopt;
      }
      if (found && *found != print) return std::nullopt;
      found = print;
    }
  }
  if (!found) return std::nullopt;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if ((*found)[k] != name[k] && others.find((*found)[k]) == std::u16string::npos) return std::nullopt;
  }
  return found;
}

// A scanned name read with a circumflex over an a, o or u that another print
// on the paper reads with the umlaut, letter for letter otherwise ("Albers
// Gebâudereinigung KG" atop, "Albers Gebäudereinigung KG | Industriestraße
// 210" in the return address, seed 6316323): recognition read the umlaut
// so, and the name is offered as the other print has it; its legal form
// with a mark of its own as spelt (formsAsSpelt). Offered only: a print's
// marks witness nothing of themselves (nameReadSure).
void offerMarks(FieldResults& results, const Context& context) {
  FieldResult* vendor = find(results, FieldKey::vendorName);
  if (!vendor || !vendor->value || vendor->status == FieldStatus::verified || !vendor->evidence ||
      vendor->evidence->origin != TextOrigin::ocr) {
    return;
  }
  const std::u16string read = toUtf16(*vendor->value), umlauted = umlautsFor(read);
  std::u16string offered = read;
  if (umlauted != read && std::any_of(context.lines.begin(), context.lines.end(), [&](const Line& l) {
        return !tokenPlaces(l.text(), umlauted).empty();
      })) {
    offered = umlauted;
  }
  if (const std::optional<std::u16string> marked = markedElsewhere(offered, context.lines)) offered = *marked;
  offered = formsAsSpelt(std::move(offered));
  if (offered != read) vendor->value = vendor->rawValue = toUtf8(offered);
}

// A message's attached papers are documents of their own: a record that
// takes its values from two of them is neither's (seed 6883635: a
// passed-on invoice's number verified beside the sender's total, the
// sender's own number unread; seed 7203740: the same where the sender's
// total went unread).
void onePaper(FieldResults& results) {
  auto paperOf = [](const FieldResult& r) {
    return r.value && r.evidence ? EarlierMessages::attachedPaper(r.evidence->section) : std::string_view();
  };
  std::set<std::string_view> papers;
  for (const auto& [field, r] : results) {
    if (const std::string_view paper = paperOf(r); !paper.empty()) papers.insert(paper);
  }
  if (papers.size() < 2) return;
  for (auto& [field, r] : results) {
    if (verifiedValue(&r) && !paperOf(r).empty()) {
      FieldDecider::downgrade(r, ReviewReason::contextMismatch, CheckName::paperToBook);
    }
  }
}

// A searchable scan carries another program's reading of the page: a
// value our recognition read that the layer does not hold, character for
// character, was misread by one of the two, and may have been misread
// alike wherever it is printed (seed 6897357: a till's "40.06" read as
// "49.06" above its label and on the card slip). A value whose sums,
// terms or check digits witness its characters needs no such reading.
void layerWitness(FieldResults& results, const Context& context) {
  static constexpr std::array<std::string_view, 5> kCharacterChecks = {
      CheckName::arithmetic, CheckName::taxMatchesRate, CheckName::rowAddsUp, CheckName::paymentAddsUp,
      CheckName::termsMatchDates};
  if (!context.document) return;
  auto key = [](std::u16string_view text) { return lowerCase(lettersAndDigits(text)); };
  for (auto& [field, r] : results) {
    if (!verifiedValue(&r) || !r.evidence || r.evidence->origin != TextOrigin::ocr) continue;
    // Sums and check digits witness the characters themselves: misreads
    // do not add up or hold by chance, whatever the layer misread.
    // A currency's evidence is the amount it stands on, whose figures are
    // the amount's to answer for.
    const bool characters = checksummed(field, r) || std::any_of(kCharacterChecks.begin(), kCharacterChecks.end(),
                                                                  [&](std::string_view c) { return passedCheck(r, c); });
    if (characters) continue;
    const std::u16string* layer = context.document->recognitionLayer(r.evidence->section);
    if (!layer) continue;
    const std::u16string value = key(toUtf16(r.evidence->sourceText));
    if (std::none_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) continue;
    if (key(*layer).find(value) == std::u16string::npos) {
      FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
    }
  }
}

void witnessFields(FieldResults& results, Facts& doc, const Context& context) {
  nameWitness(results, doc, context);
  const bool anyVerified = std::any_of(results.begin(), results.end(),
                                       [](const auto& entry) { return entry.second.status == FieldStatus::verified; });
  if (!anyVerified) return;

  // Cross-field witnesses first: they speak for two fields at once.
  taxRateWitness(results, doc, context.aux);
  rowWitness(results, doc);
  paymentWitness(results, doc, context);
  termsWitness(results, doc);
  // A paper headed as one that restates or announces amounts (a reminder,
  // a statement, a delivery note) is no record to book: nothing on it is.
  if (doc.firstTitle() == PaperKind::other) {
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
  // Misreads can add up: a scan that drops the same leading digit from the
  // subtotal and the total still sums. A sum whose tax stands above its
  // subtotal witnesses none of the three; nor, scanned, one whose tax is
  // the one rate the paper prints of the subtotal without its leading
  // figure, not of the subtotal as read (seed 6892987: the
  // lira sign read as a 1 before both, "126.873,43" and "132.248,12", the
  // tax "%5.374,69" under "KDV (%20)").
  const FieldResult* subtotal = find(results, FieldKey::subtotal);
  const FieldResult* total = find(results, FieldKey::totalAmount);
  auto scannedAmount = [](const FieldResult* r) {
    return r && r->value && r->evidence && r->evidence->origin == TextOrigin::ocr;
  };
  // The amount without its leading figure: a sign read as a digit.
  auto leadingFigureOff = [](const Decimal& amount) -> std::optional<Decimal> {
    const std::string digits = amount.abs().toString();
    if (digits.size() < 5 || digits[0] < '1' || digits[0] > '9' || digits[1] == '.') return std::nullopt;
    return Decimal::parse(digits.substr(1));
  };
  auto signReadAsFigure = [&] {
    const std::optional<Decimal> net = amountOf(subtotal);
    const std::optional<Decimal> taxValue = amountOf(tax);
    if (!taxRead || !net || !taxValue || taxValue->isZero() || passedCheck(*tax, CheckName::taxMatchesRate) ||
        !(scannedAmount(subtotal) || scannedAmount(total))) {
      return false;
    }
    const std::optional<Decimal> rate = doc.onlyTaxRate(std::nullopt);
    const std::optional<Decimal> shorter = leadingFigureOff(*net);
    return rate && shorter && !rate->isZero() && onTopAtRate(*taxValue, *shorter, *rate, kScannedRateSlack);
  };
  const bool partsInDoubt = (tax && listed(tax->validation.failed, CheckName::taxBelowSubtotal)) || signReadAsFigure();
  // One amount read as both the subtotal and the total ("Rechnungsbetrag
  // netto", its tax line's label lost to recognition) adds up to itself.
  const bool oneToken = !taxRead && subtotal && total && subtotal->evidence && total->evidence &&
                        subtotal->evidence->section == total->evidence->section &&
                        subtotal->evidence->location == total->evidence->location;
  const bool chargeLeftOut = !taxRead && chargedBelow(subtotal, total, doc, context.aux);
  // An untitled paper that tells below its total how it was paid is a
  // till's receipt, as a title would say.
  const std::optional<PaperKind> till =
      !title && total && total->value && tillsTotal(*total, doc) ? std::optional(PaperKind::receipt) : std::nullopt;
  const bool beforeDiscount = sumBeforeDiscount(results, context.aux, context.candidates, doc);
  for (auto& [field, r] : results) {
    if (!verifiedValue(&r)) continue;
    // Recognised text may misread the characters themselves: only a witness
    // of the characters counts there (a sum, a checksum, another reading).
    bool scanned = r.evidence && r.evidence->origin == TextOrigin::ocr;
    const bool checksummed = Witnesses::checksummed(field, r);
    const bool arithmeticCounts =
        kindOf(field) == FieldKind::amount && (taxRead || !taxOffered) && !partsInDoubt && !oneToken && !chargeLeftOut;
    if (r.evidence && onAnotherPapersPage(field, r.evidence->section, r.evidence->label, doc)) {
      FieldDecider::downgrade(r, ReviewReason::contextMismatch, CheckName::paperToBook);
      continue;
    }
    if ((r.method != ExtractionMethod::template_ && misread(field, r, doc, title)) ||
        (field == FieldKey::documentNumber && titleNamesAnother(r, context.candidates, title)) ||
        (scanned && kindOf(field) != FieldKind::amount && pairedAcrossHeads(r, context))) {
      FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
      continue;
    }
    if (witnessed(r, arithmeticCounts, scanned && !checksummed)) continue;
    // Read sure in two places of the scan, a scanned value's characters
    // stand as if printed in text; its reading still needs its witness, as
    // in text. Amounts have theirs in their sums; a vendor's name may lose
    // its marks alike in each place, so it has a witness of its own
    // (nameReadSure). Read sure where it is printed once, they stand so as
    // well.
    if (scanned && !checksummed && kindOf(field) != FieldKind::amount && field != FieldKey::vendorName) {
      if (passedCheck(r, CheckName::readTwice)) {
        // Settled from its poor line by its two prints (settlePoorLines).
        scanned = false;
      } else if (readInTwoPlaces(field, r, doc, context)) {
        pass(r, CheckName::readTwice);
        scanned = false;
      } else if (readSure(field, r, find(results, FieldKey::issueDate), context)) {
        pass(r, CheckName::readSure);
        scanned = false;
      } else if (field == FieldKey::documentNumber &&
                 seriesPrintedTwice(r, find(results, FieldKey::issueDate), doc, context)) {
        pass(r, CheckName::readTwice);
        scanned = false;
      }
      if (!scanned && witnessed(r, arithmeticCounts, false)) continue;
    }
    const bool lettersAlike = scanned && (field == FieldKey::vendorName || field == FieldKey::documentNumber);
    bool confirmed = !(field == FieldKey::subtotal && beforeDiscount) &&
                     anotherReading(field, r, doc, title, lettersAlike);
    if (field == FieldKey::vendorName) {
      confirmed = confirmed || vendorElsewhere(r, doc, lettersAlike);
      if (!confirmed && scanned) {
        if (const std::optional<std::string> sure = nameReadSure(r, results, doc, context)) {
          r.value = r.rawValue = sure;
          pass(r, CheckName::readTwice);
          confirmed = true;
        }
      }
    }
    // A number under an order's label may be the customer's own order,
    // which the customer's file names and references quote as well: on an
    // order's confirmation, and wherever the title does not say otherwise.
    if (field == FieldKey::documentNumber && !labelNamesPaper(r, PaperKind::order)) {
      confirmed = confirmed || numberElsewhere(r, doc, title, lettersAlike);
    }
    if (confirmed) {
      pass(r, CheckName::confirmedElsewhere);
      continue;
    }
    if (field == FieldKey::documentNumber && !scanned &&
        labelFitsTitle(r, context.candidates, title ? title : till, r.evidence && doc.ownGridHead(*r.evidence, true))) {
      pass(r, CheckName::titleMatchesLabel);
      continue;
    }
    bool alone = false;
    switch (field) {
      case FieldKey::iban:
        alone = (doc.validIBANs() == std::set<std::string>{*r.value} || othersAlternative(*r.value, context.lines)) &&
                !anotherIBANScanned(*r.value, context.lines);
        break;
      case FieldKey::taxID: {
        const std::string own = Facts::partyNumber(*r.value);
        std::set<std::string> ids = doc.taxIDs();
        ids.insert(own);
        alone = ids.size() == 1 && !doc.customerTaxIDs().contains(own) && (!scanned || checksummed) && sameCountry(r, find(results, FieldKey::iban)) &&
                (doc.inVendorsPlace(r, find(results, FieldKey::vendorName)) ||
                 doc.inPapersHeaderGrid(r, find(results, FieldKey::documentNumber))) &&
                !besideAttachedPaper(r, doc);
        break;
      }
      case FieldKey::currency:
        alone = currencySeenTwice(r, doc, context.candidates) || liraTwice(r, results, doc) ||
                currencyOfTotal(r, results, doc) || currencyOfColumn(r, results, doc) ||
                currencyOfStatement(r, results, doc);
        break;
      default:
        break;
    }
    if (alone) {
      pass(r, CheckName::uncontested);
      continue;
    }
    FieldDecider::downgrade(r, ReviewReason::uncorroborated, CheckName::secondWitness);
  }
  impliedRateWitness(results, doc);
  onePaper(results);
  layerWitness(results, context);
}

}  // namespace

void apply(FieldResults& results, const Context& context) {
  Facts doc(context);
  witnessFields(results, doc, context);
  offerMarks(results, context);
}

}  // namespace velbro::Witnesses
