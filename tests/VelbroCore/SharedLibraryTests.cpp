#include "VelbroCore/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace velbro {
namespace {

TEST(SharedLibrary, ResolvesFunctionsOfAnInstalledLibrary) {
  const SharedLibrary zlib = SharedLibrary::open("libz.so.1", "zlib1g");
  const auto version = zlib.function<const char*()>("zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(zlib.optionalFunction<void()>("no_such_function_anywhere"), nullptr);
}

// The user sees these texts when an optional part of the system is not
// installed: each must say what is missing and which package brings it.
TEST(SharedLibrary, NamesTheLibraryAndPackageWhenSomethingIsMissing) {
  try {
    SharedLibrary::open("libvelbro-missing.so.7", "velbro-missing7");
    FAIL() << "opened a library that does not exist";
  } catch (const SharedLibraryError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("libvelbro-missing.so.7"), std::string::npos) << text;
    EXPECT_NE(text.find("velbro-missing7"), std::string::npos) << text;
  }
  const SharedLibrary zlib = SharedLibrary::open("libz.so.1", "zlib1g");
  try {
    zlib.function<void()>("no_such_function_anywhere");
    FAIL() << "found a function that does not exist";
  } catch (const SharedLibraryError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("no_such_function_anywhere"), std::string::npos) << text;
    EXPECT_NE(text.find("zlib1g"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velbro
