// The decoder's direct paths: an operand fetch and an execution chosen once
// per instruction word for its operation, type and addressing form, so that
// running a kept word costs neither the table look-ups nor, for the common
// moves, integer, logic, memory and jump operations, the operation core's
// lane preparation. Each direct execution computes exactly what the core's
// operation computes for that type; the other operations go through the
// general execution.
//
// Terms, after the first generation's glossary in model/PlanRunner.h:
// quiet is meant as there (nothing to report: trace and statistics off, no
// error note), and in the quiet state a word may leave its record-keeping
// notes for later, as a lean executor does there. A kept word is an
// instruction word whose decoded copy the memory keeps, with the direct
// path chosen for it; it is dropped when a data write touches the word.
#include <iostream>

#include "model/Stat.h"
#include "modelQ2/CellQ2.h"
#include "modelQ2/CmdQ2.h"
#include "modelQ2/CoreOperationsQ2Util.h"
#include "modelQ2/DataStoreQ2.h"

namespace Q2 {

namespace {

using namespace coreq2;

// ---- operand fetch ----

// The ring entry that distance n (1 to 63) places back.
inline const TCommutatorQ2::Entry& RingEntry(const TCommutatorQ2& ring, uint32_t n) {
  return ring.Entries[static_cast<uint32_t>(ring.Position - static_cast<int32_t>(n)) & 63u];
}

// The memory operand of record r at address, as TDataMemoryQ2::fRead gives
// it for a record that is not a jump through a register: the common case of
// each width inline, the rest through fRead.
inline __attribute__((always_inline)) uint64_t ReadOperand(TDataMemoryQ2& memory, uint32_t address,
                                                           const TComandRecord& r) {
  uint64_t v = 0;
  switch (r.top) {
    case 0:
    case 8:
      if (memory.ReadDirect<1>(address, &v)) return v;
      break;
    case 1:
    case 9:
      if (memory.ReadDirect<2>(address, &v)) return v;
      break;
    case 2:
    case 10:
    case 12:
      if (memory.ReadDirect<4>(address, &v)) return v;
      break;
    default:
      if (memory.ReadDirect<8>(address, &v)) return v;
      break;
  }
  return memory.fRead(address, r);
}

// What the operand fetch of a record in addressing form kForm notes besides
// the operands: the record becomes the decoder's current record, and the
// statistics note where the operands came from (which the record alone says).
template <unsigned kForm>
inline __attribute__((always_inline)) void Notes(TCmdQ2& cmd, const TComandRecord& r) {
  cmd.CurrentRecord = r;
  s_CMD_Record& stat = cmd.StatRecord;
  stat.Arg1Ref = static_cast<int32_t>(r.F1);
  stat.Arg2Ref = static_cast<int32_t>(r.F2);
  stat.Arg2FromMemory = (kForm & 1u) != 0;
  stat.Arg2FromCommutator = kForm < 2 && r.F2 != 0;
  stat.Arg2FromRegister = kForm >= 2;
}

// The operands of fGetArgument1 and fGetArgument2 for one kind of record:
// kSet for the operation set (operand 1 is the register number), kForm the
// addressing form of operand 2. Forms 0 and 1 read the ring inline; the
// register forms keep the register file's own read.
template <bool kSet, unsigned kForm>
inline __attribute__((always_inline)) void FetchOperands(TCmdQ2& cmd, const TComandRecord& r,
                                                         TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  sAllData* d = cmd.AllData;
  TCommutatorQ2* ring = d->CurrentCommutator;
  if (kSet) {
    a1->value = r.F1;
  } else if (r.F1 == 0) {
    a1->value = 0;
    a1->flags = 0;
  } else {
    const TCommutatorQ2::Entry& e = RingEntry(*ring, r.F1);
    a1->value = e.Value;
    a1->flags = e.Flags;
  }

  a2->address = ~uint64_t(0);
  if (kForm >= 2) {
    d->CurrentRegisters->fRead(&a2->value, &a2->address, r);
    return;
  }
  uint64_t v = 0;
  if (r.F2 != 0) {
    const TCommutatorQ2::Entry& e = RingEntry(*ring, r.F2);
    v = e.Value;
    a2->flags = e.Flags;
  } else {
    a2->flags = 0;
  }
  if (r.size == 1) v += r.V;
  if (kForm == 0) {
    a2->value = v;
    return;
  }
  const uint32_t address = static_cast<uint32_t>(v);
  a2->address = address;
  // Form 1 is never a jump through a register, so ReadOperand reads as fRead.
  a2->value = ring->DataMemory ? ReadOperand(*ring->DataMemory, address, r) : ~uint64_t(0);
}

// fGetArgument1 and fGetArgument2 for one kind of record, as FetchOperands
// gives them, followed by the Notes (kNotes false: without them). The notes
// come last (nothing reads them in between), so that an execution inlined
// after the fetch takes the current record's fields from the notes' own
// stores rather than loading them again.
template <bool kSet, unsigned kForm, bool kNotes = true>
inline __attribute__((always_inline)) void FetchDirect(TCmdQ2& cmd, const TComandRecord& r,
                                                       TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  FetchOperands<kSet, kForm>(cmd, r, a1, a2);
  if (kNotes) Notes<kForm>(cmd, r);
}

// ---- execution ----

constexpr int8_t kSizes[16] = {1, 2, 4, 8, 2, 2, 4, 4, 1, 2, 4, 8, 4, 8, 8, 8};

inline bool InPeripheryWindow(uint64_t address) { return (address & 0xC0000000u) == 0xC0000000u; }

// Operand 2 of record r as preparation leaves it: a memory operand outside
// the periphery window with its elements' byte order reversed.
inline __attribute__((always_inline)) uint64_t Prepared(const TComandRecord& r,
                                                        const TDataExchangeRecord& a2) {
  if ((r.form & 1u) && !InPeripheryWindow(a2.address)) return PrepByType(r.top, a2.value);
  return a2.value;
}

// The shared block always has a current group (it makes one on
// construction, and nothing unsets it), so the slot is never null here.
inline __attribute__((always_inline)) void ClearDivisionByZero(TCmdQ2& cmd) {
  *cmd.AllData->CurrentDivisionByZero = 0;
}

// What every execution does first: the group's division-by-zero byte is
// cleared, and operand 2 is prepared.
inline __attribute__((always_inline)) uint64_t Begin(TCmdQ2& cmd, const TDataExchangeRecord& a2) {
  ClearDivisionByZero(cmd);
  return Prepared(cmd.CurrentRecord, a2);
}

inline void WriteResult(TCmdQ2& cmd, uint64_t value, uint8_t flags) {
  cmd.AllData->CurrentCommutator->Write_q(value, flags);
}

// The executions below are inlined into the fused words; their own copies
// serve the other forms and held writes.

// The general execution, for the operations without a direct one.
uint32_t RunGeneral(TCmdQ2& cmd, const TDataExchangeRecord& a1, const TDataExchangeRecord& a2) {
  return cmd.Execute(a1, a2);
}

// ---- the operations that only compute into the ring ----
//
// Each gives its result record from the record, operand 1 and operand 2 as
// Begin prepares it; the result and flags of that record are what it writes
// into the ring (the empty word writes nothing). RunPlain makes the
// execution of it, QuietWord and ShowPlain the quiet word and its Show.
using TOutcome = TResultRecord (*)(const TComandRecord& r, const TDataExchangeRecord& a1, uint64_t y);

inline __attribute__((always_inline)) TResultRecord EmptyOutcome(const TComandRecord& /*r*/,
                                                                 const TDataExchangeRecord& /*a1*/,
                                                                 uint64_t /*y*/) {
  return TResultRecord{0, 0, 0, 0};
}

template <uint32_t kTop>
inline __attribute__((always_inline)) TResultRecord GetOutcome(const TComandRecord& r,
                                                               const TDataExchangeRecord& /*a1*/,
                                                               uint64_t y) {
  uint64_t v = y;
  if (kTop == kTypeSB && Bit(v, 7)) v |= 0xFFFFFF00u;
  if (kTop == kTypeSS && Bit(v, 15)) v |= 0xFFFF0000u;
  constexpr int bytes = kSizes[kTop];
  uint8_t flags = (v & MaskOfBytes(bytes)) == 0 ? kFlagZ : 0;
  if (Bit(v, 8u * bytes - 1)) flags |= kFlagS;
  return TResultRecord{0, static_cast<uint32_t>(r.F2 + r.V), v, flags};
}

inline __attribute__((always_inline)) uint32_t RunSet(TCmdQ2& cmd, const TDataExchangeRecord& a1,
                                                      const TDataExchangeRecord& a2) {
  const uint64_t y = Begin(cmd, a2);
  if (a1.value < 64) cmd.AllData->CurrentRegisters->Write_q(y, static_cast<int>(a1.value));
  cmd.LastResult = TResultRecord{a1.value, y, 0, 0};
  return kCmdDefined;
}

enum class Arith { Add, Sub, InSub };

// add, sub and insub on the 32-bit types l (kSigned false) and sl.
template <bool kSigned, Arith kOp>
inline __attribute__((always_inline)) TResultRecord ArithOutcome(const TComandRecord& /*r*/,
                                                                 const TDataExchangeRecord& a1, uint64_t y) {
  const uint32_t a = static_cast<uint32_t>(a1.value);
  const uint32_t b = static_cast<uint32_t>(y);
  // The flags describe first term x and second term y of the computation.
  const bool subtract = kOp != Arith::Add;
  const uint32_t x = kOp == Arith::InSub ? b : a;
  const uint32_t w = kOp == Arith::InSub ? a : b;
  uint8_t flags = 0;
  if (!kSigned) {
    const uint64_t t = subtract ? uint64_t(x) + ((0x100000000ull - w) & 0xFFFFFFFFu) : uint64_t(x) + w;
    if ((t & 0xFFFFFFFFu) == 0) flags |= kFlagZ;
    if (Bit(t, 31)) flags |= kFlagS;
    if (subtract ? w > x : Bit(t, 32) != 0) flags |= kFlagC | kFlagO;
  } else {
    const uint32_t yy = subtract ? 0u - w : w;
    const uint64_t t = uint64_t(x) + yy;
    const bool sgn = Bit(t, 31);
    const bool c = Bit(x, 31) && Bit(yy, 31);
    if ((t & 0xFFFFFFFFu) == 0) flags |= kFlagZ;
    if (sgn) flags |= kFlagS;
    if (c) flags |= kFlagC;
    if (Bit(x, 31) == Bit(yy, 31) && c != sgn) flags |= kFlagO;
  }
  const uint64_t result = static_cast<uint32_t>(kOp == Arith::Add   ? a + b
                                                : kOp == Arith::Sub ? a - b
                                                                    : b - a);
  return TResultRecord{a1.value, y, result, flags};
}

enum class Logic { And, Or, Xor, Not };

// and, or, xor and not on l (kQuad false) and q.
template <bool kQuad, Logic kOp>
inline __attribute__((always_inline)) TResultRecord LogicOutcome(const TComandRecord& /*r*/,
                                                                 const TDataExchangeRecord& a1, uint64_t y) {
  const uint64_t mask = kQuad ? ~uint64_t(0) : 0xFFFFFFFFu;
  const uint64_t x = a1.value & mask;
  const uint64_t b = y & mask;
  uint64_t result = kOp == Logic::And ? x & b : kOp == Logic::Or ? x | b : kOp == Logic::Xor ? x ^ b : ~b;
  result &= mask;
  uint8_t flags = result == 0 ? kFlagZ : 0;
  if (Bit(result, kQuad ? 63 : 31)) flags |= kFlagS;
  return TResultRecord{a1.value, y, result, flags};
}

// move: operand 1 and its flags.
inline __attribute__((always_inline)) TResultRecord MoveOutcome(const TComandRecord& r,
                                                                const TDataExchangeRecord& a1,
                                                                uint64_t /*y*/) {
  return TResultRecord{0, r.F2, a1.value, a1.flags};
}

// fcpyq: operand 2 with operand 1's flags.
inline __attribute__((always_inline)) TResultRecord CopyOutcome(const TComandRecord& r,
                                                                const TDataExchangeRecord& a1, uint64_t y) {
  return TResultRecord{0, r.F2, y, a1.flags};
}

// The result record field by field (a copy of the whole would go through
// the stack).
inline __attribute__((always_inline)) void SetLastResult(TCmdQ2& cmd, const TResultRecord& o) {
  TResultRecord& last = cmd.LastResult;
  last.Operand1 = o.Operand1;
  last.Operand2 = o.Operand2;
  last.Result = o.Result;
  last.Flags = o.Flags;
}

// Begin's steps with the division-by-zero byte cleared last: nothing in
// between reads it, and the values already loaded stay valid over the
// store.
template <TOutcome kOutcome, bool kWrites>
inline __attribute__((always_inline)) uint32_t RunPlain(TCmdQ2& cmd, const TDataExchangeRecord& a1,
                                                        const TDataExchangeRecord& a2) {
  const TComandRecord& r = cmd.CurrentRecord;
  const TResultRecord o = kOutcome(r, a1, Prepared(r, a2));
  if (kWrites) WriteResult(cmd, o.Result, o.Flags);
  SetLastResult(cmd, o);
  ClearDivisionByZero(cmd);
  return kWrites ? kCmdDefined : kCmdEmpty;
}

// The quiet word of form 0 (operand 2 as fetched, from the ring and the
// word): the fetch without its notes and the execution without clearing
// the division-by-zero byte or setting the result record.
template <TOutcome kOutcome, bool kWrites>
uint32_t QuietWord(TCmdQ2& cmd, const TComandRecord& r, TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  FetchDirect<false, 0, false>(cmd, r, a1, a2);
  if (kWrites) {
    const TResultRecord o = kOutcome(r, *a1, a2->value);
    WriteResult(cmd, o.Result, o.Flags);
    return kCmdDefined;
  }
  return kCmdEmpty;
}

template <TOutcome kOutcome>
void ShowPlain(TCmdQ2& cmd, const TComandRecord& r, const TDataExchangeRecord& a1,
               const TDataExchangeRecord& a2) {
  Notes<0>(cmd, r);
  SetLastResult(cmd, kOutcome(r, a1, a2.value));
}

// A jump that finds the next paragraph's address set already: the error.
// Kept out of RunJump, whose common case then makes no call.
__attribute__((noinline)) uint32_t NextSetTwice(TCmdQ2& cmd) {
  std::cout << "Error :The pointer to the next paragraph has been set more than once.\n";
  if (cmd.AllData->CurrentNextSetTwice) *cmd.AllData->CurrentNextSetTwice = 1;
  return kCmdDefined;
}

// The result record is set first: nothing below reads it.
inline __attribute__((always_inline)) uint32_t RunJump(TCmdQ2& cmd, const TDataExchangeRecord& a1,
                                                       const TDataExchangeRecord& a2) {
  const uint64_t y = Begin(cmd, a2);
  const uint8_t flags = a1.flags;
  cmd.LastResult = TResultRecord{a1.value, y, y << 3, 0};
  if (ConditionHolds(cmd.CurrentRecord.top, flags) && cmd.NextAddress && cmd.NextSet) {
    *cmd.NextAddress = y & 0xFFFFFFFFu;
    if (*cmd.NextSet) return NextSetTwice(cmd);
    *cmd.NextSet = true;
  }
  return kCmdDefined;
}

// The end of rd and rdd of type kTop at address y, v the operand read as
// the type reads it: its flags, the ring and the result record.
template <uint32_t kTop>
inline __attribute__((always_inline)) void FinishRead(TCmdQ2& cmd, uint64_t y, uint64_t v) {
  uint8_t flags = v == 0 ? kFlagZ : 0;
  if (kTop == kTypeSB && Bit(v, 7)) v |= 0xFFFFFF00u;
  if (kTop == kTypeSS && Bit(v, 15)) v |= 0xFFFF0000u;
  if (Bit(v, 31)) flags |= kFlagS;
  WriteResult(cmd, v, flags);
  cmd.LastResult = TResultRecord{0, y, v, flags};
}

// rd and rdd of type kTop past Begin, in every case: kept out of RunRead,
// whose common case then makes no call.
template <uint32_t kTop>
__attribute__((noinline)) uint32_t RunReadGeneral(TCmdQ2& cmd, uint64_t y) {
  const uint32_t address = static_cast<uint32_t>(y);
  TDataMemoryQ2& memory = cmd.AllData->DataMemory;
  uint64_t v = 0;
  // A direct read never reaches the periphery window.
  if (memory.ReadDirect<StoreWidth(kTop)>(address, &v)) {
    v = PrepByType(kTop, v);
  } else {
    v = memory.fRead(address, cmd.CurrentRecord);
    if (!InPeripheryWindow(address)) v = PrepByType(kTop, v);
  }
  FinishRead<kTop>(cmd, y, v);
  return kCmdDefined;
}

// rd and rdd of type kTop: the memory operand at operand 2's value. The
// common case reads straight from the image, where the type's byte order
// and the image's fold into one.
template <uint32_t kTop>
inline __attribute__((always_inline)) uint32_t RunRead(TCmdQ2& cmd, const TDataExchangeRecord& /*a1*/,
                                                       const TDataExchangeRecord& a2) {
  const uint64_t y = Begin(cmd, a2);
  uint64_t v = 0;
  if (__builtin_expect(!cmd.AllData->DataMemory.ReadPresent<StoreWidth(kTop)>(static_cast<uint32_t>(y), &v),
                       0))
    return RunReadGeneral<kTop>(cmd, y);
  FinishRead<kTop>(cmd, y, PrepByType(kTop, v));
  return kCmdDefined;
}

// wr and wrd: operand 1 to the address in operand 2's value.
inline __attribute__((always_inline)) uint32_t RunWrite(TCmdQ2& cmd, const TDataExchangeRecord& a1,
                                                        const TDataExchangeRecord& a2) {
  const uint64_t y = Begin(cmd, a2);
  StoreOperand<false>(cmd.AllData->DataMemory, cmd.CurrentRecord.top, a1.value, static_cast<uint32_t>(y));
  cmd.LastResult = TResultRecord{a1.value, y, 0, 0};
  return kCmdDefined;
}

// ---- the words whose notes may come later ----
//
// Form 0 only: operand 2 is then the ring entry plus V as fetched (Begin's
// preparation leaves it), and the fetch reaches nothing but the ring.

// rd and rdd of type kTop without the notes: the read straight from the
// image writes the ring only. Otherwise the word sets the notes and goes on
// as RunRead.
template <uint32_t kTop>
uint32_t LaterRead(TCmdQ2& cmd, const TComandRecord& r, TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  FetchDirect<false, 0, false>(cmd, r, a1, a2);
  const uint64_t y = a2->value;
  uint64_t v = 0;
  if (__builtin_expect(!cmd.AllData->DataMemory.ReadPresent<StoreWidth(kTop)>(static_cast<uint32_t>(y), &v),
                       0)) {
    Notes<0>(cmd, r);
    ClearDivisionByZero(cmd);
    return RunReadGeneral<kTop>(cmd, y) | kNotesSet;
  }
  v = PrepByType(kTop, v);
  uint8_t flags = v == 0 ? kFlagZ : 0;
  if (kTop == kTypeSB && Bit(v, 7)) v |= 0xFFFFFF00u;
  if (kTop == kTypeSS && Bit(v, 15)) v |= 0xFFFF0000u;
  if (Bit(v, 31)) flags |= kFlagS;
  WriteResult(cmd, v, flags);
  return kCmdDefined;
}

// The notes of a read: its result and flags are what it wrote into the
// ring, the newest entry once the ring has stepped past it.
void NoteRead(TCmdQ2& cmd, const TComandRecord& r, const TDataExchangeRecord& /*a1*/,
              const TDataExchangeRecord& a2) {
  Notes<0>(cmd, r);
  const TCommutatorQ2::Entry& e = RingEntry(*cmd.AllData->CurrentCommutator, 1);
  cmd.LastResult = TResultRecord{0, a2.value, e.Value, e.Flags};
}

// The held write without the notes, and its notes: the result record
// Hold gives (operand 2 as fetched: form 0 reads no memory operand).
uint32_t LaterHoldWrite(TCellQ2& cell, const TComandRecord& r) {
  return cell.HoldWrite<&FetchDirect<false, 0, false>, &RunWriteDirect, false, false>(r);
}

void NoteHold(TCmdQ2& cmd, const TComandRecord& r, const TDataExchangeRecord& a1,
              const TDataExchangeRecord& a2) {
  Notes<0>(cmd, r);
  cmd.LastResult = TResultRecord{a1.value, a2.value, 0, 0};
}

// set without the notes: a general register's write is parked (RunSet's
// effect, operand 2 as fetched). Any other register goes the general way.
uint32_t SilentSet(TCmdQ2& cmd, const TComandRecord& r, TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  FetchDirect<true, 0, false>(cmd, r, a1, a2);
  if (__builtin_expect(a1->value >= 48, 0)) {
    Notes<0>(cmd, r);
    return RunSet(cmd, *a1, *a2) | kNotesSet;
  }
  cmd.AllData->CurrentRegisters->Write_q(a2->value, static_cast<int>(a1->value));
  return kCmdDefined;
}

// The jump without the notes: RunJump's effect while the next address is
// not set yet. A jump that finds it set goes the general way (the error).
uint32_t SilentJump(TCmdQ2& cmd, const TComandRecord& r, TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  FetchDirect<false, 0, false>(cmd, r, a1, a2);
  if (!ConditionHolds(r.top, a1->flags) || !cmd.NextAddress || !cmd.NextSet) return kCmdDefined;
  if (__builtin_expect(*cmd.NextSet, 0)) {
    Notes<0>(cmd, r);
    return RunJump(cmd, *a1, *a2) | kNotesSet;
  }
  *cmd.NextAddress = a2->value & 0xFFFFFFFFu;
  *cmd.NextSet = true;
  return kCmdDefined;
}

// The notes of set (those of a held write: its operands as fetched) and
// of the jump.
void NoteJump(TCmdQ2& cmd, const TComandRecord& r, const TDataExchangeRecord& a1,
              const TDataExchangeRecord& a2) {
  Notes<0>(cmd, r);
  cmd.LastResult = TResultRecord{a1.value, a2.value, a2.value << 3, 0};
}

// The fetch and the execution in one function: the operands stay in
// registers and one call is saved. Made for the commutator forms.
template <TOperandFetch kFetch, TDirectRun kRun>
uint32_t Fused(TCmdQ2& cmd, const TComandRecord& r, TDataExchangeRecord* a1, TDataExchangeRecord* a2) {
  kFetch(cmd, r, a1, a2);
  return kRun(cmd, *a1, *a2);
}

// A write of addressing form kForm held in the cell's ready slot, the fetch
// inlined.
template <unsigned kForm>
uint32_t HoldWrite(TCellQ2& cell, const TComandRecord& r) {
  return cell.HoldWrite<&FetchDirect<false, kForm>, &RunWriteDirect, (kForm & 1u) != 0>(r);
}

// Fills a plan for one execution; the fetch follows the record.
struct PlanMaker {
  const TComandRecord& Record;
  TDirectPlan Plan;

  // A plain operation: on form 0 (read from the ring only) also its quiet
  // word and Show.
  template <TOutcome kOutcome, bool kWrites = true>
  void UsePlain() {
    Use<&RunPlain<kOutcome, kWrites>>();
    if ((Record.form & 3u) == 0) {
      Plan.Quiet = &QuietWord<kOutcome, kWrites>;
      Plan.Show = &ShowPlain<kOutcome>;
    }
  }
  template <TDirectRun kRun>
  void Use() {
    Plan.Run = kRun;
    const bool set = Record.cop == 4;
    switch (Record.form & 3u) {
      case 0:
        Plan.Fetch = set ? &FetchDirect<true, 0> : &FetchDirect<false, 0>;
        Plan.Word = set ? &Fused<&FetchDirect<true, 0>, kRun> : &Fused<&FetchDirect<false, 0>, kRun>;
        break;
      case 1: Plan.Fetch = set ? &FetchDirect<true, 1> : &FetchDirect<false, 1>; break;
      case 2: Plan.Fetch = set ? &FetchDirect<true, 2> : &FetchDirect<false, 2>; break;
      default: Plan.Fetch = set ? &FetchDirect<true, 3> : &FetchDirect<false, 3>; break;
    }
  }
  // wr: also its hold, and on form 0 its hold without the notes.
  void UseWrite() {
    Use<&RunWriteDirect>();
    static constexpr TDirectHold kHolds[4] = {&HoldWrite<0>, &HoldWrite<1>, &HoldWrite<2>, &HoldWrite<3>};
    Plan.Hold = kHolds[Record.form & 3u];
    if ((Record.form & 3u) == 0) {
      Plan.LaterHold = &LaterHoldWrite;
      Plan.Note = &NoteHold;
    }
  }
  // A read (kSilent false: Later and Note), set and the jump (kSilent:
  // Silent and Recall): on form 0 also its word without the notes.
  template <TDirectRun kRun, TDirectWord kLater, TDirectShow kNote, bool kSilent = false>
  void UseLater() {
    Use<kRun>();
    if ((Record.form & 3u) == 0) {
      (kSilent ? Plan.Silent : Plan.Later) = kLater;
      (kSilent ? Plan.Recall : Plan.Note) = kNote;
    }
  }
  template <uint32_t kTop>
  void UseRead() {
    UseLater<&RunRead<kTop>, &LaterRead<kTop>, &NoteRead>();
  }
  void Get(uint32_t top) {
    switch (top) {
      case 0: return UsePlain<&GetOutcome<0>>();
      case 1: return UsePlain<&GetOutcome<1>>();
      case 2: return UsePlain<&GetOutcome<2>>();
      case 3: return UsePlain<&GetOutcome<3>>();
      case 4: return UsePlain<&GetOutcome<4>>();
      case 5: return UsePlain<&GetOutcome<5>>();
      case 6: return UsePlain<&GetOutcome<6>>();
      case 7: return UsePlain<&GetOutcome<7>>();
      case 8: return UsePlain<&GetOutcome<8>>();
      case 9: return UsePlain<&GetOutcome<9>>();
      case 10: return UsePlain<&GetOutcome<10>>();
      case 12: return UsePlain<&GetOutcome<12>>();
      case 13: return UsePlain<&GetOutcome<13>>();
      case 14: return UsePlain<&GetOutcome<14>>();
      case 15: return UsePlain<&GetOutcome<15>>();
      default: return Use<&RunGeneral>();
    }
  }
  void Read(uint32_t top) {
    switch (top) {
      case 0: return UseRead<0>();
      case 1: return UseRead<1>();
      case 2: return UseRead<2>();
      case 3: return UseRead<3>();
      case 4: return UseRead<4>();
      case 5: return UseRead<5>();
      case 6: return UseRead<6>();
      case 7: return UseRead<7>();
      case 8: return UseRead<8>();
      case 9: return UseRead<9>();
      case 10: return UseRead<10>();
      case 11: return UseRead<11>();
      case 12: return UseRead<12>();
      case 13: return UseRead<13>();
      case 14: return UseRead<14>();
      case 15: return UseRead<15>();
      default: return Use<&RunGeneral>();
    }
  }
  template <Arith kOp>
  void Arithmetic(uint32_t top) {
    if (top == kTypeL) return UsePlain<&ArithOutcome<false, kOp>>();
    if (top == kTypeSL) return UsePlain<&ArithOutcome<true, kOp>>();
    return Use<&RunGeneral>();
  }
  template <Logic kOp>
  void Logical(uint32_t top) {
    if (top == kTypeL) return UsePlain<&LogicOutcome<false, kOp>>();
    if (top == kTypeQ) return UsePlain<&LogicOutcome<true, kOp>>();
    return Use<&RunGeneral>();
  }
  // The execution of a defined (cop, top) pair.
  void Choose() {
    const uint32_t top = Record.top;
    switch (Record.cop) {
      case 0: return UsePlain<&EmptyOutcome, false>();
      case 3: return Get(top);
      case 4: return UseLater<&RunSet, &SilentSet, &NoteHold, true>();
      case 5: return Arithmetic<Arith::Add>(top);
      case 6: return Arithmetic<Arith::Sub>(top);
      case 10: return Arithmetic<Arith::InSub>(top);
      case 16: return Logical<Logic::Or>(top);
      case 17: return Logical<Logic::And>(top);
      case 18: return Logical<Logic::Xor>(top);
      case 19: return Logical<Logic::Not>(top);
      case 30: return UseLater<&RunJump, &SilentJump, &NoteJump, true>();
      case 33:
      case 43: return Read(top);
      case 34: return UseWrite();
      case 44: return Use<&RunWriteDirect>();
      case 35: return UsePlain<&CopyOutcome>();
      case 39: return UsePlain<&MoveOutcome>();
      default: return Use<&RunGeneral>();
    }
  }
};

}  // namespace

void TCmdQ2::SetPendingNow() {
  const TDirectPlan& plan = Pending.Word->Plan;
  const TDirectShow show = plan.Show ? plan.Show : plan.Note ? plan.Note : plan.Recall;
  show(*this, Pending.Word->Record, *Pending.Argument1, *Pending.Argument2);
  Pending.Word = nullptr;
}

void TCmdQ2::NotePendingStatistics() {
  s_CMD_Record& stat = StatRecord;
  const TComandRecord& r = Pending.Word->Record;
  Pending.Word = nullptr;
  stat.Arg1Ref = static_cast<int32_t>(r.F1);
  stat.Arg2Ref = static_cast<int32_t>(r.F2);
  stat.Arg2FromMemory = false;
  stat.Arg2FromCommutator = r.F2 != 0;
  stat.Arg2FromRegister = false;
}

uint32_t RunWriteDirect(TCmdQ2& cmd, const TDataExchangeRecord& argument1,
                        const TDataExchangeRecord& argument2) {
  return RunWrite(cmd, argument1, argument2);
}

TDirectPlan TCmdQ2::Plan(const TComandRecord& record) {
  if (Mnemonic(record.cop, record.top) == nullptr) return TDirectPlan{};
  PlanMaker maker{record, TDirectPlan{}};
  maker.Choose();
  const uint32_t cop = record.cop;
  maker.Plan.DataAccess = (record.form & 1u) != 0 || cop == 33 || cop == 43 || cop == 34 || cop == 44;
  // The moves, integer and logic operations with a direct execution of
  // their own, on the form that reads the ring only: those with a quiet word.
  maker.Plan.Plain = maker.Plan.Quiet != nullptr;
  maker.Plan.Unnoted = maker.Plan.Plain || maker.Plan.Note != nullptr || maker.Plan.Recall != nullptr;
  maker.Plan.LaterWord = maker.Plan.Later ? maker.Plan.Later : maker.Plan.Silent;
  return maker.Plan;
}

}  // namespace Q2
