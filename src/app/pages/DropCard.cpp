#include "app/pages/DropCard.h"

#include "app/ui/KeyGlyphs.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/Style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velbro {
namespace {

constexpr int kHeight = 190;
constexpr int kMaxWidth = 560;
constexpr int kArrowSize = 44;

QColor secondary(const QPalette& palette, double alpha) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// A page with an arrow pointing down into it, drawn in one colour with a
// light stroke (the theme has no such symbol).
QPixmap arrowIntoPage(int size, const QColor& color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size / 44.0;
  QPen pen(color, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  QPainterPath page;
  page.moveTo(9 * s, 3 * s);
  page.lineTo(26 * s, 3 * s);
  page.lineTo(35 * s, 12 * s);
  page.lineTo(35 * s, 41 * s);
  page.lineTo(9 * s, 41 * s);
  page.closeSubpath();
  page.moveTo(26 * s, 3 * s);
  page.lineTo(26 * s, 12 * s);
  page.lineTo(35 * s, 12 * s);
  painter.drawPath(page);
  painter.drawLine(QPointF(22 * s, 16 * s), QPointF(22 * s, 33 * s));
  painter.drawLine(QPointF(15.5 * s, 26.5 * s), QPointF(22 * s, 33 * s));
  painter.drawLine(QPointF(28.5 * s, 26.5 * s), QPointF(22 * s, 33 * s));
  return pixmap;
}

}  // namespace

DropCard::DropCard(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("dropCard"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Choose a PDF, EML or e-invoice XML document"));
  setMaximumWidth(kMaxWidth);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(14);
  column->addStretch(1);
  arrow_ = new QLabel;
  arrow_->setAlignment(Qt::AlignCenter);
  column->addWidget(arrow_);
  auto* title = new QLabel(QStringLiteral("Add a Document"));
  QFont titleFont = font();
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  // Ctrl+O itself belongs to the "Add Documents…" menu command, which asks
  // the window for the same panel; binding it here too would leave the key
  // ambiguous and dead.
  auto* hint = new ui::SecondaryLabel(QStringLiteral("Choose a PDF, EML or e-invoice XML, or drop one here · ") +
                                      QString::fromStdString(ui::linuxKeys("⌘O")));
  hint->setFont(ui::Fonts::callout());
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addStretch(1);
  for (QLabel* label : {static_cast<QLabel*>(arrow_), title, static_cast<QLabel*>(hint)}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  restyle();
}

QSize DropCard::sizeHint() const { return {kMaxWidth, kHeight}; }

void DropCard::setTargeted(bool targeted) {
  if (targeted == targeted_) return;
  targeted_ = targeted;
  restyle();
  update();
}

void DropCard::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

void DropCard::keyPressEvent(QKeyEvent* event) {
  // Return chooses as Space does: the card is the page's one action.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) return click();
  QAbstractButton::keyPressEvent(event);
}

void DropCard::restyle() {
  const QColor color = targeted_ ? ui::Colors::velbroBlue() : secondary(palette(), 0.6);
  arrow_->setPixmap(arrowIntoPage(kArrowSize, color));
}

void DropCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  constexpr double kLine = 1.5;
  QPainterPath card;
  // Stroked inside the edge: the path sits half the line width further in.
  card.addRoundedRect(QRectF(rect()).adjusted(kLine / 2, kLine / 2, -kLine / 2, -kLine / 2), 16, 16);
  if (targeted_) {
    QColor fill = ui::Colors::velbroBlue();
    fill.setAlphaF(0.08f);
    painter.fillPath(card, fill);
  }
  QPen pen(targeted_ ? ui::Colors::velbroBlue() : secondary(palette(), 0.5), kLine, Qt::CustomDashLine, Qt::FlatCap,
           Qt::MiterJoin);
  // Qt counts dashes in line widths: 7 points of dash, 7 of gap.
  pen.setDashPattern({7 / kLine, 7 / kLine});
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.drawPath(card);
  if (hasFocus()) {
    // The keys' ring follows the card's own corners, just inside its border.
    painter.setPen(QPen(ui::focusColour(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 13, 13);
  }
}

}  // namespace velbro
