// The program's write of an operand to data memory, as wr and wrd make it:
// shared by the decoder's direct execution and by the cells' paragraph end,
// which lands held writes without going back through the decoder.
#pragma once

#include <cstdint>

#include "modelQ2/CmdQ2.h"

namespace Q2 {

// The direct execution of wr and wrd (CmdQ2Direct.cpp). A cell's held write
// whose execution is this one is landed by the cell itself (TCellQ2::DoHeld).
uint32_t RunWriteDirect(TCmdQ2& cmd, const TDataExchangeRecord& argument1,
                        const TDataExchangeRecord& argument2);

// The address a write of record r goes to: operand 2's value, as the
// execution prepares it (a memory operand outside the periphery window with
// its elements' byte order reversed), cut to 32 bits.
inline uint32_t WriteAddress(const TComandRecord& r, const TDataExchangeRecord& argument2) {
  // Most writes take the address from the ring or the word itself.
  if (__builtin_expect((r.form & 1u) != 0, 0) && !TDataMemoryQ2::InPeripheryWindow(argument2.address))
    return static_cast<uint32_t>(PrepByType(r.top, argument2.value));
  return static_cast<uint32_t>(argument2.value);
}

// The width in bytes of a write of type top.
constexpr unsigned StoreWidth(uint32_t top) {
  if (top == kTypeB || top == kTypeSB) return 1;
  if (top == kTypeS || top == kTypeSS) return 2;
  if (top == kTypeL || top == kTypeSL || top == kTypeF) return 4;
  return 8;
}

// Writes operand 1 of a write of type kTop to address: outside the periphery
// window with its elements' byte order reversed, in the width of the type.
// The common case goes straight to the image (TDataMemoryQ2::WriteDirect,
// where the type's byte order and the image's fold into one), the rest
// through the general write. kKnownPlain: the caller has found
// TDataMemoryQ2::PlainRun true, and it cannot change before this returns.
template <uint32_t kTop, bool kKnownPlain>
inline __attribute__((always_inline)) void StoreAs(TDataMemoryQ2& memory, uint64_t operand1,
                                                   uint32_t address) {
  constexpr unsigned kWidth = StoreWidth(kTop);
  // A direct write never reaches the periphery window.
  if (memory.WriteDirect<kWidth, kKnownPlain>(PrepByType(kTop, operand1), address)) return;
  const uint64_t v = TDataMemoryQ2::InPeripheryWindow(address) ? operand1 : PrepByType(kTop, operand1);
  switch (kWidth) {
    case 1: memory.Write_b(v, address); break;
    case 2: memory.Write_s(v, address); break;
    case 4: memory.Write_l(v, address); break;
    default: memory.Write_q(v, address); break;
  }
}

// StoreAs for the type in top.
template <bool kKnownPlain>
inline __attribute__((always_inline)) void StoreOperand(TDataMemoryQ2& memory, uint32_t top,
                                                        uint64_t operand1, uint32_t address) {
  switch (top) {
    case 0: return StoreAs<0, kKnownPlain>(memory, operand1, address);
    case 1: return StoreAs<1, kKnownPlain>(memory, operand1, address);
    case 2: return StoreAs<2, kKnownPlain>(memory, operand1, address);
    case 3: return StoreAs<3, kKnownPlain>(memory, operand1, address);
    case 4: return StoreAs<4, kKnownPlain>(memory, operand1, address);
    case 5: return StoreAs<5, kKnownPlain>(memory, operand1, address);
    case 6: return StoreAs<6, kKnownPlain>(memory, operand1, address);
    case 7: return StoreAs<7, kKnownPlain>(memory, operand1, address);
    case 8: return StoreAs<8, kKnownPlain>(memory, operand1, address);
    case 9: return StoreAs<9, kKnownPlain>(memory, operand1, address);
    case 10: return StoreAs<10, kKnownPlain>(memory, operand1, address);
    case 11: return StoreAs<11, kKnownPlain>(memory, operand1, address);
    case 12: return StoreAs<12, kKnownPlain>(memory, operand1, address);
    case 13: return StoreAs<13, kKnownPlain>(memory, operand1, address);
    case 14: return StoreAs<14, kKnownPlain>(memory, operand1, address);
    case 15: return StoreAs<15, kKnownPlain>(memory, operand1, address);
    // Beyond the 4-bit field: no byte order of its own, 8 bytes, as type 11.
    default: return StoreAs<kTypeNone, kKnownPlain>(memory, operand1, address);
  }
}

}  // namespace Q2
