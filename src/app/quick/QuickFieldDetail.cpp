// The detail pane of the Quick Extract result screen: where the selected
// field's value was found, the actions that confirm or correct it (kept in
// the panel until the document is added to the library), and the facts
// behind its status.
#include "app/quick/QuickExtractView.h"

#include "app/AppModel.h"
#include "app/Corrections.h"
#include "app/Display.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/workspace/PreviewCard.h"
#include "app/workspace/RecordCell.h"
#include "app/workspace/ReviewLogic.h"

#include <QGridLayout>
#include <QHBoxLayout>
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
// text in the accent colour, with the line breaks of the source kept.
QString quote(const FieldResult& field, const QColor& secondary) {
  if (!field.evidence) {
    return colored(secondary, field.value ? "Not found in the document." : "No value found.");
  }
  QString text;
  if (field.evidence->label) text += colored(secondary, qt(*field.evidence->label) + " ");
  text += colored(ui::Colors::velbroBlue(), qt(field.evidence->sourceText));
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

QWidget* QuickExtractView::buildDetail(const FieldResult& field) {
  auto* pane = new QWidget();
  pane->setObjectName("quickDetail");
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);

  auto* source = new QLabel(sourceLine(field), pane);
  source->setObjectName("quickSourceLine");
  source->setTextFormat(Qt::PlainText);
  QFont caption = ui::Fonts::caption();
  caption.setWeight(QFont::Medium);
  source->setFont(caption);
  quick::dimmed(source);
  layout->addWidget(source);

  auto* box = new QLabel(quote(field, quick::secondaryColor(*this)), pane);
  box->setObjectName("quickQuote");
  box->setTextFormat(Qt::RichText);
  box->setWordWrap(true);
  box->setFont(ui::Fonts::value());
  box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  box->setStyleSheet("#quickQuote { background: rgba(128,128,128,0.09); border-radius: 8px; padding: 14px; }");
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(box);

  auto* actions = new QVBoxLayout();
  actions->setSpacing(6);
  actions->addWidget(buildFieldActions(field));
  if (state_.editError) {
    auto* error = new QLabel(qt(*state_.editError), pane);
    error->setObjectName("quickEditError");
    error->setFont(ui::Fonts::caption());
    error->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Colors::red().name()));
    actions->addWidget(error);
  }
  layout->addLayout(actions);

  auto* facts = new QGridLayout();
  facts->setHorizontalSpacing(12);
  facts->setVerticalSpacing(8);
  const std::string locale = model_.localeName();
  const auto shown = quick::effective(field, state_.corrections);
  std::vector<std::pair<QString, QString>> rows = {{"Status", qt(ReviewLogic::statusWord(shown.status))}};
  if (auto c = state_.corrections.find(field.field); c != state_.corrections.end()) {
    rows.emplace_back("Confirmed", qt(Display::value(c->second, field.field, locale)));
  }
  if (field.method) rows.emplace_back("Method", qt(ReviewLogic::methodName(*field.method)));
  if (!field.validation.passed.empty()) {
    QStringList checks;
    for (const auto& check : field.validation.passed) checks << qt(check);
    rows.emplace_back("Checks", checks.join(" · "));
  }
  if (!field.reviewReasons.empty()) {
    QStringList why;
    for (ReviewReason reason : field.reviewReasons) why << qt(explanation(reason));
    rows.emplace_back("Why", why.join(" "));
  }
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    facts->addWidget(factLabel(rows[i].first, pane, true), i, 0);
    auto* value = factLabel(rows[i].second, pane, false);
    value->setObjectName("quickFact:" + rows[i].first);
    value->setWordWrap(true);
    facts->addWidget(value, i, 1);
  }
  facts->setColumnStretch(1, 1);
  layout->addLayout(facts);
  layout->addStretch(1);
  return pane;
}

QWidget* QuickExtractView::buildFieldActions(const FieldResult& field) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QPointer<QuickExtractView> self(this);
  auto button = [&](const QString& title, std::string_view icon, std::function<void(QuickExtractView&)> action) {
    auto* b = new QPushButton(ui::icon(icon), title, row);
    b->setObjectName("quickField:" + title);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [self, action = std::move(action)] {
      if (self) action(*self);
    });
    layout->addWidget(b);
    return b;
  };

  if (state_.editing) {
    editor_ = new QLineEdit(state_.draft, row);
    editor_->setObjectName("quickEditor");
    editor_->setPlaceholderText(qt(fieldTitle(field.field, model_.localeName())));
    editor_->setFont(RecordCell::font(field.field));
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::textEdited, this, [self](const QString& text) {
      if (self) self->setDraft(text);
    });
    layout->addWidget(editor_, 1);
    button("Save", "", [](QuickExtractView& v) { v.save(); });
    button("Cancel", "", [](QuickExtractView& v) { v.cancelEdit(); });
    return row;
  }
  if (state_.corrections.contains(field.field)) {
    auto* badge = new QLabel(row);
    badge->setPixmap(ui::icon("person.crop.circle.badge.checkmark").pixmap(16, 16));
    layout->addWidget(badge);
    auto* confirmed = new QLabel(QStringLiteral("Confirmed by you"), row);
    confirmed->setObjectName("quickConfirmedByYou");
    confirmed->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Colors::velbroBlue().name()));
    layout->addWidget(confirmed);
    layout->addStretch(1);
    button("Undo", "", [](QuickExtractView& v) { v.undo(); });
    return row;
  }
  const ReviewLogic::OpenActions open = ReviewLogic::openActions(field);
  if (open.accept) {
    auto* accept = button("Accept", "checkmark", [](QuickExtractView& v) { v.accept(); });
    accept->setToolTip("Confirm the extracted value after checking the source above.");
  }
  if (open.otherValues) {
    auto* other = new QToolButton(row);
    other->setObjectName("quickField:Other Values");
    other->setText("Other Values");
    other->setPopupMode(QToolButton::InstantPopup);
    other->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(other);
    for (const std::string& alternative : field.alternatives) {
      menu->addAction(qt(Display::value(alternative, field.field, model_.localeName())), this, [self, alternative] {
        if (self) self->chooseAlternative(alternative);
      });
    }
    other->setMenu(menu);
    layout->addWidget(other);
  }
  button(qt(open.editTitle), "pencil", [](QuickExtractView& v) { v.beginEdit(); });
  layout->addStretch(1);
  return row;
}

// ---- Corrections ----

void QuickExtractView::accept() {
  if (!state_.result) return;
  const FieldResult field = (*state_.result)[state_.field];
  if (!field.value) return;
  state_.corrections[state_.field] = *field.value;
  refresh();
}

void QuickExtractView::chooseAlternative(const std::string& value) {
  // Stored as the engine wrote it, not normalised again.
  state_.corrections[state_.field] = value;
  refresh();
}

void QuickExtractView::beginEdit() {
  if (!state_.result) return;
  const FieldResult field = (*state_.result)[state_.field];
  state_.draft = qt(ReviewLogic::seededDraft(field, model_.localeName()));
  state_.editError.reset();
  state_.editing = true;
  refresh();
}

void QuickExtractView::save() {
  if (!state_.editing) return;
  const auto normalized = normalizedCorrection(state_.draft.toStdString(), state_.field, model_.localeName());
  if (const auto* problem = std::get_if<CorrectionProblem>(&normalized)) {
    state_.editError = problem->message;
  } else {
    state_.corrections[state_.field] = std::get<std::string>(normalized);
    state_.editing = false;
    state_.editError.reset();
  }
  refresh();
}

void QuickExtractView::cancelEdit() {
  state_.editing = false;
  state_.editError.reset();
  refresh();
}

void QuickExtractView::undo() {
  state_.corrections.erase(state_.field);
  refresh();
}

}  // namespace velbro
