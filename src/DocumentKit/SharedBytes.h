// Immutable bytes in a shared buffer: the bytes of one file, read once and
// shared by everything made from them (message parts, an opened PDF).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velbro {

// Immutable bytes in a shared buffer. Copies and slices share the buffer,
// so a part nested many levels deep costs no copy of its bytes. Safe to
// read from any number of threads.
class SharedBytes {
 public:
  SharedBytes() = default;
  // Each of these takes the bytes into a buffer of their own.
  SharedBytes(std::string bytes);
  SharedBytes(std::string_view bytes) : SharedBytes(std::string(bytes)) {}
  SharedBytes(const char* bytes) : SharedBytes(std::string(bytes)) {}

  // The bytes of `inner`, which must lie within view(), sharing this buffer.
  SharedBytes slice(std::string_view inner) const;

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  std::string str() const { return std::string(view_); }
  bool empty() const { return view_.empty(); }
  std::size_t size() const { return view_.size(); }

  friend bool operator==(const SharedBytes& a, std::string_view b) { return a.view_ == b; }

 private:
  std::shared_ptr<const std::string> buffer_;
  std::string_view view_;
};

}  // namespace velbro
