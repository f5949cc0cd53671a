/*
 * Shows one row for each library entry that has a record, in a sortable table with a header, a
 * search field, export controls and a hover popover that shows a value's source. AppModel's
 * changed signals rebuild the table, or mark it stale while hidden so that fresh() rebuilds it on
 * the next show or query. rebuild caches RecordRow objects in made_ by entry position and gives
 * raw pointers to them to RecordsModel, which the sort proxy shows. While the pane is hidden and
 * the library is complete, makeAhead can build those rows on worker threads through Making.
 * endMaking must run before made_ is read or the entries move. Column order and visibility are
 * saved as JSON in settings, and widths are fitted so that the vendor column takes whatever space
 * is left.
 */
#include "app/workspace/DataPane.h"

#include "ExportEngine/JSONWriter.h"
#include "app/model/AppModel.h"
#include "app/model/Background.h"
#include "app/model/LibraryViews.h"
#include "app/model/Display.h"
#include "app/source/PickMenu.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Focus.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Icons.h"
#include "app/ui/Placement.h"
#include "app/ui/Style.h"
#include "app/ui/ExportPanel.h"
#include "app/workspace/StatusFilterBar.h"
#include "app/workspace/WorkspaceContent.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <unordered_map>

namespace velbro {
namespace {

// The table with the record cells' pointer rules: hovering a value cell
// feeds the hover state, a plain click on one opens it, and Ctrl+C copies.
class RecordsView : public ui::CellTableView {
 public:
  // These callbacks are filled in by the DataPane constructor. The event handlers call openCell,
  // copy, menu, openRow and hover without checking them, so each must be set before the view gets
  // input; only resized is checked for null.
  std::function<void(const QModelIndex&)> openCell;
  std::function<void()> copy;
  std::function<void(const QModelIndex&, const QPoint&)> menu;
  std::function<void(const QModelIndex&)> openRow;  // the primary action
  std::function<void()> resized;
  CellHover* hover = nullptr;

  bool isValueCell(const QModelIndex& index) const {
    return index.isValid() && recordColumns()[static_cast<std::size_t>(index.column())].field.has_value();
  }

 protected:
  // Each move passes the cell under the pointer, or an invalid index off a value cell. CellHover
  // ignores a repeat of the same cell, so moving within one cell does not restart the wait.
  void mouseMoveEvent(QMouseEvent* event) override {
    QTableView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    hover->hover(isValueCell(index) ? index : QModelIndex());
  }
  void leaveEvent(QEvent* event) override {
    QTableView::leaveEvent(event);
    hover->hover({});
  }
  // This acts on release, after the base class has applied the selection. The popover is dismissed
  // before the record opens so that it does not stay over the review.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QTableView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !isValueCell(index)) return;
    // Shift and Ctrl clicks belong to the table's selection.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return;
    hover->dismiss();
    openCell(index);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Copy is tested first so that Ctrl+C copies the records as JSON and never reaches the base
    // class's handling.
    if (event->matches(QKeySequence::Copy)) {
      copy();
      return event->accept();
    }
    // Escape closes the popover and then falls through to the base class.
    if (event->key() == Qt::Key_Escape) hover->dismiss();
    // Arrows move within the table; Tab leaves it, and so does Ctrl+Tab,
    // the way out of controls that keep Tab for themselves.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
      // Only a plain Ctrl+Tab goes forward. A shifted Tab, or a Backtab, moves focus back.
      focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
      return event->accept();
    }
    // Enter opens the current row's record with no field selected, like a double click.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
      openRow(currentIndex());
      return event->accept();
    }
    QTableView::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    // Refitting on each resize keeps the vendor column filling the viewport's width.
    if (resized) resized();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    hover->dismiss();
    // On empty space the index is invalid, and the menu then works on an empty set of records.
    menu(indexAt(event->pos()), event->globalPos());
  }
};

// This is the Export button's tooltip when no row is selected.
const QString kNoRows = QStringLiteral("Export every record in this table");

// Rows made ahead: a small library on one thread, a large one on a few.
constexpr std::size_t kAheadSlice = 2048;
// A library with fewer than 2048 entries gets one helper thread; a larger one gets four.
constexpr std::size_t kAheadThreads = 4;

}  // namespace

// This state is shared by the helper threads and the GUI thread. entries points into the model's
// entries and stays valid only until they change, which is why entriesAboutToChange ends the
// making. Each run of rows is claimed through next, so each slot is written by only one thread.
struct DataPane::Making {
  std::shared_ptr<MadeRows> rows;
  std::uint64_t version = 0;  // of the entries the rows are made from
  const LibraryEntry* entries = nullptr;
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> next = 0;  // the first row of the next run not yet taken
  std::vector<std::future<void>> helpers;

  // Makes runs of rows until none is left; any thread, several at once.
  void work() {
    constexpr std::size_t kRun = 256;
    const std::size_t count = rows->size();
    while (!stop.load(std::memory_order_relaxed)) {
      // Runs are claimed in steps of 256. Starting at 0 with 1000 rows, the claims are 0, 256, 512
      // and 768; the claim at 768 makes rows 768 to 999, and a claim of 1024 ends the loop.
      const std::size_t from = next.fetch_add(kRun);
      if (from >= count) return;
      for (std::size_t at = from; at < std::min(count, from + kRun); ++at) {
        // Slots that already hold a row (kept rows) are skipped, and entries without a record stay
        // null.
        if (!(*rows)[at] && LibraryViews::hasRecord(entries[at])) (*rows)[at] = std::make_shared<const RecordRow>(RecordRow::make(entries[at]));
      }
    }
  }
};

DataPane::DataPane(AppModel& model, AppSettings& settings, Options options, QWidget* parent)
    : QWidget(parent),
      model_(model),
      dialogs_(std::move(options.dialogs)),
      settings_(settings),
      columns_(ColumnSettings::fromJSON(settings_.dataColumns().value_or(""))),
      records_(std::make_unique<RecordsModel>(model.localeName())),
      sorted_(std::make_unique<RecordsSortProxy>()),
      title_(new QLabel),
      count_(new QLabel),
      columnsButton_(new QToolButton),
      send_(new QPushButton(QStringLiteral("Send to Accountant…"))),
      export_(new QToolButton),
      filterBar_(new StatusFilterBar(model, StatusFilterBar::Rows::records)),
      search_(new QLineEdit),
      table_(new RecordsView),
      empty_(new ui::ContentUnavailable(QStringLiteral("No records"), "tablecells",
                                        QStringLiteral("Records appear here as documents are extracted."))),
      hover_(new CellHover(options.previewDelay, this)),
      popover_(new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint)) {
  setObjectName(QStringLiteral("DataPane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // ---- Header ----
  auto* header = new QWidget;
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(16, 10, 16, 10);
  rows->setSpacing(10);
  auto* first = new QHBoxLayout;
  first->setSpacing(12);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(2);
  title_->setFont(ui::Fonts::headline());
  count_->setFont(ui::Fonts::caption());
  ui::useSecondaryText(*count_);
  titleBlock->addWidget(title_);
  titleBlock->addWidget(count_);
  first->addLayout(titleBlock);
  first->addStretch(1);
  columnsButton_->setText(QStringLiteral("Columns"));
  // The header's symbols in the text's colour: the theme's envelope was a
  // grey blob on the dark appearance's buttons.
  ui::useSymbolInTextColour(*columnsButton_, "line.3.horizontal.decrease");
  ui::useSymbolInTextColour(*send_, "envelope");
  columnsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ui::opensMenuOnClick(*columnsButton_);
  auto* columnsMenuHolder = new QMenu(columnsButton_);
  // The menu is built again each time it opens so that its checks match columns_. Each action is
  // moved to the holder before the built menu is deleted at the end of this lambda.
  connect(columnsMenuHolder, &QMenu::aboutToShow, this, [this, columnsMenuHolder] {
    columnsMenuHolder->clear();
    auto built = columnsMenu();
    for (QAction* action : built->actions()) {
      action->setParent(columnsMenuHolder);
      columnsMenuHolder->addAction(action);
    }
  });
  PickMenu::startOnFirstEntry(*columnsMenuHolder);
  columnsButton_->setMenu(columnsMenuHolder);
  first->addWidget(columnsButton_);
  send_->setToolTip(QStringLiteral("A month\u2019s table, summary and originals in one ZIP, attached to a new email"));
  // Send only sets a flag on the model.
  connect(send_, &QPushButton::clicked, this, [this] { model_.setShowingAccountantPackage(true); });
  first->addWidget(send_);
  export_->setText(QStringLiteral("Export"));
  ui::useSymbolInTextColour(*export_, "square.and.arrow.up");
  export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ui::opensMenuOnClick(*export_);
  export_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* exportMenu = new QMenu(export_);
  exportMenu->addAction(QStringLiteral("CSV…"), this, [this] { exportRecords("csv"); });
  exportMenu->addAction(QStringLiteral("Excel…"), this, [this] { exportRecords("xlsx"); });
  exportMenu->addAction(QStringLiteral("JSON…"), this, [this] { exportRecords("json"); });
  // Heard as it opens, by Space as by a click.
  PickMenu::startOnFirstEntry(*exportMenu);
  export_->setMenu(exportMenu);
  first->addWidget(export_);
  rows->addLayout(first);

  auto* second = new QHBoxLayout;
  second->setSpacing(0);
  second->addWidget(filterBar_);
  second->addSpacing(12);
  second->addStretch(1);
  search_->setAccessibleName(QStringLiteral("Search records"));
  search_->setPlaceholderText(QStringLiteral("Vendor, number, amount"));
  search_->setMinimumWidth(200);
  search_->setMaximumWidth(240);
  search_->setClearButtonEnabled(false);
  second->addWidget(search_);
  rows->addLayout(second);
  column->addWidget(header);
  // textEdited, unlike textChanged, does not fire for the setText calls that follow the model, so
  // those calls do not loop back into setSearch.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearch(text.toStdString()); });
  // Ctrl+F finds, as in the document list (whose field is hidden with it).
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), search_, nullptr, nullptr, Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] { search_->setFocus(Qt::ShortcutFocusReason); });
  // Escape in the focused field clears the search, as in the document list.
  auto* clearSearch = new QShortcut(QKeySequence(Qt::Key_Escape), search_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(clearSearch, &QShortcut::activated, this, [this] {
    // The field's text is cleared through the model's changed signal.
    model_.setSearch({});
    search_->clearFocus();
  });

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  column->addWidget(divider);

  // ---- Table ----
  auto* view = static_cast<RecordsView*>(table_);
  view->hover = hover_;
  view->openCell = [this](const QModelIndex& index) {
    // The view gives proxy indexes, so both row and column are mapped to the source model before
    // the record and its field are looked up.
    const QModelIndex source = sorted_->mapToSource(index);
    openRecord(records_->row(source.row()).id, recordColumns()[static_cast<std::size_t>(source.column())].field);
  };
  view->copy = [this] { copySelection(); };
  view->menu = [this](const QModelIndex& index, const QPoint& at) { contextMenu(index)->exec(at); };
  sorted_->setSourceModel(records_.get());
  sorted_->setDynamicSortFilter(true);
  view->openRow = [this](const QModelIndex& index) {
    openRecord(records_->row(sorted_->mapToSource(index).row()).id, std::nullopt);
  };
  view->resized = [this] { fitColumns(); };
  table_->setModel(sorted_.get());
  // What a click on a value cell does, offered to assistive technology.
  ui::offerCellActions(*table_, {[view](const QModelIndex& index) {
                                   return view->isValueCell(index) ? QStringList{QStringLiteral("Show in Source")}
                                                                   : QStringList();
                                 },
                                 [view](const QModelIndex& index, const QString&) { view->openCell(index); }});
  // With tab navigation off, Tab moves focus out of the table instead of from cell to cell.
  table_->setTabKeyNavigation(false);
  table_->setItemDelegate(new RecordCellDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Mouse tracking is needed for move events to arrive with no button held, which is what the
  // hover state needs.
  table_->setMouseTracking(true);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->setFrameShape(QFrame::NoFrame);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(ui::Fonts::valueSmall()).height() + 10);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* head = table_->horizontalHeader();
  head->setSectionsMovable(true);
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(true);
  head->setHighlightSections(false);
  head->setStretchLastSection(false);
  head->setMinimumSectionSize(30);
  head->setContextMenuPolicy(Qt::CustomContextMenu);
  for (std::size_t i = 0; i < recordColumns().size(); ++i) {
    const RecordColumn& c = recordColumns()[i];
    if (c.idealWidth > 0) head->resizeSection(static_cast<int>(i), c.idealWidth);
  }
  // No column counts as resized by the user yet, so fitColumns sizes every one.
  userSized_.fill(false);
  // Newest issue date first; rows without a date last.
  head->setSortIndicator(columnOf("issue_date"), Qt::DescendingOrder);
  sorted_->sort(columnOf("issue_date"), Qt::DescendingOrder);
  connect(head, &QHeaderView::sortIndicatorChanged, this, [this](int logical, Qt::SortOrder order) {
    if (recordColumns()[static_cast<std::size_t>(logical)].sort == RecordColumn::Sort::none) {
      // A column without a sort key leaves the sort as it was.
      QSignalBlocker block(table_->horizontalHeader());
      table_->horizontalHeader()->setSortIndicator(sorted_->sortColumn(), sorted_->sortOrder());
      return;
    }
    sortBy(logical, order);
  });
  connect(head, &QHeaderView::sectionResized, this, [this](int logical, int old, int size) {
    // The width is clamped first. Its resize emits this signal again with the bounded size, so the
    // clamp does not repeat.
    clampWidth(logical, size);
    // A width the user dragged stays; the vendor takes what is left. A
    // column coming back into view (from size 0) was not dragged: it is fitted.
    if (!fitting_ && old > 0 && size > 0 && logical < static_cast<int>(userSized_.size())) {
      userSized_[static_cast<std::size_t>(logical)] = true;
      fitColumns();
    }
  });
  connect(head, &QHeaderView::sectionMoved, this, [this] {
    // applyColumns moves sections itself and sets arranging_ so that those moves are not saved as
    // the user's order.
    if (arranging_) return;
    QHeaderView* h = table_->horizontalHeader();
    columns_.order.clear();
    for (int visual = 0; visual < h->count(); ++visual) {
      // The order is stored as column ids in visual order.
      columns_.order.emplace_back(recordColumns()[static_cast<std::size_t>(h->logicalIndex(visual))].id);
    }
    saveColumns();
  });
  connect(head, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
    // The header's own menu: every column, the status and file included.
    QMenu menu;
    for (const RecordColumn& c : recordColumns()) {
      QAction* toggle = menu.addAction(columnHeader(c, model_.localeName()));
      toggle->setCheckable(true);
      toggle->setChecked(columns_.visible(c));
      connect(toggle, &QAction::toggled, this, [this, id = std::string(c.id)](bool on) {
        columns_.visibility[id] = on;
        saveColumns();
        applyColumns();
      });
    }
    menu.exec(table_->horizontalHeader()->mapToGlobal(at));
  });
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // The row double-clicked, whatever else is selected.
    openRecord(records_->row(sorted_->mapToSource(index).row()).id, std::nullopt);
  });
  // A change in selection updates the Export tooltip.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DataPane::followSelection);

  auto* stack = new QWidget;
  auto* overlay = new QGridLayout(stack);
  overlay->setContentsMargins(0, 0, 0, 0);
  overlay->addWidget(table_, 0, 0);
  // The empty state shares the table's grid cell and shows centred over it.
  overlay->addWidget(empty_, 0, 0, Qt::AlignCenter);
  column->addWidget(stack, 1);

  popover_->setObjectName(QStringLiteral("recordPopover"));
  popover_->setFrameShape(QFrame::StyledPanel);
  popover_->setAutoFillBackground(true);
  new QVBoxLayout(popover_);
  popover_->layout()->setContentsMargins(0, 0, 0, 0);
  // The popover's size and place are set together (placePopover), never
  // by its layout: grown in place first, a card by a low row would cover
  // the cell under the pointer, which closes it.
  popover_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  popover_->hide();
  // The card grows once its excerpt is in: it is placed again then.
  popover_->installEventFilter(this);
  // previewingChanged(true) fills and shows the popover; false hides it.
  connect(hover_, &CellHover::previewingChanged, this, &DataPane::showPreview);

  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    if (p == P::search) {
      const QString text = QString::fromStdString(model_.search());
      if (search_->text() != text) search_->setText(text);
    }
    if (p == P::entries) {
      // next is true only when the version moved exactly one step since the last one seen. With
      // seenEntries_ at 7 and version 8 listing positions {3, 5}, rows 3 and 5 are marked to be
      // made again. A jump from 7 to 9 marks every row stale.
      const bool next = model_.entriesVersion() == seenEntries_ + 1;
      if (next && model_.changedEntryPositions()) {
        // In place: only the changed entries' rows are made again.
        changedRows_.insert(model_.changedEntryPositions()->begin(), model_.changedEntryPositions()->end());
      } else if (next && model_.entryOrigins() && made_ && !rowsStale_) {
        // followMoves needs rows that are current at the old places, hence the tests of made_ and
        // rowsStale_.
        followMoves(*model_.entryOrigins());
      } else {
        rowsStale_ = true;
      }
      seenEntries_ = model_.entriesVersion();
    }
    if (p == P::entries || p == P::flows || p == P::sidebar || p == P::statusFilter || p == P::search) {
      // A hidden pane sets stale_ and rebuilds once it is shown or queried.
      if (isVisible()) {
        rebuild();
      } else {
        stale_ = true;
        // No popover over rows that are out of date.
        hover_->hover({});
      }
    }
    // This can start making rows ahead, but makeAhead returns at once while the pane is visible or
    // a making is running.
    if (p == P::entries) makeAhead();
  });
  connect(&model_, &AppModel::entriesAboutToChange, this, [this] {
    // Rows all made are kept (the change then costs what it changed);
    // rows half made are dropped rather than waited for.
    endMaking(making_ && making_->next.load() >= making_->rows->size());
  });
  connect(&model_, &AppModel::started, this, [this] {
    // A start makes every made row stale.
    rowsStale_ = true;
    if (isVisible()) {
      rebuild();
    } else {
      stale_ = true;
      makeAhead();
    }
  });
  applyColumns();
  // Rows are made ahead once the whole library is read (see makeAhead), else when first shown.
}

// The helpers hold a raw pointer into Making, so they are stopped and waited for before it goes.
DataPane::~DataPane() { endMaking(false); }

// origins[at] is the old position of the entry now at position at, or empty for a new entry. For
// example, {2, empty, 0} moves old row 2 to place 0 and old row 0 to place 2, and leaves place 1
// to be made. An old position in changedRows_ is not carried over, so its row is made again.
void DataPane::followMoves(const AppModel::Origins& origins) {
  auto moved = std::make_shared<MadeRows>(origins.size());
  for (std::size_t at = 0; at < origins.size(); ++at) {
    const auto from = origins[at];
    if (from && *from < made_->size() && !changedRows_.contains(*from)) (*moved)[at] = (*made_)[*from];
  }
  changedRows_.clear();
  // The rows of what left go with the old places, off the GUI thread
  // unless the table still shows them.
  background::release(std::exchange(made_, std::move(moved)));
}

void DataPane::makeAhead() {
  const std::span<const LibraryEntry> entries = model_.entries();
  // Rows are made ahead only while hidden, with no making running and the whole library read.
  if (making_ || isVisible() || !model_.libraryComplete() || entries.empty()) return;
  // Kept rows are current rows of the same count. first becomes the first missing row, and every
  // row before it is already present.
  const bool kept = made_ && !rowsStale_ && made_->size() == entries.size();
  auto missing = [&](std::size_t at) { return !(*made_)[at] && LibraryViews::hasRecord(entries[at]); };
  std::size_t first = 0;
  if (kept) {
    while (first < entries.size() && !missing(first)) ++first;
    if (first == entries.size()) return;  // the rows kept still serve
  }
  auto making = std::make_unique<Making>();
  // Rows kept serve again: only the missing ones are made.
  making->rows = kept ? std::make_shared<MadeRows>(*made_) : std::make_shared<MadeRows>(entries.size());
  for (std::size_t at : changedRows_) {
    // Changed rows are cleared in the copy so that they are made again. A fresh vector already
    // holds only nulls.
    if (kept) (*making->rows)[at].reset();
  }
  making->next = first;
  making->version = model_.entriesVersion();
  making->entries = entries.data();
  // For example, 1500 entries get one helper and 5000 get four.
  const std::size_t helpers = entries.size() < kAheadSlice ? 1 : kAheadThreads;
  for (std::size_t i = 0; i < helpers; ++i) {
    making->helpers.push_back(std::async(std::launch::async, [work = making.get()] { work->work(); }));
  }
  making_ = std::move(making);
}

// With take false, the stop flag ends the helpers after their current run and the rows are
// dropped. With take true, this thread helps finish the rows, then adopts them only if they were
// made for the model's current version and entry count.
void DataPane::endMaking(bool take) {
  if (!making_) return;
  making_->stop = !take;
  // Rows still to make are made here too, rather than waited for.
  if (take) making_->work();
  for (auto& helper : making_->helpers) helper.wait();
  // For example, a making started at version 12 while the model is now at 13 is dropped, and
  // rebuild makes its rows itself.
  if (take && making_->version == model_.entriesVersion() && making_->rows->size() == model_.entries().size()) {
    background::release(std::exchange(made_, std::move(making_->rows)));
    rowsStale_ = false;
    changedRows_.clear();
  }
  // Rows half made go off the GUI thread.
  background::release(std::move(making_->rows));
  making_.reset();
}

QString DataPane::title(const AppModel& model) {
  return QString::fromStdString(placeTitle(model, "All Records"));
}

QString DataPane::countLine(std::size_t rows, std::size_t toReview) {
  // For example, (1, 0) gives "1 record · 0 to review" and 3 rows give "3 records".
  return QStringLiteral("%1 record%2 \u00B7 %3 to review").arg(rows).arg(rows == 1 ? "" : "s").arg(toReview);
}

// Every query accessor goes through here, so what it reads matches the model even while the pane
// is hidden.
void DataPane::fresh() {
  if (stale_) rebuild();
}

void DataPane::rebuild() {
  stale_ = false;
  // Finished rows from ahead are taken before keepMadeRows decides whether made_ can serve in
  // place.
  endMaking(true);
  // Rows of entries changed in place go, but live until the table lets go of them.
  std::vector<std::shared_ptr<const RecordRow>> retired;
  const bool inPlace = keepMadeRows(retired);
  const std::span<const LibraryEntry> entries = model_.entries();
  std::vector<const RecordRow*> rows;
  std::vector<std::size_t> positions;
  std::size_t toReview = 0;
  // To review is what Needs Review holds: a later copy's fields are left to
  // its first copy.
  const LibraryViews::IDSet& laterCopies = model_.laterCopyIDs();
  for (const LibraryEntry* e : model_.visibleEntryPointers()) {
    if (!LibraryViews::hasRecord(*e)) continue;
    // visibleEntryPointers points into entries, so the pointer difference is the entry's position
    // in made_.
    const auto position = static_cast<std::size_t>(e - entries.data());
    auto& made = (*made_)[position];
    // Rows not made ahead are made here, on the GUI thread.
    if (!made) made = std::make_shared<const RecordRow>(RecordRow::make(*e));
    rows.push_back(made.get());
    positions.push_back(position);
    // An entry with at least one value to review counts once, unless it is a later copy.
    toReview += made->reviewCount > 0 && !laterCopies.contains(e->id()) ? 1 : 0;
  }
  const std::size_t count = rows.size();
  // Nothing is laid out again when the rows are the same pointers in the same order.
  if (!inPlace || rows != records_->rows()) {
    hover_->hover({});  // the cell under the popover is about to go
    // Rows kept keep their selection and place; the rest is laid out anew.
    if (!inPlace || !records_->update(rows, made_, positions)) {
      const std::set<std::string> kept = selection();
      {
        QSignalBlocker block(table_->selectionModel());
        records_->reset(std::move(rows), made_, std::move(positions));
      }
      setSelection(kept);
    }
    // Widths are measured again only when the rows changed.
    measureColumns();
    fitColumns();
  }
  title_->setText(title(model_));
  table_->setAccessibleName(title_->text());
  // The count, and "No records", wait for the whole library to be read (at start).
  const bool whole = model_.libraryComplete();
  count_->setText(whole ? countLine(count, toReview) : QString());
  empty_->setVisible(count == 0 && whole);
  // Export is disabled when the table has no rows.
  export_->setEnabled(count > 0);
  const QString current = QString::fromStdString(model_.search());
  if (search_->text() != current) search_->setText(current);
  followSelection();
}

// Returns whether made_ serves the current entries in place. If it does, changed rows are moved
// into retired, leaving nulls to be made again; if not, made_ becomes an all-null vector of the
// new size. Both cases clear the changed set and the stale flag.
bool DataPane::keepMadeRows(std::vector<std::shared_ptr<const RecordRow>>& retired) {
  const std::span<const LibraryEntry> entries = model_.entries();
  const bool inPlace = made_ && !rowsStale_ && made_->size() == entries.size();
  if (inPlace) {
    for (std::size_t position : changedRows_) retired.push_back(std::move((*made_)[position]));
  } else {
    background::release(std::exchange(made_, std::make_shared<MadeRows>(entries.size())));
  }
  changedRows_.clear();
  rowsStale_ = false;
  return inPlace;
}

std::set<std::string> DataPane::selection() const {
  std::set<std::string> out;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    out.insert(records_->row(sorted_->mapToSource(index).row()).id);
  }
  return out;
}

// Whole rows, from column 0 to the last column, are selected for each id found. Ids with no row
// are skipped, and any earlier selection is replaced.
void DataPane::setSelection(const std::set<std::string>& ids) {
  QItemSelection chosen;
  const int columns = sorted_->columnCount() - 1;
  for (int r = 0; r < records_->rowCount(); ++r) {
    if (!ids.contains(records_->row(r).id)) continue;
    const QModelIndex at = sorted_->mapFromSource(records_->index(r, 0));
    chosen.select(at, sorted_->index(at.row(), columns));
  }
  table_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
}

void DataPane::followSelection() {
  const std::size_t n = selection().size();
  export_->setToolTip(n == 0 ? kNoRows : QStringLiteral("Export the %1 selected record(s)").arg(n));
}

QString DataPane::shownTitle() {
  fresh();
  return title_->text();
}

QString DataPane::shownCountLine() {
  fresh();
  return count_->text();
}

bool DataPane::showsEmptyState() {
  fresh();
  return !empty_->isHidden();
}

// Returns ids in display order, after sorting. entryIDs below returns them in the source model's
// order.
std::vector<std::string> DataPane::rowIDs() {
  fresh();
  std::vector<std::string> out;
  for (int r = 0; r < sorted_->rowCount(); ++r) out.push_back(records_->row(sorted_->mapToSource(sorted_->index(r, 0)).row()).id);
  return out;
}

std::vector<std::string> DataPane::entryIDs() {
  fresh();
  std::vector<std::string> out;
  for (const RecordRow* r : records_->rows()) out.push_back(r->id);
  return out;
}

bool DataPane::exportEnabled() const { return export_->isEnabled(); }
QString DataPane::exportToolTip() const { return export_->toolTip(); }

bool DataPane::columnShown(std::string_view id) const {
  // columnOf gives a negative number for an id with no column, and that case reads as not shown.
  const int c = columnOf(id);
  return c >= 0 && !table_->horizontalHeader()->isSectionHidden(c);
}

void DataPane::sortBy(int column, Qt::SortOrder order) {
  {
    // The signal is blocked so that the sortIndicatorChanged handler does not run as well. Unlike
    // a click on a column header, this method does not check the column's sort key.
    QSignalBlocker block(table_->horizontalHeader());
    table_->horizontalHeader()->setSortIndicator(column, order);
  }
  sorted_->sort(column, order);
}

void DataPane::setFieldShown(FieldKey field, bool shown) {
  columns_.visibility[std::string(rawValue(field))] = shown;
  saveColumns();
  applyColumns();
}

void DataPane::resetColumns() {
  // Default settings, with every width fitted again.
  columns_ = {};
  userSized_.fill(false);
  saveColumns();
  applyColumns();
}

void DataPane::saveColumns() { settings_.setDataColumns(columns_.toJSON()); }

void DataPane::applyColumns() {
  // Columns in the stored order take the first visual places, then the rest follow in their
  // default order. For example, {"total", "issue_date"} puts total first and the issue date
  // second.
  arranging_ = true;
  QHeaderView* head = table_->horizontalHeader();
  const auto& all = recordColumns();
  // The stored order first, then every other column in its default order.
  std::vector<int> order;
  for (const std::string& id : columns_.order) order.push_back(columnOf(id));
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
    // Each move shifts other sections, so every visual index is looked up again at the time of its
    // move.
    head->moveSection(head->visualIndex(order[static_cast<std::size_t>(visual)]), visual);
  }
  for (std::size_t i = 0; i < all.size(); ++i) head->setSectionHidden(static_cast<int>(i), !columns_.visible(all[i]));
  arranging_ = false;
  fitColumns();
}

void DataPane::measureColumns() {
  // A sample of the rows: the cells are monospaced, so a width is a count
  // of characters that a few hundred rows show as well as every row would.
  constexpr int kSample = 400;
  const int rows = records_->rowCount();
  // For example, 1000 rows give a step of 2 (500 rows measured), 300 rows give a step of 1 (all
  // rows), and 10000 rows give a step of 25 (400 rows).
  const int step = std::max(1, rows / kSample);
  const auto& all = recordColumns();
  for (std::size_t c = 0; c < all.size(); ++c) {
    const RecordColumn& column = all[c];
    if (column.field == FieldKey::vendorName) continue;  // it takes what the others leave
    const QFontMetrics metrics(column.field ? RecordCell::font(*column.field) : ui::Fonts::callout());
    int widest = 0;
    for (int r = 0; r < rows; r += step) {
      widest = std::max(widest, metrics.horizontalAdvance(records_->text(r, static_cast<int>(c))));
    }
    if (column.field && kindOf(*column.field) == FieldKind::date) {
      // Every month's date, so a row outside the sample is not cut.
      for (int month = 1; month <= 12; ++month) {
        // Day 28 of every month, formatted in the user's locale, so the longest month is covered
        // whatever the sample held.
        const std::string day = QStringLiteral("2000-%1-28").arg(month, 2, 10, QLatin1Char('0')).toStdString();
        widest = std::max(widest, metrics.horizontalAdvance(
                                      RecordCell::displayText(day, *column.field, {}, model_.localeName())));
      }
    }
    // contentWidths_ is indexed by logical column, as recordColumns is.
    contentWidths_[c] = widest;
  }
}

void DataPane::fitColumns() {
  QHeaderView* head = table_->horizontalHeader();
  const int vendor = columnOf("vendor_name");
  const auto& all = recordColumns();
  // fitting_ keeps the resizes below from being marked as the user's own.
  fitting_ = true;
  int used = 0;
  for (std::size_t c = 0; c < all.size(); ++c) {
    const int logical = static_cast<int>(c);
    if (logical == vendor || head->isSectionHidden(logical)) continue;
    // A width the user dragged is kept and counts toward the space used.
    if (userSized_[c]) {
      used += head->sectionSize(logical);
      continue;
    }
    const RecordColumn& column = all[c];
    // The cell's insets and, for a value, room for the corrected mark; one
    // pixel more, since the measured width is rounded and elision compares
    // the unrounded one.
    const int content =
        contentWidths_[c] + 1 + RecordCellDelegate::kInset * 2 + (column.field ? RecordCellDelegate::kMarkRoom : 0);
    // The status column takes its ideal width. Every other column takes its measured content,
    // unless the header's own hint is wider, within its minimum and maximum.
    int width = std::max(head->sectionSizeHint(logical), c == kStatusColumn ? column.idealWidth : content);
    if (column.minWidth > 0) width = std::max(width, column.minWidth);
    if (column.maxWidth > 0) width = std::min(width, column.maxWidth);
    head->resizeSection(logical, width);
    used += width;
  }
  if (!head->isSectionHidden(vendor) && !userSized_[static_cast<std::size_t>(vendor)]) {
    // The vendor column gets the viewport's width minus the other columns, but never less than its
    // minimum. For example, a 1000 px viewport with 720 px used gives the vendor 280 px.
    head->resizeSection(vendor, std::max(all[static_cast<std::size_t>(vendor)].minWidth, table_->viewport()->width() - used));
  }
  fitting_ = false;
}

// For example, with a 60 px minimum, a drag to 40 px is resized to 60 px.
void DataPane::clampWidth(int column, int size) {
  const RecordColumn& c = recordColumns()[static_cast<std::size_t>(column)];
  int bounded = size;
  if (c.minWidth > 0) bounded = std::max(bounded, c.minWidth);
  if (c.maxWidth > 0) bounded = std::min(bounded, c.maxWidth);
  // A hidden section reports size 0; it keeps its width for when it returns.
  if (bounded != size && size > 0) table_->horizontalHeader()->resizeSection(column, bounded);
}

// With paneOnly set, only ids that have a row in this pane are kept. Entries are copied in the
// model's order.
std::vector<LibraryEntry> DataPane::entriesWith(const std::set<std::string>& ids, bool paneOnly) const {
  std::set<std::string> allowed;
  if (paneOnly) {
    for (const RecordRow* r : records_->rows()) {
      if (ids.contains(r->id)) allowed.insert(r->id);
    }
  } else {
    allowed = ids;
  }
  std::vector<LibraryEntry> out;
  for (const LibraryEntry& e : model_.entries()) {
    if (allowed.contains(e.id())) out.push_back(e);
  }
  return out;
}

void DataPane::exportRecords(const std::string& format) {
  fresh();
  std::set<std::string> chosen;
  // The selection, or every row of the pane when nothing is selected. Without dialogs, nothing is
  // exported.
  for (const std::string& id : selection()) chosen.insert(id);
  if (chosen.empty()) {
    for (const RecordRow* r : records_->rows()) chosen.insert(r->id);
  }
  if (dialogs_) ExportPanel::run(format, entriesWith(chosen, true), model_, *dialogs_, this);
}

std::optional<std::string> DataPane::recordsJSON(const std::set<std::string>& ids) {
  fresh();
  std::vector<ExportRecord> records;
  for (const LibraryEntry& e : entriesWith(ids, true)) {
    // Entries without a result are skipped. With none left, the result is empty and the clipboard
    // is left as it was.
    if (e.result) records.push_back(ExportRecord::fromResult(*e.result, e.corrections));
  }
  if (records.empty()) return std::nullopt;
  return JSONWriter::data(records);
}

void DataPane::copySelection() {
  if (const auto text = recordsJSON(selection())) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
}

void DataPane::openRecord(const std::optional<std::string>& id, std::optional<FieldKey> field) {
  // A missing id opens nothing.
  if (!id) return;
  // The review takes the keyboard: handed on by Qt through the window
  // while the pages change, it would make a reader speak each stop.
  if (ui::holdsFocus(*table_)) table_->clearFocus();
  // The sidebar switches to All only when it shows data tables.
  if (model_.sidebar().kind == SidebarItem::Kind::dataTables) model_.setSidebar({SidebarItem::Kind::all});
  model_.setViewMode(ViewMode::documents);
  model_.setPendingFieldSelection(field);
  model_.setSelectedDocumentID(*id);
  model_.setReviewingDocument(true);
}

bool DataPane::focusRecord(const std::string& id) {
  const auto ids = rowIDs();
  const auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return false;
  // The position in rowIDs is the proxy row, since both follow the display order.
  const int row = static_cast<int>(at - ids.begin());
  // The column the keyboard was in, else the first shown one.
  int column = table_->currentIndex().column();
  const QHeaderView* head = table_->horizontalHeader();
  // If no column is current, or the current one is hidden, the first shown column in visual order
  // is used.
  for (int visual = 0; (column < 0 || head->isSectionHidden(column)) && visual < head->count(); ++visual) {
    column = head->logicalIndex(visual);
  }
  table_->setFocus(Qt::OtherFocusReason);
  table_->selectionModel()->setCurrentIndex(table_->model()->index(row, column),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(table_->currentIndex());
  return true;
}

std::set<std::string> DataPane::targetSet(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const std::string id = records_->row(sorted_->mapToSource(index).row()).id;
  std::set<std::string> selected = selection();
  // A clicked row inside the selection works on the whole selection; any other row works on itself
  // alone.
  if (selected.contains(id)) return selected;
  return {id};
}

std::unique_ptr<QMenu> DataPane::contextMenu(const QModelIndex& index) {
  auto menu = std::make_unique<QMenu>();
  const std::string locale = model_.localeName();
  if (index.isValid()) {
    const QModelIndex source = sorted_->mapToSource(index);
    const RecordColumn& c = recordColumns()[static_cast<std::size_t>(source.column())];
    const RecordRow& row = records_->row(source.row());
    if (c.field) {
      // Only a value cell adds its copy and inspect actions. Copy is disabled when the cell has no
      // value.
      const auto value = row.value(*c.field).value;
      QAction* copy = menu->addAction(RecordCell::copyTitle(*c.field, locale), this, [value] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(*value));
      });
      copy->setEnabled(value.has_value());
      menu->addAction(RecordCell::inspectTitle(*c.field, locale), this,
                      [this, id = row.id, field = *c.field] { openRecord(id, field); });
      menu->addSeparator();
    }
  }
  // The targets are fixed when the menu is built.
  const std::set<std::string> ids = targetSet(index);
  QAction* show = menu->addAction(QStringLiteral("Show Document"), this, [this, ids] { openRecord(*ids.begin(), std::nullopt); });
  // Show Document needs exactly one record.
  show->setEnabled(ids.size() == 1);
  QAction* copy = menu->addAction(QStringLiteral("Copy Selected Records"), this, [this, ids] {
    if (const auto text = recordsJSON(ids)) {
      QClipboard* clipboard = QGuiApplication::clipboard();
      clipboard->clear();
      clipboard->setText(QString::fromStdString(*text));
    }
  });
  copy->setEnabled(!ids.empty());
  menu->addAction(QStringLiteral("Export Selected as CSV…"), this, [this, ids] {
    // These ids already come from the pane's rows, so they are not filtered against them again.
    if (dialogs_) ExportPanel::run("csv", entriesWith(ids, false), model_, *dialogs_, this);
  });
  return menu;
}

// Lists one entry per field key, unlike the header's menu, which lists every column. Reset comes
// last.
std::unique_ptr<QMenu> DataPane::columnsMenu() {
  auto menu = std::make_unique<QMenu>();
  const std::string locale = model_.localeName();
  for (FieldKey key : kAllFieldKeys) {
    QAction* toggle = menu->addAction(QString::fromStdString(fieldTitle(key, locale)));
    toggle->setCheckable(true);
    toggle->setChecked(columns_.visible(recordColumns()[static_cast<std::size_t>(columnOf(rawValue(key)))]));
    connect(toggle, &QAction::toggled, this, [this, key](bool on) { setFieldShown(key, on); });
  }
  menu->addSeparator();
  menu->addAction(QStringLiteral("Reset Columns"), this, [this] { resetColumns(); });
  return menu;
}

void DataPane::showPreview(bool previewing) {
  // A false value only hides the popover.
  if (!previewing) return popover_->hide();
  const QModelIndex cell = hover_->cell();
  if (!cell.isValid()) return;
  const QModelIndex source = sorted_->mapToSource(cell);
  const RecordRow& row = records_->row(source.row());
  // Only value cells are ever hovered, so the column has a field.
  const FieldKey field = *recordColumns()[static_cast<std::size_t>(source.column())].field;
  QLayout* layout = popover_->layout();
  // The previous card's widgets are deleted before the new one is added.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The entry as the model holds it now; the popover stays empty once it has left.
  for (const LibraryEntry& e : model_.entries()) {
    if (e.id() != row.id) continue;
    const FullLibraryEntry full = model_.fullEntry(e);
    const auto& value = row.value(field);
    layout->addWidget(makeSourcePreview(
        {full, field, value.value, value.status, LibraryViews::sourceEvidence(full, field), model_.localeName()},
        popover_));
    break;
  }
  // If the entry has left the model, the popover is still placed and shown, with nothing in it.
  placePopover();
  popover_->show();
}

void DataPane::placePopover() {
  const QModelIndex cell = hover_->cell();
  if (!cell.isValid()) return;
  const QSize size = popover_->sizeHint();
  const QRect rect = table_->visualRect(cell);
  const QRect anchor(table_->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  const QScreen* screen = table_->screen();
  // Without a screen, the card goes just below the cell's bottom-left corner.
  const QPoint at = screen ? ui::placeNear(anchor, size, screen->availableGeometry()) : anchor.bottomLeft();
  // The geometry is set only when it differs, so a repeated layout request of the same size
  // changes nothing.
  if (popover_->geometry() != QRect(at, size)) popover_->setGeometry(QRect(at, size));
}

bool DataPane::eventFilter(QObject* watched, QEvent* event) {
  // By now the layout has taken the card's new size.
  if (watched == popover_ && event->type() == QEvent::LayoutRequest && popover_->isVisible()) placePopover();
  return QWidget::eventFilter(watched, event);
}

void DataPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Applies any rebuild put off while the pane was hidden.
  fresh();
}

void DataPane::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding the pane closes the popover and forgets the hovered cell.
  hover_->hover({});
}

}  // namespace velbro
