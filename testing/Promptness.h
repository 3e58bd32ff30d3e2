// A promptness check that tells a call that waits from a loaded machine's
// delay. A call that waits (for a target, a lock, a deadline, or a plain
// sleep) takes the wait's length on every try; a loaded machine delays a
// prompt call now and then, and seldom twice in a row, let alone on every
// one of several tries. So a try that crosses the bound is measured again,
// and the check fails only when every try crosses it. The bound can then
// stay close to the wait it must catch instead of above the delays of the
// most loaded machine.
#pragma once

#include <chrono>
#include <string>

namespace zqtest {

// Makes up to `tries` tries, each by `measure`, which does the whole try
// (its setting up included) and returns how long the call under test took.
// The first try within `bound` ends the check: the result is empty. When
// every try crossed the bound, the result lists their times in
// milliseconds, for the failure message. A try that could not be made
// (its setting up failed) returns a zero duration: that ends the check, and
// the caller tells the failure by what the try left for it.
// ThreadSanitizer runs the code under test several times slower and
// serialises its threads' memory accesses through its own runtime, so a call
// that waits for nothing can still take longer than a bound chosen near the
// wait the check must catch. That flavour is there to find races: its bounds
// are widened, and the planted waits are caught by the other flavours.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kBoundScale = 4;
#else
inline constexpr int kBoundScale = 1;
#endif

template <typename Measure>
std::string SlowOnEveryTry(int tries, std::chrono::milliseconds bound, Measure&& measure) {
  bound *= kBoundScale;
  std::string times;
  for (int i = 0; i < tries; ++i) {
    const auto took = measure();
    if (took <= bound) return "";
    times += (times.empty() ? "" : ", ") +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
  }
  return times;
}

}  // namespace zqtest
