// Runs single operations of the second-generation core the way the decoder
// does: fill the operands and the instruction, prepare, call one operation,
// then look at the record it returned and at the commutator entry it wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "modelQ2/AllMemQ2.h"
#include "modelQ2/CmdQ2.h"
#include "modelQ2/CoreOperationsQ2.h"

namespace q2test {

// One mnemonic of the instruction table: its operation code, the type or
// condition in top, and the core operation it runs (null for the jump).
struct OpInfo {
  std::string Mnemonic;
  uint32_t Cop;
  uint32_t Top;
  Q2::TResultRecord (Q2::TCoreQ2::*Fn)();
};

// The entry for a mnemonic; null when the table has none.
const OpInfo* FindOp(const std::string& mnemonic);
// Every mnemonic of the table.
std::vector<std::string> AllMnemonics();

// Operands and instruction fields of one run.
struct Operands {
  uint64_t x = 0;
  uint64_t y = 0;
  uint8_t fx = 0;  // operand 1's flags
  uint8_t fy = 0;  // operand 2's flags
  uint32_t form = 0;
  uint64_t address = ~uint64_t(0);  // operand 2's data address
  uint32_t F2 = 0;
  uint32_t V = 0;
  uint32_t F1 = 0;
};

struct Outcome {
  Q2::TResultRecord Record;
  bool Wrote;         // the commutator entry changed
  uint64_t Value;     // the entry's value
  uint8_t Flags;      // the entry's flags
  Q2::TCoreQ2* Core;  // the core after the operation (valid until the next run)
};

class CoreHarness {
 public:
  CoreHarness();
  CoreHarness(const CoreHarness&) = delete;
  CoreHarness& operator=(const CoreHarness&) = delete;
  ~CoreHarness();

  // Runs the mnemonic; fails the current test when it is unknown.
  Outcome Run(const std::string& mnemonic, const Operands& ops);

  // Memory bytes in address order.
  void Poke(uint32_t address, std::initializer_list<uint8_t> bytes);
  uint8_t Peek(uint32_t address);

  Q2::TMemoryQ2 Memory;
  std::atomic<uint8_t> Status{0};
  Q2::sAllData Data;
  Q2::TCmdQ2 Cmd;
  uint64_t NextAddress = 0;
  TSharedFlag NextSet = false;

 private:
  Q2::TCoreQ2* Core = nullptr;
};

// One known answer: the mnemonic with operand 1 (value, flags) and operand 2
// gives the result and flag byte, both in the returned record and in the
// commutator entry written.
struct Row {
  const char* Mnemonic;
  uint64_t x;
  uint64_t y;
  uint8_t fx;
  uint64_t Result;
  uint8_t Flags;
};

// Checks one row in a fresh harness; the record's operands must be x and y.
void ExpectRow(const Row& row);

}  // namespace q2test
