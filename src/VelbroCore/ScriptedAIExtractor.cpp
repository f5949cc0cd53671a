/*
 * Plays back a queue of scripted outputs and errors behind one mutex and one condition variable,
 * which is notified on every change a waiting test may watch. extract() first records the call,
 * then either throws for unavailability or counts itself active, waits while held and pops the
 * next step. Tests use waitForCalls to learn when calls have arrived and peakConcurrentCalls to
 * see how many overlapped. hold() must come before the calls it should stop, and release() wakes
 * them all.
 */
#include "VelbroCore/ScriptedAIExtractor.h"

#include <algorithm>
#include <stdexcept>

namespace velbro {

ScriptedAIExtractor::ScriptedAIExtractor(AIAvailability availability) : availability_(std::move(availability)) {}

void ScriptedAIExtractor::setAvailability(AIAvailability availability) {
  std::lock_guard lock(mutex_);
  availability_ = std::move(availability);
}

void ScriptedAIExtractor::enqueueOutput(AIExtractionOutput output) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(output));
}

void ScriptedAIExtractor::enqueueError(std::string message) {
  enqueueError(std::make_exception_ptr(std::runtime_error(std::move(message))));
}

void ScriptedAIExtractor::enqueueError(std::exception_ptr error) {
  // A null exception_ptr cannot be passed to rethrow_exception, so it is rejected before it enters
  // the script.
  if (!error) throw std::invalid_argument("scripted error step without an exception");
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(error));
}

AIAvailability ScriptedAIExtractor::availability() const {
  std::lock_guard lock(mutex_);
  return availability_;
}

AIExtractionOutput ScriptedAIExtractor::extract(const std::vector<FieldKey>& fields,
                                                const std::vector<TextSection>& sections) {
  std::unique_lock lock(mutex_);
  // The call is recorded before the availability check, so calls() also lists calls that threw for
  // unavailability.
  calls_.push_back({fields, sections.size()});
  if (!availability_.isAvailable()) {
    // Notified on this path as well, so a waitForCalls waiting on the count sees the new call.
    changed_.notify_all();
    throw std::runtime_error(availability_.description());
  }
  // active_ counts calls between here and the end of the wait, and peak_ keeps its highest value:
  // three calls held at once leave peak_ at 3.
  ++active_;
  peak_ = std::max(peak_, active_);
  changed_.notify_all();
  // wait unlocks mutex_ while blocked, so other calls can record themselves and a test can call
  // release().
  changed_.wait(lock, [this] { return !held_; });
  --active_;
  // Checked only after the hold, so a held call with no step left throws once it is released;
  // unique_lock unlocks on unwind.
  if (script_.empty()) throw std::runtime_error("scripted extractor has no step left");
  Step step = std::move(script_.front());
  script_.pop_front();
  // The step is already removed before it is rethrown, so each queued error is thrown once.
  if (auto* error = std::get_if<std::exception_ptr>(&step)) std::rethrow_exception(*error);
  return std::get<AIExtractionOutput>(std::move(step));
}

std::vector<ScriptedAIExtractor::Call> ScriptedAIExtractor::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t ScriptedAIExtractor::remainingSteps() const {
  std::lock_guard lock(mutex_);
  return script_.size();
}

void ScriptedAIExtractor::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedAIExtractor::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool ScriptedAIExtractor::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

std::size_t ScriptedAIExtractor::peakConcurrentCalls() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace velbro
