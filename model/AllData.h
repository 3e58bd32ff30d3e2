// The first generation's shared processor state: the data memory, the
// commutator and the register file, with the error and flag bytes through
// which the decoder, the operation core and the cells report conditions to
// the model driver (which tests and clears them after every instruction).
#pragma once

#include <cstdint>

#include "model/Commutator.h"
#include "model/DataMemory.h"
#include "model/Registers.h"
#include "model/Stat.h"

namespace q1 {

struct sAllData {
  TDataMemory DataMemory;
  TCommutator Commutator;
  TRegisters Registers;
  // The four notes below are read together as one 32-bit word by the model
  // driver's common-case test: keep them adjacent and in this order.
  uint8_t DivisionByZero = 0;         // a single-precision division had a zero divisor
  uint8_t InvalidCommand = 0;         // an operation code was not valid
  uint8_t JumpOutOfMemory = 0;        // a jump target lies above byte offset 0x7FFF
  uint8_t NextSetTwice = 0;           // the next paragraph was set twice in one paragraph
  uint8_t StrangeFlags = 0;           // hardware and reference flags of an operation disagreed
  uint8_t WithoutHardwareErrors = 0;  // option: reference flags replace the hardware flags
  uint8_t ReferenceFlags = 0;         // reference flags of the last disagreement
  // The statistics' view of the operands of the instruction in flight,
  // written by this model's operand fetch only.
  s_CMD_Record StatRecord;
};

}  // namespace q1
