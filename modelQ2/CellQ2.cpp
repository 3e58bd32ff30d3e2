#include "modelQ2/CellQ2.h"

#include "modelQ2/DataStoreQ2.h"

namespace Q2 {

namespace {

// The store of a held write of the direct path, with RunWriteDirect's
// effects on memory; the accesses are plain. Out of line for the cells
// whose slots need the ring walk (LandHeld): LandDirect keeps the one
// inline copy.
__attribute__((noinline)) void LandSlot(TDataMemoryQ2& memory, const TCellQ2::Slot& s) {
  StoreOperand<true>(memory, s.Record.top, s.Argument1.value, WriteAddress(s.Record, s.Argument2));
}

// What the decoder keeps of a held slot once it has run: its record as the
// current record and its operands as the last result.
inline void Show(TCmdQ2& cmd, const TCellQ2::Slot& s) {
  cmd.CurrentRecord = s.Record;
  cmd.LastResult = TResultRecord{s.Argument1.value, s.Argument2.value, 0, 0};
}

}  // namespace

void TCellQ2::fInicialize(TCmdQ2* cmd) {
  Cmd = cmd;
  WriteOrder = false;
  ExecPosition = 0;
  LoadPosition = 0;
  for (Slot& s : Slots) s = Slot{};
  OccupiedCount = 0;
  OccupiedMask = 0;
  DirectHeld = 0;
  RefreshReady();
}

__attribute__((noinline)) uint32_t TCellQ2::IssueWithoutReady(const TComandRecord& record) {
  if (LoadPosition == ExecPosition) return kRingFull;
  const uint32_t loaded = fLoardNewRecordToProc(record);
  return loaded == kRingFull ? loaded : loaded | fDoFirstCmd();
}

bool TCellQ2::fLoardArg1() { return Cmd && Cmd->fGetArgument1(&Slots[LoadPosition].Argument1); }

bool TCellQ2::fLoardArg2() { return Cmd && Cmd->fGetArgument2(&Slots[LoadPosition].Argument2); }

uint32_t TCellQ2::fDoFirstCmd() {
  if (!Cmd) return kRefused;
  ExecPosition = fGotoNextFeeld(ExecPosition);
  RefreshReady();
  Slot& s = Slots[ExecPosition];
  if (!Cmd->ValidateAndFetch(s.Record, &Slots[LoadPosition].Argument1, &Slots[LoadPosition].Argument2))
    return kRefused;
  if (s.Record.cop == 34 && !WriteOrder) return Hold(s, (s.Record.form & 1u) != 0);
  const uint32_t r = Cmd->Execute(s.Argument1, s.Argument2);
  if (!s.Free) --OccupiedCount;
  DirectHeld = 0;
  s.Free = true;
  OccupiedMask &= ~(1u << ExecPosition);
  ExecPosition = fGotoLastFeeld(ExecPosition);
  LoadPosition = fGotoLastFeeld(LoadPosition);
  RefreshReady();
  return r;
}

bool TCellQ2::fCheckAndDoCmd(int k) {
  if (k < 0 || k >= kSlots) return false;
  Slot& s = Slots[k];
  if (s.Free || !Cmd) return false;
  if (s.Run) {
    // A direct execution exists only for a valid record, whose validation
    // just makes it the current record.
    Cmd->CurrentRecord = s.Record;
    s.Run(*Cmd, s.Argument1, s.Argument2);
  } else {
    Cmd->Validate(s.Record);
    Cmd->Execute(s.Argument1, s.Argument2);
  }
  s.Free = true;
  --OccupiedCount;
  DirectHeld = 0;
  OccupiedMask &= ~(1u << k);
  RefreshReady();
  Cmd->LastResult = TResultRecord{s.Argument1.value, s.Argument2.value, 0, 0};
  return true;
}

// One held slot the general way: a write issued by IssueDirect runs its
// direct execution in place of fCheckAndDoCmd, any other goes through it.
// Kept out of the paragraph end's loop, which seldom needs it.
__attribute__((noinline)) void TCellQ2::RunHeldSlot(int k) {
  Slot& s = Slots[k];
  if (!s.Run) {
    fCheckAndDoCmd(k);
    return;
  }
  Cmd->CurrentRecord = s.Record;
  s.Run(*Cmd, s.Argument1, s.Argument2);
  s.Free = true;
  --OccupiedCount;
  DirectHeld = 0;
  OccupiedMask &= ~(1u << k);
  RefreshReady();
  Show(*Cmd, s);
}

__attribute__((always_inline)) inline uint32_t TCellQ2::HeldRing(int* first) const {
  // The held slots run in ring order from the one after the newest, so the
  // oldest goes first even when the positions passed slot 15 during the
  // paragraph: two writes to one address land in program order.
  // The occupied slots in ring order from the one after LoadPosition: the
  // mask turned so that slot lies at bit 0. Running a held slot frees only
  // that slot, so the set taken here is the set the ring walk would meet.
  *first = fGotoNextFeeld(LoadPosition);
  const uint32_t mask = OccupiedMask & 0xFFFFu;
  return ((mask | (mask << kSlots)) >> *first) & 0xFFFFu;
}

__attribute__((always_inline)) inline void TCellQ2::LandHeld(uint32_t ring, int first, TDataMemoryQ2& memory,
                                                             const Slot*& shown) {
  // A write of the direct path lands straight in the image with
  // RunWriteDirect's effects but for the division-by-zero byte (the caller
  // clears it) and the decoder's record and result: those would be replaced
  // by the next slot's, so the caller sets them only for the last such
  // write before a slot that goes the general way, and at the end (shown).
  for (; ring != 0; ring &= ring - 1) {
    const int k = (first + __builtin_ctz(ring)) & (kSlots - 1);
    Slot& s = Slots[k];
    if (__builtin_expect(s.Run == &RunWriteDirect, 1)) {
      s.Free = true;
      shown = &s;
      LandSlot(memory, s);
      continue;
    }
    if (shown) Show(*Cmd, *shown);
    shown = nullptr;
    RunHeldSlot(k);
  }
  // The ring held every occupied slot, and each has run and is free now.
  OccupiedCount = 0;
  OccupiedMask = 0;
  DirectHeld = 0;
  ReadyWhenEmpty();
}

__attribute__((always_inline)) inline void TCellQ2::LandDirect(TDataMemoryQ2& memory, const Slot*& shown) {
  // LandHeld's straight landing, slot after slot from the oldest held write
  // (the caller lands a cell holding at least one).
  Slot* s = &Slots[(LoadPosition - DirectHeld + 1) & (kSlots - 1)];
  for (int left = DirectHeld;;) {
    // The slot's fields are read before it is marked free.
    const uint32_t top = s->Record.top;
    const uint64_t value = s->Argument1.value;
    const uint32_t address = WriteAddress(s->Record, s->Argument2);
    s->Free = true;
    StoreOperand<true>(memory, top, value, address);
    if (--left == 0) break;
    s = s == &Slots[kSlots - 1] ? Slots : s + 1;
  }
  shown = &Slots[LoadPosition & (kSlots - 1)];
  OccupiedCount = 0;
  OccupiedMask = 0;
  DirectHeld = 0;
  ReadyWhenEmpty();
}

namespace {

// True when held writes of the direct path may land straight in the image:
// the accesses are plain (TDataMemoryQ2::PlainRun, which the writes cannot
// change). Then the group's division-by-zero byte is cleared at once: every
// execution clears it first, and no held slot (a write or a refused record)
// sets it again, so clearing it once does for all the held slots.
bool PlainLanding(const TCmdQ2* cmd) {
  sAllData* const data = cmd ? cmd->AllData : nullptr;
  if (!data || !data->DataMemory.PlainRun()) return false;
  if (data->CurrentDivisionByZero) *data->CurrentDivisionByZero = 0;
  return true;
}

}  // namespace

bool TCellQ2::DoHeld() {
  // Without the decoder no slot can run.
  if (!Cmd) return false;
  int first = 0;
  uint32_t ring = HeldRing(&first);
  if (ring == 0) return false;
  if (!PlainLanding(Cmd)) {
    for (; ring != 0; ring &= ring - 1) RunHeldSlot((first + __builtin_ctz(ring)) & (kSlots - 1));
    return true;
  }
  const Slot* shown = nullptr;
  if (DirectHeld == OccupiedCount)
    LandDirect(Cmd->AllData->DataMemory, shown);
  else
    LandHeld(ring, first, Cmd->AllData->DataMemory, shown);
  if (shown) Show(*Cmd, *shown);
  return true;
}

bool TCellQ2::DoAllHeld(TCellQ2* cells, int count) {
  // Cells that share a decoder (the model's four do) land their held writes
  // together: the plain state is taken once, and the decoder's record and
  // result are set only after the last write of all (shown).
  TCmdQ2* cmd = nullptr;
  bool plain = false;
  const Slot* shown = nullptr;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    TCellQ2& cell = cells[i];
    if (cell.OccupiedCount == 0) continue;
    // A cell that holds only writes of the direct path needs no ring walk.
    const bool direct = cell.DirectHeld == cell.OccupiedCount;
    int first = 0;
    uint32_t ring = 0;
    if (!direct) {
      ring = cell.HeldRing(&first);
      if (ring == 0) continue;
    }
    if (cell.Cmd != cmd || !cmd) {
      if (shown) {
        cmd->SetPendingStatistics();
        Show(*cmd, *shown);
      }
      shown = nullptr;
      cmd = cell.Cmd;
      plain = PlainLanding(cmd);
    }
    // Notes left for later are set before anything may read them: a
    // straight landing reads none.
    if (!(plain && direct) && cmd) cmd->SetPendingNotes();
    if (plain) {
      if (direct)
        cell.LandDirect(cmd->AllData->DataMemory, shown);
      else
        cell.LandHeld(ring, first, cmd->AllData->DataMemory, shown);
      any = true;
    } else {
      any = cell.DoHeld() || any;
    }
  }
  // The last straight landing sets the decoder's record and result: of
  // the notes left for later only the statistics notes remain to be set.
  if (shown) {
    cmd->SetPendingStatistics();
    Show(*cmd, *shown);
  }
  return any;
}

}  // namespace Q2
