#include "app/shell/Tray.h"

#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/shell/MainWindow.h"
#include "app/ui/Style.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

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

QString text(const std::string& s) { return QString::fromStdString(s); }

// The menu in the application's appearance (it has no window to take it
// from). Its status lines are inactive rows, still to be read: their text
// stands at 4.5:1 on the menu.
void dress(QMenu& menu, Appearance appearance) {
  applyAppearance(menu, appearance);
  QPalette palette = menu.palette();
  const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
  float alpha = 0;
  for (const auto ground : {QPalette::Window, QPalette::Base})
    alpha = std::max(alpha, ui::dimmedOn(text, palette.color(QPalette::Active, ground)).alphaF());
  QColor status = text;
  status.setAlphaF(alpha);
  for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, status);
  menu.setPalette(palette);
}

}  // namespace

void showWindow(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

QString Tray::reviewLine(const AppModel& model) {
  const auto& counts = model.counts();
  const std::int64_t count = counts ? counts->count(std::nullopt, VelbroStore::LibraryCounts::toReview) : 0;
  if (count == 0) return QStringLiteral("Nothing to review");
  return text(Messages::plural(count, "document")) + QStringLiteral(" to review");
}

QString Tray::activityLine(const AppModel& model) {
  if (model.pendingJobs() > 0) return QStringLiteral("Processing %1…").arg(model.pendingJobs());
  std::int64_t enabled = 0;
  for (const Flow& f : model.flows()) enabled += f.enabled ? 1 : 0;
  return text(Messages::plural(enabled, "automation")) + QStringLiteral(" enabled");
}

Tray::Tray(AppModel& model, Actions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), menu_(new QMenu()) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  icon_ = new QSystemTrayIcon(this);
  icon_->setToolTip(QStringLiteral("Velbro"));
  icon_->setContextMenu(menu_);
  rebuild();
  updateIcon();
  connect(menu_, &QMenu::aboutToShow, this, &Tray::rebuild);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    using P = AppModel::Property;
    if (property == P::entries || property == P::pendingJobs || property == P::flows || property == P::quickShortcut ||
        property == P::appearance || property == P::firstCounts) {
      rebuild();
      updateIcon();
    }
  });
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && actions_.openWorkspace) actions_.openWorkspace();
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

Tray::~Tray() { delete menu_; }

void Tray::rebuild() {
  dress(*menu_, model_.appearance());
  // Later, not now: a command may be running from one of these rows.
  for (QAction* old : menu_->actions()) {
    menu_->removeAction(old);
    old->deleteLater();
  }
  // At start the count read ahead of the whole library; none before it is.
  if (model_.counts()) menu_->addAction(reviewLine(model_))->setEnabled(false);
  menu_->addAction(activityLine(model_))->setEnabled(false);
  menu_->addSeparator();
  auto run = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  QAction* quick = menu_->addAction(QStringLiteral("Quick Extract"), this, run(actions_.quickExtract));
  quick->setShortcut(quickExtractKeys(model_.quickShortcut()));
  menu_->addAction(QStringLiteral("Open Workspace"), this, run(actions_.openWorkspace));
  if (model_.needsReviewCount() > 0) {
    menu_->addAction(QStringLiteral("Review Now"), QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] {
      if (actions_.openWorkspace) actions_.openWorkspace();
      model_.reviewNext(std::nullopt);
    });
  }
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Settings…"), this, run(actions_.openSettings));
  menu_->addAction(QStringLiteral("Quit Velbro"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, run(actions_.quit));
}

void Tray::updateIcon() {
  const bool review = model_.needsReviewCount() > 0;
  if (review == showsReview_ && !icon_->icon().isNull()) return;
  showsReview_ = review;
  icon_->setIcon(trayIcon(review));
}

}  // namespace velbro
