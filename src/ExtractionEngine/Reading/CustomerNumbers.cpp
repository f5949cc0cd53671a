#include "ExtractionEngine/Reading/CustomerNumbers.h"

#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Identifiers.h"

#include <algorithm>
#include <iterator>

namespace velbro {
namespace {

// The lines that hold a customer heading in any column, and the lines with
// text right below one in the same section (a blank line ends them): a tax
// ID there is the customer's, not the vendor's.
std::vector<bool> customerRows(std::span<const Line> lines) {
  std::vector<bool> rows(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!RuleText::customerHeading(lines[i].text(), false)) continue;
    rows[i] = true;
    for (std::size_t j = i + 1; j <= i + RuleText::kCustomerBlockLines && j < lines.size(); ++j) {
      if (lines[j].sectionID() != lines[i].sectionID() || RuleText::isBlank(lines[j].text())) break;
      rows[j] = true;
    }
  }
  return rows;
}

// The text between a note's words and the account after them keeps both in
// one column when no column gap parts them, or when the gap follows a label
// ("Lastschrift von:     DE…", "Ihre IBAN     DE…").
bool accountFollowsNote(std::u16string_view between) {
  const std::size_t gap = between.find(u"  ");
  if (gap == std::u16string_view::npos) return true;
  const std::u16string_view label = RuleText::trimHorizontal(between.substr(0, gap));
  std::u16string rest;
  for (char16_t c : between.substr(gap)) {
    if (!RuleText::isHorizontalSpace(c) && c != u':') rest.push_back(c);
  }
  return (label.empty() || label.ends_with(u':')) && (rest.empty() || upperCase(rest) == u"IBAN");
}

}  // namespace

bool RuleExtractor::Account::holds(const Candidate& c) const {
  const std::size_t begin = line->location() + range.location;
  return c.sectionID == line->sectionID() && c.location >= begin && c.location < begin + range.length;
}

// An IBAN on a direct-debit note is the account the money is taken from.
// The note's words name the first IBAN after them on the line or, with none
// after, the last one before them in the same column ("IBAN … numaralı
// hesabınızdan", "… wird abgebucht"); a note that ends with a colon, or with
// its words, and holds no IBAN names the first one on the line below when
// that line opens with it.
std::vector<RuleExtractor::Account> RuleExtractor::customerAccounts(std::span<const Line> lines) {
  std::vector<Account> customer;
  const Regex& note = Vocabulary::customerAccountLine();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // The note's words are sought only where they could name an account.
    const std::u16string_view trimmed = RuleText::trimHorizontal(line.text());
    const bool endsWithColon = trimmed.ends_with(u':');
    const std::vector<IBANValidator::Match> accounts = RuleText::ibans(line);
    if (accounts.empty() && !endsWithColon && !note.contains(trimmed.substr(trimmed.size() - std::min<std::size_t>(trimmed.size(), 20)))) {
      continue;
    }
    if (!note.contains(line.text())) continue;
    if (accounts.empty()) {
      // The note goes on below: "... von Ihrem Konto" over "IBAN DE49 ... ein."
      const Line* below = LineParts::nextNonEmpty(lines, i, line);
      if (!below) continue;
      const std::vector<IBANValidator::Match> next = RuleText::ibans(*below);
      const std::u16string_view lead = RuleText::trimHorizontal(below->text());
      if (!next.empty() && (endsWithColon || next.front().range.location == 0 ||
                            lead.starts_with(u"IBAN") || lead.starts_with(u"iban"))) {
        customer.push_back(Account{below, next.front().range});
      }
      continue;
    }
    const std::u16string_view text = line.text();
    note.forEach(text, [&](const RegexMatch& m) {
      const TextRange words = m.range();
      auto after = std::find_if(accounts.begin(), accounts.end(),
                                [&](const IBANValidator::Match& a) { return a.range.location >= words.end(); });
      if (after != accounts.end() &&
          accountFollowsNote(text.substr(words.end(), after->range.location - words.end()))) {
        customer.push_back(Account{&line, after->range});
      } else if (after != accounts.begin()) {
        const TextRange before = std::prev(after)->range;
        if (before.end() <= words.location &&
            text.substr(before.end(), words.location - before.end()).find(u"  ") == std::u16string_view::npos) {
          customer.push_back(Account{&line, before});
        }
      }
      return true;
    });
  }
  return customer;
}

CustomerNumbers::CustomerNumbers(std::span<const Line> lines, const std::set<FieldKey>& fields) {
  // A self-billed paper is addressed to the vendor: the numbers under its
  // reader's words ("Ihre USt-IdNr.", "to your account:") are the vendor's.
  const bool selfBilled = SelfBilling::selfBilled(lines);
  if (fields.contains(FieldKey::taxID)) {
    customerRows_ = selfBilled ? std::vector<bool>(lines.size()) : customerRows(lines);
  }
  if (fields.contains(FieldKey::iban) && !selfBilled) debited_ = RuleExtractor::customerAccounts(lines);
}

bool CustomerNumbers::vet(Candidate& c, std::size_t row) const {
  // A tax ID read from the customer's block may be the customer's.
  if (c.field == FieldKey::taxID && customerRows_[row]) c.flags.insert(ReviewReason::contextMismatch);
  return c.field != FieldKey::iban || !debited(c);
}

bool CustomerNumbers::debited(const Candidate& c) const {
  // The customer's account is never the vendor's, whatever other accounts the page prints.
  return std::any_of(debited_.begin(), debited_.end(), [&](const RuleExtractor::Account& a) { return a.holds(c); });
}

}  // namespace velbro
