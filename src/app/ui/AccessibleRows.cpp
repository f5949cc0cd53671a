#include "app/ui/AccessibleRows.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace velbro::ui {
namespace {

constexpr const char* kRole = "velbroAccessibleRole";
constexpr const char* kSelected = "velbroAccessibleSelected";
constexpr const char* kReadOnly = "velbroAccessibleReadOnly";

class MarkedWidget : public QAccessibleWidget {
 public:
  MarkedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (role() == QAccessible::ListItem && !widget()->property(kReadOnly).toBool()) {
      s.selectable = true;
      s.selected = widget()->property(kSelected).toBool();
    }
    return s;
  }

  // A row reads by its name and description: the labels that draw them are
  // no parts of their own, which a reader would otherwise read out together
  // with every other row's as the window's loose texts.
  int childCount() const override { return item() ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override { return item() ? nullptr : QAccessibleWidget::child(index); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return item() ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return item() ? nullptr : QAccessibleWidget::childAt(x, y);
  }

 private:
  bool item() const { return role() == QAccessible::ListItem; }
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
  // An interface made before the mark (Qt makes one as soon as a label
  // reports its text while assistive technology listens) gives way: Orca
  // read a marked fact as a plain label.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  if (made && made->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::queryAccessibleInterface(&widget);
  }
}

}  // namespace

void markAsList(QWidget& host, const QString& name) {
  mark(host, QAccessible::List);
  if (!name.isEmpty()) host.setAccessibleName(name);
}

void markAsListItem(QWidget& row, bool selectable) {
  mark(row, QAccessible::ListItem);
  row.setProperty(kReadOnly, !selectable);
}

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

// Qt tells of a widget that took the focus after its focus-in handler ran,
// so a reader that heard of the current row there would be left on the
// widget: the row is told of once that is done, while the view keeps the
// focus. `child` gives the row's child number then, -1 for none.
void tellFocusedChildLater(QAbstractItemView& view, std::function<int()> child) {
  if (!QAccessible::isActive()) return;
  QMetaObject::invokeMethod(
      &view,
      [view = QPointer<QAbstractItemView>(&view), child = std::move(child)] {
        if (!view || !view->hasFocus() || !QAccessible::isActive()) return;
        const int at = child();
        if (at < 0) return;
        QAccessibleEvent focus(view.data(), QAccessible::Focus);
        focus.setChild(at);
        QAccessible::updateAccessibility(&focus);
      },
      Qt::QueuedConnection);
}

using Actions = std::shared_ptr<const RowActions>;

QHash<const QObject*, Actions>& offered() {
  static QHash<const QObject*, Actions> views;
  return views;
}

// Interfaces made for a view's items, kept by a key of the item's place.
// Any change of the model's rows or columns renumbers the items, so the
// made ones go then; the model is looked up each time, since a view may be
// given another.
template <class Key>
class MadeItems {
 public:
  ~MadeItems() { forget(); }

  // Follows `model`; false when there is none.
  bool follow(QAbstractItemModel* model) const {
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
      QObject::connect(model, &QAbstractItemModel::columnsInserted, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::columnsRemoved, watcher_.get(), drop);
      QObject::connect(model, &QAbstractItemModel::layoutChanged, watcher_.get(), drop);
    }
    return model;
  }

  // The interface made for `key`, else the one `make()` gives, kept.
  template <class Make>
  QAccessibleInterface* get(QAbstractItemModel* model, Key key, Make make) const {
    follow(model);
    if (const auto found = made_.constFind(key); found != made_.cend()) {
      if (QAccessibleInterface* made = QAccessible::accessibleInterface(*found)) return made;
    }
    QAccessibleInterface* made = make();
    made_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  void forget() const {
    for (QAccessible::Id id : std::as_const(made_)) QAccessible::deleteAccessibleInterface(id);
    made_.clear();
  }

 private:
  mutable QHash<Key, QAccessible::Id> made_;
  mutable QPointer<QAbstractItemModel> watched_;
  mutable std::unique_ptr<QObject> watcher_;
};

// Gives `view` the interface `Ours` from `factory` with `actions`, kept in
// `offered` for as long as the view lives.
template <class Ours, class Actions>
void offer(QAbstractItemView& view, QHash<const QObject*, std::shared_ptr<const Actions>>& offered,
           QAccessible::InterfaceFactory factory, Actions actions) {
  static const bool installed = [factory] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  offered.insert(&view, std::make_shared<const Actions>(std::move(actions)));
  QObject::connect(&view, &QObject::destroyed, [&offered, key = static_cast<const QObject*>(&view)] {
    offered.remove(key);
  });
  // While assistive technology listens, the view may have been given Qt's
  // own interface as it was built; the next question then makes ours.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
  if (made && !dynamic_cast<Ours*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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

// A part of a view without a widget of its own and without children.
class ViewPart : public QAccessibleInterface {
 public:
  explicit ViewPart(QAbstractItemView* view) : view_(view) {}

  const QAbstractItemView* view() const { return view_; }

  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}

 protected:
  QPointer<QAbstractItemView> view_;
};

// One item of a view, known by its row and model column: named and valued
// by the model, selectable, and offering its named actions beside taking
// the focus, which is what a click does.
class AccessibleItem : public ViewPart, public QAccessibleActionInterface {
 public:
  using Names = std::function<QStringList(const QModelIndex&)>;
  using Run = std::function<void(const QModelIndex&, const QString&)>;

  AccessibleItem(QAbstractItemView* view, int row, int column, QAccessible::Role role, Names names, Run run)
      : ViewPart(view), row_(row), column_(column), role_(role), names_(std::move(names)), run_(std::move(run)) {}

  int itemRow() const { return row_; }
  int itemColumn() const { return column_; }

  bool isValid() const override { return view_ && index().isValid(); }
  QAccessible::Role role() const override {
    if (role_ == QAccessible::ListItem && index().data(kHeadingRole).toBool()) return QAccessible::Heading;
    return role_;
  }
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
    QStringList names = names_ ? names_(index()) : QStringList();
    names << setFocusAction();
    return names;
  }

  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == setFocusAction()) {
      // What a click does: the item becomes the selection.
      view_->setFocus(Qt::OtherFocusReason);
      view_->setCurrentIndex(index());
      return;
    }
    if (run_ && names_ && names_(index()).contains(name)) run_(index(), name);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  QModelIndex index() const {
    QAbstractItemModel* model = view_ ? view_->model() : nullptr;
    return model ? model->index(row_, column_, view_->rootIndex()) : QModelIndex();
  }

 private:
  int row_, column_;
  QAccessible::Role role_;
  Names names_;
  Run run_;
};

// The list: its rows as children, made when first asked for.
class AccessibleList : public QAccessibleWidget {
 public:
  AccessibleList(QListView* view, Actions actions)
      : QAccessibleWidget(view, QAccessible::List), actions_(std::move(actions)) {}

  int childCount() const override {
    return rows_.follow(list()->model()) ? list()->model()->rowCount(list()->rootIndex()) : 0;
  }

  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= childCount()) return nullptr;
    return rows_.get(list()->model(), i, [&] {
      const Actions actions = actions_;
      return new AccessibleItem(
          list(), i, 0, QAccessible::ListItem,
          [actions](const QModelIndex& at) { return actions->names ? actions->names(at.row()) : QStringList(); },
          [actions](const QModelIndex& at, const QString& name) {
            if (actions->run) actions->run(at.row(), name);
          });
    });
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const AccessibleItem*>(child);
    return row && row->view() == list() ? row->itemRow() : -1;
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

  Actions actions_;
  MadeItems<int> rows_;
};

// A view being taken apart is asked of once more (the keyboard leaving it);
// past its list view's destructor it is a list no longer, and gets none.
QAccessibleInterface* listFactory(const QString&, QObject* object) {
  auto* list = qobject_cast<QListView*>(object);
  const Actions actions = list ? offered().value(object) : nullptr;
  if (!actions) return nullptr;
  return new AccessibleList(list, actions);
}

}  // namespace

void offerRowActions(QListView& view, RowActions actions) {
  offer<AccessibleList>(view, offered(), listFactory, std::move(actions));
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (hasFocus()) return QListView::currentChanged(current, previous);
  // QListView's own would move the reader's focus onto the row.
  QAbstractItemView::currentChanged(current, previous);
}

void tellCurrentRow(QAbstractItemView& view) {
  if (!QAccessible::isActive() || !view.hasFocus() || !view.currentIndex().isValid()) return;
  QAccessibleEvent focus(&view, QAccessible::Focus);
  focus.setChild(view.currentIndex().row());
  QAccessible::updateAccessibility(&focus);
}

void tellCurrentRowOnFocus(QAbstractItemView& view) {
  // Watches the view's focus-in without taking its events.
  class Watcher : public QObject {
   public:
    explicit Watcher(QAbstractItemView& watched) : QObject(&watched), view_(watched) { watched.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::FocusIn) {
        tellFocusedChildLater(view_, [view = &view_] {
          return view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        });
      }
      return false;
    }

   private:
    QAbstractItemView& view_;
  };
  new Watcher(view);
}

RowListView::RowListView(QWidget* parent) : QListView(parent) { tellCurrentRowOnFocus(*this); }

RowListWidget::RowListWidget(QWidget* parent) : QListWidget(parent) { tellCurrentRowOnFocus(*this); }

void RowListWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (hasFocus()) return QListWidget::currentChanged(current, previous);
  QAbstractItemView::currentChanged(current, previous);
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

// Whether the table shows its column headers: they are then its first row of children.
int headerRows(const QTableView& view) { return view.horizontalHeader()->isHidden() ? 0 : 1; }

// The child number of the cell at `index` (of the view's model) among the
// table's children; -1 for a cell of a hidden column.
int childNumber(const QTableView& view, const QModelIndex& index) {
  const QList<int> shown = shownColumns(view);
  const int column = static_cast<int>(shown.indexOf(index.column()));
  if (!index.isValid() || column < 0) return -1;
  return (index.row() + headerRows(view)) * static_cast<int>(shown.size()) + column;
}

class AccessibleTable;
AccessibleTable* tableOf(const QTableView* view);

// One cell of a table, which tells its place in the table.
class AccessibleCell : public AccessibleItem, public QAccessibleTableCellInterface {
 public:
  AccessibleCell(QTableView* view, int row, int column, const Cells& actions)
      : AccessibleItem(view, row, column, QAccessible::Cell, actions->names, actions->run), table_(view) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return AccessibleItem::interface_cast(type);
  }

  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  // Among the shown columns: hiding or moving columns leaves the cell the same one.
  int columnIndex() const override { return table_ ? static_cast<int>(shownColumns(*table_).indexOf(itemColumn())) : -1; }
  int rowIndex() const override { return itemRow(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<QTableView> table_;
};

// A column's header, named by the header's text; known by its model column.
class AccessibleHeader : public ViewPart {
 public:
  AccessibleHeader(QTableView* view, int column) : ViewPart(view), column_(column) {}

  int column() const { return column_; }

  bool isValid() const override {
    return view_ && view_->model() && column_ < view_->model()->columnCount(view_->rootIndex()) &&
           !header()->isSectionHidden(column_);
  }
  QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return view_->model()->headerData(column_, Qt::Horizontal).toString();
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QHeaderView* header = this->header();
    const QRect r(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
    return {header->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) s.invalid = true;
    return s;
  }

 private:
  const QHeaderView* header() const { return static_cast<const QTableView*>(view_.data())->horizontalHeader(); }

  int column_;
};

// The table: a header for each shown column, then its shown cells, row by
// row, each made when first asked for.
class AccessibleTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  AccessibleTable(QTableView* view, Cells actions)
      : QAccessibleWidget(view, QAccessible::Table), actions_(std::move(actions)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return (rowCount() + headerRows(*tableView())) * columnCount(); }
  QAccessibleInterface* child(int i) const override {
    const int columns = columnCount();
    if (columns <= 0 || i < 0) return nullptr;
    const int row = i / columns - headerRows(*tableView());
    if (row >= 0) return cellAt(row, i % columns);
    return header(shownColumns(*tableView()).value(i % columns, -1));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const auto* head = dynamic_cast<const AccessibleHeader*>(child)) {
      return head->view() == tableView() && headerRows(*tableView()) ? static_cast<int>(shownColumns(*tableView()).indexOf(head->column())) : -1;
    }
    const auto* cell = dynamic_cast<const AccessibleCell*>(child);
    if (!cell || cell->view() != tableView() || !model()) return -1;
    return childNumber(*tableView(), model()->index(cell->rowIndex(), cell->itemColumn(), tableView()->rootIndex()));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = tableView()->indexAt(tableView()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? cell(at.row(), at.column()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = tableView()->currentIndex();
    return tableView()->hasFocus() && current.isValid() ? cell(current.row(), current.column()) : nullptr;
  }

  // The header of a model column; none for a hidden or unknown one.
  QAccessibleInterface* header(int column) const {
    if (column < 0 || !model() || column >= model()->columnCount(tableView()->rootIndex()) ||
        tableView()->horizontalHeader()->isSectionHidden(column)) {
      return nullptr;
    }
    return headers_.get(model(), column, [&] { return new AccessibleHeader(tableView(), column); });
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
  int rowCount() const override { return cells_.follow(model()) ? model()->rowCount(tableView()->rootIndex()) : 0; }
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
  void modelChange(QAccessibleTableModelChangeEvent*) override {
    cells_.forget();
    headers_.forget();
  }

 private:
  QTableView* tableView() const { return static_cast<QTableView*>(widget()); }
  QAbstractItemModel* model() const { return tableView()->model(); }

  QAccessibleInterface* cell(int row, int column) const {
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    return cells_.get(model(), key, [&] { return new AccessibleCell(tableView(), row, column, actions_); });
  }

  Cells actions_;
  MadeItems<quint64> cells_;
  MadeItems<int> headers_;
};

AccessibleTable* tableOf(const QTableView* view) {
  return view ? dynamic_cast<AccessibleTable*>(QAccessible::queryAccessibleInterface(const_cast<QTableView*>(view)))
              : nullptr;
}

QList<QAccessibleInterface*> AccessibleCell::columnHeaderCells() const {
  AccessibleTable* table = tableOf(table_);
  QAccessibleInterface* header = table ? table->header(itemColumn()) : nullptr;
  return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// As a list: a table being taken apart gets none.
QAccessibleInterface* tableFactory(const QString&, QObject* object) {
  auto* table = qobject_cast<QTableView*>(object);
  const Cells actions = table ? offeredCells().value(object) : nullptr;
  if (!actions) return nullptr;
  return new AccessibleTable(table, actions);
}

}  // namespace

void offerCellActions(QTableView& view, CellActions actions) {
  offer<AccessibleTable>(view, offeredCells(), tableFactory, std::move(actions));
}

void CellTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // QTableView's own would tell of the cell in its own numbering.
  QAbstractItemView::currentChanged(current, previous);
  if (!QAccessible::isActive() || !hasFocus()) return;
  const int child = childNumber(*this, current);
  if (child < 0) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  event.setChild(child);
  QAccessible::updateAccessibility(&event);
}

void CellTableView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  tellFocusedChildLater(*this, [this] { return childNumber(*this, currentIndex()); });
}

void CellTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  if (!QAccessible::isActive()) return;
  const auto tell = [this](const QItemSelection& cells, QAccessible::Event type) {
    for (const QModelIndex& index : cells.indexes()) {
      const int child = childNumber(*this, index);
      if (child < 0) continue;
      QAccessibleEvent event(this, type);
      event.setChild(child);
      QAccessible::updateAccessibility(&event);
      return;
    }
  };
  tell(selected, QAccessible::SelectionAdd);
  tell(deselected, QAccessible::SelectionRemove);
}

}  // namespace velbro::ui
