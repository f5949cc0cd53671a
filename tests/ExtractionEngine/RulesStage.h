// The rules stage of extraction without templates, a language model or the
// witnesses, as the pipeline runs it: lines, rule and vendor candidates, and
// the pipeline's own decision and stages after it. Shared by the fixture
// tests and the benchmark; also loads the page-text fixtures.
#pragma once

#include "DocumentKit/LoadedDocument.h"
#include "support/Fixtures.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "ExtractionEngine/RuleText.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace velbro::test {

// Wraps the sections in a shared, immutable document named "fixture", recording the format both on
// its text and on the document; the other constructor arguments are left empty, zero or null.
inline std::shared_ptr<const LoadedDocument> documentOf(std::vector<TextSection> sections,
                                                        DocumentFormat format = DocumentFormat::pdf) {
  DocumentText text;
  text.format = format;
  text.sections = std::move(sections);
  return std::make_shared<const LoadedDocument>("fixture", format, std::move(text), std::vector<std::string>{}, "",
                                                0, 0, 0, LoadedDocument::Pages{}, nullptr);
}

// A page-text fixture: one "page:1" section, or "### <id>" sections.
inline std::vector<TextSection> sectionsOf(const std::string& utf8) {
  std::vector<TextSection> sections;
  std::istringstream in(utf8);
  std::string row;
  std::vector<std::string> rows;
  // Joins the collected rows with "\n" and no trailing line feed into the newest section as
  // UTF-16, then clears them. For example, rows "a" and "b" give u"a\nb". Before any section
  // exists it keeps the rows, and the last call after the loop stores whatever remains.
  auto flush = [&] {
    if (sections.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
    sections.back().text = toUtf16(text);
    rows.clear();
  };
  while (std::getline(in, row)) {
    // A header such as "### page:3" gives the id "page:3", page 3 and a text-layer origin. Other
    // ids keep the default page and origin. std::stoi throws when no number follows "page:".
    if (row.starts_with("### ")) {
      flush();
      TextSection s;
      s.id = row.substr(4);
      if (s.id.starts_with("page:")) {
        s.page = std::stoi(s.id.substr(5));
        s.origin = TextOrigin::textLayer;
      }
      sections.push_back(std::move(s));
      continue;
    }
    // Rows before any header go into an implicit "page:1" section. Empty input yields no sections
    // at all.
    if (sections.empty()) sections.push_back(TextSection{"page:1", 1, u"", TextOrigin::textLayer, {}});
    rows.push_back(row);
  }
  flush();
  return sections;
}

inline std::vector<TextSection> fixtureSections(const std::string& name) {
  return sectionsOf(fixtures::read("texts/" + name));
}

// The date order the pipeline infers from the sections outside the headers,
// or else from the vendor's country.
inline DateOrder inferredOrder(const LoadedDocument& document) {
  std::u16string body;
  for (const TextSection& s : document.text().sections) {
    // Header sections are left out so that dates printed in them do not sway the inferred order.
    // The remaining sections are joined with line feeds.
    if (s.id.starts_with("header:")) continue;
    if (!body.empty()) body += u'\n';
    body += s.text;
  }
  const DateOrder order = DateParser::inferredOrder(body);
  // The fallback reads the lines of every section, header sections included.
  return order != DateOrder::unknown ? order : RuleText::vendorsDateOrder(lines(document.text().sections));
}

inline FieldResults runRulesStage(const std::shared_ptr<const LoadedDocument>& document, DateOrder order) {
  const auto& sections = document->text().sections;
  const std::vector<Line> all = lines(sections);
  // Every field key is requested, so the rule extractor is never limited to a subset.
  std::set<FieldKey> fields(kAllFieldKeys.begin(), kAllFieldKeys.end());
  RuleExtractor::Output out = RuleExtractor(order).extract(all, fields);
  // Vendor candidates are appended after any vendor-name candidates the rules found, so the rules'
  // own candidates come first in the list.
  for (Candidate& c : RuleExtractor::vendorCandidates(all, sections)) {
    out.candidates[FieldKey::vendorName].push_back(std::move(c));
  }
  const std::u16string fullText = document->text().fullText();
  const ExtractionPipeline::Reading reading{.candidates = out.candidates,
                                            .rules = out,
                                            .lines = all,
                                            .fullText = fullText,
                                            .fileName = document->fileName(),
                                            .dateOrder = order,
                                            .orderFromDocument = order != DateOrder::unknown,
                                            .templateCurrency = std::nullopt};
  FieldResults results = ExtractionPipeline::decide(FieldDecider(document), reading);
  ExtractionPipeline::finish(results, reading, false);
  return results;
}

inline FieldResults runRulesStage(const std::shared_ptr<const LoadedDocument>& document) {
  // The order is inferred first, so callers that already know it can use the two-argument overload
  // to force a different one.
  return runRulesStage(document, inferredOrder(*document));
}

}  // namespace velbro::test
