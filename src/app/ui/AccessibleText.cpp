#include "app/ui/AccessibleText.h"

#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <tuple>
#include <utility>

namespace velbro::ui {
namespace {

// [start, end) of the piece at an offset inside a text that is not empty.
std::pair<int, int> pieceAt(const QString& text, int offset, QAccessible::TextBoundaryType type) {
  const int size = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, size - 1);
  int start = offset, end = offset + 1;
  switch (type) {
    case QAccessible::CharBoundary:
      if (text.at(offset).isLowSurrogate() && offset > 0) --start;
      if (text.at(offset).isHighSurrogate() && end < size) ++end;
      break;
    case QAccessible::WordBoundary: {
      const bool space = text.at(offset).isSpace();
      while (start > 0 && text.at(start - 1).isSpace() == space) --start;
      while (end < size && text.at(end).isSpace() == space) ++end;
      break;
    }
    case QAccessible::NoBoundary: return {0, size};
    default:
      while (start > 0 && text.at(start - 1) != u'\n') --start;
      while (end < size && text.at(end - 1) != u'\n') ++end;
      break;
  }
  return {start, end};
}

// The piece at `offset` (step 0), before it (-1) or after it (1); `at`
// gives the piece at an offset short of the text's end.
template <typename At>
QString pieceOf(const QString& text, int offset, QAccessible::TextBoundaryType type, int step, int* start, int* end,
                At at) {
  *start = *end = -1;
  if (offset < 0 || offset > text.size() || text.isEmpty()) return {};
  // No character stands at the end (where the caret is after the last one).
  const bool pastLast = type == QAccessible::CharBoundary && offset == text.size();
  auto [from, to] = pastLast ? std::pair(offset, offset) : at(std::min(offset, static_cast<int>(text.size()) - 1));
  if (step == 0 && from == to) return {};
  if (step < 0) {
    if (from == 0) return {};
    std::tie(from, to) = at(from - 1);
  } else if (step > 0) {
    if (to >= text.size()) return {};
    std::tie(from, to) = at(to);
  }
  *start = from;
  *end = to;
  return text.mid(from, to - from);
}

class LineEdit : public QAccessibleWidget, public PiecedText, public QAccessibleEditableTextInterface {
 public:
  explicit LineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {
    addControllingSignal(QStringLiteral("textChanged(QString)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    QString s = t == QAccessible::Value ? readableText() : QString();
    if (s.isEmpty()) s = QAccessibleWidget::text(t);
    if (s.isEmpty() && t == QAccessible::Description) s = edit()->placeholderText();
    return s;
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
    change(text, true);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = edit()->isReadOnly();
    s.editable = !s.readOnly;
    if (edit()->echoMode() != QLineEdit::Normal) s.passwordEdit = true;
    s.selectableText = true;
    return s;
  }

  // The text interface.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !edit()->hasSelectedText()) return;
    const int size = characterCount();
    *start = std::min(edit()->selectionStart(), size);
    *end = std::min(*start + edit()->selectionLength(), size);
  }
  int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return std::min(edit()->cursorPosition(), characterCount()); }
  void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    const QString all = readableText();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(readableText().size()); }
  QRect characterRect(int offset) const override {
    const QString shown = edit()->displayText();
    if (offset < 0 || offset >= shown.size() || offset >= characterCount()) return {};
    const QFontMetrics metrics(edit()->font());
    // Qt's cursor rectangle starts 5 pixels before the cursor; from the
    // cursor's place (scrolled and aligned as shown) to the character's.
    const QRect cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int x = cursor.left() + 5 + metrics.horizontalAdvance(shown.left(offset)) -
                  metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
    return {edit()->mapToGlobal(QPoint(x, cursor.top())),
            QSize(metrics.horizontalAdvance(shown.mid(offset, 1)), metrics.height())};
  }
  int offsetAtPoint(const QPoint& point) const override {
    return std::min(edit()->cursorPositionAt(edit()->mapFromGlobal(point)), characterCount());
  }
  void scrollToSubstring(int start, int end) override {
    edit()->setCursorPosition(end);
    edit()->setCursorPosition(start);
  }

  // The editable text interface.
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    QString all = edit()->text();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    change(all.replace(start, end - start, text), false);
  }

 private:
  QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
  // What a reader may have: the text, or for a password field only what it
  // shows (its mask characters, nothing without an echo).
  QString readableText() const override {
    return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : edit()->displayText();
  }
  // A reader changes the text as typing could: not a read-only field's,
  // and only to a text its validator takes (a whole value: acceptable).
  void change(QString text, bool whole) {
    if (edit()->isReadOnly()) return;
    if (const QValidator* validator = edit()->validator()) {
      int position = 0;
      const QValidator::State state = validator->validate(text, position);
      if (state == QValidator::Invalid || (whole && state != QValidator::Acceptable)) return;
    }
    edit()->setText(text);
  }
};

// Qt's spin box reads its text through its own line edit interface, not
// through the factory: this one reads it through the line edit's.
class SpinBox : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpinBox(QAbstractSpinBox* box) : QAccessibleWidget(box, QAccessible::SpinBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::TextInterface || type == QAccessible::EditableTextInterface) {
      QAccessibleInterface* line = lineEdit();
      return line ? line->interface_cast(type) : nullptr;
    }
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return box()->text();
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return box()->property("value"); }
  void setCurrentValue(const QVariant& value) override { box()->setProperty("value", value); }
  QVariant maximumValue() const override { return box()->property("maximum"); }
  QVariant minimumValue() const override { return box()->property("minimum"); }
  QVariant minimumStepSize() const override { return box()->property("singleStep"); }

 private:
  QAbstractSpinBox* box() const { return static_cast<QAbstractSpinBox*>(widget()); }
  QAccessibleInterface* lineEdit() const {
    auto* line = box()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return line ? QAccessible::queryAccessibleInterface(line) : nullptr;
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* edit = qobject_cast<QLineEdit*>(object)) return new LineEdit(edit);
  if (auto* box = qobject_cast<QAbstractSpinBox*>(object)) return new SpinBox(box);
  return nullptr;
}

// A line edit taking the keys moves or selects its caret in its own
// focus-in handling, which Qt tells of before it tells of the focus: Orca
// then takes the field as its focus without a word, and the focus told
// after is no news (Tab into a search field, or Edit opening a field's
// editor, was silent). While assistive technology listens, the field
// handles its focus-in once Qt has told of the focus, a moment later.
class FocusBeforeCaret : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || handing_ || !QAccessible::isActive()) return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || !edit->hasFocus()) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    QMetaObject::invokeMethod(
        this,
        [this, edit = QPointer<QLineEdit>(edit), reason] {
          // Gone on meanwhile, the field never had it.
          if (!edit || !edit->hasFocus()) return;
          QFocusEvent again(QEvent::FocusIn, reason);
          handing_ = true;
          QCoreApplication::sendEvent(edit, &again);
          handing_ = false;
        },
        Qt::QueuedConnection);
    return true;
  }

 private:
  bool handing_ = false;
};

}  // namespace

QString PiecedText::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
  return piece(offset, type, 0, start, end);
}

QString PiecedText::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
  return piece(offset, type, -1, start, end);
}

QString PiecedText::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
  return piece(offset, type, 1, start, end);
}

QString PiecedText::attributes(int offset, int* start, int* end) const {
  // One run without attributes over the whole text. An empty run at each
  // offset made Orca read every line one character short: it reads a line
  // as far as the runs it found reach.
  const int size = static_cast<int>(readableText().size());
  if (offset > size || (offset < 0 && offset != -2)) {
    *start = *end = -1;
    return {};
  }
  *start = 0;
  *end = size;
  return {};
}

QString PiecedText::piece(int offset, QAccessible::TextBoundaryType type, int step, int* start, int* end) const {
  const QString text = readableText();
  return pieceOf(text, offset == -2 ? cursorPosition() : offset, type, step, start, end, [&](int at) {
    if (type == QAccessible::LineBoundary) {
      // A line a view gives may be nonsense; the piece must hold the offset.
      const auto [from, to] = lineAt(text, at);
      if (from <= at && at < to && to <= text.size()) return std::pair(from, to);
    }
    return pieceAt(text, at, type);
  });
}

std::pair<int, int> PiecedText::lineAt(const QString& text, int offset) const {
  return pieceAt(text, offset, QAccessible::LineBoundary);
}

void installAccessibleLineEdits() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    if (QCoreApplication* application = QCoreApplication::instance())
      application->installEventFilter(new FocusBeforeCaret(application));
    return true;
  }();
  (void)installed;
}

}  // namespace velbro::ui
