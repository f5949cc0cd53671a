// The export model every outward form of a document shares: a record of
// the value that counts per field (a correction wins over the extracted
// value), its export status and method, and the table of text, number and
// empty cells that the CSV and workbook writers lay out.
//
// Plain values without shared state: copy and pass them between threads
// freely. Nothing here touches files.
#pragma once

#include "VelbroCore/Decimal.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct ExportCell {
  enum class Kind { text, number, empty };

  Kind kind = Kind::empty;
  std::string text{};  // for text cells
  Decimal number{};    // for number cells

  static ExportCell makeText(std::string value) { return {Kind::text, std::move(value), {}}; }
  static ExportCell makeNumber(Decimal value) { return {Kind::number, {}, value}; }
  static ExportCell makeEmpty() { return {}; }

  friend bool operator==(const ExportCell&, const ExportCell&) = default;
};

struct ExportTable {
  std::vector<std::string> columns{};
  // One cell per column when built by ExportRecord::table; writers do not
  // check row lengths.
  std::vector<std::vector<ExportCell>> rows{};

  friend bool operator==(const ExportTable&, const ExportTable&) = default;
};

struct ExportRecord {
  // Do not change the text values: they are written to exported files.
  enum class Status { verified, needsReview, corrected, missing };

  struct Field {
    std::optional<std::string> value{};
    Status status = Status::missing;
    // "template", "rules", "foundation_models", "e_invoice", or "user" for a correction.
    std::optional<std::string> method{};

    friend bool operator==(const Field&, const Field&) = default;
  };

  // The document's file name (inside the accountant package, the name its
  // file gets there). Always valid UTF-8 when built from a result.
  std::string file{};
  // Every one of the ten keys when built from a result; may hold fewer.
  std::map<FieldKey, Field> fields{};

  // Corrections map a key to the user's text, which wins whatever it is,
  // an empty text included. The file name is made valid UTF-8 (ill-formed
  // bytes become U+FFFD) so that every writer can take the record.
  static ExportRecord fromResult(const CompactResult& result, const std::map<FieldKey, std::string>& corrections);

  // Columns "file", then each key and key + "_status"; amount values become
  // number cells when they read as a plain decimal.
  static ExportTable table(std::span<const ExportRecord> records, std::span<const FieldKey> keys);
  // The same table's columns, and the row of this record in it.
  static std::vector<std::string> columns(std::span<const FieldKey> keys);
  std::vector<ExportCell> row(std::span<const FieldKey> keys) const;

  // The entry for `key`, or none.
  const Field* field(FieldKey key) const;

  friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

std::string_view rawValue(ExportRecord::Status status);
std::optional<ExportRecord::Status> exportStatusFromRaw(std::string_view text);

}  // namespace velbro
