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
// installed. GUI thread only.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "Persistence/Records.h"

#include <QStyledItemDelegate>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QFont;

namespace velbro {

namespace RecordCell {

// Amounts, dates and IBANs as Display::value shows them; `fallback`
// without a value.
QString displayText(const std::optional<std::string>& value, FieldKey field, const std::string& fallback,
                    const std::string& localeName);
// "Verified", "Needs Review", "Confirmed" or "Missing".
QString statusWord(ExportRecord::Status status);
// The callout font for the vendor (the only text field), monospaced otherwise.
QFont font(FieldKey field);
// "Copy Vendor" and "Inspect Vendor in Source".
QString copyTitle(FieldKey field, const std::string& localeName);
QString inspectTitle(FieldKey field, const std::string& localeName);

}  // namespace RecordCell

// What the popover's card is made from.
struct SourcePreviewRequest {
  const LibraryEntry& entry;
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
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velbro
