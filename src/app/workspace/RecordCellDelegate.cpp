/*
 * Paints each records-table cell itself and makes the source preview card for the popover. paint
 * draws the style's item background with its text cleared, then a focus frame. It then maps the
 * index through any proxy to RecordsModel and draws either the review dot (status column) or the
 * elided cell text with an optional corrected mark. The preview card comes from a factory kept in
 * a function-local static: setSourcePreviewFactory writes it, makeSourcePreview reads it and falls
 * back to PreviewCard while it is empty.
 */
#include "app/workspace/RecordCellDelegate.h"

#include "app/source/PreviewCard.h"
#include "app/ui/Style.h"
#include "app/ui/SymbolMarks.h"
#include "app/workspace/RecordsTable.h"
#include "app/workspace/ReviewDot.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velbro {

namespace {

// A function-local static exists on first use, whatever order static objects start in, and it
// starts empty.
SourcePreviewFactory& installedFactory() {
  static SourcePreviewFactory factory;
  return factory;
}

}  // namespace

void setSourcePreviewFactory(SourcePreviewFactory factory) { installedFactory() = std::move(factory); }

QWidget* makeSourcePreview(const SourcePreviewRequest& request, QWidget* parent) {
  const SourcePreviewFactory& factory = installedFactory();
  // An installed factory wins; an empty one (the default, or one set empty later) falls through to
  // PreviewCard.
  if (factory) return factory(request, parent);
  return new PreviewCard(PreviewCard::Inputs{request.entry, request.field, request.value, request.status, request.evidence},
                         parent, nullptr, request.localeName);
}

// ---- RecordCellDelegate ----

void RecordCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // With the text cleared, the style draws only the panel (selection, alternate row); the text is
  // drawn below with its own elision and room for the mark.
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

  // The current cell of a focused table, framed so it shows on the row's
  // highlight as well as off it.
  if (option.state & QStyle::State_HasFocus) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    // On a selected row the frame takes the highlighted-text colour, because a highlight-coloured
    // frame would vanish into the row's highlight.
    painter->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // The 1.5 inset keeps the 2-pixel pen inside the cell's rect.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    painter->restore();
  }

  // The view may sit on a sort proxy, but rows_ and recordColumns() are indexed by the source
  // model's row and column.
  const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
  const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
  const auto* records = dynamic_cast<const RecordsModel*>(source.model());
  // Any other model gets only the background and the focus frame.
  if (!records) return;
  const RecordColumn& column = recordColumns()[static_cast<std::size_t>(source.column())];
  const RecordRow& row = records->row(source.row());
  painter->save();
  // What the row is drawn on, for the marks.
  const QColor ground = option.palette.color(
      option.state & QStyle::State_Selected ? QPalette::Highlight
      : background.features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase
                                                               : QPalette::Base);
  if (source.column() == kStatusColumn) {
    ReviewDot::paint(*painter, option.rect, row.reviewCount, ground);
    painter->restore();
    return;
  }
  const QColor text = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                 : QPalette::Text);
  const QRect box = option.rect.adjusted(kInset, 0, -kInset, 0);
  const QFont font = column.field ? RecordCell::font(*column.field) : ui::Fonts::callout();
  const QFontMetrics metrics(font);
  const bool corrected = column.field && row.value(*column.field).status == ExportRecord::Status::corrected;
  // kMarkRoom is held back only when the mark will be drawn.
  const int mark = corrected ? kMarkRoom : 0;
  // A 120-pixel cell gives a 108-pixel box (kInset 6 each side); with the mark, the text elides to
  // fit in 94.
  const QString shown = metrics.elidedText(records->text(source.row(), source.column()), Qt::ElideRight,
                                           std::max(0, box.width() - mark));
  const int width = metrics.horizontalAdvance(shown);
  // Trailing (amount) columns right-align the text here, leaving the mark room to its right, so
  // the mark sits just after the text in both alignments.
  const int left = column.trailing ? box.right() - mark - width : box.left();
  painter->setFont(font);
  painter->setPen(text);
  painter->drawText(QRect(left, box.top(), width + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
  if (corrected) {
    // A 10-pixel square 4 pixels after the text, centred on the box's middle, coloured to stand
    // out at 3:1 from the ground.
    ui::paintMark(*painter, QRectF(left + width + 4, box.center().y() - 5, 10, 10), "person.fill",
                  ui::standingOutOn(ui::Colors::velbroBlue(), ground, 3.0));
  }
  painter->restore();
}

}  // namespace velbro
