// A started model with a stub engine, and a Quick Extract view whose runs go
// to a scripted runner instead of the extraction workers.
#pragma once

#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickRunner.h"

#include "support/WorkspaceFixture.h"

#include <future>
#include <mutex>

namespace velbro::test {

// Answers every run with `next` (document id and file name filled in),
// after `gate` is released when one is set.
struct ScriptedRunner : QuickRunner {
  std::mutex mutex;
  int files = 0, texts = 0, warmUps = 0;  // guarded by mutex
  std::u16string lastText;                // guarded by mutex
  DocumentResult next{.ai = AIRunInfo("unavailable")};
  std::shared_future<void> gate;

  int fileRuns() {
    std::lock_guard lock(mutex);
    return files;
  }
  int textRuns() {
    std::lock_guard lock(mutex);
    return texts;
  }

 protected:
  DocumentResult extractFile(const QuickRunSettings&, const std::filesystem::path&, const std::string& id) override {
    {
      std::lock_guard lock(mutex);
      ++files;
    }
    if (gate.valid()) gate.wait();
    DocumentResult r = next;
    r.documentID = id;
    r.fileName = id;
    return r;
  }
  DocumentResult extractText(const QuickRunSettings&, const std::u16string& text) override {
    {
      std::lock_guard lock(mutex);
      ++texts;
      lastText = text;
    }
    if (gate.valid()) gate.wait();
    DocumentResult r = next;
    r.documentID = "pasted";
    r.fileName = "Pasted text";
    return r;
  }
  void warmUp(const QuickRunSettings&) override {
    std::lock_guard lock(mutex);
    ++warmUps;
  }
};

// A result with every field missing but those set.
inline DocumentResult resultOf(std::vector<FieldResult> set) {
  DocumentResult r{.ai = AIRunInfo("unavailable")};
  for (FieldKey k : kAllFieldKeys) r.fields.push_back(FieldResult::missing(k));
  for (FieldResult& f : set) {
    for (auto& g : r.fields) {
      if (g.field == f.field) g = f;
    }
  }
  return r;
}

inline FieldResult field(FieldKey key, FieldStatus status, std::string value) {
  FieldResult f = FieldResult::missing(key);
  f.status = status;
  f.value = std::move(value);
  f.method = ExtractionMethod::rules;
  return f;
}

class QuickFixture : public WorkspaceFixture {
 protected:
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  int toggles = 0;
  std::function<std::filesystem::path()> captureFolder;
  std::unique_ptr<QuickExtractView> view;

  QuickExtractView& makeView() {
    start();
    QuickExtractView::Hooks hooks;
    hooks.toggle = [this] { ++toggles; };
    hooks.downloadsFolder = [this] { return std::filesystem::path(root.filePath("Downloads").toStdString()); };
    hooks.captureFolder = captureFolder ? captureFolder : [this] {
      return std::filesystem::path(root.filePath("library/Captures").toStdString());
    };
    view = std::make_unique<QuickExtractView>(*model, fakes.platform(), runner, std::move(hooks));
    view->show();
    return *view;
  }

  void TearDown() override {
    view.reset();
    WorkspaceFixture::TearDown();
  }

  bool shown() {
    return waitFor([&] { return view->state().result && !view->state().working; });
  }
};

}  // namespace velbro::test
