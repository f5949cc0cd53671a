#include "app/ui/AccessibleText.h"
#include "support/AccessibilityRecorder.h"
#include "support/QtWait.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace velbro::ui {
namespace {

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Installed as the application does, before any line edit is made (an
// interface already made for one stays).
class AccessibleLineEdit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installAccessibleLineEdits(); }
};

// Runs the reads on a thread of their own, the GUI thread waiting for them,
// so that a read that never returns ends the run as a failure instead of
// leaving it hanging.
void returns(const std::function<void()>& reads) {
  std::promise<void> done;
  std::thread reader([&] {
    reads();
    done.set_value();
  });
  if (done.get_future().wait_for(std::chrono::milliseconds(testing::kEventDeadlineMs)) != std::future_status::ready) {
    ADD_FAILURE() << "a reader's question never returned";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  reader.join();
}

struct Piece {
  QString text;
  int start = -2, end = -2;
};

Piece ask(QAccessibleTextInterface* text, int offset, QAccessible::TextBoundaryType type, int step) {
  Piece p;
  if (step < 0) p.text = text->textBeforeOffset(offset, type, &p.start, &p.end);
  else if (step > 0) p.text = text->textAfterOffset(offset, type, &p.start, &p.end);
  else p.text = text->textAtOffset(offset, type, &p.start, &p.end);
  return p;
}

constexpr QAccessible::TextBoundaryType kBoundaries[] = {
    QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
    QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};

// A reader asks a line edit for the character, word, sentence, paragraph,
// line or all at, before and after any offset, the end (where the caret
// stands after typing) and past it included: every question returns, with a
// piece of the text whose place is right (no character at the end, the last
// word or line there), and the pieces before and after adjoin it.
TEST_F(AccessibleLineEdit, EveryPieceAtEveryOffsetReturnsAndIsRight) {
  struct Case {
    const char* text;
    int offset;
    QAccessible::TextBoundaryType type;
    int step;
    const char* piece;  // nullptr: none
    int start;
  };
  const Case cases[] = {
      {"", 0, QAccessible::WordBoundary, 0, nullptr, -1},
      {"abc", 3, QAccessible::WordBoundary, 0, "abc", 0},
      {"abc", 3, QAccessible::SentenceBoundary, 0, "abc", 0},
      {"abc", 3, QAccessible::CharBoundary, 0, nullptr, -1},
      {"abc", 3, QAccessible::CharBoundary, -1, "c", 2},
      {"abc", 2, QAccessible::CharBoundary, 1, nullptr, -1},
      {"abc", 3, QAccessible::WordBoundary, -1, nullptr, -1},
      {"abc", 3, QAccessible::WordBoundary, 1, nullptr, -1},
      {"abc", 4, QAccessible::WordBoundary, 0, nullptr, -1},
      {"abc", 1, QAccessible::LineBoundary, 0, "abc", 0},
      {"Invoice 2025-001", 16, QAccessible::WordBoundary, 0, "2025-001", 8},
      // The space after a word is part of it: no space is a word of its own.
      {"Invoice 2025-001", 16, QAccessible::WordBoundary, -1, "Invoice ", 0},
      {"Invoice 2025-001", 7, QAccessible::WordBoundary, 0, "Invoice ", 0},
      {"Invoice 2025-001", 3, QAccessible::WordBoundary, 1, "2025-001", 8},
      {"Invoice 2025-001", 16, QAccessible::ParagraphBoundary, 0, "Invoice 2025-001", 0},
      {"Invoice 2025-001", 9, QAccessible::NoBoundary, 0, "Invoice 2025-001", 0},
      {"a  b.", 5, QAccessible::WordBoundary, 0, "b.", 3},
      {"a  b.", 2, QAccessible::WordBoundary, 0, "a  ", 0},
      {"a  b.", 2, QAccessible::WordBoundary, -1, nullptr, -1},
      {"a  b.", 0, QAccessible::WordBoundary, 1, "b.", 3},
      {"  a b", 1, QAccessible::WordBoundary, 0, "  a ", 0},  // space before the first word goes with it
      {"  a b", 2, QAccessible::WordBoundary, 0, "  a ", 0},
      {"a  b.", 5, QAccessible::SentenceBoundary, 0, "a  b.", 0},
      {"a  b.", 6, QAccessible::CharBoundary, 0, nullptr, -1},
  };
  QLineEdit edit;
  QAccessibleInterface* iface = accessible(&edit);
  ASSERT_TRUE(iface && iface->textInterface());
  QAccessibleTextInterface* text = iface->textInterface();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" offset " << c.offset << " boundary " << c.type
                                      << " step " << c.step);
    edit.setText(QString::fromUtf8(c.text));
    Piece p;
    returns([&] { p = ask(text, c.offset, c.type, c.step); });
    EXPECT_EQ(p.text, c.piece ? QString::fromUtf8(c.piece) : QString());
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.end, c.piece ? c.start + static_cast<int>(qstrlen(c.piece)) : -1);
  }

  for (const char* value : {"", "abc", "Invoice 2025-001", "a  b.", "  a b"}) {
    edit.setText(QString::fromUtf8(value));
    const int count = text->characterCount();
    ASSERT_EQ(count, static_cast<int>(qstrlen(value)));
    for (const int offset : {0, count / 2, count, count + 1}) {
      for (const auto type : kBoundaries) {
        SCOPED_TRACE(::testing::Message() << '"' << value << "\" offset " << offset << " boundary " << type);
        Piece at, before, after;
        returns([&] {
          at = ask(text, offset, type, 0);
          before = ask(text, offset, type, -1);
          after = ask(text, offset, type, 1);
        });
        if (count == 0 || offset > count) {
          EXPECT_TRUE(at.text.isEmpty() && before.text.isEmpty() && after.text.isEmpty());
          continue;
        }
        if (type == QAccessible::CharBoundary && offset == count) {
          EXPECT_TRUE(at.text.isEmpty() && after.text.isEmpty());
          EXPECT_EQ(before.end, count);
          continue;
        }
        EXPECT_EQ(at.text, edit.text().mid(at.start, at.end - at.start));
        EXPECT_LE(at.start, std::min(offset, count - 1));
        EXPECT_GT(at.end, std::min(offset, count - 1));
        if (at.start > 0) EXPECT_EQ(before.end, at.start);
        else EXPECT_TRUE(before.text.isEmpty());
        if (at.end < count) EXPECT_EQ(after.start, at.end);
        else EXPECT_TRUE(after.text.isEmpty());
      }
    }
  }
}

// The line edits inside a picker, a spin box and Qt's file dialog answer
// the same questions at their text's end.
TEST_F(AccessibleLineEdit, LineEditsInsideOtherControlsAnswerToo) {
  QComboBox picker;
  picker.setEditable(true);
  picker.setEditText(QStringLiteral("Invoice 2025-001"));
  QSpinBox spin;
  spin.setRange(0, 9999);
  spin.setValue(2025);
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  std::vector<QAccessibleTextInterface*> texts;
  std::vector<QLineEdit*> edits{picker.lineEdit()};
  for (QLineEdit* e : dialog.findChildren<QLineEdit*>()) edits.push_back(e);
  ASSERT_GT(edits.size(), 1u) << "the file dialog has its name field";
  for (QLineEdit* e : edits) {
    if (e != picker.lineEdit()) e->setText(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(accessible(e)->textInterface()) << e->metaObject()->className();
    texts.push_back(accessible(e)->textInterface());
  }
  QAccessibleInterface* spinner = accessible(&spin);
  ASSERT_TRUE(spinner->textInterface());
  EXPECT_EQ(spinner->role(), QAccessible::SpinBox);
  ASSERT_TRUE(spinner->valueInterface());
  EXPECT_EQ(spinner->valueInterface()->currentValue().toInt(), 2025);
  texts.push_back(spinner->textInterface());

  for (QAccessibleTextInterface* text : texts) {
    const int end = text->characterCount();
    ASSERT_GT(end, 0);
    for (const auto type : kBoundaries) {
      // The last character stands before the end, any other piece at it.
      const int step = type == QAccessible::CharBoundary ? -1 : 0;
      Piece last;
      returns([&] { last = ask(text, end, type, step); });
      EXPECT_FALSE(last.text.isEmpty()) << type;
      EXPECT_EQ(last.end, end) << type;
    }
  }
}

// A password field gives a reader what it shows, never what was typed: not
// as its value, its text, its pieces or its length.
TEST_F(AccessibleLineEdit, APasswordFieldNeverGivesItsText) {
  const QString secret = QStringLiteral("hunter2 s3cret");
  for (const auto mode : {QLineEdit::Password, QLineEdit::NoEcho, QLineEdit::PasswordEchoOnEdit}) {
    SCOPED_TRACE(::testing::Message() << "echo mode " << mode);
    QLineEdit edit;
    edit.setEchoMode(mode);
    edit.setText(secret);
    edit.selectAll();
    QAccessibleInterface* iface = accessible(&edit);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_TRUE(text);
    EXPECT_TRUE(iface->state().passwordEdit);
    const int count = text->characterCount();
    EXPECT_EQ(count, edit.displayText().size());
    std::vector<QString> given{iface->text(QAccessible::Value), iface->text(QAccessible::Name),
                               iface->text(QAccessible::Description), text->text(0, secret.size())};
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    given.push_back(text->text(start, end));
    for (const int offset : {0, 7, count})
      for (const auto type : kBoundaries)
        for (const int step : {-1, 0, 1}) returns([&] { given.push_back(ask(text, offset, type, step).text); });
    for (const QString& g : given) {
      EXPECT_FALSE(g.contains(QStringLiteral("hunter"))) << g.toStdString();
      EXPECT_FALSE(g.contains(QStringLiteral("s3cret"))) << g.toStdString();
    }
  }
}

// Otherwise the line edit reads as Qt's own: an editable text named by its
// accessible name or its label, described by its placeholder, its text its
// value; read-only, focused, with the caret, selection and characters'
// places where they are shown, and edits that keep to what typing allows.
// Regression: a field taking the keys moved or selected its caret before
// Qt told of its focus, and Orca took the field without a word (Tab into
// the search, Edit opening a field's editor). Whether reached by Tab (its
// text selected), empty, or given the keys by the program, the field tells
// of its focus before anything else, and then does what it always did.
TEST_F(AccessibleLineEdit, AFieldTellsOfItsFocusBeforeItsCaret) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Before"));
  auto* filled = new QLineEdit(QStringLiteral("{year}/{vendor}"));
  auto* empty = new QLineEdit;
  for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(filled), static_cast<QWidget*>(empty)})
    layout->addWidget(w);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  test::AccessibilityRecorder recorder;
  struct Case {
    const char* how;
    QLineEdit* field;
    std::function<void()> focus;
    QString selected;  // by the field's own focus-in
  };
  for (const Case& c : std::vector<Case>{
           {"Tab into text", filled, [&] { QTest::keyClick(button, Qt::Key_Tab); }, "{year}/{vendor}"},
           {"Tab into an empty field", empty, [&] { QTest::keyClick(filled, Qt::Key_Tab); }, ""},
           {"given the keys", filled, [&] { filled->setFocus(Qt::OtherFocusReason); }, ""}}) {
    SCOPED_TRACE(c.how);
    recorder.clear();
    c.focus();
    ASSERT_TRUE(c.field->hasFocus());
    QCoreApplication::processEvents();
    std::vector<QAccessible::Event> told;
    for (const auto& e : recorder.events()) {
      if (e.object == c.field) told.push_back(e.type);
    }
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), QAccessible::Focus);
    EXPECT_EQ(c.field->selectedText(), c.selected);
  }
}

TEST_F(AccessibleLineEdit, ReadsAndEditsAsAPlainLineEdit) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("&Invoice number"));
  auto* edit = new QLineEdit;
  auto* named = new QLineEdit;
  label->setBuddy(edit);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(named);
  named->setAccessibleName(QStringLiteral("Search"));
  edit->setPlaceholderText(QStringLiteral("e.g. 2025-001"));
  window.resize(260, 100);
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  ASSERT_TRUE(testing::waitFor([&] { return edit->hasFocus(); }));
  edit->setText(QStringLiteral("Invoice 2025-001"));

  QAccessibleInterface* iface = accessible(edit);
  ASSERT_TRUE(iface->editableTextInterface());
  QAccessibleTextInterface* text = iface->textInterface();
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_EQ(iface->text(QAccessible::Name), "Invoice number");
  EXPECT_EQ(accessible(named)->text(QAccessible::Name), "Search");
  EXPECT_EQ(iface->text(QAccessible::Description), "e.g. 2025-001");
  EXPECT_EQ(iface->text(QAccessible::Value), "Invoice 2025-001");
  QAccessible::State state = iface->state();
  EXPECT_TRUE(state.editable && state.focusable && state.focused && state.selectableText);
  EXPECT_FALSE(state.readOnly || state.passwordEdit);

  // No attributes, in one run over the whole text: Orca reads a line as
  // far as the runs reach (empty runs cut each line's last character).
  for (const int offset : {0, 7, 16}) {
    int from = -5, to = -5;
    EXPECT_EQ(text->attributes(offset, &from, &to), "");
    EXPECT_EQ(std::pair(from, to), std::pair(0, 16)) << offset;
  }

  edit->setSelection(8, 4);
  EXPECT_EQ(text->cursorPosition(), 12);
  ASSERT_EQ(text->selectionCount(), 1);
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(text->text(start, end), "2025");
  text->setSelection(0, 0, 7);
  EXPECT_EQ(edit->selectedText(), "Invoice");
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);
  text->setCursorPosition(3);
  EXPECT_EQ(edit->cursorPosition(), 3);

  // Each character's place is where a click lands on it, also in a field
  // scrolled to its end.
  for (const int width : {240, 60}) {
    edit->setFixedWidth(width);
    edit->setCursorPosition(width < 100 ? 16 : 0);
    int placed = 0;
    for (int i = 0; i < text->characterCount(); ++i) {
      const QRect r = text->characterRect(i);
      ASSERT_FALSE(r.isEmpty()) << i;
      const QPoint inside = edit->mapFromGlobal(r.topLeft() + QPoint(1, r.height() / 2));
      if (!edit->rect().contains(inside)) continue;
      EXPECT_EQ(text->offsetAtPoint(r.topLeft() + QPoint(1, r.height() / 2)), i) << "width " << width;
      ++placed;
    }
    EXPECT_GT(placed, 2) << "width " << width;
  }
  EXPECT_TRUE(text->characterRect(16).isEmpty());

  iface->editableTextInterface()->replaceText(8, 16, QStringLiteral("2026-007"));
  EXPECT_EQ(edit->text(), "Invoice 2026-007");
  edit->setReadOnly(true);
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_FALSE(iface->state().editable);
  iface->editableTextInterface()->insertText(0, QStringLiteral("x"));
  iface->setText(QAccessible::Value, QStringLiteral("changed"));
  EXPECT_EQ(edit->text(), "Invoice 2026-007");
}

}  // namespace
}  // namespace velbro::ui
