/*
 * Builds and runs a floating search palette: a text field over a scrolling list of rows, each row
 * either a library document matching the query or a fixed command. `items` makes the list, with
 * only the commands for a blank query, and otherwise matching documents first, then the commands
 * whose folded title contains the folded query. `rebuild` turns that list into PaletteRow widgets,
 * and `index_` marks the highlighted row, which Return or a click runs through `activate`. The
 * event filter catches arrow keys and Escape on the field, so keyboard focus never leaves it. A
 * single-shot timer holds back announcing the highlighted row until typing pauses, and `toldID_`
 * remembers what was last said so it is not repeated.
 */
#include "app/pages/CommandPalette.h"

#include "app/model/AppModel.h"
#include "app/model/LibraryViews.h"
#include "app/model/Display.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Icons.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/Style.h"
#include "app/ui/ExportPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace velbro {
namespace {

// Shortcut glyphs as ui::linuxKeys gives them, used as a command row's trailing subtitle.
QString keys(std::string_view glyphs) { return QString::fromStdString(ui::linuxKeys(glyphs)); }

// The Quick Extract shortcut's glyphs, read as UTF-8 with an explicit length because a string_view
// need not be terminated.
QString quickKeys(QuickExtractShortcut shortcut) {
  const std::string_view text = glyphs(shortcut);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An unset action does nothing, so any member of Actions may be left empty.
void call(const std::function<void()>& f) {
  if (f) f();
}

// Spaces and tabs only: a line break typed into the field is kept.
std::string_view trimmed(std::string_view text) {
  // For "  abc\t", first is 2 and last is 4, giving substr(2, 3) = "abc"; text of only blanks
  // gives an empty view, and items then returns just the commands.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// What the workspace lists: in the Data view its records, which leave out
// documents that could not be read, so the export counts what the view does.
std::vector<LibraryEntry> listedEntries(const AppModel& model) {
  std::vector<LibraryEntry> entries = model.visibleEntries();
  // Either the Data sidebar item or the data view mode counts as the Data view.
  if (model.sidebar().kind == SidebarItem::Kind::dataTables || model.viewMode() == ViewMode::data) {
    std::erase_if(entries, [](const LibraryEntry& e) { return !LibraryViews::hasRecord(e); });
  }
  return entries;
}

// Each action captures the model by pointer and a copy of the actions, so the items stay usable
// after `actions` goes away. The Quick Extract subtitle is read from the model here, which is why
// the palette rebuilds when that shortcut changes.
std::vector<CommandPalette::Item> commands(AppModel& model, const CommandPalette::Actions& actions) {
  AppModel* m = &model;
  const auto& a = actions;
  return {
      {"c-add", QStringLiteral("Add Documents…"), keys("⌘O"), "plus", [a] { call(a.addDocuments); }},
      {"c-quick", QStringLiteral("Quick Extract"), quickKeys(model.quickShortcut()), "bolt",
       [a] { call(a.quickExtract); }},
      {"c-review", QStringLiteral("Review Uncertain Fields"), keys("⌘R"), "checklist",
       [m] { m->reviewNext(std::nullopt); }},
      {"c-needs", QStringLiteral("Show Needs Review"), std::nullopt, "exclamationmark.circle",
       [m] {
         // Earlier status filter, search and document review are cleared, so the needs-review list
         // is not narrowed by them.
         m->setSidebar({SidebarItem::Kind::needsReview});
         m->setViewMode(ViewMode::documents);
         m->setReviewingDocument(false);
         m->setStatusFilter(StatusFilter::all);
         m->setSearch({});
       }},
      {"c-table", QStringLiteral("Show Data"), keys("⌘2"), "tablecells",
       [m] {
         m->setSidebar({SidebarItem::Kind::dataTables});
         m->setViewMode(ViewMode::data);
       }},
      {"c-docs", QStringLiteral("Show Documents"), keys("⌘1"), "doc.text.magnifyingglass",
       [m] {
         m->setViewMode(ViewMode::documents);
         m->setSidebar({SidebarItem::Kind::all});
         m->setReviewingDocument(false);
       }},
      {"c-folder", QStringLiteral("Watch a Folder…"), std::nullopt, "folder.badge.plus", [a] { call(a.chooseFolder); }},
      {"c-xlsx", QStringLiteral("Export to Excel…"), std::nullopt, "square.and.arrow.up",
       [m, dialogs = a.dialogs, owner = a.dialogOwner] {
         // The entries are listed when the command runs, not when the palette is built, and
         // nothing happens without a dialogs object.
         if (dialogs) ExportPanel::run("xlsx", listedEntries(*m), *m, *dialogs, owner);
       }},
      {"c-package", QStringLiteral("Send to Accountant…"), std::nullopt, "envelope",
       [m] { m->setShowingAccountantPackage(true); }},
      {"c-reprocess", QStringLiteral("Re-extract All Documents"), std::nullopt, "arrow.clockwise",
       [m] { m->reprocessAll(); }},
      {"c-settings", QStringLiteral("Settings…"), keys("⌘,"), "gearshape", [a] { call(a.openSettings); }},
  };
}

// One row: icon, title, and the subtitle at the trailing end; the blue
// rounded background marks the highlighted row.
class PaletteRow : public QWidget {
 public:
  // Height is the font's line height, at least 20, plus 14: a 17 px line gives a 34 px row.
  PaletteRow(const CommandPalette::Item& item, std::function<void()> clicked)
      : item_(item), clicked_(std::move(clicked)) {
    setObjectName(QString::fromStdString(item.id));
    // Hover is off: the row looks highlighted only through setHighlighted, never under the mouse
    // alone.
    setAttribute(Qt::WA_Hover, false);
    setCursor(Qt::PointingHandCursor);
    ui::markAsListItem(*this);  // before the names, which tell assistive technology
    setAccessibleName(item.title);
    if (item.subtitle) setAccessibleDescription(*item.subtitle);
    const int text = std::max(QFontMetrics(font()).height(), 20);
    setFixedHeight(text + 14);
  }
  // `moved`: the user moved the highlight here.
  void setHighlighted(bool on, bool moved) {
    // An unchanged state returns early, so repeated calls from showHighlight send no repeated
    // selection updates.
    if (on == highlighted_) return;
    highlighted_ = on;
    ui::setListItemSelected(*this, on, moved);
    update();
  }
  bool highlighted() const { return highlighted_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The action runs on press, not release, and the event is accepted so it does not reach the
    // parent.
    event->accept();
    clicked_();
  }
  // Layout: the 16 px icon at x 12, the title from x 30, the subtitle right-aligned 10 px from the
  // edge in the caption font. On a 520 px row with a 40 px subtitle, the subtitle spans 470 to
  // 510, right becomes 420, and the title is elided to 390 px.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (highlighted_) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 6, 6);
      p.fillPath(path, ui::Colors::velbroBlue());
    }
    const QColor primary = highlighted_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    // On the blue fill the secondary text is white dimmed onto blue; otherwise it is the palette's
    // secondary text.
    const QColor secondary =
        highlighted_ ? ui::dimmedOn(Qt::white, ui::Colors::velbroBlue(), 0.8) : ui::secondaryText(palette());
    int x = 10;
    const QPixmap icon = ui::tinted(item_.icon, highlighted_ ? QColor(Qt::white) : secondary, 16);
    if (!icon.isNull()) p.drawPixmap(x + 2, (height() - 16) / 2, icon);
    x += 20 + 10;
    int right = width() - 10;
    if (item_.subtitle) {
      p.setFont(ui::Fonts::caption());
      p.setPen(secondary);
      const int w = QFontMetrics(p.font()).horizontalAdvance(*item_.subtitle);
      p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, *item_.subtitle);
      right -= w + 10;
    }
    p.setFont(font());
    p.setPen(primary);
    // The width is clamped at zero for when a long subtitle leaves no room for the title.
    const QString title = QFontMetrics(font()).elidedText(item_.title, Qt::ElideRight, std::max(0, right - x));
    p.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
  }

 private:
  CommandPalette::Item item_;
  std::function<void()> clicked_;
  bool highlighted_ = false;
};

}  // namespace

// The amount stays a dash when there is no total or Display::value renders it as a dash. A
// currency is appended only when trustedCurrency yields one, and a document number, when present,
// is put in front with " · ".
QString CommandPalette::documentSubtitle(const AppModel& model, const LibraryEntry& entry) {
  QString amount = QStringLiteral("—");
  if (const auto total = LibraryViews::effective(entry, FieldKey::totalAmount).value) {
    const std::string shown = Display::value(*total, FieldKey::totalAmount, model.localeName());
    if (shown != "—") {
      amount = QString::fromStdString(shown);
      if (const auto currency = LibraryViews::trustedCurrency(entry)) amount += ' ' + QString::fromStdString(*currency);
    }
  }
  if (const auto number = LibraryViews::effective(entry, FieldKey::documentNumber).value) {
    return QString::fromStdString(*number) + QStringLiteral(" · ") + amount;
  }
  return amount;
}

std::vector<CommandPalette::Item> CommandPalette::items(AppModel& model, const Actions& actions, std::string_view query) {
  std::vector<Item> all = commands(model, actions);
  const std::string_view q = trimmed(query);
  if (q.empty()) return all;

  std::vector<Item> out;
  AppModel* m = &model;
  // Documents come first, at most kMaxDocuments of them, titled by the vendor name or else the
  // file name.
  for (const LibraryEntry* found : model.matchingEntries(q, kMaxDocuments)) {
    const LibraryEntry& entry = *found;
    const auto vendor = LibraryViews::effective(entry, FieldKey::vendorName).value;
    out.push_back({entry.id(), QString::fromStdString(vendor ? *vendor : entry.document.fileName),
                   documentSubtitle(model, entry), "doc.text", [m, id = entry.id()] {
                     m->setSidebar({SidebarItem::Kind::all});
                     m->setViewMode(ViewMode::documents);
                     m->setSelectedDocumentID(id);
                     m->setReviewingDocument(true);
                   }});
  }
  // Commands are moved out of `all`, which is discarded afterwards; matching is a substring test
  // on folded text.
  const std::u16string folded = LibraryViews::searchFolded(q);
  for (Item& command : all) {
    if (LibraryViews::searchFolded(command.title.toStdString()).find(folded) != std::u16string::npos) {
      out.push_back(std::move(command));
    }
  }
  return out;
}

// Only the timer is parented here; the field, scroll area and row host get their parents through
// the layouts below.
CommandPalette::CommandPalette(AppModel& model, Actions actions, QWidget* parent)
    : QFrame(parent),
      model_(model),
      actions_(std::move(actions)),
      field_(new QLineEdit),
      scroll_(new QScrollArea),
      rowsHost_(new QWidget),
      rows_(new QVBoxLayout(rowsHost_)),
      tell_(new QTimer(this)) {
  setObjectName(QStringLiteral("CommandPalette"));
  setFixedWidth(kWidth);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 8);
  shadow->setColor(QColor(0, 0, 0, 84));
  setGraphicsEffect(shadow);

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(14, 14, 14, 14);
  searchRow->setSpacing(8);
  auto* glass = new QLabel;
  // The magnifier is re-tinted whenever the inherited palette changes, so it follows a switch
  // between light and dark.
  ui::followInheritedPalette(*glass, [glass](const QPalette& from) {
    glass->setPixmap(ui::tinted("magnifyingglass", ui::secondaryText(from), 18));
  });
  searchRow->addWidget(glass);
  field_->setPlaceholderText(QStringLiteral("Search documents or type a command"));
  field_->setAccessibleName(field_->placeholderText());
  field_->setFrame(false);
  QFont font = ui::Fonts::title();
  font.setWeight(QFont::Normal);
  field_->setFont(font);
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // On the card's own fill, by the palette: a style sheet would draw the
  // placeholder in the application's palette, unreadable in the dark.
  QPalette clear = field_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(clear);
  // Arrow keys and Escape are handled in eventFilter before the line edit sees them.
  field_->installEventFilter(this);
  searchRow->addWidget(field_, 1);
  box->addLayout(searchRow);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  box->addWidget(divider);

  rows_->setContentsMargins(6, 6, 6, 6);
  rows_->setSpacing(2);
  rowsHost_->setAutoFillBackground(false);
  ui::markAsList(*rowsHost_);
  scroll_->setWidget(rowsHost_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setMaximumHeight(320);
  scroll_->viewport()->setAutoFillBackground(false);
  box->addWidget(scroll_);

  // A reader hears the row Return would run once the typing pauses, not
  // at each keystroke; the keyboard stays in the field meanwhile.
  tell_->setSingleShot(true);
  tell_->setInterval(kTellDelayMs);
  connect(tell_, &QTimer::timeout, this, [this] { tellHighlighted(false); });
  // Every edit resets the highlight to the first row, rebuilds, and restarts the single-shot
  // timer, so only a pause in typing triggers the announcement.
  connect(field_, &QLineEdit::textChanged, this, [this] {
    index_ = 0;
    rebuild();
    tell_->start();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    // With no rows, Return re-announces the no-match message instead of running anything.
    if (items_.empty()) return tellHighlighted(true);
    activate(items_);
  });
  // The list follows the library under an open palette; the highlight stays.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    // index_ is kept across this rebuild even if the list shrinks; showHighlight and activate
    // check its range.
    if (p == AppModel::Property::entries || p == AppModel::Property::quickShortcut) rebuild();
  });
  rebuild();
  setFocusProxy(field_);
  // Focus once the palette is part of the window, in the next turn.
  QPointer<QLineEdit> field(field_);
  // The QPointer makes the deferred focus a no-op if the palette was closed before the next
  // event-loop turn.
  QTimer::singleShot(0, this, [field] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

QString CommandPalette::query() const { return field_->text(); }

void CommandPalette::setQuery(const QString& text) { field_->setText(text); }

void CommandPalette::rebuild() {
  items_ = items(model_, actions_, field_->text().toStdString());
  // Later: the row being clicked may be the one whose action led here.
  for (QWidget* w : rowWidgets_) {
    // Hiding makes the old rows vanish at once, before their deferred deletion.
    w->hide();
    w->deleteLater();
  }
  rowWidgets_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Each row's callback holds its position, which stays valid because rows are remade whenever
    // items_ changes.
    auto* row = new PaletteRow(items_[i], [this, i] { click(static_cast<int>(i)); });
    rows_->addWidget(row);
    rowWidgets_.push_back(row);
  }
  // Height from the content, up to the list's limit.
  int content = 12 + static_cast<int>(rowWidgets_.size()) * 2;
  for (QWidget* w : rowWidgets_) content += w->height();
  scroll_->setFixedHeight(rowWidgets_.empty() ? 12 : std::min(content, 320));
  showHighlight(false);
  adjustSize();
}

void CommandPalette::setIndex(int index) {
  // Any pending timed announcement is dropped when the highlight moves explicitly.
  tell_->stop();
  if (index == index_) return;
  index_ = index;
  showHighlight(true);
  // The new row's id is recorded as told, so a later timed call does not announce it again.
  if (index_ >= 0 && index_ < static_cast<int>(items_.size())) toldID_ = items_[static_cast<std::size_t>(index_)].id;
}

void CommandPalette::tellHighlighted(bool again) {
  if (items_.empty() && !field_->text().isEmpty()) {
    // The typing found nothing: said once, and again at each key that finds nothing to do.
    const std::string none = "\x01none:" + field_->text().toStdString();
    if (!again && toldID_ == none) return;
    toldID_ = none;
    if (actions_.announcer) actions_.announcer->announce(field_, QStringLiteral("No documents or commands match."));
    return;
  }
  // An out-of-range index, as after the library shrank under the palette, announces nothing.
  if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return;
  const Item& item = items_[static_cast<std::size_t>(index_)];
  if (!again && item.id == toldID_) return;
  toldID_ = item.id;
  if (actions_.announcer) {
    actions_.announcer->announce(field_, item.subtitle ? item.title + QStringLiteral(", ") + *item.subtitle : item.title);
  }
}

void CommandPalette::showHighlight(bool moved) {
  // The old row first, so the new one's events come last.
  for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
    if (static_cast<int>(i) != index_) static_cast<PaletteRow*>(rowWidgets_[i])->setHighlighted(false, moved);
  }
  if (index_ >= 0 && index_ < static_cast<int>(rowWidgets_.size())) {
    static_cast<PaletteRow*>(rowWidgets_[static_cast<std::size_t>(index_)])->setHighlighted(true, moved);
  }
  if (index_ >= 0 && index_ < static_cast<int>(rowWidgets_.size())) {
    // The host is resized first so the row's geometry is current when the scroll area brings it
    // into view.
    rowsHost_->adjustSize();
    scroll_->ensureWidgetVisible(rowWidgets_[static_cast<std::size_t>(index_)], 0, 0);
  }
}

void CommandPalette::activate(const std::vector<Item>& list) {
  // An index outside the list runs nothing and leaves the palette open.
  if (index_ < 0 || index_ >= static_cast<int>(list.size())) return;
  // A copy: closing may take the palette and its list away.
  const std::function<void()> run = list[static_cast<std::size_t>(index_)].run;
  // The palette is closed before the action runs, so the action acts on the workspace without it.
  model_.setShowCommandPalette(false);
  if (run) run();
}

void CommandPalette::click(int position) {
  // Setting the index first keeps the highlight and toldID_ in step with the clicked row.
  setIndex(position);
  activate(items_);
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // For an empty list last is 0; Down on the last row and Up on the first stay put: with 3 rows,
    // Down from 2 gives min(3, 2) = 2.
    const int last = std::max(0, static_cast<int>(items_.size()) - 1);
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
      setIndex(key == Qt::Key_Down ? std::min(index_ + 1, last) : std::max(index_ - 1, 0));
      // The only row cannot be moved off, nor can none: the key says it again.
      if (items_.size() <= 1) tellHighlighted(true);
      // Consumed, so the line edit does not also move its cursor.
      return true;
    }
    if (key == Qt::Key_Escape) {
      model_.setShowCommandPalette(false);
      return true;
    }
  }
  // Every other key, including Return, goes on to the field.
  return QFrame::eventFilter(watched, event);
}

void CommandPalette::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset puts the 1 px outline on whole pixels, with 12 px corners; the fill is
  // the window colour and the outline is text colour at 15% alpha.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  QColor fill = palette().color(QPalette::Window);
  p.fillPath(path, fill);
  QColor separator = palette().color(QPalette::WindowText);
  separator.setAlphaF(0.15f);
  p.setPen(QPen(separator, 1));
  p.drawPath(path);
}

}  // namespace velbro
