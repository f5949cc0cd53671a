/*
 * Gives assistive technology a text interface over both source views by installing a Qt
 * accessibility factory that builds one interface per view. The PDF view's interface answers
 * through the view's readable text, its carets (a page and an offset) and its viewport mapping.
 * The text view's interface takes its text from the TextSourceView but its caret, selection and
 * geometry from the QTextEdit, so offsets in both must agree. Both classes also derive from
 * ui::PiecedText, and claim() relies on that to tell them from generic interfaces Qt may already
 * have made. makeAccessible() drops any such earlier interface so that the next query reaches the
 * factory.
 */
#include "app/source/SourceAccessible.h"

#include "app/source/PdfSourceView.h"
#include "app/source/TextSourceView.h"
#include "app/ui/AccessibleText.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

namespace velbro {
namespace {

// Offsets here are positions in the view's readable text. caretAt() turns one into a caret and
// readableOffset() turns it back; either may fail, which gives the zero, empty or -1 answers
// below.
class AccessiblePdfView : public QAccessibleWidget, public ui::PiecedText {
 public:
  explicit AccessiblePdfView(PdfSourceView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // Only the text interface is served by this object; any other request goes to the widget's
  // default.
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

  // Out-parameters are zeroed first, so an empty answer reads as 0..0. Index 0 is the only one,
  // because the view keeps at most one selection.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const auto range = view()->readableSelection();
    if (index != 0 || !range) return;
    *start = range->first;
    *end = range->second;
  }
  int selectionCount() const override { return view()->readableSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Moving the caret to where it already is, without extending, collapses the selection and leaves
  // the caret in place.
  void removeSelection(int) override {
    if (const auto caret = view()->caret()) view()->moveCaret(*caret, false);
  }
  // Both ends must map to carets, or nothing changes. A plain move sets the anchor at start and an
  // extending move reaches end, so a reversed range still selects, anchored at start.
  void setSelection(int, int start, int end) override {
    const auto from = view()->caretAt(start), to = view()->caretAt(end);
    if (!from || !to) return;
    view()->moveCaret(*from, false);
    view()->moveCaret(*to, true);
  }
  // Gives 0 when there is no caret or its offset cannot be mapped back.
  int cursorPosition() const override {
    const auto caret = view()->caret();
    return caret ? view()->readableOffset(*caret).value_or(0) : 0;
  }
  void setCursorPosition(int position) override {
    if (const auto caret = view()->caretAt(position)) view()->moveCaret(*caret, false);
  }
  // Start is clamped to [0, length] and end to [start, length]. Over 10 characters, (-5, 999)
  // gives all 10 and (6, 2) gives an empty string.
  QString text(int start, int end) const override {
    const QString& all = view()->readableText();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view()->readableText().size()); }
  // The character's box on its page is mapped into the viewport and then to global screen
  // coordinates. The result is an empty rect when the offset has no caret or the page has no text.
  QRect characterRect(int offset) const override {
    const auto at = view()->caretAt(offset);
    const PageText* text = at ? view()->pageText(at->page) : nullptr;
    const auto box = text ? text->rect(at->offset, 1) : std::nullopt;
    if (!box) return {};
    const QRect r = view()->toViewport(at->page, *box).toAlignedRect();
    return {view()->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  int offsetAtPoint(const QPoint& point) const override {
    return view()->readableOffsetAt(view()->viewport()->mapFromGlobal(QPointF(point))).value_or(-1);
  }
  // Only the start is revealed; the end is ignored.
  void scrollToSubstring(int start, int) override { view()->reveal(start); }

 private:
  PdfSourceView* view() const { return static_cast<PdfSourceView*>(widget()); }
  QString readableText() const override { return view()->readableText(); }
};

// Qt asks about the editor, so the interface hangs on it, while view_ supplies the readable text.
class AccessibleSourceText : public QAccessibleWidget, public ui::PiecedText {
 public:
  AccessibleSourceText(QTextEdit* editor, TextSourceView* view)
      : QAccessibleWidget(editor, QAccessible::EditableText), view_(view) {}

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

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const QTextCursor c = editor()->textCursor();
    if (index != 0 || !c.hasSelection()) return;
    *start = c.selectionStart();
    *end = c.selectionEnd();
  }
  int selectionCount() const override { return editor()->textCursor().hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    QTextCursor c = editor()->textCursor();
    c.clearSelection();
    editor()->setTextCursor(c);
  }
  // Both ends are clamped to [0, characterCount()]. The anchor goes at start and KeepAnchor
  // extends to end.
  void setSelection(int, int start, int end) override {
    QTextCursor c(editor()->document());
    c.setPosition(clamped(start));
    c.setPosition(clamped(end), QTextCursor::KeepAnchor);
    editor()->setTextCursor(c);
  }
  int cursorPosition() const override { return editor()->textCursor().position(); }
  void setCursorPosition(int position) override {
    QTextCursor c(editor()->document());
    c.setPosition(clamped(position));
    editor()->setTextCursor(c);
  }
  QString text(int start, int end) const override {
    const QString& all = view_->readableText();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view_->readableText().size()); }
  // The width is the character's advance in its font, at least 1 pixel; the left edge and height
  // come from the caret rect before the character.
  QRect characterRect(int offset) const override {
    if (offset < 0 || offset >= characterCount()) return {};
    QTextCursor c(editor()->document());
    c.setPosition(offset);
    const QRect before = editor()->cursorRect(c);
    const QFontMetricsF metrics(c.charFormat().font());
    const qreal width = metrics.horizontalAdvance(view_->readableText().at(offset));
    const QRect r(before.left(), before.top(), std::max(1, qRound(width)), before.height());
    return {editor()->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint at = editor()->viewport()->mapFromGlobal(point);
    if (!editor()->viewport()->rect().contains(at)) return -1;
    // The insertion point nearest the point stands before the character on
    // it, or after it past the character's middle.
    const QTextCursor c = editor()->cursorForPosition(at);
    const int offset = c.position();
    // For example, if a point at x=50 maps to offset 7 and that caret's left edge is at 54, the
    // point lies on character 6, so 6 is returned.
    return offset > 0 && editor()->cursorRect(c).left() > at.x() ? offset - 1 : offset;
  }
  // Scrolls only when the start's caret rect lies outside the viewport, and then centres it. With
  // a viewport 400 high and the rect's centre at y=900, the bar moves by 700.
  void scrollToSubstring(int start, int) override {
    QTextCursor c(editor()->document());
    c.setPosition(clamped(start));
    const QRect r = editor()->cursorRect(c);
    QScrollBar* bar = editor()->verticalScrollBar();
    if (r.top() < 0 || r.bottom() > editor()->viewport()->height()) {
      bar->setValue(bar->value() + r.center().y() - editor()->viewport()->height() / 2);
    }
  }

 protected:
  QString readableText() const override { return view_->readableText(); }
  // Lines as they wrap on the screen, each with what ends it.
  std::pair<int, int> lineAt(const QString& text, int offset) const override {
    // When the block has no valid layout or line, the split falls back to PiecedText's own.
    const QTextBlock block = editor()->document()->findBlock(offset);
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    const QTextLine line = layout ? layout->lineForTextPosition(offset - block.position()) : QTextLine();
    if (!line.isValid()) return ui::PiecedText::lineAt(text, offset);
    const int start = block.position() + line.textStart();
    int end = start + line.textLength();
    // A block's last line runs to the block's end, including its separator, so the paragraph break
    // belongs to that line. The min() keeps the end within the text, since the last block's
    // separator lies past it.
    if (line.lineNumber() == layout->lineCount() - 1) end = block.position() + block.length();
    return {start, std::min(end, static_cast<int>(text.size()))};
  }

 private:
  QTextEdit* editor() const { return static_cast<QTextEdit*>(widget()); }
  int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

  TextSourceView* view_;
};

// Qt calls this for every object; null means another factory or the default handles it. An editor
// is claimed only when its direct parent is a TextSourceView.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<PdfSourceView*>(object)) return new AccessiblePdfView(view);
  // The text view has one text editor, its own.
  auto* editor = qobject_cast<QTextEdit*>(object);
  auto* view = editor ? qobject_cast<TextSourceView*>(editor->parentWidget()) : nullptr;
  return view ? new AccessibleSourceText(editor, view) : nullptr;
}

// Qt makes an interface as soon as a widget reports a change while
// assistive technology listens, also while the widget is still being made
// (as a plain scroll area or text edit): that one gives way.
void claim(QWidget& widget) {
  // The factory is installed once, on the first claim.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  // An existing interface that is not one of these, including one without a text interface, is
  // deleted so that the next query builds the right one.
  if (made && !dynamic_cast<ui::PiecedText*>(made->textInterface())) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

}  // namespace

void makeAccessible(PdfSourceView& view) { claim(view); }

// Only the editor is claimed; the factory reaches the view through the editor's parent.
void makeAccessible(TextSourceView&, QTextEdit& editor) { claim(editor); }

}  // namespace velbro
