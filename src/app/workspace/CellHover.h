// The hover state of one records table: which value cell the pointer is
// over and whether that cell's popover shows. The popover opens once the
// pointer has rested on one cell for the delay (0.45 s by default) on the
// monotonic clock. GUI thread only.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

#include <chrono>

namespace velbro {

namespace RecordCell {
// The pointer's rest before the popover opens.
inline constexpr std::chrono::milliseconds kPreviewDelay{450};
}  // namespace RecordCell

// The hover state of one table: which cell the pointer is over and whether
// its popover is showing. Moving to another cell restarts the wait; leaving
// every cell, or a dismissal, closes the popover at once, and a dismissed
// popover comes back only after the pointer has left its cell.
class CellHover : public QObject {
  Q_OBJECT

 public:
  explicit CellHover(std::chrono::milliseconds delay = RecordCell::kPreviewDelay, QObject* parent = nullptr);

  // An invalid index: the pointer is over no record cell.
  void hover(const QModelIndex& cell);
  void dismiss();
  const QPersistentModelIndex& cell() const { return cell_; }
  bool previewing() const { return previewing_; }

 Q_SIGNALS:
  void previewingChanged(bool previewing);

 private:
  void setPreviewing(bool value);

  QTimer wait_;
  QPersistentModelIndex cell_;
  bool previewing_ = false;
};

}  // namespace velbro
