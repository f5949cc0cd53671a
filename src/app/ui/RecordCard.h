// RecordCard: one record in a row of four key fields (vendor, number, date,
// amount) with the document's review status, as the first-run screen shows
// the first document. Values are the effective ones (a correction wins);
// a value under review is orange.
//
// GUI thread only.
#pragma once

#include "Persistence/Records.h"

#include <QWidget>

#include <string_view>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;

namespace velbro {

class RecordCard : public QWidget {
  Q_OBJECT

 public:
  // The four columns in order, with their titles.
  static constexpr FieldKey kColumns[] = {FieldKey::vendorName, FieldKey::documentNumber, FieldKey::issueDate,
                                          FieldKey::totalAmount};

  struct Cell {
    QString text;
    bool needsReview = false;  // drawn orange
  };
  // "—" without a value; the total in the locale's style with the trusted
  // currency; any other field as the workspace shows it.
  static Cell cell(const LibraryEntry& entry, FieldKey key, std::string_view localeName);

  explicit RecordCard(QWidget* parent = nullptr);

  void setEntry(const LibraryEntry& entry, std::string_view localeName);

  // As shown: the four values, then the status text.
  QStringList shownValues() const;
  QString shownStatus() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QColor separator() const;
  void restyle();
  void shareWidths();

  QFrame* divider_ = nullptr;
  std::vector<QLabel*> values_;
  std::vector<QLabel*> titles_;
  QHBoxLayout* titleRow_ = nullptr;
  QHBoxLayout* valueRow_ = nullptr;
  std::vector<bool> review_;  // per value: drawn orange
  QLabel* statusIcon_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace velbro
