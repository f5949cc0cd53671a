/*
 * Tests PreviewCard, the card that shows one extracted field's value, a trust line telling how
 * that value is backed, the place it came from, and an excerpt of its source. The static helpers
 * trust, tint and place are checked first as pure functions of status and evidence. The
 * PreviewCardShown fixture then builds real cards whose excerpt arrives later through a shared
 * PreviewLoader. Those tests wait for excerpt() before reading child QLabels, which they find by
 * object name. The last test checks ui::shownWrapped, which keeps a long word inside a label's
 * width.
 */
#include "app/source/PreviewCard.h"

#include "model/Entries.h"

#include "DocumentKit/DocumentLoader.h"
#include "VelbroCore/Text.h"
#include "app/model/Display.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "support/Contrast.h"
#include "support/Fixtures.h"
#include "support/QtWait.h"

namespace velbro {
namespace {

using Status = ExportRecord::Status;

// Page evidence with an optional label; whether a label is present decides between the labelled
// and the plain trust line.
Evidence withLabel(std::optional<std::string> label) {
  Evidence e;
  e.section = "page:1";
  e.page = 1;
  e.label = std::move(label);
  return e;
}

TEST(PreviewCard, TrustLinesByStatusAndEvidence) {
  const auto reason = ReviewReason::arithmeticMismatch;
  // The reason's explanation is appended after a middle dot only for needsReview. Verified,
  // corrected and missing lines drop it even when a reason is given.
  const std::string sentence = " \u00B7 " + std::string(explanation(reason));
  // Verified without evidence falls back to No source evidence with the warning symbol, so the
  // status alone never yields Source-verified. For corrected, having evidence picks the at this
  // location wording.
  const struct {
    Status status;
    std::optional<Evidence> evidence;
    std::optional<ReviewReason> reason;
    std::string text;
    std::string symbol;
  } cases[] = {
      {Status::verified, withLabel("Total"), reason, "Source-verified \u00B7 label \u201CTotal\u201D", "checkmark.circle.fill"},
      {Status::verified, withLabel(std::nullopt), std::nullopt, "Source-verified", "checkmark.circle.fill"},
      {Status::needsReview, withLabel("Total"), reason, "Found here, not verified" + sentence, "exclamationmark.circle.fill"},
      {Status::needsReview, withLabel(std::nullopt), std::nullopt, "Found here, not verified", "exclamationmark.circle.fill"},
      {Status::needsReview, std::nullopt, reason, "No source evidence" + sentence, "exclamationmark.circle.fill"},
      {Status::verified, std::nullopt, std::nullopt, "No source evidence", "exclamationmark.circle.fill"},
      {Status::corrected, withLabel(std::nullopt), reason, "Confirmed by you at this location", "person.crop.circle.badge.checkmark"},
      {Status::corrected, std::nullopt, std::nullopt, "Confirmed by you \u00B7 no source location recorded",
       "person.crop.circle.badge.checkmark"},
      {Status::missing, withLabel(std::nullopt), reason, "Not found in the document", "minus.circle"},
  };
  for (const auto& c : cases) {
    const PreviewCard::Trust t = PreviewCard::trust(c.status, c.evidence, c.reason);
    EXPECT_EQ(t.text.toStdString(), c.text);
    EXPECT_EQ(std::string(t.symbol), c.symbol) << c.text;
  }
  // Corrected gets the blue accent even with false. Verified is indigo with true and untinted with
  // false. needsReview is orange with true. Missing has no tint even with true.
  EXPECT_EQ(PreviewCard::tint(Status::corrected, false), ui::Colors::velbroBlue());
  EXPECT_EQ(PreviewCard::tint(Status::verified, true), ui::Colors::indigo());
  EXPECT_FALSE(PreviewCard::tint(Status::verified, false));
  EXPECT_EQ(PreviewCard::tint(Status::needsReview, true), ui::Colors::orange());
  EXPECT_FALSE(PreviewCard::tint(Status::missing, true));
}

// place reads the section prefix. A page section names the page, a header is capitalised, an HTML
// body is marked, a trailing #n on a plain body is dropped, xml names the e-invoice file, and an
// attachment page joins the file with the page.
TEST(PreviewCard, PlacesNameThePageOrTheSection) {
  const struct {
    std::string section;
    std::optional<int> page;
    std::string place;
  } cases[] = {
      {"page:2", 2, "Page 2"},
      {"header:subject", std::nullopt, "Subject"},
      {"header:from", std::nullopt, "From"},
      {"body:text/html", std::nullopt, "Body (HTML)"},
      {"body:text/plain#2", std::nullopt, "Body"},
      {"xml:Invoice 7.xml", std::nullopt, "E-invoice Invoice 7.xml"},
      {"attachment:a.pdf#page:2", 2, "Attachment a.pdf, page 2"},
  };
  for (const auto& c : cases) {
    Evidence e;
    e.section = c.section;
    e.page = c.page;
    EXPECT_EQ(PreviewCard::place(e).toStdString(), c.place) << c.section;
  }
}

class PreviewCardShown : public ::testing::Test {
 protected:
  // One loader serves every card in a test, so the cards share its cache.
  PreviewLoader loader{PreviewLoader::defaultOpeners()};

  // Returns an empty string when no label has that name, so a missing label and an empty one
  // compare the same. Tests that must tell them apart call findChild directly.
  static QString labelText(const PreviewCard& card, const char* name) {
    auto* label = card.findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QString();
  }
};

// The first word of the mail's body, as evidence.
Evidence firstWordOfMail(const test::EntryBuilder& b) {
  // Loads the fixture as the application's intake does and takes the last text section as the mail
  // body. The word ends at the next space or newline, and location and length count UTF-16 units
  // within that section.
  DocumentLoader intake;
  const auto loaded = intake.load(b.entry.document.path);
  const TextSection& body = loaded->text().sections.back();
  const std::size_t firstWord = body.text.find_first_not_of(u" \n");
  const std::size_t wordEnd = body.text.find_first_of(u" \n", firstWord);
  Evidence e;
  e.section = body.id;
  e.location = firstWord;
  e.length = wordEnd - firstWord;
  e.sourceText = toUtf8(body.text.substr(firstWord, e.length));
  return e;
}

// Regression: the match lay on the tint at 25 % alone, 1.6:1 from the
// excerpt's ground. It keeps the tint and is outlined at 3:1 in both
// appearances; a missing value's match has neither.
TEST_F(PreviewCardShown, TheMatchIsOutlinedAtThreeToOneInBothAppearances) {
  test::EntryBuilder b("m2", fixtures::path("eml/alternative.eml"));
  b.processed();
  b.entry.result->format = DocumentFormat::eml;
  const Evidence e = firstWordOfMail(b);
  // For each palette the same card is drawn twice: once as corrected, with a highlighted match,
  // and once as missing, with none. The two snippet images are then compared against the excerpt's
  // AlternateBase ground.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    ui::setWindowPalette(window, dark ? ui::darkPalette() : ui::lightPalette());
    std::map<Status, QImage> shots;
    for (const Status status : {Status::corrected, Status::missing}) {
      // Each card is a child of window so it takes the window's palette. It is deleted before the
      // next one, so only one card is shown at a time.
      auto* card = new PreviewCard({b.entry, FieldKey::totalAmount, "12.5", status, e}, &window, &loader, "en_US");
      window.show();
      ASSERT_TRUE(velbro::testing::waitFor([&] { return card->excerpt().has_value(); }));
      auto* snippet = card->findChild<QLabel*>(QStringLiteral("snippet"));
      ASSERT_TRUE(snippet);
      shots[status] = snippet->grab().toImage();
      delete card;
    }
    const QColor ground = (dark ? ui::darkPalette() : ui::lightPalette()).color(QPalette::AlternateBase);
    const test::HighlightEdge edge = test::highlightEdge(shots[Status::missing], shots[Status::corrected], ground);
    // The highlight's edge must be longer than 40 pixels, and at least nine in ten of its pixels
    // must stand out from the ground.
    EXPECT_GT(edge.perimeter, 40);
    EXPECT_GE(edge.standing, edge.perimeter * 9 / 10);
  }
}

TEST_F(PreviewCardShown, ACorrectedMailValueShowsItsLinesWithTheMatchOnTheAccent) {
  test::EntryBuilder b("m1", fixtures::path("eml/alternative.eml"));
  b.processed();
  b.entry.result->format = DocumentFormat::eml;
  const Evidence e = firstWordOfMail(b);
  // The value 12.5 is displayed as 12.50 for en_US.
  PreviewCard card({b.entry, FieldKey::totalAmount, "12.5", Status::corrected, e}, nullptr, &loader, "en_US");
  EXPECT_EQ(labelText(card, "value").toStdString(), "12.50");
  EXPECT_EQ(labelText(card, "trust").toStdString(), "Confirmed by you at this location");
  ASSERT_TRUE(velbro::testing::waitFor([&] { return card.excerpt().has_value(); }));
  ASSERT_EQ(card.excerpt()->kind, SourceExcerpt::Kind::text) << card.excerpt()->message.toStdString();
  const QString html = labelText(card, "snippet");
  // The snippet is rich text: the accent's rgba fill at 0.25 alpha appears in the HTML, and the
  // match follows a <b> tag, HTML-escaped.
  EXPECT_TRUE(html.contains(QStringLiteral("rgba(31,95,214,0.25)"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<b>") + card.excerpt()->match.toHtmlEscaped())) << html.toStdString();
}

TEST_F(PreviewCardShown, WithoutEvidenceThereIsNoPlaceNoExcerptAndADashForNoValue) {
  // A 120-character file name on a path that does not exist. With no evidence, no place label is
  // created and no excerpt ever arrives.
  test::EntryBuilder b("p1", "/nowhere/" + std::string(120, 'n') + ".pdf");
  b.processed();
  b.entry.result->format = DocumentFormat::pdf;
  PreviewCard card({b.entry, FieldKey::iban, std::nullopt, Status::missing, std::nullopt}, nullptr, &loader, "en_US");
  // A missing value shows an em dash.
  EXPECT_EQ(labelText(card, "value").toStdString(), "\u2014");
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("place")), nullptr);
  // The long file name is elided in its middle so that the .pdf ending stays visible.
  EXPECT_TRUE(labelText(card, "fileName").contains(QChar(0x2026))) << "shortened in the middle";
  EXPECT_TRUE(labelText(card, "fileName").endsWith(QStringLiteral(".pdf")));
  EXPECT_FALSE(card.excerpt());
}

TEST_F(PreviewCardShown, AMovedFileSaysSo) {
  test::EntryBuilder b("p2", "/nowhere/gone.pdf");
  b.processed();
  b.entry.result->format = DocumentFormat::pdf;
  PreviewCard card({b.entry, FieldKey::totalAmount, "5.00", Status::verified, withLabel("Total")}, nullptr, &loader,
                   "en_US");
  // The place comes from the evidence alone, before the file is read. It begins with a middle dot
  // so that it reads after the file name on their shared line.
  EXPECT_EQ(labelText(card, "place").toStdString(), "\u00B7 Page 1");
  ASSERT_TRUE(velbro::testing::waitFor([&] { return card.excerpt().has_value(); }));
  // The file is absent, so the excerpt that arrives carries the kGone sentence, which is shown in
  // its own label.
  EXPECT_EQ(labelText(card, "unavailable").toStdString(), previewtext::kGone);
}

// Regression: an e-invoice's element path wider than the card ran past its
// edge, and so did its place, which names the file again. The path's middle
// gives way; the label's text, read by assistive technology, and its tooltip
// keep the whole path. Name and place share their line.
TEST_F(PreviewCardShown, ALongElementPathAndPlaceStayWithinTheCard) {
  // Both the file name and the element path are longer than the card is wide.
  const std::string file = "supplier-invoice-2026-000123-einvoice.xml";
  test::EntryBuilder b("x1", "/nowhere/" + file);
  b.processed();
  b.entry.result->format = DocumentFormat::xml;
  const std::string path =
      "/Invoice/cac:AdditionalDocumentReference/cbc:DocumentDescriptionOfTheBuyersAccountingCostCentreAndProject";
  Evidence e;
  e.section = "xml:" + file;
  e.label = path;
  QWidget window;
  auto* card = new PreviewCard({b.entry, FieldKey::documentNumber, "A-1", Status::verified, e}, &window, &loader, "en_US");
  window.show();
  ASSERT_TRUE(velbro::testing::waitFor([&] { return card->excerpt().has_value(); }));
  auto* trust = card->findChild<QLabel*>(QStringLiteral("trust"));
  ASSERT_TRUE(trust);
  // The label's text and tooltip hold the whole trust line. Only what shownWrapped computes for
  // the current width is shortened.
  const QString whole = PreviewCard::trust(Status::verified, e, std::nullopt).text;
  EXPECT_EQ(trust->text(), whole);
  EXPECT_EQ(trust->toolTip(), whole);
  const int width = trust->contentsRect().width();
  const QString shown = ui::shownWrapped(whole, trust->fontMetrics(), width);
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("AndProject\u201D"))) << "the element's name ends it";
  // The shown text, word-wrapped at the label's width, must fit that width and the label's height,
  // and the label must end 12 pixels inside the card.
  const QRect drawn = trust->fontMetrics().boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, shown);
  EXPECT_LE(drawn.width(), width);
  EXPECT_LE(drawn.height(), trust->contentsRect().height());
  EXPECT_LE(trust->geometry().right(), card->contentsRect().right() - 12);

  auto* place = card->findChild<QLabel*>(QStringLiteral("place"));
  auto* fileName = card->findChild<QLabel*>(QStringLiteral("fileName"));
  ASSERT_TRUE(place && fileName);
  EXPECT_EQ(place->toolTip().toStdString(), "\u00B7 E-invoice " + file);
  // The place's text is elided, while its tooltip keeps the full file name.
  EXPECT_TRUE(place->text().contains(QChar(0x2026))) << place->text().toStdString();
  EXPECT_LE(place->geometry().left() + place->fontMetrics().horizontalAdvance(place->text()),
            card->contentsRect().right() - 12);
  EXPECT_LE(fileName->fontMetrics().horizontalAdvance(fileName->text()), fileName->width());
}

// The width just fits Source-verified label, so the first case only wraps between words and comes
// back unchanged. A 65-character word is wider than a line, so it is elided in its middle while
// the words around it are kept. Empty text stays empty.
TEST(WrappingLabel, OnlyAWordWiderThanALineGivesWay) {
  const QFontMetrics metrics(ui::Fonts::caption());
  const int width = metrics.horizontalAdvance(QStringLiteral("Source-verified label"));
  const QString wide = QStringLiteral("Total") + QString(60, QLatin1Char('x'));
  const struct {
    QString text;
    QString shown;
  } cases[] = {
      {QStringLiteral("Source-verified \u00B7 label \u201CTotal\u201D"), QStringLiteral("Source-verified \u00B7 label \u201CTotal\u201D")},
      {QStringLiteral("label ") + wide + QStringLiteral(" end"),
       QStringLiteral("label ") + metrics.elidedText(wide, Qt::ElideMiddle, width) + QStringLiteral(" end")},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::shownWrapped(c.text, metrics, width), c.shown) << c.text.toStdString();
}

}  // namespace
}  // namespace velbro
