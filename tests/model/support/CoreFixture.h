// Runs one operation of the operation core on given operands against a fresh
// shared model state, and reads back what it left in the commutator ring.
#pragma once

#include <cstdint>
#include <memory>

#include "model/AllData.h"
#include "model/CoreOrerations.h"

namespace coretest {

using Op = q1::TResultRecord (q1::TCore::*)();

// Operand type codes of the `top` field.
enum Top : uint32_t { B = 0, L = 2, Q = 3, SB = 8, SL = 10, SQ = 11, F = 12, P = 14, C = 15 };

struct Outcome {
  q1::TResultRecord Record;
  uint64_t RingValue;
  uint8_t RingFlags;
};

class CoreRunner {
 public:
  CoreRunner() : Data(new q1::sAllData) {
    Data->Commutator.fInicialize();
    // Mark the current entry so an operation that writes nothing shows up.
    Data->Commutator.Entries[0].Value = 0xDEADDEADDEADDEADull;
    Data->Commutator.Entries[0].Flags = 0;
  }

  Outcome Run(Op op, uint32_t top, const q1::TDataExchangeRecord& a1, const q1::TDataExchangeRecord& a2) {
    q1::TComandRecord cmd;
    cmd.top = top;
    q1::TCore core(a1, a2, Data.get(), cmd);
    Outcome out;
    out.Record = (core.*op)();
    out.RingValue = Data->Commutator.ReadCom(0);
    out.RingFlags = Data->Commutator.ReadComFlags(0);
    return out;
  }

  // Integer operands; flags1 are the ring flags that came with operand 1.
  Outcome RunInt(Op op, uint32_t top, uint64_t a, uint64_t b, uint8_t flags1 = 0) {
    q1::TDataExchangeRecord a1, a2;
    a1.value = a;
    a1.flags = flags1;
    a2.value = b;
    return Run(op, top, a1, a2);
  }

  // Float operands given as bit patterns: (lane0, lane1) of each operand.
  Outcome RunFloat(Op op, uint32_t top, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    q1::TDataExchangeRecord a1, a2;
    a1.lane0 = q1::BitsFloat(x1);
    a1.lane1 = q1::BitsFloat(y1);
    a2.lane0 = q1::BitsFloat(x2);
    a2.lane1 = q1::BitsFloat(y2);
    return Run(op, top, a1, a2);
  }

  std::unique_ptr<q1::sAllData> Data;
};

}  // namespace coretest
