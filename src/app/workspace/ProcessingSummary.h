// Documents that finish while the window shows are told in one message per
// burst ("12 documents processed, 3 need review"), once the queue has run
// dry: a screen reader hears the burst, not each file. A message shown when
// the burst ends is not cut short: the summary waits for it to go. GUI
// thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velbro {

class AppModel;

class ProcessingSummary : public QObject {
 public:
  // `shown` tells whether the window shows now; jobs ending while it does
  // not are not counted.
  ProcessingSummary(AppModel& model, std::function<bool()> shown, QObject* parent = nullptr);

 private:
  void settle();

  AppModel& model_;
  std::function<bool()> shown_;
  std::int64_t done_ = 0;
  std::int64_t review_ = 0;
  std::int64_t failed_ = 0;
  std::optional<std::string> told_;  // the last summary given
};

}  // namespace velbro
