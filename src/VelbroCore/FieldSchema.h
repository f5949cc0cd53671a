// The ten fields every document is read into.
//
// Do not change the text values: they are written to the library database,
// to exported files and into stored result JSON. The declaration order is
// the canonical field order of the whole system.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velbro {

enum class FieldKey {
  vendorName,
  documentNumber,
  issueDate,
  dueDate,
  subtotal,
  taxAmount,
  totalAmount,
  currency,
  iban,
  taxID,
};

inline constexpr std::array<FieldKey, 10> kAllFieldKeys = {
    FieldKey::vendorName, FieldKey::documentNumber, FieldKey::issueDate, FieldKey::dueDate,
    FieldKey::subtotal,   FieldKey::taxAmount,      FieldKey::totalAmount, FieldKey::currency,
    FieldKey::iban,       FieldKey::taxID,
};

// The fields whose absence makes a document need attention, in this order.
inline constexpr std::array<FieldKey, 4> kCoreFieldKeys = {
    FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount, FieldKey::currency};

enum class FieldKind { text, identifier, date, amount, currency, iban, taxID };

inline constexpr std::array<FieldKind, 7> kAllFieldKinds = {
    FieldKind::text, FieldKind::identifier, FieldKind::date, FieldKind::amount,
    FieldKind::currency, FieldKind::iban, FieldKind::taxID};

std::string_view rawValue(FieldKey key);
std::optional<FieldKey> fieldKeyFromRaw(std::string_view text);

std::string_view rawValue(FieldKind kind);
std::optional<FieldKind> fieldKindFromRaw(std::string_view text);

FieldKind kindOf(FieldKey key);
bool isCore(FieldKey key);
bool isCritical(FieldKey key);

// Ordering by declaration order (the enum's own order) is built in:
// FieldKey::vendorName < FieldKey::taxID.

}  // namespace velbro
