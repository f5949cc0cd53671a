// A disk that fills up, under SQLite: once full(), every write SQLite makes
// that would grow a file (the library, its log) fails as a full disk fails
// it (SQLITE_FULL, "database or disk is full"), while writes inside a
// file's present size go through, as they do on a real full disk. Freed
// again, everything writes as before.
//
// It is a shim over SQLite's own file layer, made the default for the
// process, so the code under test is the real store on a real file. Call
// FullDisk::install() before the first database is opened: connections keep
// the layer they were opened with. Process-wide; any thread.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace velbro::testing {

class FullDisk {
 public:
  static void install() {
    static const bool installed = [] {
      sqlite3_initialize();
      real() = sqlite3_vfs_find(nullptr);
      static sqlite3_vfs vfs = *real();
      vfs.zName = "velbro-full-disk";
      vfs.szOsFile = static_cast<int>(sizeof(File)) + real()->szOsFile;
      vfs.xOpen = &open;
      vfs.pAppData = nullptr;
      return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }();
    (void)installed;
  }
  static void fill() { full().store(true); }
  static void free() { full().store(false); }
  static bool isFull() { return full().load(); }
  // Growing writes refused since install().
  static int refused() { return refusals().load(); }

  // Full for the lifetime of the object.
  struct Filled {
    Filled() { fill(); }
    ~Filled() { FullDisk::free(); }
    Filled(const Filled&) = delete;
    Filled& operator=(const Filled&) = delete;
  };

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };

  static sqlite3_vfs*& real() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
  }
  static std::atomic<bool>& full() {
    static std::atomic<bool> flag{false};
    return flag;
  }
  static std::atomic<int>& refusals() {
    static std::atomic<int> count{0};
    return count;
  }
  static sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<File*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(shim) + sizeof(File));
    std::memset(shim->real, 0, static_cast<std::size_t>(real()->szOsFile));
    const int rc = real()->xOpen(real(), name, shim->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set.
    shim->base.pMethods = shim->real->pMethods ? methods() : nullptr;
    return rc;
  }

  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    sqlite3_file* f = inner(file);
    if (full().load()) {
      sqlite3_int64 size = 0;
      if (f->pMethods->xFileSize(f, &size) != SQLITE_OK || offset + amount > size) {
        refusals().fetch_add(1);
        return SQLITE_FULL;
      }
    }
    return f->pMethods->xWrite(f, data, amount, offset);
  }

  static const sqlite3_io_methods* methods() {
    static const sqlite3_io_methods shim = [] {
      sqlite3_io_methods m{};
      m.iVersion = 3;
      m.xClose = [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); };
      m.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return inner(f)->pMethods->xRead(inner(f), d, n, o); };
      m.xWrite = &write;
      m.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return inner(f)->pMethods->xTruncate(inner(f), s); };
      m.xSync = [](sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); };
      m.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return inner(f)->pMethods->xFileSize(inner(f), s); };
      m.xLock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
      m.xUnlock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); };
      m.xCheckReservedLock = [](sqlite3_file* f, int* r) { return inner(f)->pMethods->xCheckReservedLock(inner(f), r); };
      m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); };
      m.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
      m.xDeviceCharacteristics = [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); };
      m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return inner(f)->pMethods->xShmMap(inner(f), page, size, extend, out);
      };
      m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) { return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags); };
      m.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
      m.xShmUnmap = [](sqlite3_file* f, int remove) { return inner(f)->pMethods->xShmUnmap(inner(f), remove); };
      m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return inner(f)->pMethods->xFetch(inner(f), o, n, p); };
      m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return inner(f)->pMethods->xUnfetch(inner(f), o, p); };
      return m;
    }();
    return &shim;
  }
};

}  // namespace velbro::testing
