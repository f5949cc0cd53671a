/*
 * Shows one library entry: a title and subtitle from its effective vendor name and document
 * number, a summary line coloured by its kind next to Open Review, and a stacked area. That area
 * is a progress page while there is no result, a "Not processed" page on a processing error, or
 * the field list with an optional FieldDetail below it. Construction, setEntry (from the model's
 * entries signal) and setField all go through refreshWhenShown, which marks the inspector stale
 * and rebuilds only if it is visible. showEvent and every accessor call settle, so what they
 * return is current. The full entry is read once per entry, and placeSummary picks a side-by-side
 * or stacked summary from the width.
 */
#include "app/review/DocumentInspector.h"

#include "app/model/AppModel.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/FocusRing.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/FirstThatFits.h"
#include "app/ui/Focus.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldRow.h"
#include "app/review/ReviewLogic.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <array>

namespace velbro {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DocumentInspector::DocumentInspector(AppModel& model, LibraryEntry entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)) {
  setObjectName(QStringLiteral("DocumentInspector"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // Parentless here; it becomes a child of this inspector when added to the layout below.
  auto* header = new QWidget;
  header_ = new QVBoxLayout(header);
  header_->setContentsMargins(14, 14, 14, 14);
  header_->setSpacing(8);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(ui::Fonts::headline());
  title_->setWordWrap(true);
  subtitle_ = new QLabel;
  subtitle_->setFont(ui::Fonts::caption());
  subtitle_->setWordWrap(true);
  ui::useSecondaryText(*subtitle_);
  header_->addWidget(title_);
  header_->addWidget(subtitle_);
  summaryBox_ = new QWidget;
  summaryIcon_ = new QLabel;
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setFont(ui::Fonts::callout());
  // Recolours the summary whenever the palette it inherits changes, for example on an appearance
  // switch.
  ui::followInheritedPalette(*summary_, [this](const QPalette& from) { colourSummary(from); });
  open_ = new QPushButton(QStringLiteral("Open Review"));
  open_->setToolTip(QStringLiteral("Source and fields side by side (Return)"));
  connect(open_, &QPushButton::clicked, this, &DocumentInspector::open);
  header_->addWidget(summaryBox_);
  v->addWidget(header);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  v->addWidget(divider);

  content_ = new QStackedWidget;
  extracting_ = new QWidget;
  auto* ex = new QVBoxLayout(extracting_);
  ex->addStretch(1);
  auto* progress = new QProgressBar;
  // A 0–0 range makes the bar an indefinite busy indicator.
  progress->setRange(0, 0);
  progress->setMaximumWidth(160);
  ex->addWidget(progress, 0, Qt::AlignHCenter);
  ex->addWidget(new QLabel(QStringLiteral("Extracting…")), 0, Qt::AlignHCenter);
  ex->addStretch(1);
  notProcessed_ = new ui::ContentUnavailable(QStringLiteral("Not processed"), "exclamationmark.triangle", {});
  fields_ = new QWidget;
  fieldsColumn_ = new QVBoxLayout(fields_);
  fieldsColumn_->setContentsMargins(0, 0, 0, 0);
  fieldsColumn_->setSpacing(0);
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("fieldList"));
  list_->setAccessibleName(QStringLiteral("Fields"));
  ui::tellCurrentRowOnFocus(*list_);
  ui::dimSelectionWithoutFocus(*list_);  // the selected field stands out while the list has focus
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    FieldRow::showSelection(*list_);
    const auto items = list_->selectedItems();
    std::optional<FieldKey> key;
    // The item's UserRole int indexes kAllFieldKeys; an empty selection gives nullopt, which
    // closes the detail.
    if (!items.isEmpty()) key = kAllFieldKeys[static_cast<std::size_t>(items.front()->data(Qt::UserRole).toInt())];
    // After the list's own signal: the detail is made outside its handler.
    QMetaObject::invokeMethod(this, [this, key] { setField(key); }, Qt::QueuedConnection);
  });
  fieldsColumn_->addWidget(list_, 1);
  auto* detailDivider = new QFrame;
  detailDivider->setFrameShape(QFrame::HLine);
  divider_ = detailDivider;
  fieldsColumn_->addWidget(divider_);
  content_->addWidget(extracting_);
  content_->addWidget(notProcessed_);
  content_->addWidget(fields_);
  v->addWidget(content_, 1);

  // Only entries changes count. When the model names the changed IDs and this one is not among
  // them, the change is ignored; otherwise the first entry with this ID replaces entry_, and no
  // match leaves everything as it is.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p != AppModel::Property::entries) return;
    if (const auto& changed = model_.changedEntryIDs(); changed && !changed->contains(entry_.id())) return;
    for (const LibraryEntry& e : model_.entries()) {
      if (e.id() == entry_.id()) return setEntry(e);
    }
  });
  // The summary's parts belong to their box from the start: an inspector
  // replaced before it was ever shown would otherwise leave them behind.
  placeSummary();
  // Stale from the start: the first refresh happens now only if already visible, else on show or
  // on the first accessor call.
  refreshWhenShown();
}

void DocumentInspector::setEntry(LibraryEntry entry) {
  entry_ = std::move(entry);
  full_.reset();
  refreshWhenShown();
}

void DocumentInspector::setField(std::optional<FieldKey> key) {
  // Selecting the same key again is a no-op, so a repeated selection signal rebuilds nothing.
  if (key == field_) return;
  field_ = key;
  refreshWhenShown();
}

void DocumentInspector::refreshWhenShown() {
  stale_ = true;
  // While hidden only the flag is set; nothing is read or built.
  if (isVisible()) refresh();
}

// Const so the const accessors can call it; the refresh itself goes through const_cast.
void DocumentInspector::settle() const {
  // What is asked is what would show.
  if (stale_) const_cast<DocumentInspector*>(this)->refresh();
}

void DocumentInspector::showEvent(QShowEvent* event) {
  settle();
  QWidget::showEvent(event);
}

void DocumentInspector::open() {
  // The selected field is handed on only when there is one; then the document is selected and the
  // review is opened.
  if (field_) model_.setPendingFieldSelection(field_);
  model_.setSelectedDocumentID(entry_.id());
  model_.setReviewingDocument(true);
}

void DocumentInspector::colourSummary(const QPalette& from) {
  using K = ReviewLogic::Summary::Kind;
  // The kind is kept as an int and cast back; it stays 0 until the first refresh sets it.
  const auto kind = static_cast<K>(summaryKind_);
  // The colour is chosen against the background actually shown behind the summary.
  const QColor ground = ui::shownBackground(*summary_);
  const QColor colour = kind == K::processing ? ui::secondaryText(from)
                        : kind == K::toReview ? ui::readableOn(ui::Colors::orange(), ground)
                                              : ui::readableOn(ui::Colors::green(), ground);
  // Nothing is done when the colour is already set, so the palette is not reset needlessly.
  if (summary_->palette().color(QPalette::WindowText) == colour) return;
  QPalette p = summary_->palette();
  p.setColor(QPalette::WindowText, colour);
  summary_->setPalette(p);
}

void DocumentInspector::refresh() {
  // Cleared first, so settle calls made during this refresh do not start another one.
  stale_ = false;
  const auto vendor = LibraryViews::effective(entry_, FieldKey::vendorName).value;
  const auto number = LibraryViews::effective(entry_, FieldKey::documentNumber).value;
  const std::string& fileName = entry_.document.fileName;
  // The vendor, or the file name without one; the subtitle is "number · file name" when a number
  // exists, else just the file name.
  title_->setText(qs(vendor.value_or(fileName)));
  subtitle_->setText(qs(number ? *number + " · " + fileName : fileName));

  const ReviewLogic::Summary s = ReviewLogic::summary(entry_);
  summary_->setText(qs(s.text));
  using K = ReviewLogic::Summary::Kind;
  summaryKind_ = static_cast<int>(s.kind);
  colourSummary(palette());
  if (s.kind == K::processing) {
    summaryIcon_->setPixmap(ui::icon("hourglass").pixmap(14, 14));
  } else {
    summaryIcon_->setPixmap(statusMark(s.kind == K::toReview ? ExportRecord::Status::needsReview
                                                             : ExportRecord::Status::verified, 14, palette()));
  }
  // Re-placed after the text changes, because the summary's size hint changed with it.
  placeSummary();

  if (!entry_.result) {
    content_->setCurrentWidget(extracting_);
    return;
  }
  if (entry_.result->processingError) {
    notProcessed_->setDescription(qs(*entry_.result->processingError));
    content_->setCurrentWidget(notProcessed_);
    return;
  }
  content_->setCurrentWidget(fields_);
  // Read once per entry: setEntry resets full_, so the next refresh reads it again.
  if (!full_) full_ = model_.fullEntry(entry_);
  std::vector<FieldRow::Shown> rows;
  order_.clear();
  // order_ runs parallel to the list's rows; the loop below looks a row's key up by its index.
  for (const FieldResult& f : ReviewLogic::inspectorOrder(entry_, *full_->result)) {
    rows.emplace_back(f, LibraryViews::effective(entry_, f.field));
    order_.push_back(f.field);
  }
  // Quiet so the selection set below does not queue another setField.
  const QSignalBlocker quiet(list_);
  FieldRow::fill(*list_, rows, model_.localeName());
  for (int i = 0; i < list_->count(); ++i) {
    const bool selected = field_ && order_[static_cast<std::size_t>(i)] == *field_;
    list_->item(i)->setSelected(selected);
    // NoUpdate makes the item current without changing the selection just set.
    if (selected) list_->setCurrentItem(list_->item(i), QItemSelectionModel::NoUpdate);
  }
  FieldRow::showSelection(*list_);

  divider_->setVisible(field_.has_value());
  // The entry ID, a hyphen and the field's raw value: it names the detail for exactly this
  // document and field.
  const QString identity = field_ ? qs(entry_.id() + "-" + std::string(rawValue(*field_))) : QString();
  // A detail built for another field or document hands focus to the list, then is hidden and
  // deleted later; one with the same identity is kept and updated.
  if (detail_ && detail_->objectName() != QStringLiteral("FieldDetail") + identity) {
    ui::moveFocusFrom(*detail_, *list_);
    detail_->hide();
    detail_->deleteLater();
    detail_ = nullptr;
  }
  if (!field_) return;
  if (detail_) {
    detail_->update(entry_, (*full_->result)[*field_], std::nullopt);
    return;
  }
  // A new detail has no source selection, and focus goes back to the list when it leaves the
  // detail.
  detail_ = new FieldDetail(model_, entry_, (*full_->result)[*field_], std::nullopt);
  detail_->setFocusHome(list_);
  detail_->setObjectName(QStringLiteral("FieldDetail") + identity);
  fieldsColumn_->addWidget(detail_);
}

void DocumentInspector::placeSummary() {
  const int gap = 12 + 8 + 12;
  // Side by side needs icon, 6, summary, gap and button in one line; stacked needs only the wider
  // of summary and button. Index 1 from firstThatFits means stacked; 28 is the header's left and
  // right margins of 14 each.
  const std::array<QSize, 2> arrangements{
      QSize(summaryIcon_->sizeHint().width() + 6 + summary_->sizeHint().width() + gap + open_->sizeHint().width(), 0),
      QSize(std::max(summary_->sizeHint().width(), open_->sizeHint().width()), 0)};
  const bool stacked = ui::firstThatFits(arrangements, QSize(width() - 28, -1)) == 1;
  // The layout is rebuilt only on the first call or when the arrangement flips.
  if (summaryBox_->layout() && stacked == stacked_) return;
  stacked_ = stacked;
  // Deleting the layout keeps the widgets; they stay under summaryBox_ and are added again below.
  delete summaryBox_->layout();
  QBoxLayout* box = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(stacked ? 8 : 12);
  auto* summaryRow = new QHBoxLayout;
  summaryRow->setSpacing(6);
  summaryRow->addWidget(summaryIcon_);
  summaryRow->addWidget(summary_);
  if (stacked) summaryRow->addStretch(1);
  box->addLayout(summaryRow);
  if (!stacked) box->addStretch(1);
  // Stacked: the button sits left, under the summary; side by side: right, after the stretch.
  box->addWidget(open_, 0, stacked ? Qt::AlignLeft : Qt::AlignRight);
  summaryBox_->setLayout(box);
}

void DocumentInspector::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each resize may flip the summary between the two arrangements.
  placeSummary();
}

QString DocumentInspector::titleText() const {
  // Every accessor settles first, so a hidden, stale inspector answers with what it would show.
  settle();
  return title_->text();
}
QString DocumentInspector::subtitleText() const {
  settle();
  return subtitle_->text();
}
QString DocumentInspector::summaryText() const {
  settle();
  return summary_->text();
}
QListWidget* DocumentInspector::list() const {
  settle();
  return list_;
}
FieldDetail* DocumentInspector::detail() const {
  settle();
  return detail_;
}
QPushButton* DocumentInspector::openButton() const {
  settle();
  return open_;
}
std::vector<FieldKey> DocumentInspector::order() const {
  settle();
  return order_;
}

}  // namespace velbro
