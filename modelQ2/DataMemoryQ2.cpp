/*
 * Carries out TDataMemoryQ2's reads and writes on the memory image. A program access goes through
 * ReadFixed or WriteFixed. It takes MemoryImageLock unless the run thread already holds it, and
 * sends periphery-window addresses to Periphery. Otherwise it aligns wider accesses down, tests
 * the first and last byte for data breakpoints, and moves the bytes most significant first, in one
 * run when they share a page. Masked, misaligned, absent and periphery accesses are only noted in
 * the report flags, which fInicialize clears except AddressMasked. The debugger's accesses always
 * lock and skip alignment and breakpoints, and fRead picks the width from the instruction record.
 */
#include "modelQ2/DataMemoryQ2.h"

#include <cstring>

#include "model/Periphery.h"

namespace Q2 {

namespace {

// The value of n (1 to 8) bytes stored most significant first.
inline uint64_t BigEndianValue(const uint8_t* bytes, unsigned n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // On a little-endian host, memcpy puts byte 0 lowest, bswap moves it to the top, and the shift
  // drops the unused bytes: {0x12, 0x34} with n = 2 gives 0x1234.
  uint64_t x = 0;
  std::memcpy(&x, bytes, n);
  return __builtin_bswap64(x) >> (8 * (8 - n));
#else
  uint64_t v = 0;
  for (unsigned k = 0; k < n; ++k) v = (v << 8) | bytes[k];
  return v;
#endif
}

// Stores the low n (1 to 8) bytes of value most significant first.
inline void StoreBigEndian(uint64_t value, uint8_t* bytes, unsigned n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The shift moves the low n bytes to the top, then bswap brings them to the lowest addresses in
  // order; n = 8 shifts by 0.
  const uint64_t x = __builtin_bswap64(value << (8 * (8 - n)));
  std::memcpy(bytes, &x, n);
#else
  for (unsigned k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * (n - 1 - k)));
#endif
}

}  // namespace

namespace {
constexpr uint32_t kPeripheryBase = 0xC0000000u;
constexpr uint32_t kImageLimit = 0x7FFFFu;

uint64_t LowBytes(uint64_t value, unsigned n) {
  // n = 8 returns value whole, since shifting 1 by 64 would be undefined.
  return n >= 8 ? value : value & ((uint64_t(1) << (8 * n)) - 1);
}
}  // namespace

void TDataMemoryQ2::fInicialize(TMemoryImage* image, std::atomic<uint8_t>* breakpointHit) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  Image = image;
  BreakpointHit = breakpointHit;
  PeripheryAccessed = false;
  AddressMisaligned = false;
  AbsentRead = false;
}

// Periphery addresses answer false and raise PeripheryAccessed. An address above kImageLimit only
// raises AddressMasked and passes through unchanged.
bool TDataMemoryQ2::AddrCheck(uint32_t* address) {
  if ((*address & kPeripheryBase) == kPeripheryBase) {
    PeripheryAccessed = true;
    return false;
  }
  if (*address > kImageLimit) AddressMasked = true;
  return true;
}

void TDataMemoryQ2::fCheckForDMIterruption(uint64_t address) {
  // Without any breakpoint in the image there is nothing to find.
  if (Image && !Image->HasBreakpoints()) return;
  sMemory entry;
  // fetch_or sets bit 0 of the status byte and leaves its other bits as they are.
  if (Image && Image->Find(address, &entry) && entry.breakpoint && BreakpointHit) BreakpointHit->fetch_or(1u);
}

uint8_t TDataMemoryQ2::Read(uint64_t address) {
  // Without an image every byte reads 0xFF; an absent byte in the image raises AbsentRead.
  if (!Image) return 0xFF;
  bool absent = false;
  const uint8_t v = Image->Read(address, &absent);
  if (absent) AbsentRead = true;
  return v;
}

void TDataMemoryQ2::Write(uint8_t value, uint64_t address) {
  if (Image) Image->Write(address, value);
}

template <unsigned N>
uint64_t TDataMemoryQ2::ReadFixed(uint32_t address) {
  // The lock is taken only when the run thread does not already hold it, since locking a
  // std::mutex again from the thread that holds it is undefined.
  std::unique_lock<std::mutex> lock(MemoryImageLock, std::defer_lock);
  if (!LockHeldByRun) lock.lock();
  if (!AddrCheck(&address)) {
    // A periphery read without a periphery gives all ones, cut to N bytes; no alignment or
    // breakpoint test applies.
    const uint64_t v = Periphery ? Periphery->ReadPerAddr(address) : ~uint64_t(0);
    return LowBytes(v, N);
  }
  // Single bytes cannot be misaligned, so only wider accesses are aligned down.
  if (N > 1) AddrLocate(&address, N);
  if (Image && Image->HasBreakpoints()) {
    fCheckForDMIterruption(address);
    // Only the first and the last byte of the access are tested for a breakpoint.
    if (N > 1) fCheckForDMIterruption(static_cast<uint32_t>(address + N - 1));
  }
  uint64_t v = 0;
  // When all N bytes lie on one page they move in one run. Otherwise each byte is read on its own
  // and shifted in most significant first.
  if (Image && TMemoryImage::OnOnePage(address, N)) {
    uint8_t bytes[N];
    bool absent = false;
    Image->ReadRunN<N>(address, bytes, &absent);
    if (absent) AbsentRead = true;
    return BigEndianValue(bytes, N);
  }
  for (unsigned k = 0; k < N; ++k) v = (v << 8) | Read(static_cast<uint32_t>(address + k));
  return v;
}

template <unsigned N>
void TDataMemoryQ2::WriteFixed(uint64_t value, uint32_t address) {
  std::unique_lock<std::mutex> lock(MemoryImageLock, std::defer_lock);
  if (!LockHeldByRun) lock.lock();
  // The value is cut to N bytes before either path, so the periphery also sees only those bytes.
  value = LowBytes(value, N);
  if (!AddrCheck(&address)) {
    if (Periphery) Periphery->WritePerAddr(address, value);
    return;
  }
  if (N > 1) AddrLocate(&address, N);
  if (Image && Image->HasBreakpoints()) {
    fCheckForDMIterruption(address);
    if (N > 1) fCheckForDMIterruption(static_cast<uint32_t>(address + N - 1));
  }
  if (Image && TMemoryImage::OnOnePage(address, N)) {
    uint8_t bytes[N];
    StoreBigEndian(value, bytes, N);
    Image->WriteRunN<N>(address, bytes);
    return;
  }
  for (unsigned k = 0; k < N; ++k)
    Write(static_cast<uint8_t>(value >> (8 * (N - 1 - k))), static_cast<uint32_t>(address + k));
}

uint64_t TDataMemoryQ2::DebugRead(uint32_t address, unsigned n) {
  // Widths outside 1 to 8 read 0 without taking the lock.
  if (n < 1 || n > 8) return 0;
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  if ((address & kPeripheryBase) == kPeripheryBase)
    return LowBytes(Periphery ? Periphery->ReadPerAddr(address) : ~uint64_t(0), n);
  uint64_t v = 0;
  for (unsigned k = 0; k < n; ++k) {
    // Bytes are looked up with Find rather than Read, so an absent byte gives 0xFF without raising
    // AbsentRead.
    sMemory entry{0xFF, false};
    const bool present = Image && Image->Find(static_cast<uint32_t>(address + k), &entry);
    v = (v << 8) | (present ? entry.value : 0xFFu);
  }
  return v;
}

void TDataMemoryQ2::DebugWrite(uint64_t value, uint32_t address, unsigned n) {
  // Widths outside 1 to 8 write nothing. Bytes go through Write one at a time, never as one run.
  if (n < 1 || n > 8) return;
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  value = LowBytes(value, n);
  if ((address & kPeripheryBase) == kPeripheryBase) {
    if (Periphery) Periphery->WritePerAddr(address, value);
    return;
  }
  for (unsigned k = 0; k < n; ++k)
    Write(static_cast<uint8_t>(value >> (8 * (n - 1 - k))), static_cast<uint32_t>(address + k));
}

void TDataMemoryQ2::ReadMem_b(uint8_t* out, uint32_t a) { *out = static_cast<uint8_t>(ReadFixed<1>(a)); }
void TDataMemoryQ2::ReadMem_s(uint16_t* out, uint32_t a) { *out = static_cast<uint16_t>(ReadFixed<2>(a)); }
void TDataMemoryQ2::ReadMem_l(uint32_t* out, uint32_t a) { *out = static_cast<uint32_t>(ReadFixed<4>(a)); }
void TDataMemoryQ2::ReadMem_q(uint64_t* out, uint32_t a) { *out = ReadFixed<8>(a); }
void TDataMemoryQ2::Write_b(uint64_t v, uint32_t a) { WriteFixed<1>(v, a); }
void TDataMemoryQ2::Write_s(uint64_t v, uint32_t a) { WriteFixed<2>(v, a); }
void TDataMemoryQ2::Write_l(uint64_t v, uint32_t a) { WriteFixed<4>(v, a); }
void TDataMemoryQ2::Write_q(uint64_t v, uint32_t a) { WriteFixed<8>(v, a); }

uint64_t TDataMemoryQ2::fRead(uint32_t address, const TComandRecord& record) {
  // A jump through a register reads its 32-bit target little-endian.
  if (record.cop == 30 && (record.form == 2 || record.form == 3)) {
    uint32_t v = 0;
    ReadMem_l(&v, address);
    // The four bytes are reversed: 0x11223344 becomes 0x44332211.
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
  }
  // Type codes 0 and 8 read one byte; 1 and 9 read two; 2, 10 and 12 read four; any other code
  // reads eight.
  switch (record.top) {
    case 0:
    case 8: {
      uint8_t v = 0;
      ReadMem_b(&v, address);
      return v;
    }
    case 1:
    case 9: {
      uint16_t v = 0;
      ReadMem_s(&v, address);
      return v;
    }
    case 2:
    case 10:
    case 12: {
      uint32_t v = 0;
      ReadMem_l(&v, address);
      return v;
    }
    default: {
      uint64_t v = 0;
      ReadMem_q(&v, address);
      return v;
    }
  }
}

}  // namespace Q2
