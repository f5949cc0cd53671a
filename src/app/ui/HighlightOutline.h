// The outline around a highlighted value. A translucent tint over a page
// sets the value apart only faintly (indigo at 30 % over white is 1.6:1),
// so a highlight is also outlined, at 3:1 from the page, in the tint's
// own hue. GUI thread only.
#pragma once

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;
class QTextDocument;

namespace velbro::ui {

// The outline of a highlight in `tint` drawn on `page`: the tint, opaque,
// darkened or lightened until it stands at 3:1 from the page.
QColor highlightOutline(const QColor& tint, const QColor& page);

// Where the characters [from, to) of `document` lie, in document
// coordinates: one rectangle for each line they cover, a line high.
std::vector<QRectF> textRangeRects(const QTextDocument& document, int from, int to);

// Outlines each rectangle, 1 pixel wide, just outside it.
void outlineRects(QPainter& painter, const std::vector<QRectF>& rects, const QColor& colour);

}  // namespace velbro::ui
