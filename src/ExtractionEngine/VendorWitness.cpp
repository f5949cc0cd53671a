#include "ExtractionEngine/VendorWitness.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Reading/EarlierMessages.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

namespace velbro::Witnesses {
namespace {

// A name's letters as a web address writes them: German umlauts either
// spelt out or plain, other Latin letters without their marks.
std::array<std::string, 2> domainSpellings(std::u16string_view name) {
  struct Fold {
    char16_t from;
    const char* spelt;
    const char* plain;
  };
  static constexpr Fold kFolds[] = {{u'ä', "ae", "a"}, {u'ö', "oe", "o"}, {u'ü', "ue", "u"}, {u'ß', "ss", "ss"},
                                    {u'ş', "s", "s"},  {u'ç', "c", "c"},  {u'ğ', "g", "g"},  {u'ı', "i", "i"},
                                    {u'é', "e", "e"},  {u'è', "e", "e"},  {u'à', "a", "a"},  {u'â', "a", "a"},
                                    {u'ô', "o", "o"},  {u'î', "i", "i"},  {u'û', "u", "u"},  {u'ñ', "n", "n"},
                                    {u'å', "a", "a"},  {u'ø', "o", "o"},  {u'æ', "ae", "ae"}};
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
struct AddressName {
  std::string name;
  std::size_t at;          // where its label stands in the text
  std::u16string printed;  // the label as printed ("harbour-fasteners")
};

std::vector<AddressName> addressNames(std::u16string_view text) {
  static const Regex mail(uR"([A-Za-z0-9._%+\-]+@([A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))");
  static const Regex web(uR"((?<![@A-Za-z0-9.\-])(?:https?://)?www\.([A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))");
  static const std::set<std::string> secondLevel = {"co", "com", "org", "net", "ac", "gov", "or", "gen", "biz"};
  std::vector<AddressName> names;
  for (const Regex* r : {&mail, &web}) {
    r->forEach(text, [&](const RegexMatch& m) {
      // Each label of the domain, where it stands.
      std::vector<std::pair<std::size_t, std::u16string_view>> labels;
      const std::u16string_view domain = m.view(text, 1);
      std::size_t from = 0;
      for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && domain[i] != u'.') continue;
        labels.emplace_back(m.groups[1]->location + from, domain.substr(from, i - from));
        from = i + 1;
      }
      labels.pop_back();  // the top-level domain
      auto plain = [](std::u16string_view label) {
        std::string out;
        for (char16_t c : label) {
          if (c != u'-') out.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
        }
        return out;
      };
      if (labels.size() >= 2 && secondLevel.contains(plain(labels.back().second))) labels.pop_back();
      if (!labels.empty()) {
        names.push_back({plain(labels.back().second), labels.back().first, std::u16string(labels.back().second)});
      }
      return true;
    });
  }
  return names;
}

// The addresses whose name spells the vendor's name, or its first words,
// without the legal form ("Harbour Fasteners Ltd": harbourfasteners, harbour).
void addressPlaces(const std::u16string& core, Facts& doc, std::vector<NamePlace>& places) {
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
  // An address that parts its words ("brightwater-software") parts them
  // where the name does: where its letters alone agree with a name read
  // with a space too many ("Brig htwater Software"), its hyphens do not.
  // Each space of the name's words must stand as a hyphen there, and each
  // hyphen between the name's spaces or its own ("belle-ile-catering",
  // "belleile-catering" for "Belle-Île Catering").
  auto breaksOf = [&](std::size_t count, std::size_t spelling, bool hyphens) {
    std::set<std::size_t> at;
    std::u16string letters;
    std::size_t seen = 1;
    for (const char16_t c : core) {
      if (c == u' ' && ++seen > count) break;
      if (c == u' ' || (hyphens && c == u'-')) at.insert(domainSpellings(letters)[spelling].size());
      letters.push_back(c);
    }
    at.erase(0);
    return at;
  };
  auto partedAlike = [&](const AddressName& address, std::size_t count, std::size_t spelling) {
    std::set<std::size_t> hyphens;
    std::size_t letters = 0;
    for (const char16_t c : address.printed) {
      if (c == u'-') {
        hyphens.insert(letters);
      } else {
        ++letters;
      }
    }
    if (hyphens.empty()) return true;
    const std::set<std::size_t> spaces = breaksOf(count, spelling, false), all = breaksOf(count, spelling, true);
    return std::includes(hyphens.begin(), hyphens.end(), spaces.begin(), spaces.end()) &&
           std::includes(all.begin(), all.end(), hyphens.begin(), hyphens.end());
  };
  const auto& outside = doc.outsideCustomers();
  const auto lines = doc.context().lines;
  // A forwarded message's From is the colleague who forwarded it, as her
  // note's signature is; a quoted header's To and Cc are the customer's own
  // mailboxes.
  const bool forwarded = std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.sectionID() == "header:subject" && Vocabulary::forwardedSubject().contains(l.text());
  });
  // Nor does the thread a reply quotes: the customer's message, with her
  // address and her firm under her name (seed 6911848).
  const std::vector<bool> note = EarlierMessages::notTheSenders(lines);
  for (std::size_t i = 0; i < outside.size(); ++i) {
    const std::u16string& line = outside[i];
    if (lines[i].sectionID().starts_with("header:") && (forwarded || lines[i].sectionID() != "header:from")) continue;
    if (note[i]) continue;
    if (Vocabulary::recipientHeaderLine().contains(line)) continue;
    if (line.find(u'@') == std::u16string::npos && line.find(u"www.") == std::u16string::npos &&
        line.find(u"WWW.") == std::u16string::npos) {
      continue;
    }
    for (const AddressName& address : addressNames(line)) {
      if (address.name.size() < kShortest) continue;
      auto spells = [&](std::size_t count, std::size_t spelling) {
        return prefixes[count - 1][spelling] == address.name && partedAlike(address, count, spelling);
      };
      bool spelt = false;
      for (std::size_t count = 1; count <= prefixes.size(); ++count) spelt = spelt || spells(count, 0) || spells(count, 1);
      const bool whole = !prefixes.empty() && (spells(prefixes.size(), 0) || spells(prefixes.size(), 1));
      const bool umlautsSpelt = whole && spells(prefixes.size(), 0) && prefixes.back()[0] != prefixes.back()[1];
      if (spelt) places.push_back({i, address.at, address.printed, true, whole, umlautsSpelt});
    }
  }
}

// The pieces of a line a name may stand in alone: its columns, cut again
// at a colon, a middle dot, a bar or a comma ("Please pay to: Harbour
// Fasteners Ltd, registered in England"), as printed. Recognition reads a
// middle dot as a dash or a star ("Landbäckerei Sievers GmbH * AG
// Lüneburg"): in recognised text either with a space on each side parts
// pieces too. A piece a colon ends at once is a label ("Cust. No.:
// C-35375"), no name (seed 2623855); a colon spaced off it is recognition's
// reading of a middle dot.
std::vector<std::u16string_view> printedPieces(std::u16string_view text, bool recognised = false) {
  std::vector<std::u16string_view> pieces;
  for (std::u16string_view cell : RuleText::columns(text)) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cell.size(); ++i) {
      const bool spacedDash = recognised && i > 0 && i + 1 < cell.size() &&
                              (cell[i] == u'-' || cell[i] == u'–' || cell[i] == u'*') && cell[i - 1] == u' ' &&
                              cell[i + 1] == u' ';
      if (i < cell.size() && !spacedDash && std::u16string_view(u":·|•,;").find(cell[i]) == std::u16string_view::npos) {
        continue;
      }
      const std::u16string_view piece = RuleText::trimHorizontal(cell.substr(start, i - start));
      const bool label = i < cell.size() && cell[i] == u':' && i > 0 && !RuleText::isHorizontalSpace(cell[i - 1]);
      if (!piece.empty() && !label) pieces.push_back(piece);
      start = i + 1;
    }
  }
  return pieces;
}

// The same pieces, each in comparable form.
std::vector<std::string> namePieces(std::u16string_view text, bool recognised = false) {
  std::vector<std::string> pieces;
  for (std::u16string_view printed : printedPieces(text, recognised)) {
    std::string piece = ValueNormalizer::comparableText(printed);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// A till's thanks that names its shop ("Thank you for shopping at Keystone
// Hardware!", "Danke für Ihren Einkauf bei Brotzeit Bäcker"): the name
// after it, as printed. A marketplace thanks in its own name on papers it
// issues for others, so only a till's thanks counts.
std::optional<std::string> thanksName(std::u16string_view text) {
  static const Regex thanks = makeRegex(
      uR"(^\s*(?:(?:thank\s+you|thanks|many\s+thanks)\s+for\s+shopping\s+at|(?:vielen\s+)?dank[e]?\s+f[üu]r\s+ihren\s+einkauf\s+bei)\s+(\S.*?)[\s!.]*$)");
  const std::optional<RegexMatch> m = thanks.search(text);
  if (!m || !m->groups[1]) return std::nullopt;
  std::string name = ValueNormalizer::comparableText(m->view(text, 1));
  if (name.empty()) return std::nullopt;
  return name;
}

// A firm's name as printed ends in its legal form, its dots kept ("e.U.",
// "S.r.l.", "A.Ş."), perhaps with a partner's after it ("Fernseh-Hansen
// GmbH & Co. KG"); "ab Werk" or "Co-Pilot" name none.
bool firm(std::u16string_view printed) {
  static const Regex tail = makeRegex(uR"(^(?:\s*(?:&|\+|und|co|kg|kgaa|ohg|eg|ug|mbh))*\s*$)");
  static const Regex turkishForm = makeRegex(uR"((?<![\p{L}])(?:aş|şti)(?![\p{L}]))");
  std::optional<RegexMatch> last;
  for (const Regex* form : {&Vocabulary::legalSuffix(), &turkishForm}) {
    form->forEach(printed, [&](const RegexMatch& m) {
      if (!last || m.range().location > last->range().location) last = m;
      return true;
    });
  }
  if (!last || last->range().location == 0 || RuleText::hasNumeric(printed) ||
      RuleText::letterCount(printed.substr(0, last->range().location)) < 3) {
    return false;
  }
  std::u16string after(printed.substr(last->range().end()));
  std::erase(after, u'.');
  return tail.matchesWhole(after);
}

// Where a sentence telling whom to pay names the vendor as the payee
// ("Cheques payable to Lakehead Marine & Outdoor Ltd.", "Remit to Lone Star
// Tile & Stone, Inc., 9200 Burnet Road"): the name's place in the line.
// The name ends the line, its sentence or its clause; where an assignee, a
// factor or a bank is paid in the firm's stead ("payable to Hansebank AG as
// assignee"), or money goes back to the customer, the line names no vendor.
std::optional<std::size_t> payeeAt(std::u16string_view line, std::u16string_view name) {
  static const Regex lead = makeRegex(
      uR"((?<![\p{L}])(?:(?:cheques?|checks?)\s+(?:(?:are|should\s+be|to\s+be)\s+)?(?:made\s+)?payable\s+to|remit(?:\s+(?:all\s+)?payments?)?\s+to)\s*:?\s*$)");
  static const Regex stead = makeRegex(
      uR"((?<![\p{L}])(?:assign\p{L}*|factor\p{L}*|c/o|care\s+of|on\s+behalf|trustee|agent\p{L}*|refund\p{L}*|reimburs\p{L}*|credit\p{L}*)(?![\p{L}])|bank)");
  if (name.empty() || stead.contains(line)) return std::nullopt;
  for (const std::size_t at : tokenPlaces(line, name)) {
    if (!lead.contains(line.substr(0, at))) continue;
    const std::u16string_view rest = line.substr(at + name.size());
    const std::u16string_view after = RuleText::trimHorizontal(rest);
    if (after.empty()) return at;
    // A full stop ending the name ends its sentence where a new one
    // begins after it ("Ltd. Interac e-Transfer"), not "Ltd. or order".
    const bool sentence = name.back() == u'.' && RuleText::isHorizontalSpace(rest.front()) && u_isupper(after.front());
    const bool closes = after.front() == u'.' || after.front() == u',' || after.front() == u';' ||
                        rest.starts_with(u"  ") || sentence;
    if (closes) return at;
  }
  return std::nullopt;
}

}  // namespace

bool oneSender(std::string_view section, std::string_view other) {
  return (section == "header:from" && sourceOf(other) == "body") ||
         (other == "header:from" && sourceOf(section) == "body");
}

bool actsForAnother(std::u16string_view line) {
  static const Regex actsFor = makeRegex(
      uR"((?<![\p{L}])(?:on behalf of|in the name of|acting for|as agent for|as agents for|im namen|in vertretung|)"
      uR"(im auftrag|namens und|für rechnung|adına|nam ve hesabına)(?![\p{L}]))");
  return actsFor.contains(line);
}

bool serviceName(std::u16string_view name) {
  static const Regex words = makeRegex(
      uR"((?<![\p{L}])(?:billing|accounts?|accounting|receivables?|invoic\w*|buchhaltung|rechnungs\w*|faktura\w*|muhasebe|no-?reply|service|support|info|team|finance|payments?|mailer|notifications?)(?![\p{L}]))");
  return words.contains(name) || paperKindOf(name).has_value();
}

bool brandOfAnother(const FieldResult& r, Facts& doc) {
  // A bank's name ends its word ("Hansebank", "Ziraat Bankası"); a firm's
  // may only begin with one ("Banksia Office Supplies", seed 2901384).
  static const Regex bank =
      makeRegex(uR"(bank(?:a|ası|haus)?(?![\p{L}])|sparkasse|kasse(?![\p{L}])|raiffeisen)");
  // "Denver, CO" and "Edmonton, AB" end with a state's code, not a legal form.
  static const Regex stateAfterTown(uR"(,\s*(?:CO|AB|SA)$)");
  const std::u16string printed = toUtf16(*r.value);
  const std::u16string name = toUtf16(ValueNormalizer::comparableText(*r.value));
  if (firm(printed) && !stateAfterTown.contains(printed)) return false;
  // A self-billed paper's foot is its issuer's, the customer's: the
  // supplier it names is no brand of that firm.
  if (SelfBilling::selfBilled(doc.context().lines)) return false;
  const auto& outside = doc.outsideCustomers();
  const auto lines = doc.context().lines;
  // An invoice written in a message's body has its foot there; a body
  // beside an attached paper is a covering note, whose foot may be a
  // mail service's.
  constexpr std::size_t kBodyFootLines = 12;
  const bool attached = std::any_of(lines.begin(), lines.end(),
                                    [](const Line& l) { return l.sectionID().starts_with("attachment:"); });
  std::vector<std::size_t> below(lines.size());
  for (std::size_t i = lines.size(); i-- > 0;) {
    const bool same = i + 1 < lines.size() && lines[i + 1].sectionID() == lines[i].sectionID();
    below[i] = same ? below[i + 1] + (RuleText::isBlank(lines[i + 1].text()) ? 0 : 1) : 0;
  }
  auto foot = [&](std::size_t i) {
    if (lines[i].page()) return doc.pageFoot(i);
    return !attached && sourceOf(lines[i].sectionID()) == "body" && below[i] < kBodyFootLines;
  };
  // A footer of columns may stand taller than the page's foot: the rows of
  // several columns right above it are its own, the firm's name heading them.
  constexpr std::size_t kFooterRowsAbove = 3;
  std::vector<bool> inFoot(lines.size());
  std::size_t above = kFooterRowsAbove;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (foot(i)) {
      inFoot[i] = true;
      above = 0;
    } else if (RuleText::isBlank(lines[i].text())) {
      continue;
    } else if (lines[i].page() && above < kFooterRowsAbove && i + 1 < lines.size() &&
               lines[i + 1].sectionID() == lines[i].sectionID() && RuleText::columns(lines[i].text()).size() >= 2) {
      inFoot[i] = true;
      ++above;
    } else {
      above = kFooterRowsAbove;
    }
  }
  // A firm's name run together with its mail or web address, one space
  // between ("AKDENİZ ELEKTRİK SAN. VE TİC. A.Ş. muhasebe@akdeniz.com.tr",
  // seed 2652310): the name before it.
  static const Regex contactAfter = makeRegex(uR"(\s+\S*(?:@|www\.)\S*$)");
  // A Swiss or French company's "SA" ends its name in capitals; a legal form
  // nowhere else, as Australia's state "SA" stands before a postcode.
  static const Regex societeAnonyme(uR"(^\p{L}[\p{L}\s&'’-]{2,}\s(?:SA|S\.A\.)$)");
  auto footFirm = [&](std::u16string_view piece) { return firm(piece) || societeAnonyme.matchesWhole(piece); };
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if (!inFoot[i]) continue;
    for (std::u16string_view piece : printedPieces(outside[i], lines[i].origin() == TextOrigin::ocr)) {
      if (std::optional<RegexMatch> contact = contactAfter.search(piece); contact && !footFirm(piece)) {
        piece = piece.substr(0, contact->range().location);
      }
      if (!footFirm(piece)) continue;
      const std::u16string other = toUtf16(ValueNormalizer::comparableText(piece));
      if (!bank.contains(other) && tokenPlaces(other, name).empty()) return true;
    }
  }
  return false;
}

// Where a name's legal form begins, and the words before it: "Bondi
// Convenience Store" of "Bondi Convenience Store Pty Limited", "Krause
// Backstube" of "Krause Backstube GmbH & Co. KG". None where a form stands
// first, or other words follow it.
std::optional<std::u16string_view> beforeLegalForm(std::u16string_view name) {
  static const Regex proprietary = makeRegex(uR"([\s,]+(?:pty|proprietary)\.?\s*$)");
  const std::optional<RegexMatch> m = Vocabulary::legalSuffix().search(name);
  if (!m || m->range().location == 0) return std::nullopt;
  std::u16string_view after = name.substr(m->range().end());
  while (!after.empty()) {
    const std::u16string_view trimmed = RuleText::trimHorizontal(after);
    std::size_t skip = 0;
    while (skip < trimmed.size() && (trimmed[skip] == u'&' || trimmed[skip] == u'+' || trimmed[skip] == u',')) ++skip;
    const std::u16string_view rest = RuleText::trimHorizontal(trimmed.substr(skip));
    if (rest.empty()) break;
    const std::optional<RegexMatch> next = Vocabulary::legalSuffix().matchPrefix(rest);
    if (!next || next->range().length == 0) return std::nullopt;
    after = rest.substr(next->range().end());
  }
  std::u16string_view before = name.substr(0, m->range().location);
  if (const std::optional<RegexMatch> p = proprietary.search(before)) before = before.substr(0, p->range().location);
  while (!before.empty() && (before.back() == u',' || RuleText::isHorizontalSpace(before.back()))) {
    before.remove_suffix(1);
  }
  return before;
}

std::string comparableCore(std::u16string_view name) {
  const std::optional<std::u16string_view> before = beforeLegalForm(name);
  return ValueNormalizer::comparableText(before && !before->empty() ? *before : name);
}

std::vector<NamePlace> namePlaces(const FieldResult& r, Facts& doc) {
  const std::string name = ValueNormalizer::comparableText(*r.value);
  std::string core;
  const std::u16string name16 = toUtf16(name);
  if (const std::optional<std::u16string_view> rest = beforeLegalForm(name16)) {
    // One word left over may be a town before a province's code ("Edmonton, AB").
    if (RuleText::letterCount(*rest) >= 4 && rest->find(u' ') != rest->npos) core = toUtf8(*rest);
  }
  // The value's own characters before its legal form, as printed.
  std::u16string printedCore;
  if (!core.empty()) {
    const std::u16string value = toUtf16(*r.value);
    if (const std::optional<std::u16string_view> rest = beforeLegalForm(value)) {
      printedCore = std::u16string(RuleText::trimHorizontal(*rest));
      if (ValueNormalizer::comparableText(toUtf8(printedCore)) != core) printedCore.clear();
    }
  }
  // A name read with part of its legal form ("GmbH & Co.") is cut short
  // where a print goes on with more of it ("GmbH & Co. KG").
  const bool formed = beforeLegalForm(name16).has_value();
  std::vector<NamePlace> places;
  addressPlaces(core.empty() ? name16 : toUtf16(core), doc, places);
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
  const bool till = tillPaper(doc);
  auto stands = [&](std::u16string_view line, bool recognised) {
    std::vector<std::string> pieces = namePieces(line, recognised);
    if (till) {
      if (std::optional<std::string> thanked = thanksName(line)) pieces.push_back(std::move(*thanked));
    }
    for (const std::string& piece : pieces) {
      if (piece == name || (!core.empty() && piece == core)) return true;
      // The name with its legal form ("Ltd. Şti." as well) where it was
      // read without it.
      if (!formed && piece.size() > name.size() && piece.starts_with(name + " ")) {
        const std::u16string after = toUtf16(piece.substr(name.size() + 1));
        std::u16string_view rest = RuleText::trimHorizontal(after);
        while (!rest.empty()) {
          const std::optional<RegexMatch> m = Vocabulary::legalSuffix().matchPrefix(rest);
          if (!m || m->range().length == 0) break;
          rest = RuleText::trimHorizontal(rest.substr(m->range().end()));
        }
        if (rest.empty()) return true;
      }
    }
    return false;
  };
  // The forwarder signs her note with her own firm's name, the customer's,
  // as the customer signs her message that a reply quotes.
  const std::vector<bool> note = EarlierMessages::notTheSenders(lines);
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if ((own && i == *own) || (readAtTop && tops[i]) || otherBody(i) || note[i]) continue;
    if (r.evidence && oneSender(r.evidence->section, lines[i].sectionID())) continue;
    // A return address above the address window repeats the letterhead; a
    // footer of the same shape is where a firm says who it is.
    if (actsForAnother(outside[i]) || (RuleText::senderLine(outside[i]) && !doc.pageFoot(i))) continue;
    if (RuleText::isBlank(outside[i])) continue;
    if (!stands(outside[i], lines[i].origin() == TextOrigin::ocr)) {
      if (const std::optional<std::size_t> payee = payeeAt(outside[i], toUtf16(*r.value))) {
        places.push_back({i, *payee, toUtf16(*r.value), false, true});
      }
      continue;
    }
    // Where the name stands as read (the value's own characters), if it
    // does; else the value's words before its legal form, where only they
    // are printed again (a till's thanks, a card slip's merchant).
    const std::vector<std::size_t> at = tokenPlaces(outside[i], toUtf16(*r.value));
    // After the customer's own reference ("Ihre Referenz: Anna Becker") the
    // name is the customer's contact, read at the top as well (seed 2954332).
    static const Regex customerContact = makeRegex(
        uR"((?:ihre?\s*(?:referenz|zeichen|ansprechpartner\p{L}*)|your\s*(?:ref(?:erence)?|contact)|attn|attention|z\.\s*hd\.?|zu\s*händen)\s*[:.]?\s*$)");
    auto contact = [&](const std::vector<std::size_t>& found) {
      return std::any_of(found.begin(), found.end(), [&](std::size_t p) {
        return customerContact.contains(std::u16string_view(outside[i]).substr(0, p));
      });
    };
    if (contact(at)) continue;
    if (at.empty() && !printedCore.empty()) {
      const std::vector<std::size_t> coreAt = tokenPlaces(outside[i], printedCore);
      if (contact(coreAt)) continue;
      if (!coreAt.empty()) {
        places.push_back({i, coreAt.front(), printedCore, false, true});
        continue;
      }
    }
    places.push_back({i, at.empty() ? std::u16string::npos : at.front(), toUtf16(*r.value), false, !at.empty()});
  }
  return places;
}

bool cutShort(const FieldResult& r, Facts& doc) {
  const std::string name = ValueNormalizer::comparableText(*r.value);
  if (name.empty()) return false;
  const auto& outside = doc.outsideCustomers();
  const auto lines = doc.context().lines;
  const bool formed = beforeLegalForm(toUtf16(name)).has_value();
  const std::size_t nameWords = static_cast<std::size_t>(std::count(name.begin(), name.end(), ' ')) + 1;
  // A name without a legal form that a print goes on with a capitalised
  // word or two, and nothing else ("Copperfield Lab" atop, recognition
  // having set a column's gap before "Supplies"; the footer's
  // "Copperfield Lab Supplies", seed 6941622).
  auto goesOnWithWords = [&](std::u16string_view piece) {
    std::vector<std::u16string_view> words;
    for (std::u16string_view rest = RuleText::trimHorizontal(piece); !rest.empty();) {
      const std::size_t end = std::min(rest.find(u' '), rest.size());
      words.push_back(rest.substr(0, end));
      rest = RuleText::trimHorizontal(rest.substr(end));
    }
    if (words.size() <= nameWords || words.size() > nameWords + 2) return false;
    const std::u16string_view head(words.front().data(),
                                   static_cast<std::size_t>(words[nameWords - 1].data() - words.front().data()) +
                                       words[nameWords - 1].size());
    if (ValueNormalizer::comparableText(toUtf8(head)) != name) return false;
    return std::all_of(words.begin() + static_cast<std::ptrdiff_t>(nameWords), words.end(), [](std::u16string_view w) {
      return u_isupper(w.front()) && std::all_of(w.begin(), w.end(), [](char16_t c) { return u_isalpha(c) != 0; });
    });
  };
  for (std::size_t i = 0; i < outside.size(); ++i) {
    for (const std::u16string_view piece : printedPieces(outside[i], lines[i].origin() == TextOrigin::ocr)) {
      if (!formed && goesOnWithWords(piece)) return true;
      if (!firm(piece)) continue;
      const std::optional<std::u16string_view> core = beforeLegalForm(piece);
      if (!core) continue;
      const std::string words = ValueNormalizer::comparableText(toUtf8(*core));
      if (words.size() > name.size() && words.starts_with(name + " ")) return true;
    }
  }
  // A name read with part of its legal form ("Metallbau Schäfer GmbH & Co.")
  // where a print goes on with more of it, on the line or in the column
  // beside ("GmbH & Co.  KG  56072 Koblenz"). A register court after the
  // form ("GmbH, AG München") is a word of its own.
  const std::u16string name16 = toUtf16(name);
  if (!beforeLegalForm(name16)) return false;
  return std::any_of(outside.begin(), outside.end(), [&](const std::u16string& line) {
    const std::u16string words = toUtf16(ValueNormalizer::comparableText(line));
    const std::vector<std::size_t> at = tokenPlaces(words, name16);
    return std::any_of(at.begin(), at.end(), [&](std::size_t p) {
      std::u16string_view rest = std::u16string_view(words).substr(p + name16.size());
      bool more = false;
      for (;;) {
        while (!rest.empty() && (rest.front() == u'&' || rest.front() == u'+' || RuleText::isHorizontalSpace(rest.front()))) {
          rest.remove_prefix(1);
        }
        const std::optional<RegexMatch> form = Vocabulary::legalSuffix().matchPrefix(rest);
        if (!form || form->range().length == 0) break;
        more = true;
        rest = RuleText::trimHorizontal(rest.substr(form->range().end()));
      }
      return more && (rest.empty() || !u_isalpha(rest.front()));
    });
  });
}

bool printedOtherwise(const FieldResult& r, Facts& doc) {
  // The letters alone, the pairs that read as one letter folded into it.
  auto letters = [](std::string words) {
    std::erase(words, ' ');
    static constexpr std::pair<std::string_view, std::string_view> kAlike[] = {{"rn", "m"}, {"vv", "w"}, {"cl", "d"}};
    for (const auto& [pair, one] : kAlike) {
      for (std::size_t at = words.find(pair); at != std::string::npos; at = words.find(pair, at)) {
        words.replace(at, pair.size(), one);
      }
    }
    return words;
  };
  const std::string name = comparableCore(toUtf16(*r.value));
  const std::string joined = letters(name);
  if (joined.empty()) return false;
  // The name's words with one letter read otherwise, where the print goes
  // on or ends ("Wista Catering Sp. z 0.0." under "WISLA CATERING", seed
  // 6343392: "Wisła" lost its stroke in one print and became a "t" in the
  // other). A short name may be another firm's one letter apart; a mark
  // read otherwise is the marks' witnesses' to judge.
  constexpr std::size_t kShortest = 8;
  const std::u16string name16 = withoutMarks(toUtf16(name));
  auto oneLetterApart = [&](std::u16string_view other) {
    if (name16.size() < kShortest || other.size() < name16.size() ||
        (other.size() > name16.size() && other[name16.size()] != u' ')) {
      return false;
    }
    std::size_t apart = 0;
    for (std::size_t k = 0; k < name16.size(); ++k) {
      if (other[k] == name16[k]) continue;
      if (++apart > 1 || !u_isalpha(other[k]) || !u_isalpha(name16[k])) return false;
    }
    return apart == 1;
  };
  const auto& outside = doc.outsideCustomers();
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < outside.size(); ++i) {
    for (const std::u16string_view piece : printedPieces(outside[i], lines[i].origin() == TextOrigin::ocr)) {
      const std::string other = comparableCore(piece);
      if (other != name && letters(other) == joined) return true;
      if (lines[i].origin() == TextOrigin::ocr &&
          oneLetterApart(withoutMarks(toUtf16(ValueNormalizer::comparableText(piece))))) {
        return true;
      }
    }
  }
  return false;
}

bool addressSpellsOtherwise(const FieldResult& r, Facts& doc) {
  constexpr std::size_t kShortest = 5;
  constexpr std::size_t kMostDiffering = 2;
  std::vector<std::string> words;
  const std::u16string name = toUtf16(ValueNormalizer::comparableText(*r.value));
  for (std::size_t start = 0; start < name.size();) {
    const std::size_t end = std::min(name.find(u' ', start), name.size());
    for (const std::string& spelling : domainSpellings(std::u16string_view(name).substr(start, end - start))) {
      if (spelling.size() >= kShortest) words.push_back(spelling);
    }
    start = end + 1;
  }
  auto differs = [&](const std::string& word, const std::string& part) {
    std::size_t differing = 0;
    for (std::size_t k = 0; k < word.size(); ++k) differing += word[k] != part[k];
    return differing <= kMostDiffering;
  };
  // Every part of the document's own addresses: one that spells the word
  // otherwise leaves it in doubt, even where another spells it as the name
  // has it (recognition may misread the name and one address alike, seed
  // 4767558: "algonguin" in the web address, "algonquin" in the mail's).
  std::set<std::string> parts;
  const auto& outside = doc.outsideCustomers();
  const auto lines = doc.context().lines;
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if (lines[i].sectionID().starts_with("header:") || doc.quoted(i)) continue;
    if (Vocabulary::recipientHeaderLine().contains(outside[i])) continue;
    for (const AddressName& address : addressNames(outside[i])) {
      const std::string printed = toUtf8(lowerCase(address.printed));
      for (std::size_t start = 0; start < printed.size();) {
        const std::size_t end = std::min(printed.find('-', start), printed.size());
        parts.insert(printed.substr(start, end - start));
        start = end + 1;
      }
    }
  }
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      return word.size() == part.size() && word != part && differs(word, part);
    });
  });
}

bool vendorElsewhere(const FieldResult& r, Facts& doc, bool textOnly) {
  const auto lines = doc.context().lines;
  const std::vector<NamePlace> places = namePlaces(r, doc);
  return std::any_of(places.begin(), places.end(),
                     [&](const NamePlace& p) { return !textOnly || lines[p.line].origin() != TextOrigin::ocr; });
}

}  // namespace velbro::Witnesses
