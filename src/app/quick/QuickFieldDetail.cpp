#include "app/quick/QuickFieldDetail.h"

#include "app/model/AppModel.h"
#include "app/model/Corrections.h"
#include "app/model/Display.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/Focus.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/ui/RecordCell.h"
#include "app/review/ReviewLogic.h"
#include "app/source/PickMenu.h"
#include "app/source/PreviewCard.h"
#include "app/ui/ButtonShortcut.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velbro {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString colored(const QColor& color, const QString& text) {
  return QStringLiteral("<span style=\"color: %1\">%2</span>").arg(color.name(QColor::HexArgb), text.toHtmlEscaped());
}

QString sourceLine(const FieldResult& field) {
  if (!field.evidence) return QStringLiteral("Source");
  if (field.evidence->page) return QStringLiteral("Source · page %1").arg(*field.evidence->page);
  // The section's title, as the review's source pane writes it.
  return QStringLiteral("Source · ") + PreviewCard::place(*field.evidence);
}

// The quote as rich text: the label in the secondary colour, the source
// text in `accent`, with the line breaks of the source kept.
QString quote(const FieldResult& field, const QColor& secondary, const QColor& accent) {
  if (!field.evidence) {
    return colored(secondary, field.value ? "Not found in the document." : "No value found.");
  }
  QString text;
  if (field.evidence->label) text += colored(secondary, qt(*field.evidence->label) + " ");
  text += colored(accent, qt(field.evidence->sourceText));
  return text.replace('\n', "<br>");
}

QLabel* factLabel(const QString& text, QWidget* parent, bool secondary) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::Fonts::callout());
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (secondary) quick::dimmed(label);
  return label;
}

}  // namespace

QuickFieldDetail::QuickFieldDetail(QuickExtractView& view, AppModel& model, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
  setObjectName("quickDetail");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);

  sourceLine_ = new QLabel(this);
  sourceLine_->setObjectName("quickSourceLine");
  sourceLine_->setTextFormat(Qt::PlainText);
  QFont caption = ui::Fonts::caption();
  caption.setWeight(QFont::Medium);
  sourceLine_->setFont(caption);
  quick::dimmed(sourceLine_);
  layout->addWidget(sourceLine_);

  quote_ = new QLabel(this);
  quote_->setObjectName("quickQuote");
  quote_->setTextFormat(Qt::RichText);
  quote_->setWordWrap(true);
  quote_->setFont(ui::Fonts::value());
  quote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  quote_->setStyleSheet("#quickQuote { background: rgba(128,128,128,0.09); border-radius: 8px; padding: 14px; }");
  quote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(quote_);
  // The line names the quote: a reader that presents the panel skips it
  // as a loose label and says it with the quote.
  sourceLine_->setBuddy(quote_);

  auto* actions = new QVBoxLayout();
  actions->setSpacing(6);
  buildActions();
  editError_ = new QLabel(this);
  editError_->setObjectName("quickEditError");
  editError_->setFont(ui::Fonts::caption());
  ui::useTextColour(*editError_, ui::Colors::red());
  editError_->hide();
  actions->addWidget(actions_->parentWidget());
  actions->addWidget(editError_);
  layout->addLayout(actions);

  facts_ = new QWidget(this);
  factsGrid_ = new QGridLayout(facts_);
  factsGrid_->setContentsMargins(0, 0, 0, 0);
  factsGrid_->setHorizontalSpacing(12);
  factsGrid_->setVerticalSpacing(8);
  factsGrid_->setColumnStretch(1, 1);
  layout->addWidget(facts_);
  layout->addStretch(1);
}

QLineEdit* QuickFieldDetail::editor() const { return editing_ ? editor_ : nullptr; }

bool QuickFieldDetail::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == editor_ && editing_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      view_.save();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      view_.cancelEdit();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Every control of every state, in reading order: the editor with Save and
// Cancel, "Confirmed by you", Accept, Other Values and Edit, then Undo
// past the stretch at the right.
void QuickFieldDetail::buildActions() {
  auto* row = new QWidget(this);
  actions_ = new QHBoxLayout(row);
  actions_->setContentsMargins(0, 0, 0, 0);
  actions_->setSpacing(8);
  QPointer<QuickExtractView> self(&view_);
  auto button = [&](const QString& title, std::string_view icon, std::function<void(QuickExtractView&)> action) {
    auto* b = new QPushButton(ui::icon(icon), title, row);
    b->setObjectName("quickField:" + title);
    connect(b, &QPushButton::clicked, this, [self, action = std::move(action)] {
      if (self) action(*self);
    });
    actions_->addWidget(b);
    return b;
  };

  editor_ = new QLineEdit(row);
  editor_->setObjectName("quickEditor");
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textEdited, this, [self](const QString& text) {
    if (self) self->setDraft(text);
  });
  actions_->addWidget(editor_, 1);
  save_ = button("Save", "", [](QuickExtractView& v) { v.save(); });
  cancel_ = button("Cancel", "", [](QuickExtractView& v) { v.cancelEdit(); });

  badge_ = new QLabel(row);
  // In the accent, as its text: the theme's own colour is the text's.
  badge_->setPixmap(ui::tinted("person.crop.circle.badge.checkmark",
                               ui::readableOn(ui::Colors::velbroBlue(), view_.palette().color(QPalette::Window)), 16));
  actions_->addWidget(badge_);
  confirmed_ = new QLabel(QStringLiteral("Confirmed by you"), row);
  confirmed_->setObjectName("quickConfirmedByYou");
  ui::useTextColour(*confirmed_, ui::Colors::velbroBlue());
  actions_->addWidget(confirmed_);

  accept_ = button("Accept", "checkmark", [](QuickExtractView& v) { v.accept(); });
  ui::setButtonShortcut(*accept_, QKeySequence(Qt::CTRL | Qt::Key_Return));
  accept_->setToolTip("Confirm the extracted value after checking the source above (Ctrl+Return).");
  other_ = new QToolButton(row);
  other_->setObjectName("quickField:Other Values");
  other_->setText("Other Values");
  other_->setFocusPolicy(Qt::StrongFocus);
  other_->setMenu(new QMenu(other_));
  ui::opensMenuOnClick(*other_);
  PickMenu::startOnFirstEntry(*other_->menu());
  actions_->addWidget(other_);
  edit_ = button(QStringLiteral("Edit…"), "pencil", [](QuickExtractView& v) { v.beginEdit(); });
  ui::setButtonShortcut(*edit_, QKeySequence(Qt::CTRL | Qt::Key_E));
  edit_->setToolTip(QStringLiteral("Type the correct value (Ctrl+E)."));
  actionsStretch_ = actions_->count();
  actions_->addStretch(1);
  undo_ = button("Undo", "", [](QuickExtractView& v) { v.undo(); });
  // The state labels what Undo takes back: a reader says it with the
  // button, not as a loose text of the panel each time the panel shows.
  confirmed_->setBuddy(undo_);
  for (QWidget* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
}

void QuickFieldDetail::showField(const FieldResult& field) {
  const QuickExtractView::State& state = view_.state();
  const std::string locale = model_.localeName();
  const bool newField = field_ != field.field;
  const bool editing = state.editing;
  const bool corrected = !editing && state.corrections.contains(field.field);
  const bool open = !editing && !corrected;
  const ReviewLogic::OpenActions actions = ReviewLogic::openActions(field);

  sourceLine_->setText(sourceLine(field));
  // The accent reads on the quote's faint grey over the panel, in the
  // panel's appearance at this redraw.
  const QColor quoteGround = ui::shownOver(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.09f), view_.palette().color(QPalette::Window));
  quote_->setText(quote(field, quick::secondaryColor(view_), ui::readableOn(ui::Colors::velbroBlue(), quoteGround)));

  const bool startsEditing = editing && (!editing_ || newField);
  if (startsEditing) {
    editor_->setPlaceholderText(qt(fieldTitle(field.field, locale)));
    editor_->setAccessibleName(editor_->placeholderText());
    editor_->setFont(RecordCell::font(field.field));
  }
  const QString editTitle = qt(actions.editTitle);
  if (edit_->text() != editTitle) {
    edit_->setText(editTitle);
    edit_->setObjectName("quickField:" + editTitle);
    ui::setButtonShortcut(*edit_, QKeySequence(Qt::CTRL | Qt::Key_E));  // a new text drops the keys
  }
  if (newField || field.alternatives != alternatives_) {
    alternatives_ = field.alternatives;
    QMenu* menu = other_->menu();
    menu->clear();
    QPointer<QuickExtractView> self(&view_);
    for (const std::string& alternative : field.alternatives) {
      menu->addAction(qt(Display::value(alternative, field.field, locale)), this, [self, alternative] {
        if (self) self->chooseAlternative(alternative);
      });
    }
  }
  // The editor takes the room the stretch had.
  actions_->setStretch(actionsStretch_, editing ? 0 : 1);

  const std::vector<std::pair<QWidget*, bool>> shown = {
      {editor_, editing},       {save_, editing},     {cancel_, editing},
      {badge_, corrected},      {confirmed_, corrected},
      {accept_, open && actions.accept}, {other_, open && actions.otherValues}, {edit_, open},
      {undo_, corrected}};
  for (const auto& [w, on] : shown) {
    if (on) w->show();
  }
  // The keys move before their control hides: hidden with them, Qt would
  // hand them on through the window, each step told to a reader.
  QWidget* focus = QApplication::focusWidget();
  QWidget* next = nullptr;
  for (const auto& [w, on] : shown) {
    if (on && w->focusPolicy() & Qt::TabFocus) {
      next = w;
      break;
    }
  }
  for (const auto& [w, on] : shown) {
    if (!on && w == focus && next) next->setFocus(Qt::OtherFocusReason);
  }
  // Edit from its key or a click puts the keys in the editor.
  if (editing && !editing_ && isVisible()) editor_->setFocus(Qt::OtherFocusReason);
  for (const auto& [w, on] : shown) {
    if (!on) w->hide();
  }
  // The draft goes in once the editor has the keys: a caret told before
  // its focus makes the editor Orca's focus without a word.
  if (startsEditing) editor_->setText(state.draft);

  editError_->setText(state.editError ? qt(*state.editError) : QString());
  editError_->setVisible(state.editError.has_value());
  showFacts(field);
  field_ = field.field;
  editing_ = editing;
}

// The facts grid, its labels made again only when a row changed.
void QuickFieldDetail::showFacts(const FieldResult& field) {
  const QuickExtractView::State& state = view_.state();
  const std::string locale = model_.localeName();
  const auto shown = quick::effective(field, state.corrections);
  std::vector<std::pair<QString, QString>> rows = {{"Status", qt(ReviewLogic::statusWord(shown.status))}};
  if (auto c = state.corrections.find(field.field); c != state.corrections.end()) {
    rows.emplace_back("Confirmed", qt(Display::value(c->second, field.field, locale)));
  }
  if (field.method) rows.emplace_back("Method", qt(ReviewLogic::methodName(*field.method)));
  if (!field.validation.passed.empty()) {
    rows.emplace_back("Checks", qt(checkNames(field.validation.passed)));
  }
  if (!field.reviewReasons.empty()) {
    QStringList why;
    for (ReviewReason reason : field.reviewReasons) why << qt(explanation(reason));
    rows.emplace_back("Why", why.join(" "));
  }
  if (rows == factRows_) return;
  factRows_ = rows;
  while (QLayoutItem* item = factsGrid_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    QLabel* name = factLabel(rows[i].first, facts_, true);
    factsGrid_->addWidget(name, i, 0);
    auto* value = factLabel(rows[i].second, facts_, false);
    value->setObjectName("quickFact:" + rows[i].first);
    value->setWordWrap(true);
    // Each name labels its value, so neither is a loose label to a reader.
    name->setBuddy(value);
    factsGrid_->addWidget(value, i, 1);
  }
  // Made after the pane was shown, they show with it.
  if (facts_->isVisible()) {
    for (QLabel* label : facts_->findChildren<QLabel*>()) {
      if (!label->testAttribute(Qt::WA_WState_ExplicitShowHide)) label->show();
    }
  }
}

}  // namespace velbro
