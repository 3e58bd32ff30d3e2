/*
 * Binds the result ring to data memory and resolves operands. Form 0 yields the ring result plus
 * V. Other forms read data memory at that sum, or get all ones when no memory is bound.
 */
#include "modelQ2/CommutatorQ2.h"

#include "modelQ2/DataMemoryQ2.h"

namespace Q2 {

void TCommutatorQ2::fInicialize(TDataMemoryQ2* memory) {
  Position = 0;
  DataMemory = memory;
}

uint8_t TCommutatorQ2::ReadCom_q(uint64_t* out, int n) const {
  if (n == 0) return 0;
  *out = ReadCom(n);
  return ReadComFlags(n);
}

bool TCommutatorQ2::ReadOperand(uint64_t* value, uint64_t* address, uint8_t* flags,
                                const TComandRecord& record) {
  uint64_t v = 0;
  if (!ReadResultPlusV(&v, flags, record)) return false;
  if (record.form == 0) {
    *value = v;
    return true;
  }
  // Only the low 32 bits address memory, so 0x100000010 reads address 0x10.
  const uint32_t a = static_cast<uint32_t>(v);
  *address = a;
  *value = DataMemory ? DataMemory->fRead(a, record) : ~uint64_t(0);
  return true;
}

}  // namespace Q2
