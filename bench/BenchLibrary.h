// A library of N processed documents for benchmarks: ten verified fields
// each, a correction on every fourth, filled in one transaction straight
// through SQL (the fill is not what is measured). With openEvery, every
// openEvery-th document leaves its total for review.
#pragma once

#include "Persistence/Database.h"
#include "Persistence/RecordSummaries.h"
#include "Persistence/VelbroStore.h"
#include "VelbroCore/ResultJSON.h"

#include <string>

namespace velbro::bench {

inline DocumentResult benchResult(const std::string& suffix) {
  DocumentResult result{.documentID = "x", .fileName = "invoice-" + suffix + ".pdf", .format = DocumentFormat::pdf,
                        .contentHash = "hash-" + suffix, .ai = AIRunInfo("no_ai_provider")};
  for (FieldKey key : kAllFieldKeys) {
    std::string value = std::string(rawValue(key)) + "-" + suffix;
    FieldResult field{.field = key, .status = FieldStatus::verified, .value = value, .rawValue = value,
                      .method = ExtractionMethod::rules};
    field.evidence = Evidence{.sourceText = value, .section = "page:1", .page = 1, .location = 120, .length = value.size(),
                              .label = std::string("Label")};
    field.validation.passed = {"source_evidence", "label_context"};
    result.fields.push_back(std::move(field));
  }
  return result;
}

inline constexpr const char* kSharedHash = "\"hash-0\"";

inline void fillLibrary(VelbroStore& store, int documents, int openEvery = 0) {
  const std::string json = encodeDocumentResult(benchResult("0"));
  DocumentResult open = benchResult("0");
  for (FieldResult& field : open.fields) {
    if (field.field == FieldKey::totalAmount) field.status = FieldStatus::needsReview;
  }
  const std::string openJSON = encodeDocumentResult(open);
  store.writer().write([&](Connection& db) {
    for (int i = 0; i < documents; ++i) {
      const bool isOpen = openEvery > 0 && i % openEvery == 0;
      std::string id = "DOC-" + std::to_string(i);
      db.query("INSERT INTO documents VALUES (?, ?, ?, 'pdf', ?, 'manual', ?)")
          .bind(id, "/in/" + std::to_string(i) + ".pdf", std::to_string(i) + ".pdf", "hash-" + std::to_string(i),
                systemNow() + std::chrono::milliseconds(i))
          .run();
      // Each its own content, so no document is a copy of another.
      std::string record = isOpen ? openJSON : json;
      record.replace(record.find(kSharedHash), std::string_view(kSharedHash).size(),
                     "\"hash-" + std::to_string(i) + "\"");
      db.query("INSERT INTO extracted_records VALUES (?, 'rules', NULL, NULL, NULL, ?, ?)")
          .bind(id, blob(record), systemNow())
          .run();
      writeRecordSummary(db, id, "rules", summarizeResult(record));  // as the store writes it
      for (FieldKey key : kAllFieldKeys) {
        const bool openField = isOpen && key == FieldKey::totalAmount;
        db.query("INSERT INTO extracted_fields VALUES (?, ?, 'x', ?, 'rules', NULL)")
            .bind(id, rawValue(key), openField ? "needs_review" : "verified")
            .run();
      }
      if (i % 4 == 0)
        db.query("INSERT INTO corrections VALUES (?, 'total_amount', '1.00', ?, ?, NULL)")
            .bind(id, "hash-" + std::to_string(i), systemNow())
            .run();
    }
  });
}

}  // namespace velbro::bench
