// A library of N processed documents for benchmarks: ten verified fields
// each, a correction on every fourth, filled in one transaction straight
// through SQL (the fill is not what is measured).
#pragma once

#include "Persistence/Database.h"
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

inline void fillLibrary(VelbroStore& store, int documents) {
  const std::string json = encodeDocumentResult(benchResult("0"));
  store.writer().write([&](Connection& db) {
    for (int i = 0; i < documents; ++i) {
      std::string id = "DOC-" + std::to_string(i);
      db.query("INSERT INTO documents VALUES (?, ?, ?, 'pdf', ?, 'manual', ?)")
          .bind(id, "/in/" + std::to_string(i) + ".pdf", std::to_string(i) + ".pdf", "hash-" + std::to_string(i),
                systemNow() + std::chrono::milliseconds(i))
          .run();
      db.query("INSERT INTO extracted_records VALUES (?, 'rules', NULL, NULL, NULL, ?, ?)")
          .bind(id, blob(json), systemNow())
          .run();
      for (FieldKey key : kAllFieldKeys)
        db.query("INSERT INTO extracted_fields VALUES (?, ?, 'x', 'verified', 'rules', NULL)")
            .bind(id, rawValue(key))
            .run();
      if (i % 4 == 0)
        db.query("INSERT INTO corrections VALUES (?, 'total_amount', '1.00', ?, ?, NULL)")
            .bind(id, "hash-" + std::to_string(i), systemNow())
            .run();
    }
  });
}

}  // namespace velbro::bench
