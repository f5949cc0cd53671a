/*
 * Builds the menus that take a value from a document's source, and the text they show.
 * collapsedWhiteSpace and shortened shape a value for display, build assembles the pick menu for a
 * token, addSelectionItem puts the selection item on top of any menu, and startOnFirstEntry moves
 * a shown menu onto its first entry. Each action holds copies of the handler's operations and
 * values, so it works on what held when the menu was built.
 */
#include "app/source/PickMenu.h"

#include "VelbroCore/Text.h"
#include "app/model/Display.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <unicode/utf16.h>

namespace velbro {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// An action that runs `work`; the menu owns it.
void addItem(QMenu& menu, const std::string& title, std::function<void()> work, QAction* before = nullptr) {
  auto* action = new QAction(qs(title), &menu);
  // The menu is the connection's context, so the connection ends with the menu; `work` moves into
  // the lambda.
  QObject::connect(action, &QAction::triggered, &menu, [work = std::move(work)] { work(); });
  // A null `before` appends the action at the end.
  menu.insertAction(before, action);
}

}  // namespace

std::string collapsedWhiteSpace(std::string_view utf8) {
  const std::u16string text = toUtf16(utf8);
  std::u16string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    U16_NEXT(text.data(), i, text.size(), c);
    // No-break, figure and narrow no-break spaces count as white space too, beside whatever
    // isWhiteSpace accepts.
    if (isWhiteSpace(c) || c == 0x00A0 || c == 0x2007 || c == 0x202F) {
      // A space is owed only once text has been written, and it is written only before the next
      // character, so runs at either end vanish: "  a \n b " gives "a b".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(u' ');
    pendingSpace = false;
    // A code point outside the BMP is written back as its surrogate pair.
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(U16_LEAD(c));
      out.push_back(U16_TRAIL(c));
    }
  }
  return toUtf8(out);
}

std::string highlightDescription(const Evidence& evidence) {
  return "Highlighted: “" + PickMenu::shortened(collapsedWhiteSpace(evidence.sourceText)) + "”";
}

namespace PickMenu {

std::string shortened(const std::string& value) {
  const std::u16string text = toUtf16(value);
  const GraphemeIndex index(text);
  // Length is counted in graphemes of the UTF-16 text, not bytes; a value of 40 or fewer comes
  // back unchanged.
  if (index.count() <= 40) return value;
  return toUtf8(std::u16string_view(text).substr(0, index.offsetOf(40))) + "…";
}

std::unique_ptr<QMenu> build(const SourcePickHandler& handler, const SourcePicker::Pick& pick,
                             const Evidence& evidence, QWidget* viewer) {
  auto menu = std::make_unique<QMenu>(viewer);
  startOnFirstEntry(*menu);  // past the quoted text, a title
  QAction* header = menu->addAction(qs("“" + pick.raw + "”"));
  header->setEnabled(false);
  if (handler.associated) {
    // Without an associated operation there are no Inspect items, and the header is followed
    // straight by the separator.
    for (FieldKey key : handler.associated(evidence.section, pick.location, pick.length)) {
      addItem(*menu, "Inspect " + fieldTitle(key, handler.localeName), [inspect = handler.inspect, key] {
        // The operation is copied as it was and checked when the item runs, since it may be empty.
        if (inspect) inspect(key);
      });
    }
  }
  menu->addSeparator();
  for (FieldKey key : pick.fields) {
    std::string title = "Use as " + fieldTitle(key, handler.localeName);
    if (handler.current) {
      // A field with no value now gets a title without the "(now …)" part.
      if (const auto now = handler.current(key)) {
        title += " (now " + Display::value(*now, key, handler.localeName) + ")";
      }
    }
    addItem(*menu, title, [apply = handler.apply, key, raw = pick.raw, evidence] {
      if (apply) apply(key, raw, evidence);
    });
  }
  return menu;
}

void addSelectionItem(const SourcePickHandler& handler, const std::optional<SourceSelection>& selection,
                      QMenu& menu) {
  // Nothing is added without a selection or without a field under review.
  if (!selection || !handler.target) return;
  const FieldKey key = *handler.target;
  const std::string value = selection->value();
  const std::string title = "Use “" + shortened(value) + "” as " + fieldTitle(key, handler.localeName);
  // On an empty menu this is null, so the item and then the separator are appended; otherwise both
  // go before the old first entry, giving item, separator, rest.
  QAction* first = menu.actions().value(0, nullptr);
  addItem(menu, title, [apply = handler.apply, key, value, evidence = selection->evidence] {
    if (apply) apply(key, value, evidence);
  }, first);
  menu.insertSeparator(first);
}

void startOnFirstEntry(QMenu& menu) {
  // A reader heard nothing of a menu until an arrow. The menu goes to the
  // entry as the Down key takes it there, which tells assistive technology.
  QObject::connect(&menu, &QMenu::aboutToShow, &menu, [shown = &menu] {
    // A zero timer runs after the menu has appeared; `shown` as its context drops the call if the
    // menu is destroyed first.
    QTimer::singleShot(0, shown, [shown] {
      // Left alone when an entry is already active, by mouse or key, or when the menu closed
      // meanwhile.
      if (shown->activeAction() || !shown->isVisible()) return;
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(shown, &down);
    });
  });
}

}  // namespace PickMenu
}  // namespace velbro
