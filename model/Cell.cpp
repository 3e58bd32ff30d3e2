#include "model/Cell.h"

namespace q1 {

void TCell::fInicialize(TCmd* decoder) {
  Decoder = decoder;
  WriteOrder = false;
  ExecutePosition = 0;
  LoadPosition = 0;
  for (TCellSlot& s : Slots) s.Free = true;
  OccupiedSlots = 0;
}

int TCell::fLoardNewRecordToProc(const TComandRecord& record) {
  const int next = fGotoNextFeeld(LoadPosition);
  if (!Slots[next].Free) return CodeRingFull;
  LoadPosition = next;
  Slots[next].Record = record;
  Slots[next].Free = false;
  OccupiedSlots |= 1u << next;
  return 0;
}

bool TCell::fLoardArg1(const TDataExchangeRecord&) {
  return Decoder->fGetArgument1(&Slots[LoadPosition].Arg1);
}

bool TCell::fLoardArg2(const TDataExchangeRecord&) {
  return Decoder->fGetArgument2(&Slots[LoadPosition].Arg2);
}

void TCell::Release() {
  OccupiedSlots &= ~(1u << ExecutePosition);
  Slots[ExecutePosition].Free = true;
  ExecutePosition = fGotoLastFeeld(ExecutePosition);
  LoadPosition = fGotoLastFeeld(LoadPosition);
}

int TCell::fDoFirstCmd() {
  ExecutePosition = fGotoNextFeeld(ExecutePosition);
  TCellSlot& slot = Slots[ExecutePosition];
  if (!Decoder->fCheckAndLoadIfCmdIsValid(slot.Record)) {
    // A rejected instruction is never executed: its slot is handed back at
    // once, so that the paragraph end does not dispatch the decoder's
    // previous (valid) instruction in its place.
    Release();
    return CodeNotCorrect;
  }
  fLoardArg1(slot.Arg1);
  fLoardArg2(slot.Arg2);
  if (slot.Record.cop != WriteCop || WriteOrder) {
    const int code = Decoder->fDoCMD(slot.Arg1, slot.Arg2);
    Release();
    return code;
  }
  // Held over: the data and the address are captured now.
  sAllData* all = Decoder->AllData;
  const TComandRecord& r = slot.Record;
  TResultRecord& shown = Decoder->LastResult;
  shown.Operand1 = all->Commutator.ReadCom(static_cast<int>(r.F1));
  switch (r.sfx) {
    case 0: shown.Operand2 = all->Commutator.ReadCom(static_cast<int>(r.F2)); break;
    case 2: shown.Operand2 = Prep_l(r.V); break;
    default: shown.Operand2 = Prep_l(all->Registers.ReadReg_IrAndV(r.V, static_cast<int>(r.F2))); break;
  }
  shown.Result = 0;
  shown.Flags = 0;
  slot.Arg1.value = shown.Operand1;
  slot.Arg2.value = shown.Operand2;
  return CodeGoesOn;
}

int TCell::Issue(const TComandRecord& record, TFixedExecutor run) {
  TCellSlot& slot = Slots[fGotoNextFeeld(LoadPosition)];
  if (!slot.Free) return CodeRingFull;
  if (record.cop == WriteCop && !WriteOrder) {
    fLoardNewRecordToProc(record);
    return fDoFirstCmd();
  }
  // What fDoFirstCmd does for an instruction that is not held, on the slot
  // the load would have taken (the one it hands back again at once).
  if (run != nullptr) return run(*Decoder, record, &slot.Arg1, &slot.Arg2);
  return Decoder->ExecuteGeneral(record, &slot.Arg1, &slot.Arg2);
}

bool TCell::fCheckAndDoCmd(int i) {
  TCellSlot& slot = Slots[i];
  if (slot.Free) return false;
  slot.Free = true;
  OccupiedSlots &= ~(1u << i);
  // Only a valid instruction is dispatched; the decoder keeps its previous
  // record for anything else.
  if (!Decoder->fCheckAndLoadIfCmdIsValid(slot.Record)) return false;
  Decoder->fDoCMD(slot.Arg1, slot.Arg2);
  TResultRecord& shown = Decoder->LastResult;
  shown.Operand1 = slot.Arg1.value;
  shown.Operand2 = slot.Arg2.value;
  shown.Result = 0;
  shown.Flags = 0;
  return true;
}

bool TCell::DoAllHeld() {
  bool any = false;
  // The occupied slots in ascending order; carrying out one changes no other.
  for (uint32_t left = OccupiedSlots; left != 0; left &= left - 1)
    if (fCheckAndDoCmd(__builtin_ctz(left))) any = true;
  return any;
}

int TCell::Occupied() const {
  int n = 0;
  for (const TCellSlot& s : Slots)
    if (!s.Free) ++n;
  return n;
}

}  // namespace q1
