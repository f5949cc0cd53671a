/*
 * Checks that each DocumentError factory yields a fixed what() text, with the unreadable case
 * adding its argument after its case name, and that equality also compares that argument.
 */
#include "DocumentKit/DocumentError.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

TEST(DocumentError, DescriptionsAreFixedTexts) {
  EXPECT_STREQ(DocumentError::unreadable("PDF has no pages").what(), "unreadable: PDF has no pages");
  EXPECT_STREQ(DocumentError::encrypted().what(), "encrypted: document is password protected");
  EXPECT_STREQ(DocumentError::unsupportedFormat().what(), "unsupported_format");
  EXPECT_STREQ(DocumentError::empty().what(), "empty: no text could be extracted");
  EXPECT_EQ(DocumentError::unreadable("a"), DocumentError::unreadable("a"));
  EXPECT_FALSE(DocumentError::unreadable("a") == DocumentError::unreadable("b"));
}

}  // namespace
}  // namespace velbro
