// One cell of the first-generation processor: a ring of 16 instruction
// slots through which the cell's instructions pass. Almost every instruction
// leaves its slot at once; a data-memory write is held in its slot, with the
// operands captured when it was issued, until the paragraph end, unless the
// write-order bit of the status word makes it execute at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/Cmd.h"
#include "model/Memory.h"

namespace q1 {

class TCell;

// A slot takes a power of two of bytes, so that a slot's place in the ring
// is found with one shift.
struct alignas(128) TCellSlot {
  TComandRecord Record;
  TDataExchangeRecord Arg1;
  TDataExchangeRecord Arg2;
  bool Free = true;
  // For a store held by TCell::Issue: its type plus one, decided when it was
  // issued, so that the paragraph end carries it out without looking at the
  // record again. 0 for every other slot content (the general completion).
  uint8_t HeldStore = 0;
  // The cell whose ring this slot belongs to (set by the cell).
  TCell* Owner = nullptr;
};

class TCell {
 public:
  static constexpr int SlotCount = 16;
  static constexpr int WriteCop = 34;

  TCmd* Decoder = nullptr;  // shared by the four cells; not owned
  bool WriteOrder = false;  // PSW bit 6: writes execute at once
  TCellSlot Slots[SlotCount];
  int32_t ExecutePosition = 0;
  int32_t LoadPosition = 0;
  // Bit i set while slot i is occupied, kept with the Free flags so that
  // the paragraph end visits only the slots that hold something.
  uint32_t OccupiedSlots = 0;
  // Where a paragraph plan keeps the slot this cell issues its next
  // instruction on (the one after the load position): a store the plan
  // issues (PlanStore) moves the load position and puts the new slot there.
  // The model points it at its own record of the slot; by default it is the
  // cell's own.
  TCellSlot** PlanIssueSlot = &OwnIssueSlot;

  TCell() {
    for (TCellSlot& s : Slots) s.Owner = this;
  }
  // The slots point back at their cell: a copy would point at the wrong one.
  TCell(const TCell&) = delete;
  TCell& operator=(const TCell&) = delete;

  void fInicialize(TCmd* decoder);
  static int fGotoNextFeeld(int i) { return i == SlotCount - 1 ? 0 : i + 1; }
  static int fGotoLastFeeld(int i) { return i == 0 ? SlotCount - 1 : i - 1; }

  // 0 when loaded, CodeRingFull (4) when every slot is occupied.
  int fLoardNewRecordToProc(const TComandRecord& record);
  bool fLoardArg1(const TDataExchangeRecord& unused);
  bool fLoardArg2(const TDataExchangeRecord& unused);
  // Processes the loaded instruction: 8 when validation rejects it, 2 when
  // it is held over, otherwise the dispatch's code.
  int fDoFirstCmd();
  // fLoardNewRecordToProc and then fDoFirstCmd in one: CodeRingFull when
  // every slot is occupied, otherwise fDoFirstCmd's code. An instruction
  // that is not held leaves its slot at once and the positions end where
  // they started, so it runs on the slot's operand records without passing
  // through the slot's record; run is the record's own executor
  // (TCmd::FixedExecutor), or null for the decoder's general path.
  int Issue(const TComandRecord& record, TFixedExecutor run) {
    TCellSlot& slot = Slots[(LoadPosition + 1) & (SlotCount - 1)];  // fGotoNextFeeld, positions being 0-15
    if (!slot.Free) return CodeRingFull;
    // What fDoFirstCmd does for an instruction that is not held, on the slot
    // the load would have taken (the one it hands back again at once). A
    // store has no executor (TCmd::FixedExecutor), so one with an executor
    // is never held.
    if (run != nullptr) return run(*Decoder, record, &slot.Arg1, &slot.Arg2);
    if (record.cop == WriteCop && !WriteOrder) return IssueWrite(record);
    return Decoder->ExecuteGeneral(record, &slot.Arg1, &slot.Arg2);
  }
  // Carries out every held write, slots 0 to 15; true when there was one.
  bool fDoAllCmd() { return OccupiedSlots != 0 && (FinishPlainQuad() || DoAllHeldInTurn()); }
  // fDoAllCmd of the four cells in turn; true when there was a held write.
  // One call for the paragraph end.
  // Inlined into the paragraph end, its caller.
  __attribute__((always_inline)) static bool DoAllCells(TCell (&cells)[TMemory::Cells]) {
    // The cells in turn while each holds nothing or a single plain quad
    // store, with no call; from the first that holds anything else on, the
    // general way.
    bool any = false;
#pragma GCC unroll 4
    for (int c = 0; c < TMemory::Cells; ++c) {
      TCell& cell = cells[c];
      if (cell.OccupiedSlots == 0) continue;
      if (!cell.FinishPlainQuad()) return DoAllCellsFrom(cells, c, any);
      any = true;
    }
    return any;
  }
  bool fCheckAndDoCmd(int slot);
  // fCheckAndDoCmd with an integer store carried out directly; every other
  // slot goes through fCheckAndDoCmd.
  bool FinishHeld(int slot);
  // Number of occupied slots.
  int Occupied() const;

  // The executor a paragraph plan runs for a store of type Top (one of the
  // store types) and suffix Sfx: what Issue does for it, on the slot whose
  // operand records it is handed (the slot after its cell's load position).
  // It leaves the decoder's record and the statistics' view of the operands
  // to its caller, as a lean executor does (RecordTurn writes the same),
  // and puts the slot the cell issues on next at *PlanIssueSlot.
  template <uint32_t Top, uint32_t Sfx>
  static int PlanStore(TCmd& cmd, const TComandRecord& record, TDataExchangeRecord* arg1,
                       TDataExchangeRecord* arg2);

 private:
  TCellSlot* OwnIssueSlot = nullptr;

  // The common paragraph end of a cell with an occupied slot: when the slot
  // is the only one and holds a plain aligned quad store, carries it out
  // (with no call) and answers true; otherwise changes nothing and answers
  // false.
  __attribute__((always_inline)) bool FinishPlainQuad() {
    const uint32_t occupied = OccupiedSlots;
    if ((occupied & (occupied - 1)) != 0) return false;
    TCellSlot& slot = Slots[__builtin_ctz(occupied)];
    TDataMemory& dm = Decoder->AllData->DataMemory;
    const uint64_t address = slot.Arg2.value;
    if (slot.HeldStore != 3 + 1 || !dm.PlainAlignedQuad(static_cast<uint32_t>(address))) return false;
    const uint64_t data = slot.Arg1.value;
    slot.Free = true;
    slot.HeldStore = 0;
    OccupiedSlots = 0;
    Decoder->CurrentRecord = slot.Record;
    Decoder->LastResult = TResultRecord{data, address, 0, 0};
    std::memcpy(dm.DataBuffer + static_cast<uint32_t>(address), &data, sizeof data);
    return true;
  }
  // fDoAllCmd of cells[first] and those after it; any when an earlier one
  // had a held write.
  static bool DoAllCellsFrom(TCell* cells, int first, bool any);
  // Every held write, ascending slots, each by FinishHeldInline.
  bool DoAllHeldInTurn();
  bool FinishHeldInline(int slot);
  bool FinishGeneral(int slot);
  // Issue for a write that waits for the paragraph end (the next slot is free).
  int IssueWrite(const TComandRecord& record);
  // fLoardNewRecordToProc and fDoFirstCmd for a held write of an integer
  // type whose slot is the next at both positions (the slot is free).
  // (Source: the suffix's source of the address, 0 the ring, 2 the
  // instruction, anything else a register.)
  // Lean leaves out the decoder's record and the statistics' view of the
  // operands (PlanStore).
  template <int Source, bool Lean = false>
  int IssueHeldWrite(const TComandRecord& record);
  // IssueHeldWrite for an address from a register.
  int IssueHeldWriteViaRegister(const TComandRecord& record);
  // IssueWrite through the general load and first command.
  int IssueLoadedWrite(const TComandRecord& record);
  // IssueLoadedWrite for PlanStore, which hands the next issue slot back.
  int PlanLoadedWrite(const TComandRecord& record);
  // Hands the slot at the current positions back and steps both back.
  void Release();
};

}  // namespace q1
