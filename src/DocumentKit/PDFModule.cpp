#include "DocumentKit/PDFModule.h"

#include "VelbroCore/SharedLibrary.h"

#include <system_error>

#ifndef VELBRO_PDF_MODULE_BUILD_PATH
#define VELBRO_PDF_MODULE_BUILD_PATH ""
#endif

namespace velbro::pdfmodule {
namespace {

struct Loaded {
  const Functions* functions = nullptr;
  std::string reason;
};

bool isFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

const Loaded& loaded() {
  static const Loaded once = [] {
    try {
      const SharedLibrary module = SharedLibrary::openModule(
          companionFile("VELBRO_PDF_MODULE", "libvelbro-pdf.so", VELBRO_PDF_MODULE_BUILD_PATH, isFile));
      return Loaded{module.function<EntryPoint>(kEntryPoint)(), {}};
    } catch (const SharedLibraryError& error) {
      return Loaded{nullptr, error.what()};
    }
  }();
  return once;
}

}  // namespace

const Functions* functions() { return loaded().functions; }

std::string unavailableReason() { return loaded().reason; }

}  // namespace velbro::pdfmodule
