// LibraryLock: one Velbro process per library, whatever its user's
// folders. The holder keeps an advisory lock (flock) on a file beside the
// library for as long as it runs, and writes into that file where it
// listens, so that a later process with other folders can hand its files
// over to it instead of opening the library a second time. The system
// drops the lock when the holder ends, however it ends.
//
// The address is complete once it ends in a line feed; a line feed alone
// says the holder cannot be reached. A later process that finds the lock
// taken before the holder has written waits a little for it.
//
// Threads: any one thread.
#pragma once

#include <QString>

#include <filesystem>

namespace velbro {

class LibraryLock {
 public:
  // The lock file's name inside the library's folder.
  static constexpr const char* kFileName = "velbro.sqlite.lock";

  enum class Hold {
    held,     // this process holds the library
    taken,    // another process holds it (see holderAddress())
    refused,  // a link is there, or the file cannot be locked: no process
              // can hold the library safely
    none,     // no lock can be had here: a folder that cannot be written and
              // holds no lock file, where nothing can write the library either
  };

  explicit LibraryLock(std::filesystem::path folder);
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Taken: waits up to waitMs for the holder to say where it listens, and
  // holds the library itself when the holder ends meanwhile.
  Hold hold(int waitMs = 0);
  // Once held: where this process listens for hand-overs (empty when later
  // launches cannot reach it).
  void publish(const QString& address);
  // After taken: where the holder said it listens; empty when it said
  // nothing usable. Read from a file, so callers check whom they reach.
  const QString& holderAddress() const { return holderAddress_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  QString holderAddress_;
};

}  // namespace velbro
