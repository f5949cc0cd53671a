#include <algorithm>
#include <gtest/gtest.h>

#include "StoreTestSupport.h"

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include "VelbroCore/ResultJSON.h"

#include <functional>

namespace velbro {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::makeResult;
using testing::ManualClock;
using testing::TempFolder;
using testing::tenFieldResult;

std::int64_t count(VelbroStore& store, const std::string& sql) {
  return store.writer().read([&](Connection& db) {
    auto row = db.query(sql);
    row.next();
    return row.firstInteger();
  });
}

std::vector<StoredField> fieldRows(VelbroStore& store, const std::string& documentID) {
  return store.writer().read([&](Connection& db) {
    std::vector<StoredField> rows;
    auto row = db.query("SELECT * FROM extracted_fields WHERE documentID = ? ORDER BY rowid");
    row.bind(documentID);
    while (row.next()) rows.push_back(StoredField::fromRow(row));
    return rows;
  });
}

TEST(Records, NewDocumentsAndFlowsStartAsDescribed) {
  StoredDocument a("/Users/a/Inbox/invoice 12.pdf", "manual");
  StoredDocument b("/Users/a/Inbox/invoice 12.pdf", "manual");
  EXPECT_EQ(a.fileName, "invoice 12.pdf");
  EXPECT_FALSE(a.format || a.contentHash);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(lastPathComponent("/a/b.pdf/"), "b.pdf");
  EXPECT_EQ(lastPathComponent("b.pdf"), "b.pdf");

  Flow flow("Inbox", "/in", "rules", std::string("\x01\x02", 2));
  EXPECT_TRUE(flow.enabled);
  EXPECT_FALSE(flow.exportPath || flow.exportFormat || flow.fileNamePattern);
  EXPECT_EQ(flow.bookmark, std::string("\x01\x02", 2));
  Flow other = flow;
  other.bookmark.reset();
  EXPECT_NE(flow, other);
  EXPECT_NE(std::hash<Flow>{}(flow), std::hash<Flow>{}(other));
  StoredDocument later = a;
  later.addedAt += 1ms;
  EXPECT_NE(a, later);
}

TEST(Documents, AddingAPathTwiceKeepsTheFirstDocument) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  StoredDocument first = store->addDocument("/in/Invoice.pdf", "manual");
  clock.advance(5s);
  StoredDocument again = store->addDocument("/in/Invoice.pdf", "FLOW-1");
  EXPECT_EQ(again, first);
  EXPECT_EQ(again.source, "manual");
  // Letter case makes another document.
  EXPECT_NE(store->addDocument("/in/invoice.pdf", "manual").id, first.id);
  EXPECT_EQ(store->document("/in/Invoice.pdf"), first);
  EXPECT_FALSE(store->document("/in/INVOICE.pdf"));
}

// A read of what changed gives the library's order only when a document
// came or went since the mark: results, corrections and a new path move
// none.
TEST(Documents, ChangesSinceAMarkTellWhetherTheOrderMayHaveMoved) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  const std::string a = store->addDocument("/in/a.pdf", "manual").id;
  clock.advance(5s);
  const std::string b = store->addDocument("/in/b.pdf", "manual").id;
  const struct {
    const char* what;
    std::function<void()> write;
    bool sameOrder;
  } cases[] = {
      {"result", [&] { store->saveResult(tenFieldResult("a"), a, "rules"); }, true},
      {"correction", [&] { store->setCorrection(a, FieldKey::vendorName, std::string("ACME")); }, true},
      {"new path", [&] { store->relocate(b, "/filed/b.pdf"); }, true},
      {"added", [&] { clock.advance(5s); store->addDocument("/in/c.pdf", "manual"); }, false},
      {"removed", [&] { store->removeDocuments({a}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto mark = store->libraryMark();
    ASSERT_TRUE(mark);
    c.write();
    const auto changes = store->changesSince(*mark);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->sameOrder, c.sameOrder);
    std::vector<std::string> order;
    for (const LibraryEntry& e : store->compactEntries()) order.push_back(e.id());
    EXPECT_EQ(changes->order, c.sameOrder ? std::vector<std::string>() : order);
  }
}

TEST(Documents, SavingAResultReplacesRowsAndDropsCorrectionsForOtherContent) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::string id = store->addDocument("/in/a.pdf", "manual").id;

  DocumentResult first = makeResult({{FieldKey::totalAmount, "10.00", FieldStatus::verified},
                                     {FieldKey::iban, "DE00", FieldStatus::missing},
                                     {FieldKey::currency, "EUR", FieldStatus::needsReview}},
                                    "hash-1");
  first.templateID = "acme";
  first.templateVersion = 2;
  store->saveResult(first, id, "rules");
  auto rows = fieldRows(*store, id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].value, "10.00");
  EXPECT_EQ(rows[0].method, "rules");
  EXPECT_EQ(decodeEvidence(*rows[0].evidenceJSON), *first.fields[0].evidence);
  EXPECT_FALSE(rows[1].value) << "a missing field is stored without its value";
  EXPECT_EQ(rows[2].status, "needs_review");
  auto document = store->document("/in/a.pdf");
  EXPECT_EQ(document->format, "pdf");
  EXPECT_EQ(document->contentHash, "hash-1");

  store->setCorrection(id, FieldKey::totalAmount, "11.00");         // made for hash-1
  store->writer().write([&](Connection& db) {                        // made before hashes were kept
    db.query("INSERT INTO corrections VALUES (?, 'currency', 'USD', NULL, '2025-01-01 00:00:00.000', NULL)")
        .bind(id)
        .run();
  });

  // Same content: corrections stay; the second result replaces all field rows.
  clock.advance(1s);
  store->saveResult(makeResult({{FieldKey::vendorName, "Acme", FieldStatus::verified}}, "hash-1"), id, "hybrid");
  rows = fieldRows(*store, id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].field, "vendor_name");
  EXPECT_EQ(store->entry(id)->corrections.size(), 2u);
  EXPECT_EQ(store->entry(id)->mode, "hybrid");
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extracted_records"), 1);

  // No content hash: nothing is dropped, the document's hash is cleared.
  store->saveResult(makeResult({}, std::nullopt), id, "rules");
  EXPECT_FALSE(store->document("/in/a.pdf")->contentHash);
  EXPECT_EQ(store->entry(id)->corrections.size(), 2u);

  // Other content: the hash-1 correction goes, the hashless one survives,
  // and the history keeps both rows of the correction's life.
  store->saveResult(makeResult({}, "hash-2"), id, "rules");
  auto entry = store->entry(id);
  EXPECT_EQ(entry->corrections, (std::map<FieldKey, std::string>{{FieldKey::currency, "USD"}}));
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM correction_history"), 1);
}

TEST(Documents, AFailedSaveLeavesNothingBehind) {
  auto store = VelbroStore::inMemory();
  std::string id = store->addDocument("/in/a.pdf", "manual").id;
  store->saveResult(tenFieldResult("old"), id, "rules");

  // A field listed twice fails on the key after the record was updated.
  DocumentResult twice = makeResult({{FieldKey::iban, "A", FieldStatus::verified}, {FieldKey::iban, "B", FieldStatus::verified}}, "hash-9");
  EXPECT_THROW(store->saveResult(twice, id, "ai"), SQLite::Exception);
  EXPECT_EQ(store->entry(id)->mode, "rules");
  EXPECT_EQ(store->document("/in/a.pdf")->contentHash, "hash-1");
  EXPECT_EQ(fieldRows(*store, id).size(), 10u);

  // An unknown document fails on the foreign key.
  EXPECT_THROW(store->saveResult(tenFieldResult("x"), "NO-SUCH-ID", "rules"), SQLite::Exception);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extracted_fields"), 10);

  // A value JSON cannot hold fails before any write.
  DocumentResult infinite = tenFieldResult("new");
  infinite.timings.totalMs = std::numeric_limits<double>::infinity();
  EXPECT_THROW(store->saveResult(infinite, id, "rules"), ResultJSONError);
  EXPECT_EQ(store->entry(id)->result->fields[0].value, "vendor_name-old");
}

TEST(Documents, RelocateRenamesTheResultAndKeepsDamagedJSONByteForByte) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::string id = store->addDocument("/in/a.pdf", "manual").id;
  store->saveResult(tenFieldResult("x"), id, "rules");
  clock.advance(1h);
  store->relocate(id, "/filed/2025/b.pdf");
  auto entry = store->entry(id);
  EXPECT_EQ(entry->document.path, "/filed/2025/b.pdf");
  EXPECT_EQ(entry->document.fileName, "b.pdf");
  EXPECT_EQ(entry->result->fileName, "b.pdf");
  EXPECT_EQ(entry->result->fields, tenFieldResult("x").fields);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extracted_records WHERE extractedAt = '2025-03-01 10:00:00.000'"), 1);

  const std::string damaged = "{\"documentID\": \"truncated";
  store->writer().write([&](Connection& db) {
    db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(damaged), id).run();
  });
  store->relocate(id, "/filed/c.pdf");
  EXPECT_EQ(store->entry(id)->document.fileName, "c.pdf");
  std::string stored = store->writer().read([&](Connection& db) {
    auto row = db.query("SELECT resultJSON FROM extracted_records WHERE documentID = ?");
    row.bind(id);
    row.next();
    return row.bytes("resultJSON");
  });
  EXPECT_EQ(stored, damaged);

  // Onto another document's path: the unique key refuses, nothing moves.
  store->addDocument("/in/taken.pdf", "manual");
  EXPECT_THROW(store->relocate(id, "/in/taken.pdf"), SQLite::Exception);
  EXPECT_EQ(store->entry(id)->document.path, "/filed/c.pdf");
  store->relocate("NO-SUCH-ID", "/x.pdf");  // no error, no change
}

TEST(Documents, RemovingDocumentsCascadesButKeepsFinishedJobsAndTheLog) {
  auto store = VelbroStore::inMemory();
  std::string a = store->addDocument("/in/a.pdf", "manual").id;
  std::string b = store->addDocument("/in/b.pdf", "manual").id;
  std::string c = store->addDocument("/in/c.pdf", "manual").id;
  for (const auto& id : {a, b, c}) {
    store->saveResult(tenFieldResult(id), id, "rules");
    store->setCorrection(id, FieldKey::iban, "DE89370400440532013000");
  }
  auto finished = store->enqueue("/in/a.pdf");
  store->claimNextJob(systemNow());
  store->finishJob(*finished->id);
  // Queued jobs of removed documents go, or the removed file would come back
  // into the library when its old job ran.
  store->enqueue("/in/a.pdf");
  store->enqueue("/in/c.pdf");
  store->enqueue("/in/b.pdf");
  store->log(FlowExecution(std::nullopt, a, "a.pdf", FlowExecution::Outcome::verified));

  // An id crafted to look like SQL is only ever a value.
  store->removeDocuments({a, "x') OR 1=1 --", c, "NO-SUCH-ID"});
  auto entries = store->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id(), b);
  for (const char* table : {"extracted_records", "corrections", "correction_history"})
    EXPECT_EQ(count(*store, std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extracted_fields"), 10);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extraction_jobs WHERE state = 'queued' AND path = '/in/b.pdf'"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM extraction_jobs"), 2);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM flow_executions"), 1);
  store->removeDocuments({});
  EXPECT_EQ(store->entries().size(), 1u);
}

TEST(Documents, EntriesAssembleDocumentsRecordsAndCorrections) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::string older = store->addDocument("/in/older.pdf", "manual").id;
  clock.advance(1ms);
  std::string newer = store->addDocument("/in/newer.pdf", "manual").id;
  store->saveResult(tenFieldResult("n"), newer, "hybrid");
  Evidence picked{.sourceText = "EUR", .section = "page:1", .location = 4, .length = 3};
  store->setCorrection(newer, FieldKey::currency, "EUR", picked);
  store->setCorrection(newer, FieldKey::iban, "DE89370400440532013000", picked);
  store->setCorrection(older, FieldKey::totalAmount, "5.00");  // no record
  store->writer().write([&](Connection& db) {
    // A field name from elsewhere, and evidence that no longer decodes.
    db.query("INSERT INTO corrections VALUES (?, 'colour', 'red', NULL, '2025-01-01 00:00:00.000', NULL)")
        .bind(newer)
        .run();
    db.query("UPDATE corrections SET evidenceJSON = ? WHERE field = 'iban'").bind(blob(std::string("{"))).run();
  });

  auto entries = store->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id(), newer);
  EXPECT_EQ(entries[0].mode, "hybrid");
  ASSERT_TRUE(entries[0].result);
  EXPECT_EQ(entries[0].result->fields, tenFieldResult("n").fields);
  EXPECT_EQ(entries[0].corrections.size(), 2u);
  EXPECT_FALSE(entries[0].corrections.count(FieldKey::vendorName));
  EXPECT_EQ(entries[0].correctionEvidence, (std::map<FieldKey, Evidence>{{FieldKey::currency, picked}}));
  EXPECT_EQ(entries[1].id(), older);
  EXPECT_FALSE(entries[1].result || entries[1].mode);
  EXPECT_EQ(entries[1].corrections.at(FieldKey::totalAmount), "5.00");

  // A damaged result is an entry without a result, with its mode.
  store->writer().write([&](Connection& db) {
    db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(std::string("[]")), newer).run();
  });
  auto entry = store->entry(newer);
  EXPECT_FALSE(entry->result);
  EXPECT_EQ(entry->mode, "hybrid");
  EXPECT_FALSE(store->entry("NO-SUCH-ID"));
}

// A cell edited by hand leaves its row out of a list, named, and the rest
// of the list reads as usual; an operation on that one row still fails.
TEST(Documents, RowsThatDoNotMapAreLeftOutOfListsAndNamed) {
  auto store = VelbroStore::inMemory();
  std::string id = store->addDocument("/in/a.pdf", "manual").id;
  const std::string other = store->addDocument("/in/b.pdf", "manual").id;
  auto job = store->enqueue("/in/a.pdf");
  store->writer().write([&](Connection& db) {
    db.query("UPDATE documents SET addedAt = '2025-03-01T10:00:00Z' WHERE id = ?").bind(id).run();
    db.execute("UPDATE extraction_jobs SET state = 'Queued'");
  });
  EXPECT_TRUE(store->takeLeftOutRows().empty());
  const auto ids = [](const auto& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.id());
    return out;
  };
  const std::vector<std::string> named = {"row does not decode: documents.addedAt (a.pdf)"};
  const std::vector<std::function<std::vector<std::string>()>> reads = {
      [&] { return ids(store->entries()); },
      [&] { return ids(store->compactEntries()); },
      [&] { return ids(store->compactEntries(5)); },
      [&] { return ids(store->compactEntriesFrom("manual")); },
  };
  for (const auto& read : reads) {
    EXPECT_EQ(read(), std::vector<std::string>{other});
    EXPECT_EQ(store->takeLeftOutRows(), named);
  }
  // A read of what changed orders the same documents as the entries.
  const auto mark = store->libraryMark();
  ASSERT_TRUE(mark);
  const std::string added = store->addDocument("/in/c.pdf", "manual").id;
  const auto changes = store->changesSince(*mark);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->order, (std::vector<std::string>{added, other}));
  EXPECT_THROW(store->failJob(*job->id, "boom", 3), RowDecodingError);

  // NULL in a required column (the schema forbids it; a row from another
  // writer or a damaged file could still carry it), and a missing column.
  store->writer().read([](Connection& db) {
    auto row = db.query(
        "SELECT 'i' AS id, '/p' AS path, NULL AS fileName, NULL AS format, NULL AS contentHash, 'manual' AS source,"
        " '2025-03-01 10:00:00.000' AS addedAt", "documents");
    ASSERT_TRUE(row.next());
    try {
      StoredDocument::fromRow(row);
      FAIL() << "expected a decoding error";
    } catch (const RowDecodingError& error) {
      EXPECT_STREQ(error.what(), "row does not decode: documents.fileName");
    }
    auto partial = db.query("SELECT 'D' AS documentID, 'f' AS field, 'missing' AS status");
    ASSERT_TRUE(partial.next());
    StoredField field = StoredField::fromRow(partial);
    EXPECT_FALSE(field.value || field.method || field.evidenceJSON);
  });
}

// A large library's documents are decoded on several threads while the
// rest are fetched: every one lands in its place in the library's order,
// and rows that do not decode, scattered among them, leave no gap and are
// each named.
TEST(Documents, ALargeReadKeepsTheOrderAndNamesEachRowThatDoesNotDecode) {
  auto store = VelbroStore::inMemory();
  for (int i = 0; i < 2600; ++i) {
    const std::string id = store->addDocument("/in/d" + std::to_string(i) + ".pdf", "manual").id;
    if (i % 7 == 0) store->saveResult(tenFieldResult("v" + std::to_string(i)), id, "rules");
  }
  std::set<std::string> damaged;
  store->writer().write([&](Connection& db) {
    db.execute("UPDATE documents SET addedAt = 'yesterday' WHERE rowid % 211 = 5");
    db.execute("UPDATE documents SET addedAt = '2025-13-40 10:00:00.000' WHERE rowid = 1300");
  });
  store->writer().read([&](Connection& db) {
    auto row = db.query("SELECT fileName FROM documents WHERE rowid % 211 = 5 OR rowid = 1300");
    while (row.next()) damaged.insert(row.text("fileName"));
  });
  ASSERT_GT(damaged.size(), 10u);
  std::vector<std::string> order;
  store->writer().read([&](Connection& db) {
    auto row = db.query("SELECT id, fileName FROM documents ORDER BY addedAt DESC");
    while (row.next())
      if (!damaged.contains(row.text("fileName"))) order.push_back(row.text("id"));
  });
  const auto full = store->entries();
  const auto compact = store->compactEntries();
  ASSERT_EQ(full.size(), order.size());
  ASSERT_EQ(compact.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(compact[i].id(), order[i]) << i;
    const auto one = store->entry(order[i]);
    ASSERT_TRUE(one);
    EXPECT_EQ(full[i].document, one->document);
    EXPECT_EQ(compact[i].document, one->document);
    EXPECT_EQ(compact[i].result.has_value(), one->result.has_value());
  }
  const std::vector<std::string> named = store->takeLeftOutRows();
  EXPECT_EQ(named.size(), damaged.size());
  for (const std::string& name : damaged) {
    const auto told = std::find_if(named.begin(), named.end(), [&](const std::string& n) {
      return n.ends_with("(" + name + ")") && n.starts_with("row does not decode: documents.");
    });
    EXPECT_NE(told, named.end()) << name;
  }
}

// Regression: a result or correction row that did not decode was named by
// its document's internal id, which tells the user nothing: it is named by
// its document's file name.
TEST(Documents, ResultAndCorrectionRowsThatDoNotMapAreNamedByTheirFileName) {
  struct Case {
    const char* edit;
    const char* named;
  };
  const Case cases[] = {
      {"UPDATE extracted_records SET extractedAt = 'yesterday'", "row does not decode: extracted_records.extractedAt (a.pdf)"},
      {"UPDATE corrections SET createdAt = 'yesterday'", "row does not decode: corrections.createdAt (a.pdf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    auto store = VelbroStore::inMemory();
    const std::string id = store->addDocument("/in/a.pdf", "manual").id;
    store->saveResult(tenFieldResult("a"), id, "rules");
    store->setCorrection(id, FieldKey::vendorName, std::string("ACME"));
    store->writer().write([&](Connection& db) { db.execute(c.edit); });
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->takeLeftOutRows(), std::vector<std::string>{c.named});
  }
}

TEST(Documents, DuplicateIsTheOldestOtherDocumentWithTheHash) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::vector<std::string> ids;
  for (const char* path : {"/a.pdf", "/b.pdf", "/c.pdf"}) {
    ids.push_back(store->addDocument(path, "manual").id);
    store->saveResult(tenFieldResult("x", "same"), ids.back(), "rules");
    clock.advance(1s);
  }
  EXPECT_EQ(store->duplicate(ids[2], "same")->id, ids[0]);
  EXPECT_EQ(store->duplicate(ids[0], "same")->id, ids[1]);
  std::string lone = store->addDocument("/lone.pdf", "manual").id;
  store->saveResult(tenFieldResult("x", "unique"), lone, "rules");
  EXPECT_FALSE(store->duplicate(lone, "unique"));
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

TEST(Documents, ALargeLibraryPairsEveryResultWithItsDocument) {
  // Large enough that results are decoded on several threads.
  testing::ManualClock clock(testing::at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::vector<std::string> ids;
  for (int i = 0; i < 2100; ++i) {
    clock.advance(std::chrono::milliseconds(1));
    ids.push_back(store->addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id);
    if (i % 7 != 0) store->saveResult(testing::tenFieldResult(std::to_string(i)), ids.back(), "rules");
  }
  auto entries = store->entries();
  ASSERT_EQ(entries.size(), ids.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::size_t i = ids.size() - 1 - k;  // newest first
    ASSERT_EQ(entries[k].id(), ids[i]);
    if (i % 7 == 0) {
      EXPECT_FALSE(entries[k].result);
    } else {
      ASSERT_TRUE(entries[k].result);
      EXPECT_EQ(entries[k].result->fields[0].value, "vendor_name-" + std::to_string(i));
    }
  }
}

// The library snapshot reads compact results: over a real stored result
// varied by a fixed seed (statuses, values, hashes, templates, failures,
// corrections, damaged rows), every compact entry is the compact form of the
// whole entry, and each field asks for attention exactly as the whole one.
TEST(Documents, CompactEntriesKeepWhatTheWholeEntriesGive) {
  std::ifstream in(std::string(VELBRO_FIXTURES) + "/results/german-invoice.json", std::ios::binary);
  const DocumentResult real = decodeDocumentResult(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(real.fields.size(), kAllFieldKeys.size());
  testing::ManualClock clock(testing::at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::mt19937 random(38);
  auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  constexpr FieldStatus kStatuses[] = {FieldStatus::verified, FieldStatus::needsReview, FieldStatus::missing};
  constexpr ExtractionMethod kMethods[] = {ExtractionMethod::rules, ExtractionMethod::template_,
                                          ExtractionMethod::eInvoice};
  std::vector<std::string> ids;
  for (int i = 0; i < 600; ++i) {
    clock.advance(std::chrono::milliseconds(below(3)));  // equal times too
    const std::string id = store->addDocument("/in/" + std::to_string(i) + ".pdf", below(4) ? "manual" : "flow").id;
    ids.push_back(id);
    if (below(10) == 0) continue;  // not read yet
    DocumentResult r = real;
    r.fileName = std::to_string(i) + ".pdf";
    r.contentHash = below(8) ? std::optional<std::string>("hash-" + std::to_string(below(500))) : std::nullopt;
    if (below(5) == 0) r.templateID = "template-" + std::to_string(below(3));
    if (below(20) == 0) r.processingError = "unreadable";
    for (FieldResult& f : r.fields) {
      f.status = kStatuses[below(3)];
      if (below(6) == 0) f.value.reset();
      if (below(4) == 0) f.method = below(2) ? std::optional<ExtractionMethod>(kMethods[below(3)]) : std::nullopt;
    }
    if (below(15) == 0) r.fields.pop_back();
    store->saveResult(r, id, below(2) ? "rules" : "hybrid");
    if (below(8) == 0) {
      store->setCorrection(id, kAllFieldKeys[below(10)], "corrected",
                           Evidence{.sourceText = "x", .section = "page:1", .location = 1, .length = 1});
    }
  }
  store->writer().write([&](Connection& db) {
    // Damaged where only the whole result looks (evidence), and in the text.
    std::string json = encodeDocumentResult(real);
    json.replace(json.find("\"location\":"), 11, "\"location\":\"x\",\"y\":");
    db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(json), ids[1]).run();
    db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(std::string("{")), ids[2]).run();
  });

  const auto whole = store->entries();
  const auto kept = store->compactEntries();
  ASSERT_EQ(kept.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    const LibraryEntry expected = compact(whole[i]);
    EXPECT_EQ(kept[i].document, expected.document);
    EXPECT_EQ(kept[i].mode, expected.mode);
    EXPECT_EQ(kept[i].corrections, expected.corrections);
    EXPECT_EQ(kept[i].correctionEvidence, expected.correctionEvidence);
    ASSERT_EQ(kept[i].result, expected.result);
    if (!whole[i].result) continue;
    for (FieldKey key : kAllFieldKeys) {
      EXPECT_EQ((*kept[i].result)[key].requiresAttention(), (*whole[i].result)[key].requiresAttention());
    }
  }
  // One source's entries are those of the whole read, newest first (the
  // order of documents added at the same moment is open).
  const auto byID = [](const LibraryEntry* x, const LibraryEntry* y) { return x->id() < y->id(); };
  for (const std::string source : {"manual", "flow", "none"}) {
    SCOPED_TRACE(source);
    std::vector<const LibraryEntry*> expected, from;
    for (const LibraryEntry& e : kept) {
      if (e.document.source == source) expected.push_back(&e);
    }
    const auto read = store->compactEntriesFrom(source);
    // The same read handed over in batches: none larger than asked, and
    // together the same entries in the same order of time.
    std::vector<LibraryEntry> batched;
    store->compactEntriesFrom(source, 64, [&](std::vector<LibraryEntry>& batch) {
      EXPECT_LE(batch.size(), 64u);
      std::move(batch.begin(), batch.end(), std::back_inserter(batched));
    });
    for (const auto* entries : std::initializer_list<const std::vector<LibraryEntry>*>{&read, &batched}) {
      EXPECT_TRUE(std::is_sorted(entries->begin(), entries->end(), [](const LibraryEntry& x, const LibraryEntry& y) {
        return x.document.addedAt > y.document.addedAt;
      }));
      from.clear();
      for (const LibraryEntry& e : *entries) from.push_back(&e);
      std::sort(expected.begin(), expected.end(), byID);
      std::sort(from.begin(), from.end(), byID);
      ASSERT_EQ(from.size(), expected.size());
      for (std::size_t i = 0; i < from.size(); ++i) {
        EXPECT_EQ(from[i]->document, expected[i]->document);
        EXPECT_EQ(from[i]->corrections, expected[i]->corrections);
        EXPECT_EQ(from[i]->result, expected[i]->result);
      }
    }
  }
  for (const std::string& id : {ids[0], ids[1], ids[2], ids[3]}) {
    const auto one = store->compactEntry(id);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->result, compact(*store->entry(id)).result);
  }
  EXPECT_FALSE(store->compactEntry(ids[1])->result);  // damaged evidence fails the whole read, so the compact too
}

}  // namespace
}  // namespace velbro
