/*
 * Builds SharedBytes: the constructor moves the bytes into a new shared buffer and views all of
 * it, and slice shares that buffer under a narrower view.
 */
#include "DocumentKit/SharedBytes.h"

#include <cassert>

namespace velbro {

SharedBytes::SharedBytes(std::string bytes) : buffer_(std::make_shared<const std::string>(std::move(bytes))) {
  view_ = *buffer_;
}

SharedBytes SharedBytes::slice(std::string_view inner) const {
  // An empty view may point anywhere, since it reads no bytes; any other must lie wholly inside
  // this view.
  assert(inner.empty() || (inner.data() >= view_.data() && inner.data() + inner.size() <= view_.data() + view_.size()));
  SharedBytes out;
  out.buffer_ = buffer_;
  out.view_ = inner;
  return out;
}

}  // namespace velbro
