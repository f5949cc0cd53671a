/*
 * Tests how a workspace state chooses the content shown, whether it counts as browsing documents,
 * and which shortcut hints apply, then checks how the shortcut bar widget renders and drops hints.
 * Cases are built by changing one WorkspaceState step by step, so each case inherits the flags of
 * the case before unless `state()` starts it afresh.
 */
#include "app/ui/ShortcutBar.h"
#include "app/workspace/WorkspaceContent.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velbro {
namespace {

using K = SidebarItem::Kind;
using C = WorkspaceContent;

// Sets only the sidebar item and view mode; every other flag keeps WorkspaceState's default.
WorkspaceState state(SidebarItem item, ViewMode mode = ViewMode::documents) {
  WorkspaceState s;
  s.sidebar = std::move(item);
  s.viewMode = mode;
  return s;
}

TEST(WorkspaceContent, FirstMatchWins) {
  struct Case {
    const char* name;
    WorkspaceState s;
    C content;
    bool browsing;
  };
  std::vector<Case> cases;
  // The state is taken by value, so later changes to `s` leave cases already added untouched.
  auto add = [&](const char* name, WorkspaceState s, C c, bool browsing) { cases.push_back({name, std::move(s), c, browsing}); };
  WorkspaceState s = state({K::all});
  add("all", s, C::documentList, true);
  // Both flags are set, so this case shows a start-up error outranking the first-run screen.
  s.startupError = true;
  s.onboarding = true;
  add("start-up error wins over first run", s, C::startupFailure, true);
  // Starts afresh so the start-up error from the case before does not carry over.
  s = state({K::all});
  s.onboarding = true;
  add("first run", s, C::onboarding, true);
  add("data item with documents mode", state({K::dataTables}), C::data, false);
  add("data mode with templates item", state({K::templates}, ViewMode::data), C::data, false);
  // Data mode decides the content even when a flow item is selected.
  add("data mode with a flow item", state(SidebarItem::flow("f"), ViewMode::data), C::data, false);
  add("templates", state({K::templates}), C::templates, false);
  add("history", state({K::history}), C::history, false);
  s = state({K::history});
  s.reviewing = true;
  s.hasSelectedEntry = true;
  add("history keeps its layout while reviewing", s, C::history, false);
  s = state({K::needsReview});
  s.reviewing = true;
  s.hasSelectedEntry = true;
  add("review of a selected entry", s, C::review, false);
  // The same reviewing state minus the selected entry, so the entry alone decides between review
  // and the list.
  s.hasSelectedEntry = false;
  add("review without an entry falls back to the list", s, C::documentList, false);
  s = state(SidebarItem::flow("f"));
  s.flowExists = true;
  add("flow page", s, C::flowPage, false);
  // `flowExists` is still true from the flow page case; only the documents flag changes.
  s.showingFlowDocuments = true;
  add("flow documents", s, C::documentList, true);
  // `flowExists` stays false here, which sends the content back to the list.
  s = state(SidebarItem::flow("gone"));
  add("a flow no longer in the model falls back to the list", s, C::documentList, false);
  for (const Case& c : cases) {
    EXPECT_EQ(workspaceContent(c.s), c.content) << c.name;
    EXPECT_EQ(browsingDocuments(c.s), c.browsing) << c.name;
  }
}

TEST(WorkspaceContent, ShortcutHints) {
  using Items = ShortcutItems;
  struct Case {
    const char* name;
    WorkspaceState s;
    Items items;
  };
  std::vector<Case> cases;
  WorkspaceState s = state({K::all});
  cases.push_back({"documents", s, {{"Search", "⌘K"}, {"Data", "⌘2"}, {"Quick Extract", "⌥⌘E"}}});
  // The next three cases share this `s`; the queue flag adds the Review hint and the shortcut
  // choice changes the Quick Extract keys.
  s.viewMode = ViewMode::data;
  s.needsReview = true;
  s.quickShortcut = QuickExtractShortcut::controlOptionE;
  cases.push_back({"data view with a queue",
                   s,
                   {{"Search", "⌘K"}, {"Documents", "⌘1"}, {"Review", "⌘R"}, {"Quick Extract", "⌃⌥E"}}});
  // Reviewing a selected entry adds no field hints while `viewMode` is data; the next case
  // switches to documents and they appear.
  s.reviewing = true;
  s.hasSelectedEntry = true;
  cases.push_back({"no field hints in the data view",
                   s,
                   {{"Search", "⌘K"}, {"Documents", "⌘1"}, {"Review", "⌘R"}, {"Quick Extract", "⌃⌥E"}}});
  s.viewMode = ViewMode::documents;
  s.quickShortcut = QuickExtractShortcut::commandShiftE;
  cases.push_back({"reviewing",
                   s,
                   {{"Search", "⌘K"},
                    {"Data", "⌘2"},
                    {"Review", "⌘R"},
                    {"Accept field", "⌘↵"},
                    {"Edit field", "⌘E"},
                    {"Quick Extract", "⇧⌘E"}}});
  for (const Case& c : cases) EXPECT_EQ(workspaceShortcuts(c.s), c.items) << c.name;
}

TEST(ShortcutBar, ShowsHintsInThisDesktopsWordsAfterTheLeadingText) {
  // Duplicate items are all kept: each yields a title and a key after the leading text, with "⌘K"
  // shown as "Ctrl+K".
  ShortcutBar bar({{"Search", "⌘K"}, {"Search", "⌘K"}}, QString("Ready"));
  EXPECT_EQ(bar.shownTexts(), (QStringList{"Ready", "Search", "Ctrl+K", "Search", "Ctrl+K"}));
  // Empty items clear the leading text as well, while the height stays fixed at `kHeight`.
  bar.setItems({});
  EXPECT_TRUE(bar.shownTexts().isEmpty());
  EXPECT_EQ(bar.minimumHeight(), ShortcutBar::kHeight);
  EXPECT_EQ(bar.maximumHeight(), ShortcutBar::kHeight);
}

// A narrow bar once squeezed every key cap until its text was clipped.
TEST(ShortcutBar, ANarrowBarHidesTrailingHintsWholeInsteadOfClippingThem) {
  ShortcutBar bar({{"Search", "⌘K"}, {"Data", "⌘2"}, {"Review", "⌘R"}, {"Accept field", "⌘↩"}});
  // Counts only titles not hidden, since trailing hints are hidden rather than removed.
  const auto shownTitles = [&bar] {
    QStringList out;
    for (QLabel* title : bar.findChildren<QLabel*>("title")) {
      if (!title->isHidden()) out << title->text();
    }
    return out;
  };
  bar.resize(2000, ShortcutBar::kHeight);
  bar.show();
  EXPECT_EQ(shownTitles(), (QStringList{"Search", "Data", "Review", "Accept field"}));
  // Five times the first title's width: at least one hint must fit, but not all four.
  bar.resize(bar.findChild<QLabel*>("title")->sizeHint().width() * 5, ShortcutBar::kHeight);
  const QStringList narrow = shownTitles();
  ASSERT_FALSE(narrow.isEmpty());
  EXPECT_LT(narrow.size(), 4);
  EXPECT_EQ(narrow.first(), "Search");
  // Every key cap still shown keeps at least its size-hint width, so none is clipped.
  for (QLabel* key : bar.findChildren<QLabel*>("key")) {
    if (!key->isHidden()) {
      EXPECT_GE(key->width(), key->sizeHint().width()) << key->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace velbro
