/*
 * Builds an ExportRecord from a CompactResult and lays records out as an ExportTable. fromResult
 * fills an entry for every key in kAllFieldKeys, a correction replacing the extracted field; row()
 * then looks each requested key up through field() and writes a value cell and a status cell per
 * key. columns() and row() walk the keys in the same order, which is what keeps each cell under
 * its header. Status texts round-trip through kStatusTexts with enumText and enumFromText.
 */
#include "ExportEngine/ExportRecord.h"

#include "ExportEngine/Utf8.h"
#include "VelbroCore/EnumText.h"

namespace velbro {

namespace {

// Listed in the same order as the Status enumerators, verified to missing.
constexpr std::array<std::string_view, 4> kStatusTexts = {"verified", "needs_review", "corrected", "missing"};

// Extraction only knows three states; corrected is set solely by fromResult's correction branch.
ExportRecord::Status exportStatus(FieldStatus status) {
  switch (status) {
    case FieldStatus::verified: return ExportRecord::Status::verified;
    case FieldStatus::needsReview: return ExportRecord::Status::needsReview;
    case FieldStatus::missing: return ExportRecord::Status::missing;
  }
  // Any FieldStatus the switch does not name is exported as missing.
  return ExportRecord::Status::missing;
}

}  // namespace

std::string_view rawValue(ExportRecord::Status status) { return enumText(kStatusTexts, status); }

std::optional<ExportRecord::Status> exportStatusFromRaw(std::string_view text) {
  return enumFromText<ExportRecord::Status>(kStatusTexts, text);
}

ExportRecord ExportRecord::fromResult(const CompactResult& result,
                                      const std::map<FieldKey, std::string>& corrections) {
  ExportRecord record{utf8::valid(result.fileName), {}};
  for (FieldKey key : kAllFieldKeys) {
    if (auto it = corrections.find(key); it != corrections.end()) {
      // The correction wins even when it is empty text, and the extracted value and method are not
      // consulted at all.
      record.fields[key] = Field{it->second, Status::corrected, "user"};
      continue;
    }
    CompactField extracted = result[key];
    Field field;
    field.status = exportStatus(extracted.status);
    // A missing field keeps no value even if extraction left text behind, so row() writes an empty
    // cell for it.
    if (extracted.status != FieldStatus::missing) field.value = extracted.value;
    if (extracted.method) field.method = std::string(rawValue(*extracted.method));
    record.fields[key] = std::move(field);
  }
  return record;
}

const ExportRecord::Field* ExportRecord::field(FieldKey key) const {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

std::vector<std::string> ExportRecord::columns(std::span<const FieldKey> keys) {
  std::vector<std::string> columns;
  // One file column plus a value and a status per key: three keys give seven cells.
  columns.reserve(1 + 2 * keys.size());
  columns.emplace_back("file");
  for (FieldKey key : keys) {
    columns.emplace_back(rawValue(key));
    columns.push_back(std::string(rawValue(key)) + "_status");
  }
  return columns;
}

std::vector<ExportCell> ExportRecord::row(std::span<const FieldKey> keys) const {
  std::vector<ExportCell> row;
  row.reserve(1 + 2 * keys.size());
  row.push_back(ExportCell::makeText(file));
  for (FieldKey key : keys) {
    const Field* entry = field(key);
    // The status cell is still written after an empty value; a key with no entry at all reports
    // "missing".
    if (entry == nullptr || !entry->value) {
      row.push_back(ExportCell::makeEmpty());
    } else if (kindOf(key) == FieldKind::amount) {
      auto number = Decimal::parse(*entry->value);
      // Amount text that Decimal::parse rejects stays a text cell, so the user's text is never
      // dropped.
      row.push_back(number ? ExportCell::makeNumber(*number) : ExportCell::makeText(*entry->value));
    } else {
      row.push_back(ExportCell::makeText(*entry->value));
    }
    row.push_back(ExportCell::makeText(std::string(rawValue(entry ? entry->status : Status::missing))));
  }
  return row;
}

ExportTable ExportRecord::table(std::span<const ExportRecord> records, std::span<const FieldKey> keys) {
  ExportTable table;
  table.columns = columns(keys);
  table.rows.reserve(records.size());
  for (const ExportRecord& record : records) table.rows.push_back(record.row(keys));
  return table;
}

}  // namespace velbro
