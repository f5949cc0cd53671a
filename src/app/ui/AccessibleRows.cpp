#include "app/ui/AccessibleRows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace velbro::ui {
namespace {

constexpr const char* kRole = "velbroAccessibleRole";
constexpr const char* kSelected = "velbroAccessibleSelected";

class MarkedWidget : public QAccessibleWidget {
 public:
  MarkedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (role() == QAccessible::ListItem) {
      s.selectable = true;
      s.selected = widget()->property(kSelected).toBool();
    }
    return s;
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(kRole);
  if (!role.isValid()) return nullptr;
  return new MarkedWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

void mark(QWidget& widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  Q_UNUSED(installed);
  widget.setProperty(kRole, static_cast<int>(role));
}

}  // namespace

void markAsList(QWidget& host, const QString& name) {
  mark(host, QAccessible::List);
  if (!name.isEmpty()) host.setAccessibleName(name);
}

void markAsListItem(QWidget& row) { mark(row, QAccessible::ListItem); }

void setListItemSelected(QWidget& row, bool selected, bool moved) {
  const bool was = row.property(kSelected).toBool();
  row.setProperty(kSelected, selected);
  if (!QAccessible::isActive()) return;
  if (was != selected) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(&row, changed);
    QAccessible::updateAccessibility(&event);
  }
  if (selected && moved) {
    QAccessibleEvent selection(&row, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    QAccessibleEvent focus(&row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

}  // namespace velbro::ui
