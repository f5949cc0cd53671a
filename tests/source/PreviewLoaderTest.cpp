/*
 * Tests PreviewLoader, which turns a document and a piece of evidence into a SourceExcerpt. The
 * excerpt is either a rendered crop of a PDF page with the value highlighted, a few lines of text
 * around the value, or an unavailable message. The pure helpers cropFor, same, snippet and render
 * are tested first, on fixtures opened in the shared viewing worker pool. The cache tests then
 * build loaders over Openers wrapped to count PDF opens and text loads. They check reuse,
 * invalidation by modification time, eviction, failures not being stored, the time budget of
 * excerpt, and what happens with hostile files.
 */
#include "app/source/PreviewLoader.h"

#include "DocumentKit/DocumentLoader.h"
#include "VelbroCore/Text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/Contrast.h"
#include "support/Fixtures.h"
#include "support/HostileDocuments.h"
#include "support/QtWait.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velbro {
namespace {

namespace fs = std::filesystem;
using Kind = SourceExcerpt::Kind;

// Evidence of the first occurrence of `value` in a page's text.
Evidence onPage(const ViewedPdf& document, int page, const std::u16string& value) {
  // Evidence pages start at 1, while page() takes a zero-based index. location and length are
  // UTF-16 offsets into that page's text layer. A value that is not found fails the test but still
  // returns evidence, with location set to npos.
  const std::u16string& text = document.page(page - 1)->text().text;
  const std::size_t at = text.find(value);
  EXPECT_NE(at, std::u16string::npos) << toUtf8(value);
  Evidence e;
  e.sourceText = toUtf8(value);
  e.section = "page:" + std::to_string(page);
  e.page = page;
  e.location = at;
  e.length = value.size();
  e.origin = TextOrigin::textLayer;
  return e;
}

// Read in a viewing worker, as the application reads it.
std::shared_ptr<const ViewedPdf> invoice() {
  // Each call asks the shared pool to open the fixture. Tests use the result only to read pages
  // and build evidence.
  return ViewingWorkerPool::shared()->openPdf(fixtures::path("e2e/english-invoice.pdf"));
}

TEST(PreviewLoaderCrop, CropsAreCentredOnTheValueAndStayOnThePage) {
  // A US Letter media box, in points.
  const Rect letter{0, 0, 612, 792};
  // A 50-point-wide value centred in a 240-point crop: its centre x is 325, so the crop starts at
  // 325 − 120 = 205. The crop is rendered at 632 by 265 pixels.
  auto narrow = PreviewLoader::cropFor(Rect{300, 400, 50, 10}, letter);
  ASSERT_TRUE(narrow);
  EXPECT_DOUBLE_EQ(narrow->area.width, 240);
  EXPECT_DOUBLE_EQ(narrow->area.height, 100.8);
  EXPECT_DOUBLE_EQ(narrow->area.x, 205);
  EXPECT_EQ(narrow->pixelWidth, 632);
  EXPECT_EQ(narrow->pixelHeight, 265);

  // A value wider than the usual crop widens it, but only up to the page, and the crop then sits
  // at the page's left edge.
  auto wide = PreviewLoader::cropFor(Rect{6, 400, 600, 10}, letter);
  ASSERT_TRUE(wide);
  EXPECT_DOUBLE_EQ(wide->area.width, 612) << "never wider than the page";
  EXPECT_DOUBLE_EQ(wide->area.x, 0);

  // A value near the top is not centred past the page; the crop is moved down until its top meets
  // the page's top at 792.
  auto top = PreviewLoader::cropFor(Rect{100, 780, 50, 10}, letter);
  ASSERT_TRUE(top);
  EXPECT_DOUBLE_EQ(top->area.y + top->area.height, 792) << "the crop's top edge is the page's";

  auto shifted = PreviewLoader::cropFor(Rect{20, 30, 50, 10}, Rect{10, 20, 612, 792});
  ASSERT_TRUE(shifted);
  EXPECT_DOUBLE_EQ(shifted->area.x, 10) << "a media box that does not start at 0";
  EXPECT_DOUBLE_EQ(shifted->area.y, 20);

  // A page of zero width gives no crop.
  EXPECT_FALSE(PreviewLoader::cropFor(Rect{0, 0, 10, 10}, Rect{0, 0, 0, 792}));
}

// Any run of white space, including a no-break space, counts as equal, and leading or trailing
// white space is ignored. A change of case, a missing space or a different decimal mark makes the
// texts differ.
TEST(PreviewLoaderText, SameIgnoresOnlyTheAmountAndKindOfWhiteSpace) {
  const struct {
    std::u16string a, b;
    bool same;
  } cases[] = {
      {u"Total due", u"Total due", true},
      {u"Total  due", u"Total\tdue", true},
      {u"Total\ndue", u"Total\u00A0due", true},
      {u" Total due\n", u"Total due", true},
      {u"Total due", u"total due", false},
      {u"Total due", u"Totaldue", false},
      {u"2,880.00", u"2.880,00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PreviewLoader::same(c.a, c.b), c.same) << toUtf8(c.a) << " / " << toUtf8(c.b);
}

// A document with a single MIME section. Its id must equal the evidence's section for snippet to
// find it.
DocumentText oneSection(std::u16string text, std::string id = "body:text/plain") {
  DocumentText d;
  d.sections.push_back(TextSection{std::move(id), std::nullopt, std::move(text), TextOrigin::mime, {}});
  return d;
}

// find returns the first occurrence, so each test picks a value that occurs once.
Evidence inText(const std::u16string& text, const std::u16string& value, std::string section = "body:text/plain") {
  Evidence e;
  e.section = std::move(section);
  e.location = text.find(value);
  e.length = value.size();
  e.sourceText = toUtf8(value);
  return e;
}

TEST(PreviewLoaderText, SnippetsShowTheValueWithALineBeforeAndAfter) {
  const std::u16string mail = u"\n\nHello\nInvoice 17\nTotal: 99.00 EUR\nThanks\nBye\n\n";
  SourceExcerpt s = PreviewLoader::snippet(oneSection(mail), inText(mail, u"99.00"));
  ASSERT_EQ(s.kind, Kind::text);
  // The excerpt runs from the start of the line before the match's line to the end of the line
  // after it.
  EXPECT_EQ(s.before.toStdString(), "Invoice 17\nTotal: ");
  EXPECT_EQ(s.match.toStdString(), "99.00");
  EXPECT_EQ(s.after.toStdString(), " EUR\nThanks");

  // On the first line there is no line before; leading blank lines go.
  s = PreviewLoader::snippet(oneSection(mail), inText(mail, u"Hello"));
  EXPECT_EQ(s.before.toStdString(), "");
  EXPECT_EQ(s.after.toStdString(), "\nInvoice 17");
  const std::u16string first = u"Total 5.00\nnext\n";
  s = PreviewLoader::snippet(oneSection(first), inText(first, u"5.00"));
  EXPECT_EQ(s.before.toStdString(), "Total ");
  EXPECT_EQ(s.after.toStdString(), "\nnext") << "the trailing line break goes";

  // 160 characters are shown whole, 161 as an ellipsis and the last 160.
  for (std::size_t n : {160u, 161u}) {
    const std::u16string line = std::u16string(n, u'a') + u"7.00";
    s = PreviewLoader::snippet(oneSection(line), inText(line, u"7.00"));
    EXPECT_EQ(s.before.size(), 160 + (n == 161 ? 1 : 0)) << n;
    EXPECT_EQ(s.before.startsWith(QChar(0x2026)), n == 161) << n;
  }

  // The match keeps its no-break space; the context does not.
  const std::u16string nbsp = u"Sum\u00A0due 1\u00A0000,00";
  s = PreviewLoader::snippet(oneSection(nbsp), inText(nbsp, u"1\u00A0000,00"));
  EXPECT_EQ(s.match, QString::fromStdU16String(u"1\u00A0000,00"));
  EXPECT_EQ(s.before.toStdString(), "Sum due ");
}

// All three give kMismatch. moved has a sourceText that differs from the text. outside starts at
// 14, so its 5-character value runs past the 16-character text. elsewhere names a section the
// document lacks.
TEST(PreviewLoaderText, AnythingThatNoLongerMatchesSaysSo) {
  const std::u16string mail = u"Total: 99.00 EUR";
  Evidence moved = inText(mail, u"99.00");
  moved.sourceText = "98.00";
  Evidence outside = inText(mail, u"99.00");
  outside.location = 14;
  Evidence elsewhere = inText(mail, u"99.00", "header:subject");
  for (const Evidence& e : {moved, outside, elsewhere}) {
    const SourceExcerpt s = PreviewLoader::snippet(oneSection(mail), e);
    EXPECT_EQ(s.kind, Kind::unavailable);
    EXPECT_EQ(s.message.toStdString(), previewtext::kMismatch);
  }
}

// Counts pixels within 12 degrees of the tint's hue and with saturation above 40. White paper and
// grey or black text have saturation 0 in Qt, so they never count.
int tinted(const QImage& image, const QColor& tint) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The highlight over white paper: mostly the tint's hue, clearly not grey.
      if (std::abs(c.hue() - tint.hue()) < 12 && c.saturation() > 40) ++count;
    }
  }
  return count;
}

TEST(PreviewLoaderRender, ACropHighlightsTheValueInTheTint) {
  const auto document = invoice();
  const Evidence total = onPage(*document, 1, u"£2,880.00");
  const QColor indigo(0x58, 0x56, 0xD6);
  // With a tint the crop carries a highlight; with nullopt the same crop is rendered without one.
  const SourceExcerpt lit = PreviewLoader::render(*document, total, indigo);
  ASSERT_EQ(lit.kind, Kind::image) << lit.message.toStdString();
  EXPECT_EQ(lit.image.width(), 632);
  EXPECT_EQ(lit.image.height(), 265);
  EXPECT_GT(tinted(lit.image, indigo), 500);
  const SourceExcerpt plain = PreviewLoader::render(*document, total, std::nullopt);
  ASSERT_EQ(plain.kind, Kind::image);
  EXPECT_EQ(tinted(plain.image, indigo), 0) << "no tint, no highlight";

  // White space may differ; anything else is a mismatch.
  Evidence spaced = total;
  spaced.sourceText = " £2,880.00\n";
  EXPECT_EQ(PreviewLoader::render(*document, spaced, indigo).kind, Kind::image);
  Evidence changed = total;
  changed.sourceText = "£2,880.01";
  EXPECT_EQ(PreviewLoader::render(*document, changed, indigo).message.toStdString(), previewtext::kMismatch);
  Evidence beyond = total;
  beyond.page = 9;
  EXPECT_EQ(PreviewLoader::render(*document, beyond, indigo).message.toStdString(), previewtext::kMismatch);
}

// Regression: orange's stroke at 90 % stands at 2:1 from the paper. Each
// tint keeps its fill and stroke, and the highlight's edge stands at 3:1.
TEST(PreviewLoaderRender, TheHighlightStandsAtThreeToOneFromThePaperInEveryTint) {
  const auto document = invoice();
  const Evidence total = onPage(*document, 1, u"£2,880.00");
  const SourceExcerpt plain = PreviewLoader::render(*document, total, std::nullopt);
  ASSERT_EQ(plain.kind, Kind::image) << plain.message.toStdString();
  for (const QColor& tint : {ui::Colors::indigo(), ui::Colors::orange(), ui::Colors::velbroBlue()}) {
    SCOPED_TRACE(tint.name().toStdString());
    const SourceExcerpt lit = PreviewLoader::render(*document, total, tint);
    ASSERT_EQ(lit.kind, Kind::image);
    // The plain and lit crops are compared over white paper. The edge must be longer than 100
    // pixels and stand out along at least nine tenths of its length.
    const test::HighlightEdge edge = test::highlightEdge(plain.image, lit.image, Qt::white);
    EXPECT_GT(edge.perimeter, 100);
    EXPECT_GE(edge.standing, edge.perimeter * 9 / 10);
  }
}

TEST(PreviewLoaderRender, RotatedPagesAndOcrWithoutARectangleAskToOpenTheDocument) {
  const auto rotated = ViewingWorkerPool::shared()->openPdf(fixtures::path("pdf/rotated.pdf"));
  // A rotated page gets the kOnPage sentence followed by the page number instead of an image.
  const SourceExcerpt r = PreviewLoader::render(*rotated, onPage(*rotated, 1, u"Seite"), QColor(Qt::red));
  EXPECT_EQ(r.message.toStdString(), std::string(previewtext::kOnPage) + "1.");

  const auto document = invoice();
  // OCR evidence here has no text-layer offsets. Without a rect, render can only name the page;
  // once a rect is set, it renders an image.
  Evidence ocr;
  ocr.section = "page:1";
  ocr.page = 1;
  ocr.origin = TextOrigin::ocr;
  EXPECT_EQ(PreviewLoader::render(*document, ocr, std::nullopt).message.toStdString(),
            std::string(previewtext::kOnPage) + "1.");
  ocr.rect = Rect{0.1, 0.5, 0.3, 0.02};
  EXPECT_EQ(PreviewLoader::render(*document, ocr, std::nullopt).kind, Kind::image);
}

// Opens real files and counts the opens.
struct CountingOpeners {
  // The counters are shared pointers, so every copy of the lambdas counts into the same atomic,
  // even when an opener runs on a worker thread.
  std::shared_ptr<std::atomic<int>> pdfOpens = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> textLoads = std::make_shared<std::atomic<int>>(0);

  // Wraps the default openers with a counter increment before delegating, so loading itself stays
  // real.
  PreviewLoader::Openers openers() const {
    PreviewLoader::Openers o = PreviewLoader::defaultOpeners();
    o.pdf = [count = pdfOpens, open = o.pdf](const fs::path& file) {
      ++*count;
      return open(file);
    };
    o.text = [count = textLoads, load = o.text](const fs::path& file) {
      ++*count;
      return load(file);
    };
    return o;
  }
};

class PreviewLoaderCache : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  CountingOpeners counts;

  // Copies a fixture into the temporary directory under a new name, so a test can change, delete
  // or restore the file without touching the fixture.
  fs::path copy(const std::string& fixture, const std::string& name) {
    const fs::path target = fs::path(dir.path().toStdString()) / name;
    fs::copy_file(fixtures::path(fixture), target, fs::copy_options::overwrite_existing);
    return target;
  }
};

TEST_F(PreviewLoaderCache, ARepeatIsServedFromTheCacheUntilTheFileChanges) {
  PreviewLoader loader(counts.openers());
  const fs::path file = copy("e2e/english-invoice.pdf", "a.pdf");
  const Evidence total = onPage(*invoice(), 1, u"£2,880.00");
  // The repeat is served from the cache: one open and one stored excerpt.
  EXPECT_EQ(loader.excerptNow(file, true, total, QColor(Qt::blue)).kind, Kind::image);
  EXPECT_EQ(loader.excerptNow(file, true, total, QColor(Qt::blue)).kind, Kind::image);
  EXPECT_EQ(*counts.pdfOpens, 1);
  EXPECT_EQ(loader.cachedExcerpts(), 1u);
  // A different tint is a new excerpt, but it reuses the document already open.
  EXPECT_EQ(loader.excerptNow(file, true, total, QColor(Qt::red)).kind, Kind::image);
  EXPECT_EQ(*counts.pdfOpens, 1) << "another tint is a new excerpt of the open document";

  // Moving the modification time forward invalidates both the cached excerpt and the open
  // document.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(loader.excerptNow(file, true, total, QColor(Qt::blue)).kind, Kind::image);
  EXPECT_EQ(*counts.pdfOpens, 2) << "a saved file is opened and rendered anew";
}

TEST_F(PreviewLoaderCache, ADeletedFileIsNotCachedAndComesBackWhenRestored) {
  PreviewLoader loader(counts.openers());
  const fs::path file = copy("e2e/english-invoice.pdf", "a.pdf");
  const Evidence total = onPage(*invoice(), 1, u"£2,880.00");
  // The first excerpt is cached. After deletion the kGone answer is returned but not stored.
  ASSERT_EQ(loader.excerptNow(file, true, total, std::nullopt).kind, Kind::image);
  const auto stamp = fs::last_write_time(file);
  fs::remove(file);
  const SourceExcerpt gone = loader.excerptNow(file, true, total, std::nullopt);
  EXPECT_EQ(gone.message.toStdString(), previewtext::kGone);
  EXPECT_EQ(loader.cachedExcerpts(), 1u) << "the sentence is not stored";
  copy("e2e/english-invoice.pdf", "a.pdf");
  // The same path with the same modification time makes the cached entry valid again, so no open
  // is needed.
  fs::last_write_time(file, stamp);
  EXPECT_EQ(loader.excerptNow(file, true, total, std::nullopt).kind, Kind::image);
  EXPECT_EQ(*counts.pdfOpens, 1) << "same path and time: the cached excerpt";
}

TEST_F(PreviewLoaderCache, TheFifthPdfPushesOutTheFirstOpenedEvenIfJustUsed) {
  PreviewLoader loader(counts.openers());
  const auto document = invoice();
  // Four PDFs are opened with the same evidence, then the first is asked for a new excerpt from
  // its open document. Opening the fifth evicts the first despite that use. Asking the first again
  // opens it a sixth time and evicts the second, which then takes a seventh open.
  Evidence e = onPage(*document, 1, u"Invoice");
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(copy("e2e/english-invoice.pdf", std::to_string(i) + ".pdf"));
  for (int i = 0; i < 4; ++i) loader.excerptNow(files[static_cast<std::size_t>(i)], true, e, std::nullopt);
  e = onPage(*document, 1, u"Total");  // a new excerpt of the first, from the open document
  loader.excerptNow(files[0], true, e, std::nullopt);
  EXPECT_EQ(*counts.pdfOpens, 4);
  loader.excerptNow(files[4], true, e, std::nullopt);
  e = onPage(*document, 1, u"Subtotal");
  loader.excerptNow(files[0], true, e, std::nullopt);
  EXPECT_EQ(*counts.pdfOpens, 6) << "eviction is by order of opening, not by use";
  loader.excerptNow(files[1], true, e, std::nullopt);
  EXPECT_EQ(*counts.pdfOpens, 7);
}

TEST_F(PreviewLoaderCache, ExcerptsAreEmptiedBeforeTheTwoHundredAndSecond) {
  // The text opener ignores the file and returns 400 x's, and the PDF opener returns nullptr. Each
  // location makes a distinct cached excerpt: 201 fit, and the 202nd request empties the cache
  // before storing itself, leaving one.
  const std::u16string text(400, u'x');
  PreviewLoader::Openers openers;
  openers.pdf = [](const fs::path&) { return nullptr; };
  openers.text = [&](const fs::path&) { return std::optional<DocumentText>(oneSection(text)); };
  PreviewLoader loader(openers);
  const fs::path file = copy("eml/alternative.eml", "m.eml");
  Evidence e = inText(text, u"x");
  for (std::size_t i = 0; i < 201; ++i) {
    e.location = i;
    ASSERT_EQ(loader.excerptNow(file, false, e, std::nullopt).kind, Kind::text);
  }
  EXPECT_EQ(loader.cachedExcerpts(), 201u);
  e.location = 300;
  loader.excerptNow(file, false, e, std::nullopt);
  EXPECT_EQ(loader.cachedExcerpts(), 1u);
}

TEST_F(PreviewLoaderCache, PdfEvidenceOutsideAPageIsShownAsTextAndFailuresAreNotStored) {
  PreviewLoader loader(counts.openers());
  const fs::path file = copy("pdf/invoice_with_xml.pdf", "x.pdf");
  DocumentLoader intake;
  intake.ocrEnabled = false;
  const auto loaded = intake.load(file);
  const TextSection* attachment = nullptr;
  for (const TextSection& s : loaded->text().sections) {
    if (s.id.starts_with("attachment:")) attachment = &s;
  }
  ASSERT_TRUE(attachment);
  // An attachment section of a PDF is not a page, so it is served as text from the text opener and
  // the PDF opener is never called.
  Evidence e = inText(attachment->text, attachment->text.substr(0, 5), attachment->id);
  EXPECT_EQ(loader.excerptNow(file, true, e, std::nullopt).kind, Kind::text);
  EXPECT_EQ(*counts.textLoads, 1);
  EXPECT_EQ(*counts.pdfOpens, 0);

  // A file that is not a PDF: opened as a PDF it gives kNotOpened, and read as text it gives
  // kNotRead. Neither answer is cached, so only the attachment excerpt remains.
  const fs::path broken = fs::path(dir.path().toStdString()) / "broken.pdf";
  std::ofstream(broken) << "not a pdf";
  const Evidence page = onPage(*invoice(), 1, u"Total");
  EXPECT_EQ(loader.excerptNow(broken, true, page, std::nullopt).message.toStdString(), previewtext::kNotOpened);
  EXPECT_EQ(loader.excerptNow(broken, false, e, std::nullopt).message.toStdString(), previewtext::kNotRead);
  EXPECT_EQ(loader.cachedExcerpts(), 1u);
}

TEST_F(PreviewLoaderCache, AnswersOnTheGuiThreadAndGivesUpOnARenderPastItsBudget) {
  const fs::path file = copy("e2e/english-invoice.pdf", "a.pdf");
  const Evidence total = onPage(*invoice(), 1, u"£2,880.00");
  PreviewLoader::Openers slow = counts.openers();
  // The opener sleeps for 600 ms, four times the loader's 150 ms budget.
  slow.pdf = [open = slow.pdf](const fs::path& path) {
    // A document that keeps poppler busy far beyond the budget.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return open(path);
  };
  PreviewLoader loader(slow, std::chrono::milliseconds(150));
  QObject context;
  std::optional<SourceExcerpt> answer;
  // excerpt answers asynchronously, on the thread of the context object; the callback checks that
  // it runs there.
  loader.excerpt(file, true, total, std::nullopt, &context, [&](SourceExcerpt e) {
    EXPECT_EQ(QThread::currentThread(), context.thread());
    answer = e;
  });
  ASSERT_TRUE(velbro::testing::waitFor([&] { return answer.has_value(); }));
  // Past the budget the answer is kNoImage. That answer is cached, so excerptNow returns it
  // without rendering the page again.
  EXPECT_EQ(answer->message.toStdString(), previewtext::kNoImage);
  // The abandoned answer is kept, so the page is not tried again.
  EXPECT_EQ(loader.excerptNow(file, true, total, std::nullopt).message.toStdString(), previewtext::kNoImage);

  // A loader built without an explicit budget renders the same file and answers with an image.
  PreviewLoader quick(counts.openers());
  answer.reset();
  quick.excerpt(file, true, total, std::nullopt, &context, [&](SourceExcerpt e) { answer = e; });
  ASSERT_TRUE(velbro::testing::waitFor([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->kind, Kind::image);
}

// A file replaced by a hostile one after extraction: the card says why it
// shows nothing, and hovering again does not feed the file to a worker again.
TEST_F(PreviewLoaderCache, AHostileReplacementCouldNotBeShownSafelyAndIsNotTriedAgain) {
  const auto pool = hostile::smallViewingPool();
  // Default openers on a small viewing pool, with a 120-second opener limit and a 240-second
  // loader budget.
  PreviewLoader::Openers openers = PreviewLoader::defaultOpeners(std::chrono::milliseconds(120'000), pool);
  openers.pdf = [count = counts.pdfOpens, open = openers.pdf](const fs::path& file) {
    ++*count;
    return open(file);
  };
  PreviewLoader loader(openers, std::chrono::milliseconds(240'000));
  // The q-bomb's text layer reads at once; drawing its page does not. The
  // kerned runs take too long already to read.
  Evidence drawn;
  drawn.sourceText = "Invoice 1";
  drawn.section = "page:1";
  drawn.page = 1;
  drawn.location = 0;
  drawn.length = 9;
  drawn.origin = TextOrigin::textLayer;
  int round = 0;
  // For each hostile PDF, both requests give UnsafeDocumentError's message but the opener is
  // called only once, so the refusal is remembered.
  for (const auto& make : {hostile::unbalancedSaves, hostile::nestedKernedRuns}) {
    const fs::path file = fs::path(dir.path().toStdString()) / ("hostile-" + std::to_string(round++) + ".pdf");
    std::ofstream(file, std::ios::binary) << make();
    const int opens = *counts.pdfOpens;
    EXPECT_EQ(loader.excerptNow(file, true, drawn, std::nullopt).message.toStdString(), UnsafeDocumentError::kMessage);
    EXPECT_EQ(loader.excerptNow(file, true, drawn, std::nullopt).message.toStdString(), UnsafeDocumentError::kMessage);
    EXPECT_EQ(*counts.pdfOpens, opens + 1);
  }
  const Evidence total = onPage(*invoice(), 1, u"£2,880.00");
  // An XML file and a mail file are read as text and come back unavailable.
  for (const auto& [name, bytes] : {std::pair{"entities.xml", hostile::xmlEntityBomb()},
                                    std::pair{"parts.eml", hostile::mimePartBomb()}}) {
    const fs::path file = fs::path(dir.path().toStdString()) / name;
    std::ofstream(file, std::ios::binary) << bytes;
    const std::u16string text = u"Total: 10,00 EUR";
    EXPECT_EQ(loader.excerptNow(file, false, inText(text, u"10,00", "body:text/plain"), std::nullopt).kind,
              Kind::unavailable)
        << name;
  }
  // After the hostile files, the same pool still renders an ordinary invoice.
  EXPECT_EQ(loader.excerptNow(copy("e2e/english-invoice.pdf", "a.pdf"), true, total, std::nullopt).kind, Kind::image)
      << "the pool serves the next document";
}

}  // namespace
}  // namespace velbro
