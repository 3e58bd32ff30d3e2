// Instruction decoder of the first-generation model: validates a decoded
// instruction record, fetches its two operands (operand 1 from the
// commutator, operand 2 from the source its suffix names), dispatches it to
// its operation in the operation core and names it with its mnemonic.
#pragma once

#include <cstdint>
#include <string>

#include "model/AllData.h"
#include "model/CoreOrerations.h"
#include "model/Memory.h"

namespace q1 {

// Result codes of the dispatch (the cells and the driver add their own bits).
constexpr int CodeNothing = 0;       // operation code without an operation
constexpr int CodeInvalidParam = 1;  // type or suffix not allowed for the operation
constexpr int CodeGoesOn = 2;        // held over to the paragraph end
constexpr int CodeExecuted = 3;
constexpr int CodeRingFull = 0x04;
constexpr int CodeNotCorrect = 0x08;
constexpr int CodeParagraphEnd = 0x10;
constexpr int CodeEmptyField = 0x22;  // operation code 0
constexpr int CodeMaskable = 0x40;
constexpr int CodeNonMaskable = 0x80;
constexpr int CodeHeldWrites = 0x100;

// Mnemonic of every combination that has none.
constexpr const char* UnknownMnemonic = "Unknown suffix or type";

class TCmd;
// Runs a valid record of one combination of cop, top and sfx as
// TCmd::ExecuteGeneral does (see CmdFetch.h). The record and the two
// operand records are objects of their own: neither the decoder's
// CurrentRecord nor one another.
using TFixedExecutor = int (*)(TCmd& cmd, const TComandRecord& record, TDataExchangeRecord* arg1,
                               TDataExchangeRecord* arg2);

class TCmd {
 public:
  int64_t* NextAddress = nullptr;  // the program memory's next paragraph offset
  bool* RunFlag = nullptr;         // the program memory's next-paragraph-set flag
  TResultRecord LastResult;        // what the last dispatched instruction showed
  TComandRecord CurrentRecord;     // the instruction loaded by the last valid validation
  sAllData* AllData = nullptr;

  void fInicialize(sAllData* allData, int64_t* nextAddress, bool* runFlag);

  // True for one of the 34 valid operation codes.
  static bool IsValidCop(uint32_t cop);

  // Loads the record when its operation code is valid; otherwise raises
  // InvalidCommand and keeps the previous record.
  bool fCheckAndLoadIfCmdIsValid(const TComandRecord& record);
  bool fGetArgument1(TDataExchangeRecord* operand);
  bool fGetArgument2(TDataExchangeRecord* operand);
  // The immediate operand (the V word) by the instruction's type.
  bool fRead(uint64_t* value, const TComandRecord& record, float* lane0, float* lane1);
  // Executes CurrentRecord; returns 3, 1 (not allowed), 34 (empty field) or
  // 0 (no operation for the code).
  int fDoCMD(const TDataExchangeRecord& arg1, const TDataExchangeRecord& arg2);
  // Validation, both fetches and the dispatch of one instruction that is
  // not held over: CodeNotCorrect when validation rejects it, otherwise
  // fDoCMD's code. The combinations' own executors do the same for theirs.
  __attribute__((flatten)) int ExecuteGeneral(const TComandRecord& record, TDataExchangeRecord* arg1,
                                              TDataExchangeRecord* arg2);
  // The executor of a combination (taken modulo the field widths), or null;
  // always null for the stores (cop 34), which the cells may hold.
  static TFixedExecutor FixedExecutor(uint32_t cop, uint32_t top, uint32_t sfx);
  // The executors by (cop << 6) | (top << 2) | sfx; null until the program's
  // static data is set up.
  static const TFixedExecutor* const Executors;
  // The executor of a combination that keeps neither CurrentRecord nor the
  // statistics' view of its operands (RecordTurn in CmdFetch.h writes
  // them), or null where FixedExecutor is null; FixedExecutor itself for a
  // load that may take the general way, which keeps them.
  static TFixedExecutor LeanExecutor(uint32_t cop, uint32_t top, uint32_t sfx);
  std::string fDefineCMD() const { return Mnemonic(CurrentRecord); }
  static const char* Mnemonic(const TComandRecord& record);

  static uint64_t Prep_b(uint8_t v) { return ::Prep_b(v); }
  static uint64_t Prep_l(uint32_t v) { return ::Prep_l(v); }
  static uint64_t Prep_sb(int8_t v) { return ::Prep_sb(v); }
  static uint64_t Prep_sl(int32_t v) { return ::Prep_sl(v); }
};

}  // namespace q1
