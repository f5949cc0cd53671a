// A message is one document: its newest invoice. Earlier messages quoted
// below it (lines opened by ">", or, in a reply, everything under the
// reply's header: "-----Original Message-----", "On ... wrote:", "Am ...
// schrieb ...:") carry earlier invoices of the same vendor, so once the
// newest part reads a number or a total, nothing is read from them. A
// message that only quotes its invoice keeps the quote's values. A
// forwarded message is the one below the forwarding header: the note and
// signature above it are the forwarder's own, her firm's account and tax
// number among them, never the vendor's.
// Pure functions over one run's lines; any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"

#include <span>
#include <string_view>
#include <vector>

namespace velbro::EarlierMessages {

// Per line: it belongs to an earlier message quoted in the body.
std::vector<bool> quoted(std::span<const Line> lines);

// Per line: it stands above the forwarded message in the body of a
// forwarded mail ("Fwd:", "WG:"), in the forwarder's note.
std::vector<bool> forwarderNote(std::span<const Line> lines);

// Per line: it is not the sender's own word, standing in an earlier
// message quoted in the body or in a forwarder's note.
std::vector<bool> notTheSenders(std::span<const Line> lines);

// Drops the candidates read from quoted lines or the forwarder's note when the rest of the message
// reads a document number or a total of its own, and then gives the lines
// with the quoted ones blank, for the judgements that weigh the whole
// document; nothing when it dropped nothing.
std::vector<Line> drop(std::span<const Line> lines, CandidateTable& candidates);

// A message that attaches two papers (a PDF each) is one document: the
// first. Once the first reads a total of its own, drops the candidates
// read from the later ones (another firm's invoice passed on with the
// sender's own, a delivery note, terms), so that no
// record takes one paper's number with the other's total; then gives the
// lines with the later papers' blank, for the currency, which is read from
// the lines as well as from the candidates (seed 6663380: the passed-on
// invoice's "GBP" verified on a paper that names none); nothing when it
// dropped nothing.
std::vector<Line> dropLaterAttachments(std::span<const Line> lines, CandidateTable& candidates);

// The attached paper a section belongs to: an attached PDF's pages share
// the section name before "#page:" ("attachment:a.pdf#page:2", or deeper
// in an attached message); empty outside attached papers.
std::string_view attachedPaper(std::string_view section);

}  // namespace velbro::EarlierMessages
