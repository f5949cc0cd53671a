#include "DocumentKit/PDFAttachments.h"

#include "DocumentKit/PDFModule.h"

namespace velbro {

// Without the PDF module the document itself fails (PDFDocument::open says
// why); there is nothing more to read from it.
EmbeddedFileList PDFAttachments::list(std::string_view pdf) {
  const pdfmodule::Functions* module = pdfmodule::functions();
  return module ? module->embeddedFiles(pdf) : EmbeddedFileList{};
}

}  // namespace velbro
