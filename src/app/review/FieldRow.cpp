/*
 * Builds the rows that the field lists show and the status marks they carry. statusColour gives
 * each status a colour, which seenOn moves towards the window's text colour until it reads on the
 * window and the lists. statusMark paints a mark once for each status, size and colour and keeps
 * it in QPixmapCache, and StatusMark repaints when its palette changes. A FieldRow lays out mark,
 * title, value and hint, and set() refills them only when the field, its effective state or the
 * locale differ. fill() updates rows in place when the same fields come in the same order and
 * otherwise rebuilds the list, while a RowFitter on the list refits row heights whenever the
 * viewport is resized.
 */
#include "app/review/FieldRow.h"

#include "app/model/Display.h"
#include "app/ui/Focus.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/review/ReviewLogic.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {

namespace {

// `colour` moved towards the window's text colour until the mark stands at
// 3:1 from the window and from the lists: green and orange darken on a
// light window, the accent lightens on a dark one.
QColor seenOn(const QColor& colour, const QPalette& palette) {
  const QColor towards = palette.color(QPalette::WindowText);
  QColor out = colour;
  const auto seen = [&] {
    return ui::contrastRatio(out, palette.color(QPalette::Window)) >= 3.0 &&
           ui::contrastRatio(out, palette.color(QPalette::Base)) >= 3.0;
  };
  // Each step lays the text colour over the original colour, not over the last blend, at step/20
  // opacity: step 4 uses 0.2. The loop stops at the first blend with at least 3:1 against both
  // Window and Base, or after step 20, and returns that last blend.
  for (int step = 1; step <= 20 && !seen(); ++step) {
    out = ui::shownOver(QColor::fromRgbF(towards.redF(), towards.greenF(), towards.blueF(), step / 20.0f), colour);
  }
  return out;
}

}  // namespace

// Only the three filled marks are moved towards readable contrast; a missing mark takes the
// secondary text colour as it is.
QColor statusColour(ExportRecord::Status status, const QPalette& palette) {
  switch (status) {
    case ExportRecord::Status::verified: return seenOn(ui::Colors::green(), palette);
    case ExportRecord::Status::needsReview: return seenOn(ui::Colors::orange(), palette);
    case ExportRecord::Status::corrected: return seenOn(ui::Colors::velbroBlue(), palette);
    case ExportRecord::Status::missing: return ui::secondaryText(palette);
  }
  // Reached only for a value outside the enumerators, and gives an invalid QColor.
  return {};
}

namespace {

QPixmap drawnStatusMark(ExportRecord::Status status, int size, const QColor& colour) {
  // Painted at twice the point size so the mark stays sharp on high-density screens.
  const qreal dpr = 2;
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by one point so the antialiased edge is not clipped at the pixmap's border.
  const QRectF r(1, 1, size - 2, size - 2);
  if (status == ExportRecord::Status::missing) {
    QPen pen(colour, 1.4, Qt::DashLine);
    p.setPen(pen);
    // Inset half a point more so the 1.4-wide dashed pen stays inside the circle.
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    return pixmap;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(r);
  // The stroke width follows the size: a 14-point mark gets a 1.75-point stroke.
  QPen mark(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(mark);
  const qreal s = size;
  if (status == ExportRecord::Status::needsReview) {
    p.drawLine(QPointF(s / 2, s * 0.27), QPointF(s / 2, s * 0.56));
    p.drawPoint(QPointF(s / 2, s * 0.73));
  } else {
    QPainterPath check;
    check.moveTo(s * 0.29, s * 0.52);
    check.lineTo(s * 0.44, s * 0.67);
    check.lineTo(s * 0.71, s * 0.36);
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
  }
  return pixmap;
}

}  // namespace

StatusMark::StatusMark(ExportRecord::Status status, int size, QWidget* parent)
    : QLabel(parent), status_(status), size_(size) {
  draw();
}

void StatusMark::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The colour depends on the palette, so a palette change must repaint or the mark keeps the old
  // appearance's colour.
  if (event->type() == QEvent::PaletteChange) draw();
}

void StatusMark::setStatus(ExportRecord::Status status) {
  // Skips repainting when the status is unchanged.
  if (status == status_) return;
  status_ = status;
  draw();
}

void StatusMark::draw() { setPixmap(statusMark(status_, size_, palette())); }

QPixmap statusMark(ExportRecord::Status status, int size, const QPalette& palette) {
  // Every row of every list shows one of a few marks: drawn once each.
  const QColor colour = statusColour(status, palette);
  // The colour's RGBA is part of the key, so one status at one size in a light and a dark palette
  // gets two entries.
  const QString key = QStringLiteral("velbro-status-mark-%1-%2-%3")
                          .arg(static_cast<int>(status))
                          .arg(size)
                          .arg(colour.rgba(), 0, 16);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = drawnStatusMark(status, size, colour);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

FieldRow::FieldRow(const FieldResult& field, const LibraryViews::Effective& effective, const std::string& localeName,
                   QWidget* parent)
    : QWidget(parent), key_(field.field), critical_(isCritical(field.field)) {
  // Named by the field's raw key, so each row can be found by its field.
  setObjectName(QString::fromStdString(std::string(rawValue(field.field))));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 5, 6, 5);
  row->setSpacing(10);
  mark_ = new StatusMark(effective.status, 14);
  mark_->setFixedWidth(16);
  mark_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(mark_, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(4);
  title_ = new QLabel;
  title_->setFont(ui::Fonts::caption());
  titleLine->addWidget(title_);
  if (critical_) {
    dot_ = new QLabel(QStringLiteral("•"));
    dot_->setFont(ui::Fonts::caption());
    dot_->setToolTip(QStringLiteral("Critical field"));
    titleLine->addWidget(dot_);
  }
  titleLine->addStretch(1);
  column->addLayout(titleLine);

  value_ = new QLabel;
  value_->setObjectName(QStringLiteral("value"));
  QFont font = ui::Fonts::body();
  // Any kind other than text shows its value in the system's fixed-width font.
  if (kindOf(field.field) != FieldKind::text) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  value_->setFont(font);
  value_->setWordWrap(true);
  // Selectable for copying (an IBAN, a number); the mouse only, so the
  // keyboard focus stays with the list.
  ui::selectableByMouse(*value_);
  column->addWidget(value_);
  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("hint"));
  hint_->setFont(ui::Fonts::caption());
  hint_->setWordWrap(true);
  column->addWidget(hint_);
  row->addLayout(column, 1);
  set(field, effective, localeName);
  ui::followInheritedPalette(*this, [this](const QPalette& from) { colour(from); });
}

bool FieldRow::set(const FieldResult& field, const LibraryViews::Effective& effective, const std::string& localeName) {
  // Comparing field, effective state and locale lets fill() call this for every row and touch only
  // those that changed.
  if (built_ && shown_.first == field && shown_.second == effective && locale_ == localeName) return false;
  built_ = true;
  shown_ = {field, effective};
  locale_ = localeName;
  mark_->setStatus(effective.status);
  title_->setText(QString::fromStdString(fieldTitle(field.field, localeName)));
  hasValue_ = effective.value.has_value();
  // A row without a value shows a dash, and colour() draws it in the secondary colour.
  value_->setText(effective.value ? QString::fromStdString(Display::value(*effective.value, field.field, localeName))
                                  : QStringLiteral("—"));
  const auto hint = ReviewLogic::rowHint(field, effective.status);
  hasHint_ = hint.has_value();
  hint_->setText(hint ? QString::fromStdString(*hint) : QString());
  hint_->setVisible(hasHint_);
  // For example a missing field with a hint reads "Missing, <hint>", with no value part because
  // hasValue_ is false.
  QStringList description{QString::fromStdString(ReviewLogic::statusWord(effective.status))};
  if (hasValue_) description << value_->text();
  if (hasHint_) description << hint_->text();
  description_ = description.join(QStringLiteral(", "));
  setAccessibleName(title_->text());
  setAccessibleDescription(description_);
  // Coloured from the parent's palette when there is one, which is the palette the row sits on
  // inside the list.
  colour(parentWidget() ? parentWidget()->palette() : palette());
  return true;
}

namespace {

// Fits the rows of its list to the list's width whenever that changes.
class RowFitter : public QObject {
 public:
  // Parented to the list so it is deleted with it; the object name is what fill() looks for to
  // avoid a second fitter.
  explicit RowFitter(QListWidget& list) : QObject(&list), list_(list), viewport_(list.viewport()) {
    setObjectName(QStringLiteral("fieldRowFitter"));
    viewport_->installEventFilter(this);
  }

 protected:
  // The viewport as it was when watched: it hears events while the list
  // is taken apart, when asking the list for it would call into an object
  // already half gone.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_ && event->type() == QEvent::Resize) FieldRow::fitRows(list_);
    // Returns false so the viewport still handles its own resize.
    return false;
  }

 private:
  QListWidget& list_;
  QObject* viewport_;
};

}  // namespace

void FieldRow::fitRows(QListWidget& list) {
  const int width = list.viewport()->width();
  bool changed = false;
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem* item = list.item(i);
    auto* row = qobject_cast<FieldRow*>(list.itemWidget(item));
    if (!row) continue;
    // Before the list has a width, as when not yet shown, the row's size hint gives the height.
    const int height = width > 0 && row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    if (item->sizeHint().height() == height) continue;
    // The width is the list's to give; only the height is the row's.
    item->setSizeHint(QSize(1, height));
    changed = true;
  }
  // Laid out now, so that scrolling to a row right after goes where it stands.
  if (changed) list.doItemsLayout();
}

bool FieldRow::fill(QListWidget& list, const std::vector<Shown>& rows, const std::string& localeName,
                    QObject* valueFilter) {
  // Only one fitter per list, however often fill() runs.
  if (!list.findChild<RowFitter*>(QStringLiteral("fieldRowFitter"), Qt::FindDirectChildrenOnly)) new RowFitter(list);
  auto indexOf = [](FieldKey key) {
    // The index in kAllFieldKeys; a key not in the array gives the array's size.
    return static_cast<int>(std::find(kAllFieldKeys.begin(), kAllFieldKeys.end(), key) - kAllFieldKeys.begin());
  };
  // Reuse needs the same count and the same key at every position; one difference rebuilds the
  // whole list.
  bool same = list.count() == static_cast<int>(rows.size());
  for (int i = 0; same && i < list.count(); ++i) {
    auto* row = qobject_cast<FieldRow*>(list.itemWidget(list.item(i)));
    same = row && row->key_ == rows[static_cast<std::size_t>(i)].first.field;
  }
  if (same) {
    for (int i = 0; i < list.count(); ++i) {
      auto* row = static_cast<FieldRow*>(list.itemWidget(list.item(i)));
      const auto& [field, effective] = rows[static_cast<std::size_t>(i)];
      // The item's accessible texts are rewritten only for rows whose set() reported a change.
      if (row->set(field, effective, localeName)) row->describe(*list.item(i));
    }
    fitRows(list);
    return false;
  }
  // A row's selectable value may hold the focus.
  ui::moveFocusFrom(list, list);
  // Clearing deletes the old items together with their row widgets.
  list.clear();
  for (const auto& [field, effective] : rows) {
    auto* item = new QListWidgetItem(&list);
    item->setData(Qt::UserRole, indexOf(field.field));
    auto* row = new FieldRow(field, effective, localeName);
    if (valueFilter) row->valueLabel()->installEventFilter(valueFilter);
    place(list, *item, row);
  }
  fitRows(list);
  return true;
}

void FieldRow::describe(QListWidgetItem& item) const {
  // The list shows the row's widget, but assistive technology sees only
  // the item.
  item.setData(Qt::AccessibleTextRole, title_->text());
  item.setData(Qt::AccessibleDescriptionRole, description_);
}

void FieldRow::place(QListWidget& list, QListWidgetItem& item, FieldRow* row) {
  // The item gets the row's texts before it shows the row, and the row then takes on the item's
  // current selection.
  row->describe(item);
  list.setItemWidget(&item, row);
  row->setSelected(item.isSelected());
}

void FieldRow::setSelected(bool selected) {
  // Recolours only when the selection actually changes.
  if (selected == selected_) return;
  selected_ = selected;
  colour(parentWidget() ? parentWidget()->palette() : palette());
}

void FieldRow::showSelection(const QListWidget& list) {
  for (int i = 0; i < list.count(); ++i) {
    if (auto* row = qobject_cast<FieldRow*>(list.itemWidget(list.item(i)))) row->setSelected(list.item(i)->isSelected());
  }
}

// The texts are the secondary colour but for a value; on the selection,
// the selection's text colour, made to read there.
void FieldRow::colour(const QPalette& from) {
  for (QLabel* label : {title_, dot_, value_, hint_}) {
    // dot_ is null on rows that are not critical. Every label but the value is drawn secondary,
    // and the value too when it is only the dash.
    if (label) ui::useRowTextColour(*label, from, selected_, label != value_ || !hasValue_);
  }
}

QString FieldRow::valueText() const { return value_->text(); }
// The hint label keeps its old text while hidden, so hasHint_ decides what is returned.
QString FieldRow::hintText() const { return hasHint_ ? hint_->text() : QString(); }

}  // namespace velbro
