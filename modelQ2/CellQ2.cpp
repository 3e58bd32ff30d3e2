#include "modelQ2/CellQ2.h"

namespace Q2 {

void TCellQ2::fInicialize(TCmdQ2* cmd) {
  Cmd = cmd;
  WriteOrder = false;
  ExecPosition = 0;
  LoadPosition = 0;
  for (Slot& s : Slots) s = Slot{};
  OccupiedCount = 0;
  OccupiedMask = 0;
}

bool TCellQ2::fLoardArg1() { return Cmd && Cmd->fGetArgument1(&Slots[LoadPosition].Argument1); }

bool TCellQ2::fLoardArg2() { return Cmd && Cmd->fGetArgument2(&Slots[LoadPosition].Argument2); }

uint32_t TCellQ2::fDoFirstCmd() {
  if (!Cmd) return kRefused;
  ExecPosition = fGotoNextFeeld(ExecPosition);
  Slot& s = Slots[ExecPosition];
  if (!Cmd->ValidateAndFetch(s.Record, &Slots[LoadPosition].Argument1, &Slots[LoadPosition].Argument2))
    return kRefused;
  if (s.Record.cop == 34 && !WriteOrder) return Hold(s);
  const uint32_t r = Cmd->Execute(s.Argument1, s.Argument2);
  if (!s.Free) --OccupiedCount;
  s.Free = true;
  OccupiedMask &= ~(1u << ExecPosition);
  ExecPosition = fGotoLastFeeld(ExecPosition);
  LoadPosition = fGotoLastFeeld(LoadPosition);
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
  OccupiedMask &= ~(1u << k);
  Cmd->LastResult = TResultRecord{s.Argument1.value, s.Argument2.value, 0, 0};
  return true;
}

bool TCellQ2::DoHeld() {
  // The held slots run in ring order from the one after the newest, so the
  // oldest goes first even when the positions passed slot 15 during the
  // paragraph: two writes to one address land in program order.
  bool any = false;
  // The occupied slots in ring order from the one after LoadPosition: the
  // mask turned so that slot lies at bit 0. Running a held slot frees only
  // that slot, so the set taken here is the set the ring walk would meet.
  const int first = fGotoNextFeeld(LoadPosition);
  const uint32_t mask = OccupiedMask & 0xFFFFu;
  uint32_t ring = ((mask >> first) | (mask << (kSlots - first))) & 0xFFFFu;
  while (ring != 0) {
    const int k = (first + __builtin_ctz(ring)) & (kSlots - 1);
    ring &= ring - 1;
    Slot& s = Slots[k];
    if (s.Run && !s.Free && Cmd) {
      // fCheckAndDoCmd for a write issued by IssueDirect, in place.
      Cmd->CurrentRecord = s.Record;
      s.Run(*Cmd, s.Argument1, s.Argument2);
      s.Free = true;
      --OccupiedCount;
      OccupiedMask &= ~(1u << k);
      Cmd->LastResult = TResultRecord{s.Argument1.value, s.Argument2.value, 0, 0};
      any = true;
    } else if (fCheckAndDoCmd(k)) {
      any = true;
    }
  }
  return any;
}

}  // namespace Q2
