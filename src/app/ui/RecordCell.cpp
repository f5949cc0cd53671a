/*
 * Stateless helpers that turn a field and its status into the text, status word, font and action
 * titles a record cell uses; each one formats through Display::value or fieldTitle and returns a
 * QString.
 */
#include "app/ui/RecordCell.h"

#include "app/model/Display.h"
#include "app/ui/Style.h"

#include <QFont>

namespace velbro {

namespace RecordCell {

QString displayText(const std::optional<std::string>& value, FieldKey field, const std::string& fallback,
                    const std::string& localeName) {
  // Without a value, the fallback is shown as given, without going through Display::value.
  return QString::fromStdString(value ? Display::value(*value, field, localeName) : fallback);
}

// The corrected status reads "Confirmed"; a value outside the four enumerators falls through the
// switch to an empty string.
QString statusWord(ExportRecord::Status status) {
  switch (status) {
    case ExportRecord::Status::verified: return QStringLiteral("Verified");
    case ExportRecord::Status::needsReview: return QStringLiteral("Needs Review");
    case ExportRecord::Status::corrected: return QStringLiteral("Confirmed");
    case ExportRecord::Status::missing: return QStringLiteral("Missing");
  }
  return {};
}

QFont font(FieldKey field) { return kindOf(field) == FieldKind::text ? ui::Fonts::callout() : ui::Fonts::valueSmall(); }

QString copyTitle(FieldKey field, const std::string& localeName) {
  // Built from fieldTitle for the given locale, so the action titles match the field's shown name.
  return QStringLiteral("Copy ") + QString::fromStdString(fieldTitle(field, localeName));
}

QString inspectTitle(FieldKey field, const std::string& localeName) {
  return QStringLiteral("Inspect ") + QString::fromStdString(fieldTitle(field, localeName)) +
         QStringLiteral(" in Source");
}

}  // namespace RecordCell

}  // namespace velbro
