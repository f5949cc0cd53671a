// RuleExtractor::vendorCandidates: the e-mail sender and the top lines of
// each first page as vendor names.
#include "ExtractionEngine/RuleExtractor.h"

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/VendorWitness.h"
#include "VelbroCore/Normalization.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

namespace velbro {
namespace {

// The vendor is sought this far down a first page.
constexpr std::size_t kTopLines = 6;

bool isQuoteOrSpace(char16_t c) { return c == u'"' || c == u'\'' || RuleText::isHorizontalSpace(c); }

std::optional<Candidate> senderName(const Line& line, bool dropPrefix) {
  const std::u16string& text = line.text();
  std::u16string_view rest(text);
  if (dropPrefix) {
    if (std::size_t colon = rest.find(u':'); colon != std::u16string_view::npos) rest.remove_prefix(colon + 1);
  }
  std::u16string_view name = rest;
  std::size_t start = 0;
  while (start < rest.size() && rest[start] == u'<') ++start;
  if (start < rest.size()) name = rest.substr(start, rest.find(u'<', start) - start);
  while (!name.empty() && isQuoteOrSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && isQuoteOrSpace(name.back())) name.remove_suffix(1);
  if (GraphemeIndex(name).count() < 2 || name.find(u'@') != std::u16string_view::npos) return std::nullopt;
  const std::size_t location = text.find(name);
  if (location == std::u16string::npos) return std::nullopt;
  const std::string utf8 = toUtf8(name);
  return RuleText::candidateAt(FieldKey::vendorName, line, TextRange{location, name.size()}, utf8, utf8, 2);
}

bool isWordByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z');
}

// The name stands as whole words in a line outside the message headers.
bool appearsOutsideHeaders(std::span<const Line> lines, const std::string& name) {
  const std::string key = ValueNormalizer::comparableText(name);
  if (key.empty()) return false;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    const std::string text = ValueNormalizer::comparableText(line.text());
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t end = at + key.size();
      if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
    }
  }
  return false;
}

// A mailbox's role after or instead of the company's name in a sender
// ("Redbridge Logistics Billing", "Rechnungsversand"): the second group is
// the role, the first what stands before it.
const Regex& mailboxRole() {
  static const Regex r = makeRegex(
      uR"(^(.*?)[\s\-–|]*(?<![\p{L}])(billing|accounts(?:\s*receivable)?|invoices|invoicing|accounting|buchhaltung|rechnungsversand|rechnungswesen|muhasebe|faturalama)$)");
  return r;
}

std::vector<TextRange> legalSuffixes(std::u16string_view text);

// A person writing for a firm ("Orla Fahy <accounts@harbourtiles.ie>"):
// two or three capitalised words, no legal form, and a mail domain that
// spells none of them. Her signature repeats the header: one source, and
// neither names the vendor. A mail client may send "Müller" with its marks
// apart ("u" and a combining diaeresis): marks belong to their letters.
bool personSending(std::u16string_view name, std::u16string_view from) {
  static const Regex personName = makeRegex(
      uR"(^\p{Lu}\p{Mn}*[\p{Ll}\p{Mn}]+(?:['’-](?:\p{Lu}\p{Mn}*)?[\p{Ll}\p{Mn}]+)?(?:\s+\p{Lu}\p{Mn}*[\p{Ll}\p{Mn}]+(?:['’-](?:\p{Lu}\p{Mn}*)?[\p{Ll}\p{Mn}]+)?){1,2}$)");
  if (!personName.matchesWhole(name) || !legalSuffixes(name).empty() || mailboxRole().contains(name)) return false;
  const std::size_t at = from.find(u'@');
  if (at == std::u16string_view::npos) return false;
  const std::u16string_view rest = from.substr(at + 1);
  const std::string domain = ValueNormalizer::comparableText(rest.substr(0, rest.find_first_of(u"> ")));
  std::string squeezed;
  for (char ch : domain) {
    if (isWordByte(ch)) squeezed += ch;
  }
  const std::string words = ValueNormalizer::comparableText(name);
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    if (end - start >= 3 && squeezed.find(words.substr(start, end - start)) != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// The sender's name read from the From header. A name of a mailbox's role
// alone names no vendor; a role after a name that the document does not
// print whole comes off when what stands before it is printed.
std::optional<Candidate> fromHeader(std::span<const Line> lines, const Line& from) {
  std::optional<Candidate> c = senderName(from, false);
  if (!c) return std::nullopt;
  c->priority = 3;
  if (personSending(toUtf16(c->raw), from.text())) {
    // Below a guess, which her own signature would seem to confirm.
    c->priority = 0;
    c->flags.insert(ReviewReason::contextMismatch);
    return c;
  }
  if (appearsOutsideHeaders(lines, c->raw)) return c;
  const std::u16string name = toUtf16(c->raw);
  if (std::optional<RegexMatch> role = mailboxRole().matchPrefix(name); role && role->matched(2)) {
    const std::u16string owner = role->matched(1) ? role->str(name, 1) : std::u16string();
    if (RuleText::letterCount(owner) < 2) return std::nullopt;
    const std::string utf8 = toUtf8(owner);
    const std::size_t location = from.text().find(owner);
    if (location != std::u16string::npos && appearsOutsideHeaders(lines, utf8)) {
      return RuleText::candidateAt(FieldKey::vendorName, from, TextRange{location, owner.size()}, utf8, utf8, 3);
    }
  }
  // Anyone can write any name into a From header; only the same name
  // printed in the document itself vouches for it.
  c->flags.insert(ReviewReason::contextMismatch);
  return c;
}

// Where a name ends whose legal form recognition set past a column gap
// ("Metallbau Schäfer GmbH & Co.  KG  56072 Koblenz", "… Malzemeleri San.
// ve Tic. Ltd. Şti."): the column after the gap goes on with the name where
// it holds legal forms alone and the name ends in one (a form of two
// parts), or where it opens with "and" and ends in one. A lone form after
// a name without one may close another column ("Logistics  Co.", seed
// 6481072, the letterhead's first word read on the next line). The name
// runs from start; end: where the gap opens.
std::size_t endPastGap(std::u16string_view text, std::size_t start, std::size_t end) {
  static const Regex joined = makeRegex(uR"(^(?:ve|und|and|&)\s)");
  std::size_t from = end;
  while (from < text.size() && RuleText::isHorizontalSpace(text[from])) ++from;
  const std::size_t to = std::min(text.find(u"  ", from), text.size());
  const std::u16string_view next = RuleText::trimHorizontal(text.substr(from, to - from));
  if (next.empty() || RuleText::hasNumeric(next)) return end;
  const std::vector<TextRange> forms = legalSuffixes(next);
  if (forms.empty() || forms.back().end() != next.size()) return end;
  std::u16string_view rest = next;
  while (!rest.empty()) {
    const std::optional<RegexMatch> form = Vocabulary::legalSuffix().matchPrefix(rest);
    if (!form || form->range().length == 0) break;
    rest = RuleText::trimHorizontal(rest.substr(form->range().end()));
    while (!rest.empty() && (rest.front() == u'&' || rest.front() == u'+')) {
      rest = RuleText::trimHorizontal(rest.substr(1));
    }
  }
  const std::u16string_view name = RuleText::trimHorizontal(text.substr(start, end - start));
  const std::vector<TextRange> own = legalSuffixes(name);
  const bool formGoesOn = rest.empty() && !own.empty() && own.back().end() == name.size();
  if (!formGoesOn && !joined.matchPrefix(next)) return end;
  return static_cast<std::size_t>(next.data() - text.data()) + next.size();
}

// The name at the start of a line: up to a column gap (two spaces, else a
// tab) or a document-type word. Gaps are sought after the first character,
// so an indented line still yields its name.
std::optional<TextRange> vendorRange(std::u16string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isWhiteSpace(text[start])) ++start;
  if (start == text.size()) return std::nullopt;
  // A logo or a speck before the name (seed 4000053, "-Mesa Consulting
  // Inc"; ", Vogel Backstube GmbH & Co. KG").
  if (std::optional<RegexMatch> m = RuleText::signsBeforeName().matchPrefix(text.substr(start))) {
    start += m->range().end();
  }
  std::size_t end = text.find(u"  ", start);
  if (end != std::u16string_view::npos) end = endPastGap(text, start, end);
  if (end == std::u16string_view::npos) end = text.find(u'\t', start);
  if (end == std::u16string_view::npos) end = text.size();
  // Searched from the name's first character, which is no white space.
  if (std::optional<RegexMatch> cut = RuleText::documentTypeCut().search(text.substr(start));
      cut && start + cut->range().location < end) {
    end = start + cut->range().location;
  }
  // The page's text may run a title set close after the name into its last
  // word ("Southern Cross Office SuppliesORDER CONFIRMATION", seed 6029909):
  // capitals right after a small letter begin the title.
  static const Regex runInTitle(uR"((?<=\p{Ll})()" + std::u16string(RuleText::kDocumentTypeWords) + uR"()\b)");
  if (std::optional<RegexMatch> cut = runInTitle.search(text.substr(start, end - start))) {
    end = start + cut->range().location;
  }
  // A company and the brand it trades under are both the vendor: the one
  // that stands first is the name ("Boyne Ltd t/a Shannon Software"). A
  // group's partner names the group after it ("HAUSTECHNIK PARTNER – ein
  // Partner der … Verbundgruppe GmbH", seed 4310448), which is no vendor.
  static const Regex tradingAs = makeRegex(
      uR"(\s+(?:t/a|trading\s+as|is\s+a\s+trading\s+name\s+of|ist\s+eine\s+marke\s+der|[-–]\s+ein\s+(?:geschäftsbereich|partner)\s+der)(?![\p{L}]))");
  if (std::optional<RegexMatch> cut = tradingAs.search(text.substr(start, end - start))) {
    end = start + cut->range().location;
  }
  while (end > start && RuleText::isHorizontalSpace(text[end - 1])) --end;
  // A quotation mark the name never closes is a speck or a logo's stroke
  // read as one ("“Bondi Electrical Pty Ltd", seed 6963730); a quoted
  // part of the name ("„Zur Post“ Gasthof GmbH") closes its own.
  constexpr std::u16string_view kQuotes = u"\"'“”„‘’‚«»";
  if (end > start + 1 && kQuotes.find(text[start]) != std::u16string_view::npos &&
      text.substr(start + 1, end - start - 1).find_first_of(kQuotes) == std::u16string_view::npos) {
    ++start;
    while (start < end && RuleText::isHorizontalSpace(text[start])) ++start;
  }
  if (start >= end) return std::nullopt;
  return TextRange{start, end - start};
}

// What separates the pieces of a letterhead line: name · street · town.
const Regex& segmentSeparator() {
  static const Regex r(uR"(\s+[·•|/–—-]\s+)");
  return r;
}

// Address pieces, of which a name holds none: a postcode before a town, a
// street with its number, a PO box, a US state with its ZIP code, a British
// or Irish postcode, an Irish or English county.
const Regex& addressWords() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}\d])(?:[a-z]{1,2}-)?\d{5}(?!\d)\s+\p{L}|\p{L}(?:str\.|straße|strasse|weg|allee|platz|gasse|damm)\s*\d+|(?<![\p{L}])(?:cad|caddesi|cd|sok|sokak|sk|bulvarı|mah|mahallesi)\.?\s*(?:no\s*:?\s*)?\d+|(?<![\p{L}])no\s*:\s*\d+|\d+[a-z]?,?\s+(?:[\p{L}.]+\s+){0,3}(?:street|st|road|rd|avenue|ave|lane|ln|drive|way|boulevard|blvd|parkway|pkwy|court|ct|place|square|terrace|close|crescent)\.?(?![\p{L}])|(?<![\p{L}])(?:p\.?\s?o\.?\s*box|postfach|posta\s*kutusu)(?![\p{L}]))");
  return r;
}

// Written in capitals, so matched with their case.
const Regex& addressCodes() {
  static const Regex r(
      uR"((?<![\p{L}\d])(?:[A-Z]{2}\s+\d{5}(?:-\d{4})?(?!\d)|[A-Z]{1,2}\d[A-Z\d]?\s+\d[A-Z]{2}|[A-Z]\d{2}\s?[A-Z\d]{4})(?![\p{L}\d])|(?<![\p{L}])Co\.?\s+(?:Antrim|Armagh|Carlow|Cavan|Clare|Cork|Derry|Donegal|Down|Dublin|Durham|Fermanagh|Galway|Kerry|Kildare|Kilkenny|Laois|Leitrim|Limerick|Londonderry|Longford|Louth|Mayo|Meath|Monaghan|Offaly|Roscommon|Sligo|Tipperary|Tyrone|Waterford|Westmeath|Wexford|Wicklow)(?![\p{L}]))");
  return r;
}

bool isAddress(std::u16string_view text) { return addressWords().contains(text) || addressCodes().contains(text); }

// The legal-form suffixes of a text that are one: "CO" before a ZIP code is
// a US state, "Co." before a county an Irish address.
std::vector<TextRange> legalSuffixes(std::u16string_view text) {
  static const Regex company = makeRegex(uR"(^co\.?$)");
  static const Regex notASuffix(uR"(^\s*(?:\d{5}|(?:Antrim|Armagh|Carlow|Cavan|Clare|Cork|Derry|Donegal|Down|Dublin|Durham|Fermanagh|Galway|Kerry|Kildare|Kilkenny|Laois|Leitrim|Limerick|Londonderry|Longford|Louth|Mayo|Meath|Monaghan|Offaly|Roscommon|Sligo|Tipperary|Tyrone|Waterford|Westmeath|Wexford|Wicklow)(?![\p{L}])))");
  std::vector<TextRange> out;
  Vocabulary::legalSuffix().forEach(text, [&](const RegexMatch& m) {
    // "4AB" ends a postcode, "1.240 kg" is a weight.
    const std::size_t at = m.range().location;
    if (at > 0 && u_isdigit(text[at - 1])) return true;
    static const Regex weight = makeRegex(uR"(^kg$)");
    if (at > 1 && text[at - 1] == u' ' && u_isdigit(text[at - 2]) && weight.contains(m.str(text, 1))) return true;
    if (!company.contains(m.view(text)) || !notASuffix.matchPrefix(text.substr(m.range().end()))) {
      out.push_back(m.range());
    }
    return true;
  });
  return out;
}

// The vendor's name in a top line. A letterhead line may string the name
// with its address or trade ("Elektro Schmidt GmbH · Hauptstr. 1 · 10115
// Berlin") or open with a seller label: the name is the piece that holds a
// legal-form suffix, ending at the suffix when an address follows it, else
// the first piece. A name picked from behind another piece, or with words
// after its suffix, may not be the whole name: it is marked unsure.
struct VendorName {
  TextRange range;
  bool suffix = false;
  bool unsure = false;
};

std::optional<VendorName> vendorName(std::u16string_view text) {
  std::optional<TextRange> range = vendorRange(text);
  if (!range) return std::nullopt;
  std::size_t start = range->location, end = range->end();
  if (std::optional<RegexMatch> label = Vocabulary::sellerLabel().matchPrefix(text.substr(start, end - start))) {
    start += label->range().end();
  }
  std::vector<TextRange> pieces;
  std::size_t from = start;
  segmentSeparator().forEach(text.substr(start, end - start), [&](const RegexMatch& m) {
    pieces.push_back(TextRange{from, start + m.range().location - from});
    from = start + m.range().end();
    return true;
  });
  pieces.push_back(TextRange{from, end - from});

  VendorName name{pieces.front(), false, false};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::u16string_view piece = text.substr(pieces[i].location, pieces[i].length);
    const std::vector<TextRange> suffixes = legalSuffixes(piece);
    if (suffixes.empty()) continue;
    name = VendorName{pieces[i], true, i > 0};
    // The suffix run ends the name: "Ltd. Şti.", "GmbH & Co.", but not a
    // later word behind a number.
    std::size_t suffixEnd = suffixes.front().end();
    for (std::size_t k = 1; k < suffixes.size(); ++k) {
      if (RuleText::hasNumeric(piece.substr(suffixEnd, suffixes[k].location - suffixEnd))) break;
      suffixEnd = suffixes[k].end();
    }
    const std::u16string_view rest = piece.substr(suffixEnd);
    if (RuleText::hasNumeric(rest)) {
      name.range.length = suffixEnd;
    } else if (RuleText::letterCount(rest) > 0) {
      name.unsure = true;
    }
    break;
  }
  std::u16string_view kept = RuleText::trimHorizontal(text.substr(name.range.location, name.range.length));
  // A contact line ("E: billing@…", "W: www.…") names nobody.
  static const Regex contact =
      makeRegex(uR"([\p{L}\d._%+-]+@[\p{L}\d-]+\.[\p{L}\d.-]+|(?<![\p{L}])(?:www\.|https?://)[\p{L}\d-])");
  if (kept.empty() || isAddress(kept) || contact.contains(kept)) return std::nullopt;
  name.range = TextRange{static_cast<std::size_t>(kept.data() - text.data()), kept.size()};
  return name;
}

std::optional<Candidate> vendorCandidate(const Line& line, const VendorName& name, int priority) {
  const std::u16string_view printed = std::u16string_view(line.text()).substr(name.range.location, name.range.length);
  // One space for a gap that parts a legal form from the name.
  std::u16string value;
  for (const char16_t ch : printed) {
    if (!RuleText::isHorizontalSpace(ch) || value.empty() || !RuleText::isHorizontalSpace(value.back())) value.push_back(ch);
  }
  const std::string raw = toUtf8(printed);
  Candidate c = RuleText::candidateAt(FieldKey::vendorName, line, name.range, raw, toUtf8(value), priority);
  if (priority <= 1 || name.unsure) c.flags.insert(ReviewReason::contextMismatch);
  return c;
}

bool carriesLabel(const Line& line, std::u16string_view part) {
  const Line piece(line.sectionID(), line.page(), line.origin(), std::u16string(part), line.location(),
                   line.indexInSection());
  LineScan scan(piece);
  return std::any_of(kAllFieldKeys.begin(), kAllFieldKeys.end(),
                     [&](FieldKey f) { return !LabelScanner::labels(f, scan).empty(); });
}

// How far a customer's block reaches below its heading among the top lines:
// a vendor's name may follow a short block there without a blank line.
constexpr std::size_t kBlockLines = 3;

// The top lines of a first page that may name the vendor: its first
// kTopLines lines with text, without customer headings and without the
// lines of a customer's block (up to kBlockLines below a heading that names
// nobody, ended early by a blank line or a line whose customer part carries
// another field's label). In a block beside the vendor's column, a line
// whose first column ends before the customer's still counts.
std::vector<const Line*> vendorLines(const std::vector<const Line*>& page) {
  std::vector<const Line*> top;
  std::size_t withText = 0, blockLeft = 0, column = 0;
  for (const Line* line : page) {
    if (withText == kTopLines) break;
    const std::u16string& text = line->text();
    if (RuleText::isBlank(text)) {
      blockLeft = 0;
      continue;
    }
    ++withText;
    bool inBlock = false;
    if (blockLeft > 0) {
      const std::u16string_view part = RuleText::customerPart(text, column);
      if (carriesLabel(*line, part)) {
        blockLeft = 0;
      } else {
        --blockLeft;
        inBlock = !part.empty() && part.data() == RuleText::columns(text).front().data();
      }
    }
    if (std::optional<std::size_t> heading = RuleText::customerHeading(text, true)) {
      blockLeft = kBlockLines;
      column = *heading;
    } else if (RuleText::senderLine(text)) {
      // A return address above the window, first on the page where the
      // letterhead stands beside it: the window's lines below it in its
      // column are the customer's.
      blockLeft = kBlockLines;
      column = 0;
    }
    if (!inBlock && !Vocabulary::customerLine().contains(text)) top.push_back(line);
  }
  return top;
}

// The vendor of one first page: a top line whose name carries a legal-form
// suffix, else the first top line that could be a name.
// The name a top line opens with; a paper's title in its first column
// ("Rechnung      Druckerei Hansen KG"), or before a seller's label ("TAX
// INVOICE From: Murray Logistics Pty Limited"), leaves it to what follows,
// past a field's label beside the title to the next column ("TAX INVOICE
// Invoice Date   Brightwater Software LLP", the dates stacked under their
// labels).
std::optional<VendorName> lineName(const Line& line) {
  const std::u16string_view text = line.text();
  const std::vector<std::u16string_view> columns = RuleText::columns(text);
  if (columns.empty()) return std::nullopt;
  const auto opening = static_cast<std::size_t>(columns.front().data() - text.data());
  std::optional<std::size_t> beside;
  if (const std::optional<std::size_t> seller = Witnesses::sellerAfterTitle(columns.front())) {
    beside = opening + *seller;
  } else if (columns.size() >= 2 && !RuleText::hasNumeric(columns.front()) &&
             Witnesses::paperKindOf(columns.front())) {
    std::size_t next = 1;
    while (next + 1 < columns.size() && !RuleText::hasNumeric(columns[next]) && carriesLabel(line, columns[next])) {
      ++next;
    }
    beside = static_cast<std::size_t>(columns[next].data() - text.data());
  }
  if (beside) {
    const std::size_t at = *beside;
    if (std::optional<VendorName> name = vendorName(text.substr(at))) {
      name->range.location += at;
      return name;
    }
  }
  return vendorName(text);
}

// A name wrapped inside its legal form ("KAPADOKYA LABORATUVAR LTD." over
// "ŞTİ."): the line's part of the form is not the whole of it, so the name
// is read without it.
void dropWrappedForm(VendorName& name, std::u16string_view text, std::u16string_view next) {
  const std::u16string_view after = text.substr(name.range.end());
  if (!after.empty() && !after.starts_with(u"  ") && after.front() != u'\t') return;
  const std::vector<std::u16string_view> cells = RuleText::columns(next);
  if (cells.empty()) return;
  const std::vector<TextRange> continued = legalSuffixes(cells.front());
  if (continued.empty() || continued.front().location != 0) return;
  const std::u16string_view kept = text.substr(name.range.location, name.range.length);
  std::size_t cut = kept.size();
  const std::vector<TextRange> own = legalSuffixes(kept);
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if (!RuleText::trimHorizontal(kept.substr(it->end(), cut - it->end())).empty()) break;
    cut = it->location;
  }
  std::u16string_view rest = RuleText::trimHorizontal(kept.substr(0, cut));
  // The trade words before a Turkish form are part of it ("ATLAS ELEKTRİK
  // SAN. TİC. LTD." over "ŞTİ.", seed 2956754): without the form, none of it.
  static const Regex tradeWords = makeRegex(uR"((?:\s+(?:san|sanayi|ve|tic|ticaret)\.?)+$)");
  if (const std::optional<RegexMatch> trade = tradeWords.search(rest); trade && trade->range().location > 0) {
    rest = rest.substr(0, trade->range().location);
  }
  if (cut == kept.size() || RuleText::letterCount(rest) < 3) return;
  name.range.length = rest.size();
}

std::optional<Candidate> firstPlainName(const std::vector<const Line*>& top);

std::optional<Candidate> firstPageVendor(const std::vector<const Line*>& page) {
  const std::vector<const Line*> top = vendorLines(page);
  for (std::size_t k = 0; k < top.size(); ++k) {
    // The suffix must stand in the name itself, not in a column beside it.
    std::optional<VendorName> name = lineName(*top[k]);
    if (!name || !name->suffix) continue;
    if (k + 1 < top.size()) dropWrappedForm(*name, top[k]->text(), top[k + 1]->text());
    return vendorCandidate(*top[k], *name, 2);
  }
  return firstPlainName(top);
}

// The first top line that could be a name, with or without a legal form.
std::optional<Candidate> firstPlainName(const std::vector<const Line*>& top) {
  for (const Line* line : top) {
    if (Vocabulary::documentTypeWords().contains(line->text())) continue;
    if (RuleText::letterCount(line->text()) <= 2) continue;
    // An address line names no one, nor does a field's label with its value.
    std::optional<VendorName> name = lineName(*line);
    if (!name) continue;
    const std::u16string_view part = std::u16string_view(line->text()).substr(name->range.location, name->range.length);
    if (RuleText::hasNumeric(part) && carriesLabel(*line, part)) continue;
    // Nor does the label of a number heading a row of labels ("Cust. No.",
    // "Kundennr.", "Account #"; seed 2623855).
    static const Regex numberLabel =
        makeRegex(uR"((?:(?<![\p{L}])(?:no|number|id|numarası)|nr|nummer|#)\s*\.?\s*:?\s*$)");
    if (numberLabel.contains(part)) continue;
    // A street with its house number ("Am Kirchhorster See 7") names no one.
    static const Regex street = makeRegex(uR"(^\p{L}[\p{L}\s.'’-]*\s\d{1,4}\s?[a-z]?$)");
    if (street.matchesWhole(part)) continue;
    return vendorCandidate(*line, *name, 1);
  }
  return std::nullopt;
}

// The firm a page names as its issuer where its top shows only a name
// without a legal form (a brand, a franchise, a group): "This invoice is
// issued by Solent Hygiene Services Limited", "owned and operated by
// Inland Empire Print Partners LLC", or the company block of its footer,
// a name with its legal form first on a line of its register, tax number
// or bank ("Fernseh-Hansen GmbH & Co. KG   Nord-Ostsee Sparkasse
// USt-IdNr. DE134280695").
std::optional<Candidate> namedIssuer(const std::vector<const Line*>& page) {
  static const Regex issuedBy = makeRegex(uR"((?<![\p{L}])(?:issued|owned\s+and\s+operated|operated)\s+by\s*:?\s*)");
  // A bank's name may end its word too ("Hansebank AG", seed 3834472).
  static const Regex bankWords = makeRegex(
      uR"((?<![\p{L}])(?:bank\w*|sparkasse|volksbank|raiffeisen\w*|banca|bankası|kredi\w*|credit)|bank(?![\p{L}]))");
  // The name with its legal form at the start of the text, up to a column
  // gap, ended by its last legal form ("GmbH & Co. KG") and then by nothing,
  // a comma, a period or a separator.
  auto withSuffix = [](const Line& line, std::size_t from) -> std::optional<Candidate> {
    const std::u16string_view text = std::u16string_view(line.text()).substr(from);
    // "Northwind Traders is a trading name of ... Ltd" names its brand first.
    const std::optional<TextRange> range = vendorRange(text);
    if (!range) return std::nullopt;
    const std::size_t start = range->location;
    const std::u16string_view cell = text.substr(start, range->length);
    const std::vector<TextRange> suffixes = legalSuffixes(cell);
    if (suffixes.empty()) return std::nullopt;
    std::size_t end = suffixes.front().end();
    for (std::size_t k = 1; k < suffixes.size(); ++k) {
      const std::u16string_view between = RuleText::trimHorizontal(cell.substr(end, suffixes[k].location - end));
      if (!between.empty() && between != u"&" && between != u"+") break;
      end = suffixes[k].end();
    }
    static const Regex closes(uR"(^(?:\s*$|[,.;]|\s+[·|•–—-]\s))");
    const std::u16string_view name = RuleText::trimHorizontal(cell.substr(0, end));
    if (!closes.matchPrefix(cell.substr(end)) || RuleText::letterCount(name) < 4 || RuleText::hasNumeric(name) ||
        name.find(u':') != std::u16string_view::npos || isAddress(name) || bankWords.contains(name)) {
      return std::nullopt;
    }
    return vendorCandidate(line, VendorName{TextRange{from + start, name.size()}, true, false}, 2);
  };
  for (std::size_t i = 0; i < page.size(); ++i) {
    const Line& line = *page[i];
    const std::optional<RegexMatch> m = issuedBy.search(line.text());
    if (!m) continue;
    if (m->range().end() < line.text().size()) {
      if (std::optional<Candidate> c = withSuffix(line, m->range().end())) return c;
    } else if (i + 1 < page.size()) {
      if (std::optional<Candidate> c = withSuffix(*page[i + 1], 0)) return c;
    }
  }
  constexpr std::size_t kFooterLines = 8;
  constexpr std::size_t kBlockLines = 3;
  std::vector<const Line*> footer;
  for (auto it = page.rbegin(); it != page.rend() && footer.size() < kFooterLines; ++it) {
    if (!RuleText::isBlank((*it)->text())) footer.insert(footer.begin(), *it);
  }
  for (std::size_t i = 0; i < footer.size(); ++i) {
    const std::u16string_view text = footer[i]->text();
    if (Vocabulary::customerLine().contains(text) || RuleText::customerHeading(text, false)) continue;
    std::optional<Candidate> c = withSuffix(*footer[i], 0);
    if (!c) continue;
    for (std::size_t k = i; k < std::min(footer.size(), i + kBlockLines); ++k) {
      if (RuleText::companyFacts().contains(footer[k]->text())) return c;
    }
  }
  return std::nullopt;
}

bool isFirstPage(const TextSection& s) {
  return s.page == 1 && (s.id == "page:1" || s.id.ends_with("#page:1"));
}

}  // namespace

std::optional<Candidate> RuleExtractor::pageIssuer(const std::vector<const Line*>& page) { return namedIssuer(page); }

std::vector<Candidate> RuleExtractor::vendorCandidates(std::span<const Line> lines,
                                                       std::span<const TextSection> sections) {
  std::vector<Candidate> out;
  // The letterhead and the sender of a self-billed paper are its issuer's,
  // the customer's: the vendor is the supplier it names.
  if (SelfBilling::selfBilled(lines)) {
    if (std::optional<Candidate> c = SelfBilling::supplierName(lines)) out.push_back(std::move(*c));
    return out;
  }
  // So are those of a marketplace issuing for a seller: the seller supplies.
  if (SelfBilling::issuedForSeller(lines)) {
    if (std::optional<Candidate> c = SelfBilling::sellerName(lines)) out.push_back(std::move(*c));
    return out;
  }
  auto subject = std::find_if(sections.begin(), sections.end(),
                              [](const TextSection& s) { return s.id == "header:subject"; });
  const bool forwarded = subject != sections.end() && Vocabulary::forwardedSubject().contains(subject->text);

  if (!forwarded) {
    auto from = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.sectionID() == "header:from"; });
    if (from != lines.end()) {
      if (std::optional<Candidate> c = fromHeader(lines, *from)) out.push_back(std::move(*c));
    }
  } else {
    for (const Line& line : lines) {
      if (!line.sectionID().starts_with("body:") || !lowerCase(line.text()).starts_with(u"from:")) continue;
      if (std::optional<Candidate> c = senderName(line, true)) {
        c->priority = personSending(toUtf16(c->raw), line.text()) ? 0 : 1;
        c->flags.insert(ReviewReason::contextMismatch);
        out.push_back(std::move(*c));
        break;
      }
    }
  }

  // Each first page's lines down to its kTopLines-th line with text.
  struct Top {
    std::vector<const Line*> lines;
    std::size_t withText = 0;
  };
  std::map<std::string, Top> tops;
  for (const TextSection& s : sections) {
    if (isFirstPage(s)) tops.emplace(s.id, Top{});
  }
  if (tops.empty()) return out;
  std::map<std::string, std::vector<const Line*>> pages;
  for (const Line& line : lines) {
    auto it = tops.find(line.sectionID());
    if (it == tops.end()) continue;
    pages[line.sectionID()].push_back(&line);
    if (it->second.withText == kTopLines) continue;
    it->second.lines.push_back(&line);
    if (!RuleText::isBlank(line.text())) ++it->second.withText;
  }
  for (const TextSection& s : sections) {
    if (!isFirstPage(s)) continue;
    std::optional<Candidate> c = firstPageVendor(tops[s.id].lines);
    // A name without a legal form at the top may be a brand: the firm the
    // page names as its issuer comes first. So it does where the name
    // with a legal form stands below a plain name that the issuer's own
    // words begin with ("BRIGHTWATER SOFTWARE" over an address window's
    // "Patel Accountancy Ltd", "Brightwater Software LLP" in the footer):
    // a customer's block without a heading holds that other firm.
    bool plainAbove = false;
    std::optional<Candidate> issuer;
    if (c && c->priority == 2) {
      const std::optional<Candidate> plain = firstPlainName(vendorLines(tops[s.id].lines));
      if (plain && plain->location < c->location && (issuer = namedIssuer(pages[s.id]))) {
        auto core = [](const Candidate& named) { return Witnesses::comparableCore(toUtf16(named.normalized)); };
        const std::string words = ValueNormalizer::comparableText(plain->normalized);
        plainAbove = core(*issuer) == words && core(*c) != words;
      }
    }
    if (!c || c->priority <= 1 || plainAbove) {
      if (!issuer) issuer = namedIssuer(pages[s.id]);
      if (issuer) out.push_back(std::move(*issuer));
    }
    if (c && !plainAbove) out.push_back(std::move(*c));
  }
  // A sender who is a person of the firm ("Dan Foster" above an attached
  // invoice of "Medway Valley Electrical Ltd"): the firm an attachment names
  // with its legal form is the vendor, unless the two names are one.
  if (!out.empty() && out.front().sectionID == "header:from" && out.front().priority == 3) {
    const std::string sender = ValueNormalizer::comparableText(out.front().normalized);
    const bool otherFirm = std::any_of(out.begin() + 1, out.end(), [&](const Candidate& c) {
      if (c.priority != 2 || !c.sectionID.starts_with("attachment:")) return false;
      const std::string firm = ValueNormalizer::comparableText(c.normalized);
      return firm.find(sender) == std::string::npos && sender.find(firm) == std::string::npos;
    });
    if (otherFirm) {
      out.front().priority = 1;
      out.front().flags.insert(ReviewReason::contextMismatch);
    }
  }
  return out;
}

}  // namespace velbro
