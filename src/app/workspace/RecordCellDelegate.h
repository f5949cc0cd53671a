// The value cells of the records table: the effective value formatted for
// reading (or the column's fallback), a person mark on a value the user
// corrected, and the source evidence shown in a popover once the pointer has
// rested on the cell for 0.45 s. A plain click opens the record for review
// with the cell's field selected; Shift or Ctrl leaves the click to the
// table's selection.
//
// Cells are painted by RecordCellDelegate, so a large table makes no
// widgets; CellHover (its own header) holds the one hover state of the table. The popover's
// card is the source preview card (PreviewCard) unless a factory is
// installed. What a cell shows is RecordCell's (in the UI kit). GUI thread only.
#pragma once

#include "app/ui/RecordCell.h"

#include "ExportEngine/ExportRecord.h"
#include "Persistence/Records.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>

namespace velbro {

// What the popover's card is made from.
struct SourcePreviewRequest {
  const FullLibraryEntry& entry;
  FieldKey field;
  std::optional<std::string> value;
  ExportRecord::Status status;
  std::optional<Evidence> evidence;
  std::string localeName;
};
// Makes the card, owned by `parent`.
using SourcePreviewFactory = std::function<QWidget*(const SourcePreviewRequest&, QWidget* parent)>;
// Replaces the card for every later popover; an empty factory restores the PreviewCard.
void setSourcePreviewFactory(SourcePreviewFactory factory);
QWidget* makeSourcePreview(const SourcePreviewRequest& request, QWidget* parent);

// Paints the status dot, the value cells and the file cell of RecordsModel.
class RecordCellDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kInset = 6;     // text from either edge of the cell
  static constexpr int kMarkRoom = 14;  // the corrected mark and its gap

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velbro
