#include "ExtractionEngine/DuplicateDetector.h"

#include "DocumentKit/LoadedDocument.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/StrictJSON.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velbro::DuplicateDetector {
namespace {

// Do not rename these keys: groups are stored and exchanged in this form.
constexpr const char* kReason = "reason";
constexpr const char* kDocumentIDs = "documentIDs";

// A hash that stands for real content. Blank text hashes like empty text.
bool comparable(const std::optional<std::string>& hash) {
  static const std::string empty = LoadedDocument::contentHashOf(u"");
  return hash && !hash->empty() && *hash != empty;
}

// Indexes sharing a key, for every key held by two or more, each group in
// input order and groups in order of first appearance. Singletons, the
// common case, cost no allocation of their own.
template <class Key, class Hash = std::hash<Key>>
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::pair<Key, std::size_t>>& keyed) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Open addressing over a table at most half full: a library's worth of
  // keys stays in a few hundred kilobytes instead of one heap node each.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, keyed.size() * 2));
  std::vector<std::size_t> first(capacity, kNone);  // slot -> position in keyed of a key's first entry
  std::vector<std::size_t> hashes(keyed.size());
  std::vector<std::size_t> next(keyed.size(), kNone), last(keyed.size(), kNone);
  std::vector<std::size_t> heads;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const std::size_t hash = hashes[k] = Hash()(keyed[k].first);
    std::size_t slot = hash & (capacity - 1);
    while (first[slot] != kNone && !(hashes[first[slot]] == hash && keyed[first[slot]].first == keyed[k].first))
      slot = (slot + 1) & (capacity - 1);
    if (first[slot] == kNone) {
      first[slot] = k;
      last[k] = k;
      continue;
    }
    const std::size_t head = first[slot];
    if (next[head] == kNone) heads.push_back(head);
    next[last[head]] = k;
    last[head] = k;
  }
  std::sort(heads.begin(), heads.end());
  std::vector<std::vector<std::size_t>> out;
  out.reserve(heads.size());
  for (std::size_t head : heads) {
    std::vector<std::size_t>& group = out.emplace_back();
    for (std::size_t k = head; k != kNone; k = next[k]) group.push_back(keyed[k].second);
  }
  return out;
}

// The value of the field's first entry, without copying the result.
const std::string* valueOf(const DocumentResult& result, FieldKey key) {
  for (const FieldResult& f : result.fields)
    if (f.field == key) return f.value ? &*f.value : nullptr;
  return nullptr;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
  }
};

}  // namespace

nlohmann::json toJSON(const Group& group) {
  return nlohmann::json{{kReason, group.reason}, {kDocumentIDs, group.documentIDs}};
}

Group groupFromJSON(const nlohmann::json& value) {
  using namespace strictjson;
  try {
    object(value, {});
    return Group{readString(required(value, kReason, {}), kReason),
                 readStrings(required(value, kDocumentIDs, {}), kDocumentIDs)};
  } catch (const PathError& e) {
    throw GroupJSONError(e.what());
  }
}

std::unordered_set<std::string> laterCopies(std::span<const Item> items) {
  std::vector<std::pair<std::string_view, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (comparable(items[i].contentHash)) keyed.emplace_back(*items[i].contentHash, i);

  std::unordered_set<std::string> out;
  for (std::vector<std::size_t>& group : groupBy(keyed)) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(items[a].addedAt, items[a].id) < std::tie(items[b].addedAt, items[b].id);
    });
    for (std::size_t k = 1; k < group.size(); ++k) out.insert(items[group[k]].id);
  }
  return out;
}

std::vector<Group> groups(std::span<const DocumentResult> results) {
  // One pass over the results (large records, so the pass that touches them
  // dominates), then the grouping works on these small keyed lists.
  std::vector<std::string_view> ids(results.size());
  std::vector<std::pair<std::string_view, std::size_t>> byHash;
  std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::size_t>> byNumber;
  byHash.reserve(results.size());
  byNumber.reserve(results.size());
  // A library holds many documents per vendor; each spelling is made
  // comparable once. Node-based, so the views stay valid.
  std::unordered_map<std::string_view, std::string> comparableVendor;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DocumentResult& r = results[i];
    ids[i] = r.documentID;
    if (comparable(r.contentHash) && !r.processingError) byHash.emplace_back(*r.contentHash, i);
    const std::string* number = valueOf(r, FieldKey::documentNumber);
    if (!number) continue;
    const std::string* vendor = valueOf(r, FieldKey::vendorName);
    const std::string_view raw = vendor ? std::string_view(*vendor) : std::string_view();
    auto [it, added] = comparableVendor.try_emplace(raw);
    if (added) it->second = ValueNormalizer::comparableText(raw);
    byNumber.push_back({{*number, it->second}, i});
  }
  auto idsOf = [&](const std::vector<std::size_t>& indexes) {
    std::vector<std::string> out;
    out.reserve(indexes.size());
    for (std::size_t i : indexes) out.emplace_back(ids[i]);
    std::sort(out.begin(), out.end());
    return out;
  };

  std::vector<Group> out;
  std::vector<bool> covered(results.size(), false);
  for (const std::vector<std::size_t>& group : groupBy(byHash)) {
    if (group.size() < 2) continue;
    for (std::size_t i : group) covered[i] = true;
    out.push_back(Group{kIdenticalContent, idsOf(group)});
  }
  // Identical-content groups by their first id, to find one that a
  // vendor-and-number group would repeat.
  std::unordered_multimap<std::string, std::size_t> identicalByFirstID;
  for (std::size_t g = 0; g < out.size(); ++g) identicalByFirstID.emplace(out[g].documentIDs.front(), g);

  for (const std::vector<std::size_t>& group : groupBy<std::pair<std::string_view, std::string_view>, PairHash>(byNumber)) {
    if (group.size() < 2) continue;
    std::vector<std::string> groupIDs = idsOf(group);
    if (std::all_of(group.begin(), group.end(), [&](std::size_t i) { return covered[i]; })) {
      auto [from, to] = identicalByFirstID.equal_range(groupIDs.front());
      if (std::any_of(from, to, [&](const auto& entry) { return out[entry.second].documentIDs == groupIDs; })) continue;
    }
    out.push_back(Group{kSameVendorAndNumber, std::move(groupIDs)});
  }

  std::stable_sort(out.begin(), out.end(),
                   [](const Group& a, const Group& b) { return a.documentIDs.front() < b.documentIDs.front(); });
  return out;
}

}  // namespace velbro::DuplicateDetector
