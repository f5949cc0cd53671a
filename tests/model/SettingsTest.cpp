/*
 * Checks how AppSettings stores and reads its values through a settings file, how the launch mode
 * is chosen, the quick-extract shortcut's raw values and texts, which launch arguments become
 * files, and how typed corrections are normalised. The Settings fixture gives each test its own
 * temporary folder, so an AppSettings built on file() starts with nothing stored unless writeRaw
 * put text there first. Tests that read back what was written do so with a second AppSettings on
 * the same path.
 */
#include "app/model/AppSettings.h"
#include "app/model/Corrections.h"
#include "app/model/LaunchArguments.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace velbro {
namespace {

// Each test gets a fresh QTemporaryDir, which is removed with the fixture, so no stored value
// carries over from one test to the next.
class Settings : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString file() const { return dir.filePath("Velbro.conf"); }
  // The ofstream truncates the file, so each call replaces everything written before; the text is
  // put under a [General] header.
  void writeRaw(const std::string& text) { std::ofstream(file().toStdString()) << "[General]\n" << text; }
};

TEST_F(Settings, DefaultsWhenNothingIsStored) {
  AppSettings s(file());
  EXPECT_FALSE(s.onboarded());
  EXPECT_EQ(s.appearance(), Appearance::system);
  EXPECT_TRUE(s.csvRegional());
  EXPECT_EQ(s.quickShortcut(), QuickExtractShortcut::optionCommandE);
  EXPECT_FALSE(s.storedMode());
  EXPECT_TRUE(s.declinedTemplateVendors().empty());
  EXPECT_EQ(s.settingsTab(), "general");
}

// Each stored text is one the reader does not accept: "yes" for a flag, a capitalised appearance,
// a word for csvRegional and an unknown shortcut name. Each such value reads as the same default
// the first test sees.
TEST_F(Settings, OddStoredValuesFallBackToDefaults) {
  writeRaw("onboarded=yes\nappearance=Dark\ncsvRegional=text\nquickExtractShortcut=optionCommandF\n");
  AppSettings s(file());
  EXPECT_FALSE(s.onboarded());
  EXPECT_EQ(s.appearance(), Appearance::system);
  EXPECT_TRUE(s.csvRegional());
  EXPECT_EQ(s.quickShortcut(), QuickExtractShortcut::optionCommandE);
}

TEST_F(Settings, WrittenValuesReadBack) {
  {
    AppSettings s(file());
    s.setOnboarded(true);
    s.setAppearance(Appearance::dark);
    s.setCSVRegional(false);
    s.setQuickShortcut(QuickExtractShortcut::commandShiftE);
    s.setMode(ExtractionMode::ai);
    s.setDeclinedTemplateVendors({"zeta", "acme gmbh"});
  }
  AppSettings s(file());
  EXPECT_TRUE(s.onboarded());
  EXPECT_EQ(s.appearance(), Appearance::dark);
  EXPECT_FALSE(s.csvRegional());
  EXPECT_EQ(s.quickShortcut(), QuickExtractShortcut::commandShiftE);
  EXPECT_EQ(s.storedMode(), "ai");
  // The vendors come back as a set, so they are sorted whatever order they were given in.
  EXPECT_EQ(s.declinedTemplateVendors(), (std::set<std::string>{"acme gmbh", "zeta"}));
  // A second call replaces the stored vendors instead of adding to them.
  s.setDeclinedTemplateVendors({"solo"});
  EXPECT_EQ(s.declinedTemplateVendors(), (std::set<std::string>{"solo"}));
}

// Only the exact text "hybrid" with hybrid available gives hybrid. Nothing stored, "ai", "Hybrid"
// with a capital, or "hybrid" while unavailable all start in rules.
TEST(LaunchMode, HybridOnlyWhenStoredAndAvailable) {
  struct Case {
    std::optional<std::string> stored;
    bool available;
    ExtractionMode mode;
  };
  const Case cases[] = {
      {std::nullopt, true, ExtractionMode::rules}, {"rules", true, ExtractionMode::rules},
      {"ai", true, ExtractionMode::rules},         {"hybrid", false, ExtractionMode::rules},
      {"hybrid", true, ExtractionMode::hybrid},    {"Hybrid", true, ExtractionMode::rules},
  };
  for (const auto& c : cases) EXPECT_EQ(AppSettings::launchMode(c.stored, c.available), c.mode);
}

TEST(QuickExtractShortcutTest, CasesTextsAndMasks) {
  EXPECT_EQ(modifierMask(QuickExtractShortcut::optionCommandE), 0x900u);
  EXPECT_EQ(modifierMask(QuickExtractShortcut::controlOptionE), 0x1800u);
  EXPECT_EQ(modifierMask(QuickExtractShortcut::commandShiftE), 0x300u);
  // Each shortcut's raw value must map back to the same shortcut. The lookup compares case
  // exactly, so the capitalised name maps to nothing.
  for (auto s : kAllQuickExtractShortcuts) EXPECT_EQ(quickExtractShortcutFromRaw(rawValue(s)), s);
  EXPECT_FALSE(quickExtractShortcutFromRaw("OptionCommandE"));
  EXPECT_EQ(glyphs(QuickExtractShortcut::optionCommandE), "Ctrl+Alt+E");
}

// Of the arguments, the program name, "-psn", "--snapshot" with the path after it, and the path
// that does not exist are dropped. The existing file, the later repeat of b and the folder are
// kept in argument order.
TEST(LaunchArguments, ExistingPathsThatAreNotOptionsOrOptionValues) {
  QTemporaryDir dir;
  const std::string a = dir.filePath("a.pdf").toStdString(), b = dir.filePath("b.pdf").toStdString();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  const std::vector<std::string> args = {"velbro", a, "-psn", "--snapshot", b, dir.filePath("gone.pdf").toStdString(),
                                         b, dir.path().toStdString()};
  EXPECT_EQ(launchFiles(args), (std::vector<std::filesystem::path>{a, b, dir.path().toStdString()}));

  // Regression: relative arguments were kept as given, so the document's
  // path depended on the folder of each later start.
  const auto before = std::filesystem::current_path();
  // This changes the working folder for the whole process. It is set back before any expectation
  // runs, so a failed check cannot leave later tests in the temporary folder.
  std::filesystem::current_path(dir.path().toStdString());
  const auto relative = launchFiles(std::vector<std::string>{"velbro", "a.pdf", "./b.pdf", "."});
  std::filesystem::current_path(before);
  // Relative arguments come back as the absolute paths built in the first part, and "." comes back
  // as the folder itself.
  EXPECT_EQ(relative, (std::vector<std::filesystem::path>{a, b, dir.path().toStdString()}));
}

// Surrounding spaces and newlines are trimmed, and text left blank gives a problem. The locale
// decides the day order of a date: en_US reads month first, while de_DE and a bare "en" read day
// first. The locale also decides how the tax field is named in the message.
TEST(Corrections, NormalisationByFieldAndRegion) {
  struct Case {
    const char* typed;
    FieldKey key;
    const char* locale;
    std::variant<std::string, CorrectionProblem> expected;
  };
  const Case cases[] = {
      {"  Café Roma \n", FieldKey::vendorName, "en_US", std::string("Café Roma")},
      {"   ", FieldKey::vendorName, "en_US", CorrectionProblem{"Enter a value before saving."}},
      {"03/04/2024", FieldKey::issueDate, "en_US", std::string("2024-03-04")},
      {"03/04/2024", FieldKey::issueDate, "de_DE", std::string("2024-04-03")},
      {"03/04/2024", FieldKey::issueDate, "en", std::string("2024-04-03")},
      {"soon", FieldKey::dueDate, "en_US", CorrectionProblem{"This cannot be read as due date."}},
      {"lots", FieldKey::taxAmount, "en_US", CorrectionProblem{"This cannot be read as sales tax."}},
      {"lots", FieldKey::taxAmount, "de_DE", CorrectionProblem{"This cannot be read as vat."}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedCorrection(c.typed, c.key, c.locale), c.expected) << c.typed;
}

}  // namespace
}  // namespace velbro
