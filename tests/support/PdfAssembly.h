// Writes PDF objects (number → body) as a file with a correct
// cross-reference table, for PDFs built as PDF syntax inside a test.
// Numbers missing below the highest are listed as free.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velbro::testing {

inline std::string assemblePdf(const std::map<int, std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::map<int, std::size_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int number = 1; number < size; ++number) {
    char entry[32];
    auto it = offsets.find(number);
    std::snprintf(entry, sizeof entry, it != offsets.end() ? "%010zu 00000 n \n" : "%010zu 65535 f \n",
                  it != offsets.end() ? it->second : std::size_t{0});
    pdf += entry;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}

// Objects numbered from 1 in order.
inline std::string assemblePdf(const std::vector<std::string>& objects) {
  std::map<int, std::string> numbered;
  for (std::size_t i = 0; i < objects.size(); ++i) numbered[static_cast<int>(i) + 1] = objects[i];
  return assemblePdf(numbered);
}

// A PDF of A4 pages, each with one line of Helvetica text naming the page
// and an amount.
inline std::string textPagesPdf(int pages) {
  std::map<int, std::string> objects;
  std::string kids;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < pages; ++i) {
    const int page = 4 + 2 * i, content = page + 1;
    const std::string stream = "BT /F1 14 Tf 72 760 Td (Page " + std::to_string(i + 1) + " total 1,234.50) Tj ET";
    objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                    "/Contents " + std::to_string(content) + " 0 R >>";
    objects[content] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    kids += std::to_string(page) + " 0 R ";
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return assemblePdf(objects);
}

}  // namespace velbro::testing
