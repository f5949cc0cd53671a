// The ten fields of a document that carries a structured e-invoice, read
// from the e-invoice's values alone: each value normalised by its field,
// its evidence pointing at the value's entry in the e-invoice's structured
// section, and checks named after the e-invoice syntax. Templates, label
// rules and the language model never see such a document.
//
// Stateless: both operations are pure functions that never throw and may run
// on any thread at once. Results are plain values owned by the caller.
#pragma once

#include "DocumentKit/EInvoiceSource.h"
#include "ExtractionEngine/FieldDecider.h"

#include <optional>
#include <string>
#include <string_view>

namespace velbro::EInvoiceFields {

// One result per field, every field present; method eInvoice.
FieldResults results(const EInvoiceSource& source);

// The canonical value of a raw e-invoice text for the field, or no value
// when the text is not acceptable for it. Stricter than the printed-text
// normaliser: e-invoice amounts are plain decimals and currencies are codes.
std::optional<std::string> normalize(std::string_view raw, FieldKey field);

}  // namespace velbro::EInvoiceFields
