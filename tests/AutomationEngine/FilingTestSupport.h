// A flow over a temporary folder with an in-memory library, and documents
// whose files lie in that folder, for the filing and delivery tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Persistence/StoreTestSupport.h"

namespace velbro::testing {

// A result with every field verified: vendor, number and date give the
// name "ACME/2025-03-01_ACME_<number>".
inline DocumentResult invoiceResult(const std::string& number, std::optional<std::string> hash = {}) {
  std::vector<std::tuple<FieldKey, std::string, FieldStatus>> fields = {
      {FieldKey::vendorName, "ACME", FieldStatus::verified},
      {FieldKey::documentNumber, number, FieldStatus::verified},
      {FieldKey::issueDate, "2025-03-01", FieldStatus::verified},
      {FieldKey::dueDate, "2025-03-31", FieldStatus::verified},
      {FieldKey::subtotal, "100.00", FieldStatus::verified},
      {FieldKey::taxAmount, "19.00", FieldStatus::verified},
      {FieldKey::totalAmount, "119.00", FieldStatus::verified},
      {FieldKey::currency, "EUR", FieldStatus::verified},
      {FieldKey::iban, "DE89370400440532013000", FieldStatus::verified},
      {FieldKey::taxID, "DE123456789", FieldStatus::verified},
  };
  return makeResult(std::move(fields), hash ? hash : std::optional<std::string>("hash-" + number));
}

class FlowFixture : public ::testing::Test {
 public:
  FlowFixture() : clock(at("2025-03-01 10:00:00.000")), store(VelbroStore::inMemory(clock.clock())) {
    flow = Flow("Inbox", (temp.path() / "inbox").string(), "rules");
    flow.fileNamePattern = "{vendor}/{date}_{vendor}_{number}";
    std::filesystem::create_directories(flow.folderPath);
    store->saveFlow(flow);
  }

  std::filesystem::path folder() const { return flow.folderPath; }

  std::filesystem::path writeFile(const std::string& name, const std::string& bytes = "%PDF-1.4 test") {
    auto path = folder() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A flow document with its file and saved result; the clock moves on so
  // that later documents are added later.
  std::string addDocument(const std::string& name, DocumentResult result) {
    auto path = writeFile(name, "bytes of " + name);
    std::string id = store->addDocument(path.string(), flow.id).id;
    result.documentID = id;
    result.fileName = path.filename().string();
    store->saveResult(result, id, "rules");
    clock.advance(std::chrono::milliseconds(1));
    return id;
  }

  std::string storedPath(const std::string& id) { return store->entry(id)->document.path; }

  TempFolder temp;
  ManualClock clock;
  std::unique_ptr<VelbroStore> store;
  Flow flow;
};

}  // namespace velbro::testing
