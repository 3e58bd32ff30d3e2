// A flag that a model's run thread keeps in its fast path and that other
// threads read, or change while the run thread is halted, at any time.
#pragma once

// Writes are atomic stores and other threads read with Acquire, so a
// debugger thread's read never races the run thread. The conversion to bool
// is a plain read: it is for the run thread, the only writer while it runs,
// and for any thread while the run thread is halted (a halt and a restart
// order the accesses on either side). The stores are relaxed: on the hosts
// built for they are the byte stores of a plain bool, and the plain read
// folds into a compare, so the run thread's fast path costs what it did.
// (The GCC atomic built-ins on a plain bool are what C++20's atomic_ref
// provides.)
class TSharedFlag {
 public:
  constexpr TSharedFlag(bool value = false) noexcept : Value(value) {}
  // Copies take the value only (a group's state copied as a whole).
  TSharedFlag(const TSharedFlag& other) noexcept : Value(other.Value) {}
  TSharedFlag& operator=(const TSharedFlag& other) noexcept { return *this = other.Value; }

  TSharedFlag& operator=(bool value) noexcept {
    __atomic_store_n(&Value, value, __ATOMIC_RELAXED);
    return *this;
  }
  operator bool() const noexcept { return Value; }

  // For threads other than the run thread while it may run.
  bool Acquire() const noexcept { return __atomic_load_n(&Value, __ATOMIC_ACQUIRE); }
  void Release(bool value) noexcept { __atomic_store_n(&Value, value, __ATOMIC_RELEASE); }

 private:
  bool Value;
};
