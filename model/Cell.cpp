#include "model/Cell.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "model/CmdFetch.h"
#include "model/Stat.h"

namespace q1 {

void TCell::fInicialize(TCmd* decoder) {
  Decoder = decoder;
  WriteOrder = false;
  ExecutePosition = 0;
  LoadPosition = 0;
  for (TCellSlot& s : Slots) {
    s.Free = true;
    s.HeldStore = 0;
  }
  OccupiedSlots = 0;
}

int TCell::fLoardNewRecordToProc(const TComandRecord& record) {
  const int next = fGotoNextFeeld(LoadPosition);
  if (!Slots[next].Free) return CodeRingFull;
  LoadPosition = next;
  Slots[next].Record = record;
  Slots[next].Free = false;
  Slots[next].HeldStore = 0;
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

// Inlined into IssueWrite (and, for an address from a register, into
// IssueHeldWriteViaRegister), once per source of the address, so that the
// common forms carry no call and need no saved registers.
template <int Source, bool Lean>
__attribute__((always_inline)) inline int TCell::IssueHeldWrite(const TComandRecord& record) {
  const int at = fGotoNextFeeld(LoadPosition);
  LoadPosition = at;
  ExecutePosition = at;
  TCellSlot& slot = Slots[at];
  slot.Record = record;
  slot.Free = false;
  slot.HeldStore = IsStoreType(record.top) ? static_cast<uint8_t>(record.top + 1) : 0;
  OccupiedSlots |= 1u << at;
  // What both operand fetches leave for a store of an integer type: operand
  // 1's flags from the ring, the statistics' view of the operands, and the
  // captured data and address as the values (the floats are not touched).
  sAllData* all = Decoder->AllData;
  if constexpr (!Lean) {
    Decoder->CurrentRecord = record;
    s_CMD_Record& stat = all->StatRecord;
    stat.Arg1Ref = static_cast<int32_t>(record.F1);
    stat.Arg2Ref = static_cast<int32_t>(record.F2);
    stat.Arg2FromCommutator = Source == 0;
    stat.Arg2FromRegister = Source != 0 && Source != 2;
    stat.Arg2FromMemory = false;
  }
  const uint64_t data = all->Commutator.ReadCom(static_cast<int>(record.F1));
  uint64_t address;
  if constexpr (Source == 0)
    address = all->Commutator.ReadCom(static_cast<int>(record.F2));
  else if constexpr (Source == 2)
    address = Prep_l(record.V);
  else
    address = Prep_l(all->Registers.ReadReg_IrAndV(record.V, static_cast<int>(record.F2)));
  slot.Arg1.value = data;
  slot.Arg1.flags = all->Commutator.ReadComFlags(static_cast<int>(record.F1));
  slot.Arg2.value = address;
  Decoder->LastResult = TResultRecord{data, address, 0, 0};
  return CodeGoesOn;
}

int TCell::IssueHeldWriteViaRegister(const TComandRecord& record) { return IssueHeldWrite<1>(record); }

int TCell::IssueLoadedWrite(const TComandRecord& record) {
  fLoardNewRecordToProc(record);
  return fDoFirstCmd();
}

int TCell::PlanLoadedWrite(const TComandRecord& record) {
  const TComandRecord kept = Decoder->CurrentRecord;
  const int code = IssueLoadedWrite(record);
  Decoder->CurrentRecord = kept;
  *PlanIssueSlot = &Slots[(LoadPosition + 1) & (SlotCount - 1)];
  return code;
}

int TCell::IssueWrite(const TComandRecord& record) {
  // The next slot is the same at both positions exactly when the positions
  // are equal (the step is one-to-one). The forms that call out are left to
  // functions of their own (tail calls).
  if (!IsIntegerType(record.top) || ExecutePosition != LoadPosition) return IssueLoadedWrite(record);
  switch (record.sfx) {
    case 0: return IssueHeldWrite<0>(record);
    case 2: return IssueHeldWrite<2>(record);
    default: return IssueHeldWriteViaRegister(record);
  }
}

template <uint32_t Top, uint32_t Sfx>
int TCell::PlanStore(TCmd& cmd, const TComandRecord& record, TDataExchangeRecord* arg1,
                     TDataExchangeRecord*) {
  static_assert(std::is_standard_layout<TCellSlot>::value, "a slot is found from its operand record");
  TCellSlot& slot = *reinterpret_cast<TCellSlot*>(reinterpret_cast<char*>(arg1) - offsetof(TCellSlot, Arg1));
  TCell& cell = *slot.Owner;
  // Issue for a store: with the write order bit it executes at once and
  // the positions stay. The ways that go through the decoder leave its
  // record as it was, as every lean executor does.
  if (cell.WriteOrder) return LeanGeneral(cmd, record, &slot.Arg1, &slot.Arg2);
  if (__builtin_expect(cell.ExecutePosition != cell.LoadPosition, 0)) return cell.PlanLoadedWrite(record);
  // IssueHeldWrite on the slot handed over, the one after both positions.
  // The operands are read before anything is written.
  const sAllData* all = cmd.AllData;
  const TCommutator& ring = all->Commutator;
  const uint64_t data = ring.ReadCom(static_cast<int>(record.F1));
  const uint8_t flags = ring.ReadComFlags(static_cast<int>(record.F1));
  uint64_t address;
  if constexpr (Sfx == 0)
    address = ring.ReadCom(static_cast<int>(record.F2));
  else if constexpr (Sfx == 2)
    address = Prep_l(record.V);
  else
    address = Prep_l(all->Registers.ReadReg_IrAndV(record.V, static_cast<int>(record.F2)));
  const int at = (cell.LoadPosition + 1) & (SlotCount - 1);
  cell.LoadPosition = at;
  cell.ExecutePosition = at;
  cell.OccupiedSlots |= 1u << at;
  slot.Record = record;
  slot.Free = false;
  slot.HeldStore = static_cast<uint8_t>(Top + 1);
  slot.Arg1.value = data;
  slot.Arg1.flags = flags;
  slot.Arg2.value = address;
  // The shown result ({data, address, 0, 0}) is left out as well: the
  // paragraph end, which carries the store out, shows the same before
  // anything looks at it, and every turn before that shows its own.
  *cell.PlanIssueSlot = at == SlotCount - 1 ? cell.Slots : &slot + 1;
  return CodeGoesOn;
}

namespace {

// The plans' executors of the stores of type Top, one per suffix. A store
// has no executor of its own (Run): held by its cell, it is no instruction
// the decoder carries out by itself.
template <uint32_t Top>
void OfferStore(std::vector<TExecutorOffer>* out) {
  out->push_back({TCell::WriteCop, Top, 0, nullptr, nullptr, nullptr, &TCell::PlanStore<Top, 0>});
  out->push_back({TCell::WriteCop, Top, 1, nullptr, nullptr, nullptr, &TCell::PlanStore<Top, 1>});
  out->push_back({TCell::WriteCop, Top, 2, nullptr, nullptr, nullptr, &TCell::PlanStore<Top, 2>});
  out->push_back({TCell::WriteCop, Top, 3, nullptr, nullptr, nullptr, &TCell::PlanStore<Top, 3>});
}

}  // namespace

void OfferStoreExecutors(std::vector<TExecutorOffer>* out) {
  OfferStore<0>(out);
  OfferStore<2>(out);
  OfferStore<3>(out);
  OfferStore<8>(out);
  OfferStore<10>(out);
}

bool TCell::fCheckAndDoCmd(int i) {
  TCellSlot& slot = Slots[i];
  if (slot.Free) return false;
  slot.Free = true;
  slot.HeldStore = 0;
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

// FinishHeld's body, inlined into DoAllHeldInTurn so that a held store is carried
// out without a call.
__attribute__((always_inline)) inline bool TCell::FinishHeldInline(int i) {
  TCellSlot& slot = Slots[i];
  // A store held at issue (its slot is occupied: the mask says so) has its
  // type noted; anything else is looked at in full.
  const unsigned held = slot.HeldStore;
  if (held == 0) return FinishGeneral(i);
  slot.Free = true;
  slot.HeldStore = 0;
  OccupiedSlots &= ~(1u << i);
  Decoder->CurrentRecord = slot.Record;
  // The store shows its operands, no result and no flags.
  const uint64_t data = slot.Arg1.value;
  const uint64_t address = slot.Arg2.value;
  Decoder->LastResult = TResultRecord{data, address, 0, 0};
  TDataMemory& dm = Decoder->AllData->DataMemory;
  if (held == 3 + 1)
    dm.Write_q(data, static_cast<uint32_t>(address));
  else
    StoreByType(dm, held - 1, data, static_cast<uint32_t>(address));
  return true;
}

// A slot without a noted store: an integer store placed by the general load
// is still carried out directly, everything else goes through fCheckAndDoCmd.
bool TCell::FinishGeneral(int i) {
  TCellSlot& slot = Slots[i];
  const TComandRecord& r = slot.Record;
  if (slot.Free || r.cop != WriteCop || !IsStoreType(r.top)) return fCheckAndDoCmd(i);
  slot.Free = true;
  OccupiedSlots &= ~(1u << i);
  Decoder->CurrentRecord = r;
  StoreByType(Decoder->AllData->DataMemory, r.top, slot.Arg1.value, static_cast<uint32_t>(slot.Arg2.value));
  Decoder->LastResult = TResultRecord{slot.Arg1.value, slot.Arg2.value, 0, 0};
  return true;
}

bool TCell::FinishHeld(int i) { return FinishHeldInline(i); }

bool TCell::DoAllCellsFrom(TCell* cells, int first, bool any) {
  for (int c = first; c < TMemory::Cells; ++c)
    if (cells[c].fDoAllCmd()) any = true;
  return any;
}

bool TCell::DoAllHeldInTurn() {
  bool any = false;
  // The occupied slots in ascending order; carrying out one changes no other.
  for (uint32_t left = OccupiedSlots; left != 0; left &= left - 1)
    if (FinishHeldInline(__builtin_ctz(left))) any = true;
  return any;
}

int TCell::Occupied() const {
  int n = 0;
  for (const TCellSlot& s : Slots)
    if (!s.Free) ++n;
  return n;
}

}  // namespace q1
