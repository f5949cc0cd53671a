/*
 * Tests for the field schema and DocumentText. FieldKey raw texts, sort order, kinds and the core
 * and critical sets are checked. DocumentText is checked for how fullText joins page sections, and
 * for exact raw-value parsing of DocumentFormat and TextOrigin.
 */
#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velbro {
namespace {

TEST(FieldSchema, TextValuesAreExactAndOrdered) {
  EXPECT_EQ(fieldKeyFromRaw("tax_id"), FieldKey::taxID);
  EXPECT_FALSE(fieldKeyFromRaw("taxID"));  // the kind's text, not the field's
  EXPECT_FALSE(fieldKeyFromRaw("Vendor_name"));
  EXPECT_FALSE(fieldKeyFromRaw(" iban"));
  EXPECT_EQ(rawValue(kindOf(FieldKey::taxID)), "taxID");
  std::vector<FieldKey> keys = {FieldKey::taxID, FieldKey::vendorName, FieldKey::currency, FieldKey::issueDate};
  // The sort follows the enum's order, not its raw text: vendorName, issueDate, currency, then
  // taxID.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<FieldKey>{FieldKey::vendorName, FieldKey::issueDate, FieldKey::currency,
                                         FieldKey::taxID}));
}

TEST(FieldSchema, CoreAndCriticalSets) {
  int critical = 0;
  for (FieldKey k : kAllFieldKeys) critical += isCritical(k) ? 1 : 0;
  // Exactly five keys in kAllFieldKeys are critical. The core and critical sets differ: issueDate
  // is only core, and iban is only critical.
  EXPECT_EQ(critical, 5);
  EXPECT_TRUE(isCore(FieldKey::issueDate));
  EXPECT_FALSE(isCritical(FieldKey::issueDate));
  EXPECT_TRUE(isCritical(FieldKey::iban));
  EXPECT_FALSE(isCore(FieldKey::iban));
  EXPECT_EQ(kindOf(FieldKey::subtotal), FieldKind::amount);
  EXPECT_EQ(kindOf(FieldKey::dueDate), FieldKind::date);
}

TEST(DocumentText, FullTextJoinsSectionsWithOneLineFeed) {
  DocumentText doc;
  EXPECT_EQ(doc.fullText(), u"");
  doc.sections.push_back({"page:1", 1, u"first", TextOrigin::textLayer, {}});
  EXPECT_EQ(doc.fullText(), u"first");
  // An empty section still adds its line feed, so the three pages give "first\n\nthird". With one
  // section there is no trailing feed.
  doc.sections.push_back({"page:2", 2, u"", TextOrigin::ocr, {}});
  doc.sections.push_back({"page:3", 3, u"third", TextOrigin::textLayer, {}});
  EXPECT_EQ(doc.fullText(), u"first\n\nthird");
}

TEST(DocumentText, RawValuesAreCaseSensitive) {
  EXPECT_EQ(documentFormatFromRaw("pdf"), DocumentFormat::pdf);
  // Raw values must match exactly, so "PDF" is rejected.
  EXPECT_FALSE(documentFormatFromRaw("PDF"));
  EXPECT_EQ(textOriginFromRaw("text_layer"), TextOrigin::textLayer);
  EXPECT_EQ(rawValue(TextOrigin::structured), "structured");
}

}  // namespace
}  // namespace velbro
