/*
 * Finds duplicate documents, first among library items and then among extraction results.
 * laterCopies() buckets items by content hash through groupBy(), orders each bucket by time added
 * and then by id, and reports every id after the first. groups() first gathers identical-content
 * groups from results without a processing error. It then forms groups by document number and
 * comparable vendor text, and drops a number group whose ids exactly equal an identical-content
 * group. Hashes that comparable() rejects take part in no content grouping. toJSON() and
 * groupFromJSON() exchange a Group under the two fixed keys.
 */
#include "ExtractionEngine/DuplicateDetector.h"

#include "DocumentKit/LoadedDocument.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/StrictJSON.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

namespace velbro::DuplicateDetector {
namespace {

// Do not rename these keys: groups are stored and exchanged in this form.
constexpr const char* kReason = "reason";
constexpr const char* kDocumentIDs = "documentIDs";

// A hash that stands for real content. Blank text hashes like empty text.
bool comparable(const std::optional<std::string>& hash) {
  // Computed once per process; every document whose text is blank carries this same hash, so it is
  // rejected here along with a missing or empty hash.
  static const std::string empty = LoadedDocument::contentHashOf(u"");
  return hash && !hash->empty() && *hash != empty;
}

// Indexes grouped by key, each group in input order, groups in order of first
// appearance.
template <class Key, class Hash = std::hash<Key>>
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::pair<Key, std::size_t>>& keyed) {
  // Maps each key to its slot in out; try_emplace offers out.size() and keeps it only for a new
  // key. For keys A, B, A at indexes 0, 1, 2 the result is [[0, 2], [1]].
  std::unordered_map<Key, std::size_t, Hash> slot;
  std::vector<std::vector<std::size_t>> out;
  for (const auto& [key, index] : keyed) {
    auto [it, added] = slot.try_emplace(key, out.size());
    if (added) out.emplace_back();
    out[it->second].push_back(index);
  }
  return out;
}

// The value of the field's first entry, without copying the result.
const std::string* valueOf(const DocumentResult& result, FieldKey key) {
  // Only the first entry for the field is looked at: if it has no value, the result is nullptr
  // even when a later entry has one.
  for (const FieldResult& f : result.fields)
    if (f.field == key) return f.value ? &*f.value : nullptr;
  return nullptr;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    // Mixes both string hashes so that swapped pairs usually hash apart; unsigned overflow just
    // wraps.
    return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
  }
};

}  // namespace

nlohmann::json toJSON(const Group& group) {
  return nlohmann::json{{kReason, group.reason}, {kDocumentIDs, group.documentIDs}};
}

Group groupFromJSON(const nlohmann::json& value) {
  using namespace strictjson;
  try {
    // Any fault that strictjson reports as a PathError is rethrown below as a GroupJSONError
    // carrying the same message.
    object(value, {});
    return Group{readString(required(value, kReason, {}), kReason),
                 readStrings(required(value, kDocumentIDs, {}), kDocumentIDs)};
  } catch (const PathError& e) {
    throw GroupJSONError(e.what());
  }
}

std::unordered_set<std::string> laterCopies(std::span<const Item> items) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (comparable(items[i].contentHash)) keyed.emplace_back(*items[i].contentHash, i);

  std::unordered_set<std::string> out;
  for (std::vector<std::size_t>& group : groupBy(keyed)) {
    // A hash held by a single item has no copy.
    if (group.size() < 2) continue;
    // The earliest added item is kept as the original, with ties broken by id. For a bucket c
    // (t0), b (t1), a (t1), the sorted order is c, a, b and the result gets a and b.
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(items[a].addedAt, items[a].id) < std::tie(items[b].addedAt, items[b].id);
    });
    for (std::size_t k = 1; k < group.size(); ++k) out.insert(items[group[k]].id);
  }
  return out;
}

std::vector<Group> groups(std::span<const DocumentResult> results) {
  // Sorting makes an id list independent of input order, so the identical set can recognise the
  // same group later.
  auto idsOf = [&](const std::vector<std::size_t>& indexes) {
    std::vector<std::string> ids;
    ids.reserve(indexes.size());
    for (std::size_t i : indexes) ids.push_back(results[i].documentID);
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  std::vector<Group> out;
  std::unordered_set<std::string> covered;
  std::set<std::vector<std::string>> identical;

  std::vector<std::pair<std::string, std::size_t>> byHash;
  for (std::size_t i = 0; i < results.size(); ++i)
    if (comparable(results[i].contentHash) && !results[i].processingError) byHash.emplace_back(*results[i].contentHash, i);
  for (const std::vector<std::size_t>& group : groupBy(byHash)) {
    if (group.size() < 2) continue;
    std::vector<std::string> ids = idsOf(group);
    covered.insert(ids.begin(), ids.end());
    identical.insert(ids);
    out.push_back(Group{kIdenticalContent, std::move(ids)});
  }

  std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> byNumber;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string* number = valueOf(results[i], FieldKey::documentNumber);
    if (!number) continue;
    const std::string* vendor = valueOf(results[i], FieldKey::vendorName);
    // A result without a vendor value is keyed with the comparable form of empty text, so two such
    // results with the same number fall into one group.
    byNumber.push_back({{*number, ValueNormalizer::comparableText(vendor ? *vendor : std::string())}, i});
  }
  for (const std::vector<std::size_t>& group : groupBy<std::pair<std::string, std::string>, PairHash>(byNumber)) {
    if (group.size() < 2) continue;
    std::vector<std::string> ids = idsOf(group);
    const bool allCovered = std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return covered.contains(id); });
    // Skipped only when the group repeats an identical-content group exactly. With identical {a,
    // b}, the number group {a, b} is dropped but {a, b, c} is kept.
    if (allCovered && identical.contains(ids)) continue;
    out.push_back(Group{kSameVendorAndNumber, std::move(ids)});
  }

  // Every group has at least two ids, so front() exists. The stable sort keeps an
  // identical-content group ahead of a number group that shares its first id.
  std::stable_sort(out.begin(), out.end(),
                   [](const Group& a, const Group& b) { return a.documentIDs.front() < b.documentIDs.front(); });
  return out;
}

}  // namespace velbro::DuplicateDetector
