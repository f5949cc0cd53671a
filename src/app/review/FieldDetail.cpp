#include "app/review/FieldDetail.h"

#include "app/model/AppModel.h"
#include "app/model/Display.h"
#include "app/model/LibraryViews.h"
#include "app/ui/Accessibility.h"
#include "app/ui/ButtonShortcut.h"
#include "app/ui/Focus.h"
#include "app/ui/Icons.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"
#include "app/review/FieldRow.h"
#include "app/review/ReviewLogic.h"
#include "VelbroCore/Text.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velbro {
namespace {

const QString kCouldNotSave = QStringLiteral("Value could not be saved.");

QString qs(const std::string& s) { return QString::fromStdString(s); }

QFont valueFont(FieldKey key, bool small) {
  if (kindOf(key) == FieldKind::text) return small ? ui::Fonts::callout() : ui::Fonts::body();
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (small) mono.setPointSizeF(ui::Fonts::callout().pointSizeF());
  return mono;
}

void setSecondary(QWidget* w) { ui::useSecondaryText(*w); }

// How long a row taken away stays: a screen reader asks about the control
// it last spoke of (the editor Escape closed) as it tells of the next one,
// and fell silent when that control was already gone.
constexpr int kKeptForReadersMs = 5000;

void retire(QWidget*& w) {
  if (!w) return;
  // Out of the tree at once; deleted later, as it may be running the click
  // that rebuilt it, and a reader may still ask about it.
  w->hide();
  w->setParent(nullptr);
  QTimer::singleShot(kKeptForReadersMs, w, &QObject::deleteLater);
  w = nullptr;
}

}  // namespace

// The editor: Return saves, Escape cancels (before any Escape shortcut of
// the window, which would otherwise close the review).
class FieldDetail::DraftField : public QLineEdit {
 public:
  DraftField(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      e->accept();
      return true;
    }
    return QLineEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) return cancel_();
    QLineEdit::keyPressEvent(e);
  }

 private:
  std::function<void()> cancel_;
};

FieldDetail::FieldDetail(AppModel& model, LibraryEntry entry, FieldResult field,
                         std::optional<SourceSelection> selection, UseSelection useSelection, QWidget* parent)
    : QWidget(parent),
      model_(model),
      entry_(std::move(entry)),
      field_(std::move(field)),
      selection_(std::move(selection)),
      useSelection_(useSelection ? std::move(useSelection) : UseSelection([] { return false; })),
      layout_(new QVBoxLayout(this)),
      error_(new QLabel),
      details_(new QWidget),
      grid_(new QGridLayout(details_)) {
  setObjectName(QStringLiteral("FieldDetail"));
  setFixedHeight(250);
  // A role, not a colour: the fill is the window's at paint time.
  setBackgroundRole(QPalette::AlternateBase);
  setAutoFillBackground(true);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  // Where the selection's row and the actions, made anew at each change,
  // stand in the Tab chain: above the error and the evidence.
  tabPlace_ = ui::tabPlace(*this);
  error_->setObjectName(QStringLiteral("error"));
  error_->setFont(ui::Fonts::caption());
  error_->setWordWrap(true);
  error_->setContentsMargins(14, 0, 14, 6);
  ui::useTextColour(*error_, ui::Colors::red());
  ui::announcesAsNotification(*error_);
  layout_->addWidget(error_);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  layout_->addWidget(divider);

  grid_->setContentsMargins(14, 14, 14, 14);
  grid_->setHorizontalSpacing(10);
  grid_->setVerticalSpacing(6);
  grid_->setColumnStretch(1, 1);
  auto* scroll = detailsScroll_ = new QScrollArea;
  // A Tab stop (the keys scroll it): a reader hears its rows from there.
  scroll->setAccessibleName(QStringLiteral("Evidence"));
  scroll->setWidget(details_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout_->addWidget(scroll, 1);
  rebuild();
}

void FieldDetail::update(LibraryEntry entry, FieldResult field, std::optional<SourceSelection> selection) {
  // The same field as shown (the document's source came, the screen was
  // refreshed for another reason): the rows stay, as does the keyboard in
  // them, and no widget comes to be shown anew.
  const auto& message = model_.correctionError();
  if (entry.document == entry_.document && entry.result == entry_.result && entry.mode == entry_.mode &&
      entry.corrections == entry_.corrections && entry.correctionEvidence == entry_.correctionEvidence &&
      field == field_ && selection == selection_ && (message ? qs(*message) : kCouldNotSave) == error_->text()) {
    return;
  }
  entry_ = std::move(entry);
  field_ = std::move(field);
  selection_ = std::move(selection);
  rebuild();
}

void FieldDetail::rebuild() {
  if (editor_) draft_ = editor_->text();
  for (QWidget* leaving : {repair_, actions_}) {
    if (leaving && focusHome_) ui::moveFocusFrom(*leaving, *focusHome_);
  }
  editor_ = nullptr;
  repairLabel_ = nullptr;
  buttons_.clear();
  retire(repair_);
  retire(actions_);
  if (!editing_) {
    repair_ = new QWidget;
    buildRepair(repair_);
    layout_->insertWidget(0, repair_);
  }
  actions_ = new QWidget;
  buildActions(actions_);
  layout_->insertWidget(repair_ ? 1 : 0, actions_);
  const auto& message = model_.correctionError();
  error_->setText(message ? qs(*message) : kCouldNotSave);
  // Shown anew at each refusal: a notification speaks as it appears, and
  // the keys stay in the editor, where nothing else told of it.
  error_->hide();
  error_->setVisible(rejected_);
  buildDetails();
  // In reading order: the selection's row and the actions, then the evidence below them.
  std::vector<QWidget*> stops;
  if (editor_) stops.push_back(editor_);
  stops.insert(stops.end(), buttons_.begin(), buttons_.end());
  ui::tabAfter(*tabPlace_, stops);
  if (editor_) {
    // The editor takes the keys before its draft goes in: a caret set
    // before (the draft's) reaches Orca after the focus and makes the field
    // its focus without a word. Shown now, the focus is real at once.
    if (isVisible()) actions_->show();
    editor_->setFocus();
    editor_->setText(draft_);
  }
}

QPushButton* FieldDetail::addButton(QWidget* row, const QString& title, std::function<void()> action) {
  auto* button = new QPushButton(title);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  row->layout()->addWidget(button);
  buttons_.push_back(button);
  return button;
}

void FieldDetail::buildActions(QWidget* row) {
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(14, 8, 14, 8);
  h->setSpacing(8);
  const FieldKey key = field_.field;
  const std::string locale = model_.localeName();
  if (editing_) {
    editor_ = new DraftField([this] { cancel(); });
    editor_->setObjectName(QStringLiteral("draft"));
    editor_->setPlaceholderText(qs(fieldTitle(key, locale)));
    editor_->setAccessibleName(editor_->placeholderText());
    editor_->setFont(valueFont(key, false));
    connect(editor_, &QLineEdit::returnPressed, this, &FieldDetail::save);
    h->addWidget(editor_, 1);
    addButton(row, QStringLiteral("Save"), [this] { save(); })->setDefault(true);
    addButton(row, QStringLiteral("Cancel"), [this] { cancel(); });
    return;
  }
  if (const auto c = entry_.corrections.find(key); c != entry_.corrections.end()) {
    auto* icon = new StatusMark(ExportRecord::Status::corrected, 14);
    h->addWidget(icon);
    // One line: a long value (an IBAN) ends in an ellipsis, never cut off
    // unmarked, and is whole in its tooltip.
    const QString confirmed = QStringLiteral("Confirmed: ") + qs(Display::value(c->second, key, locale));
    auto* label = ui::oneLineLabel(confirmed, font(), Qt::ElideRight);
    label->setObjectName(QStringLiteral("confirmed"));
    label->setToolTip(confirmed);
    ui::useTextColour(*label, ui::Colors::velbroBlue());
    h->addWidget(label, 1);
    addButton(row, QStringLiteral("Undo"), [this] { correct(std::nullopt); });
    return;
  }
  const ReviewLogic::OpenActions open = ReviewLogic::openActions(field_);
  if (open.accept) {
    auto* accept = addButton(row, QStringLiteral("Accept"), [this] {
      if (correct(field_.value)) tellSaved();
    });
    accept->setIcon(ui::icon("checkmark"));
    ui::setButtonShortcut(*accept, QKeySequence(Qt::CTRL | Qt::Key_Return));
    accept->setToolTip(QStringLiteral("Confirm the extracted value after checking it in the document (Ctrl+Return)."));
  }
  if (open.otherValues) {
    auto* other = addButton(row, QStringLiteral("Other Values"), [] {});
    other->setToolTip(QStringLiteral("Other candidates found in the document"));
    auto* menu = new QMenu(other);
    for (const std::string& alternative : field_.alternatives) {
      connect(menu->addAction(qs(Display::value(alternative, key, locale))), &QAction::triggered, this,
              [this, alternative] {
                if (correct(alternative)) tellSaved();
              });
    }
    PickMenu::startOnFirstEntry(*menu);  // heard as it opens by Space
    other->setMenu(menu);
    ui::opensMenuOnClick(*other);
  }
  auto* edit = addButton(row, qs(open.editTitle), [this] { startEditing(); });
  edit->setIcon(ui::icon("pencil"));
  ui::setButtonShortcut(*edit, QKeySequence(Qt::CTRL | Qt::Key_E));
  edit->setToolTip(QStringLiteral("Type the correct value (Ctrl+E)."));
  h->addStretch(1);
}

void FieldDetail::buildRepair(QWidget* row) {
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(14, 8, 14, 0);
  h->setSpacing(8);
  const FieldKey key = field_.field;
  if (selection_) {
    const QString text = qs(selection_->value());
    row->setAccessibleName(QStringLiteral("Selected in source: ") + text);
    auto* cursor = new QLabel(QStringLiteral("I"));
    setSecondary(cursor);
    h->addWidget(cursor);
    repairLabel_ = ui::oneLineLabel(QStringLiteral("“") + text + QStringLiteral("”"), valueFont(key, true), Qt::ElideRight);
    repairLabel_->setObjectName(QStringLiteral("selection"));
    repairLabel_->setToolTip(text);
    repairLabel_->setMinimumWidth(40);
    h->addWidget(repairLabel_, 1);
    h->addSpacing(4);
    auto* use = addButton(row, QStringLiteral("Use Selected Value"), [this] {
      rejected_ = !useSelection_();
      rebuild();
    });
    ui::setButtonShortcut(*use, QKeySequence(Qt::CTRL | Qt::Key_U));
    use->setToolTip(QStringLiteral("Save the selected text as ") + qs(lowerCase(fieldTitle(key, model_.localeName()))) +
                    QStringLiteral(", with its place in the document (Ctrl+U)."));
    return;
  }
  if (field_.requiresAttention() && !entry_.corrections.contains(key)) {
    repairLabel_ = new QLabel(QStringLiteral("To correct it, select the right text in the document."));
    repairLabel_->setObjectName(QStringLiteral("hint"));
    repairLabel_->setFont(ui::Fonts::caption());
    repairLabel_->setWordWrap(true);
    setSecondary(repairLabel_);
    h->addWidget(repairLabel_, 1);
    return;
  }
  row->setFixedHeight(0);
}

void FieldDetail::buildDetails() {
  auto rows = ReviewLogic::detailRows(entry_, field_);
  if (rows == rows_ && grid_->count() > 0) return;
  if (focusHome_) ui::moveFocusFrom(*details_, *focusHome_);
  while (QLayoutItem* item = grid_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  rows_ = std::move(rows);
  // One sentence per row; a value that already ends a sentence ("Why
  // review: Nothing … confirms this value.") gets no second full stop.
  QString spoken;
  for (const auto& [label, value] : rows_) {
    if (!spoken.isEmpty()) spoken += QLatin1Char(' ');
    spoken += qs(label) + QStringLiteral(": ") + qs(value);
    if (!spoken.endsWith(QLatin1Char('.')) && !spoken.endsWith(QLatin1Char('?')) && !spoken.endsWith(QLatin1Char('!'))) {
      spoken += QLatin1Char('.');
    }
  }
  detailsScroll_->setAccessibleDescription(spoken);
  int r = 0;
  for (const auto& [label, value] : rows_) {
    auto* l = new QLabel(qs(label));
    l->setFont(ui::Fonts::callout());
    setSecondary(l);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A place is a path (an e-invoice's element path has no space to wrap
    // at): it gives way in its middle, keeping its start and its end.
    const bool place = label == "Location";
    QLabel* v = place ? ui::oneLineLabel(qs(value), ui::Fonts::callout()) : new QLabel(qs(value));
    v->setObjectName(qs("detail:" + label));
    v->setFont(ui::Fonts::callout());
    v->setWordWrap(!place);
    if (!place) ui::selectableByMouse(*v);
    // A long unbroken value (a section id, a label path) is cut at the
    // edge rather than widening the pane; its whole text is the tooltip.
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->setMinimumWidth(1);
    v->setToolTip(qs(value));
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid_->addWidget(l, r, 0);
    grid_->addWidget(v, r, 1);
    ++r;
  }
  grid_->setRowStretch(r, 1);
}

bool FieldDetail::correct(const std::optional<std::string>& value) {
  // A copy: the call refreshes the entry, which may update this detail.
  const LibraryEntry entry = entry_;
  const FieldKey key = field_.field;
  return model_.correct(entry, key, value, std::nullopt);
}

void FieldDetail::startEditing() {
  draft_ = QString::fromStdString(ReviewLogic::seededDraft(field_, model_.localeName()));
  editing_ = true;
  rebuild();
}

void FieldDetail::cancel() {
  editing_ = false;
  rejected_ = false;
  rebuild();
}

void FieldDetail::save() {
  if (editor_) draft_ = editor_->text();
  const bool saved = correct(draft_.toStdString());
  if (saved) editing_ = false;
  rejected_ = !saved;
  rebuild();
  if (saved) tellSaved();
}

// The value as stored, in the form shown: the keys go on to the next field,
// and a reader never heard what the typed or chosen value became.
void FieldDetail::tellSaved() {
  const FieldKey key = field_.field;
  const std::string locale = model_.localeName();
  for (const LibraryEntry& e : model_.entries()) {
    if (e.id() != entry_.id()) continue;
    if (const auto c = e.corrections.find(key); c != e.corrections.end())
      model_.setLastMessage(ReviewLogic::savedAnnouncement(key, c->second, locale));
    return;
  }
}

void FieldDetail::setDraft(const QString& text) {
  draft_ = text;
  if (editor_) editor_->setText(text);
}

QString FieldDetail::draft() const { return editor_ ? editor_->text() : draft_; }
QString FieldDetail::errorText() const { return rejected_ ? error_->text() : QString(); }

QStringList FieldDetail::actionTitles() const {
  QStringList out;
  for (QPushButton* b : buttons_) out << b->text();
  return out;
}

QString FieldDetail::repairText() const { return repairLabel_ ? repairLabel_->text() : QString(); }

bool FieldDetail::press(const QString& title) {
  for (QPushButton* b : buttons_) {
    if (b->text() == title) {
      b->click();
      return true;
    }
  }
  return false;
}

}  // namespace velbro
