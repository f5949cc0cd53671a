#include "ExtractionEngine/TemplateSuggestion.h"

#include <gtest/gtest.h>

#include <vector>

namespace velbro {
namespace {

using TemplateSuggestion::Document;

TEST(TemplateSuggestion, OffersAVendorSeenTwiceWithoutTemplate) {
  const Document doc{" Acme Supply Co. ", std::nullopt, true};
  const Document other{"ACME SUPPLY CO", std::nullopt, true};
  const std::vector<std::string> noTemplates;
  const std::set<std::string> noneDeclined;
  struct Case {
    const char* name;
    Document document;
    std::vector<Document> library;
    std::vector<std::string> templateVendors;
    std::set<std::string> declined;
    std::optional<std::string> offer;
  };
  const std::vector<Case> cases = {
      {"two settled template-less documents", doc, {doc, other}, {}, {}, "Acme Supply Co."},
      {"the other one unsettled", doc, {doc, {other.vendor, std::nullopt, false}}, {}, {}, std::nullopt},
      {"the other one read with a template", doc, {doc, {other.vendor, "acme-supply-invoice", true}}, {}, {},
       std::nullopt},
      {"only itself", doc, {doc}, {}, {}, std::nullopt},
      {"document not settled", {doc.vendor, std::nullopt, false}, {doc, other}, {}, {}, std::nullopt},
      {"document read with a template", {doc.vendor, "t", true}, {doc, other}, {}, {}, std::nullopt},
      {"no vendor", {std::nullopt, std::nullopt, true}, {doc, other}, {}, {}, std::nullopt},
      {"blank vendor", {" \n ", std::nullopt, true}, {doc, other}, {}, {}, std::nullopt},
      {"vendor of punctuation only", {" ., ", std::nullopt, true}, {{" ., ", std::nullopt, true}, {".", std::nullopt, true}},
       {}, {}, std::nullopt},
      {"declined", doc, {doc, other}, {}, {"acme supply co"}, std::nullopt},
      {"a template for the vendor exists", doc, {doc, other}, {"Acme Supply Co"}, {}, std::nullopt},
      {"a template for another vendor", doc, {doc, other}, {"Paperleaf Shop"}, {"paperleaf shop"}, "Acme Supply Co."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(TemplateSuggestion::vendor(k.document, k.library, k.templateVendors, k.declined), k.offer);
  }
  EXPECT_EQ(TemplateSuggestion::vendorKey(" İstanbul  Kağıt, Ltd. "), "istanbul kağıt ltd");
}

}  // namespace
}  // namespace velbro
