// The names of the validation checks recorded in ValidationResult.passed
// and .failed. Do not change these texts: they are stored with every result
// and shown to the user.
#pragma once

#include <string_view>

namespace velbro::CheckName {

// Value checks of the field decision.
inline constexpr std::string_view identifierShape = "identifier_shape";
inline constexpr std::string_view dateValid = "date_valid";
inline constexpr std::string_view dateUnambiguous = "date_unambiguous";
inline constexpr std::string_view amountFormat = "amount_format";
inline constexpr std::string_view numberSeparatorUnambiguous = "number_separator_unambiguous";
inline constexpr std::string_view iso4217 = "iso4217";
inline constexpr std::string_view ibanMod97 = "iban_mod97";
inline constexpr std::string_view taxIDChecksumOrFormat = "tax_id_checksum_or_format";
inline constexpr std::string_view taxIDKnownFormat = "tax_id_known_format";
inline constexpr std::string_view ocrQuality = "ocr_quality";

// Cross-field checks.
inline constexpr std::string_view arithmetic = "arithmetic";
inline constexpr std::string_view taxBelowSubtotal = "tax_below_subtotal";
inline constexpr std::string_view dueAfterIssue = "due_after_issue";
inline constexpr std::string_view numberFormatMatchesCurrency = "number_format_matches_currency";
inline constexpr std::string_view ocrCurrencySymbolCorroborated = "ocr_currency_symbol_corroborated";
inline constexpr std::string_view totalVerified = "total_verified";
inline constexpr std::string_view recordAnchorVerified = "record_anchor_verified";

// Second witnesses: a value is verified only with one of them (or the
// arithmetic) beside the reading that found it; "second_witness" fails
// when it has none.
inline constexpr std::string_view secondWitness = "second_witness";
inline constexpr std::string_view confirmedElsewhere = "confirmed_elsewhere";
inline constexpr std::string_view uncontested = "uncontested";
inline constexpr std::string_view termsMatchDates = "terms_match_dates";
inline constexpr std::string_view taxMatchesRate = "tax_matches_rate";
inline constexpr std::string_view rowAddsUp = "row_adds_up";
// The money handed over at a till less the change given back is the total.
inline constexpr std::string_view paymentAddsUp = "payment_adds_up";
inline constexpr std::string_view titleMatchesLabel = "title_matches_label";
// A value recognised in a scan was read in another place of the scan too,
// each place sure of its characters when read again at another resolution:
// its characters stand as if printed in text. Not a second witness of its
// reading by itself.
inline constexpr std::string_view readTwice = "ocr_read_twice";
// A value recognised in a scan and printed once: two more readings of its
// line, at two other resolutions, give its characters again, each read
// with confidence and no other character weighed for it. Its characters
// stand as if printed in text; not a witness of its reading by itself.
inline constexpr std::string_view readSure = "ocr_read_sure";
// The document's title names a paper to book, not a reminder, statement,
// remittance advice, delivery note or quotation.
inline constexpr std::string_view paperToBook = "paper_to_book";

// Written by the pipeline, the language-model pass and the e-invoice fields.
inline constexpr std::string_view dateOrderFromDocument = "date_order_from_document";
inline constexpr std::string_view aiAgrees = "ai_agrees";
inline constexpr std::string_view aiDisagrees = "ai_disagrees";
inline constexpr std::string_view eInvoiceUBL = "e_invoice_ubl";
inline constexpr std::string_view eInvoiceCII = "e_invoice_cii";
inline constexpr std::string_view ibanChecksum = "iban_checksum";
inline constexpr std::string_view taxIDChecksum = "tax_id_checksum";
// An e-invoice states one total, not an amount to pay beside another.
inline constexpr std::string_view totalUnambiguous = "total_unambiguous";

}  // namespace velbro::CheckName
