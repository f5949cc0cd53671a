// IncomingFiles: which files Velbro takes at all, which files of a watched
// folder are waiting, and when a file still being written is ready.
//
// Stateless; every operation may run on any thread. isCandidate() and
// list() read only the start of XML files; isStable() sleeps for its
// interval and so belongs off the engine's strand.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class IncomingFiles {
 public:
  IncomingFiles() = delete;

  // Not hidden (".") and not an office lock file ("~$"); extension pdf, eml
  // or xml in any letter case; an XML file only when its start looks like an
  // e-invoice. The XML file is opened without blocking and refused unless it
  // is a regular file, so a FIFO or device named "x.xml" cannot stall the
  // caller. A PDF or EML file need not exist.
  static bool isCandidate(const std::filesystem::path& file);

  // Whether a file of a watched folder waits to be taken: not hidden, a
  // regular file by lstat (never a symbolic link, so nothing outside the
  // folder is read through one; FIFOs, devices and folders are left before
  // any candidate rule opens them), and a candidate.
  static bool isWaiting(const std::filesystem::path& file);

  // The candidate files directly inside `folder`, sorted by path text. Only
  // regular files by lstat: a symbolic link in the folder is never listed,
  // so nothing outside the folder is read through one; FIFOs, devices and
  // subfolders are skipped before any candidate rule opens them. A missing
  // or unreadable folder gives an empty list.
  static std::vector<std::filesystem::path> list(const std::string& folder);

  // Whether the file has content and has stopped changing: its modification
  // time lies more than 3 seconds back, or its size and modification time
  // are the same before and after `interval`. Unreadable attributes or an
  // empty file: not stable. A stop request ends the wait early (the second
  // look is still taken).
  static bool isStable(const std::filesystem::path& file, std::chrono::milliseconds interval,
                       std::stop_token stop = {});

  // The path with "." and ".." resolved and no trailing slash: the key of a
  // watched folder, and the form under which files are queued.
  static std::string standardized(std::string_view path);

  // standardized() of the path made absolute against the process's working
  // folder: the form in which any path from outside (arguments, dialogs,
  // drops, another launch) enters the library, so that one file is one
  // document wherever it was named from. Kept relative only when the
  // working folder cannot be read.
  static std::string absolute(const std::filesystem::path& path);
};

}  // namespace velbro
