#include "app/ui/Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <utility>

namespace velbro::ui {
namespace {

QFont sized(QFont font, double points, bool bold = false) {
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Sizes meant to read at most as large as body text never outgrow the
// desktop's own font, however small it is set.
QFont atMostBody(QFont font, double points) {
  return sized(std::move(font), std::min(points, QApplication::font().pointSizeF()));
}

}  // namespace

namespace Fonts {
QFont body() { return QApplication::font(); }
QFont callout() { return atMostBody(QApplication::font(), 12); }
QFont caption() { return atMostBody(QApplication::font(), 10); }
QFont monospacedCaption() { return atMostBody(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10); }
QFont headline() { return sized(QApplication::font(), 13, true); }
QFont title() { return sized(QApplication::font(), 17, true); }
QFont value() {
  return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), QApplication::font().pointSizeF());
}
QFont valueSmall() { return atMostBody(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12); }
QFont caption2() { return atMostBody(QApplication::font(), 9); }
}  // namespace Fonts

QColor secondaryText(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(0.6f);
  return c;
}

namespace {

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor blended(const QColor& top, const QColor& under, double topShare) {
  const double a = std::clamp(topShare, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
}

// A colour copied once would stay that of the appearance at construction;
// this follows the inherited palette instead.
class PaletteFollower : public QObject {
 public:
  PaletteFollower(QWidget& widget, std::function<void(const QPalette&)> apply)
      : QObject(&widget), widget_(widget), apply_(std::move(apply)) {
    widget.installEventFilter(this);
    run();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Shown, the widget stands where it is drawn: an ancestor placed after
    // the widget changed what lies under it without telling it.
    const auto type = event->type();
    if (watched == &widget_ && (type == QEvent::PaletteChange || type == QEvent::ParentChange || type == QEvent::Show))
      run();
    return false;
  }

 private:
  void run() {
    const QWidget* parent = widget_.parentWidget();
    apply_(parent ? parent->palette() : QApplication::palette());
  }

  QWidget& widget_;
  const std::function<void(const QPalette&)> apply_;
};

// Gives the widget's `roles` the colour made from the inherited palette.
void followWithColour(QWidget& widget, std::vector<QPalette::ColorRole> roles,
                      std::function<QColor(const QPalette&)> colour) {
  followInheritedPalette(widget, [&widget, roles = std::move(roles), colour = std::move(colour)](const QPalette& from) {
    const QColor wanted = colour(from);
    QPalette p = widget.palette();
    bool same = true;
    for (auto role : roles) {
      same = same && p.color(role) == wanted;
      p.setColor(role, wanted);
    }
    // Setting the roles sends another PaletteChange, which then finds them set.
    if (!same) widget.setPalette(p);
  });
}

// A window over another takes that window's palette and follows it. One
// made before the palette was set took the application's then: it takes its
// parent's now, with no role of its own (a default palette would carry the
// application's as set and stop the following).
void followParent(QWidget& window) {
  if (window.testAttribute(Qt::WA_WindowPropagation)) return;
  window.setAttribute(Qt::WA_WindowPropagation);
  if (window.testAttribute(Qt::WA_SetPalette)) return;
  QPalette inherited;
  inherited.setResolveMask(0);
  window.setPalette(inherited);
}

// Windows opened over a window with a palette of its own: parented ones
// (dialogs, menus, combo box lists) inherit it and follow its changes; a
// menu without a parent takes the active window's palette when it opens.
class WindowPalettePropagation : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      // A picker's list takes the palette of a menu made without a parent
      // (the application's): as it opens, it takes its picker's.
      // Its items are drawn as menu entries whose colours not set on the list
      // come from the application's menu palette: every role is set.
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && widget->windowType() == Qt::Popup && widget->parentWidget()) {
        QPalette own = widget->parentWidget()->palette();
        own.setResolveMask(~QPalette::ResolveMask(0));
        if (widget->palette() != own || widget->palette().resolveMask() != own.resolveMask()) widget->setPalette(own);
        for (auto* view : widget->findChildren<QAbstractItemView*>()) {
          if (view->palette() != own || view->palette().resolveMask() != own.resolveMask()) view->setPalette(own);
        }
      }
      return false;
    }
    if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    if (widget->parentWidget()) {
      followParent(*widget);
    } else if (widget->windowType() == Qt::Popup) {
      if (const QWidget* active = QApplication::activeWindow()) widget->setPalette(active->palette());
    }
    return false;
  }
};

}  // namespace

void followInheritedPalette(QWidget& widget, std::function<void(const QPalette&)> apply) {
  new PaletteFollower(widget, std::move(apply));
}

void useSecondaryText(QWidget& widget, QPalette::ColorRole role) {
  followWithColour(widget, {role}, [](const QPalette& p) { return secondaryText(p); });
}

double contrastRatio(const QColor& foreground, const QColor& background) {
  const QColor shown = blended(foreground, background, foreground.alphaF());
  const double a = luminance(shown) + 0.05;
  const double b = luminance(background) + 0.05;
  return std::max(a, b) / std::min(a, b);
}

QColor readableOn(const QColor& colour, const QColor& background) { return standingOutOn(colour, background, 4.5); }

QColor standingOutOn(const QColor& colour, const QColor& background, double ratio) {
  const QColor ground(background.rgb());
  const QColor towards = contrastRatio(Qt::black, ground) >= contrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                                              : QColor(Qt::white);
  QColor out = colour;
  // Twenty steps of 5 % keep the hue as far as the contrast allows.
  for (int step = 1; step <= 20 && contrastRatio(out, ground) < ratio; ++step) {
    out = blended(towards, colour, step / 20.0);
    out.setAlphaF(colour.alphaF());
  }
  return out;
}

QColor readableOn(const QColor& colour, const QPalette& palette) {
  return readableOn(colour, palette.color(QPalette::Window));
}

QColor shownBackground(const QWidget& widget) {
  const bool filled = widget.autoFillBackground() || widget.isWindow();
  const QWidget* parent = widget.parentWidget();
  if (!filled) return parent ? shownBackground(*parent) : widget.palette().color(QPalette::Window);
  const QColor fill = widget.palette().color(widget.backgroundRole());
  if (fill.alpha() == 255) return fill;
  // A translucent fill shows what lies under it; not yet placed, that is the
  // application's window.
  const QColor under = parent ? shownBackground(*parent) : QApplication::palette().color(QPalette::Window);
  return blended(fill, under, fill.alphaF());
}

QColor shownOver(const QColor& top, const QColor& under) { return blended(top, under, top.alphaF()); }

void useTextColour(QWidget& widget, const QColor& colour) {
  followWithColour(widget, {QPalette::WindowText, QPalette::Text},
                   [&widget, colour](const QPalette&) { return readableOn(colour, shownBackground(widget)); });
}

void useButtonTextColour(QWidget& button, const QColor& colour) {
  followWithColour(button, {QPalette::ButtonText},
                   [colour](const QPalette& from) { return readableOn(colour, from.color(QPalette::Button)); });
}

QColor dimmedOn(const QColor& text, const QColor& ground, double alpha) {
  QColor out = text;
  const QColor under(ground.rgb());
  for (double a = alpha; a <= 1.0001; a += 0.05) {
    out.setAlphaF(static_cast<float>(std::min(a, 1.0)));
    if (contrastRatio(out, under) >= 4.5) break;
  }
  return out;
}

void useRowTextColour(QWidget& text, const QPalette& from, bool selected, bool secondary) {
  QPalette p = text.palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    QColor colour = from.color(group, QPalette::WindowText);
    if (selected) {
      colour = readableOn(from.color(group, QPalette::HighlightedText), from.color(group, QPalette::Highlight));
    } else if (secondary) {
      colour.setAlphaF(0.6f);
    }
    p.setColor(group, QPalette::WindowText, colour);
    p.setColor(group, QPalette::Text, colour);
  }
  if (p != text.palette()) text.setPalette(p);
}

QPalette readablePalette(QPalette palette) {
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    const QColor text = palette.color(group, QPalette::Text);
    QColor placeholder = palette.color(group, QPalette::PlaceholderText);
    for (const auto ground : {QPalette::Window, QPalette::Base}) {
      const QColor under = palette.color(group, ground);
      if (contrastRatio(placeholder, under) < 4.5) {
        const QColor raised = dimmedOn(text, under, std::max(placeholder.alphaF(), 0.5f));
        if (raised.alphaF() > placeholder.alphaF()) placeholder = raised;
      }
    }
    palette.setColor(group, QPalette::PlaceholderText, placeholder);

    const QColor selected = palette.color(group, QPalette::HighlightedText);
    const QColor away = contrastRatio(Qt::black, selected) >= contrastRatio(Qt::white, selected) ? QColor(Qt::black)
                                                                                                  : QColor(Qt::white);
    const QColor highlight = palette.color(group, QPalette::Highlight);
    QColor ground = highlight;
    for (int step = 1; step <= 20 && contrastRatio(selected, ground) < 4.5; ++step) ground = blended(away, highlight, step / 20.0);
    palette.setColor(group, QPalette::Highlight, ground);
  }
  return palette;
}

QPalette lightPalette() { return readablePalette(QApplication::style()->standardPalette()); }

QPalette darkPalette() {
  QPalette palette(QColor(0x2b, 0x2b, 0x2e), QColor(0x1e, 0x1e, 0x20));
  // Disabled texts stay dimmed.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, Qt::white);
    palette.setColor(QPalette::Inactive, role, Qt::white);
    palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 110));
  }
  // Fields and lists a shade off the window, not the black the two-colour
  // palette derives.
  palette.setColor(QPalette::Base, QColor(0x25, 0x25, 0x28));
  palette.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2e));
  palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128));
  palette.setColor(QPalette::Link, QColor(0x6c, 0xa4, 0xff));
  palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  // A blue deep enough for white, dimmed white and status colours to read
  // on selected rows.
  palette.setColor(QPalette::Highlight, QColor(0x1a, 0x4a, 0xa8));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return readablePalette(palette);
}

void setWindowPalette(QWidget& window, const QPalette& palette) {
  static WindowPalettePropagation* propagation = [] {
    auto* filter = new WindowPalettePropagation;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    return filter;
  }();
  (void)propagation;
  // Windows over this one made and polished already (a card, a popover).
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (child->isWindow() && child->windowType() != Qt::Popup) followParent(*child);
  }
  window.setPalette(palette);
}

namespace {

class ControlsStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The style's own focus look is a darker shade of the selection: lost on
    // a dark window.
    const auto keyboardFocus = State_HasFocus | State_KeyboardFocusChange;
    if ((element == PE_PanelButtonCommand || element == PE_PanelLineEdit) &&
        (option->state & keyboardFocus) == keyboardFocus) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setBrush(Qt::NoBrush);
      painter->setPen(QPen(focusColour(option->palette), 2));
      painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
      painter->restore();
      return;
    }
    const bool box = element == PE_IndicatorCheckBox, round = element == PE_IndicatorRadioButton;
    if (!(box || round) || !(option->state & State_Enabled)) return;
    const QColor window = option->palette.color(QPalette::Window);
    QColor edge = option->palette.color(QPalette::WindowText);
    for (double a = 0.4; a <= 1.0001 && contrastRatio(edge, window) < 3.0; a += 0.05) edge.setAlphaF(static_cast<float>(a));
    if (edge.alphaF() < 0.4f) edge.setAlphaF(0.4f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(edge, 1));
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round) painter->drawEllipse(r);
    else painter->drawRoundedRect(r, 2, 2);
    painter->restore();
  }
};

}  // namespace

QColor focusColour(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window), highlight = palette.color(QPalette::Highlight);
  const QColor away = contrastRatio(Qt::white, window) >= contrastRatio(Qt::black, window) ? QColor(Qt::white)
                                                                                          : QColor(Qt::black);
  QColor out = QColor(highlight.rgb());
  for (int step = 1; step <= 20 && contrastRatio(out, window) < 3.0; ++step) out = blended(away, highlight, step / 20.0);
  return out;
}

void installStyle() {
  if (!dynamic_cast<ControlsStyle*>(QApplication::style())) QApplication::setStyle(new ControlsStyle);
}

bool reduceMotion() { return !QApplication::isEffectEnabled(Qt::UI_General); }

void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill, const QPen& pen) {
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(fill);
  const qreal inset = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2;
  painter.drawRoundedRect(QRectF(widget.rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill) {
  paintRoundedFill(widget, radius, fill, QPen(Qt::NoPen));
}

}  // namespace velbro::ui
