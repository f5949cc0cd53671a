// Chooses the text a local language model is shown for one document. The
// model takes only a few thousand characters per request, so the document
// becomes at most maxChunks texts of about characterBudget characters each:
// the whole text when it fits, otherwise the most telling windows of
// windowLines lines, ranked by a multilingual keyword pattern, with the
// document's first and last windows always ranked first.
//
// Characters are user-perceived characters (extended grapheme clusters);
// CR LF counts as one. Pure value code: no state between calls, no errors,
// safe from any thread at once.
#pragma once

#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velbro {

struct SectionSelector {
  struct Selection {
    std::vector<std::u16string> chunks{};  // one request each, in sending order
    bool selected = false;                 // some window of the document was left out
    std::size_t inputCharacters = 0;       // of all chunk texts, separators included

    friend bool operator==(const Selection&, const Selection&) = default;
  };

  int characterBudget = 3000;
  int maxChunks = 3;
  // Values below 1 count as 1.
  int windowLines = 8;

  // The document as prompt lines: e-mail headers as "From: " and "Subject: "
  // lines, page markers, section texts split at line feeds with long runs of
  // blanks shortened. HTML bodies are skipped when a plain body has text.
  static std::vector<std::u16string> linearize(const std::vector<TextSection>& sections);

  Selection select(const std::vector<TextSection>& sections) const;

  // A window's score: the non-overlapping matches, left to right, of the
  // case-insensitive keyword pattern "total|toplam|amount|tutar|subtotal|
  // tax|kdv|vat|mwst|invoice|fatura|order|sipariş|receipt|bill|date|tarih|
  // due|vade|iban|vergi|currency|summe|rechnung" (no anchors, no word
  // boundaries: "subtotal" is one match, "totaldue" two).
  static std::size_t keywordScore(std::u16string_view text);
};

}  // namespace velbro
