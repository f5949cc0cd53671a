#include "app/model/LibraryViews.h"

#include "ExtractionEngine/DuplicateDetector.h"
#include "VelbroCore/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

namespace velbro::LibraryViews {
namespace {

std::vector<DuplicateDetector::Item> items(std::span<const LibraryEntry> entries) {
  std::vector<DuplicateDetector::Item> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    out.push_back({e.id(), e.result ? e.result->contentHash : std::nullopt, e.document.addedAt});
  }
  return out;
}

bool isOpen(const LibraryEntry& entry, const FieldResult& field) {
  return field.requiresAttention() && !entry.corrections.contains(field.field);
}

bool verifiedEntry(const LibraryEntry& e) {
  return e.result && reviewCount(e) == 0 && !e.result->processingError;
}

}  // namespace

IDSet duplicateIDs(std::span<const LibraryEntry> entries) {
  // Every entry of a group with later copies is a duplicate; the first copy
  // is the one the later copies point at. Grouping through the detector
  // keeps its rule on hashes that prove nothing.
  const auto all = items(entries);
  const IDSet later = DuplicateDetector::laterCopies(all);
  IDSet out = later;
  if (later.empty()) return out;
  std::unordered_set<std::string> hashes;
  for (const auto& e : entries) {
    if (later.contains(e.id())) hashes.insert(*e.result->contentHash);
  }
  for (const auto& e : entries) {
    if (e.result && e.result->contentHash && hashes.contains(*e.result->contentHash)) out.insert(e.id());
  }
  return out;
}

IDSet laterCopyIDs(std::span<const LibraryEntry> entries) {
  const auto all = items(entries);
  return DuplicateDetector::laterCopies(all);
}

int reviewCount(const LibraryEntry& entry) {
  if (!entry.result) return 0;
  return static_cast<int>(std::count_if(entry.result->fields.begin(), entry.result->fields.end(),
                                         [&](const FieldResult& f) { return isOpen(entry, f); }));
}

std::optional<FieldKey> openField(const LibraryEntry& entry) {
  if (!entry.result) return std::nullopt;
  for (const auto& f : entry.result->fields) {
    if (isOpen(entry, f)) return f.field;
  }
  return std::nullopt;
}

namespace {

bool inQueue(const LibraryEntry& e, const IDSet& later) {
  return e.result && reviewCount(e) > 0 && !later.contains(e.id());
}

std::vector<LibraryEntry> queue(std::span<const LibraryEntry> entries, const IDSet& later) {
  std::vector<LibraryEntry> out;
  for (const auto& e : entries) {
    if (inQueue(e, later)) out.push_back(e);
  }
  return out;
}

}  // namespace

std::vector<LibraryEntry> needsReviewEntries(std::span<const LibraryEntry> entries) {
  return queue(entries, laterCopyIDs(entries));
}

std::optional<LibraryEntry> nextReview(std::span<const LibraryEntry> entries,
                                       const std::optional<std::string>& currentID) {
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < entries.size(); ++i) position.emplace(entries[i].id(), i);

  std::vector<LibraryEntry> candidates;
  for (auto& e : needsReviewEntries(entries)) {
    if (!currentID || e.id() != *currentID) candidates.push_back(std::move(e));
  }
  if (candidates.empty()) return std::nullopt;
  if (!currentID) return candidates.front();
  const auto current = position.find(*currentID);
  if (current == position.end()) return candidates.front();
  for (const auto& e : candidates) {
    if (position.at(e.id()) > current->second) return e;
  }
  return candidates.front();
}

bool isProcessing(const LibraryEntry& entry, const std::set<std::string>& processing, std::int64_t pendingJobs) {
  if (processing.contains(entry.document.path)) return true;
  return !entry.result && pendingJobs > 0;
}

std::vector<const LibraryEntry*> visibleEntryPointers(std::span<const LibraryEntry> entries, const SidebarItem& sidebar,
                                                     StatusFilter filter, const std::string& search) {
  std::vector<const LibraryEntry*> list;
  list.reserve(entries.size());
  switch (sidebar.kind) {
    case SidebarItem::Kind::needsReview: {
      const IDSet later = laterCopyIDs(entries);
      for (const auto& e : entries) {
        if (inQueue(e, later)) list.push_back(&e);
      }
      break;
    }
    case SidebarItem::Kind::flow:
      for (const auto& e : entries) {
        if (e.document.source == sidebar.flowID) list.push_back(&e);
      }
      break;
    default:
      for (const auto& e : entries) list.push_back(&e);
      break;
  }

  switch (filter) {
    case StatusFilter::all: break;
    case StatusFilter::verified: std::erase_if(list, [](const LibraryEntry* e) { return !verifiedEntry(*e); }); break;
    case StatusFilter::needsReview: {
      // Later copies over the whole library: the first copy may lie
      // outside the sidebar's list.
      const IDSet later = laterCopyIDs(entries);
      std::erase_if(list, [&](const LibraryEntry* e) { return !inQueue(*e, later); });
      break;
    }
    case StatusFilter::duplicates: {
      const IDSet dups = duplicateIDs(entries);
      std::erase_if(list, [&](const LibraryEntry* e) { return !dups.contains(e->id()); });
      break;
    }
  }

  if (!search.empty()) {
    std::erase_if(list, [&](const LibraryEntry* e) { return !matches(*e, search); });
  }
  return list;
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
  const FieldResult field = (*entry.result)[key];
  switch (field.status) {
    case FieldStatus::verified: return {field.value, ExportRecord::Status::verified};
    case FieldStatus::needsReview: return {field.value, ExportRecord::Status::needsReview};
    default: return {};
  }
}

std::optional<std::string> trustedCurrency(const LibraryEntry& entry) {
  auto e = effective(entry, FieldKey::currency);
  if (e.status == ExportRecord::Status::verified || e.status == ExportRecord::Status::corrected) return e.value;
  return std::nullopt;
}

std::u16string searchFolded(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
  if (U_FAILURE(status)) decomposed = text;
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  stripped.foldCase(U_FOLD_CASE_DEFAULT);
  return std::u16string(reinterpret_cast<const char16_t*>(stripped.getBuffer()),
                        static_cast<std::size_t>(stripped.length()));
}

bool matches(const LibraryEntry& entry, std::string_view query) {
  std::string text = entry.document.fileName;
  for (FieldKey key : {FieldKey::vendorName, FieldKey::documentNumber, FieldKey::totalAmount}) {
    if (auto v = effective(entry, key).value) {
      text += ' ';
      text += *v;
    }
  }
  return searchFolded(text).find(searchFolded(query)) != std::u16string::npos;
}

std::optional<Evidence> sourceEvidence(const LibraryEntry& entry, FieldKey key) {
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
