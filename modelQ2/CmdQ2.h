// The second-generation instruction decoder: one object per model serves all
// four cells. One decision table, keyed by the operation code and the operand
// type, says whether an instruction exists, names it and executes it, so the
// three can never disagree. The operand fetch reads operand 1 from the running
// group's commutator and operand 2 from its commutator, registers or memory.
#pragma once

#include <cstdint>
#include <string>

#include "model/Stat.h"
#include "modelQ2/CoreOperationsQ2.h"

namespace Q2 {

// Result codes of the decision table.
enum : uint32_t {
  kCmdNoOperation = 0,  // cop is not an operation code
  kCmdBadType = 1,      // cop exists, top is not defined for it
  kCmdDefined = 3,      // a defined instruction
  kCmdEmpty = 34,       // cop 0, the empty instruction
};

class TCmdQ2 {
 public:
  // Stores the shared block and the running group's next paragraph address
  // and next-set flag (which the jump writes).
  void fInicialize(sAllData* allData, uint64_t* nextAddress, TSharedFlag* nextSet);

  // Validates the record; it becomes CurrentRecord either way. A refused
  // record raises the running group's InvalidInstruction byte.
  bool fCheckAndLoadIfCmdIsValid(TComandRecord record);
  bool Validate(const TComandRecord& record);
  bool fGetArgument1(TDataExchangeRecord* argument);
  bool fGetArgument2(TDataExchangeRecord* argument);
  // Validate, then fGetArgument1 into *argument1 and fGetArgument2 into
  // *argument2, in one call; false when the record is refused (no operand is
  // fetched then).
  bool ValidateAndFetch(const TComandRecord& record, TDataExchangeRecord* argument1,
                        TDataExchangeRecord* argument2);

  // The decision table. record given: validate; no record and no operand 2:
  // name into *text; no record and both operands: execute CurrentRecord.
  uint32_t OneBigSwitchOfCmds(TComandRecord* record, TDataExchangeRecord* argument1,
                              TDataExchangeRecord* argument2, std::string* text);
  void fDefineCMD(std::string* text);
  uint32_t fDoCMD(TDataExchangeRecord argument1, TDataExchangeRecord argument2);
  // The execute branch of the decision table, on CurrentRecord.
  uint32_t Execute(const TDataExchangeRecord& argument1, const TDataExchangeRecord& argument2);

  // The mnemonic of (cop, top), or null when the pair is not defined.
  static const char* Mnemonic(uint32_t cop, uint32_t top);

  // The direct path of a record, chosen once for its operation, type and
  // addressing form: for a valid record, Fetch(cmd, record, a1, a2) does
  // what ValidateAndFetch(record, a1, a2) does, and Run(cmd, a1, a2) then
  // does what Execute(a1, a2) does, skipping the table look-ups and, for
  // the common operations, the operation core; Word, where given, does
  // both in one call. All null for a record the decoder refuses. The
  // decoder must be set up with a shared block (whose current-group slots
  // are never null).
  static TDirectPlan Plan(const TComandRecord& record);

  // The running group's next paragraph address and next-set flag.
  uint64_t* NextAddress = nullptr;
  TSharedFlag* NextSet = nullptr;
  // Result record of the last executed instruction.
  TResultRecord LastResult{};
  // The instruction being validated, fetched and executed.
  TComandRecord CurrentRecord{};
  sAllData* AllData = nullptr;
  // The statistics' view of the operands of the instruction in flight,
  // written by this model's operand fetch only.
  s_CMD_Record StatRecord;

  // The notes a kept word left for later (its plan's Show, Note or Recall,
  // which set the current record, the result record and the statistics
  // notes of form 0) and that are not set yet, with the operands it
  // fetched: Word null when none. Only the end of a paragraph leaves them
  // here (TModelQ2), for its held writes' landing (TCellQ2::DoAllHeld) to
  // set them or, where the landing sets the current record and result
  // record itself, only the statistics notes.
  struct TPendingNotes {
    const TMemoryQ2::TKeptWord* Word = nullptr;
    const TDataExchangeRecord* Argument1 = nullptr;
    const TDataExchangeRecord* Argument2 = nullptr;
  };
  // Sets the pending notes, if any.
  void SetPendingNotes() {
    if (Pending.Word) SetPendingNow();
  }
  // Sets only the statistics notes of the pending ones, if any: for a
  // caller that sets the current record and result record at once.
  void SetPendingStatistics() {
    if (Pending.Word) NotePendingStatistics();
  }

 private:
  __attribute__((noinline)) void SetPendingNow();
  __attribute__((noinline)) void NotePendingStatistics();
  // The operation core that executes every instruction.
  TCoreQ2 Core;

 public:
  TPendingNotes Pending;
};

}  // namespace Q2
