/*
 * Builds the source preview card from top to bottom: a header with the field's title and value, a
 * line with the document icon, the file name and the place of the value, an excerpt area, a trust
 * line with its symbol, and a click hint. The static helpers place(), tint() and trust() turn the
 * record's status, evidence and first review reason into the words, highlight colour and symbol
 * that the card shows. When there is evidence, the constructor puts a busy bar in the excerpt area
 * and asks the loader for an excerpt. showExcerpt() later swaps the bar for a page crop, a
 * highlighted text snippet or a message. fitHeight() fixes the card's height after construction
 * and again once the excerpt is shown.
 */
#include "app/source/PreviewCard.h"

#include "app/model/Display.h"
#include "app/ui/HighlightOutline.h"
#include "app/ui/Icons.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace velbro {

namespace {

// Joins the parts of one caption line, such as a status and its review reason, or the file name
// and the place.
constexpr const char* kSeparator = " \u00B7 ";

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(ui::Fonts::caption());
  return label;
}

void setSecondary(QLabel* label) { ui::useSecondaryText(*label); }

// An invalid colour draws the symbol in the card's secondary text colour.
QLabel* symbolLabel(const char* symbol, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The pixmap is rebuilt from whatever palette the label inherits, so the symbol follows the
  // card's colours. The lambda keeps only the symbol pointer, so the string must outlive the
  // label; every caller here passes a string literal.
  ui::followInheritedPalette(*label, [label, symbol, colour](const QPalette& from) {
    // A colour of its own stands at 3:1 from the card.
    label->setPixmap(ui::tinted(
        symbol, colour.isValid() ? ui::standingOutOn(colour, from.color(QPalette::Window), 3.0) : ui::secondaryText(from),
        14));
  });
  label->setFixedSize(14, 14);
  // The label gets an empty accessible name, so the icon adds no spoken name of its own.
  label->setAccessibleName({});
  return label;
}

// The page crop at half its pixel size, in a rounded frame.
class CropView : public QWidget {
 public:
  // As wide as the card's content, the height by the image's aspect ratio.
  CropView(QImage image, int width, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    // A zero-width image gives a zero height instead of a division by zero. For example, a 632×265
    // image shown 316 wide is 316*265/632 = 132 high, with integer division rounding down.
    setFixedSize(width, image_.width() > 0 ? width * image_.height() / image_.width() : 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is inset by half a pixel so that the one-pixel stroke falls on whole pixels inside
    // the widget rather than being half cut off at its edges.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 4, 4);
    // The image is clipped to the rounded frame. Clipping is switched off again before the frame
    // is stroked, so the whole stroke shows.
    painter.setClipPath(path);
    painter.drawImage(QRectF(rect()), image_);
    painter.setClipping(false);
    painter.setPen(QPen(palette().mid().color(), 1));
    painter.drawPath(path);
  }

 private:
  QImage image_;
};

// The excerpt's lines with the match on the tint, the match also outlined
// at 3:1 from the excerpt's ground: the tint alone stands at 1.6:1 there.
// The outline is placed by a document laid out as the label lays its text.
class Snippet : public QLabel {
 public:
  Snippet(std::optional<QColor> tint, QWidget* parent) : QLabel(parent), tint_(std::move(tint)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

 protected:
  // The label paints first, and the outline is drawn over it. The HTML is laid out again in a
  // document that has the label's font, no margin and the label's content width, so its line
  // breaks match what the label drew.
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!tint_) return;
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setHtml(text());
    document.setTextWidth(contentsRect().width());
    // The match is what is drawn on a background.
    int from = -1, to = -1;
    // The match runs from the first fragment with a background brush to the end of the last one.
    // Only the match span has a background. For example, before "Total: " (7 characters) and match
    // "12.50" give from 7 and to 12.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().background().style() == Qt::NoBrush) continue;
        if (from < 0) from = fragment.position();
        to = fragment.position() + fragment.length();
      }
    }
    // No fragment has a background, so there is nothing to outline.
    if (from < 0) return;
    std::vector<QRectF> rects = ui::textRangeRects(document, from, to);
    // The rectangles are in document coordinates. Moving them by the contents rect's top-left
    // corner puts them where the label drew its text, inside its margins.
    for (QRectF& r : rects) r.translate(contentsRect().topLeft());
    QPainter painter(this);
    ui::outlineRects(painter, rects, ui::highlightOutline(*tint_, ui::shownBackground(*this)));
  }

 private:
  std::optional<QColor> tint_;
};

// Escapes the text for HTML and turns line feeds into <br>, so the rich-text label keeps the
// excerpt's line breaks.
QString escaped(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")); }

}  // namespace

QString PreviewCard::place(const Evidence& evidence) {
  return QString::fromStdString(velbro::place(evidence.section, evidence.page));
}

// Corrected records get the accent colour even without evidence. Verified and needs-review records
// get a colour only with evidence. The return after the switch covers values outside the listed
// enumerators.
std::optional<QColor> PreviewCard::tint(ExportRecord::Status status, bool hasEvidence) {
  switch (status) {
    case ExportRecord::Status::corrected: return ui::Colors::velbroBlue();
    case ExportRecord::Status::verified: return hasEvidence ? std::optional(ui::Colors::indigo()) : std::nullopt;
    case ExportRecord::Status::needsReview: return hasEvidence ? std::optional(ui::Colors::orange()) : std::nullopt;
    case ExportRecord::Status::missing: return std::nullopt;
  }
  return std::nullopt;
}

PreviewCard::Trust PreviewCard::trust(ExportRecord::Status status, const std::optional<Evidence>& evidence,
                                      std::optional<ReviewReason> firstReason) {
  const QString separator = QString::fromUtf8(kSeparator);
  // The reason is " · " plus the explanation of the first review reason, or empty when there is
  // none. Only the no-evidence line and the needs-review line append it.
  const QString reason = firstReason ? separator + QString::fromUtf8(explanation(*firstReason).data(),
                                                                     static_cast<qsizetype>(explanation(*firstReason).size()))
                                     : QString();
  switch (status) {
    case ExportRecord::Status::verified:
    case ExportRecord::Status::needsReview:
      // Without evidence, a verified record and a needs-review record get the same orange warning.
      if (!evidence) return {QStringLiteral("No source evidence") + reason, "exclamationmark.circle.fill", ui::Colors::orange()};
      if (status == ExportRecord::Status::verified) {
        QString text = QStringLiteral("Source-verified");
        // A recorded label is added in curly quotes, for example "Source-verified · label
        // “Total”".
        if (evidence->label) {
          text += separator + QStringLiteral("label \u201C") + QString::fromStdString(*evidence->label) + QStringLiteral("\u201D");
        }
        return {text, "checkmark.circle.fill", ui::Colors::green()};
      }
      return {QStringLiteral("Found here, not verified") + reason, "exclamationmark.circle.fill", ui::Colors::orange()};
    case ExportRecord::Status::corrected:
      return {evidence ? QStringLiteral("Confirmed by you at this location")
                       : QStringLiteral("Confirmed by you") + separator + QStringLiteral("no source location recorded"),
              "person.crop.circle.badge.checkmark", ui::Colors::velbroBlue()};
    // A missing record falls through to the final return. Its invalid colour makes symbolLabel
    // draw in the secondary text colour.
    case ExportRecord::Status::missing: break;
  }
  return {QStringLiteral("Not found in the document"), "minus.circle", QColor()};
}

PreviewCard::PreviewCard(Inputs inputs, QWidget* parent, PreviewLoader* loader, std::string localeName)
    : QFrame(parent), inputs_(std::move(inputs)), localeName_(localeName.empty() ? currentLocaleName() : localeName) {
  setObjectName(QStringLiteral("SourcePreview"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);

  const std::optional<DocumentResult>& result = inputs_.entry.result;
  std::optional<ReviewReason> firstReason;
  if (result) {
    const FieldResult field = (*result)[inputs_.field];
    // Only the first review reason reaches the trust line.
    if (!field.reviewReasons.empty()) firstReason = field.reviewReasons.front();
  }
  // Decides the source icon, and is passed to the loader, which renders a page crop only for PDFs.
  const bool isPDF = result && result->format == DocumentFormat::pdf;

  // Header: field title, value.
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QString::fromStdString(fieldTitle(inputs_.field, localeName_)), this);
  title->setFont(ui::Fonts::callout());
  setSecondary(title);
  auto* value = new QLabel(inputs_.value ? QString::fromStdString(Display::value(*inputs_.value, inputs_.field, localeName_))
                                         : QStringLiteral("\u2014"),
                           this);
  value->setObjectName(QStringLiteral("value"));
  // Text fields get the callout font; every other kind gets the small value font.
  value->setFont(kindOf(inputs_.field) == FieldKind::text ? ui::Fonts::callout() : ui::Fonts::valueSmall());
  value->setTextInteractionFlags(Qt::NoTextInteraction);
  header->addWidget(title, 0, Qt::AlignBaseline);
  header->addWidget(value, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addSpacing(8);
  column->addLayout(header);

  // Source: icon, file name, place.
  auto* source = new QHBoxLayout;
  source->setSpacing(4);
  source->addWidget(symbolLabel(isPDF ? "doc.richtext" : "envelope", QColor(), this));
  // The text stays empty until the widths below are worked out.
  auto* fileName = captionLabel({}, this);
  fileName->setObjectName(QStringLiteral("fileName"));
  setSecondary(fileName);
  const QString name = QString::fromStdString(inputs_.entry.document.fileName);
  // One line beside the icon. The name and the place share it; where both
  // do not fit (an e-invoice's place names its file again), each gives its
  // middle to an ellipsis, the place at most half the line.
  const QFontMetrics metrics = fileName->fontMetrics();
  // Whole when it fits: elidedText() may cut a text exactly as wide as its room.
  const auto fitted = [&metrics](const QString& text, int width) {
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideMiddle, width);
  };
  // The room beside the icon: 340 minus 24 for the two 12-point margins, minus 18 for the 14-point
  // icon and its 4-point spacing, which gives 298.
  const int line = kWidth - 24 - 18;
  int room = line;
  if (inputs_.evidence) {
    const QString where = QStringLiteral("\u00B7 ") + PreviewCard::place(*inputs_.evidence);
    const int rest = line - source->spacing();
    const int wanted = metrics.horizontalAdvance(where);
    // The place gets what it wants, but is never squeezed below half the line when the name leaves
    // less. For example, with rest 294, the place at 120 and the name at 200: max(94, 147) = 147,
    // min(120, 147) = 120. The place stays whole and the name is elided to 174.
    const int placeRoom = std::min(wanted, std::max(rest - metrics.horizontalAdvance(name), rest / 2));
    room = rest - placeRoom;
    auto* place = captionLabel(fitted(where, placeRoom), this);
    place->setObjectName(QStringLiteral("place"));
    // The tooltip is only needed when the place was shortened.
    if (place->text() != where) place->setToolTip(where);
    setSecondary(place);
    fileName->setText(fitted(name, room));
    source->addWidget(fileName);
    source->addWidget(place);
  } else {
    fileName->setText(fitted(name, room));
    source->addWidget(fileName);
  }
  // The name always has its full text as a tooltip, whether or not it was cut.
  fileName->setToolTip(name);
  source->addStretch(1);
  column->addLayout(source);

  // Excerpt.
  if (inputs_.evidence) {
    excerptArea_ = new QVBoxLayout;
    excerptArea_->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an indeterminate busy bar. Its fixed 60-point height holds
    // room for the excerpt.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMinimumHeight(60);
    progress->setMaximumHeight(60);
    excerptArea_->addWidget(progress);
    column->addLayout(excerptArea_);
  }

  // Trust line.
  trust_ = trust(inputs_.status, inputs_.evidence, firstReason);
  auto* trustRow = new QHBoxLayout;
  trustRow->setSpacing(4);
  trustRow->addWidget(symbolLabel(trust_.symbol, trust_.colour, this), 0, Qt::AlignTop);
  // An e-invoice's element path can be one word wider than the card.
  QLabel* trustText = ui::wrappingLabel(trust_.text, ui::Fonts::caption());
  trustText->setParent(this);
  trustText->setObjectName(QStringLiteral("trust"));
  // As high as the text needs at the card's width.
  trustText->setFixedHeight(trustText->heightForWidth(kWidth - 24 - 14 - 4));
  trustRow->addWidget(trustText, 1);
  column->addLayout(trustRow);

  auto* hint = captionLabel(QStringLiteral("Click to open in the document"), this);
  setSecondary(hint);
  column->addWidget(hint);

  // Sized before the request, so the card already has a height while the excerpt loads.
  fitHeight();
  if (inputs_.evidence) {
    PreviewLoader& excerpts = loader ? *loader : PreviewLoader::shared();
    // The tint is asked with hasEvidence true, because evidence exists on this path. Capturing
    // this is fine: the loader checks a guarded pointer to this card before calling back.
    excerpts.excerpt(inputs_.entry.document.path, isPDF, *inputs_.evidence, tint(inputs_.status, true), this,
                   [this](SourceExcerpt excerpt) { showExcerpt(excerpt); });
  }
}

void PreviewCard::showExcerpt(const SourceExcerpt& excerpt) {
  // Kept so that excerpt() can report what was shown.
  excerpt_ = excerpt;
  // Removes the busy bar, or any earlier excerpt, deleting both the widget and its layout item.
  while (QLayoutItem* item = excerptArea_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  switch (excerpt.kind) {
    // The crop is as wide as the content: 340 − 24 = 316.
    case SourceExcerpt::Kind::image: excerptArea_->addWidget(new CropView(excerpt.image, kWidth - 24, this)); break;
    case SourceExcerpt::Kind::text: {
      auto* text = new Snippet(tint(inputs_.status, true), this);
      text->setObjectName(QStringLiteral("snippet"));
      text->setTextFormat(Qt::RichText);
      text->setWordWrap(true);
      text->setFont(ui::Fonts::monospacedCaption());
      // The match is bold. With a tint it is also wrapped in a span with a 25% tint background,
      // which is what Snippet's paint event searches for.
      QString match = QStringLiteral("<b>") + escaped(excerpt.match) + QStringLiteral("</b>");
      if (const auto colour = tint(inputs_.status, true)) {
        match = QStringLiteral("<span style=\"background-color: rgba(%1,%2,%3,0.25)\">%4</span>")
                    .arg(colour->red())
                    .arg(colour->green())
                    .arg(colour->blue())
                    .arg(match);
      }
      // pre-wrap keeps runs of spaces and wraps long lines.
      text->setText(QStringLiteral("<div style=\"white-space: pre-wrap\">") + escaped(excerpt.before) + match +
                    escaped(excerpt.after) + QStringLiteral("</div>"));
      text->setContentsMargins(8, 8, 8, 8);
      // Six lines of text plus 16 points for the 8-point top and bottom margins.
      text->setMaximumHeight(6 * text->fontMetrics().lineSpacing() + 16);
      // The snippet's ground is AlternateBase. Snippet measures its outline's contrast against the
      // background it shows.
      text->setBackgroundRole(QPalette::AlternateBase);
      text->setAutoFillBackground(true);
      excerptArea_->addWidget(text);
      break;
    }
    case SourceExcerpt::Kind::unavailable: {
      auto* row = new QHBoxLayout;
      row->setSpacing(4);
      row->addWidget(symbolLabel("doc.badge.ellipsis", QColor(), this), 0, Qt::AlignTop);
      auto* message = captionLabel(excerpt.message, this);
      message->setObjectName(QStringLiteral("unavailable"));
      message->setWordWrap(true);
      setSecondary(message);
      row->addWidget(message, 1);
      // The row goes into one holder widget, so the excerpt area has a single item at index 0,
      // where the show() below looks for it.
      auto* holder = new QWidget(this);
      holder->setLayout(row);
      row->setContentsMargins(0, 0, 0, 0);
      excerptArea_->addWidget(holder);
      break;
    }
  }
  // Shown now, not later as a new child would be, so the height counts it.
  if (QLayoutItem* item = excerptArea_->itemAt(0); item && item->widget()) item->widget()->show();
  fitHeight();
  Q_EMIT excerptShown();
}

void PreviewCard::fitHeight() {
  // The card's width is fixed, so its height follows from its rows.
  layout()->activate();
  setFixedHeight(sizeHint().height());
}

}  // namespace velbro
