/*
 * Converts FieldKey and FieldKind to and from their stored text through position-indexed tables,
 * and classifies each field by kind, by membership in kCoreFieldKeys and by whether it is
 * critical.
 */
#include "VelbroCore/FieldSchema.h"

#include "VelbroCore/EnumText.h"

#include <algorithm>

namespace velbro {

namespace {
// Positions must match FieldKey's declaration order; a reordered entry would store and read the
// wrong field.
constexpr std::array<std::string_view, 10> kFieldRaw = {
    "vendor_name", "document_number", "issue_date", "due_date", "subtotal",
    "tax_amount",  "total_amount",    "currency",   "iban",     "tax_id"};
constexpr std::array<std::string_view, 7> kKindRaw = {"text",     "identifier", "date", "amount",
                                                      "currency", "iban",       "taxID"};
}  // namespace

std::string_view rawValue(FieldKey key) { return kFieldRaw[static_cast<std::size_t>(key)]; }

std::optional<FieldKey> fieldKeyFromRaw(std::string_view text) {
  return enumFromText<FieldKey>(kFieldRaw, text);
}

std::string_view rawValue(FieldKind kind) { return kKindRaw[static_cast<std::size_t>(kind)]; }

std::optional<FieldKind> fieldKindFromRaw(std::string_view text) {
  return enumFromText<FieldKind>(kKindRaw, text);
}

FieldKind kindOf(FieldKey key) {
  switch (key) {
    case FieldKey::vendorName: return FieldKind::text;
    case FieldKey::documentNumber: return FieldKind::identifier;
    case FieldKey::issueDate:
    case FieldKey::dueDate: return FieldKind::date;
    case FieldKey::subtotal:
    case FieldKey::taxAmount:
    case FieldKey::totalAmount: return FieldKind::amount;
    case FieldKey::currency: return FieldKind::currency;
    case FieldKey::iban: return FieldKind::iban;
    case FieldKey::taxID: return FieldKind::taxID;
  }
  // Reached only for a value outside the enum, since every enumerator returns above.
  return FieldKind::text;
}

bool isCore(FieldKey key) {
  return std::find(kCoreFieldKeys.begin(), kCoreFieldKeys.end(), key) != kCoreFieldKeys.end();
}

// Critical is a separate set from core: issue date is core but not critical, while IBAN and tax ID
// are critical but not core.
bool isCritical(FieldKey key) {
  switch (key) {
    case FieldKey::documentNumber:
    case FieldKey::totalAmount:
    case FieldKey::currency:
    case FieldKey::iban:
    case FieldKey::taxID: return true;
    default: return false;
  }
}

}  // namespace velbro
