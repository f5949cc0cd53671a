// The files module's one function, PDFAttachments::list, and the entry
// point that hands it out (the only symbol it exports; its number changes
// with the function's type).
#pragma once

#include "DocumentKit/PDFAttachments.h"

#include <string_view>

namespace velbro::pdfmodule {

EmbeddedFileList embeddedFiles(std::string_view pdf);

inline constexpr const char* kFilesEntryPoint = "velbro_pdf_files_1";
using ListFiles = EmbeddedFileList(std::string_view pdf);
using FilesEntryPoint = ListFiles*();

}  // namespace velbro::pdfmodule
