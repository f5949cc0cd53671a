// A vertically scrolling page of sections (a form): the content takes the
// page's width and at least the height its wrapped texts need at that
// width, so rows never overlap when texts wrap. GUI thread only.
#pragma once

#include <QScrollArea>

namespace velbro::ui {

class ScrollPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit ScrollPage(QWidget* parent = nullptr);
  // Takes ownership of `content`.
  void setContent(QWidget* content);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();
};

}  // namespace velbro::ui
