// Review reasons of a result are kept as a list sorted by their codes
// ("ambiguous_date" < "conflicting_candidates" < ...), without repeats.
// Pure functions; any thread.
#pragma once

#include "VelbroCore/Results.h"

#include <set>
#include <vector>

namespace velbro::ReviewReasons {

// The reasons sorted by code, without repeats.
std::vector<ReviewReason> sorted(const std::set<ReviewReason>& reasons);
// Adds a reason to a sorted list, keeping it sorted and repeat-free.
void merge(std::vector<ReviewReason>& reasons, ReviewReason reason);

}  // namespace velbro::ReviewReasons
