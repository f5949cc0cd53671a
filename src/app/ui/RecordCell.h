// What a record cell shows, apart from how a table paints it: the effective
// value formatted for reading (or the column's fallback), the status word,
// the value font, and the titles of the cell's copy and inspect actions.
// Shared by the records table and the Quick Extract result. GUI thread only
// for the font.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "Persistence/Records.h"

#include <QString>

#include <optional>
#include <string>

class QFont;

namespace velbro::RecordCell {

// Amounts, dates and IBANs as Display::value shows them; `fallback`
// without a value.
QString displayText(const std::optional<std::string>& value, FieldKey field, const std::string& fallback,
                    const std::string& localeName);
// "Verified", "Needs Review", "Confirmed" or "Missing".
QString statusWord(ExportRecord::Status status);
// The callout font for the vendor (the only text field), monospaced otherwise.
QFont font(FieldKey field);
// "Copy Vendor" and "Inspect Vendor in Source".
QString copyTitle(FieldKey field, const std::string& localeName);
QString inspectTitle(FieldKey field, const std::string& localeName);

}  // namespace velbro::RecordCell
