/*
 * Tests how ExportRecord::fromResult turns a DocumentResult and user corrections into per-field
 * value, status and method entries. It also checks that file names become valid UTF-8 and that
 * status texts round-trip through rawValue and exportStatusFromRaw. The remaining test covers how
 * ExportRecord::table lays records out as columns and typed cells in the order of the keys it is
 * given.
 */
#include "ExportEngine/ExportRecord.h"

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using exporttest::record;
using Status = ExportRecord::Status;

// The four fields each use a different extraction method, and the missing IBAN still carries a
// stale value.
DocumentResult sampleResult() {
  DocumentResult result{.ai = AIRunInfo("available")};
  result.fileName = "scan.pdf";
  result.fields = {
      FieldResult{.field = FieldKey::vendorName, .status = FieldStatus::verified, .value = "ACME",
                  .method = ExtractionMethod::template_},
      FieldResult{.field = FieldKey::totalAmount, .status = FieldStatus::needsReview, .value = "10.00",
                  .method = ExtractionMethod::rules},
      // A missing field keeps its method but never its value.
      FieldResult{.field = FieldKey::iban, .status = FieldStatus::missing, .value = "stale",
                  .method = ExtractionMethod::foundationModels},
      FieldResult{.field = FieldKey::currency, .status = FieldStatus::verified, .value = "EUR",
                  .method = ExtractionMethod::eInvoice},
  };
  return result;
}

TEST(ExportRecordTest, FieldsFromResultAndCorrections) {
  std::map<FieldKey, std::string> corrections = {{FieldKey::vendorName, "ACME"}, {FieldKey::taxID, ""}};
  // The taxID correction has no counterpart in the result at all.
  ExportRecord r = ExportRecord::fromResult(sampleResult(), corrections);

  EXPECT_EQ(r.file, "scan.pdf");
  // The result holds only four fields, yet the record has ten. Every key gets an entry, which
  // matches the 21 columns of kAllFieldKeys below (1 file column + 10 × 2).
  ASSERT_EQ(r.fields.size(), 10u);
  using F = ExportRecord::Field;
  // A correction wins even when it repeats a verified value or is empty.
  EXPECT_EQ(r.fields[FieldKey::vendorName], (F{"ACME", Status::corrected, "user"}));
  // A key absent from the result is still added, with an empty value and the source "user".
  EXPECT_EQ(r.fields[FieldKey::taxID], (F{"", Status::corrected, "user"}));
  // The method is kept as its raw text: rules, e_invoice, foundation_models.
  EXPECT_EQ(r.fields[FieldKey::totalAmount], (F{"10.00", Status::needsReview, "rules"}));
  EXPECT_EQ(r.fields[FieldKey::currency], (F{"EUR", Status::verified, "e_invoice"}));
  EXPECT_EQ(r.fields[FieldKey::iban], (F{std::nullopt, Status::missing, "foundation_models"}));
  // A key in neither the result nor the corrections has no value and no method.
  EXPECT_EQ(r.fields[FieldKey::dueDate], (F{std::nullopt, Status::missing, std::nullopt}));
}

TEST(ExportRecordTest, FileNameThatIsNotUtf8IsMadeValid) {
  DocumentResult result = sampleResult();
  result.fileName = "Rechnung \xFC\xFF.pdf";  // Latin-1 bytes from a Linux file name
  // Each ill-formed byte becomes its own replacement character, so two bytes give two.
  EXPECT_EQ(ExportRecord::fromResult(result, {}).file, "Rechnung \uFFFD\uFFFD.pdf");
}

TEST(ExportRecordTest, StatusTextsRoundTrip) {
  for (auto status : {Status::verified, Status::needsReview, Status::corrected, Status::missing}) {
    EXPECT_EQ(exportStatusFromRaw(rawValue(status)), status);
  }
  EXPECT_EQ(rawValue(Status::needsReview), "needs_review");
  // Matching is case-sensitive, so a capitalised status parses to nothing.
  EXPECT_FALSE(exportStatusFromRaw("Verified"));
}

TEST(ExportRecordTest, TableCells) {
  std::vector<ExportRecord> records = {
      record("a.pdf", {{FieldKey::totalAmount, "1234.50", Status::verified},
                       {FieldKey::subtotal, "n/a", Status::needsReview},
                       {FieldKey::taxAmount, std::nullopt, Status::missing},
                       {FieldKey::vendorName, "ACME", Status::corrected}}),
  };
  const std::array<FieldKey, 4> keys = {FieldKey::vendorName, FieldKey::subtotal, FieldKey::taxAmount,
                                        FieldKey::totalAmount};
  std::array<FieldKey, 1> withoutEntry = {FieldKey::iban};

  // Columns follow the order of keys, not the order of the record's fields. Each key adds a value
  // column followed by a _status column.
  ExportTable table = ExportRecord::table(records, keys);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"file", "vendor_name", "vendor_name_status", "subtotal",
                                                      "subtotal_status", "tax_amount", "tax_amount_status",
                                                      "total_amount", "total_amount_status"}));
  using C = ExportCell;
  // The total's text becomes a number cell, while "n/a" stays text despite needing review. A
  // missing value becomes an empty cell.
  EXPECT_EQ(table.rows.at(0),
            (std::vector<C>{C::makeText("a.pdf"), C::makeText("ACME"), C::makeText("corrected"), C::makeText("n/a"),
                            C::makeText("needs_review"), C::makeEmpty(), C::makeText("missing"),
                            C::makeNumber(*Decimal::parse("1234.50")), C::makeText("verified")}));

  ExportTable missing = ExportRecord::table(records, withoutEntry);
  // A key the record lacks gives an empty cell with the status "missing".
  EXPECT_EQ(missing.rows.at(0), (std::vector<C>{C::makeText("a.pdf"), C::makeEmpty(), C::makeText("missing")}));

  EXPECT_EQ(ExportRecord::table({}, kAllFieldKeys).columns.size(), 21u);
}

}  // namespace
}  // namespace velbro
