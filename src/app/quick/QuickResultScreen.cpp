#include "app/quick/QuickResultScreen.h"

#include "app/model/AppModel.h"
#include "app/model/Display.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickFieldDetail.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/Focus.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Icons.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/ui/RecordCell.h"
#include "app/review/ReviewLogic.h"
#include "app/source/PickMenu.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Accessibility.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velbro {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor statusColor(ExportRecord::Status status, const QColor& missing) {
  switch (status) {
    case ExportRecord::Status::verified: return ui::Colors::green();
    case ExportRecord::Status::needsReview: return ui::Colors::orange();
    case ExportRecord::Status::corrected: return ui::Colors::velbroBlue();
    case ExportRecord::Status::missing: break;
  }
  return missing;
}

// The status dot; on the selected row ringed in the selection's text
// colour, as the accent's dot of a confirmed field is otherwise lost on the
// accent of the selection.
QPixmap dot(const QColor& color, const std::optional<QColor>& ring = std::nullopt) {
  constexpr qreal kDpr = 2;
  QPixmap pixmap(QSize(8, 8) * kDpr);
  pixmap.setDevicePixelRatio(kDpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  if (ring) {
    p.setPen(QPen(*ring, 1.2));
    p.drawEllipse(QRectF(0.6, 0.6, 6.8, 6.8));
  } else {
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, 8, 8));
  }
  return pixmap;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::Fonts::caption());
  return quick::dimmed(label);
}

// The floating action panel: a rounded card on the window's colour,
// painted so that its rows keep the window's palette (a style sheet would
// give them the application's, unreadable in the dark appearance).
// Up and Down go from row to row within the panel, round at its ends, as
// in a menu: a button's own arrows would walk out of it into the screen's
// controls while it stays open.
class ActionPanel : public QFrame {
 public:
  void addRow(QPushButton* row) {
    rows_.push_back(row);
    row->installEventFilter(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    ui::paintRoundedFill(*this, 10, palette().color(QPalette::Window), QPen(QColor(128, 128, 128, 89), 1));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return QFrame::eventFilter(watched, event);
    }
    std::vector<QPushButton*> enabled;
    for (QPushButton* row : rows_) {
      if (row->isEnabled()) enabled.push_back(row);
    }
    const auto at = std::find(enabled.begin(), enabled.end(), watched);
    if (at == enabled.end()) return true;
    const auto n = static_cast<std::ptrdiff_t>(enabled.size());
    const std::ptrdiff_t here = at - enabled.begin();
    const std::ptrdiff_t next = (here + (key->key() == Qt::Key_Down ? 1 : n - 1)) % n;
    enabled[static_cast<std::size_t>(next)]->setFocus(Qt::OtherFocusReason);
    return true;
  }

 private:
  std::vector<QPushButton*> rows_;
};

QToolButton* pullDown(const QString& title, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(title);
  button->setMenu(new QMenu(button));
  ui::opensMenuOnClick(*button);
  PickMenu::startOnFirstEntry(*button->menu());
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

QuickResultScreen::QuickResultScreen(QuickExtractView& view, AppModel& model, const DocumentResult& result,
                                     const QString& focused, QWidget* parent)
    : QWidget(parent), view_(view), model_(model), result_(result) {
  const QuickExtractView::State& state = view_.state();
  setObjectName("quickResult");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QPointer<QuickExtractView> self(&view_);
  const bool hasSource = state.sourceURL || state.pastedText;

  auto* header = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(14, 10, 14, 10);
  headerLayout->setSpacing(8);
  auto* top = new QHBoxLayout();
  top->setSpacing(10);
  auto* backButton = new QPushButton(header);
  ui::useSymbolInTextColour(*backButton, "chevron.left");
  backButton->setObjectName("quickBack");
  backButton->setAccessibleName("Back");
  connect(backButton, &QPushButton::clicked, this, [self] {
    if (self) self->back();
  });
  top->addWidget(backButton);
  QLabel* name = ui::oneLineLabel(state.sourceURL ? QString::fromStdString(state.sourceURL->filename().string())
                                                  : QStringLiteral("Pasted text"),
                                 ui::Fonts::headline());
  name->setParent(header);
  name->setObjectName("quickDocumentName");
  name->setMinimumWidth(80);
  // The screen's heading; the summary below says it with the counts.
  name->setAccessibleName(name->text());
  ui::setWindowRole(*name, QAccessible::Heading);
  documentName_ = name->text();
  top->addWidget(name, 1);

  auto* copyMenu = pullDown("Copy", header);
  copyMenu->setObjectName("quickCopy");
  copyMenu->menu()->addAction("JSON", this, [self] {
    if (self) self->copy(true);
  });
  copyMenu->menu()->addAction("Spreadsheet Row", this, [self] {
    if (self) self->copy(false);
  });
  top->addWidget(copyMenu);
  auto* exportMenu = pullDown("Export", header);
  exportMenu->setObjectName("quickExport");
  for (const auto& [title, format] : std::array<std::pair<const char*, const char*>, 3>{
           {{"CSV…", "csv"}, {"JSON…", "json"}, {"Excel…", "xlsx"}}}) {
    exportMenu->menu()->addAction(QString::fromUtf8(title), this, [self, format = std::string(format)] {
      if (self) self->exportAs(format);
    });
  }
  top->addWidget(exportMenu);
  auto* open = new QPushButton("Open in Workspace", header);
  open->setObjectName("quickOpenInWorkspace");
  open->setEnabled(hasSource);
  connect(open, &QPushButton::clicked, this, [self] {
    if (self) self->addToLibrary(true);
  });
  top->addWidget(open);
  headerLayout->addLayout(top);

  auto* second = new QHBoxLayout();
  second->addWidget(secondaryLabel(result.templateID ? "Recognized template" : "Rules", header));
  second->addStretch(1);
  summary_ = secondaryLabel(QString(), header);
  summary_->setObjectName("quickSummary");
  // It captions the screen, whose name says it: not a loose label to read
  // again with the panel.
  summary_->setBuddy(this);
  second->addWidget(summary_);
  headerLayout->addLayout(second);
  layout->addWidget(header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet("color: rgba(128,128,128,0.3);");
  layout->addWidget(divider);

  if (result.processingError) {
    auto* unavailable = new ui::ContentUnavailable("Could not read", "exclamationmark.triangle",
                                                   qt(*result.processingError), this);
    unavailable->setObjectName("quickCouldNotRead");
    layout->addWidget(unavailable, 1);
    follow();
    focusAfterBuild(focused, backButton);
    return;
  }

  // The split, with the action panel floating over its bottom-right corner.
  body_ = new QWidget(this);
  auto* grid = new QGridLayout(body_);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* split = new QWidget(body_);
  auto* splitLayout = new QHBoxLayout(split);
  splitLayout->setContentsMargins(0, 0, 0, 0);
  splitLayout->setSpacing(0);
  QWidget* list = buildFieldList();
  splitLayout->addWidget(list);
  auto* line = new QFrame(split);
  line->setFrameShape(QFrame::VLine);
  line->setStyleSheet("color: rgba(128,128,128,0.3);");
  splitLayout->addWidget(line);
  detail_ = new QuickFieldDetail(view_, model_);
  splitLayout->addWidget(detail_, 1);
  grid->addWidget(split, 0, 0);
  layout->addWidget(body_, 1);
  follow();
  focusAfterBuild(state.editing && detail_->editor() ? QStringLiteral("quickEditor") : focused, list);
}

void QuickResultScreen::follow() {
  const QuickExtractView::State& state = view_.state();
  summary_->setText(qt(quick::summary(quick::counts(result_, state.corrections))));
  // The screen is a group named by its result: a reader says it once, as
  // the keys enter the screen, whether or not the panel was just activated.
  ui::nameGroup(*this, documentName_ + QStringLiteral(", ") + summary_->text());
  if (!list_) return;

  const std::string locale = model_.localeName();
  for (Row& row : rows_) {
    const FieldResult& field = result_[row.key];
    const auto shown = quick::effective(field, state.corrections);
    // The list shows the row's widget; assistive technology reads the item,
    // so the item carries the value, as the review's rows do.
    QStringList description{qt(ReviewLogic::statusWord(shown.status))};
    if (shown.value) description << qt(Display::value(*shown.value, field.field, locale));
    // Why it is to be checked, as the review's rows tell it.
    if (const auto hint = ReviewLogic::rowHint(field, shown.status)) description << qt(*hint);
    const QString told = description.join(QStringLiteral(", "));
    if (row.item->data(Qt::AccessibleDescriptionRole).toString() != told) {
      row.item->setData(Qt::AccessibleDescriptionRole, told);
    }
    // The selection's own colours on the selected row, which the list
    // paints in the accent: the secondary title and a dark value would not
    // read there.
    const bool selected = row.key == state.field;
    const QPalette& palette = list_->palette();
    ui::useRowTextColour(*row.title, palette, selected, true);
    ui::useRowTextColour(*row.value, palette, selected, false);
    const std::optional<QColor> ring =
        selected ? std::optional<QColor>(palette.color(QPalette::Active, QPalette::HighlightedText)) : std::nullopt;
    // The dot stands at 3:1 from the row it is on.
    const QColor ground = selected ? palette.color(QPalette::Highlight) : ui::shownBackground(*list_->viewport());
    row.mark->setPixmap(dot(ui::standingOutOn(statusColor(shown.status, quick::secondaryColor(view_)), ground, 3.0), ring));
    const QString value = shown.value ? qt(Display::value(*shown.value, field.field, locale)) : QString();
    if (row.value->text() != value || row.item->sizeHint().isEmpty()) {
      row.value->setText(value);
      row.item->setSizeHint(QSize(1, std::max(row.value->parentWidget()->sizeHint().height(), 36)));
    }
    if (row.key == state.field && list_->currentItem() != row.item) {
      const QSignalBlocker quiet(list_);
      list_->setCurrentItem(row.item);
    }
  }
  detail_->showField(result_[state.field]);

  if (state.showActions && !actions_) {
    actions_ = new QWidget(body_);
    auto* cornerLayout = new QVBoxLayout(actions_);
    cornerLayout->setContentsMargins(12, 12, 12, 12);
    cornerLayout->addWidget(buildActionPanel());
    static_cast<QGridLayout*>(body_->layout())->addWidget(actions_, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    actions_->raise();
    if (isVisible()) actions_->show();
  } else if (!state.showActions && actions_) {
    // The keys go back to the list before the panel with them goes.
    if (actions_->isAncestorOf(QApplication::focusWidget())) list_->setFocus(Qt::OtherFocusReason);
    actions_->hide();
    actions_->deleteLater();
    actions_ = nullptr;
  }
}

// A screen built for a new result (or a new appearance): the keys go to the
// namesake of the control that had them, to the first of the field's
// actions when that one is gone, else to the list.
void QuickResultScreen::focusAfterBuild(const QString& focused, QWidget* list) {
  const auto shown = [](QWidget* w) {
    return w && !w->isHidden() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
  };
  QWidget* target = focused.isEmpty() ? nullptr : findChild<QWidget*>(focused);
  if (!shown(target) && (focused.startsWith("quickField:") || focused == "quickEditor")) {
    if (auto* detail = findChild<QWidget*>("quickDetail")) {
      for (QWidget* w : detail->findChildren<QWidget*>()) {
        if (w->objectName().startsWith("quickField:") && shown(w)) {
          target = w;
          break;
        }
      }
    }
  }
  queueFocus(shown(target) ? target : list);
}

void QuickResultScreen::focusActions() {
  if (!actions_) return;
  for (auto* row : actions_->findChildren<QPushButton*>()) {
    if (row->objectName().startsWith("quickAction:") && row->isEnabled()) return queueFocus(row);
  }
}

// On the next turn, once the screen is shown.
void QuickResultScreen::queueFocus(QWidget* target) {
  QPointer<QWidget> guard(target);
  QMetaObject::invokeMethod(
      &view_,
      [guard] {
        if (guard && guard->isVisible()) guard->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

QWidget* QuickResultScreen::buildFieldList() {
  const QuickExtractView::State& state = view_.state();
  auto* list = new ui::RowListWidget();
  list_ = list;
  list->setObjectName("quickFields");
  list->setAccessibleName(QStringLiteral("Fields"));
  list->setFixedWidth(300);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const std::string locale = model_.localeName();
  // 86 points, or the widest title where this desktop's font needs more.
  int titleWidth = 86;
  for (FieldKey key : kAllFieldKeys) {
    titleWidth = std::max(titleWidth, list->fontMetrics().horizontalAdvance(qt(fieldTitle(key, locale))) + 4);
  }
  int selectedRow = -1;
  for (const FieldResult& field : quick::visibleFields(result_)) {
    auto* item = new QListWidgetItem(list);
    item->setData(Qt::UserRole, static_cast<int>(field.field));
    item->setData(Qt::AccessibleTextRole, qt(fieldTitle(field.field, locale)));
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 6, 10, 6);
    rowLayout->setSpacing(10);
    auto* mark = new QLabel(row);
    mark->setFixedWidth(8);
    rowLayout->addWidget(mark);
    auto* title = new QLabel(qt(fieldTitle(field.field, locale)), row);
    title->setFixedWidth(titleWidth);  // coloured by follow()
    rowLayout->addWidget(title);
    auto* value = new QLabel(row);
    value->setObjectName(qt("quickValue:" + std::string(rawValue(field.field))));
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setFont(RecordCell::font(field.field));
    value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2 + 2);
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rowLayout->addWidget(value, 1);
    // As wide as the list: a long value wraps rather than scrolls.
    value->setFixedWidth(300 - 10 - 8 - 10 - titleWidth - 10 - 10 - 4);
    list->setItemWidget(item, row);
    rows_.push_back({field.field, item, mark, title, value});
    if (field.field == state.field) selectedRow = list->row(item);
  }
  if (selectedRow >= 0) list->setCurrentRow(selectedRow);
  QPointer<QuickExtractView> self(&view_);
  connect(list, &QListWidget::currentItemChanged, this, [self](QListWidgetItem* item) {
    // A deselection leaves the field as it was.
    if (self && item) self->selectField(static_cast<FieldKey>(item->data(Qt::UserRole).toInt()));
  });
  return list;
}

QWidget* QuickResultScreen::buildActionPanel() {
  auto* panel = new ActionPanel();
  panel->setObjectName("quickActions");
  // 290 points hold the key glyphs; this desktop spells the keys out.
  panel->setFixedWidth(320);
  auto* shadow = new QGraphicsDropShadowEffect(panel);
  shadow->setColor(QColor(0, 0, 0, 84));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 6);
  panel->setGraphicsEffect(shadow);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  const bool hasSource = view_.state().sourceURL || view_.state().pastedText;
  QPointer<QuickExtractView> self(&view_);
  auto row = [&](const QString& title, std::string_view keys, bool enabled, std::function<void(QuickExtractView&)> action) {
    auto* button = new QPushButton(panel);
    button->setObjectName("quickAction:" + title);
    button->setFlat(true);
    button->setFixedHeight(32);
    button->setEnabled(enabled);
    // Named for a reader by its title and keys, which are child labels.
    button->setAccessibleName(title);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(10, 0, 10, 0);
    auto* label = new QLabel(title, button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(label);
    inner->addStretch(1);
    if (!keys.empty()) {
      auto* shortcut = secondaryLabel(qt(ui::linuxKeys(keys)), button);
      shortcut->setFont(ui::Fonts::monospacedCaption());
      shortcut->setAttribute(Qt::WA_TransparentForMouseEvents);
      inner->addWidget(shortcut);
      button->setAccessibleDescription(shortcut->text());
    }
    connect(button, &QPushButton::clicked, this, [self, action = std::move(action)] {
      if (self) self->pickAction(action);
    });
    layout->addWidget(button);
    panel->addRow(button);
  };
  row("Copy as JSON", "↵", true, [](QuickExtractView& v) { v.copy(true); });
  row("Copy Row for Spreadsheet", "⌘⇧C", true, [](QuickExtractView& v) { v.copy(false); });
  row("Add to Library", "⌘S", hasSource, [](QuickExtractView& v) { v.addToLibrary(false); });
  row("Open in Workspace", "", hasSource, [](QuickExtractView& v) { v.addToLibrary(true); });
  // The header's Export menu, reached from the keys' list of actions too.
  QPointer<QuickResultScreen> screen(this);
  row("Export…", "", true, [screen](QuickExtractView&) {
    if (auto* menu = screen ? screen->findChild<QToolButton*>("quickExport") : nullptr) menu->showMenu();
  });
  return panel;
}

}  // namespace velbro
