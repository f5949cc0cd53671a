#include "app/shell/QuickExtractController.h"

#include "quick/QuickFixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace velbro {
namespace {

class QuickControllerTest : public test::QuickFixture {};

TEST_F(QuickControllerTest, ThePanelIsBuiltOnceAndKeepsItsStateWhileHidden) {
  start();
  QuickExtractController controller(model.get(), fakes.platform(), runner);
  EXPECT_FALSE(controller.panel());
  controller.show();
  QuickExtractPanel* panel = controller.panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->size(), QSize(760, 480));
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(panel->windowType(), Qt::Tool);
  EXPECT_FALSE(panel->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(runner->warmUps, 1);

  panel->view().setQuery("acme");
  controller.toggle();
  EXPECT_FALSE(panel->isVisible());
  controller.toggle();
  EXPECT_EQ(controller.panel(), panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->view().state().query, "acme");

  // Escape on the start screen hides the panel; closing it only hides it too.
  QTest::keyClick(&panel->view(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  controller.show();
  panel->close();
  controller.show();
  EXPECT_EQ(controller.panel(), panel);
  EXPECT_EQ(runner->warmUps, 1);
}

// A window manager may minimise the panel from its title bar; with no task
// bar entry, the hot key and the menu are its only way back.
TEST_F(QuickControllerTest, AMinimisedPanelComesBack) {
  start();
  QuickExtractController controller(model.get(), fakes.platform(), runner);
  controller.show();
  QuickExtractPanel* panel = controller.panel();
  for (const bool byHotKey : {true, false}) {
    SCOPED_TRACE(byHotKey ? "hot key" : "menu");
    panel->showMinimized();
    ASSERT_TRUE(panel->isMinimized());
    if (byHotKey) {
      controller.toggle();
    } else {
      controller.show();
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isMinimized());
  }
}

// Escape on the panel left the keys nowhere: the window it was called over
// stayed inactive and a screen reader said nothing on the next key.
TEST_F(QuickControllerTest, TheKeysGoBackToTheWindowThePanelWasCalledOver) {
  start();
  QWidget window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QuickExtractController controller(model.get(), fakes.platform(), runner);
  controller.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == controller.panel(); }));
  // As the window manager leaves it once a tool window hides: no window of Qt's active.
  QTimer::singleShot(20, [] { QApplication::setActiveWindow(nullptr); });
  QTest::keyClick(&controller.panel()->view(), Qt::Key_Escape);
  EXPECT_FALSE(controller.panel()->isVisible());
  QTest::qWait(40);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
}

TEST_F(QuickControllerTest, AddingToTheLibraryHidesThePanel) {
  runner->next = test::resultOf({});
  start();
  QuickExtractController controller(model.get(), fakes.platform(), runner);
  controller.show();
  QuickExtractView& v = controller.panel()->view();
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(test::waitFor([&] { return v.state().result && !v.state().working; }));
  v.addToLibrary(false);
  EXPECT_FALSE(controller.panel()->isVisible());
  ASSERT_TRUE(test::waitFor([&] { return engine->submitted.size() == 1; }));
  controller.show();
  EXPECT_TRUE(v.state().result);  // the result waits for the next opening
}

TEST_F(QuickControllerTest, NoShortcutServiceSetsNoMessage) {
  start();
  QuickExtractController controller(model.get(), fakes.platform(), runner);
  controller.installHotKey();
  controller.installHotKey();
  EXPECT_FALSE(model->lastMessage());
}

}  // namespace
}  // namespace velbro
