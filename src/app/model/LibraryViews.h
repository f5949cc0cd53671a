// Derived views of the library snapshot: duplicates, later copies, open
// fields, the review queue, the visible list, effective values and search.
//
// Pure functions of the entries and view state they are given; nothing reads
// the store. Linear in the number of entries, with hashing for the groups of
// identical content. A caller that asks often keeps a Derived (and the
// search keys) per snapshot instead of recomputing them. Any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "Persistence/Records.h"
#include "Persistence/VelbroStore.h"
#include "app/model/ViewState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velbro::LibraryViews {

using IDSet = std::unordered_set<std::string>;

// Every member of every group of two or more entries whose results share a
// content hash (a hash of empty text proves nothing and groups nothing).
IDSet duplicateIDs(std::span<const LibraryEntry> entries);
// Every copy of identical content but the first one added (ties by id).
IDSet laterCopyIDs(std::span<const LibraryEntry> entries);

// The entries the Data view makes records of: a result free of a
// processing error.
bool hasRecord(const LibraryEntry& entry);

// Fields needing attention without a correction, in the result's order.
int reviewCount(const LibraryEntry& entry);
std::optional<FieldKey> openField(const LibraryEntry& entry);

// What the views derive from one snapshot as a whole, in one pass. Keys and
// positions refer to the entries it was made from, valid while they are
// unchanged.
struct Derived {
  IDSet laterCopies;
  IDSet duplicates;
  std::vector<std::size_t> queue;  // positions of the review queue, library order
  std::unordered_map<std::string_view, std::size_t> position;  // by id, the first entry with it
  // What the keys of `position` view when not the entries' own ids: kept
  // while they are.
  std::shared_ptr<const void> positionKeys;
  // By position: in the review queue; verified (a result, no open field, no
  // processing error); a duplicate.
  enum Flag : std::uint8_t { queued = 1, verified = 2, duplicate = 4 };
  std::vector<std::uint8_t> flags;
  // By position: a hash of the content hash, 0 for none. Grouping copies
  // again looks for their members here, not in every entry.
  std::vector<std::size_t> hashes;
  friend bool operator==(const Derived& a, const Derived& b) {
    return a.laterCopies == b.laterCopies && a.duplicates == b.duplicates && a.queue == b.queue &&
           a.position == b.position && a.flags == b.flags && a.hashes == b.hashes;
  }
};
Derived derive(std::span<const LibraryEntry> entries);
// Puts each fresh entry in place of the entry at its position, which has
// the same id (no entry comes, goes or moves), and brings `derived` to what
// derive() gives for the entries after. Costs what changed, plus one pass
// over the entries when a content hash or an added time changed. `counts`,
// when given, are counts() of the entries before and become those after.
void replace(std::span<LibraryEntry> entries, Derived& derived,
             std::vector<std::pair<std::size_t, LibraryEntry>> fresh,
             VelbroStore::LibraryCounts* counts = nullptr);

// An entry that left the entries the views were made over: its id and
// content hash as they were.
struct Left {
  std::string id;
  std::optional<std::string> contentHash;
};
// Brings `derived`, made over the entries before, to what derive() gives for
// `entries` after entries came, went or moved: `origins[i]` is the position
// before of the entry now at i, unchanged since, or none for one that came or
// changed; `left` holds every entry before that is not an origin. Costs one
// pass over the entries, grouping again only the copies of what came or left.
// `ids`, when given, are the entries' ids in their order, made (with their
// position index, positionsOf) off the GUI thread: the one part of the
// views that costs a pass over every entry.
struct Ids {
  std::shared_ptr<const std::vector<std::string>> ids;
  std::unordered_map<std::string_view, std::size_t> position;
};
Ids positionsOf(std::shared_ptr<const std::vector<std::string>> ids);
void rearrange(std::span<const LibraryEntry> entries, Derived& derived,
               std::span<const std::optional<std::size_t>> origins, std::span<const Left> left,
               std::optional<Ids> ids = std::nullopt);

// The library's counts of the entries, as VelbroStore::libraryCounts()
// reads them apart.
VelbroStore::LibraryCounts counts(std::span<const LibraryEntry> entries, const Derived& derived);

// Entries with a result, an open field, and not a later copy; library order.
std::vector<LibraryEntry> needsReviewEntries(std::span<const LibraryEntry> entries);

// The entry to review after `currentID` (wrapping to the queue's start);
// none when the queue holds nothing else.
std::optional<LibraryEntry> nextReview(std::span<const LibraryEntry> entries,
                                       const std::optional<std::string>& currentID);
// The same by position, from the snapshot's derived views.
std::optional<std::size_t> nextReview(std::span<const LibraryEntry> entries, const Derived& derived,
                                      const std::optional<std::string>& currentID);

bool isProcessing(const LibraryEntry& entry, const std::set<std::string>& processing, std::int64_t pendingJobs);

// Sidebar, then status filter, then search (as typed, not trimmed).
std::vector<LibraryEntry> visibleEntries(std::span<const LibraryEntry> entries, const SidebarItem& sidebar,
                                         StatusFilter filter, const std::string& search);
// The same entries without copies: pointers into `entries`, valid while it
// is unchanged (views over the model's entries rebuild on every change).
std::vector<const LibraryEntry*> visibleEntryPointers(std::span<const LibraryEntry> entries, const SidebarItem& sidebar,
                                                     StatusFilter filter, const std::string& search);
// The same from the snapshot's derived views and its search keys (one per
// entry, by position).
std::vector<const LibraryEntry*> visibleEntryPointers(std::span<const LibraryEntry> entries, const Derived& derived,
                                                     std::span<const std::u16string> searchKeys,
                                                     const SidebarItem& sidebar, StatusFilter filter,
                                                     const std::string& search);

struct Effective {
  std::optional<std::string> value;
  ExportRecord::Status status = ExportRecord::Status::missing;
  friend bool operator==(const Effective&, const Effective&) = default;
};
// The correction, else a verified or under-review extracted value, else missing.
Effective effective(const LibraryEntry& entry, FieldKey key);
// The effective currency when verified or corrected.
std::optional<std::string> trustedCurrency(const LibraryEntry& entry);

// The text folded for search: diacritics removed, case folded, no locale.
std::u16string searchFolded(std::string_view utf8);
// The folded file name and effective vendor, number and total: the text a
// search looks in; then, apart, the digits of the total.
std::u16string searchKey(const LibraryEntry& entry);
// A search as typed: its folded text, and for text that reads as an amount
// written with separators ("12,852.14", "12.852,14", "12 852"), its digits,
// so that an amount is found as any locale shows it.
struct Search {
  std::u16string text;
  std::u16string digits;  // empty unless the text reads so

  explicit Search(std::string_view query);
  // Whether the text occurs in the key's text, or the digits in the digits
  // of its total.
  bool in(const std::u16string& key) const;
};
// Whether the query occurs in the file name and the effective vendor,
// number and total, ignoring case and diacritics.
bool matches(const LibraryEntry& entry, std::string_view query);

std::optional<Evidence> sourceEvidence(const FullLibraryEntry& entry, FieldKey key);

}  // namespace velbro::LibraryViews
