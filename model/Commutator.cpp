#include "model/Commutator.h"

#include "model/Memory.h"

namespace q1 {

void TCommutator::Write_q(uint64_t value, uint8_t flags) {
  Entries[Position].Value = value;
  Entries[Position].Flags = flags & FlagMask;
}

void TCommutator::Write_f(float v, uint8_t flags) { Write_q(FloatBits(v), flags); }

void TCommutator::Write_P(float first, float second, uint8_t flags) {
  Write_q(PackFloats(first, second), flags);
}

void TCommutator::Write_C(float first, float second, uint8_t flags) {
  Write_q(PackFloats(first, second), flags);
}

void TCommutator::ComMovePos() {
  Position = Position + 1 >= Size ? 0 : Position + 1;
}

void TCommutator::ReadCom_b(uint8_t* out, int n) const { *out = static_cast<uint8_t>(ReadCom(n)); }
void TCommutator::ReadCom_sb(int8_t* out, int n) const { *out = static_cast<int8_t>(ReadCom(n)); }
void TCommutator::ReadCom_l(uint32_t* out, int n) const { *out = static_cast<uint32_t>(ReadCom(n)); }
void TCommutator::ReadCom_sl(int32_t* out, int n) const { *out = static_cast<int32_t>(ReadCom(n)); }
void TCommutator::ReadCom_q(uint64_t* out, int n) const { *out = ReadCom(n); }
void TCommutator::ReadCom_f(float* out, int n) const {
  *out = BitsFloat(static_cast<uint32_t>(ReadCom(n)));
}
void TCommutator::ReadCom_P(float* first, float* second, int n) const {
  uint64_t v = ReadCom(n);
  *first = BitsFloat(static_cast<uint32_t>(v >> 32));
  *second = BitsFloat(static_cast<uint32_t>(v));
}
void TCommutator::ReadCom_C(float* first, float* second, int n) const { ReadCom_P(first, second, n); }

bool TCommutator::fRead(uint64_t* value, uint8_t* flags, const TComandRecord& command, float* lane0,
                        float* lane1) const {
  const int n = static_cast<int>(command.F2);
  const uint64_t v = ReadCom(n);
  const uint8_t f = ReadComFlags(n);
  if (command.cop == 30) {  // the jumps: whole value and flags
    *flags = f;
    *value = v;
  }
  switch (command.top) {
    case 0: *value = Prep_b(static_cast<uint8_t>(v)); break;
    case 8: *value = Prep_sb(static_cast<int8_t>(v)); break;
    case 2: *value = Prep_l(static_cast<uint32_t>(v)); break;
    case 10: *value = Prep_sl(static_cast<int32_t>(v)); break;
    case 3: *value = v; break;
    case 12:
      *lane0 = BitsFloat(static_cast<uint32_t>(v));
      if (command.cop == 56) *value = Prep_l(static_cast<uint32_t>(v));
      else if (command.cop == 58) *value = Prep_sl(static_cast<int32_t>(v));
      break;
    case 14:
    case 15:
      *lane0 = BitsFloat(static_cast<uint32_t>(v >> 32));
      *lane1 = BitsFloat(static_cast<uint32_t>(v));
      break;
    default:
      return false;
  }
  *flags = f;
  return true;
}

}  // namespace q1
