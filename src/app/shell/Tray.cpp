/*
 * Keeps a system tray icon and its menu in step with the AppModel. The constructor builds the
 * rows; afterwards the model's changed signal (for the listed properties) and the menu's
 * aboutToShow refresh the status texts and shortcut, add or remove the optional rows, and redraw
 * the icon when the review state flips. Tray owns the parentless menu and deletes it in its
 * destructor. Menu actions call std::function callbacks, and empty ones are skipped.
 */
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
  // Four lines, at y 18, 26, 34 and 42, inside the page outline.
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
  // Takes the larger of the two dimmed alphas, one against Window and one against Base, so the
  // status text is as opaque as either ground needs. It is set on the Disabled roles because the
  // status rows are disabled actions.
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

// Shown first, then raised above other windows, then given focus.
void showWindow(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

// With no counts the count is 0 and the row reads "Nothing to review", though update() keeps the
// row out of the menu until counts exist.
QString Tray::reviewLine(const AppModel& model) {
  const auto& counts = model.counts();
  const std::int64_t count = counts ? counts->count(std::nullopt, VelbroStore::LibraryCounts::toReview) : 0;
  if (count == 0) return QStringLiteral("Nothing to review");
  return text(Messages::plural(count, "document")) + QStringLiteral(" to review");
}

// Pending jobs take precedence. Otherwise enabled flows are counted, so two of three enabled gives
// the plural text for 2 followed by " enabled".
QString Tray::activityLine(const AppModel& model) {
  if (model.pendingJobs() > 0) return QStringLiteral("Processing %1…").arg(model.pendingJobs());
  std::int64_t enabled = 0;
  for (const Flow& f : model.flows()) enabled += f.enabled ? 1 : 0;
  return text(Messages::plural(enabled, "automation")) + QStringLiteral(" enabled");
}

// run wraps each callback so that an empty one does nothing when its row is picked.
Tray::Tray(AppModel& model, Actions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), menu_(new QMenu()) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  auto run = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  // reviewLine_ and reviewNow_ are created without being added; show() inserts them before
  // activityLine_ and afterOpen_ respectively, and only while they apply.
  reviewLine_ = new QAction(menu_);
  reviewLine_->setEnabled(false);
  activityLine_ = menu_->addAction(QString());
  activityLine_->setEnabled(false);
  menu_->addSeparator();
  quickExtract_ = menu_->addAction(QStringLiteral("Quick Extract"), this, run(actions_.quickExtract));
  menu_->addAction(QStringLiteral("Open Workspace"), this, run(actions_.openWorkspace));
  // Opens the workspace before asking the model for the next document, so the review happens where
  // it can be seen.
  reviewNow_ = new QAction(QStringLiteral("Review Now"), menu_);
  reviewNow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(reviewNow_, &QAction::triggered, this, [this] {
    if (actions_.openWorkspace) actions_.openWorkspace();
    model_.reviewNext(std::nullopt);
  });
  afterOpen_ = menu_->addSeparator();
  menu_->addAction(QStringLiteral("Settings…"), this, run(actions_.openSettings));
  menu_->addAction(QStringLiteral("Quit Velbro"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, run(actions_.quit));

  icon_ = new QSystemTrayIcon(this);
  icon_->setToolTip(QStringLiteral("Velbro"));
  icon_->setContextMenu(menu_);
  // The first update dresses the menu, and updateIcon sets the first icon.
  update(true);
  updateIcon();
  // The desktop's own colours may have changed since: dressed again on opening.
  connect(menu_, &QMenu::aboutToShow, this, [this] { update(true); });
  // Only these properties affect the menu or the icon; the menu is dressed again only when the
  // change is to the appearance.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    using P = AppModel::Property;
    if (property == P::entries || property == P::pendingJobs || property == P::flows || property == P::quickShortcut ||
        property == P::appearance || property == P::firstCounts) {
      update(property == P::appearance);
      updateIcon();
    }
  });
  // Trigger is a plain click on the icon; other activations are left to the context menu.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && actions_.openWorkspace) actions_.openWorkspace();
  });
  // The menu and icon are built even when no tray exists; they are just not shown.
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

Tray::~Tray() { delete menu_; }

void Tray::update(bool dressAgain) {
  if (dressAgain) dress(*menu_, model_.appearance());
  // At start the count read ahead of the whole library; none before it is.
  // A row's text and keys are set only when they differ (QAction compares).
  show(reviewLine_, model_.counts().has_value(), activityLine_);
  if (model_.counts()) reviewLine_->setText(reviewLine(model_));
  activityLine_->setText(activityLine(model_));
  quickExtract_->setShortcut(quickExtractKeys(model_.quickShortcut()));
  show(reviewNow_, model_.needsReviewCount() > 0, afterOpen_);
}

// Compares the wanted state with the row's current membership, so repeated calls do nothing.
// Inserting before `before` keeps each row in its fixed place.
void Tray::show(QAction* row, bool shown, QAction* before) {
  if (shown == menu_->actions().contains(row)) return;
  if (shown) {
    menu_->insertAction(before, row);
  } else {
    menu_->removeAction(row);
  }
}

// The null-icon check makes the first call draw an icon even when showsReview_ already matches.
void Tray::updateIcon() {
  const bool review = model_.needsReviewCount() > 0;
  if (review == showsReview_ && !icon_->icon().isNull()) return;
  showsReview_ = review;
  icon_->setIcon(trayIcon(review));
}

}  // namespace velbro
