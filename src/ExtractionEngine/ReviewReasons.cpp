/*
 * Keeps reason lists sorted by code: a std::set drops repeats, and a sort by rawValue orders what
 * remains.
 */
#include "ExtractionEngine/ReviewReasons.h"

#include <algorithm>

namespace velbro::ReviewReasons {
namespace {

bool byCode(ReviewReason a, ReviewReason b) { return rawValue(a) < rawValue(b); }

}  // namespace

std::vector<ReviewReason> sorted(const std::set<ReviewReason>& reasons) {
  std::vector<ReviewReason> out(reasons.begin(), reasons.end());
  std::sort(out.begin(), out.end(), byCode);
  return out;
}

void merge(std::vector<ReviewReason>& reasons, ReviewReason reason) {
  // Rebuilding through a set makes merging a reason already present a no-op.
  std::set<ReviewReason> all(reasons.begin(), reasons.end());
  all.insert(reason);
  reasons = sorted(all);
}

}  // namespace velbro::ReviewReasons
