// FrontRoom: items held in one array, newest first, with room ahead of the
// first item. An item that comes at the front takes a slot of that room, so
// nothing held moves: a large library takes a burst of new documents at the
// cost of the documents that came.
//
// The slots ahead of the first hold default items. Plain container; one
// thread at a time.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace velbro {

template <class T>
class FrontRoom {
 public:
  FrontRoom() = default;
  // `slots`, of which the first `room` are room ahead of the items.
  explicit FrontRoom(std::vector<T> slots, std::size_t room = 0) : slots_(std::move(slots)), first_(room) {}

  std::span<const T> held() const { return {slots_.data() + first_, slots_.size() - first_}; }
  std::span<T> held() { return {slots_.data() + first_, slots_.size() - first_}; }
  std::size_t size() const { return slots_.size() - first_; }
  bool empty() const { return size() == 0; }
  const T* data() const { return slots_.data() + first_; }
  const T* begin() const { return data(); }
  const T* end() const { return slots_.data() + slots_.size(); }
  T& operator[](std::size_t i) { return slots_[first_ + i]; }
  const T& operator[](std::size_t i) const { return slots_[first_ + i]; }

  // The free slots ahead of the first item, and all slots.
  std::size_t room() const { return first_; }
  std::size_t capacity() const { return slots_.size(); }
  // Every slot, room included, and where the items begin among them.
  std::vector<T>& slots() { return slots_; }
  std::size_t first() const { return first_; }
  // The items begin at slot `first` now; slots before it are room, and a
  // slot given back to the room is emptied.
  void setFirst(std::size_t first) {
    for (std::size_t i = first_; i < first; ++i) slots_[i] = T{};
    first_ = first;
  }
  // Takes `slots`, at least as many as held, as the new array: the items
  // move to its end, the rest of it is room. Returns the array left.
  std::vector<T> moveTo(std::vector<T> slots) {
    const std::size_t count = size(), start = slots.size() - count;
    for (std::size_t i = 0; i < count; ++i) slots[start + i] = std::move(slots_[first_ + i]);
    std::swap(slots, slots_);
    first_ = start;
    return slots;
  }

 private:
  std::vector<T> slots_;
  std::size_t first_ = 0;
};

}  // namespace velbro
