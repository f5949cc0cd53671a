#include "app/model/ExportFile.h"

#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/XLSXWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velbro {
namespace {

void writeAtomically(const std::filesystem::path& target, const std::string& bytes) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw std::runtime_error(std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // The user's export is a document of theirs: readable like any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(std::strerror(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(std::strerror(error));
  }
}

}  // namespace

void writeExportFile(std::span<const ExportRecord> records, std::string_view format,
                     const std::filesystem::path& target, const CSVFormat& csv) {
  const auto table = ExportRecord::table(records, kAllFieldKeys);
  std::string bytes;
  if (format == "csv") {
    bytes = CSVWriter::data(table, csv, true);
  } else if (format == "xlsx") {
    bytes = XLSXWriter::data(table, "Records");
  } else if (format == "json") {
    bytes = JSONWriter::data(records);
  } else {
    throw std::runtime_error("Unknown export format: " + std::string(format));
  }
  writeAtomically(target, bytes);
}

}  // namespace velbro
