// Tiny PDFs written as PDF syntax for the worker tests and benchmarks: a
// document of pages that share one resource dictionary (a standard font and
// any extra objects), each page with its own content stream. The hostile
// inputs are built from these in the tests, never committed.
#pragma once

#include "support/PdfAssembly.h"

#include <string>
#include <vector>

namespace velbro::testpdf {

struct Document {
  std::vector<std::string> pageContents;
  // Extra objects, numbered from 4 on in order; refer to them as "4 0 R" ...
  std::vector<std::string> extraObjects{};
  // Entries added to the shared /Resources dictionary, e.g. "/XObject << /X1 4 0 R >>".
  std::string extraResources{};
};

inline std::string stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::string write(const Document& doc) {
  // 1 catalog, 2 page tree, 3 font, 4.. extra objects, then per page the
  // page object and its content stream.
  std::vector<std::string> objects;
  const std::size_t firstPage = 4 + doc.extraObjects.size();
  std::string kids;
  for (std::size_t i = 0; i < doc.pageContents.size(); ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(doc.pageContents.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (const std::string& extra : doc.extraObjects) objects.push_back(extra);
  const std::string resources = "<< /Font << /F1 3 0 R >> " + doc.extraResources + " >>";
  for (std::size_t i = 0; i < doc.pageContents.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + resources +
                      " /Contents " + std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
    objects.push_back(stream("", doc.pageContents[i]));
  }
  return velbro::testing::assemblePdf(objects);
}

// A page of text lines at the left margin, 14 points apart.
inline std::string textPage(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 11 Tf 14 TL 50 800 Td\n";
  for (const std::string& line : lines) content += "(" + line + ") '\n";
  return content + "ET";
}

}  // namespace velbro::testpdf
