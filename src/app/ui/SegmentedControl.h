// A row of exclusive, joined buttons: one segment is always current. Setting
// the segments or the current index from code emits nothing; a click emits
// chosen(). GUI thread only.
#pragma once

#include <QWidget>

#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace velbro::ui {

class SegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedControl(QWidget* parent = nullptr);

  // Keeps the buttons when only the texts change, so focus is not lost.
  void setSegments(const QStringList& texts);
  QStringList segments() const;
  void setCurrent(int index);
  int current() const;
  // Clicks segment `index` as the user would.
  void click(int index);
  // The fill of the current segment in `palette`; its text is the
  // selection's text colour.
  static QColor currentFill(const QPalette& palette);
  // The edge of the other segments in `palette`, at 3:1 from `ground`, what
  // the control is drawn on.
  static QColor edge(const QPalette& palette, const QColor& ground);

 Q_SIGNALS:
  void chosen(int index);

 private:
  QHBoxLayout* layout_;
  QButtonGroup* group_;
  std::vector<QToolButton*> buttons_;
};

}  // namespace velbro::ui
