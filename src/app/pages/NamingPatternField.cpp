/*
 * Edits one flow's file-naming pattern as a draft held in a line edit. Each draft edit, each new
 * flow value through setFlow, and each change to the model's entries runs follow(). follow()
 * validates the draft with FileNamer, shows either the problem message or an example path built
 * from one of the flow's library entries, refreshes the field's accessible description, and
 * enables Apply only for a valid draft that differs from the stored pattern. save() applies the
 * same two tests before handing a changed copy of the flow to the model's updateFlow(). Reset
 * writes the default pattern into the field and then saves it.
 */
#include "app/pages/NamingPatternField.h"

#include "app/model/AppModel.h"
#include "ExportEngine/FileNamer.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Focus.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace velbro {

// Lists FileNamer::kTokens in their declared order, each wrapped in braces. For two tokens named a
// and b the result is "Tokens: {a} {b}. A slash makes a folder."
QString NamingPatternField::tokenLine() {
  QString line = QStringLiteral("Tokens:");
  for (const FileNamer::Token& token : FileNamer::kTokens) {
    // The name is converted using its explicit size, so it needs no terminating null.
    line += QStringLiteral(" {") + QString::fromUtf8(token.name.data(), static_cast<qsizetype>(token.name.size())) + '}';
  }
  return line + QStringLiteral(". A slash makes a folder.");
}

// The unknownToken message quotes the offending token back in braces. The trailing empty return is
// reached only for a kind outside the three listed enumerators.
QString NamingPatternField::message(const FileNamer::PatternProblem& problem) {
  switch (problem.kind) {
    case FileNamer::PatternProblem::Kind::empty: return QStringLiteral("Enter a pattern.");
    case FileNamer::PatternProblem::Kind::escapesFolder:
      return QStringLiteral("The pattern must stay inside the watched folder.");
    case FileNamer::PatternProblem::Kind::unknownToken:
      return '{' + QString::fromStdString(problem.token) + QStringLiteral("} is not a token.");
  }
  return {};
}

// Walks the entries in the order the model returns them and returns the first path FileNamer
// yields. It skips entries of other flows, entries with no result yet, and entries with fields
// still waiting for review. An entry for which relativePath gives nothing is passed over, and the
// search goes on.
std::optional<std::string> NamingPatternField::example(const AppModel& model, const Flow& flow,
                                                       const std::string& pattern) {
  for (const LibraryEntry& entry : model.entries()) {
    if (entry.document.source != flow.id || !entry.result) continue;
    if (LibraryViews::reviewCount(entry) > 0) continue;
    // The record merges the extraction result with the user's corrections, so the example uses
    // corrected values.
    const ExportRecord record = ExportRecord::fromResult(*entry.result, entry.corrections);
    std::string extension = std::filesystem::path(entry.document.path).extension().string();
    // extension() keeps the leading dot: "invoice.pdf" gives ".pdf", which becomes "pdf". A file
    // without an extension passes an empty string.
    if (!extension.empty()) extension.erase(0, 1);
    if (auto path = FileNamer::relativePath(pattern, record, extension)) return path;
  }
  return std::nullopt;
}

NamingPatternField::NamingPatternField(AppModel& model, Flow flow, QWidget* parent)
    : QWidget(parent),
      model_(model),
      flow_(std::move(flow)),
      field_(new QLineEdit),
      tokens_(ui::secondaryTextLabel({}, ui::Fonts::caption())),
      problem_(ui::textLabel({}, ui::Fonts::caption(), ui::Colors::red())),
      example_(ui::secondaryTextLabel({}, ui::Fonts::monospacedCaption())),
      reset_(new QPushButton(QStringLiteral("Reset"))),
      apply_(new QPushButton(QStringLiteral("Apply"))) {
  setObjectName(QStringLiteral("NamingPatternField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* fieldRow = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Pattern"));
  title->setBuddy(field_);
  fieldRow->addWidget(title);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ui::Fonts::body().pointSizeF());
  field_->setFont(mono);
  field_->setAccessibleName(QStringLiteral("Pattern"));
  ui::keepsSelectionWhenLeft(*field_);
  fieldRow->addWidget(field_, 1);
  column->addLayout(fieldRow);

  tokens_->setText(tokenLine());
  // Help that belongs to the field: a reader tells it as the field's
  // description, after its name, not as loose text of the whole dialog each
  // time something in it speaks (as labels of the field it took the name's place).
  tokens_->setAccessibleName(tokens_->text());
  ui::setWindowRole(*tokens_, QAccessible::Paragraph);
  ui::setWindowRole(*example_, QAccessible::Paragraph);
  column->addWidget(tokens_);
  column->addWidget(problem_);
  example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(example_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(reset_);
  buttons->addWidget(apply_);
  column->addLayout(buttons);

  // The draft starts from the stored pattern, or from kDefaultPattern when the flow stores none.
  field_->setText(QString::fromStdString(flow_.fileNamePattern.value_or(std::string(FileNamer::kDefaultPattern))));
  // textChanged also fires for setText, so setDraft and reset rerun follow() as well.
  connect(field_, &QLineEdit::textChanged, this, &NamingPatternField::follow);
  connect(field_, &QLineEdit::returnPressed, this, &NamingPatternField::save);
  connect(reset_, &QPushButton::clicked, this, &NamingPatternField::reset);
  connect(apply_, &QPushButton::clicked, this, &NamingPatternField::save);
  // The example reads the library, which changes under an open field.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::entries) follow();
  });
  // The connections come after the initial setText. This call therefore fills the problem text,
  // the example and the Apply state for the starting draft.
  follow();
}

// Only the stored flow changes; the typed draft stays. follow() rechecks Apply, because the draft
// may now match the new stored pattern or differ from it.
void NamingPatternField::setFlow(Flow flow) {
  flow_ = std::move(flow);
  follow();
}

QString NamingPatternField::draft() const { return field_->text(); }
void NamingPatternField::setDraft(const QString& text) { field_->setText(text); }

// Both Return in the field and Apply land here, so Return on an invalid or unchanged draft does
// nothing. save() never changes flow_ itself.
void NamingPatternField::save() {
  const std::string draft = field_->text().toStdString();
  if (FileNamer::validate(draft)) return;
  if (flow_.fileNamePattern == draft) return;
  Flow changed = flow_;
  changed.fileNamePattern = draft;  // as typed; the check and the expansion ignore outer blanks
  model_.updateFlow(changed);
}

// setText already reruns follow() through textChanged. If the stored pattern already equals the
// default, save() stores nothing.
void NamingPatternField::reset() {
  field_->setText(QString::fromUtf8(FileNamer::kDefaultPattern.data(),
                                    static_cast<qsizetype>(FileNamer::kDefaultPattern.size())));
  save();
}

void NamingPatternField::follow() {
  const std::string draft = field_->text().toStdString();
  const auto problem = FileNamer::validate(draft);
  problem_->setText(problem ? message(*problem) : QString());
  problem_->setVisible(problem.has_value());
  // An example is searched for only when the draft is valid, so an invalid draft never shows an
  // example.
  const auto path = problem ? std::nullopt : example(model_, flow_, draft);
  example_->setText(path ? QStringLiteral("Example: ") + QString::fromStdString(*path) : QString());
  example_->setVisible(path.has_value());
  example_->setAccessibleName(example_->text());
  const QString help = path ? tokens_->text() + QLatin1Char(' ') + example_->text() : tokens_->text();
  // The description is either the token line alone or the token line followed by the example. It
  // is set only when it changes, so an unchanged text is not assigned again on every keystroke.
  if (field_->accessibleDescription() != help) field_->setAccessibleDescription(help);
  // fileNamePattern is optional. When the flow stores none, any valid draft, the default pattern
  // included, compares unequal and enables Apply.
  apply_->setEnabled(!problem && flow_.fileNamePattern != draft);
}

QString NamingPatternField::problemText() const { return problem_->text(); }
QString NamingPatternField::exampleText() const { return example_->text(); }
bool NamingPatternField::applyEnabled() const { return apply_->isEnabled(); }

}  // namespace velbro
