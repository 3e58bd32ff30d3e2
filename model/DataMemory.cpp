/*
 * Carries out the data memory's accesses. Each typed reader and writer goes through Read or Write.
 * These send an address with both top bits set to the periphery and cut any other address to 17
 * bits. They raise the status bit when the quad of the first or last byte carries a breakpoint,
 * then move the bytes. An access wholly inside the buffer on a little-endian host moves with one
 * memcpy; any other goes byte by byte, wrapping past the top. Debug accesses take RunLock and skip
 * the periphery, the report flags and the breakpoints.
 */
#include "model/DataMemory.h"

#include <cstring>

#include "model/Periphery.h"

namespace q1 {

namespace {

// The memcpy paths load and store in host order, so they match the byte loops only on a
// little-endian host; on any other host the loops run.
constexpr bool HostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// n bytes (1, 4 or 8) as one little-endian value, and back.
inline uint64_t LoadBytes(const uint8_t* p, int n) {
  switch (n) {
    case 1: return *p;
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

inline void StoreBytes(uint8_t* p, uint64_t value, int n) {
  switch (n) {
    case 1: *p = static_cast<uint8_t>(value); break;
    case 4: {
      const uint32_t v = static_cast<uint32_t>(value);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default: std::memcpy(p, &value, sizeof value); break;
  }
}

}  // namespace

void TDataMemory::fInicialize(uint8_t* buffer, bool* breakpoints, std::atomic<uint8_t>* status) {
  DataBuffer = buffer;
  DataBreakpoints = breakpoints;
  BreakpointHit = status;
  PeripheryAccessed = false;
  AddressMisaligned = false;
}

bool TDataMemory::AddrCheck(uint32_t* address) {
  // Both top bits set means 0xC0000000 or above: 0xC0001000 goes to the periphery unchanged, while
  // 0x80000000 falls through and is masked to 0.
  if ((*address & PeripheryBits) == PeripheryBits) {
    PeripheryAccessed = true;
    return false;
  }
  // For example 0x20010 sets AddressMasked and becomes 0x10.
  if (*address & MaskedBit) AddressMasked = true;
  *address &= AddressMask;
  return true;
}

bool TDataMemory::AddrLocate(uint32_t* address, int size) {
  // Sees the address as the program gave it, before AddrCheck masks it, and only for 4- and 8-byte
  // writes: a 4-byte write to 0x102 leaves 2 over and is flagged, but still goes ahead.
  if (size > 0 && (*address % static_cast<uint32_t>(size)) != 0 && (*address & PeripheryBits) == 0)
    AddressMisaligned = true;
  return true;
}

void TDataMemory::fCheckForDMIterruption(uint32_t address) {
  // The flag of a quad sits at its first byte; an address past the top of
  // the memory wraps to its bottom, as the bytes themselves do.
  if (DataBreakpoints == nullptr || BreakpointHit == nullptr) return;
  // For an 8-byte access at 0x1FFFC the two calls test the quad at 0x1FFF8 and, once the last byte
  // 0x20003 wraps, the quad at 0. fetch_or keeps the status byte's other bits.
  if (DataBreakpoints[address & AddressMask & ~uint32_t{7}]) BreakpointHit->fetch_or(1);
}

__attribute__((always_inline)) inline uint64_t TDataMemory::Read(uint32_t address, int n) {
  // The periphery's answer comes back whole whatever n is, and the typed readers cut it to their
  // width; with no periphery every bit reads one.
  if (!AddrCheck(&address)) return Periphery != nullptr ? Periphery->ReadPerAddr(address) : ~uint64_t{0};
  fCheckForDMIterruption(address);
  if (n > 1) fCheckForDMIterruption(address + static_cast<uint32_t>(n) - 1);
  // Inside the memory without wrapping, a 1-, 4- or 8-byte value is read at once.
  if (HostIsLittleEndian && DataBuffer != nullptr && (n == 1 || n == 4 || n == 8) &&
      address <= Size - static_cast<uint32_t>(n))
    return LoadBytes(DataBuffer + address, n);
  // Byte i lands at bit 8*i: a 4-byte read at 0x1FFFE takes bytes 0x1FFFE, 0x1FFFF, 0 and 1,
  // lowest first. With no buffer every byte reads 0xFF.
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t byte =
        DataBuffer != nullptr ? DataBuffer[(address + static_cast<uint32_t>(i)) & AddressMask] : 0xFF;
    v |= byte << (8 * i);
  }
  return v;
}

__attribute__((always_inline)) inline void TDataMemory::Write(uint64_t value, uint64_t peripheryValue,
                                                              uint32_t address, int n) {
  if (n == 4 || n == 8) AddrLocate(&address, n);
  if (!AddrCheck(&address)) {
    if (Periphery != nullptr) Periphery->WritePerAddr(address, peripheryValue);
    return;
  }
  fCheckForDMIterruption(address);
  if (n > 1) fCheckForDMIterruption(address + static_cast<uint32_t>(n) - 1);
  if (DataBuffer == nullptr) return;
  if (HostIsLittleEndian && (n == 1 || n == 4 || n == 8) && address <= Size - static_cast<uint32_t>(n)) {
    StoreBytes(DataBuffer + address, value, n);
    return;
  }
  for (int i = 0; i < n; ++i)
    DataBuffer[(address + static_cast<uint32_t>(i)) & AddressMask] = static_cast<uint8_t>(value >> (8 * i));
}

// Always goes byte by byte with the address cut by AddressMask, so even a periphery address reads
// memory bytes and no flag or breakpoint is touched.
uint64_t TDataMemory::DebugRead64(uint32_t address) const {
  std::lock_guard<TRunAccessLock> lock(RunLock);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t byte =
        DataBuffer != nullptr ? DataBuffer[(address + static_cast<uint32_t>(i)) & AddressMask] : 0xFF;
    v |= byte << (8 * i);
  }
  return v;
}

void TDataMemory::DebugWrite64(uint64_t value, uint32_t address) {
  std::lock_guard<TRunAccessLock> lock(RunLock);
  if (DataBuffer == nullptr) return;
  for (int i = 0; i < 8; ++i)
    DataBuffer[(address + static_cast<uint32_t>(i)) & AddressMask] = static_cast<uint8_t>(value >> (8 * i));
}

void TDataMemory::ReadMem_b(uint8_t* out, uint32_t address) { *out = static_cast<uint8_t>(Read(address, 1)); }
void TDataMemory::ReadMem_sb(int8_t* out, uint32_t address) { *out = static_cast<int8_t>(Read(address, 1)); }
void TDataMemory::ReadMem_l(uint32_t* out, uint32_t address) {
  *out = static_cast<uint32_t>(Read(address, 4));
}
void TDataMemory::ReadMem_sl(int32_t* out, uint32_t address) {
  *out = static_cast<int32_t>(Read(address, 4));
}
uint64_t TDataMemory::ReadQuad(uint32_t address) { return Read(address, 8); }
void TDataMemory::ReadMem_f(float* out, uint32_t address) {
  *out = BitsFloat(static_cast<uint32_t>(Read(address, 4)));
}

void TDataMemory::Write_b(uint8_t value, uint32_t address) { Write(value, Prep_b(value), address, 1); }
// Memory gets the byte's bit pattern (-1 as 0xFF), while the periphery gets Prep_sb of the signed
// value.
void TDataMemory::Write_sb(int8_t value, uint32_t address) {
  Write(static_cast<uint8_t>(value), Prep_sb(value), address, 1);
}
void TDataMemory::Write_l(uint32_t value, uint32_t address) { Write(value, Prep_l(value), address, 4); }
void TDataMemory::Write_sl(int32_t value, uint32_t address) {
  Write(static_cast<uint32_t>(value), Prep_sl(value), address, 4);
}
void TDataMemory::WriteQuad(uint64_t value, uint32_t address) { Write(value, value, address, 8); }
void TDataMemory::Write_f(float value, uint32_t address) {
  const uint32_t bits = FloatBits(value);
  Write(bits, Prep_l(bits), address, 4);
}

void TDataMemory::convert(int32_t* v) {
  *v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(*v)));
}
void TDataMemory::convert(uint32_t* v) { *v = __builtin_bswap32(*v); }
void TDataMemory::convert(int64_t* v) {
  *v = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(*v)));
}
void TDataMemory::convert(uint64_t* v) { *v = __builtin_bswap64(*v); }

}  // namespace q1
