// Facts about one whole document that the second witnesses ask for: where
// a value's line is, the text outside the customer's block, the dates with
// the words that name them, the IBANs and tax IDs it shows, the days its
// payment terms allow. Each is gathered on first asking and kept for the
// run. Used by one task for one document; it borrows the context's lines.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ExtractionEngine/PaperKinds.h"
#include "ExtractionEngine/Witnesses.h"
#include "VelbroCore/Amounts.h"

namespace velbro::Witnesses {

// Words that name a number as another paper's or party's: an order's, a
// delivery's, a contract's, the customer's or an account's.
inline constexpr std::u16string_view kOtherPaperWords =
    uR"(customer|kunde|müşteri|order|bestell|auftrag|sipariş|(?<![\p{L}])po(?![\p{L}])|purchase|contract|vertrag|sözleşme|account|konto|hesap|delivery|liefer|irsaliye)";
// The same words as a pattern, each at a word's start.
const Regex& otherPaperWords();

// Whether a number's words name it another paper's or party's than the
// title's paper.
bool namesAnotherNumber(std::u16string_view words, std::optional<PaperKind> title);

// A small number written in ASCII digits; none for anything else.
std::optional<int> smallNumber(std::string_view digits);

// Where a token stands in a text as a whole, not inside a longer run of
// letters and digits.
std::vector<std::size_t> tokenPlaces(std::u16string_view text, std::u16string_view token);

// Where a section's text comes from: "header" (a message's headers),
// "body" (its bodies: a plain and an HTML body render one text twice) or
// "document".
std::string_view sourceOf(std::string_view section);

class Facts {
 public:
  explicit Facts(const Context& context);

  const Context& context() const { return context_; }

  // The line (an index into the context's lines) holding a place of a section.
  std::optional<std::size_t> lineAt(const std::string& section, std::size_t location) const;
  std::optional<std::size_t> lineOf(const FieldResult& r) const;

  // Each line's text without what belongs to a customer.
  const std::vector<std::u16string>& outsideCustomers();

  // The paper the document's first title names.
  std::optional<PaperKind> firstTitle();
  // A section after the first headed as a paper that announces goods (a
  // delivery note, a packing slip stapled behind the invoice); an
  // invoice's own last page may well head its payment part "Remittance
  // details".
  bool headedAsAnotherPaper(const std::string& section);

  // Lines among the first few with text of a page, where a vendor is read.
  const std::vector<bool>& pageTops();

  // A date of the document's own text (not of a message's headers) and the
  // words that name it; `near` only those since the value before it on its
  // line ("Tarih:" in "Sipariş No: ORD-27527 Tarih: 10.05.2025"), which alone
  // may tell it apart as another date.
  struct DatePlace {
    std::string iso;
    std::u16string label;
    std::u16string near;
    const Line* line;
    std::size_t location;  // in the section's text
  };
  const std::vector<DatePlace>& datePlaces();

  // Whether the document's own text prints the token (compared upper-case)
  // anywhere under words that name it another paper's or party's number:
  // an order's, a delivery's, a contract's, the customer's or an account's.
  // On an order's confirmation an order's words name its own number.
  bool namedAsOther(std::u16string_view token, std::optional<PaperKind> title);

  // A line of an older message quoted in a reply ("> Invoice No: 4711").
  bool quoted(std::size_t row) const;

  const std::set<std::string>& validIBANs();

  // The tax IDs the text shows: every valid one, labelled or not, compact
  // or grouped, and whatever number follows a VAT or tax-number word, valid
  // or not ("VAT Reg No: 183 2903 60" is a party's number all the same).
  // Numbers of one party are kept in one form: a Swiss number without its
  // "MWST"/"TVA", a Canadian one without its program account. Those that
  // customer's words name ("Customer VAT No", "Kunden-UID", "Alıcı VKN"),
  // or that stand in the customer's block (outsideCustomers blanks them),
  // stand apart in customerTaxIDs: they compete with no vendor's number.
  const std::set<std::string>& taxIDs();
  const std::set<std::string>& customerTaxIDs();
  static std::string partyNumber(std::string compact);

  // Where the vendor prints its own numbers: a few lines below the vendor's
  // name with no customer's heading between (a page's text keeps no blank
  // lines between its blocks), where the name is verified or stands in the
  // letterhead (nothing above it but titles and its own words) or under a
  // seller's or supplier's heading; the last lines of a page or a message
  // body, or a line that names the seller.
  bool inVendorsPlace(const FieldResult& r, const FieldResult* vendor) const;

  // In the paper's own header grid: the line's value ends it, as the
  // paper's verified number ends its own line in the same run of "label:
  // value" lines (no blank line, no customer heading between), the tax ID
  // at or below the number's line or with the grid's rows above it too, and
  // outside the customer's block, in printed text. Whoever numbers the paper
  // prints there the numbers it issues it under.
  // On a scan, both values' own labels must head them by the page's
  // geometry (inScannedGrid).
  bool inPapersHeaderGrid(const FieldResult& r, const FieldResult* number);

  // A scanned value's own label (its evidence's) where the page's words
  // set it right before the value on its line or over it in its column
  // (LoadedDocument::gridHeads), with the place's heads; `onlyAbove`, over
  // it only.
  std::optional<LoadedDocument::GridHead> ownGridHead(const Evidence& e, bool onlyAbove = false) const;
  // The line is among the last lines with text of its section: a page's
  // foot, where a firm prints its registered name, its bank and numbers.
  bool pageFoot(std::size_t row);

  // The monetary amounts of a line (an index into the context's lines).
  const std::vector<AmountParser::Match>& amounts(std::size_t row);

  // A line that names a tax beside an amount, or a row of headers naming
  // one over a row of amounts.
  bool taxLineWithAmount();

  // A note that the vendor charges no tax ("Kleinunternehmer", "not
  // registered for VAT") anywhere in the document's own text.
  bool noTaxCharged() const;
  // A note that the vendor has no VAT number ("not registered for VAT").
  bool notTaxRegistered() const;
  // The one tax rate the lines that name a tax print ("VAT 20%", "zzgl.
  // 19 % USt."), the given line aside; none where they print none or
  // several. With `apart`, that line's own rate must be the same.
  std::optional<Decimal> onlyTaxRate(std::optional<std::size_t> apart);

  // Days after the issue date that printed payment terms allow ("Net 30",
  // "zahlbar innerhalb 14 Tagen", "Vade: 30 gün", "due on receipt": 0). On
  // a line of early-payment terms only the net days count: the discount's
  // are the day a smaller amount is due.
  const std::set<int>& termDays();

 private:
  // The words that name a value at `value` of a line: those before it back
  // to `from` (where the previous value ended) in the last column holding
  // letters, with the words right after it in its column up to `to`; or
  // the header of its column in the row above.
  std::u16string labelAt(std::size_t row, TextRange value, std::size_t from, std::size_t to) const;
  // The label over a value that opens its column in a header grid, whose
  // row of labels above starts its columns where the values' row does.
  std::u16string gridHeader(std::size_t row, TextRange value) const;
  // The words before `value` since the last token of three digits or more
  // on its line, with those after it when they hold no figure; labelAt's
  // words where no such token stands before it or no word after one.
  std::u16string nearLabelAt(std::size_t row, TextRange value, std::size_t from, std::size_t to) const;
  // A scan may set a label's value half a line off, onto the neighbouring
  // line of the column beside it ("Neyzen Tevfik Cad. No: 5   03.07.2025"
  // over "Geçerlilik Tarihi:" left alone): for a date closing its line past
  // a column's gap, the one label of a date standing alone at the end of
  // the line right above or below it, its colon and no value after it.
  std::u16string strayLabel(std::size_t row, TextRange value) const;
  // A scanned value and the paper's number each under or right after their
  // own labels by the words' boxes, the value's label in the number's
  // column of labels or in its row of heads right of it; a customer's label
  // heads no such value.
  bool inScannedGrid(const FieldResult& r, const FieldResult& number) const;

  const Context& context_;
  // First and end line of each section.
  std::map<std::string, std::pair<std::size_t, std::size_t>> rows_;
  std::optional<std::vector<std::u16string>> outside_;
  std::optional<std::optional<PaperKind>> firstTitle_;
  std::map<std::string, bool, std::less<>> anotherPapers_;
  std::optional<std::vector<bool>> pageTops_;
  std::optional<std::vector<bool>> pageFeet_;
  std::optional<std::vector<DatePlace>> dates_;
  std::optional<std::set<std::string>> ibans_;
  std::optional<std::set<std::string>> taxIDs_;
  std::set<std::string> customerTaxIDs_;
  std::optional<std::set<int>> terms_;
  std::vector<std::optional<std::vector<AmountParser::Match>>> amounts_;
};

}  // namespace velbro::Witnesses
