/*
 * Builds the Templates page's list from the model's learned templates and the registry's built-in
 * ones, and keeps its current row in step with the model's selected template id. rebuild fills the
 * list in order: a header, the learned rows (or a non-selectable hint when there are none), a
 * second header, then the built-in rows. Each template item stores its id, whether it is learned
 * and a readable text in custom roles, while a TemplateRow widget draws it. A user's row change
 * writes the id to the model, and model changes rebuild the list or reselect a row. syncing_ keeps
 * those programmatic selections from being written back to the model.
 */
#include "app/pages/TemplatesList.h"

#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"

#include "ExtractionEngine/TemplateRegistry.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace velbro {
namespace Templates {

// Counts the fieldPatterns entries. For example, three patterns at version 1 give "3 fields · v1".
// The same caption is drawn in the row and stored in the item's text roles.
QString rowCaption(const TemplateDefinition& definition) {
  return QStringLiteral("%1 fields · v%2").arg(definition.fieldPatterns.size()).arg(definition.version);
}

// Without a store nothing is deleted, yet the model still reloads and re-extracts. A store failure
// sets the model's message and returns before either step.
void remove(AppModel& model, const std::string& templateID) {
  if (VelbroStore* store = model.store()) {
    try {
      store->deleteTemplate(templateID);
    } catch (const std::exception& e) {
      // The template is still there: nothing to extract again.
      model.setLastMessage(Messages::withDetail(Messages::kTemplateNotDeleted, e.what()));
      return;
    }
  }
  // Reload first so the model no longer lists the deleted template, then read every document again
  // without it.
  model.reload();
  model.reprocessAll();
}

}  // namespace Templates

namespace {

// Custom item roles start above Qt::UserRole. Headers and the hint carry no kIDRole, and every
// handler tests for that to skip them.
enum Role { kIDRole = Qt::UserRole + 1, kLearnedRole, kTextRole };

// Item type that marks section headers, so the palette handler recolours exactly those items.
enum Kind { kHeader = QListWidgetItem::UserType + 1 };

// No item flags, so a header can't be selected, focused or made current. kHeadingRole marks it as
// a heading for the ui code.
QListWidgetItem* header(const QString& title, const QPalette& palette) {
  auto* item = new QListWidgetItem(title, nullptr, kHeader);
  item->setFlags(Qt::NoItemFlags);
  QFont font = ui::Fonts::caption();
  font.setBold(true);
  item->setFont(font);
  item->setForeground(ui::secondaryText(palette));
  item->setData(ui::kHeadingRole, true);
  return item;
}

// A template's row: its vendor over its caption, both in the selection's
// text colour while the row is selected (the window's text would read at
// 4.3:1 on the light selection).
class TemplateRow : public QWidget {
 public:
  // followInheritedPalette calls colour again whenever the inherited palette changes. The labels
  // therefore follow appearance changes as well as selection changes.
  explicit TemplateRow(const TemplateDefinition& definition)
      : vendor_(ui::textLabel(QString::fromStdString(definition.vendorName), ui::Fonts::body())),
        caption_(ui::textLabel(Templates::rowCaption(definition), ui::Fonts::caption())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(2);
    vendor_->setWordWrap(false);
    column->addWidget(vendor_);
    column->addWidget(caption_);
    ui::followInheritedPalette(*this, [this](const QPalette& from) { colour(from); });
  }

  // Repeated states are skipped. The colours come from the parent's palette when the row has a
  // parent, because that is the surface the row is painted over.
  void setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    colour(parentWidget() ? parentWidget()->palette() : palette());
  }

 private:
  void colour(const QPalette& from) {
    ui::useRowTextColour(*vendor_, from, selected_, false);
    ui::useRowTextColour(*caption_, from, selected_, true);
  }

  QLabel* vendor_;
  QLabel* caption_;
  bool selected_ = false;
};

}  // namespace

// rebuild runs last, after every connection is made. The first fill then ends in showSelection
// with the model's current id.
TemplatesList::TemplatesList(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(new ui::RowListWidget) {
  setObjectName(QStringLiteral("TemplatesList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("Templates"));
  title->setFont(ui::Fonts::headline());
  title->setContentsMargins(12, 10, 12, 4);
  column->addWidget(title);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setAccessibleName(QStringLiteral("Templates"));
  ui::offerRowActions(*list_, {});
  column->addWidget(list_, 1);

  // Programmatic changes (syncing_) and items without an id (headers, the hint, a cleared current
  // item) are ignored. Only a user's move or choose() reaches the model.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (syncing_ || !item || !item->data(kIDRole).isValid()) return;
    model_.setSelectedTemplateID(item->data(kIDRole).toString().toStdString());
  });
  // In Qt the selection and the current item are separate. Each row widget is told its own
  // selected state so its label colours match the highlight behind it.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    for (int i = 0; i < list_->count(); ++i) {
      if (auto* row = dynamic_cast<TemplateRow*>(list_->itemWidget(list_->item(i))))
        row->setSelected(list_->item(i)->isSelected());
    }
  });
  // Rows without an id get no menu, and contextMenu returns none for built-in rows. exec blocks
  // until the menu closes, and the unique_ptr then deletes the menu.
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QListWidgetItem* item = list_->itemAt(at);
    if (!item || !item->data(kIDRole).isValid()) return;
    if (auto menu = contextMenu(item->data(kIDRole).toString().toStdString(), item->data(kLearnedRole).toBool())) {
      menu->exec(list_->viewport()->mapToGlobal(at));
    }
  });
  // Section headers are items, which keep a colour: they take the list's anew.
  ui::followInheritedPalette(*list_, [this](const QPalette& palette) {
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->item(i)->type() == kHeader) list_->item(i)->setForeground(ui::secondaryText(palette));
    }
  });
  // A userTemplates change rebuilds the list, and rebuild ends in showSelection. Either property
  // change therefore leaves the highlight matching the model.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::userTemplates) rebuild();
    if (p == AppModel::Property::selectedTemplateID) showSelection();
  });
  rebuild();
}

void TemplatesList::rebuild() {
  // syncing_ stays set while the list is cleared and refilled, so no current-item signal from this
  // is taken as a user's choice.
  syncing_ = true;
  list_->clear();
  // The size hint is copied from the row widget, so the item gets the widget's height. The widget
  // is installed after the item joins the list.
  auto add = [this](const TemplateDefinition& t, bool learned) {
    auto* item = new QListWidgetItem;
    item->setData(kIDRole, QString::fromStdString(t.id));
    item->setData(kLearnedRole, learned);
    // The row widget draws the texts; the item keeps them for reading.
    item->setData(kTextRole, QString::fromStdString(t.vendorName) + QStringLiteral(" — ") + Templates::rowCaption(t));
    item->setData(Qt::AccessibleTextRole, QString::fromStdString(t.vendorName));
    item->setData(Qt::AccessibleDescriptionRole, Templates::rowCaption(t));
    auto* w = new TemplateRow(t);
    item->setSizeHint(w->sizeHint());
    list_->addItem(item);
    list_->setItemWidget(item, w);
  };
  list_->addItem(header(QStringLiteral("Your templates"), list_->palette()));
  // The hint item has no id and no flags. Its note is fixed at 280 pixels wide, so
  // heightForWidth(280) gives the height the item must reserve for the wrapped text.
  if (model_.userTemplates().empty()) {
    auto* hint = new QListWidgetItem;
    hint->setData(kTextRole, QString::fromUtf8(Templates::kHint));
    hint->setData(Qt::AccessibleTextRole, QString::fromUtf8(Templates::kHint));
    hint->setFlags(Qt::NoItemFlags);
    list_->addItem(hint);
    auto* label = ui::note(QString::fromUtf8(Templates::kHint));
    label->setContentsMargins(8, 4, 8, 4);
    label->setFixedWidth(280);
    hint->setSizeHint(QSize(280, label->heightForWidth(280)));
    list_->setItemWidget(hint, label);
  }
  for (const TemplateDefinition& t : model_.userTemplates()) add(t, true);
  list_->addItem(header(QStringLiteral("Built in"), list_->palette()));
  // Built-in rows always follow the "Built in" header, even when there are no learned templates.
  for (const TemplateDefinition& t : TemplateRegistry::builtInTemplates()) add(t, false);
  syncing_ = false;
  showSelection();
}

// The first row with the selected id, so a learned template that shares a
// built-in id is the one shown selected, as the detail finds it first.
void TemplatesList::showSelection() {
  // Clearing first means an unknown id or no selection leaves no row highlighted.
  syncing_ = true;
  list_->setCurrentItem(nullptr);
  list_->clearSelection();
  if (const auto& id = model_.selectedTemplateID()) {
    for (int i = 0; i < list_->count(); ++i) {
      QListWidgetItem* item = list_->item(i);
      // The isValid test keeps headers and the hint from counting as matches.
      if (item->data(kIDRole).toString().toStdString() == *id && item->data(kIDRole).isValid()) {
        list_->setCurrentItem(item);
        break;
      }
    }
  }
  syncing_ = false;
}

// Template rows and the hint read from kTextRole. Headers have no such role, so they fall back to
// their displayed title.
QStringList TemplatesList::rowTexts() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    out << (item->data(kTextRole).isValid() ? item->data(kTextRole).toString() : item->text());
  }
  return out;
}

// Matching on learned as well tells apart a learned and a built-in template that share an id.
// setCurrentItem fires the currentItemChanged handler, as a click would, so the model's selection
// updates. An id that is absent from that section changes nothing.
void TemplatesList::choose(const std::string& id, bool learned) {
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (item->data(kIDRole).toString().toStdString() == id && item->data(kLearnedRole).toBool() == learned) {
      list_->setCurrentItem(item);
      return;
    }
  }
}

// The menu has no parent, so the returned unique_ptr is its only owner. The lambda captures id by
// value, so it outlives the caller's string.
std::unique_ptr<QMenu> TemplatesList::contextMenu(const std::string& id, bool learned) {
  if (!learned) return nullptr;
  auto menu = std::make_unique<QMenu>();
  QAction* remove = menu->addAction(QStringLiteral("Delete Template"));
  // The selection stays; a deleted selected template leaves the empty detail.
  connect(remove, &QAction::triggered, this, [this, id] { Templates::remove(model_, id); });
  return menu;
}

}  // namespace velbro
