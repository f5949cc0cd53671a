#include "app/ui/ScrollPage.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace velbro::ui {

ScrollPage::ScrollPage(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The control that takes the keys comes into view, however it got them:
  // the scroll area does so by itself only for Tab pressed inside it, not
  // for Tab from the tabs above or focus given by the program.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now);
  });
}

void ScrollPage::setContent(QWidget* content) {
  setWidget(content);
  content->installEventFilter(this);
  fit();
}

bool ScrollPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
  return QScrollArea::eventFilter(watched, event);
}

void ScrollPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit();
}

// The height the layout needs at the viewport's width, wrapped texts
// included; the plain minimum size would let wrapped rows overlap.
void ScrollPage::fit() {
  QWidget* content = widget();
  if (!content || !content->layout()) return;
  const int width = viewport()->width();
  QLayout* layout = content->layout();
  int height = layout->totalMinimumSize().height();
  if (layout->hasHeightForWidth()) height = std::max(height, layout->totalHeightForWidth(width));
  if (content->minimumHeight() != height) content->setMinimumHeight(height);
}

}  // namespace velbro::ui
