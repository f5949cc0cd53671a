#include "DocumentKit/PDFModule.h"

#include "VelbroCore/SharedLibrary.h"

#include <atomic>
#include <mutex>
#include <system_error>

#ifndef VELBRO_PDF_MODULE_BUILD_PATH
#define VELBRO_PDF_MODULE_BUILD_PATH ""
#endif

namespace velbro::pdfmodule {
namespace {

std::mutex gLoading;
std::atomic<const Functions*> gFunctions{nullptr};
std::string gReason;  // why the last attempt failed; guarded by gLoading

bool isFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

const Functions* functions() {
  if (const Functions* loaded = gFunctions.load(std::memory_order_acquire)) return loaded;
  std::lock_guard lock(gLoading);
  if (const Functions* loaded = gFunctions.load(std::memory_order_acquire)) return loaded;
  // A failure is not kept: one that came from a passing shortage (memory,
  // file handles) must not fail every later PDF of a long-lived process.
  try {
    const SharedLibrary module = SharedLibrary::openModule(
        companionFile("VELBRO_PDF_MODULE", "libvelbro-pdf.so", VELBRO_PDF_MODULE_BUILD_PATH, isFile));
    const Functions* loaded = module.function<EntryPoint>(kEntryPoint)();
    gFunctions.store(loaded, std::memory_order_release);
    return loaded;
  } catch (const SharedLibraryError& error) {
    gReason = error.what();
    return nullptr;
  }
}

std::string unavailableReason() {
  std::lock_guard lock(gLoading);
  return gReason;
}

}  // namespace velbro::pdfmodule
