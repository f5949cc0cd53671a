#include "app/shell/Tray.h"

#include "app/AppModel.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/MainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace velbro {
namespace {

// Drawn rather than taken from an icon theme, so it looks the same on
// every desktop: a page, with an orange mark while documents need review.
QIcon trayIcon(bool review) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x1f, 0x5f, 0xd6), 4));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(12, 4, 40, 54), 5, 5);
  for (int y = 18; y <= 42; y += 8) painter.drawLine(20, y, 44, y);
  if (review) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf0, 0x8a, 0x00));
    painter.drawEllipse(QRectF(36, 36, 26, 26));
  }
  return QIcon(pixmap);
}

}  // namespace

void showWindow(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

Tray::Tray(AppModel& model, MainWindow& workspace, SettingsWindow& settings, QuickExtractController& quick,
           QObject* parent)
    : QObject(parent), model_(model), menu_(new QMenu()) {
  menu_->addAction("Open Workspace", this, [&workspace] { showWindow(workspace); });
  menu_->addAction("Quick Extract", this, [&quick] { quick.show(); });
  menu_->addAction("Settings…", this, [&settings] { settings.open(); });
  menu_->addSeparator();
  menu_->addAction("Quit Velbro", qApp, &QApplication::quit);

  icon_ = new QSystemTrayIcon(this);
  icon_->setToolTip("Velbro");
  icon_->setContextMenu(menu_);
  updateIcon();
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    if (property == AppModel::Property::entries) updateIcon();
  });
  connect(icon_, &QSystemTrayIcon::activated, this, [&workspace](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) showWindow(workspace);
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

Tray::~Tray() { delete menu_; }

void Tray::updateIcon() {
  const bool review = !model_.needsReviewEntries().empty();
  if (review == showsReview_ && !icon_->icon().isNull()) return;
  showsReview_ = review;
  icon_->setIcon(trayIcon(review));
}

}  // namespace velbro
