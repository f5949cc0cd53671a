/*
 * Fills the page for one flow: its title, a header showing its active or paused state, the count
 * of its documents waiting for review and a warning when its folder cannot be read, then the
 * flow's FlowEditor and a list of its most recent executions. setFlow() chooses the flow and keeps
 * or replaces the editor. follow() refreshes every part from the model on each change of entries,
 * executions or flows, and also whenever the page is shown. fillActivity() rebuilds the activity
 * rows only when the recent executions or the locale changed, and it records one title per row for
 * activityTitles().
 */
#include "app/pages/FlowWorkspace.h"

#include "app/model/AppModel.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/FocusRing.h"
#include "app/ui/Icons.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/ui/SymbolMarks.h"
#include "app/pages/ActivityList.h"
#include "app/pages/FlowEditor.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace velbro {
namespace {

// Appends a margin-free horizontal row to a vertical layout; the callers pass the header's
// QVBoxLayout.
QHBoxLayout* row(QLayout* parent) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  static_cast<QVBoxLayout*>(parent)->addLayout(r);
  return r;
}

// Empties a layout from the front until takeAt() returns null. Widgets are hidden and deleted
// later, and nested layouts are emptied before their item is deleted.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

}  // namespace

// Before the library counts are loaded the count is 0.
int FlowWorkspace::reviewCount(const AppModel& model, const Flow& flow) {
  // What Needs Review holds of the flow, as the library's counts keep it
  // (each change of an entry moves them by that entry): a later copy's
  // fields are left to its first copy.
  const auto& counts = model.counts();
  return counts ? static_cast<int>(counts->count(flow.id, VelbroStore::LibraryCounts::toReview)) : 0;
}

// An empty path counts as unreadable without a system call. access() with R_OK fails both for a
// missing folder and for one the process may not read.
bool FlowWorkspace::folderReadable(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

// Executions are scanned in the model's order, and the first kRecentActivity of this flow's are
// kept.
std::vector<FlowExecution> FlowWorkspace::recentActivity(const AppModel& model, const Flow& flow) {
  std::vector<FlowExecution> out;
  for (const FlowExecution& e : model.executions()) {
    // The size check comes before the push, so a limit of zero gives an empty list.
    if (out.size() == kRecentActivity) break;
    if (e.flowID == flow.id) out.push_back(e);
  }
  return out;
}

FlowWorkspace::FlowWorkspace(AppModel& model, ui::Platform platform, QWidget* parent)
    : ui::ScrollPage(parent),
      model_(model),
      platform_(std::move(platform)),
      title_(new QLabel),
      stateIcon_(new QLabel),
      state_(new QLabel),
      showDocuments_(new QPushButton(QStringLiteral("Show Documents"))),
      reviewCount_(new QLabel),
      warning_(new QWidget),
      editorHost_(new QVBoxLayout),
      activity_(new QVBoxLayout) {
  setObjectName(QStringLiteral("FlowWorkspace"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);

  title_->setFont(ui::Fonts::title());
  title_->setTextFormat(Qt::PlainText);
  column->addWidget(title_);
  auto* header = new QGroupBox;
  auto* headerColumn = new QVBoxLayout(header);
  auto* stateRow = row(headerColumn);
  stateRow->addWidget(stateIcon_);
  stateRow->addWidget(state_);
  stateRow->addStretch(1);
  stateRow->addWidget(showDocuments_);
  auto* countRow = row(headerColumn);
  countRow->addWidget(new QLabel(QStringLiteral("Documents needing review")));
  countRow->addStretch(1);
  countRow->addWidget(reviewCount_);
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(0, 0, 0, 0);
  auto* warningIcon = new QLabel;
  warningIcon->setPixmap(ui::mark("exclamationmark.triangle", ui::Colors::orange(), 16));
  warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
  warningRow->addWidget(ui::textLabel(QString::fromUtf8(kFolderWarning), ui::Fonts::body(), ui::Colors::orange()), 1);
  headerColumn->addWidget(warning_);
  column->addWidget(header);

  editorHost_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(editorHost_);

  auto* recent = new QGroupBox(QStringLiteral("Recent Activity"));
  recent->setObjectName(QStringLiteral("RecentActivity"));
  // The items are a list to a reader, each a stop of the keys, so that
  // they are reached from the keyboard as they are read with the eyes.
  auto* items = new QWidget;
  ui::markAsList(*items, recent->title());
  items->setLayout(activity_);
  activity_->setContentsMargins(0, 0, 0, 0);
  activity_->setSpacing(4);
  (new QVBoxLayout(recent))->addWidget(items);
  column->addWidget(recent);
  column->addStretch(1);
  setContent(content);

  // The button only sets a model flag; whatever watches that flag does the showing.
  connect(showDocuments_, &QPushButton::clicked, this, [this] { model_.setShowingFlowDocuments(true); });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    // The title and state come from flows, the review count from the library's entries and the
    // list from executions.
    if (p == AppModel::Property::entries || p == AppModel::Property::executions || p == AppModel::Property::flows) {
      follow();
    }
  });
}

void FlowWorkspace::setFlow(const Flow& flow) {
  // The editor is kept only if one exists and the id matches, so the first call always makes one.
  const bool same = editor_ && flow.id == flow_.id;
  flow_ = flow;
  if (same) {
    // The kept editor ignores an equal value, so calling again with the same flow changes nothing
    // there.
    editor_->setFlow(flow_);
  } else {
    // Another flow: a fresh editor, so no state of the last one carries over.
    if (editor_) {
      editor_->hide();
      editor_->deleteLater();
    }
    editor_ = new FlowEditor(model_, flow_, platform_.dialogs, platform_.desktop);
    editorHost_->addWidget(editor_);
  }
  follow();
}

// Folder readability is checked only in follow(), and no model property reports it, so each
// showing checks it again.
void FlowWorkspace::showEvent(QShowEvent* event) {
  ui::ScrollPage::showEvent(event);
  follow();
}

void FlowWorkspace::follow() {
  // flow_ is refreshed by id. If the flow was removed, the last copy stays shown.
  for (const Flow& f : model_.flows()) {
    if (f.id == flow_.id) flow_ = f;
  }
  title_->setText(QString::fromStdString(flow_.name));
  // The page is a stop of the keys (they scroll it): named by its flow.
  setAccessibleName(title_->text());
  state_->setText(flow_.enabled ? QStringLiteral("Active") : QStringLiteral("Paused"));
  stateIcon_->setPixmap(ui::icon(flow_.enabled ? "folder.badge.gearshape" : "pause.circle").pixmap(16, 16));
  reviewCount_->setText(QString::number(reviewCount(model_, flow_)));
  // The warning appears when the flow's folder is missing, unreadable or has an empty path.
  warning_->setVisible(!folderReadable(flow_.folderPath));
  fillActivity();
}

void FlowWorkspace::fillActivity() {
  // Made again only when other files came: the window redraws the page at
  // every change of the model, many a second while a folder fills.
  std::vector<FlowExecution> recent = recentActivity(model_, flow_);
  const std::string locale = model_.localeName();
  // activityShown_ is false at first, so the first call builds the list even when it is empty.
  if (activityShown_ && recent == shownActivity_ && locale == shownLocale_) return;
  activityShown_ = true;
  shownActivity_ = recent;
  shownLocale_ = locale;
  // Rows and titles are cleared together, so activityTitles_ stays one entry per shown row.
  clear(activity_);
  activityTitles_.clear();
  // With no executions a single placeholder line is shown, and it is also the one title.
  if (recent.empty()) {
    activity_->addWidget(ui::secondaryTextLabel(QString::fromUtf8(kNoActivity), ui::Fonts::body()));
    activityTitles_ << QString::fromUtf8(kNoActivity);
    return;
  }
  for (const FlowExecution& e : recent) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("activityItem"));
    ui::markAsListItem(*row, false);  // before the names, which tell assistive technology
    // Each row is a tab stop with a visible ring, so the list is walked by keyboard in reading
    // order.
    row->setFocusPolicy(Qt::StrongFocus);
    ui::showFocusRing(*row);
    auto* item = new QVBoxLayout(row);
    item->setContentsMargins(4, 3, 4, 3);
    item->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(e.fileName));
    name->setTextFormat(Qt::PlainText);
    top->addWidget(name, 1);
    auto* outcome = new QLabel(Activity::outcomeTitle(e.outcome));
    ui::useSecondaryText(*outcome);
    top->addWidget(outcome);
    item->addLayout(top);
    // The detail line appears only when the execution has one, and it is selectable so it can be
    // copied.
    if (e.detail) {
      auto* detail = ui::note(Activity::detail(e, locale));
      detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
      item->addWidget(detail);
    }
    const QString when = Activity::dateTime(e.finishedAt, locale);
    item->addWidget(ui::secondaryTextLabel(when, ui::Fonts::caption()));
    activity_->addWidget(row);
    // The title joins file name and outcome with a dash; the accessible name uses a comma instead.
    activityTitles_ << QString::fromStdString(e.fileName) + QStringLiteral(" — ") + Activity::outcomeTitle(e.outcome);
    row->setAccessibleName(QString::fromStdString(e.fileName) + QStringLiteral(", ") + Activity::outcomeTitle(e.outcome));
    // With a detail the description reads the detail, ". ", then the finish time; without one it
    // is the time alone.
    row->setAccessibleDescription(e.detail ? Activity::detail(e, locale) + QStringLiteral(". ") + when : when);
  }
}

QString FlowWorkspace::stateText() const { return state_->text(); }
QString FlowWorkspace::reviewCountText() const { return reviewCount_->text(); }
// isHidden() reads the widget's own flag, so the answer holds even while the page itself is not
// shown.
bool FlowWorkspace::showsFolderWarning() const { return !warning_->isHidden(); }
QStringList FlowWorkspace::activityTitles() const { return activityTitles_; }

}  // namespace velbro
