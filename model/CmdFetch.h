// Operand fetch of the first-generation decoder on the instruction fields
// given one by one, and the executors that run one fixed combination of
// operation code, type and suffix.
//
// TCmd's own fetches call these functions with the fields of its current
// record. An executor runs the same code with the operation code, the type
// and the suffix known at compile time, so that the switches on them fold
// away, and calls its operation directly. The decoder installs an executor
// only where its table names the same operation for that combination, and
// uses it only for records holding exactly that combination; everything
// else takes the general path.
#pragma once

#include <cstdint>
#include <vector>

#include "model/Cmd.h"
#include "model/Stat.h"

namespace q1 {

// TCmd::fRead on the fields themselves: the immediate operand (the V word).
inline bool ImmediateOperand(uint64_t* value, uint32_t cop, uint32_t top, uint32_t V, float* lane0,
                             float* lane1) {
  switch (cop) {
    case 30:
    case 33:
    case 34: *value = Prep_l(V); return true;
    case 56: *value = Prep_l(V); return true;
    case 58: *value = Prep_sl(static_cast<int32_t>(V)); return true;
    default: break;
  }
  const uint32_t t = top == 11 ? 3 : top;
  switch (t) {
    case 0: *value = Prep_b(static_cast<uint8_t>(V)); return true;
    case 8: *value = Prep_sb(static_cast<int8_t>(static_cast<uint8_t>(V))); return true;
    case 2:
    case 3: *value = Prep_l(V); return true;
    case 10: *value = Prep_sl(static_cast<int32_t>(V)); return true;
    case 12: *lane0 = BitsFloat(V); return true;
    case 14:
    case 15:
      // An immediate pair carries only its first float; the second is 0.
      *lane0 = BitsFloat(V);
      *lane1 = 0.0f;
      *value = Prep_l(V);
      return true;
    default: return false;
  }
}

// Where the statistics see operand 2 come from, by operation code and suffix.
struct TOperandSources {
  bool Commutator;
  bool Register;
  bool Memory;
};
constexpr TOperandSources OperandSources(uint32_t cop, uint32_t sfx) {
  if (cop == 33 || cop == 34) return {sfx == 0, sfx != 0 && sfx != 2, false};
  return {sfx == 0, sfx == 1, sfx == 3};
}

// The statistics' view of operand 2 of the instruction in flight.
__attribute__((always_inline)) inline void RecordOperand2(s_CMD_Record& stat, uint32_t F2,
                                                          TOperandSources sources) {
  stat.Arg2Ref = static_cast<int32_t>(F2);
  stat.Arg2FromCommutator = sources.Commutator;
  stat.Arg2FromRegister = sources.Register;
  stat.Arg2FromMemory = sources.Memory;
}

// The statistics' view of both operands.
__attribute__((always_inline)) inline void RecordOperands(s_CMD_Record& stat, uint32_t F1, uint32_t F2,
                                                          TOperandSources sources) {
  stat.Arg2Ref = static_cast<int32_t>(F2);
  stat.Arg1Ref = static_cast<int32_t>(F1);
  stat.Arg2FromCommutator = sources.Commutator;
  stat.Arg2FromRegister = sources.Register;
  stat.Arg2FromMemory = sources.Memory;
}

// TCmd::fGetArgument1 on the fields themselves. Record false leaves the
// statistics' record to the caller (RecordOperands).
template <bool Record = true>
__attribute__((always_inline)) inline bool FetchOperand1(sAllData* all, uint32_t cop, uint32_t top,
                                                         uint32_t F1, TDataExchangeRecord* operand) {
  if (Record) all->StatRecord.Arg1Ref = static_cast<int32_t>(F1);
  const uint32_t t = top == 11 ? 3 : top;
  return all->Commutator.Fetch(&operand->value, &operand->flags, static_cast<int>(F1), cop, t,
                               &operand->lane0, &operand->lane1);
}

// TCmd::fGetArgument2 on the fields themselves; Record as for FetchOperand1.
template <bool Record = true>
__attribute__((always_inline)) inline bool FetchOperand2(sAllData* all, uint32_t cop, uint32_t top,
                                                         uint32_t sfx, uint32_t F2, uint32_t V,
                                                         TDataExchangeRecord* operand) {
  if (Record) RecordOperand2(all->StatRecord, F2, OperandSources(cop, sfx));
  const uint32_t t = (cop == 30 || top == 11) ? 3 : top;

  if (cop == 33 || cop == 34) {
    switch (sfx) {
      case 0: operand->value = all->Commutator.ReadCom(static_cast<int>(F2)); break;
      case 2: operand->value = Prep_l(V); break;
      default: operand->value = Prep_l(all->Registers.ReadReg_IrAndV(V, static_cast<int>(F2))); break;
    }
    if (cop == 33) {
      uint64_t quad = 0;
      all->DataMemory.ReadMem_q(&quad, static_cast<uint32_t>(operand->value));
      operand->value = quad;
    }
    return true;
  }

  switch (sfx) {
    case 0:
      return all->Commutator.Fetch(&operand->value, &operand->flags, static_cast<int>(F2), cop, t,
                                   &operand->lane0, &operand->lane1);
    case 1: return all->Registers.Fetch(&operand->value, F2, cop, t, V, &operand->lane0, &operand->lane1);
    case 2: return ImmediateOperand(&operand->value, cop, t, V, &operand->lane0, &operand->lane1);
    default: return all->Registers.Fetch(&operand->value, F2, cop, t, V, &operand->lane0, &operand->lane1);
  }
}

// TCmd::ExecuteGeneral for a lean executor: the decoder's record is left as
// it was, as a lean executor leaves it (its caller writes it, RecordTurn).
__attribute__((noinline)) inline int LeanGeneral(TCmd& cmd, const TComandRecord& record,
                                                 TDataExchangeRecord* arg1, TDataExchangeRecord* arg2) {
  const TComandRecord kept = cmd.CurrentRecord;
  const int code = cmd.ExecuteGeneral(record, arg1, arg2);
  cmd.CurrentRecord = kept;
  return code;
}

using TCoreOperation = TResultRecord (TCore::*)();
using TCoreJump = TResultRecord (TCore::*)(TCmd*);

// TCmd::ExecuteGeneral for records of the combination Cop, Top, Sfx whose
// operation is Op (or the jump Jump): load, both fetches, the operation.
//
// The operand records, the record and the decoder never overlap one another
// (restrict), and the shared state is reached through a pointer read once,
// so that the values fetched stay in registers across the stores into the
// operand records. What only the trace and the statistics read afterwards
// (the decoder's record and the statistics' view of the operands) is
// written in one place, straight after the fetches; nothing reads it before
// the instruction is done.
//
// Lean leaves out that record-keeping: the paragraph plans run such
// executors on turns that nothing watches and write the records of the
// turn they end on themselves (RecordTurn), with the same values. A load
// that takes the general way keeps them, as the general way does.
template <uint32_t Cop, uint32_t Top, uint32_t Sfx, TCoreOperation Op, TCoreJump Jump, bool Lean = false>
__attribute__((flatten)) int FixedExecute(TCmd& __restrict cmd, const TComandRecord& __restrict record,
                                          TDataExchangeRecord* __restrict arg1,
                                          TDataExchangeRecord* __restrict arg2) {
  sAllData* const all = cmd.AllData;
  const uint32_t F1 = record.F1, F2 = record.F2;
  if constexpr (Cop == 33 && (Sfx == 0 || Sfx == 2)) {
    // A load whose address needs no register: a quad outside the plain
    // memory (periphery, cut address, data breakpoint) goes the general way
    // before anything is touched, so that the executor itself calls nothing.
    const uint32_t address =
        static_cast<uint32_t>(Sfx == 2 ? Prep_l(record.V) : all->Commutator.ReadCom(static_cast<int>(F2)));
    if (!all->DataMemory.PlainQuad(address))
      return Lean ? LeanGeneral(cmd, record, arg1, arg2) : cmd.ExecuteGeneral(record, arg1, arg2);
    FetchOperand1<false>(all, Cop, Top, F1, arg1);
    arg2->value = all->DataMemory.ReadPlainQuad(address);
  } else {
    FetchOperand1<false>(all, Cop, Top, F1, arg1);
    FetchOperand2<false>(all, Cop, Top, Sfx, F2, record.V, arg2);
  }
  if constexpr (!Lean) {
    cmd.CurrentRecord = record;
    RecordOperands(all->StatRecord, F1, F2, OperandSources(Cop, Sfx));
  }
  TCore core(*arg1, *arg2, all, record);
  // The record holds exactly this combination: with the fields known here,
  // the operation's tests of the type (its width, its flag rule) fold away.
  core.Cmd.cop = Cop;
  core.Cmd.top = Top;
  core.Cmd.sfx = Sfx;
  if constexpr (Jump != nullptr)
    cmd.LastResult = (core.*Jump)(&cmd);
  else
    cmd.LastResult = (core.*Op)();
  // Last, with nothing left to do but return, so that the executor keeps no
  // values across a call.
  if (core.NextSetTwiceLineDue) WriteNextSetTwiceLine();
  return CodeExecuted;
}

// An executor offered for one combination, with the operation it runs.
struct TExecutorOffer {
  uint32_t Cop;
  uint32_t Top;
  uint32_t Sfx;
  TCoreOperation Op;
  TCoreJump Jump;
  TFixedExecutor Run;
  TFixedExecutor LeanRun;  // the same without the record-keeping (Lean)
};

// The records an executor of record's combination keeps, written at once:
// what a Lean executor leaves to its caller. sources is
// OperandSources(record.cop, record.sfx), which the caller keeps at hand.
inline void RecordTurn(TCmd& cmd, const TComandRecord& record, TOperandSources sources) {
  cmd.CurrentRecord = record;
  RecordOperands(cmd.AllData->StatRecord, record.F1, record.F2, sources);
}

// The offer of one combination. A load that takes the general way keeps
// the decoder's record as it was there too (LeanGeneral); it writes no
// register either (its operands come from the ring, the instruction and the
// data memory or the periphery), so that it is lean too.
template <uint32_t Cop, uint32_t Top, uint32_t Sfx, TCoreOperation Op, TCoreJump Jump>
TExecutorOffer Offer() {
  return {Cop,
          Top,
          Sfx,
          Op,
          Jump,
          &FixedExecute<Cop, Top, Sfx, Op, Jump>,
          &FixedExecute<Cop, Top, Sfx, Op, Jump, true>};
}

// Offers the executor of an operation for each of the four suffixes.
template <uint32_t Cop, uint32_t Top, TCoreOperation Op>
void OfferOperation(std::vector<TExecutorOffer>* out) {
  out->push_back(Offer<Cop, Top, 0, Op, nullptr>());
  out->push_back(Offer<Cop, Top, 1, Op, nullptr>());
  out->push_back(Offer<Cop, Top, 2, Op, nullptr>());
  out->push_back(Offer<Cop, Top, 3, Op, nullptr>());
}

template <uint32_t Top, TCoreJump Jump>
void OfferJump(std::vector<TExecutorOffer>* out) {
  out->push_back(Offer<30, Top, 0, nullptr, Jump>());
  out->push_back(Offer<30, Top, 1, nullptr, Jump>());
  out->push_back(Offer<30, Top, 2, nullptr, Jump>());
  out->push_back(Offer<30, Top, 3, nullptr, Jump>());
}

// The executors of the integer operations (CoreOrerations.cpp) and of the
// register moves, loads and jumps (CoreMoves.cpp), compiled next to their
// operations so that these are inlined.
void OfferIntegerExecutors(std::vector<TExecutorOffer>* out);
void OfferMoveExecutors(std::vector<TExecutorOffer>* out);
// The stores' executors for paragraph plans (Cell.cpp): a lean executor
// only (LeanRun), which holds the store in its cell as TCell::Issue does.
void OfferStoreExecutors(std::vector<TExecutorOffer>* out);

}  // namespace q1
