#include "ExtractionEngine/Reading/UnlabelledValues.h"

#include "ExtractionEngine/Reading/CustomerNumbers.h"
#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Identifiers.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace velbro::UnlabelledValues {
namespace {

// The fallback looks for the issue date this far into the body.
constexpr std::size_t kFallbackLines = 8;

// The only date near the top of the body, when there is exactly one.
std::optional<Candidate> issueDateFallback(std::span<const Line> lines, DateOrder order) {
  auto body = std::find_if(lines.begin(), lines.end(),
                           [](const Line& l) { return !l.sectionID().starts_with("header:"); });
  if (body == lines.end()) return std::nullopt;
  std::vector<std::pair<const Line*, DateParser::Match>> dates;
  std::size_t taken = 0;
  for (auto it = body; it != lines.end() && taken < kFallbackLines; ++it) {
    if (it->sectionID() != body->sectionID() || RuleText::isBlank(it->text())) continue;
    ++taken;
    for (auto& d : DateParser::findAll(it->text(), order)) dates.emplace_back(&*it, std::move(d));
  }
  if (dates.empty()) return std::nullopt;
  const std::string iso = dates.front().second.date.iso();
  if (std::any_of(dates.begin(), dates.end(), [&](const auto& d) { return d.second.date.iso() != iso; })) {
    return std::nullopt;
  }
  const auto& [line, first] = dates.front();
  Candidate c = RuleText::candidateAt(FieldKey::issueDate, *line, first.range, toUtf8(first.text), iso, 0);
  c.flags.insert(ReviewReason::contextMismatch);
  if (first.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
  return c;
}

void addUnlabelledIBANs(std::span<const Line> lines, const CustomerNumbers& customer,
                        std::vector<Candidate>& ibans) {
  for (const Line& line : lines) {
    for (const auto& m : IBANValidator::findAll(line.text())) {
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
  if (!fields.contains(FieldKey::issueDate) || candidates.contains(FieldKey::issueDate)) return;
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
