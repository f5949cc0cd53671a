/*
 * Runs the "Send to Accountant" sheet: it lays out a month picker, a scrolling month summary,
 * review and undated notes, an address field and three buttons, and rebuilds what it shows through
 * refresh() whenever the period, the model's entries, the busy state or the problem text change.
 * Save and mail each copy the current selection and settings into a Job. run() builds and writes
 * that Job on a background task, and hands the outcome to a Finished callback on the model's side.
 * That callback logs the export, sets the model's message and closes the sheet if it still exists.
 * The month box's height is fitted to the screen after every refresh.
 */
#include "app/pages/AccountantPackageSheet.h"

#include "app/ui/Accessibility.h"
#include "app/ui/FocusRing.h"
#include "AutomationEngine/FileOperations.h"
#include "ExportEngine/FileAccess.h"
#include "VelbroCore/Amounts.h"
#include "app/model/AppModel.h"
#include "app/model/AppSettings.h"
#include "app/model/Background.h"
#include "app/model/Display.h"
#include "app/model/Messages.h"
#include "app/ui/Icons.h"
#include "app/ui/Labels.h"
#include "app/ui/Style.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace velbro {
namespace {

// The sheet's fixed width; fitToScreen() subtracts the layout margins from it to measure the month
// box's height for that width.
constexpr int kWidth = 500;
// The picker offers this many months, the current one included: thirteen gives a full year back to
// the same month.
constexpr int kMonths = 13;

// A picker's list that opens without a current entry (the offered month lies
// before the list) starts at its last entry.
class OpensAtNearest : public QObject {
 public:
  // Parented to the picker, so the filter is destroyed with it.
  explicit OpensAtNearest(QComboBox& picker) : QObject(&picker), picker_(picker) {}
  // Installed on the picker's popup view, so Show here means the list is opening.
  bool eventFilter(QObject*, QEvent* event) override {
    // currentIndex() is -1 when refresh() found the period outside months_. The last entry is then
    // the oldest month, the one closest to an older offered period.
    if (event->type() == QEvent::Show && picker_.currentIndex() < 0 && picker_.count() > 0)
      picker_.view()->setCurrentIndex(picker_.model()->index(picker_.count() - 1, picker_.modelColumn()));
    // Never consumes the event: the popup still shows normally.
    return false;
  }

 private:
  QComboBox& picker_;
};

// Each failure prefix is followed directly by the error text that run() produced.
const QString kSaveFailed = QStringLiteral("The package could not be saved: ");
const QString kCreateFailed = QStringLiteral("The package could not be created: ");
const QString kInvalidAddress = QStringLiteral("Enter a valid email address, or leave the field empty.");
const QString kNoMail = QStringLiteral("No mail account is set up; the package is shown in Files.");

// Assumes UTF-8 std::string text, as QString::fromStdString does.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// An icon beside its text, as one row; the symbol drawn in the text's
// colour (`colour`, else the secondary one).
QWidget* iconRow(std::string_view symbol, QLabel* text, std::optional<QColor> colour = std::nullopt) {
  // The row has no parent; the caller's layout takes ownership when it adds the row.
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* icon = new QLabel;
  // Re-tints the pixmap each time the inherited palette changes, so the icon follows dark and
  // light appearance. A fixed colour is passed through readableOn() against the current palette.
  ui::followInheritedPalette(*icon, [icon, symbol, colour](const QPalette& from) {
    icon->setPixmap(ui::tinted(symbol, colour ? ui::readableOn(*colour, from) : ui::secondaryText(from), 14));
  });
  // Top-aligned so that a note wrapping to several lines keeps its icon beside the first line.
  h->addWidget(icon, 0, Qt::AlignTop);
  h->addWidget(text, 1);
  return row;
}

// An amount in the locale's number style with two fraction digits ("—" when
// its canonical text does not read back).
QString amount(const Decimal& value, std::string_view localeName) {
  // Formats the decimal to its canonical text first, then lets Display render it as a total amount
  // in the locale.
  return qt(Display::value(AmountParser::format(value), FieldKey::totalAmount, localeName));
}

// The package folder in the user's cache, made private to the user: it holds
// copies of their financial documents.
std::filesystem::path preparedPackagesFolder(const std::filesystem::path& folder) {
  // An empty path is what mail() leaves when Qt reports no cache location. That case ends here as
  // the job's error text.
  if (folder.empty() || !folder.is_absolute()) throw std::runtime_error("The cache folder cannot be located.");
  // Only the grandparent (e.g. ~/.cache) is created with default permissions. The two levels below
  // are made with mkdir so they are created as 0700 (less the umask).
  std::filesystem::create_directories(folder.parent_path().parent_path());
  for (const std::filesystem::path& dir : {folder.parent_path(), folder}) {
    // EEXIST is accepted, so a second package reuses the folders.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::filesystem::filesystem_error("create folder", dir, std::error_code(errno, std::generic_category()));
    }
  }
  // chmod runs on the leaf even when mkdir found it already there, narrowing a folder that existed
  // with wider permissions to 0700.
  if (!std::filesystem::is_directory(folder) || ::chmod(folder.c_str(), 0700) != 0) {
    throw std::filesystem::filesystem_error("create folder", folder,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  return folder;
}

}  // namespace

// Everything the background task needs, copied on the GUI thread so the worker never reads the
// sheet or the model.
struct AccountantPackageSheet::Job {
  AccountantPackage::Selection selection;
  Period period;
  CSVFormat csv;
  std::string taxName;
  // The Options' build function, copied so the worker calls it even after the sheet is gone.
  Build build;
  // The user's file, else the cache folder under the package's own name.
  std::optional<std::filesystem::path> target;
  // Used only when target is empty. Left empty by save(), and set by mail() when a cache location
  // exists.
  std::filesystem::path cacheFolder;
};

// Member order matters: options_ is initialised before today_, and today_ before months_, since
// each is computed from the one before.
AccountantPackageSheet::AccountantPackageSheet(AppModel& model, AppSettings& settings, Options options,
                                               QWidget* parent)
    : QDialog(parent),
      model_(model),
      settings_(settings),
      options_(std::move(options)),
      today_(options_.today()),
      months_(months(today_)),
      period_(Period::likelyToClose(today_)) {
  setObjectName(kObjectName);
  setWindowTitle(QStringLiteral("Send to Accountant"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  // layOut() must run before the first refresh(), which writes into the widgets it creates.
  layOut();
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    // Only changes to the library's entries alter the selection. Other property changes are
    // ignored.
    if (p == AppModel::Property::entries) refresh();
  });
  refresh();
}

AccountantPackageSheet::~AccountantPackageSheet() = default;

// Falls back to the period's key text whenever ICU fails to make the formatter or calendar, so the
// result is never empty.
QString AccountantPackageSheet::title(const Period& period, std::string_view localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(std::string(localeName).c_str());
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMMM"), locale, status));
  // Both the calendar and the formatter use GMT, so midnight on the first of the month is never
  // shown as the previous day's month in a zone west of GMT.
  icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
  if (U_FAILURE(status) || !format) return qt(period.key());
  // clear() drops the current time fields, leaving midnight of the set date.
  calendar.clear();
  // ICU months start at 0, so March 2025 (month 3) is set as (2025, 2, 1).
  calendar.set(period.year, period.month - 1, 1);
  const UDate first = calendar.getTime(status);
  if (U_FAILURE(status)) return qt(period.key());
  format->setTimeZone(*icu::TimeZone::getGMT());
  icu::UnicodeString text;
  format->format(first, text);
  // ICU's UnicodeString is UTF-16, so its buffer is copied straight into a QString of the same
  // length.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::vector<AccountantPackageSheet::Period> AccountantPackageSheet::months(const Day& today) {
  std::vector<Period> out;
  Period month = Period::containing(today);
  // Newest first: for a day in March 2025, the list runs March 2025, February 2025, … March 2024.
  for (int i = 0; i < kMonths; ++i, month = month.previous()) out.push_back(month);
  return out;
}

AccountantPackage::Output AccountantPackageSheet::defaultBuild(const AccountantPackage::Selection& selection,
                                                               const Period& period, const CSVFormat& csv,
                                                               const std::string& taxName) {
  // The table is always the workbook; the CSV style shapes only a CSV table.
  return AccountantPackage::build(selection, period, AccountantPackage::TableFormat::xlsx, csv, taxName,
                                  FileAccess::local());
}

void AccountantPackageSheet::layOut() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  column->addWidget(ui::textLabel(QStringLiteral("Send to Accountant"), ui::Fonts::title()));

  auto* monthRow = new QHBoxLayout;
  monthRow->addWidget(new QLabel(QStringLiteral("Month")));
  monthPicker_ = new QComboBox;
  monthPicker_->setObjectName(QStringLiteral("month"));
  ui::nameByLabel(*monthPicker_, QStringLiteral("Month"));
  monthPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Item i is months_[i]; the activated handler and refresh() both rely on this index
  // correspondence.
  for (const Period& month : months_) monthPicker_->addItem(title(month, model_.localeName()));
  // An offered month outside the list shows as the picker's placeholder, in
  // the picker's own text colour rather than greyed as if disabled.
  ui::followInheritedPalette(*monthPicker_, [picker = monthPicker_](const QPalette& from) {
    const QColor text = from.color(QPalette::ButtonText);
    // Skips setting a palette that already carries the colour, so the palette is only replaced
    // when it differs.
    if (picker->palette().color(QPalette::PlaceholderText) == text) return;
    QPalette own = picker->palette();
    own.setColor(QPalette::PlaceholderText, text);
    picker->setPalette(own);
  });
  // Its list opens at the offered month: without an entry for it, at the
  // oldest entry, the nearest to it.
  monthPicker_->view()->installEventFilter(new OpensAtNearest(*monthPicker_));
  // activated fires only on a user choice, not on the setCurrentIndex() in refresh(), so refresh()
  // does not loop back into setPeriod().
  connect(monthPicker_, &QComboBox::activated, this, [this](int index) {
    // A placeholder state has index -1, which this bounds check ignores.
    if (index >= 0 && index < static_cast<int>(months_.size())) setPeriod(months_[static_cast<std::size_t>(index)]);
  });
  monthRow->addWidget(monthPicker_);
  monthRow->addStretch(1);
  column->addLayout(monthRow);

  monthBox_ = new QGroupBox;
  monthBox_->setObjectName(QStringLiteral("monthBox"));
  auto* box = new QVBoxLayout(monthBox_);
  box->setContentsMargins(6, 6, 6, 6);
  // Many currencies make a tall month: it scrolls rather than push the
  // buttons off a short screen.
  monthScroll_ = new QScrollArea;
  monthScroll_->setObjectName(QStringLiteral("monthScroll"));
  monthScroll_->setFrameShape(QFrame::NoFrame);
  monthScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  monthScroll_->setWidgetResizable(true);
  // The group box lives inside the scroll area. fillMonthContent() replaces the widget inside the
  // box, not the box itself.
  monthScroll_->setWidget(monthBox_);
  ui::showFocusRing(*monthScroll_);
  column->addWidget(monthScroll_);

  reviewNote_ = ui::textLabel({}, ui::Fonts::callout(), ui::Colors::orange());
  reviewNote_->setObjectName(QStringLiteral("reviewNote"));
  auto* reviewFirst = new QPushButton(QStringLiteral("Review First"));
  reviewFirst->setObjectName(QStringLiteral("reviewFirst"));
  // Only Create Email is the default button, so Enter sends the email path; the other buttons are
  // kept from taking Enter when focused.
  reviewFirst->setAutoDefault(false);
  connect(reviewFirst, &QPushButton::clicked, this, [this] {
    // The model reference is taken before reject() closes the sheet, so the next call does not go
    // through the sheet's member.
    AppModel& model = model_;
    reject();
    // nullopt lets the model choose which document to review next.
    model.reviewNext(std::nullopt);
  });
  reviewRow_ = new QWidget;
  auto* reviewLine = new QHBoxLayout(reviewRow_);
  reviewLine->setContentsMargins(0, 0, 0, 0);
  reviewLine->addWidget(iconRow("exclamationmark.circle.fill", reviewNote_, ui::Colors::orange()), 1);
  reviewLine->addWidget(reviewFirst);
  column->addWidget(reviewRow_);

  undatedNote_ = ui::secondaryTextLabel({}, ui::Fonts::callout());
  undatedNote_->setObjectName(QStringLiteral("undatedNote"));
  undatedRow_ = iconRow("calendar.badge.exclamationmark", undatedNote_);
  column->addWidget(undatedRow_);

  column->addWidget(ui::secondaryTextLabel(QStringLiteral("A ZIP with the Excel table, a summary, and the originals named "
                                         "date_vendor_number."),
                          ui::Fonts::callout()));

  // Prefilled from the settings; mail() writes the edited address back.
  email_ = new QLineEdit(qt(settings_.accountantEmail()));
  email_->setObjectName(QStringLiteral("email"));
  email_->setPlaceholderText(QStringLiteral("Accountant’s email (optional)"));
  // The field has no visible label, so its placeholder doubles as its accessible name.
  email_->setAccessibleName(email_->placeholderText());
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  column->addWidget(email_);

  problemLine_ = ui::textLabel({}, ui::Fonts::callout(), ui::Colors::red());
  problemLine_->setObjectName(QStringLiteral("problem"));
  // Hidden until a problem is set; refresh() shows it whenever problem_ holds text.
  problemLine_->hide();
  column->addWidget(problemLine_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // Escape as well, by the dialog
  saveButton_ = new QPushButton(QStringLiteral("Save ZIP…"));
  saveButton_->setObjectName(QStringLiteral("saveZip"));
  saveButton_->setAutoDefault(false);
  connect(saveButton_, &QPushButton::clicked, this, &AccountantPackageSheet::save);
  mailButton_ = new QPushButton(QStringLiteral("Create Email"));
  mailButton_->setObjectName(QStringLiteral("createEmail"));
  mailButton_->setDefault(true);
  connect(mailButton_, &QPushButton::clicked, this, &AccountantPackageSheet::mail);
  for (QPushButton* b : {cancel, saveButton_, mailButton_}) buttons->addWidget(b);
  column->addLayout(buttons);
}

void AccountantPackageSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show offers a month. Later shows (e.g. after a hide) keep the user's choice.
  if (offered_) return;
  offered_ = true;
  // The offered period may be older than months_; refresh() then shows it as the picker's
  // placeholder.
  setPeriod(AccountantPackage::toOffer(model_.packageDocuments(), today_));
}

void AccountantPackageSheet::setPeriod(const Period& period) {
  period_ = period;
  refresh();
}

void AccountantPackageSheet::refresh() {
  // Recomputed from the model every time, so the counts, totals and button states below always
  // match the current period.
  selection_ = AccountantPackage::select(model_.packageDocuments(), period_);

  // A month older than the list (offered for its documents) shows in the
  // picker's empty state until the user picks another.
  const auto at = std::find(months_.begin(), months_.end(), period_);
  // The placeholder is always set to the current period's title; it is visible only when the index
  // below is -1.
  monthPicker_->setPlaceholderText(title(period_, model_.localeName()));
  monthPicker_->setCurrentIndex(at == months_.end() ? -1 : static_cast<int>(at - months_.begin()));

  fillMonthBox();

  const std::size_t review = selection_.needingReview();
  reviewRow_->setVisible(review > 0);
  // "1 still needs review…" for one, "3 still need review…" for three. Zero hides the row, so its
  // text is never seen.
  reviewNote_->setText(review == 1 ? QStringLiteral("1 still needs review. It is included with its status.")
                                   : QString::number(review) +
                                         QStringLiteral(" still need review. They are included with their status."));
  const std::size_t undated = selection_.undated.size();
  undatedRow_->setVisible(undated > 0);
  undatedNote_->setText(qt(Messages::plural(static_cast<std::int64_t>(undated), "document")) +
                        QStringLiteral(" without a confirmed date ") +
                        (undated == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                        QStringLiteral(" not in any month yet."));

  // Both buttons are disabled while a package is being written, which blocks starting a second
  // one; save() and mail() check the same two conditions again.
  const bool packageable = !selection_.included.empty() && !working_;
  saveButton_->setEnabled(packageable);
  mailButton_->setEnabled(packageable);
  problemLine_->setVisible(problem_.has_value());
  if (problem_) problemLine_->setText(*problem_);
  // fitToScreen() sets the scroll area's height first, so adjustSize() then shrinks or grows the
  // dialog to the new content.
  fitToScreen();
  adjustSize();
}

// The month box is as tall as its content while the sheet, with its title
// bar, fits the screen; beyond that it scrolls.
void AccountantPackageSheet::fitToScreen() {
  // Used when the sheet is not visible yet (no real frame to measure) or its measured frame is
  // smaller.
  constexpr int kTitleBar = 40;  // room for a window manager's frame, at the least
  // With the 20-pixel margins set in layOut() this is 460, the width the month box is laid out to.
  const int width = kWidth - layout()->contentsMargins().left() - layout()->contentsMargins().right();
  const int content = monthBox_->hasHeightForWidth() ? monthBox_->heightForWidth(width) : monthBox_->sizeHint().height();
  // The scroll area first takes the full content height, so the activated layout's size hint
  // counts it in full and the rest of the sheet can be measured as hint − content.
  monthScroll_->setFixedHeight(content);
  layout()->activate();
  const QScreen* where = screen();
  // With no screen, the box is left at full height and is never a focus stop.
  if (!where) return monthScroll_->setFocusPolicy(Qt::NoFocus);
  const int frame = std::max(isVisible() ? frameGeometry().height() - height() : 0, kTitleBar);
  // Example: 800 px available, 40 frame, sheet hint 900 with 600 of content → room 800 − 40 − 300
  // = 460, so 460 of 600 show and the box scrolls.
  const int room = where->availableGeometry().height() - frame - (layout()->sizeHint().height() - content);
  // The lower bound keeps at least three text lines visible, or the whole content if it is
  // shorter. Since min(content, …) never exceeds content, the clamp bounds stay ordered.
  const int shown = std::clamp(room, std::min(content, 3 * fontMetrics().height()), content);
  monthScroll_->setFixedHeight(shown);
  // Only a box that scrolls is a stop for the keys, which then scroll it.
  const bool scrolls = shown < content;
  monthScroll_->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
  // A scrolling box is a focus stop, so it is given the month's title for screen readers;
  // otherwise the name is cleared.
  monthScroll_->setAccessibleName(scrolls ? title(period_, model_.localeName()) : QString());
}

void AccountantPackageSheet::fillMonthBox() {
  fillMonthContent();
  // Shown at once, not when the layout gets round to it, so that what the
  // sheet says is current as soon as refresh() returns.
  monthContent_->show();
}

void AccountantPackageSheet::fillMonthContent() {
  // Throws away the previous month's widgets; deleting also removes the widget from the box's
  // layout. It is null on the first call.
  delete monthContent_;
  monthContent_ = new QWidget;
  monthBox_->layout()->addWidget(monthContent_);
  auto* column = new QVBoxLayout(monthContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const std::string locale = model_.localeName();

  // With nothing included there are no totals: only the empty-month line is shown.
  if (selection_.included.empty()) {
    auto* empty = ui::secondaryTextLabel(QStringLiteral("No documents with a confirmed date in ") + title(period_, locale) +
                            QStringLiteral("."),
                        ui::Fonts::body());
    empty->setObjectName(QStringLiteral("emptyMonth"));
    column->addWidget(empty);
    return;
  }

  auto* count = ui::textLabel(qt(Messages::plural(static_cast<std::int64_t>(selection_.included.size()), "document")),
                      ui::Fonts::headline());
  count->setObjectName(QStringLiteral("documentCount"));
  column->addWidget(count);

  // Totals are per currency; documents whose amount or currency is unconfirmed are counted in
  // totals.unconfirmed instead.
  const AccountantPackage::Totals totals = AccountantPackage::totals(selection_.included);
  // One tax label for every row, named by the locale's region.
  const QString taxName = qt(regionalTaxName(locale));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(4);
  int row = 0;
  for (const AccountantPackage::Total& total : totals.totals) {
    auto* currency = ui::secondaryTextLabel(qt(total.currency), ui::Fonts::body());
    auto* sum = ui::textLabel(amount(total.total, locale), ui::Fonts::body());
    auto* tax = ui::secondaryTextLabel(taxName + QStringLiteral(" ") + amount(total.tax, locale), ui::Fonts::callout());
    currency->setObjectName(QStringLiteral("totalCurrency"));
    sum->setObjectName(QStringLiteral("total"));
    tax->setObjectName(QStringLiteral("totalTax"));
    grid->addWidget(currency, row, 0);
    // Right-aligned so that the amounts line up on their last digits down the column.
    grid->addWidget(sum, row, 1, Qt::AlignRight);
    grid->addWidget(tax, row, 2);
    ++row;
  }
  // An empty fourth column takes the spare width, keeping the three data columns packed to the
  // left.
  grid->setColumnStretch(3, 1);
  column->addLayout(grid);

  if (totals.unconfirmed > 0) {
    auto* note = ui::secondaryTextLabel(QString::number(totals.unconfirmed) +
                           QStringLiteral(" without a confirmed amount or currency are listed but not totaled."),
                       ui::Fonts::callout());
    note->setObjectName(QStringLiteral("unconfirmedNote"));
    column->addWidget(note);
  }
}

// Refreshes so the buttons reflect the new busy state immediately.
void AccountantPackageSheet::setWorking(bool value) {
  working_ = value;
  refresh();
}

// The problem stays on the sheet until it closes; a later success accepts the sheet rather than
// clearing it.
void AccountantPackageSheet::setProblem(QString text) {
  problem_ = std::move(text);
  refresh();
}

AccountantPackageSheet::Job AccountantPackageSheet::job() const {
  // The two trailing members, target and cacheFolder, are left empty for save() or mail() to fill.
  return Job{selection_, period_, model_.csvFormat(), regionalTaxName(model_.localeName()), options_.build, {}, {}};
}

void AccountantPackageSheet::save() {
  if (selection_.included.empty() || working_) return;
  // Suggested file name "Velbro " followed by the period's key text and ".zip".
  const ui::SaveRequest request{QStringLiteral("Velbro ") + qt(period_.key()) + QStringLiteral(".zip"),
                                QStringLiteral("ZIP archive (*.zip)"), {}};
  // The dialog answers asynchronously; the QPointer becomes null if the sheet is destroyed
  // meanwhile.
  QPointer<AccountantPackageSheet> self(this);
  options_.platform.dialogs->save(this, request, [self](std::optional<std::filesystem::path> target) {
    // Closing the sheet before choosing a target abandons the package.
    if (!self || !target || self->working_) return;
    Job job = self->job();
    // Made absolute on the GUI thread, so the worker does not depend on the current directory at
    // write time.
    job.target = std::filesystem::absolute(*target);
    // Counted before the job is moved into run().
    const auto count = static_cast<std::int64_t>(job.selection.included.size());
    run(self, self->model_, std::move(job),
        [self, count](AppModel& model, const std::filesystem::path& written, const std::string&,
                      const std::string& error) {
          if (!error.empty()) {
            if (self) self->setProblem(kSaveFailed + qt(error));
            return;
          }
          // The history row and the message are recorded through the model, even if the sheet has
          // already closed.
          logExport(model, written, count);
          model.setLastMessage("Saved " + written.filename().string() + " with " + Messages::plural(count, "document") +
                               ".");
          if (self) self->accept();
        });
  });
}

void AccountantPackageSheet::mail() {
  if (selection_.included.empty() || working_) return;
  // Only spaces and tabs are trimmed from the ends; other whitespace stays and fails the address
  // check.
  QString address = email_->text();
  while (address.startsWith(u' ') || address.startsWith(u'\t')) address.remove(0, 1);
  while (address.endsWith(u' ') || address.endsWith(u'\t')) address.chop(1);
  // Stored before validation, so the text the user typed is kept in the settings even when the
  // check below rejects it.
  settings_.setAccountantEmail(address.toStdString());
  // The address reaches a mail client's command line: only a plain address goes.
  if (!address.isEmpty() && !ui::isMailAddress(address)) return setProblem(kInvalidAddress);

  Job job = this->job();
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  // When Qt reports no cache location, cacheFolder stays empty and the worker fails with "The
  // cache folder cannot be located.", shown on the problem line.
  if (!cache.isEmpty()) job.cacheFolder = std::filesystem::path(cache.toStdString()) / "Velbro" / "Packages";
  const auto count = static_cast<std::int64_t>(job.selection.included.size());
  // The month title is computed now, on the GUI thread, for the email subject and the final
  // message.
  const QString month = title(period_, model_.localeName());
  QPointer<AccountantPackageSheet> self(this);
  run(self, model_, std::move(job),
      [self, count, address, month, platform = options_.platform](
          AppModel& model, const std::filesystem::path& written, const std::string& summary, const std::string& error) {
        if (!error.empty()) {
          if (self) self->setProblem(kCreateFailed + qt(error));
          return;
        }
        logExport(model, written, count);
        // Subject "Documents " plus the month title, the package's summary as body, and the
        // written file as attachment.
        const ui::MailDraft draft{address, QStringLiteral("Documents ") + month, qt(summary), written};
        // The compose answer may arrive later; the guard stops it from touching a destroyed model.
        QPointer<AppModel> guard(&model);
        platform.mail->compose(draft, [guard, desktop = platform.desktop, written, month](bool composed) {
          if (!guard) return;
          if (composed) {
            guard->setLastMessage("Package for " + month.toStdString() + " is attached to a new email.");
            return;
          }
          // When no mail client took the draft, the package file is revealed in the file manager
          // instead.
          desktop->reveal(written);
          guard->setLastMessage(kNoMail.toStdString());
        });
        // The sheet closes as soon as the draft is handed over; it does not wait for compose's
        // answer.
        if (self) self->accept();
      });
}

void AccountantPackageSheet::logExport(AppModel& model, const std::filesystem::path& written, std::int64_t count) {
  // Without a store there is nowhere to record the export; the package itself is unaffected.
  if (!model.store()) return;
  try {
    model.store()->logExport(written.string(), "zip", count);
  } catch (const std::exception&) {
    // The package is written; a missing history row must not undo that.
  }
}

void AccountantPackageSheet::run(QPointer<AccountantPackageSheet> self, AppModel& model, Job job, Finished finished) {
  // Marks the sheet busy before the task starts, disabling both buttons.
  if (self) self->setWorking(true);
  struct Written {
    std::filesystem::path file;
    std::string summary;
    std::string error;
  };
  // The answer goes to the model, which outlives the sheet; the sheet hears
  // of it only while it is there.
  background::run(
      &model,
      [job = std::move(job)] {
        Written written;
        try {
          const AccountantPackage::Output output = job.build(job.selection, job.period, job.csv, job.taxName);
          // A chosen target is used as is. Otherwise the cache folder is prepared (and created) on
          // the worker and the build's own file name is appended.
          written.file = job.target ? *job.target : preparedPackagesFolder(job.cacheFolder) / output.fileName;
          // Written only after the whole build succeeds, so a failed build leaves no partial file
          // at the target.
          FileOperations::writeAtomically(written.file, output.data);
          written.summary = output.summary;
        } catch (const std::exception& e) {
          // Every failure, including a build or folder error, becomes a description string; the
          // task itself never throws.
          written.error = FileOperations::describe(e);
        } catch (...) {
          written.error = "Unknown error";
        }
        return written;
      },
      [self, &model, finished = std::move(finished)](const Written& written) {
        // The busy state is cleared before finished runs, so a problem it sets is refreshed with
        // the buttons enabled again.
        if (self) self->setWorking(false);
        finished(model, written.file, written.summary, written.error);
      });
}

}  // namespace velbro
