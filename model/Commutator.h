// The first generation's commutator: the ring of the last 64 instruction
// results through which the four cells pass values to each other, and the
// width-extension helpers that every part of the model uses.
#pragma once

#include <cstdint>
#include <cstring>

// Width extension of 8- and 32-bit values to 64 bits.
inline uint64_t Prep_b(uint8_t v) { return v; }
inline uint64_t Prep_l(uint32_t v) { return v; }
inline uint64_t Prep_sb(int8_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
inline uint64_t Prep_sl(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

namespace q1 {

// Bit pattern of a single-precision float, and back.
inline uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
inline float BitsFloat(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// Two floats packed as (first << 32) | second, and back.
inline uint64_t PackFloats(float first, float second) {
  return (static_cast<uint64_t>(FloatBits(first)) << 32) | FloatBits(second);
}

// Flag bits that travel with a result.
constexpr uint8_t FlagZero = 0x8;      // z
constexpr uint8_t FlagOverflow = 0x4;  // o
constexpr uint8_t FlagCarry = 0x2;     // c
constexpr uint8_t FlagSign = 0x1;      // s
constexpr uint8_t FlagMask = 0xF;

struct TComandRecord;

struct TCommutatorEntry {
  uint64_t Value = 0;
  uint8_t Flags = 0;
};

class TCommutator {
 public:
  static constexpr int Size = 64;

  // Entry that receives the result of the instruction now executing.
  int Position = 0;
  TCommutatorEntry Entries[Size];

  // Position back to 0; the entries keep their contents.
  void fInicialize() { Position = 0; }

  void Write_q(uint64_t value, uint8_t flags) {
    Entries[Position].Value = value;
    Entries[Position].Flags = flags & FlagMask;
  }
  void Write_f(float v, uint8_t flags);
  void Write_P(float first, float second, uint8_t flags);
  void Write_C(float first, float second, uint8_t flags);
  // One step forward, wrapping from 63 to 0 (Size is a power of two).
  void ComMovePos() { Position = (Position + 1) & (Size - 1); }

  // Reading the result of n instructions back (n = 0 is the current entry).
  // Any n is taken modulo 64.
  uint64_t ReadCom(int n) const { return Entries[Index(n)].Value; }
  uint8_t ReadComFlags(int n) const { return Entries[Index(n)].Flags; }
  void ReadCom_b(uint8_t* out, int n) const;
  void ReadCom_sb(int8_t* out, int n) const;
  void ReadCom_l(uint32_t* out, int n) const;
  void ReadCom_sl(int32_t* out, int n) const;
  void ReadCom_q(uint64_t* out, int n) const;
  void ReadCom_f(float* out, int n) const;
  void ReadCom_P(float* first, float* second, int n) const;
  void ReadCom_C(float* first, float* second, int n) const;

  // Fetches an operand from distance command.F2 by the operand type
  // command.top into the outputs; false for a type it does not fetch. Only
  // the outputs the type names are written.
  bool fRead(uint64_t* value, uint8_t* flags, const TComandRecord& command, float* lane0, float* lane1) const;
  // fRead on the fields themselves: distance n, operation code and type.
  bool Fetch(uint64_t* value, uint8_t* flags, int n, uint32_t cop, uint32_t top, float* lane0,
             float* lane1) const {
    const uint64_t v = ReadCom(n);
    const uint8_t f = ReadComFlags(n);
    if (cop == 30) {  // the jumps: whole value and flags
      *flags = f;
      *value = v;
    }
    switch (top) {
      case 0: *value = Prep_b(static_cast<uint8_t>(v)); break;
      case 8: *value = Prep_sb(static_cast<int8_t>(v)); break;
      case 2: *value = Prep_l(static_cast<uint32_t>(v)); break;
      case 10: *value = Prep_sl(static_cast<int32_t>(v)); break;
      case 3: *value = v; break;
      case 12:
        *lane0 = BitsFloat(static_cast<uint32_t>(v));
        if (cop == 56)
          *value = Prep_l(static_cast<uint32_t>(v));
        else if (cop == 58)
          *value = Prep_sl(static_cast<int32_t>(v));
        break;
      case 14:
      case 15:
        *lane0 = BitsFloat(static_cast<uint32_t>(v >> 32));
        *lane1 = BitsFloat(static_cast<uint32_t>(v));
        break;
      default: return false;
    }
    *flags = f;
    return true;
  }

 private:
  int Index(int n) const {
    return static_cast<int>((static_cast<unsigned>(Position) - static_cast<unsigned>(n)) & (Size - 1));
  }
};

}  // namespace q1
