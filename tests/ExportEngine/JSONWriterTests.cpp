/*
 * Checks JSONWriter::data, which writes ExportRecord lists as a JSON array, against a byte-exact
 * golden text and by parsing its output with nlohmann::json. Cases cover field layout, the empty
 * list, escaped slashes, control and non-ASCII text, and bytes that are not UTF-8.
 */
#include "ExportEngine/JSONWriter.h"

#include "ExportTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velbro {
namespace {

using exporttest::record;
using Status = ExportRecord::Status;

TEST(JSONWriterTest, GoldenRecord) {
  // Only two fields are given, yet the expected text lists every field key in alphabetical order,
  // and the ones not given carry status missing and a null value.
  ExportRecord r = record("2025/a.pdf", {{FieldKey::totalAmount, "1234.50", Status::verified},
                                         {FieldKey::vendorName, std::nullopt, Status::missing}});
  // Setting method makes a method key appear for this field alone; the other fields carry none.
  r.fields[FieldKey::totalAmount].method = "rules";
  std::vector<ExportRecord> records = {r};
  const std::string expected = R"([
  {
    "fields": {
      "currency": {
        "status": "missing",
        "value": null
      },
      "document_number": {
        "status": "missing",
        "value": null
      },
      "due_date": {
        "status": "missing",
        "value": null
      },
      "iban": {
        "status": "missing",
        "value": null
      },
      "issue_date": {
        "status": "missing",
        "value": null
      },
      "subtotal": {
        "status": "missing",
        "value": null
      },
      "tax_amount": {
        "status": "missing",
        "value": null
      },
      "tax_id": {
        "status": "missing",
        "value": null
      },
      "total_amount": {
        "method": "rules",
        "status": "verified",
        "value": "1234.50"
      },
      "vendor_name": {
        "status": "missing",
        "value": null
      }
    },
    "file": "2025\/a.pdf"
  }
])";
  EXPECT_EQ(JSONWriter::data(records), expected);
}

TEST(JSONWriterTest, EmptyListAndSlashesInValues) {
  EXPECT_EQ(nlohmann::json::parse(JSONWriter::data({})), nlohmann::json::array());
  std::vector<ExportRecord> records = {record("x", {{FieldKey::documentNumber, "INV/2025/7", Status::corrected}})};
  std::string text = JSONWriter::data(records);
  // The raw text must hold each slash escaped as backslash-slash, while a parser reads the value
  // back unchanged.
  EXPECT_NE(text.find("\"INV\\/2025\\/7\""), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text)[0]["fields"]["document_number"]["value"], "INV/2025/7");
}

TEST(JSONWriterTest, EveryTextRoundTripsThroughAJsonReader) {
  // The cases are quote, backslash and slash; an embedded NUL kept by the explicit length of 7,
  // plus control bytes; the named escapes; and multi-byte UTF-8.
  const std::string texts[] = {"q\"b\\s/", std::string("nul\0\x01\x1f\x7f", 7), "\b\f\n\r\t", "\xC3\xBC\xF0\x9F\x98\x80"};
  for (const std::string& text : texts) {
    std::vector<ExportRecord> records = {record(text, {{FieldKey::vendorName, text, Status::verified}})};
    auto json = nlohmann::json::parse(JSONWriter::data(records));
    EXPECT_EQ(json[0]["file"], text);
    EXPECT_EQ(json[0]["fields"]["vendor_name"]["value"], text);
  }
}

TEST(JSONWriterTest, BytesThatAreNotUtf8DoNotThrow) {
  std::vector<ExportRecord> records = {record("bad \xC3(.pdf", {{FieldKey::vendorName, "\xFF", Status::corrected}})};
  std::string text;
  ASSERT_NO_THROW(text = JSONWriter::data(records));
  auto json = nlohmann::json::parse(text);
  // Invalid bytes read back as U+FFFD, here the lone lead byte before the parenthesis.
  EXPECT_EQ(json[0]["file"], "bad \uFFFD(.pdf");
  EXPECT_EQ(json[0]["fields"]["vendor_name"]["value"], "\uFFFD");
}

}  // namespace
}  // namespace velbro
