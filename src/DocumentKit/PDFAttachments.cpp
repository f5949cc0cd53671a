#include "DocumentKit/PDFAttachments.h"

#include "DocumentKit/pdf/EmbeddedFiles.h"
#include "VelbroCore/SharedLibrary.h"

#include <atomic>
#include <mutex>
#include <system_error>

#ifndef VELBRO_PDF_FILES_MODULE_BUILD_PATH
#define VELBRO_PDF_FILES_MODULE_BUILD_PATH ""
#endif

namespace velbro {
namespace {

std::mutex gLoading;
std::atomic<pdfmodule::ListFiles*> gList{nullptr};

bool isFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// The files module, loaded with the first PDF that embeds files; as the PDF
// module, a failure is not kept.
pdfmodule::ListFiles* listFiles(std::string& reason) {
  if (pdfmodule::ListFiles* loaded = gList.load(std::memory_order_acquire)) return loaded;
  std::lock_guard lock(gLoading);
  if (pdfmodule::ListFiles* loaded = gList.load(std::memory_order_acquire)) return loaded;
  try {
    const SharedLibrary module = SharedLibrary::openModule(companionFile(
        "VELBRO_PDF_FILES_MODULE", "libvelbro-pdf-files.so", VELBRO_PDF_FILES_MODULE_BUILD_PATH, isFile));
    pdfmodule::ListFiles* loaded = module.function<pdfmodule::FilesEntryPoint>(pdfmodule::kFilesEntryPoint)();
    gList.store(loaded, std::memory_order_release);
    return loaded;
  } catch (const SharedLibraryError& error) {
    reason = error.what();
    return nullptr;
  }
}

}  // namespace

EmbeddedFileList PDFAttachments::list(std::string_view pdf) {
  std::string reason;
  if (pdfmodule::ListFiles* list = listFiles(reason)) return list(pdf);
  EmbeddedFileList none;
  none.unread = "embedded files could not be read: " + reason;
  return none;
}

}  // namespace velbro
