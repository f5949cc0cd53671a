#include "VelbroCore/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace velbro {

SharedLibrary SharedLibrary::open(const std::string& soname, const std::string& package) {
  // Never closed: a library's own static state (its global parameters,
  // thread pools, TLS) would not survive being unloaded and loaded again.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw SharedLibraryError(soname + " could not be loaded (install the Debian package " + package +
                             "): " + (reason ? reason : "unknown reason"));
  }
  return SharedLibrary(handle, soname, package);
}

void* SharedLibrary::address(const char* name) const {
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (!found) {
    const char* reason = ::dlerror();
    throw SharedLibraryError(soname_ + " lacks " + name + " (the Debian package " + package_ +
                             " may be too old): " + (reason ? reason : "null symbol"));
  }
  return found;
}

void* SharedLibrary::optionalAddress(const char* name) const {
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace velbro
