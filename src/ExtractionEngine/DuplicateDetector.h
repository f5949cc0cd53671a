// Library documents that are copies of each other. laterCopies() names every
// copy of identical content but the first one added; groups() gathers
// results into duplicate groups, by identical content or by the same
// document number from the same vendor.
//
// Content is compared by the hash intake computes over a document's
// normalised text. Every document whose text is empty (a scan that could not
// be read, an empty message) has the same hash, so that hash proves nothing:
// such documents are never copies of each other.
//
// Pure functions of their arguments, linear in the input apart from sorting
// ids; any thread. Groups are plain values.
#pragma once

#include "VelbroCore/Results.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace velbro::DuplicateDetector {

struct Item {
  std::string id;  // the library document id
  std::optional<std::string> contentHash;
  std::chrono::system_clock::time_point addedAt;
};

// Do not change these texts: they are shown and stored.
inline constexpr const char* kIdenticalContent = "identical_content";
inline constexpr const char* kSameVendorAndNumber = "same_vendor_and_number";

struct Group {
  std::string reason;                    // kIdenticalContent or kSameVendorAndNumber
  std::vector<std::string> documentIDs;  // two or more, ascending

  friend bool operator==(const Group&, const Group&) = default;
};

// A group JSON that cannot be read. what() names the key path of the fault.
class GroupJSONError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// {"reason": ..., "documentIDs": [...]}.
nlohmann::json toJSON(const Group& group);
// Both keys required, with their JSON types; throws GroupJSONError.
Group groupFromJSON(const nlohmann::json& value);

// The ids of every item after the first added (ties by id) among the items
// sharing a content hash.
std::unordered_set<std::string> laterCopies(std::span<const Item> items);

// Identical-content groups, then same-vendor-and-number groups that do not
// repeat one of them, ordered by their first id (stable).
std::vector<Group> groups(std::span<const DocumentResult> results);

}  // namespace velbro::DuplicateDetector
