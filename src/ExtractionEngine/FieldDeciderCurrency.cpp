// FieldDecider::decideCurrency: the currency is rarely labelled, so it falls
// back on the total's token and on the currencies the amounts show.
#include "ExtractionEngine/FieldDecider.h"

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
};

std::vector<CurrencyHit> currencyHits(std::span<const Line> lines) {
  std::vector<CurrencyHit> hits;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    for (auto& m : AmountParser::findAll(line.text())) {
      if (!m.looksMonetary || !m.amount.currency) continue;
      hits.push_back(CurrencyHit{std::move(*m.amount.currency), &line, m.range});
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

}  // namespace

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
      base = fromHit(hit, hit.code, 1, ExtractionMethod::rules);
      extra.insert(ReviewReason::contextMismatch);
    }
  }
  if (!base) return FieldResult::missing(FieldKey::currency);

  const bool several = documentCurrencies.size() >= 2;
  if (several) extra.insert(ReviewReason::conflictingCandidates);
  base->flags = extra;
  FieldResult result = decide(FieldKey::currency, std::span<const Candidate>(&*base, 1));
  if (several) {
    documentCurrencies.erase(base->normalized);
    result.alternatives.assign(documentCurrencies.begin(), documentCurrencies.end());
  }
  return result;
}

}  // namespace velbro
