#include "app/shell/SettingsWindow.h"

#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/shell/MainWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velbro {
namespace {

constexpr const char* kTabs[] = {"general", "flows", "privacy"};

QSettings userSettings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Velbro", "Velbro"); }

}  // namespace

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
  setObjectName("Settings");
  setWindowTitle("Settings");
  resize(620, 440);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  auto* general = new QWidget(tabs_);
  auto* form = new QFormLayout(general);
  auto* shortcut = new QComboBox(general);
  shortcut->setObjectName("quickShortcut");
  for (auto choice : kAllQuickExtractShortcuts) shortcut->addItem(QString::fromUtf8(glyphs(choice).data()));
  form->addRow("Quick Extract:", shortcut);
  tabs_->addTab(general, "General");
  tabs_->addTab(new QWidget(tabs_), "Flows");
  tabs_->addTab(new QWidget(tabs_), "Privacy");

  auto syncShortcut = [this, shortcut] {
    for (std::size_t i = 0; i < kAllQuickExtractShortcuts.size(); ++i) {
      if (kAllQuickExtractShortcuts[i] == model_.quickShortcut()) shortcut->setCurrentIndex(static_cast<int>(i));
    }
  };
  syncShortcut();
  connect(shortcut, &QComboBox::activated, this,
          [this](int index) { model_.setQuickShortcut(kAllQuickExtractShortcuts[static_cast<std::size_t>(index)]); });
  connect(tabs_, &QTabWidget::currentChanged, this, [](int index) {
    if (index >= 0 && index < 3) userSettings().setValue(AppSettings::kSettingsTab, kTabs[index]);
  });
  connect(&model_, &AppModel::changed, this, [this, syncShortcut](AppModel::Property property) {
    if (property == AppModel::Property::quickShortcut) syncShortcut();
    if (property == AppModel::Property::appearance) applyAppearance(*this, model_.appearance());
  });
  applyAppearance(*this, model_.appearance());
}

void SettingsWindow::open() {
  const QString tab = userSettings().value(AppSettings::kSettingsTab, "general").toString();
  for (int i = 0; i < 3; ++i) {
    if (tab == kTabs[i]) tabs_->setCurrentIndex(i);
  }
  show();
  raise();
  activateWindow();
}

}  // namespace velbro
