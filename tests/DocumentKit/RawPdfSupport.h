// Small PDFs written object by object inside a test, for inputs too large
// to commit (a name tree listing one file a hundred thousand times).
#pragma once

#include <map>
#include <string>

#include "support/PdfAssembly.h"

namespace velbro::testing {

// A PDF of the given objects (number → body) with a correct cross-reference
// table. Objects 1 (catalog, with `tree` as its embedded-files name tree
// when given), 2 (pages) and 3 (one empty page) are added.
inline std::string rawPdf(std::map<int, std::string> objects, int tree = 0) {
  objects[1] = "<< /Type /Catalog /Pages 2 0 R" +
               (tree > 0 ? " /Names << /EmbeddedFiles " + std::to_string(tree) + " 0 R >>" : std::string()) + " >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";
  return assemblePdf(objects);
}

// An uncompressed embedded-file stream and a filespec naming it.
inline std::string embeddedStream(const std::string& data) {
  return "<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
inline std::string fileSpec(const std::string& name, int stream) {
  return "<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(stream) + " 0 R >> >>";
}

}  // namespace velbro::testing
