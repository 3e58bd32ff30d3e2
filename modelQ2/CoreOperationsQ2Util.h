// Small integer helpers of the operation core. Shifts by the full width and
// signed wrap-around are spelled out, because C++ leaves them undefined.
#pragma once

#include <cstdint>

namespace Q2 {
namespace coreq2 {

// All-ones mask of n bytes (n >= 8: all 64 bits).
inline uint64_t MaskOfBytes(int n) { return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1; }

// v << k and v >> k, giving 0 once k reaches 64.
inline uint64_t Shl(uint64_t v, uint64_t k) { return k >= 64 ? 0 : v << k; }
inline uint64_t Shr(uint64_t v, uint64_t k) { return k >= 64 ? 0 : v >> k; }

// Arithmetic right shift; k of 64 or more leaves only copies of the sign.
inline int64_t Sar(int64_t v, uint64_t k) {
  if (k >= 64) return v < 0 ? -1 : 0;
  const uint64_t u = static_cast<uint64_t>(v) >> k;
  const uint64_t fill = (v < 0 && k > 0) ? ~(~uint64_t(0) >> k) : 0;
  return static_cast<int64_t>(u | fill);
}

// The low `bits` bits of v, sign-extended to 64 bits.
inline int64_t SignExtend(uint64_t v, unsigned bits) {
  if (bits >= 64) return static_cast<int64_t>(v);
  const uint64_t m = (uint64_t(1) << bits) - 1;
  v &= m;
  if ((v >> (bits - 1)) & 1u) v |= ~m;
  return static_cast<int64_t>(v);
}

// Two's-complement wrap-around arithmetic on signed lanes.
inline int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

inline uint64_t Bit(uint64_t v, unsigned n) { return (v >> n) & 1u; }

}  // namespace coreq2
}  // namespace Q2
