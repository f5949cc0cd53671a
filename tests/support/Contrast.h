// Contrast of shown texts, for tests: a walk over a window's widgets, and
// the texts an item delegate paints with their colours. GUI thread only.
#pragma once

#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velbro::test {

// A paint device that keeps each text drawn on it with the pen it was drawn
// with, and the colour of each shape filled on it (a mark; rectangles, the
// row's own ground, are left out).
class PaintedTexts : public QPaintDevice {
 public:
  struct Text {
    QString text;
    QColor colour;
  };
  std::vector<Text> texts;
  std::vector<QColor> fills;

  PaintedTexts() : engine_(*this) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

  // What `view`'s delegate paints for `index`, selected or not, at `size`.
  static std::vector<Text> of(const QAbstractItemView& view, const QModelIndex& index, bool selected, QSize size) {
    PaintedTexts device;
    device.paint(view, index, selected, size);
    return device.texts;
  }
  // The colours of the shapes it fills.
  static std::vector<QColor> fillsOf(const QAbstractItemView& view, const QModelIndex& index, bool selected,
                                     QSize size) {
    PaintedTexts device;
    device.paint(view, index, selected, size);
    return device.fills;
  }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
      case PdmHeight: return 4000;
      case PdmWidthMM:
      case PdmHeightMM: return 1000;
      case PdmNumColors: return 1 << 24;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(PaintedTexts& device) : QPaintEngine(AllFeatures), device_(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyPen) pen_ = state.pen();
      if (state.state() & DirtyBrush) brush_ = state.brush();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawPath(const QPainterPath&) override { filled(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { filled(); }
    void drawEllipse(const QRectF&) override { filled(); }
    void drawTextItem(const QPointF&, const QTextItem& item) override {
      if (!item.text().trimmed().isEmpty()) device_.texts.push_back({item.text(), pen_.color()});
    }
    Type type() const override { return User; }

   private:
    void filled() {
      if (brush_.style() != Qt::NoBrush) device_.fills.push_back(brush_.color());
    }
    PaintedTexts& device_;
    QPen pen_;
    QBrush brush_;
  };
  mutable Engine engine_;

  void paint(const QAbstractItemView& view, const QModelIndex& index, bool selected, QSize size) {
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.palette = view.palette();
    option.rect = QRect(QPoint(0, 0), size);
    option.state = QStyle::State_Enabled | QStyle::State_Active | (selected ? QStyle::State_Selected : QStyle::State_None);
    option.widget = &view;
    option.font = view.font();
    QPainter painter(this);
    view.itemDelegateForIndex(index)->paint(&painter, option, index);
    painter.end();
  }
};

// A highlight drawn over a page, found by what it changed: of the pixels
// that were the bare page in `plain` and differ in `marked`, those that
// stand at 3:1 from the page, and the perimeter of the box holding every
// changed page pixel. An outline at 3:1 around the highlight makes the first
// about as large as the second; a tint alone makes it 0.
struct HighlightEdge {
  int standing = 0;
  int perimeter = 0;
};
inline HighlightEdge highlightEdge(const QImage& plain, const QImage& marked, const QColor& page) {
  HighlightEdge out;
  QRect box;
  for (int y = 0; y < std::min(plain.height(), marked.height()); ++y) {
    for (int x = 0; x < std::min(plain.width(), marked.width()); ++x) {
      if (plain.pixel(x, y) != page.rgb() || marked.pixel(x, y) == plain.pixel(x, y)) continue;
      box |= QRect(x, y, 1, 1);
      if (ui::contrastRatio(marked.pixelColor(x, y), page) >= 3.0) ++out.standing;
    }
  }
  out.perimeter = box.isEmpty() ? 0 : 2 * (box.width() + box.height());
  return out;
}

// Every enabled text a window shows, against the fill it is drawn on, in
// the palette it is drawn with: WCAG's 4.5:1 at least, on a fill of the
// appearance asked for. A widget drawn over a selected row of a list reads
// on the list's selection colour.
class Contrast {
 public:
  enum class Appearance { dark, light };
  explicit Contrast(Appearance appearance = Appearance::dark) : appearance_(appearance) {}

  std::vector<std::string> faults;
  int checked = 0;
  int onSelection = 0;
  int segments = 0;  // current segments of segmented controls checked

  // The texts that `view`'s delegate paints for `index` at the view's
  // width, on the view's ground or, `selected`, on its selection, but for
  // those in the row's text colour at full strength: dimmed texts and those
  // in a colour of their own. Returns how many of the latter (a status
  // colour, not the row's text colour) it checked.
  int paintedRow(const QAbstractItemView& view, const QModelIndex& index, bool selected) {
    const QPalette& p = view.palette();
    const QColor ground = p.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor text = p.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QSize size(view.viewport()->width(), view.sizeHintForIndex(index).height());
    int own = 0;
    for (const PaintedTexts::Text& t : PaintedTexts::of(view, index, selected, size)) {
      if (t.colour.rgba() == text.rgba()) continue;
      if (t.colour.rgb() != text.rgb()) ++own;
      if (selected) ++onSelection;
      check(view, t.text, t.colour, ground, !selected);
    }
    return own;
  }

  void walk(QWidget& root) {
    selectedRows_.clear();
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
      auto* view = qobject_cast<QAbstractItemView*>(w);
      if (!view || !view->model() || !view->selectionModel()) continue;
      for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) {
        if (QWidget* row = view->indexWidget(i)) selectedRows_[row] = view;
      }
    }
    for (QWidget* w : widgets) {
      if (!w->isVisible() || !w->isEnabled() || w->width() <= 1 || w->height() <= 1) continue;
      const QPalette& p = w->palette();
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
        check(*w, label->text(), p.color(w->foregroundRole()), background(w));
      } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty()) {
        check(*w, edit->text(), p.color(QPalette::Text), p.color(QPalette::Base));
      } else if (auto* segment = qobject_cast<QAbstractButton*>(w);
                 segment && segment->isChecked() && qobject_cast<ui::SegmentedControl*>(w->parentWidget())) {
        // The current segment: its text on its fill, and the fill set off
        // at 3:1 from the other segments' face.
        const QColor fill = ui::SegmentedControl::currentFill(p);
        ++segments;
        check(*w, segment->text(), p.color(QPalette::HighlightedText), fill, false);
        const double apart = ui::contrastRatio(fill, p.color(QPalette::Button));
        if (apart < 3.0)
          faults.push_back("current segment \"" + segment->text().toStdString() + "\" " + fill.name().toStdString() +
                           " beside " + p.color(QPalette::Button).name().toStdString() + " = " + std::to_string(apart));
      } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
        auto* push = qobject_cast<QPushButton*>(w);
        auto* tool = qobject_cast<QToolButton*>(w);
        const bool flat = (push && push->isFlat()) || (tool && tool->autoRaise()) || (!push && !tool);
        check(*w, button->text(), p.color(flat ? QPalette::WindowText : QPalette::ButtonText),
              flat ? background(w) : p.color(QPalette::Button));
      } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
          for (auto f = b.begin(); !f.atEnd(); ++f) {
            const QTextCharFormat format = f.fragment().charFormat();
            const QColor fg = format.foreground().style() == Qt::NoBrush ? p.color(QPalette::Text)
                                                                          : format.foreground().color();
            if (!f.fragment().text().trimmed().isEmpty()) check(*w, f.fragment().text(), fg, p.color(QPalette::Base));
          }
        }
      } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
        const QAbstractItemModel& m = *view->model();
        // Qt's own delegate draws a selected item's text in the selection's
        // text colour; other delegates draw their own.
        const bool standard = QString(view->itemDelegate()->metaObject()->className()) == "QStyledItemDelegate";
        for (int r = 0; r < std::min(m.rowCount(), 50); ++r) {
          for (int c = 0; c < m.columnCount(); ++c) {
            const QModelIndex i = m.index(r, c);
            const QString shown = i.data().toString();
            if (shown.isEmpty() || view->indexWidget(i) || !(m.flags(i) & Qt::ItemIsEnabled)) continue;
            if (standard && view->selectionModel() && view->selectionModel()->isSelected(i)) {
              ++onSelection;
              check(*w, shown, p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), false);
              continue;
            }
            const QVariant fg = i.data(Qt::ForegroundRole);
            check(*w, shown, fg.isValid() ? fg.value<QBrush>().color() : p.color(QPalette::Text),
                  p.color(QPalette::Base));
          }
        }
      }
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        for (QAction* a : menu->actions()) {
          if (a->isSeparator() || !a->isEnabled() || a->text().isEmpty()) continue;
          check(*w, a->text(), p.color(QPalette::Text), p.color(QPalette::Base));
          check(*w, a->text(), p.color(QPalette::WindowText), p.color(QPalette::Window));
        }
      }
    }
  }

 private:
  // What the widget is drawn on: the selection of the row it lies in, else
  // the nearest filled ancestor's fill, a translucent one over what lies
  // under it.
  QColor background(const QWidget* w) {
    for (const QWidget* up = w; up; up = up->parentWidget()) {
      if (const auto row = selectedRows_.find(up); row != selectedRows_.end()) {
        ++onSelection;
        selection_ = true;
        return row->second->palette().color(QPalette::Highlight);
      }
    }
    selection_ = false;
    return fill(w);
  }
  static QColor fill(const QWidget* w) {
    if (!w) return Qt::black;
    const bool filled = w->autoFillBackground() || w->isWindow();
    if (!filled) return fill(w->parentWidget());
    const QColor fill = w->palette().color(w->backgroundRole());
    if (fill.alpha() == 255 || w->isWindow()) return fill;
    const QColor under = Contrast::fill(w->parentWidget());
    const double a = fill.alphaF();
    return QColor::fromRgbF(static_cast<float>(fill.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(fill.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(fill.blueF() * a + under.blueF() * (1 - a)));
  }

  void check(const QWidget& w, const QString& text, const QColor& fg, const QColor& bg) {
    check(w, text, fg, bg, !std::exchange(selection_, false));
  }
  // `ofAppearance`: the fill is the appearance's own, not a selection.
  void check(const QWidget& w, const QString& text, const QColor& fg, const QColor& bg, bool ofAppearance) {
    ++checked;
    const double ratio = ui::contrastRatio(fg, bg);
    const bool appearanceShown =
        !ofAppearance || (appearance_ == Appearance::dark ? qGray(bg.rgb()) < 90 : qGray(bg.rgb()) > 170);
    if (ratio >= 4.5 && appearanceShown) return;
    faults.push_back(w.metaObject()->className() + std::string(" ") + w.objectName().toStdString() + " \"" +
                     text.left(40).toStdString() + "\" " + fg.name(QColor::HexArgb).toStdString() + " on " +
                     bg.name().toStdString() + " = " + std::to_string(ratio));
  }

  Appearance appearance_;
  std::map<const QWidget*, const QAbstractItemView*> selectedRows_;
  bool selection_ = false;
};

}  // namespace velbro::test
