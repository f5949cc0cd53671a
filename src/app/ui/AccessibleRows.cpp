#include "app/ui/AccessibleRows.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QTableView>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <memory>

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

namespace velbro::ui {
namespace {

using Actions = std::shared_ptr<const RowActions>;

QHash<const QObject*, Actions>& offered() {
  static QHash<const QObject*, Actions> views;
  return views;
}

// An item's name (its AccessibleTextRole, else what it shows) and its
// value and description (its AccessibleDescriptionRole).
QString itemText(const QModelIndex& at, QAccessible::Text t) {
  if (!at.isValid()) return {};
  switch (t) {
    case QAccessible::Name: {
      const QString name = at.data(Qt::AccessibleTextRole).toString();
      return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
    }
    case QAccessible::Value:
    case QAccessible::Description: return at.data(Qt::AccessibleDescriptionRole).toString();
    default: return {};
  }
}

class AccessibleRow : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  AccessibleRow(QListView* view, int row, Actions actions) : view_(view), row_(row), actions_(std::move(actions)) {}

  int row() const { return row_; }
  const QListView* view() const { return view_; }

  bool isValid() const override { return view_ && index().isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override { return itemText(index(), t); }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = view_->visualRect(index());
    return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    const QModelIndex at = index();
    s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(at);
    s.focused = view_->hasFocus() && view_->currentIndex() == at;
    if (!view_->visualRect(at).intersects(view_->viewport()->rect())) s.offscreen = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid()) return {};
    QStringList names = actions_->names ? actions_->names(row_) : QStringList();
    names << setFocusAction();
    return names;
  }

  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == setFocusAction()) {
      // What a click does: the row becomes the selection.
      view_->setFocus(Qt::OtherFocusReason);
      view_->setCurrentIndex(index());
      return;
    }
    if (actions_->run && actions_->names && actions_->names(row_).contains(name)) actions_->run(row_, name);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QModelIndex index() const {
    QAbstractItemModel* model = view_ ? view_->model() : nullptr;
    return model ? model->index(row_, 0, view_->rootIndex()) : QModelIndex();
  }

  QPointer<QListView> view_;
  int row_;
  Actions actions_;
};

// The list: its rows as children, made when first asked for and dropped
// whenever the model's rows change (a row's number is its identity).
class AccessibleList : public QAccessibleWidget {
 public:
  AccessibleList(QListView* view, Actions actions)
      : QAccessibleWidget(view, QAccessible::List), actions_(std::move(actions)) {}
  ~AccessibleList() override { forget(); }

  int childCount() const override {
    const QAbstractItemModel* model = watch();
    return model ? model->rowCount(list()->rootIndex()) : 0;
  }

  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= childCount()) return nullptr;
    if (const auto found = rows_.constFind(i); found != rows_.cend()) {
      if (QAccessibleInterface* row = QAccessible::accessibleInterface(*found)) return row;
    }
    auto* row = new AccessibleRow(list(), i, actions_);
    rows_.insert(i, QAccessible::registerAccessibleInterface(row));
    return row;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const AccessibleRow*>(child);
    return row && row->view() == list() ? row->row() : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(at.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = list()->currentIndex();
    return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }

 private:
  QListView* list() const { return static_cast<QListView*>(widget()); }

  // Rows are renumbered by any change of the model's rows, so the made ones
  // go; the model is looked up each time since a view may be given another.
  const QAbstractItemModel* watch() const {
    QAbstractItemModel* model = list()->model();
    if (model == watched_) return model;
    forget();
    watcher_ = std::make_unique<QObject>();
    watched_ = model;
    if (model) {
      const auto drop = [this] { forget(); };
      QObject::connect(model, &QAbstractItemModel::modelReset, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::rowsInserted, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::rowsRemoved, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::rowsMoved, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::layoutChanged, watcher_.get(), drop);
    }
    return model;
  }

  void forget() const {
    for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
  }

  Actions actions_;
  mutable QHash<int, QAccessible::Id> rows_;
  mutable QPointer<QAbstractItemModel> watched_;
  mutable std::unique_ptr<QObject> watcher_;
};

QAccessibleInterface* listFactory(const QString&, QObject* object) {
  const Actions actions = offered().value(object);
  if (!actions) return nullptr;
  return new AccessibleList(static_cast<QListView*>(object), actions);
}

}  // namespace

void offerRowActions(QListView& view, RowActions actions) {
  static const bool installed = [] {
    QAccessible::installFactory(listFactory);
    return true;
  }();
  (void)installed;
  offered().insert(&view, std::make_shared<const RowActions>(std::move(actions)));
  QObject::connect(&view, &QObject::destroyed, [key = static_cast<const QObject*>(&view)] { offered().remove(key); });
  // While assistive technology listens, the view may have been given Qt's
  // own interface as it was built; the next question then makes this one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
  if (made && !dynamic_cast<AccessibleList*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace velbro::ui

namespace velbro::ui {
namespace {

using Cells = std::shared_ptr<const CellActions>;

QHash<const QObject*, Cells>& offeredCells() {
  static QHash<const QObject*, Cells> views;
  return views;
}

// The table's columns as shown, left to right: logical columns, hidden ones left out.
QList<int> shownColumns(const QTableView& view) {
  QList<int> out;
  const QHeaderView* header = view.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical)) out << logical;
  }
  return out;
}

class AccessibleTable;

// One cell, known by its row and its model column, so hiding or moving
// columns leaves it the same cell.
class AccessibleCell : public QAccessibleInterface,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
 public:
  AccessibleCell(QTableView* view, int row, int column, Cells actions)
      : view_(view), row_(row), column_(column), actions_(std::move(actions)) {}

  int modelRow() const { return row_; }
  int modelColumn() const { return column_; }
  const QTableView* view() const { return view_; }

  bool isValid() const override { return view_ && index().isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  void setText(QAccessible::Text, const QString&) override {}
  QString text(QAccessible::Text t) const override { return itemText(index(), t); }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = view_->visualRect(index());
    return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = isSelected();
    s.focused = view_->hasFocus() && view_->currentIndex() == index();
    if (!view_->visualRect(index()).intersects(view_->viewport()->rect())) s.offscreen = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // ---- QAccessibleTableCellInterface ----
  bool isSelected() const override {
    return view_ && view_->selectionModel() && view_->selectionModel()->isSelected(index());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return view_ ? static_cast<int>(shownColumns(*view_).indexOf(column_)) : -1; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // ---- QAccessibleActionInterface ----
  QStringList actionNames() const override {
    if (!isValid()) return {};
    QStringList names = actions_->names ? actions_->names(index()) : QStringList();
    names << setFocusAction();
    return names;
  }

  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == setFocusAction()) {
      view_->setFocus(Qt::OtherFocusReason);
      view_->setCurrentIndex(index());
      return;
    }
    if (actions_->run && actions_->names && actions_->names(index()).contains(name)) actions_->run(index(), name);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QModelIndex index() const {
    QAbstractItemModel* model = view_ ? view_->model() : nullptr;
    return model ? model->index(row_, column_, view_->rootIndex()) : QModelIndex();
  }

  QPointer<QTableView> view_;
  int row_, column_;
  Cells actions_;
};

// The table: its shown cells as children, row by row, made when first
// asked for and dropped whenever the model's rows or columns change.
class AccessibleTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  AccessibleTable(QTableView* view, Cells actions)
      : QAccessibleWidget(view, QAccessible::Table), actions_(std::move(actions)) {}
  ~AccessibleTable() override { forget(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return rowCount() * columnCount(); }
  QAccessibleInterface* child(int i) const override {
    const int columns = columnCount();
    return columns > 0 && i >= 0 ? cellAt(i / columns, i % columns) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const AccessibleCell*>(child);
    if (!cell || cell->view() != tableView()) return -1;
    const int column = cell->columnIndex();
    return column < 0 ? -1 : cell->modelRow() * columnCount() + column;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = tableView()->indexAt(tableView()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? cell(at.row(), at.column()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = tableView()->currentIndex();
    return tableView()->hasFocus() && current.isValid() ? cell(current.row(), current.column()) : nullptr;
  }

  // ---- QAccessibleTableInterface: rows and shown columns ----
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const QList<int> shown = shownColumns(*tableView());
    if (row < 0 || row >= rowCount() || column < 0 || column >= shown.size()) return nullptr;
    return cell(row, shown[column]);
  }
  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    if (!tableView()->selectionModel()) return out;
    const QList<int> shown = shownColumns(*tableView());
    for (const QModelIndex& i : tableView()->selectionModel()->selectedIndexes()) {
      if (shown.contains(i.column())) out << cell(i.row(), i.column());
    }
    return out;
  }
  QString columnDescription(int column) const override {
    const QList<int> shown = shownColumns(*tableView());
    return column >= 0 && column < shown.size() && model()
               ? model()->headerData(shown[column], Qt::Horizontal).toString()
               : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return static_cast<int>(shownColumns(*tableView()).size()); }
  int rowCount() const override { return watch() ? model()->rowCount(tableView()->rootIndex()) : 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> out;
    if (!tableView()->selectionModel()) return out;
    for (const QModelIndex& i : tableView()->selectionModel()->selectedRows()) out << i.row();
    return out;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override {
    return tableView()->selectionModel() && model() &&
           tableView()->selectionModel()->isRowSelected(row, tableView()->rootIndex());
  }
  bool selectRow(int row) override {
    if (!model() || row < 0 || row >= rowCount()) return false;
    tableView()->selectRow(row);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override {
    if (!tableView()->selectionModel() || !model()) return false;
    tableView()->selectionModel()->select(model()->index(row, 0, tableView()->rootIndex()),
                                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
  }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { forget(); }

 private:
  QTableView* tableView() const { return static_cast<QTableView*>(widget()); }
  QAbstractItemModel* model() const { return tableView()->model(); }

  QAccessibleInterface* cell(int row, int column) const {
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    if (const auto found = cells_.constFind(key); found != cells_.cend()) {
      if (QAccessibleInterface* made = QAccessible::accessibleInterface(*found)) return made;
    }
    auto* made = new AccessibleCell(tableView(), row, column, actions_);
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  // Cells are known by row and column numbers, which any change of the
  // model's rows or columns renumbers; the made ones go then.
  const QAbstractItemModel* watch() const {
    QAbstractItemModel* current = model();
    if (current == watched_) return current;
    forget();
    watcher_ = std::make_unique<QObject>();
    watched_ = current;
    if (current) {
      const auto drop = [this] { forget(); };
      QObject::connect(current, &QAbstractItemModel::modelReset, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::rowsInserted, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::rowsRemoved, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::rowsMoved, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::columnsInserted, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::columnsRemoved, watcher_.get(), drop);
      QObject::connect(current, &QAbstractItemModel::layoutChanged, watcher_.get(), drop);
    }
    return current;
  }

  void forget() const {
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  Cells actions_;
  mutable QHash<quint64, QAccessible::Id> cells_;
  mutable QPointer<QAbstractItemModel> watched_;
  mutable std::unique_ptr<QObject> watcher_;
};

QAccessibleInterface* tableFactory(const QString&, QObject* object) {
  const Cells actions = offeredCells().value(object);
  if (!actions) return nullptr;
  return new AccessibleTable(static_cast<QTableView*>(object), actions);
}

}  // namespace

void offerCellActions(QTableView& view, CellActions actions) {
  static const bool installed = [] {
    QAccessible::installFactory(tableFactory);
    return true;
  }();
  (void)installed;
  offeredCells().insert(&view, std::make_shared<const CellActions>(std::move(actions)));
  QObject::connect(&view, &QObject::destroyed, [key = static_cast<const QObject*>(&view)] { offeredCells().remove(key); });
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
  if (made && !dynamic_cast<AccessibleTable*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace velbro::ui
