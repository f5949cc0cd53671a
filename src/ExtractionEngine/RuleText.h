// Small text helpers shared by the rule extractor and the vendor heuristics.
// White space here is horizontal only (space, tab and the like), never a
// line break. Pure functions; any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Decimal.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Regex.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::RuleText {

bool isHorizontalSpace(char32_t c);
std::u16string_view trimHorizontal(std::u16string_view text);
// Nothing but horizontal white space.
bool isBlank(std::u16string_view text);
// Holds a character with a Unicode numeric value (a digit of any script,
// a fraction, a superscript digit).
bool hasNumeric(std::u16string_view text);
// Number of letters (general category L).
std::size_t letterCount(std::u16string_view text);

// The columns of a row: the text split at every run of two spaces, each
// piece trimmed, empty pieces dropped. Views into the text.
std::vector<std::u16string_view> columns(std::u16string_view text);

// The identifier after a document-number label, anchored at the text's
// start: separators, an optional "no", "number" or "nr" word, then the token
// (group 1). Case-insensitive and, unlike label patterns, not widened for
// the Turkish i.
const Regex& identifierAfterLabel();
// A document-type word after white space in a vendor line (group 1), case-
// sensitive; its start is where the name ends.
// A paper's title in capitals after a name, perhaps with a word of its own
// before it ("PROFORMA INVOICE", "ÖDEME HATIRLATMASI").
inline constexpr std::u16string_view kDocumentTypeWords =
    uR"((?:(?:PRO[ -]?FORMA|TAX|VAT|SALES|COMMERCIAL|PAYMENT|SATIŞ|ÖDEME|E-ARŞİV)\s+)?)"
    uR"((?:INVOICE|TAX INVOICE|CREDIT NOTE|CREDIT MEMO|FATURASI|FATURA|İADE FATURASI|RECEIPT|RECHNUNG|)"
    uR"(PROFORMA-?RECHNUNG|GUTSCHRIFT|STATEMENT|ORDER CONFIRMATION|AUFTRAGSBESTÄTIGUNG|SİPARİŞ ONAYI|)"
    uR"(REMINDER|HATIRLATMASI|MAHNUNG|ZAHLUNGSERINNERUNG))";
const Regex& documentTypeCut();

// A logo beside a name that recognition read as a word of strokes and signs
// ("—= Liffey Data Consulting Limited", "© Imkerei Sonnenwabe"), or a speck
// read as a stroke, a star or a comma before it ("-Mesa Consulting Inc",
// "* Pennine Electrical Ltd"), with the blank after it: no name opens with
// such signs. Letters read there ("D Pennine …") may be the name's own,
// but not one with an opening quote mark after it ("J‘ Juniper Hill
// Photography"): a name's own letter takes an apostrophe ("O’ Neill").
const Regex& signsBeforeName();

// The small words that tie a date to the paper named before it ("Rechnung
// Nr. F 022459 vom 15. August 2023", "your order 4471 dated ..."), as one
// alternation for a pattern.
inline constexpr std::u16string_view kDatingWords = u"vom|from|dated|of|du|tarihli";

// A statement of an exchange rate ("Döviz kuru: 1 EUR = 33,4709 TL",
// "Kurs 0,9821", "Rate 0.8512 GBP/EUR", "amounts in EUR at 1.1588"): the
// amounts and the currency it names are a conversion into another
// currency, not the paper's own. A bare "rate", "Kurs" or "at" counts only
// before a rate's four decimals, which no tax rate prints.
const Regex& exchangeRate();

// A word of a firm's register, tax number or bank ("IBAN", "BIC", "VAT",
// "USt-IdNr.", "HRB", "Amtsgericht", "Vergi Dairesi", "Sparkasse"): the
// company block of a page's foot.
const Regex& companyFacts();

// The first tax rate in a text ("19 %", "13.5%", "%20", "7,5 %"), as a
// plain number of percent.
std::optional<Decimal> taxRate(std::u16string_view text);

// The rate a till's row by rate prints: its tax rate, or on a scan the
// rate after the row's class letter whose "%" recognition lost or read as
// another mark ("B * 10  76,23  7,62  83,85", "A19  1,67 EUR  0,32 EUR").
std::optional<Decimal> rowRate(const Line& line);

// A line that holds a tax rate alone ("19%", "%20"): a scan may set a
// row's rate on a line of its own between two rows of a table by rate.
bool rateAlone(std::u16string_view text);

// How far a customer's block reaches below a heading that names nobody:
// the name, a contact, street, town, country and the customer's tax
// number. A blank line ends it sooner.
inline constexpr std::size_t kCustomerBlockLines = 6;

// Where a column of the line opens with a customer heading ("Bill to",
// "SAYIN"; Vocabulary::customerLine): the UTF-16 offset of that column, the
// first such one. With namelessOnly, only a heading that names nobody
// ("Bill to:", "Bill To: Ship To:") counts: the lines below it hold the
// customer's name and address.
std::optional<std::size_t> customerHeading(std::u16string_view text, bool namelessOnly);
// Every such column of the line, left to right.
std::vector<std::size_t> customerHeadings(std::u16string_view text, bool namelessOnly);

// The vendor's return address printed small above an address window
// ("Limmat & Aare · Bahnhofstrasse 203 · 4861 Basel"): the lines below it
// are the customer's, though no heading says so. A page's first line is
// its letterhead, never this.
bool senderLine(std::u16string_view text);

// The part of a line below a customer heading at a column (the UTF-16
// offset customerHeading gave) that belongs to the customer: the first
// column when the heading opened the line, else everything from the first
// column that does not end before the heading's. Page text does not indent
// a line, so a line holding one column may stand in either: it is taken as
// the customer's.
std::u16string_view customerPart(std::u16string_view text, std::size_t column);

// The lines' texts joined with line feeds, each without what belongs to a
// customer: a customer heading and the rest of its line, and the customer's
// part of the lines right below a heading that names nobody (up to three,
// in the same section, ended by a blank line).
std::u16string outsideCustomerBlocks(std::span<const Line> lines);

// How the vendor's country writes a date with figures, from what the
// document prints of the vendor outside the customer's blocks: its VAT or
// ABN number, its postcode, its state and ZIP code or its EIN, or two words
// only a Turkish paper prints. Day first for the United Kingdom, Ireland,
// Australia, New Zealand, the European Union and Turkey, month first for the United States; unknown where the signs
// disagree or there are none (Canada writes both).
// The postal codes of the American states and of the Australian ones, as
// alternatives of a pattern ("AL|AK|..."): an address's state before its
// ZIP code or postcode names its country.
inline constexpr std::u16string_view kAmericanStates =
    u"AL|AK|AZ|AR|CA|CO|CT|DE|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|DC";
inline constexpr std::u16string_view kAustralianStates = u"NSW|VIC|QLD|TAS|ACT|SA|WA|NT";

DateOrder vendorsDateOrder(std::span<const Line> lines);

// The IBAN tokens of a line (IBANValidator::findAll), read as recognised
// text where the line was recognised.
std::vector<IBANValidator::Match> ibans(const Line& line);

// Recognition reads a section sign as a dollar ("$ 48b EStG", "$ 14 Abs. 2
// UStG"): on a recognised line, an amount of the line that is a "$" before
// a whole number a law's words follow is none.
bool sectionSignRead(const Line& line, const AmountParser::Match& amount);

// Recognition reads a Turkish till's lira sign after its amounts as "&",
// "%" or "#" ("41,02 &", "162,97%"), and before them as "t", "L", "#" or
// "%" ("t109,29"). On a recognised Turkish paper where such a mark stands
// by amounts on two lines or more, each becomes a blank, one character for
// one, so the amounts' labels read as printed. The mark names no currency:
// recognition never read the sign, and a paper that names another currency
// in words ("1 EUR = 35,20") must not gain the lira from it. A mark that may
// be a rate ("18,00 %", "%20") and a "$" or "£" are left as read; so is a
// digit glued to the figures ("24,866"), but where the line's amounts add
// up only without it or another line prints them without it.
std::vector<Line> liraSignsRead(std::vector<Line> lines);

// The letters and marks liraSignsRead takes for the lira's sign (never a
// figure: a sign read as one is no mark of it).
std::u16string_view liraSignMarks();

// Recognition parts a scanned amount's decimals from its figures: a speck
// read as a mark before the figures (".31.39 Fr.", "\".24,56"), the
// decimal comma read as a semicolon ("3;63") or doubled ("73,.66",
// "0..50"), or a space after it ("31. 47", "2. .66"). On a recognised line
// each such amount is read as printed, one character for one (the figures
// close up and blanks follow them), so that it is an amount at all; its
// characters still need their witnesses. Figures longer than three digits
// before a parted decimal are left: a number in groups ("229 1895. 63").
std::vector<Line> amountsRejoined(std::vector<Line> lines);

// A rules candidate for a range of the line's text (UTF-16 units of the
// line), placed in the line's section.
Candidate candidateAt(FieldKey field, const Line& line, TextRange rangeInLine, std::string raw,
                      std::string normalized, int priority);

}  // namespace velbro::RuleText
