// FieldDecider::decideCurrency: the currency is rarely labelled, so it falls
// back on the total's token and on the currencies the amounts show.
#include "ExtractionEngine/FieldDecider.h"

#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Amounts.h"

#include <algorithm>
#include <set>

namespace velbro {
namespace {

// A monetary amount that names its currency, outside the message headers.
struct CurrencyHit {
  std::string code;
  const Line* line = nullptr;
  TextRange range;  // in the line's text
  std::optional<Decimal> value{};
};

std::vector<CurrencyHit> currencyHits(std::span<const Line> lines) {
  std::vector<CurrencyHit> hits;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    for (auto& m : AmountParser::findAll(line.text())) {
      if (!m.looksMonetary || !m.amount.currency || RuleText::sectionSignRead(line, m)) continue;
      hits.push_back(CurrencyHit{std::move(*m.amount.currency), &line, m.range, m.amount.value});
    }
  }
  return hits;
}

Candidate fromHit(const CurrencyHit& hit, std::string code, int priority, ExtractionMethod method) {
  Candidate c;
  c.field = FieldKey::currency;
  c.raw = toUtf8(std::u16string_view(hit.line->text()).substr(hit.range.location, hit.range.length));
  c.normalized = std::move(code);
  c.sectionID = hit.line->sectionID();
  c.page = hit.line->page();
  c.origin = hit.line->origin();
  c.location = hit.line->location() + hit.range.location;
  c.length = hit.range.length;
  c.priority = priority;
  c.method = method;
  return c;
}

// The code with the most hits; of equally frequent codes, the one seen first.
const CurrencyHit& dominant(const std::vector<CurrencyHit>& hits) {
  std::vector<std::pair<const CurrencyHit*, std::size_t>> counts;
  for (const CurrencyHit& h : hits) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first->code == h.code; });
    if (it == counts.end()) {
      counts.emplace_back(&h, 1);
    } else {
      ++it->second;
    }
  }
  const auto* best = &counts.front();
  for (const auto& c : counts) {
    if (c.second > best->second) best = &c;
  }
  return *best->first;
}

// "$" alone, without "US$" or "USD": the dollar of whichever country the
// document comes from.
bool bareDollar(const std::string& raw) {
  return raw.find('$') != std::string::npos && raw.find("US$") == std::string::npos &&
         toUtf8(upperCase(toUtf16(raw))).find("USD") == std::string::npos;
}

// A recognised line naming the Turkish lira in words ("Yalnız: … Türk
// Lirası", the total spelt out), where recognition lost every amount's sign
// ("₺" read as "&"): the lira, as the words name it.
std::optional<Candidate> liraInWords(std::span<const Line> lines) {
  for (const Line& line : lines) {
    if (line.origin() != TextOrigin::ocr || line.sectionID().starts_with("header:")) continue;
    if (std::optional<RegexMatch> m = FieldDecider::liraWords().search(line.text())) {
      const CurrencyHit hit{"TRY", &line, m->range()};
      return fromHit(hit, "TRY", 2, ExtractionMethod::rules);
    }
  }
  return std::nullopt;
}

// The lira's sign that recognition read as a mark on a Turkish paper's
// amounts ("%241.040,35", "t120.520,35"), where RuleText::liraSignsRead
// blanked it: the first such place. `read` holds the lines before the
// blanking, one character for one. Every amount lost its sign, so this is
// the lira only where the witnesses find the account's country and nothing
// naming another currency.
std::optional<Candidate> liraSignMisread(std::span<const Line> lines, std::span<const Line> read) {
  if (lines.size() != read.size()) return std::nullopt;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::u16string& blanked = lines[row].text();
    const std::u16string& was = read[row].text();
    if (lines[row].origin() != TextOrigin::ocr || blanked.size() != was.size()) continue;
    for (std::size_t k = 0; k < was.size(); ++k) {
      if (blanked[k] != u' ' || was[k] == u' ' || RuleText::liraSignMarks().find(was[k]) == std::u16string_view::npos) {
        continue;
      }
      Candidate c = fromHit(CurrencyHit{"TRY", &lines[row], TextRange{k, 1}}, "TRY", 2, ExtractionMethod::rules);
      c.raw = toUtf8(std::u16string_view(was).substr(k, 1));
      return c;
    }
  }
  return std::nullopt;
}

// The lira's sign is one recognition does not know: it reads the look-alike
// it knows, "£" or "$" ("Total amount: £23,843.63" above "Yalnız … TL …
// Kr'tur.", seed 6313234). A scan's bare sign is the lira's where the paper
// names the lira, as a code or in words, and never the sign's currency but
// by that sign; every other amount shows the sign or the lira.
bool liraReadAsAnotherSign(const Candidate& base, const std::vector<CurrencyHit>& hits,
                           std::span<const Line> lines) {
  // "TL" as a word, or glued to the words of a sum spelt out ("…ÜçTL,…Kr").
  static const Regex liraCode(uR"((?<![\p{Lu}\d-])TL(?![\p{L}\d-]))");
  if (base.origin != TextOrigin::ocr || base.method == ExtractionMethod::template_ ||
      (base.normalized != "GBP" && base.normalized != "USD")) {
    return false;
  }
  const std::u16string raw = toUtf16(base.raw);
  // Letters name the currency ("US$", "GBP"): no misread sign.
  if (raw.find_first_of(u"£$") == std::u16string::npos ||
      std::any_of(raw.begin(), raw.end(), [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); })) {
    return false;
  }
  if (std::any_of(hits.begin(), hits.end(),
                  [&](const CurrencyHit& h) { return h.code != base.normalized && h.code != "TRY"; })) {
    return false;
  }
  const auto& named = FieldDecider::currencyWords();
  const auto signs = std::find_if(named.begin(), named.end(),
                                  [&](const FieldDecider::CurrencyWords& c) { return c.code == base.normalized; });
  bool lira = std::any_of(hits.begin(), hits.end(), [](const CurrencyHit& h) { return h.code == "TRY"; });
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    std::u16string words = line.text();
    std::erase_if(words, [](char16_t c) { return c == u'£' || c == u'$'; });
    if (signs != named.end() && signs->words.contains(words)) return false;
    lira = lira || liraCode.contains(line.text()) || FieldDecider::liraWords().contains(line.text());
  }
  return lira;
}

// A column's currency in its heading: the heading's word, then the code or
// sign alone, in brackets or after "in".
const Regex& columnHeading() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:amount|total|line\s+total|net|gross|price|unit\s+price|unit\s+cost|cost|value|sum|\p{L}*betrag|gesamt|gesamtpreis|g-preis|einzelpreis|e-preis|preis|\p{L}*summe|netto|brutto|tutar|toplam|fiyat|birim\s+fiyat|b\.\s*fiyat|bedel)\s*(?:\(\s*|\[\s*|in\s+)?(usd|eur|gbp|chf|try|tl|cad|aud|nzd|us\$|[$€£₺])\s*[)\]]?(?![\p{L}\d]))");
  return r;
}

// The currency a line's column headings name; none where they name two.
std::optional<FieldDecider::ColumnCurrency> headingCurrency(std::u16string_view text) {
  std::optional<FieldDecider::ColumnCurrency> found;
  for (const RegexMatch& m : columnHeading().findAll(text)) {
    const std::u16string_view token = m.view(text, 1);
    // Codes count in capitals only: no English word ("try") reads as one.
    if (upperCase(token) != token) continue;
    const auto& named = FieldDecider::currencyWords();
    auto it = std::find_if(named.begin(), named.end(),
                           [&](const FieldDecider::CurrencyWords& c) { return c.words.contains(token); });
    if (it == named.end() || it->code.empty()) return std::nullopt;
    if (found && found->code != it->code) return std::nullopt;
    if (!found) found = FieldDecider::ColumnCurrency{std::string(it->code), *m.groups[1]};
  }
  return found;
}

// The one currency the amounts' column headings name, where no amount names
// its own: none where two headings name two.
std::optional<Candidate> currencyOfColumns(std::span<const Line> lines) {
  std::optional<Candidate> first;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    const std::optional<FieldDecider::ColumnCurrency> column = FieldDecider::columnCurrency(line);
    if (!column) continue;
    if (first && first->normalized != column->code) return std::nullopt;
    if (!first) first = fromHit(CurrencyHit{column->code, &line, column->range}, column->code, 2, ExtractionMethod::rules);
  }
  return first;
}

// The total's own label naming its currency (labelCurrency): software
// that prints no sign beside the amounts names the money there.
std::optional<Candidate> currencyOfTotalsLabel(const FieldResult& total, std::span<const Line> lines) {
  if (!total.evidence) return std::nullopt;
  const Evidence& at = *total.evidence;
  for (const Line& line : lines) {
    if (line.sectionID() != at.section || at.location < line.location() ||
        at.location >= line.location() + line.text().size()) {
      continue;
    }
    const std::optional<FieldDecider::ColumnCurrency> named = FieldDecider::labelCurrency(line, at.location - line.location());
    if (!named) return std::nullopt;
    return fromHit(CurrencyHit{named->code, &line, named->range}, named->code, 2, ExtractionMethod::rules);
  }
  return std::nullopt;
}

}  // namespace

FieldDecider::DollarCountries FieldDecider::namedCountries(std::span<const Line> lines) {
  // Case-insensitive words and numbers; the postal forms are upper case.
  // The text is the lines joined with line feeds.
  static const Regex australia = makeRegex(
      uR"(,[ \t]*australia(?![\p{L}])|(?:^|\n)[ \t]*australia[ \t]*(?:\n|$)|(?<![\p{L}])a\.?b\.?n[\s:.]*\d{2}\s?\d{3}\s?\d{3}\s?\d{3}(?!\d)|(?<![\p{L}])bsb[\s:.]*\d{3}-?\d{3}(?!\d)|(?<![\p{L}])pty\.?\s+(?:ltd|limited)(?![\p{L}])|[\p{L}\d]\.au(?![\p{L}\d]))");
  // Four digits: an American ZIP code has five, so "WA 6382" is Perth's.
  static const Regex australianPost(uR"(\b(?:)" + std::u16string(RuleText::kAustralianStates) + uR"()\s+\d{4}\b)");
  static const Regex canada = makeRegex(
      uR"(,[ \t]*canada(?![\p{L}])|(?:^|\n)[ \t]*canada[ \t]*(?:\n|$)|(?<![\p{L}])(?:gst|hst)[^\n]{0,24}?\d{9}\s?rt\s?\d{4}(?!\d)|[\p{L}\d]\.ca(?![\p{L}\d]))");
  static const Regex canadianPost(
      uR"(\b(?:AB|BC|MB|NB|NL|NS|NT|NU|ON|PE|QC|SK|YT)\s+[A-Z]\d[A-Z]\s?\d[A-Z]\d\b)");
  static const Regex newZealand = makeRegex(
      uR"(,[ \t]*new\s+zealand(?![\p{L}])|(?:^|\n)[ \t]*new\s+zealand[ \t]*(?:\n|$)|(?<![\p{L}])(?:nzd|nzbn)(?![\p{L}])|nz\$|[\p{L}\d]\.nz(?![\p{L}\d]))");
  static const Regex unitedStates = makeRegex(uR"((?<![\p{L}])(?:usa|u\.s\.a|united\s+states)(?![\p{L}])|us\$|\busd\b)");
  static const Regex americanPost(uR"(\bUS\b|\b(?:)" + std::u16string(RuleText::kAmericanStates) +
                                  uR"()\s+\d{5}(?:-\d{4})?\b)");
  const std::u16string text = RuleText::outsideCustomerBlocks(lines);
  return DollarCountries{australia.contains(text) || australianPost.contains(text),
                         canada.contains(text) || canadianPost.contains(text), newZealand.contains(text),
                         unitedStates.contains(text) || americanPost.contains(text)};
}

const std::vector<FieldDecider::CurrencyWords>& FieldDecider::currencyWords() {
  static const std::vector<CurrencyWords> named = [] {
    std::vector<CurrencyWords> all;
    all.push_back({"USD", makeRegex(uR"(\$|(?<![\p{L}])(?:usd|dollars?|dolar)(?![\p{L}]))")});
    all.push_back({"EUR", makeRegex(uR"(€|(?<![\p{L}])(?:eur|euros?|avro)(?![\p{L}]))")});
    all.push_back({"GBP", makeRegex(uR"(£|(?<![\p{L}])(?:gbp|pounds?|sterling|sterlin)(?![\p{L}]))")});
    all.push_back({"CHF", makeRegex(uR"((?<![\p{L}])(?:chf|fr\.|sfr|franken|francs?|frank)(?![\p{L}]))")});
    all.push_back({"TRY", makeRegex(uR"(₺|(?<![\p{L}])(?:try|tl|lira|lirası)(?![\p{L}]))")});
    // "Cad." is a Turkish address's street (Caddesi), no dollar. The other
    // dollars' signs hold a "$", which names the US dollar's as well.
    all.push_back({"CAD", makeRegex(uR"((?<![\p{L}])cad(?!\.)(?![\p{L}]))")});
    all.push_back({"AUD", makeRegex(uR"((?<![\p{L}])aud(?![\p{L}]))")});
    all.push_back({"NZD", makeRegex(uR"((?<![\p{L}])nzd(?![\p{L}]))")});
    // "Kr" after the lira's words ("Yalnız: … TL SeksenYedi Kr") is its
    // kuruş, no krona.
    all.push_back({"", makeRegex(
        uR"(¥|₹|zł|(?<![\p{L}])(?:pln|sek|nok|dkk|czk|huf|jpy|cny|inr|rub|(?<!(?:tl|lira|lirası)\s{1,3}\p{L}{1,40}\s{1,3})kr)(?![\p{L}]))")});
    return all;
  }();
  return named;
}

bool FieldDecider::namesAnotherCurrency(std::u16string_view text, std::string_view own) {
  return std::any_of(currencyWords().begin(), currencyWords().end(),
                     [&](const CurrencyWords& c) { return c.code != own && c.words.contains(text); });
}

std::optional<FieldDecider::ColumnCurrency> FieldDecider::columnCurrency(const Line& line) {
  const std::u16string& text = line.text();
  const auto amounts = AmountParser::findAll(text);
  if (std::any_of(amounts.begin(), amounts.end(), [](const AmountParser::Match& m) { return m.looksMonetary; })) {
    return std::nullopt;
  }
  return headingCurrency(text);
}

std::optional<FieldDecider::ColumnCurrency> FieldDecider::labelCurrency(const Line& line, std::size_t amountAt) {
  return headingCurrency(std::u16string_view(line.text()).substr(0, std::min(amountAt, line.text().size())));
}

const Regex& FieldDecider::liraWords() {
  static const Regex r = makeRegex(uR"((?<![\p{L}])t[üu]rk\s+l[iı]ras[ıi](?![\p{L}]))");
  return r;
}

FieldResult FieldDecider::decideCurrency(std::span<const Candidate> labelCandidates,
                                         const std::optional<FieldResult>& total,
                                         const std::optional<Candidate>& totalCandidate,
                                         const std::optional<std::string>& templateCurrency,
                                         std::span<const Line> lines) const {
  const std::vector<CurrencyHit> hits = currencyHits(lines);
  std::set<std::string> documentCurrencies;
  for (const CurrencyHit& h : hits) documentCurrencies.insert(h.code);
  std::set<ReviewReason> extra;

  std::optional<Candidate> base;
  if (!labelCandidates.empty()) {
    base = inDocumentOrder(labelCandidates).front();
  } else if (totalCandidate && totalCandidate->currencyInToken) {
    base = *totalCandidate;
    base->field = FieldKey::currency;
    base->normalized = *totalCandidate->currencyInToken;
    base->detached = false;
    base->flags.clear();
    base->currencyInToken.reset();
  } else if (total && total->value) {
    auto templated = templateCurrency ? std::find_if(hits.begin(), hits.end(),
                                                     [&](const CurrencyHit& h) { return h.code == *templateCurrency; })
                                      : hits.end();
    if (templated != hits.end()) {
      base = fromHit(*templated, *templateCurrency, 10, ExtractionMethod::template_);
    } else if (!hits.empty()) {
      const CurrencyHit& hit = dominant(hits);
      // The total printed again with its currency (a card slip's "TUTAR
      // 316,90 TL" below a bare "Toplam *316,90") names the total's as its
      // own token would; the witnesses still weigh it.
      const std::optional<Decimal> totalValue = Decimal::parse(*total->value);
      const bool totalAgain = hit.value && totalValue && *hit.value == *totalValue;
      base = fromHit(hit, hit.code, totalAgain ? 2 : 1, ExtractionMethod::rules);
      if (!totalAgain) extra.insert(ReviewReason::contextMismatch);
    } else {
      base = currencyOfTotalsLabel(*total, lines);
      if (!base) base = currencyOfColumns(lines);
      if (!base) base = liraInWords(lines);
      if (!base && document_) base = liraSignMisread(lines, RuleText::amountsRejoined(velbro::lines(document_->text().sections)));
    }
  }
  if (!base) return FieldResult::missing(FieldKey::currency);

  std::optional<std::string> signRead;
  if (liraReadAsAnotherSign(*base, hits, lines)) {
    signRead = base->normalized;
    base->normalized = "TRY";
    extra.insert(ReviewReason::conflictingCandidates);
  }

  // A bare "$" on a document that plainly names Australia, Canada or New Zealand, and no
  // other dollar country, is that country's dollar; with two of them named,
  // or none at all, it is left for review.
  std::set<std::string> otherDollars;
  if (base->normalized == "USD" && !templateCurrency && base->method != ExtractionMethod::template_ &&
      bareDollar(base->raw)) {
    const DollarCountries named = namedCountries(lines);
    if (named.australia) otherDollars.insert("AUD");
    if (named.canada) otherDollars.insert("CAD");
    if (named.newZealand) otherDollars.insert("NZD");
    if (otherDollars.size() == 1 && !named.unitedStates) {
      base->normalized = *otherDollars.begin();
      otherDollars.clear();
    } else if (!otherDollars.empty()) {
      extra.insert(ReviewReason::conflictingCandidates);
    } else if (!named.unitedStates) {
      // Many countries write their dollar "$": with none of them named the
      // sign alone does not say which.
      extra.insert(ReviewReason::contextMismatch);
    }
  }

  const bool several = documentCurrencies.size() >= 2;
  if (several) extra.insert(ReviewReason::conflictingCandidates);
  // Added to the doubts the label's reading carries, never in their place.
  base->flags.insert(extra.begin(), extra.end());
  FieldResult result = decide(FieldKey::currency, std::span<const Candidate>(&*base, 1));
  if (several) {
    documentCurrencies.erase(base->normalized);
    result.alternatives.assign(documentCurrencies.begin(), documentCurrencies.end());
  }
  if (signRead && std::find(result.alternatives.begin(), result.alternatives.end(), *signRead) ==
                      result.alternatives.end()) {
    result.alternatives.push_back(*signRead);
    std::sort(result.alternatives.begin(), result.alternatives.end());
  }
  if (!otherDollars.empty()) {
    otherDollars.insert(result.alternatives.begin(), result.alternatives.end());
    result.alternatives.assign(otherDollars.begin(), otherDollars.end());
  }
  return result;
}

}  // namespace velbro
