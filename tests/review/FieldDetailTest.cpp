#include "app/review/FieldDetail.h"

#include "app/review/DocumentInspector.h"
#include "app/review/FieldRow.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "support/AccessibilityRecorder.h"
#include "support/Menus.h"
#include "support/WorkspaceFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {
namespace {

using test::EntryBuilder;
using F = FieldKey;

class FieldDetailTest : public test::WorkspaceFixture {
 protected:
  std::string id;

  LibraryEntry entry() {
    for (const auto& e : model->entries()) {
      if (e.id() == id) return e;
    }
    throw std::runtime_error("no entry");
  }

  void storeDocument(std::function<void(EntryBuilder&)> shape) {
    const StoredDocument doc = model->store()->addDocument(file("a.pdf").string(), "manual");
    id = doc.id;
    EntryBuilder b(doc.id, doc.path);
    b.processed();
    shape(b);
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
    model->reload();
  }

  FieldResult field(F key) { return (*model->fullEntry(entry()).result)[key]; }

  // A detail that follows the model's refreshed entry, as its panels do.
  std::unique_ptr<FieldDetail> detail(F key, std::optional<SourceSelection> selection = std::nullopt,
                                      FieldDetail::UseSelection use = {}) {
    auto d = std::make_unique<FieldDetail>(*model, entry(), field(key), selection, use);
    QObject::connect(model.get(), &AppModel::changed, d.get(), [this, raw = d.get(), key, selection](AppModel::Property p) {
      if (p == AppModel::Property::entries) raw->update(entry(), field(key), selection);
    });
    return d;
  }
};

TEST_F(FieldDetailTest, ActionVariants) {
  start();
  storeDocument([](EntryBuilder& b) {
    b.field(F::totalAmount, FieldStatus::needsReview, "10.00");
    b.entry.result->fields[6].alternatives = {"1234.5"};
  });
  struct Case {
    F key;
    QStringList actions;
    QString repair;
  };
  const std::vector<Case> cases = {
      {F::totalAmount, {"Accept", "Other Values", "Edit…"}, "To correct it, select the right text in the document."},
      {F::vendorName, {"Edit…"}, ""},
      {F::dueDate, {"Enter Value…"}, ""},  // missing but optional: no hint
      {F::iban, {"Enter Value…"}, ""},
  };
  for (const auto& c : cases) {
    auto d = detail(c.key);
    EXPECT_EQ(d->actionTitles(), c.actions) << rawValue(c.key);
    EXPECT_EQ(d->repairText(), c.repair) << rawValue(c.key);
  }

  // The other value shows in display form and saves its canonical text.
  auto d = detail(F::totalAmount);
  QPushButton* other = nullptr;
  for (QPushButton* b : d->findChildren<QPushButton*>()) {
    if (b->text() == "Other Values") other = b;
  }
  ASSERT_TRUE(other && other->menu());
  ASSERT_EQ(other->menu()->actions().size(), 1);
  EXPECT_EQ(other->menu()->actions()[0]->text(), "1,234.50");
  // Opened by Space, the menu stands on its first value, which a reader
  // hears; it opens once Space is let go (opened while it was down, Orca
  // left the value for the window).
  d->show();
  QApplication::setActiveWindow(d.get());
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
  EXPECT_FALSE(test::menuOpenedBeforeKeyLetGo(other, Qt::Key_Space));
  QApplication::setActiveWindow(d.get());
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
  EXPECT_EQ(test::entryHeardInMenuOpenedBy(other, Qt::Key_Space), "1,234.50");
  other->menu()->actions()[0]->trigger();
  EXPECT_EQ(entry().corrections.at(F::totalAmount), "1234.50");
  EXPECT_EQ(d->actionTitles(), QStringList{"Undo"});
}

TEST_F(FieldDetailTest, AcceptThenUndo) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::totalAmount, FieldStatus::needsReview, "1234.5"); });
  auto d = detail(F::totalAmount);
  ASSERT_TRUE(d->press("Accept"));
  // Told as every review action is: the keys go on to the next field, and
  // a reader heard nothing of the one accepted.
  EXPECT_EQ(model->lastMessage(), "Total set to 1,234.50.");
  EXPECT_EQ(d->actionTitles(), QStringList{"Undo"});
  EXPECT_EQ(d->rows()[0].second, "Confirmed");
  EXPECT_EQ(d->rows()[2].second,
            "Saved by you. Original extraction evidence is shown below; it may differ from your correction.");
  auto* confirmed = d->findChild<QLabel*>("confirmed");
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->text(), "Confirmed: 1,234.50");
  ASSERT_TRUE(d->press("Undo"));
  EXPECT_FALSE(entry().corrections.contains(F::totalAmount));
  EXPECT_EQ(d->actionTitles(), (QStringList{"Accept", "Edit…"}));
  EXPECT_EQ(d->rows()[0].second, "Needs Review");
}

// A confirmed value too long for the column (an IBAN) must not read as a
// shorter one: it ends in an ellipsis and is whole in its tooltip.
TEST_F(FieldDetailTest, ALongConfirmedValueEndsInAnEllipsis) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::iban, FieldStatus::needsReview, "DE89370400440532013000"); });
  auto d = detail(F::iban);
  ASSERT_TRUE(d->press("Accept"));
  d->resize(320, 250);
  d->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
  auto* confirmed = d->findChild<QLabel*>("confirmed");
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->toolTip(), "Confirmed: DE89 3704 0044 0532 0130 00");
  const QString shown = ui::shownInOneLine(*confirmed, confirmed->contentsRect().width());
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("Confirmed: DE89")) << shown.toStdString();
}

// An e-invoice's place is an element path with no space to wrap at: in a
// narrow detail it gives way in its middle, keeping the file and the
// element read, whole in its tooltip, rather than being cut at the edge.
TEST_F(FieldDetailTest, ALongLocationGivesWayInItsMiddle) {
  start();
  const std::string path = "/Invoice/cac:AccountingSupplierParty/cac:Party/cac:PartyLegalEntity/cbc:RegistrationName";
  storeDocument([&](EntryBuilder& b) {
    b.field(F::vendorName, FieldStatus::verified, "Acme");
    for (auto& f : b.entry.result->fields) {
      if (f.field == F::vendorName) f.evidence = Evidence{.sourceText = "Acme", .section = "xml:invoice.xml", .label = path};
    }
  });
  auto d = detail(F::vendorName);
  d->resize(320, 400);
  d->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
  auto* location = d->findChild<QLabel*>("detail:Location");
  ASSERT_TRUE(location);
  const QString whole = location->toolTip();
  EXPECT_TRUE(whole.endsWith(QString::fromStdString(path) + QChar(0x201D))) << whole.toStdString();
  EXPECT_LE(location->geometry().right(), d->width());
  const int room = location->contentsRect().width();
  const QString shown = ui::shownInOneLine(*location, room);
  EXPECT_LE(location->fontMetrics().horizontalAdvance(shown), room);
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("Name") + QChar(0x201D))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(whole.left(8))) << shown.toStdString();
}

// A refresh of the same field as shown (the source read, another screen
// change) keeps its controls: nothing is made and shown anew, and a key
// held by a button stays there.
TEST_F(FieldDetailTest, ARefreshThatChangesNothingKeepsTheControls) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::totalAmount, FieldStatus::needsReview, "1234.5"); });
  auto d = detail(F::totalAmount);
  const auto buttons = d->findChildren<QPushButton*>();
  d->update(entry(), field(F::totalAmount), std::nullopt);
  EXPECT_EQ(d->findChildren<QPushButton*>(), buttons);
  // A change to what it shows still shows.
  d->update(entry(), field(F::totalAmount), SourceSelection{Evidence{.sourceText = "99.00", .section = "body:text/plain"}});
  EXPECT_NE(d->findChildren<QPushButton*>(), buttons);
  EXPECT_TRUE(d->actionTitles().contains("Use Selected Value"));
}

TEST_F(FieldDetailTest, EditorSeedsAndSaveErrors) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::totalAmount, FieldStatus::needsReview, "1234.50"); });
  auto d = detail(F::totalAmount);
  ASSERT_TRUE(d->press("Edit…"));
  EXPECT_TRUE(d->editing());
  EXPECT_EQ(d->draft(), "1234.50");
  EXPECT_EQ(d->actionTitles(), (QStringList{"Save", "Cancel"}));
  EXPECT_EQ(d->repairText(), "");  // no repair row while editing

  struct Case {
    QString typed;
    QString error;
  };
  d->show();
  test::AccessibilityRecorder recorder;
  for (const auto& c : std::vector<Case>{{"   ", "Enter a value before saving."}, {"abc", "This cannot be read as total."}}) {
    recorder.clear();
    d->setDraft(c.typed);
    d->save();
    EXPECT_TRUE(d->editing()) << c.typed.toStdString();
    EXPECT_EQ(d->draft(), c.typed);
    EXPECT_EQ(d->errorText(), c.error);
    // Each refusal is spoken: the keys stay in the editor.
    bool told = false;
    for (const auto& e : recorder.events()) {
      told = told || (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification && e.name == c.error);
    }
    EXPECT_TRUE(told) << c.typed.toStdString();
  }
  EXPECT_EQ(model->lastMessage(), std::nullopt);  // nothing was saved
  ASSERT_TRUE(d->press("Cancel"));
  EXPECT_FALSE(d->editing());
  EXPECT_EQ(d->errorText(), "");

  ASSERT_TRUE(d->press("Edit…"));
  auto* editor = d->findChild<QLineEdit*>("draft");
  ASSERT_TRUE(editor);
  editor->setText("99.5");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(d->editing());
  EXPECT_EQ(entry().corrections.at(F::totalAmount), "99.50");
  // The keys move on: what the typed value became is told.
  EXPECT_EQ(model->lastMessage(), "Total set to 99.50.");

  // Escape in the editor cancels, also after a refused value: the keys go
  // home, and the editor they left stays a moment for a reader to ask about
  // (gone at once, the reader fell silent at the Escape).
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* home = new QListWidget;
  column->addWidget(home);
  auto vendor = detail(F::vendorName);
  vendor->setFocusHome(home);
  column->addWidget(vendor.get());
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(vendor->press("Edit…"));
  QPointer<QLineEdit> left = vendor->findChild<QLineEdit*>("draft");
  ASSERT_TRUE(left);
  ASSERT_TRUE(QTest::qWaitFor([&] { return left->hasFocus(); }));
  vendor->setDraft("   ");
  QTest::keyClick(left, Qt::Key_Return);
  EXPECT_EQ(vendor->errorText(), "Enter a value before saving.");
  left = vendor->findChild<QLineEdit*>("draft");
  ASSERT_TRUE(left && left->hasFocus());
  QTest::keyClick(left, Qt::Key_Escape);
  EXPECT_FALSE(vendor->editing());
  EXPECT_TRUE(home->hasFocus());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(left) << "gone while a reader asks about it";
  column->removeWidget(vendor.get());
  vendor->setParent(nullptr);
}

// Regression: the editor's draft went in before it had the keys, and the
// caret that set reached Orca after the focus: Orca made the field its
// focus without a word, and Edit was silent. The editor is told of as
// focused before anything else, with its draft in it.
TEST_F(FieldDetailTest, TheEditorIsToldOfBeforeItsDraft) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::totalAmount, FieldStatus::needsReview, "1234.50"); });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto d = detail(F::totalAmount);
  layout->addWidget(d.get());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  test::AccessibilityRecorder recorder;
  ASSERT_TRUE(d->press("Edit…"));
  QCoreApplication::processEvents();
  auto* editor = d->findChild<QLineEdit*>("draft");
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(editor->text(), "1234.50");
  std::vector<QAccessible::Event> told;
  for (const auto& e : recorder.events()) {
    const bool caret = e.type == QAccessible::TextCaretMoved || e.type == QAccessible::TextSelectionChanged;
    if (e.object == editor && (caret || e.type == QAccessible::Focus)) told.push_back(e.type);
  }
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), QAccessible::Focus);
}

TEST_F(FieldDetailTest, SelectionRowForEveryFieldAndAFailedUse) {
  start();
  storeDocument([](EntryBuilder&) {});
  ASSERT_TRUE(model->correct(entry(), F::vendorName, "Acme"));
  const SourceSelection selection{Evidence{.sourceText = "Acme \n\t Trading", .section = "body:text/plain"}};
  auto d = detail(F::vendorName, selection, [] { return false; });
  EXPECT_EQ(d->actionTitles(), (QStringList{"Use Selected Value", "Undo"}));
  EXPECT_EQ(d->repairText(), "“Acme Trading”");
  ASSERT_TRUE(d->press("Use Selected Value"));
  EXPECT_EQ(d->errorText(), "Value could not be saved.");
}

TEST_F(FieldDetailTest, KeysBelongToTheVisibleDetail) {
  start();
  storeDocument([](EntryBuilder& b) {
    b.field(F::totalAmount, FieldStatus::needsReview, "5.00").field(F::currency, FieldStatus::needsReview, "EUR");
  });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto total = detail(F::totalAmount);
  auto currency = detail(F::currency);
  layout->addWidget(total.get());
  layout->addWidget(currency.get());
  currency->hide();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The key acts at once: no event loop runs between the key and the checks.
  auto key = [&](Qt::Key k) { QTest::keySequence(window.windowHandle(), QKeySequence(Qt::CTRL | k)); };
  key(Qt::Key_Return);
  EXPECT_EQ(entry().corrections.count(F::totalAmount), 1u);
  EXPECT_EQ(entry().corrections.count(F::currency), 0u);  // the hidden detail's Accept did not fire
  ASSERT_TRUE(total->press("Undo"));
  key(Qt::Key_E);
  EXPECT_TRUE(total->editing());
  EXPECT_FALSE(currency->editing());
}

// Regression: an inspector replaced before it was ever shown (each document
// passed in a review) left its summary's label and button behind.
TEST_F(FieldDetailTest, AnInspectorNeverShownOwnsEveryPartOfIt) {
  start();
  storeDocument([](EntryBuilder& b) { b.field(F::totalAmount, FieldStatus::needsReview, "5.00"); });
  DocumentInspector inspector(*model, entry());
  const auto buttons = inspector.findChildren<QPushButton*>();
  EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(),
                          [](const QPushButton* b) { return b->text() == QStringLiteral("Open Review"); }));
  EXPECT_GE(inspector.findChildren<QLabel*>(QStringLiteral("summary")).size(), 1);
}

TEST_F(FieldDetailTest, InspectorOrdersFieldsAndOpensReviewAtTheSelectedField) {
  start();
  storeDocument([](EntryBuilder& b) {
    b.field(F::totalAmount, FieldStatus::needsReview, "5.00").field(F::currency, FieldStatus::missing, {});
    b.field(F::vendorName, FieldStatus::missing, {});
  });
  DocumentInspector inspector(*model, entry());
  inspector.resize(320, 700);
  inspector.show();
  EXPECT_EQ(inspector.titleText(), "a.pdf");
  EXPECT_EQ(inspector.subtitleText(), "v · a.pdf");
  EXPECT_EQ(inspector.summaryText(), "2 to review");
  const std::vector<F> order = inspector.order();
  EXPECT_EQ(std::vector<F>(order.begin(), order.begin() + 3), (std::vector<F>{F::totalAmount, F::currency, F::vendorName}));

  inspector.open();  // no field: the pending selection stays as it was
  EXPECT_FALSE(model->pendingFieldSelection());
  EXPECT_TRUE(model->reviewingDocument());

  inspector.setField(F::totalAmount);
  ASSERT_TRUE(inspector.detail());
  EXPECT_EQ(inspector.detail()->repairText(), "To correct it, select the right text in the document.");
  ASSERT_TRUE(inspector.detail()->press("Accept"));
  EXPECT_EQ(inspector.summaryText(), "1 to review");
  EXPECT_EQ(inspector.order().front(), F::currency);
  EXPECT_EQ(inspector.field(), F::totalAmount);
  inspector.open();
  EXPECT_EQ(model->pendingFieldSelection(), F::totalAmount);
  EXPECT_EQ(model->selectedDocumentID(), id);
}

// A field's status mark stands at 3:1 from the window and the lists in both
// appearances; the fixed colours stay as they are where they already do.
TEST(StatusMark, StandsOutInBothAppearances) {
  using S = ExportRecord::Status;
  struct Case {
    S status;
    bool dark;
    std::optional<QColor> kept;  // the fixed colour, where it is seen as it is
  };
  const Case cases[] = {
      {S::verified, false, std::nullopt},           {S::verified, true, ui::Colors::green()},
      {S::needsReview, false, std::nullopt},        {S::needsReview, true, ui::Colors::orange()},
      {S::corrected, false, ui::Colors::velbroBlue()}, {S::corrected, true, std::nullopt},
      {S::missing, false, std::nullopt},            {S::missing, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.status)) + (c.dark ? " dark" : " light"));
    const QPalette palette = c.dark ? ui::darkPalette() : ui::lightPalette();
    const QColor colour = statusColour(c.status, palette);
    for (const auto ground : {QPalette::Window, QPalette::Base}) {
      EXPECT_GE(ui::contrastRatio(colour, palette.color(ground)), 3.0) << colour.name().toStdString();
    }
    if (c.kept) {
      EXPECT_EQ(colour, *c.kept);
    }
  }
}

}  // namespace
}  // namespace velbro
