/*
 * Tests how PickMenu turns a picked token and a SourcePickHandler into a QMenu. The menu has a
 * disabled quoted title, then Inspect entries for fields that already touch the token, then a
 * separator, then one Use as entry per candidate field. Recorder supplies the handler's callbacks
 * and keeps what the menu calls back with. Each test builds a menu, reads or triggers its actions,
 * and then checks the recorded vectors. addSelectionItem is checked on its own for how it shortens
 * a selected text and places it above a menu's existing entries.
 */
#include "app/source/PickMenu.h"
#include "support/AccessibilityRecorder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace velbro {
namespace {

// Fake state behind a SourcePickHandler. The lambdas capture this, so the Recorder must outlive
// any menu built from its handler.
struct Recorder {
  std::vector<std::tuple<FieldKey, std::string, Evidence>> applied;
  std::vector<FieldKey> inspected;
  std::map<FieldKey, std::string> values;
  std::vector<FieldKey> touching;

  // target is set only by the selection tests. The associated callback ignores its text and range
  // arguments and returns whatever touching holds when it is called.
  SourcePickHandler handler(std::optional<FieldKey> target = std::nullopt) {
    SourcePickHandler h;
    h.current = [this](FieldKey k) -> std::optional<std::string> {
      // A field absent from values yields nullopt, and the menu then shows that entry with no now
      // suffix.
      if (auto it = values.find(k); it != values.end()) return it->second;
      return std::nullopt;
    };
    h.apply = [this](FieldKey k, const std::string& v, const Evidence& e) { applied.emplace_back(k, v, e); };
    h.associated = [this](const std::string&, std::size_t, std::size_t) { return touching; };
    h.inspect = [this](FieldKey k) { inspected.push_back(k); };
    h.target = target;
    h.localeName = "en_US";
    return h;
  }
};

// Flattens a menu to its action texts and writes separators as --- so the expected lists can show
// where they fall.
QStringList titles(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
  return out;
}

// An amount token at offset 11, 8 characters long. Its candidate fields are listed in the order
// the Use as entries are expected to appear.
SourcePicker::Pick amount() {
  return SourcePicker::Pick{"1.234,50", 11, 8, FieldKind::amount,
                            {FieldKey::totalAmount, FieldKey::subtotal, FieldKey::taxAmount}};
}

TEST(PickMenu, TextsAndOrder) {
  struct Case {
    const char* name;
    std::vector<FieldKey> touching;
    std::map<FieldKey, std::string> values;
    QStringList expected;
  };
  // The second case shows that Inspect entries follow the order touching returns, not the
  // candidate order. In the third, the total 1234.5 is formatted for en_US as 1,234.50, while the
  // unreadable tax value abc shows as a dash rather than its raw text.
  const std::vector<Case> cases = {
      {"untouched token", {}, {},
       {"“1.234,50”", "---", "Use as Total", "Use as Subtotal", "Use as Sales tax"}},
      {"two fields touch it", {FieldKey::subtotal, FieldKey::totalAmount}, {},
       {"“1.234,50”", "Inspect Subtotal", "Inspect Total", "---", "Use as Total", "Use as Subtotal",
        "Use as Sales tax"}},
      {"current values, one unreadable", {}, {{FieldKey::totalAmount, "1234.5"}, {FieldKey::taxAmount, "abc"}},
       {"“1.234,50”", "---", "Use as Total (now 1,234.50)", "Use as Subtotal", "Use as Sales tax (now —)"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.touching = c.touching;
    r.values = c.values;
    Evidence e{.sourceText = "1.234,50", .section = "body:text/plain", .location = 11, .length = 8};
    const auto menu = PickMenu::build(r.handler(), amount(), e);
    EXPECT_EQ(titles(*menu), c.expected) << c.name;
    // Only the title is disabled; every later entry must be a separator or enabled.
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    for (QAction* a : menu->actions().mid(1)) EXPECT_TRUE(a->isSeparator() || a->isEnabled());
  }
}

// A source menu opened from the keys was silent until an arrow: shown, a
// pick menu starts on its first entry that can be taken, below the quoted
// title, and a reader is told of it.
TEST(PickMenu, AShownMenuStartsOnItsFirstEntry) {
  Recorder r;
  r.touching = {FieldKey::subtotal};
  Evidence e{.sourceText = "1.234,50", .section = "body:text/plain", .location = 11, .length = 8};
  const auto menu = PickMenu::build(r.handler(), amount(), e);
  // The recorder is created before popup so that it catches the Focus event raised when the menu
  // opens.
  test::AccessibilityRecorder recorder;
  menu->popup(QPoint(10, 10));
  // popup shows the menu asynchronously, so the test waits for an active action. The disabled
  // title is passed over and the first Inspect entry becomes active.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->activeAction() != nullptr; }));
  EXPECT_EQ(menu->activeAction()->text(), "Inspect Subtotal");
  // Told as the keys' place, the entry is what a reader hears.
  bool told = false;
  for (const auto& ev : recorder.events()) told = told || (ev.type == QAccessible::Focus && ev.name == "Inspect Subtotal");
  EXPECT_TRUE(told);
  menu->close();
}

TEST(PickMenu, ChoosingItemsCallsTheHandler) {
  Recorder r;
  r.touching = {FieldKey::subtotal};
  const Evidence e{.sourceText = "1.234,50", .section = "body:text/plain", .location = 11, .length = 8};
  const auto menu = PickMenu::build(r.handler(), amount(), e);
  // With one touching field the actions are: title, Inspect Subtotal, separator, then the Use as
  // entries. So index 3 is the first candidate, Total.
  menu->actions()[1]->trigger();  // Inspect Subtotal
  menu->actions()[3]->trigger();  // Use as Total
  EXPECT_EQ(r.inspected, std::vector<FieldKey>{FieldKey::subtotal});
  ASSERT_EQ(r.applied.size(), 1u);
  EXPECT_EQ(std::get<0>(r.applied[0]), FieldKey::totalAmount);
  // The raw token text is applied unchanged, together with the evidence the menu was built with.
  EXPECT_EQ(std::get<1>(r.applied[0]), "1.234,50");
  EXPECT_EQ(std::get<2>(r.applied[0]), e);
}

TEST(PickMenu, SelectionItem) {
  const std::string forty(40, 'a');
  struct Case {
    std::string selected;
    std::string shown;
  };
  // White space is collapsed to single spaces and trimmed. The label keeps up to 40 characters and
  // replaces the rest with an ellipsis. Characters are counted, not bytes, so 39 a's plus é stays
  // whole although é takes two UTF-8 bytes.
  const std::vector<Case> cases = {
      {"Acme\n  Trading   GmbH ", "Acme Trading GmbH"},
      {forty, forty},
      {forty + "b", forty + "…"},
      {std::string(39, 'a') + "é", std::string(39, 'a') + "é"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    Recorder r;
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    const SourceSelection selection{Evidence{.sourceText = c.selected, .section = "body:text/plain"}};
    // The item goes in front of the existing Copy action, followed by a separator.
    PickMenu::addSelectionItem(r.handler(FieldKey::vendorName), selection, menu);
    EXPECT_EQ(titles(menu), (QStringList{QString::fromStdString("Use “" + c.shown + "” as Vendor"), "---", "Copy"}));
    menu.actions()[0]->trigger();
    ASSERT_EQ(r.applied.size(), 1u);
    // The label may be shortened, but the applied value is the whole selection with collapsed
    // white space, and the evidence keeps the selection exactly as selected.
    EXPECT_EQ(std::get<1>(r.applied[0]), collapsedWhiteSpace(c.selected));  // applied whole
    EXPECT_EQ(std::get<2>(r.applied[0]).sourceText, c.selected);           // evidence as selected
  }
  Recorder r;
  QMenu menu;
  menu.addAction(QStringLiteral("Copy"));
  // With no selection, or with a handler that has no target field, nothing is added, not even the
  // separator.
  PickMenu::addSelectionItem(r.handler(FieldKey::vendorName), std::nullopt, menu);
  PickMenu::addSelectionItem(r.handler(std::nullopt), SourceSelection{Evidence{.sourceText = "x"}}, menu);
  EXPECT_EQ(titles(menu), QStringList{"Copy"});
}

}  // namespace
}  // namespace velbro
