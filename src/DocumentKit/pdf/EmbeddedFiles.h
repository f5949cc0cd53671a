// The module's qpdf side: PDFAttachments::list.
#pragma once

#include "DocumentKit/PDFAttachments.h"

#include <string_view>

namespace velbro::pdfmodule {

EmbeddedFileList embeddedFiles(std::string_view pdf);

}  // namespace velbro::pdfmodule
