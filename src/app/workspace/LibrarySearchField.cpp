/*
 * Binds a search box to the model's search text. Each keystroke is pushed to the model, and
 * follow() pulls the model's text back into the edit, showing the clear button only while the text
 * is not empty. The clear button and Escape also only set the model, and the model's change signal
 * for the search property brings the field up to date, so every path ends in follow().
 */
#include "app/workspace/LibrarySearchField.h"

#include "app/model/AppModel.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

namespace velbro {

LibrarySearchField::LibrarySearchField(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), edit_(new QLineEdit), clear_(new QToolButton) {
  setObjectName(QStringLiteral("LibrarySearchField"));
  setFixedHeight(26);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(6);
  auto* glass = new QLabel;
  glass->setPixmap(ui::icon("magnifyingglass").pixmap(14, 14));
  row->addWidget(glass);
  edit_->setFrame(false);
  // The field's own rounded fill shows through, in either appearance.
  QPalette clear = edit_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(clear);
  edit_->setPlaceholderText(QStringLiteral("Find documents or extracted values"));
  edit_->setAccessibleName(QStringLiteral("Search documents"));
  edit_->installEventFilter(this);
  row->addWidget(edit_, 1);
  clear_->setIcon(ui::icon("xmark.circle.fill"));
  clear_->setAutoRaise(true);
  clear_->setAccessibleName(QStringLiteral("Clear search"));
  clear_->setFocusPolicy(Qt::NoFocus);  // clearing keeps the focus where it is
  row->addWidget(clear_);

  // textEdited fires only for the user's edits, not for setText in follow(), so writing the
  // model's text back does not call setSearch again.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearch(text.toStdString()); });
  // Only the model is cleared here; the edit and the button follow through the change signal.
  connect(clear_, &QToolButton::clicked, this, [this] { model_.setSearch({}); });
  // Window context: only fires while this field is visible in the window.
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, nullptr, nullptr, Qt::WindowShortcut);
  connect(find, &QShortcut::activated, edit_, [this] { edit_->setFocus(Qt::ShortcutFocusReason); });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::search) follow();
  });
  follow();
}

void LibrarySearchField::follow() {
  const QString text = QString::fromStdString(model_.search());
  // Comparing first avoids resetting the text, and with it the cursor, when the model echoes what
  // was just typed.
  if (edit_->text() != text) edit_->setText(text);
  clear_->setVisible(!text.isEmpty());
}

bool LibrarySearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Returning true consumes Escape, so the line edit never handles it.
    model_.setSearch({});
    edit_->clearFocus();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void LibrarySearchField::paintEvent(QPaintEvent*) {
  // The quaternary fill at 60%.
  QColor fill = ui::Colors::quaternaryFill();
  // The fill's own alpha is scaled, so a fill already partly transparent ends up at 60% of that.
  fill.setAlphaF(fill.alphaF() * 0.6f);
  ui::paintRoundedFill(*this, 7, fill);
}

}  // namespace velbro
