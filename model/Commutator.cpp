/*
 * Converts floats and float pairs to and from the 64-bit ring entries. A single float takes the
 * low 32 bits of the entry. A pair puts its first float in the high half and its second in the low
 * half. Each typed read narrows the entry n steps back by a plain cast.
 */
#include "model/Commutator.h"

#include "model/Memory.h"

namespace q1 {

void TCommutator::Write_f(float v, uint8_t flags) { Write_q(FloatBits(v), flags); }

void TCommutator::Write_P(float first, float second, uint8_t flags) {
  Write_q(PackFloats(first, second), flags);
}

void TCommutator::Write_C(float first, float second, uint8_t flags) {
  Write_q(PackFloats(first, second), flags);
}

void TCommutator::ReadCom_b(uint8_t* out, int n) const { *out = static_cast<uint8_t>(ReadCom(n)); }
void TCommutator::ReadCom_sb(int8_t* out, int n) const { *out = static_cast<int8_t>(ReadCom(n)); }
void TCommutator::ReadCom_l(uint32_t* out, int n) const { *out = static_cast<uint32_t>(ReadCom(n)); }
void TCommutator::ReadCom_sl(int32_t* out, int n) const { *out = static_cast<int32_t>(ReadCom(n)); }
void TCommutator::ReadCom_q(uint64_t* out, int n) const { *out = ReadCom(n); }
void TCommutator::ReadCom_f(float* out, int n) const { *out = BitsFloat(static_cast<uint32_t>(ReadCom(n))); }
// This is the inverse of PackFloats: Write_P(1.0f, 2.0f) stores 0x3F80000040000000, which is split
// back here into first = 1.0f and second = 2.0f.
void TCommutator::ReadCom_P(float* first, float* second, int n) const {
  uint64_t v = ReadCom(n);
  *first = BitsFloat(static_cast<uint32_t>(v >> 32));
  *second = BitsFloat(static_cast<uint32_t>(v));
}
void TCommutator::ReadCom_C(float* first, float* second, int n) const { ReadCom_P(first, second, n); }

bool TCommutator::fRead(uint64_t* value, uint8_t* flags, const TComandRecord& command, float* lane0,
                        float* lane1) const {
  // The distance comes from the record's F2 field. Fetch decides by cop whether a jump also takes
  // the whole value and flags.
  return Fetch(value, flags, static_cast<int>(command.F2), command.cop, command.top, lane0, lane1);
}

}  // namespace q1
