/*
 * Tests the first-run onboarding view, which follows the model's first document from empty through
 * reading to success or failure. Also covers the view's static subtitle and check-button texts and
 * the record card that shows the extracted fields. The fixture opens the view with two callbacks
 * that only count requests for documents and for folders. It adds the first document through the
 * model and waits for it, then stands in for a finished job by saving a result built with
 * EntryBuilder and reloading. The view is reset in TearDown before the base fixture, so it goes
 * away while the model it was built on still exists.
 */
#include "app/pages/OnboardingView.h"

#include "app/pages/DropCard.h"
#include "app/ui/RecordCard.h"
#include "app/workspace/WorkspaceWindow.h"
#include "support/AccessibilityRecorder.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace velbro {
namespace {

using S = OnboardingView::State;
using test::EntryBuilder;

class OnboardingViewTest : public test::WorkspaceFixture {
 protected:
  int foldersAsked = 0;
  int documentsAsked = 0;
  std::unique_ptr<OnboardingView> view;

  void TearDown() override {
    view.reset();
    WorkspaceFixture::TearDown();
  }

  // The view is resized and shown because several checks use isVisible, which Qt reports only for
  // widgets whose window is shown.
  OnboardingView& open() {
    view = std::make_unique<OnboardingView>(*model, [this] { ++documentsAsked; }, [this] { ++foldersAsked; });
    view->resize(1100, 760);
    view->show();
    return *view;
  }

  // Adds `name` as the first document and waits until the library holds it.
  std::string addFirst(const std::string& name) {
    // Adding is asynchronous. The wait covers the time until the model reports a first document,
    // whose id is then returned.
    model->add({file(name)});
    EXPECT_TRUE(test::waitFor([&] { return model->firstDocument().has_value(); }));
    return model->firstDocument()->id();
  }

  // Stores a result for the first document and reloads, as a finished job does.
  void finish(const std::string& id, const std::function<void(EntryBuilder&)>& shape) {
    // The builder marks the entry processed, lets the case shape its fields, and the result is
    // saved under "rules". The reload is what makes the view change state.
    EntryBuilder b(id, model->firstDocument()->document.path);
    b.processed();
    shape(b);
    model->store()->saveResult(*b.entry.result, id, "rules");
    model->reload();
  }
};

TEST_F(OnboardingViewTest, StatesFollowTheFirstDocumentFromEmptyToSuccess) {
  start();
  OnboardingView& v = open();
  EXPECT_EQ(v.state(), S::empty);
  EXPECT_TRUE(v.dropCard()->isVisible());

  const std::string id = addFirst("first.pdf");
  EXPECT_EQ(v.state(), S::reading);
  EXPECT_EQ(v.readingLabel()->text(), "Reading first.pdf…");
  EXPECT_FALSE(v.dropCard()->isVisible());

  finish(id, [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1234.5"); });
  EXPECT_EQ(v.state(), S::success);
  // A processed entry from the builder has five verified fields. Marking the total needsReview
  // leaves 4 verified and 1 to check.
  EXPECT_EQ(v.subtitleLabel()->text(), "4 fields verified, 1 to check before you use them.");
  EXPECT_TRUE(v.checkButton()->isVisible());
  EXPECT_EQ(v.checkButton()->text(), "Check 1 Field");
  EXPECT_EQ(v.recordCard()->shownStatus(), "Review");
  EXPECT_TRUE(v.watchButton()->isVisible());
  EXPECT_TRUE(v.continueButton()->isVisible());
}

TEST_F(OnboardingViewTest, UnreadableDocumentShowsItsErrorAndTryAnotherStartsOver) {
  start();
  OnboardingView& v = open();
  const std::string id = addFirst("broken.pdf");
  finish(id, [](EntryBuilder& b) { b.entry.result->processingError = "unreadable: not a PDF <b>file</b>"; });
  EXPECT_EQ(v.state(), S::failure);
  // Shown as stored, never as markup.
  EXPECT_EQ(v.errorLabel()->text(), "unreadable: not a PDF <b>file</b>");
  // PlainText keeps the "<b>" tags as literal characters.
  EXPECT_EQ(v.errorLabel()->textFormat(), Qt::PlainText);

  // Try Another clears the first document and its entry but leaves the file on disk, and the first
  // run continues.
  v.tryAnotherButton()->click();
  EXPECT_EQ(v.state(), S::empty);
  EXPECT_FALSE(model->firstDocumentPath());
  EXPECT_TRUE(model->entries().empty());
  EXPECT_TRUE(std::filesystem::exists(root.filePath("broken.pdf").toStdString()));  // the file stays
  EXPECT_TRUE(model->showsOnboarding());
}

TEST_F(OnboardingViewTest, TryAnotherWithOtherDocumentsLeavesTheFirstRun) {
  start();
  OnboardingView& v = open();
  const std::string id = addFirst("broken.pdf");
  model->add({file("second.pdf")});
  ASSERT_TRUE(test::waitFor([&] { return model->entries().size() == 2; }));
  finish(id, [](EntryBuilder& b) { b.entry.result->processingError = "broken"; });
  // With a second document in the library, only the broken one is removed, taking the entries from
  // 2 to 1. The first run ends because the library is no longer empty.
  v.tryAnotherButton()->click();
  EXPECT_EQ(model->entries().size(), 1u);
  EXPECT_FALSE(model->showsOnboarding());
}

TEST_F(OnboardingViewTest, SummaryAndCheckButtonForZeroOneAndTwoFieldsToCheck) {
  struct Case {
    const char* name;
    std::function<void(EntryBuilder&)> shape;
    const char* subtitle;
    const char* check;  // null: no check button
    const char* status;
  };
  // The counts start from five verified fields. Each needsReview moves one from verified to open.
  // A corrected field drops out of both, giving 4 and 0. Four missing core fields give 1 verified
  // and 4 open. The button title is singular only for 1.
  const Case cases[] = {
      {"none open", [](EntryBuilder&) {}, "5 fields extracted and verified against the document.", nullptr,
       "Verified"},
      {"one open", [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00"); },
       "4 fields verified, 1 to check before you use them.", "Check 1 Field", "Review"},
      {"two open",
       [](EntryBuilder& b) {
         b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00");
         b.field(FieldKey::currency, FieldStatus::needsReview, "EUR");
       },
       "3 fields verified, 2 to check before you use them.", "Check 2 Fields", "Review"},
      // A correction counts neither as verified nor as open.
      {"corrected",
       [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00").corrected(FieldKey::totalAmount, "2.00"); },
       "4 fields extracted and verified against the document.", nullptr, "Verified"},
      // "fields" also for one; missing core fields are open.
      {"one verified",
       [](EntryBuilder& b) {
         for (FieldKey k : {FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount, FieldKey::currency}) {
           b.field(k, FieldStatus::missing, std::nullopt);
         }
       },
       "1 fields verified, 4 to check before you use them.", "Check 4 Fields", "Review"},
  };
  for (const Case& c : cases) {
    EntryBuilder b("d1");
    b.processed();
    c.shape(b);
    // The builder converts to the LibraryEntry that the static helpers take.
    const LibraryEntry entry = b;
    EXPECT_EQ(OnboardingView::subtitle(entry), c.subtitle) << c.name;
    if (c.check) {
      EXPECT_EQ(OnboardingView::checkTitle(LibraryViews::reviewCount(entry)), c.check) << c.name;
    } else {
      EXPECT_EQ(LibraryViews::reviewCount(entry), 0) << c.name;
    }
  }

  // The same texts on the screen, and no check button with nothing open.
  start();
  OnboardingView& v = open();
  const std::string id = addFirst("a.pdf");
  finish(id, [](EntryBuilder&) {});
  EXPECT_EQ(v.state(), S::success);
  EXPECT_FALSE(v.checkButton()->isVisible());
  EXPECT_EQ(v.recordCard()->shownStatus(), "Verified");
  // A reader, on Continue, hears the count and the record (painted text).
  const QString told = QAccessible::queryAccessibleInterface(v.continueButton())->text(QAccessible::Description);
  const QString record = v.recordCard()->shownValues().join(", ");
  EXPECT_EQ(told, "5 fields extracted and verified against the document. " + record + ", Verified.");
}

TEST_F(OnboardingViewTest, RecordCardCells) {
  struct Case {
    const char* name;
    std::function<void(EntryBuilder&)> shape;
    FieldKey key;
    const char* text;
    bool orange;
  };
  // Formatting uses en_US. A total gets two decimals and a thousands separator, and its currency
  // only when verified or corrected. A non-numeric total or a needsReview field without a value
  // shows "—" and is flagged. A missing field shows "—" unflagged. Dates read like "Mar 4, 2025".
  const Case cases[] = {
      {"total with trusted currency",
       [](EntryBuilder& b) {
         b.field(FieldKey::totalAmount, FieldStatus::verified, "1234.5").field(FieldKey::currency, FieldStatus::verified, "EUR");
       },
       FieldKey::totalAmount, "1,234.50 EUR", false},
      {"total whose currency needs review",
       [](EntryBuilder& b) {
         b.field(FieldKey::totalAmount, FieldStatus::verified, "10").field(FieldKey::currency, FieldStatus::needsReview, "EUR");
       },
       FieldKey::totalAmount, "10.00", false},
      {"total with a corrected currency",
       [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::verified, "10").corrected(FieldKey::currency, "USD"); },
       FieldKey::totalAmount, "10.00 USD", false},
      {"total that is no number",
       [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::needsReview, "ten"); }, FieldKey::totalAmount,
       "—", true},
      {"needs review without a value",
       [](EntryBuilder& b) { b.field(FieldKey::documentNumber, FieldStatus::needsReview, std::nullopt); },
       FieldKey::documentNumber, "—", true},
      {"missing", [](EntryBuilder& b) { b.field(FieldKey::issueDate, FieldStatus::missing, std::nullopt); },
       FieldKey::issueDate, "—", false},
      {"date", [](EntryBuilder& b) { b.field(FieldKey::issueDate, FieldStatus::verified, "2025-03-04"); },
       FieldKey::issueDate, "Mar 4, 2025", false},
      {"vendor", [](EntryBuilder& b) { b.field(FieldKey::vendorName, FieldStatus::verified, "ACME GmbH"); },
       FieldKey::vendorName, "ACME GmbH", false},
  };
  for (const Case& c : cases) {
    EntryBuilder b("d1");
    b.processed();
    c.shape(b);
    const auto cell = RecordCard::cell(b, c.key, "en_US");
    EXPECT_EQ(cell.text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(cell.needsReview, c.orange) << c.name;
  }
}

// A long vendor name is shown whole while the number and the date leave
// room in their columns; where nothing can be whole, every value gives way.
TEST_F(OnboardingViewTest, TheRecordCardGivesEachColumnTheRoomItsValueNeeds) {
  EntryBuilder b("d1");
  b.processed()
      .field(FieldKey::vendorName, FieldStatus::verified, "Amazon Web Services EMEA SARL")
      .field(FieldKey::documentNumber, FieldStatus::verified, "EUINDE24")
      .field(FieldKey::issueDate, FieldStatus::verified, "2024-03-01")
      .field(FieldKey::totalAmount, FieldStatus::verified, "12.40");
  RecordCard card;
  card.setEntry(b, "en_US");
  for (const int width : {760, 420}) {
    SCOPED_TRACE(width);
    card.resize(width, 120);
    card.show();
    QCoreApplication::processEvents();
    // For each shown value, the labels carrying that text are counted when their content width is
    // at least the text's advance, meaning the value is shown whole.
    int whole = 0;
    for (const QString& value : card.shownValues()) {
      for (QLabel* label : card.findChildren<QLabel*>()) {
        if (label->text() != value) continue;
        whole += label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(value);
      }
    }
    // At 760 all four values fit, and at 420 none do.
    EXPECT_EQ(whole, width == 760 ? 4 : 0);
  }
}

TEST_F(OnboardingViewTest, NextStepsWriteTheModelAndEndTheFirstRun) {
  start();
  {
    OnboardingView& v = open();
    const std::string id = addFirst("a.pdf");
    finish(id, [](EntryBuilder& b) { b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00"); });
    v.watchButton()->click();
    EXPECT_EQ(foldersAsked, 1);
    EXPECT_TRUE(model->showsOnboarding());  // watching a folder does not end the first run
    // The view mode is set to data first, so switching to documents is a change the test can see.
    model->setViewMode(ViewMode::data);
    // Check opens the first document for review in the documents view, ends onboarding and clears
    // the first document path. Watch only counted a folder request.
    v.checkButton()->click();
    EXPECT_EQ(model->viewMode(), ViewMode::documents);
    EXPECT_EQ(model->selectedDocumentID(), std::optional<std::string>(id));
    EXPECT_TRUE(model->reviewingDocument());
    EXPECT_FALSE(model->onboarding());
    EXPECT_FALSE(model->firstDocumentPath());
    EXPECT_FALSE(model->showsOnboarding());
  }
}

// The keyboard, and a reader with it, goes from the drop card to the page
// that replaces it: "Continue" on the first record.
TEST_F(OnboardingViewTest, TheKeyboardFollowsThePageFromTheDropCard) {
  start();
  OnboardingView& v = open();
  v.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
  v.dropCard()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.dropCard()->hasFocus(); }));
  // Return chooses as Space does.
  int chosen = 0;
  // Counts clicks, so Return and Space must each produce one.
  QObject::connect(v.dropCard(), &QAbstractButton::clicked, [&] { ++chosen; });
  QTest::keyClick(v.dropCard(), Qt::Key_Return);
  QTest::keyClick(v.dropCard(), Qt::Key_Space);
  EXPECT_EQ(chosen, 2);
  // Created before the result arrives, so it captures the focus event that success sends to
  // Continue.
  test::AccessibilityRecorder recorder;
  const std::string id = addFirst("a.pdf");
  finish(id, [](EntryBuilder&) {});
  ASSERT_EQ(v.state(), OnboardingView::State::success);
  EXPECT_EQ(QApplication::focusWidget(), v.continueButton());
  EXPECT_TRUE(recorder.received(v.continueButton(), QAccessible::Focus));
}

TEST_F(OnboardingViewTest, ContinueOpensTheDataViewAndReturnActivatesIt) {
  start();
  OnboardingView& v = open();
  const std::string id = addFirst("a.pdf");
  finish(id, [](EntryBuilder&) {});
  v.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
  // Return sent to the view activates Continue. It selects the data tables, switches to the data
  // view and ends onboarding.
  QTest::keyClick(&v, Qt::Key_Return);
  EXPECT_EQ(model->sidebar().kind, SidebarItem::Kind::dataTables);
  EXPECT_EQ(model->viewMode(), ViewMode::data);
  EXPECT_FALSE(model->onboarding());
  // A fresh AppSettings over the same file reads the persisted onboarded flag.
  AppSettings stored(root.filePath("Velbro.conf"));
  EXPECT_TRUE(stored.onboarded());
}

TEST_F(OnboardingViewTest, InTheWindowTheDropCardAsksForTheAddPanelAndLightsUpUnderADrag) {
  start();
  WorkspaceWindow window(*model, WorkspaceWindow::Options{fakes.platform(), root.filePath("Velbro.conf"),
                                                          std::chrono::seconds(4)});
  window.resize(1360, 840);
  window.show();
  auto* screen = window.findChild<OnboardingView*>("OnboardingView");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(window.contentWidget(), screen);
  // Clicking the card asks for the add-documents panel, and the fake records it with its title.
  screen->dropCard()->click();
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  EXPECT_EQ(fakes.dialogs->opened[0].title, "Add Documents");
  EXPECT_EQ(screen->dropCard()->accessibleName(), "Choose a PDF, EML or e-invoice XML document");

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("a.pdf").string()))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The drag is sent to the window, not the card. The card lights up as the target, and the
  // window's overlay stays hidden.
  QCoreApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(screen->targeted());
  EXPECT_FALSE(window.dropOverlay()->isVisible());  // the card is the drop target here
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The drop clears the highlight and adds the file, so the view moves on to reading.
  QCoreApplication::sendEvent(&window, &drop);
  EXPECT_FALSE(screen->targeted());
  ASSERT_TRUE(test::waitFor([&] { return screen->state() == S::reading; }));
}

}  // namespace
}  // namespace velbro
