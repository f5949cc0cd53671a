// The two ways automation changes data on disk: moving a document's file to
// its filed name without ever replacing what is there, and rewriting a
// delivery or export file so that a reader sees the old file or the new one,
// never part of either.
//
// Errors are std::filesystem::filesystem_error with the system's error code.
// Stateless and safe from any thread; the fault seam is process-wide and
// meant for tests only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velbro::FileOperations {

// Moves `source` to `destination` and gives where it landed. When something
// takes the destination's name in the meantime, the next free name ("name
// 2.ext", ...) is taken instead. Across file systems the bytes are copied to
// a temporary name in the destination's folder, synced, read back and
// compared with the source, then moved into place, and the source is
// removed last; when any of that fails (a full disk), the copy is removed
// and the source stays. Both folders are synced.
std::filesystem::path moveWithoutReplacing(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

// Makes the folders of `relative` (a lexically normal path without "..")
// below `folder`, each one made and opened inside the folder before it, so
// nothing is made anywhere else, even when a folder on the way is swapped
// for a symbolic link meanwhile. Gives the first folder on the way (relative
// to `folder`) that leads outside `folder`, a link there or one already
// present, with nothing made from it on; none when all of them now lie
// inside. Throws the error of opening or making a folder.
std::optional<std::filesystem::path> makeFoldersInside(const std::filesystem::path& folder,
                                                       const std::filesystem::path& relative);

// The last folder of makeFoldersInside held open: what moveInto() puts
// there lands in this very folder, even when a folder on its path is swapped
// for a symbolic link after the check. Copies share the one descriptor.
struct FolderInside {
  // As makeFoldersInside gives it; then nothing is held.
  std::optional<std::filesystem::path> outside;
  std::filesystem::path path;               // the folder's path as asked
  std::shared_ptr<const int> descriptor{};  // open while any copy lives
};
FolderInside openFoldersInside(const std::filesystem::path& folder, const std::filesystem::path& relative);

// moveWithoutReplacing() to `destination` (a name in the held folder),
// the rename made by the folder's descriptor: gives where the file landed,
// under the folder's location as it is now when its path names another
// folder by then. Across file systems it moves by path.
std::filesystem::path moveInto(const std::filesystem::path& source, const FolderInside& folder,
                               const std::filesystem::path& destination);

// Replaces `target` with `bytes` through a temporary file in the target's own
// folder: written fully, synced, given the old file's permissions, renamed
// over the target, folder synced. On any error the temporary file is gone and
// the old file untouched.
void writeAtomically(const std::filesystem::path& target, std::string_view bytes);

// The temporary file of a writeAtomically() being filled: bytes added at
// its end, and bytes written before written again in place. Writes go out
// in pieces, so a large file is never held whole. Throws the write's error.
class Filling {
 public:
  Filling(int fd, std::filesystem::path target) : fd_(fd), target_(std::move(target)) {}
  void append(std::string_view bytes);
  void overwrite(std::uint64_t offset, std::string_view bytes);
  // Writes out what is held; done once `fill` has returned.
  void flush();

 private:
  int fd_;
  std::filesystem::path target_;  // named in errors
  std::string held_;
  std::uint64_t flushed_ = 0;  // bytes written to the file before held_
};

// The same with the bytes given to `fill` as they are made; an error
// `fill` throws leaves the old file as any other does.
void writeAtomically(const std::filesystem::path& target, const std::function<void(Filling&)>& fill);

// Writes a new file whole, as writeAtomically() does, but never in place
// of one: a name taken meanwhile throws (EEXIST), and what was there stays.
void writeNew(const std::filesystem::path& file, std::string_view bytes);

// Removes what writers of `target` killed before their rename left beside it
// (".<name>.velbro-<process id>-..."): temporary files of processes that
// have ended, and of this one that no writer here still fills. Errors are
// ignored; a leftover that stays is tried again next time.
void removeLeftovers(const std::filesystem::path& target);

// Why a file operation failed, as the user reads it: the system's
// description for file-system errors ("No space left on device"), any
// other error's own text.
std::string describe(const std::exception& error);

// Points where tests make a system call fail.
enum class Step {
  createTemporary,
  writeTemporary,
  syncTemporary,
  replaceTarget,
  moveIntoPlace,
  copyAcross,
  verifyCopy,
  removeSource
};

// Called before each step; a nonzero result is taken as that step's errno.
// An empty function (the default) injects nothing.
void setFaultHook(std::function<int(Step)> hook);

}  // namespace velbro::FileOperations
