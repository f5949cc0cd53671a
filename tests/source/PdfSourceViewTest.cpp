#include "app/source/PdfSourceView.h"
#include "app/source/PdfSourceViewer.h"

#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/PDFDocument.h"
#include "VelbroCore/Text.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/AccessibilityRecorder.h"
#include "support/AccessibleTextChecks.h"
#include "support/Contrast.h"
#include "support/Fixtures.h"
#include "support/HostileDocuments.h"
#include "support/Menus.h"
#include "support/PdfAssembly.h"
#include "support/QtWait.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <thread>

namespace velbro {
namespace {

namespace fs = std::filesystem;
using velbro::testing::waitFor;

std::vector<TextSection> sectionsOf(const fs::path& file) {
  DocumentLoader loader;
  loader.ocrEnabled = false;
  return loader.load(file)->text().sections;
}

Evidence textEvidence(const PdfSourceView& view, int page, const std::u16string& from, const std::u16string& to = {}) {
  const std::u16string& text = view.pageText(page)->text;
  const std::size_t start = text.find(from);
  const std::size_t end = to.empty() ? start + from.size() : text.find(to, start) + to.size();
  Evidence e;
  e.sourceText = toUtf8(text.substr(start, end - start));
  e.section = "page:" + std::to_string(page);
  e.page = page;
  e.location = start;
  e.length = end - start;
  e.origin = TextOrigin::textLayer;
  return e;
}

struct Viewer {
  PdfSourceView view;
  int shown = 0;
  std::shared_ptr<std::atomic<int>> opens = std::make_shared<std::atomic<int>>(0);

  Viewer() {
    view.resize(520, 700);
    view.setOpener([opens = opens](const fs::path& file) {
      ++*opens;
      return ViewingWorkerPool::shared()->openPdf(file);
    });
    QObject::connect(&view, &PdfSourceView::documentShown, [this] { ++shown; });
    view.show();
  }

  bool open(const fs::path& file, std::vector<TextSection> sections = {}) {
    const int before = shown;
    view.setDocument(file, std::move(sections));
    // The first file of a test process waits for a worker to start.
    return waitFor([&] { return shown > before; }, 60'000);
  }
};

const fs::path kInvoice = fixtures::path("e2e/english-invoice.pdf");

TEST(PdfSourceView, PageTextIsTheIntakeSectionTextCharacterForCharacter) {
  Viewer v;
  const auto sections = sectionsOf(kInvoice);
  ASSERT_TRUE(v.open(kInvoice, sections));
  ASSERT_EQ(v.view.pageCount(), 1);
  EXPECT_EQ(v.view.pageText(1)->text, sections.at(0).text);
}

TEST(PdfSourceView, ANewEvidenceMovesTheHighlightWithoutReloading) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice));
  v.view.showEvidence(textEvidence(v.view, 1, u"£2,880.00"));
  ASSERT_EQ(v.view.highlights().size(), 1u);
  const Rect total = v.view.highlights()[0].rect;
  // Subtotal to the VAT amount: two lines, two rectangles.
  v.view.showEvidence(textEvidence(v.view, 1, u"£2,400.00", u"£480.00"));
  ASSERT_EQ(v.view.highlights().size(), 2u);
  EXPECT_GT(v.view.highlights()[0].rect.y, v.view.highlights()[1].rect.y) << "the upper line first";
  EXPECT_NE(v.view.highlights()[0].rect, total);
  v.view.setDocument(kInvoice, {});
  EXPECT_EQ(*v.opens, 1);
  EXPECT_EQ(v.view.highlights().size(), 2u) << "the same evidence again changes nothing";

  Evidence mail;
  mail.section = "body:text/plain";
  v.view.showEvidence(mail);
  EXPECT_TRUE(v.view.highlights().empty()) << "evidence outside a page removes the highlight";
  v.view.showEvidence(std::nullopt);
  EXPECT_TRUE(v.view.highlights().empty());
}

TEST(PdfSourceView, TheHighlightCoversThePrintedValueAndIsScrolledIntoView) {
  Viewer v;
  const fs::path file = fixtures::path("pdf/invoice_10_pages.pdf");
  ASSERT_TRUE(v.open(file));
  const Evidence number = textEvidence(v.view, 7, u"RE-2024-007");
  v.view.showEvidence(number);
  ASSERT_EQ(v.view.highlights().size(), 1u);
  const QRectF shown = v.view.toViewport(7, v.view.highlights()[0].rect);
  EXPECT_GT(v.view.verticalScrollBar()->value(), 0);
  EXPECT_TRUE(QRectF(v.view.viewport()->rect()).contains(shown)) << "scrolled to page 7";
  // The printed glyphs lie inside the highlight, which is grown 2 by 1 points.
  const auto glyphs = v.view.pageText(7)->rect(number.location, number.length);
  ASSERT_TRUE(glyphs);
  EXPECT_NEAR(v.view.highlights()[0].rect.x, glyphs->x - 2, 1e-6);
  EXPECT_NEAR(v.view.highlights()[0].rect.width, glyphs->width + 4, 1e-6);
}

// Regression: the highlight was indigo at 30 % alone, 1.6:1 from the white
// page. It keeps the tint and is outlined at 3:1 from the page.
TEST(PdfSourceView, TheHighlightIsOutlinedAtThreeToOneFromThePage) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice));
  ASSERT_TRUE(waitFor([&] { return v.view.bitmapCount() > 0; }, 60'000));
  v.view.showEvidence(textEvidence(v.view, 1, u"£2,880.00"));
  ASSERT_EQ(v.view.highlights().size(), 1u);
  const QImage marked = v.view.viewport()->grab().toImage();
  v.view.showEvidence(std::nullopt);
  const QImage plain = v.view.viewport()->grab().toImage();
  const test::HighlightEdge edge = test::highlightEdge(plain, marked, Qt::white);
  EXPECT_GT(edge.perimeter, 40);
  EXPECT_GE(edge.standing, edge.perimeter * 9 / 10);
}

TEST(PdfSourceView, ScannedEvidenceIsPlacedByMediaBoxFractions) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice));
  Evidence e;
  e.section = "page:1";
  e.page = 1;
  e.origin = TextOrigin::ocr;
  e.rect = Rect{0.5, 0.25, 0.25, 0.02};
  v.view.showEvidence(e);
  ASSERT_EQ(v.view.highlights().size(), 1u);
  const Rect r = v.view.highlights()[0].rect;
  EXPECT_NEAR(r.x, 0.5 * 595 - 2, 0.01);
  EXPECT_NEAR(r.y, 0.25 * 842 - 1, 0.01);
  EXPECT_NEAR(r.width, 0.25 * 595 + 4, 0.01);
}

// A newer file wins even when the older one finishes loading later.
TEST(PdfSourceView, AStaleLoadIsNeverShown) {
  PdfSourceView view;
  view.resize(400, 500);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  const fs::path slow = fixtures::path("pdf/three_pages.pdf");
  view.setOpener([&](const fs::path& file) {
    if (file == slow) {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    return ViewingWorkerPool::shared()->openPdf(file);
  });
  int shown = 0;
  QObject::connect(&view, &PdfSourceView::documentShown, [&] { ++shown; });
  view.setDocument(slow, {});
  view.setDocument(kInvoice, {});
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(waitFor([&] { return shown == 1; }));
  QTest::qWait(100);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(view.pageCount(), 1) << "the invoice, not the three pages";
}

TEST(PdfSourceView, AClickPicksAndFlashesADoubleClickDoesNot) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  std::vector<PdfSourceView::PickRequest> picks;
  v.view.setPickCallback([&](const PdfSourceView::PickRequest& r) { picks.push_back(r); });
  const Evidence total = textEvidence(v.view, 1, u"2,880.00");
  const QPoint at = v.view.toViewport(1, *v.view.pageText(1)->rect(total.location, total.length)).center().toPoint();
  QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].evidence.page, 1);
  EXPECT_EQ(picks[0].evidence.origin, TextOrigin::textLayer);
  EXPECT_NE(picks[0].pick.raw.find("2,880.00"), std::string::npos);
  EXPECT_EQ(v.view.flashes().size(), 1u);
  EXPECT_TRUE(waitFor([&] { return v.view.flashes().empty(); }, 3000)) << "the flash ends by itself";

  QTest::mouseDClick(v.view.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(picks.size(), 1u) << "a double click opens no pick menu";
  QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(picks.size(), 1u) << "beside the page";
}

TEST(PdfSourceView, ADragSelectsWithinAPageAndTheMenuHookSeesIt) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  std::vector<std::optional<Evidence>> reported;
  v.view.setSelectionCallback([&](const std::optional<Evidence>& e) { reported.push_back(e); });
  std::optional<Evidence> hooked;
  v.view.setMenuHook([&](QMenu& menu, const std::optional<Evidence>& selection) {
    hooked = selection;
    menu.addAction(QStringLiteral("Use selection"));
  });
  const Evidence words = textEvidence(v.view, 1, u"Northgate Consulting");
  const PageText& text = *v.view.pageText(1);
  const QPoint from = v.view.toViewport(1, *text.rect(words.location, 1)).center().toPoint();
  const QPoint to = v.view.toViewport(1, *text.rect(words.location + words.length - 1, 1)).center().toPoint();
  QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), v.view.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v.view.viewport(), &move);
  QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, to);
  ASSERT_EQ(reported.size(), 1u);
  ASSERT_TRUE(reported[0]);
  EXPECT_EQ(reported[0]->sourceText, "Northgate Consulting");
  EXPECT_EQ(reported[0]->location, words.location);

  auto menu = v.view.contextMenu();
  ASSERT_TRUE(hooked);
  EXPECT_EQ(hooked->sourceText, "Northgate Consulting");
  EXPECT_EQ(menu->actions().size(), 3);  // Copy, Select All and the hook's

  // A click clears the selection: nil is reported once.
  QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_FALSE(reported[1]);
  QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(reported.size(), 2u);
}

fs::path fiftyPages(const fs::path& dir) {
  const fs::path file = dir / "fifty.pdf";
  std::ofstream(file, std::ios::binary) << velbro::testing::textPagesPdf(50);
  return file;
}

TEST(PdfSourceView, ScrollingFiftyPagesRendersOnlyWhatIsInViewAndKeepsFewBitmaps) {
  QTemporaryDir dir;
  Viewer v;
  std::set<int> rendered;
  QObject::connect(&v.view, &PdfSourceView::pageRendered, [&](int page) { rendered.insert(page); });
  ASSERT_TRUE(v.open(fiftyPages(dir.path().toStdString())));
  ASSERT_EQ(v.view.pageCount(), 50);
  ASSERT_TRUE(waitFor([&] { return rendered.count(1) == 1; }, 60'000));
  EXPECT_LE(rendered.size(), 3u) << "the first pages only";
  QScrollBar* bar = v.view.verticalScrollBar();
  for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
    bar->setValue(value);
    QTest::qWait(5);
    EXPECT_LE(v.view.bitmapCount(), PdfSourceView::kMaxBitmaps);
  }
  bar->setValue(bar->maximum());
  // Pages render in a worker process, slow under sanitizers and load.
  ASSERT_TRUE(waitFor([&] { return rendered.count(50) == 1; }, 60'000));
  EXPECT_LE(v.view.bitmapCount(), PdfSourceView::kMaxBitmaps);
}

// A stranger's page may claim to be metres tall; its bitmap stays capped.
TEST(PdfSourceView, AGiantPageIsDrawnCoarserWithinThePixelCap) {
  QTemporaryDir dir;
  std::string pdf = velbro::testing::textPagesPdf(1);
  pdf.replace(pdf.find("[0 0 595 842]"), 13, "[0 0 595 200000]");
  const fs::path file = fs::path(dir.path().toStdString()) / "tall.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  Viewer v;
  bool rendered = false;
  QObject::connect(&v.view, &PdfSourceView::pageRendered, [&](int) { rendered = true; });
  ASSERT_TRUE(v.open(file));
  ASSERT_TRUE(waitFor([&] { return rendered; }, 60'000));  // 32 MB drawn in a worker and carried over
  const QSize size = v.view.bitmapSize(1);
  EXPECT_GT(size.width(), 0);
  EXPECT_LE(static_cast<long long>(size.width()) * size.height(), PdfSourceView::kMaxPagePixels);
}

TEST(PdfSourceView, ALoadPastTheBudgetIsAbandonedAndTheNextFileStillShows) {
  PdfSourceView view(nullptr, std::chrono::milliseconds(100));
  view.resize(400, 500);
  const fs::path slow = fixtures::path("pdf/three_pages.pdf");
  // The view's own give-up, apart from any worker: a fake opener that
  // reads in this process, so that the budget of a tenth of a second holds
  // for the file that is not slow whatever the machine's load.
  // The PDF libraries load with the first PDF a process opens: loaded
  // here, so that the budget measures the view, not that one-time load.
  (void)PDFDocument::openFile(kInvoice);
  view.setOpener([slow](const fs::path& file) {
    if (file == slow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return ViewedPdf::inProcess(PDFDocument::openFile(file));
  });
  int shown = 0;
  QObject::connect(&view, &PdfSourceView::documentShown, [&] { ++shown; });
  view.setDocument(slow, {});
  QTest::qWait(300);
  EXPECT_FALSE(view.loaded()) << "given up, the view stays blank";
  view.setDocument(kInvoice, {});
  ASSERT_TRUE(waitFor([&] { return shown == 1; }));
  QTest::qWait(400);
  EXPECT_EQ(shown, 1) << "the abandoned load never arrives";
  EXPECT_EQ(view.pageCount(), 1);
}

// The review screen's PDF viewer, shown, with the invoice loaded; none
// when it is no PDF viewer or the invoice does not show.
std::unique_ptr<PdfSourceViewer> reviewViewerOfInvoice() {
  std::unique_ptr<SourceViewer> made(makeSourceViewer(DocumentFormat::pdf, nullptr));
  std::unique_ptr<PdfSourceViewer> viewer(dynamic_cast<PdfSourceViewer*>(made.get()));
  if (!viewer) return nullptr;
  made.release();
  viewer->resize(520, 700);
  viewer->show();
  auto shown = std::make_shared<int>(0);
  QObject::connect(viewer->view(), &PdfSourceView::documentShown, [shown] { ++*shown; });
  DocumentLoader loader;
  loader.ocrEnabled = false;
  viewer->setDocument(kInvoice, loader.load(kInvoice)->text());
  if (!waitFor([&] { return *shown == 1; })) return nullptr;
  return viewer;
}

TEST(PdfSourceView, TheReviewScreensPdfViewerReportsSelectionsAndOffersTheSelectionItem) {
  std::unique_ptr<PdfSourceViewer> viewer = reviewViewerOfInvoice();
  ASSERT_TRUE(viewer);
  PdfSourceViewer* pdf = viewer.get();
  std::vector<std::optional<SourceSelection>> selections;
  SourcePickHandler picker;
  picker.target = FieldKey::vendorName;
  picker.select = [&](const std::optional<SourceSelection>& s) { selections.push_back(s); };
  viewer->setPicker(picker);

  PdfSourceView& view = *pdf->view();
  const Evidence words = textEvidence(view, 1, u"Northgate Consulting");
  const PageText& text = *view.pageText(1);
  const QPoint from = view.toViewport(1, *text.rect(words.location, 1)).center().toPoint();
  const QPoint to = view.toViewport(1, *text.rect(words.location + words.length - 1, 1)).center().toPoint();
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), view.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
  ASSERT_EQ(selections.size(), 1u);
  ASSERT_TRUE(selections[0]);
  EXPECT_EQ(selections[0]->value(), "Northgate Consulting");
  auto menu = view.contextMenu();
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_TRUE(menu->actions().first()->text().startsWith(QStringLiteral("Use \u201CNorthgate Consulting\u201D as ")))
      << menu->actions().first()->text().toStdString();
}

// Without a mouse, with the keys of a text view: the caret stands at the
// text's start, moves by characters, words (a value is one), to a line's
// and the page's edges, Ctrl+Shift+Right selects a value, reported and read
// as the selection, the Menu key picks the token with the selection's item
// on top, as a click and a right click offer them, and Ctrl+C and Ctrl+A
// copy and select as in a text view.
TEST(PdfSourceView, TheKeysMoveSelectCopyAndPickAsInATextView) {
  std::unique_ptr<PdfSourceViewer> viewer = reviewViewerOfInvoice();
  ASSERT_TRUE(viewer);
  PdfSourceViewer* pdf = viewer.get();
  std::vector<std::optional<SourceSelection>> selections;
  SourcePickHandler picker;
  picker.target = FieldKey::totalAmount;
  picker.current = [](FieldKey) { return std::nullopt; };
  picker.associated = [](const std::string&, std::size_t, std::size_t) { return std::vector<FieldKey>{}; };
  picker.select = [&](const std::optional<SourceSelection>& s) { selections.push_back(s); };
  viewer->setPicker(picker);
  PdfSourceView& view = *pdf->view();
  QApplication::setActiveWindow(viewer.get());
  view.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }));

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(iface && iface->textInterface());
  QAccessibleTextInterface* text = iface->textInterface();
  EXPECT_EQ(iface->text(QAccessible::Name), "Original Source");
  const std::u16string& page = view.pageText(1)->text;
  EXPECT_EQ(text->text(0, static_cast<int>(page.size())), QString::fromStdU16String(page));
  ASSERT_TRUE(view.caret());
  EXPECT_EQ(*view.caret(), (PdfSourceView::Caret{1, 0}));

  const std::size_t words = textEvidence(view, 1, u"Northgate Consulting").location;
  const std::size_t lineStart = page.rfind(u'\n', words) + 1, lineEnd = page.find(u'\n', words);
  view.moveCaret({1, words}, false);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::size_t to;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  for (const Step& step : {Step{Qt::Key_Right, {}, words + 1}, Step{Qt::Key_Left, {}, words},
                           Step{Qt::Key_Right, ctrl, words + 9},  // the end of "Northgate"
                           Step{Qt::Key_Right, ctrl, words + 20}, Step{Qt::Key_Left, ctrl, words + 10},
                           Step{Qt::Key_End, {}, lineEnd}, Step{Qt::Key_Home, {}, lineStart},
                           Step{Qt::Key_End, ctrl, page.size()}, Step{Qt::Key_Home, ctrl, 0}}) {
    QTest::keyClick(&view, step.key, step.modifiers);
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.caret()->offset, step.to) << "key " << step.key;
    EXPECT_EQ(text->cursorPosition(), static_cast<int>(step.to));
  }

  const Evidence total = textEvidence(view, 1, u"2,880.00");
  view.moveCaret({1, total.location}, false);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_FALSE(selections.empty());
  ASSERT_TRUE(selections.back());
  EXPECT_EQ(selections.back()->value(), "2,880.00");
  int start = -1, end = -1;
  ASSERT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(text->text(start, end), "2,880.00");

  for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
    const QStringList titles = test::menuOpenedBy(&view, key, modifiers);
    ASSERT_FALSE(titles.isEmpty()) << key;
    EXPECT_EQ(titles.first(), QStringLiteral("Use \u201C2,880.00\u201D as Total"));
    EXPECT_TRUE(titles.contains("Use as Total")) << titles.join(" | ").toStdString();
  }
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "2,880.00");
  // Left ends the selection at its start.
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_FALSE(view.readableSelection());
  EXPECT_EQ(view.caret()->offset, total.location);
  EXPECT_FALSE(selections.back());

  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdU16String(page));
}

fs::path threePages(const QTemporaryDir& dir) {
  const fs::path file = fs::path(dir.path().toStdString()) / "three.pdf";
  std::ofstream(file, std::ios::binary) << velbro::testing::textPagesPdf(3);
  return file;
}

// Over pages: Right at a page's end goes on to the next page's start (a
// line feed apart in what a reader hears, who is told of every move), Down
// from a page's last line to the next page's first, Page Down a view on and
// always at least a line, with the caret in sight; a selection over two
// pages is shown and copied but is no value to use.
TEST(PdfSourceView, TheCaretGoesOnOverPageEnds) {
  QTemporaryDir dir;
  const fs::path file = threePages(dir);
  Viewer v;
  v.view.resize(520, 400);
  ASSERT_TRUE(v.open(file, sectionsOf(file)));
  PdfSourceView& view = v.view;
  ASSERT_EQ(view.pageCount(), 3);
  std::vector<std::optional<Evidence>> reported;
  view.setSelectionCallback([&](const std::optional<Evidence>& e) { reported.push_back(e); });
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
  test::AccessibilityRecorder recorder;
  using Caret = PdfSourceView::Caret;
  const std::size_t first = view.pageText(1)->text.size();

  view.moveCaret({1, first}, false);
  recorder.clear();
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.caret(), (Caret{2, 0}));
  EXPECT_EQ(text->cursorPosition(), static_cast<int>(first) + 1);
  EXPECT_TRUE(recorder.received(&view, QAccessible::TextCaretMoved));
  EXPECT_FALSE(recorder.received(&view, QAccessible::TextSelectionChanged)) << "nothing was or is selected";
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_EQ(view.caret(), (Caret{1, first}));

  QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(view.selectedText(), "\nP");
  EXPECT_TRUE(recorder.received(&view, QAccessible::TextSelectionChanged));
  EXPECT_TRUE(reported.empty()) << "a selection over two pages reports none";
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "\nP");

  view.moveCaret({1, 3}, false);
  QTest::keyClick(&view, Qt::Key_Down);
  ASSERT_TRUE(view.caret());
  EXPECT_EQ(view.caret()->page, 2);
  EXPECT_EQ(view.caret()->offset, 3u) << "straight below";
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.caret(), (Caret{1, 3}));

  QScrollBar* bar = view.verticalScrollBar();
  for (int expected : {2, 3}) {
    const int before = bar->value();
    QTest::keyClick(&view, Qt::Key_PageDown);
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.caret()->page, expected);
    EXPECT_GT(bar->value(), before);
    EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.caretRect()));
  }
  QTest::keyClick(&view, Qt::Key_PageUp);
  EXPECT_EQ(view.caret()->page, 2);
  EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.caretRect()));
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.caret(), (Caret{3, view.pageText(3)->text.size()}));
  EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.caretRect()));
}

// The keyboard finds the field's value where the eye does: a new evidence
// takes the caret to its start unless text is selected (to be used for the
// field), and a reader hears the value in the view's description.
TEST(PdfSourceView, ANewEvidenceTakesTheCaretUnlessTextIsSelected) {
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  PdfSourceView& view = v.view;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
  const Evidence total = textEvidence(view, 1, u"2,880.00");
  view.showEvidence(total);
  EXPECT_EQ(view.caret(), (PdfSourceView::Caret{1, total.location}));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Highlighted: \u201C2,880.00\u201D"));

  const Evidence words = textEvidence(view, 1, u"Northgate Consulting");
  view.moveCaret({1, words.location}, false);
  view.moveCaret({1, words.location + 9}, true);
  view.showEvidence(textEvidence(view, 1, u"NC-2025-0087"));
  EXPECT_EQ(view.selectedText(), "Northgate");
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Highlighted: \u201CNC-2025-0087\u201D"));
  view.showEvidence(std::nullopt);
  EXPECT_TRUE(iface->text(QAccessible::Description).isEmpty());
}

// The caret is drawn, black on the white page whatever the window's
// appearance, only while the view has the keys, and blinks as a text
// field's does.
TEST(PdfSourceView, TheCaretShowsAndBlinksWhileTheViewHasTheKeys) {
  Viewer v;
  QPalette dark = v.view.palette();
  dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
  dark.setColor(QPalette::WindowText, Qt::white);
  v.view.setPalette(dark);
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  PdfSourceView& view = v.view;
  view.moveCaret({1, textEvidence(view, 1, u"2,880.00").location}, false);
  QApplication::setActiveWindow(&view);
  view.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }));
  ASSERT_TRUE(view.caretDrawn());
  const QImage shown = view.viewport()->grab().toImage();
  const QPoint at = view.caretRect().center().toPoint();
  EXPECT_LT(shown.pixelColor(at).lightness(), 60) << "a dark caret";
  EXPECT_GT(shown.pixelColor(at + QPoint(0, -30)).lightness(), 200) << "on the white page";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.caretDrawn(); }, 3000)) << "it blinks";
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_TRUE(view.caretDrawn()) << "a move shows it at once";
  view.clearFocus();
  EXPECT_FALSE(view.caretDrawn());
}

// A scanned page (its section recognised text) is read, walked by the keys
// and picked from like a text page, its places taken from the recognised
// lines.
TEST(PdfSourceView, AScannedPageIsReadWalkedAndPickedByItsRecognisedText) {
  TextSection scan;
  scan.id = "page:1";
  scan.page = 1;
  scan.origin = TextOrigin::ocr;
  scan.text = u"Northgate Consulting\nTotal 2,880.00";
  scan.ocrLines.push_back(OCRLine(u"Northgate Consulting", 0, 20, 0.9, Rect{0.1, 0.8, 0.4, 0.02}));
  scan.ocrLines.push_back(OCRLine(u"Total 2,880.00", 21, 14, 0.9, Rect{0.5, 0.3, 0.3, 0.02}));
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice, {scan}));
  PdfSourceView& view = v.view;
  std::vector<PdfSourceView::PickRequest> picks;
  view.setPickCallback([&](const PdfSourceView::PickRequest& r) { picks.push_back(r); });

  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
  ASSERT_EQ(text->text(0, static_cast<int>(scan.text.size())), QString::fromStdU16String(scan.text));

  ASSERT_TRUE(view.caret());
  EXPECT_EQ(view.caret()->offset, 0u);
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.caret()->offset, 20u);
  const QRectF line = view.toViewport(1, ocrRectOnPage(scan.ocrLines[0].rect, Rect{0, 0, 595, 842}));
  EXPECT_NEAR(view.caretRect().left(), line.right(), 2) << "at the recognised line's end";
  QTest::keyClick(&view, Qt::Key_Home);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.caret()->page, 1);
  EXPECT_GT(view.caret()->offset, 20u) << "on the second recognised line";
  EXPECT_TRUE(QRectF(view.viewport()->rect()).intersects(view.caretRect()));

  view.moveCaret({1, 27}, false);  // "2,880.00"
  QTest::keyClick(&view, Qt::Key_Menu);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].pick.raw, "2,880.00");
  EXPECT_EQ(picks[0].evidence.origin, TextOrigin::ocr);
  EXPECT_EQ(picks[0].evidence.rect, (Rect{0.5, 0.3, 0.3, 0.02}));

  view.moveCaret({1, 35}, false);  // just after "2,880.00", the line's last token
  QTest::keyClick(&view, Qt::Key_Menu);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[1].pick.raw, "2,880.00");

  view.moveCaret({1, 21}, false);  // "Total"
  QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(view.selection());
  EXPECT_EQ(view.selection()->sourceText, "Total");
  EXPECT_EQ(view.selection()->origin, TextOrigin::ocr);
  EXPECT_EQ(view.selection()->rect, (Rect{0.5, 0.3, 0.3, 0.02}));
}

// A reader asks for the character, word or line at, before and after any
// offset, the text's end included (where the caret stands after the last
// word, and no character): each answer is a whole piece of the text, and
// the pieces before and after adjoin it.
TEST(PdfSourceView, AReaderGetsPiecesOfThePagesTextAtEveryOffset) {
  test::AccessibilityRecorder listening;  // as the view is made
  Viewer v;
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&v.view)->textInterface();
  ASSERT_TRUE(text);
  ASSERT_GT(text->characterCount(), 10);
  const Evidence word = textEvidence(v.view, 1, u"Northgate");
  const int inWord = static_cast<int>(word.location) + 3;
  test::expectPiecesTile(*text, {0, inWord, text->characterCount() / 2});
  int start = 0, end = 0;
  EXPECT_EQ(text->textAtOffset(inWord, QAccessible::WordBoundary, &start, &end), "Northgate");
  const QString line = text->textAtOffset(inWord, QAccessible::LineBoundary, &start, &end);
  EXPECT_TRUE(line.contains("Northgate"));
  EXPECT_FALSE(line.chopped(1).contains(u'\n'));
  // Where a character is on the screen, and which one a point is on.
  const QRect box = text->characterRect(inWord);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(text->offsetAtPoint(box.center()), inWord);
}

// Up and Down move the caret a line, to the unit nearest across the page,
// Shift with them selects the lines between, and the view follows the
// caret rather than scrolling on its own.
TEST(PdfSourceView, UpAndDownMoveTheCaretByLinesAndTheViewKeepsItInSight) {
  Viewer v;
  v.view.resize(520, 300);
  ASSERT_TRUE(v.open(kInvoice, sectionsOf(kInvoice)));
  PdfSourceView& view = v.view;
  const std::u16string& page = view.pageText(1)->text;
  const auto lineOf = [&](std::size_t offset) { return std::count(page.begin(), page.begin() + offset, u'\n'); };
  QScrollBar* bar = view.verticalScrollBar();

  const Evidence words = textEvidence(view, 1, u"Northgate Consulting");
  view.moveCaret({1, words.location + 10}, false);  // "Consulting"
  const int before = bar->value();
  const QRectF from = view.caretRect();
  QTest::keyClick(&view, Qt::Key_Down);
  ASSERT_TRUE(view.caret());
  EXPECT_EQ(view.caret()->page, 1);
  EXPECT_EQ(lineOf(view.caret()->offset), lineOf(words.location) + 1);
  EXPECT_GT(view.caretRect().top(), from.bottom() - 1);
  EXPECT_EQ(bar->value(), before);  // the caret is still in sight
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(lineOf(view.caret()->offset), lineOf(words.location));
  EXPECT_NEAR(view.caretRect().left(), from.left(), from.height());

  // Shift+Down selects from the caret to the same place a line below.
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_TRUE(view.selection());
  EXPECT_NE(view.selection()->sourceText.find('\n'), std::string::npos) << view.selection()->sourceText;
  QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_FALSE(view.selection());

  // Down to the last line: the caret never leaves the view, which scrolls.
  std::optional<PdfSourceView::Caret> last;
  while (view.caret() != last) {
    last = view.caret();
    QTest::keyClick(&view, Qt::Key_Down);
    const QRectF caret = view.caretRect();
    ASSERT_TRUE(QRectF(view.viewport()->rect()).contains(caret)) << view.caret()->page << ":" << view.caret()->offset;
  }
  EXPECT_GT(bar->value(), before);
  EXPECT_EQ(view.caret()->page, view.pageCount());
  const std::u16string& lastPage = view.pageText(view.pageCount())->text;
  const std::u16string_view after = std::u16string_view(lastPage).substr(view.caret()->offset);
  const std::size_t lineEnd = std::min(after.find(u'\n'), after.size());
  EXPECT_EQ(after.find_first_not_of(u" \n", lineEnd), std::u16string_view::npos);
}

// A file replaced by a hostile one after extraction: the view stays blank or
// its page unavailable, the window keeps serving events, and this process
// does not grow.
TEST(PdfSourceView, AHostileReplacementLeavesTheViewBlankAndTheWindowResponsive) {
  QTemporaryDir dir;
  const auto pool = hostile::smallViewingPool();
  PdfSourceView view;
  view.resize(520, 700);
  view.setOpener([pool](const fs::path& f) { return pool->openPdf(f); });
  view.show();
  int shown = 0;
  QObject::connect(&view, &PdfSourceView::documentShown, [&] { ++shown; });
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  const std::uint64_t before = hostile::residentBytes();
  int round = 0;
  for (const auto& make : {hostile::unbalancedSaves, hostile::nestedKernedRuns}) {
    const fs::path file = fs::path(dir.path().toStdString()) / ("invoice-" + std::to_string(round++) + ".pdf");
    std::ofstream(file, std::ios::binary) << make();
    const int ticked = ticks, wanted = shown + 1;
    view.setDocument(file, {});
    // The text layer of one opens, but its page cannot be drawn.
    ASSERT_TRUE(waitFor([&] { return shown >= wanted && (!view.loaded() || view.pageUnavailable(1)); }, 120'000));
    EXPECT_EQ(view.bitmapCount(), 0u);
    EXPECT_GT(ticks, ticked) << "the event loop ran while the worker worked";
  }
  EXPECT_LT(hostile::residentBytes(), before + (std::uint64_t{200} << 20));
  // The same pool shows the next document.
  view.setDocument(kInvoice, {});
  ASSERT_TRUE(waitFor([&] { return view.loaded(); }, 60'000));
}

// The second page takes seconds to draw; its worker is killed meanwhile.
TEST(PdfSourceView, AWorkerKilledMidRenderLeavesThatPageUnavailableAndTheNextRenders) {
  QTemporaryDir dir;
  const fs::path file = fs::path(dir.path().toStdString()) / "slow.pdf";
  std::ofstream(file, std::ios::binary) << hostile::slowToDrawSecondPage();
  const auto pool = std::make_shared<ViewingWorkerPool>(ViewingWorkerPool::Settings{});
  PdfSourceView view;
  view.resize(400, 1400);  // all three pages in view: drawn one after another
  view.setOpener([pool](const fs::path& f) { return pool->openPdf(f); });
  view.show();
  std::set<int> rendered;
  QObject::connect(&view, &PdfSourceView::pageRendered, [&](int page) { rendered.insert(page); });
  view.setDocument(file, {});
  ASSERT_TRUE(waitFor([&] { return rendered.count(1) == 1; }, 60'000));
  ASSERT_EQ(view.pageCount(), 3);
  // Kill until the second page gives up: its render is the one running.
  ASSERT_TRUE(waitFor(
      [&] {
        if (view.pageUnavailable(2)) return true;
        QTest::qWait(50);
        if (!view.pageUnavailable(2) && rendered.count(2) == 0) {
          for (pid_t worker : hostile::workerProcesses()) ::kill(worker, SIGKILL);
        }
        return false;
      },
      60'000));
  ASSERT_TRUE(waitFor([&] { return rendered.count(3) == 1; }, 60'000));
  EXPECT_FALSE(view.pageUnavailable(3));
  EXPECT_GT(view.bitmapSize(3).width(), 0);
  EXPECT_GT(view.bitmapSize(1).width(), 0);
  EXPECT_EQ(view.bitmapSize(2), QSize());
}

}  // namespace
}  // namespace velbro
