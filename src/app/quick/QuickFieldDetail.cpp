#include "app/quick/QuickFieldDetail.h"

#include "app/model/AppModel.h"
#include "app/model/Corrections.h"
#include "app/model/Display.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/ui/RecordCell.h"
#include "app/review/ReviewLogic.h"
#include "app/source/PickMenu.h"
#include "app/source/PreviewCard.h"
#include "app/ui/ButtonShortcut.h"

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

QuickFieldDetail::QuickFieldDetail(QuickExtractView& view, AppModel& model, const FieldResult& field, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
  const QuickExtractView::State& state = view_.state();
  setObjectName("quickDetail");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);

  auto* source = new QLabel(sourceLine(field), this);
  source->setObjectName("quickSourceLine");
  source->setTextFormat(Qt::PlainText);
  QFont caption = ui::Fonts::caption();
  caption.setWeight(QFont::Medium);
  source->setFont(caption);
  quick::dimmed(source);
  layout->addWidget(source);

  // The accent reads on the quote's faint grey over the panel; the panel
  // redraws its screens when its appearance changes.
  const QColor quoteGround = ui::shownOver(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.09f), view_.palette().color(QPalette::Window));
  auto* box = new QLabel(quote(field, quick::secondaryColor(view_), ui::readableOn(ui::Colors::velbroBlue(), quoteGround)),
                         this);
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
  actions->addWidget(buildActions(field));
  if (state.editError) {
    auto* error = new QLabel(qt(*state.editError), this);
    error->setObjectName("quickEditError");
    error->setFont(ui::Fonts::caption());
    ui::useTextColour(*error, ui::Colors::red());
    actions->addWidget(error);
  }
  layout->addLayout(actions);

  auto* facts = new QGridLayout();
  facts->setHorizontalSpacing(12);
  facts->setVerticalSpacing(8);
  const std::string locale = model_.localeName();
  const auto shown = quick::effective(field, state.corrections);
  std::vector<std::pair<QString, QString>> rows = {{"Status", qt(ReviewLogic::statusWord(shown.status))}};
  if (auto c = state.corrections.find(field.field); c != state.corrections.end()) {
    rows.emplace_back("Confirmed", qt(Display::value(c->second, field.field, locale)));
  }
  if (field.method) rows.emplace_back("Method", qt(ReviewLogic::methodName(*field.method)));
  if (!field.validation.passed.empty()) {
    rows.emplace_back("Checks", qt(checkNames(field.validation.passed, " · ")));
  }
  if (!field.reviewReasons.empty()) {
    QStringList why;
    for (ReviewReason reason : field.reviewReasons) why << qt(explanation(reason));
    rows.emplace_back("Why", why.join(" "));
  }
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    facts->addWidget(factLabel(rows[i].first, this, true), i, 0);
    auto* value = factLabel(rows[i].second, this, false);
    value->setObjectName("quickFact:" + rows[i].first);
    value->setWordWrap(true);
    facts->addWidget(value, i, 1);
  }
  facts->setColumnStretch(1, 1);
  layout->addLayout(facts);
  layout->addStretch(1);
}

bool QuickFieldDetail::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == editor_ && editor_) {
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

QWidget* QuickFieldDetail::buildActions(const FieldResult& field) {
  const QuickExtractView::State& state = view_.state();
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QPointer<QuickExtractView> self(&view_);
  auto button = [&](const QString& title, std::string_view icon, std::function<void(QuickExtractView&)> action) {
    auto* b = new QPushButton(ui::icon(icon), title, row);
    b->setObjectName("quickField:" + title);
    connect(b, &QPushButton::clicked, this, [self, action = std::move(action)] {
      if (self) action(*self);
    });
    layout->addWidget(b);
    return b;
  };

  if (state.editing) {
    editor_ = new QLineEdit(state.draft, row);
    editor_->setObjectName("quickEditor");
    editor_->setPlaceholderText(qt(fieldTitle(field.field, model_.localeName())));
    editor_->setAccessibleName(editor_->placeholderText());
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
  if (state.corrections.contains(field.field)) {
    auto* badge = new QLabel(row);
    badge->setPixmap(ui::icon("person.crop.circle.badge.checkmark").pixmap(16, 16));
    layout->addWidget(badge);
    auto* confirmed = new QLabel(QStringLiteral("Confirmed by you"), row);
    confirmed->setObjectName("quickConfirmedByYou");
    ui::useTextColour(*confirmed, ui::Colors::velbroBlue());
    layout->addWidget(confirmed);
    layout->addStretch(1);
    button("Undo", "", [](QuickExtractView& v) { v.undo(); });
    return row;
  }
  const ReviewLogic::OpenActions open = ReviewLogic::openActions(field);
  if (open.accept) {
    auto* accept = button("Accept", "checkmark", [](QuickExtractView& v) { v.accept(); });
    ui::setButtonShortcut(*accept, QKeySequence(Qt::CTRL | Qt::Key_Return));
    accept->setToolTip("Confirm the extracted value after checking the source above (Ctrl+Return).");
  }
  if (open.otherValues) {
    auto* other = new QToolButton(row);
    other->setObjectName("quickField:Other Values");
    other->setText("Other Values");
    other->setPopupMode(QToolButton::InstantPopup);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* menu = new QMenu(other);
    PickMenu::startOnFirstEntry(*menu);
    for (const std::string& alternative : field.alternatives) {
      menu->addAction(qt(Display::value(alternative, field.field, model_.localeName())), this, [self, alternative] {
        if (self) self->chooseAlternative(alternative);
      });
    }
    other->setMenu(menu);
    layout->addWidget(other);
  }
  auto* edit = button(qt(open.editTitle), "pencil", [](QuickExtractView& v) { v.beginEdit(); });
  ui::setButtonShortcut(*edit, QKeySequence(Qt::CTRL | Qt::Key_E));
  edit->setToolTip(QStringLiteral("Type the correct value (Ctrl+E)."));
  layout->addStretch(1);
  return row;
}

}  // namespace velbro
