/*
 * Outlines highlighted text: a character range becomes one rectangle per laid-out line, stroked in
 * an opaque colour that stands apart from the page.
 */
#include "app/ui/HighlightOutline.h"

#include "app/ui/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velbro::ui {

QColor highlightOutline(const QColor& tint, const QColor& page) {
  // rgb() drops the tint's alpha, so the outline starts from the opaque tint.
  return standingOutOn(QColor(tint.rgb()), page, 3.0);
}

std::vector<QRectF> textRangeRects(const QTextDocument& document, int from, int to) {
  std::vector<QRectF> rects;
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
    const QTextLayout* lines = block.layout();
    if (!lines) continue;
    const QPointF origin = layout->blockBoundingRect(block).topLeft();
    for (int i = 0; i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      // Positions are made block-relative and clamped to the line. A block at 10, the range [12,
      // 30) and a line [0, 8) give [2, 8); lines outside the range come out empty and are skipped.
      const int start = std::max(from - block.position(), line.textStart());
      const int end = std::min(to - block.position(), line.textStart() + line.textLength());
      if (start >= end) continue;
      // min and abs keep the width positive when end lies left of start, as in right-to-left text.
      const qreal x1 = line.cursorToX(start), x2 = line.cursorToX(end);
      rects.emplace_back(origin + QPointF(std::min(x1, x2), line.y()), QSizeF(std::abs(x2 - x1), line.height()));
    }
  }
  return rects;
}

void outlineRects(QPainter& painter, const std::vector<QRectF>& rects, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, 1));
  for (const QRectF& r : rects) painter.drawRect(r.adjusted(-1, -1, 0, 0));
  painter.restore();
}

}  // namespace velbro::ui
