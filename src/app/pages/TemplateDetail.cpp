/*
 * Shows the template whose id the model has selected. When no id is selected, or the id matches no
 * template, it shows a content-unavailable page instead. follow() runs at construction and
 * whenever user templates, the selected id, or entries change. It looks the id up first among the
 * user's templates and then the built-in registry, rebuilds both groups of fact rows from scratch,
 * sets their Tab order before Delete, and shows Delete only for user-defined templates. Deleting
 * removes the template and clears the selection.
 */
#include "app/pages/TemplateDetail.h"

#include "app/model/AppModel.h"
#include "app/model/Display.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Focus.h"
#include "app/ui/FocusRing.h"
#include "app/ui/Labels.h"
#include "app/ui/ScrollPage.h"
#include "app/ui/Style.h"
#include "app/pages/TemplatesList.h"

#include "ExtractionEngine/TemplateRegistry.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {
namespace {

const QString kLearnedFooter = QStringLiteral("Documents are re-read without this template. Your confirmed values stay.");
const QString kBuiltInFooter = QStringLiteral("Built-in templates ship with Velbro and cannot be edited.");

// {"a", "b"} gives "a, b"; an empty vector gives an empty string.
QString joined(const std::vector<std::string>& texts) {
  QStringList out;
  for (const auto& t : texts) out << QString::fromStdString(t);
  return out.join(QStringLiteral(", "));
}

// The trailing empty return is reached only for a value outside the three listed enumerators.
QString dateOrderText(DateOrder order) {
  switch (order) {
    case DateOrder::dayFirst: return QStringLiteral("Day first");
    case DateOrder::monthFirst: return QStringLiteral("Month first");
    case DateOrder::unknown: return QStringLiteral("Unknown");
  }
  return {};
}

// QFormLayout::removeRow deletes the row's widgets too, so each rebuild starts from an empty form
// instead of piling up old rows.
void clear(QFormLayout* form) {
  while (form->rowCount() > 0) form->removeRow(0);
}

// Builds a fact's value as plain, mouse-selectable, wrapping text.
QLabel* value(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

// A fact is a stop of the keys, read whole as an entry of its group's list
// ("Vendor: Acme Supply"): a reader meets only what takes the focus. Its
// title and value are one row, so the list holds the facts alone (as a
// form's loose labels, the titles were counted among its items).
QWidget* addFact(QFormLayout* form, std::vector<QLabel*>& titles, const QString& label, QLabel* shown,
                 const QString& text) {
  // The row holds both the title and the shown value. It is returned so the caller can collect it
  // as a Tab stop, and its title is recorded for alignTitles().
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("templateFact"));
  ui::markAsListItem(*row, false);  // before the name, which tells assistive technology
  row->setFocusPolicy(Qt::StrongFocus);
  ui::showFocusRing(*row);
  row->setAccessibleName(label + QStringLiteral(": ") + text);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(2, 1, 2, 1);
  auto* title = new QLabel(label);
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  line->addWidget(title);
  line->addWidget(shown, 1);
  // A single-widget addRow spans the whole width, so the form has no separate label column.
  form->addRow(row);
  titles.push_back(title);
  return row;
}

// The values of a group start in one column, as a form's do.
void alignTitles(const std::vector<QLabel*>& titles) {
  // Fixes every title at the widest title's hinted width. Titles of 40, 90 and 60 pixels all
  // become 90.
  int widest = 0;
  for (QLabel* title : titles) widest = std::max(widest, title->sizeHint().width());
  for (QLabel* title : titles) title->setFixedWidth(widest);
}

}  // namespace

// User templates are searched before built-ins, so a user template whose id equals a built-in's
// wins. The match is returned as a copy.
std::optional<TemplateDefinition> TemplateDetail::find(const AppModel& model) {
  const auto& id = model.selectedTemplateID();
  if (!id) return std::nullopt;
  for (const auto* list : {&model.userTemplates(), &TemplateRegistry::builtInTemplates()}) {
    for (const TemplateDefinition& t : *list) {
      if (t.id == *id) return t;
    }
  }
  return std::nullopt;
}

// Counts only entries with a result that names this template; entries not yet processed never
// count.
int TemplateDetail::usageCount(const AppModel& model, const std::string& templateID) {
  int count = 0;
  for (const LibraryEntry& entry : model.entries()) {
    if (entry.result && entry.result->templateID == templateID) ++count;
  }
  return count;
}

std::vector<std::pair<QString, QString>> TemplateDetail::recognition(const AppModel& model,
                                                                     const TemplateDefinition& t) {
  // Six facts in a fixed order. Missing layout anchors show as a dash and a missing currency as
  // "From document", while empty vendor anchors give empty text.
  return {
      {QStringLiteral("Vendor"), QString::fromStdString(t.vendorName)},
      {QStringLiteral("Vendor anchor"), joined(t.vendorAnchors)},
      {QStringLiteral("Layout anchors"), t.versionAnchors.empty() ? QStringLiteral("—") : joined(t.versionAnchors)},
      {QStringLiteral("Date order"), dateOrderText(t.dateOrder)},
      {QStringLiteral("Currency"), t.currency ? QString::fromStdString(*t.currency) : QStringLiteral("From document")},
      {QStringLiteral("Documents read with it"), QString::number(usageCount(model, t.id))},
  };
}

std::vector<std::pair<QString, QString>> TemplateDetail::fields(const AppModel& model, const TemplateDefinition& t) {
  std::vector<std::pair<QString, QString>> out;
  // The map is ordered by key, and the key order is the fields' order.
  for (const auto& [key, pattern] : t.fieldPatterns) {
    // Field titles follow the model's locale, and the pattern is shown exactly as stored.
    out.emplace_back(QString::fromStdString(fieldTitle(key, model.localeName())), QString::fromStdString(pattern));
  }
  return out;
}

TemplateDetail::TemplateDetail(AppModel& model, QWidget* parent)
    : QStackedWidget(parent),
      model_(model),
      empty_(new ui::ContentUnavailable(
          QStringLiteral("Templates"), "doc.text.magnifyingglass",
          QStringLiteral("A template lets Velbro read every document from a vendor the same way, without AI."))),
      page_(new ui::ScrollPage),
      title_(new QLabel),
      recognition_(new QFormLayout),
      fields_(new QFormLayout),
      delete_(new QPushButton(QStringLiteral("Delete Template"))),
      footer_(ui::note({})) {
  setObjectName(QStringLiteral("TemplateDetail"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  title_->setFont(ui::Fonts::title());
  title_->setTextFormat(Qt::PlainText);
  column->addWidget(title_);
  auto* recognition = new QGroupBox(QStringLiteral("Recognition"));
  // Each group is exposed to assistive technology as a list named by its title, and its fact rows
  // are the list's items.
  ui::markAsList(*recognition, recognition->title());
  recognition->setLayout(recognition_);
  column->addWidget(recognition);
  auto* fields = new QGroupBox(QStringLiteral("Fields"));
  ui::markAsList(*fields, fields->title());
  fields->setLayout(fields_);
  column->addWidget(fields);
  auto* last = new QVBoxLayout;
  ui::useButtonTextColour(*delete_, ui::Colors::red());
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(delete_);
  buttonRow->addStretch(1);
  last->addLayout(buttonRow);
  last->addWidget(footer_);
  column->addLayout(last);
  column->addStretch(1);
  // page_ was created as a ui::ScrollPage in the initializer list, so the cast matches its real
  // type.
  static_cast<ui::ScrollPage*>(page_)->setContent(content);
  addWidget(empty_);
  addWidget(page_);

  connect(delete_, &QPushButton::clicked, this, &TemplateDetail::deleteShown);
  // Entries matter here as well, because the usage count is read from them.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::userTemplates || p == AppModel::Property::selectedTemplateID ||
        p == AppModel::Property::entries) {
      follow();
    }
  });
  follow();
}

void TemplateDetail::follow() {
  shown_ = find(model_);
  // With no template, the page keeps its old contents but is no longer the current widget.
  if (!shown_) return setCurrentWidget(empty_);
  title_->setText(QString::fromStdString(shown_->vendorName));
  // The page is a stop of the keys (they scroll it): named by its template.
  page_->setAccessibleName(title_->text());
  clear(recognition_);
  // Made after the button, the facts come before it for Tab.
  std::vector<QWidget*> stops;
  std::vector<QLabel*> titles;
  // The same text goes into the visible value label and into the row's accessible name.
  for (const auto& [label, text] : recognition(model_, *shown_))
    stops.push_back(addFact(recognition_, titles, label, value(text), text));
  alignTitles(titles);
  clear(fields_);
  titles.clear();
  for (const auto& [label, pattern] : fields(model_, *shown_)) {
    auto* shown = ui::secondaryTextLabel(pattern, ui::Fonts::monospacedCaption());
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most two lines of the pattern.
    shown->setMaximumHeight(2 * QFontMetrics(shown->font()).lineSpacing() + 2);
    stops.push_back(addFact(fields_, titles, label, shown, pattern));
  }
  alignTitles(titles);
  // Delete is the last stop, after every fact of both groups, even when it is hidden for a
  // built-in template.
  stops.push_back(delete_);
  ui::tabAfter(*page_, stops);
  // Built-in templates get no Delete button, and their footer says they cannot be edited.
  delete_->setVisible(shown_->isUserDefined);
  footer_->setText(shown_->isUserDefined ? kLearnedFooter : kBuiltInFooter);
  setCurrentWidget(page_);
}

bool TemplateDetail::showsEmptyState() const { return currentWidget() == empty_; }
QString TemplateDetail::footer() const { return footer_->text(); }

void TemplateDetail::deleteShown() {
  // The guard repeats the visibility rule, so a built-in template or an empty selection is never
  // removed.
  if (!shown_ || !shown_->isUserDefined) return;
  Templates::remove(model_, shown_->id);
  // Clearing the selection leaves no template to find, so the view falls back to its empty page.
  model_.setSelectedTemplateID(std::nullopt);
}

}  // namespace velbro
