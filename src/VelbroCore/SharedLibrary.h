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

#include <stdexcept>
#include <string>
#include <utility>

namespace velbro {

// A library or one of its symbols could not be found; what() names the
// library, the Debian package that provides it and the loader's reason.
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
  void* address(const char* name) const;
  void* optionalAddress(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string package_;
};

}  // namespace velbro
