/*
 * Formats flow executions for display and shows them as the Activity list. The free Activity
 * functions turn an execution into its flow name, detail text, relative time, duration, outcome
 * title, symbol and colour. HistoryList fills a QListWidget with one item per execution, storing
 * these texts in custom item roles. ActivityDelegate paints each row from those roles. The list
 * rebuilds when the model's executions or flows change, only while visible (marking itself stale
 * otherwise). It highlights every row whose document matches the model's selected document, and
 * writes a chosen row's document back to the model as the selection.
 */
#include "app/pages/ActivityList.h"

#include "app/model/AppModel.h"
#include "app/model/Display.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>
#include <memory>

namespace velbro {
namespace Activity {
namespace {

// ICU strings are UTF-16, so the buffer is copied directly by length.
QString qt(const icu::UnicodeString& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

icu::Locale localeOf(std::string_view name) { return icu::Locale(std::string(name).c_str()); }

// A formatter per thread and locale, made once: making one costs far more
// than formatting with it, and a list formats a time on each of its rows.
template <class Formatter>
const Formatter* formatterFor(std::string_view localeName, std::unique_ptr<Formatter> (*make)(const icu::Locale&)) {
  // thread_local inside a template gives each formatter type its own slot per thread.
  thread_local std::string locale;
  thread_local std::unique_ptr<Formatter> made;
  // Only the most recent locale is kept: switching to another locale makes a new formatter and
  // drops the old one. A null result from make is retried on the next call.
  if (!made || locale != localeName) {
    locale = std::string(localeName);
    made = make(localeOf(localeName));
  }
  return made.get();
}

}  // namespace

QString flowName(const AppModel& model, const std::optional<std::string>& flowID) {
  // No flow id means the document was added by hand.
  if (!flowID) return QStringLiteral("Added manually");
  for (const Flow& f : model.flows()) {
    if (f.id == *flowID) return QStringLiteral("Flow ") + QString::fromStdString(f.name);
  }
  // An id that matches none of the model's current flows means that flow no longer exists.
  return QStringLiteral("Removed flow");
}

QString detail(const FlowExecution& execution, std::string_view localeName) {
  if (!execution.detail) return {};
  const QString stored = QString::fromStdString(*execution.detail);
  // Only needs-review details are lists of field keys; any other outcome's detail is shown exactly
  // as stored.
  if (execution.outcome != FlowExecution::Outcome::needsReview) return stored;
  // Stored as field keys ("tax_amount, currency"); shown by their titles.
  QStringList parts = stored.split(QStringLiteral(", "));
  for (QString& part : parts) {
    // Parts that are not known field keys are kept unchanged, so an unexpected stored text still
    // shows.
    if (const auto key = fieldKeyFromRaw(part.toStdString())) part = QString::fromStdString(fieldTitle(*key, localeName));
  }
  return parts.join(QStringLiteral(", "));
}

QString subtitle(const AppModel& model, const FlowExecution& execution) {
  QString text = flowName(model, execution.flowID);
  // Joined with " · ", e.g. "Flow Invoices · Tax amount, Currency".
  if (execution.detail) text += QStringLiteral(" · ") + detail(execution, model.localeName());
  return text;
}

QString duration(double milliseconds) {
  // Rounded to whole milliseconds, e.g. 1234.6 → "1235 ms".
  return QString::asprintf("%.0f ms", milliseconds);
}

QString relativeTime(Timestamp at, Timestamp now, std::string_view localeName) {
  // at − now is negative for the past, so the sign selects between phrasing like "3 minutes ago"
  // and "in 3 minutes".
  const double seconds = std::chrono::duration<double>(at - now).count();
  const double magnitude = std::abs(seconds);
  struct Step {
    double limit;
    double size;
    URelativeDateTimeUnit unit;
  };
  // The largest unit of which at least one whole fits, as a clock reads it.
  static constexpr Step kSteps[] = {
      {60, 1, UDAT_REL_UNIT_SECOND},
      {3600, 60, UDAT_REL_UNIT_MINUTE},
      {86400, 3600, UDAT_REL_UNIT_HOUR},
      {7 * 86400.0, 86400, UDAT_REL_UNIT_DAY},
      {30 * 86400.0, 7 * 86400.0, UDAT_REL_UNIT_WEEK},
      {365 * 86400.0, 30 * 86400.0, UDAT_REL_UNIT_MONTH},
      {INFINITY, 365 * 86400.0, UDAT_REL_UNIT_YEAR},
  };
  // The loop stops at the first step whose limit exceeds the magnitude; if none does, it ends on
  // the year step, whose limit is infinite.
  const Step* step = &kSteps[0];
  for (const Step& s : kSteps) {
    step = &s;
    if (magnitude < s.limit) break;
  }
  // Truncated toward zero: 90 s ago is −90 / 60 → −1 minute; 13 days ago is −13 / 7 → −1 week.
  const double count = std::trunc(seconds / step->size);
  const icu::RelativeDateTimeFormatter* formatter = formatterFor<icu::RelativeDateTimeFormatter>(
      localeName, [](const icu::Locale& locale) -> std::unique_ptr<icu::RelativeDateTimeFormatter> {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_LONG,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) return nullptr;
        return made;
      });
  // A formatter that ICU could not make yields an empty time, not a crash.
  if (!formatter) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  // trunc of a small negative value gives negative zero, e.g. 0.5 s ago; it is passed as plain
  // zero so a zero count has one sign.
  formatter->format(count == 0 ? 0.0 : count, step->unit, out, status);
  return U_SUCCESS(status) ? qt(out) : QString();
}

QString dateTime(Timestamp at, std::string_view localeName) {
  const icu::DateFormat* format = formatterFor<icu::DateFormat>(localeName, [](const icu::Locale& locale) {
    return std::unique_ptr<icu::DateFormat>(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, locale));
  });
  if (!format) return {};
  icu::UnicodeString out;
  // ICU's UDate is milliseconds since the epoch; rebuild() passes timestamps cast to milliseconds.
  format->format(static_cast<UDate>(at.time_since_epoch().count()), out);
  return qt(out);
}

QString outcomeTitle(FlowExecution::Outcome outcome) {
  switch (outcome) {
    case FlowExecution::Outcome::verified: return QStringLiteral("Verified");
    case FlowExecution::Outcome::needsReview: return QStringLiteral("Needs Review");
    case FlowExecution::Outcome::failed: return QStringLiteral("Failed");
    case FlowExecution::Outcome::duplicate: return QStringLiteral("Duplicate");
  }
  // Reached only with a value outside the enumeration; an empty title results.
  return {};
}

std::string_view outcomeSymbol(FlowExecution::Outcome outcome) {
  switch (outcome) {
    case FlowExecution::Outcome::verified: return "checkmark.circle.fill";
    case FlowExecution::Outcome::needsReview: return "exclamationmark.circle.fill";
    case FlowExecution::Outcome::failed: return "xmark.octagon.fill";
    case FlowExecution::Outcome::duplicate: return "doc.on.doc.fill";
  }
  // The fallback mark matches the needs-review one.
  return "exclamationmark.circle.fill";
}

QColor outcomeColor(FlowExecution::Outcome outcome, const QPalette& palette) {
  switch (outcome) {
    case FlowExecution::Outcome::verified: return ui::Colors::green();
    case FlowExecution::Outcome::needsReview: return ui::Colors::orange();
    case FlowExecution::Outcome::failed: return ui::Colors::red();
    // Duplicates are drawn in the palette's secondary text colour rather than a signal colour, so
    // it depends on the palette passed in.
    case FlowExecution::Outcome::duplicate: return ui::secondaryText(palette);
  }
  return {};
}

}  // namespace Activity

namespace {

// Custom data roles of each list item; they start just above Qt::UserRole so no built-in role is
// reused.
enum Role {
  kDocumentRole = Qt::UserRole + 1,  // the execution's document id, or nothing
  // The flow name and detail line shown under the file name.
  kSubtitleRole,
  kWhenRole,
  kDurationRole,
  kOutcomeRole,
  // True when the row's document is the model's selected document; set by showSelection(), read by
  // the delegate.
  kHighlightRole,
  // The plain detail text, kept separately for copying; absent when the execution has none.
  kDetailRole,
};

// Icon, two lines on the left, two on the right; the highlight follows the
// selected document, not the view's own selection.
class ActivityDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Two lines (body font and caption font) with a 2-pixel gap between them; the 14 added below
    // gives 7 pixels above and below.
    const int lines = QFontMetrics(option.font).height() + QFontMetrics(ui::Fonts::caption()).height() + 2;
    return {200, lines + 14};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    const QRect r = option.rect.adjusted(8, 0, -8, 0);
    const bool highlighted = index.data(kHighlightRole).toBool();
    // The row is filled from the highlight role, so the view's own selection state is not drawn.
    if (highlighted) p->fillRect(option.rect, option.palette.color(QPalette::Highlight));
    const QColor primary = option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
    // Dimmed, yet readable on the row's ground, the selection included.
    const QColor ground = option.palette.color(highlighted ? QPalette::Highlight : QPalette::Base);
    // tertiary is dimmed further (factor 0.4) and is used only for the duration.
    const QColor secondary = ui::dimmedOn(primary, ground), tertiary = ui::dimmedOn(primary, ground, 0.4);

    const auto outcome = static_cast<FlowExecution::Outcome>(index.data(kOutcomeRole).toInt());
    // A 16-pixel mark, centred vertically, its colour pushed to at least a 3.0 contrast against
    // the row's ground.
    ui::paintMark(*p, QRectF(r.left() + 1, r.center().y() - 8, 16, 16), Activity::outcomeSymbol(outcome),
                  ui::standingOutOn(Activity::outcomeColor(outcome, option.palette), ground, 3.0));

    const QFont caption = ui::Fonts::caption();
    const int top = r.top() + 7;
    const int firstLine = QFontMetrics(option.font).height();
    const int captionLine = QFontMetrics(caption).height();

    // Trailing column first: the texts on the left take what remains.
    const QString when = index.data(kWhenRole).toString();
    const QVariant duration = index.data(kDurationRole);
    QFont digits = caption;
    // A monospace hint so that durations on neighbouring rows line up digit by digit.
    digits.setStyleHint(QFont::Monospace);
    const int whenWidth = QFontMetrics(caption).horizontalAdvance(when);
    const int durationWidth = duration.isValid() ? QFontMetrics(digits).horizontalAdvance(duration.toString()) : 0;
    // The right column is as wide as its wider text; a row without a duration measures only the
    // time.
    const int trailing = std::max(whenWidth, durationWidth);
    p->setFont(caption);
    p->setPen(secondary);
    p->drawText(QRect(r.right() - trailing, top, trailing, captionLine), Qt::AlignRight | Qt::AlignVCenter, when);
    if (duration.isValid()) {
      p->setFont(digits);
      p->setPen(tertiary);
      p->drawText(QRect(r.right() - trailing, top + captionLine + 2, trailing, captionLine),
                  Qt::AlignRight | Qt::AlignVCenter, duration.toString());
    }

    // The left texts start after the 18-pixel mark column and a 10-pixel gap.
    const int left = r.left() + 18 + 10;
    // Clamped at zero so a very narrow row gets no negative width; the texts are then elided to
    // nothing.
    const int width = std::max(0, r.right() - trailing - 10 - left);
    p->setFont(option.font);
    p->setPen(primary);
    p->drawText(QRect(left, top, width, firstLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(option.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    p->setFont(caption);
    p->setPen(secondary);
    p->drawText(QRect(left, top + firstLine + 2, width, captionLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(caption).elidedText(index.data(kSubtitleRole).toString(), Qt::ElideRight, width));
    p->restore();
  }
};

}  // namespace

HistoryList::HistoryList(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      stack_(new QStackedWidget),
      list_(new ui::RowListWidget),
      empty_(new ui::ContentUnavailable(QStringLiteral("No activity yet"), "clock", {})) {
  // Found by this object name.
  setObjectName(QStringLiteral("HistoryList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("Activity"));
  title->setFont(ui::Fonts::headline());
  title->setContentsMargins(12, 10, 12, 4);
  column->addWidget(title);
  column->addWidget(stack_, 1);
  // Named as its title; Tab into it speaks its current row.
  list_->setAccessibleName(QStringLiteral("Activity"));
  list_->setItemDelegate(new ActivityDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Every row has the same height (the delegate's hint ignores the index), so Qt can skip
  // measuring each row.
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter catches the Copy key on the list; see eventFilter().
  list_->installEventFilter(this);
  stack_->addWidget(list_);
  stack_->addWidget(empty_);

  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Ignored while rebuild() clears and refills the list, so rebuilding does not change the
    // model's selection.
    if (!syncing_ && row >= 0) choose(row);
  });
  // Clicking the already current row emits no currentRowChanged; this makes it select its document
  // again.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int row = list_->row(list_->itemAt(at));
    // exec() blocks until the menu closes, and the returned menu is destroyed at the end of the
    // statement.
    if (row >= 0) contextMenu(row)->exec(list_->viewport()->mapToGlobal(at));
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::executions || p == AppModel::Property::flows) {
      // Hidden, it is made again when next shown: a burst of jobs changes
      // the log at every read.
      if (isVisible()) {
        rebuild();
      } else {
        // Marked stale instead; showEvent() rebuilds once before the list is shown again.
        stale_ = true;
      }
    }
    // While stale, the rows are outdated; the pending rebuild ends with showSelection() anyway.
    if (p == AppModel::Property::selectedDocumentID && !stale_) showSelection();
  });
  rebuild();
}

void HistoryList::showEvent(QShowEvent* event) {
  if (stale_) rebuild();
  QWidget::showEvent(event);
}

void HistoryList::rebuild() {
  stale_ = false;
  const QString locale = QString::fromStdString(model_.localeName());
  // All rows are measured against one instant, so their relative times agree with each other.
  const Timestamp now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  syncing_ = true;
  list_->clear();
  for (const FlowExecution& e : model_.executions()) {
    auto* item = new QListWidgetItem(QString::fromStdString(e.fileName));
    if (e.documentID) item->setData(kDocumentRole, QString::fromStdString(*e.documentID));
    item->setData(kSubtitleRole, Activity::subtitle(model_, e));
    if (e.detail) item->setData(kDetailRole, Activity::detail(e, model_.localeName()));
    // The locale string is converted back from the QString copy taken above, once per row.
    item->setData(kWhenRole, Activity::relativeTime(e.finishedAt, now, locale.toStdString()));
    if (e.durationMs) item->setData(kDurationRole, Activity::duration(*e.durationMs));
    item->setData(kOutcomeRole, static_cast<int>(e.outcome));
    item->setToolTip(QString::fromStdString(e.fileName));
    // The outcome is a painted mark and the rest painted text: a reader
    // hears them from the row's name and description.
    item->setData(Qt::AccessibleTextRole, QString::fromStdString(e.fileName) + QStringLiteral(", ") +
                                              Activity::outcomeTitle(e.outcome));
    // Read back from the item, so the spoken text is the same subtitle and time that are painted.
    item->setData(Qt::AccessibleDescriptionRole, item->data(kSubtitleRole).toString() + QStringLiteral(", ") +
                                                     item->data(kWhenRole).toString());
    list_->addItem(item);
  }
  syncing_ = false;
  // The empty-state page replaces the list when the model has no executions at all.
  stack_->setCurrentWidget(model_.executions().empty() ? empty_ : static_cast<QWidget*>(list_));
  showSelection();
}

void HistoryList::showSelection() {
  const auto& selected = model_.selectedDocumentID();
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const QVariant id = item->data(kDocumentRole);
    // Rows without a document are never highlighted, and several rows for one document are all
    // highlighted.
    const bool on = selected && id.isValid() && id.toString().toStdString() == *selected;
    item->setData(kHighlightRole, on);
    if (on && !first) first = item;
  }
  // A selection made elsewhere (the palette, the review) comes into view.
  if (first) list_->scrollToItem(first);
}

void HistoryList::choose(int row) {
  if (row < 0 || row >= list_->count()) return;
  const QVariant id = list_->item(row)->data(kDocumentRole);
  // A row without a document clears the model's selection.
  model_.setSelectedDocumentID(id.isValid() ? std::optional<std::string>(id.toString().toStdString()) : std::nullopt);
}

int HistoryList::rowCount() const { return list_->count(); }

bool HistoryList::highlighted(int row) const {
  return row >= 0 && row < list_->count() && list_->item(row)->data(kHighlightRole).toBool();
}

bool HistoryList::showsEmptyState() const { return stack_->currentWidget() == empty_; }

QString HistoryList::detail(int row) const {
  return row >= 0 && row < list_->count() ? list_->item(row)->data(kDetailRole).toString() : QString();
}

void HistoryList::copyDetail(int row) const {
  const QString text = detail(row);
  // An empty detail leaves the clipboard unchanged.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

std::unique_ptr<QMenu> HistoryList::contextMenu(int row) {
  auto menu = std::make_unique<QMenu>();
  QAction* copy = menu->addAction(QStringLiteral("Copy Detail"), this, [this, row] { copyDetail(row); });
  // Greyed out when the row has no detail to copy.
  copy->setEnabled(!detail(row).isEmpty());
  return menu;
}

bool HistoryList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    // currentRow() is -1 with no current row; detail() then returns empty and nothing is copied.
    copyDetail(list_->currentRow());
    // The Copy key is consumed even when nothing was copied.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velbro
