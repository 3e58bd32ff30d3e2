// A cell group's ring of its last 64 results.
#pragma once

#include <cstdint>

#include "modelQ2/MemoryQ2.h"

namespace Q2 {

class TDataMemoryQ2;

class TCommutatorQ2 {
 public:
  struct Entry {
    uint64_t Value;
    uint8_t Flags;  // z 8, o 4, c 2, s 1
  };

  void fInicialize(TDataMemoryQ2* memory);
  // Stores a result at Position without advancing.
  void Write_q(uint64_t value, uint8_t flags) {
    Entries[Position & 63] = Entry{value, static_cast<uint8_t>(flags & 0xFu)};
  }
  // Position only ever holds 0 to 63 (set to 0, then stepped here), so the
  // step after 63 wraps to 0 by the mask.
  void ComMovePos() { Position = (Position + 1) & 63; }
  // Distance 1 is the newest result, 64 the oldest; other distances read 0.
  uint64_t ReadCom(int n) const {
    const int i = Index(n);
    return i < 0 ? 0 : Entries[i].Value;
  }
  uint8_t ReadComFlags(int n) const {
    const int i = Index(n);
    return i < 0 ? 0 : Entries[i].Flags;
  }
  // Stores the value in *out and returns its flags; distance 0 stores nothing.
  uint8_t ReadCom_q(uint64_t* out, int n) const;
  // Operand 2 with form 0 or 1, or operand 1. Form 0 (a result itself) is
  // read here; the rest goes to ReadOperand.
  bool fRead(uint64_t* value, uint64_t* address, uint8_t* flags, const TComandRecord& record) {
    if (record.form != 0) return ReadOperand(value, address, flags, record);
    return ReadResultPlusV(value, flags, record);
  }
  // The result F2 places back (none for 0) plus V when the record carries
  // one: the operand itself for form 0, its address otherwise. False for a
  // distance beyond the ring.
  bool ReadResultPlusV(uint64_t* value, uint8_t* flags, const TComandRecord& record) const {
    const uint32_t n = record.F2;
    if (n > 64) return false;
    uint64_t v = 0;
    if (n != 0) {
      v = ReadCom(static_cast<int>(n));
      *flags = ReadComFlags(static_cast<int>(n));
    } else {
      *flags = 0;
    }
    if (record.size == 1) v += record.V;
    *value = v;
    return true;
  }
  // fRead for any form.
  bool ReadOperand(uint64_t* value, uint64_t* address, uint8_t* flags, const TComandRecord& record);

  int32_t Position = 0;
  Entry Entries[64] = {};
  TDataMemoryQ2* DataMemory = nullptr;

 private:
  int Index(int n) const {
    if (n < 1 || n > 64) return -1;
    const int d = (Position & 63) - n;
    return d >= 0 ? d : d + 64;
  }
};

}  // namespace Q2
