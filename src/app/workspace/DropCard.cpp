/*
 * Draws a card that invites the user to choose a document or drop one on it: a centred arrow
 * symbol, a title and a hint naming the open shortcut, inside a dashed rounded outline.
 * setTargeted switches between the resting look and the targeted look. restyle recolours the arrow
 * pixmap, and paintEvent draws the fill and outline from the same flag. The labels let mouse
 * events through, so the whole card acts as one button.
 */
#include "app/workspace/DropCard.h"

#include "app/ui/Icons.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/Style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velbro {
namespace {

constexpr int kHeight = 190;
constexpr int kMaxWidth = 560;
constexpr int kArrowSize = 44;

// The palette's text colour at the given alpha, so the tone follows the palette.
QColor secondary(const QPalette& palette, double alpha) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// The symbol as a silhouette in one colour.
QPixmap tinted(const QIcon& icon, int size, const QColor& color) {
  QPixmap pixmap = icon.pixmap(size, size);
  QPainter painter(&pixmap);
  // SourceIn keeps the icon's alpha and replaces its colour, so every opaque pixel takes `color`.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

}  // namespace

DropCard::DropCard(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("dropCard"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Choose a PDF, EML or e-invoice XML document"));
  // The width grows up to 560 with the layout while the height stays fixed at 190; sizeHint asks
  // for exactly that maximum.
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
    // Clicks and hovers on the labels fall through to the card, so it presses and shows the
    // pointing cursor anywhere on its face.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  restyle();
}

QSize DropCard::sizeHint() const { return {kMaxWidth, kHeight}; }

void DropCard::setTargeted(bool targeted) {
  // An unchanged flag returns early, so no pixmap is remade and no repaint is asked for.
  if (targeted == targeted_) return;
  targeted_ = targeted;
  restyle();
  update();
}

void DropCard::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The arrow pixmap is baked with a palette colour, so it must be remade when the palette
  // changes; the outline reads the palette in paintEvent and needs no such step.
  if (event->type() == QEvent::PaletteChange) restyle();
}

void DropCard::restyle() {
  const QColor color = targeted_ ? ui::Colors::velbroBlue() : secondary(palette(), 0.6);
  arrow_->setPixmap(tinted(ui::icon("arrow.down.doc"), kArrowSize, color));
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
    // The 8% blue fill appears only while targeted.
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
}

}  // namespace velbro
