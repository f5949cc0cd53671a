#include "ExportEngine/AccountantPackage.h"

#include "ExportEngine/FileNamer.h"
#include "ExportEngine/Utf8.h"
#include "ExportEngine/XLSXWriter.h"
#include "ExportEngine/ZipWriter.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

namespace velbro::AccountantPackage {

namespace {

// "s" unless the count is one.
std::string counted(std::size_t n, std::string_view noun) {
  std::string text = std::to_string(n) + " " + std::string(noun);
  if (n != 1) text += "s";
  return text;
}

std::optional<int> asciiNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The period a trusted date names, read from "yyyy-mm..." without checking
// the rest; none when the text is not of that form.
std::optional<Period> periodOf(std::string_view date) {
  if (date.size() < 7) return std::nullopt;
  auto year = asciiNumber(date.substr(0, 4));
  auto month = asciiNumber(date.substr(5, 2));
  if (!year || !month) return std::nullopt;
  return Period{*year, *month};
}

// The document's file extension without its point (raw bytes; cleaned by
// the naming pattern and safeFileName).
std::string extensionOf(const std::filesystem::path& source) {
  std::string ext = source.extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

// Longest own names kept whole, in UTF-8 bytes: room for " 2" and the like
// under the 255 bytes common file systems allow.
constexpr std::size_t kMaxOwnNameBytes = 200;

// What no ZIP entry name or common file system takes: path separators,
// control characters (line and paragraph separators and the direction
// controls that can disguise a name included) and what Windows refuses.
bool refusedInName(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
    case 0x2028: case 0x2029:
      return true;
    default: break;
  }
  return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL);
}

// The text as valid UTF-8 with every refused character replaced by "-".
std::string entryText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = utf8::next(text, i);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (refusedInName(c)) {
      out += '-';
    } else {
      utf8::append(out, c);
    }
  }
  return out;
}

std::string packageName(const Document& document) {
  auto named = FileNamer::relativePath(kDocumentNamePattern, document.record, extensionOf(document.source));
  return named ? *named : safeFileName(document.source);
}

}  // namespace

Day Day::local(std::time_t moment) {
  std::tm parts{};
  localtime_r(&moment, &parts);
  return Day{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

std::string Period::key() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d", year, month);
  return text;
}

Period Period::previous() const { return month <= 1 ? Period{year - 1, 12} : Period{year, month - 1}; }

Period Period::containing(const Day& day) { return Period{day.year, day.month}; }

Period Period::likelyToClose(const Day& today) {
  Period current = containing(today);
  return today.day > 15 ? current : current.previous();
}

std::optional<std::string> Document::trusted(FieldKey key) const {
  const ExportRecord::Field* field = record.field(key);
  if (field == nullptr || !field->value) return std::nullopt;
  if (field->status != ExportRecord::Status::verified && field->status != ExportRecord::Status::corrected) {
    return std::nullopt;
  }
  return field->value;
}

bool Document::needsReview() const {
  // By the library's own rule: a field under review, or a core field missing.
  return std::any_of(record.fields.begin(), record.fields.end(), [](const auto& entry) {
    switch (entry.second.status) {
      case ExportRecord::Status::needsReview: return true;
      case ExportRecord::Status::missing: return requiresAttention(entry.first, FieldStatus::missing);
      default: return false;
    }
  });
}

std::vector<Document> documents(std::span<const LibraryEntry> entries) {
  std::vector<Document> out;
  for (const LibraryEntry& entry : entries) {
    if (!entry.result || entry.result->processingError || entry.laterCopy) continue;
    out.push_back(Document{ExportRecord::fromResult(*entry.result, entry.corrections), entry.path});
  }
  return out;
}

Period toOffer(std::span<const Document> documents, const Day& today) {
  const Period likely = Period::likelyToClose(today);
  std::optional<Period> latestEarlier;
  for (const Document& document : documents) {
    auto date = document.trustedIssueDate();
    if (!date) continue;
    auto period = periodOf(*date);
    if (!period) continue;
    if (*period == likely) return likely;
    if (*period < likely && (!latestEarlier || *latestEarlier < *period)) latestEarlier = period;
  }
  return latestEarlier.value_or(likely);
}

std::size_t Selection::needingReview() const {
  return static_cast<std::size_t>(
      std::count_if(included.begin(), included.end(), [](const Document& d) { return d.needsReview(); }));
}

Selection select(std::span<const Document> documents, const Period& period) {
  Selection selection;
  const std::string key = period.key();
  std::vector<std::pair<std::string, const Document*>> dated;
  for (const Document& document : documents) {
    auto date = document.trustedIssueDate();
    if (!date) {
      selection.undated.push_back(document);
    } else if (date->starts_with(key)) {
      dated.emplace_back(std::move(*date), &document);
    }
  }
  // UTF-8 byte order is Unicode scalar order.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->record.file < b.second->record.file;
  });
  selection.included.reserve(dated.size());
  for (const auto& entry : dated) selection.included.push_back(*entry.second);
  return selection;
}

Totals totals(std::span<const Document> documents) {
  Totals result;
  std::map<std::string, Total> byCurrency;
  for (const Document& document : documents) {
    auto currency = document.trusted(FieldKey::currency);
    auto totalText = document.trusted(FieldKey::totalAmount);
    auto amount = totalText ? Decimal::parse(*totalText) : std::nullopt;
    if (!currency || !amount) {
      ++result.unconfirmed;
      continue;
    }
    Total& entry = byCurrency.try_emplace(*currency, Total{*currency}).first->second;
    auto sum = Decimal::add(entry.total, *amount);
    if (!sum) {
      // A sum beyond what a Decimal holds counts like an amount that could
      // not be read, never as a wrapped or rounded total.
      ++result.unconfirmed;
      continue;
    }
    entry.total = *sum;
    ++entry.documents;
    auto taxText = document.trusted(FieldKey::taxAmount);
    auto tax = taxText ? Decimal::parse(*taxText) : std::nullopt;
    if (auto taxSum = tax ? Decimal::add(entry.tax, *tax) : std::nullopt) entry.tax = *taxSum;
  }
  for (auto& [currency, total] : byCurrency) {
    if (total.documents > 0) result.totals.push_back(std::move(total));
  }
  return result;
}

std::string summaryText(const Selection& selection, const Period& period, std::string_view taxName,
                        std::span<const std::string> missing) {
  std::string text = "Documents for " + period.key() + ": " + std::to_string(selection.included.size()) + "\n";
  Totals sums = totals(selection.included);
  for (const Total& total : sums.totals) {
    text += total.currency + ": total " + AmountParser::format(total.total) + ", " + std::string(taxName) + " " +
            AmountParser::format(total.tax) + " (" + counted(total.documents, "document") + ")\n";
  }
  if (sums.unconfirmed > 0) {
    text += "Not in the totals: " + counted(sums.unconfirmed, "document") +
            " without a confirmed amount or currency.\n";
  }
  if (std::size_t review = selection.needingReview(); review > 0) {
    text += "Still to be checked: " + counted(review, "document") + "; their status is in the table.\n";
  }
  if (!missing.empty()) {
    text += "Original not found: ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) text += ", ";
      text += missing[i];
    }
    text += "\n";
  }
  return text;
}

std::string unique(std::string_view name, std::set<std::string>& used) {
  std::string candidate(name);
  std::string lower = lowerCase(candidate);
  if (used.contains(lower)) {
    std::size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (unsigned n = 2;; ++n) {
      candidate = FileNamer::fittedName(base, ext, " " + std::to_string(n));
      lower = lowerCase(candidate);
      if (!used.contains(lower)) break;
    }
  }
  used.insert(std::move(lower));
  return candidate;
}

std::string safeFileName(const std::filesystem::path& source) {
  std::string own = entryText(source.filename().string());
  // Windows drops trailing points and spaces, which could make two names one.
  while (!own.empty() && (own.back() == '.' || own.back() == ' ')) own.pop_back();
  std::size_t dot = own.rfind('.');
  // A leading point starts a hidden name, not an extension.
  const bool hasExtension = dot != std::string::npos && dot > 0 && own.size() - dot < kMaxOwnNameBytes;
  std::string base = hasExtension ? own.substr(0, dot) : own;
  const std::string ext = hasExtension ? own.substr(dot + 1) : std::string();
  // Unpacked, a name beginning with a point would be hidden from the reader.
  base.erase(0, std::min(base.find_first_not_of('.'), base.size()));
  base = FileNamer::firstBytes(base, ext.empty() ? kMaxOwnNameBytes : kMaxOwnNameBytes - ext.size() - 1);
  if (base.empty()) base = "Document";
  return ext.empty() ? base : base + "." + ext;
}

Output build(const Selection& selection, const Period& period, TableFormat tableFormat, const CSVFormat& csv,
             std::string_view taxName, const FileAccess& files) {
  const std::string key = period.key();
  const std::string root = "Velbro " + key;

  std::set<std::string> used;
  std::vector<ExportRecord> tableRecords;
  tableRecords.reserve(selection.included.size());
  for (const Document& document : selection.included) {
    tableRecords.push_back(ExportRecord{unique(packageName(document), used), document.record.fields});
  }

  ExportTable table = ExportRecord::table(tableRecords, kAllFieldKeys);
  std::string tableName, tableBytes;
  if (tableFormat == TableFormat::xlsx) {
    tableName = root + "/Documents " + key + ".xlsx";
    tableBytes = XLSXWriter::data(table, key);
  } else {
    tableName = root + "/Documents " + key + ".csv";
    tableBytes = CSVWriter::data(table, csv, true);
  }

  // Room for everything up front, so the archive is never copied while it
  // grows: each entry has a 30-byte local header and a 46-byte directory
  // record, both followed by its name; the summary is a few lines plus the
  // names it may list.
  std::uint64_t expected = tableBytes.size() + 4096 + 22;
  for (std::size_t i = 0; i < tableRecords.size(); ++i) {
    std::uint64_t nameBytes = root.size() + 11 + tableRecords[i].file.size();
    expected += 76 + 2 * nameBytes + files.size(selection.included[i].source).value_or(0);
  }
  expected += 76 + 2 * tableName.size() + 76 + 2 * (root.size() + 12);
  ZipWriter zip;
  if (expected <= ZipWriter::kMaxSize) zip.reserve(static_cast<std::size_t>(expected));

  Output output;
  for (std::size_t i = 0; i < tableRecords.size(); ++i) {
    const std::string& name = tableRecords[i].file;
    // Refused before reading, so that a huge file is never held only to be refused.
    if (files.size(selection.included[i].source).value_or(0) > ZipWriter::kMaxSize) {
      throw ZipLimitError(ZipLimitError::Kind::entryTooLarge);
    }
    auto bytes = files.read(selection.included[i].source, ZipWriter::kMaxSize);
    if (!bytes) {
      output.missing.push_back(name);
      continue;
    }
    if (bytes->size() > ZipWriter::kMaxSize) throw ZipLimitError(ZipLimitError::Kind::entryTooLarge);
    zip.add(root + "/Documents/" + name, *bytes);
  }
  zip.add(tableName, tableBytes);
  tableBytes.clear();
  tableBytes.shrink_to_fit();

  output.summary = summaryText(selection, period, taxName, output.missing);
  zip.add(root + "/Summary.txt", output.summary);
  output.data = std::move(zip).finish();
  output.fileName = root + ".zip";
  return output;
}

}  // namespace velbro::AccountantPackage
