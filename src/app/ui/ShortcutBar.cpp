/*
 * Lays out a fixed-height row of labels: the optional leading text, then each item's title and key
 * cap. rebuild() deletes and recreates every widget in the row and records each hint's widgets in
 * hints_. fit() then shows or hides each hint as a whole by the room left, and runs again on every
 * resize. setItems() rebuilds only on a change.
 */
#include "app/ui/ShortcutBar.h"

#include "app/ui/Accessibility.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace velbro {
namespace {

// A key text on its rounded fill.
class KeyCap : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // The rounded fill goes down first so the label's text is drawn over it.
  void paintEvent(QPaintEvent* event) override {
    ui::paintRoundedFill(*this, 4, ui::Colors::tertiaryFill());
    QLabel::paintEvent(event);
  }
};

}  // namespace

ShortcutBar::ShortcutBar(ShortcutItems items, std::optional<QString> leading, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), leading_(std::move(leading)), row_(new QHBoxLayout(this)) {
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::AlternateBase);
  setFont(ui::Fonts::caption());
  ui::useSecondaryText(*this);
  row_->setContentsMargins(16, 0, 16, 0);
  row_->setSpacing(10);
  // Runs after the margins and spacing are set, because fit() reads them.
  rebuild();
}

void ShortcutBar::setItems(ShortcutItems items, std::optional<QString> leading) {
  if (items == items_ && leading == leading_) return;
  items_ = std::move(items);
  leading_ = std::move(leading);
  rebuild();
}

void ShortcutBar::rebuild() {
  // The deleted widgets would leave hints_ and leadingLabel_ pointing at freed labels, which is
  // why both are reset next.
  while (QLayoutItem* item = row_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  hints_.clear();
  leadingLabel_ = nullptr;
  if (leading_) {
    auto* text = new QLabel(*leading_);
    text->setObjectName(QStringLiteral("leading"));
    // A role, not a fixed colour: the text follows a window's dark palette.
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setWordWrap(false);
    // The bar's status text, not a loose label a reader says with the
    // dialog around it.
    text->setAccessibleName(*leading_);
    ui::setWindowRole(*text, QAccessible::StatusBar);
    row_->addWidget(text);
    leadingLabel_ = text;
  }
  // The spacing and stretch push the hints to the trailing end; fit() reserves the same 8 pixels.
  row_->addSpacing(8);
  row_->addStretch(1);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Only hints after the first get a divider, so the first hint has two widgets and the others
    // three.
    std::vector<QWidget*>& hint = hints_.emplace_back();
    if (i > 0) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::VLine);
      divider->setFixedHeight(14);
      row_->addWidget(divider);
      hint.push_back(divider);
    }
    auto* title = new QLabel(QString::fromStdString(items_[i].first));
    title->setObjectName(QStringLiteral("title"));
    row_->addWidget(title);
    auto* key = new KeyCap(QString::fromStdString(ui::linuxKeys(items_[i].second)));
    key->setObjectName(QStringLiteral("key"));
    key->setFont(ui::Fonts::monospacedCaption());
    key->setContentsMargins(6, 2, 6, 2);
    row_->addWidget(key);
    title->setBuddy(key);  // the title names its key
    hint.push_back(title);
    hint.push_back(key);
  }
  fit();
}

void ShortcutBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
}

void ShortcutBar::fit() {
  const QMargins margins = row_->contentsMargins();
  // For example, width 400 gives 400 - 16 - 16 - 8 = 360; a leading label 100 wide with spacing 10
  // leaves 250.
  int room = width() - margins.left() - margins.right() - 8;
  if (leadingLabel_) room -= leadingLabel_->sizeHint().width() + row_->spacing();
  bool fits = true;
  for (const auto& hint : hints_) {
    int need = 0;
    // Each widget's width is counted with one spacing.
    for (QWidget* w : hint) need += w->sizeHint().width() + row_->spacing();
    // Once a hint does not fit, fits stays false, so every later hint is hidden too, even a
    // smaller one. With room 250 and hints needing 120, 150 and 60, the first shows (130 left) and
    // the other two hide.
    fits = fits && need <= room;
    if (fits) room -= need;
    for (QWidget* w : hint) w->setVisible(fits);
  }
}

QStringList ShortcutBar::shownTexts() const {
  QStringList out;
  for (int i = 0; i < row_->count(); ++i) {
    // Hidden labels are listed too, and the key caps count because KeyCap is a QLabel. Dividers,
    // spacers and the stretch yield no QLabel and are skipped.
    if (auto* label = qobject_cast<QLabel*>(row_->itemAt(i)->widget())) out << label->text();
  }
  return out;
}

}  // namespace velbro
