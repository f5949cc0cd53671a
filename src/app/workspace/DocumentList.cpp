#include "app/workspace/DocumentList.h"

#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Icons.h"
#include "app/ui/SymbolMarks.h"
#include "app/ui/Style.h"
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/RowEdits.h"
#include "app/workspace/StatusFilterBar.h"
#include "app/workspace/WorkspaceContent.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velbro {

// The visible entries, as pointers into the model's entries, with the
// library state their rows are made from. The list empties or rebuilds it
// on every change of the entries, so no pointer outlives its entry. A row's
// texts are made when it is first painted and kept until the next rebuild:
// formatting dates and amounts is the costly part.
class DocumentListModel : public QAbstractListModel {
 public:
  static constexpr int kIDRole = Qt::UserRole + 1;

  // `sameTexts`: only which entries are shown changed (a search, a filter),
  // not the entries or the state around them.
  void reset(std::vector<const LibraryEntry*> entries, DocumentRowContext context, bool sameTexts) {
    beginResetModel();
    entries_ = std::move(entries);
    context_ = std::move(context);
    rows_.assign(entries_.size(), nullptr);
    if (!sameTexts) ++texts_;
    ++resets_;
    endResetModel();
  }
  // Brings the rows to `entries` without a reset: both lists are in library
  // order over the same entries (kept in place), so rows that left or came
  // are removed or inserted, and rows that stay and for which `changed`
  // holds (none when it is empty) are made again; returns those rows, for
  // the caller to tell the view (changed()), or only to paint again.
  std::vector<int> update(std::vector<const LibraryEntry*> entries, DocumentRowContext context,
                          const std::function<bool(const LibraryEntry&)>& changed) {
    const auto edits = rowEdits<const LibraryEntry*>(entries_, entries);
    if (!edits) {
      reset(std::move(entries), std::move(context), true);
      return {};
    }
    context_ = std::move(context);
    std::vector<int> remade;
    for (const RowEdit& edit : *edits) {
      const int first = static_cast<int>(edit.row), last = static_cast<int>(edit.row + edit.count) - 1;
      switch (edit.kind) {
        case RowEdit::Kind::remove:
          beginRemoveRows({}, first, last);
          eraseRun(entries_, edit);
          eraseRun(rows_, edit);
          ++resets_;  // what the delegate keeps by row no longer fits
          endRemoveRows();
          break;
        case RowEdit::Kind::insert:
          beginInsertRows({}, first, last);
          insertRun(entries_, edit, entries);
          rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(edit.row), edit.count, nullptr);
          ++resets_;
          endInsertRows();
          break;
        case RowEdit::Kind::keep:
          if (!changed) break;  // no row changed
          for (std::size_t r = edit.row; r < edit.row + edit.count; ++r) {
            if (!changed(*entries_[r])) continue;
            rows_[r].reset();
            remade.push_back(static_cast<int>(r));
          }
          break;
      }
    }
    return remade;
  }
  void changed(int row) { Q_EMIT dataChanged(index(row), index(row)); }
  // Changes whenever the rows' texts may have changed.
  std::uint64_t texts() const { return texts_; }
  const DocumentRowContext& context() const { return context_; }
  // Changes whenever the rows were set anew, or rows came or went.
  std::uint64_t resets() const { return resets_; }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  const LibraryEntry& entry(int i) const { return *entries_[static_cast<std::size_t>(i)]; }
  // The rows' entries lie in one array from `base`; `places` changes
  // whenever an entry may have taken another place in it.
  void setPlaces(const LibraryEntry* base, std::uint64_t places) {
    base_ = base;
    places_ = places;
  }
  std::uint64_t places() const { return places_; }
  // The place of row i's entry in that array.
  std::size_t place(int i) const { return static_cast<std::size_t>(entries_[static_cast<std::size_t>(i)] - base_); }
  const std::vector<const LibraryEntry*>& entries() const { return entries_; }
  const DocumentRow& row(int i) const {
    auto& slot = rows_[static_cast<std::size_t>(i)];
    if (!slot) slot = std::make_shared<const DocumentRow>(DocumentRow::make(entry(i), context_));
    return *slot;
  }
  // The row as made for painting, or none while it was not painted.
  const DocumentRow* made(int i) const {
    return rows_[static_cast<std::size_t>(i)].get();
  }
  // The row made afresh and not kept: measuring every row must not keep
  // every row's texts.
  DocumentRow make(int i) const { return DocumentRow::make(entry(i), context_); }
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
  // By row; pointers, so that setting the rows anew costs little.
  mutable std::vector<std::shared_ptr<const DocumentRow>> rows_;
  std::uint64_t texts_ = 0;
  std::uint64_t resets_ = 0;
  const LibraryEntry* base_ = nullptr;
  std::uint64_t places_ = 0;
};

namespace {

const QString kOpenReview = QStringLiteral("Open Review");

// Rows show a flow by its name: a flow's other changes (its last run, its
// counts) leave every row as it is.
bool sameFlowNames(const std::vector<Flow>& one, const std::vector<Flow>& other) {
  return std::equal(one.begin(), one.end(), other.begin(), other.end(),
                    [](const Flow& a, const Flow& b) { return a.id == b.id && a.name == b.name; });
}

constexpr int kMarginV = 7, kMarginH = 10, kGap = 10, kLineGap = 3, kSymbolWidth = 18, kTrailingMin = 6;

QPalette::ColorRole textRole(const QStyleOptionViewItem& option) {
  return option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
}

// Widths of texts in one font, mostly without shaping them: the sum of the
// characters' advances, kept per character, is the shaped width but for
// kerning, which takes off a little. Texts in scripts that shaping changes
// are shaped.
class TextWidths {
 public:
  explicit TextWidths(const QFont& font) : metrics_(font) { advances_.fill(-1); }

  int operator()(const QString& text) const {
    qreal sum = 0;
    for (const QChar c : text) {
      // Latin, Greek, Cyrillic and general punctuation.
      const char16_t u = c.unicode();
      const std::size_t slot = u < 0x0590 ? u : u >= 0x2000 && u < 0x2070 ? 0x0590 + (u - 0x2000) : kSlots;
      if (slot >= kSlots) return static_cast<int>(std::ceil(metrics_.horizontalAdvance(text)));
      qreal& advance = advances_[slot];
      if (advance < 0) advance = metrics_.horizontalAdvance(c);
      sum += advance;
    }
    return static_cast<int>(std::ceil(sum));
  }

 private:
  static constexpr std::size_t kSlots = 0x0590 + 0x70;
  QFontMetricsF metrics_;
  mutable std::array<qreal, kSlots> advances_;
};

// The first line of `text` as word wrapping breaks it at `width`, and the
// rest, which goes to the second line.
std::pair<QString, QString> firstLineAndRest(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(width);
  layout.endLayout();
  const int taken = std::max(1, line.isValid() ? line.textLength() : 0);
  return {text.left(taken), text.mid(taken)};
}

// Paints one DocumentRow: symbol, four lines, amount and badge. Each line
// takes a second line when it is wider than the row leaves it, and is cut
// with an ellipsis beyond that. Which lines wrap is worked out once per row
// and width, when the view lays its rows out, never while painting: a
// library of tens of thousands of rows scrolls at the cost of the rows in
// view.
//
// Measuring a row costs making its texts, so a layout measures only the
// rows of the first screens and those around the current row; the others
// take the most common height so far until they are measured, in short
// slices while the event loop is idle or when painted, whichever comes
// first. A row measured at another height than it was laid out with lays
// the rows out again: at once when painted, once at the end when idle.
class DocumentRowDelegate : public QStyledItemDelegate {
 public:
  DocumentRowDelegate(const DocumentListModel& rows, QListView* view)
      : QStyledItemDelegate(view), rows_(rows), view_(view), fonts_(std::make_unique<Fonts>()) {
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { measureSlice(); });
  }

  // Rows take the view's width; only their height is their own.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    width_ = view_->viewport()->width();
    const int i = index.row();
    follow();
    if (!natural(i).known && !eager(i)) {
      laidOut_[static_cast<std::size_t>(i)] = estimate();
      if (!idle_.isActive()) idle_.start();
      return {1, laidOut_[static_cast<std::size_t>(i)]};
    }
    laidOut_[static_cast<std::size_t>(i)] = 0;
    return {1, fonts_->heights[wrapsOf(i, width_)]};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const Fonts& f = *fonts_;
    const DocumentRow& row = rows_.row(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = option.palette.color(textRole(option));
    // Dimmed, yet readable on the row's ground, the selection included.
    const QColor ground = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor secondary = ui::dimmedOn(primary, ground), tertiary = ui::dimmedOn(primary, ground, 0.35);
    const QRect r = option.rect.adjusted(kMarginH, kMarginV, -kMarginH, -kMarginV);
    painter->save();

    if (option.state & QStyle::State_HasFocus) {
      // The keyboard's place in the list, also before anything is selected.
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 4, 4);
    }

    // A symbol in the secondary colour: the theme's own colours (a near-white
    // envelope) vanish on a light row.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap symbol = ui::tinted(row.symbol, secondary, static_cast<int>(std::ceil(16 * scale)));
    symbol.setDevicePixelRatio(scale);
    painter->drawPixmap(QRect(r.left() + 1, r.top() + 2, 16, 16), symbol);

    // The trailing column: the amount over the badge, right-aligned.
    const bool review = row.badge == DocumentRow::Badge::review;
    const int badgeWidth = f.badgeWidth(row);
    const int trailing = std::max(f.valueMetrics.horizontalAdvance(row.amount), badgeWidth);
    painter->setFont(f.value);
    painter->setPen(row.hasResult ? primary : tertiary);
    painter->drawText(QRect(r.right() - trailing, r.top(), trailing, f.valueMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, row.amount);
    const QRect badgeBox(r.right() - badgeWidth, r.top() + f.valueMetrics.height() + kLineGap, badgeWidth,
                         std::max(14, (review ? f.badgeBoldMetrics : f.badgeMetrics).height()));
    // The count reads in orange on the row's own ground, selected or not.
    paintBadge(*painter, badgeBox, row, review ? f.badgeBold : f.badge,
               review ? ui::readableOn(ui::Colors::orange(), ground) : secondary, ground, widget);

    // The four lines, as the row's height was laid out for them (a resize
    // lays the rows out again a moment later).
    const int left = r.left() + kSymbolWidth + kGap;
    const int width = std::max(1, r.right() - trailing - kTrailingMin - left);
    const std::uint8_t wraps = wrapsOf(index.row(), width_ < 0 ? option.rect.width() : width_);
    if (settle(index.row(), wraps)) Q_EMIT const_cast<DocumentRowDelegate*>(this)->sizeHintChanged(index);
    int y = r.top();
    for (int i = 0; i < kLines; ++i) {
      const QFontMetrics& metrics = f.lineMetrics[i];
      const QString& text = lineText(row, i);
      painter->setFont(f.lines[i]);
      painter->setPen(i == 0 ? primary : secondary);
      const QRect first(left, y, width, metrics.height());
      const auto [head, rest] =
          wraps & (1u << i) ? firstLineAndRest(text, f.lines[i], width) : std::pair<QString, QString>(text, {});
      if (!rest.isEmpty()) {
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter, head);
        painter->drawText(first.translated(0, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(rest, Qt::ElideRight, width));
        y += metrics.lineSpacing();
      } else {
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, width));
      }
      y += metrics.height() + kLineGap;
    }
    painter->restore();
  }

 private:
  static constexpr int kLines = 4;

  // The fonts of a row and what follows from them alone, made once.
  struct Fonts {
    std::array<QFont, kLines> lines{ui::Fonts::body(), ui::Fonts::callout(), ui::Fonts::caption(),
                                    ui::Fonts::caption()};
    std::array<QFontMetrics, kLines> lineMetrics{QFontMetrics(lines[0]), QFontMetrics(lines[1]),
                                                 QFontMetrics(lines[2]), QFontMetrics(lines[3])};
    QFont value = ui::Fonts::valueSmall();
    QFont badge = ui::Fonts::caption2();
    QFont badgeBold = [f = badge]() mutable {
      f.setWeight(QFont::DemiBold);
      return f;
    }();
    QFontMetrics valueMetrics{value}, badgeMetrics{badge}, badgeBoldMetrics{badgeBold};
    std::array<TextWidths, kLines> lineWidths{TextWidths(lines[0]), TextWidths(lines[1]), TextWidths(lines[2]),
                                              TextWidths(lines[3])};
    TextWidths amountWidths{value};
    // The row's height for each set of wrapping lines.
    std::array<int, 1u << kLines> heights{};

    Fonts() {
      for (std::size_t wraps = 0; wraps < heights.size(); ++wraps) {
        int h = 2 * kMarginV + (kLines - 1) * kLineGap;
        for (std::size_t i = 0; i < kLines; ++i) {
          h += lineMetrics[i].height() + (wraps & (1u << i) ? lineMetrics[i].lineSpacing() : 0);
        }
        heights[wraps] = h;
      }
    }
    int badgeWidth(const DocumentRow& row) const {
      const QString text = row.badgeText();
      if (text.isEmpty()) return 16;
      return (row.badge == DocumentRow::Badge::review ? badgeBoldMetrics : badgeMetrics).horizontalAdvance(text);
    }
  };

  static const QString& lineText(const DocumentRow& row, int i) {
    switch (i) {
      case 0: return row.title;
      case 1: return row.subtitle;
      case 2: return row.fileName;
      default: return row.added;
    }
  }

  // What decides a row's height at every width: its lines' and its trailing
  // column's own widths, measured once per row.
  struct Natural {
    bool known = false;
    std::array<int, kLines> lines{};
    int trailing = 0;
  };

 public:
  // These entries' rows are measured again when next laid out.
  void forget(const std::unordered_set<std::string>& ids, std::span<const std::size_t> places) {
    for (const std::string& id : ids) natural_.erase(id);
    for (const std::size_t at : places) {
      if (at < byPlace_.size()) byPlace_[at].natural.known = false;
    }
  }
  // The entries moved from the places before `places`: each kept measure
  // moves with its entry, where looking every row up by id again would cost
  // a large library's layout most of its time.
  void followPlaces(const AppModel::Origins& origins, std::uint64_t places) {
    if (places_ + 1 != places || texts_ != rows_.texts()) return;  // the measures kept were not by the places before
    std::vector<Slot> moved(origins.size());
    for (std::size_t at = 0; at < origins.size(); ++at) {
      if (origins[at] && *origins[at] < byPlace_.size()) moved[at] = byPlace_[*origins[at]];
    }
    byPlace_ = std::move(moved);
    places_ = places;
  }

 private:
  // Rows measured in every layout: the first screens, and around the
  // current row, where the view scrolls to.
  static constexpr int kEager = 120;
  // The longest an idle slice measures.
  static constexpr qint64 kSliceMs = 4;

  // Forgets what belongs to rows set before.
  void follow() const {
    if (texts_ != rows_.texts()) {
      byPlace_.clear();
      natural_.clear();
      texts_ = rows_.texts();
    }
    if (places_ != rows_.places()) {
      byPlace_.clear();
      places_ = rows_.places();
    }
    if (resets_ != rows_.resets()) {
      resets_ = rows_.resets();
      laidOut_.assign(static_cast<std::size_t>(rows_.rowCount()), 0);
      next_ = 0;
      moved_ = false;
    }
  }

  bool eager(int i) const {
    if (i < kEager) return true;
    const QModelIndex current = view_->currentIndex();
    return current.isValid() && std::abs(i - current.row()) < kEager;
  }

  // Row i's measures, kept by its entry's place: a layout asks for every
  // row's height, and looking each up by id cost more than all the rest.
  Natural& natural(int i) const {
    const std::size_t at = rows_.place(i);
    if (at >= byPlace_.size()) byPlace_.resize(at + 1);
    Slot& slot = byPlace_[at];
    if (!slot.found) {
      // None kept yet (a first layout): no id to hash for every row.
      if (const auto kept = natural_.empty() ? natural_.end() : natural_.find(rows_.entry(i).id()); kept != natural_.end())
        slot.natural = kept->second;
      slot.found = true;
    }
    return slot.natural;
  }

  // The height most rows measured so far have.
  int estimate() const {
    const auto most = std::max_element(seen_.begin(), seen_.end());
    return fonts_->heights[*most > 0 ? static_cast<std::size_t>(most - seen_.begin()) : 0];
  }

  // Row i is now measured with `wraps`: true when it was laid out at
  // another height.
  bool settle(int i, std::uint8_t wraps) const {
    follow();
    int& laid = laidOut_[static_cast<std::size_t>(i)];
    const bool moved = laid != 0 && laid != fonts_->heights[wraps];
    laid = 0;
    return moved;
  }

  // Measures the rows laid out at an estimate, for a few milliseconds.
  void measureSlice() {
    // A hidden list needs no heights; its next layout starts measuring again.
    if (!view_->isVisible()) return idle_.stop();
    follow();
    QElapsedTimer clock;
    clock.start();
    const int count = rows_.rowCount();
    while (next_ < count && clock.elapsed() < kSliceMs) {
      for (const int end = std::min(count, next_ + 16); next_ < end; ++next_) {
        if (laidOut_[static_cast<std::size_t>(next_)] != 0) moved_ = settle(next_, wrapsOf(next_, width_)) || moved_;
      }
    }
    if (next_ < count) return;
    idle_.stop();
    if (std::exchange(moved_, false) && count > 0) Q_EMIT sizeHintChanged(rows_.index(0));
  }

  // Bit i set: line i takes two lines at a row width of `rowWidth`.
  std::uint8_t wrapsOf(int i, int rowWidth) const {
    follow();
    // Kept by entry id, so a search, a filter or another entry's change
    // measures no row twice.
    Natural& n = natural(i);
    if (!n.known) {
      std::optional<DocumentRow> fresh;
      const DocumentRow* row = rows_.made(i);
      if (!row) row = &fresh.emplace(rows_.make(i));
      for (int line = 0; line < kLines; ++line) n.lines[line] = fonts_->lineWidths[line](lineText(*row, line));
      n.trailing = std::max(fonts_->amountWidths(row->amount), fonts_->badgeWidth(*row));
      n.known = true;
      natural_[rows_.entry(i).id()] = n;
      ++seen_[wrapsAt(n, rowWidth)];
    }
    return wrapsAt(n, rowWidth);
  }

  static std::uint8_t wrapsAt(const Natural& n, int rowWidth) {
    const int width = rowWidth - 2 * kMarginH - kSymbolWidth - kGap - n.trailing - kTrailingMin;
    std::uint8_t wraps = 0;
    for (int line = 0; line < kLines; ++line) {
      if (n.lines[line] > width) wraps |= 1u << line;
    }
    return wraps;
  }

  // `text`: the colour of the badge's text; `ground`: what the row is drawn
  // on, which its marks stand out from.
  static void paintBadge(QPainter& painter, const QRect& box, const DocumentRow& row, const QFont& font,
                         const QColor& text, const QColor& ground, const QWidget* widget) {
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
                      ui::standingOutOn(ui::Colors::red(), ground, 3.0));
        break;
      case DocumentRow::Badge::review:
      case DocumentRow::Badge::duplicate:
      case DocumentRow::Badge::notProcessed:
        painter.setFont(font);
        painter.setPen(text);
        painter.drawText(box, Qt::AlignRight | Qt::AlignTop, row.badgeText());
        break;
      case DocumentRow::Badge::verified:
        ui::paintMark(painter, QRectF(box.right() - 13, box.top(), 13, 13), "checkmark.circle.fill",
                      ui::standingOutOn(ui::Colors::green(), ground, 3.0));
        break;
    }
  }

  const DocumentListModel& rows_;
  QListView* view_;
  std::unique_ptr<Fonts> fonts_;
  mutable std::unordered_map<std::string, Natural> natural_;
  // By entry place, while the places hold: natural_ as read at the place's first layout.
  struct Slot {
    Natural natural;
    bool found = false;
  };
  mutable std::vector<Slot> byPlace_;
  mutable std::uint64_t places_ = 0;
  mutable std::uint64_t texts_ = 0;
  mutable int width_ = -1;  // of the last layout
  mutable std::uint64_t resets_ = 0;
  // Per row: the estimated height it was laid out at, 0 once measured.
  mutable std::vector<int> laidOut_;
  // How many measured rows wrap which lines (at the width then).
  mutable std::array<int, 1u << kLines> seen_{};
  mutable QTimer idle_;
  mutable int next_ = 0;  // the next row the idle slices look at
  mutable bool moved_ = false;  // a row measured when idle changed its height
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
      view_(new ui::RowListView),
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

  // Parented now, so Tab reaches them before the list below.
  filterBar_->setParent(filters_);
  search_->setParent(filters_);
  auto* filterLayout = new QBoxLayout(QBoxLayout::LeftToRight, filters_);
  filterLayout->setContentsMargins(10, 8, 10, 8);
  // The row's width decides the arrangement, so neither may hold it open.
  filterLayout->setSizeConstraint(QLayout::SetNoConstraint);
  filters_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  filterBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(filters_);

  view_->setModel(rows_.get());
  auto* delegate = new DocumentRowDelegate(*rows_, view_);
  view_->setItemDelegate(delegate);
  forgetRows_ = [delegate](const std::unordered_set<std::string>& ids, std::span<const std::size_t> places) {
    delegate->forget(ids, places);
  };
  followPlaces_ = [delegate](const AppModel::Origins& origins, std::uint64_t places) {
    delegate->followPlaces(origins, places);
  };
  // Rows differ in height by what wraps; word wrap makes the view lay its
  // rows out again when its width changes.
  view_->setWordWrap(true);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setFrameShape(QFrame::NoFrame);
  view_->installEventFilter(this);
  view_->setAccessibleName(QStringLiteral("Documents"));
  ui::offerRowActions(*view_, {[](int) { return QStringList{kOpenReview}; },
                               [this](int row, const QString&) { review({rows_->entry(row).id()}); }});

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
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Read now, while the rows are the entries': the first page's rows
    // go when the whole library arrives.
    if (!firstPageShown_ || stale_) return;
    const QModelIndex at = view_->indexAt(QPoint(1, 1));
    firstPageTop_ = at.isValid() ? std::optional(rows_->entry(at.row()).id()) : std::nullopt;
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
        // What runs and waits changes rows' badges, and the flows the names
        // rows show, never which rows show.
        if (p != P::processing && p != P::pendingJobs && p != P::flows) listStale_ = true;
        if (p == P::entries && model_.entriesVersion() == seenEntries_ + 1 && model_.changedEntryIDs()) {
          // Only some entries changed: only their rows are measured again.
          const auto& places = model_.changedEntryPositions();
          forgetRows_(*model_.changedEntryIDs(), places ? std::span<const std::size_t>(*places) : std::span<const std::size_t>());
          if (model_.changedEntryPositions()) {
            // In place: the rows still point at live entries, and only the
            // changed ones are made again.
            for (const std::size_t at : *places) changedRows_.insert(&model_.entries()[at]);
          } else {
            // Entries came, went or moved. Where every entry kept its
            // address (new documents at the front), the rows still point at
            // live entries: the new rows are inserted and the rest stay,
            // with the selection and the scroll position; else the rows are
            // made afresh.
            const auto& origins = model_.entryOrigins();
            if (model_.entriesStayed() && origins) {
              // Those without an origin came or were read again in place.
              for (std::size_t at = 0; at < origins->size(); ++at) {
                if (!(*origins)[at]) changedRows_.insert(&model_.entries()[at]);
              }
            } else {
              rowsStale_ = true;
            }
            ++places_;
            if (model_.entryOrigins()) followPlaces_(*model_.entryOrigins(), places_);
          }
        } else if (p == P::entries || (p == P::flows && !sameFlowNames(rows_->context().flows, model_.flows()))) {
          textsStale_ = true;
          if (p == P::entries) ++places_;
        }
        if (p == P::entries) seenEntries_ = model_.entriesVersion();
        if (isVisible()) {
          rebuild();
        } else {
          stale_ = true;
          // The rows point into the entries that just changed.
          if (p == P::entries && (rowsStale_ || textsStale_)) rows_->reset({}, {}, !textsStale_);
        }
        break;
      case P::selectedDocumentID: followSelection(); break;
      default: break;
    }
  });
  connect(&model_, &AppModel::started, this, [this] {
    textsStale_ = true;
    ++places_;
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
  // The whole library replacing its first page keeps the row at the top.
  std::optional<std::string> top;
  if (firstPageShown_ && model_.libraryComplete()) top = std::move(firstPageTop_);
  firstPageShown_ = !model_.libraryComplete();
  firstPageTop_.reset();
  syncing_ = true;
  const std::uint64_t resets = rows_->resets();
  rows_->setPlaces(model_.entries().data(), places_);
  // Unless the list changed, only what runs and waits did: the duplicates
  // read before still hold.
  DocumentRowContext context = DocumentRowContext::of(model_, listStale_ ? nullptr : rows_->context().duplicates);
  const DocumentRowContext& before = rows_->context();
  if (textsStale_ || rowsStale_ || rows_->texts() == 0 || context.localeName != before.localeName) {
    rows_->reset(model_.visibleEntryPointers(), std::move(context), !textsStale_);
  } else {
    // A row shows whether its entry is processing and whether it is a
    // duplicate: rows whose answer changed are made and measured again,
    // also those the filters hide now.
    const auto eitherOnly = [](const auto& one, const auto& other) {
      std::unordered_set<std::string_view> out;
      for (const std::string& s : one) {
        if (!other.contains(s)) out.insert(s);
      }
      for (const std::string& s : other) {
        if (!one.contains(s)) out.insert(s);
      }
      return out;
    };
    // The same set while no path came or went; else one pass over both in
    // their order (a library queued again holds every path).
    std::unordered_set<std::string_view> paths;
    if (before.processing != context.processing) {
      std::set_symmetric_difference(before.processing->begin(), before.processing->end(),
                                    context.processing->begin(), context.processing->end(),
                                    std::inserter(paths, paths.end()));
    }
    const auto duplicates = before.duplicates == context.duplicates ? std::unordered_set<std::string_view>()
                                                                    : eitherOnly(*before.duplicates, *context.duplicates);
    const bool waiting = (before.pendingJobs > 0) != (context.pendingJobs > 0);
    if (!paths.empty() || !duplicates.empty() || waiting) {
      std::unordered_set<std::string> remeasure;
      std::vector<std::size_t> places;
      const auto& entries = model_.entries();
      auto mark = [&](std::size_t at) {
        changedRows_.insert(&entries[at]);
        remeasure.insert(entries[at].id());
        places.push_back(at);
      };
      if (duplicates.empty() && !waiting) {
        // Only jobs began or ended: their paths' entries, in one pass that
        // tells most entries apart by their path's length alone. An index
        // by path, made again whenever the entries change, cost a large
        // library more than the pass at every arrival.
        std::size_t longest = 0;
        for (const std::string_view path : paths) longest = std::max(longest, path.size());
        std::vector<bool> lengths(longest + 1);
        for (const std::string_view path : paths) lengths[path.size()] = true;
        for (std::size_t at = 0; at < entries.size(); ++at) {
          const std::string& path = entries[at].document.path;
          if (path.size() <= longest && lengths[path.size()] && paths.contains(path)) mark(at);
        }
      } else {
        for (std::size_t at = 0; at < entries.size(); ++at) {
          const LibraryEntry& e = entries[at];
          if (paths.contains(e.document.path) || duplicates.contains(e.id()) || (waiting && !e.result)) mark(at);
        }
      }
      forgetRows_(remeasure, places);
    }
    std::function<bool(const LibraryEntry&)> changed;
    if (!changedRows_.empty()) changed = [this](const LibraryEntry& e) { return changedRows_.contains(&e); };
    const auto remade = rows_->update(listStale_ ? model_.visibleEntryPointers() : rows_->entries(), std::move(context), changed);
    // A list told that a row changed lays every row out again: only a row
    // whose height changed needs that, the others are painted again.
    const bool relayout = std::any_of(remade.begin(), remade.end(), [this](int row) {
      const QModelIndex index = rows_->index(row);
      return view_->visualRect(index).height() != view_->itemDelegate()->sizeHint({}, index).height();
    });
    for (const int row : remade) {
      if (relayout) {
        rows_->changed(row);
        continue;
      }
      view_->update(rows_->index(row));
      if (QAccessible::isActive()) {
        // What the list would tell assistive technology of a change.
        QAccessibleTableModelChangeEvent event(view_, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(row);
        event.setLastRow(row);
        event.setFirstColumn(0);
        event.setLastColumn(0);
        QAccessible::updateAccessibility(&event);
      }
    }
  }
  changedRows_.clear();
  textsStale_ = false;
  rowsStale_ = false;
  listStale_ = false;
  syncing_ = false;
  // Rows that came or went are laid out now: the list paints only rows laid
  // out, so a paint before Qt's delayed layout would show it empty (at
  // start, between the first page and the whole library).
  if (rows_->resets() != resets && isVisible()) view_->doItemsLayout();
  title_->setText(title(model_));
  // The count, and an empty state's "nothing here", wait for the whole
  // library to be read (at start).
  const bool whole = model_.libraryComplete();
  subtitle_->setText(whole ? subtitle(rows_->entries().size()) : QString());
  automationSettings_->setVisible(model_.sidebar().kind == SidebarItem::Kind::flow);
  const auto kind = model_.sidebar().kind;
  empty_->setCurrentIndex(kind == SidebarItem::Kind::needsReview ? 0 : kind == SidebarItem::Kind::flow ? 1 : 2);
  empty_->setVisible(rows_->entries().empty() && whole);
  followSelection();
  if (const int at = top && !model_.selectedDocumentID() ? visibleIndex(*top) : -1; at >= 0) {
    view_->scrollTo(rows_->index(at), QAbstractItemView::PositionAtTop);
  }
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
  const int sideBySide = filterRowLeast() + 10 + 160;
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
  if (!rows_->entries().empty() || !model_.libraryComplete()) return std::nullopt;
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

bool DocumentList::focusSelected() {
  fresh();
  const auto selected = model_.selectedDocumentID();
  if (!selected || visibleIndex(*selected) < 0) return false;
  followSelection();
  view_->setFocus(Qt::OtherFocusReason);
  return true;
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
    } catch (const std::exception& e) {
      // Nothing was removed: the row stays, and the user learns why.
      model_.setLastMessage(Messages::withDetail(Messages::kDocumentNotRemoved, e.what()));
      return;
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

int DocumentList::filterRowLeast() const {
  const QMargins margins = filters_->layout()->contentsMargins();
  return margins.left() + filterBar_->sizeHint().width() + margins.right();
}

QSize DocumentList::minimumSizeHint() const {
  const QSize least = QWidget::minimumSizeHint();
  return {std::max(least.width(), filterRowLeast()), least.height()};
}

bool DocumentList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Return opens the row the keyboard is on, the one a reader was told
        // of after Tab, also when the selection is one a search hides.
        if (const QModelIndex current = view_->currentIndex();
            current.isValid() && !view_->selectionModel()->isSelected(current))
          view_->setCurrentIndex(current);
        openSelected();
        return true;  // handled also with nothing selected
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        removeSelected();
        return true;
      case Qt::Key_Down:
      case Qt::Key_Up:
        // With nothing selected the first arrow selects the row that shows
        // the keyboard's place (the first row after Tab), not its neighbour.
        if (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) break;
        if (view_->selectionModel()->hasSelection() || rows_->rowCount() == 0) break;
        view_->setCurrentIndex(view_->currentIndex().isValid() ? view_->currentIndex() : rows_->index(0));
        // The keyboard stayed on its row: the reader hears of it as selected.
        ui::tellCurrentRow(*view_);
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
