#include "app/model/LibraryViews.h"

#include "DocumentKit/LoadedDocument.h"
#include "model/Entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace velbro {
namespace {

using namespace LibraryViews;
using test::EntryBuilder;
using test::ids;
using Status = ExportRecord::Status;

TEST(LibraryViews, OpenFieldsCountReviewAndMissingCoreFieldsWithoutCorrection) {
  LibraryEntry unprocessed = EntryBuilder("A");
  EXPECT_EQ(reviewCount(unprocessed), 0);
  EXPECT_FALSE(openField(unprocessed));

  LibraryEntry e = EntryBuilder("B")
                       .processed()
                       .field(FieldKey::iban, FieldStatus::missing, std::nullopt)
                       .field(FieldKey::issueDate, FieldStatus::needsReview, "2024-01-02")
                       .field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt)
                       .corrected(FieldKey::issueDate, "2024-02-01");
  EXPECT_EQ(reviewCount(e), 1);
  EXPECT_EQ(openField(e), FieldKey::totalAmount);
}

TEST(LibraryViews, DuplicatesAndLaterCopies) {
  const std::vector<LibraryEntry> entries = {
      EntryBuilder("C", "/c.pdf", 3).processed("h1"),
      EntryBuilder("B", "/b.pdf", 1).processed("h1"),
      EntryBuilder("A", "/a.pdf", 1).processed("h1"),  // same time as B: the smaller id is first
      EntryBuilder("D", "/d.pdf", 0).processed("h2"),
      EntryBuilder("E", "/e.pdf", 0).processed(),   // no hash
      EntryBuilder("F", "/e.pdf", 0),               // no result
  };
  EXPECT_EQ(duplicateIDs(entries), (IDSet{"A", "B", "C"}));
  EXPECT_EQ(laterCopyIDs(entries), (IDSet{"B", "C"}));
}

TEST(LibraryViews, BlankTextHashMakesNoDuplicates) {
  // Regression: every unreadable scan shares the hash of empty text, so
  // grouping by it marked unrelated documents as duplicates of each other.
  const std::string blank = LoadedDocument::contentHashOf(u"");
  const std::vector<LibraryEntry> entries = {EntryBuilder("A", "/a.pdf", 1).processed(blank),
                                             EntryBuilder("B", "/b.pdf", 2).processed(blank)};
  EXPECT_TRUE(duplicateIDs(entries).empty());
  EXPECT_TRUE(laterCopyIDs(entries).empty());
}

// Part by part first, so that a difference shows where it lies.
void expectAsDerivedWhole(const Derived& derived, const std::vector<LibraryEntry>& entries) {
  const Derived whole = derive(entries);
  ASSERT_EQ(derived.laterCopies, whole.laterCopies);
  ASSERT_EQ(derived.duplicates, whole.duplicates);
  ASSERT_EQ(derived.queue, whole.queue);
  ASSERT_EQ(derived.flags, whole.flags);
  ASSERT_EQ(derived.position, whole.position);
  ASSERT_EQ(derived.hashes, whole.hashes);
  ASSERT_TRUE(derived == whole);
}

// Replacing a few entries in place brings the derived views, and the
// library's counts kept with them, to what a whole derive and count give,
// after any mix of results, corrections, content hashes (blank text among
// them), added times, errors and sources.
TEST(LibraryViews, ReplacingEntriesGivesWhatAWholeDeriveGives) {
  std::mt19937 random(38);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string blank = LoadedDocument::contentHashOf(u"");
  // A few hashes, so that copies come and go; the same id may come back
  // with another added time.
  auto entry = [&](const std::string& id) {
    EntryBuilder b(id, "/docs/" + id + ".pdf", pick(5));
    if (pick(6) == 0) return b;
    const int h = pick(9);
    b.processed(h == 0 ? std::nullopt : h == 1 ? std::optional<std::string>(blank) : "h" + std::to_string(h % 5));
    if (pick(3) == 0) b.field(FieldKey::totalAmount, FieldStatus::needsReview, "12");
    if (pick(4) == 0) b.field(FieldKey::issueDate, FieldStatus::missing, std::nullopt);
    if (pick(3) == 0) b.corrected(FieldKey::totalAmount, "13");
    if (pick(8) == 0) b.failed();
    if (pick(4) == 0) b.source("flow" + std::to_string(pick(2)));
    return b;
  };
  std::vector<LibraryEntry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(entry("e" + std::to_string(i)));
  Derived derived = derive(entries);
  VelbroStore::LibraryCounts kept = counts(entries, derived);
  for (int step = 0; step < 500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::vector<std::pair<std::size_t, LibraryEntry>> fresh;
    const int changes = 1 + pick(pick(5) == 0 ? 8 : 2);
    for (int c = 0; c < changes; ++c) {
      const auto at = static_cast<std::size_t>(pick(static_cast<int>(entries.size())));
      fresh.emplace_back(at, entry(entries[at].id()));
    }
    replace(entries, derived, std::move(fresh), &kept);
    ASSERT_NO_FATAL_FAILURE(expectAsDerivedWhole(derived, entries));
    ASSERT_EQ(kept, counts(entries, derived));
  }
}

// Entries coming, going, changing and moving bring the derived views to
// what a whole derive gives, copies of what came or went included.
TEST(LibraryViews, RearrangingEntriesGivesWhatAWholeDeriveGives) {
  std::mt19937 random(41);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int made = 0;
  auto entry = [&](std::string id) {
    EntryBuilder b(std::move(id), "/docs/x.pdf", pick(5));
    if (pick(6) == 0) return b;
    b.processed(pick(5) == 0 ? std::nullopt : std::optional<std::string>("h" + std::to_string(pick(6))));
    if (pick(3) == 0) b.field(FieldKey::totalAmount, FieldStatus::needsReview, "12");
    if (pick(8) == 0) b.failed();
    return b;
  };
  std::vector<LibraryEntry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(entry("e" + std::to_string(made++)));
  Derived derived = derive(entries);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Each entry before stays, leaves or changes; new ones come anywhere,
    // or several at the front; now and then the order changes too.
    std::vector<std::pair<LibraryEntry, std::optional<std::size_t>>> next;
    std::vector<Left> left;
    for (std::size_t at = 0; at < entries.size(); ++at) {
      const int fate = pick(12);
      if (fate == 0) {
        left.push_back({entries[at].id(), entries[at].result ? entries[at].result->contentHash : std::nullopt});
      } else if (fate == 1) {
        left.push_back({entries[at].id(), entries[at].result ? entries[at].result->contentHash : std::nullopt});
        next.emplace_back(entry(entries[at].id()), std::nullopt);
      } else {
        next.emplace_back(entries[at], at);
      }
      if (pick(10) == 0) next.emplace_back(entry("e" + std::to_string(made++)), std::nullopt);
    }
    // Now and then a burst of new ones at the front, as a watched folder gives.
    if (pick(4) == 0) {
      for (int n = pick(6); n >= 0; --n) next.emplace(next.begin(), entry("e" + std::to_string(made++)), std::nullopt);
    }
    if (pick(5) == 0) std::shuffle(next.begin(), next.end(), random);
    std::vector<LibraryEntry> after;
    std::vector<std::optional<std::size_t>> origins;
    for (auto& [e, origin] : next) {
      after.push_back(std::move(e));
      origins.push_back(origin);
    }
    entries = std::move(after);
    // Every other step with the position index made ahead from the ids.
    std::optional<Ids> index;
    if (step % 2 == 0) index = positionsOf(std::make_shared<const std::vector<std::string>>(ids(entries)));
    rearrange(entries, derived, origins, left, std::move(index));
    ASSERT_NO_FATAL_FAILURE(expectAsDerivedWhole(derived, entries));
  }
}

TEST(LibraryViews, ReviewQueueLeavesOutLaterCopiesAndNextWraps) {
  const std::vector<LibraryEntry> entries = {
      EntryBuilder("N1", "/1.pdf", 9).processed("x").field(FieldKey::currency, FieldStatus::needsReview, "EUR"),
      EntryBuilder("OK", "/2.pdf", 8).processed(),
      EntryBuilder("N2", "/3.pdf", 7).processed("h").field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt),
      EntryBuilder("N2copy", "/4.pdf", 8).processed("h").field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt),
  };
  EXPECT_EQ(ids(needsReviewEntries(entries)), (std::vector<std::string>{"N1", "N2"}));
  EXPECT_EQ(nextReview(entries, std::nullopt)->id(), "N1");
  EXPECT_EQ(nextReview(entries, "N1")->id(), "N2");
  EXPECT_EQ(nextReview(entries, "N2")->id(), "N1");  // wraps
  EXPECT_EQ(nextReview(entries, "OK")->id(), "N2");
  const std::vector<LibraryEntry> single = {entries[0], entries[1]};
  EXPECT_FALSE(nextReview(single, "N1"));
}

TEST(LibraryViews, VisibleEntriesBySidebarFilterAndSearch) {
  const std::vector<LibraryEntry> entries = {
      EntryBuilder("V", "/Café.pdf", 5).processed("h").source("flow-1"),
      EntryBuilder("R", "/r.pdf", 4).processed().field(FieldKey::currency, FieldStatus::needsReview, "EUR"),
      EntryBuilder("X", "/x.pdf", 3).processed().failed(),
      EntryBuilder("W", "/w.pdf", 6).processed("h").field(FieldKey::vendorName, FieldStatus::verified, "CAFE Roma"),
  };
  const SidebarItem all{};
  const SidebarItem review{SidebarItem::Kind::needsReview};
  struct Case {
    SidebarItem sidebar;
    StatusFilter filter;
    std::string search;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {all, StatusFilter::all, "", {"V", "R", "X", "W"}},
      {all, StatusFilter::verified, "", {"V", "W"}},
      {review, StatusFilter::all, "", {"R"}},
      {review, StatusFilter::verified, "", {}},
      {all, StatusFilter::needsReview, "", {"R"}},
      {SidebarItem::flow("flow-1"), StatusFilter::duplicates, "", {"V"}},
      {all, StatusFilter::all, "cafe", {"V", "W"}},
      {all, StatusFilter::all, "CAFÉ", {"V", "W"}},
      {all, StatusFilter::all, "e roma", {"W"}},
      {all, StatusFilter::all, " cafe", {"W"}},  // not trimmed: the file name Café.pdf has no space before it
      {all, StatusFilter::all, "2024", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(visibleEntries(entries, c.sidebar, c.filter, c.search)), c.expected) << c.search;
  }
}

// Regression: an amount typed as the list and the Data view show it
// ("12,852.14", or "12.852,14" in German) found nothing; only the stored
// "12852.14" did. An amount written with separators is now found by its
// digits, whatever the locale groups with; the digits alone match nothing.
TEST(LibraryViews, AnAmountIsFoundAsTheListsShowIt) {
  const std::vector<LibraryEntry> entries = {
      EntryBuilder("A", "/a.pdf").processed().field(FieldKey::totalAmount, FieldStatus::verified, "12852.14"),
      EntryBuilder("B", "/b.pdf").processed().field(FieldKey::totalAmount, FieldStatus::needsReview, "9.99")
          .corrected(FieldKey::totalAmount, "1296.00"),
      EntryBuilder("C", "/INV-1,5.pdf").processed().field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt),
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"12852.14", {"A"}},        {"12,852.14", {"A"}},       {"12.852,14", {"A"}},
      {"12 852,14", {"A"}},       {"12\u202F852,14", {"A"}},  {"12\u2019852.14", {"A"}},
      {"12,85", {"A"}},           {"1,296", {"B"}},           {"1.296,00", {"B"}},
      {"9.99", {}},               {"1285214", {}},            {"1,5", {"C"}},
  };
  for (const auto& [search, expected] : cases) {
    EXPECT_EQ(ids(visibleEntries(entries, {}, StatusFilter::all, search)), expected) << search;
  }
}

TEST(LibraryViews, EffectiveValueEvidenceAndTrustedCurrency) {
  Evidence extracted{.sourceText = "EUR"};
  FullLibraryEntry e = EntryBuilder("A")
                           .processed()
                           .field(FieldKey::currency, FieldStatus::needsReview, "EUR")
                           .field(FieldKey::iban, FieldStatus::missing, "DE00");
  e.result->fields[7].evidence = extracted;
  EXPECT_EQ(effective(compact(e), FieldKey::currency), (Effective{"EUR", Status::needsReview}));
  EXPECT_EQ(effective(compact(e), FieldKey::iban), (Effective{std::nullopt, Status::missing}));
  EXPECT_FALSE(trustedCurrency(compact(e)));
  EXPECT_EQ(sourceEvidence(e, FieldKey::currency), extracted);

  e.corrections[FieldKey::currency] = "EUR";  // equal to the extracted value: keeps its evidence
  EXPECT_EQ(effective(compact(e), FieldKey::currency), (Effective{"EUR", Status::corrected}));
  EXPECT_EQ(trustedCurrency(compact(e)), "EUR");
  EXPECT_EQ(sourceEvidence(e, FieldKey::currency), extracted);
  e.corrections[FieldKey::currency] = "USD";
  EXPECT_FALSE(sourceEvidence(e, FieldKey::currency));

  LibraryEntry none = EntryBuilder("B");
  EXPECT_EQ(effective(none, FieldKey::totalAmount), (Effective{std::nullopt, Status::missing}));
}

TEST(LibraryViews, ProcessingByPathOrPendingWithoutResult) {
  LibraryEntry waiting = EntryBuilder("A", "/a.pdf");
  LibraryEntry done = EntryBuilder("B", "/b.pdf").processed();
  EXPECT_TRUE(isProcessing(waiting, {}, 1));
  EXPECT_FALSE(isProcessing(waiting, {}, 0));
  EXPECT_FALSE(isProcessing(done, {}, 3));
  EXPECT_TRUE(isProcessing(done, {"/b.pdf"}, 0));
}

}  // namespace
}  // namespace velbro
