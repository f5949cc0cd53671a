// Reads the committed fixtures under tests/fixtures for tests and
// benchmarks. A fixture that cannot be read throws, so a missing file fails
// loudly instead of looking like an empty document.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace velbro::fixtures {

inline std::string path(const std::string& relative) { return std::string(VELBRO_FIXTURES) + "/" + relative; }

inline std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of tests/fixtures/<relative>.
inline std::string read(const std::string& relative) { return readFile(path(relative)); }

}  // namespace velbro::fixtures
