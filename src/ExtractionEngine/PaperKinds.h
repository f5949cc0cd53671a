// What kind of paper a document is, as its title says: an invoice, a
// credit note, an order's confirmation, a receipt, or another paper that
// restates or announces amounts booked elsewhere (a reminder, a statement,
// a remittance advice, a delivery note, a quotation). Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ExtractionEngine/Lines.h"

namespace velbro::Witnesses {

enum class PaperKind { invoice, credit, order, receipt, other };

// The kind a title or a number's label names; none for words that name no
// kind ("Document No", "Belge No").
std::optional<PaperKind> paperKindOf(std::u16string_view text);

// Where a seller's label starts on a line that opens with the paper's
// title, the two set a space apart ("TAX INVOICE From: Murray Logistics Pty
// Limited"); none where no title stands before it.
std::optional<std::size_t> sellerAfterTitle(std::u16string_view text);

// The text names a paper that restates others (a reminder, a statement, a
// remittance advice) anywhere in it, not only as a title.
bool restatesPapers(std::u16string_view text);

// The kind the document's title names: a short line near the top of a part
// that names a kind ("TAX INVOICE", "Gutschrift", "Rechnung Nr. 2025-17");
// none when its titles disagree, or, with firstOnly, the first one's. A
// Turkish e-invoice's type field naming a return ("Fatura Tipi: IADE")
// makes it a credit note whatever its title.
std::optional<PaperKind> titleKind(std::span<const Line> lines, bool firstOnly = false);

}  // namespace velbro::Witnesses
