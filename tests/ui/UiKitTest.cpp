#include "app/ui/Accessibility.h"
#include "app/ui/FirstThatFits.h"
#include "app/ui/Icons.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/Labels.h"
#include "app/ui/Placement.h"
#include "app/ui/Platform.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"
#include "support/AccessibilityRecorder.h"
#include "support/Contrast.h"
#include "support/TabStops.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QAccessible>
#include <QStackedWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QMenu>
#include <QImage>
#include <QStyleOptionButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QLabel>
#include <QStyle>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace velbro::ui {
namespace {

// A text coloured to read on a translucent tint reads on the tint as it is
// shown: over the window beneath, in both appearances, however the widgets
// were put together (the tint filled before it had a parent, the text placed
// in the tint before or after).
TEST(Style, TextOnATranslucentFillReadsOnWhatIsShownBeneath) {
  struct Case {
    const char* name;
    bool dark;
    bool textPlacedFirst;
  };
  // Light is the application's own palette, as the system appearance has it:
  // placing the tint then changes no palette that could tell the text.
  for (const Case& c : {Case{"light", false, false}, Case{"light, text placed first", false, true},
                        Case{"dark", true, false}, Case{"dark, text placed first", true, true}}) {
    SCOPED_TRACE(c.name);
    QWidget window;
    if (c.dark) setWindowPalette(window, darkPalette());
    auto* column = new QHBoxLayout(&window);
    auto* tint = new QWidget;
    tint->setAutoFillBackground(true);
    QPalette p = tint->palette();
    QColor blue = Colors::velbroBlue();
    blue.setAlphaF(0.08f);
    p.setColor(QPalette::Window, blue);
    tint->setPalette(p);
    auto* row = new QHBoxLayout(tint);
    auto* text = new QLabel(QStringLiteral("All fields in this document are confirmed."));
    if (c.textPlacedFirst) row->addWidget(text);
    useTextColour(*text, Colors::velbroBlue());
    if (!c.textPlacedFirst) row->addWidget(text);
    column->addWidget(tint);
    window.show();
    const QColor beneath = shownOver(blue, window.palette().color(QPalette::Window));
    EXPECT_EQ(shownBackground(*text).rgb(), beneath.rgb());
    EXPECT_GE(contrastRatio(text->palette().color(QPalette::WindowText), beneath), 4.5)
        << text->palette().color(QPalette::WindowText).name().toStdString() << " on " << beneath.name().toStdString();
  }
}

// An unchecked check box is seen: its outline stands at 3:1 from the
// window in both appearances.
TEST(Style, AnUncheckedBoxIsSetOffFromTheWindow) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    setWindowPalette(window, dark ? darkPalette() : lightPalette());
    auto* box = new QCheckBox(QStringLiteral("Active"), &window);
    window.resize(200, 60);
    window.show();
    const QImage shot = box->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    ASSERT_FALSE(indicator.isEmpty());
    const QColor ground = window.palette().color(QPalette::Window);
    double most = 1;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
      for (int x = indicator.left(); x <= indicator.right(); ++x) {
        if (shot.rect().contains(x, y)) most = std::max(most, contrastRatio(shot.pixelColor(x, y), ground));
      }
    }
    EXPECT_GE(most, 3.0);
  }
}

// Menus and pickers' lists open in the window's appearance, also when the
// appearance was set after they were made.
TEST(Style, MenusAndListsOpenInTheWindowsAppearance) {
  for (const bool setFirst : {true, false}) {
    SCOPED_TRACE(setFirst ? "appearance set first" : "appearance set later");
    QWidget window;
    if (setFirst) setWindowPalette(window, darkPalette());
    auto* picker = new QComboBox(&window);
    picker->addItems({QStringLiteral("Rules"), QStringLiteral("Rules + on-device AI")});
    // Assistive technology asks for the list as soon as it reads the picker.
    picker->view();
    auto* menu = new QMenu(&window);
    menu->addAction(QStringLiteral("Copy"));
    window.resize(300, 200);
    window.show();
    if (!setFirst) setWindowPalette(window, darkPalette());
    const QColor dark = darkPalette().color(QPalette::Window);
    picker->showPopup();
    QWidget* list = picker->view()->window();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->palette().color(QPalette::Window), dark);
    EXPECT_EQ(picker->view()->palette().color(QPalette::Base), darkPalette().color(QPalette::Base));
    // The entries are drawn as menu entries: in the window's colours, not
    // the application's menu colours.
    const auto entries = test::PaintedTexts::of(*picker->view(), picker->model()->index(1, 0), false, QSize(240, 24));
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries)
      EXPECT_GE(contrastRatio(entry.colour, picker->view()->palette().color(QPalette::Base)), 4.5) << entry.text.toStdString();
    picker->hidePopup();
    menu->popup(window.geometry().center());
    EXPECT_EQ(menu->palette().color(QPalette::Window), dark);
    menu->hide();
    auto* loose = new QMenu;  // no parent: a context menu of a view
    loose->addAction(QStringLiteral("Open"));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    loose->popup(window.geometry().center());
    EXPECT_EQ(loose->palette().color(QPalette::Window), dark);
    delete loose;
  }
}

// A button or field with the keys shows a ring at 3:1 from the window in
// both appearances.
TEST(Style, KeyboardFocusShowsOnButtonsAndFields) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    setWindowPalette(window, dark ? darkPalette() : lightPalette());
    auto* column = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Save ZIP…"));
    auto* field = new QLineEdit;
    column->addWidget(button);
    column->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    for (QWidget* w : std::initializer_list<QWidget*>{button, field}) {
      w->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(w->hasFocus());
      const QImage shot = w->grab().toImage();
      const QColor ground = window.palette().color(QPalette::Window);
      double most = 1;
      for (int x = 0; x < shot.width(); ++x) most = std::max(most, contrastRatio(shot.pixelColor(x, 1), ground));
      EXPECT_GE(most, 3.0) << w->metaObject()->className();
    }
  }
}

TEST(KeyGlyphs, ReadInThisDesktopsWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"⌘K", "Ctrl+K"},         {"⌥⌘E", "Ctrl+Alt+E"},      {"⌃⌥E", "Super+Alt+E"},
      {"⇧⌘E", "Ctrl+Shift+E"},  {"⌘↵", "Ctrl+Return"},      {"⌥⌘I", "Ctrl+Alt+I"},
      {"⌘]", "Ctrl+]"},         {"⎋", "Esc"},               {"", ""},
      {"K", "K"},
  };
  for (const auto& [glyphs, words] : cases) EXPECT_EQ(linuxKeys(glyphs), words) << glyphs;
}

TEST(FirstThatFits, PicksTheFirstArrangementThatFitsElseTheLast) {
  const std::vector<QSize> arrangements = {{600, 40}, {300, 80}, {150, 160}};
  const std::pair<QSize, int> cases[] = {
      {{800, 100}, 0}, {{600, 40}, 0}, {{599, 100}, 1}, {{400, 60}, 2}, {{100, 50}, 2}, {{-1, 50}, 0}, {{200, -1}, 2},
  };
  for (const auto& [available, index] : cases) EXPECT_EQ(firstThatFits(arrangements, available), index);
  EXPECT_EQ(firstThatFits({}, {100, 100}), -1);
}

TEST(Icons, EverySymbolTheWindowUsesResolvesInTheBundledTheme) {
  for (const char* symbol : {"tray.full", "exclamationmark.circle", "folder.badge.gearshape", "folder", "plus", "clock",
                             "tablecells", "doc.text.magnifyingglass", "pause.circle", "dot.radiowaves.left.and.right",
                             "magnifyingglass", "xmark.circle.fill", "chevron.left",
                             "externaldrive.badge.exclamationmark", "sidebar.right"}) {
    EXPECT_FALSE(icon(symbol).isNull()) << symbol;
  }
  EXPECT_TRUE(themeIconName("no.such.symbol").empty());
}

// The back chevron stood pale grey on the light window (the theme's own
// picture); drawn in the button's text colour, it reads in either
// appearance and follows a change of it.
TEST(Icons, ASymbolInTextColourTakesTheButtonsTextColourAndFollowsIt) {
  QWidget window;
  auto* button = new QPushButton(&window);
  useSymbolInTextColour(*button, "chevron.left");
  const auto colours = [&] {
    std::set<QRgb> out;
    const QImage image = button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) == 255) out.insert(image.pixel(x, y) | 0xff000000u);
      }
    }
    return out;
  };
  for (const QColor text : {QColor(Qt::black), QColor(Qt::white)}) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::ButtonText, text);
    window.setPalette(palette);
    EXPECT_EQ(colours(), std::set<QRgb>{text.rgba()}) << text.name().toStdString();
  }
}

TEST(SegmentedControl, OnlyAClickEmitsAndTextsChangeInPlace) {
  SegmentedControl control;
  QSignalSpy chosen(&control, &SegmentedControl::chosen);
  control.setSegments({"A", "B", "C"});
  EXPECT_EQ(control.current(), 0);
  control.setCurrent(2);
  EXPECT_EQ(chosen.count(), 0);
  control.click(1);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.front().front().toInt(), 1);
  control.setSegments({"A 1", "B", "C 2"});
  EXPECT_EQ(control.current(), 1);
  EXPECT_EQ(control.segments(), (QStringList{"A 1", "B", "C 2"}));
}

// Orca read each segment as a check box to tick ("Verified check box
// checked"): they are radio buttons, named by their text, one checked.
// Regression: a segment that is not the current one had only the style's
// edge, at 2:1 from the window in the light appearance (its face at 1.5:1
// in the dark one). Each side of it stands at 3:1 from the window in both.
TEST(SegmentedControl, OtherSegmentsStandOffTheWindowInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    setWindowPalette(window, dark ? darkPalette() : lightPalette());
    auto* control = new SegmentedControl(&window);
    control->setSegments({QStringLiteral("All"), QStringLiteral("Verified"), QStringLiteral("Needs Review")});
    control->adjustSize();
    window.resize(control->width() + 20, control->height() + 20);
    control->move(10, 10);
    window.show();
    const QColor ground = window.palette().color(QPalette::Window);
    auto* other = control->findChildren<QAbstractButton*>()[1];
    ASSERT_FALSE(other->isChecked());
    const QImage shot = other->grab().toImage();
    // The most that stands out within two pixels of each side, at its middle.
    auto side = [&](QPoint from, QPoint step) {
      double most = 1;
      for (int i = 0; i < 2; ++i) most = std::max(most, contrastRatio(shot.pixelColor(from + i * step), ground));
      return most;
    };
    const int w = shot.width(), h = shot.height();
    EXPECT_GE(side({w / 2, 0}, {0, 1}), 3.0) << "top";
    EXPECT_GE(side({w / 2, h - 1}, {0, -1}), 3.0) << "bottom";
    EXPECT_GE(side({0, h / 2}, {1, 0}), 3.0) << "leading";
    EXPECT_GE(side({w - 1, h / 2}, {-1, 0}), 3.0) << "trailing";
  }
}

TEST(SegmentedControl, SegmentsReadAsChoicesOfOne) {
  SegmentedControl control;
  control.setSegments({"All", "Verified", "Needs Review 3"});
  control.setCurrent(1);
  const auto segments = control.findChildren<QAbstractButton*>();
  ASSERT_EQ(segments.size(), 3);
  for (QAbstractButton* segment : segments) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(segment);
    SCOPED_TRACE(segment->text().toStdString());
    EXPECT_EQ(iface->role(), QAccessible::RadioButton);
    EXPECT_EQ(iface->text(QAccessible::Name), segment->text());
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_EQ(iface->state().checked, segment->text() == "Verified");
  }
  QAccessibleInterface* all = QAccessible::queryAccessibleInterface(segments.front());
  all->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(control.current(), 0);
  EXPECT_TRUE(all->state().checked);
}

// Tab into Settings' "Theme" landed on "Dark, not selected" while System
// was chosen: a reader heard the wrong choice as the one to change.
TEST(SegmentedControl, TabLandsOnTheChosenSegment) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* elsewhere = new QLineEdit;
  auto* control = new SegmentedControl;
  layout->addWidget(elsewhere);
  layout->addWidget(control);
  control->setSegments({"Dark", "System", "Light"});
  control->setCurrent(1);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto segments = control->findChildren<QAbstractButton*>();
  ASSERT_EQ(segments.size(), 3);
  for (QAbstractButton* entered : {segments.front(), segments.back()}) {
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
      elsewhere->setFocus();
      entered->setFocus(reason);
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == segments[1]; }, 1000));
    }
  }
  segments.front()->setFocus(Qt::MouseFocusReason);  // a click stays where it was
  QTest::qWait(20);
  EXPECT_EQ(QApplication::focusWidget(), segments.front());
}

// Regression: Down on a segment did nothing, without a word, though a
// reader says "use arrow keys". Down and Up choose as Right and Left do.
TEST(SegmentedControl, EveryArrowChoosesTheNextOrPreviousSegment) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* control = new SegmentedControl;
  layout->addWidget(control);
  control->setSegments({"All", "Verified", "Needs Review"});
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto segments = control->findChildren<QAbstractButton*>();
  ASSERT_EQ(segments.size(), 3);
  segments.front()->setFocus(Qt::TabFocusReason);
  const struct {
    Qt::Key key;
    int chosen;
  } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Right, 2}, {Qt::Key_Up, 1}, {Qt::Key_Left, 0}};
  for (const auto& step : steps) {
    QTest::keyClick(QApplication::focusWidget(), step.key);
    EXPECT_EQ(control->current(), step.chosen) << step.key;
    EXPECT_EQ(QApplication::focusWidget(), segments[step.chosen]) << step.key;
  }
}

// A stack of pages was a "layered pane", named at every entry into it.
TEST(Accessibility, AStackOfPagesIsPlain) {
  installPlainStacks();
  QStackedWidget stack;
  stack.addWidget(new QWidget);
  QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&stack);
  EXPECT_EQ(plain->role(), QAccessible::Client);
  EXPECT_EQ(plain->childCount(), 1);
}

// Up and Down on a closed picker that has the keyboard say the entry they
// chose, once, also for a picker named twice; a change made elsewhere
// (the model's) says nothing.
TEST(Accessibility, AClosedPickerSaysTheEntryTheKeysChoose) {
  test::AccessibilityRecorder recorder;
  QWidget window;
  auto* picker = new QComboBox(&window);
  picker->addItems({"Comma", "Semicolon", "Tab"});
  nameByLabel(*picker, "CSV files");
  nameByLabel(*picker, "CSV files");
  window.show();
  QApplication::setActiveWindow(&window);
  picker->setFocus();
  ASSERT_TRUE(picker->hasFocus());
  const auto said = [&] {
    QCoreApplication::processEvents();
    QStringList out;
    for (const auto& e : recorder.events()) {
      if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) out << e.name;
    }
    recorder.clear();
    return out;
  };
  said();
  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_EQ(said(), QStringList{"Semicolon"});
  QTest::keyClick(picker, Qt::Key_Up);
  EXPECT_EQ(said(), QStringList{"Comma"});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Name), "CSV files");

  picker->clearFocus();
  picker->setCurrentIndex(2);
  EXPECT_EQ(said(), QStringList{});
}

// What a dialog's window says reaches a reader alone: Orca presents a
// notification with the dialog around it (its name and every label in it),
// so each message in Quick Extract read the whole panel again. Messages of
// one turn are one notification.
TEST(Accessibility, AWindowsVoiceStandsApartFromTheDialogItSpeaksFor) {
  test::AccessibilityRecorder recorder;
  QWidget dialog;
  setWindowRole(dialog, QAccessible::Dialog);
  auto* label = new QLabel(QStringLiteral("7 verified · 2 to review"), &dialog);
  dialog.show();
  say(&dialog, QStringLiteral("Total set to 12.50."));
  say(label, QStringLiteral("Copied as JSON"));
  QCoreApplication::processEvents();
  std::vector<test::AccessibilityRecorder::Event> told;
  for (const auto& e : recorder.events()) {
    if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) told.push_back(e);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].name, "Total set to 12.50. Copied as JSON");
  QAccessibleInterface* voice = QAccessible::queryAccessibleInterface(told[0].object);
  ASSERT_TRUE(voice && voice->parent());
  EXPECT_EQ(voice->parent()->role(), QAccessible::Application);
}

// Shown again, a window does not say again what it said before it hid
// (Orca repeated "Total set to 12.50." each time Quick Extract came back),
// and what it says next is told.
TEST(Accessibility, AWindowShownAgainDoesNotRepeatWhatItSaid) {
  test::AccessibilityRecorder recorder;
  QWidget dialog;
  setWindowRole(dialog, QAccessible::Dialog);
  dialog.show();
  say(&dialog, QStringLiteral("Total set to 12.50."));
  QCoreApplication::processEvents();
  dialog.hide();
  recorder.clear();
  dialog.show();
  QCoreApplication::processEvents();
  say(&dialog, QStringLiteral("Copied as JSON"));
  QCoreApplication::processEvents();
  QStringList told;
  for (const auto& e : recorder.events()) {
    if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) told << e.name;
  }
  EXPECT_EQ(told, QStringList{"Copied as JSON"});
}

// A reader names a save dialog by its title, the action it does, with or
// without a message (which shows in the dialog, not as its title); its name
// field is named by its use.
TEST(Platform, SaveDialogsAreNamedByTheirAction) {
  for (const QString& message : {QString(), QStringLiteral("Fields that need review are exported with their status.")}) {
    std::optional<std::optional<std::filesystem::path>> answer;
    Platform::system().dialogs->save(
        nullptr, {QStringLiteral("a.zip"), QStringLiteral("ZIP archive (*.zip)"), message, QStringLiteral("Save Package")},
        [&](std::optional<std::filesystem::path> p) { answer = p; });
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      }
      return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), "Save Package");
    auto* shown = dialog->findChild<QLabel*>(QStringLiteral("saveMessage"));
    EXPECT_EQ(shown ? shown->text() : QString(), message);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->accessibleName(), "File name");
    // The message is said once, as the description: no label is said alone
    // with the dialog's name ("Files of type:" was, and the message twice).
    EXPECT_EQ(dialog->accessibleDescription(), message);
    EXPECT_TRUE(test::looseLabels(*dialog).empty()) << ::testing::PrintToString(test::looseLabels(*dialog));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
  }
}

// A card opened for a cell: below it where it fits, above where only that
// fits, else on the side with more room; moved left and up only as far as
// the screen's available area asks.
TEST(Placement, ACardStaysWithinTheAvailableArea) {
  const QRect area(0, 30, 1000, 700);  // below a 30-pixel panel
  const QSize card(340, 200);
  struct Case {
    const char* name;
    QRect cell;
    QPoint at;
  };
  for (const Case& c : std::vector<Case>{
           {"room below", {400, 100, 100, 20}, {279, 122}},
           {"at the bottom", {400, 600, 100, 20}, {279, 398}},
           {"at the right edge", {900, 100, 100, 20}, {660, 122}},
           {"at the left edge", {0, 100, 60, 20}, {0, 122}},
           {"in a corner", {940, 690, 60, 20}, {660, 488}},
           {"neither fits, more room above", {400, 400, 100, 200}, {279, 198}},
           {"neither fits, more room below", {400, 60, 100, 500}, {279, 530}},
       }) {
    const QPoint at = placeNear(c.cell, card, area);
    EXPECT_EQ(at, c.at) << c.name;
    EXPECT_TRUE(area.contains(QRect(at, card))) << c.name;
  }
}

QFileDialog* shownFileDialog() {
  QFileDialog* dialog = nullptr;
  (void)QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    }
    return dialog != nullptr;
  });
  return dialog;
}

// A file dialog asked for from a stay-on-top, dark window opens in front of
// that window and belongs to it, dark as well, without blocking it; when it
// closes, chosen or cancelled, the keyboard is back in that window, on the
// control the completion picks.
TEST(Platform, FileDialogsBelongToTheWindowThatAsksAndGiveTheKeyboardBack) {
  QWidget window(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  setWindowPalette(window, darkPalette());
  auto* layout = new QVBoxLayout(&window);
  auto* asker = new QPushButton(QStringLiteral("Choose"));
  auto* after = new QLineEdit;
  layout->addWidget(asker);
  layout->addWidget(after);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  asker->setFocus();

  const QString folder = QDir::tempPath();
  auto dialogs = Platform::system().dialogs;
  for (const bool saving : {false, true}) {
    for (const bool accept : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (saving ? "save" : "open") << (accept ? " chosen" : " cancelled"));
      bool finished = false;
      auto done = [&](bool chosen) {
        finished = true;
        if (chosen) after->setFocus(Qt::OtherFocusReason);
      };
      if (saving) {
        dialogs->save(asker, {QStringLiteral("a.csv"), QStringLiteral("Comma-separated text (*.csv)"), {}, {}},
                      [&](std::optional<std::filesystem::path> p) { done(p.has_value()); });
      } else {
        dialogs->open(asker, {QStringLiteral("Choose File"), {}, false, true},
                      [&](std::optional<std::vector<std::filesystem::path>> p) { done(p.has_value()); });
      }
      QFileDialog* dialog = shownFileDialog();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->parentWidget(), &window);
      EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
      EXPECT_EQ(dialog->palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
      if (accept) {
        dialog->setDirectory(folder);
        dialog->selectFile(saving ? folder + QStringLiteral("/a.csv") : folder);
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own, checking the choice
      } else {
        dialog->reject();
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
      EXPECT_EQ(QApplication::focusWidget(), accept ? static_cast<QWidget*>(after) : asker);
      asker->setFocus();
    }
  }
}

// The window manager can give the keys back without Qt seeing its window
// activated: the window is then made Qt's active one, so a screen reader is
// told where the keys are.
TEST(Platform, AWindowLeftInactiveAfterItsDialogIsMadeActive) {
  QWidget window(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(&window);
  auto* asker = new QPushButton(QStringLiteral("Choose"));
  layout->addWidget(asker);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  asker->setFocus();

  bool finished = false;
  Platform::system().dialogs->open(asker, {QStringLiteral("Choose File"), {}, false, true},
                                   [&](std::optional<std::vector<std::filesystem::path>>) {
                                     finished = true;
                                     // As the window manager leaves it: no window of Qt's active.
                                     QTimer::singleShot(20, [] { QApplication::setActiveWindow(nullptr); });
                                   });
  QFileDialog* dialog = shownFileDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
  dialog->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
  QTest::qWait(40);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
}

// A label made selectable by the mouse is selectable once the mouse comes
// over it or presses on it, and the press that made it so starts a selection.
TEST(Labels, SelectableByMouseOnceTheMouseComesOverIt) {
  for (const QEvent::Type first : {QEvent::Enter, QEvent::MouseButtonPress}) {
    QWidget window;
    auto* label = new QLabel(QStringLiteral("DE89 3704 0044 0532 0130 00"), &window);
    selectableByMouse(*label);
    window.show();
    EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QPointF at(2, label->height() / 2.0);
    if (first == QEvent::Enter) {
      QEnterEvent enter(at, label->mapToGlobal(at), label->mapToGlobal(at));
      QApplication::sendEvent(label, &enter);
      EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    QTest::mousePress(label, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(label, QPoint(label->width() - 2, label->height() / 2));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 2, label->height() / 2));
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(label->hasSelectedText()) << "first: " << static_cast<int>(first);
  }
}

}  // namespace
}  // namespace velbro::ui

