// A flag that a model's run thread keeps in its fast path and that other
// threads read, or change while the run thread is halted, at any time.
#pragma once

#include <atomic>

// Every access is atomic, so a debugger thread's read never races the run
// thread. The plain accesses (conversion to bool, assignment) are relaxed:
// on the hosts built for they compile to the byte loads and stores of a
// plain bool, so the run thread's fast path costs what it did. Acquire and
// Release are for the other threads, which take the flag together with what
// the run thread wrote before it.
class TSharedFlag {
 public:
  constexpr TSharedFlag(bool value = false) noexcept : Value(value) {}
  // Copies take the value only (a group's state copied as a whole).
  TSharedFlag(const TSharedFlag& other) noexcept : Value(static_cast<bool>(other)) {}
  TSharedFlag& operator=(const TSharedFlag& other) noexcept { return *this = static_cast<bool>(other); }

  TSharedFlag& operator=(bool value) noexcept {
    Value.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator bool() const noexcept { return Value.load(std::memory_order_relaxed); }

  bool Acquire() const noexcept { return Value.load(std::memory_order_acquire); }
  void Release(bool value) noexcept { Value.store(value, std::memory_order_release); }

 private:
  std::atomic<bool> Value;
};
