// The application's persisted settings: one table of keys and defaults over
// QSettings (an INI file under $XDG_CONFIG_HOME/Velbro on Linux).
//
// Stored values of no known form fall back to their defaults and are not
// rewritten. Not thread-safe: the GUI thread owns it; job threads receive
// values copied from it, never the object.
#pragma once

#include "ExtractionEngine/ExtractionMode.h"
#include "app/model/ViewState.h"

#include <QSettings>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velbro {

class AppSettings {
 public:
  // Do not rename these keys: they are the user's stored settings.
  static constexpr const char* kOnboarded = "onboarded";
  static constexpr const char* kAppearance = "appearance";
  static constexpr const char* kCSVRegional = "csvRegional";
  static constexpr const char* kQuickExtractShortcut = "quickExtractShortcut";
  static constexpr const char* kExtractionMode = "extractionMode";
  static constexpr const char* kDeclinedTemplateVendors = "declinedTemplateVendors";
  static constexpr const char* kSettingsTab = "settingsTab";
  static constexpr const char* kInspectorShown = "inspector.shown";
  static constexpr const char* kDataColumns = "data.columns.v1";
  // The review screen's divider between source and fields.
  static constexpr const char* kSourceStructure = "Velbro.SourceStructure";
  static constexpr const char* kAccountantEmail = "accountantEmail";

  // The user's settings file.
  AppSettings();
  // Settings in a given file (tests).
  explicit AppSettings(const QString& iniFile);

  bool onboarded() const;                  // missing or odd: false
  Appearance appearance() const;           // missing or odd: system
  bool csvRegional() const;                // missing or odd: true
  bool inspectorShown() const;             // missing or odd: true
  QuickExtractShortcut quickShortcut() const;  // missing or odd: optionCommandE
  std::optional<std::string> storedMode() const;
  std::set<std::string> declinedTemplateVendors() const;  // missing: empty
  std::string settingsTab() const;         // missing: "general"
  std::optional<std::string> dataColumns() const;  // the records table's columns as stored
  QByteArray splitState(const char* key) const;  // missing: empty
  std::string accountantEmail() const;     // missing: empty

  void setOnboarded(bool value);
  void setAppearance(Appearance value);
  void setCSVRegional(bool value);
  void setInspectorShown(bool value);
  void setQuickShortcut(QuickExtractShortcut value);
  void setMode(ExtractionMode value);
  void setDeclinedTemplateVendors(const std::set<std::string>& value);  // written sorted
  void setSettingsTab(const std::string& value);
  void setDataColumns(const std::string& value);
  void setSplitState(const char* key, const QByteArray& state);
  void setAccountantEmail(const std::string& value);

  // The mode a launch starts in: hybrid only when "hybrid" is stored and the
  // language model is available now; rules in every other case.
  static ExtractionMode launchMode(const std::optional<std::string>& stored, bool modelAvailable);

 private:
  std::optional<bool> storedBool(const char* key) const;
  std::optional<std::string> storedText(const char* key) const;

  std::unique_ptr<QSettings> settings_;
};

}  // namespace velbro
