#include "app/workspace/Sidebar.h"

#include "app/model/AppModel.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/FocusRing.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <unordered_map>

namespace velbro {

// ---- AutomationStatus ----

AutomationStatus::AutomationStatus(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), image_(new QLabel), spinner_(new QProgressBar), text_(new QLabel) {
  setObjectName(QStringLiteral("AutomationStatus"));
  setFont(ui::Fonts::caption());
  ui::useSecondaryText(*this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(6);
  spinner_->setRange(0, 0);  // indeterminate
  spinner_->setFixedSize(16, 6);
  spinner_->setTextVisible(false);
  row->addWidget(spinner_);
  row->addWidget(image_);
  row->addWidget(text_);
  row->addStretch(1);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property changed) {
    if (changed == AppModel::Property::pendingJobs || changed == AppModel::Property::flows ||
        changed == AppModel::Property::diskFull)
      follow();
  });
  follow();
}

QString AutomationStatus::text(const AppModel& model) {
  // Before the queue: nothing in it moves until there is space.
  if (model.diskFull()) return QStringLiteral("The library's disk is full");
  if (model.pendingJobs() > 0) return QStringLiteral("Processing %1…").arg(model.pendingJobs());
  std::int64_t enabled = 0;
  for (const Flow& f : model.flows()) enabled += f.enabled ? 1 : 0;
  if (enabled == 0) return QStringLiteral("Automations paused");
  return QStringLiteral("%1 automation%2 enabled").arg(enabled).arg(enabled == 1 ? "" : "s");
}

void AutomationStatus::follow() {
  const bool full = model_.diskFull();
  const bool busy = model_.pendingJobs() > 0 && !full;
  spinner_->setVisible(busy);
  image_->setVisible(!busy);
  bool anyEnabled = false;
  for (const Flow& f : model_.flows()) anyEnabled = anyEnabled || f.enabled;
  const char* symbol = full ? "exclamationmark.triangle" : anyEnabled ? "dot.radiowaves.left.and.right" : "pause.circle";
  image_->setPixmap(ui::icon(symbol).pixmap(12, 12));
  text_->setText(text(model_));
}

QString AutomationStatus::shownText() const { return text_->text(); }
bool AutomationStatus::busy() const { return !spinner_->isHidden(); }

// ---- Sidebar ----

namespace {
using ui::kHeadingRole;

// Headings and rows stand in from the window's edge, as a desktop sidebar's do.
class SidebarList : public ui::RowListWidget {
 public:
  SidebarList() {
    setViewportMargins(8, 6, 8, 6);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
  }

 protected:
  // A heading or the button's row becomes current without touching the
  // selection: the button taking the keyboard makes its row current, which
  // would otherwise take the selection from the place and give it back,
  // each step told to a reader.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
    return QListWidget::selectionCommand(index, event);
  }
  // A right click opens the row's menu and goes nowhere: choosing a place
  // would also close a review and clear the search and the filter.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) return event->accept();
    ui::RowListWidget::mousePressEvent(event);
  }
};
}  // namespace

Sidebar::Sidebar(AppModel& model, std::shared_ptr<ui::Desktop> desktop, std::function<void()> chooseFolder,
                 QWidget* parent)
    : QWidget(parent),
      model_(model),
      desktop_(std::move(desktop)),
      chooseFolder_(std::move(chooseFolder)),
      list_(new SidebarList),
      status_(new AutomationStatus(model)) {
  setObjectName(QStringLiteral("Sidebar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  list_->setAccessibleName(QStringLiteral("Sidebar"));
  // Its headings read as headings, not counted among the places.
  ui::offerRowActions(*list_, {});
  list_->setFrameShape(QFrame::NoFrame);
  list_->setIconSize(QSize(16, 16));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  column->addWidget(list_, 1);
  column->addWidget(status_);
  ui::followInheritedPalette(*list_, [this](const QPalette& palette) {
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->item(i)->data(kHeadingRole).toBool()) list_->item(i)->setForeground(ui::secondaryText(palette));
    }
    colourCounts(palette);
  });

  connect(list_, &QListWidget::currentRowChanged, this, [this](int listRow) {
    if (syncing_) return;
    for (std::size_t i = 0; i < listRows_.size(); ++i) {
      if (listRows_[i] == listRow) return select(rows_[i].first);
    }
    showSelection();  // a heading or the button: the model keeps its item
  });
  list_->installEventFilter(this);
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int listRow = list_->indexAt(at).row();
    for (std::size_t i = 0; i < listRows_.size(); ++i) {
      if (listRows_[i] == listRow && rows_[i].first.kind == SidebarItem::Kind::flow) {
        auto menu = flowMenu(rows_[i].first.flowID);
        menu->exec(list_->viewport()->mapToGlobal(at));
      }
    }
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    if (p == P::entries || p == P::flows || p == P::userTemplates || p == P::firstCounts) rebuild();
    if (p == P::sidebar) showSelection();
  });
  rebuild();
}

// Up and Down go from item to item, over the headings and the button's row
// (which would otherwise take the keyboard into the button). From the
// button they go to the place next to it, and the keyboard goes with them,
// so that the place shown is the one a reader hears.
bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier) return false;
  QWidget* focus = QApplication::focusWidget();
  const bool fromButton = focus && focus != list_ && list_->isAncestorOf(focus);
  const int current =
      fromButton ? list_->indexAt(focus->mapTo(list_->viewport(), focus->rect().center())).row() : list_->currentRow();
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < listRows_.size(); ++i) {
    if (key->key() == Qt::Key_Down ? listRows_[i] > current && !next : listRows_[i] < current) next = i;
  }
  if (next) select(rows_[*next].first);
  if (fromButton && next) list_->setFocus(Qt::OtherFocusReason);
  return true;
}

void Sidebar::select(const SidebarItem& item) {
  model_.setSidebar(item);
  model_.setReviewingDocument(false);
  model_.setShowingFlowDocuments(false);
  model_.setStatusFilter(StatusFilter::all);
  model_.setSearch({});
  if (item.kind != SidebarItem::Kind::dataTables) model_.setViewMode(ViewMode::documents);
}

void Sidebar::addHeader(const QString& title) {
  auto* item = new QListWidgetItem(title, list_);
  // Enabled, so it reads as a heading rather than as a control that is off.
  item->setFlags(Qt::ItemIsEnabled);
  QFont f = ui::Fonts::caption();
  f.setBold(true);
  item->setFont(f);
  item->setData(kHeadingRole, true);
  item->setForeground(ui::secondaryText(list_->palette()));
}

Sidebar::Row Sidebar::rowOf(const QString& title, const std::string& symbol, std::optional<std::int64_t> count,
                            bool highlight, bool badge) {
  Row row{title, symbol, std::nullopt, false, false};
  // A badge shows nothing for 0; a count shows "0".
  if (count && !(badge && *count == 0)) row.count = QString::number(*count);
  row.highlighted = highlight && count && *count > 0;
  return row;
}

void Sidebar::addRow(const QString& title, const std::string& symbol, const SidebarItem& item,
                     std::optional<std::int64_t> count, bool highlight, bool badge) {
  const Row row = rowOf(title, symbol, count, highlight, badge);
  auto* listItem = new QListWidgetItem(ui::icon(symbol), title, list_);
  // The count is drawn by a widget over the item, which assistive
  // technology does not see; the item's own name carries it.
  if (row.count) listItem->setData(Qt::AccessibleTextRole, title + QStringLiteral(", ") + *row.count);
  auto* widget = new QWidget;
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(28, 0, 8, 0);
  line->addStretch(1);
  QLabel* number = nullptr;
  if (row.count) {
    number = new QLabel(*row.count);
    // In the list's viewport a label would paint with the viewport's Text role.
    number->setForegroundRole(QPalette::WindowText);
    line->addWidget(number);
  }
  list_->setItemWidget(listItem, widget);
  counts_.push_back(number);
  rows_.emplace_back(item, row);
  listRows_.push_back(list_->row(listItem));
}

void Sidebar::rebuild() {
  // At start, until the whole library is read, the counts read ahead of it.
  const auto& counts = model_.counts();
  using Kind = VelbroStore::LibraryCounts::Kind;
  const auto tally = [&](std::optional<std::string> source, std::uint8_t kinds = 0) {
    return counts ? static_cast<std::size_t>(counts->count(source, kinds)) : 0;
  };
  Shown now{.counted = counts.has_value(),
            .documents = tally(std::nullopt),
            .toReview = tally(std::nullopt, Kind::toReview),
            .templates = model_.userTemplates().size(),
            .flows = {}};
  for (const Flow& f : model_.flows()) now.flows.emplace_back(f.id, f.name, f.enabled, tally(f.id));
  // Most changes (a correction) change no row: the rows, and the focus in
  // them, stay. An Accept that finishes a document changes a count or two:
  // only those change.
  if (now == shown_ || recount(now)) {
    shown_ = now;
    return;
  }
  shown_ = now;
  syncing_ = true;
  list_->clear();
  rows_.clear();
  listRows_.clear();
  counts_.clear();
  using K = SidebarItem::Kind;

  const bool counted = now.counted;
  const auto count = [counted](std::size_t n) {
    return counted ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
  };
  addHeader(QStringLiteral("Library"));
  addRow(QStringLiteral("All Documents"), "tray.full", {K::all}, count(now.documents), false);
  addRow(QStringLiteral("Needs Review"), "exclamationmark.circle", {K::needsReview}, count(now.toReview), true);

  addHeader(QStringLiteral("Automations"));
  for (const Flow& f : model_.flows()) {
    addRow(QString::fromStdString(f.name), f.enabled ? "folder.badge.gearshape" : "folder", SidebarItem::flow(f.id),
           count(tally(f.id)), false, true);
  }
  auto* watch = new QListWidgetItem(list_);
  watch->setFlags(Qt::ItemIsEnabled);
  watch->setData(Qt::AccessibleTextRole, QStringLiteral("Watch a Folder…"));
  auto* button = new QPushButton(ui::icon("plus"), QStringLiteral("Watch a Folder…"));
  button->setObjectName(QStringLiteral("watchFolder"));
  button->setFlat(true);
  ui::useSecondaryText(*button, QPalette::ButtonText);
  ui::showFocusRing(*button);  // a flat button shows no focus of its own
  connect(button, &QPushButton::clicked, this, [this] { watchFolder(); });
  list_->setItemWidget(watch, button);
  // Tab goes from the list to the button inside it, then on to the content.
  QWidget::setTabOrder(list_, button);
  addRow(QStringLiteral("Activity"), "clock", {K::history}, std::nullopt, false);

  addHeader(QStringLiteral("Workspace"));
  addRow(QStringLiteral("Data"), "tablecells", {K::dataTables}, std::nullopt, false);
  addRow(QStringLiteral("Templates"), "doc.text.magnifyingglass", {K::templates},
         static_cast<std::int64_t>(now.templates), false);
  syncing_ = false;
  showSelection();
}

bool Sidebar::recount(const Shown& now) {
  if (!shown_ || shown_->counted != now.counted || shown_->flows.size() != now.flows.size()) return false;
  for (std::size_t i = 0; i < now.flows.size(); ++i) {
    const auto& [id, name, enabled, documents] = now.flows[i];
    const auto& [wasID, wasName, wasEnabled, wasDocuments] = shown_->flows[i];
    if (id != wasID || name != wasName || enabled != wasEnabled) return false;
  }
  using K = SidebarItem::Kind;
  const auto count = [&](std::size_t n) {
    return now.counted ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
  };
  // The rows as they now read, in the order of rows_.
  std::vector<Row> rows;
  rows.reserve(rows_.size());
  for (const auto& [item, was] : rows_) {
    switch (item.kind) {
      case K::all: rows.push_back(rowOf(was.title, was.symbol, count(now.documents), false)); break;
      case K::needsReview: rows.push_back(rowOf(was.title, was.symbol, count(now.toReview), true)); break;
      case K::templates:
        rows.push_back(rowOf(was.title, was.symbol, static_cast<std::int64_t>(now.templates), false));
        break;
      case K::flow: {
        const auto flow = std::find_if(now.flows.begin(), now.flows.end(),
                                       [&](const auto& f) { return std::get<0>(f) == item.flowID; });
        if (flow == now.flows.end()) return false;
        rows.push_back(rowOf(was.title, was.symbol, count(std::get<3>(*flow)), false, true));
        break;
      }
      default: rows.push_back(was); break;
    }
    // A badge that comes or goes changes the row's widgets: made anew.
    if (rows.back().count.has_value() != was.count.has_value()) return false;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i].second;
    if (rows[i].count == row.count && rows[i].highlighted == row.highlighted) continue;
    rows[i].selected = row.selected;
    row = rows[i];
    if (QLabel* number = counts_[i]) number->setText(*row.count);
    list_->item(listRows_[i])->setData(Qt::AccessibleTextRole, row.title + QStringLiteral(", ") + *row.count);
  }
  colourCounts(list_->palette());
  return true;
}

void Sidebar::showSelection() {
  syncing_ = true;
  int current = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].second.selected = rows_[i].first == model_.sidebar();
    if (rows_[i].second.selected) current = listRows_[i];
  }
  list_->setCurrentRow(current);
  syncing_ = false;
  colourCounts(list_->palette());
}

// Counts read on their row's ground: the list's, or the selection's. The
// orange of "Needs Review" stays orange as far as that allows.
void Sidebar::colourCounts(const QPalette& from) {
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    QLabel* number = counts_[i];
    if (!number) continue;
    const Row& row = rows_[i].second;
    QPalette p = number->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      QColor text;
      if (row.selected) {
        const QColor ground = from.color(group, QPalette::Highlight);
        text = ui::readableOn(row.highlighted ? ui::Colors::orange() : from.color(group, QPalette::HighlightedText),
                              ground);
      } else if (row.highlighted) {
        text = ui::readableOn(ui::Colors::orange(), from.color(group, QPalette::Base));
      } else {
        text = from.color(group, QPalette::WindowText);
        text.setAlphaF(0.6f);
      }
      p.setColor(group, QPalette::WindowText, text);
    }
    if (p != number->palette()) number->setPalette(p);
  }
}

std::optional<Sidebar::Row> Sidebar::row(const SidebarItem& item) const {
  for (const auto& [key, row] : rows_) {
    if (key == item) return row;
  }
  return std::nullopt;
}

QStringList Sidebar::titles() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) {
    if (auto* b = qobject_cast<QPushButton*>(list_->itemWidget(list_->item(i)))) {
      out << b->text();
    } else {
      out << list_->item(i)->text();
    }
  }
  return out;
}

std::unique_ptr<QMenu> Sidebar::flowMenu(const std::string& flowID) {
  auto menu = std::make_unique<QMenu>();
  std::optional<Flow> flow;
  for (const Flow& f : model_.flows()) {
    if (f.id == flowID) flow = f;
  }
  if (!flow) return menu;
  menu->addAction(flow->enabled ? QStringLiteral("Pause") : QStringLiteral("Resume"), this, [this, f = *flow] {
    Flow copy = f;
    copy.enabled = !copy.enabled;
    model_.updateFlow(copy);
  });
  menu->addAction(QStringLiteral("Show in Files"), this, [this, path = flow->folderPath] {
    if (desktop_) desktop_->open(path);
  });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Remove Automation"), this, [this, id = flow->id] { model_.deleteFlow(id); });
  return menu;
}

void Sidebar::watchFolder() {
  if (chooseFolder_) chooseFolder_();
}

}  // namespace velbro
