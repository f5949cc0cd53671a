#include "app/shell/QuickExtractController.h"

#include "quick/QuickFixture.h"

#include <QTest>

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
