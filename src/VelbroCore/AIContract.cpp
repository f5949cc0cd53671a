/*
 * Turns an availability state into text: "available", or "unavailable(<reason>)" with the stored
 * reason inside.
 */
#include "VelbroCore/AIContract.h"

namespace velbro {

std::string AIAvailability::description() const {
  return reason_ ? "unavailable(" + *reason_ + ")" : std::string("available");
}

}  // namespace velbro
