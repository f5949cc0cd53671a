/*
 * Lays out the flows settings page: a heading and a FlowEditor for each flow of the model, in
 * model order, followed by a button that makes a new flow from a chosen folder. follow() runs at
 * construction and on each flows change. It only refreshes headings when the list of flow ids is
 * the same; otherwise it drops every heading and editor and builds them again. watchFolder() opens
 * a folder chooser that does not block, at most one at a time, and passes the first chosen folder
 * to the model's addFlow().
 */
#include "app/pages/FlowSettings.h"

#include "app/model/AppModel.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/pages/FlowEditor.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {

FlowSettings::FlowSettings(AppModel& model, ui::Platform platform, QWidget* parent)
    : ui::ScrollPage(parent),
      model_(model),
      platform_(std::move(platform)),
      introduction_(ui::secondaryTextLabel(QString::fromUtf8(kIntroduction), ui::Fonts::body())),
      editorsColumn_(new QVBoxLayout),
      watch_(new QPushButton(QStringLiteral("Watch a Folder…"))) {
  setObjectName(QStringLiteral("FlowSettings"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  column->addWidget(introduction_);
  editorsColumn_->setContentsMargins(0, 0, 0, 0);
  editorsColumn_->setSpacing(24);
  column->addLayout(editorsColumn_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(watch_);
  buttonRow->addStretch(1);
  column->addLayout(buttonRow);
  column->addStretch(1);
  setContent(content);

  connect(watch_, &QPushButton::clicked, this, &FlowSettings::watchFolder);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    // Each editor follows its own flow's values, so the page only has to track which flows exist.
    if (p == AppModel::Property::flows) follow();
  });
  follow();
}

// Editors are kept while their flows stay; each follows its own flow.
void FlowSettings::follow() {
  std::vector<std::string> ids;
  for (const Flow& f : model_.flows()) ids.push_back(f.id);
  // The introduction shows only while the model has no flows.
  introduction_->setVisible(ids.empty());
  // Same ids in the same order mean the same number of flows, so names_[i] still belongs to
  // model_.flows()[i].
  if (ids == shownIDs_) {
    // A flow renamed elsewhere keeps its editor; its heading follows.
    for (std::size_t i = 0; i < names_.size(); ++i) names_[i]->setText(QString::fromStdString(model_.flows()[i].name));
    return;
  }
  // Hidden at once so the old widget leaves the page now; its deletion waits for the event loop.
  const auto drop = [](QWidget* old) {
    old->hide();
    old->deleteLater();
  };
  // Any difference in the ids, whether added, removed or reordered, rebuilds every editor from
  // scratch.
  std::for_each(names_.begin(), names_.end(), drop);
  std::for_each(editors_.begin(), editors_.end(), drop);
  editors_.clear();
  names_.clear();
  for (const Flow& f : model_.flows()) {
    // Each editor under its flow's name: the sections alone do not tell one
    // flow from the next.
    QLabel* name = ui::textLabel(QString::fromStdString(f.name), ui::Fonts::headline());
    name->setObjectName(QStringLiteral("flowName"));
    auto* editor = new FlowEditor(model_, f, platform_.dialogs, platform_.desktop);
    editorsColumn_->addWidget(name);
    editorsColumn_->addWidget(editor);
    names_.push_back(name);
    editors_.push_back(editor);
  }
  // The keys meet the editors before the button below them: made later,
  // they would otherwise come after it.
  if (!editors_.empty()) {
    QWidget* const editor = editors_.back();
    QWidget* last = nullptr;
    // The walk stops on the first widget outside the editor's subtree, or when the chain wraps
    // back to the editor.
    for (QWidget* w = editor->nextInFocusChain(); w != editor && editor->isAncestorOf(w); w = w->nextInFocusChain()) {
      if (w->focusPolicy() & Qt::TabFocus) last = w;
    }
    if (last) QWidget::setTabOrder(last, watch_);
  }
  shownIDs_ = std::move(ids);
}

void FlowSettings::watchFolder() {
  // choosing_ stays set until the chooser answers, which keeps a second chooser from opening.
  if (choosing_ || !platform_.dialogs) return;
  choosing_ = true;
  // The chooser answers later. If the page is gone by then, the callback does nothing.
  QPointer<FlowSettings> self(this);
  const ui::OpenRequest request{QStringLiteral("Watch a Folder"), {}, false, true};
  platform_.dialogs->open(this, request, [self](std::optional<std::vector<std::filesystem::path>> folders) {
    if (!self) return;
    self->choosing_ = false;
    // A cancel gives no value or an empty list; of several folders only the first becomes a flow.
    if (folders && !folders->empty()) self->model_.addFlow(folders->front());
  });
}

}  // namespace velbro
