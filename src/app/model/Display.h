// Words and shapes the windows use for fields, review reasons and values.
//
// Every function takes the ICU locale name it formats for ("en_US", "de_DE",
// "en"); currentLocaleName() gives the user's. The region is read from the
// name itself, never filled in from the language: "en" has no region.
// Stored values stay canonical; only what the user reads is formatted here.
//
// Pure functions; any thread.
#pragma once

#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

// The ICU default locale's name, which follows LC_ALL, LC_MESSAGES and LANG;
// "en" for the C and POSIX locales.
std::string currentLocaleName();
// The region code of a locale name ("US" of "en_US"); empty when it has none.
std::string regionOf(std::string_view localeName);
// The locale's decimal separator ("," in de_DE).
std::string decimalSeparatorOf(std::string_view localeName);

// "Tax", "Sales tax", "GST", "Consumption tax" or "VAT" by the region.
std::string regionalTaxName(std::string_view localeName);
std::string fieldTitle(FieldKey key, std::string_view localeName);
std::string_view explanation(ReviewReason reason);
// A check's stored name ("date_valid") in words, capitalised ("Valid
// date"); a name not known here reads with spaces for its underscores. Each
// name reads the same wherever it stands in a list and on every screen.
std::string checkName(std::string_view stored);
// Stored check names in words, joined by ", " on every screen.
std::string checkNames(const std::vector<std::string>& stored);
// Where evidence lies, in words: a section id ("page:1",
// "attachment:a.pdf#page:2", "header:subject", "body:text/plain") and its
// page as "Page 1", "Attachment a.pdf, page 2", "Subject", "Body".
std::string place(std::string_view section, std::optional<int> page);

namespace Display {

// A canonical "yyyy-MM-dd" date in the locale's medium date style; no value
// when the text is not a valid date of that form.
std::optional<std::string> date(std::string_view canonical, std::string_view localeName);
// Amounts with the locale's separators and two fraction digits (an em dash
// when the text is no decimal), dates by date() (the text itself when that
// fails), IBANs in groups of four, anything else unchanged.
std::string value(std::string_view canonical, FieldKey key, std::string_view localeName);

}  // namespace Display
}  // namespace velbro
