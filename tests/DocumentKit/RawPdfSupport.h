// Small PDFs written object by object inside a test, for inputs too large
// to commit (a name tree listing one file a hundred thousand times).
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace velbro::testing {

// A PDF of the given objects (number → body) with a correct cross-reference
// table. Objects 1 (catalog, with `tree` as its embedded-files name tree
// when given), 2 (pages) and 3 (one empty page) are added.
inline std::string rawPdf(std::map<int, std::string> objects, int tree = 0) {
  objects[1] = "<< /Type /Catalog /Pages 2 0 R" +
               (tree > 0 ? " /Names << /EmbeddedFiles " + std::to_string(tree) + " 0 R >>" : std::string()) + " >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";
  std::string pdf = "%PDF-1.7\n";
  std::map<int, std::size_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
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

// An uncompressed embedded-file stream and a file specification naming it.
inline std::string embeddedStream(const std::string& data) {
  return "<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
inline std::string fileSpec(const std::string& name, int stream) {
  return "<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(stream) + " 0 R >> >>";
}

}  // namespace velbro::testing
