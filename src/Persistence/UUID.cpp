#include "Persistence/UUID.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace velbro {

std::string newUUID() {
  // random_device reads the kernel's generator on Linux: unpredictable, and
  // no seeding to get wrong after a fork. One device shared under a lock.
  static std::mutex mutex;
  static std::random_device device;
  std::array<std::uint8_t, 16> bytes;
  {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      std::uint32_t word = device();
      for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace velbro
