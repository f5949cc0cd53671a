/*
 * Lends started Tesseract engines out and takes them back. lease() looks for an idle engine with
 * the same data folder and languages and otherwise starts a new one, counting it in started_.
 * giveBack() appends the engine to idle_, and when idle_ grows past idleLimit_ the oldest engine
 * is removed and closed.
 */
#include "DocumentKit/TesseractEnginePool.h"

#include <utility>

namespace velbro {

TesseractEnginePool::Lease::Lease(TesseractEnginePool& pool, std::unique_ptr<TesseractEngine> engine)
    : pool_(pool), engine_(std::move(engine)) {}

TesseractEnginePool::Lease::~Lease() = default;

void TesseractEnginePool::Lease::giveBack() {
  // A second call does nothing, because the first moved engine_ out.
  if (engine_) pool_.put(std::move(engine_));
}

TesseractEnginePool::TesseractEnginePool(std::size_t idleLimit) : idleLimit_(idleLimit) {}

TesseractEnginePool& TesseractEnginePool::shared() {
  static TesseractEnginePool* const pool = new TesseractEnginePool(2);
  return *pool;
}

TesseractEnginePool::Lease TesseractEnginePool::lease(const std::string& dataPath, const std::string& languages) {
  {
    std::lock_guard lock(mutex_);
    // Searching from the back picks the matching engine given back most recently.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if ((*it)->dataPath() == dataPath && (*it)->languages() == languages) {
        auto engine = std::move(*it);
        // std::next(it).base() is the forward iterator to the same element that it points to.
        idle_.erase(std::next(it).base());
        return Lease(*this, std::move(engine));
      }
    }
  }
  // Started outside the lock: it takes a while and other leases need not wait.
  auto engine = std::make_unique<TesseractEngine>(dataPath, languages);
  {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  return Lease(*this, std::move(engine));
}

std::size_t TesseractEnginePool::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void TesseractEnginePool::put(std::unique_ptr<TesseractEngine> engine) {
  // Locals are destroyed in reverse order of declaration, so closing outlives the lock_guard
  // below.
  std::unique_ptr<TesseractEngine> closing;  // closed after the lock is dropped
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(engine));
  // With idleLimit_ 2, a third idle engine makes the size 3, and the front one, given back longest
  // ago, is closed.
  if (idle_.size() > idleLimit_) {
    closing = std::move(idle_.front());
    idle_.pop_front();
  }
}

}  // namespace velbro
