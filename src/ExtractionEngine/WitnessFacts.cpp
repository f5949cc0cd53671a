#include "ExtractionEngine/WitnessFacts.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DocumentKit/OCRService.h"
#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

namespace velbro::Witnesses {
namespace {

// A vendor name is looked for again outside the top lines of a page, where
// it was read: a header repeated on the next page repeats its reading too.
constexpr std::size_t kPageTopLines = 6;
// A page's foot: its last lines with text.
constexpr std::size_t kPageFootLines = 6;

std::size_t digitCount(std::u16string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char16_t c) { return u_isdigit(c); }));
}

bool isAlnum(char16_t c) { return u_isalnum(c); }

// The words of a name as compared, a Turkish dotless i as a dotted one
// (capitals lose the dot: "ÇINAR" over "Çınar").
std::set<std::string> comparableWords(std::u16string_view text) {
  std::u16string dotted(text);
  std::replace(dotted.begin(), dotted.end(), u'ı', u'i');
  const std::string compared = ValueNormalizer::comparableText(dotted);
  std::set<std::string> words;
  for (std::size_t at = 0; at < compared.size();) {
    const std::size_t end = std::min(compared.find(' ', at), compared.size());
    if (end > at) words.insert(compared.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

const Regex& otherPaperWords() {
  static const Regex r = makeRegex(u"(?<![\\p{L}])(?:" + std::u16string(kOtherPaperWords) + u")");
  return r;
}

bool namesAnotherNumber(std::u16string_view words, std::optional<PaperKind> title) {
  const std::optional<PaperKind> kind = paperKindOf(words);
  if (title && kind) return *kind != *title;
  return otherPaperWords().contains(words);
}

std::optional<int> smallNumber(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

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

std::string_view sourceOf(std::string_view section) {
  if (section.starts_with("header:")) return "header";
  if (section.starts_with("body:")) return "body";
  return "document";
}

Facts::Facts(const Context& context) : context_(context) {
  const auto lines = context_.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto [entry, added] = rows_.try_emplace(lines[i].sectionID(), i, i + 1);
    if (!added) entry->second.second = i + 1;
  }
}

std::optional<std::size_t> Facts::lineAt(const std::string& section, std::size_t location) const {
  auto s = rows_.find(section);
  if (s == rows_.end()) return std::nullopt;
  const auto lines = context_.lines;
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(s->second.first);
  const auto last = lines.begin() + static_cast<std::ptrdiff_t>(s->second.second);
  auto after = std::upper_bound(first, last, location, [](std::size_t at, const Line& l) { return at < l.location(); });
  if (after == first) return std::nullopt;
  return static_cast<std::size_t>(after - lines.begin()) - 1;
}

std::optional<std::size_t> Facts::lineOf(const FieldResult& r) const {
  return r.evidence ? lineAt(r.evidence->section, r.evidence->location) : std::nullopt;
}

const std::vector<std::u16string>& Facts::outsideCustomers() {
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

std::optional<PaperKind> Facts::firstTitle() {
  if (!firstTitle_) firstTitle_.emplace(titleKind(context_.lines, true));
  return *firstTitle_;
}

bool Facts::headedAsAnotherPaper(const std::string& section) {
  auto [cached, added] = anotherPapers_.try_emplace(section, false);
  if (!added) return cached->second;
  auto s = rows_.find(section);
  if (s == rows_.end() || s->second.first == 0) return false;
  const std::span<const Line> lines =
      context_.lines.subspan(s->second.first, s->second.second - s->second.first);
  constexpr std::size_t kTopLines = 8;
  cached->second = titleKind(lines, true) == PaperKind::other &&
                   std::any_of(lines.begin(), lines.begin() + std::min(kTopLines, lines.size()), [](const Line& l) {
                     const std::u16string_view text = RuleText::trimHorizontal(l.text());
                     return paperKindOf(text) == PaperKind::other && !restatesPapers(text);
                   });
  return cached->second;
}

const std::vector<bool>& Facts::pageTops() {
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

bool Facts::pageFoot(std::size_t row) {
  if (!pageFeet_) {
    pageFeet_.emplace(context_.lines.size());
    std::string_view section;
    std::size_t seen = 0;
    for (std::size_t i = context_.lines.size(); i-- > 0;) {
      const Line& line = context_.lines[i];
      if (line.sectionID() != section) {
        section = line.sectionID();
        seen = 0;
      }
      if (RuleText::isBlank(line.text())) continue;
      (*pageFeet_)[i] = seen++ < kPageFootLines;
    }
  }
  return (*pageFeet_)[row];
}

namespace {

// What stands between the two dates of a range, and nothing else.
const Regex& rangeJoin() {
  static const Regex r = makeRegex(uR"(^\s*(?:[-–—]|to|until|till|through|bis)\s*$)");
  return r;
}

// Words that make a date's label of the words they stand in.
const Regex& dateLabelWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:date|datum|tarih\p{L}*|until|bis|valid|gültig|geçerli\p{L}*|due|fällig|vade)(?![\p{L}]))");
  return r;
}

}  // namespace

const std::vector<Facts::DatePlace>& Facts::datePlaces() {
  if (!dates_) {
    dates_.emplace();
    const auto lines = context_.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].sectionID().starts_with("header:")) continue;
      const std::vector<DateParser::Match> found = DateParser::findAll(lines[i].text(), context_.dateOrder);
      for (std::size_t k = 0; k < found.size(); ++k) {
        const std::size_t from = k > 0 ? found[k - 1].range.end() : 0;
        const std::size_t to = k + 1 < found.size() ? found[k + 1].range.location : lines[i].text().size();
        DatePlace place{found[k].date.iso(), labelAt(i, found[k].range, from, to),
                        nearLabelAt(i, found[k].range, from, to), &lines[i],
                        lines[i].location() + found[k].range.location};
        // A range's end ("Period: 1 June 2023 - 30 June 2023") is named by
        // its start's words.
        if (k > 0 && rangeJoin().matchPrefix(std::u16string_view(lines[i].text()).substr(from, found[k].range.location - from))) {
          place.label = dates_->back().label;
          place.near = dates_->back().near;
        } else if (k + 1 == found.size() && !dateLabelWords().contains(place.near)) {
          if (std::u16string stray = strayLabel(i, found[k].range); !stray.empty()) place.near = std::move(stray);
        }
        dates_->push_back(std::move(place));
      }
    }
  }
  return *dates_;
}

const std::set<std::string>& Facts::validIBANs() {
  if (!ibans_) {
    ibans_.emplace();
    for (const Line& line : context_.lines) {
      for (const IBANValidator::Match& m : RuleText::ibans(line)) {
        std::string compact = IBANValidator::normalize(m.text);
        if (IBANValidator::isValid(compact)) ibans_->insert(std::move(compact));
      }
    }
  }
  return *ibans_;
}

const std::set<std::string>& Facts::taxIDs() {
  static const Regex compact(uR"(([A-Z]{2,3}[ ]?[0-9A-Z]{8,12}|\d{10,11}))");
  static const Regex grouped(uR"((?<![A-Za-z0-9])((?:[A-Z]{2,3}[ \-]?)?\d(?:[ .\-/]?[0-9A-Z]){7,13})(?![A-Za-z0-9]))");
  static const Regex vatWord = makeRegex(
      uR"((?<![\p{L}])(?:vat|tax\s*id|tin|ein|ust[\s.-]*id|uid|mwst[\s.-]*nr|tva|btw|iva|vkn|tckn|vergi\s*(?:kimlik\s*)?(?:no|numarası)|abn|gst|hst)(?![\p{L}])(?!\s*invoice))");
  if (!taxIDs_) {
    taxIDs_.emplace();
    const std::vector<std::u16string>& outside = outsideCustomers();
    for (std::size_t row = 0; row < context_.lines.size(); ++row) {
      const Line& line = context_.lines[row];
      const std::u16string_view text = line.text();
      // A "VAT INVOICE" is the paper's name, which a page's running head
      // prints before the paper's number ("VAT INVOICE RE-26-10327").
      const std::optional<RegexMatch> word = vatWord.search(text);
      // Bare digits pass some country's check one time in ten or so: with no
      // tax word on their line or the line above, they are an order's or an
      // account's number ("Purchase Order B-2025-78266"), and digits within
      // an account's number are never a party's.
      const bool taxWordNear = word || (row > 0 && vatWord.contains(context_.lines[row - 1].text()));
      const std::vector<IBANValidator::Match> accounts = RuleText::ibans(line);
      auto inAccount = [&](const TextRange& range) {
        return std::any_of(accounts.begin(), accounts.end(), [&](const IBANValidator::Match& a) {
          return range.location < a.range.end() && a.range.location < range.end();
        });
      };
      // The number a VAT word names is the first one after it, near it;
      // customer's words name it from as far. A match may take the word in
      // as its prefix ("ABN 66 640 118 297"): that is the named number, and
      // a date in the next column, close on a scan, is not.
      constexpr std::size_t kLabelReach = 25;
      constexpr std::size_t kCustomerReach = 30;
      static const Regex* customerWords = Vocabulary::vetoFor(FieldKey::taxID);
      std::optional<std::size_t> named;
      for (const Regex* r : {&compact, &grouped}) {
        r->forEach(text, [&](const RegexMatch& m) {
          const std::size_t at = m.range().location;
          if (word && at >= word->range().location && at <= word->range().end() + kLabelReach &&
              (!named || at <= *named)) {
            named = at;
          }
          return true;
        });
      }
      for (const Regex* r : {&compact, &grouped}) {
        r->forEach(text, [&](const RegexMatch& m) {
          std::u16string_view seen = m.view(text);
          if (word && m.range().location < word->range().end() && m.range().end() > word->range().end()) {
            seen = text.substr(word->range().end(), m.range().end() - word->range().end());
          }
          std::string id = TaxIDValidator::normalize(seen);
          if (line.origin() == TextOrigin::ocr) id = TaxIDValidator::recognisedAs(std::move(id));
          // A party's number holds seven digits or more: not an amount with
          // its currency after a tax word ("VAT 20 % on 13,156.67 EUR").
          const bool labelled = named && m.range().location == *named && id.size() >= 8 &&
                                std::count_if(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) >= 7;
          const bool bare = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
          if (inAccount(m.range()) || (!labelled && bare && !taxWordNear)) return true;
          if (labelled || TaxIDValidator::validate(id) == TaxIDValidator::Result::valid) {
            const std::size_t at = m.range().location;
            const std::size_t from = at > kCustomerReach ? at - kCustomerReach : 0;
            const std::u16string_view kept = std::u16string_view(outside[row]).substr(at, m.range().length);
            const bool customers = customerWords->contains(text.substr(from, at - from)) ||
                                   (kept.size() == m.range().length && RuleText::isBlank(kept));
            (customers ? customerTaxIDs_ : *taxIDs_).insert(partyNumber(std::move(id)));
          }
          return true;
        });
      }
    }
  }
  return *taxIDs_;
}

const std::set<std::string>& Facts::customerTaxIDs() {
  taxIDs();
  return customerTaxIDs_;
}

std::string Facts::partyNumber(std::string compact) {
  static const Regex swiss(uR"(^(CHE\d{9})(?:MWST|TVA|IVA)$)");
  static const Regex canadian(uR"(^(\d{9})RT\d{4}$)");
  const std::u16string text = toUtf16(compact);
  for (const Regex* r : {&swiss, &canadian}) {
    if (std::optional<RegexMatch> m = r->matchPrefix(text); m && m->matched(1)) return toUtf8(m->str(text, 1));
  }
  return compact;
}

namespace {
// A line that is a firm's name alone: a few words ending with its legal form,
// no digit or address ("Bürobedarf Vogel KG", not "www.wyvern-lab.co.uk" nor
// a sentence that ends naming a bank, "… an die Donau Factoring Bank AG,"),
// nor the vendor's bank under its label ("Bank name: Thameside Bank plc").
bool firmsNameLine(std::u16string_view text) {
  constexpr std::size_t kMostWords = 6;
  static const Regex bankLabel =
      makeRegex(uR"(^\s*(?:bank|kreditinstitut|geldinstitut|banka|bankverbindung)(?:\s*name)?\s*:)");
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  if (text.empty() || text.find(u'@') != text.npos || digitCount(text) > 0) return false;
  if (bankLabel.contains(text)) return false;
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), u' ')) >= kMostWords) return false;
  bool atEnd = false;
  Vocabulary::legalSuffix().forEach(text, [&](const RegexMatch& m) {
    atEnd = m.range().end() == text.size();
    return true;
  });
  return atEnd;
}
}  // namespace

namespace {
// A name's words without their letters' marks: recognition reads a mark
// differently in each print of one name ("Krâmer" over "Krämer").
std::set<std::string> unmarkedWords(std::u16string_view text) { return comparableWords(withoutMarks(text)); }

// The words that address a block to a person: its customer's.
constexpr std::u16string_view kAddresseeWords =
    uR"((?:attn\.?|attention|z\.\s*hd\.?|zu\s*händen|fao|for\s+the\s+attention\s+of)(?![\p{L}]))";
}  // namespace

namespace {
bool opensAtMargin(std::u16string_view text) { return !text.empty() && !RuleText::isHorizontalSpace(text.front()); }

// Amounts stand below the line on its page: the paper's items or sums.
bool pricedBelow(std::span<const Line> lines, std::size_t row) {
  for (std::size_t i = row + 1; i < lines.size() && lines[i].sectionID() == lines[row].sectionID(); ++i) {
    const std::vector<AmountParser::Match> found = AmountParser::findAll(lines[i].text());
    if (std::any_of(found.begin(), found.end(), [](const AmountParser::Match& a) { return a.looksMonetary; })) {
      return true;
    }
  }
  return false;
}

// The value stands in its line's first column, which opens at the margin.
bool inFirstColumn(const FieldResult& r, const Line& line) {
  const std::u16string_view text = line.text();
  const std::size_t offset = r.evidence->location - line.location();
  return opensAtMargin(text) && offset <= text.size() && RuleText::columns(text.substr(0, offset)).size() <= 1;
}
}  // namespace

bool Facts::inVendorsPlace(const FieldResult& r, const FieldResult* vendor) const {
  static const Regex sellerWords = makeRegex(
      uR"((?<![\p{L}])(?:seller|supplier|vendor|our|unsere?|verkäufer|lieferant|satıcı|tedarikçi)(?![\p{L}]))");
  static const Regex addressee = makeRegex(uR"(^\s*)" + std::u16string(kAddresseeWords));
  constexpr std::size_t kFooterLines = 8;
  constexpr std::size_t kVendorBlockLines = 6;
  const std::optional<std::size_t> row = lineOf(r);
  if (!row) return false;
  const auto lines = context_.lines;
  if (sellerWords.contains(lines[*row].text())) return true;
  // A firm's name with its legal form between the number and the vendor's
  // name is the firm the number belongs to: a customer's address block with
  // no heading right below the letterhead, or among a short page's last lines
  // (seeds 3215069, 3227944).
  if (vendor && vendor->value) {
    const std::set<std::string> own = unmarkedWords(toUtf16(*vendor->value));
    for (std::size_t i = *row; i-- > 0 && *row - i <= kVendorBlockLines && lines[i].sectionID() == lines[*row].sectionID();) {
      const std::u16string& text = lines[i].text();
      if (RuleText::isBlank(text)) break;
      const std::set<std::string> words = unmarkedWords(text);
      // A block addressed to someone is the customer's, whatever firm
      // heads it, even the one read as the vendor (seed 4314485).
      if (addressee.contains(text)) return false;
      if (std::includes(words.begin(), words.end(), own.begin(), own.end())) break;
      // Above the items, the name may open its line with the header's grid
      // beside it, over the number in the first column too ("Falkner
      // Feinkost e.K.   Belegdatum   25.01.2026" over the customer's address
      // and "Umsatzsteuer-ID: …", seed 6569621); a footer's columns hold the
      // vendor's own firm and number at the page's foot.
      const std::vector<std::u16string_view> cells = RuleText::columns(text);
      const bool leftColumn =
          cells.size() > 1 && opensAtMargin(text) && inFirstColumn(r, lines[*row]) && pricedBelow(lines, *row);
      if ((cells.size() == 1 && firmsNameLine(text)) || (leftColumn && firmsNameLine(cells.front()))) return false;
    }
  }
  // The vendor's return address above an address window: the block below
  // it is the customer's.
  auto returnAddress = [&](std::size_t name) {
    if (!RuleText::senderLine(lines[name].text())) return false;
    for (std::size_t i = name; i-- > 0 && lines[i].sectionID() == lines[name].sectionID();) {
      if (!RuleText::isBlank(lines[i].text())) return true;
    }
    return false;
  };
  // Nor is that window the footer, however short the page. A line of the
  // page's foot may read like a return address too (a bank's "HSBC UK ·
  // Sort code … · IBAN …"): the one above a window stands at the page's top.
  auto atTop = [&](std::size_t at) {
    std::size_t above = 0;
    for (std::size_t i = at; i-- > 0 && lines[i].sectionID() == lines[at].sectionID();) {
      if (!RuleText::isBlank(lines[i].text()) && ++above >= kPageTopLines) return false;
    }
    return true;
  };
  for (std::size_t i = *row; i-- > 0 && *row - i <= kVendorBlockLines && lines[i].sectionID() == lines[*row].sectionID();) {
    if (RuleText::isBlank(lines[i].text())) break;
    if (atTop(i) && returnAddress(i)) return false;
  }
  // A number far right of the name's block stands beside it, not under it:
  // a header grid's ("Supplier:" over the name on the left, the issuer's
  // "VAT No." on the right, seed 4201745). The page's geometry tells, and
  // under a supplier's heading so does the text where the name opens its
  // line and the number's cell follows another on its own (seed 4846971:
  // "06189 Çankaya / ANKARA      Tax No: 4446355160"); on the vendor's own
  // paper such a grid is the vendor's.
  constexpr double kBesideGap = 150.0;
  auto opensItsLine = [&](const FieldResult& f, std::size_t at) {
    const std::size_t offset = f.evidence->location - lines[at].location();
    return offset <= lines[at].text().size() &&
           RuleText::isBlank(std::u16string_view(lines[at].text()).substr(0, offset));
  };
  auto underSupplierHeading = [&]() {
    const std::optional<Candidate> named = SelfBilling::supplierName(lines);
    return named && named->sectionID == vendor->evidence->section && named->location == vendor->evidence->location;
  };
  auto besideName = [&](std::size_t name) {
    if (!vendor->evidence || !r.evidence) return false;
    const bool supplierBlock = underSupplierHeading();
    const std::size_t offset = r.evidence->location - lines[*row].location();
    if (supplierBlock && offset <= lines[*row].text().size()) {
      if (opensItsLine(*vendor, name)) {
        const std::u16string_view before = std::u16string_view(lines[*row].text()).substr(0, offset);
        if (RuleText::columns(before).size() >= 2) return true;
      } else if (offset + r.evidence->length <= vendor->evidence->location - lines[name].location()) {
        // The supplier's block in the right column, the number left of
        // it: the issuer's grid ("ABN: 77 286 121 121" under "Job No:",
        // seed 5038337).
        return true;
      }
    }
    if (!vendor->evidence->rect || !r.evidence->rect || vendor->evidence->page != r.evidence->page) return false;
    const auto& box = *vendor->evidence->rect;
    const auto& number = *r.evidence->rect;
    return number.x > box.x + box.width + kBesideGap || (supplierBlock && number.x + number.width < box.x);
  };
  auto underName = [&](std::size_t name) {
    if (name > *row || *row - name > kVendorBlockLines) return false;
    if (lines[name].sectionID() != lines[*row].sectionID() || returnAddress(name) || besideName(name)) return false;
    for (std::size_t i = name + 1; i <= *row; ++i) {
      if (RuleText::isBlank(lines[i].text()) || RuleText::customerHeading(lines[i].text(), false)) return false;
    }
    return true;
  };
  // A name read without a witness is the vendor's by its place alone: at
  // the very top of the page, where the letterhead stands, below nothing but
  // titles and the name's own words (a logo), or under a heading that names
  // it the seller or the supplier. Lower, it may be the customer's firm in
  // an address block with no heading, whose own number stands under it.
  // A page whose foot names another firm as its issuer, with its register,
  // tax number or bank, prints its letterhead there: the firm atop is the
  // addressee in the window, with no heading (seed 6412778: "Feinkost
  // Albers KG" over its "USt.-Id.Nr.", "Brandner Laborbedarf e.K." in the
  // footer).
  auto issuedByAnother = [&](std::size_t name) {
    std::vector<const Line*> page;
    for (const Line& line : lines) {
      if (line.sectionID() == lines[name].sectionID()) page.push_back(&line);
    }
    const std::optional<Candidate> issuer = RuleExtractor::pageIssuer(page);
    if (!issuer) return false;
    const std::set<std::string> theirs = unmarkedWords(toUtf16(issuer->normalized));
    const std::set<std::string> own = unmarkedWords(toUtf16(*vendor->value));
    // A long word one letter apart is one word misread in one of its prints
    // ("Eguipment" atop, "Equipment" in the footer), not another firm's.
    constexpr std::size_t kLongWord = 5;
    auto within = [](const std::set<std::string>& some, const std::set<std::string>& all) {
      return std::all_of(some.begin(), some.end(), [&](const std::string& w) {
        return all.contains(w) || (w.size() >= kLongWord && std::any_of(all.begin(), all.end(), [&](const std::string& o) {
                                     return editDistance(std::string_view(w), std::string_view(o)) == 1;
                                   }));
      });
    };
    return !within(own, theirs) && !within(theirs, own);
  };
  auto placed = [&](std::size_t name) {
    for (const std::optional<Candidate>& named : {SelfBilling::sellerName(lines), SelfBilling::supplierName(lines)}) {
      if (named && named->sectionID == vendor->evidence->section && named->location == vendor->evidence->location) {
        return true;
      }
    }
    if (issuedByAnother(name)) return false;
    const std::set<std::string> own = comparableWords(toUtf16(*vendor->value));
    for (std::size_t i = name; i-- > 0 && lines[i].sectionID() == lines[name].sectionID();) {
      const std::u16string& text = lines[i].text();
      if (RuleText::isBlank(text)) continue;
      // A scan's speck above the letterhead, read as a stray letter ("d"),
      // is no line of the page.
      if (lines[i].origin() == TextOrigin::ocr && !OCRService::holdsWords(text)) continue;
      const std::vector<std::u16string_view> cells = RuleText::columns(text);
      if (std::all_of(cells.begin(), cells.end(), [](std::u16string_view cell) { return paperKindOf(cell).has_value(); })) {
        continue;
      }
      const std::set<std::string> words = comparableWords(text);
      if (!std::includes(own.begin(), own.end(), words.begin(), words.end())) return false;
    }
    return true;
  };
  if (vendor && vendor->evidence && vendor->value) {
    if (const std::optional<std::size_t> name = lineOf(*vendor);
        name && underName(*name) && (vendor->status == FieldStatus::verified || placed(*name))) {
      return true;
    }
  }
  // A vendor witnessed elsewhere (a message's sender) whose name heads the
  // number's page: its letterhead's block holds its own number.
  if (vendor && vendor->evidence && vendor->value && vendor->status == FieldStatus::verified &&
      vendor->evidence->section != lines[*row].sectionID()) {
    const std::set<std::string> own = unmarkedWords(toUtf16(*vendor->value));
    for (std::size_t i = *row; i-- > 0 && *row - i <= kVendorBlockLines && lines[i].sectionID() == lines[*row].sectionID();) {
      if (RuleText::isBlank(lines[i].text())) break;
      const std::set<std::string> words = unmarkedWords(lines[i].text());
      if (!std::includes(words.begin(), words.end(), own.begin(), own.end())) continue;
      if (atTop(i) && underName(i)) return true;
      break;
    }
  }
  std::size_t below = 0;
  for (std::size_t i = *row + 1; i < lines.size() && lines[i].sectionID() == lines[*row].sectionID(); ++i) {
    if (!RuleText::isBlank(lines[i].text())) ++below;
  }
  return below < kFooterLines;
}

bool Facts::inPapersHeaderGrid(const FieldResult& r, const FieldResult* number) {
  // Anywhere on the line: the customer's column may stand left of the grid.
  static const Regex addressee = makeRegex(uR"((?<![\p{L}]))" + std::u16string(kAddresseeWords));
  constexpr std::size_t kGridLines = 8;
  if (!number || number->status != FieldStatus::verified || !number->evidence || !r.evidence ||
      number->evidence->section != r.evidence->section) {
    return false;
  }
  // A self-billed paper's grid is its issuer's, the customer's (seed
  // 5921320: "VAT Reg. No.: GB495004253" under "Invoice Ref" beside the
  // payee's address was verified as the payee's).
  if (SelfBilling::selfBilled(context_.lines)) return false;
  const std::optional<std::size_t> row = lineOf(r);
  const std::optional<std::size_t> own = lineOf(*number);
  if (!row || !own) return false;
  const auto lines = context_.lines;
  auto customersBetween = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to; ++i) {
      const std::u16string_view text = lines[i].text();
      if (lines[i].sectionID() != lines[*row].sectionID() || RuleText::customerHeading(text, false) ||
          addressee.contains(text)) {
        return true;
      }
    }
    return false;
  };
  const std::u16string& outside = outsideCustomers()[*row];
  if (outside.find(toUtf16(r.evidence->sourceText)) == std::u16string::npos) return false;
  // Recognition closes up a scan's columns, drops its colons and may run
  // two rows into one line: there the page's words, not the text, say
  // which label heads a value.
  if (r.evidence->origin == TextOrigin::ocr || number->evidence->origin == TextOrigin::ocr) {
    if (r.evidence->origin != number->evidence->origin || *row < *own || *row - *own > kGridLines ||
        customersBetween(*own + 1, *row)) {
      return false;
    }
    return inScannedGrid(r, *number);
  }
  auto endsItsLine = [&](const Evidence& e, std::size_t at) {
    const std::size_t end = e.location + e.length;
    const std::u16string_view text = lines[at].text();
    return end >= lines[at].location() && end - lines[at].location() <= text.size() &&
           RuleText::isBlank(text.substr(end - lines[at].location()));
  };
  if (!endsItsLine(*r.evidence, *row) || !endsItsLine(*number->evidence, *own)) return false;
  // Above the number, the grid's rows must go on above the tax ID: a bare
  // "VAT:" closing the customer's address right over the grid is not in it.
  const std::size_t from = *row < *own ? *row - std::min<std::size_t>(*row, 1) : *own + 1;
  const std::size_t to = std::max(*row, *own);
  if (to - std::min(*row, *own) > kGridLines || (*row < *own && from == *row)) return false;
  for (std::size_t i = from; i <= to; ++i) {
    if (i == *own) continue;
    if (lines[i].text().find(u':') == std::u16string_view::npos || customersBetween(i, i)) return false;
  }
  // Below the number, one that ends far left of where the grid's values
  // start stands in the column beside the grid: a customer's block without
  // a heading that its own number closes below the grid's last row (seed
  // 6036890: "USt-ID: DE376413948" under "70509 Stuttgart", left of
  // "Debitor: K-32329"). Only the page tells: its text puts a grid's rows
  // that go on below the customer's block at the line's start.
  constexpr double kLeftOfGrid = 150.0;
  if (*row > *own && r.evidence->rect && number->evidence->rect && r.evidence->page == number->evidence->page &&
      r.evidence->rect->x + r.evidence->rect->width + kLeftOfGrid < number->evidence->rect->x) {
    return false;
  }
  return true;
}

std::optional<LoadedDocument::GridHead> Facts::ownGridHead(const Evidence& e, bool onlyAbove) const {
  const TextSection* section = context_.document ? context_.document->section(e.section) : nullptr;
  if (!section || !e.label || e.origin != TextOrigin::ocr) return std::nullopt;
  LoadedDocument::GridHeads heads = LoadedDocument::gridHeads(*section, e.location, e.length);
  const std::u16string label = toUtf16(*e.label);
  if (!onlyAbove && heads.beside && heads.beside->text.find(label) != std::u16string::npos) return std::move(heads.beside);
  if (heads.above && heads.above->text.find(label) != std::u16string::npos) return std::move(heads.above);
  return std::nullopt;
}

bool Facts::inScannedGrid(const FieldResult& r, const FieldResult& number) const {
  // Columns of one grid start alike: a word's box is read to a pixel, and a
  // crooked scan shifts a column by less over a grid's few rows.
  constexpr double kColumnSlack = 0.01;
  // Its characters read with confidence, on a page read so as well.
  const auto& passed = r.validation.passed;
  if (std::find(passed.begin(), passed.end(), CheckName::ocrQuality) == passed.end()) return false;
  const std::optional<LoadedDocument::GridHead> head = ownGridHead(*r.evidence);
  const std::optional<LoadedDocument::GridHead> numbers = ownGridHead(*number.evidence);
  // Its own words stand over it or before it: no other head is closer.
  if (!head || !numbers || Vocabulary::vetoFor(FieldKey::taxID)->contains(head->text)) return false;
  // In the number's grid: under the number's label in its column, or in
  // the number's row of heads right of it.
  const bool column = std::abs(head->left - numbers->left) <= kColumnSlack;
  const bool sameRow = head->runsLeft == numbers->runsLeft && head->left > numbers->left;
  return column || sameRow;
}

const std::vector<AmountParser::Match>& Facts::amounts(std::size_t row) {
  if (amounts_.empty()) amounts_.resize(context_.lines.size());
  if (!amounts_[row]) {
    const Line& line = context_.lines[row];
    std::vector<AmountParser::Match> found = AmountParser::findAll(line.text());
    std::erase_if(found, [&](const AmountParser::Match& a) {
      return !a.looksMonetary || RuleText::sectionSignRead(line, a);
    });
    amounts_[row] = std::move(found);
  }
  return *amounts_[row];
}

namespace {
bool ownTextSays(std::span<const Line> lines, const Regex& note) {
  return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
    return !l.sectionID().starts_with("header:") && note.contains(l.text());
  });
}
}  // namespace

bool Facts::noTaxCharged() const { return ownTextSays(context_.lines, Vocabulary::noTaxCharged()); }

bool Facts::notTaxRegistered() const { return ownTextSays(context_.lines, Vocabulary::notTaxRegistered()); }

bool Facts::taxLineWithAmount() {
  for (std::size_t i = 0; i < context_.lines.size(); ++i) {
    if (amounts(i).empty()) continue;
    if (Vocabulary::taxWord().contains(context_.lines[i].text())) return true;
    // A row of amounts under summary headers naming a tax ("Netto  MwSt.
    // Brutto"), not an items table's, and not a tax of nothing.
    std::set<Decimal> nonZero;
    for (const AmountParser::Match& a : amounts(i)) {
      if (!a.amount.value.isZero()) nonZero.insert(a.amount.value.abs());
    }
    const Line* above = nonZero.size() >= 2 ? LineParts::previousNonEmpty(context_.lines, i) : nullptr;
    if (above && RuleText::columns(above->text()).size() >= 2 && Vocabulary::taxWord().contains(above->text()) &&
        !Vocabulary::itemsHeaderWord().contains(above->text()) &&
        amounts(static_cast<std::size_t>(above - context_.lines.data())).empty()) {
      return true;
    }
  }
  const auto lines = context_.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u16string_view text = lines[i].text();
    if (!Vocabulary::taxWord().contains(text)) continue;
    if (!amounts(i).empty()) return true;
    // A row of headers naming a tax over a row of amounts ("KDV  Matrah
    // KDV  Toplam" over a table by rate).
    const std::vector<std::u16string_view> headers = RuleText::columns(text);
    // One that names its rate ("Taxable subtotal   Tax (7%)   Total") says
    // a tax is charged, wherever recognition set the amounts below it (seed
    // 5652950: the row read apart, the net and the tax a line further down).
    if (const std::optional<Decimal> rate = headers.size() >= 2 ? RuleText::taxRate(text) : std::nullopt;
        rate && !rate->isZero()) {
      return true;
    }
    if (headers.size() < 2 || RuleText::hasNumeric(text)) continue;
    std::size_t below = i + 1;
    while (below < lines.size() && lines[below].sectionID() == lines[i].sectionID() &&
           RuleText::isBlank(lines[below].text())) {
      ++below;
    }
    if (below < lines.size() && lines[below].sectionID() == lines[i].sectionID() && amounts(below).size() >= 2) {
      return true;
    }
  }
  return false;
}

std::optional<Decimal> Facts::onlyTaxRate(std::optional<std::size_t> apart) {
  std::set<Decimal> rates, others;
  for (std::size_t i = 0; i < context_.lines.size(); ++i) {
    const Line& line = context_.lines[i];
    if (line.sectionID().starts_with("header:") || !Vocabulary::taxWord().contains(line.text())) continue;
    const std::optional<Decimal> rate = RuleText::taxRate(line.text());
    if (!rate) continue;
    rates.insert(*rate);
    if (i != apart) others.insert(*rate);
  }
  if (rates.size() != 1 || others.empty()) return std::nullopt;
  return *rates.begin();
}

const std::set<int>& Facts::termDays() {
  static const Regex paymentWords =
      makeRegex(uR"(pay|zahl|ödeme|odeme|vade|terms|fällig|due|net|netto|bedingung|koşul|kosul)");
  static const Regex days =
      makeRegex(uR"((?<![\d.,])(\d{1,3})\s*(?:calendar\s*)?(?:days?|tage?n?|tg\.?|gün|gun)(?![\p{L}]))");
  static const Regex netDays = makeRegex(uR"((?<![\p{L}])(?:net|netto)\s*(\d{1,3})(?![\d.,%]))");
  static const Regex netWord = makeRegex(uR"((?<![\p{L}])(?:net|netto|rein|ohne\s*abzug)(?![\p{L}]))");
  static const Regex atOnce =
      makeRegex(uR"((?:due|payable)\s*(?:up)?on\s*receipt|upon\s*receipt|sofort|immediately|peşin)");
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

std::u16string Facts::gridHeader(std::size_t row, TextRange value) const {
  const auto lines = context_.lines;
  const std::u16string_view text = lines[row].text();
  const std::vector<std::u16string_view> values = RuleText::columns(text);
  for (std::size_t up = 1; up <= 2 && up <= row; ++up) {
    const Line& above = lines[row - up];
    if (above.sectionID() != lines[row].sectionID()) break;
    if (RuleText::isBlank(above.text())) continue;
    if (RuleText::hasNumeric(above.text())) break;
    const std::vector<std::u16string_view> headers = RuleText::columns(above.text());
    if (headers.size() < 2 || headers.size() != values.size()) break;
    // A grid's columns start where their labels start; a letterhead's two
    // cells over a label and its value ("ACME LTD   TAX INVOICE" over
    // "Delivery date   12/03/2024") do not.
    constexpr std::size_t kSlack = 2;
    std::optional<std::size_t> at;
    for (std::size_t c = 0; c < values.size(); ++c) {
      const auto start = static_cast<std::size_t>(values[c].data() - text.data());
      const auto head = static_cast<std::size_t>(headers[c].data() - above.text().data());
      if ((start > head ? start - head : head - start) > kSlack) return {};
      if (start == value.location) at = c;
    }
    // A row of a label and its value under another such row ("Referenz
    // Lea Hofmann" over "Angebot gültig bis   30. Jan 2025", seed 3704220)
    // is no grid: the date's own label stands before it.
    if (at && *at > 0 && dateLabelWords().contains(values[*at - 1])) return {};
    if (at) return std::u16string(headers[*at]);
    break;
  }
  return {};
}

std::u16string Facts::labelAt(std::size_t row, TextRange value, std::size_t from, std::size_t to) const {
  const auto lines = context_.lines;
  const std::u16string_view text = lines[row].text();
  std::u16string_view before = text.substr(0, value.location);
  if (RuleText::letterCount(before.substr(std::min(from, before.size()))) > 0) before = before.substr(from);
  // Words right after the value in its column speak of it too ("am
  // 27.12.2024 dankend erhalten").
  std::u16string_view after = text.substr(std::min(value.end(), text.size()));
  after = after.substr(0, std::min(after.find(u"  "), to > value.end() ? to - value.end() : 0));
  const std::u16string trailing = RuleText::letterCount(after) > 0 ? u" " + std::u16string(after) : u"";
  // A value that opens its column under a row of labels as many as the row's
  // columns is that label's, not the words of the column before it ("Noah
  // Fischer   08/07/25" under "Reference   Quote valid until", seed 4329120).
  if (const std::u16string header = gridHeader(row, value); !header.empty()) return header;
  const std::vector<std::u16string_view> cells = RuleText::columns(before);
  for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
    if (RuleText::letterCount(*cell) == 0) continue;
    if (!RuleText::hasNumeric(*cell) || RuleText::letterCount(*cell) > 3 * digitCount(*cell)) {
      return std::u16string(*cell) + trailing;
    }
    break;
  }
  if (!trailing.empty() && (before.empty() || text.substr(0, value.location).ends_with(u"  "))) return trailing;
  // A column of values (a row of a header table) takes its header from the
  // row above when that has as many columns.
  for (std::size_t up = 1; up <= 2 && up <= row; ++up) {
    const Line& above = lines[row - up];
    if (above.sectionID() != lines[row].sectionID()) break;
    if (RuleText::isBlank(above.text())) continue;
    const std::vector<std::u16string_view> headers = RuleText::columns(above.text());
    const std::vector<std::u16string_view> values = RuleText::columns(text);
    if (headers.size() != values.size()) break;
    for (std::size_t c = 0; c < values.size(); ++c) {
      const auto start = static_cast<std::size_t>(values[c].data() - text.data());
      if (value.location >= start && value.location < start + values[c].size()) return std::u16string(headers[c]);
    }
    break;
  }
  return {};
}

std::u16string Facts::nearLabelAt(std::size_t row, TextRange value, std::size_t from, std::size_t to) const {
  const std::u16string_view text = context_.lines[row].text();
  const std::u16string_view before = text.substr(std::min(from, value.location), value.location - std::min(from, value.location));
  // The end of the last token with three digits or more: another pair's
  // value. A rate or a count in the date's own phrase ("Skonto: 2 % bis")
  // is none.
  std::size_t cut = std::u16string_view::npos;
  for (std::size_t end = before.size(); end > 0 && cut == std::u16string_view::npos;) {
    const std::size_t space = before.find_last_of(u" \t", end - 1);
    const std::size_t start = space == std::u16string_view::npos ? 0 : space + 1;
    if (digitCount(before.substr(start, end - start)) >= 3) cut = end;
    end = space == std::u16string_view::npos ? 0 : space;
  }
  if (cut == std::u16string_view::npos || RuleText::letterCount(before.substr(cut)) == 0) return labelAt(row, value, from, to);
  std::u16string words(RuleText::trimHorizontal(before.substr(cut)));
  std::u16string_view after = text.substr(std::min(value.end(), text.size()));
  after = after.substr(0, std::min(after.find(u"  "), to > value.end() ? to - value.end() : 0));
  if (RuleText::letterCount(after) > 0 && !RuleText::hasNumeric(after)) words += u" " + std::u16string(after);
  return words;
}

std::u16string Facts::strayLabel(std::size_t row, TextRange value) const {
  const auto lines = context_.lines;
  const Line& line = lines[row];
  const std::u16string_view text = line.text();
  if (line.origin() != TextOrigin::ocr || !text.substr(0, value.location).ends_with(u"  ") ||
      !RuleText::isBlank(text.substr(std::min(value.end(), text.size())))) {
    return {};
  }
  std::u16string found;
  for (const std::size_t other : {row - 1, row + 1}) {
    if (other >= lines.size() || lines[other].sectionID() != line.sectionID()) continue;
    const std::u16string_view near = lines[other].text();
    const std::vector<std::u16string_view> cells = RuleText::columns(near);
    if (cells.empty() || RuleText::hasNumeric(cells.back())) continue;
    const std::u16string_view cell = RuleText::trimHorizontal(cells.back());
    if (!cell.ends_with(u':') || !dateLabelWords().contains(cell)) continue;
    // Labels alone above and below: which one the date left is not told.
    if (!found.empty()) return {};
    found = std::u16string(cell);
  }
  return found;
}

bool Facts::namedAsOther(std::u16string_view token, std::optional<PaperKind> title) {
  const std::u16string wanted = upperCase(token);
  const auto lines = context_.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].sectionID().starts_with("header:")) continue;
    const std::u16string upper = upperCase(lines[i].text());
    for (std::size_t at : tokenPlaces(upper, wanted)) {
      if (namesAnotherNumber(labelAt(i, TextRange{at, wanted.size()}, 0, upper.size()), title)) return true;
    }
  }
  return false;
}

bool Facts::quoted(std::size_t row) const {
  const std::u16string_view text = RuleText::trimHorizontal(context_.lines[row].text());
  return text.starts_with(u'>');
}

}  // namespace velbro::Witnesses
