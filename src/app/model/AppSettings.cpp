/*
 * Reads and writes the application's persisted settings through one owned QSettings object in INI
 * form, either the user's file or a file given by path. Getters go through two private helpers
 * that turn a missing or unrecognised value into an empty optional, and each getter then supplies
 * its own default. The value found in the file is not rewritten. Setters store enum values as
 * their raw text, which the matching FromRaw parser reads back. The static launchMode decides the
 * starting extraction mode from the stored mode text and from whether the model is available.
 */
#include "app/model/AppSettings.h"

#include <QStringList>

namespace velbro {

AppSettings::AppSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Velbro", "Velbro")) {}

AppSettings::AppSettings(const QString& iniFile) : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

// A value still held as a bool is taken as it is. Any other value is judged by its text, so "True"
// or "1" gives nullopt and the caller's default applies.
std::optional<bool> AppSettings::storedBool(const char* key) const {
  const QVariant v = settings_->value(key);
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // The INI file holds texts: only the two texts that are a truth value count.
  const QString text = v.toString();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<std::string> AppSettings::storedText(const char* key) const {
  const QVariant v = settings_->value(key);
  // Only a string value counts here. A list, a byte array or a number stored under the key gives
  // nullopt rather than being converted to text.
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString().toStdString();
}

bool AppSettings::onboarded() const { return storedBool(kOnboarded).value_or(false); }

Appearance AppSettings::appearance() const {
  const auto text = storedText(kAppearance);
  // A missing key and a text that appearanceFromRaw rejects both end in system.
  return text ? appearanceFromRaw(*text).value_or(Appearance::system) : Appearance::system;
}

bool AppSettings::csvRegional() const { return storedBool(kCSVRegional).value_or(true); }
bool AppSettings::inspectorShown() const { return storedBool(kInspectorShown).value_or(true); }

// There is no type check here. A missing key gives an invalid QVariant, and converting that yields
// an empty byte array.
QByteArray AppSettings::splitState(const char* key) const { return settings_->value(key).toByteArray(); }

void AppSettings::setSplitState(const char* key, const QByteArray& state) { settings_->setValue(key, state); }

QuickExtractShortcut AppSettings::quickShortcut() const {
  const auto text = storedText(kQuickExtractShortcut);
  return text ? quickExtractShortcutFromRaw(*text).value_or(QuickExtractShortcut::optionCommandE)
              : QuickExtractShortcut::optionCommandE;
}

std::optional<std::string> AppSettings::storedMode() const { return storedText(kExtractionMode); }

std::set<std::string> AppSettings::declinedTemplateVendors() const {
  const QVariant v = settings_->value(kDeclinedTemplateVendors);
  std::set<std::string> out;
  // The INI form reads a one-element list back as a plain text.
  if (v.typeId() == QMetaType::QString) {
    out.insert(v.toString().toStdString());
  } else if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
    // Items in the list that are not strings are dropped. A missing key has neither type, so the
    // result is an empty set.
    for (const QVariant& item : v.toList()) {
      if (item.typeId() == QMetaType::QString) out.insert(item.toString().toStdString());
    }
  }
  return out;
}

std::string AppSettings::settingsTab() const { return storedText(kSettingsTab).value_or("general"); }
std::optional<std::string> AppSettings::dataColumns() const { return storedText(kDataColumns); }
// A missing key gives the empty string, so callers cannot tell "never set" from "set to empty".
std::string AppSettings::accountantEmail() const { return storedText(kAccountantEmail).value_or(""); }

void AppSettings::setOnboarded(bool value) { settings_->setValue(kOnboarded, value); }
void AppSettings::setAppearance(Appearance value) {
  settings_->setValue(kAppearance, QString::fromUtf8(rawValue(value)));
}
void AppSettings::setCSVRegional(bool value) { settings_->setValue(kCSVRegional, value); }
void AppSettings::setInspectorShown(bool value) { settings_->setValue(kInspectorShown, value); }
void AppSettings::setAccountantEmail(const std::string& value) {
  settings_->setValue(kAccountantEmail, QString::fromStdString(value));
}
void AppSettings::setQuickShortcut(QuickExtractShortcut value) {
  settings_->setValue(kQuickExtractShortcut, QString::fromUtf8(rawValue(value)));
}
void AppSettings::setMode(ExtractionMode value) {
  settings_->setValue(kExtractionMode, QString::fromUtf8(rawValue(value)));
}
void AppSettings::setDeclinedTemplateVendors(const std::set<std::string>& value) {
  QStringList list;
  for (const auto& v : value) list.append(QString::fromStdString(v));  // a std::set is already sorted
  settings_->setValue(kDeclinedTemplateVendors, list);
}

void AppSettings::setSettingsTab(const std::string& value) {
  settings_->setValue(kSettingsTab, QString::fromStdString(value));
}

void AppSettings::setDataColumns(const std::string& value) {
  settings_->setValue(kDataColumns, QString::fromStdString(value));
}

ExtractionMode AppSettings::launchMode(const std::optional<std::string>& stored, bool modelAvailable) {
  // The comparison is exact. Stored "Hybrid" or "hybrid " gives rules, and so does "hybrid" when
  // modelAvailable is false.
  return stored && *stored == "hybrid" && modelAvailable ? ExtractionMode::hybrid : ExtractionMode::rules;
}

}  // namespace velbro
