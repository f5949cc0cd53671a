/*
 * Exercises the AI contract's value types and the scripted extractor that stands in for a model.
 * The extractor plays queued outputs and errors, one per extract call. It records each call's
 * wanted fields and section count, and it can hold calls open so a test can count how many run at
 * once. Availability is checked before any step is taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "VelbroCore/AIContract.h"
#include "VelbroCore/ScriptedAIExtractor.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;

// Builds count one-character text-layer sections labelled page:1 upward; a recorded call shows
// only how many were passed.
std::vector<TextSection> sections(std::size_t count) {
  std::vector<TextSection> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({"page:" + std::to_string(i + 1), int(i + 1), u"x", TextOrigin::textLayer, {}});
  return out;
}

// A one-call, one-chunk output proposing raw for the total amount; the tests compare whole
// outputs, so equal raw texts must give equal outputs.
AIExtractionOutput outputWith(std::string raw) {
  AIExtractionOutput out;
  out.proposals[FieldKey::totalAmount] = {{std::move(raw), 0}};
  out.calls = 1;
  out.chunks = 1;
  return out;
}

TEST(AIAvailability, DescribesItselfAndComparesByCaseAndReason) {
  EXPECT_EQ(AIAvailability::available().description(), "available");
  EXPECT_TRUE(AIAvailability::available().isAvailable());
  AIAvailability none = AIAvailability::unavailable("no_ai_provider");
  EXPECT_EQ(none.description(), "unavailable(no_ai_provider)");
  EXPECT_FALSE(none.isAvailable());
  EXPECT_EQ(none.reason(), "no_ai_provider");
  EXPECT_EQ(none, AIAvailability::unavailable("no_ai_provider"));
  EXPECT_NE(none, AIAvailability::unavailable("model_not_ready"));
  // An empty reason still differs from available, so equality looks at the case and not only at
  // the reason.
  EXPECT_NE(AIAvailability::unavailable(""), AIAvailability::available());
  EXPECT_EQ((AIProposal{" 12,00 ", 1}), (AIProposal{" 12,00 ", 1}));
  EXPECT_NE((AIProposal{" 12,00 ", 1}), (AIProposal{"12,00", 1}));
}

TEST(ScriptedAIExtractor, PlaysTheScriptInOrderAndRecordsCalls) {
  ScriptedAIExtractor extractor;
  extractor.enqueueOutput(outputWith("  99,00  "));
  extractor.enqueueError("chunk_request_failed");
  extractor.enqueueError(std::make_exception_ptr(std::logic_error("cancelled")));
  const std::vector<FieldKey> wanted = {FieldKey::documentNumber, FieldKey::totalAmount};

  EXPECT_EQ(extractor.extract(wanted, sections(3)), outputWith("  99,00  "));  // raw kept untrimmed
  try {
    extractor.extract({FieldKey::currency}, sections(1));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "chunk_request_failed");
  }
  // An exception_ptr step is rethrown as its own type, here logic_error, while a text step becomes
  // runtime_error.
  EXPECT_THROW(extractor.extract(wanted, {}), std::logic_error);
  EXPECT_EQ(extractor.remainingSteps(), 0u);
  EXPECT_THROW(extractor.extract(wanted, {}), std::runtime_error);  // exhausted, never an empty output

  // Every call is recorded, including the one that found the script empty.
  std::vector<ScriptedAIExtractor::Call> expected = {{wanted, 3}, {{FieldKey::currency}, 1}, {wanted, 0}, {wanted, 0}};
  EXPECT_EQ(extractor.calls(), expected);
}

TEST(ScriptedAIExtractor, UnavailableExtractorFailsWithoutTakingAStep) {
  ScriptedAIExtractor extractor(AIAvailability::unavailable("model_not_ready"));
  extractor.enqueueOutput(outputWith("1"));
  EXPECT_EQ(extractor.availability(), AIAvailability::unavailable("model_not_ready"));
  try {
    extractor.extract({FieldKey::iban}, sections(1));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The message is the availability's description, and the queued output stays in the script.
    EXPECT_STREQ(e.what(), "unavailable(model_not_ready)");
  }
  EXPECT_EQ(extractor.remainingSteps(), 1u);
  extractor.setAvailability(AIAvailability::available());
  EXPECT_EQ(extractor.extract({FieldKey::iban}, sections(1)), outputWith("1"));
  // Both calls count, the refused one included.
  EXPECT_EQ(extractor.calls().size(), 2u);
}

TEST(ScriptedAIExtractor, HeldCallsShowHowManyRunAtOnce) {
  ScriptedAIExtractor extractor;
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) extractor.enqueueOutput(outputWith(std::to_string(i)));
  extractor.hold();
  std::atomic<int> returned = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      extractor.extract({FieldKey::totalAmount}, sections(2));
      ++returned;
    });
  }
  // All four callers are inside extract while it is held: none has returned, and the peak shows
  // all four overlapped.
  ASSERT_TRUE(extractor.waitForCalls(kThreads, 10s));
  EXPECT_EQ(returned.load(), 0);
  EXPECT_EQ(extractor.peakConcurrentCalls(), std::size_t(kThreads));
  extractor.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(returned.load(), kThreads);
  EXPECT_EQ(extractor.remainingSteps(), 0u);
  // Only four calls were ever made, so a fifth is never seen.
  EXPECT_FALSE(extractor.waitForCalls(kThreads + 1, 1ms));
}

}  // namespace
}  // namespace velbro
