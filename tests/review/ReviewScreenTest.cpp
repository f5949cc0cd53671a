#include "app/review/ReviewScreen.h"

#include "app/model/Background.h"

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/DocumentLoader.h"
#include "VelbroCore/Text.h"
#include "ExtractionWorker/DocumentViewing.h"
#include "app/review/DocumentInspector.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldsPanel.h"
#include "app/review/SourcePane.h"
#include "app/source/TextSourceView.h"
#include "support/AccessibilityRecorder.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QTextEdit>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include "support/AccessibilityRecorder.h"
#include "support/Fixtures.h"
#include "support/HostileDocuments.h"
#include "support/TabStops.h"

namespace velbro {
namespace {

using test::EntryBuilder;
using State = SourcePane::State;
using testing::waitFor;

const std::u16string kMailText = u"Invoice INV-7\nTotal: 1.234,50 EUR\n";

class ReviewScreenTest : public test::WorkspaceFixture {
 protected:
  std::unique_ptr<ReviewScreen> screen;
  std::shared_ptr<test::RecordingAnnouncer> announcer = std::make_shared<test::RecordingAnnouncer>();

  void TearDown() override {
    screen.reset();
    WorkspaceFixture::TearDown();
  }

  // A stored document with the given result (format eml unless set).
  std::string store(const std::string& name, std::function<void(EntryBuilder&)> shape) {
    const StoredDocument doc = model->store()->addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed();
    b.entry.result->format = DocumentFormat::eml;
    shape(b);
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
    model->reload();
    return doc.id;
  }

  LibraryEntry entry(const std::string& id) {
    for (const auto& e : model->entries()) {
      if (e.id() == id) return e;
    }
    throw std::runtime_error("no entry " + id);
  }

  // The screen in a window after a button that stands for the library's
  // keys before it (`before`), shown.
  ReviewScreen* inWindow(QWidget& window, const std::string& id, QPushButton*& before) {
    auto* row = new QHBoxLayout(&window);
    before = new QPushButton("Documents");
    row->addWidget(before);
    auto* s = new ReviewScreen(*model, entry(id), {text(), fakes.desktop, announcer, root.filePath("Velbro.conf")});
    row->addWidget(s, 1);
    window.resize(1200, 700);
    window.show();
    return s;
  }

  static ReviewScreen::Loader text(std::u16string body = kMailText) {
    return [body](const std::filesystem::path&) { return LoadedDocument::fromText(body, "mail.eml"); };
  }

  ReviewScreen& open(const std::string& id, ReviewScreen::Loader load, int width = 1100) {
    screen = std::make_unique<ReviewScreen>(*model, entry(id), ReviewScreen::Options{std::move(load), fakes.desktop,
                                                                                     announcer, root.filePath("Velbro.conf")});
    screen->resize(width, 700);
    screen->show();
    screen->begin();
    return *screen;
  }

  State settle() {
    waitFor([&] { return screen->sourcePane()->state() != State::loading; });
    return screen->sourcePane()->state();
  }
};

TEST_F(ReviewScreenTest, SourceStates) {
  start();
  const std::string hash = LoadedDocument::contentHashOf(kMailText);
  struct Case {
    const char* name;
    std::function<void(EntryBuilder&)> shape;
    ReviewScreen::Loader load;
    State state;
    QString message;
    bool text;
  };
  const std::vector<Case> cases = {
      {"processing error: the file is never read", [](EntryBuilder& b) { b.failed(); },
       [](const std::filesystem::path&) -> std::shared_ptr<const LoadedDocument> { throw std::logic_error("read"); },
       State::notProcessed, "broken", false},
      {"unreadable", [](EntryBuilder&) {},
       [](const std::filesystem::path&) -> std::shared_ptr<const LoadedDocument> { throw DocumentError::unreadable("no such file"); },
       State::unavailable,
       QString("The original could not be loaded. It may have moved or access may have changed. ") +
           DocumentError::unreadable("no such file").what(),
       false},
      {"changed since extraction", [](EntryBuilder& b) { b.entry.result->contentHash = "0000"; }, text(),
       State::unavailable,
       "The original has changed since extraction. Add it again to refresh the fields and source evidence.", false},
      {"same hash", [&](EntryBuilder& b) { b.entry.result->contentHash = hash; }, text(), State::viewer, "", true},
      {"no stored hash takes any text", [](EntryBuilder&) {}, text(u"anything"), State::viewer, "", true},
  };
  for (const auto& c : cases) {
    ReviewScreen& s = open(store(std::string(c.name) + ".eml", c.shape), c.load);
    EXPECT_EQ(settle(), c.state) << c.name;
    EXPECT_EQ(s.sourcePane()->message(), c.message) << c.name;
    EXPECT_EQ(s.text() != nullptr, c.text) << c.name;
    EXPECT_EQ(s.learnButton()->isEnabled(), c.text) << c.name;  // both offers of "Learn Template"
    EXPECT_EQ(s.fieldsPanel()->moreActions()->actions()[0]->isEnabled(), c.text) << c.name;
    EXPECT_EQ(s.loadsStarted(), c.state == State::notProcessed ? 0 : 1) << c.name;
  }
}

// The default loader reads in a viewing worker exactly what intake read.
TEST_F(ReviewScreenTest, TheSourceIsReadInAWorkerAsIntakeReadIt) {
  start();
  for (const char* fixture : {"e2e/english-invoice.pdf", "e2e/email-pdf.eml", "e2e/ubl-invoice.xml"}) {
    const std::filesystem::path original = fixtures::path(fixture);
    const auto intake = DocumentLoader().load(original);
    const std::string name = original.filename().string();
    const std::string id = store(name, [&](EntryBuilder& b) {
      b.entry.result->format = intake->format();
      b.entry.result->contentHash = intake->contentHash();
    });
    std::filesystem::copy_file(original, entry(id).document.path, std::filesystem::copy_options::overwrite_existing);
    ReviewScreen& s = open(id, {});
    ASSERT_TRUE(waitFor([&] { return s.sourcePane()->state() != State::loading; }, 60'000)) << fixture;
    ASSERT_EQ(s.sourcePane()->state(), State::viewer) << fixture << ": " << s.sourcePane()->message().toStdString();
    EXPECT_EQ(s.text()->sections, intake->text().sections) << fixture;
  }
}

// A password-protected original is read in a worker like any other and
// said to be locked, with no hint that it moved.
TEST_F(ReviewScreenTest, APasswordProtectedOriginalSaysSo) {
  start();
  for (const char* fixture : {"pdf/user_password_rc4_40.pdf", "pdf/user_password_rc4_128.pdf", "pdf/user_password.pdf"}) {
    const std::filesystem::path original = fixtures::path(fixture);
    const std::string id = store(original.filename().string(), [](EntryBuilder& b) {
      b.entry.result->format = DocumentFormat::pdf;
    });
    std::filesystem::copy_file(original, entry(id).document.path, std::filesystem::copy_options::overwrite_existing);
    ReviewScreen& s = open(id, {});
    ASSERT_TRUE(waitFor([&] { return s.sourcePane()->state() != State::loading; }, 60'000)) << fixture;
    EXPECT_EQ(s.sourcePane()->state(), State::unavailable) << fixture;
    EXPECT_EQ(s.sourcePane()->message().toStdString(), DocumentError::encrypted().description()) << fixture;
  }
}

// A file replaced by a hostile one after extraction shows "Source
// unavailable"; the window serves events meanwhile and this process does
// not grow.
TEST_F(ReviewScreenTest, AHostileReplacementShowsTheSourceUnavailable) {
  start();
  const auto pool = hostile::smallViewingPool();
  const ReviewScreen::Loader load = [pool](const std::filesystem::path& file) { return pool->load(file, true); };
  const QString unsafe = UnsafeDocumentError::kMessage;
  const QString changed = "The original has changed since extraction. Add it again to refresh the fields and source "
                          "evidence.";
  struct Case {
    const char* name;
    DocumentFormat format;
    std::function<std::string()> bytes;
    QString message;  // empty: the parser bounds it, its text differs or is refused
  } cases[] = {
      {"q-bomb.pdf", DocumentFormat::pdf, hostile::unbalancedSaves, unsafe},
      {"kerned.pdf", DocumentFormat::pdf, hostile::nestedKernedRuns, unsafe},
      {"entities.xml", DocumentFormat::xml, hostile::xmlEntityBomb, {}},
      {"parts.eml", DocumentFormat::eml, hostile::mimePartBomb, {}},
  };
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  const std::uint64_t before = hostile::residentBytes();
  for (const Case& c : cases) {
    const std::string id = store(c.name, [&](EntryBuilder& b) {
      b.entry.result->format = c.format;
      b.entry.result->contentHash = LoadedDocument::contentHashOf(kMailText);
    });
    std::ofstream(entry(id).document.path, std::ios::binary | std::ios::trunc) << c.bytes();
    const int ticked = ticks;
    ReviewScreen& s = open(id, load);
    ASSERT_TRUE(waitFor([&] { return s.sourcePane()->state() != State::loading; }, 120'000)) << c.name;
    EXPECT_GT(ticks, ticked) << c.name << ": the event loop ran while the worker worked";
    EXPECT_EQ(s.sourcePane()->state(), State::unavailable) << c.name;
    if (!c.message.isEmpty()) {
      EXPECT_EQ(s.sourcePane()->message(), c.message) << c.name;
    } else {
      EXPECT_TRUE(s.sourcePane()->message() == changed ||
                  s.sourcePane()->message().startsWith("The original could not be loaded."))
          << c.name << ": " << s.sourcePane()->message().toStdString();
    }
  }
  EXPECT_LT(hostile::residentBytes(), before + (std::uint64_t{200} << 20));
}

TEST_F(ReviewScreenTest, TheViewerFollowsTheStoredFormat) {
  start();
  for (const auto& [format, viewer] : std::vector<std::pair<DocumentFormat, QString>>{
           {DocumentFormat::pdf, "PdfSourceViewer"}, {DocumentFormat::eml, "TextSourceView"},
           {DocumentFormat::xml, "TextSourceView"}}) {
    // The loaded text is plain whatever the file: the stored format decides.
    ReviewScreen& s = open(store("doc-" + std::string(rawValue(format)), [format](EntryBuilder& b) {
      b.entry.result->format = format;
    }), text());
    ASSERT_EQ(settle(), State::viewer);
    EXPECT_EQ(s.sourcePane()->viewer()->objectName(), viewer) << rawValue(format);
  }
}

TEST_F(ReviewScreenTest, LoadingShowsProgressAndAStaleCompletionIsDropped) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) { b.entry.result->contentHash = "old"; });
  std::promise<void> releaseFirst;
  std::shared_future<void> first = releaseFirst.get_future().share();
  std::atomic<int> calls = 0;
  const std::string newHash = LoadedDocument::contentHashOf(u"new text");
  ReviewScreen& s = open(id, [&, first](const std::filesystem::path&) {
    if (calls++ == 0) {
      first.wait();
      return LoadedDocument::fromText(u"old text", "a.eml");  // would not match either hash
    }
    return LoadedDocument::fromText(u"new text", "a.eml");
  });
  EXPECT_EQ(s.sourcePane()->state(), State::loading);

  // A new extraction stores another hash: the key changes and a second load starts.
  FullLibraryEntry e = *model->store()->entry(id);
  e.result->contentHash = newHash;
  model->store()->saveResult(*e.result, id, "rules");
  model->reload();
  EXPECT_EQ(s.loadsStarted(), 2);
  ASSERT_TRUE(waitFor([&] { return s.sourcePane()->state() == State::viewer; }));
  releaseFirst.set_value();
  background::pool().waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(s.sourcePane()->state(), State::viewer);  // the first load's mismatch was dropped
  EXPECT_FALSE(s.sourceError());
}

// A document its flow filed under another name is the same content: the
// source shown stays, neither read nor drawn again, and the screen names
// the file where it now is.
TEST_F(ReviewScreenTest, AFiledDocumentKeepsItsSourceShown) {
  start();
  const std::string hash = LoadedDocument::contentHashOf(kMailText);
  const std::string id = store("a.eml", [&](EntryBuilder& b) { b.entry.result->contentHash = hash; });
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer);
  const auto shown = s.text();
  const std::string filed = root.filePath("Filed ACME 7.eml").toStdString();
  std::filesystem::rename(s.entry().document.path, filed);
  model->store()->relocate(id, filed);
  model->reload();
  EXPECT_EQ(s.entry().document.path, filed);
  EXPECT_EQ(s.loadsStarted(), 1);
  EXPECT_EQ(s.text(), shown);
  EXPECT_EQ(s.sourcePane()->state(), State::viewer);
}

// A scan's pages are recognised once: shown again, unchanged, its text is
// there at once; a file changed since, or a text document, is read again.
TEST_F(ReviewScreenTest, ARecognisedScanIsNotRecognisedAgainWhileItsFileStays) {
  start();
  const std::string hash = LoadedDocument::contentHashOf(kMailText);
  std::atomic<int> reads = 0;
  auto loader = [&](bool recognised) -> ReviewScreen::Loader {
    return [&reads, hash, recognised](const std::filesystem::path&) {
      ++reads;
      const auto text = LoadedDocument::fromText(kMailText, "scan.pdf");
      return std::make_shared<const LoadedDocument>(
          "scan.pdf", DocumentFormat::pdf, text->text(),
          recognised ? std::vector<std::string>{"page-1"} : std::vector<std::string>{}, hash, 0, 0, 0,
          LoadedDocument::Pages{}, nullptr);
    };
  };
  struct Case {
    const char* name;
    bool recognised;
    std::vector<int> readsAtEachShowing;  // the file is changed before the last
  } cases[] = {
      {"scan.pdf", true, {1, 1, 2}},
      {"text.pdf", false, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    reads = 0;
    const std::string id = store(c.name, [&](EntryBuilder& b) { b.entry.result->contentHash = hash; });
    for (std::size_t showing = 0; showing < c.readsAtEachShowing.size(); ++showing) {
      if (showing + 1 == c.readsAtEachShowing.size()) file(c.name, "%PDF-1.4 saved again");
      screen.reset();
      ReviewScreen& s = open(id, loader(c.recognised));
      ASSERT_EQ(settle(), State::viewer) << c.name;
      EXPECT_EQ(s.text()->sections, LoadedDocument::fromText(kMailText, "x")->text().sections) << c.name;
      EXPECT_EQ(reads, c.readsAtEachShowing[showing]) << c.name << ", showing " << showing;
    }
  }
}

// The next documents in the review queue are read while the user reviews
// the one before them, and a scan further on is recognised meanwhile: Next
// Document shows their text without reading it again, also when the user
// gets to the scan before it is done. A text document further on is read
// when it is shown.
TEST_F(ReviewScreenTest, DocumentsAheadInTheQueueAreReadBeforeTheyAreShown) {
  start();
  // Each document its own text: the same one would be a later copy, which
  // the queue passes over.
  auto hashOf = [](const std::string& name) { return LoadedDocument::contentHashOf(kMailText + toUtf16(name)); };
  struct Reads {
    std::mutex mutex;
    std::map<std::string, int> byFile;  // guarded by mutex
    int of(const std::string& name) {
      std::lock_guard lock(mutex);
      return byFile[name];
    }
  };
  for (const bool early : {false, true}) {
    const std::string tag = early ? "early" : "later";
    auto reads = std::make_shared<Reads>();
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    if (!early) gate->set_value();
    // Read as the viewing worker reads them: the scan's page recognised.
    ReviewScreen::Loader load = [reads, open, hashOf](const std::filesystem::path& file) {
      const std::string name = file.filename().string();
      {
        std::lock_guard lock(reads->mutex);
        ++reads->byFile[name];
      }
      const bool scan = name.starts_with("scan");
      if (scan) open.wait();
      return std::make_shared<const LoadedDocument>(
          name, DocumentFormat::pdf, LoadedDocument::fromText(kMailText, name)->text(),
          scan ? std::vector<std::string>{"page-1"} : std::vector<std::string>{}, hashOf(name), 0, 0, 0,
          LoadedDocument::Pages{}, nullptr);
    };
    auto toReview = [&](const std::string& name, bool scan) {
      return [&, name, scan](EntryBuilder& b) {
        b.entry.result->format = DocumentFormat::pdf;
        b.entry.result->contentHash = hashOf(name);
        if (scan) b.entry.result->ocrPages = {1};
        b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00");
      };
    };
    auto named = [&](const std::string& kind) { return kind + "-" + tag + ".pdf"; };
    // The library lists the newest first; the queue goes on from the first
    // document to the library's start.
    const std::string first = store(named("first"), toReview(named("first"), false));
    const std::string text = store(named("text"), toReview(named("text"), false));
    const std::string scan = store(named("scan"), toReview(named("scan"), true));
    const std::string after = store(named("after"), toReview(named("after"), false));
    const std::string next = store(named("next"), toReview(named("next"), false));
    std::vector<std::string> queue;
    for (const LibraryEntry& e : model->reviewsAfter(first, 4)) queue.push_back(e.id());
    ASSERT_EQ(queue, (std::vector<std::string>{next, after, scan, text})) << tag;

    screen.reset();
    this->open(first, load);
    ASSERT_EQ(settle(), State::viewer) << tag;
    ASSERT_TRUE(waitFor([&] { return reads->of(named("scan")) == 1; })) << tag << ": the scan is read ahead";
    EXPECT_EQ(reads->of(named("next")), 1) << tag << ": the next document is read ahead";
    EXPECT_EQ(reads->of(named("after")), 1) << tag << ": the one after it too";
    EXPECT_EQ(reads->of(named("text")), 0) << tag << ": a text document further on is read when it is shown";

    screen.reset();
    ReviewScreen& shownNext = this->open(next, load);
    EXPECT_EQ(shownNext.loadsStarted(), 0) << tag << ": the next document is not read again";
    ASSERT_EQ(settle(), State::viewer) << tag;
    EXPECT_EQ(reads->of(named("next")), 1) << tag;

    screen.reset();
    ReviewScreen& s = this->open(scan, load);
    EXPECT_EQ(s.loadsStarted(), 0) << tag << ": the scan is not read again";
    if (early) {
      EXPECT_EQ(s.sourcePane()->state(), State::loading) << tag;
      gate->set_value();
    }
    ASSERT_EQ(settle(), State::viewer) << tag;
    EXPECT_EQ(s.text()->sections, LoadedDocument::fromText(kMailText, "x")->text().sections) << tag;
    EXPECT_EQ(reads->of(named("scan")), 1) << tag;
    screen.reset();
    ASSERT_TRUE(background::wait(std::chrono::seconds(10)));
    model->store()->removeDocuments({first, text, scan, after, next});
    model->reload();
  }
}

// The scans read ahead do not keep the library: once the model lets it go
// (a damaged library closed, the application's end), it is closed, its
// threads ended, though a scan was read ahead from it.
TEST_F(ReviewScreenTest, TheScansReadAheadKeepNoLibraryOpen) {
  start();
  auto reads = std::make_shared<std::atomic<int>>(0);
  ReviewScreen::Loader load = [reads](const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name == "scan.pdf") ++*reads;
    return std::make_shared<const LoadedDocument>(name, DocumentFormat::pdf,
                                                  LoadedDocument::fromText(kMailText, name)->text(),
                                                  std::vector<std::string>{"page-1"},
                                                  LoadedDocument::contentHashOf(kMailText + toUtf16(name)), 0, 0, 0,
                                                  LoadedDocument::Pages{}, nullptr);
  };
  auto toReview = [](const std::string& name, bool scan) {
    return [name, scan](EntryBuilder& b) {
      b.entry.result->format = DocumentFormat::pdf;
      b.entry.result->contentHash = LoadedDocument::contentHashOf(kMailText + toUtf16(name));
      if (scan) b.entry.result->ocrPages = {1};
      b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00");
    };
  };
  const std::string first = store("first.pdf", toReview("first.pdf", false));
  store("scan.pdf", toReview("scan.pdf", true));
  open(first, load);
  ASSERT_EQ(settle(), State::viewer);
  ASSERT_TRUE(waitFor([&] { return *reads == 1; })) << "the scan is read ahead";
  ASSERT_TRUE(background::wait(std::chrono::seconds(10)));
  screen.reset();
  const std::weak_ptr<VelbroStore> library = model->sharedStore();
  model.reset();
  EXPECT_TRUE(waitFor([&] { return library.expired(); })) << "the library was kept open";
}

TEST_F(ReviewScreenTest, SplitFromExactly780) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  for (const auto& [width, compact] : std::vector<std::pair<int, bool>>{{780, false}, {779, true}, {1200, false}}) {
    ReviewScreen& s = open(id, text(), width);
    EXPECT_EQ(s.compact(), compact) << width;
    EXPECT_EQ(s.fieldsPanel()->isVisible(), true) << width;  // compact starts on "Extracted Fields"
    EXPECT_EQ(s.sourcePane()->isVisible(), !compact) << width;
  }
  // A field inspected from the source switches the compact layout back to the fields.
  ReviewScreen& s = open(id, text(), 700);
  s.setShowingSource(true);
  EXPECT_FALSE(s.fieldsPanel()->isVisible());
  s.picker().inspect(FieldKey::iban);
  EXPECT_TRUE(s.fieldsPanel()->isVisible());
  EXPECT_EQ(s.selectedField(), FieldKey::iban);
}

TEST_F(ReviewScreenTest, FirstSelectionFollowsConfirmationsAndTheBannerOffersTheNextDocument) {
  start();
  const std::string other = store("b.eml", [](EntryBuilder& b) { b.field(FieldKey::currency, FieldStatus::needsReview, "EUR"); });
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::issueDate, FieldStatus::needsReview, "2024-01-02").field(FieldKey::totalAmount, FieldStatus::missing, {});
  });
  model->setPendingFieldSelection(FieldKey::iban);
  ReviewScreen& s = open(id, text());
  EXPECT_EQ(s.selectedField(), FieldKey::iban);  // the pending field wins and is consumed
  EXPECT_FALSE(model->pendingFieldSelection());
  EXPECT_FALSE(s.bannerShown());

  s.setSelectedField(FieldKey::issueDate);
  ASSERT_TRUE(s.fieldsPanel()->detail());
  ASSERT_TRUE(s.fieldsPanel()->detail()->press("Accept"));
  EXPECT_EQ(s.selectedField(), FieldKey::totalAmount);  // on to the next open field
  EXPECT_FALSE(s.bannerShown());

  s.picker().apply(FieldKey::totalAmount, "12.00", Evidence{.sourceText = "12.00", .section = "body:text/plain"});
  EXPECT_EQ(s.selectedField(), FieldKey::totalAmount);  // nothing open is left: it stays
  EXPECT_EQ(model->lastMessage(), "Total set to 12.00.");
  ASSERT_TRUE(s.bannerShown());
  EXPECT_EQ(s.bannerText(), "1 more document to review");
  EXPECT_EQ(s.bannerButton()->text(), "Next Document");
  EXPECT_TRUE(s.bannerButton()->isDefault());  // the way on stands out
  ASSERT_EQ(announcer->announced.size(), 1u);
  EXPECT_EQ(announcer->announced[0], "Document confirmed. 1 more to review.");
  // Undone and set again, the document is finished again, and told so again.
  ASSERT_TRUE(s.fieldsPanel()->detail()->press("Undo"));
  EXPECT_FALSE(s.bannerShown());
  s.picker().apply(FieldKey::totalAmount, "12.00", Evidence{.sourceText = "12.00", .section = "body:text/plain"});
  ASSERT_TRUE(s.bannerShown());
  EXPECT_EQ(announcer->announced,
            (QStringList{"Document confirmed. 1 more to review.", "Document confirmed. 1 more to review."}));
  s.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
  // The key moves on at once: no event loop runs between the key and the checks.
  QTest::keySequence(s.windowHandle(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
  EXPECT_EQ(model->selectedDocumentID(), other);
  EXPECT_EQ(model->pendingFieldSelection(), FieldKey::currency);
}

// A review opened on a late field shows its row, centred, above the detail
// that edits it; every later selection centres its row as well.
TEST_F(ReviewScreenTest, TheSelectedRowIsScrolledIntoView) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  auto rowShown = [&](FieldKey key) {
    QListWidget* list = screen->fieldsPanel()->list();
    for (int i = 0; i < list->count(); ++i) {
      if (kAllFieldKeys[static_cast<std::size_t>(list->item(i)->data(Qt::UserRole).toInt())] != key) continue;
      const QRect row = list->visualItemRect(list->item(i));
      return std::pair(list->viewport()->rect().contains(row), std::abs(row.center().y() - list->viewport()->rect().center().y()));
    }
    return std::pair(false, 1 << 20);
  };
  model->setPendingFieldSelection(FieldKey::currency);
  ReviewScreen& s = open(id, text(), 1100);
  s.resize(1100, 480);
  ASSERT_EQ(s.selectedField(), FieldKey::currency);
  // Centred once the layout has settled (the detail takes its place below).
  const auto centred = [&](FieldKey key) {
    const auto [shown, offCentre] = rowShown(key);
    return shown && offCentre <= 40;
  };
  EXPECT_TRUE(waitFor([&] { return centred(FieldKey::currency); }));
  EXPECT_GT(screen->fieldsPanel()->list()->verticalScrollBar()->maximum(), 0);  // the list does scroll

  s.setSelectedField(FieldKey::vendorName);
  EXPECT_TRUE(waitFor([&] { return rowShown(FieldKey::vendorName).first; }));
  s.setSelectedField(FieldKey::totalAmount);
  EXPECT_TRUE(waitFor([&] { return centred(FieldKey::totalAmount); }));
}

// In short and narrow windows the fields list keeps three rows and starts
// at a whole row: a row cut at the top shows a value without its title.
TEST_F(ReviewScreenTest, TheFieldsListKeepsRowsWholeInShortWindows) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  const std::pair<int, int> sizes[] = {{1100, 480}, {700, 560}, {700, 430}, {640, 400}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    model->setPendingFieldSelection(FieldKey::currency);
    ReviewScreen& s = open(id, text(), width);
    s.resize(width, height);
    QListWidget* list = s.fieldsPanel()->list();
    const int rowHeight = list->visualItemRect(list->item(0)).height();
    auto settled = [&] {
      QCoreApplication::processEvents();
      const QModelIndex top = list->indexAt(QPoint(1, 0));
      const QRect selected = list->visualItemRect(list->currentItem());
      return top.isValid() && list->visualRect(top).top() >= 0 && list->viewport()->rect().contains(selected);
    };
    EXPECT_TRUE(waitFor(settled, 3000));
    EXPECT_GE(list->viewport()->height(), 3 * rowHeight - 4);
  }
}

TEST_F(ReviewScreenTest, TheTemplateOfferFollowsTheModelsSuggestion) {
  start();
  auto open1 = [](EntryBuilder& b) {
    b.field(FieldKey::vendorName, FieldStatus::verified, "Acme Tools").field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
  };
  const std::string first = store("a.eml", open1);
  const std::string id = store("b.eml", open1);
  ASSERT_TRUE(model->correct(entry(first), FieldKey::totalAmount, "5.00"));
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer);
  EXPECT_FALSE(s.offerShown());
  ASSERT_TRUE(s.fieldsPanel()->detail()->press("Accept"));
  ASSERT_TRUE(s.bannerShown());
  EXPECT_EQ(s.bannerButton()->text(), "Back to Documents");
  EXPECT_FALSE(s.bannerButton()->isDefault());
  EXPECT_EQ(announcer->announced, QStringList{"All documents reviewed."});
  ASSERT_TRUE(s.offerShown());
  for (QPushButton* b : s.findChildren<QPushButton*>()) {
    if (b->text() == "Not Now") b->click();
  }
  EXPECT_FALSE(s.offerShown());
  s.bannerButton()->click();
  EXPECT_FALSE(model->reviewingDocument());
}

// A scan read too poorly for a total or a number shows every field without
// a value: the screen says why, as the reading recorded it, and only then.
TEST_F(ReviewScreenTest, ADocumentWithNoRecordLikeFieldsSaysWhy) {
  start();
  const std::string none = store("a.eml", [](EntryBuilder& b) {
    for (auto& f : b.entry.result->fields) f = FieldResult::missing(f.field);
    b.entry.result->warnings = {"ocr_low_confidence", "no_transaction_fields: other fields suppressed"};
  });
  const std::string plain = store("b.eml", [](EntryBuilder&) {});
  ReviewScreen& s = open(none, text());
  const QString reason = s.noValuesReason();
  EXPECT_TRUE(reason.startsWith("No total or document number was found")) << reason.toStdString();
  EXPECT_EQ(s.accessibleDescription(), reason);
  EXPECT_TRUE(open(plain, text()).noValuesReason().isEmpty());
}

TEST_F(ReviewScreenTest, AFullyVerifiedDocumentSelectsTheTotalAndNeverShowsTheBanner) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  ReviewScreen& s = open(id, text());
  EXPECT_EQ(s.selectedField(), FieldKey::totalAmount);
  s.picker().apply(FieldKey::totalAmount, "2.00", Evidence{.sourceText = "2.00", .section = "body:text/plain"});
  EXPECT_EQ(s.selectedField(), FieldKey::totalAmount);
  EXPECT_FALSE(s.bannerShown());
}

TEST_F(ReviewScreenTest, ARefusedPickShowsTheModelsReason) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  ReviewScreen& s = open(id, text());
  s.picker().apply(FieldKey::issueDate, "not a date", Evidence{.sourceText = "not a date", .section = "body:text/plain"});
  EXPECT_EQ(model->lastMessage(), "This cannot be read as date.");
  EXPECT_FALSE(entry(id).corrections.contains(FieldKey::issueDate));
}

TEST_F(ReviewScreenTest, UsingTheSourceSelectionStoresItsPlace) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder&) {});
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer);
  EXPECT_FALSE(s.useSelection(FieldKey::vendorName));  // nothing selected
  const Evidence place{.sourceText = "Acme\n  Trading", .section = "body:text/plain", .location = 3, .length = 14};
  // The field first: choosing another one ends a selection made before.
  s.setSelectedField(FieldKey::vendorName);
  s.picker().select(SourceSelection{place});
  ASSERT_TRUE(waitFor([&] { return s.sourceSelection().has_value(); }));
  FieldDetail* detail = s.fieldsPanel()->detail();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->repairText(), "“Acme Trading”");
  ASSERT_TRUE(detail->press("Use Selected Value"));
  EXPECT_EQ(entry(id).corrections.at(FieldKey::vendorName), "Acme Trading");
  EXPECT_EQ(entry(id).correctionEvidence.at(FieldKey::vendorName), place);
  EXPECT_EQ(model->lastMessage(), "Vendor set to Acme Trading from the source.");
  EXPECT_FALSE(s.sourceSelection());
}

// The library snapshot holds no evidence: the review reads the whole result
// from the library and highlights where the selected value was found.
TEST_F(ReviewScreenTest, HighlightsTheStoredEvidenceOfTheSelectedField) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1234.50");
    for (FieldResult& f : b.entry.result->fields) {
      if (f.field == FieldKey::totalAmount)
        f.evidence = Evidence{.sourceText = "1.234,50 EUR", .section = "body:text/plain", .location = 21, .length = 12};
    }
  });
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer) << s.sourcePane()->message().toStdString();
  s.setSelectedField(FieldKey::totalAmount);
  auto* view = dynamic_cast<TextSourceView*>(s.sourcePane()->viewer());
  ASSERT_TRUE(view);
  const auto at = view->layout().shown().find(u"1.234,50 EUR");
  ASSERT_NE(at, std::u16string::npos);
  ASSERT_TRUE(view->highlighted());
  EXPECT_EQ(view->highlighted()->first, at);
}

// Without a mouse: the keys find the selected field's value where the
// highlight is and select other text there. Choosing another field ends
// that selection (its text is never set as another field's value unseen),
// and Ctrl+U then says why it sets nothing; text selected for the field
// chosen is used for it.
TEST_F(ReviewScreenTest, TheKeysFindTheValueAndAnotherFieldEndsTheSelectionMadeForOne) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::documentNumber, FieldStatus::needsReview, "INV-1")
        .field(FieldKey::totalAmount, FieldStatus::needsReview, "1234.50");
    for (FieldResult& f : b.entry.result->fields) {
      if (f.field == FieldKey::totalAmount)
        f.evidence = Evidence{.sourceText = "1.234,50 EUR", .section = "body:text/plain", .location = 21, .length = 12};
    }
  });
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer) << s.sourcePane()->message().toStdString();
  s.setSelectedField(FieldKey::totalAmount);
  auto* view = dynamic_cast<TextSourceView*>(s.sourcePane()->viewer());
  ASSERT_TRUE(view);
  QTextEdit* keys = view->editor();
  const auto total = view->layout().shown().find(u"1.234,50 EUR");
  EXPECT_EQ(keys->textCursor().position(), static_cast<int>(total));

  QApplication::setActiveWindow(&s);
  keys->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys->hasFocus(); }));
  QTest::keyClick(keys, Qt::Key_Up);
  QTest::keyClick(keys, Qt::Key_Home);
  QTest::keyClick(keys, Qt::Key_Right, Qt::ControlModifier);  // after "Invoice"
  QTest::keyClick(keys, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(waitFor([&] { return s.sourceSelection().has_value(); }));
  EXPECT_EQ(s.sourceSelection()->value(), "INV-7");

  s.setSelectedField(FieldKey::documentNumber);
  EXPECT_FALSE(keys->textCursor().hasSelection());
  EXPECT_FALSE(s.sourceSelection());
  QCoreApplication::processEvents();
  EXPECT_FALSE(s.sourceSelection()) << "the view reported the end of it";
  QTest::keyClick(keys, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(model->lastMessage(),
            "Nothing is selected in the source. Select the value's text there, then press Ctrl+U.");
  EXPECT_FALSE(entry(id).corrections.contains(FieldKey::documentNumber));

  QTest::keyClick(keys, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(waitFor([&] { return s.sourceSelection().has_value(); }));
  EXPECT_EQ(s.sourceSelection()->value(), "INV-7");
  // Ctrl+U is the button's, which a layout shows a turn of the event loop
  // after it came: pressed before, it finds no shortcut (a loaded machine
  // left that turn for later, and nothing was stored).
  ASSERT_TRUE(waitFor([&] {
    const auto buttons = s.findChildren<QPushButton*>();
    return std::any_of(buttons.begin(), buttons.end(),
                       [](const QPushButton* b) { return b->text() == "Use Selected Value" && b->isVisible(); });
  }));
  QTest::keyClick(keys, Qt::Key_U, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return entry(id).corrections.contains(FieldKey::documentNumber); }));
  EXPECT_EQ(entry(id).corrections.at(FieldKey::documentNumber), "INV-7");
  EXPECT_EQ(model->lastMessage(), "Document number set to INV-7 from the source.");
  // Used, it is selected no more, in the view as on the screen.
  EXPECT_FALSE(keys->textCursor().hasSelection());
  EXPECT_FALSE(s.sourceSelection());
}

// Open a real message in review, click the amount in the text, choose
// "Use as Total": the stored correction carries the clicked place.
TEST_F(ReviewScreenTest, PickingATotalInTheTextStoresItsEvidence) {
  start();
  const std::string message =
      "From: Billing <billing@acme.test>\r\nSubject: Invoice INV-7\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "Dear customer,\r\nTotal due: 1.234,50 EUR\r\nThanks\r\n";
  const StoredDocument doc = model->store()->addDocument(file("inv.eml", message).string(), "manual");
  EntryBuilder b(doc.id, doc.path);
  b.processed().field(FieldKey::totalAmount, FieldStatus::needsReview, "1234.50");
  b.entry.result->format = DocumentFormat::eml;
  model->store()->saveResult(*b.entry.result, doc.id, "rules");
  model->reload();

  screen = std::make_unique<ReviewScreen>(*model, entry(doc.id),
                                          ReviewScreen::Options{{}, fakes.desktop, announcer, root.filePath("Velbro.conf")});
  screen->resize(1100, 700);
  screen->show();
  screen->begin();
  ASSERT_EQ(settle(), State::viewer) << screen->sourcePane()->message().toStdString();
  auto* view = dynamic_cast<TextSourceView*>(screen->sourcePane()->viewer());
  ASSERT_TRUE(view);
  const std::u16string& shown = view->layout().shown();
  const auto at = shown.find(u"1.234,50");
  ASSERT_NE(at, std::u16string::npos);
  auto menu = view->pickMenuAt(at + 3);
  ASSERT_TRUE(menu);
  QAction* useAsTotal = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text().startsWith("Use as Total")) useAsTotal = a;
  }
  ASSERT_TRUE(useAsTotal);
  EXPECT_EQ(useAsTotal->text(), "Use as Total (now 1,234.50)");
  useAsTotal->trigger();

  const LibraryEntry saved = entry(doc.id);
  EXPECT_EQ(saved.corrections.at(FieldKey::totalAmount), "1234.50");
  const Evidence& e = saved.correctionEvidence.at(FieldKey::totalAmount);
  EXPECT_EQ(e.sourceText, "1.234,50 EUR");  // the token with its currency
  const auto located = view->layout().locate(at);
  ASSERT_TRUE(located);
  const TextSection& section = view->layout().text().sections[located->section];
  EXPECT_EQ(e.section, section.id);
  EXPECT_EQ(e.location, located->offset);
  EXPECT_EQ(section.text.substr(e.location, e.length), u"1.234,50 EUR");
  EXPECT_EQ(model->lastMessage(), "Total set to 1.234,50 EUR.");
  // The source now highlights the place saved with the correction.
  ASSERT_TRUE(view->highlighted());
  EXPECT_EQ(view->highlighted()->first, at);
}

// A currency the extraction missed, picked from the text: the detail shows
// the place saved with it and the source highlights it, while the line over
// the source still says the extraction had no evidence of its own.
TEST_F(ReviewScreenTest, APickedCurrencyShowsThePlaceSavedWithIt) {
  start();
  const std::string id =
      store("a.eml", [](EntryBuilder& b) { b.field(FieldKey::currency, FieldStatus::missing, {}); });
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer) << s.sourcePane()->message().toStdString();
  auto* view = dynamic_cast<TextSourceView*>(s.sourcePane()->viewer());
  ASSERT_TRUE(view);
  // What "Use “EUR” as Currency" on the selected word does.
  const std::size_t at = kMailText.find(u"EUR");
  s.picker().apply(FieldKey::currency, "EUR",
                   Evidence{.sourceText = "EUR", .section = "body:text/plain", .location = at, .length = 3});

  ASSERT_EQ(entry(id).corrections.at(FieldKey::currency), "EUR");
  EXPECT_EQ(entry(id).correctionEvidence.at(FieldKey::currency).location, at);
  s.setSelectedField(FieldKey::currency);
  FieldDetail* detail = s.fieldsPanel()->detail();
  ASSERT_TRUE(detail);
  const auto& rows = detail->rows();
  const auto confirmation = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == "Confirmation"; });
  ASSERT_NE(confirmation, rows.end());
  EXPECT_EQ(confirmation->second, "Saved by you from the source: \u201CEUR\u201D \u00B7 Body.");
  ASSERT_TRUE(view->highlighted());
  EXPECT_EQ(view->highlighted()->first, view->layout().shown().find(u"EUR"));
  EXPECT_EQ(s.sourcePane()->evidenceLine(), "Source evidence unavailable for currency.");
}

// The rows are drawn by widgets that assistive technology never sees: each
// list item names its field and says its status, value and hint, in the
// fields panel and in the inspector alike.
TEST_F(ReviewScreenTest, FieldRowsNameTheirFieldAndSayTheirStatus) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00").field(FieldKey::currency, FieldStatus::missing, {});
  });
  ASSERT_TRUE(model->correct(entry(id), FieldKey::vendorName, "Acme"));
  // On, as a screen reader is: the lists' readers follow their rows.
  test::AccessibilityRecorder reader;
  ReviewScreen& s = open(id, text());
  DocumentInspector inspector(*model, entry(id));
  auto rowWidgets = [](QListWidget* list) {
    std::vector<QWidget*> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->itemWidget(list->item(i)));
    return out;
  };
  const std::vector<QWidget*> panelRows = rowWidgets(s.fieldsPanel()->list());
  struct Step {
    const char* name;
    std::function<void()> act;
    std::map<QString, QString> expected;
  };
  const std::vector<Step> steps{
      {"opened", [] {},
       {{"Total", "Needs Review, 5.00, Confirm this value against the source"},
        {"Currency", "Missing, Required value missing"},
        {"Vendor", "Confirmed, Acme"},
        {"Document number", "Verified, v"}}},
      // The rows say the new status at once; the panel's rows change in place.
      {"total accepted", [&] { ASSERT_TRUE(model->correct(entry(id), FieldKey::totalAmount, "5.00")); },
       {{"Total", "Confirmed, 5.00"}, {"Currency", "Missing, Required value missing"}, {"Vendor", "Confirmed, Acme"}}},
  };
  for (const Step& step : steps) {
    step.act();
    for (QListWidget* list : {s.fieldsPanel()->list(), inspector.list()}) {
      QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
      ASSERT_TRUE(view);
      std::map<QString, QString> said;
      for (int i = 0; i < view->childCount(); ++i) {
        QAccessibleInterface* row = view->child(i);
        if (!row || row->role() != QAccessible::ListItem) continue;
        said[row->text(QAccessible::Name)] = row->text(QAccessible::Description);
      }
      EXPECT_EQ(said.size(), 10u) << step.name;
      for (const auto& [name, description] : step.expected) {
        EXPECT_EQ(said[name], description) << step.name << " " << name.toStdString();
      }
    }
    EXPECT_EQ(rowWidgets(s.fieldsPanel()->list()), panelRows) << step.name;
  }
}

// The review's parts are named for assistive technology: the fields list,
// the field's detail and the source pane with its view.
TEST_F(ReviewScreenTest, TheReviewsPartsAreNamed) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
  });
  ReviewScreen& s = open(id, text());
  ASSERT_TRUE(waitFor([&] { return s.text() != nullptr; }));
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  EXPECT_EQ(name(s.fieldsPanel()->list()), "Fields");
  ASSERT_TRUE(s.fieldsPanel()->detail());
  EXPECT_EQ(name(s.fieldsPanel()->detail()), "Field Details");
  EXPECT_EQ(name(s.sourcePane()), "Original Source");
  auto* view = s.sourcePane()->findChild<QTextEdit*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(name(view), "Original Source");
  // A reader entering the review hears its document, and the menu button
  // is not "…".
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&s)->role(), QAccessible::Grouping);
  ASSERT_TRUE(model->correct(entry(id), FieldKey::vendorName, "Acme GmbH"));
  ASSERT_TRUE(model->correct(entry(id), FieldKey::documentNumber, "INV-7"));
  EXPECT_EQ(name(&s), "Acme GmbH, INV-7");
  EXPECT_EQ(name(s.findChild<QWidget*>("moreActions")), "More Actions");
  // Opened, its menu is on its first entry, which a reader hears.
  auto* more = s.findChild<QToolButton*>("moreActions");
  ASSERT_TRUE(more);
  more->click();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->activeAction() != nullptr; }));
  EXPECT_EQ(menu->activeAction(), menu->actions().front());
  menu->close();
}

// The source view is made once the file is read, after the fields: Tab
// still reaches it where it stands, before the fields list.
TEST_F(ReviewScreenTest, TabReachesTheSourceBeforeTheFields) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
  });
  QWidget window;
  QPushButton* before = nullptr;
  ReviewScreen* s = inWindow(window, id, before);
  s->begin();
  ASSERT_TRUE(waitFor([&] { return s->sourcePane()->state() == State::viewer; }, 3000));
  QWidget* source = s->sourcePane()->findChild<QTextEdit*>();
  ASSERT_TRUE(source);
  std::vector<QWidget*> stops;
  for (QWidget* w = before->nextInFocusChain(); w != before; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) stops.push_back(w);
  }
  const auto at = [&](QWidget* w) { return std::find(stops.begin(), stops.end(), w) - stops.begin(); };
  ASSERT_LT(at(source), static_cast<long>(stops.size()));
  EXPECT_LT(at(source), at(s->fieldsPanel()->list()));
}

// Regression: the viewer, left behind the fields when its keys moved
// before them, was a Tab stop of its own that led back to its keys, so Tab
// went round the source and the fields and never reached a field's
// buttons; the detail below them is named for a reader.
TEST_F(ReviewScreenTest, TabGoesFromTheSourceToTheFieldsAndOnToTheFieldsButtons) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
    for (FieldResult& f : b.entry.result->fields) {
      if (f.field == FieldKey::totalAmount) f.reviewReasons = {ReviewReason::uncorroborated};
    }
  });
  QWidget window;
  QPushButton* before = nullptr;
  ReviewScreen* s = inWindow(window, id, before);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  s->begin();
  ASSERT_TRUE(waitFor([&] { return s->sourcePane()->state() == State::viewer; }, 3000));
  ASSERT_TRUE(waitFor([&] { return s->fieldsPanel()->detail() && s->fieldsPanel()->detail()->isVisible(); }));

  const std::vector<QWidget*> stops = test::tabStops(*before);
  std::vector<QString> names;
  for (QWidget* stop : stops) names.push_back(QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name));
  const auto at = [&](const QString& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("Original Source"), at("Fields"));
  // In reading order: the actions, then the evidence below them.
  EXPECT_LT(at("Fields"), at("Accept"));
  EXPECT_LT(at("Accept"), at("Edit…"));
  EXPECT_LT(at("Edit…"), at("Evidence"));
  EXPECT_LT(at("Evidence"), static_cast<long>(names.size()));
  EXPECT_EQ(test::unseenOrUnnamed(stops), std::vector<std::string>{});
  // The evidence's rows are its description, spoken as it takes the keys.
  const QString evidence =
      QAccessible::queryAccessibleInterface(stops[static_cast<std::size_t>(at("Evidence"))])->text(QAccessible::Description);
  EXPECT_TRUE(evidence.startsWith("Status: Needs Review.")) << evidence.toStdString();
  // A reason's sentence is read with one full stop, not two.
  EXPECT_TRUE(evidence.contains("Why review: Nothing else in the document confirms this value."))
      << evidence.toStdString();
  EXPECT_FALSE(evidence.contains("..")) << evidence.toStdString();
}

// Buttons made anew (Undo after Accept) keep their place before the
// evidence, the finished banner's button comes before the fields, and
// Shift+Tab walks the same stops back.
TEST_F(ReviewScreenTest, ButtonsMadeAnewKeepTheirPlaceBothWays) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
  });
  QWidget window;
  QPushButton* before = nullptr;
  ReviewScreen* s = inWindow(window, id, before);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  s->begin();
  ASSERT_TRUE(waitFor([&] { return s->sourcePane()->state() == State::viewer; }, 3000));
  ASSERT_TRUE(waitFor([&] { return s->fieldsPanel()->detail() && s->fieldsPanel()->detail()->isVisible(); }));
  ASSERT_TRUE(s->fieldsPanel()->detail()->press("Accept"));
  ASSERT_TRUE(waitFor([&] {
    for (auto* b : s->findChildren<QPushButton*>()) {
      if (b->text() == "Undo" && b->isVisible()) return true;
    }
    return false;
  }));

  const std::vector<QWidget*> stops = test::tabStops(*before);
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  QStringList names;
  for (QWidget* stop : stops) names << name(stop);
  const auto at = [&](const QString& n) { return names.indexOf(n); };
  ASSERT_GE(at("Undo"), 0) << names.join(" | ").toStdString();
  EXPECT_LT(at("Back to Documents"), at("Fields"));
  EXPECT_LT(at("Fields"), at("Undo"));
  EXPECT_EQ(at("Evidence"), at("Undo") + 1);
  EXPECT_EQ(test::unseenOrUnnamed(stops), std::vector<std::string>{});

  std::vector<QWidget*> back{stops.back()};
  stops.back()->setFocus(Qt::BacktabFocusReason);
  while (back.size() < stops.size()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    back.push_back(QApplication::focusWidget());
  }
  std::reverse(back.begin(), back.end());
  QStringList backNames;
  for (QWidget* w : back) backNames << name(w);
  EXPECT_EQ(backNames.join(" | ").toStdString(), names.join(" | ").toStdString());
}

// A pick from the source leaves the keys in the source: the fields list,
// whose selection follows the pick, tells a reader nothing until it has the
// keyboard, and then tells of its row.
TEST_F(ReviewScreenTest, APickFromTheSourceMovesNoReadersFocusToTheFields) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::vendorName, FieldStatus::needsReview, "Acme")
        .field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00");
  });
  ReviewScreen& s = open(id, text());
  ASSERT_EQ(settle(), State::viewer);
  QApplication::setActiveWindow(&s);
  QWidget* source = s.sourcePane()->viewer();
  source->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return source->hasFocus(); }));
  QListWidget* list = s.fieldsPanel()->list();
  test::AccessibilityRecorder recorder;

  const Evidence place{.sourceText = "7.00", .section = "body:text/plain", .location = 3, .length = 4};
  s.picker().apply(FieldKey::totalAmount, "7.00", place);
  ASSERT_EQ(entry(id).corrections.at(FieldKey::totalAmount), "7.00");
  QCoreApplication::processEvents();
  EXPECT_TRUE(source->hasFocus());
  EXPECT_FALSE(recorder.received(list, QAccessible::Focus));

  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.received(list, QAccessible::Focus); }));
  recorder.clear();
  QTest::keyClick(list, list->currentRow() + 1 < list->count() ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_TRUE(recorder.received(list, QAccessible::Focus));
}

// Regression: after a save from the editor or a pick from "Other Values"
// the focus fell unseen to the next control of the window (the sidebar's
// "Watch a Folder…"), so the next Down left the review.
TEST_F(ReviewScreenTest, FocusReturnsToTheFieldsListOnTheSelectedFieldAfterASaveAndAPick) {
  start();
  const std::string id = store("a.eml", [](EntryBuilder& b) {
    b.field(FieldKey::issueDate, FieldStatus::needsReview, "2024-01-02")
        .field(FieldKey::totalAmount, FieldStatus::needsReview, "5.00")
        .field(FieldKey::currency, FieldStatus::needsReview, "EUR");
    b.entry.result->fields[6].alternatives = {"7.00"};
  });
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  row->addWidget(new QPushButton("Watch a Folder…"));
  auto* s = new ReviewScreen(*model, entry(id), {text(), fakes.desktop, announcer, root.filePath("Velbro.conf")});
  row->addWidget(s, 1);
  window.resize(1200, 700);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  s->begin();
  QListWidget* list = s->fieldsPanel()->list();
  list->setFocus();
  auto focusedOn = [&](FieldKey key) {
    EXPECT_EQ(QApplication::focusWidget(), list);
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(kAllFieldKeys[static_cast<std::size_t>(list->currentItem()->data(Qt::UserRole).toInt())], key);
    EXPECT_EQ(s->selectedField(), key);
  };
  ASSERT_EQ(s->selectedField(), FieldKey::issueDate);

  ASSERT_TRUE(s->fieldsPanel()->detail()->press("Edit…"));
  ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name), "Date");
  s->fieldsPanel()->detail()->setDraft("2024-01-03");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(entry(id).corrections.at(FieldKey::issueDate), "2024-01-03");
  focusedOn(FieldKey::totalAmount);

  QPushButton* other = nullptr;
  for (auto* b : s->fieldsPanel()->detail()->findChildren<QPushButton*>()) {
    if (b->text() == "Other Values" && !b->isHidden()) other = b;
  }
  ASSERT_TRUE(other && other->menu());
  other->setFocus();
  other->menu()->actions().front()->trigger();
  EXPECT_EQ(entry(id).corrections.at(FieldKey::totalAmount), "7.00");
  EXPECT_EQ(model->lastMessage(), "Total set to 7.00.");
  focusedOn(FieldKey::currency);
}

}  // namespace
}  // namespace velbro
