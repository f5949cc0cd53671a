// An engine link that records what the model asks and answers at once:
// submit() records the files as library documents the way the engine does.
#pragma once

#include "Persistence/VelbroStore.h"
#include "app/model/EngineLink.h"

#include <functional>
#include <stdexcept>

namespace velbro::test {

inline std::future<void> ready(const std::string& error = {}) {
  std::promise<void> p;
  if (error.empty()) {
    p.set_value();
  } else {
    p.set_exception(std::make_exception_ptr(std::runtime_error(error)));
  }
  return p.get_future();
}

struct StubEngine : EngineLink {
  VelbroStore& store;
  Listener listener;
  std::string startError;
  std::vector<std::filesystem::path> submitted;
  std::vector<CSVFormat> formats;
  int flowReloads = 0;
  std::vector<std::string> filed, delivered;
  std::string fileError, deliveryError;
  std::int64_t movedByFlow = 0;

  explicit StubEngine(VelbroStore& s) : store(s) {}

  void addListener(Listener l) override { listener = std::move(l); }
  std::future<void> start() override { return ready(startError); }
  // What submit() answers with, taking none of the files; and what it calls
  // with each path it records.
  std::string submitError;
  std::function<void(const std::string&)> onSubmit = [](const std::string&) {};
  std::future<void> submit(std::vector<std::filesystem::path> files, std::string source) override {
    if (!submitError.empty()) return ready(submitError);
    for (const auto& f : files) {
      submitted.push_back(f);
      const std::string path = std::filesystem::absolute(f).lexically_normal().string();
      store.addDocument(path, source);
      onSubmit(path);
    }
    return ready();
  }
  // The paths reprocessAll() reports as no longer there.
  std::vector<std::string> gone;
  int reprocesses = 0;
  std::future<std::vector<std::string>> reprocessAll() override {
    ++reprocesses;
    std::promise<std::vector<std::string>> p;
    p.set_value(gone);
    return p.get_future();
  }
  std::future<void> reloadFlows() override {
    ++flowReloads;
    return ready();
  }
  std::future<std::optional<std::string>> fileDocument(std::string documentID) override {
    filed.push_back(documentID);
    std::promise<std::optional<std::string>> p;
    if (fileError.empty()) {
      p.set_value(std::nullopt);
    } else {
      p.set_exception(std::make_exception_ptr(std::runtime_error(fileError)));
    }
    return p.get_future();
  }
  std::future<std::int64_t> fileFlow(Flow) override {
    std::promise<std::int64_t> p;
    p.set_value(movedByFlow);
    return p.get_future();
  }
  std::future<void> exportFlow(Flow flow) override {
    delivered.push_back(flow.id);
    return ready(deliveryError);
  }
  void setDefaultMode(ExtractionMode) override {}
  void setCSVFormat(const CSVFormat& format) override { formats.push_back(format); }
};

}  // namespace velbro::test
