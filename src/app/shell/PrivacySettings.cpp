#include "app/shell/PrivacySettings.h"

#include "Persistence/VelbroStore.h"
#include "app/model/AppModel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velbro {

QString PrivacySettings::countText(std::size_t count) { return QString::number(static_cast<qulonglong>(count)); }

PrivacySettings::PrivacySettings(AppModel& model, std::shared_ptr<ui::Desktop> desktop, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(std::move(desktop)) {
  setObjectName(QStringLiteral("PrivacySettings"));
  auto* column = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral("Local by default"));
  auto* form = new QFormLayout(box);
  auto* paragraph = new QLabel(QStringLiteral(
      "Documents are read on this computer. Nothing is uploaded. Velbro keeps paths, extracted values and your "
      "confirmations in a local database; the documents stay where they are."));
  paragraph->setWordWrap(true);
  form->addRow(paragraph);
  show_ = new QPushButton(QStringLiteral("Show in Files"));
  connect(show_, &QPushButton::clicked, this, &PrivacySettings::showDatabase);
  auto* button = new QWidget;
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(show_);
  row->addStretch(1);
  form->addRow(QStringLiteral("Library database"), button);
  count_ = new QLabel;
  form->addRow(QStringLiteral("Documents in library"), count_);
  column->addWidget(box);
  column->addStretch(1);

  // At start the count read ahead of the whole library; none before it is.
  auto follow = [this] {
    const auto& counts = model_.counts();
    count_->setText(counts ? countText(static_cast<std::size_t>(counts->count())) : QString());
  };
  connect(&model_, &AppModel::changed, this, [follow](AppModel::Property p) {
    if (p == AppModel::Property::entries || p == AppModel::Property::firstCounts) follow();
  });
  follow();
}

void PrivacySettings::showDatabase() {
  std::filesystem::path location;
  try {
    location = VelbroStore::defaultURL();
  } catch (const std::exception&) {
    return;  // no location: nothing to show, and nothing to say
  }
  // The desktop interface hands the file manager a file URL; no command
  // line is ever built from the path.
  if (desktop_) desktop_->reveal(location);
}

}  // namespace velbro
