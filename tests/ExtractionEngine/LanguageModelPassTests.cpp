#include "ExtractionEngine/LanguageModelPass.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using Fields = std::vector<FieldKey>;

FieldResults withStatus(std::map<FieldKey, FieldStatus> statuses) {
  FieldResults results;
  for (const auto& [field, status] : statuses) {
    FieldResult r = FieldResult::missing(field);
    r.status = status;
    if (status != FieldStatus::missing) r.value = "x";
    results[field] = r;
  }
  return results;
}

TEST(LanguageModelPass, RequestedFields) {
  using S = FieldStatus;
  const FieldResults coreVerified = withStatus({{FieldKey::documentNumber, S::verified},
                                                {FieldKey::issueDate, S::verified},
                                                {FieldKey::totalAmount, S::verified},
                                                {FieldKey::currency, S::verified}});
  FieldResults currencyOpen = coreVerified;
  currencyOpen[FieldKey::currency].status = S::needsReview;
  currencyOpen[FieldKey::iban] = FieldResult::missing(FieldKey::iban);

  const Fields all(kAllFieldKeys.begin(), kAllFieldKeys.end());
  EXPECT_EQ(LanguageModelPass::requestedFields(ExtractionMode::rules, false, {}), std::nullopt);
  EXPECT_EQ(LanguageModelPass::requestedFields(ExtractionMode::ai, true, coreVerified), all);
  // The vendor may still be missing: verified core fields are enough.
  EXPECT_EQ(LanguageModelPass::requestedFields(ExtractionMode::hybrid, false, coreVerified), std::nullopt);
  EXPECT_EQ(LanguageModelPass::requestedFields(ExtractionMode::hybrid, true, currencyOpen), std::nullopt);
  // Fields absent from the table count as open.
  EXPECT_EQ(LanguageModelPass::requestedFields(ExtractionMode::hybrid, false, currencyOpen),
            (Fields{FieldKey::vendorName, FieldKey::dueDate, FieldKey::subtotal, FieldKey::taxAmount,
                    FieldKey::currency, FieldKey::iban, FieldKey::taxID}));
}

}  // namespace
}  // namespace velbro
