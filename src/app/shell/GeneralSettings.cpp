/*
 * Builds the General tab of the Settings window as a column of titled group boxes with form rows,
 * each picker standing for one AppModel property. Only user-made signals (activated, chosen,
 * toggled) write to the model. follow() runs at the end of construction and again on each model
 * change to one of the four shown properties, and it sets every picker from the model's current
 * values. The login checkbox does not go through the model: changeLogin() asks the login item, and
 * on a refusal it shows the error and puts the box back to the item's real state.
 */
#include "app/shell/GeneralSettings.h"

#include "ExportEngine/CSVWriter.h"
#include "app/model/AppModel.h"
#include "app/model/Display.h"
#include "app/ui/Accessibility.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velbro {
namespace {

// The method picker offers no choice for the model-only mode.
constexpr ExtractionMode kMethods[] = {ExtractionMode::rules, ExtractionMode::hybrid};

// Each group of settings gets its own framed box appended to the column; the growth policy lets
// fields fill the row's width.
QFormLayout* section(QVBoxLayout& column, const QString& title) {
  auto* box = new QGroupBox(title);
  auto* form = new QFormLayout(box);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  column.addWidget(box);
  return form;
}

// Captions are the small, wrapped explanations placed as full-width rows under the controls they
// describe.
QLabel* caption(const QString& text) {
  auto* label = new ui::SecondaryLabel(text);
  label->setFont(ui::Fonts::caption());
  label->setWordWrap(true);
  return label;
}

QString keys(std::string_view glyphs) { return QString::fromStdString(ui::linuxKeys(glyphs)); }

}  // namespace

// The regional label names the separators the regional choice would write. When the locale's
// decimal separator gives the same format as the standard one, both choices write ", and ." and
// the label says so.
QString GeneralSettings::regionalLabel(std::string_view localeName) {
  const bool standard = CSVFormat::regional(decimalSeparatorOf(localeName)) == CSVFormat::standard();
  return standard ? QStringLiteral("For spreadsheets in my region (, and .)")
                  : QStringLiteral("For spreadsheets in my region (; and ,)");
}

// The explanation is shown when there is one; an empty explanation falls back to the
// availability's description.
QString GeneralSettings::availabilityText(const AIAvailability& availability) {
  if (availability.isAvailable()) return QStringLiteral("Available");
  const std::string& why = availability.explanation();
  return QStringLiteral("Not available (") + QString::fromStdString(why.empty() ? availability.description() : why) +
         QStringLiteral(")");
}

GeneralSettings::GeneralSettings(AppModel& model, std::shared_ptr<ui::LoginItem> loginItem, QWidget* parent,
                                 bool trayAvailable)
    : QWidget(parent), model_(model), loginItem_(std::move(loginItem)) {
  setObjectName(QStringLiteral("GeneralSettings"));
  auto* column = new QVBoxLayout(this);

  QFormLayout* extraction = section(*column, QStringLiteral("Extraction"));
  method_ = new QComboBox;
  // Row order follows kMethods: row 0 is rules and row 1 is hybrid, because the activated handler
  // indexes kMethods by row.
  method_->addItems({QStringLiteral("Rules"), QStringLiteral("Rules + on-device AI")});
  extraction->addRow(QStringLiteral("Default method"), method_);
  ui::nameByLabel(*method_, QStringLiteral("Default method"));
  // The availability text is set once, here; the changed handler below does not refresh it.
  availability_ = new QLabel(availabilityText(model_.aiAvailability()));
  extraction->addRow(QStringLiteral("Local model"), availability_);
  extraction->addRow(caption(QStringLiteral(
      "AI only runs when rules and templates leave important fields unverified. Values it proposes are never "
      "Verified unless they are found in the document next to a matching label.")));

  QFormLayout* background = section(*column, QStringLiteral("Background"));
  login_ = new QCheckBox(QStringLiteral("Open Velbro at login"));
  // Without a login item the box starts unchecked.
  login_->setChecked(loginItem_ && loginItem_->enabled());
  background->addRow(login_);
  loginError_ = new QLabel;
  loginError_->setFont(ui::Fonts::caption());
  loginError_->setWordWrap(true);
  ui::setTextColor(*loginError_, ui::Colors::red());
  // The error row stays hidden until changeLogin() fails.
  loginError_->hide();
  background->addRow(loginError_);
  // Without a tray, closing the last window quits: the promise would be false.
  if (trayAvailable) {
    background->addRow(caption(QStringLiteral(
        "Closing the window keeps Velbro in the system tray so watched folders keep being processed.")));
  }

  QFormLayout* exporting = section(*column, QStringLiteral("Export"));
  csv_ = new QComboBox;
  // Row 0 is the regional style and row 1 is the standard one; the handler and follow() both rely
  // on that order.
  csv_->addItems({regionalLabel(model_.localeName()), QStringLiteral("Standard (, and .)")});
  exporting->addRow(QStringLiteral("CSV files"), csv_);
  ui::nameByLabel(*csv_, QStringLiteral("CSV files"));
  exporting->addRow(caption(QStringLiteral(
      "Spreadsheets in regions that write decimals with a comma expect semicolons between columns. Choose "
      "Standard for files read by other software.")));

  QFormLayout* appearance = section(*column, QStringLiteral("Appearance"));
  theme_ = new ui::SegmentedControl;
  // Segment i stands for kAllAppearances[i], both when the user chooses it and when follow() shows
  // the model's value.
  theme_->setSegments({QStringLiteral("Dark"), QStringLiteral("System"), QStringLiteral("Light")});
  theme_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  appearance->addRow(QStringLiteral("Theme"), theme_);
  theme_->setAccessibleName(QStringLiteral("Theme"));

  QFormLayout* shortcuts = section(*column, QStringLiteral("Shortcuts"));
  shortcut_ = new QComboBox;
  // One row per entry of kAllQuickExtractShortcuts, in the same order, so row i is entry i.
  for (auto choice : kAllQuickExtractShortcuts) {
    const std::string_view text = glyphs(choice);
    shortcut_->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  shortcuts->addRow(QStringLiteral("Quick Extract (anywhere)"), shortcut_);
  ui::nameByLabel(*shortcut_, QStringLiteral("Quick Extract (anywhere)"));
  // These two rows only show fixed shortcuts and cannot be changed here.
  shortcuts->addRow(QStringLiteral("Search or command"), new QLabel(keys("⌘K")));
  shortcuts->addRow(QStringLiteral("Review uncertain fields"), new QLabel(keys("⌘R")));
  column->addStretch(1);

  // activated() and chosen() come from the user only, so showing the
  // model's value never writes it back.
  connect(method_, &QComboBox::activated, this,
          [this](int i) { model_.setMode(kMethods[static_cast<std::size_t>(i)]); });
  connect(csv_, &QComboBox::activated, this, [this](int i) { model_.setCSVRegional(i == 0); });
  connect(theme_, &ui::SegmentedControl::chosen, this,
          [this](int i) { model_.setAppearance(kAllAppearances[static_cast<std::size_t>(i)]); });
  connect(shortcut_, &QComboBox::activated, this,
          [this](int i) { model_.setQuickShortcut(kAllQuickExtractShortcuts[static_cast<std::size_t>(i)]); });
  connect(login_, &QCheckBox::toggled, this, &GeneralSettings::changeLogin);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    // Other properties are ignored, because no picker on this tab shows them.
    if (p == P::mode || p == P::csvRegional || p == P::appearance || p == P::quickShortcut) follow();
  });
  follow();
}

void GeneralSettings::follow() {
  // With index -1 the combo box shows no current item when the model's mode is not among kMethods.
  int method = -1;  // the model-only mode shows no method
  for (std::size_t i = 0; i < std::size(kMethods); ++i) {
    if (kMethods[i] == model_.mode()) method = static_cast<int>(i);
  }
  method_->setCurrentIndex(method);
  // The method stays visible but cannot be changed while the local model is unavailable.
  method_->setEnabled(model_.aiAvailability().isAvailable());
  csv_->setCurrentIndex(model_.csvRegional() ? 0 : 1);
  // When the model's value matches no entry, the theme and shortcut pickers keep what they showed
  // before.
  for (std::size_t i = 0; i < kAllAppearances.size(); ++i) {
    if (kAllAppearances[i] == model_.appearance()) theme_->setCurrent(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < kAllQuickExtractShortcuts.size(); ++i) {
    if (kAllQuickExtractShortcuts[i] == model_.quickShortcut()) shortcut_->setCurrentIndex(static_cast<int>(i));
  }
}

// On success any earlier error is cleared and hidden. On failure, or when there is no login item,
// the error is shown and the box is set back to the item's real state.
void GeneralSettings::changeLogin(bool on) {
  QString error;
  if (loginItem_ && loginItem_->setEnabled(on, &error)) {
    loginError_->clear();
    loginError_->hide();
    return;
  }
  loginError_->setText(loginItem_ ? error : QStringLiteral("Login items are not available."));
  loginError_->show();
  // The reset is not the user's change: with signals blocked it neither
  // calls the login item again nor replaces the error just shown.
  const QSignalBlocker blocker(login_);
  login_->setChecked(loginItem_ && loginItem_->enabled());
}

}  // namespace velbro
