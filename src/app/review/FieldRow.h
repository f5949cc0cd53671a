// One field of a document as the fields panel and the inspector list it:
// its status mark, title (with a dot for critical fields), effective value
// and, for fields that are not settled, a hint. Also the status mark itself.
// GUI thread only.
#pragma once

#include "VelbroCore/Results.h"
#include "app/model/LibraryViews.h"

#include <QWidget>

#include <string>

class QLabel;

namespace velbro {

// The mark of an effective status, painted `size` points square: a filled
// circle with a check (green, or the accent colour for a confirmation), with
// an exclamation mark (orange), or a dashed ring (missing).
QPixmap statusMark(ExportRecord::Status status, int size);
QColor statusColour(ExportRecord::Status status);

class FieldRow : public QWidget {
  Q_OBJECT

 public:
  FieldRow(const FieldResult& field, const LibraryViews::Effective& effective, const std::string& localeName,
           QWidget* parent = nullptr);

  QString valueText() const;
  // Empty when the row has no hint.
  QString hintText() const;
  bool critical() const { return critical_; }

 private:
  QLabel* value_;
  QLabel* hint_ = nullptr;
  bool critical_;
};

}  // namespace velbro
