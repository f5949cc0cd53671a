#include "app/workspace/CellHover.h"

namespace velbro {

CellHover::CellHover(std::chrono::milliseconds delay, QObject* parent) : QObject(parent) {
  wait_.setSingleShot(true);
  wait_.setTimerType(Qt::PreciseTimer);
  wait_.setInterval(delay);
  connect(&wait_, &QTimer::timeout, this, [this] { setPreviewing(true); });
}

void CellHover::hover(const QModelIndex& cell) {
  if (QPersistentModelIndex(cell) == cell_) return;
  // A new cell cancels the wait of the last one and closes its popover.
  wait_.stop();
  cell_ = cell;
  setPreviewing(false);
  if (cell_.isValid()) wait_.start();
}

void CellHover::dismiss() {
  wait_.stop();
  setPreviewing(false);
}

void CellHover::setPreviewing(bool value) {
  if (value == previewing_) return;
  previewing_ = value;
  Q_EMIT previewingChanged(value);
}

}  // namespace velbro
