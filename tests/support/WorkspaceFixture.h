// A started model over a library of its own, in the test's own user
// folders, with a stub engine and recording desktop fakes.
#pragma once

#include "app/model/AppModel.h"
#include "model/Entries.h"
#include "model/StubEngine.h"
#include "support/RecordingPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "support/QtWait.h"
#include "support/UserFolders.h"

#include <fstream>
#include <thread>
#include <memory>
#include <chrono>
#include <atomic>

namespace velbro::test {

// Holds the model's whole read of the library back until released, and
// releases it on leaving (a failed assertion too): the pool thread that
// waits may outlive the test's frame.
class HeldWholeRead {
 public:
  explicit HeldWholeRead(AppModelSeams& seams) {
    seams.beforeWholeRead = [released = released_] {
      while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  HeldWholeRead(const HeldWholeRead&) = delete;
  HeldWholeRead& operator=(const HeldWholeRead&) = delete;
  ~HeldWholeRead() { release(); }
  void release() { *released_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

using velbro::testing::waitFor;

class WorkspaceFixture : public ::testing::Test {
 protected:
  QTemporaryDir root;
  StubEngine* engine = nullptr;
  AppModelSeams seams;
  RecordingPlatform fakes;
  std::unique_ptr<AppModel> model;

  void SetUp() override {
    velbro::testing::useFoldersUnder(root);
    AppModel::pendingURLs().clear();
    seams.settingsFile = root.filePath("Velbro.conf");
    seams.localeName = [] { return std::string("en_US"); };
    seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
    seams.makeEngine = [this](VelbroStore& store, ExtractionMode, const CSVFormat&) {
      auto e = std::make_unique<StubEngine>(store);
      engine = e.get();
      return e;
    };
  }

  void TearDown() override { model.reset(); }

  AppModel& start() {
    model = std::make_unique<AppModel>(seams);
    bool done = false;
    QObject::connect(model.get(), &AppModel::started, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return *model;
  }

  std::filesystem::path file(const std::string& name, const std::string& content = "%PDF-1.4") {
    const std::filesystem::path p = root.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(p) << content;
    return p;
  }

  // A processed document; `open` leaves the total under review.
  std::string addProcessed(const std::string& name, bool open, const std::string& source = "manual",
                           std::optional<std::string> hash = std::nullopt) {
    VelbroStore& store = *model->store();
    const StoredDocument doc = store.addDocument(file(name).string(), source);
    EntryBuilder b(doc.id, doc.path);
    b.processed(std::move(hash));
    if (open) b.field(FieldKey::totalAmount, FieldStatus::needsReview, "1.00");
    store.saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  }

  std::string addFlow(const std::string& name, bool enabled) {
    Flow f;
    f.id = "flow-" + name;
    f.name = name;
    f.folderPath = root.filePath(QString::fromStdString(name)).toStdString();
    f.mode = "rules";
    f.enabled = enabled;
    model->store()->saveFlow(f);
    return f.id;
  }
};

}  // namespace velbro::test
