// The files module's functions (qpdf's readings: PDFAttachments::list and
// the pages a scanner's text layer covers), and the entry
// point that hands it out (the only symbol it exports; its number changes
// with the function's type).
#pragma once

#include "DocumentKit/PDFAttachments.h"

#include <string_view>
#include <vector>

namespace velbro::pdfmodule {

EmbeddedFileList embeddedFiles(std::string_view pdf);

using ListFiles = EmbeddedFileList(std::string_view pdf);
using LayerPages = std::vector<int>(std::string_view pdf);
struct FilesFunctions {
  ListFiles* list;
  // RecognitionLayer.h
  LayerPages* recognitionLayerPages;
};
inline constexpr const char* kFilesEntryPoint = "velbro_pdf_files_2";
using FilesEntryPoint = const FilesFunctions*();

}  // namespace velbro::pdfmodule
