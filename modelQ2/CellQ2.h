// One of the four processor cells of the second-generation model: a ring of
// 16 instruction slots. An instruction is loaded, validated, given its
// operands and executed at once, except a write (wr), which waits in its slot
// until the paragraph ends unless the write-order bit of PSW is set.
#pragma once

#include <cstdint>

#include "modelQ2/CmdQ2.h"

namespace Q2 {

class TCellQ2 {
 public:
  struct SlotFields {
    TComandRecord Record{};
    TDataExchangeRecord Argument1{0, ~uint64_t(0), 0};
    TDataExchangeRecord Argument2{0, ~uint64_t(0), 0};
    bool Free = true;
    // The direct execution of a held write issued by IssueDirect; null for
    // a record loaded by fLoardNewRecordToProc.
    TDirectRun Run = nullptr;
  };
  // A slot padded to a power of two bytes: finding slot k in the ring then
  // takes a shift.
  struct Slot : SlotFields {
    char Spare[(sizeof(SlotFields) <= 64 ? 64 : 128) - sizeof(SlotFields)];
  };

  // Result codes of the cell.
  static constexpr uint32_t kLoaded = 0;
  static constexpr uint32_t kRingFull = 4;
  static constexpr uint32_t kHeld = 2;
  static constexpr uint32_t kRefused = 8;
  static constexpr int kSlots = 16;

  void fInicialize(TCmdQ2* cmd);
  static int fGotoNextFeeld(int i) { return i >= kSlots - 1 ? 0 : i + 1; }
  static int fGotoLastFeeld(int i) { return i <= 0 ? kSlots - 1 : i - 1; }

  // 0 loaded, 4 the ring is full (nothing stored).
  uint32_t fLoardNewRecordToProc(const TComandRecord& record) {
    const int next = fGotoNextFeeld(LoadPosition);
    if (!Slots[next].Free) return kRingFull;
    LoadPosition = next;
    Slots[next].Record = record;
    Slots[next].Free = false;
    Slots[next].Run = nullptr;
    DirectHeld = 0;
    ++OccupiedCount;
    OccupiedMask |= 1u << next;
    RefreshReady();
    return kLoaded;
  }
  bool fLoardArg1();
  bool fLoardArg2();
  // 8 refused, 2 a write is held, otherwise the decoder's execution result.
  uint32_t fDoFirstCmd();
  // fLoardNewRecordToProc followed by fDoFirstCmd for a valid record, with
  // the record's direct path (TCmdQ2::Plan): 4 when the ring is full,
  // otherwise what fDoFirstCmd answers. An instruction that executes at once
  // only lends its slot's operands (a free slot's record is never read
  // again); a held write keeps its direct execution for the paragraph end.
  // The cell must be set up with its decoder. Always inlined: the run loop
  // issues every kept word through it.
  __attribute__((always_inline)) uint32_t IssueDirect(const TComandRecord& record, const TDirectPlan& plan) {
    if (__builtin_expect(!Ready, 0)) return IssueWithoutReady(record);
    if (record.cop == 34 && !WriteOrder) return plan.Hold(*this, record);
    Slot& s = *Ready;
    if (plan.Word) return plan.Word(*Cmd, record, &s.Argument1, &s.Argument2);
    plan.Fetch(*Cmd, record, &s.Argument1, &s.Argument2);
    return plan.Run(*Cmd, s.Argument1, s.Argument2);
  }
  // IssueDirect's hold of a write (given a ready slot): kFetch fetches the
  // operands into the slot, which keeps the write with kRun as its direct
  // execution for the paragraph end. A plan's Hold (TCmdQ2::Plan) is made of
  // this with the fetch of its addressing form.
  // kMemoryOperand: the addressing form reads operand 2 from memory.
  // kResult false: the decoder's result record is left as it is (for a
  // plan's LaterHold, whose Note sets it).
  template <TOperandFetch kFetch, TDirectRun kRun, bool kMemoryOperand, bool kResult = true>
  __attribute__((always_inline)) uint32_t HoldWrite(const TComandRecord& record) {
    Slot& s = *Ready;
    kFetch(*Cmd, record, &s.Argument1, &s.Argument2);
    s.Record = record;
    s.Free = false;
    s.Run = kRun;
    // A ready slot is the one after LoadPosition; the positions only ever
    // hold 0 to 15, so its number is found by the mask.
    const int next = (LoadPosition + 1) & (kSlots - 1);
    ++OccupiedCount;
    ++DirectHeld;
    OccupiedMask |= 1u << next;
    LoadPosition = next;
    ExecPosition = next;
    Ready = SlotAfter(next);
    return kResult ? Hold(s, kMemoryOperand) : kHeld;
  }
  // IssueDirect for a record whose plan is plain (TDirectPlan::Plain, never
  // a write), given the plan's Word; *operands: the slot the word fetched
  // its operands into and lent them from (the ready one), or null when it
  // ran without one (the general way, or not at all: the ring is full).
  __attribute__((always_inline)) uint32_t IssuePlain(const TComandRecord& record, TDirectWord word,
                                                     const Slot** operands) {
    Slot* s = Ready;  // as in IssueDirect
    *operands = s;
    if (__builtin_expect(!s, 0)) return IssueWithoutReady(record);
    return word(*Cmd, record, &s->Argument1, &s->Argument2);
  }
  uint32_t IssuePlain(const TComandRecord& record, TDirectWord word) {
    const Slot* operands;
    return IssuePlain(record, word, &operands);
  }
  // IssueDirect for a record whose plan has a Note (TDirectPlan::Later) or
  // a Recall (TDirectPlan::Silent), in a group whose division-by-zero byte
  // is clear: the word runs without its notes where it can. *operands: the
  // slot holding the operands the plan's Note or Recall takes (the ready
  // one the word lent them from, or a held write's own), or null when the
  // notes are set already (the word ran the general way, as IssueDirect,
  // or found it had to set them).
  __attribute__((always_inline)) uint32_t IssueLater(const TComandRecord& record, const TDirectPlan& plan,
                                                     const Slot** operands) {
    Slot* s = Ready;
    *operands = nullptr;
    if (__builtin_expect(!s, 0)) return IssueWithoutReady(record);
    if (plan.LaterHold) {
      if (WriteOrder) return IssueDirect(record, plan);
      *operands = s;
      return plan.LaterHold(*this, record);
    }
    const uint32_t code = plan.LaterWord(*Cmd, record, &s->Argument1, &s->Argument2);
    if (__builtin_expect(code & kNotesSet, 0)) return code & ~kNotesSet;
    *operands = s;
    return code;
  }
  // Executes every held instruction, oldest first; true when at least one ran.
  bool fDoAllCmd(void* /*model*/) { return OccupiedCount != 0 && DoHeld(); }
  // fDoAllCmd of each of the count cells in turn from cells[0]; true when
  // at least one held instruction ran. (Cells sharing one decoder land their
  // held writes together.)
  static bool DoAllHeld(TCellQ2* cells, int count);
  // Executes slot k if it holds an instruction.
  bool fCheckAndDoCmd(int k);

  TCmdQ2* Cmd = nullptr;
  bool WriteOrder = false;
  Slot Slots[kSlots];
  int32_t ExecPosition = 0;
  int32_t LoadPosition = 0;
  // Number of occupied slots, and bit k set for each occupied slot k, kept
  // with the Free flags so that the paragraph end visits only held slots.
  int32_t OccupiedCount = 0;
  uint32_t OccupiedMask = 0;
  // How many writes HoldWrite has held one after the other: the newest in
  // slot LoadPosition, each other one in the slot before the next one's.
  // Anything else that occupies or frees a slot sets it to 0. While it
  // equals OccupiedCount those writes fill every occupied slot, and the
  // ring walk from the slot after LoadPosition meets them oldest first: the
  // paragraph end lands them in that order without the walk (LandDirect).
  int32_t DirectHeld = 0;
  // The slot a word issued now loads into and runs from at once: the one
  // after LoadPosition when LoadPosition equals ExecPosition and that slot
  // is free; null otherwise. Kept with the positions and the Free flags by
  // every member that changes them, so that issuing tests one pointer.
  Slot* Ready = nullptr;

  // Sets Ready for the positions and the Free flags as they are: for one
  // who sets those (or OccupiedCount and OccupiedMask) directly.
  void RefreshReady() { Ready = LoadPosition == ExecPosition ? SlotAfter(LoadPosition) : nullptr; }

  TCellQ2() { RefreshReady(); }
  // Ready points into the cell's own slots.
  TCellQ2(const TCellQ2&) = delete;
  TCellQ2& operator=(const TCellQ2&) = delete;

 private:
  // Ready for the positions both at slot k and the Free flags as they are.
  Slot* SlotAfter(int k) {
    Slot& s = Slots[(k + 1) & (kSlots - 1)];
    return s.Free ? &s : nullptr;
  }
  // IssueDirect without a ready slot: the general load and execution while
  // the load position is ahead, otherwise the ring is full.
  uint32_t IssueWithoutReady(const TComandRecord& record);
  // The decoder's result record for a write held in slot s; answers kHeld.
  // memoryOperand: the record's form reads operand 2 from memory.
  uint32_t Hold(const Slot& s, bool memoryOperand) {
    // A memory operand's address shows its low half byte-swapped (as
    // convert does it, inline).
    uint64_t operand2 = s.Argument2.value;
    if (memoryOperand)
      operand2 = (operand2 & 0xFFFFFFFF00000000ull) | __builtin_bswap32(static_cast<uint32_t>(operand2));
    Cmd->LastResult = TResultRecord{s.Argument1.value, operand2, 0, 0};
    return kHeld;
  }
  // fDoAllCmd while at least one slot is occupied.
  bool DoHeld();
  // Runs held slot k the general way.
  void RunHeldSlot(int k);
  // The occupied slots in the order the paragraph end runs them: bit j for
  // slot (*first + j) mod 16.
  uint32_t HeldRing(int* first) const;
  // Runs the held slots of ring (from HeldRing) while the accesses are
  // plain; shown: the last slot landed straight, whose record and result
  // the decoder has not taken yet (null when none).
  void LandHeld(uint32_t ring, int first, TDataMemoryQ2& memory, const Slot*& shown);
  // LandHeld for a cell whose occupied slots DirectHeld counts, all of them.
  void LandDirect(TDataMemoryQ2& memory, const Slot*& shown);
  // Ready with every slot free.
  void ReadyWhenEmpty() {
    Ready = LoadPosition == ExecPosition ? &Slots[(LoadPosition + 1) & (kSlots - 1)] : nullptr;
  }
};

}  // namespace Q2
