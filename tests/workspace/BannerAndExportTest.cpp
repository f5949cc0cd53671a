/*
 * Tests the transient message banner and the export panel against a started AppModel from the
 * workspace fixture. The banner follows the model's last message. Setting a message shows it and
 * announces it. The banner clears the model's message when its duration ends or the window closes,
 * and it animates in and out unless motion is reduced. The export tests check each format's
 * proposed name and filter, and that a run writes a file and a message only when a path is
 * confirmed.
 */
#include "app/ui/ExportPanel.h"
#include "app/workspace/MessageBanner.h"

#include "support/WorkspaceFixture.h"

#include <QTest>
#include <QTimeZone>

namespace velbro {
namespace {

using namespace std::chrono_literals;

class BannerTest : public test::WorkspaceFixture {};

TEST_F(BannerTest, ShowsAnnouncesAndClearsAfterItsDuration) {
  AppModel& m = start();
  QWidget window;
  // A 50 ms duration keeps the wait for expiry brief.
  MessageBanner banner(m, fakes.announcer, 50ms, &window);
  window.show();
  EXPECT_TRUE(banner.isHidden());
  m.setLastMessage("Exported 1 record to a.csv.");
  EXPECT_FALSE(banner.isHidden());
  EXPECT_EQ(banner.text(), "Exported 1 record to a.csv.");
  EXPECT_EQ(fakes.announcer->announced, QStringList{"Exported 1 record to a.csv."});
  // The banner itself resets the model's message when the duration ends, and the reset hides the
  // banner.
  EXPECT_TRUE(test::waitFor([&] { return !m.lastMessage(); }));
  EXPECT_TRUE(banner.isHidden());
}

TEST_F(BannerTest, ANewerMessageStaysForTheWholeDurationFromItsArrival) {
  AppModel& m = start();
  QWidget window;
  MessageBanner banner(m, fakes.announcer, 1000ms, &window);
  window.show();
  m.setLastMessage("first");
  // The second message arrives at 600 ms and restarts the 1000 ms span. At 1200 ms it is still
  // set, though the first message would have ended at 1000 ms.
  QTest::qWait(600);
  m.setLastMessage("second");
  EXPECT_EQ(banner.text(), "second");
  QTest::qWait(600);  // past the first message's end
  EXPECT_EQ(m.lastMessage(), std::optional<std::string>("second"));
  EXPECT_TRUE(test::waitFor([&] { return !m.lastMessage(); }));
  EXPECT_EQ(fakes.announcer->announced, (QStringList{"first", "second"}));
}

TEST_F(BannerTest, ClosingTheWindowClearsTheShownMessage) {
  AppModel& m = start();
  QWidget window;
  MessageBanner banner(m, fakes.announcer, 10s, &window);
  window.show();
  m.setLastMessage("Export failed: disk full");
  // A 10 s duration cannot elapse here, so the cleared message comes from closing the window.
  window.close();
  EXPECT_FALSE(m.lastMessage());
}

TEST_F(BannerTest, FadesInFromTheBottomEdgeAndOutUnlessMotionIsReduced) {
  AppModel& m = start();
  for (const bool reduced : {false, true}) {
    QWidget window;
    window.resize(400, 300);
    MessageBanner banner(m, fakes.announcer, 10s, &window);
    banner.setTransition(150ms, [reduced] { return reduced; });
    banner.setRestingPosition({50, 250});
    window.show();
    m.setLastMessage("Saved.");
    // Right after the message arrives, the 150 ms transition has only begun.
    EXPECT_LT(banner.progress(), 1.0);
    // Reduced motion fades in place; otherwise the banner starts at the edge.
    EXPECT_EQ(banner.y(), reduced ? 250 : 300) << reduced;
    EXPECT_TRUE(test::waitFor([&] { return banner.progress() == 1.0; }));
    EXPECT_EQ(banner.pos(), QPoint(50, 250));
    // Clearing the message turns shown() false at once, while the widget stays visible until
    // progress falls back to 0.
    m.setLastMessage(std::nullopt);
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(banner.isHidden());  // still fading out
    EXPECT_TRUE(test::waitFor([&] { return banner.isHidden(); }));
    EXPECT_EQ(banner.progress(), 0.0);
  }
}

TEST(ExportPanel, ProposesTheUTCDateAndOneContentType) {
  // 00:30 on 6 March in Berlin is still 5 March in UTC.
  const QDateTime berlin(QDate(2026, 3, 6), QTime(0, 30), QTimeZone("Europe/Berlin"));
  // proposedName takes a system_clock time_point, built here from milliseconds since the epoch.
  // The local time is past midnight, but the UTC day is still the previous one.
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(berlin.toMSecsSinceEpoch()));
  // Each case is a format, the expected name and the expected filter. The tsv row gets the csv
  // filter, yet its name keeps its own extension.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"csv", "Velbro 2026-03-05.csv", "Comma-separated text (*.csv)"},
      {"json", "Velbro 2026-03-05.json", "JSON (*.json)"},
      {"xlsx", "Velbro 2026-03-05.xlsx", "Excel workbook (*.xlsx)"},
      {"tsv", "Velbro 2026-03-05.tsv", "Comma-separated text (*.csv)"},
  };
  for (const auto& [format, name, filter] : cases) {
    EXPECT_EQ(ExportPanel::proposedName(format, now), name);
    EXPECT_EQ(ExportPanel::nameFilter(format), filter);
  }
}

class ExportPanelTest : public test::WorkspaceFixture {};

TEST_F(ExportPanelTest, ExportsOnConfirmAndNothingOnCancel) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  m.reload();
  // The fake dialogs record the save request with its note. Finishing it with nullopt is a cancel
  // and posts no message.
  ExportPanel::run("csv", {m.entries().begin(), m.entries().end()}, m, *fakes.dialogs, nullptr);
  ASSERT_EQ(fakes.dialogs->saved.size(), 1u);
  EXPECT_EQ(fakes.dialogs->saved[0].message, "Fields that need review are exported with their status.");
  fakes.dialogs->finishSave(std::nullopt);
  EXPECT_FALSE(m.lastMessage());

  ExportPanel::run("csv", {m.entries().begin(), m.entries().end()}, m, *fakes.dialogs, nullptr);
  const std::filesystem::path target = root.filePath("out.csv").toStdString();
  // Confirming a path writes the file and posts the record count with the file name only.
  fakes.dialogs->finishSave(target);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(m.lastMessage(), std::optional<std::string>("Exported 1 record to out.csv."));
}

}  // namespace
}  // namespace velbro
