#include "app/shell/SettingsWindow.h"

#include "app/AppModel.h"
#include "app/shell/GeneralSettings.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PrivacySettings.h"
#include "app/ui/Icons.h"
#include "app/ui/SecondaryLabel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velbro {
namespace {

struct Tab {
  const char* tag;
  const char* label;
  const char* symbol;
};
// Do not change the tags: they are stored under "settingsTab".
constexpr Tab kTabs[] = {
    {"general", "General", "gearshape"},
    {"flows", "Flows", "folder.badge.gearshape"},
    {"privacy", "Privacy", "lock"},
};

// Holds the Flows tab until the flow settings are wired in: the
// introduction while there are no flows, one line per flow, and the folder
// button.
class FlowSettingsStandIn : public QWidget {
 public:
  FlowSettingsStandIn(AppModel& model, const ui::Platform& platform) : model_(model), dialogs_(platform.dialogs) {
    setObjectName(QStringLiteral("FlowSettings"));
    auto* column = new QVBoxLayout(this);
    intro_ = new ui::SecondaryLabel(QStringLiteral(
        "A flow watches a folder. Every PDF, EML or e-invoice that lands there is extracted automatically; "
        "uncertain fields go to Needs Review."));
    intro_->setObjectName(QStringLiteral("flowsIntroduction"));
    intro_->setWordWrap(true);
    column->addWidget(intro_);
    list_ = new QLabel;
    list_->setObjectName(QStringLiteral("FlowEditor"));
    list_->setWordWrap(true);
    column->addWidget(list_);
    auto* watch = new QPushButton(QStringLiteral("Watch a Folder…"));
    auto* row = new QHBoxLayout;
    row->addWidget(watch);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    connect(watch, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
      if (p == AppModel::Property::flows) follow();
    });
    follow();
  }

 private:
  void follow() {
    intro_->setVisible(model_.flows().empty());
    QStringList lines;
    for (const Flow& f : model_.flows()) lines << QString::fromStdString(f.folderPath);
    list_->setText(lines.join('\n'));
    list_->setVisible(!lines.isEmpty());
  }
  void chooseFolder() {
    if (!dialogs_ || choosing_) return;
    choosing_ = true;
    QPointer<FlowSettingsStandIn> self(this);
    dialogs_->open({QStringLiteral("Watch a Folder"), {}, false, true},
                   [self](std::optional<std::vector<std::filesystem::path>> folders) {
                     if (!self) return;
                     self->choosing_ = false;
                     if (folders && !folders->empty()) self->model_.addFlow(folders->front());
                   });
  }

  AppModel& model_;
  std::shared_ptr<ui::FileDialogs> dialogs_;
  QLabel* intro_ = nullptr;
  QLabel* list_ = nullptr;
  bool choosing_ = false;
};

// A tab's content, scrolled when it is taller than the fixed window.
QWidget* scrolled(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return area;
}

}  // namespace

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : SettingsWindow(model, Options{}, parent) {}

SettingsWindow::SettingsWindow(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(model),
      platform_(std::move(options.platform)),
      settings_(options.settingsFile.isEmpty() ? AppSettings() : AppSettings(options.settingsFile)) {
  setObjectName(QStringLiteral("Settings"));
  setWindowTitle(QStringLiteral("Settings"));
  setFixedSize(580, 460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  general_ = new GeneralSettings(model_, platform_.loginItem);
  flows_ = options.flowSettings ? options.flowSettings(model_, platform_) : new FlowSettingsStandIn(model_, platform_);
  privacy_ = new PrivacySettings(model_, platform_.desktop);
  QWidget* contents[] = {general_, flows_, privacy_};
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    tabs_->addTab(scrolled(contents[i]), ui::icon(kTabs[i].symbol), QString::fromLatin1(kTabs[i].label));
  }

  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (showingStored_ || index < 0 || index >= static_cast<int>(std::size(kTabs))) return;
    settings_.setSettingsTab(kTabs[index].tag);
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    if (property == AppModel::Property::appearance) applyAppearance(*this, model_.appearance());
  });
  applyAppearance(*this, model_.appearance());
  showStoredTab();
}

QString SettingsWindow::currentTab() const {
  const int index = tabs_->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kTabs))) return {};
  return QString::fromLatin1(kTabs[index].tag);
}

void SettingsWindow::showStoredTab() {
  const std::string stored = settings_.settingsTab();
  int index = 0;
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    if (stored == kTabs[i].tag) index = static_cast<int>(i);
  }
  showingStored_ = true;
  tabs_->setCurrentIndex(index);
  showingStored_ = false;
}

void SettingsWindow::open() {
  showStoredTab();
  show();
  raise();
  activateWindow();
}

}  // namespace velbro
