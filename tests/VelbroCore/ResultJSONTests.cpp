#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "VelbroCore/ResultJSON.h"

namespace velbro {
namespace {

using Json = nlohmann::json;

// DocumentResult has no equality of its own.
void expectSameResult(const DocumentResult& a, const DocumentResult& b) {
  EXPECT_EQ(a.documentID, b.documentID);
  EXPECT_EQ(a.fileName, b.fileName);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.fields, b.fields);
  EXPECT_EQ(a.templateID, b.templateID);
  EXPECT_EQ(a.templateVersion, b.templateVersion);
  EXPECT_EQ(a.templateDrift, b.templateDrift);
  EXPECT_EQ(a.ocrPages, b.ocrPages);
  EXPECT_EQ(a.processingError, b.processingError);
  EXPECT_EQ(a.warnings, b.warnings);
  EXPECT_EQ(a.contentHash, b.contentHash);
  EXPECT_EQ(a.timings, b.timings);
  EXPECT_EQ(a.ai, b.ai);
}

Evidence fullEvidence() {
  return Evidence{.sourceText = "1.234,50 €",
                  .section = "attachment:Rechnung März.pdf#page:2",
                  .page = 2,
                  .location = 41,
                  .length = 10,
                  .rect = Rect{0.1, 1e-300, 612.5, -0.0},
                  .label = "Gesamt \"brutto\"\n\t\x01",
                  .origin = TextOrigin::ocr};
}

// Every optional present, awkward numbers and texts.
DocumentResult fullResult() {
  FieldResult total{.field = FieldKey::totalAmount,
                    .status = FieldStatus::needsReview,
                    .value = "1234.50",
                    .rawValue = "1.234,50 €",
                    .method = ExtractionMethod::template_,
                    .evidence = fullEvidence(),
                    .validation = {{"amount_parsed"}, {"arithmetic"}},
                    .reviewReasons = {ReviewReason::arithmeticMismatch, ReviewReason::ambiguousNumberFormat},
                    .templateID = "tpl-Ünïcödé",
                    .templateVersion = -3,
                    .alternatives = {"1234.00", "99.95"}};
  DocumentResult r{.documentID = "doc-1",
                   .fileName = "Fatura İstanbul 😀.pdf",
                   .format = DocumentFormat::pdf,
                   .fields = {FieldResult::missing(FieldKey::vendorName), total},
                   .templateID = "tpl-1",
                   .templateVersion = 7,
                   .templateDrift = "anchors missing: \"IBAN\"",
                   .ocrPages = {1, 3},
                   .processingError = "unreadable: bad xref",
                   .warnings = {"page 2: no text", ""},
                   .contentHash = "ab12",
                   .timings = {0.1, 1e-300, 5e-324, std::numeric_limits<double>::max(), 3, 0, 123.456, 1e300},
                   .ai = AIRunInfo("unavailable(no_ai_provider)")};
  r.ai.invoked = true;
  r.ai.calls = 3;
  r.ai.chunks = 2;
  r.ai.inputCharacters = 4000;
  r.ai.documentCharacters = std::numeric_limits<std::int64_t>::max();
  r.ai.selectedSections = true;
  r.ai.contextRetries = 1;
  r.ai.errors = {"chunk_failed"};
  r.ai.proposals = {{"total_amount", {"1.234,50", "  99  "}}, {"not_a_field", {}}};
  return r;
}

DocumentResult minimalResult() {
  return DocumentResult{.documentID = "", .fileName = "", .ai = AIRunInfo("available")};
}

TEST(ResultJSON, RoundTripsEveryRecordExactly) {
  for (const DocumentResult& r : {fullResult(), minimalResult()}) {
    std::string json = encodeDocumentResult(r);
    expectSameResult(decodeDocumentResult(json), r);
    EXPECT_EQ(nlohmann::ordered_json::parse(json).dump(), json);  // compact
  }
  Evidence bare{.sourceText = "", .section = "header:from", .location = 0, .length = 0, .origin = TextOrigin::mime};
  for (const Evidence& e : {fullEvidence(), bare}) EXPECT_EQ(decodeEvidence(encodeEvidence(e)), e);
}

TEST(ResultJSON, WritesUtf8AndLeavesAbsentOptionalsOut) {
  std::string json = encodeDocumentResult(minimalResult());
  for (const char* key : {"templateID", "templateVersion", "templateDrift", "processingError", "contentHash"}) {
    EXPECT_EQ(json.find(key), std::string::npos) << key;
  }
  EXPECT_NE(json.find(R"("proposals":{})"), std::string::npos);
  EXPECT_EQ(
      encodeEvidence(Evidence{.sourceText = "€", .section = "s", .origin = TextOrigin::textLayer}),
      "{\"sourceText\":\"\xE2\x82\xAC\",\"section\":\"s\",\"location\":0,\"length\":0,\"origin\":\"text_layer\"}");

  std::string full = encodeDocumentResult(fullResult());
  EXPECT_NE(full.find(R"({"field":"vendor_name","status":"missing","validation":{"passed":[],"failed":[]},)"
                      R"("reviewReasons":[],"alternatives":[]})"),
            std::string::npos);
  EXPECT_NE(full.find(R"("total_amount":["1.234,50","  99  "])"), std::string::npos);
  EXPECT_NE(full.find(R"("rect":{"x":0.1,"y":1e-300,"width":612.5,"height":-0.0})"), std::string::npos);
  EXPECT_NE(full.find("İstanbul 😀"), std::string::npos);
}

TEST(ResultJSON, WriterRefusesNonFiniteNumbersAndBadUtf8) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double StageTimings::*member;
    double value;
    const char* path;
  } cases[] = {{&StageTimings::ocrMs, nan, "timings.ocrMs"},
               {&StageTimings::totalMs, inf, "timings.totalMs"},
               {&StageTimings::detectionMs, -inf, "timings.detectionMs"}};
  for (const Case& c : cases) {
    DocumentResult r = minimalResult();
    r.timings.*c.member = c.value;
    try {
      encodeDocumentResult(r);
      ADD_FAILURE() << c.path;
    } catch (const ResultJSONError& e) {
      EXPECT_EQ(e.path(), c.path);
    }
  }
  DocumentResult r = fullResult();
  r.fields[1].evidence->rect->width = inf;
  try {
    encodeDocumentResult(r);
    ADD_FAILURE();
  } catch (const ResultJSONError& e) {
    EXPECT_EQ(e.path(), "fields[1].evidence.rect.width");
  }
  Evidence e = fullEvidence();
  e.rect->x = nan;
  EXPECT_THROW(encodeEvidence(e), ResultJSONError);
  e = fullEvidence();
  e.sourceText = "\xC3";  // cut-off UTF-8
  EXPECT_THROW(encodeEvidence(e), ResultJSONError);
}

// Applies one change to an encoded record: `replacement` is JSON text, or
// absent to delete the key.
std::string changed(const std::string& json, const std::string& pointer, std::optional<std::string> replacement) {
  Json j = Json::parse(json);
  Json::json_pointer ptr(pointer);
  if (replacement) {
    j[ptr] = Json::parse(*replacement);
  } else {
    j[ptr.parent_pointer()].erase(ptr.back());
  }
  return j.dump();
}

TEST(ResultJSON, ReaderRejectsEachSingleFault) {
  const std::string valid = encodeDocumentResult(fullResult());
  struct Case {
    const char* pointer;
    std::optional<std::string> replacement;  // absent: key removed
    const char* path;
  } cases[] = {
      // required keys missing or null
      {"/ai/documentCharacters", std::nullopt, "ai.documentCharacters"},
      {"/ocrPages", std::nullopt, "ocrPages"},
      {"/documentID", "null", "documentID"},
      {"/timings/totalMs", "null", "timings.totalMs"},
      {"/fields/1/validation/failed", std::nullopt, "fields[1].validation.failed"},
      {"/fields/1/evidence/origin", std::nullopt, "fields[1].evidence.origin"},
      {"/fields/1/evidence/rect/height", std::nullopt, "fields[1].evidence.rect.height"},
      {"/fields/0/alternatives", std::nullopt, "fields[0].alternatives"},
      {"/ai/proposals", "null", "ai.proposals"},
      // wrong JSON types
      {"/timings/ocrMs", R"("1")", "timings.ocrMs"},
      {"/timings/aiMs", "true", "timings.aiMs"},
      {"/ai/invoked", "1.0", "ai.invoked"},
      {"/ai/selectedSections", "0", "ai.selectedSections"},
      {"/ai/calls", "true", "ai.calls"},
      {"/fields/1/templateVersion", R"("3")", "fields[1].templateVersion"},
      {"/fileName", "3", "fileName"},
      {"/warnings", "{}", "warnings"},
      {"/warnings/0", "1", "warnings[0]"},
      {"/ocrPages/1", R"("3")", "ocrPages[1]"},
      {"/fields/1", "[]", "fields[1]"},
      {"/fields/1/evidence", R"("page:1")", "fields[1].evidence"},
      {"/fields/1/evidence/rect/x", R"("0")", "fields[1].evidence.rect.x"},
      {"/ai/proposals", "[]", "ai.proposals"},
      {"/ai/proposals/total_amount", R"("1.234,50")", "ai.proposals.total_amount"},
      {"/ai/proposals/total_amount/1", "99", "ai.proposals.total_amount[1]"},
      {"/ai/errors/0", "null", "ai.errors[0]"},
      {"/fields/1/value", "12", "fields[1].value"},
      // integers with a fraction or out of range
      {"/templateVersion", "2.5", "templateVersion"},
      {"/fields/1/evidence/location", "1.5", "fields[1].evidence.location"},
      {"/ocrPages/0", "1e-9", "ocrPages[0]"},
      {"/fields/1/evidence/length", "-1", "fields[1].evidence.length"},
      {"/ai/chunks", "-1.0", "ai.chunks"},
      {"/fields/1/evidence/location", "1e30", "fields[1].evidence.location"},
      {"/fields/1/evidence/location", "18446744073709551616", "fields[1].evidence.location"},
      {"/fields/1/evidence/page", "3000000000", "fields[1].evidence.page"},
      {"/templateVersion", "-2147483649", "templateVersion"},
      // unknown enumeration texts
      {"/fields/1/status", R"("needsReview")", "fields[1].status"},
      {"/format", R"("PDF")", "format"},
      {"/fields/1/method", R"("Template")", "fields[1].method"},
      {"/fields/1/reviewReasons/1", R"("bogus")", "fields[1].reviewReasons[1]"},
      {"/fields/1/evidence/origin", R"("textLayer")", "fields[1].evidence.origin"},
      {"/fields/0/field", R"("taxID")", "fields[0].field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    std::string broken = changed(valid, c.pointer, c.replacement);
    try {
      decodeDocumentResult(broken);
      ADD_FAILURE() << "accepted: " << broken;
    } catch (const ResultJSONError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
    }
  }
}

TEST(ResultJSON, ReaderRejectsTextThatIsNotAnObject) {
  const std::string valid = encodeDocumentResult(minimalResult());
  for (std::string text : {std::string(), std::string("{"), valid + "x", valid + "/**/", std::string("[]"),
                           std::string("null"), std::string(R"({"documentID":"\xFF"})"), std::string("1e400")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeDocumentResult(text), ResultJSONError);
    EXPECT_THROW(decodeEvidence(text), ResultJSONError);
  }
}

TEST(ResultJSON, ReaderAcceptsNullOptionalsUnknownKeysAndAnyKeyOrder) {
  const std::string valid = encodeDocumentResult(fullResult());
  struct Case {
    const char* pointer;
    const char* replacement;
  } cases[] = {
      {"/extra", R"({"nested":[1,2]})"},
      {"/fields/1/evidence/extra", "null"},
      {"/fields/1/evidence/rect/depth", "1"},
      {"/fields/1/validation/skipped", R"(["x"])"},
      {"/timings/queueMs", "5"},
      {"/ai/model", R"("x")"},
      {"/templateVersion", "7.0"},  // integral number written as float
      {"/fields/1/evidence/location", "4.1e1"},
      {"/timings/rulesMs", "3.0"},  // same double either way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    expectSameResult(decodeDocumentResult(changed(valid, c.pointer, c.replacement)), fullResult());
  }
  // nlohmann::json sorts keys, so this reorders every object.
  expectSameResult(decodeDocumentResult(Json::parse(valid).dump()), fullResult());

  Json nulls = Json::parse(encodeDocumentResult(minimalResult()));
  for (const char* key : {"templateID", "templateVersion", "templateDrift", "processingError", "contentHash"}) {
    nulls[key] = nullptr;
  }
  nulls["fields"] = Json::parse(R"([{"field":"iban","status":"missing","value":null,"rawValue":null,"method":null,
      "evidence":null,"validation":{"passed":[],"failed":[]},"reviewReasons":[],"templateID":null,
      "templateVersion":null,"alternatives":[]}])");
  DocumentResult expected = minimalResult();
  expected.fields = {FieldResult::missing(FieldKey::iban)};
  expectSameResult(decodeDocumentResult(nulls.dump()), expected);

  Evidence e = decodeEvidence(R"({"origin":"ocr","length":2,"location":1,"section":"page:1","sourceText":"ab",
      "page":null,"rect":null,"label":null,"other":true})");
  EXPECT_EQ(e,
            (Evidence{.sourceText = "ab", .section = "page:1", .location = 1, .length = 2, .origin = TextOrigin::ocr}));
}

TEST(ResultJSON, EvidenceReaderNamesTheBadKey) {
  const std::string valid = encodeEvidence(fullEvidence());
  struct Case {
    const char* pointer;
    std::optional<std::string> replacement;
    const char* path;
  } cases[] = {
      {"/origin", std::nullopt, "origin"}, {"/sourceText", "null", "sourceText"},
      {"/location", "-3", "location"},     {"/page", "2.5", "page"},
      {"/rect/y", "false", "rect.y"},      {"/label", "[]", "label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    try {
      decodeEvidence(changed(valid, c.pointer, c.replacement));
      ADD_FAILURE();
    } catch (const ResultJSONError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

}  // namespace
}  // namespace velbro
