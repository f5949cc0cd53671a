// The one door through which the extraction engine asks a language model for
// field values. The engine depends on no model or server: an extractor (the
// local model client, or a scripted one in tests) implements AIFieldExtractor.
//
// Calling contract the pipeline keeps and implementations may rely on:
// - extract() is called only after availability() read available, at most
//   once per document, and never twice at once by the same pipeline. Several
//   pipelines, each with its own extractor, may run at the same time.
// - A thrown exception means no output at all; its what() is recorded as the
//   run's error. Problems that still leave usable proposals go into
//   AIExtractionOutput::errors instead. An extractor that cannot run when
//   extract() is called throws; it never returns an empty output instead.
//
// The value types are plain values, safe to copy between threads.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"

namespace velbro {

// Whether an extractor can run now. The description is stored in run data.
class AIAvailability {
 public:
  static AIAvailability available() { return AIAvailability(std::nullopt); }
  // `reason` is a short snake_case identifier, e.g. "no_ai_provider", the
  // one stored; `explanation` says it in words for people ("the server
  // could not be reached"), or is empty.
  static AIAvailability unavailable(std::string reason, std::string explanation = {}) {
    AIAvailability a(std::move(reason));
    a.explanation_ = std::move(explanation);
    return a;
  }

  bool isAvailable() const { return !reason_; }
  // The reason of an unavailable state; empty when available.
  std::string reason() const { return reason_.value_or(std::string()); }
  // "available" or "unavailable(<reason>)".
  std::string description() const;
  // The reason in words; empty when there is none.
  const std::string& explanation() const { return explanation_; }

  friend bool operator==(const AIAvailability&, const AIAvailability&) = default;

 private:
  explicit AIAvailability(std::optional<std::string> reason) : reason_(std::move(reason)) {}

  std::optional<std::string> reason_;  // absent exactly when available
  std::string explanation_;
};

// One value the model proposed.
struct AIProposal {
  std::string raw{};           // exactly as returned, untrimmed; blank ones are skipped later
  std::size_t chunkIndex = 0;  // which piece of the document's text answered it

  friend bool operator==(const AIProposal&, const AIProposal&) = default;
};

struct AIExtractionOutput {
  // Per field, in the order the model gave them (earlier chunks first). A
  // field without proposals may be absent or map to an empty list.
  std::map<FieldKey, std::vector<AIProposal>> proposals{};
  std::size_t calls = 0;  // requests behind the returned proposals, abandoned attempts excluded
  std::size_t chunks = 0;
  std::size_t inputCharacters = 0;
  bool selectedSections = false;      // only selected parts of the text were sent
  std::size_t contextRetries = 0;     // restarts with less text after an exceeded context window
  std::vector<std::string> errors{};  // snake_case codes of problems met, in order

  friend bool operator==(const AIExtractionOutput&, const AIExtractionOutput&) = default;
};

// Implementations must allow availability() and extract() to be called from
// any thread and concurrently.
class AIFieldExtractor {
 public:
  virtual ~AIFieldExtractor() = default;

  // Read afresh on every use; an implementation may compute it each time.
  virtual AIAvailability availability() const = 0;

  // Blocks until the model has answered. `fields` are the wanted fields in
  // FieldKey order without repeats; `sections` are all of the document's
  // sections in document order. Throws on failure (also when cancelled or
  // unable to run).
  virtual AIExtractionOutput extract(const std::vector<FieldKey>& fields, const std::vector<TextSection>& sections) = 0;
};

}  // namespace velbro
