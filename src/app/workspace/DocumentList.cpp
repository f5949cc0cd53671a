#include "app/workspace/DocumentList.h"

#include "app/model/AppModel.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Icons.h"
#include "app/ui/SymbolMarks.h"
#include "app/ui/Style.h"
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/StatusFilterBar.h"
#include "app/workspace/WorkspaceContent.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velbro {

// The visible entries, as pointers into the model's entries, with the
// library state their rows are made from. The list empties or rebuilds it
// on every change of the entries, so no pointer outlives its entry. A row's
// texts are made when it is first painted and kept until the next rebuild:
// formatting dates and amounts is the costly part.
class DocumentListModel : public QAbstractListModel {
 public:
  static constexpr int kIDRole = Qt::UserRole + 1;

  void reset(std::vector<const LibraryEntry*> entries, DocumentRowContext context) {
    beginResetModel();
    entries_ = std::move(entries);
    context_ = std::move(context);
    rows_.assign(entries_.size(), std::nullopt);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  const LibraryEntry& entry(int i) const { return *entries_[static_cast<std::size_t>(i)]; }
  const std::vector<const LibraryEntry*>& entries() const { return entries_; }
  const DocumentRow& row(int i) const {
    auto& slot = rows_[static_cast<std::size_t>(i)];
    if (!slot) slot = DocumentRow::make(entry(i), context_);
    return *slot;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
      case Qt::DisplayRole: return row(index.row()).title;
      case Qt::ToolTipRole: return row(index.row()).fileName;
      case Qt::AccessibleTextRole: return row(index.row()).accessibilitySummary();
      case Qt::AccessibleDescriptionRole: return row(index.row()).accessibilityStatus();
      case kIDRole: return QString::fromStdString(entry(index.row()).id());
      default: return {};
    }
  }

 private:
  std::vector<const LibraryEntry*> entries_;
  DocumentRowContext context_;
  mutable std::vector<std::optional<DocumentRow>> rows_;
};

namespace {

constexpr int kMarginV = 7, kMarginH = 10, kGap = 10, kLineGap = 3, kSymbolWidth = 18, kTrailingMin = 6;

QPalette::ColorRole textRole(const QStyleOptionViewItem& option) {
  return option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
}

QColor dimmed(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Paints one DocumentRow: symbol, four lines, amount and badge.
class DocumentRowDelegate : public QStyledItemDelegate {
 public:
  explicit DocumentRowDelegate(const DocumentListModel& rows, QObject* parent)
      : QStyledItemDelegate(parent), rows_(rows) {}

  static int rowHeight() {
    const QFontMetrics body(ui::Fonts::body()), callout(ui::Fonts::callout()), caption(ui::Fonts::caption());
    return 2 * kMarginV + body.height() + callout.height() + 2 * caption.height() + 3 * kLineGap;
  }

  // Rows take the view's width; only their height is their own.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, rowHeight()}; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const DocumentRow& row = rows_.row(index.row());
    const QColor primary = option.palette.color(textRole(option));
    const QColor secondary = dimmed(primary, 0.6), tertiary = dimmed(primary, 0.35);
    const QRect r = option.rect.adjusted(kMarginH, kMarginV, -kMarginH, -kMarginV);
    painter->save();

    const QIcon symbol = ui::icon(row.symbol);
    symbol.paint(painter, QRect(r.left() + 1, r.top() + 2, 16, 16));

    // The trailing column: the amount over the badge, right-aligned.
    const QFont valueFont = ui::Fonts::valueSmall();
    const QFontMetrics valueMetrics(valueFont);
    const int amountWidth = valueMetrics.horizontalAdvance(row.amount);
    const QFont badgeFont = row.badge == DocumentRow::Badge::review ? [] {
      QFont f = ui::Fonts::caption2();
      f.setWeight(QFont::DemiBold);
      return f;
    }() : ui::Fonts::caption2();
    const QString badgeText = row.badgeText();
    const int badgeWidth = badgeText.isEmpty() ? 16 : QFontMetrics(badgeFont).horizontalAdvance(badgeText);
    const int trailing = std::max(amountWidth, badgeWidth);
    painter->setFont(valueFont);
    painter->setPen(row.hasResult ? primary : tertiary);
    painter->drawText(QRect(r.right() - trailing, r.top(), trailing, valueMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, row.amount);
    const QRect badgeBox(r.right() - badgeWidth, r.top() + valueMetrics.height() + kLineGap, badgeWidth,
                         std::max(14, QFontMetrics(badgeFont).height()));
    paintBadge(*painter, badgeBox, row, badgeFont, secondary, widget);

    // The four lines, each cut to one line with an ellipsis.
    const int left = r.left() + kSymbolWidth + kGap;
    const int width = std::max(0, r.right() - trailing - kTrailingMin - left);
    int y = r.top();
    const auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
      const QFontMetrics metrics(font);
      painter->setFont(font);
      painter->setPen(colour);
      painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(text, Qt::ElideRight, width));
      y += metrics.height() + kLineGap;
    };
    line(row.title, ui::Fonts::body(), primary);
    line(row.subtitle, ui::Fonts::callout(), secondary);
    line(row.fileName, ui::Fonts::caption(), secondary);
    line(row.added, ui::Fonts::caption(), secondary);
    painter->restore();
  }

 private:
  static void paintBadge(QPainter& painter, const QRect& box, const DocumentRow& row, const QFont& font,
                         const QColor& secondary, const QWidget* widget) {
    switch (row.badge) {
      case DocumentRow::Badge::processing: {
        // A still busy bar; the row is repainted when its job ends.
        QStyleOptionProgressBar bar;
        bar.rect = QRect(box.right() - 30, box.top() + 4, 30, 6);
        bar.minimum = bar.maximum = 0;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ProgressBar, &bar, &painter, widget);
        break;
      }
      case DocumentRow::Badge::unreadable:
        ui::paintMark(painter, QRectF(box.right() - 13, box.top(), 13, 13), "exclamationmark.triangle",
                      ui::Colors::red());
        break;
      case DocumentRow::Badge::review:
      case DocumentRow::Badge::duplicate:
      case DocumentRow::Badge::notProcessed:
        painter.setFont(font);
        painter.setPen(row.badge == DocumentRow::Badge::review ? ui::Colors::orange() : secondary);
        painter.drawText(box, Qt::AlignRight | Qt::AlignTop, row.badgeText());
        break;
      case DocumentRow::Badge::verified:
        ui::paintMark(painter, QRectF(box.right() - 13, box.top(), 13, 13), "checkmark.circle.fill",
                      ui::Colors::green());
        break;
    }
  }

  const DocumentListModel& rows_;
};

QLabel* label(const QFont& font, bool secondary) {
  auto* l = new QLabel;
  l->setFont(font);
  if (secondary) ui::useSecondaryText(*l);
  return l;
}

}  // namespace

DocumentList::DocumentList(AppModel& model, std::shared_ptr<ui::Desktop> desktop, QWidget* parent)
    : QWidget(parent),
      model_(model),
      desktop_(std::move(desktop)),
      rows_(std::make_unique<DocumentListModel>()),
      title_(label(ui::Fonts::headline(), false)),
      subtitle_(label(ui::Fonts::caption(), true)),
      automationSettings_(new QPushButton(ui::icon("slider.horizontal.3"), QStringLiteral("Automation Settings"))),
      filters_(new QWidget),
      filterBar_(new StatusFilterBar(model)),
      search_(new LibrarySearchField(model)),
      view_(new QListView),
      empty_(new QStackedWidget) {
  setObjectName(QStringLiteral("DocumentList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* heading = new QWidget;
  auto* headingColumn = new QVBoxLayout(heading);
  headingColumn->setContentsMargins(12, 8, 12, 0);
  headingColumn->setSpacing(2);
  headingColumn->addWidget(title_);
  headingColumn->addWidget(subtitle_);
  column->addWidget(heading);

  auto* settingsRow = new QHBoxLayout;
  settingsRow->setContentsMargins(8, 8, 8, 8);
  settingsRow->addStretch(1);
  settingsRow->addWidget(automationSettings_);
  settingsRow->addStretch(1);
  column->addLayout(settingsRow);
  connect(automationSettings_, &QPushButton::clicked, this, [this] { model_.setShowingFlowDocuments(false); });

  auto* filterLayout = new QBoxLayout(QBoxLayout::LeftToRight, filters_);
  filterLayout->setContentsMargins(10, 8, 10, 8);
  // The row's width decides the arrangement, so neither may hold it open.
  filterLayout->setSizeConstraint(QLayout::SetNoConstraint);
  filters_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  filterBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(filters_);

  view_->setModel(rows_.get());
  view_->setItemDelegate(new DocumentRowDelegate(*rows_, view_));
  view_->setUniformItemSizes(true);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setFrameShape(QFrame::NoFrame);
  view_->installEventFilter(this);
  view_->setAccessibleName(QStringLiteral("Documents"));

  emptyStates_ = {new ui::ContentUnavailable(emptyState({SidebarItem::Kind::needsReview}).title, "checkmark.seal",
                                             emptyState({SidebarItem::Kind::needsReview}).description),
                  new ui::ContentUnavailable(emptyState(SidebarItem::flow({})).title, "tray",
                                             emptyState(SidebarItem::flow({})).description),
                  new ui::ContentUnavailable(emptyState({}).title, "tray", emptyState({}).description)};
  for (auto* state : emptyStates_) empty_->addWidget(state);
  auto* stack = new QWidget;
  auto* overlay = new QGridLayout(stack);
  overlay->setContentsMargins(0, 0, 0, 0);
  overlay->addWidget(view_, 0, 0);
  overlay->addWidget(empty_, 0, 0, Qt::AlignCenter);
  column->addWidget(stack, 1);

  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncing_) return;
    const auto chosen = view_->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) return model_.setSelectedDocumentID(std::nullopt);
    model_.setSelectedDocumentID(rows_->entry(chosen.front().row()).id());
  });
  connect(view_, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { review({rows_->entry(index.row()).id()}); });
  connect(view_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = view_->indexAt(at);
    contextMenu(index.isValid() ? index.row() : -1)->exec(view_->viewport()->mapToGlobal(at));
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    switch (p) {
      case P::entries: case P::flows: case P::processing: case P::pendingJobs: case P::sidebar:
      case P::statusFilter: case P::search:
        if (isVisible()) {
          rebuild();
        } else {
          stale_ = true;
          // The rows point into the entries that just changed.
          if (p == P::entries) rows_->reset({}, {});
        }
        break;
      case P::selectedDocumentID: followSelection(); break;
      default: break;
    }
  });
  connect(&model_, &AppModel::started, this, [this] {
    if (isVisible()) {
      rebuild();
    } else {
      stale_ = true;
    }
  });
  placeFilters();
  // Rows are made when the list is first shown.
}

DocumentList::~DocumentList() = default;

QString DocumentList::title(const AppModel& model) {
  return QString::fromStdString(placeTitle(model, "All Documents"));
}

QString DocumentList::subtitle(std::size_t count) {
  return QStringLiteral("%1 document%2").arg(count).arg(count == 1 ? "" : "s");
}

DocumentList::EmptyState DocumentList::emptyState(const SidebarItem& item) {
  if (item.kind == SidebarItem::Kind::needsReview) {
    return {QStringLiteral("Nothing to review"), "checkmark.seal",
            QStringLiteral("Every extracted field is verified or confirmed.")};
  }
  if (item.kind == SidebarItem::Kind::flow) {
    return {QStringLiteral("No documents"), "tray",
            QStringLiteral("New PDF, EML and e-invoice files in this folder appear here automatically.")};
  }
  return {QStringLiteral("No documents"), "tray",
          QStringLiteral("Drop PDF, EML or e-invoice XML files here, or press Ctrl+O.")};
}

void DocumentList::fresh() {
  if (stale_) rebuild();
}

void DocumentList::rebuild() {
  stale_ = false;
  syncing_ = true;
  rows_->reset(model_.visibleEntryPointers(), DocumentRowContext::of(model_));
  syncing_ = false;
  title_->setText(title(model_));
  subtitle_->setText(subtitle(rows_->entries().size()));
  automationSettings_->setVisible(model_.sidebar().kind == SidebarItem::Kind::flow);
  const auto kind = model_.sidebar().kind;
  empty_->setCurrentIndex(kind == SidebarItem::Kind::needsReview ? 0 : kind == SidebarItem::Kind::flow ? 1 : 2);
  empty_->setVisible(rows_->entries().empty());
  followSelection();
}

int DocumentList::visibleIndex(const std::string& id) const {
  const auto& entries = rows_->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]->id() == id) return static_cast<int>(i);
  }
  return -1;
}

void DocumentList::followSelection() {
  syncing_ = true;
  const auto& selected = model_.selectedDocumentID();
  const int at = selected ? visibleIndex(*selected) : -1;
  if (at < 0) {
    view_->clearSelection();
  } else {
    const QModelIndex index = rows_->index(at);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
  }
  syncing_ = false;
}

void DocumentList::placeFilters() {
  auto* box = static_cast<QBoxLayout*>(filters_->layout());
  // Side by side needs the filter at its ideal width, the gap and the
  // search field at its narrowest, inside the row's margins.
  const int sideBySide = 10 + filterBar_->sizeHint().width() + 10 + 160 + 10;
  const bool stack = width() < sideBySide;
  // Stacked, the field takes what width it may have, up to its widest.
  if (stack) search_->setFixedWidth(std::clamp(width() - 20, 160, 280));
  if (box->count() > 0 && stack == filtersStacked()) return;
  while (QLayoutItem* item = box->takeAt(0)) delete item;
  if (stack) {
    box->setDirection(QBoxLayout::TopToBottom);
    box->setSpacing(8);
    box->addWidget(filterBar_, 0, Qt::AlignHCenter);
    box->addWidget(search_, 0, Qt::AlignHCenter);
  } else {
    box->setDirection(QBoxLayout::LeftToRight);
    box->setSpacing(10);
    box->addWidget(filterBar_, 0, Qt::AlignVCenter);
    box->addStretch(1);
    box->addWidget(search_, 1, Qt::AlignVCenter);
    search_->setMinimumWidth(160);
    search_->setMaximumWidth(280);
  }
}

bool DocumentList::filtersStacked() const {
  return static_cast<QBoxLayout*>(filters_->layout())->direction() == QBoxLayout::TopToBottom;
}

QString DocumentList::shownTitle() {
  fresh();
  return title_->text();
}

QString DocumentList::shownSubtitle() {
  fresh();
  return subtitle_->text();
}

std::optional<DocumentList::EmptyState> DocumentList::shownEmptyState() {
  fresh();
  if (!rows_->entries().empty()) return std::nullopt;
  return emptyState(model_.sidebar());
}

std::vector<std::string> DocumentList::rowIDs() {
  fresh();
  std::vector<std::string> out;
  for (const LibraryEntry* e : rows_->entries()) out.push_back(e->id());
  return out;
}

DocumentRow DocumentList::row(int index) {
  fresh();
  return rows_->row(index);
}

void DocumentList::review(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  model_.setSelectedDocumentID(ids.front());
  model_.setReviewingDocument(true);
}

// Both keys act only on a selected row the user can see: a search or filter
// that hides the selection must not let them open or remove it unseen.
void DocumentList::openSelected() {
  fresh();
  const auto selected = model_.selectedDocumentID();
  if (!selected || visibleIndex(*selected) < 0) return;
  model_.setSelectedDocumentID(*selected);
  model_.setReviewingDocument(true);
}

void DocumentList::removeSelected() {
  fresh();
  const auto selected = model_.selectedDocumentID();
  if (!selected || visibleIndex(*selected) < 0) return;
  remove(*selected);
}

void DocumentList::remove(const std::string& id) {
  if (VelbroStore* store = model_.store()) {
    try {
      store->removeDocuments({id});
    } catch (const std::exception&) {
      // Not reported: the reload shows the row again when nothing was removed.
    }
  }
  model_.reload();
}

std::unique_ptr<QMenu> DocumentList::contextMenu(int index) {
  fresh();
  auto menu = std::make_unique<QMenu>();
  QAction* review = menu->addAction(QStringLiteral("Review Document"));
  if (index < 0 || index >= rows_->rowCount()) {
    review->setEnabled(false);
    return menu;
  }
  const LibraryEntry& entry = rows_->entry(index);
  connect(review, &QAction::triggered, this, [this, id = entry.id()] { this->review({id}); });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Show in Files"), this, [this, path = entry.document.path] {
    if (desktop_) desktop_->reveal(path);
  });
  menu->addAction(QStringLiteral("Open Original"), this, [this, path = entry.document.path] {
    if (desktop_) desktop_->open(path);
  });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Remove from Velbro"), this, [this, id = entry.id()] { remove(id); });
  return menu;
}

bool DocumentList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        openSelected();
        return true;  // handled also with nothing selected
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        removeSelected();
        return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DocumentList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fresh();
}

void DocumentList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFilters();
}

}  // namespace velbro
