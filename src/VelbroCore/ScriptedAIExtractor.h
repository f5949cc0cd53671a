// A language-model extractor that plays back a script, for tests of the
// pipeline and of everything that builds one.
//
// Each extract() call records what it was asked (fields and section count)
// and then takes the next step of the script: an output to return or an error
// to throw. With the availability set to unavailable, extract() throws the
// availability description without taking a step, as the contract demands of
// an extractor that cannot run; an exhausted script also throws. hold() makes
// calls wait (after they are recorded) until release(), so a test can see how
// many calls run at once.
//
// Every member is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "VelbroCore/AIContract.h"

namespace velbro {

class ScriptedAIExtractor : public AIFieldExtractor {
 public:
  struct Call {
    std::vector<FieldKey> fields{};
    std::size_t sectionCount = 0;

    friend bool operator==(const Call&, const Call&) = default;
  };

  explicit ScriptedAIExtractor(AIAvailability availability = AIAvailability::available());

  void setAvailability(AIAvailability availability);
  void enqueueOutput(AIExtractionOutput output);
  // The step throws std::runtime_error with this message.
  void enqueueError(std::string message);
  void enqueueError(std::exception_ptr error);

  AIAvailability availability() const override;
  AIExtractionOutput extract(const std::vector<FieldKey>& fields, const std::vector<TextSection>& sections) override;

  // Every call received so far, in the order they arrived.
  std::vector<Call> calls() const;
  // Steps not yet taken.
  std::size_t remainingSteps() const;

  void hold();
  void release();
  // True once at least `count` calls have arrived, false after the timeout.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const;
  // The most calls that were inside extract() at the same time.
  std::size_t peakConcurrentCalls() const;

 private:
  using Step = std::variant<AIExtractionOutput, std::exception_ptr>;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // State below is protected by mutex_.
  AIAvailability availability_;
  std::deque<Step> script_;
  std::vector<Call> calls_;
  bool held_ = false;
  std::size_t active_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace velbro
