#include "quick/QuickFixture.h"
#include "support/AccessibilityRecorder.h"
#include "support/Contrast.h"
#include "support/TabStops.h"
#include "app/ui/Style.h"

#include "app/ui/ContentUnavailable.h"
#include "app/ui/Labels.h"
#include "app/review/ReviewLogic.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QUrl>

#include <functional>
#include <map>
#include <set>

namespace velbro {
namespace {

using test::field;
using test::resultOf;
using K = FieldKey;
using S = FieldStatus;

class QuickViewTest : public test::QuickFixture {
 protected:
  // The view with a run's `result` on screen, its window active.
  QuickExtractView& showActive(DocumentResult result) {
    runner->next = std::move(result);
    QuickExtractView& v = makeView();
    v.runFile(file("a.pdf"));
    EXPECT_TRUE(shown());
    v.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&v));
    return v;
  }
};

// The widget on screen: a screen left behind by a redraw is hidden until
// the event loop deletes it.
template <class T>
T* onScreen(QWidget& view, const char* name) {
  for (T* child : view.findChildren<T*>(name)) {
    if (child->isVisible()) return child;
  }
  return nullptr;
}

TEST_F(QuickViewTest, ALineBreakInTheQueryRunsTheTextOnceUntrimmed) {
  QuickExtractView& v = makeView();
  auto* search = onScreen<QLineEdit>(v, "quickSearch");
  ASSERT_TRUE(search);
  search->setText("abc");
  EXPECT_EQ(v.state().query, "abc");
  EXPECT_EQ(v.rows().back().id, "text");
  search->setText(" Acme\n12.50 ");
  ASSERT_TRUE(shown());
  EXPECT_EQ(runner->textRuns(), 1);
  EXPECT_EQ(runner->lastText, u" Acme\n12.50 ");
  EXPECT_EQ(v.state().result->documentID, "pasted");
  EXPECT_EQ(v.state().query, "");
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(v.state().pastedText, QString(" Acme\n12.50 "));
  EXPECT_FALSE(v.state().sourceURL);
}

TEST_F(QuickViewTest, PasteTakesACopiedFileBeforeText) {
  QuickExtractView& v = makeView();
  const auto pdf = file("copied.pdf");
  auto* data = new QMimeData();
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf.string()))});
  data->setText("some text");
  QGuiApplication::clipboard()->setMimeData(data);
  v.paste();
  ASSERT_TRUE(shown());
  EXPECT_EQ(runner->fileRuns(), 1);
  EXPECT_EQ(runner->textRuns(), 0);
  EXPECT_EQ(v.state().sourceURL, pdf);
  EXPECT_EQ(v.state().result->documentID, "copied.pdf");

  QGuiApplication::clipboard()->setText("Total 12.50");
  v.paste();
  ASSERT_TRUE(test::waitFor([&] { return runner->textRuns() == 1; }));
  ASSERT_TRUE(shown());
  EXPECT_EQ(v.state().pastedText, QString("Total 12.50"));

  QGuiApplication::clipboard()->clear();
  v.paste();
  QTest::qWait(50);
  EXPECT_EQ(runner->fileRuns() + runner->textRuns(), 2);

  // Ctrl+V in the search field: a copied file is extracted, not typed into
  // the query; text is typed.
  v.back();
  auto* search = onScreen<QLineEdit>(v, "quickSearch");
  ASSERT_TRUE(search);
  search->setFocus();
  auto* again = new QMimeData();
  again->setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf.string()))});
  again->setText(QString::fromStdString(pdf.string()));
  QGuiApplication::clipboard()->setMimeData(again);
  QTest::keyClick(search, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(test::waitFor([&] { return runner->fileRuns() == 2; }));
  ASSERT_TRUE(shown());
  EXPECT_EQ(v.state().query, "");
  v.back();
  QGuiApplication::clipboard()->setText("Acme");
  search = onScreen<QLineEdit>(v, "quickSearch");
  search->setFocus();
  QTest::keyClick(search, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(v.state().query, "Acme");
  EXPECT_EQ(runner->fileRuns() + runner->textRuns(), 3);
}

TEST_F(QuickViewTest, InputsDuringARunAreIgnored) {
  std::promise<void> release;
  runner->gate = release.get_future().share();
  QuickExtractView& v = makeView();
  v.runFile(file("a.pdf"));
  EXPECT_TRUE(v.state().working);
  v.runFile(file("b.pdf"));
  v.runText("text");
  v.runLatestDownload();
  v.setQuery("x\ny");  // a line break while working stays in the query
  release.set_value();
  ASSERT_TRUE(shown());
  EXPECT_EQ(runner->fileRuns(), 1);
  EXPECT_EQ(runner->textRuns(), 0);
  EXPECT_EQ(v.state().result->documentID, "a.pdf");
  EXPECT_EQ(v.state().query, "x\ny");
}

TEST_F(QuickViewTest, RefusedInputsShowTheirErrorAndKeepTheResult) {
  runner->next = resultOf({field(K::totalAmount, S::needsReview, "12.50")});
  QuickExtractView& v = makeView();
  v.runLatestDownload();
  EXPECT_EQ(v.state().error, std::optional<std::string>("No PDF, EML or e-invoice in your Downloads folder."));
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(shown());
  EXPECT_FALSE(v.state().error);
  v.accept();
  ASSERT_EQ(v.state().corrections.size(), 1u);
  v.runFile(file("notes.txt", "hello"));
  EXPECT_EQ(v.state().error, std::optional<std::string>("Only PDF, EML and e-invoice XML files are supported."));
  EXPECT_TRUE(v.state().result);  // the old result stays on screen...
  EXPECT_TRUE(v.state().corrections.empty());  // ...without its corrections
  EXPECT_EQ(runner->fileRuns(), 1);
}

TEST_F(QuickViewTest, LatestDownloadRunsTheNewestCandidate) {
  QuickExtractView& v = makeView();
  std::filesystem::create_directories(root.filePath("Downloads").toStdString());
  const auto p = std::filesystem::path(root.filePath("Downloads/new.pdf").toStdString());
  std::ofstream(p) << "%PDF-1.4";
  v.runLatestDownload();
  ASSERT_TRUE(shown());
  EXPECT_EQ(v.state().sourceURL, p);
}

TEST_F(QuickViewTest, ReturnAndEscapeAreTheEditorsWhileEditing) {
  runner->next = resultOf({field(K::totalAmount, S::needsReview, "12.50"), field(K::currency, S::verified, "EUR")});
  QuickExtractView& v = makeView();
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(shown());
  EXPECT_EQ(v.state().field, K::totalAmount);
  QGuiApplication::clipboard()->setText("untouched");

  v.beginEdit();
  auto* editor = onScreen<QLineEdit>(v, "quickEditor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->text(), "12.50");
  editor->selectAll();
  QTest::keyClicks(editor, "13.40");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(v.state().editing);
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "13.40");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");  // Return saved; it did not copy
  EXPECT_TRUE(v.state().result);

  v.undo();
  v.beginEdit();
  editor = onScreen<QLineEdit>(v, "quickEditor");
  ASSERT_TRUE(editor);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(v.state().editing);
  EXPECT_TRUE(v.state().result);  // Escape cancelled; it did not go back
  EXPECT_TRUE(v.state().corrections.empty());

  QTest::keyClick(&v, Qt::Key_Return);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("["));
  EXPECT_EQ(v.state().copied, std::optional<std::string>("Copied as JSON"));
  QTest::keyClick(&v, Qt::Key_Escape);
  EXPECT_FALSE(v.state().result);
  EXPECT_FALSE(v.state().copied);
}

// Regression: a check's name was capitalised only where it came first in
// a list, so the review's "Confirmed a second way" read "confirmed a second
// way" further along Quick Extract's list. A name reads the same wherever it
// stands, in Quick Extract's result and in the review, and a list of them
// is joined the same way on both.
TEST_F(QuickViewTest, ChecksAreNamedAsTheReviewNamesThem) {
  FieldResult due = field(K::dueDate, S::verified, "2025-03-31");
  due.validation.passed = {"date_valid", "second_witness", "some_new_check"};
  runner->next = resultOf({due});
  QuickExtractView& v = makeView();
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(shown());
  v.selectField(K::dueDate);
  ASSERT_TRUE(onScreen<QLabel>(v, "quickFact:Checks"));
  EXPECT_EQ(onScreen<QLabel>(v, "quickFact:Checks")->text().toStdString(),
            "Valid date, Confirmed a second way, Some new check");

  FieldResult failed = due;
  failed.validation.passed = {"uncontested"};
  failed.validation.failed = {"second_witness"};
  test::EntryBuilder b("d1");
  b.processed();
  std::map<std::string, std::string> review;
  for (auto& [label, value] : ReviewLogic::detailRows(b, due)) review[label] = value;
  EXPECT_EQ(review["Checks passed"], "Valid date, Confirmed a second way, Some new check");
  for (auto& [label, value] : ReviewLogic::detailRows(b, failed)) review[label] = value;
  EXPECT_EQ(review["Checks passed"], "No other value of its kind");
  EXPECT_EQ(review["Checks failed"], "Confirmed a second way");
}

TEST_F(QuickViewTest, FieldDetailStates) {
  FieldResult total = field(K::totalAmount, S::needsReview, "12.50");
  total.alternatives = {"13.00"};
  runner->next = resultOf({total, field(K::iban, S::verified, "DE89370400440532013000")});
  QuickExtractView& v = makeView();
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(shown());
  ASSERT_TRUE(onScreen<QWidget>(v, "quickField:Accept"));

  // unconfirmed -> confirmed -> unconfirmed
  v.accept();
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "12.50");
  EXPECT_TRUE(onScreen<QWidget>(v, "quickConfirmedByYou"));
  EXPECT_EQ(onScreen<QLabel>(v, "quickSummary")->text(), "1 verified · 1 confirmed · 3 to review");
  v.undo();
  EXPECT_TRUE(v.state().corrections.empty());
  EXPECT_EQ(onScreen<QLabel>(v, "quickSummary")->text(), "1 verified · 4 to review");

  // An alternative is stored as stored.
  v.chooseAlternative("13.00");
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "13.00");
  v.undo();

  // editing: blank and unreadable drafts keep the editor open with their message
  v.beginEdit();
  v.setDraft("  \n");
  v.save();
  EXPECT_TRUE(v.state().editing);
  EXPECT_EQ(v.state().editError, std::optional<std::string>("Enter a value before saving."));
  v.setDraft("twelve");
  v.save();
  EXPECT_EQ(v.state().editError, std::optional<std::string>("This cannot be read as total."));
  ASSERT_TRUE(onScreen<QLabel>(v, "quickEditError"));
  // Another field drops the edit unsaved.
  v.setDraft("14.00");
  v.selectField(K::iban);
  EXPECT_FALSE(v.state().editing);
  EXPECT_FALSE(v.state().editError);
  EXPECT_TRUE(v.state().corrections.empty());

  // The IBAN starts grouped and is stored compact.
  EXPECT_FALSE(onScreen<QWidget>(v, "quickField:Accept"));  // verified: nothing to accept
  v.beginEdit();
  EXPECT_EQ(v.state().draft, "DE89 3704 0044 0532 0130 00");
  v.save();
  EXPECT_EQ(v.state().corrections.at(K::iban), "DE89370400440532013000");
  EXPECT_EQ(onScreen<QLabel>(v, "quickFact:Status")->text(), "Confirmed");

  // Back drops the corrections.
  v.back();
  EXPECT_TRUE(v.state().corrections.empty());
}

// A keyboard user reaches the result's header controls by Tab and meets
// nothing unnamed or unseen; the field rows read their status and value.
TEST_F(QuickViewTest, TheResultIsWalkedByTabAndItsRowsReadTheirValues) {
  FieldResult total = field(K::totalAmount, S::needsReview, "12.50");
  total.reviewReasons = {ReviewReason::uncorroborated};
  QuickExtractView& v = showActive(resultOf({total, field(K::currency, S::verified, "EUR")}));
  QListWidget* list = onScreen<QListWidget>(v, "quickFields");
  ASSERT_TRUE(list);
  const auto stops = test::tabStops(*list);
  EXPECT_TRUE(test::unseenOrUnnamed(stops).empty()) << ::testing::PrintToString(test::unseenOrUnnamed(stops));
  std::set<std::string> reached;
  for (QWidget* stop : stops) reached.insert(stop->objectName().toStdString());
  for (const char* header : {"quickBack", "quickCopy", "quickExport", "quickOpenInWorkspace"})
    EXPECT_TRUE(reached.contains(header)) << header;

  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
  ASSERT_TRUE(rows);
  std::map<std::string, std::string> read;
  for (int i = 0; i < rows->childCount(); ++i) {
    QAccessibleInterface* row = rows->child(i);
    if (row) read[row->text(QAccessible::Name).toStdString()] = row->text(QAccessible::Description).toStdString();
  }
  // A field to check says why, as the review's rows do.
  EXPECT_EQ(read["Total"], "Needs Review, 12.50, Nothing else in the document confirms this value.");
  EXPECT_EQ(read["Currency"], "Verified, EUR");
}

// Regression: as the result came up, a screen reader read the panel's
// loose texts in one breath ("8 verified · 0 to review Source · page 1
// Amount format, Subtotal + tax = total Quick Extract · preview Copy as
// JSON"). The result is said once, as the name of the screen the keys
// enter; the captions are said with what they caption.
TEST_F(QuickViewTest, TheResultIsSaidOnceAsTheKeysEnterIt) {
  FieldResult total = field(K::totalAmount, S::verified, "12.50");
  total.validation.passed = {"amount_format", "arithmetic"};
  total.evidence = Evidence{.sourceText = "12.50", .section = "page:1", .page = 1};
  QuickExtractView& v = showActive(resultOf({total, field(K::currency, S::verified, "EUR")}));
  QWidget* list = onScreen<QListWidget>(v, "quickFields");
  ASSERT_TRUE(list);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));

  EXPECT_TRUE(test::looseLabels(*v.window()).empty()) << ::testing::PrintToString(test::looseLabels(*v.window()));
  std::vector<std::string> groups;
  for (QAccessibleInterface* at = QAccessible::queryAccessibleInterface(list)->parent(); at; at = at->parent()) {
    if (at->role() == QAccessible::Grouping) groups.push_back(at->text(QAccessible::Name).toStdString());
  }
  EXPECT_EQ(groups, std::vector<std::string>{"a.pdf, 2 verified \u00B7 2 to review"});
  // The caption of the quote and the names of the facts say what they name.
  for (const char* name : {"quickFact:Status", "quickFact:Checks", "quickQuote"}) {
    auto* label = onScreen<QLabel>(v, name);
    ASSERT_TRUE(label) << name;
    const auto relations = QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Label);
    EXPECT_EQ(relations.size(), 1) << name;
  }
}

// Every action of the result is met by Tab in reading order and used from
// the keys, the keys stay on the screen as it redraws, and what each did is
// told.
TEST_F(QuickViewTest, EveryResultActionWorksFromTheKeysAndIsTold) {
  FieldResult total = field(K::totalAmount, S::needsReview, "12.50");
  total.alternatives = {"13.00"};
  QuickExtractView& v = showActive(resultOf({total, field(K::currency, S::verified, "EUR")}));
  // The control with the keys on screen (a redraw hides the old one).
  const auto focusedName = [] {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->isVisible() ? focus->objectName().toStdString() : std::string();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickFields"; }));

  const auto stops = test::tabStops(*onScreen<QWidget>(v, "quickBack"));
  std::vector<std::string> names;
  for (QWidget* stop : stops) names.push_back(stop->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"quickBack", "quickCopy", "quickExport", "quickOpenInWorkspace",
                                             "quickFields", "quickField:Accept", "quickField:Other Values",
                                             "quickField:Edit…"}));
  EXPECT_EQ(test::unseenOrUnnamed(stops), std::vector<std::string>{});

  const auto& told = fakes.announcer->announced;
  // Accept from its key; the keys stay in the list as the screen redraws,
  // and Tab goes on to Undo, which took Accept's place; Undo hands the keys
  // to Accept again.
  onScreen<QWidget>(v, "quickFields")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "12.50");
  EXPECT_EQ(told.back(), "Total set to 12.50.");
  QTest::qWait(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickFields"; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(focusedName(), "quickField:Undo");
  // "Confirmed by you" is said with Undo, not alone as the panel shows.
  EXPECT_TRUE(test::looseLabels(*v.window()).empty()) << ::testing::PrintToString(test::looseLabels(*v.window()));
  const auto labels = QAccessible::queryAccessibleInterface(QApplication::focusWidget())->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Confirmed by you");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(v.state().corrections.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickField:Accept"; }));

  // The editor from its key, saved with Return; a refusal is told too.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickEditor"; }));
  auto* editor = static_cast<QLineEdit*>(QApplication::focusWidget());
  editor->selectAll();
  QTest::keyClicks(editor, "twelve");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(told.back(), "This cannot be read as total.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickEditor"; }));
  editor = static_cast<QLineEdit*>(QApplication::focusWidget());
  editor->selectAll();
  QTest::keyClicks(editor, "14.00");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "14.00");
  EXPECT_EQ(told.back(), "Total set to 14.00.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickField:Undo"; }));

  // Down in the list keeps the keys in the list as the screen redraws.
  onScreen<QWidget>(v, "quickFields")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(v.state().field, K::currency);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickFields"; }));

  // The action panel takes the keys as it opens; Escape closes it and
  // keeps the result.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickAction:Copy as JSON"; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(v.state().showActions);
  EXPECT_TRUE(v.state().result);
  QTest::keyClick(&v, Qt::Key_K, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "quickAction:Copy as JSON"; }));
  // Up and Down stay among the panel's rows, round at its ends, as in a menu.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(focusedName(), "quickAction:Copy Row for Spreadsheet");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(focusedName(), "quickAction:Export…");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(focusedName(), "quickAction:Copy as JSON");
  EXPECT_TRUE(v.state().showActions);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(v.state().showActions);
  EXPECT_EQ(told.back(), "Copied as JSON");
}

// The result redraws in place: Down in the fields list tells of the new row
// alone (a list made anew was announced again, "List with 9 items", at each
// step), and an action hands the keys to the control that follows it while
// the one that had them stays, so a reader is not taken through the whole
// panel again.
TEST_F(QuickViewTest, ARedrawTellsAReaderOnlyWhereTheKeysWent) {
  QuickExtractView& v =
      showActive(resultOf({field(K::totalAmount, S::needsReview, "12.50"), field(K::currency, S::verified, "EUR")}));
  QListWidget* list = onScreen<QListWidget>(v, "quickFields");
  ASSERT_TRUE(list);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }));
  // Another field first: the detail is then shown for a second field.
  list->setCurrentRow(0);
  ASSERT_NE(v.state().field, K::totalAmount);
  test::AccessibilityRecorder recorder;

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<QAccessible::Role, QString>> heard;  // focus events, in order
  };
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    return [k, m] { QTest::keyClick(QApplication::focusWidget(), k, m); };
  };
  const auto row = [&](int r) { return list->item(r)->data(Qt::AccessibleTextRole).toString(); };
  const int last = list->count() - 1;
  int totalRow = -1;
  for (int r = 0; r <= last; ++r) {
    if (list->item(r)->data(Qt::UserRole).toInt() == static_cast<int>(K::totalAmount)) totalRow = r;
  }
  const std::vector<Step> steps = {
      {"Down in the list", key(Qt::Key_Down), {{QAccessible::ListItem, row(1)}}},
      {"End in the list", key(Qt::Key_End), {{QAccessible::ListItem, row(last)}}},
      {"Home in the list", key(Qt::Key_Home), {{QAccessible::ListItem, row(0)}}},
      {"Total", [&] { list->setCurrentRow(totalRow); }, {{QAccessible::ListItem, "Total"}}},
      {"Tab to Accept", key(Qt::Key_Tab), {{QAccessible::Button, "Accept"}}},
      {"Accept", key(Qt::Key_Space), {{QAccessible::Button, "Undo"}}},
      {"Undo", key(Qt::Key_Space), {{QAccessible::Button, "Accept"}}},
      {"Edit", key(Qt::Key_E, Qt::ControlModifier), {{QAccessible::EditableText, "Total"}}},
      {"Save", [] {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(QApplication::focusWidget(), "14.00");
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
       },
       {{QAccessible::Button, "Undo"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const QPointer<QWidget> had = QApplication::focusWidget();
    recorder.clear();
    step.act();
    QTest::qWait(50);
    std::vector<std::pair<QAccessible::Role, QString>> heard;
    for (const auto& e : recorder.events()) {
      if (e.type == QAccessible::Focus) heard.emplace_back(e.role, e.name);
    }
    EXPECT_EQ(heard, step.heard);
    // No caret of the control the keys went to comes before its focus (told
    // first, it makes the control a reader's focus without a word).
    for (const auto& e : recorder.events()) {
      if (e.type == QAccessible::Focus) break;
      const bool text = e.type == QAccessible::TextCaretMoved || e.type == QAccessible::TextInserted ||
                        e.type == QAccessible::TextUpdated || e.type == QAccessible::TextSelectionChanged;
      EXPECT_FALSE(text && e.object && e.object == QApplication::focusWidget()) << e.type;
    }
    // The control that had the keys is still there for a reader to compare
    // with; gone, the reader tells of the whole panel anew.
    EXPECT_TRUE(had);
    EXPECT_EQ(onScreen<QListWidget>(v, "quickFields"), list);
  }
  EXPECT_EQ(v.state().corrections.at(K::totalAmount), "14.00");
}

// The texts in a status or accent colour (a recent document's count to
// review, the quoted source, an edit's problem, "Confirmed by you") read on
// the panel in both appearances.
TEST_F(QuickViewTest, StatusColouredTextsReadInBothAppearances) {
  FieldResult total = field(K::totalAmount, S::needsReview, "12.50");
  total.evidence = Evidence{.sourceText = "12,50", .section = "body:text/plain", .label = "Total"};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QuickExtractView& v = makeView();
    addProcessed("open.pdf", true);
    model->reload();
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    const QColor window = palette.color(QPalette::Window);
    ui::setWindowPalette(v, palette);
    const auto reads = [&](const QLabel* label, const QColor& ground) {
      ASSERT_TRUE(label);
      const QColor text = label->palette().color(label->foregroundRole());
      EXPECT_GE(ui::contrastRatio(text, ground), 4.5) << label->text().toStdString() << " " << text.name().toStdString();
    };
    // The key badges of the source rows, on their faint grey.
    int badges = 0;
    for (QLabel* l : v.findChildren<QLabel*>()) {
      if (!l->isVisible() || !l->styleSheet().contains("padding: 2px 6px")) continue;
      l->ensurePolished();
      reads(l, ui::shownOver(QColor(128, 128, 128, 41), window));
      ++badges;
    }
    EXPECT_EQ(badges, 3);
    v.setQuery("open");
    const QLabel* count = nullptr;
    for (QLabel* l : v.findChildren<QLabel*>()) {
      if (l->isVisible() && l->text() == "1 to review") count = l;
    }
    reads(count, window);  // on the selected row too: its tint is faint

    runner->next = resultOf({total});
    v.runFile(file("a.pdf"));
    ASSERT_TRUE(shown());
    // The quote's accent, on the quote's faint grey over the panel.
    QLabel* quote = onScreen<QLabel>(v, "quickQuote");
    ASSERT_TRUE(quote);
    QColor accent;
    for (auto it = QRegularExpression("color: (#[0-9a-f]{8})").globalMatch(quote->text()); it.hasNext();) {
      accent = QColor::fromString(it.next().captured(1));
    }
    const QColor ground = ui::shownOver(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.09f), window);
    EXPECT_GE(ui::contrastRatio(accent, ground), 4.5) << accent.name().toStdString();
    // The selected field's title and value, on the list's selection.
    const QLabel* value = onScreen<QLabel>(v, "quickValue:total_amount");
    ASSERT_TRUE(value);
    const QColor selection = value->parentWidget()->palette().color(QPalette::Active, QPalette::Highlight);
    reads(value, selection);
    for (const QLabel* l : value->parentWidget()->findChildren<QLabel*>()) {
      if (l->text() == "Total") reads(l, selection);
    }

    v.beginEdit();
    v.setDraft("twelve");
    v.save();
    reads(onScreen<QLabel>(v, "quickEditError"), window);
    v.cancelEdit();
    v.accept();
    reads(onScreen<QLabel>(v, "quickConfirmedByYou"), window);

    // The action panel's rows, on the panel.
    v.toggleActions();
    QWidget* actions = onScreen<QWidget>(v, "quickActions");
    ASSERT_TRUE(actions);
    test::Contrast panel(dark ? test::Contrast::Appearance::dark : test::Contrast::Appearance::light);
    panel.walk(*actions);
    EXPECT_GE(panel.checked, 4);
    EXPECT_TRUE(panel.faults.empty()) << ::testing::PrintToString(panel.faults);
    view.reset();
  }
}

// Each start row's description reads on its ground in both appearances:
// the panel, or the selected row's faint accent over it.
TEST_F(QuickViewTest, RowDescriptionsReadInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QuickExtractView& v = makeView();
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    const QColor window = palette.color(QPalette::Window);
    ui::setWindowPalette(v, palette);
    QCoreApplication::processEvents();
    int rows = 0, selected = 0;
    for (QWidget* row : v.findChildren<QWidget*>()) {
      QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
      if (!row->isVisible() || !read || read->role() != QAccessible::ListItem || row->accessibleDescription().isEmpty())
        continue;
      const bool on = read->state().selected;
      QColor tint = ui::Colors::velbroBlue();
      tint.setAlphaF(0.16f);
      const QColor ground = on ? ui::shownOver(tint, window) : window;
      for (const QLabel* l : row->findChildren<QLabel*>()) {
        if (l->text() != row->accessibleDescription()) continue;
        const QColor text = l->palette().color(l->foregroundRole());
        EXPECT_GE(ui::contrastRatio(text, ground), 4.5) << l->text().toStdString() << (on ? " selected " : " ")
                                                         << text.name(QColor::HexArgb).toStdString();
        ++rows;
        selected += on;
      }
    }
    EXPECT_GE(rows, 3);
    EXPECT_EQ(selected, 1);
  }
}

// A status dot (a recent document's, a result field's), green or orange,
// stands at 3:1 from its row in both appearances, the row selected or not.
TEST_F(QuickViewTest, StatusDotsStandOutInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QuickExtractView& v = makeView();
    addProcessed(dark ? "open2.pdf" : "open.pdf", true);
    addProcessed(dark ? "done2.pdf" : "done.pdf", false);
    model->reload();
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    const QColor window = palette.color(QPalette::Window);
    ui::setWindowPalette(v, palette);
    QColor tint = ui::Colors::velbroBlue();
    tint.setAlphaF(0.16f);
    int dots = 0;
    for (const QString& query : {QString("done"), QString("open")}) {
      v.setQuery(query);
      QCoreApplication::processEvents();
      for (QWidget* row : v.findChildren<QWidget*>()) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
        if (!row->isVisible() || !read || read->role() != QAccessible::ListItem) continue;
        const QColor ground = read->state().selected ? ui::shownOver(tint, window) : window;
        for (const QLabel* mark : row->findChildren<QLabel*>()) {
          const QPixmap dot = mark->pixmap();
          if (dot.isNull() || dot.width() > 12) continue;  // the format symbols are larger
          const QColor colour = dot.toImage().pixelColor(dot.width() / 2, dot.height() / 2);
          EXPECT_GE(ui::contrastRatio(colour, ground), 3.0) << colour.name().toStdString();
          ++dots;
        }
      }
    }
    EXPECT_GE(dots, 2);

    // The result's field dots, on the list's rows.
    runner->next = resultOf({field(K::totalAmount, S::needsReview, "12.50"), field(K::vendorName, S::verified, "Acme")});
    v.runFile(file("a.pdf"));
    ASSERT_TRUE(shown());
    auto* list = onScreen<QListWidget>(v, "quickFields");
    ASSERT_TRUE(list);
    int fieldDots = 0;
    for (int i = 0; i < list->count(); ++i) {
      QWidget* row = list->itemWidget(list->item(i));
      const bool on = list->item(i)->isSelected() || list->currentRow() == i;
      const QColor ground = on ? list->palette().color(QPalette::Highlight) : ui::shownBackground(*list->viewport());
      for (const QLabel* mark : row ? row->findChildren<QLabel*>() : QList<QLabel*>{}) {
        const QPixmap dot = mark->pixmap();
        if (dot.isNull()) continue;
        const QColor colour = dot.toImage().pixelColor(dot.width() / 2, dot.height() / 2);
        if (colour.alpha() == 0) continue;
        // Read back from an antialiased pixmap: a unit of rounding either way.
        EXPECT_GE(ui::contrastRatio(colour, ground), 2.99) << colour.name().toStdString() << (on ? " selected" : "");
        ++fieldDots;
      }
    }
    EXPECT_GE(fieldDots, 2);
  }
}

TEST_F(QuickViewTest, AddingPastedTextWritesACaptureAndAddsIt) {
  runner->next = resultOf({field(K::totalAmount, S::needsReview, "12.50")});
  QuickExtractView& v = makeView();
  v.runText("abc");
  ASSERT_TRUE(shown());
  v.accept();
  v.addToLibrary(false);
  EXPECT_EQ(toggles, 1);
  ASSERT_TRUE(test::waitFor([&] { return engine->submitted.size() == 1; }));
  const auto capture = engine->submitted.front();
  EXPECT_EQ(capture.parent_path().filename(), "Captures");
  EXPECT_EQ(std::filesystem::file_size(capture), 120u);
  // The confirmed value becomes the new document's correction.
  ASSERT_TRUE(test::waitFor([&] { return !model->entries().empty() && !model->entries().front().corrections.empty(); }));
  EXPECT_EQ(model->entries().front().corrections.at(K::totalAmount), "12.50");
  EXPECT_TRUE(v.state().result);  // the screen stays

  // Adding again writes a second capture.
  v.addToLibrary(false);
  ASSERT_TRUE(test::waitFor([&] { return engine->submitted.size() == 2; }));
  EXPECT_NE(engine->submitted[0], engine->submitted[1]);
}

TEST_F(QuickViewTest, ACaptureThatCannotBeSavedAddsNothing) {
  captureFolder = [this] { return std::filesystem::path(file("occupied").string()); };
  QuickExtractView& v = makeView();
  v.runText("abc");
  ASSERT_TRUE(shown());
  v.addToLibrary(true);
  ASSERT_TRUE(v.state().error);
  EXPECT_TRUE(v.state().error->starts_with("Could not save pasted content: ")) << *v.state().error;
  EXPECT_EQ(toggles, 0);
  QTest::qWait(50);
  EXPECT_TRUE(engine->submitted.empty());
}

TEST_F(QuickViewTest, ExportWritesTheChosenFile) {
  runner->next = resultOf({field(K::totalAmount, S::verified, "12.50")});
  QuickExtractView& v = makeView();
  v.runFile(file("a.pdf"));
  ASSERT_TRUE(shown());
  v.exportAs("xlsx");
  ASSERT_EQ(fakes.dialogs->saved.size(), 1u);
  EXPECT_EQ(fakes.dialogs->saved[0].proposedName, "Extraction.xlsx");
  EXPECT_EQ(fakes.dialogs->owners.back(), &v);  // in front of the panel, and its own
  const auto target = std::filesystem::path(root.filePath("out.json").toStdString());
  v.exportAs("json");
  fakes.dialogs->finishSave(target);
  EXPECT_EQ(v.state().copied, std::optional<std::string>("Exported to out.json"));
  EXPECT_TRUE(std::filesystem::exists(target));

  v.exportAs("csv");
  fakes.dialogs->finishSave(std::filesystem::path(root.filePath("missing/out.csv").toStdString()));
  ASSERT_TRUE(v.state().error);
  EXPECT_TRUE(v.state().error->starts_with("Export failed: "));
  EXPECT_EQ(v.state().copied, std::optional<std::string>("Exported to out.json"));
}

// The file dialog belongs to the panel; a long file name in the result's
// header gives up its middle to an ellipsis, keeping its extension.
TEST_F(QuickViewTest, ChoosingAFileAndItsLongNameStayWithThePanel) {
  runner->next = resultOf({field(K::totalAmount, S::verified, "12.50")});
  QuickExtractView& v = makeView();
  v.choose();
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  EXPECT_EQ(fakes.dialogs->owners.back(), &v);
  const std::string name = "Invoice " + std::string(120, 'x') + " final.pdf";
  fakes.dialogs->finishOpen(std::vector{file(name)});
  ASSERT_TRUE(shown());
  auto* label = onScreen<QLabel>(v, "quickDocumentName");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text().toStdString(), name);
  const int width = label->contentsRect().width();
  const QString drawn = ui::shownInOneLine(*label, width);
  EXPECT_LE(label->fontMetrics().horizontalAdvance(drawn), width);
  EXPECT_TRUE(drawn.startsWith("Invoice ")) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(" final.pdf")) << drawn.toStdString();
  EXPECT_TRUE(drawn.contains(QChar(0x2026)));
}

TEST_F(QuickViewTest, AnUnreadableDocumentShowsCouldNotRead) {
  runner->next = resultOf({});
  runner->next.processingError = "encrypted: document is password protected";
  QuickExtractView& v = makeView();
  v.runFile(file("locked.pdf"));
  ASSERT_TRUE(shown());
  auto* unavailable = onScreen<ui::ContentUnavailable>(v, "quickCouldNotRead");
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->title(), "Could not read");
  EXPECT_EQ(unavailable->description(), "encrypted: document is password protected");
  EXPECT_FALSE(onScreen<QWidget>(v, "quickFields"));
  v.copy(false);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "\t\t\t\t\t\t\t\t\t");
}

TEST_F(QuickViewTest, ArrowKeysMoveTheSelectionWithinTheRows) {
  QuickExtractView& v = makeView();
  for (int i = 0; i < 5; ++i) QTest::keyClick(&v, Qt::Key_Down);
  EXPECT_EQ(v.state().selection, 2);
  for (int i = 0; i < 5; ++i) QTest::keyClick(&v, Qt::Key_Up);
  EXPECT_EQ(v.state().selection, 0);
  v.setQuery("x");
  EXPECT_EQ(v.state().selection, 0);
}

TEST_F(QuickViewTest, AssistiveTechnologyReadsTheFieldAndHearsTheSelectedRowMove) {
  test::AccessibilityRecorder recorder;
  QuickExtractView& v = makeView();
  auto* search = v.findChild<QLineEdit*>("quickSearch");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(search)->text(QAccessible::Name),
            "Drop a file, paste text, or search documents…");
  // The rows as the list shows them now, with the selected one.
  const auto rows = [&] {
    std::vector<QAccessibleInterface*> out;
    for (QWidget* w : v.findChildren<QWidget*>()) {
      if (w->isVisible() && w->objectName().startsWith("quickRow:")) out.push_back(QAccessible::queryAccessibleInterface(w));
    }
    return out;
  };
  const auto selected = [&]() -> QAccessibleInterface* {
    for (QAccessibleInterface* row : rows()) {
      if (row->state().selected) return row;
    }
    return nullptr;
  };
  ASSERT_GE(rows().size(), 2u);
  for (QAccessibleInterface* row : rows()) {
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_FALSE(row->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(row->parent()->role(), QAccessible::List);
  }
  ASSERT_NE(selected(), nullptr);
  const QString first = selected()->text(QAccessible::Name);
  // The field names the highlighted row, heard with it as the panel opens.
  EXPECT_EQ(search->accessibleDescription(), "Highlighted: " + first);
  // A row reads by its name and description alone: its labels are not read
  // out with every other row's as the panel's loose texts when it opens.
  for (QAccessibleInterface* row : rows()) EXPECT_EQ(row->childCount(), 0) << row->text(QAccessible::Name).toStdString();

  // Down moves over the same rows: the list is not made anew (and said again).
  std::vector<QObject*> shown;
  for (QAccessibleInterface* row : rows()) shown.push_back(row->object());
  recorder.clear();
  QTest::keyClick(&v, Qt::Key_Down);
  QAccessibleInterface* now = selected();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now->text(QAccessible::Name), first);
  EXPECT_TRUE(recorder.received(now->object(), QAccessible::Selection));
  EXPECT_TRUE(recorder.received(now->object(), QAccessible::Focus));
  EXPECT_EQ(search->accessibleDescription(), "Highlighted: " + now->text(QAccessible::Name));
  std::vector<QObject*> after;
  for (QAccessibleInterface* row : rows()) after.push_back(row->object());
  EXPECT_EQ(after, shown);
  for (const auto& e : recorder.events()) EXPECT_NE(e.type, QAccessible::ObjectCreated) << e.name.toStdString();
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

// Closing the panel's owner during a long run must not wait for the document.
TEST_F(QuickViewTest, ClosingDuringARunDoesNotWaitForIt) {
  std::promise<void> release;
  runner->gate = release.get_future().share();
  makeView().runFile(file("slow.pdf"));
  std::weak_ptr<test::ScriptedRunner> left = runner;
  QElapsedTimer timer;
  timer.start();
  view.reset();
  runner.reset();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_FALSE(left.expired());  // the run holds it
  release.set_value();
  EXPECT_TRUE(test::waitFor([&] { return left.expired(); }));
  QTest::qWait(20);  // the dropped result reaches no view
}

}  // namespace
}  // namespace velbro
