#include "app/review/FieldsPanel.h"

#include "ExportEngine/ExportRecord.h"
#include "ExportEngine/JSONWriter.h"
#include "app/model/AppModel.h"
#include "app/model/LibraryViews.h"
#include "app/source/PickMenu.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Focus.h"
#include "app/ui/FocusRing.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldRow.h"
#include "app/review/ReviewLogic.h"

#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velbro {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }


QFrame* divider() {
  auto* d = new QFrame;
  d->setFrameShape(QFrame::HLine);
  return d;
}

}  // namespace

FieldsPanel::FieldsPanel(AppModel& model, Select select, UseSelection useSelection, QWidget* parent)
    : QWidget(parent), model_(model), select_(std::move(select)), useSelection_(std::move(useSelection)) {
  setObjectName(QStringLiteral("FieldsPanel"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  auto* header = new QWidget;
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(14, 10, 14, 10);
  headerColumn->setSpacing(8);
  countRow_ = new QHBoxLayout;
  countRow_->setSpacing(14);
  auto* moreButton = new QToolButton;
  moreButton->setObjectName(QStringLiteral("moreActions"));
  moreButton->setText(QStringLiteral("…"));
  moreButton->setIcon(ui::icon("ellipsis.circle"));
  moreButton->setToolTip(QStringLiteral("More actions"));
  moreButton->setAccessibleName(QStringLiteral("More Actions"));  // not "…"
  moreButton->setAutoRaise(true);
  // The menu opens on click, without the arrow a button menu draws (and no
  // style sheet, which would cut the button off the window's palette).
  more_ = new QMenu(moreButton);
  PickMenu::startOnFirstEntry(*more_);  // heard as it opens by Space
  connect(moreButton, &QToolButton::clicked, this,
          [this, moreButton] { more_->popup(moreButton->mapToGlobal(QPoint(0, moreButton->height()))); });
  learn_ = more_->addAction(QStringLiteral("Learn Template from This Document"));
  connect(learn_, &QAction::triggered, this,
          [this] { model_.setLastMessage(model_.createTemplate(in_.entry, in_.sections)); });
  connect(more_->addAction(QStringLiteral("Copy as JSON")), &QAction::triggered, this, &FieldsPanel::copyJSON);
  using S = ExportRecord::Status;
  for (S status : {S::verified, S::needsReview, S::missing, S::corrected}) {
    CountView view{status, new QWidget, new QLabel};
    auto* h = new QHBoxLayout(view.widget);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    QFont f = ui::Fonts::callout();
    f.setStyleHint(QFont::Monospace);
    view.number->setFont(f);
    h->addWidget(new StatusMark(status, 13));
    h->addWidget(view.number);
    countRow_->addWidget(view.widget);
    countViews_.push_back(view);
  }
  countRow_->addStretch(1);
  countRow_->addWidget(moreButton);
  headerColumn->addLayout(countRow_);

  auto* methodRow = new QHBoxLayout;
  methodRow->setSpacing(6);
  method_ = new QLabel;
  method_->setObjectName(QStringLiteral("method"));
  ai_ = new QLabel(QStringLiteral("·  on-device AI used"));
  for (QLabel* l : {method_, ai_}) {
    l->setFont(ui::Fonts::caption());
    ui::useSecondaryText(*l);
    methodRow->addWidget(l);
  }
  methodRow->addStretch(1);
  headerColumn->addLayout(methodRow);
  layout_->addWidget(header);
  layout_->addWidget(divider());

  // The selected field follows saves and picks made elsewhere (the source);
  // only with the keyboard here does a reader hear of it.
  list_ = new ui::RowListWidget;
  list_->setObjectName(QStringLiteral("fieldList"));
  list_->setAccessibleName(QStringLiteral("Fields"));
  ui::dimSelectionWithoutFocus(*list_);  // the selected field stands out while the list has focus
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    FieldRow::showSelection(*list_);
    const auto items = list_->selectedItems();
    if (items.isEmpty()) return select_(std::nullopt);
    select_(kAllFieldKeys[static_cast<std::size_t>(items.front()->data(Qt::UserRole).toInt())]);
  });
  list_->viewport()->installEventFilter(this);
  layout_->addWidget(list_, 1);
  divider_ = divider();
  layout_->addWidget(divider_);
}

void FieldsPanel::update(Inputs inputs) {
  const bool selectionMoved = inputs.selection != in_.selection || list_->count() == 0;
  in_ = std::move(inputs);
  const LibraryEntry& entry = in_.entry;
  const std::string locale = model_.localeName();

  counts_.clear();
  const auto statuses = ReviewLogic::effectiveStatuses(entry);
  for (CountView& view : countViews_) {
    const int n = ReviewLogic::count(view.status, statuses);
    const bool shown = view.status != ExportRecord::Status::corrected || n > 0;
    view.widget->setVisible(shown);
    if (!shown) continue;
    counts_.emplace_back(qs(ReviewLogic::statusWord(view.status)), n);
    view.number->setText(QString::number(n));
    view.widget->setAccessibleName(QString::number(n) + QLatin1Char(' ') + qs(ReviewLogic::statusWord(view.status)));
  }
  method_->setText(qs(ReviewLogic::methodLine(in_.result, model_.userTemplates())));
  ai_->setVisible(in_.result.ai.invoked);
  learn_->setEnabled(!in_.sections.empty());

  // Rows change only where what they show changed, never for a mere
  // change of selection (which may come from the list's own signal).
  std::vector<FieldRow::Shown> rows;
  for (const FieldResult& f : in_.result.fields) rows.emplace_back(f, LibraryViews::effective(entry, f.field));
  const QSignalBlocker quiet(list_);
  // A press on the selectable value still selects its row.
  if (FieldRow::fill(*list_, rows, locale, this) && list_->count() > 0) {
    // Short windows (a large text scale) shrink the details below before the
    // list falls under three rows.
    list_->setMinimumHeight(3 * list_->sizeHintForRow(0) + 2 * list_->frameWidth());
  }
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool selected = in_.selection && kAllFieldKeys[static_cast<std::size_t>(item->data(Qt::UserRole).toInt())] == *in_.selection;
    item->setSelected(selected);
    if (selected) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  }
  FieldRow::showSelection(*list_);
  if (selectionMoved) revealSelection();

  divider_->setVisible(in_.selection.has_value());
  if (!in_.selection) {
    if (detail_) {
      ui::moveFocusFrom(*detail_, *list_);
      detail_->hide();
      detail_->deleteLater();
    }
    detail_ = nullptr;
    detailIdentity_.clear();
    return;
  }
  const FieldKey key = *in_.selection;
  const QString identity = qs(entry.id() + "-" + std::string(rawValue(key)));
  if (detail_ && identity == detailIdentity_) {
    detail_->update(entry, in_.result[key], in_.sourceSelection);
    return;
  }
  if (detail_) {
    // After a save or a pick the selection moves on: the focus goes back to
    // the list, on the newly selected field.
    ui::moveFocusFrom(*detail_, *list_);
    detail_->hide();
    detail_->deleteLater();
  }
  detailIdentity_ = identity;
  detail_ = new FieldDetail(model_, entry, in_.result[key], in_.sourceSelection,
                            [this, key] { return useSelection_ && useSelection_(key); });
  detail_->setFocusHome(list_);
  detail_->setAccessibleName(QStringLiteral("Field Details"));
  layout_->addWidget(detail_);
}

// The list's height settles only once the panel is shown and the detail has
// taken its place below: every new height brings the row back to the centre.
void FieldsPanel::revealSelection() {
  const auto items = list_->selectedItems();
  if (items.isEmpty()) return;
  list_->scrollToItem(items.front(), QAbstractItemView::PositionAtCenter);
  // A row cut at the top would show its value without its title: the list
  // starts at a whole row, the one above or below, whichever keeps the
  // selected row whole.
  QScrollBar* bar = list_->verticalScrollBar();
  const QModelIndex top = list_->indexAt(QPoint(1, 0));
  if (!top.isValid()) return;
  const QRect cut = list_->visualRect(top);
  if (cut.top() >= 0) return;
  const QRect selected = list_->visualItemRect(items.front());
  const int viewport = list_->viewport()->height();
  const int up = -cut.top(), down = cut.bottom() + 1;  // how far the rows move either way
  const bool upKeeps = selected.bottom() + up < viewport, downKeeps = selected.top() - down >= 0;
  if (upKeeps && (up <= down || !downKeeps)) bar->setValue(bar->value() - up);
  else if (downKeeps) bar->setValue(bar->value() + down);
}

bool FieldsPanel::eventFilter(QObject* watched, QEvent* event) {
  // After the list has laid its rows out for the new height.
  if (watched == list_->viewport() && event->type() == QEvent::Resize && !revealQueued_) {
    revealQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      revealQueued_ = false;
      revealSelection();
    });
  }
  if (event->type() == QEvent::MouseButtonPress && watched != list_->viewport()) {
    auto* value = static_cast<QWidget*>(watched);
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->itemWidget(list_->item(i)) == value->parentWidget()) list_->setCurrentItem(list_->item(i));
    }
  }
  return QWidget::eventFilter(watched, event);
}


QString FieldsPanel::methodText() const {
  return in_.result.ai.invoked ? method_->text() + QStringLiteral(" · on-device AI used") : method_->text();
}

void FieldsPanel::copyJSON() {
  const ExportRecord record = ExportRecord::fromResult(in_.result, in_.entry.corrections);
  std::string json;
  try {
    json = JSONWriter::data(std::span<const ExportRecord>(&record, 1));
  } catch (const std::exception&) {
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromUtf8(json.data(), static_cast<qsizetype>(json.size())));
  model_.setLastMessage("Copied as JSON.");
}

}  // namespace velbro
