// Data-side view of the second-generation memory image: big-endian reads and
// writes of 8, 16, 32 and 64 bits, the periphery window, data breakpoints and
// the report flags the model driver turns into messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "modelQ2/MemoryQ2.h"

class TPeriphery;

namespace Q2 {

class TRunImageLock;

class TDataMemoryQ2 {
 public:
  // Sets the image and the status byte; clears the report flags except
  // AddressMasked. Periphery must be set before.
  void fInicialize(TMemoryImage* image, std::atomic<uint8_t>* breakpointHit);

  void ReadMem_b(uint8_t* out, uint32_t address);
  void ReadMem_s(uint16_t* out, uint32_t address);
  void ReadMem_l(uint32_t* out, uint32_t address);
  void ReadMem_q(uint64_t* out, uint32_t address);
  void Write_b(uint64_t value, uint32_t address);
  void Write_s(uint64_t value, uint32_t address);
  void Write_l(uint64_t value, uint32_t address);
  void Write_q(uint64_t value, uint32_t address);

  // The debugger's access: n bytes (1 to 8, big-endian) at a byte address,
  // under the image lock, with no data breakpoint, no alignment check and no
  // report flag; an absent byte reads 0xFF and stays absent. The periphery
  // window reaches the periphery.
  uint64_t DebugRead(uint32_t address, unsigned n);
  void DebugWrite(uint64_t value, uint32_t address, unsigned n);

  // The memory operand of an instruction; the width follows the record.
  uint64_t fRead(uint32_t address, const TComandRecord& record);

  // The program's N-byte access (1, 2, 4 or 8) in its common case, inline:
  // the run thread holds the lock, the address is a multiple of N inside the
  // image (below the masked range and the periphery window) and no
  // breakpoint is set. Then the general access would only move the bytes,
  // which these do. Otherwise they do nothing and answer false; the caller
  // takes the general access (ReadMem_*, Write_*), which handles the rest.
  template <unsigned N>
  __attribute__((always_inline)) bool ReadDirect(uint32_t address, uint64_t* value) {
    if (!Plain<N>(address)) return false;
    uint8_t bytes[N];
    bool absent = false;
    Image->ReadRunN<N>(address, bytes, &absent);
    if (absent) AbsentRead = true;
    uint64_t x = 0;
    std::memcpy(&x, bytes, N);
    *value = FromBigEndian<N>(x);
    return true;
  }
  // ReadDirect where none of the bytes is absent; otherwise false, with
  // nothing read or noted (ReadDirect does the rest). Makes no call.
  template <unsigned N>
  __attribute__((always_inline)) bool ReadPresent(uint32_t address, uint64_t* value) const {
    uint8_t bytes[N];
    if (!Plain<N>(address) || !Image->ReadPresentN<N>(address, bytes)) return false;
    uint64_t x = 0;
    std::memcpy(&x, bytes, N);
    *value = FromBigEndian<N>(x);
    return true;
  }
  // kKnownPlain: the caller has found PlainRun true (and it cannot change
  // before this returns), so only the address is tested.
  template <unsigned N, bool kKnownPlain = false>
  __attribute__((always_inline)) bool WriteDirect(uint64_t value, uint32_t address) {
    if (kKnownPlain ? !PlainAddress<N>(address) : !Plain<N>(address)) return false;
    const uint64_t x = ToBigEndian<N>(value);
    uint8_t bytes[N];
    std::memcpy(bytes, &x, N);
    Image->WriteRunN<N>(address, bytes);
    return true;
  }

  // True while the run thread holds the image lock over its accesses, the
  // image is set and no byte carries a breakpoint: then an access whose
  // address passes PlainAddress only moves bytes. None of the three can
  // change while the lock is held, so the answer stays true until the run
  // thread releases the lock.
  bool PlainRun() const { return RunPlain; }
  // True when address lies in the periphery window.
  static bool InPeripheryWindow(uint64_t address) { return (address & 0xC0000000u) == 0xC0000000u; }

  TMemoryImage* Image = nullptr;
  std::atomic<uint8_t>* BreakpointHit = nullptr;
  bool PeripheryAccessed = false;
  bool AddressMasked = false;
  bool AddressMisaligned = false;
  bool AbsentRead = false;
  TPeriphery* Periphery = nullptr;
  // True while the thread that runs the program holds MemoryImageLock over
  // a stretch of its instructions (TRunImageLock): the program's reads and
  // writes then do not take the lock again. Set and cleared by that thread
  // only, with the lock held; the debugger's accesses always take the lock.
  bool LockHeldByRun = false;
  // PlainRun's answer, taken by TRunImageLock when it takes the lock and
  // false while the lock is not held by the run thread.
  bool RunPlain = false;
  // A holder that the run thread's next holder to end while owning the lock
  // passes it to rather than give it back (TRunImageLock); null when none.
  TRunImageLock* HandOver = nullptr;

 private:
  // Highest address of the image proper; above it addresses are masked.
  static constexpr uint32_t kImageLimit = 0x7FFFFu;
  // An N-byte access at address that the image takes as it is: a multiple
  // of N inside the image (below the masked range and the periphery window).
  template <unsigned N>
  static bool PlainAddress(uint32_t address) {
    return (address & (N - 1)) == 0 && address <= kImageLimit;
  }
  template <unsigned N>
  bool Plain(uint32_t address) const {
    return RunPlain && PlainAddress<N>(address);
  }
  // The value of N bytes read as a native word, taken most significant
  // first; and the native word whose first N bytes store value so.
  template <unsigned N>
  static uint64_t FromBigEndian(uint64_t x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(x) >> (8 * (8 - N));
#else
    return N >= 8 ? x : x >> (8 * (8 - N));
#endif
  }
  template <unsigned N>
  static uint64_t ToBigEndian(uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(value << (8 * (8 - N)));
#else
    return value << (8 * (8 - N));
#endif
  }
  // The following run with MemoryImageLock held.
  bool AddrCheck(uint32_t* address);
  // Aligns the address down to a multiple of size (1, 2, 4 or 8) and
  // notes a misaligned one.
  bool AddrLocate(uint32_t* address, uint32_t size) {
    const uint32_t rem = *address & (size - 1);
    if (rem != 0) {
      *address -= rem;
      AddressMisaligned = true;
    }
    return true;
  }
  void fCheckForDMIterruption(uint64_t address);
  uint8_t Read(uint64_t address);
  void Write(uint8_t value, uint64_t address);
  // A big-endian value of N bytes (1, 2, 4 or 8), with the lock, the
  // periphery window, alignment, data breakpoints and the report flags.
  template <unsigned N>
  uint64_t ReadFixed(uint32_t address);
  template <unsigned N>
  void WriteFixed(uint64_t value, uint32_t address);
};

// Holds MemoryImageLock for the thread that runs the program over a stretch
// of its instructions, so that their data accesses cost one lock in all
// rather than one each. Hold takes the lock unless it is held already (by
// this or an enclosing holder); Release gives it back only when this holder
// took it. The holder must be released before anything that takes the lock
// itself (fetching an instruction that is not kept, breakpoint tests, trace
// output) and before anything that may wait on another thread.
class TRunImageLock {
 public:
  explicit TRunImageLock(TDataMemoryQ2& memory) : Memory(memory) {}
  TRunImageLock(const TRunImageLock&) = delete;
  TRunImageLock& operator=(const TRunImageLock&) = delete;
  // A holder that ends owning the lock while another waits to take it over
  // (TDataMemoryQ2::HandOver) passes it on: the lock stays held, with the
  // plain state taken with it, until the new owner releases it.
  ~TRunImageLock() {
    TRunImageLock* const next = Memory.HandOver;
    if (Owned && next && next != this && !next->Owned) {
      Memory.HandOver = nullptr;
      Owned = false;
      next->Owned = true;
      return;
    }
    if (next == this) Memory.HandOver = nullptr;
    Release();
  }
  void Hold() {
    if (Memory.LockHeldByRun) return;
    MemoryImageLock.lock();
    Memory.LockHeldByRun = true;
    // Breakpoints and the image change only under the lock: the answer
    // holds until Release.
    Memory.RunPlain = Memory.Image && !Memory.Image->HasBreakpoints();
    Owned = true;
  }
  void Release() {
    if (!Owned) return;
    Owned = false;
    Memory.RunPlain = false;
    Memory.LockHeldByRun = false;
    MemoryImageLock.unlock();
  }

 private:
  TDataMemoryQ2& Memory;
  bool Owned = false;
};

}  // namespace Q2
