/*
 * Tests encodeTemplate and decodeTemplate, the JSON form in which templates are stored. Every
 * built-in, plus a learned and a bare template, must round-trip to an equal definition, and the
 * written shape is checked key by key. Decoding starts from a hand-built valid object changed one
 * part at a time. Tolerated changes must decode, and broken ones must throw TemplateJSONError
 * whose path() names the failing key or array element.
 */
#include "ExtractionEngine/TemplateJSON.h"
#include "ExtractionEngine/TemplateRegistry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace velbro {
namespace {

using Json = nlohmann::json;

// A user-defined template with non-ASCII letters in id, name and anchor and no currency, used to
// test UTF-8 output and the omitted currency key.
TemplateDefinition learned() {
  TemplateDefinition t{"user-anadolutedarika\u015F-0a1b2c",
                       1,
                       "Anadolu Tedarik A.\u015E.",
                       {"ANADOLU TEDAR\u0130K A.\u015E."},
                       {"Fatura No"},
                       DateOrder::dayFirst,
                       std::nullopt,
                       {{FieldKey::totalAmount, "Genel Toplam[ \\t:#.]*([^\\n]+)"},
                        {FieldKey::documentNumber, "Fatura No[ \\t:#.]*([A-Za-z0-9][A-Za-z0-9\\-/_.]*)"}}};
  t.isUserDefined = true;
  return t;
}

TEST(TemplateJSON, RoundTripsEveryTemplate) {
  std::vector<TemplateDefinition> all = TemplateRegistry::builtInTemplates();
  all.push_back(learned());
  // Empty name, anchors and patterns and an unknown date order must also come back equal.
  TemplateDefinition bare{"bare", 7, "", {}, {}, DateOrder::unknown, "", {}};
  all.push_back(bare);
  for (const auto& t : all) {
    SCOPED_TRACE(t.id);
    std::string json = encodeTemplate(t);
    // The encoding is compact: one line with no raw newline.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // Equality covers every member, so any lost or altered value fails here.
    EXPECT_EQ(decodeTemplate(json), t);
  }
}

TEST(TemplateJSON, WritesTheStoredShape) {
  Json json = Json::parse(encodeTemplate(learned()));
  EXPECT_FALSE(json.contains("currency"));  // left out, not null
  EXPECT_EQ(json["id"], "user-anadolutedarika\u015F-0a1b2c");
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["dateOrder"], "dayFirst");
  EXPECT_EQ(json["isUserDefined"], true);
  EXPECT_EQ(json["vendorAnchors"], Json::array({"ANADOLU TEDAR\u0130K A.\u015E."}));
  // Four strings, key then pattern; the pair order is free.
  const Json& patterns = json["fieldPatterns"];
  ASSERT_EQ(patterns.size(), 4u);
  std::map<std::string, std::string> pairs;
  // The array is read in pairs: element i is a field key in snake_case and i + 1 its pattern.
  for (std::size_t i = 0; i < patterns.size(); i += 2) pairs[patterns[i]] = patterns[i + 1];
  EXPECT_EQ(pairs, (std::map<std::string, std::string>{
                       {"document_number", "Fatura No[ \\t:#.]*([A-Za-z0-9][A-Za-z0-9\\-/_.]*)"},
                       {"total_amount", "Genel Toplam[ \\t:#.]*([^\\n]+)"}}));

  // A template that has a currency writes it as a plain code string.
  EXPECT_EQ(Json::parse(encodeTemplate(TemplateRegistry::builtInTemplates()[0]))["currency"], "USD");
}

// A valid stored template, built by hand as another writer might have.
Json valid() {
  // camelCase keys, snake_case field keys and flattened pattern pairs; each case below changes
  // exactly one part of this object.
  return Json{{"id", "user-x-000000"},
              {"version", 1},
              {"vendorName", "X"},
              {"vendorAnchors", {"X Ltd"}},
              {"versionAnchors", Json::array()},
              {"dateOrder", "monthFirst"},
              {"currency", "EUR"},
              {"fieldPatterns", {"total_amount", "Total ([^\\n]+)", "tax_id", "VAT (\\S+)"}},
              {"isUserDefined", true}};
}

TEST(TemplateJSON, ReadsWhatOtherWritersMayProduce) {
  TemplateDefinition t = decodeTemplate(valid().dump());
  EXPECT_EQ(t.fieldPatterns, (std::map<FieldKey, std::string>{{FieldKey::totalAmount, "Total ([^\\n]+)"},
                                                               {FieldKey::taxID, "VAT (\\S+)"}}));
  EXPECT_EQ(t.currency, "EUR");
  EXPECT_EQ(t.dateOrder, DateOrder::monthFirst);

  // Tolerated: a missing or null currency, extra keys, a float version with no fraction, a pattern
  // that does not compile (decoding does not compile patterns), and an empty pattern list.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> accepted = {
      {"no currency", [](Json& j) { j.erase("currency"); }},
      {"null currency", [](Json& j) { j["currency"] = nullptr; }},
      {"unknown key", [](Json& j) { j["extra"] = {1, 2}; }},
      {"integral float version", [](Json& j) { j["version"] = 1.0; }},
      {"pattern that does not compile", [](Json& j) { j["fieldPatterns"] = {"iban", "(["}; }},
      {"no patterns", [](Json& j) { j["fieldPatterns"] = Json::array(); }},
  };
  for (const auto& [name, change] : accepted) {
    SCOPED_TRACE(name);
    Json j = valid();
    change(j);
    EXPECT_NO_THROW(decodeTemplate(j.dump()));
  }
  Json j = valid();
  j.erase("currency");
  // An absent currency decodes to nullopt.
  EXPECT_EQ(decodeTemplate(j.dump()).currency, std::nullopt);
}

TEST(TemplateJSON, RejectsEachBrokenPart) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string path;
  };
  // path() names where decoding failed: the key itself for a missing, null or mistyped value;
  // "versionAnchors[1]" for the number at index 1; "fieldPatterns[2]" for the repeated "iban" key
  // at index 2; the whole "fieldPatterns" for an odd-length array. 4294967296 is 2 to the 32nd,
  // one past the largest 32-bit unsigned value.
  const std::vector<Case> cases = {
      {"id missing", [](Json& j) { j.erase("id"); }, "id"},
      {"version missing", [](Json& j) { j.erase("version"); }, "version"},
      {"vendorName missing", [](Json& j) { j.erase("vendorName"); }, "vendorName"},
      {"vendorAnchors missing", [](Json& j) { j.erase("vendorAnchors"); }, "vendorAnchors"},
      {"versionAnchors missing", [](Json& j) { j.erase("versionAnchors"); }, "versionAnchors"},
      {"dateOrder missing", [](Json& j) { j.erase("dateOrder"); }, "dateOrder"},
      {"fieldPatterns missing", [](Json& j) { j.erase("fieldPatterns"); }, "fieldPatterns"},
      {"isUserDefined missing", [](Json& j) { j.erase("isUserDefined"); }, "isUserDefined"},
      {"required key null", [](Json& j) { j["vendorName"] = nullptr; }, "vendorName"},
      {"id a number", [](Json& j) { j["id"] = 5; }, "id"},
      {"version a string", [](Json& j) { j["version"] = "1"; }, "version"},
      {"version with fraction", [](Json& j) { j["version"] = 1.5; }, "version"},
      {"version out of range", [](Json& j) { j["version"] = 4294967296LL; }, "version"},
      {"version a Boolean", [](Json& j) { j["version"] = true; }, "version"},
      {"anchors a string", [](Json& j) { j["vendorAnchors"] = "X Ltd"; }, "vendorAnchors"},
      {"anchor a number", [](Json& j) { j["versionAnchors"] = {"a", 2}; }, "versionAnchors[1]"},
      {"dateOrder unknown text", [](Json& j) { j["dateOrder"] = "DayFirst"; }, "dateOrder"},
      {"currency a number", [](Json& j) { j["currency"] = 978; }, "currency"},
      {"isUserDefined a string", [](Json& j) { j["isUserDefined"] = "true"; }, "isUserDefined"},
      {"fieldPatterns an object", [](Json& j) { j["fieldPatterns"] = {{"total_amount", "x"}}; }, "fieldPatterns"},
      {"odd pattern array", [](Json& j) { j["fieldPatterns"] = {"total_amount", "(x)", "iban"}; }, "fieldPatterns"},
      {"unknown field", [](Json& j) { j["fieldPatterns"] = {"totalAmount", "(x)"}; }, "fieldPatterns[0]"},
      {"field given twice", [](Json& j) { j["fieldPatterns"] = {"iban", "(a)", "iban", "(b)"}; }, "fieldPatterns[2]"},
      {"pattern a number", [](Json& j) { j["fieldPatterns"] = {"iban", 1}; }, "fieldPatterns[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = valid();
    c.change(j);
    try {
      decodeTemplate(j.dump());
      // Reached only when decoding did not throw; the loop continues with the next case.
      ADD_FAILURE() << "read a broken template";
    } catch (const TemplateJSONError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
  // Text that is not exactly one JSON object throws the same error: empty input, a top-level array
  // or string, truncated input, a second value after the object, and a comment.
  for (const char* text : {"", "[]", "\"id\"", "{\"id\":", "{} {}", "{\"id\":\"x\" /* c */}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeTemplate(text), TemplateJSONError);
  }
}

TEST(TemplateJSON, RefusesToWriteInvalidUTF8) {
  TemplateDefinition t = learned();
  // A lone 0xC3 lead byte with no continuation byte is not valid UTF-8, so encoding throws rather
  // than writing it.
  t.vendorName = "bad \xC3";
  EXPECT_THROW(encodeTemplate(t), TemplateJSONError);
}

}  // namespace
}  // namespace velbro
