/*
 * Resolves companion files and wraps dlopen and dlsym so that a failed load or lookup throws an
 * error naming the library, the remedy and the loader's reason. open and openModule both go
 * through load and differ only in the advice text and in whether a package name is stored. address
 * uses that stored package to tell an outdated package apart from a module of another build.
 */
#include "VelbroCore/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace velbro {

std::filesystem::path companionFile(const char* variable, const std::filesystem::path& name,
                                    const std::filesystem::path& built,
                                    bool (*usable)(const std::filesystem::path&)) {
  // A set but empty variable counts as unset. Example: with the variable unset and the executable
  // at /opt/v/bin/app, beside is /opt/v/bin/ followed by name.
  if (const char* chosen = std::getenv(variable); chosen && *chosen) return chosen;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, beside is name alone, a path relative to the current
  // directory.
  const std::filesystem::path beside = ec ? name : self.parent_path() / name;
  if (usable(beside)) return beside;
  if (!built.empty() && usable(built)) return built;
  // Falling back to beside gives the caller a path to report as missing, even when built is set
  // but not usable.
  return beside;
}

void* SharedLibrary::load(const std::string& name, const std::string& advice) {
  // Never closed: a library's own static state (its global parameters,
  // thread pools, TLS) would not survive being unloaded and loaded again.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw SharedLibraryError(name + " could not be loaded (" + advice + "): " + (reason ? reason : "unknown reason"));
  }
  return handle;
}

SharedLibrary SharedLibrary::open(const std::string& soname, const std::string& package) {
  return SharedLibrary(load(soname, "install the Debian package " + package), soname, package);
}

SharedLibrary SharedLibrary::openModule(const std::filesystem::path& file) {
  return SharedLibrary(load(file.string(), "reinstall Velbro"), file.string(), {});
}

void* SharedLibrary::address(const char* name) const {
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (!found) {
    const char* reason = ::dlerror();
    const std::string cause = package_.empty() ? "the module is from another build"
                                               : "the Debian package " + package_ + " may be too old";
    throw SharedLibraryError(soname_ + " lacks " + name + " (" + cause + "): " + (reason ? reason : "null symbol"));
  }
  return found;
}

void* SharedLibrary::optionalAddress(const char* name) const {
  ::dlerror();
  // dlsym gives null for an absent symbol; here that null is returned as it is, with no error
  // thrown.
  return ::dlsym(handle_, name);
}

}  // namespace velbro
