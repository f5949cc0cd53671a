/*
 * Tests the JSON encoder and decoders for DocumentResult and Evidence: exact round trips, the
 * compact UTF-8 output shape, refusal of non-finite numbers and bad UTF-8, and decode faults
 * reported as a ResultJSONError whose path names the bad key. A seeded Generator builds random
 * records and respells, restructures or damages their JSON. Each variant must decode identically
 * through the streaming reader, the resultjsontree reader and decodeCompactResult. Fixtures come
 * from fullResult, which fills every optional with awkward values, and minimalResult, which leaves
 * them all out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string_view>

#include "VelbroCore/ResultJSON.h"
#include "VelbroCore/ResultJSONTree.h"

namespace velbro {
namespace {

using Json = nlohmann::json;

// DocumentResult has no equality of its own.
void expectSameResult(const DocumentResult& a, const DocumentResult& b) {
  // Each member is compared separately so a failure names the member; a member not listed here
  // goes unchecked by every round trip in this file.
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

// Every optional is set. The rect holds 1e-300 and -0.0, which the writer must print without
// losing the exponent or the sign of zero, and the label holds a quote, a newline, a tab and a
// control byte that must be escaped.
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
  // A field with every optional set, two review reasons and a negative template version, so signed
  // integers are exercised inside fields.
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
  // Timings include the smallest subnormal double, the largest double and 1e300 to test exact
  // round-trip number printing; the warnings include an empty string.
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
  // Counters are set after construction because AIRunInfo is built only from its status text here;
  // documentCharacters takes the int64 maximum.
  r.ai.invoked = true;
  r.ai.calls = 3;
  r.ai.chunks = 2;
  r.ai.inputCharacters = 4000;
  r.ai.documentCharacters = std::numeric_limits<std::int64_t>::max();
  r.ai.selectedSections = true;
  r.ai.contextRetries = 1;
  r.ai.errors = {"chunk_failed"};
  // A proposal key that is no field name, with an empty list, must still round-trip, so proposal
  // keys are kept as plain text.
  r.ai.proposals = {{"total_amount", {"1.234,50", "  99  "}}, {"not_a_field", {}}};
  return r;
}

DocumentResult minimalResult() {
  // Every optional is absent and every list empty; only the AI status text is set.
  return DocumentResult{.documentID = "", .fileName = "", .ai = AIRunInfo("available")};
}

// Both fixtures must decode to records equal to the originals, member by member.
TEST(ResultJSON, RoundTripsEveryRecordExactly) {
  for (const DocumentResult& r : {fullResult(), minimalResult()}) {
    std::string json = encodeDocumentResult(r);
    expectSameResult(decodeDocumentResult(json), r);
    // ordered_json keeps key order, so equality means the writer emits no whitespace and prints
    // numbers exactly as nlohmann::json would.
    EXPECT_EQ(nlohmann::ordered_json::parse(json).dump(), json);  // compact
  }
  // Evidence without page, rect or label, at location and length zero.
  Evidence bare{.sourceText = "", .section = "header:from", .location = 0, .length = 0, .origin = TextOrigin::mime};
  for (const Evidence& e : {fullEvidence(), bare}) EXPECT_EQ(decodeEvidence(encodeEvidence(e)), e);
}

TEST(ResultJSON, WritesUtf8AndLeavesAbsentOptionalsOut) {
  std::string json = encodeDocumentResult(minimalResult());
  for (const char* key : {"templateID", "templateVersion", "templateDrift", "processingError", "contentHash"}) {
    EXPECT_EQ(json.find(key), std::string::npos) << key;
  }
  // Empty containers are still written: an empty proposals map appears as {}.
  EXPECT_NE(json.find(R"("proposals":{})"), std::string::npos);
  EXPECT_EQ(
      encodeEvidence(Evidence{.sourceText = "€", .section = "s", .origin = TextOrigin::textLayer}),
      "{\"sourceText\":\"\xE2\x82\xAC\",\"section\":\"s\",\"location\":0,\"length\":0,\"origin\":\"text_layer\"}");

  std::string full = encodeDocumentResult(fullResult());
  // A missing field keeps its empty validation and lists but writes no value, rawValue, method,
  // evidence or template keys.
  EXPECT_NE(full.find(R"({"field":"vendor_name","status":"missing","validation":{"passed":[],"failed":[]},)"
                      R"("reviewReasons":[],"alternatives":[]})"),
            std::string::npos);
  EXPECT_NE(full.find(R"("total_amount":["1.234,50","  99  "])"), std::string::npos);
  // The sign of -0.0 and the exponent form of 1e-300 survive printing.
  EXPECT_NE(full.find(R"("rect":{"x":0.1,"y":1e-300,"width":612.5,"height":-0.0})"), std::string::npos);
  EXPECT_NE(full.find("İstanbul 😀"), std::string::npos);
}

TEST(ResultJSON, WriterRefusesNonFiniteNumbersAndBadUtf8) {
  // The writer throws ResultJSONError carrying the dotted path of the unwritable value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // The member pointer lets one loop poison a different timing in each case.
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
      // Reached only when the encoder accepted a non-finite number.
      ADD_FAILURE() << c.path;
    } catch (const ResultJSONError& e) {
      EXPECT_EQ(e.path(), c.path);
    }
  }
  DocumentResult r = fullResult();
  // Inside arrays the path uses an index, here fields[1].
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
  // Parses and re-dumps with nlohmann::json, whose objects sort their keys, so every changed text
  // also has its keys reordered; deletion erases the pointer's last token from its parent.
  Json j = Json::parse(json);
  Json::json_pointer ptr(pointer);
  if (replacement) {
    j[ptr] = Json::parse(*replacement);
  } else {
    j[ptr.parent_pointer()].erase(ptr.back());
  }
  return j.dump();
}

// Each row breaks one thing in an otherwise valid full record; the decoder must refuse it with
// exactly that path and repeat the path in what().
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
  // From the rows: 1.0 is no boolean, 2.5 no integer, 3000000000 exceeds int for page,
  // 18446744073709551616 is 2^64 and so one past the largest 64-bit unsigned value, and
  // -2147483649 is one below the int minimum. Enumeration texts are matched exactly, so spellings
  // such as "needsReview" and "PDF" fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    std::string broken = changed(valid, c.pointer, c.replacement);
    // ADD_FAILURE prints the accepted text so the missed fault can be seen.
    try {
      decodeDocumentResult(broken);
      ADD_FAILURE() << "accepted: " << broken;
    } catch (const ResultJSONError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
    }
  }
}

// Both decoders refuse empty text, a cut-off object, trailing garbage or a comment after a valid
// object, a non-object root, invalid UTF-8 in a string and a number beyond double range.
TEST(ResultJSON, ReaderRejectsTextThatIsNotAnObject) {
  const std::string valid = encodeDocumentResult(minimalResult());
  for (std::string text : {std::string(), std::string("{"), valid + "x", valid + "/**/", std::string("[]"),
                           std::string("null"), std::string(R"({"documentID":"\xFF"})"), std::string("1e400")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeDocumentResult(text), ResultJSONError);
    EXPECT_THROW(decodeEvidence(text), ResultJSONError);
  }
}

// Unknown keys at any depth are skipped, and integral numbers written as floats, such as 7.0 or
// 4.1e1, are taken as integers; each row must decode to exactly fullResult.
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

  // Explicit nulls for every optional must decode the same as absent keys.
  Json nulls = Json::parse(encodeDocumentResult(minimalResult()));
  for (const char* key : {"templateID", "templateVersion", "templateDrift", "processingError", "contentHash"}) {
    nulls[key] = nullptr;
  }
  // A field with every optional null decodes equal to FieldResult::missing.
  nulls["fields"] = Json::parse(R"([{"field":"iban","status":"missing","value":null,"rawValue":null,"method":null,
      "evidence":null,"validation":{"passed":[],"failed":[]},"reviewReasons":[],"templateID":null,
      "templateVersion":null,"alternatives":[]}])");
  DocumentResult expected = minimalResult();
  expected.fields = {FieldResult::missing(FieldKey::iban)};
  expectSameResult(decodeDocumentResult(nulls.dump()), expected);

  // Keys out of the writer's order, optional nulls and an unknown key are all accepted by the
  // evidence reader.
  Evidence e = decodeEvidence(R"({"origin":"ocr","length":2,"location":1,"section":"page:1","sourceText":"ab",
      "page":null,"rect":null,"label":null,"other":true})");
  EXPECT_EQ(e,
            (Evidence{.sourceText = "ab", .section = "page:1", .location = 1, .length = 2, .origin = TextOrigin::ocr}));
}

TEST(ResultJSON, EvidenceReaderNamesTheBadKey) {
  // The evidence is the root here, so paths carry no prefix such as fields[1].evidence.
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

// ---- The streaming reader against the tree reader ----

class Generator {
 public:
  // A fixed seed makes every generated case reproducible.
  explicit Generator(unsigned seed) : random_(seed) {}

  // n must be nonzero; every caller passes a constant or a size that is known to be nonempty.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool chance() { return random_() % 2 == 0; }

  // Joins zero to three pieces chosen to need escaping or to sit outside ASCII, including control
  // bytes, a four-byte sequence and the empty piece.
  std::string text() {
    static constexpr std::string_view pieces[] = {"Rechnung", " ",      "1.234,50", "\"",   "\\",     "/", "\n",
                                                  "\t",       "\x01",   "\x1f",     "\x7f", "é",      "€", "😀",
                                                  "İ",        "\u00A0", "𝄞x",       "",     "a\"b\\c"};
    std::string out;
    for (std::size_t n = below(4); n > 0; --n) out += pieces[below(std::size(pieces))];
    return out;
  }
  template <class T>
  std::optional<T> maybe(T value) {
    return chance() ? std::optional<T>(std::move(value)) : std::nullopt;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out(below(3));
    for (auto& t : out) t = text();
    return out;
  }
  // Only finite values, so the encoder never refuses a generated record; -0.0, the smallest
  // subnormal and the largest double test exact printing.
  double number() {
    static constexpr double values[] = {0, -0.0,    0.1,   1e-300, 5e-324,
                                        3, 123.456, 1e300, -7.25,  std::numeric_limits<double>::max()};
    return values[below(std::size(values))];
  }
  int integer() {
    static constexpr int values[] = {0, 1, -3, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    return values[below(std::size(values))];
  }
  // Includes the size_t maximum, which no double holds exactly, and 2^53, the edge of exact
  // doubles, so these only survive a round trip if integers are read without rounding through a
  // double.
  std::size_t count() {
    static constexpr std::size_t values[] = {
        0, 1, 42, 4000, std::numeric_limits<std::size_t>::max(), std::size_t{1} << 53};
    return values[below(std::size(values))];
  }

  // Enumeration values are drawn by casting small indexes into the enum types.
  Evidence evidence() {
    return Evidence{.sourceText = text(),
                    .section = text(),
                    .page = maybe(integer()),
                    .location = count(),
                    .length = count(),
                    .rect = maybe(Rect{number(), number(), number(), number()}),
                    .label = maybe(text()),
                    .origin = static_cast<TextOrigin>(below(4))};
  }

  FieldResult field() {
    FieldResult f{.field = kAllFieldKeys[below(kAllFieldKeys.size())],
                  .status = static_cast<FieldStatus>(below(3)),
                  .value = maybe(text()),
                  .rawValue = maybe(text()),
                  .method = maybe(static_cast<ExtractionMethod>(below(4))),
                  .evidence = chance() ? std::optional<Evidence>(evidence()) : std::nullopt,
                  .validation = {texts(), texts()},
                  .templateID = maybe(text()),
                  .templateVersion = maybe(integer()),
                  .alternatives = texts()};
    for (std::size_t n = below(3); n > 0; --n)
      f.reviewReasons.push_back(kAllReviewReasons[below(kAllReviewReasons.size())]);
    return f;
  }

  DocumentResult result() {
    DocumentResult r{.documentID = text(),
                     .fileName = text(),
                     .format = static_cast<DocumentFormat>(below(5)),
                     .templateID = maybe(text()),
                     .templateVersion = maybe(integer()),
                     .templateDrift = maybe(text()),
                     .processingError = maybe(text()),
                     .warnings = texts(),
                     .contentHash = maybe(text()),
                     .timings = {number(), number(), number(), number(), number(), number(), number(), number()},
                     .ai = AIRunInfo(text())};
    // Each field is either a bare missing iban or a fully random one.
    for (std::size_t n = below(4); n > 0; --n)
      r.fields.push_back(chance() ? FieldResult::missing(FieldKey::iban) : field());
    for (std::size_t n = below(3); n > 0; --n) r.ocrPages.push_back(integer());
    r.ai.invoked = chance();
    r.ai.calls = count();
    r.ai.chunks = count();
    r.ai.inputCharacters = count();
    r.ai.documentCharacters = count();
    r.ai.selectedSections = chance();
    r.ai.contextRetries = count();
    r.ai.errors = texts();
    // A repeated random key overwrites the earlier list, so the map may hold fewer entries than
    // loop turns.
    for (std::size_t n = below(3); n > 0; --n) r.ai.proposals[text()] = texts();
    return r;
  }

  // The same record as other writers may spell it: absent optionals as
  // null, keys sorted, everything beyond ASCII escaped.
  std::string respelled(const std::string& json) {
    Json j = Json::parse(json);
    // Half the time, absent optionals become explicit nulls at the root and in each field.
    if (chance()) {
      for (const char* key : {"templateID", "templateVersion", "templateDrift", "processingError", "contentHash"}) {
        if (!j.contains(key)) j[key] = nullptr;
      }
      for (Json& f : j["fields"]) {
        for (const char* key : {"value", "rawValue", "method", "evidence", "templateID", "templateVersion"}) {
          if (!f.contains(key)) f[key] = nullptr;
        }
      }
    }
    // Indent -1 gives compact text, 1 gives one space per level, and the third argument makes
    // nlohmann::json escape every non-ASCII character.
    return j.dump(chance() ? -1 : 1, ' ', chance());
  }

  // A structural change: a key dropped, or a value of another type.
  std::string restructured(const std::string& json) {
    Json j = Json::parse(json);
    std::vector<Json*> containers;
    // Walks the tree with an explicit stack and collects every nonempty object or array; the root
    // is a nonempty object, so the pick below always has a candidate.
    std::vector<Json*> pending{&j};
    while (!pending.empty()) {
      Json* at = pending.back();
      pending.pop_back();
      if (at->is_structured() && !at->empty()) containers.push_back(at);
      for (Json& child : *at) {
        if (child.is_structured()) pending.push_back(&child);
      }
    }
    Json& container = *containers[below(containers.size())];
    auto it = std::next(container.begin(), static_cast<std::ptrdiff_t>(below(container.size())));
    // Replacements cover other JSON types, an integral float, a valid enumeration text in the
    // wrong place, and 1e19, which is beyond the int64 range.
    static const Json swaps[] = {
        nullptr, 1, -1, 1.5, 2.0, "x", "needs_review", true, Json::array(), Json::object(), Json::array({1}), 1e19};
    // Only object members may be dropped; an array member is always replaced, so the array keeps
    // its length.
    if (container.is_object() && chance()) {
      container.erase(it);
    } else {
      *it = swaps[below(std::size(swaps))];
    }
    return j.dump();
  }

  // A byte deleted, replaced or duplicated.
  std::string damaged(std::string json) {
    // Guards below(0), which would divide by zero.
    if (json.empty()) return json;
    static constexpr char bytes[] = {'"', '\\', ',', ':', '{', '}',  '[',    ']',    '0',    '1',    '-', '.',
                                     'e', 'n',  't', ' ', 'x', '\0', '\xFF', '\xC3', '\xED', '\x80', 'u', '9'};
    std::size_t at = below(json.size());
    switch (below(3)) {
      case 0:
        json.erase(at, 1);
        break;
      case 1:
        json[at] = bytes[below(std::size(bytes))];
        break;
      default:
        json.insert(at, 1, json[at]);
    }
    return json;
  }

 private:
  std::mt19937 random_;
};

// On success, error is empty and path stays empty.
struct Outcome {
  std::optional<std::string> error;  // what() of the failure
  std::string path;
};

// Only ResultJSONError becomes an Outcome; any other exception escapes and fails the test, so both
// readers must report every fault through that type.
template <class T, class F>
Outcome decodeWith(F decode, std::string_view text, std::optional<T>& out) {
  try {
    out = decode(text);
    return {};
  } catch (const ResultJSONError& e) {
    return {e.what(), e.path()};
  }
}

// Both readers accept the text with equal records, or both refuse it with
// the same path and, but for the wording of JSON syntax faults, the same
// message; so does the compact read.
void expectSameDecoding(std::string_view text) {
  SCOPED_TRACE(std::string(text));
  std::optional<DocumentResult> fast;
  std::optional<DocumentResult> tree;
  Outcome got = decodeWith<DocumentResult>(decodeDocumentResult, text, fast);
  Outcome want = decodeWith<DocumentResult>(resultjsontree::decodeDocumentResult, text, tree);
  // ASSERT stops here because the checks below read whichever side succeeded.
  ASSERT_EQ(got.error.has_value(), want.error.has_value()) << got.error.value_or("") << want.error.value_or("");
  if (want.error) {
    EXPECT_EQ(got.path, want.path);
    // Syntax faults compare only by their common prefix, since the two parsers word them
    // differently; the path must still agree.
    if (want.error->starts_with("not valid JSON")) {
      EXPECT_TRUE(got.error->starts_with("not valid JSON")) << *got.error;
    } else {
      EXPECT_EQ(*got.error, *want.error);
    }
  } else {
    expectSameResult(*fast, *tree);
  }
  // The compact read fails exactly where the whole read fails, and keeps
  // what the whole read gives.
  std::optional<CompactResult> compact;
  // The compact read is compared with the streaming read's path and message, and with a
  // CompactResult built from the tree read's record.
  Outcome compactGot = decodeWith<CompactResult>(decodeCompactResult, text, compact);
  ASSERT_EQ(compactGot.error.has_value(), want.error.has_value()) << compactGot.error.value_or("");
  EXPECT_EQ(compactGot.path, got.path);
  EXPECT_EQ(compactGot.error, got.error);
  if (tree) {
    EXPECT_EQ(compact, CompactResult(*tree));
  }
}

void expectSameEvidenceDecoding(std::string_view text) {
  SCOPED_TRACE(std::string(text));
  std::optional<Evidence> fast;
  std::optional<Evidence> tree;
  Outcome got = decodeWith<Evidence>(decodeEvidence, text, fast);
  Outcome want = decodeWith<Evidence>(resultjsontree::decodeEvidence, text, tree);
  ASSERT_EQ(got.error.has_value(), want.error.has_value()) << got.error.value_or("") << want.error.value_or("");
  EXPECT_EQ(got.path, want.path);
  if (want.error && !want.error->starts_with("not valid JSON")) {
    EXPECT_EQ(*got.error, *want.error);
  }
  // Equal optionals also cover failure, where both stay empty.
  EXPECT_EQ(fast, tree);
}

TEST(ResultJSON, StreamingReaderAgreesWithTreeReaderOnGeneratedAndDamagedTexts) {
  // Each round checks an exact round trip, then decodes the respelled text and twenty damaged and
  // twenty restructured variants; the loops stop at the first failure so one fault does not flood
  // the log.
  Generator gen(20261212);
  for (int round = 0; round < 300 && !testing::Test::HasFailure(); ++round) {
    DocumentResult r = gen.result();
    std::string json = encodeDocumentResult(r);
    expectSameResult(decodeDocumentResult(json), r);
    const std::string spelled = gen.respelled(json);
    expectSameDecoding(spelled);
    for (int change = 0; change < 20 && !testing::Test::HasFailure(); ++change) {
      expectSameDecoding(gen.damaged(spelled));
      expectSameDecoding(gen.restructured(json));
    }
    Evidence e = gen.evidence();
    std::string evidence = encodeEvidence(e);
    EXPECT_EQ(decodeEvidence(evidence), e);
    for (int change = 0; change < 5; ++change) {
      // Evidence variants go only through the evidence comparison, not the record one.
      expectSameEvidenceDecoding(gen.damaged(gen.respelled(evidence)));
      expectSameEvidenceDecoding(gen.restructured(evidence));
    }
  }
}

TEST(ResultJSON, StreamingReaderAgreesWithTreeReaderOnAwkwardTexts) {
  const std::string valid = encodeDocumentResult(minimalResult());
  // body is the minimal record without its opening brace, so each text below puts its own keys in
  // front of a complete valid object.
  const std::string body = valid.substr(1);  // without the opening brace
  const std::string texts[] = {
      // a key given twice counts by its last value, faults included
      R"({"documentID":5,"documentID":"x",)" + body,
      R"({"documentID":"x","documentID":5,)" + body,
      R"({"documentID":"x","documentID":null,)" + body,
      R"({"templateID":"x","templateID":null,)" + body,
      R"({"ai":{"proposals":{"b":[1],"a":["x"],"a":[2],"c":[],"b":["y"]}},)" + body,
      // the first fault in a fixed key order, whatever the text order
      R"({"timings":1,"ocrPages":"x","documentID":2,)" + body,
      R"({"fields":[{"field":"iban"},{"status":1}],"ocrPages":[1.5])" + valid.substr(valid.find(",\"ocrPages\"") + 13),
      // a content fault before a syntax fault
      R"({"documentID":5,)" + body + ",",
      // escapes, surrogates and byte order marks
      "\xEF\xBB\xBF" + valid,
      "\xEF\xBB" + valid,
      " \xEF\xBB\xBF" + valid,
      R"({"documentID":"\u00e9\ud834\udd1e\u0000\/\b\f\n\r\t\"\\",)" + body,
      R"({"documentID":"\ud834",)" + body,
      R"({"documentID":"\udd1e",)" + body,
      R"({"documentID":"\ud834\u0041",)" + body,
      R"({"documentID":"\u12G4",)" + body,
      R"({"documentID":"\x",)" + body,
      R"({"\u0064ocumentID":7,)" + body,
      // invalid UTF-8: overlong, surrogate, beyond U+10FFFF, cut off
      "{\"documentID\":\"\xC0\xAF\"," + body,
      "{\"documentID\":\"\xED\xA0\x80\"," + body,
      "{\"documentID\":\"\xF4\x90\x80\x80\"," + body,
      "{\"documentID\":\"\xE2\x82\"," + body,
      "{\"x\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"," + body,
      // numbers at the edges
      R"({"templateVersion":1e400,)" + body,
      R"({"x":-1e400,)" + body,
      R"({"templateVersion":1e-400,)" + body,
      R"({"templateVersion":-0,)" + body,
      R"({"templateVersion":-0.0e5,)" + body,
      R"({"templateVersion":2147483648,)" + body,
      R"({"templateVersion":-2147483648,)" + body,
      R"({"templateVersion":99999999999999999999,)" + body,
      R"({"templateVersion":01,)" + body,
      R"({"templateVersion":1.,)" + body,
      R"({"templateVersion":.5,)" + body,
      R"({"templateVersion":+1,)" + body,
      R"({"templateVersion":1E+2,)" + body,
      R"({"x":)" + std::string(400, '9') + "," + body,
      // literals and structure
      R"({"x":tru,)" + body,
      R"({"x":[1,],)" + body,
      R"({"x":{"a":1,},)" + body,
      R"({"x":{,},)" + body,
      R"({"x":[[],{}],)" + body,
      valid + " \n\t\r",
      valid + "\f",
      std::string("\0", 1) + valid,
      "\"x\"",
      "",
      " ",
  };
  // Each text also goes through the evidence comparison, where both evidence readers must agree as
  // well.
  for (const std::string& text : texts) {
    expectSameDecoding(text);
    expectSameEvidenceDecoding(text);
  }
}

TEST(ResultJSON, DeepNestingInAnUnknownKeyIsReadWithoutRecursion) {
  // A recursive reader would exhaust its stack on this stored text.
  const std::string valid = encodeDocumentResult(minimalResult());
  // A million nested arrays under an unknown key must be skipped, and the record must still decode
  // to minimalResult.
  const std::size_t depth = 1'000'000;
  std::string deep = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "," + valid.substr(1);
  expectSameResult(decodeDocumentResult(deep), minimalResult());
  // With one closing bracket short, under fields, the reader must throw ResultJSONError rather
  // than fail in another way.
  deep = R"({"fields":)" + std::string(depth, '[') + std::string(depth - 1, ']') + "," + valid.substr(1);
  EXPECT_THROW(decodeDocumentResult(deep), ResultJSONError);
}

}  // namespace
}  // namespace velbro
