// DropCard: the first-run screen's large button to add a document: a dashed,
// rounded card with an arrow, "Add a Document" and a hint. While a drag of
// files is over the screen it turns the accent colour ("targeted").
//
// GUI thread only.
#pragma once

#include <QAbstractButton>

class QLabel;

namespace velbro {

class DropCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DropCard(QWidget* parent = nullptr);

  void setTargeted(bool targeted);
  bool targeted() const { return targeted_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void restyle();

  bool targeted_ = false;
  QLabel* arrow_ = nullptr;
};

}  // namespace velbro
