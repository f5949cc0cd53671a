#include "app/model/LibraryViews.h"

#include "ExtractionEngine/DuplicateDetector.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace velbro::LibraryViews {
namespace {

std::optional<std::string> hashOf(const LibraryEntry& entry) {
  return entry.result ? entry.result->contentHash : std::nullopt;
}

std::size_t hashKey(const std::string& contentHash) { return std::hash<std::string>{}(contentHash) | 1; }

// Derived::hashes' value for the entry.
std::size_t hashKeyOf(const LibraryEntry& entry) {
  return entry.result && entry.result->contentHash ? hashKey(*entry.result->contentHash) : 0;
}

DuplicateDetector::Item itemOf(const LibraryEntry& e) { return {e.id(), hashOf(e), e.document.addedAt}; }

std::vector<DuplicateDetector::Item> items(std::span<const LibraryEntry> entries) {
  std::vector<DuplicateDetector::Item> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(itemOf(e));
  return out;
}

bool isOpen(const LibraryEntry& entry, const CompactField& field) {
  return field.requiresAttention() && !entry.corrections.contains(field.field);
}

// Every entry of a group with later copies is a duplicate; the first copy
// is the one the later copies point at. Grouping through the detector
// keeps its rule on hashes that prove nothing.
IDSet duplicatesGiven(std::span<const DuplicateDetector::Item> items, const IDSet& later) {
  IDSet out = later;
  if (later.empty()) return out;
  std::unordered_set<std::string> hashes;
  for (const auto& item : items) {
    if (later.contains(item.id)) hashes.insert(*item.contentHash);
  }
  for (const auto& item : items) {
    if (item.contentHash && hashes.contains(*item.contentHash)) out.insert(item.id);
  }
  return out;
}

}  // namespace

IDSet duplicateIDs(std::span<const LibraryEntry> entries) {
  const auto all = items(entries);
  return duplicatesGiven(all, DuplicateDetector::laterCopies(all));
}

IDSet laterCopyIDs(std::span<const LibraryEntry> entries) {
  const auto all = items(entries);
  return DuplicateDetector::laterCopies(all);
}

bool hasRecord(const LibraryEntry& entry) { return entry.result && !entry.result->processingError; }

int reviewCount(const LibraryEntry& entry) {
  if (!entry.result) return 0;
  return static_cast<int>(std::count_if(entry.result->fields.begin(), entry.result->fields.end(),
                                         [&](const CompactField& f) { return isOpen(entry, f); }));
}

std::optional<FieldKey> openField(const LibraryEntry& entry) {
  if (!entry.result) return std::nullopt;
  for (const auto& f : entry.result->fields) {
    if (isOpen(entry, f)) return f.field;
  }
  return std::nullopt;
}

namespace {

// The flags are the kinds the library's counts read apart, less the record.
using Kind = VelbroStore::LibraryCounts::Kind;
static_assert(+Derived::queued == +Kind::toReview && +Derived::verified == +Kind::verified &&
              +Derived::duplicate == +Kind::duplicate);

std::uint8_t flagsOf(const LibraryEntry& e, const Derived& derived) {
  if (!e.result) return 0;
  return VelbroStore::LibraryCounts::kindOf(true, reviewCount(e) > 0, e.result->processingError.has_value(),
                                            derived.laterCopies.contains(e.id()),
                                            e.result->contentHash && derived.duplicates.contains(e.id())) &
         ~VelbroStore::LibraryCounts::record;
}

// What counts() counts the entry as, with its flags.
std::uint8_t countedKind(const LibraryEntry& e, std::uint8_t flags) {
  return flags | (hasRecord(e) ? VelbroStore::LibraryCounts::record : 0);
}

// Moves one entry of `source` into (by +1) or out of (by -1) the count of
// `kind`; a source left with no entry goes, as counts() would not hold it.
void tally(VelbroStore::LibraryCounts& counts, const std::string& source, std::uint8_t kind, int by) {
  auto& byKind = counts.bySource[source];
  byKind[kind] += by;
  if (std::all_of(byKind.begin(), byKind.end(), [](std::int64_t n) { return n == 0; })) counts.bySource.erase(source);
}

}  // namespace

Derived derive(std::span<const LibraryEntry> entries) {
  Derived derived;
  const auto all = items(entries);
  derived.laterCopies = DuplicateDetector::laterCopies(all);
  derived.duplicates = duplicatesGiven(all, derived.laterCopies);
  derived.position.reserve(entries.size());
  derived.flags.resize(entries.size());
  derived.hashes.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LibraryEntry& e = entries[i];
    derived.hashes[i] = hashKeyOf(e);
    derived.position.emplace(e.id(), i);
    derived.flags[i] = flagsOf(e, derived);
    if (derived.flags[i] & Derived::queued) derived.queue.push_back(i);
  }
  return derived;
}

namespace {

// Groups the copies of the given hashes again: their members leave both
// sets, then each group's later copies and duplicates come back. The
// members' positions join `touched`.
void regroupCopies(std::span<const LibraryEntry> entries, Derived& derived,
                   const std::unordered_set<std::string>& hashes, std::vector<std::size_t>& touched) {
  if (hashes.empty()) return;
  // The members by the hashes' hashes first: one pass over them, not over
  // every entry.
  std::unordered_set<std::size_t> keys;
  for (const std::string& hash : hashes) keys.insert(hashKey(hash));
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!derived.hashes[i] || !keys.contains(derived.hashes[i])) continue;
    const LibraryEntry& e = entries[i];
    if (!e.result || !e.result->contentHash || !hashes.contains(*e.result->contentHash)) continue;
    members.push_back(i);
    derived.laterCopies.erase(e.id());
    derived.duplicates.erase(e.id());
  }
  std::vector<DuplicateDetector::Item> group;
  group.reserve(members.size());
  for (std::size_t i : members) group.push_back(itemOf(entries[i]));
  const IDSet later = DuplicateDetector::laterCopies(group);
  derived.laterCopies.insert(later.begin(), later.end());
  const IDSet copies = duplicatesGiven(group, later);
  derived.duplicates.insert(copies.begin(), copies.end());
  touched.insert(touched.end(), members.begin(), members.end());
}

}  // namespace

void replace(std::span<LibraryEntry> entries, Derived& derived,
             std::vector<std::pair<std::size_t, LibraryEntry>> fresh, VelbroStore::LibraryCounts* counts) {
  // An entry changes its group of copies only with its content hash or its
  // added time; then both groups, before and after, are grouped again.
  std::unordered_set<std::string> regroup;
  std::vector<std::size_t> touched, moved;
  touched.reserve(fresh.size());
  // The replaced entries leave the counts as they were counted; below,
  // copies grouped again leave them too, then each comes back as it is now.
  std::vector<std::size_t> replaced;
  if (counts) {
    for (const auto& [at, entry] : fresh) replaced.push_back(at);
    std::sort(replaced.begin(), replaced.end());
    replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    for (std::size_t at : replaced) tally(*counts, entries[at].document.source, countedKind(entries[at], derived.flags[at]), -1);
  }
  for (auto& [at, entry] : fresh) {
    LibraryEntry& old = entries[at];
    const auto before = hashOf(old), after = hashOf(entry);
    if (before != after || old.document.addedAt != entry.document.addedAt) {
      if (before) regroup.insert(*before);
      if (after) regroup.insert(*after);
      moved.push_back(at);
    }
    // The position keys view the entries' ids: the key leaves while the
    // entry it views still lives.
    if (auto key = derived.position.find(old.id()); key != derived.position.end() && key->second == at) {
      derived.position.erase(key);
    }
    old = std::move(entry);
    derived.hashes[at] = hashKeyOf(old);
    touched.push_back(at);
  }
  for (std::size_t at : touched) {
    auto [key, added] = derived.position.emplace(entries[at].id(), at);
    if (!added && at < key->second) {
      derived.position.erase(key);
      derived.position.emplace(entries[at].id(), at);
    }
  }
  if (!regroup.empty()) {
    for (std::size_t at : moved) {
      derived.laterCopies.erase(entries[at].id());
      derived.duplicates.erase(entries[at].id());
    }
    regroupCopies(entries, derived, regroup, touched);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (std::size_t at : touched) {
    const std::uint8_t flags = flagsOf(entries[at], derived);
    if (counts) {
      const std::string& source = entries[at].document.source;
      if (!std::binary_search(replaced.begin(), replaced.end(), at)) {
        tally(*counts, source, countedKind(entries[at], derived.flags[at]), -1);
      }
      tally(*counts, source, countedKind(entries[at], flags), +1);
    }
    const bool queued = flags & Derived::queued;
    if (queued != bool(derived.flags[at] & Derived::queued)) {
      const auto place = std::lower_bound(derived.queue.begin(), derived.queue.end(), at);
      if (queued) {
        derived.queue.insert(place, at);
      } else {
        derived.queue.erase(place);
      }
    }
    derived.flags[at] = flags;
  }
}

Ids positionsOf(std::shared_ptr<const std::vector<std::string>> ids) {
  Ids made{std::move(ids), {}};
  made.position.reserve(made.ids->size());
  for (std::size_t i = 0; i < made.ids->size(); ++i) made.position.emplace((*made.ids)[i], i);
  return made;
}

VelbroStore::LibraryCounts counts(std::span<const LibraryEntry> entries, const Derived& derived) {
  std::unordered_map<std::string_view, std::array<std::int64_t, 16>> bySource;
  for (std::size_t i = 0; i < entries.size(); ++i) ++bySource[entries[i].document.source][countedKind(entries[i], derived.flags[i])];
  VelbroStore::LibraryCounts out;
  for (const auto& [source, byKind] : bySource) out.bySource.emplace(std::string(source), byKind);
  return out;
}

void rearrange(std::span<const LibraryEntry> entries, Derived& derived,
               std::span<const std::optional<std::size_t>> origins, std::span<const Left> left,
               std::optional<Ids> ids) {
  // What came or left regroups its copies; an entry that stayed keeps its
  // flags unless its group is grouped again.
  std::unordered_set<std::string> regroup;
  for (const Left& gone : left) {
    derived.laterCopies.erase(gone.id);
    derived.duplicates.erase(gone.id);
    if (gone.contentHash) regroup.insert(*gone.contentHash);
  }
  std::vector<std::uint8_t> flags(entries.size());
  std::vector<std::size_t> hashKeys(entries.size());
  std::vector<std::size_t> touched;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (origins[i]) {
      flags[i] = derived.flags[*origins[i]];
      hashKeys[i] = derived.hashes[*origins[i]];
      continue;
    }
    const LibraryEntry& e = entries[i];
    hashKeys[i] = hashKeyOf(e);
    derived.laterCopies.erase(e.id());
    derived.duplicates.erase(e.id());
    if (const auto hash = hashOf(e)) regroup.insert(*hash);
    touched.push_back(i);
  }
  derived.flags = std::move(flags);
  derived.hashes = std::move(hashKeys);
  regroupCopies(entries, derived, regroup, touched);
  for (std::size_t at : touched) derived.flags[at] = flagsOf(entries[at], derived);
  derived.queue.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (derived.flags[i] & Derived::queued) derived.queue.push_back(i);
  }
  if (ids) {
    derived.position = std::move(ids->position);
    derived.positionKeys = std::move(ids->ids);
    return;
  }
  derived.position.clear();
  derived.positionKeys.reset();
  derived.position.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) derived.position.emplace(entries[i].id(), i);
}

std::vector<LibraryEntry> needsReviewEntries(std::span<const LibraryEntry> entries) {
  const Derived derived = derive(entries);
  std::vector<LibraryEntry> out;
  out.reserve(derived.queue.size());
  for (std::size_t i : derived.queue) out.push_back(entries[i]);
  return out;
}

std::optional<std::size_t> nextReview(std::span<const LibraryEntry> entries, const Derived& derived,
                                      const std::optional<std::string>& currentID) {
  // The queue without the current entry; after it in library order, else
  // wrapping to the queue's start.
  auto candidate = [&](std::size_t i) { return !currentID || entries[i].id() != *currentID; };
  const auto first = std::find_if(derived.queue.begin(), derived.queue.end(), candidate);
  if (first == derived.queue.end()) return std::nullopt;
  if (!currentID) return *first;
  const auto current = derived.position.find(*currentID);
  if (current == derived.position.end()) return *first;
  const auto after = std::find_if(std::upper_bound(derived.queue.begin(), derived.queue.end(), current->second),
                                  derived.queue.end(), candidate);
  return after == derived.queue.end() ? *first : *after;
}

std::optional<LibraryEntry> nextReview(std::span<const LibraryEntry> entries,
                                       const std::optional<std::string>& currentID) {
  const auto next = nextReview(entries, derive(entries), currentID);
  if (!next) return std::nullopt;
  return entries[*next];
}

bool isProcessing(const LibraryEntry& entry, const std::set<std::string>& processing, std::int64_t pendingJobs) {
  if (processing.contains(entry.document.path)) return true;
  return !entry.result && pendingJobs > 0;
}

std::vector<const LibraryEntry*> visibleEntryPointers(std::span<const LibraryEntry> entries, const Derived& derived,
                                                     std::span<const std::u16string> searchKeys,
                                                     const SidebarItem& sidebar, StatusFilter filter,
                                                     const std::string& search) {
  // Sidebar, status filter and search each keep or drop an entry on its
  // own, so one pass in library order applies all three. The needsReview
  // filter tests the later copies of the whole library, not of the
  // sidebar's list: the first copy may lie outside it.
  std::uint8_t wanted = 0;
  switch (filter) {
    case StatusFilter::all: break;
    case StatusFilter::verified: wanted = Derived::verified; break;
    case StatusFilter::needsReview: wanted = Derived::queued; break;
    case StatusFilter::duplicates: wanted = Derived::duplicate; break;
  }
  const Search query(search);
  auto keep = [&](std::size_t i) {
    if ((derived.flags[i] & wanted) != wanted) return false;
    if (search.empty()) return true;
    // The kept key read in place: a conditional with a made key would copy it.
    if (i < searchKeys.size()) return query.in(searchKeys[i]);
    return query.in(searchKey(entries[i]));
  };
  std::vector<const LibraryEntry*> list;
  switch (sidebar.kind) {
    case SidebarItem::Kind::needsReview:
      for (std::size_t i : derived.queue) {
        if (keep(i)) list.push_back(&entries[i]);
      }
      break;
    case SidebarItem::Kind::flow:
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].document.source == sidebar.flowID && keep(i)) list.push_back(&entries[i]);
      }
      break;
    default:
      list.reserve(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (keep(i)) list.push_back(&entries[i]);
      }
      break;
  }
  return list;
}

std::vector<const LibraryEntry*> visibleEntryPointers(std::span<const LibraryEntry> entries, const SidebarItem& sidebar,
                                                     StatusFilter filter, const std::string& search) {
  return visibleEntryPointers(entries, derive(entries), {}, sidebar, filter, search);
}

std::vector<LibraryEntry> visibleEntries(std::span<const LibraryEntry> entries, const SidebarItem& sidebar,
                                         StatusFilter filter, const std::string& search) {
  std::vector<LibraryEntry> out;
  for (const LibraryEntry* e : visibleEntryPointers(entries, sidebar, filter, search)) out.push_back(*e);
  return out;
}

Effective effective(const LibraryEntry& entry, FieldKey key) {
  if (auto c = entry.corrections.find(key); c != entry.corrections.end()) {
    return {c->second, ExportRecord::Status::corrected};
  }
  if (!entry.result) return {};
  // The first field result for the key, read in place: a missing one and
  // none at all both give missing.
  const auto& fields = entry.result->fields;
  const auto field = std::find_if(fields.begin(), fields.end(), [&](const CompactField& f) { return f.field == key; });
  if (field == fields.end()) return {};
  switch (field->status) {
    case FieldStatus::verified: return {field->value, ExportRecord::Status::verified};
    case FieldStatus::needsReview: return {field->value, ExportRecord::Status::needsReview};
    default: return {};
  }
}

std::optional<std::string> trustedCurrency(const LibraryEntry& entry) {
  auto e = effective(entry, FieldKey::currency);
  if (e.status == ExportRecord::Status::verified || e.status == ExportRecord::Status::corrected) return e.value;
  return std::nullopt;
}

std::u16string searchFolded(std::string_view utf8) {
  const std::u16string plain = withoutMarks(toUtf16(utf8));
  icu::UnicodeString folded(plain.data(), static_cast<int32_t>(plain.size()));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  return std::u16string(reinterpret_cast<const char16_t*>(folded.getBuffer()),
                        static_cast<std::size_t>(folded.length()));
}

namespace {

// Stands between a key's text and the digits of its total; no query holds it.
constexpr char16_t kDigitsMark = u'\x1F';

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// What lists show between an amount's digits, in one locale or another.
bool isAmountSeparator(char32_t c) {
  return c == U'.' || c == U',' || c == U' ' || c == U'\'' || c == U'\u2019' || c == U'\u00A0' || c == U'\u202F';
}

}  // namespace

std::u16string searchKey(const LibraryEntry& entry) {
  std::string text = entry.document.fileName;
  for (FieldKey key : {FieldKey::vendorName, FieldKey::documentNumber, FieldKey::totalAmount}) {
    if (auto v = effective(entry, key).value) {
      text += ' ';
      text += *v;
    }
  }
  // Folded whole, the mark and digits with it (folding keeps them), so the
  // key is made once at its size.
  if (auto total = effective(entry, FieldKey::totalAmount).value) {
    text += static_cast<char>(kDigitsMark);
    for (const char c : *total) {
      if (isDigit(static_cast<unsigned char>(c))) text += c;
    }
  }
  return searchFolded(text);
}

Search::Search(std::string_view query) : text(searchFolded(query)) {
  // Digits with at least one separator among them, and an optional sign.
  icu::UnicodeString typed =
      icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
  std::u16string found;
  bool separated = false;
  for (int32_t i = 0; i < typed.length();) {
    const UChar32 c = typed.char32At(i);
    i += U16_LENGTH(c);
    if (isDigit(static_cast<char32_t>(c))) {
      found += static_cast<char16_t>(c);
    } else if (isAmountSeparator(static_cast<char32_t>(c))) {
      separated = separated || !found.empty();
    } else if (!(c == U'-' && found.empty())) {
      return;
    }
  }
  if (separated && !found.empty()) digits = std::move(found);
}

bool Search::in(const std::u16string& key) const {
  const std::size_t mark = key.rfind(kDigitsMark);
  if (key.find(text) < mark) return true;
  return !digits.empty() && mark != std::u16string::npos && key.find(digits, mark + 1) != std::u16string::npos;
}

bool matches(const LibraryEntry& entry, std::string_view query) { return Search(query).in(searchKey(entry)); }

std::optional<Evidence> sourceEvidence(const FullLibraryEntry& entry, FieldKey key) {
  if (auto c = entry.corrections.find(key); c != entry.corrections.end()) {
    if (auto stored = entry.correctionEvidence.find(key); stored != entry.correctionEvidence.end()) {
      return stored->second;
    }
    if (entry.result) {
      const FieldResult field = (*entry.result)[key];
      if (field.value && *field.value == c->second) return field.evidence;
    }
    return std::nullopt;
  }
  if (!entry.result) return std::nullopt;
  return (*entry.result)[key].evidence;
}

}  // namespace velbro::LibraryViews
