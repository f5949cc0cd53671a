// A system library opened at run time by its SONAME, for the parts of Velbro
// that only some documents need (text recognition, the local model server's
// HTTP client). Linking them would make every process, and every extraction
// worker, pay for loading them and their dependencies when it starts, though
// most documents never touch them.
//
// Ownership: the library stays loaded until the process ends; symbols looked
// up through it stay valid as long.
// Threads: open() and symbol() may be called from any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace velbro {

// A file Velbro builds beside its executables (the worker, the PDF module):
// $`variable` when that is set; else `name` next to the running executable
// when `usable` says it is there; else `built`, where this build tree made
// it, when usable; else the file next to the executable, to be reported
// missing.
std::filesystem::path companionFile(const char* variable, const std::filesystem::path& name,
                                    const std::filesystem::path& built,
                                    bool (*usable)(const std::filesystem::path&));

// A library or one of its symbols could not be found; what() names the
// library, the Debian package that provides it (or the module's file) and
// the loader's reason.
class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Opens `soname` (e.g. "libtesseract.so.5"), provided by the Debian
  // package `package`, with its symbols kept to itself. Throws
  // SharedLibraryError.
  static SharedLibrary open(const std::string& soname, const std::string& package);
  // Opens a module built with Velbro from its file. Throws SharedLibraryError.
  static SharedLibrary openModule(const std::filesystem::path& file);

  // The address of the function `name`, found in the library or else in the
  // libraries it depends on. Throws SharedLibraryError.
  template <typename Function>
  Function* function(const char* name) const {
    return reinterpret_cast<Function*>(address(name));
  }

  // Like function(), but gives nullptr when the symbol is not there.
  template <typename Function>
  Function* optionalFunction(const char* name) const {
    return reinterpret_cast<Function*>(optionalAddress(name));
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname, std::string package)
      : handle_(handle), soname_(std::move(soname)), package_(std::move(package)) {}
  static void* load(const std::string& name, const std::string& advice);
  void* address(const char* name) const;
  void* optionalAddress(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string package_;  // empty for a module of Velbro's own
};

}  // namespace velbro
