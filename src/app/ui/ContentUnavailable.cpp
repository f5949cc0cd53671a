/*
 * Builds the empty-state screen as one vertical layout: a stretch, the icon, the title and
 * description labels, and a closing stretch, which keep the content centred. The action button and
 * the progress bar are created on their first set call and inserted, each in its own centred row,
 * just before the closing stretch; later calls reuse them.
 */
#include "app/ui/ContentUnavailable.h"

#include "app/ui/Icons.h"
#include "app/ui/Style.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velbro::ui {

ContentUnavailable::ContentUnavailable(const QString& title, std::string_view symbol,
                                       const QString& description, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), description_(new QLabel(description)) {
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  auto* image = new QLabel;
  image->setPixmap(icon(symbol).pixmap(48, 48));
  image->setAlignment(Qt::AlignCenter);
  layout->addWidget(image);
  title_->setFont(Fonts::title());
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  useSecondaryText(*description_);
  layout->addWidget(description_);
  layout->addStretch(1);
}

void ContentUnavailable::setAction(const QString& title, std::function<void()> action) {
  if (!button_) {
    button_ = new QPushButton;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button_);
    row->addStretch(1);
    // count() - 1 is the index of the closing stretch, so the row lands above it; a progress bar
    // added afterwards goes under this row.
    static_cast<QVBoxLayout*>(layout())->insertLayout(layout()->count() - 1, row);
  }
  button_->setText(title);
  // disconnect() drops every connection from the button, so after repeated calls only the newest
  // action runs on a click.
  button_->disconnect();
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

void ContentUnavailable::setProgress(int step, int steps) {
  if (!progress_) {
    progress_ = new QProgressBar;
    progress_->setFixedWidth(240);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(title_->text());
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(progress_);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->insertLayout(layout()->count() - 1, row);
  }
  // The range is set before the value: QProgressBar ignores a value outside its current range, so
  // setProgress(5, 10) after a range of 0 to 2 would otherwise keep the old value.
  progress_->setRange(0, steps);
  progress_->setValue(step);
}

void ContentUnavailable::setDescription(const QString& description) { description_->setText(description); }
QString ContentUnavailable::title() const { return title_->text(); }
QString ContentUnavailable::description() const { return description_->text(); }

}  // namespace velbro::ui
