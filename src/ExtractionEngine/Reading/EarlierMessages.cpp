#include "ExtractionEngine/Reading/EarlierMessages.h"

#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Regex.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace velbro::EarlierMessages {
namespace {

// A reply's subject: "RE:", "AW:", "Antw:", "SV:", "YNT:".
const Regex& replySubject() {
  static const Regex r(uR"(^\s*(?:re|aw|antw|sv|ynt|yan[ıi]t)\s*:)", Regex::kCaseInsensitive);
  return r;
}

// What a mail client prints between dashes over an earlier message.
constexpr std::u16string_view kEarlierMessage =
    uR"(original\s*message|ursprüngliche\s*nachricht|original[\s-]*nachricht|özgün\s*ileti)";

// The header a mail client writes above the message it quotes in a reply,
// the date before or after the writer ("Am 23.12.2024 schrieb ...:",
// "Katrin Vogt <...> schrieb am 23.12.2024 11:53:", "... tarihinde ...
// şunu yazdı:").
const Regex& replyHeader() {
  static const Regex r = makeRegex(uR"(^\s*(?:-{2,}\s*(?:)" + std::u16string(kEarlierMessage) +
                                   uR"()\s*-{2,}|on\s.+\swrote\s*:|am\s.+\sschrieb\s.*:|.+\sschrieb\s+am\s.+:|)"
                                   uR"(.+\starihinde\s.*yazdı\s*:)\s*$)");
  return r;
}

// The banner a mail client writes above the message it forwards.
const Regex& forwardBanner() {
  static const Regex r = makeRegex(
      uR"(^\s*(?:-{2,}\s*(?:forwarded\s*message|weitergeleitete\s*nachricht|iletilen\s*ileti|)" +
      std::u16string(kEarlierMessage) +
      uR"()\s*-{2,}|begin\s*forwarded\s*message\s*:|anfang\s*der\s*weitergeleiteten\s*nachricht\s*:))");
  return r;
}

// Without a banner, the forwarded message's own header block: its sender,
// then its date, subject or addressee.
const Regex& senderHeader() {
  static const Regex r = makeRegex(uR"(^\s*(?:from|von|gönderen)\s*:.*\S)");
  return r;
}

const Regex& otherHeader() {
  static const Regex r =
      makeRegex(uR"(^\s*(?:sent|date|gesendet|datum|tarih|subject|betreff|konu|to|an|kime)\s*:)");
  return r;
}

bool opensQuote(std::u16string_view text) {
  const std::size_t at = text.find_first_not_of(u" \t");
  return at != std::u16string_view::npos && text[at] == u'>';
}

}  // namespace

std::vector<bool> quoted(std::span<const Line> lines) {
  std::vector<bool> out(lines.size());
  const bool reply = std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.sectionID() == "header:subject" && replySubject().contains(l.text());
  });
  std::string_view below;  // the section whose rest lies under a reply's header
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (!line.sectionID().starts_with("body:")) continue;
    if (!below.empty() && line.sectionID() == below) {
      out[i] = true;
      continue;
    }
    const std::u16string_view text = line.text();
    if (opensQuote(text)) {
      out[i] = true;
    } else if (replyHeader().contains(text)) {
      out[i] = true;
      // "Am ... schrieb ...:" over ">" lines marks only itself; in a reply
      // everything below the header is the earlier thread.
      if (reply) below = line.sectionID();
    }
  }
  return out;
}

std::vector<bool> forwarderNote(std::span<const Line> lines) {
  std::vector<bool> out(lines.size());
  const bool forwarded = std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.sectionID() == "header:subject" && Vocabulary::forwardedSubject().contains(l.text());
  });
  if (!forwarded) return out;
  std::map<std::string_view, std::size_t> opened;  // each body's first line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view section = lines[i].sectionID();
    if (!section.starts_with("body:")) continue;
    const auto first = opened.emplace(section, i).first;
    if (first->second == lines.size()) continue;  // past its forwarded header
    constexpr std::size_t kHeaderLines = 3;
    bool header = forwardBanner().contains(lines[i].text());
    if (!header && senderHeader().contains(lines[i].text())) {
      for (std::size_t k = i + 1; k < lines.size() && k <= i + kHeaderLines && lines[k].sectionID() == section; ++k) {
        header = header || otherHeader().contains(lines[k].text());
      }
    }
    if (header) {
      for (std::size_t k = first->second; k < i; ++k) out[k] = true;
      first->second = lines.size();
    }
  }
  return out;
}

namespace {
// The lines with those marked left blank, each in its place.
std::vector<Line> blanked(std::span<const Line> lines, const std::vector<bool>& blank) {
  std::vector<Line> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    out.emplace_back(l.sectionID(), l.page(), l.origin(), blank[i] ? std::u16string() : l.text(), l.location(),
                     l.indexInSection());
  }
  return out;
}
}  // namespace

std::vector<bool> notTheSenders(std::span<const Line> lines) {
  std::vector<bool> out = quoted(lines);
  const std::vector<bool> note = forwarderNote(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) out[i] = out[i] || note[i];
  return out;
}

std::vector<Line> drop(std::span<const Line> lines, CandidateTable& candidates) {
  const std::vector<bool> earlier = notTheSenders(lines);
  if (std::none_of(earlier.begin(), earlier.end(), [](bool b) { return b; })) return {};
  // Each section's lines by their start, to find a candidate's line.
  std::map<std::string_view, std::vector<std::size_t>> bySection;
  for (std::size_t i = 0; i < lines.size(); ++i) bySection[lines[i].sectionID()].push_back(i);
  auto isQuoted = [&](const Candidate& c) {
    auto s = bySection.find(c.sectionID);
    if (s == bySection.end()) return false;
    auto after = std::upper_bound(s->second.begin(), s->second.end(), c.location,
                                  [&](std::size_t location, std::size_t i) { return location < lines[i].location(); });
    return after != s->second.begin() && earlier[*std::prev(after)];
  };
  auto ownReading = [&](FieldKey field) {
    auto it = candidates.find(field);
    return it != candidates.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) { return !isQuoted(c); });
  };
  if (!ownReading(FieldKey::documentNumber) && !ownReading(FieldKey::totalAmount)) return {};
  for (auto& [field, list] : candidates) std::erase_if(list, isQuoted);
  std::erase_if(candidates, [](const auto& entry) { return entry.second.empty(); });
  return blanked(lines, earlier);
}

std::string_view attachedPaper(std::string_view section) {
  if (!section.starts_with("attachment:")) return {};
  const std::size_t at = section.rfind("#page:");
  return at == std::string_view::npos ? std::string_view() : section.substr(0, at);
}

std::vector<Line> dropLaterAttachments(std::span<const Line> lines, CandidateTable& candidates) {
  std::string_view first;
  bool later = false;
  for (const Line& l : lines) {
    const std::string_view paper = attachedPaper(l.sectionID());
    if (paper.empty()) continue;
    if (first.empty()) first = paper;
    later = later || paper != first;
  }
  if (!later) return {};
  auto inFirst = [&](const Candidate& c) { return attachedPaper(c.sectionID) == first; };
  auto inLater = [&](const Candidate& c) {
    const std::string_view paper = attachedPaper(c.sectionID);
    return !paper.empty() && paper != first;
  };
  // Its total is enough: its number may go unread (under a bare "Number:"),
  // and then the passed-on invoice's number and name were taken with the
  // first's net (seed 6906321).
  auto total = candidates.find(FieldKey::totalAmount);
  if (total == candidates.end() || std::none_of(total->second.begin(), total->second.end(), inFirst)) return {};
  for (auto& [field, list] : candidates) std::erase_if(list, inLater);
  std::erase_if(candidates, [](const auto& entry) { return entry.second.empty(); });
  std::vector<bool> laterPaper(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view paper = attachedPaper(lines[i].sectionID());
    laterPaper[i] = !paper.empty() && paper != first;
  }
  return blanked(lines, laterPaper);
}

}  // namespace velbro::EarlierMessages
