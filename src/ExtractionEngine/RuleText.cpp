#include "ExtractionEngine/RuleText.h"

#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <map>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace velbro::RuleText {
namespace {

template <class F>
bool anyCodePoint(std::u16string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (f(c)) return true;
  }
  return false;
}

}  // namespace

// Both patterns run on whole lines of untrusted text, so every run that can
// meet the next part of the pattern without changing where it matches is
// possessive: a long blank run is crossed once, not once per way of
// splitting it. They match exactly the texts the plain greedy forms match.
const Regex& identifierAfterLabel() {
  // The separators and spaces cannot begin the token, so giving any of them
  // back never moves where it starts. A "No" glued to the number is its own.
  // A long dash before it is a rule beside the label that recognition read
  // into the line (the underline of a return address level with it).
  static const Regex r(
      uR"(^[\s:#.]*+[—–]?(?:(?:no|nr)(?:\.|(?![A-Za-z0-9]))\s*+|number(?![A-Za-z0-9])\s*+)?[:#]?\s*+([A-Za-z0-9][A-Za-z0-9\-/_.]*+))",
      Regex::kCaseInsensitive);
  return r;
}

const Regex& companyFacts() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:iban|bic|swift|bank\p{L}*|sparkasse|volksbank|hrb|hra|fn|registered|reg\.?\s*no|company\s*no|ust[\s.-]*id\w*|uid|vat|tax\s*(?:id|no)|abn|gst|handelsregister|amtsgericht|registergericht|sitz|geschäftsführer\w*|vergi\s*dairesi|vergi\s*no|vkn|v\.\s?d\.|(?:ticaret\s*)?sicil|mersis)(?![\p{L}]))");
  return r;
}

namespace {

// Up to three decimals: Québec's QST is 9.975 %.
const Regex& rate() {
  static const Regex r(uR"((?<![\d.,])(\d{1,2}(?:[.,]\d{1,3})?)\s?%|%\s?(\d{1,2}(?:[.,]\d{1,3})?)(?!\d))");
  return r;
}

}  // namespace

std::optional<Decimal> taxRate(std::u16string_view text) {
  std::optional<RegexMatch> m = rate().search(text);
  if (!m) return std::nullopt;
  std::u16string digits = m->str(text, m->matched(1) ? 1 : 2);
  std::replace(digits.begin(), digits.end(), u',', u'.');
  return Decimal::parse(toUtf8(digits));
}

std::optional<Decimal> rowRate(const Line& line) {
  if (std::optional<Decimal> printed = taxRate(line.text())) return printed;
  static const Regex misread(uR"(^\s*[A-D]\s*[*#&]?\s?(\d{1,2})(?![\d.,%])(?=\s))");
  if (line.origin() != TextOrigin::ocr) return std::nullopt;
  const std::optional<RegexMatch> m = misread.search(line.text());
  return m ? Decimal::parse(toUtf8(m->str(line.text(), 1))) : std::nullopt;
}

bool rateAlone(std::u16string_view text) {
  const std::u16string_view rest = trimWhiteSpace(text);
  const std::optional<RegexMatch> m = rate().search(rest);
  return m && m->view(rest).size() == rest.size();
}

const Regex& documentTypeCut() {
  // The words begin with a letter, so a match takes a whole blank run and
  // the leftmost one starts where the run does; starting only there keeps
  // the search from crossing the run again from each of its positions.
  static const Regex r(uR"((?<!\s)\s++()" + std::u16string(kDocumentTypeWords) + uR"()\b)");
  return r;
}

const Regex& signsBeforeName() {
  static const Regex r = makeRegex(uR"(^(?:[-–—=~_|©®•·>»«<*#°,;.]+[ \t]*|\p{Lu}[‘`]+[ \t]+)(?=\p{L}))");
  return r;
}

const Regex& exchangeRate() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:döviz\s*kuru|exchange\s*rate|wechselkurs|umrechnungskurs|rate\s*of\s*exchange)(?![\p{L}])|(?<![\p{L}\d])1\s*(?:[A-Z]{3}|€|\$|£)\s*=\s*\d|(?<![\p{L}])(?:rate|kurs|kur|at)\s*:?\s*\d+[.,]\d{4}(?!\d)|(?<![\p{L}])[A-Z]{3}\s*/\s*[A-Z]{3}(?![\p{L}]))");
  return r;
}

std::vector<std::size_t> customerHeadings(std::u16string_view text, bool namelessOnly) {
  std::vector<std::size_t> out;
  for (std::u16string_view cell : columns(text)) {
    std::u16string_view rest = cell;
    while (std::optional<RegexMatch> m = Vocabulary::customerLine().search(rest)) {
      rest.remove_prefix(m->range().end());
      while (!rest.empty() && (isHorizontalSpace(rest.front()) ||
                               std::u16string_view(u":;,.-#").find(rest.front()) != std::u16string_view::npos)) {
        rest.remove_prefix(1);
      }
      if (rest.empty() || !namelessOnly) {
        out.push_back(static_cast<std::size_t>(cell.data() - text.data()));
        break;
      }
    }
  }
  return out;
}

std::optional<std::size_t> customerHeading(std::u16string_view text, bool namelessOnly) {
  const std::vector<std::size_t> all = customerHeadings(text, namelessOnly);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool senderLine(std::u16string_view text) {
  // The header's grid may share its row ("…, 5158 Salzburg      Datum: …").
  const std::vector<std::u16string_view> cells = columns(text);
  if (cells.empty()) return false;
  std::vector<std::u16string_view> pieces;
  std::size_t start = 0;
  const std::u16string_view line = cells.front();
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && std::u16string_view(u"·•|").find(line[i]) == std::u16string_view::npos) continue;
    pieces.push_back(trimHorizontal(line.substr(start, i - start)));
    start = i + 1;
  }
  // Dashes between spaces part a return address as well ("Brandner e.K. -
  // Hafenstraße 189 - 50290 Köln"), and colons, as recognition reads its
  // middle dots ("Malerbetrieb Krüger - Lindenweg 12 : 31134 Hildesheim");
  // then a street or a town must show itself by its letters beside its
  // digits.
  static const Regex dashes(uR"(\s[-–:]\s)");
  static const Regex commas(uR"(,\s)");
  // So do commas ("Huber Laborbedarf GmbH, Wiener Straße 100, 5158
  // Salzburg"), but a letterhead's own address parts its street and town by
  // commas too ("Station Yard, Leyburn, North Yorkshire DL8 5ET"): the name
  // must then show itself by its legal form.
  bool dashed = false, commaed = false;
  for (const Regex* parting : {&dashes, &commas}) {
    if (pieces.size() >= 3) break;
    commaed = parting == &commas;
    pieces.clear();
    start = 0;
    parting->forEach(line, [&](const RegexMatch& m) {
      pieces.push_back(trimHorizontal(line.substr(start, m.range().location - start)));
      start = m.range().end();
      return true;
    });
    pieces.push_back(trimHorizontal(line.substr(start)));
    dashed = true;
  }
  if (pieces.size() < 3 || std::any_of(pieces.begin(), pieces.end(), [](auto p) { return p.empty(); })) return false;
  // A name first (a letterhead's own address line opens with its street or
  // a label), an address after it; a telephone number or a mail or web
  // address marks the letterhead's contact line.
  const std::u16string_view name = pieces.front();
  if (hasNumeric(name) || name.find(u':') != name.npos || letterCount(name) < 3) return false;
  if (commaed && !Vocabulary::legalSuffix().contains(name)) return false;
  static const Regex contact = makeRegex(uR"(@|www\.|(?<![\p{L}])(?:tel|phone|fon|telefon|fax|mobil)(?![\p{L}]))");
  if (contact.contains(line)) return false;
  // A bank's or register's line at a page's foot reads alike ("UBS
  // Switzerland AG, Zug : IBAN CH28 … - BIC …"); a return address holds a
  // street and a town, never an account or a tax number.
  if (companyFacts().contains(line)) return false;
  return std::any_of(pieces.begin() + 1, pieces.end(),
                     [&](auto p) { return hasNumeric(p) && (!dashed || letterCount(p) >= 3); });
}

std::u16string_view customerPart(std::u16string_view text, std::size_t column) {
  const std::vector<std::u16string_view> cells = columns(text);
  if (cells.empty()) return {};
  if (column == 0 || cells.size() == 1) return cells.front();
  for (std::u16string_view cell : cells) {
    const auto start = static_cast<std::size_t>(cell.data() - text.data());
    if (start + cell.size() > column) return text.substr(start);
  }
  return {};
}

std::u16string outsideCustomerBlocks(std::span<const Line> lines) {
  std::u16string out;
  std::size_t blockLeft = 0;
  // Headings may stand side by side ("Zahlbar durch" in both parts of a
  // payment slip): each column below one is the customer's.
  std::vector<std::size_t> blockColumns;
  std::string_view section;
  bool sectionHasText = false;
  // Lines of text below each line in its section: a window needs the
  // customer's address and the paper's body under it, so a line like a
  // return address among a page's last ones is its footer (a bank's line,
  // its dots read as dashes, above the firm's legal line).
  std::vector<std::size_t> below(lines.size());
  for (std::size_t i = lines.size(); i-- > 1;) {
    const bool same = lines[i].sectionID() == lines[i - 1].sectionID();
    below[i - 1] = same ? below[i] + (isBlank(lines[i].text()) ? 0 : 1) : 0;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u16string& text = lines[i].text();
    if (i > 0) out.push_back(u'\n');
    if (lines[i].sectionID() != section) sectionHasText = false;
    if (lines[i].sectionID() != section || isBlank(text)) blockLeft = 0;
    section = lines[i].sectionID();
    const bool firstWithText = !sectionHasText && !isBlank(text);
    sectionHasText = sectionHasText || firstWithText;
    std::u16string blanked = text;
    auto blank = [&](std::u16string_view customer) {
      if (customer.empty()) return;  // no column there: an empty view points into no text
      const auto begin = static_cast<std::size_t>(customer.data() - text.data());
      std::fill_n(blanked.begin() + static_cast<std::ptrdiff_t>(begin), customer.size(), u' ');
    };
    if (std::optional<std::size_t> heading = customerHeading(text, false)) {
      blank(std::u16string_view(text).substr(*heading));
      blockColumns = customerHeadings(text, true);
      blockLeft = blockColumns.empty() ? 0 : kCustomerBlockLines;
    } else if (!firstWithText && below[i] >= kCustomerBlockLines && senderLine(text)) {
      // The vendor's return address above an address window: the window
      // below it is the customer's.
      blockColumns = {0};
      blockLeft = kCustomerBlockLines;
    } else if (blockLeft > 0) {
      --blockLeft;
      for (std::size_t column : blockColumns) blank(customerPart(text, column));
    }
    out += blanked;
  }
  return out;
}

namespace {

// Words only a Turkish paper prints (group 1): its tax, its total, its
// receipt, its tax office, its firms' forms, its street names and its
// largest cities. Two of them make a paper Turkish.
const Regex& turkishWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(kdv|toplam|fiş|fişi|nakit|para\s*üstü|vergi|şti|a\.\s*ş|bulvarı|cad(?:desi|\.)|sok(?:ak|\.)|mah(?:allesi|\.)|istanbul|ankara|izmir|bursa|antalya|trabzon|konya|adana)(?![\p{L}]))");
  return r;
}

}  // namespace

DateOrder vendorsDateOrder(std::span<const Line> lines) {
  static const Regex dayFirst = makeRegex(
      uR"((?<![\p{L}])(?:vat|ust|uid|mwst|tva|btw|iva|tax)(?![\p{L}])[^\n\d]{0,25}?(?<![A-Za-z])(?:gb|ie|de|atu?|nl|fr|it|pl|be|es|pt|dk|se|fi|lu|che)[ \-]?\d|(?<![\p{L}])a\.?b\.?n\.?(?![\p{L}])[\s:#.]*\d{2}\s?\d{3}\s?\d{3}\s?\d{3}(?!\d)|(?<![\p{L}])nzbn(?![\p{L}])|(?<![\p{L}])(?:vkn|tckn|mersis|vergi\s*dairesi|steuer\s*-?\s*n(?:r|ummer))(?![\p{L}])|(?<![\p{L}])v\.\s?d\.)");
  // Postcodes are written in capitals. A Canadian one after its province's
  // code is no British one, though a scan reads its last 0 as an O ("QC
  // H8P 3DO"): Canada writes dates both ways.
  static const Regex dayFirstCodes(
      uR"((?<![A-Za-z0-9])(?<!(?:QC|ON|BC|AB|MB|SK|NS|NB|NL|PE|YT|NT|NU),?\s)(?:[A-Z]{1,2}\d[A-Z\d]?\s\d[A-Z]{2}|(?:)" +
      std::u16string(kAustralianStates) + uR"()\s+\d{4})(?![A-Za-z0-9]))");
  static const Regex monthFirst = makeRegex(
      uR"((?<![\p{L}])(?:ein|federal\s*tax\s*id)(?![\p{L}])[\s:#.]*\d{2}-\d{7}(?!\d))");
  static const Regex monthFirstCodes(uR"(,\s*(?:)" + std::u16string(kAmericanStates) +
                                     uR"()\s+\d{5}(?:-\d{4})?(?!\d))");
  const std::u16string text = outsideCustomerBlocks(lines);
  // Turkey writes the day first, and a till there may print no tax number
  // ("Tarih: 06-03-2025" under "Barbaros Bulvarı ... ANKARA").
  std::set<std::u16string> turkish;
  for (const RegexMatch& m : turkishWords().findAll(text)) turkish.insert(lowerCase(m.view(text, 1)));
  const bool day = dayFirst.contains(text) || dayFirstCodes.contains(text) || turkish.size() >= 2;
  const bool month = monthFirst.contains(text) || monthFirstCodes.contains(text);
  if (day == month) return DateOrder::unknown;
  return day ? DateOrder::dayFirst : DateOrder::monthFirst;
}

bool isHorizontalSpace(char32_t c) {
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::u16string_view trimHorizontal(std::u16string_view text) {
  // Every horizontal space is a single UTF-16 unit.
  std::size_t b = 0, e = text.size();
  while (b < e && isHorizontalSpace(text[b])) ++b;
  while (e > b && isHorizontalSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool isBlank(std::u16string_view text) { return trimHorizontal(text).empty(); }

bool hasNumeric(std::u16string_view text) {
  return anyCodePoint(text, [](UChar32 c) { return u_getNumericValue(c) != U_NO_NUMERIC_VALUE; });
}

std::size_t letterCount(std::u16string_view text) {
  std::size_t n = 0;
  anyCodePoint(text, [&](UChar32 c) {
    if (u_isalpha(c)) ++n;
    return false;
  });
  return n;
}

std::vector<std::u16string_view> columns(std::u16string_view text) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t cut = text.find(u"  ", start);
    std::size_t end = cut == std::u16string_view::npos ? text.size() : cut;
    std::u16string_view piece = trimHorizontal(text.substr(start, end - start));
    if (!piece.empty()) out.push_back(piece);
    if (cut == std::u16string_view::npos) break;
    start = cut + 2;
  }
  return out;
}

bool sectionSignRead(const Line& line, const AmountParser::Match& amount) {
  // The paragraph's letter, then "Abs." or "Nr.", "Satz" or the law's
  // abbreviation (UStG, EStG, HGB, AO).
  static const Regex law(uR"(^[a-z]?(?:[ \t]+|\.[ \t]*)(?:Abs\.|Nr\.|Satz\b|[A-Z][A-Za-z]{0,6}G\b|HGB\b|BGB\b|AO\b))");
  if (line.origin() != TextOrigin::ocr || amount.text.find(u'$') == std::u16string::npos) return false;
  if (amount.text.find_first_of(u".,") != std::u16string::npos || lowerCase(amount.text).find(u"us") != std::u16string::npos) {
    return false;
  }
  return law.matchPrefix(std::u16string_view(line.text()).substr(amount.range.end())).has_value();
}

namespace {

// An amount as a till prints it, in cents, and the place of a third
// decimal where one was read.
struct TillAmount {
  std::int64_t cents = 0;
  std::optional<std::size_t> third;
};

std::vector<TillAmount> tillAmounts(std::u16string_view text) {
  static const Regex amount(
      uR"((?<![\d.,])(\d{1,3}(?:[.,]\d{3}){1,3}|\d{1,9})[.,](\d{2})(\d)?(?![\d.,])(?=[A-D]?(?:\s|$)))");
  std::vector<TillAmount> out;
  for (const RegexMatch& m : amount.findAll(text)) {
    TillAmount a;
    for (char16_t c : m.view(text, 1)) {
      if (c >= u'0' && c <= u'9') a.cents = a.cents * 10 + (c - u'0');
    }
    for (char16_t c : m.view(text, 2)) a.cents = a.cents * 10 + (c - u'0');
    if (m.matched(3)) a.third = m.groups[3]->location;
    out.push_back(a);
  }
  return out;
}

// The place of a lira sign read as a digit glued to an amount's two
// decimals ("24,866" for "24,86 ₺"): the line's one amount with a third
// decimal, where without it two of the line's amounts add up to a third,
// itself among the three ("138,11  24,866  162,97" by rate), or where
// another line of the paper prints it without (the card charged below
// "TOP 129,724"). A third decimal neither settles may be anything
// recognition made of the sign or of the figures, and stays as read.
template <class Elsewhere>
std::optional<std::size_t> signGlued(const std::vector<TillAmount>& amounts, Elsewhere elsewhere) {
  std::optional<std::size_t> glued;
  for (std::size_t k = 0; k < amounts.size(); ++k) {
    if (!amounts[k].third) continue;
    if (glued) return std::nullopt;
    glued = k;
  }
  if (!glued) return std::nullopt;
  if (elsewhere(amounts[*glued].cents)) return amounts[*glued].third;
  // A till's row prints a few amounts; more are no row to sum.
  if (amounts.size() > 6) return std::nullopt;
  for (std::size_t k = 0; k < amounts.size(); ++k) {
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      for (std::size_t j = i + 1; j < amounts.size(); ++j) {
        if (i == k || j == k || amounts[i].cents == 0 || amounts[j].cents == 0) continue;
        if (amounts[i].cents + amounts[j].cents == amounts[k].cents && (*glued == i || *glued == j || *glued == k)) {
          return amounts[*glued].third;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::u16string_view liraSignMarks() { return u"&%#tL£$"; }

std::vector<Line> liraSignsRead(std::vector<Line> lines) {
  // The mark's group 2; the figures' integer part in group 1 tells a rate.
  static const Regex mark(uR"((?<![\d.,])(\d{1,3}(?:[.,]\d{3})*|\d+)[.,]\d{2} ?([&%#])(?=[A-D]?(?:\s|$)))");
  // The sign printed before the figures, read as a letter or a mark
  // ("t109,29", "b85,69", "#16,15", "£0,71", "$28,57"): the mark's group 1, the
  // integer part group 2. A pound's or a dollar's sign is the lira's only
  // where the paper shows the lira's misread otherwise as well: alone, it
  // may be what it reads.
  static const Regex before(uR"((?:^|(?<=[\s*]))([tb#%L£$])(\d{1,3}(?:[.,]\d{3}){1,3}|\d{1,9})[.,]\d{2}(?![\d.,]))");
  const Regex& turkish = turkishWords();
  static const std::set<std::u16string> rates = {u"1", u"8", u"10", u"18", u"20"};
  // After the till's star, the figures with their first (group 1 whole,
  // group 2 without it).
  static const Regex signLed(uR"((?<=\*)(\d(\d{1,3}(?:[.,]\d{3})*[.,]\d{2}))(?![\d.,]))");
  // A till that names the lira after its figures ("*117,00 TRY") prints no
  // sign before them: their first figure is their own.
  static const Regex codeAfter = makeRegex(uR"(\s?(?:try|tl)(?![\p{L}]))");
  auto marks = [&](const Line& line, bool foreign) {
    std::vector<std::size_t> at;
    for (const auto& [regex, sign, figures] : {std::tuple{&mark, 2, 1}, std::tuple{&before, 1, 2}}) {
      for (const RegexMatch& m : regex->findAll(line.text())) {
        const std::u16string_view read = m.view(line.text(), sign);
        if (read == u"%" && rates.contains(std::u16string(m.view(line.text(), figures)))) continue;
        if ((read == u"£" || read == u"$") && !foreign) continue;
        at.push_back(m.groups[sign]->location);
      }
    }
    return at;
  };
  std::map<std::string, std::set<std::u16string>> words;
  std::map<std::string, std::size_t> marked;
  for (const Line& line : lines) {
    if (line.origin() != TextOrigin::ocr) continue;
    for (const RegexMatch& m : turkish.findAll(line.text())) {
      words[line.sectionID()].insert(lowerCase(m.view(line.text(), 1)));
    }
    if (!marks(line, false).empty()) ++marked[line.sectionID()];
  }
  // Each Turkish line's amounts, its marks blanked.
  std::vector<std::u16string> texts(lines.size());
  std::vector<std::vector<TillAmount>> amounts(lines.size());
  std::vector<std::vector<std::size_t>> blanked(lines.size());
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const Line& line = lines[row];
    if (line.origin() != TextOrigin::ocr || words[line.sectionID()].size() < 2) continue;
    texts[row] = line.text();
    if (marked[line.sectionID()] >= 2) blanked[row] = marks(line, true);
    for (std::size_t k : blanked[row]) texts[row][k] = u' ';
    amounts[row] = tillAmounts(texts[row]);
  }
  // The amounts a line prints whole, and how many lines of each section
  // print each.
  auto printed = [&](std::size_t row) {
    std::set<std::int64_t> own;
    for (const TillAmount& a : amounts[row]) {
      if (!a.third) own.insert(a.cents);
    }
    return own;
  };
  std::map<std::string, std::map<std::int64_t, std::size_t>> lineCounts;
  std::set<std::size_t> led;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    for (std::int64_t cents : printed(row)) ++lineCounts[lines[row].sectionID()][cents];
  }
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (amounts[row].empty()) continue;
    const std::set<std::int64_t> own = printed(row);
    const std::map<std::int64_t, std::size_t>& counts = lineCounts[lines[row].sectionID()];
    auto elsewhere = [&](std::int64_t cents) {
      const auto it = counts.find(cents);
      return it != counts.end() && it->second > (own.contains(cents) ? 1u : 0u);
    };
    if (const std::optional<std::size_t> digit = signGlued(amounts[row], elsewhere)) {
      texts[row][*digit] = u' ';
      blanked[row].push_back(*digit);
    }
    // The sign before the figures read as their first figure, after the
    // till's star ("*483,68" for "*₺83,68", seed 5671912): where another
    // line prints the figures without it (the table by rate's gross) and
    // none as read.
    for (const RegexMatch& m : signLed.findAll(texts[row])) {
      if (codeAfter.matchPrefix(std::u16string_view(texts[row]).substr(m.range().end()))) continue;
      const std::vector<TillAmount> whole = tillAmounts(m.view(texts[row], 1)), rest = tillAmounts(m.view(texts[row], 2));
      if (whole.size() != 1 || rest.size() != 1 || whole[0].third || rest[0].third) continue;
      if (!elsewhere(rest[0].cents) || elsewhere(whole[0].cents)) continue;
      texts[row][m.groups[1]->location] = u' ';
      blanked[row].push_back(m.groups[1]->location);
      led.insert(row);
    }
  }
  // A sign so read is a misread as well: with another line's mark the
  // paper shows its signs misread, and a pound's or a dollar's is the lira's.
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::string& section = lines[row].sectionID();
    if (amounts[row].empty() || marked[section] >= 2 || marked[section] == 0) continue;
    if (std::none_of(led.begin(), led.end(), [&](std::size_t k) { return lines[k].sectionID() == section; })) continue;
    for (std::size_t k : marks(lines[row], true)) {
      texts[row][k] = u' ';
      blanked[row].push_back(k);
    }
  }
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (blanked[row].empty()) continue;
    const Line& line = lines[row];
    lines[row] = Line(line.sectionID(), line.page(), line.origin(), std::move(texts[row]), line.location(),
                      line.indexInSection());
  }
  return lines;
}

std::vector<Line> amountsRejoined(std::vector<Line> lines) {
  // A speck's mark before figures that end in their two decimals, after
  // the line's start, a blank, a quote or a till's star.
  static const Regex speck(
      uR"((?:^|(?<=[\s*"'‘’“”„]))[.,](?=\d{1,3}(?:[.,]\d{3})*[.,]\d{2}(?!\d|[.,]\d))|(?<=\d)[.,](?=[.,]\d{2}(?!\d|[.,]\d)))");
  static const Regex semicolon(uR"((?<=\d);(?=\d{2}(?![\d.,;:/])))");
  // The figures, the decimal mark, and the two decimals after a blank (and
  // perhaps a speck's mark): group 1 up to the mark, group 2 the decimals.
  static const Regex parted(uR"((?<![\d.,])(\d{1,3}[.,]) (?:[.,] ?)?(\d{2})(?![\d,/]|[.:]\d))");
  for (Line& line : lines) {
    if (line.origin() != TextOrigin::ocr) continue;
    std::u16string text = line.text();
    for (const RegexMatch& m : semicolon.findAll(text)) text[m.range().location] = u',';
    // Closing a gap shifts the rest of the token left: `removed` marks the
    // characters to drop, and as many blanks follow the token.
    std::vector<bool> removed(text.size(), false);
    for (const RegexMatch& m : speck.findAll(text)) removed[m.range().location] = true;
    for (const RegexMatch& m : parted.findAll(text)) {
      for (std::size_t k = m.groups[1]->end(); k < m.groups[2]->location; ++k) removed[k] = true;
    }
    if (std::none_of(removed.begin(), removed.end(), [](bool r) { return r; })) {
      if (text != line.text()) line = Line(line.sectionID(), line.page(), line.origin(), std::move(text), line.location(),
                                           line.indexInSection());
      continue;
    }
    std::u16string closed;
    std::size_t pending = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (removed[k]) {
        ++pending;
        continue;
      }
      // Blanks owed go after the token, before the first character that
      // is no digit: a speck's mark before it is owed right there.
      const bool digit = text[k] >= u'0' && text[k] <= u'9';
      const bool inToken = digit || ((text[k] == u'.' || text[k] == u',') && k + 1 < text.size() &&
                                     text[k + 1] >= u'0' && text[k + 1] <= u'9');
      if (!inToken && pending > 0) {
        closed.append(pending, u' ');
        pending = 0;
      }
      closed.push_back(text[k]);
    }
    closed.append(pending, u' ');
    line = Line(line.sectionID(), line.page(), line.origin(), std::move(closed), line.location(), line.indexInSection());
  }
  return lines;
}

std::vector<IBANValidator::Match> ibans(const Line& line) {
  return IBANValidator::findAll(line.text(), line.origin() == TextOrigin::ocr);
}

Candidate candidateAt(FieldKey field, const Line& line, TextRange rangeInLine, std::string raw,
                      std::string normalized, int priority) {
  Candidate c;
  c.field = field;
  c.raw = std::move(raw);
  c.normalized = std::move(normalized);
  c.sectionID = line.sectionID();
  c.page = line.page();
  c.origin = line.origin();
  c.location = line.location() + rangeInLine.location;
  c.length = rangeInLine.length;
  c.priority = priority;
  c.method = ExtractionMethod::rules;
  return c;
}

}  // namespace velbro::RuleText
