// An engine link for benchmarks that answers at once and records the
// listener, so a benchmark can post events as the engine does.
#pragma once

#include "app/model/EngineLink.h"

#include <filesystem>
#include <future>

namespace velbro::bench {

namespace fs = std::filesystem;

struct QuietEngine : EngineLink {
  Listener listener;
  void addListener(Listener l) override { listener = std::move(l); }
  static std::future<void> done() {
    std::promise<void> p;
    p.set_value();
    return p.get_future();
  }
  std::future<void> start() override { return done(); }
  std::future<void> submit(std::vector<fs::path>, std::string) override { return done(); }
  std::future<std::vector<std::string>> reprocessAll() override {
    std::promise<std::vector<std::string>> p;
    p.set_value({});
    return p.get_future();
  }
  std::future<void> reloadFlows() override { return done(); }
  std::future<std::optional<std::string>> fileDocument(std::string) override {
    std::promise<std::optional<std::string>> p;
    p.set_value(std::nullopt);
    return p.get_future();
  }
  std::future<std::int64_t> fileFlow(Flow) override {
    std::promise<std::int64_t> p;
    p.set_value(0);
    return p.get_future();
  }
  std::future<void> exportFlow(Flow) override { return done(); }
  void setDefaultMode(ExtractionMode) override {}
  void setCSVFormat(const CSVFormat&) override {}
};

}  // namespace velbro::bench
