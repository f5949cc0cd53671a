/*
 * Shows a document's sections in a read-only QTextEdit filled from TextSourceLayout's shown text,
 * so editor positions and shown offsets are the same numbers and every conversion to section
 * offsets goes through the layout. setDocument rebuilds the editor only when the sections change,
 * then re-applies the current evidence. showEvidence, markHighlight and outlineHighlight share
 * highlighted_, the evidence's shown range, which is tinted by an extra selection and outlined on
 * each paint. The nested Editor routes a plain left click, the Menu key and right clicks to
 * pickMenuAt, keyboardMenu and contextMenu, and each selection change is converted by the layout
 * and passed to the picker's select callback only when it differs.
 */
#include "app/source/TextSourceView.h"

#include "ExtractionEngine/SourcePicker.h"
#include "app/source/SourceKeys.h"
#include "app/source/SourceAccessible.h"
#include "app/ui/HighlightOutline.h"
#include "app/ui/Style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace velbro {
namespace {

// Each UTF-16 unit becomes one QChar, so offsets in the shown text stay positions in the editor.
QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

QTextEdit::ExtraSelection mark(QTextDocument* doc, std::size_t from, std::size_t length, QColor colour) {
  QTextEdit::ExtraSelection s;
  s.cursor = QTextCursor(doc);
  s.cursor.setPosition(static_cast<int>(from));
  s.cursor.setPosition(static_cast<int>(from + length), QTextCursor::KeepAnchor);
  s.format.setBackground(colour);
  return s;
}

}  // namespace

// Hands a plain single click (one that selected nothing) and the context
// menu to the view.
class TextSourceView::Editor : public QTextEdit {
 public:
  explicit Editor(TextSourceView* owner) : QTextEdit(owner), owner_(owner) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(16);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    QTextEdit::mousePressEvent(event);
    // Only a left press arms the click; the release decides whether it was a plain one.
    pressedOnce_ = event->button() == Qt::LeftButton;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // A double click selects a word; clearing the flag keeps its second release from opening the
    // pick menu.
    pressedOnce_ = false;
    QTextEdit::mouseDoubleClickEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QTextEdit::mouseReleaseEvent(event);
    // Checked after the base release has settled the selection, so a drag that selected text opens
    // nothing.
    if (!pressedOnce_ || event->button() != Qt::LeftButton || textCursor().hasSelection()) return;
    pressedOnce_ = false;
    // The document holds the shown text unit for unit, so this position is a shown offset.
    const int position = cursorForPosition(event->position().toPoint()).position();
    if (auto menu = owner_->pickMenuAt(static_cast<std::size_t>(position))) {
      menu->exec(event->globalPosition().toPoint());
      // Re-marking replaces the extra selections, which drops the token tint pickMenuAt added.
      owner_->markHighlight();
    }
  }
  void paintEvent(QPaintEvent* event) override {
    QTextEdit::paintEvent(event);
    // Runs after the base painting, so the outline lies over the text and the tint.
    owner_->outlineHighlight();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    // Only the keyboard reason gets the pick menu at the caret; a right click gets the context
    // menu at the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard) return openKeyboardMenu();
    owner_->contextMenu()->exec(event->globalPos());
  }
  // The text view's own keys are those of the shared map but for the
  // menu, and words: runs of characters that are not white space, as in
  // the PDF view, where Qt's words stop inside a value ("1.234,50").
  void keyPressEvent(QKeyEvent* event) override {
    const sourcekeys::Command command = sourcekeys::read(*event);
    if (command.kind == sourcekeys::Command::Kind::menu) {
      event->accept();
      return openKeyboardMenu();
    }
    if (command.kind != sourcekeys::Command::Kind::move || command.unit != sourcekeys::Unit::word) {
      return QTextEdit::keyPressEvent(event);
    }
    event->accept();
    QTextCursor c = textCursor();
    const std::size_t to = *sourcekeys::step(owner_->layout().shown(), static_cast<std::size_t>(c.position()), command);
    // characterCount counts the document's closing paragraph separator, so characterCount() − 1 is
    // the last position a cursor can take.
    c.setPosition(static_cast<int>(std::min<std::size_t>(to, document()->characterCount() - 1)),
                  command.extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
  }

 private:
  void openKeyboardMenu() {
    const QRect caret = cursorRect();
    // The menu opens under the caret's bottom-left corner, mapped from the viewport to screen
    // coordinates; re-marking afterwards drops the token tint.
    owner_->keyboardMenu()->exec(viewport()->mapToGlobal(caret.bottomLeft()));
    owner_->markHighlight();
  }

  TextSourceView* owner_;
  bool pressedOnce_ = false;
};

TextSourceView::TextSourceView(QWidget* parent) : SourceViewer(parent) {
  // Made once the view's members are, for its text interface reads them.
  editor_ = new Editor(this);
  setObjectName(QStringLiteral("TextSourceView"));
  editor_->setAccessibleName(QStringLiteral("Original Source"));
  setFocusProxy(editor_);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(editor_);
  connect(editor_, &QTextEdit::selectionChanged, this, &TextSourceView::selectionChanged);
  makeAccessible(*this, *editor_);
}

QTextEdit* TextSourceView::editor() const { return editor_; }

void TextSourceView::setDocument(const std::filesystem::path&, const DocumentText& text) {
  // The signature is the section ids followed by the sum of their lengths plus one each: ids
  // "from" and "body" with 5 and 10 units give "frombody17".
  std::string signature;
  std::size_t length = 0;
  for (const auto& s : text.sections) {
    signature += s.id;
    length += s.text.size() + 1;
  }
  signature += std::to_string(length);
  // The cheap signature check goes first; the full section comparison runs only when the
  // signatures match.
  if (built_ && signature == signature_ && text.sections == layout_.text().sections) return;
  built_ = true;
  signature_ = std::move(signature);
  layout_ = TextSourceLayout::build(text);

  QTextCharFormat label;
  QFont labelFont = QApplication::font();
  labelFont.setPointSizeF(9);
  labelFont.setWeight(QFont::DemiBold);
  label.setFont(labelFont);
  // The body takes the text colour of the palette it is painted with.
  QTextCharFormat body;
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  body.setFont(mono);

  // Blocks selectionChanged while the editor is cleared and refilled; selection_ is reset by hand
  // below instead.
  const QSignalBlocker quiet(editor_);
  editor_->clear();
  QTextCursor cursor(editor_->document());
  const std::u16string& shown = layout_.shown();
  for (const auto& s : layout_.sections()) {
    // The label and its line feed get the label format; the text and its two trailing line feeds
    // get the body format, hence end = start + shownLength + 2.
    cursor.insertText(qs(std::u16string_view(shown).substr(s.labelStart, s.start - s.labelStart)), label);
    const std::size_t end = s.start + s.shownLength + 2;
    cursor.insertText(qs(std::u16string_view(shown).substr(s.start, end - s.start)), body);
  }
  colourLabels();
  // Taken after filling: toPlainText gives the block breaks as line feeds.
  readable_ = editor_->toPlainText();
  // A new text starts at its top, with nothing selected.
  editor_->setTextCursor(QTextCursor(editor_->document()));
  editor_->verticalScrollBar()->setValue(0);
  selection_.reset();
  didHighlight_ = false;
  applyHighlight();
}

void TextSourceView::colourLabels() {
  QTextCharFormat colour;
  // Only the foreground is merged, so the label font set in setDocument stays.
  colour.setForeground(ui::secondaryText(palette()));
  for (const auto& s : layout_.sections()) {
    QTextCursor c(editor_->document());
    c.setPosition(static_cast<int>(s.labelStart));
    c.setPosition(static_cast<int>(s.start), QTextCursor::KeepAnchor);
    c.mergeCharFormat(colour);
  }
}

void TextSourceView::changeEvent(QEvent* event) {
  SourceViewer::changeEvent(event);
  // Labels follow a palette change once a document is shown, with the editor's signals blocked
  // while they are recoloured.
  if (event->type() == QEvent::PaletteChange && built_) {
    const QSignalBlocker quiet(editor_);
    colourLabels();
  }
}

void TextSourceView::showEvidence(const std::optional<Evidence>& evidence) {
  // A repeat is skipped only once it has been marked on a built document; before that
  // didHighlight_ stays false and each call is applied.
  if (didHighlight_ && evidence == evidence_) return;
  evidence_ = evidence;
  applyHighlight();
}

void TextSourceView::applyHighlight() {
  markHighlight();
  // The description is set only when the evidence was found in the layout; otherwise it is
  // cleared.
  editor_->setAccessibleDescription(highlighted_ ? QString::fromStdString(highlightDescription(*evidence_)) : QString());
  if (!highlighted_) return;
  // The keyboard finds the value where the eye does, unless the user is
  // selecting text (to use it for this field).
  if (!editor_->textCursor().hasSelection()) {
    QTextCursor at(editor_->document());
    at.setPosition(static_cast<int>(highlighted_->first));
    editor_->setTextCursor(at);
  }
  scrollToHighlight();
  // Again once a view shown for the first time has been laid out.
  QTimer::singleShot(0, this, &TextSourceView::scrollToHighlight);
}

void TextSourceView::markHighlight() {
  // Records whether a document was there to mark against; showEvidence reads it to skip repeats.
  didHighlight_ = built_;
  highlighted_.reset();
  QList<QTextEdit::ExtraSelection> marks;
  // shownRange gives none when the section is missing or the range does not fit its text, which
  // leaves nothing highlighted.
  if (evidence_) highlighted_ = layout_.shownRange(evidence_->section, evidence_->location, evidence_->length);
  if (highlighted_) {
    QColor indigo = ui::Colors::indigo();
    indigo.setAlphaF(0.25f);
    marks.append(mark(editor_->document(), highlighted_->first, highlighted_->second, indigo));
  }
  // Replacing the whole list drops any token tint left by a pick menu.
  editor_->setExtraSelections(marks);
}

// Over the editor's own painting of its viewport: the tint alone is 1.6:1
// from the page.
void TextSourceView::outlineHighlight() {
  if (!highlighted_) return;
  const auto from = static_cast<int>(highlighted_->first), to = static_cast<int>(highlighted_->first + highlighted_->second);
  std::vector<QRectF> rects = ui::textRangeRects(*editor_->document(), from, to);
  // The rects are shifted by the scroll bars' values into viewport coordinates before painting on
  // the viewport.
  const QPointF scrolled(editor_->horizontalScrollBar()->value(), editor_->verticalScrollBar()->value());
  for (QRectF& r : rects) r.translate(-scrolled);
  QPainter painter(editor_->viewport());
  ui::outlineRects(painter, rects, ui::highlightOutline(ui::Colors::indigo(), editor_->palette().color(QPalette::Base)));
}

// Brings the highlight to the middle without touching the user's selection.
void TextSourceView::scrollToHighlight() {
  if (!highlighted_) return;
  QTextCursor c(editor_->document());
  c.setPosition(static_cast<int>(highlighted_->first));
  const QRect r = editor_->cursorRect(c);
  QScrollBar* bar = editor_->verticalScrollBar();
  // cursorRect is in viewport coordinates, so the gap between the caret's centre and the
  // viewport's middle is added: a centre at 700 in a 400-high viewport scrolls down by 500.
  bar->setValue(bar->value() + r.center().y() - editor_->viewport()->height() / 2);
}

void TextSourceView::setPicker(SourcePickHandler picker) { picker_ = std::move(picker); }

std::unique_ptr<QMenu> TextSourceView::pickMenuAt(std::size_t shownOffset) {
  const auto at = layout_.locate(shownOffset);
  // No picker, or an offset on a label line or in the gap between sections, means no menu.
  if (!at || !picker_) return nullptr;
  const TextSection& section = layout_.text().sections[at->section];
  // The pick is made in the section's own text; its location and length are section offsets,
  // converted to shown ones only to tint the token.
  const auto pick = SourcePicker::pick(section.text, static_cast<std::int64_t>(at->offset));
  if (!pick) return nullptr;
  Evidence e;
  e.sourceText = pick->raw;
  e.section = section.id;
  e.page = section.page;
  e.location = pick->location;
  e.length = pick->length;
  e.origin = section.origin;
  auto menu = PickMenu::build(*picker_, *pick, e, this);
  // The token stays marked while its menu is open.
  auto marks = editor_->extraSelections();
  // Appended to the current marks, so the evidence highlight stays while the token is tinted.
  const std::size_t from = layout_.shownOffset(at->section, pick->location);
  QColor token = ui::Colors::velbroBlue();
  token.setAlphaF(0.3f);
  marks.append(mark(editor_->document(), from, layout_.shownOffset(at->section, pick->location + pick->length) - from, token));
  editor_->setExtraSelections(marks);
  return menu;
}

std::unique_ptr<QMenu> TextSourceView::contextMenu() {
  std::unique_ptr<QMenu> menu(editor_->createStandardContextMenu());
  // An empty menu stands in when the editor gives none.
  if (!menu) menu = std::make_unique<QMenu>();
  if (picker_) PickMenu::addSelectionItem(*picker_, selection_, *menu);
  PickMenu::startOnFirstEntry(*menu);
  return menu;
}

std::unique_ptr<QMenu> TextSourceView::keyboardMenu() {
  auto menu = pickMenuAt(static_cast<std::size_t>(editor_->textCursor().selectionStart()));
  if (!menu) return contextMenu();
  // picker_ is set here, since pickMenuAt returns a menu only when it is.
  PickMenu::addSelectionItem(*picker_, selection_, *menu);
  return menu;
}

void TextSourceView::selectionChanged() {
  const QTextCursor c = editor_->textCursor();
  std::optional<SourceSelection> now;
  if (c.hasSelection()) {
    // Selection bounds are shown offsets; the layout trims, widens and caps them, and gives none
    // for whatever it refuses.
    now = layout_.selection(static_cast<std::size_t>(c.selectionStart()), static_cast<std::size_t>(c.selectionEnd()));
  }
  // Only a change reaches the picker: moving the caret with nothing selected keeps selection_
  // empty and reports nothing.
  if (now == selection_) return;
  selection_ = std::move(now);
  if (picker_ && picker_->select) picker_->select(selection_);
}

}  // namespace velbro
