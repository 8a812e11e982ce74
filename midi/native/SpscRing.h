// A fixed ring of values between one producer thread and one consumer thread, the only way the
// real-time callbacks take anything from the control: no lock, no allocation, no wait on either
// side.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace corvanta {

template <typename T, std::size_t Capacity>
class SpscRing {
  static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

 public:
  // Producer: false when the ring is full (the value is not taken).
  bool Push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail % Capacity] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Producer: all count values, which the consumer sees together or not at all; false (none
  // taken) when they do not fit.
  bool PushAll(const T* values, std::size_t count) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (Capacity - (tail - head_.load(std::memory_order_acquire)) < count) return false;
    for (std::size_t i = 0; i < count; ++i) slots_[(tail + i) % Capacity] = values[i];
    tail_.store(tail + count, std::memory_order_release);
    return true;
  }

  // Consumer: the oldest value, or null when the ring is empty; it stays until Pop.
  const T* Peek() const {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head % Capacity];
  }
  void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Consumer: drops everything pushed so far.
  void Clear() { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

  // Either side: how many values have been pushed and popped since the ring was made.
  std::size_t Pushed() const { return tail_.load(std::memory_order_acquire); }
  std::size_t Popped() const { return head_.load(std::memory_order_acquire); }

 private:
  std::array<T, Capacity> slots_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace corvanta
