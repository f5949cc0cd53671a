#include "app/source/TextSourceLayout.h"
#include "app/source/TextSourceView.h"
#include "app/source/WordSteps.h"

#include "VelbroCore/Text.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "support/AccessibilityRecorder.h"
#include "support/AccessibleTextChecks.h"
#include "support/Contrast.h"
#include "support/Menus.h"

namespace velbro {
namespace {

TextSection section(std::string id, std::u16string text, std::optional<int> page = std::nullopt) {
  TextSection s;
  s.id = std::move(id);
  s.text = std::move(text);
  s.page = page;
  return s;
}

DocumentText mail() {
  DocumentText t;
  t.format = DocumentFormat::eml;
  t.sections = {section("header:from", u"billing@acme.test"), section("header:subject", u"Invoice 2024-17"),
                section("body:text/plain", u"Total due: 1.234,50 EUR\r\nIBAN DE89 3704 0044 0532 0130 00\r\nThanks"),
                section("body:text/html", u"<p>x</p>")};
  return t;
}

TEST(TextSourceLayout, TitlesOfSectionIDs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"header:from", "FROM"},
      {"header:subject", "SUBJECT"},
      {"body:text/html", "BODY (HTML)"},
      {"body:text/html#2", "BODY (HTML)"},
      {"body:text/plain", "BODY"},
      {"page:3", "PAGE 3"},
      {"attachment:a.pdf#page:1", "ATTACHMENT A.PDF, PAGE 1"},
      {"attachment:inner.eml#body:text/plain", "ATTACHMENT INNER.EML, BODY"},
      {"xml:invoice.xml", "E-INVOICE INVOICE.XML"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(TextSourceLayout::title(id), label) << id;
}

TEST(TextSourceLayout, SectionsFollowTheirLabelsAndEndWithAnEmptyLine) {
  const auto layout = TextSourceLayout::build(mail());
  const std::u16string& shown = layout.shown();
  EXPECT_EQ(layout.sections()[0].start, 5u);  // "FROM\n"
  EXPECT_TRUE(shown.starts_with(u"FROM\nbilling@acme.test\n\nSUBJECT\nInvoice 2024-17\n\nBODY\nTotal due"));
  EXPECT_TRUE(shown.ends_with(u"BODY (HTML)\n<p>x</p>\n\n"));
  // The body's CR LF pairs are shown as single line breaks.
  EXPECT_NE(shown.find(u"EUR\nIBAN"), std::u16string::npos);
  EXPECT_EQ(shown.find(u'\r'), std::u16string::npos);
}

// Every unit of every section, shown through a real text document, sits at
// the shown offset the layout gives it: CR LF, a lone CR, U+2028, U+2029 and
// a surrogate pair included.
TEST(TextSourceLayout, OffsetsAgreeWithTheTextDocument) {
  DocumentText t;
  t.sections = {section("body:text/plain", u"a\r\nb\rc\u2028d\u2029e \U0001F600 f\r\n\r\ng 12,50"),
                section("page:2", u"x\uFDD0y\r\nTotal 9.99", 2)};
  const auto layout = TextSourceLayout::build(t);
  TextSourceView view;
  view.setDocument({}, t);
  QTextDocument* doc = view.editor()->document();
  for (std::size_t s = 0; s < t.sections.size(); ++s) {
    const std::u16string& text = t.sections[s].text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
      const std::size_t at = layout.shownOffset(s, i);
      const QChar shown = doc->characterAt(static_cast<int>(at));
      const char16_t c = text[i];
      const bool lineBreak = c == u'\n' || c == u'\r' || c == 0x2029;
      if (lineBreak) {
        EXPECT_EQ(shown, QChar(QChar::ParagraphSeparator)) << s << ":" << i;
      } else if (c != 0xFDD0) {
        EXPECT_EQ(shown.unicode(), c) << s << ":" << i;
      }
      // locate() gives the offset back.
      const auto located = layout.locate(at);
      ASSERT_TRUE(located) << s << ":" << i;
      EXPECT_EQ(located->section, s);
      EXPECT_EQ(located->offset, i);
    }
  }
}

TEST(TextSourceLayout, LocateBoundaries) {
  const auto layout = TextSourceLayout::build(mail());
  const auto& from = layout.sections()[0];
  struct Case {
    std::size_t shown;
    std::optional<std::pair<std::size_t, std::size_t>> expected;  // section, offset
  };
  const std::vector<Case> cases = {
      {0, std::nullopt},                                      // on the label
      {from.start, std::pair<std::size_t, std::size_t>{0, 0}},  // first unit
      {from.start + 17, std::pair<std::size_t, std::size_t>{0, 17}},  // the end of its text, included
      {from.start + 18, std::nullopt},                        // the empty line after it
      {layout.sections()[1].start - 1, std::nullopt},          // the next label's line break
  };
  for (const auto& c : cases) {
    const auto at = layout.locate(c.shown);
    if (!c.expected) {
      EXPECT_FALSE(at) << c.shown;
      continue;
    }
    ASSERT_TRUE(at) << c.shown;
    EXPECT_EQ(std::pair(at->section, at->offset), *c.expected) << c.shown;
  }
}

TEST(TextSourceLayout, SelectionConversion) {
  const DocumentText t = mail();
  const auto layout = TextSourceLayout::build(t);
  const auto& body = layout.sections()[2];
  const std::u16string& text = t.sections[2].text;
  const auto line2 = text.find(u"IBAN");
  const std::u16string many(301, u'x');
  DocumentText longText;
  longText.sections = {section("body:text/plain", u"  " + many + u"  ")};
  const auto longLayout = TextSourceLayout::build(longText);
  const std::size_t ls = longLayout.sections()[0].start;

  // Across the CR LF: the evidence keeps the section's own text and range.
  const auto across = layout.selection(body.start + 20, layout.shownOffset(2, line2 + 4));
  ASSERT_TRUE(across);
  EXPECT_EQ(across->evidence.sourceText, "EUR\r\nIBAN");
  EXPECT_EQ(across->evidence.location, 20u);
  EXPECT_EQ(across->evidence.length, line2 + 4 - 20);
  EXPECT_EQ(across->evidence.section, "body:text/plain");
  EXPECT_EQ(across->value(), "EUR IBAN");

  // Trimmed at both ends.
  const auto trimmed = layout.selection(body.start + 10, body.start + 20);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->evidence.sourceText, "1.234,50");
  EXPECT_EQ(trimmed->evidence.location, 11u);

  EXPECT_FALSE(layout.selection(body.start + 3, body.start + 3));          // empty
  EXPECT_FALSE(layout.selection(body.start + 10, body.start + 11));        // blank
  EXPECT_FALSE(layout.selection(body.start - 2, body.start + 3));          // starts on the label
  EXPECT_FALSE(layout.selection(body.start + body.shownLength - 2, body.start + body.shownLength + 3));  // into the next
  EXPECT_FALSE(longLayout.selection(ls, ls + 305));                        // 301 units once trimmed
  const auto exact = longLayout.selection(ls, ls + 302);                   // 300 units
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->evidence.length, 300u);
}

TEST(TextSourceView, HighlightMovesWithoutRebuildingAndReturnsAfterOne) {
  TextSourceView view;
  DocumentText t = mail();
  view.setDocument({}, t);
  const Evidence subject{.sourceText = "Invo", .section = "header:subject", .location = 0, .length = 4};
  view.showEvidence(subject);
  ASSERT_TRUE(view.highlighted());
  EXPECT_EQ(view.highlighted()->first, view.layout().sections()[1].start);
  EXPECT_EQ(view.highlighted()->second, 4u);

  QTextCursor c(view.editor()->document());
  c.setPosition(3);
  c.setPosition(5, QTextCursor::KeepAnchor);
  view.editor()->setTextCursor(c);
  const int revision = view.editor()->document()->revision();
  const Evidence body{.section = "body:text/plain", .location = 11, .length = 8};
  view.showEvidence(body);  // same text: no rebuild, the selection stays
  EXPECT_EQ(view.editor()->document()->revision(), revision);
  EXPECT_EQ(view.editor()->textCursor().selectionStart(), 3);
  EXPECT_EQ(view.editor()->textCursor().selectionEnd(), 5);
  EXPECT_EQ(view.highlighted()->first, view.layout().sections()[2].start + 11);

  view.showEvidence(Evidence{.section = "body:text/plain", .location = 70, .length = 8});  // past the end
  EXPECT_FALSE(view.highlighted());
  view.showEvidence(Evidence{.section = "page:9", .location = 0, .length = 1});  // not shown
  EXPECT_FALSE(view.highlighted());

  t.sections[0].text = u"someone@else.test";
  view.showEvidence(subject);
  view.setDocument({}, t);  // rebuilt: the same evidence is highlighted again
  ASSERT_TRUE(view.highlighted());
  EXPECT_EQ(view.highlighted()->second, 4u);
}

// Regression: the highlight was indigo at 25 % alone, 1.6:1 from the page.
// It keeps the tint and is outlined at 3:1 from the page in both appearances.
TEST(TextSourceView, TheHighlightIsOutlinedAtThreeToOneFromThePageInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    ui::setWindowPalette(window, dark ? ui::darkPalette() : ui::lightPalette());
    auto* view = new TextSourceView(&window);
    view->resize(400, 300);
    window.resize(400, 300);
    window.show();
    view->setDocument({}, mail());
    view->showEvidence(Evidence{.section = "body:text/plain", .location = 11, .length = 8});
    ASSERT_TRUE(view->highlighted());
    const QImage marked = view->editor()->viewport()->grab().toImage();
    view->showEvidence(std::nullopt);
    const QImage plain = view->editor()->viewport()->grab().toImage();
    const QColor page = view->editor()->palette().color(QPalette::Base);
    const test::HighlightEdge edge = test::highlightEdge(plain, marked, page);
    EXPECT_GT(edge.perimeter, 40);
    EXPECT_GE(edge.standing, edge.perimeter * 9 / 10);
  }
}

// A word is a run of characters that are not white space, so a value with
// its separators is one step.
TEST(WordSteps, StepOverRunsOfNonSpace) {
  const std::u16string_view text = u"Total: 1.234,50\u00A0EUR\n  x";
  struct Case {
    std::size_t from, previous, end;
  };
  // Offsets: "Total:" 0-6, "1.234,50" 7-15, no-break space, "EUR" 16-19, "x" 22.
  for (const Case& c : std::vector<Case>{{0, 0, 6},
                                         {3, 0, 6},
                                         {6, 0, 15},
                                         {7, 0, 15},
                                         {10, 7, 15},
                                         {16, 7, 19},
                                         {19, 16, 23},
                                         {22, 16, 23},
                                         {23, 22, 23},
                                         {99, 22, 23}}) {
    EXPECT_EQ(wordsteps::previousStart(text, c.from), c.previous) << c.from;
    EXPECT_EQ(wordsteps::nextEnd(text, c.from), c.end) << c.from;
  }
  EXPECT_EQ(wordsteps::nextEnd(u"", 0), 0u);
  EXPECT_EQ(wordsteps::previousStart(u"   ", 2), 0u);
}

// Without a mouse, with the keys of the PDF view: Right and Left move a
// character, Ctrl with them a word (a value is one), Home and End to the
// line's edges, Ctrl+Shift+Right selects a value, Ctrl+A and Ctrl+C copy
// everything, and the Menu key (or Shift+F10) opens the pick menu of the
// token with the selection's item on top; assistive technology reads the
// text and its caret.
TEST(TextSourceView, TheKeyboardMovesSelectsCopiesAndPicks) {
  TextSourceView view;
  view.resize(500, 400);
  view.setDocument({}, mail());
  std::vector<std::optional<SourceSelection>> reported;
  SourcePickHandler picker;
  picker.target = FieldKey::totalAmount;
  picker.current = [](FieldKey) { return std::nullopt; };
  picker.associated = [](const std::string&, std::size_t, std::size_t) { return std::vector<FieldKey>{}; };
  picker.select = [&](const std::optional<SourceSelection>& s) { reported.push_back(s); };
  view.setPicker(picker);
  view.show();
  QApplication::setActiveWindow(&view);
  QTextEdit* editor = view.editor();
  editor->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor);
  ASSERT_TRUE(iface && iface->textInterface());
  EXPECT_EQ(iface->text(QAccessible::Name), "Original Source");
  EXPECT_TRUE(iface->textInterface()->text(0, iface->textInterface()->characterCount()).contains("1.234,50 EUR"));

  // From the body's first word ("Total due: 1.234,50 EUR").
  const int body = static_cast<int>(view.layout().sections()[2].start);
  const auto at = [&] { return editor->textCursor().position(); };
  QTextCursor c = editor->textCursor();
  c.setPosition(body);
  editor->setTextCursor(c);
  QTest::keyClick(editor, Qt::Key_Right);
  EXPECT_EQ(at(), body + 1);
  QTest::keyClick(editor, Qt::Key_Left);
  EXPECT_EQ(at(), body);
  // Two words on: to the end of "due:".
  QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(at(), body + 10);
  EXPECT_EQ(iface->textInterface()->cursorPosition(), at());
  QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(at(), body);
  QTest::keyClick(editor, Qt::Key_End);
  EXPECT_EQ(at(), body + 23);
  QTest::keyClick(editor, Qt::Key_Home);
  EXPECT_EQ(at(), body);
  // The amount is one word (Qt's own words stop inside it).
  c.setPosition(body + 11);
  editor->setTextCursor(c);
  QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty() && reported.back(); }));
  EXPECT_EQ(reported.back()->value(), "1.234,50");
  QTest::keyClick(editor, Qt::Key_Left);
  EXPECT_FALSE(editor->textCursor().hasSelection());
  QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);

  for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
    const QStringList titles = test::menuOpenedBy(editor, key, modifiers);
    ASSERT_FALSE(titles.isEmpty()) << key;
    EXPECT_EQ(titles.first(), "Use \u201C1.234,50\u201D as Total") << key;
    EXPECT_TRUE(titles.contains("Use as Total")) << titles.join(" | ").toStdString();
  }

  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), editor->toPlainText());
  EXPECT_FALSE(reported.back()) << "a selection over sections is no value";

  // Where no token is, the Menu key opens the context menu.
  c.setPosition(0);
  editor->setTextCursor(c);
  const QStringList plain = test::menuOpenedBy(editor, Qt::Key_Menu);
  EXPECT_FALSE(plain.contains("Use as Total"));
}

// The keyboard finds the field's value where the eye does: a new evidence
// takes the caret to its start, unless text is selected (to be used for
// the field), and a reader hears the value in the text's description.
TEST(TextSourceView, ANewEvidenceTakesTheCaretUnlessTextIsSelected) {
  TextSourceView view;
  view.setDocument({}, mail());
  QTextEdit* editor = view.editor();
  const int body = static_cast<int>(view.layout().sections()[2].start);
  view.showEvidence(Evidence{.sourceText = "1.234,50", .section = "body:text/plain", .location = 11, .length = 8});
  EXPECT_EQ(editor->textCursor().position(), body + 11);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Description),
            "Highlighted: \u201C1.234,50\u201D");

  QTextCursor selected(editor->document());
  selected.setPosition(body);
  selected.setPosition(body + 5, QTextCursor::KeepAnchor);
  editor->setTextCursor(selected);
  view.showEvidence(Evidence{.sourceText = "Invo", .section = "header:subject", .location = 0, .length = 4});
  EXPECT_EQ(editor->textCursor().selectedText(), "Total");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Description),
            "Highlighted: \u201CInvo\u201D");
  view.showEvidence(std::nullopt);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Description).isEmpty());
}

// A reader asks for the character, word or line at, before and after any
// offset, the text's end included, in the pieces the PDF view gives (a
// value is one word), lines as they wrap, and where a character is; also
// of a view made while the reader listens (Qt made its own interface for
// the text as it was being made).
TEST(TextSourceView, AReaderGetsPiecesOfTheTextAtEveryOffset) {
  test::AccessibilityRecorder listening;
  TextSourceView view;
  view.resize(300, 400);
  DocumentText t = mail();
  t.sections[2].text += u"\r\nA long line that the view wraps at its width, said one screen line at a time";
  view.setDocument({}, t);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view.editor())->textInterface();
  ASSERT_TRUE(text);
  const int amount = static_cast<int>(view.layout().sections()[2].start) + 13;  // inside "1.234,50"
  const int wrapped = static_cast<int>(view.readableText().indexOf("A long line"));
  test::expectPiecesTile(*text, {0, amount, wrapped, text->characterCount() / 2});
  int start = 0, end = 0;
  EXPECT_EQ(text->textAtOffset(amount, QAccessible::CharBoundary, &start, &end), "2");
  EXPECT_EQ(text->textAtOffset(amount, QAccessible::WordBoundary, &start, &end), "1.234,50");
  EXPECT_EQ(text->textAtOffset(amount, QAccessible::LineBoundary, &start, &end), "Total due: 1.234,50 EUR\n");
  const QString screenLine = text->textAtOffset(wrapped, QAccessible::LineBoundary, &start, &end);
  EXPECT_TRUE(screenLine.startsWith("A long line")) << screenLine.toStdString();
  EXPECT_FALSE(screenLine.contains("at a time")) << "one screen line: " << screenLine.toStdString();
  const QRect box = text->characterRect(amount);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(text->offsetAtPoint(box.center()), amount);
}

// A pick menu closed without a choice leaves the text where the reader
// scrolled it, away from the field's evidence.
TEST(TextSourceView, APickMenuLeavesTheReaderWhereTheyScrolled) {
  TextSourceView view;
  view.resize(500, 300);
  DocumentText t = mail();
  std::u16string body = u"Total due: 1.234,50 EUR\r\n";
  for (int i = 0; i < 80; ++i) body += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
  body += u"Paid 99,00 EUR";
  t.sections[2].text = body;
  view.setDocument({}, t);
  SourcePickHandler picker;
  picker.target = FieldKey::totalAmount;
  picker.current = [](FieldKey) { return std::nullopt; };
  picker.associated = [](const std::string&, std::size_t, std::size_t) { return std::vector<FieldKey>{}; };
  view.setPicker(picker);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.showEvidence(Evidence{.section = "body:text/plain", .location = 11, .length = 8});
  QCoreApplication::processEvents();
  QScrollBar* bar = view.editor()->verticalScrollBar();
  bar->setValue(bar->maximum());
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);

  QTextCursor paid(view.editor()->document());
  paid.setPosition(static_cast<int>(view.editor()->toPlainText().lastIndexOf("99,00")) + 1);
  const QPoint at = view.editor()->cursorRect(paid).center() + QPoint(3, 0);
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* menu = QApplication::activePopupWidget()) {
      opened = true;
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  });
  QTest::mouseClick(view.editor()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
  ASSERT_TRUE(opened);
  EXPECT_EQ(bar->value(), scrolled);
  // Showing the same evidence again keeps the place as well; other evidence is brought in.
  view.showEvidence(Evidence{.section = "body:text/plain", .location = 11, .length = 8});
  EXPECT_EQ(bar->value(), scrolled);
  view.showEvidence(Evidence{.section = "header:from", .location = 0, .length = 7});
  EXPECT_LT(bar->value(), scrolled);
}

}  // namespace
}  // namespace velbro
