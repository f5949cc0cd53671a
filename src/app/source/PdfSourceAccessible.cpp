/*
 * Exposes the PDF source view to assistive technology as an editable-text role that reports itself
 * read-only, multi-line and selectable, answering every text query by asking the view. Readable
 * offsets index the pages' texts joined by newlines; caretAt turns them into (page, offset) carets
 * and readableOffset turns carets back. Selection and cursor changes go through moveCaret, so a
 * reader's moves act like key presses. Character boxes come from the page text's glyph rectangles,
 * mapped to viewport and then to screen coordinates.
 */
#include "app/source/PdfSourceAccessible.h"

#include "app/source/PdfSourceView.h"
#include "app/ui/AccessibleText.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace velbro {
namespace {

class AccessiblePdfView : public QAccessibleWidget, public ui::PiecedText {
 public:
  explicit AccessiblePdfView(PdfSourceView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // Only the text interface is added; every other interface falls back to the widget's own.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  // There is at most one selection, at index 0; any other index, or no selection, reports the
  // empty range [0, 0).
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const auto range = view()->readableSelection();
    if (index != 0 || !range) return;
    *start = range->first;
    *end = range->second;
  }
  int selectionCount() const override { return view()->readableSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Moving the caret to itself without extending clears the anchor, so the selection goes and the
  // caret stays.
  void removeSelection(int) override {
    if (const auto caret = view()->caret()) view()->moveCaret(*caret, false);
  }
  // The anchor goes to start and the caret to end, so start > end gives a backward selection; an
  // offset outside the readable text changes nothing.
  void setSelection(int, int start, int end) override {
    const auto from = view()->caretAt(start), to = view()->caretAt(end);
    if (!from || !to) return;
    view()->moveCaret(*from, false);
    view()->moveCaret(*to, true);
  }
  int cursorPosition() const override {
    const auto caret = view()->caret();
    return caret ? view()->readableOffset(*caret).value_or(0) : 0;
  }
  void setCursorPosition(int position) override {
    if (const auto caret = view()->caretAt(position)) view()->moveCaret(*caret, false);
  }
  QString text(int start, int end) const override {
    const QString& all = view()->readableText();
    // Bounds are clamped so end is never before start; e.g. text(5, 2) on a 10-unit text gives an
    // empty string.
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view()->readableText().size()); }
  // Offsets are UTF-16 units; a unit with no printed box, such as a joining newline, gives an
  // empty rectangle.
  QRect characterRect(int offset) const override {
    const auto at = view()->caretAt(offset);
    const PageText* text = at ? view()->pageText(at->page) : nullptr;
    const auto box = text ? text->rect(at->offset, 1) : std::nullopt;
    if (!box) return {};
    const QRect r = view()->toViewport(at->page, *box).toAlignedRect();
    return {view()->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  // -1 when the point is on no page or on no character.
  int offsetAtPoint(const QPoint& point) const override {
    return view()->readableOffsetAt(view()->viewport()->mapFromGlobal(QPointF(point))).value_or(-1);
  }
  void scrollToSubstring(int start, int) override { view()->reveal(start); }

 private:
  PdfSourceView* view() const { return static_cast<PdfSourceView*>(widget()); }
  QString readableText() const override { return view()->readableText(); }
};

}  // namespace

// Null for any object that is not a PdfSourceView.
QAccessibleInterface* accessiblePdfSourceView(const QString&, QObject* object) {
  auto* view = qobject_cast<PdfSourceView*>(object);
  return view ? new AccessiblePdfView(view) : nullptr;
}

}  // namespace velbro
