// Library entries built by hand for the application tests.
#pragma once

#include "Persistence/Records.h"

#include <string>
#include <utility>
#include <vector>

namespace velbro::test {

// Chainable setters each return *this, so a test can build an entry in one expression and assign
// it to either entry type through the conversions at the end.
struct EntryBuilder {
  // Whole, so that tests can give it evidence and store its result.
  FullLibraryEntry entry;

  EntryBuilder(std::string id, std::string path = "/docs/a.pdf", int addedSecond = 0) {
    entry.document.id = std::move(id);
    entry.document.path = path;
    entry.document.fileName = lastPathComponent(path);
    entry.document.source = "manual";
    // Every entry starts from the same fixed base time, so tests order entries only by the
    // addedSecond offset they pass.
    entry.document.addedAt = Timestamp(std::chrono::seconds(1'700'000'000 + addedSecond));
  }
  // A processed document whose every field is verified unless set otherwise.
  EntryBuilder& processed(std::optional<std::string> hash = std::nullopt) {
    // The fields are built afresh here, so a later call replaces any result and field changes made
    // before it.
    DocumentResult r{.documentID = entry.document.id, .ai = AIRunInfo("unavailable")};
    for (FieldKey k : kAllFieldKeys) {
      FieldResult f = FieldResult::missing(k);
      // Core fields and the vendor name start verified with the value "v". Every other field stays
      // missing with no value.
      if (isCore(k) || k == FieldKey::vendorName) {
        f.status = FieldStatus::verified;
        f.value = "v";
      }
      r.fields.push_back(f);
    }
    r.contentHash = std::move(hash);
    entry.result = r;
    return *this;
  }
  // Call processed() first: this goes through entry.result. It changes every field with key k.
  EntryBuilder& field(FieldKey k, FieldStatus status, std::optional<std::string> value) {
    for (auto& f : entry.result->fields) {
      if (f.field == k) {
        f.status = status;
        f.value = std::move(value);
      }
    }
    return *this;
  }
  EntryBuilder& corrected(FieldKey k, std::string value) {
    // A later correction for the same key replaces the earlier one.
    entry.corrections[k] = std::move(value);
    return *this;
  }
  EntryBuilder& source(std::string flowID) {
    entry.document.source = std::move(flowID);
    return *this;
  }
  EntryBuilder& failed() {
    // Like field(), this needs processed() first.
    entry.result->processingError = "broken";
    return *this;
  }
  // A LibraryEntry is the compact form of the whole entry.
  operator LibraryEntry() const { return compact(entry); }
  operator FullLibraryEntry() const { return entry; }
};

// The ids come out in the same order as the entries.
inline std::vector<std::string> ids(const std::vector<LibraryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id());
  return out;
}

}  // namespace velbro::test
