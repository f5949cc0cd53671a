/*
 * Builds the editing form for one flow and keeps it in step with the model. build() makes the four
 * group boxes once and wires each control to a handler. Each handler copies flow_, changes one
 * field, hands the copy to model_.updateFlow() and then calls render(). render() redraws every
 * control from flow_ with their signals blocked, so a control whose change was not stored goes
 * back to the stored value. After construction, flow_ changes only in setFlow(), which the model's
 * flows signal feeds. The export file comes from a save panel that does not block, and its answer
 * is applied to the flow as the model then holds it.
 */
#include "app/pages/FlowEditor.h"

#include "app/ui/Accessibility.h"
#include "app/model/AppModel.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/ui/ExportPanel.h"
#include "app/pages/NamingPatternField.h"

#include "ExportEngine/FileNamer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velbro {
namespace {

const QString kMethodNote = QStringLiteral(
    "Built-in and learned templates match the vendor and document layout. Uncertain or missing required values stay "
    "in Needs Review.");
const QString kRewriteNote = QStringLiteral(
    "Rewrites this file with all records from the flow after processing or confirmation. Every field keeps its "
    "review status.");
const QString kLibraryNote = QStringLiteral("Results are saved in your library. Review and export them from Data.");
const QString kRenameNote = QStringLiteral(
    "Once every field a document needs is verified or confirmed, Velbro renames it and files it in folders inside "
    "this folder. Documents waiting for review keep their names.");

// Plain text, so a path containing markup characters is shown literally; wrapping and mouse
// selection let a long path be read in full and copied.
QLabel* pathValue() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  return label;
}

// Rows never wrap, and every field that is not fixed-size stretches to the box's width, so long
// path labels take the space left of the row title.
QFormLayout* form(QGroupBox* box) {
  auto* layout = new QFormLayout(box);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
  return layout;
}

}  // namespace

FlowEditor::FlowEditor(AppModel& model, Flow flow, std::shared_ptr<ui::FileDialogs> dialogs,
                       std::shared_ptr<ui::Desktop> desktop, QWidget* parent)
    : QWidget(parent),
      model_(model),
      flow_(std::move(flow)),
      dialogs_(std::move(dialogs)),
      desktop_(std::move(desktop)) {
  setObjectName(QStringLiteral("FlowEditor"));
  build();
  render();
  // Every model property change arrives here; only flows matter. The editor finds its own flow by
  // id and hands it to setFlow(), which ignores an equal value. If the flow is no longer in the
  // model, nothing happens and the last value stays shown.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p != AppModel::Property::flows) return;
    for (const Flow& f : model_.flows()) {
      if (f.id == flow_.id) return setFlow(f);
    }
  });
}

void FlowEditor::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  when_ = new QGroupBox(QStringLiteral("When"));
  auto* whenForm = form(when_);
  active_ = new QCheckBox(QStringLiteral("Active"));
  whenForm->addRow(active_);
  folder_ = pathValue();
  whenForm->addRow(QStringLiteral("New documents in"), folder_);
  auto* show = new QPushButton(QStringLiteral("Show Folder in Files"));
  whenForm->addRow(show);
  column->addWidget(when_);

  extract_ = new QGroupBox(QStringLiteral("Extract"));
  auto* extractForm = form(extract_);
  method_ = new QComboBox;
  method_->addItem(QStringLiteral("Rules and templates"), QStringLiteral("rules"));
  method_->addItem(QStringLiteral("Rules + on-device AI"), QStringLiteral("hybrid"));
  extractForm->addRow(QStringLiteral("Method"), method_);
  ui::nameByLabel(*method_, QStringLiteral("Method"));
  // Fixed text: no control or flow field sets the template.
  extractForm->addRow(QStringLiteral("Template"), new QLabel(QStringLiteral("Recognized automatically")));
  extractForm->addRow(ui::note(kMethodNote));
  column->addWidget(extract_);

  deliver_ = new QGroupBox(QStringLiteral("Deliver"));
  auto* deliverForm = form(deliver_);
  destination_ = new QComboBox;
  destination_->addItem(QStringLiteral("Velbro library"), QStringLiteral("none"));
  destination_->addItem(QStringLiteral("CSV file"), QStringLiteral("csv"));
  destination_->addItem(QStringLiteral("JSON file"), QStringLiteral("json"));
  destination_->addItem(QStringLiteral("Excel file"), QStringLiteral("xlsx"));
  deliverForm->addRow(QStringLiteral("Destination"), destination_);
  ui::nameByLabel(*destination_, QStringLiteral("Destination"));
  fileLabel_ = new QLabel(QStringLiteral("File"));
  fileValue_ = pathValue();
  deliverForm->addRow(fileLabel_, fileValue_);
  changeFile_ = new QPushButton(QStringLiteral("Change File…"));
  deliverForm->addRow(changeFile_);
  // Starts empty; render() chooses between the rewrite note and the library note.
  deliverNote_ = ui::note({});
  deliverForm->addRow(deliverNote_);
  column->addWidget(deliver_);

  naming_ = new QGroupBox(QStringLiteral("Rename and file"));
  auto* namingColumn = new QVBoxLayout(naming_);
  rename_ = new QCheckBox(QStringLiteral("Rename confirmed documents"));
  namingColumn->addWidget(rename_);
  patternHost_ = new QWidget;
  auto* hostLayout = new QVBoxLayout(patternHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  namingColumn->addWidget(patternHost_);
  namingColumn->addWidget(ui::note(kRenameNote));
  column->addWidget(naming_);

  connect(active_, &QCheckBox::toggled, this, &FlowEditor::setActive);
  connect(show, &QPushButton::clicked, this, &FlowEditor::showFolder);
  // The item data, not the visible text, carries the mode or destination tag. activated is emitted
  // only for a user's choice, not for setCurrentIndex(), so render() moving the pickers never runs
  // these handlers.
  connect(method_, &QComboBox::activated, this,
          [this](int i) { chooseMethod(method_->itemData(i).toString().toStdString()); });
  connect(destination_, &QComboBox::activated, this,
          [this](int i) { chooseDestination(destination_->itemData(i).toString().toStdString()); });
  connect(changeFile_, &QPushButton::clicked, this, &FlowEditor::changeFile);
  connect(rename_, &QCheckBox::toggled, this, &FlowEditor::setRenaming);
}

void FlowEditor::setFlow(Flow flow) {
  // An unchanged value is not redrawn, so a flows change that leaves this flow alone does not
  // touch its controls or its pattern field.
  if (flow == flow_) return;
  flow_ = std::move(flow);
  render();
}

// Shows flow_ as it is; a control the user moved without a stored change
// returns to the flow's value.
void FlowEditor::render() {
  // Editors stand one under another: a reader hears whose settings the keys
  // entered.
  ui::nameGroup(*this, QString::fromStdString(flow_.name));
  // The two checkboxes report through toggled, which setChecked() also emits. Without these
  // blockers, rendering would run setActive() or setRenaming() and write the flow back to the
  // model.
  const QSignalBlocker a(active_), m(method_), d(destination_), r(rename_);
  active_->setChecked(flow_.enabled);
  folder_->setText(QString::fromStdString(flow_.folderPath));
  // No choice is offered for the mode "ai": nothing shows as selected.
  method_->setCurrentIndex(method_->findData(QString::fromStdString(flow_.mode)));
  // With no export format the picker shows the library choice at index 0. A stored "json" gives
  // findData() index 2, and a format the picker lacks gives -1, which leaves nothing selected.
  const int format = flow_.exportFormat ? destination_->findData(QString::fromStdString(*flow_.exportFormat)) : 0;
  destination_->setCurrentIndex(format);

  // This is the QFormLayout that form() made in build(). setRowVisible() hides a row's label
  // together with its field, so fileLabel_ goes with fileValue_.
  auto* deliverForm = static_cast<QFormLayout*>(deliver_->layout());
  const bool hasFile = flow_.exportPath.has_value();
  fileValue_->setText(hasFile ? QString::fromStdString(*flow_.exportPath) : QString());
  // The file row and Change File… show only while an export path is stored. The note then tells
  // whether the file is rewritten or results stay in the library.
  deliverForm->setRowVisible(fileValue_, hasFile);
  deliverForm->setRowVisible(changeFile_, hasFile);
  deliverNote_->setText(hasFile ? kRewriteNote : kLibraryNote);

  rename_->setChecked(flow_.fileNamePattern.has_value());
  // There are three cases: renaming is on with no field yet, so one is made; it is on with a
  // field, which then follows the flow; or it is off with a field left over, which is removed.
  if (flow_.fileNamePattern && !pattern_) {
    // A new field each time renaming is switched on: its draft starts from
    // the stored pattern.
    pattern_ = new NamingPatternField(model_, flow_);
    patternHost_->layout()->addWidget(pattern_);
  } else if (flow_.fileNamePattern) {
    pattern_->setFlow(flow_);
  } else if (pattern_) {
    // Hidden at once so it disappears from the form now. The deletion waits for the event loop,
    // and pattern_ is cleared so the next switch-on makes a new field.
    pattern_->hide();
    pattern_->deleteLater();
    pattern_ = nullptr;
  }
}

// The checkbox state is not kept as it is. render() shows flow_, which changes only when setFlow()
// receives the stored flow, so a change the model did not store puts the box back.
void FlowEditor::setActive(bool on) {
  Flow changed = flow_;
  changed.enabled = on;
  model_.updateFlow(changed);
  render();
}

void FlowEditor::chooseMethod(const std::string& mode) {
  Flow changed = flow_;
  changed.mode = mode;
  model_.updateFlow(changed);
  render();
}

// Choosing "none" clears format and path together. Any other tag stores nothing yet:
// chooseExport() opens the save panel, and only a confirmed file stores that format with its path.
void FlowEditor::chooseDestination(const std::string& tag) {
  if (tag == "none") {
    Flow changed = flow_;
    changed.exportFormat.reset();
    changed.exportPath.reset();
    model_.updateFlow(changed);
  } else {
    chooseExport(tag);
  }
  // The picker shows the stored choice until a file is confirmed.
  render();
}

// Keeps the stored format and asks only for a new file; "csv" applies when no format is stored.
void FlowEditor::changeFile() { chooseExport(flow_.exportFormat.value_or("csv")); }

void FlowEditor::setRenaming(bool on) {
  Flow changed = flow_;
  // Switching on always starts from the default, never an earlier pattern.
  if (on) {
    // Turning renaming on stores FileNamer's default pattern, which the new pattern field then
    // starts from.
    changed.fileNamePattern = std::string(FileNamer::kDefaultPattern);
  } else {
    changed.fileNamePattern.reset();
  }
  model_.updateFlow(changed);
  render();
}

void FlowEditor::showFolder() {
  // Without a desktop service the button does nothing.
  if (desktop_) desktop_->open(flow_.folderPath);
}

void FlowEditor::chooseExport(const std::string& format) {
  // Without dialogs no panel opens. The caller's render() still puts the picker back to the stored
  // choice.
  if (!dialogs_) return;
  // The suggested name is the flow's name plus the format, so a flow "Invoices" exporting "xlsx"
  // is offered "Invoices.xlsx". The filter for that format comes from ExportPanel.
  const ui::SaveRequest request{QString::fromStdString(flow_.name + "." + format), ExportPanel::nameFilter(format),
                                QString::fromUtf8(kSaveMessage), QStringLiteral("Choose Export File")};
  // The QPointer becomes null if the model is destroyed while the panel is open; the callback then
  // stores nothing.
  QPointer<AppModel> model(&model_);
  // The panel does not block: the flow may change or go while it is open.
  // The file goes onto the flow as it is then, so no other change made
  // meanwhile is undone and a removed flow is not saved again.
  dialogs_->save(this, request, [model, id = flow_.id, format](std::optional<std::filesystem::path> target) {
    // A cancelled panel gives no target, and nothing changes.
    if (!model || !target) return;
    // The flow is looked up by id when the panel closes. Other edits made meanwhile are kept, and
    // if the flow was removed no match is found and nothing is stored.
    for (const Flow& current : model->flows()) {
      if (current.id != id) continue;
      Flow changed = current;
      changed.exportFormat = format;
      changed.exportPath = target->string();
      return model->updateFlow(changed);
    }
  });
}

}  // namespace velbro
