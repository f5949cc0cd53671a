/*
 * Runs the first-run screen for one document. The constructor builds four pages up front in State
 * order and stacks them in one column. follow() runs at construction and whenever the entries or
 * the first document path change. It derives the state from model_.firstDocument(), shows only the
 * page whose index equals that state, moves focus to that page's control when the state changed,
 * and fills the page's text. Try Another removes the document from the store and clears the first
 * document path. Check Fields and Continue each switch the model's view and call
 * finishOnboarding(). firstID_ keeps the shown document's id for these actions.
 */
#include "app/pages/OnboardingView.h"

#include "app/model/AppModel.h"
#include "app/model/LibraryViews.h"
#include "app/ui/Icons.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/Style.h"
#include "app/pages/DropCard.h"
#include "app/ui/RecordCard.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace velbro {
namespace {

// Starts from the body font and overrides pixel size and weight. title3() is 17 pixels at normal
// weight.
QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = ui::Fonts::body();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}
QFont title3() { return sized(17); }

// Changes the label in place and returns it, so labels can be built inside an addWidget call.
QLabel* centred(QLabel* label, const QFont& font) {
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QWidget* page(int spacing) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return w;
}

// The static_cast holds only for widgets made by page(), whose layout is a QVBoxLayout.
QVBoxLayout* columnOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

// A row of widgets centred across the page.
QHBoxLayout* centredRow(std::initializer_list<QWidget*> widgets, int spacing) {
  // Equal stretches on both sides keep the widgets together in the middle of the row.
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  row->addStretch(1);
  for (QWidget* w : widgets) row->addWidget(w);
  row->addStretch(1);
  return row;
}

// Gives the three success buttons a common minimum size of 120 by 32.
QPushButton* large(QPushButton* button) {
  button->setMinimumHeight(32);
  button->setMinimumWidth(120);
  return button;
}

}  // namespace

// The tests run in this order: no entry gives empty, an entry without a result gives reading, and
// a result with a processing error gives failure. Anything else is success. The enum's values
// index pages_ and the focus controls in follow().
OnboardingView::State OnboardingView::stateOf(const std::optional<LibraryEntry>& first) {
  if (!first) return State::empty;
  if (!first->result) return State::reading;
  return first->result->processingError ? State::failure : State::success;
}

// Checks each key of kAllFieldKeys once, so the count never exceeds the number of keys.
int OnboardingView::verifiedCount(const LibraryEntry& entry) {
  int count = 0;
  for (FieldKey key : kAllFieldKeys) {
    count += LibraryViews::effective(entry, key).status == ExportRecord::Status::verified ? 1 : 0;
  }
  return count;
}

// With 7 verified and 2 open fields this gives the first sentence. With 0 open fields it gives the
// second.
QString OnboardingView::subtitle(const LibraryEntry& entry) {
  const int verified = verifiedCount(entry);
  const int open = LibraryViews::reviewCount(entry);
  if (open != 0) return QStringLiteral("%1 fields verified, %2 to check before you use them.").arg(verified).arg(open);
  return QStringLiteral("%1 fields extracted and verified against the document.").arg(verified);
}

// Only a count of 1 drops the plural "s". follow() hides the button when the count is zero.
QString OnboardingView::checkTitle(int count) {
  return QStringLiteral("Check %1 Field%2").arg(count).arg(count == 1 ? "" : "s");
}

OnboardingView::OnboardingView(AppModel& model, std::function<void()> chooseDocuments,
                               std::function<void()> chooseFolder, QWidget* parent)
    : QWidget(parent),
      model_(model),
      chooseDocuments_(std::move(chooseDocuments)),
      chooseFolder_(std::move(chooseFolder)) {
  setObjectName(QStringLiteral("OnboardingView"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  // Equal stretches above and below keep the visible page vertically centred. The 12-pixel spacers
  // add to the layout's spacing of 28 to make a gap of 40.
  column->setContentsMargins(40, 40, 40, 40);
  column->setSpacing(28);
  column->addStretch(1);
  column->addSpacing(40 - 28);
  // The pages are stored in State order (empty 0, reading 1, failure 2, success 3), because
  // follow() uses the state's value as the index.
  pages_[0] = buildEmpty();
  pages_[1] = buildReading();
  pages_[2] = buildFailure();
  pages_[3] = buildSuccess();
  for (QWidget* p : pages_) column->addWidget(p);
  column->addSpacing(40 - 28);
  column->addStretch(1);

  // Only the two properties that the state and its texts derive from trigger a redraw.
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    if (p == P::entries || p == P::firstDocumentPath) follow();
  });
  follow();
}

QWidget* OnboardingView::buildEmpty() {
  QWidget* w = page(22);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(8);
  heading->addWidget(centred(new QLabel(QStringLiteral("From document to usable data.")), sized(30, QFont::DemiBold)));
  heading->addWidget(centred(new ui::SecondaryLabel(QStringLiteral(
                                 "Add a document, check the extracted fields against their source, then copy or "
                                 "export the result.")),
                             title3()));
  columnOf(w)->addLayout(heading);

  dropCard_ = new DropCard;
  connect(dropCard_, &QAbstractButton::clicked, this, [this] {
    // The callback may be empty, so it is tested before being called; the same holds for
    // chooseFolder_.
    if (chooseDocuments_) chooseDocuments_();
  });
  auto* cardRow = new QHBoxLayout;
  cardRow->addStretch(0);
  cardRow->addWidget(dropCard_, 1);
  cardRow->addStretch(0);
  columnOf(w)->addLayout(cardRow);

  auto* points = new QWidget;
  auto* list = new QVBoxLayout(points);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(10);
  // Each pair holds the line's text and the name of the symbol drawn before it.
  const std::pair<const char*, const char*> kPoints[] = {
      {"Documents processed on this computer", "lock"},
      {"Inspect available source evidence", "text.viewfinder"},
      {"Uncertain values wait for you", "exclamationmark.circle"},
  };
  for (const auto& [text, symbol] : kPoints) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* image = new QLabel;
    // The symbol in the text's secondary colour, as a mark of the line.
    ui::followInheritedPalette(*image, [image, symbol = symbol](const QPalette& from) {
      image->setPixmap(ui::tinted(symbol, ui::secondaryText(from), 16));
    });
    auto* label = new ui::SecondaryLabel(QString::fromUtf8(text));
    label->setFont(ui::Fonts::callout());
    line->addWidget(image);
    line->addWidget(label);
    line->addStretch(1);
    list->addLayout(line);
  }
  // The Maximum horizontal policy keeps the list as wide as its longest line. The surrounding
  // stretches then centre the list as one block, with its lines left-aligned.
  points->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  auto* pointsRow = new QHBoxLayout;
  pointsRow->addStretch(1);
  pointsRow->addWidget(points);
  pointsRow->addStretch(1);
  columnOf(w)->addLayout(pointsRow);
  return w;
}

QWidget* OnboardingView::buildReading() {
  QWidget* w = page(22);
  auto* spinner = new QProgressBar;
  spinner->setRange(0, 0);  // indeterminate
  spinner->setTextVisible(false);
  spinner->setFixedWidth(220);
  columnOf(w)->addLayout(centredRow({spinner}, 0));
  reading_ = centred(new ui::SecondaryLabel, title3());
  columnOf(w)->addWidget(reading_);
  return w;
}

QWidget* OnboardingView::buildFailure() {
  QWidget* w = page(22);
  columnOf(w)->addWidget(
      centred(new QLabel(QStringLiteral("This document could not be read")), sized(26, QFont::DemiBold)));
  error_ = centred(new ui::SecondaryLabel, ui::Fonts::body());
  // Plain text shows the processing error literally, so it is never read as rich text.
  error_->setTextFormat(Qt::PlainText);
  columnOf(w)->addWidget(error_);
  tryAnother_ = new QPushButton(QStringLiteral("Try Another Document"));
  connect(tryAnother_, &QPushButton::clicked, this, &OnboardingView::tryAnother);
  columnOf(w)->addLayout(centredRow({tryAnother_}, 0));
  return w;
}

QWidget* OnboardingView::buildSuccess() {
  QWidget* w = page(22);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(6);
  heading->addWidget(centred(new QLabel(QStringLiteral("Your first record")), sized(28, QFont::DemiBold)));
  subtitle_ = centred(new ui::SecondaryLabel, title3());
  heading->addWidget(subtitle_);
  columnOf(w)->addLayout(heading);

  card_ = new RecordCard;
  auto* cardRow = new QHBoxLayout;
  cardRow->addWidget(card_, 1);
  columnOf(w)->addLayout(cardRow);

  // The Check button has no text yet; follow() sets it from the review count.
  check_ = large(new QPushButton);
  watch_ = large(new QPushButton(QStringLiteral("Watch a Folder…")));
  continue_ = large(new QPushButton(QStringLiteral("Continue")));
  continue_->setDefault(true);
  columnOf(w)->addLayout(centredRow({check_, watch_, continue_}, 12));
  connect(check_, &QPushButton::clicked, this, &OnboardingView::checkFields);
  connect(watch_, &QPushButton::clicked, this, [this] {
    if (chooseFolder_) chooseFolder_();
  });
  connect(continue_, &QPushButton::clicked, this, &OnboardingView::continueToData);
  // Return is the default action while the success state is shown (a
  // shortcut of a hidden page is inactive).
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), w);
    connect(shortcut, &QShortcut::activated, continue_, &QPushButton::click);
  }
  return w;
}

void OnboardingView::follow() {
  const auto first = model_.firstDocument();
  const State before = state_;
  state_ = stateOf(first);
  // firstID_ is cleared when no first document exists, so tryAnother() and checkFields() then do
  // nothing.
  firstID_ = first ? std::optional<std::string>(first->id()) : std::nullopt;
  // In the reading state (1), for example, only pages_[1] is visible and the other three are
  // hidden.
  for (std::size_t i = 0; i < std::size(pages_); ++i) pages_[i]->setVisible(static_cast<std::size_t>(state_) == i);
  // The keyboard goes on to the new page's own control: the one it was on
  // is hidden, which left the keys nowhere and a reader on a control no
  // longer shown.
  QWidget* focus = QApplication::focusWidget();
  // Focus moves only when the state changed, the view is visible, and focus is either nowhere or
  // inside this view, so focus elsewhere in the window is never taken. The reading page has no
  // control, so focus stays where it is in that state.
  if (state_ != before && isVisible() && (!focus || isAncestorOf(focus))) {
    QWidget* const controls[] = {dropCard_, nullptr, tryAnother_, continue_};
    if (QWidget* next = controls[static_cast<std::size_t>(state_)]) next->setFocus(Qt::OtherFocusReason);
  }
  // With no first document only the empty page shows, and it has no text to fill.
  if (!first) return;
  switch (state_) {
    case State::empty: break;
    case State::reading:
      reading_->setText(QStringLiteral("Reading ") + QString::fromStdString(first->document.fileName) +
                        QStringLiteral("…"));
      break;
    // stateOf() returns failure only when a result with a processing error exists, so both
    // dereferences hold here.
    case State::failure: error_->setText(QString::fromStdString(*first->result->processingError)); break;
    case State::success: {
      subtitle_->setText(subtitle(*first));
      card_->setEntry(*first, model_.localeName());
      const int open = LibraryViews::reviewCount(*first);
      check_->setText(checkTitle(open));
      check_->setVisible(open > 0);
      // The count and the record are painted text: a reader, whose keys
      // land on Continue, hears them there.
      continue_->setAccessibleDescription(subtitle_->text() + QLatin1Char(' ') +
                                          (card_->shownValues() << card_->shownStatus()).join(QStringLiteral(", ")) +
                                          QLatin1Char('.'));
      break;
    }
  }
  // Leaving the empty state clears the drop highlight, because setTargeted() shows it only in that
  // state.
  if (state_ != State::empty) dropCard_->setTargeted(false);
}

bool OnboardingView::targeted() const { return dropCard_->targeted(); }

// A true value takes effect only in the empty state; in every other state the card is set
// untargeted.
void OnboardingView::setTargeted(bool targeted) { dropCard_->setTargeted(targeted && state_ == State::empty); }

void OnboardingView::tryAnother() {
  if (!firstID_) return;
  // Without a store, nothing is removed; the reload and the cleared path still reset the screen.
  if (VelbroStore* store = model_.store()) {
    try {
      store->removeDocuments({*firstID_});
    } catch (const std::exception&) {
      // Nothing to report: the first run starts over either way.
    }
  }
  // The reload comes after the removal, so the removed document is gone from the reloaded entries
  // before the first document path is cleared.
  model_.reload();
  model_.setFirstDocumentPath(std::nullopt);
}

// Opens the first document for review in the documents view: the mode, then the selection, then
// the review flag, and only after them the end of onboarding.
void OnboardingView::checkFields() {
  if (!firstID_) return;
  model_.setViewMode(ViewMode::documents);
  model_.setSelectedDocumentID(*firstID_);
  model_.setReviewingDocument(true);
  model_.finishOnboarding();
}

// Selects the data tables in the sidebar and the data view mode before ending onboarding.
void OnboardingView::continueToData() {
  model_.setSidebar(SidebarItem{SidebarItem::Kind::dataTables});
  model_.setViewMode(ViewMode::data);
  model_.finishOnboarding();
}

}  // namespace velbro
