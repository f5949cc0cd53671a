/*
 * Builds the first-run card as three stacked pieces: a title row, a divider, and a value row. Each
 * row is a horizontal layout of the four kColumns fields followed by a fixed-width status cell.
 * The constructor creates the labels and keeps them in values_, titles_ and review_, all indexed
 * in kColumns order. setEntry fills the values from cell(), then shareWidths gives both rows the
 * same per-column stretch so titles stay over their values, and restyle colours the values under
 * review. changeEvent reruns restyle on palette changes and shareWidths on font changes.
 */
#include "app/ui/RecordCard.h"

#include "app/model/Display.h"
#include "app/model/LibraryViews.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/SymbolMarks.h"
#include "app/ui/Style.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {
namespace {

// Used by both the status title and the status cell, so the last column has the same width in both
// rows.
constexpr int kStatusWidth = 120;
// Shown for a field without a value; cell() also compares against it so that no currency is
// appended to a dash.
const QString kNoValue = QStringLiteral("—");

// Every key other than the first three falls to "Amount", which covers totalAmount, the fourth of
// kColumns.
const char* columnTitle(FieldKey key) {
  switch (key) {
    case FieldKey::vendorName: return "Vendor";
    case FieldKey::documentNumber: return "Number";
    case FieldKey::issueDate: return "Date";
    default: return "Amount";
  }
}

// Only the total is right-aligned, so its digits line up under a right-aligned title; every cell
// is vertically centred.
Qt::Alignment alignmentOf(FieldKey key) {
  return (key == FieldKey::totalAmount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// A one-line label that elides what does not fit instead of widening the
// column, so the four columns keep equal widths.
class OneLineLabel : public QLabel {
 public:
  OneLineLabel() {
    // With the Ignored horizontal policy the layout may give the label less than its text needs,
    // so the stretch factors alone decide the column widths.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // Elided at paint time to the current contents width, so a resize re-elides while text() keeps
    // the whole value for the tooltip and shownValues.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
  }
};

// Returns the row widget and hands its layout back through `h` so the caller can set per-column
// stretch later; 10 is passed for the titles and 14 for the values.
QWidget* row(int vertical, const std::vector<QWidget*>& cells, QHBoxLayout*& h) {
  auto* w = new QWidget;
  h = new QHBoxLayout(w);
  h->setContentsMargins(16, vertical, 16, vertical);
  // A little air between columns, so a value that fills its column does not
  // run into the next one.
  h->setSpacing(12);
  // Every cell but the last gets stretch 1 and the last, the fixed-width status, gets 0: with five
  // cells, indexes 0–3 stretch and index 4 does not.
  for (std::size_t i = 0; i < cells.size(); ++i) h->addWidget(cells[i], i + 1 < cells.size() ? 1 : 0);
  return w;
}

// Text fields use the body font and the other fields the value font.
QFont valueFont(FieldKey key) { return kindOf(key) == FieldKind::text ? ui::Fonts::body() : ui::Fonts::value(); }

}  // namespace

// needsReview comes from the effective status even when there is no value, so a dash under review
// is still drawn orange.
RecordCard::Cell RecordCard::cell(const LibraryEntry& entry, FieldKey key, std::string_view localeName) {
  const auto effective = LibraryViews::effective(entry, key);
  Cell out{kNoValue, effective.status == ExportRecord::Status::needsReview};
  if (!effective.value) return out;
  out.text = QString::fromStdString(Display::value(*effective.value, key, localeName));
  // A trusted currency is added after a space only to a formatted total, never to the dash.
  if (key == FieldKey::totalAmount && out.text != kNoValue) {
    if (const auto currency = LibraryViews::trustedCurrency(entry)) out.text += ' ' + QString::fromStdString(*currency);
  }
  return out;
}

RecordCard::RecordCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("recordCard"));
  setMaximumWidth(760);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  std::vector<QWidget*> titles, values;
  for (FieldKey key : kColumns) {
    auto* title = new ui::SecondaryLabel(QString::fromLatin1(columnTitle(key)));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setAlignment(alignmentOf(key));
    titles.push_back(title);
    // `titles` also receives the status title, while titles_ keeps only the four field titles so
    // that its indexes match values_ and review_.
    titles_.push_back(title);
    auto* value = new OneLineLabel;
    value->setAlignment(alignmentOf(key));
    value->setFont(valueFont(key));
    values_.push_back(value);
    // review_ runs parallel to values_ and starts with no column under review.
    review_.push_back(false);
    values.push_back(value);
  }
  auto* statusTitle = new ui::SecondaryLabel(QStringLiteral("Status"));
  statusTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  statusTitle->setFixedWidth(kStatusWidth);
  titles.push_back(statusTitle);
  QFont header = ui::Fonts::caption();
  header.setWeight(QFont::Medium);
  for (QWidget* t : titles) t->setFont(header);

  auto* statusCell = new QWidget;
  statusCell->setFixedWidth(kStatusWidth);
  auto* statusRow = new QHBoxLayout(statusCell);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(4);
  // The stretch pushes the icon and the status text to the right edge, under the right-aligned
  // status title.
  statusRow->addStretch(1);
  statusIcon_ = new QLabel;
  status_ = new QLabel;
  status_->setFont(ui::Fonts::callout());
  statusRow->addWidget(statusIcon_);
  statusRow->addWidget(status_);
  values.push_back(statusCell);

  divider_ = new QFrame;
  divider_->setFrameShape(QFrame::HLine);
  divider_->setFrameShadow(QFrame::Plain);
  column->addWidget(row(10, titles, titleRow_));
  column->addWidget(divider_);
  // restyle reads divider_ and review_, so it can run only after both exist; calling it here gives
  // the divider its colour before the card is first shown.
  restyle();
  column->addWidget(row(14, values, valueRow_));
}

void RecordCard::shareWidths() {
  // Each column's share of the width is what its title or value needs: a
  // long vendor name is whole while a short number and date leave room,
  // and where not all fit, each gives way in proportion.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // The + 1 keeps the stretch positive when both the title and the value are empty. A 40 px
    // title over a 179 px value gives 180. Both rows get the same factor for index i, so each
    // title stays over its value.
    const int need = std::max(titles_[i]->fontMetrics().horizontalAdvance(titles_[i]->text()),
                              values_[i]->fontMetrics().horizontalAdvance(values_[i]->text())) + 1;
    titleRow_->setStretch(static_cast<int>(i), need);
    valueRow_->setStretch(static_cast<int>(i), need);
  }
}

void RecordCard::setEntry(const LibraryEntry& entry, std::string_view localeName) {
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const Cell c = cell(entry, kColumns[i], localeName);
    values_[i]->setText(c.text);
    // The tooltip carries the whole value when the label elides it.
    values_[i]->setToolTip(c.text);
    review_[i] = c.needsReview;
  }
  // Widths are shared after every text is set, and restyle runs after review_ has been updated.
  shareWidths();
  restyle();
  // The status reflects the review count over the whole entry, not only the four columns shown.
  const bool review = LibraryViews::reviewCount(entry) > 0;
  status_->setText(review ? QStringLiteral("Review") : QStringLiteral("Verified"));
  ui::setTextColor(*status_, review ? ui::Colors::orange() : ui::Colors::green());
  // The icon's colour is adjusted to stand at 3:1 against the background actually shown behind the
  // card.
  statusIcon_->setPixmap(ui::mark(review ? "exclamationmark.circle.fill" : "checkmark.circle.fill",
                                   ui::standingOutOn(review ? ui::Colors::orange() : ui::Colors::green(),
                                                     ui::shownBackground(*this), 3.0),
                                   16));
}

QStringList RecordCard::shownValues() const {
  QStringList out;
  // Returns the four value texts as set, not as elided on screen; the status is read separately
  // through shownStatus().
  for (const QLabel* v : values_) out << v->text();
  return out;
}

QString RecordCard::shownStatus() const { return status_->text(); }

QColor RecordCard::separator() const {
  // The window text at 15 % opacity follows the palette, and both the divider and the card's
  // border use it.
  QColor c = palette().color(QPalette::WindowText);
  c.setAlphaF(0.15f);
  return c;
}

void RecordCard::restyle() {
  QPalette p = divider_->palette();
  p.setColor(QPalette::WindowText, separator());
  divider_->setPalette(p);
  // A value under review in orange, in a shade that reads on the card.
  const QColor ground = ui::shownBackground(*this);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    QPalette v = values_[i]->palette();
    // Values not under review take the card's own window text colour, so a palette change reaches
    // them through restyle.
    v.setColor(QPalette::WindowText, review_[i] ? ui::readableOn(ui::Colors::orange(), ground)
                                                : palette().color(QPalette::WindowText));
    // The palette is set only when it differs, so an unchanged value is not given its palette
    // again.
    if (v != values_[i]->palette()) values_[i]->setPalette(v);
  }
}

void RecordCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
  // Text advances change with the font, so the stretch factors are recomputed.
  if (event->type() == QEvent::FontChange) shareWidths();
}

void RecordCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = palette().color(QPalette::WindowText);
  // A faint fill, at 4 % of the text colour, that tracks light and dark palettes.
  fill.setAlphaF(0.04f);
  const QColor border = separator();
  // Stroked inside the edge: the path sits half the line width further in.
  QPainterPath path;
  // With a 1 px pen, a 0.5 inset puts the stroke exactly on the outermost pixels, so it is not
  // clipped at the edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

}  // namespace velbro
