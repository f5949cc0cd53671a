/*
 * Tests DuplicateDetector's two checks and the JSON form of its groups. laterCopies receives items
 * with an id, optional content hash and time added, and returns the ids of all but the earliest
 * item sharing each hash. groups takes finished document results and returns sorted groups of ids
 * that share content or share vendor and document number. Hashes of empty or whitespace-only text,
 * absent hashes and results with a processing error or no number form no groups.
 */
#include "ExtractionEngine/DuplicateDetector.h"

#include "DocumentKit/LoadedDocument.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using namespace DuplicateDetector;
using std::chrono::hours;
using Ids = std::unordered_set<std::string>;

// A fixed point nine hours after the clock's epoch; cases add hours to it to order items.
const std::chrono::system_clock::time_point kNine{hours(9)};

// Builds a result carrying only the fields duplicate grouping reads: id, content hash, error,
// vendor and document number.
DocumentResult result(std::string id, std::optional<std::string> hash, std::optional<std::string> number,
                      std::optional<std::string> vendor, std::optional<std::string> error = std::nullopt) {
  DocumentResult r{.ai = AIRunInfo("no_ai_provider")};
  r.documentID = std::move(id);
  r.contentHash = std::move(hash);
  r.processingError = std::move(error);
  FieldResult v = FieldResult::missing(FieldKey::vendorName);
  v.value = std::move(vendor);
  FieldResult n = FieldResult::missing(FieldKey::documentNumber);
  n.value = std::move(number);
  // A found number is marked needsReview, so a present number does not need a verified status to
  // count.
  if (n.value) n.status = FieldStatus::needsReview;
  r.fields = {v, n};
  return r;
}

TEST(DuplicateDetector, LaterCopies) {
  // Whitespace-only text; the case below treats its hash like empty text, so it marks no copies.
  const std::string blank = LoadedDocument::contentHashOf(u"  \n ");
  struct Case {
    const char* name;
    std::vector<Item> items;
    Ids later;
  };
  // Item a is earliest, so only b and c are later copies, whatever the input order.
  const std::vector<Case> cases = {
      {"ordered by time added",
       {{"c", "h", kNine + hours(2)}, {"a", "h", kNine}, {"b", "h", kNine + hours(1)}},
       {"b", "c"}},
      {"same time: the greater id is the copy", {{"y", "h", kNine}, {"x", "h", kNine}}, {"y"}},
      {"no hash, or a hash nobody shares",
       {{"a", std::nullopt, kNine}, {"b", std::nullopt, kNine}, {"c", "h1", kNine}, {"d", "h2", kNine}},
       {}},
      // Regression: every unreadable scan and empty message has the hash of
      // empty text, and all but the first were hidden as later copies.
      {"empty text proves nothing", {{"a", blank, kNine}, {"b", blank, kNine + hours(1)}, {"c", "", kNine}, {"d", "", kNine}},
       {}},
      {"empty input", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(laterCopies(k.items), k.later);
  }
}

TEST(DuplicateDetector, Groups) {
  // The hash of empty text, which the regression case shows forms no identical-content group.
  const std::string empty = LoadedDocument::contentHashOf(u"");
  struct Case {
    const char* name;
    std::vector<DocumentResult> results;
    std::vector<Group> groups;
  };
  // Identical-content groups come before vendor-and-number groups, ids inside a group are sorted,
  // and groups are ordered by first id. Vendors match after case and trailing punctuation are
  // ignored ("ACME Supply Co." equals "acme supply co"), but numbers must match exactly.
  const std::vector<Case> cases = {
      {"identical content repeats the vendor-and-number group",
       {result("A", "h", "17", "Acme"), result("B", "h", "17", "ACME")},
       {{kIdenticalContent, {"A", "B"}}}},
      {"both kinds, identical content first",
       {result("C", "x", "17", "Acme"), result("B", "h", "17", "Acme"), result("A", "h", "17", "Acme")},
       {{kIdenticalContent, {"A", "B"}}, {kSameVendorAndNumber, {"A", "B", "C"}}}},
      {"vendors compare by their comparable form",
       {result("2", "h2", "INV-1", "ACME Supply Co."), result("1", "h1", "INV-1", "acme supply co")},
       {{kSameVendorAndNumber, {"1", "2"}}}},
      {"numbers must be equal", {result("1", "h1", "INV-1", "Acme"), result("2", "h2", "inv-1", "Acme")}, {}},
      {"absent vendors count as one",
       {result("1", "h1", "9", std::nullopt), result("2", "h2", "9", std::nullopt)},
       {{kSameVendorAndNumber, {"1", "2"}}}},
      {"processing error and missing number take no part",
       {result("1", "h", std::nullopt, "Acme", "unreadable: x"), result("2", "h", std::nullopt, "Acme")},
       {}},
      // Regression: results of empty text share one hash without sharing content.
      {"empty text forms no identical-content group",
       {result("1", empty, std::nullopt, std::nullopt), result("2", empty, std::nullopt, std::nullopt)},
       {}},
      {"groups sorted by first id",
       {result("z", "h9", "5", "B"), result("b", "h8", "5", "B"), result("y", "h7", "4", "A"), result("a", "h6", "4", "A")},
       {{kSameVendorAndNumber, {"a", "y"}}, {kSameVendorAndNumber, {"b", "z"}}}},
      {"empty input", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(groups(k.results), k.groups);
  }
}

TEST(DuplicateDetector, GroupJSON) {
  const Group g{kSameVendorAndNumber, {"a", "b"}};
  const nlohmann::json j = toJSON(g);
  // Keys print alphabetically because nlohmann::json objects are sorted by key by default.
  EXPECT_EQ(j.dump(), R"({"documentIDs":["a","b"],"reason":"same_vendor_and_number"})");
  EXPECT_EQ(groupFromJSON(j), g);
  // Each input lacks a key, has a wrong type or is not an object, and each must throw
  // GroupJSONError rather than return a partial group.
  for (const char* bad : {R"({"reason":"x"})", R"({"documentIDs":[]})", R"({"reason":1,"documentIDs":[]})",
                          R"({"reason":"x","documentIDs":[1]})", R"([])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(groupFromJSON(nlohmann::json::parse(bad)), GroupJSONError);
  }
}

}  // namespace
}  // namespace velbro
