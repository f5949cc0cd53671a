// Started Tesseract engines kept for reuse, so that starting one (reading
// its models, about 0.3 s for three languages) is paid once and not per page.
// Internal to DocumentKit.
//
// lease() hands out an idle engine for the same data folder and language
// list, or starts a new one; at most one caller holds an engine at a time.
// Engines given back beyond idleLimit are closed, the least recently used
// first. Threads: any thread may lease and give back at once.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "DocumentKit/TesseractEngine.h"

namespace velbro {

class TesseractEnginePool {
 public:
  // Holds one engine; it returns to the pool only through giveBack(), so an
  // engine whose recognition threw is closed rather than reused.
  class Lease {
   public:
    Lease(TesseractEnginePool& pool, std::unique_ptr<TesseractEngine> engine);
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    TesseractEngine& engine() { return *engine_; }
    void giveBack();

   private:
    TesseractEnginePool& pool_;
    std::unique_ptr<TesseractEngine> engine_;
  };

  explicit TesseractEnginePool(std::size_t idleLimit);

  // The process-wide pool, created on first use and never destroyed. It
  // keeps two idle engines: the recognition limit.
  static TesseractEnginePool& shared();

  // Throws RecognitionError when a new engine cannot start.
  Lease lease(const std::string& dataPath, const std::string& languages);

  // Engines started so far.
  std::size_t started() const;

 private:
  void put(std::unique_ptr<TesseractEngine> engine);

  const std::size_t idleLimit_;

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::deque<std::unique_ptr<TesseractEngine>> idle_;  // least recently given back first
  std::size_t started_ = 0;
};

}  // namespace velbro
