// The Settings window: its tabs, the general settings writing the model,
// the login toggle, and the privacy tab.
#include "app/shell/SettingsWindow.h"

#include "app/shell/GeneralSettings.h"
#include "app/shell/PrivacySettings.h"
#include "app/ui/Icons.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"
#include "app/pages/FlowSettings.h"
#include "support/TabStops.h"
#include "support/WorkspaceFixture.h"

#include <QLayout>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace velbro {
namespace {

// Counts the calls and refuses while `refusal` is set.
struct CountingLoginItem : ui::LoginItem {
  bool on = false;
  QString refusal;
  int calls = 0;
  bool enabled() const override { return on; }
  bool setEnabled(bool value, QString* error) override {
    ++calls;
    if (!refusal.isEmpty()) {
      if (error) *error = refusal;
      return false;
    }
    on = value;
    return true;
  }
};

class SettingsWindowTest : public test::WorkspaceFixture {
 protected:
  std::shared_ptr<CountingLoginItem> login = std::make_shared<CountingLoginItem>();
  std::vector<std::unique_ptr<SettingsWindow>> windows;
  int hotKeyInstalls = 0;

  void SetUp() override {
    WorkspaceFixture::SetUp();
    ui::installIconTheme();
    seams.installHotKey = [this] { ++hotKeyInstalls; };
  }
  void TearDown() override {
    windows.clear();
    WorkspaceFixture::TearDown();
  }

  SettingsWindow& open() {
    ui::Platform platform = fakes.platform();
    platform.loginItem = login;
    windows.push_back(std::make_unique<SettingsWindow>(
        *model, SettingsWindow::Options{platform, root.filePath("Velbro.conf")}));
    windows.back()->open();
    return *windows.back();
  }
};

TEST_F(SettingsWindowTest, WindowHasThreeTabsAndReopensOnTheLastOneChosen) {
  start();
  SettingsWindow& first = open();
  EXPECT_TRUE(first.objectName().contains("Settings"));
  // 580 wide, 460 high unless the General tab needs more with these fonts.
  EXPECT_EQ(first.width(), 580);
  EXPECT_GE(first.height(), 460);
  ASSERT_EQ(first.tabs()->count(), 3);
  EXPECT_EQ(first.tabs()->tabText(0), "General");
  EXPECT_EQ(first.tabs()->tabText(1), "Flows");
  EXPECT_EQ(first.tabs()->tabText(2), "Privacy");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(first.tabs()->tabIcon(i).isNull()) << i;
  EXPECT_EQ(first.currentTab(), "general");  // nothing stored yet

  first.tabs()->setCurrentIndex(2);
  first.close();
  EXPECT_EQ(open().currentTab(), "privacy");
  EXPECT_EQ(AppSettings(root.filePath("Velbro.conf")).settingsTab(), "privacy");

  // A tag naming no tab opens General and stays stored until a tab is chosen.
  QSettings(root.filePath("Velbro.conf"), QSettings::IniFormat).setValue("settingsTab", "advanced");
  EXPECT_EQ(open().currentTab(), "general");
  EXPECT_EQ(AppSettings(root.filePath("Velbro.conf")).settingsTab(), "advanced");
}

// The window is as high as the shown tab needs: General as tall as its
// sections, Flows (which scrolls its list) and Privacy at the usual height
// when that holds them, not at General's.
TEST_F(SettingsWindowTest, TheWindowFitsEachTabsHeight) {
  start();
  SettingsWindow& w = open();
  const auto fits = [&](QWidget* form) {
    const QWidget* page = w.tabs()->currentWidget();
    return form->layout()->totalHeightForWidth(page->width()) <= page->height() + 1;
  };
  const int general = w.height();
  EXPECT_TRUE(fits(w.general()));
  w.tabs()->setCurrentIndex(1);
  EXPECT_EQ(w.height(), 460);
  w.tabs()->setCurrentIndex(2);
  EXPECT_GE(w.height(), 460);
  EXPECT_TRUE(fits(w.privacy()));
  w.tabs()->setCurrentIndex(0);
  EXPECT_EQ(w.height(), general);
}

TEST_F(SettingsWindowTest, EachGeneralControlWritesTheModelAndShowsItsValue) {
  seams.aiAvailability = [] { return AIAvailability::available(); };
  AppModel& m = start();
  GeneralSettings& g = *open().general();
  EXPECT_TRUE(g.methodPicker()->isEnabled());
  EXPECT_EQ(g.availabilityLabel()->text(), "Available");
  ASSERT_EQ(g.methodPicker()->count(), 2);
  EXPECT_EQ(g.methodPicker()->itemText(1), "Rules + on-device AI");

  Q_EMIT g.methodPicker()->activated(1);
  EXPECT_EQ(m.mode(), ExtractionMode::hybrid);
  Q_EMIT g.methodPicker()->activated(0);
  EXPECT_EQ(m.mode(), ExtractionMode::rules);

  Q_EMIT g.csvPicker()->activated(1);
  EXPECT_FALSE(m.csvRegional());
  Q_EMIT g.csvPicker()->activated(0);
  EXPECT_TRUE(m.csvRegional());

  EXPECT_EQ(g.themePicker()->segments(), (QStringList{"Dark", "System", "Light"}));
  EXPECT_EQ(g.themePicker()->current(), 1);
  g.themePicker()->click(0);
  EXPECT_EQ(m.appearance(), Appearance::dark);

  EXPECT_EQ(g.shortcutPicker()->itemText(2), "Ctrl+Shift+E");
  const int installs = hotKeyInstalls;
  Q_EMIT g.shortcutPicker()->activated(2);
  EXPECT_EQ(m.quickShortcut(), QuickExtractShortcut::commandShiftE);
  EXPECT_EQ(hotKeyInstalls, installs + 1);  // registered again at once

  AppSettings stored(root.filePath("Velbro.conf"));
  EXPECT_EQ(stored.storedMode(), std::optional<std::string>("rules"));
  EXPECT_EQ(stored.appearance(), Appearance::dark);
  EXPECT_EQ(stored.quickShortcut(), QuickExtractShortcut::commandShiftE);

  // A change made elsewhere shows at once.
  m.setAppearance(Appearance::light);
  m.setQuickShortcut(QuickExtractShortcut::controlOptionE);
  m.setCSVRegional(false);
  EXPECT_EQ(g.themePicker()->current(), 2);
  EXPECT_EQ(g.shortcutPicker()->currentIndex(), 1);
  EXPECT_EQ(g.csvPicker()->currentIndex(), 1);
}

// The open window takes a new appearance at once, the first switch from the
// system's light one included, down to the controls on its tabs.
TEST_F(SettingsWindowTest, TheOpenWindowFollowsEverySwitchOfAppearance) {
  start();
  SettingsWindow& w = open();
  GeneralSettings* g = w.general();
  ASSERT_TRUE(g);
  QLabel* label = g->findChild<QLabel*>();
  ASSERT_TRUE(label);
  for (const int segment : {0, 2, 0}) {  // Dark, Light, Dark
    g->themePicker()->click(segment);
    QCoreApplication::processEvents();
    const QPalette wanted = segment == 0 ? ui::darkPalette() : ui::lightPalette();
    SCOPED_TRACE(segment == 0 ? "dark" : "light");
    EXPECT_EQ(w.palette().color(QPalette::Window), wanted.color(QPalette::Window));
    EXPECT_EQ(label->palette().color(QPalette::Window), wanted.color(QPalette::Window));
    EXPECT_EQ(g->themePicker()->palette().color(QPalette::Button), wanted.color(QPalette::Button));
  }
}

TEST_F(SettingsWindowTest, UnavailableModelDisablesTheMethodAndNamesTheReason) {
  seams.aiAvailability = [] { return AIAvailability::unavailable("model_not_ready"); };
  AppModel& m = start();
  GeneralSettings& g = *open().general();
  EXPECT_FALSE(g.methodPicker()->isEnabled());
  EXPECT_EQ(g.availabilityLabel()->text(), "Not available (unavailable(model_not_ready))");
  EXPECT_EQ(m.mode(), ExtractionMode::rules);
  EXPECT_EQ(g.methodPicker()->currentIndex(), 0);
  // A reason the probe put in words is shown in them.
  EXPECT_EQ(GeneralSettings::availabilityText(
                AIAvailability::unavailable("model_not_ready", "the server could not be reached")),
            "Not available (the server could not be reached)");
}

TEST_F(SettingsWindowTest, RegionalCsvOptionIsLabelledByTheLocalesSeparators) {
  EXPECT_EQ(GeneralSettings::regionalLabel("de_DE"), "For spreadsheets in my region (; and ,)");
  EXPECT_EQ(GeneralSettings::regionalLabel("en_US"), "For spreadsheets in my region (, and .)");
  seams.localeName = [] { return std::string("de_DE"); };
  start();
  GeneralSettings& g = *open().general();
  EXPECT_EQ(g.csvPicker()->itemText(0), "For spreadsheets in my region (; and ,)");
  EXPECT_EQ(g.csvPicker()->itemText(1), "Standard (, and .)");
}

// Resetting the toggle after a refusal must not run the change handler
// again, which would call the login item a second time and clear the error.
TEST_F(SettingsWindowTest, RefusedLoginChangeKeepsItsErrorAndResetsTheToggleWithoutASecondCall) {
  start();
  login->refusal = "Permission denied";
  GeneralSettings& g = *open().general();
  EXPECT_FALSE(g.loginToggle()->isChecked());
  g.loginToggle()->click();
  EXPECT_EQ(login->calls, 1);
  EXPECT_FALSE(g.loginToggle()->isChecked());
  EXPECT_TRUE(g.loginErrorLabel()->isVisible());
  EXPECT_EQ(g.loginErrorLabel()->text(), "Permission denied");
  EXPECT_EQ(g.loginErrorLabel()->palette().color(QPalette::WindowText),
            ui::readableOn(ui::Colors::red(), g.loginErrorLabel()->parentWidget()->palette()));

  // The next successful change clears the error.
  login->refusal.clear();
  g.loginToggle()->click();
  EXPECT_EQ(login->calls, 2);
  EXPECT_TRUE(login->on);
  EXPECT_TRUE(g.loginToggle()->isChecked());
  EXPECT_FALSE(g.loginErrorLabel()->isVisible());
}

TEST_F(SettingsWindowTest, LoginToggleStartsFromTheLoginItem) {
  start();
  login->on = true;
  EXPECT_TRUE(open().general()->loginToggle()->isChecked());
  EXPECT_EQ(login->calls, 0);
}

TEST_F(SettingsWindowTest, PrivacyCountsDocumentsAndRevealsTheDatabaseThroughTheDesktop) {
  AppModel& m = start();
  PrivacySettings& p = *open().privacy();
  EXPECT_EQ(p.countLabel()->text(), "0");
  addProcessed("a.pdf", false);
  m.reload();
  EXPECT_EQ(p.countLabel()->text(), "1");
  EXPECT_EQ(PrivacySettings::countText(1234), "1234");

  p.showButton()->click();
  ASSERT_EQ(fakes.desktop->revealed.size(), 1u);
  EXPECT_EQ(fakes.desktop->revealed[0], std::filesystem::path(root.filePath("library").toStdString()) / "velbro.sqlite");

  // A location that cannot be made is passed over in silence.
  std::ofstream(root.filePath("blocker").toStdString()) << "x";
  qputenv("VELBRO_LIBRARY_DIRECTORY", root.filePath("blocker/inner").toUtf8());
  p.showDatabase();
  EXPECT_EQ(fakes.desktop->revealed.size(), 1u);
  EXPECT_FALSE(m.lastMessage());
}

TEST_F(SettingsWindowTest, FlowsTabHoldsTheFlowSettingsWithTheWindowsDialogs) {
  AppModel& m = start();
  SettingsWindow& w = open();
  w.tabs()->setCurrentIndex(1);
  ASSERT_NE(w.flows(), nullptr);
  EXPECT_EQ(w.tabs()->currentWidget(), w.flows());
  EXPECT_TRUE(w.flows()->introduction()->isVisible());
  w.flows()->watchButton()->click();
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  const std::filesystem::path folder = root.filePath("Inbox").toStdString();
  std::filesystem::create_directory(folder);
  fakes.dialogs->finishOpen(std::vector<std::filesystem::path>{folder});
  ASSERT_EQ(m.flows().size(), 1u);
}

// A screen reader announces the window as a dialog and names each picker
// by its label (Qt on Linux names a picker by its chosen entry); Escape and
// Ctrl+W close the window, as Linux preference windows do.
TEST_F(SettingsWindowTest, WindowIsADialogWithPickersNamedByTheirLabelsAndClosesByKeyboard) {
  start();
  SettingsWindow& w = open();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&w)->role(), QAccessible::Dialog);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&w)->text(QAccessible::Name), "Settings");
  QStringList names;
  for (QComboBox* picker : w.general()->findChildren<QComboBox*>()) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Value), picker->currentText());
    names << iface->text(QAccessible::Name);
  }
  EXPECT_EQ(names, (QStringList{"Default method", "CSV files", "Quick Extract (anywhere)"}));

  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    w.open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keySequence(&w, keys);
    EXPECT_FALSE(w.isVisible()) << keys.toString().toStdString();
  }
}

// Tab walks every tab of the window through named, visible controls only,
// and the tabs show a ring while they have the keys.
TEST_F(SettingsWindowTest, EveryTabStopIsNamedAndVisible) {
  start();
  SettingsWindow& w = open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* tabs = w.findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  for (int tab = 0; tab < tabs->count(); ++tab) {
    SCOPED_TRACE(tabs->tabText(tab).toStdString());
    tabs->setCurrentIndex(tab);
    const auto stops = test::tabStops(*tabs->tabBar());
    EXPECT_GT(stops.size(), 1u);
    EXPECT_TRUE(test::unseenOrUnnamed(stops).empty()) << ::testing::PrintToString(test::unseenOrUnnamed(stops));
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    const QWidget* ring = tabs->tabBar()->findChild<QWidget*>("focusRing");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), tabs->tabBar()->tabRect(tab));
  }
}

// With flows to show, the Flows tab scrolls: Tab from the tabs meets the
// first flow's controls before the button below them, and each control is
// in view as it takes the keys.
TEST_F(SettingsWindowTest, FlowsTabStopsComeInOrderAndInView) {
  AppModel& m = start();
  for (const char* name : {"Inbox", "Archive"}) {
    const std::filesystem::path folder = root.filePath(name).toStdString();
    std::filesystem::create_directory(folder);
    m.addFlow(folder);
  }
  ASSERT_EQ(m.flows().size(), 2u);
  SettingsWindow& w = open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.tabs()->setCurrentIndex(1);
  w.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> stops;
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    if (!at || !w.flows()->isAncestorOf(at)) break;
    QCoreApplication::processEvents();
    EXPECT_FALSE(at->visibleRegion().isEmpty()) << i << " " << at->metaObject()->className();
    stops.push_back(at);
  }
  ASSERT_GT(stops.size(), 2u);
  EXPECT_NE(stops.front(), w.flows()->watchButton());
  EXPECT_EQ(stops.back(), w.flows()->watchButton());

  // Back from the tabs, round to the button at the end, which comes into view.
  w.flows()->verticalScrollBar()->setValue(0);
  w.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w.tabs()->tabBar(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), w.flows()->watchButton());
  EXPECT_FALSE(w.flows()->watchButton()->visibleRegion().isEmpty());
}

// Closing leaves Velbro in the tray only where there is one to leave it in.
TEST_F(SettingsWindowTest, TheTrayIsPromisedOnlyWhereThereIsOne) {
  start();
  for (const bool tray : {true, false}) {
    GeneralSettings general(*model, login, nullptr, tray);
    bool said = false;
    for (QLabel* l : general.findChildren<QLabel*>()) said = said || l->text().contains("system tray");
    EXPECT_EQ(said, tray) << tray;
  }
}

TEST(SettingsIcons, EveryTabAndFirstRunSymbolResolvesInTheBundledTheme) {
  ui::installIconTheme();
  for (const char* symbol : {"gearshape", "folder.badge.gearshape", "lock", "text.viewfinder", "exclamationmark.circle"}) {
    EXPECT_FALSE(ui::icon(symbol).isNull()) << symbol;
  }
}

}  // namespace
}  // namespace velbro
