#include "AutomationEngine/FlowFiling.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "AutomationEngine/Exporter.h"
#include "AutomationEngine/FileOperations.h"
#include "ExportEngine/FileAccess.h"
#include "ExportEngine/FileNamer.h"
#include "Persistence/VelbroStore.h"

namespace velbro::FlowFiling {

namespace fs = std::filesystem;

namespace {

// The path without a trailing separator, so prefix tests compare folders.
std::string folderText(const fs::path& folder) {
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool lies(const std::string& path, const std::string& inside) {
  const std::string prefix = inside == "/" ? inside : inside + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// True when `own` is `target`'s name with a " N" (N from 2) before its
// extension: the name filing gives when the target was taken, so the file
// already holds its pattern name and taking it again would only renumber it.
bool isNumberedForm(const std::string& own, const fs::path& target) {
  const std::string extension = target.extension().string();
  if (!own.ends_with(extension)) return false;
  const std::string_view stem(own.data(), own.size() - extension.size());
  const std::size_t space = stem.rfind(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view number = stem.substr(space + 1);
  if (number.empty() || number.size() > 9 || number.front() == '0') return false;
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto n = static_cast<unsigned>(std::stoul(std::string(number)));
  // A long name's base gives way to the number, so compare with the name taken.
  return n >= 2 && FileNamer::numbered(target.filename(), n) == own;
}

template <typename Action>
void ignoring(Action action) {
  try {
    action();
  } catch (...) {
    // The error being thrown is the one to report.
  }
}

std::function<void(Step)>& stepHook() {
  static std::function<void(Step)> hook;
  return hook;
}

bool hasOpenField(const LibraryEntry& entry) {
  return std::any_of(entry.result->fields.begin(), entry.result->fields.end(), [&](const CompactField& field) {
    return field.requiresAttention() && !entry.corrections.count(field.field);
  });
}

}  // namespace

bool isEarlierCopy(const StoredDocument& other, const StoredDocument& document) {
  return other.addedAt < document.addedAt || (other.addedAt == document.addedAt && other.id < document.id);
}

std::optional<std::string> fileDocument(VelbroStore& store, const std::string& documentID) {
  auto entry = store.compactEntry(documentID);
  if (!entry) return std::nullopt;
  if (!entry->result || entry->result->processingError) return std::nullopt;
  const CompactResult& result = *entry->result;

  const std::vector<Flow> flows = store.flows();
  auto flow = std::find_if(flows.begin(), flows.end(), [&](const Flow& f) { return f.id == entry->document.source; });
  if (flow == flows.end()) return std::nullopt;
  if (!flow->fileNamePattern) return std::nullopt;
  if (hasOpenField(*entry)) return std::nullopt;
  if (result.contentHash) {
    auto other = store.duplicate(documentID, *result.contentHash);
    if (other && isEarlierCopy(*other, entry->document)) return std::nullopt;
  }

  const fs::path source = entry->document.url();
  const ExportRecord record = ExportRecord::fromResult(result, entry->corrections);
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  auto relative = FileNamer::relativePath(*flow->fileNamePattern, record, extension);
  if (!relative) return std::nullopt;

  const fs::path folder = fs::path(folderText(fs::path(flow->folderPath).lexically_normal()));
  const fs::path target = (folder / *relative).lexically_normal();
  if (!lies(target.string(), folder.string())) return std::nullopt;
  const fs::path current = source.lexically_normal();
  if (target == current) return std::nullopt;
  if (target.parent_path() == current.parent_path() && isNumberedForm(current.filename().string(), target)) {
    return std::nullopt;
  }

  // A folder on the way may be a symbolic link leading out of the flow's
  // folder: neither the file nor any folder made for it may follow it there.
  // The folder stays open from the check to the move, and the file moves by
  // it: a folder swapped for a link meanwhile cannot lead it elsewhere.
  const FileOperations::FolderInside into =
      FileOperations::openFoldersInside(folder, target.parent_path().lexically_relative(folder));
  if (into.outside) throw LeadsOutside(into.outside->string());

  // The move is recorded before the file moves, and the new path replaces
  // that record in one transaction after it: a kill at any point leaves
  // either the file at its stored path or a record that recoverMoves()
  // settles at the next start, before any folder is scanned, so the file is
  // never taken for a new one. Without the record a kill after the move
  // would leave the file where the store does not look (and the other order
  // would leave it in the inbox under a path the store no longer knows).
  const fs::path destination = FileNamer::unoccupied(target, FileAccess::local());
  store.beginMove({documentID, source.string(), destination.string()});
  if (stepHook()) stepHook()(Step::moveFile);
  fs::path placed;
  try {
    // Someone may take the name between the choice and the move: the file
    // then goes to the next free name.
    placed = FileOperations::moveInto(source, into, destination);
  } catch (...) {
    ignoring([&] { store.forgetMove(documentID); });
    throw;
  }
  if (stepHook()) stepHook()(Step::recordMove);
  try {
    store.finishMove(documentID, placed.string());
  } catch (...) {
    // The store still gives the source: put the file back there. When that
    // fails too, the record stays for the next start.
    ignoring([&] {
      FileOperations::moveWithoutReplacing(placed, source);
      store.forgetMove(documentID);
    });
    throw;
  }
  return placed.string();
}

void recoverMoves(VelbroStore& store) {
  const auto present = [](const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
  };
  for (const VelbroStore::FilingMove& move : store.unfinishedMoves()) {
    // A copy across file systems cut short by the kill is not the file.
    FileOperations::removeLeftovers(move.destination);
    // A move across file systems removes its source last, so a source that
    // is still there was not moved away, and the store still names it.
    if (!present(move.source) && present(move.destination) && !store.document(move.destination)) {
      store.finishMove(move.documentID, move.destination);
    } else {
      store.forgetMove(move.documentID);
    }
  }
}

void setStepHook(std::function<void(Step)> hook) { stepHook() = std::move(hook); }

int fileFlow(VelbroStore& store, const Flow& flow) {
  int moved = 0;
  for (const LibraryEntry& entry : store.compactEntriesFrom(flow.id)) {
    if (fileDocument(store, entry.id())) ++moved;
  }
  return moved;
}

std::optional<Flow> otherFlowDelivering(const std::vector<Flow>& flows, const Flow& flow) {
  if (!flow.exportPath) return std::nullopt;
  const auto canonical = [](const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
    return resolved.empty() ? std::filesystem::path(path).lexically_normal() : resolved;
  };
  const std::filesystem::path mine = canonical(*flow.exportPath);
  for (const Flow& other : flows) {
    if (other.id != flow.id && other.exportPath && canonical(*other.exportPath) == mine) return other;
  }
  return std::nullopt;
}

void exportFlow(VelbroStore& store, const Flow& flow, const CSVFormat& csv) {
  if (!flow.exportPath) return;
  if (auto other = otherFlowDelivering(store.flows(), flow)) throw DeliveryFileShared(other->name);
  // Only the last component counts: a folder on the way that is a link is
  // the user's own way to the file and is followed as usual.
  struct stat link {};
  if (::lstat(flow.exportPath->c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    throw DeliveryThroughLink(*flow.exportPath);
  }
  const std::string format = flow.exportFormat.value_or("csv");
  // The flow's records are made a batch at a time from one read, and a
  // workbook's rows go to the file as they come: a large flow's entries and
  // records are not held all at once, nor its workbook.
  constexpr std::size_t kBatch = 512;
  std::int64_t written = 0;
  const Exporter::Batches batches = [&](const auto& each) {
    store.compactEntriesFrom(flow.id, kBatch, [&](std::vector<LibraryEntry>& entries) {
      std::vector<ExportRecord> records;
      records.reserve(entries.size());
      for (LibraryEntry& entry : entries) {
        if (entry.result && !entry.result->processingError) {
          records.push_back(ExportRecord::fromResult(*entry.result, entry.corrections));
        }
        entry = LibraryEntry{};
      }
      written += static_cast<std::int64_t>(records.size());
      each(records);
    });
  };
  // A delivery killed before its rename left its temporary file behind.
  FileOperations::removeLeftovers(*flow.exportPath);
  Exporter::write(batches, format, *flow.exportPath, csv);
  store.logExport(*flow.exportPath, format, written);
  // What the file's making took goes back to the system rather than stay
  // with the allocator.
  malloc_trim(0);
}

}  // namespace velbro::FlowFiling
