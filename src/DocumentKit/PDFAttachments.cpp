#include "DocumentKit/PDFAttachments.h"

#include "DocumentKit/pdf/EmbeddedFiles.h"
#include "VelbroCore/SharedLibrary.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <system_error>

#ifndef VELBRO_PDF_FILES_MODULE_BUILD_PATH
#define VELBRO_PDF_FILES_MODULE_BUILD_PATH ""
#endif

namespace velbro {
namespace {

std::mutex gLoading;
std::atomic<const pdfmodule::FilesFunctions*> gList{nullptr};

bool isFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// The files module, loaded with the first PDF that embeds files; as the PDF
// module, a failure is not kept.
const pdfmodule::FilesFunctions* filesModule(std::string& reason) {
  if (const pdfmodule::FilesFunctions* loaded = gList.load(std::memory_order_acquire)) return loaded;
  std::lock_guard lock(gLoading);
  if (const pdfmodule::FilesFunctions* loaded = gList.load(std::memory_order_acquire)) return loaded;
  try {
    const SharedLibrary module = SharedLibrary::openModule(companionFile(
        "VELBRO_PDF_FILES_MODULE", "libvelbro-pdf-files.so", VELBRO_PDF_FILES_MODULE_BUILD_PATH, isFile));
    const pdfmodule::FilesFunctions* loaded =
        module.function<pdfmodule::FilesEntryPoint>(pdfmodule::kFilesEntryPoint)();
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
  if (const pdfmodule::FilesFunctions* module = filesModule(reason)) return module->list(pdf);
  EmbeddedFileList none;
  none.unread = "embedded files could not be read: " + reason;
  return none;
}

std::vector<int> PDFAttachments::recognitionLayerPages(std::string_view pdf) {
  // A text layer over a picture needs a picture: an image is a stream, never
  // packed into an object stream, so its dictionary ("/Subtype /Image")
  // stands in the file as written (a procedure set's "/ImageB" is no image).
  // Without one, qpdf is not loaded.
  const auto drawsImage = [pdf] {
    constexpr std::string_view name = "/Image";
    for (std::size_t at = pdf.find(name); at != std::string_view::npos; at = pdf.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      if (after == pdf.size() || !std::isalnum(static_cast<unsigned char>(pdf[after]))) return true;
    }
    return false;
  };
  if (!drawsImage()) return {};
  std::string reason;
  if (const pdfmodule::FilesFunctions* module = filesModule(reason)) return module->recognitionLayerPages(pdf);
  return {};
}

}  // namespace velbro
