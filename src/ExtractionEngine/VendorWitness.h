// The second witnesses of a vendor's name: the name standing alone again
// outside the customer's block and the tops of the pages, or spelt by an
// e-mail or web address the document gives. Used by Witnesses::apply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ExtractionEngine/WitnessFacts.h"

namespace velbro::Witnesses {

// A place where a vendor's name stands again: the name alone in a line
// outside the customer's block and the tops of the pages (the footer, the
// account holder, the legal line), or an e-mail or web address that spells
// it. A return address above the address window, a sentence naming a firm
// as acting for another and the sender's own header count for nothing.
struct NamePlace {
  std::size_t line;
  // Where the value's characters, or the address's name ("harbour-fasteners"
  // of "www.harbour-fasteners.co.uk"), stand in the line; npos where the
  // name stands only in another spelling (with its legal form).
  std::size_t at;
  std::u16string printed;
  bool address;
  // The place gives every word of the name (an address may spell only the
  // first ones).
  bool whole;
  // An address that gives every word and spells each of the name's umlauts
  // out ("kraemer" for "Krämer"), so it tells "ä" from "a" and from "â".
  bool umlautsSpelt = false;
};
std::vector<NamePlace> namePlaces(const FieldResult& r, Facts& doc);

// Where a name's legal form begins, and the words before it: "Bondi
// Convenience Store" of "Bondi Convenience Store Pty Limited". None where a
// form stands first, or other words follow it.
std::optional<std::u16string_view> beforeLegalForm(std::u16string_view name);

// The name's words before its legal form as compared, the whole name
// where it has none: what two prints of one firm must share.
std::string comparableCore(std::u16string_view name);

// The document's own web or mail address spells a word of the name with one
// or two other letters ("algonquin-office" under "Algonguin Office Supplies
// Inc."): recognition may have misread the name, alike wherever it printed
// it, and another address with it.
bool addressSpellsOtherwise(const FieldResult& r, Facts& doc);

// A firm's name on the paper goes on past the name's words before its
// legal form ("Blackthorn Print Studio LLP" for "Blackthorn Print", a gap
// that recognition read into the letterhead cut it there): the name is
// cut short, however often its first words are printed.
bool cutShort(const FieldResult& r, Facts& doc);

// Another print on the paper spells the name's letters with its words
// parted elsewhere ("Brightwater Software LLP" in the footer, "Brig
// htwater Software LLP" read in the letterhead), or with letters that
// recognition reads as one another ("WYVERN CATERING" over "Wyvem Catering
// LLP": "rn" read as "m"), or a scan's print with one letter otherwise
// ("Wista Catering" under "WISLA CATERING"): one of the two readings is
// wrong.
bool printedOtherwise(const FieldResult& r, Facts& doc);

// textOnly: the name was recognised in a scan, so only text that was not
// recognised may confirm it.
bool vendorElsewhere(const FieldResult& r, Facts& doc, bool textOnly);

// Two places that are one source for a vendor's name: a message's From
// header and its own bodies (the sender signs with the name it sends by).
bool oneSender(std::string_view section, std::string_view other);

// A sentence naming a firm as issuing or acting in another's name ("im
// Namen und für Rechnung des Verkäufers", "on behalf of the seller"): the
// name in it witnesses no vendor.
bool actsForAnother(std::u16string_view line);

// The name has no legal form of its own, and a page's foot, where a firm
// prints who it is, names a registered firm (a name with a legal form, not
// a bank's) that is not it: the name may be a brand, a group's or a
// cooperative's, that the issuing firm trades under. Its letterhead, its
// return address and its web and mail addresses then all speak for the
// brand, none for the issuer.
bool brandOfAnother(const FieldResult& r, Facts& doc);

// A till's receipt: titled so, or telling how it was paid (the cash handed
// over, the change, the card charged) beside an amount.
bool tillPaper(Facts& doc);

// A name a vendor is not known by: a department, a mailbox, a service or a
// kind of paper ("Billing", "Buchhaltung", "e-Fatura").
bool serviceName(std::u16string_view name);

}  // namespace velbro::Witnesses
