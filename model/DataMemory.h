// First-generation data memory: 128 KB of little-endian byte storage behind
// a 32-bit address, the periphery window from 0xC0000000 up, the report flags
// and one data-breakpoint flag per 8-byte quad. The storage and the flags
// belong to TMemory; the periphery belongs to the model.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "model/Commutator.h"

class TPeriphery;

namespace q1 {

// Keeps the debugger's accesses to the data memory and the running program
// apart. The thread that runs the program holds it over its paragraphs and
// gives it up at a paragraph's end only when a debugger access waits for it
// (one relaxed load per paragraph), and while it waits itself. A debugger
// access takes it through lock() and unlock(), as a mutex.
class TRunAccessLock {
 public:
  void lock() {
    Waiting.fetch_add(1);
    Mutex.lock();
    {
      std::lock_guard<std::mutex> guard(HandOverMutex);
      Waiting.fetch_sub(1);
    }
    HandedOver.notify_all();
  }
  void unlock() { Mutex.unlock(); }

  // The run thread's side. Hold takes the lock, Release gives it back (when
  // held); both on the run thread only.
  void Hold() {
    if (HeldByRun) return;
    Mutex.lock();
    HeldByRun = true;
  }
  void Release() {
    if (!HeldByRun) return;
    HeldByRun = false;
    Mutex.unlock();
  }
  // At a paragraph's end: lets the debugger accesses that wait in first.
  void LetWaitingIn() {
    if (__builtin_expect(Waiting.load(std::memory_order_relaxed) == 0, 1) || !HeldByRun) return;
    Mutex.unlock();
    {
      // Until a waiting access has the lock (a mutex is not fair: taken
      // again at once, it might never get it); bounded all the same.
      std::unique_lock<std::mutex> guard(HandOverMutex);
      HandedOver.wait_for(guard, std::chrono::milliseconds(10), [this] { return Waiting.load() == 0; });
    }
    Mutex.lock();
  }

 private:
  std::mutex Mutex;
  std::atomic<int> Waiting{0};
  std::mutex HandOverMutex;
  std::condition_variable HandedOver;
  bool HeldByRun = false;
};

class TDataMemory {
 public:
  static constexpr uint32_t Size = 0x20000;
  static constexpr uint32_t AddressMask = 0x1FFFF;
  static constexpr uint32_t MaskedBit = 0x20000;
  static constexpr uint32_t PeripheryBits = 0xC0000000;

  uint8_t* DataBuffer = nullptr;                  // Size bytes; not owned
  bool* DataBreakpoints = nullptr;                // Size flags, one used per quad; not owned
  std::atomic<uint8_t>* BreakpointHit = nullptr;  // the model's StatusReg; bit 0 = data breakpoint hit
  bool PeripheryAccessed = false;                 // an access went to the periphery window
  bool AddressMasked = false;                     // an address had bit 0x20000 set and was cut to 17 bits
  bool AddressMisaligned = false;                 // a 4- or 8-byte write below 0x40000000 was misaligned
  TPeriphery* Periphery = nullptr;                // not owned

  // Stores the three pointers and clears PeripheryAccessed and
  // AddressMisaligned (AddressMasked keeps its value).
  void fInicialize(uint8_t* buffer, bool* breakpoints, std::atomic<uint8_t>* status);

  void ReadMem_b(uint8_t* out, uint32_t address);
  void ReadMem_sb(int8_t* out, uint32_t address);
  void ReadMem_l(uint32_t* out, uint32_t address);
  void ReadMem_sl(int32_t* out, uint32_t address);
  void ReadMem_q(uint64_t* out, uint32_t address) {
    if (PlainQuad(address)) {
      *out = ReadPlainQuad(address);
      return;
    }
    *out = ReadQuad(address);
  }
  void ReadMem_f(float* out, uint32_t address);

  void Write_b(uint8_t value, uint32_t address);
  void Write_sb(int8_t value, uint32_t address);
  void Write_l(uint32_t value, uint32_t address);
  void Write_sl(int32_t value, uint32_t address);
  void Write_q(uint64_t value, uint32_t address) {
    if (PlainAlignedQuad(address)) {
      std::memcpy(DataBuffer + address, &value, sizeof value);
      return;
    }
    WriteQuad(value, address);
  }
  void Write_f(float value, uint32_t address);

  // The debugger's access to a quad of the memory: no data breakpoint, no
  // report flag, no periphery (addresses are cut to the memory). Taken under
  // RunLock, so it never meets a paragraph of the running program halfway.
  uint64_t DebugRead64(uint32_t address) const;
  void DebugWrite64(uint64_t value, uint32_t address);
  // Keeps the debugger's accesses and the program apart: the thread that
  // runs the program holds it while it runs; the debugger's accesses and a
  // reload of the memory take it. The program's own accesses do not take
  // it: they run with it held.
  mutable TRunAccessLock RunLock;

  // False for a periphery address (sets PeripheryAccessed, address unchanged);
  // otherwise sets AddressMasked when bit 0x20000 is set, cuts the address to
  // 17 bits and answers true.
  bool AddrCheck(uint32_t* address);
  // Sets AddressMisaligned when the address is below 0x40000000 and not a
  // multiple of size; never changes the address; answers true.
  bool AddrLocate(uint32_t* address, int size);
  // Sets bit 0 of the status byte when the quad that holds the (masked)
  // address carries a data breakpoint.
  void fCheckForDMIterruption(uint32_t address);

  // Byte order reversal in place (the 16-bit forms leave the value as it is).
  static void convert(int16_t*) {}
  static void convert(uint16_t*) {}
  static void convert(int32_t* v);
  static void convert(uint32_t* v);
  static void convert(int64_t* v);
  static void convert(uint64_t* v);

  static uint64_t Prep_b(uint8_t v) { return ::Prep_b(v); }
  static uint64_t Prep_l(uint32_t v) { return ::Prep_l(v); }
  static uint64_t Prep_sb(int8_t v) { return ::Prep_sb(v); }
  static uint64_t Prep_sl(int32_t v) { return ::Prep_sl(v); }

  // A quad access that needs none of the steps: inside the memory (so no
  // periphery, no masking, no wrapping), on a little-endian host, and with
  // no data breakpoint on the quads of its first and last byte.
  // An aligned quad has its first and last byte in the same quad.
  bool PlainQuad(uint32_t address) const {
    // The common aligned quad tests one breakpoint flag only.
    if ((address & ~(Size - 8)) == 0) return PlainAlignedQuad(address);
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && address <= Size - 8 && DataBuffer != nullptr &&
           (DataBreakpoints == nullptr ||
            (!DataBreakpoints[address & ~uint32_t{7}] &&
             ((address & 7) == 0 || !DataBreakpoints[(address + 7) & ~uint32_t{7}])));
  }
  // PlainQuad for an aligned quad: an address with no bit but bits 3 to 16
  // is aligned and inside the memory.
  bool PlainAlignedQuad(uint32_t address) const {
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (address & ~(Size - 8)) == 0 &&
           DataBuffer != nullptr && (DataBreakpoints == nullptr || !DataBreakpoints[address]);
  }
  // ReadMem_q of an address for which PlainQuad holds.
  uint64_t ReadPlainQuad(uint32_t address) const {
    uint64_t v;
    std::memcpy(&v, DataBuffer + address, sizeof v);
    return v;
  }

 private:
  // ReadMem_q and Write_q with every step.
  uint64_t ReadQuad(uint32_t address);
  void WriteQuad(uint64_t value, uint32_t address);
  // n-byte little-endian read and write at a 32-bit address, through the
  // periphery window, breakpoint checks and masking. Bytes past the top of
  // the memory wrap to its bottom.
  uint64_t Read(uint32_t address, int n);
  void Write(uint64_t value, uint64_t peripheryValue, uint32_t address, int n);
};

}  // namespace q1
