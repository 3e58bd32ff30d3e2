/*
 * Manages the ring of four cell groups and the block of current-group pointers that the rest of
 * the model reads through. Enable aims every slot at one group, so moving to another group takes
 * one call. Reconfigure carries out a group's recorded regroup and paragraph-start requests,
 * raising the shared rewrite error when one of them overrides a next paragraph that was already
 * set. The constructor only links the ring and makes group 0 current. InitialiseGroups gives the
 * groups their cells and error pointer and sets up their register files.
 */
#include "modelQ2/AllMemQ2.h"

namespace Q2 {

void TCellGroup::Enable(void* allData) {
  sAllData* d = static_cast<sAllData*>(allData);
  d->CurrentGroup = this;
  d->CurrentCommutator = &Commutator;
  d->CurrentRegisters = &Registers;
  d->CurrentDivisionByZero = &DivisionByZero;
  d->CurrentInvalidInstruction = &InvalidInstruction;
  d->CurrentJumpOutOfMemory = &JumpOutOfMemory;
  d->CurrentNextSetTwice = &NextSetTwice;
  d->CurrentProgramCounter = &ProgramCounter;
  d->CurrentNextAddress = &NextAddress;
  d->CurrentNextSet.store(&NextSet, std::memory_order_relaxed);
  d->CurrentParagraphStart = &ParagraphStart;
  d->CurrentCellMask = &CellMask;
}

void TCellGroup::Next(void* allData) {
  // A group with no ring link leaves the current group unchanged.
  if (NextGroup) NextGroup->Enable(allData);
}

void TCellGroup::Disable(void* allData) {
  sAllData* d = static_cast<sAllData*>(allData);
  d->CurrentGroup = nullptr;
  d->CurrentCommutator = nullptr;
  d->CurrentRegisters = nullptr;
  d->CurrentDivisionByZero = nullptr;
  d->CurrentInvalidInstruction = nullptr;
  d->CurrentJumpOutOfMemory = nullptr;
  d->CurrentNextSetTwice = nullptr;
  d->CurrentProgramCounter = nullptr;
  d->CurrentNextAddress = nullptr;
  d->CurrentNextSet.store(nullptr, std::memory_order_relaxed);
  d->CurrentParagraphStart = nullptr;
  d->CurrentCellMask = nullptr;
}

// Also leaves this group's commutator and next address as they were.
TCellGroup TCellGroup::operator=(TCellGroup other) {
  ParagraphStart = other.ParagraphStart;
  ProgramCounter = other.ProgramCounter;
  Registers = other.Registers;
  DivisionByZero = other.DivisionByZero;
  InvalidInstruction = other.InvalidInstruction;
  JumpOutOfMemory = other.JumpOutOfMemory;
  NextSetTwice = other.NextSetTwice;
  return *this;
}

void TCellGroup::Reconfigure() {
  auto raiseRewrite = [this] {
    if (RewriteErrorPtr) *RewriteErrorPtr = 1;
  };
  // A regroup request is a cell mask. r = 0b0110 takes cells 1 and 2 from every other group, so a
  // group holding 0b0011 keeps 0b0001. Any group that loses a cell while its next paragraph is set
  // raises the rewrite error.
  const uint64_t r = RegroupRequest;
  if (r != 0) {
    if (SourceGroup && SourceGroup != this) *this = *SourceGroup;
    for (TCellGroup* p = NextGroup; p && p != this; p = p->NextGroup) {
      const uint64_t mask = static_cast<uint64_t>(static_cast<int64_t>(p->CellMask));
      if ((mask & r) && p->NextSet) raiseRewrite();
      p->CellMask = static_cast<int32_t>(static_cast<uint32_t>(p->CellMask) & ~static_cast<uint32_t>(r));
    }
    if (CellMask != 0 && NextSet) raiseRewrite();
    CellMask = static_cast<int32_t>(r & 0xFu);
    Registers.FastWrite_q(r, kRegICR);
    // Cleared before the address step, so a regroup and an address request carried out together
    // raise no second rewrite error.
    NextSet = false;
    RegroupRequest = 0;
  }
  const int64_t a = NewAddressRequest;
  if (a != -1) {
    if (CellMask != 0 && NextSet) raiseRewrite();
    // Only the low 13 bits count: 0x2005 starts the paragraph at 5.
    const uint64_t start = static_cast<uint64_t>(a) & 0x1FFFu;
    ParagraphStart = start;
    ProgramCounter = start;
    Registers.FastWrite_q(start, kRegNEWADDR);
    NextSet = true;
    NewAddressRequest = -1;
  }
}

sAllData::sAllData() {
  // Links the ring 0, 1, 2, 3 and back to 0.
  for (int i = 0; i < 4; ++i) Groups[i].NextGroup = &Groups[(i + 1) % 4];
  Groups[0].Enable(this);
}

void sAllData::InitialiseGroups() {
  for (int i = 0; i < 4; ++i) {
    Groups[i].CellMask = i == 0 ? 0xF : 0;
    Groups[i].NewAddressRequest = -1;
    Groups[i].RegroupRequest = 0;
    Groups[i].RewriteErrorPtr = &RewriteError;
  }
  RequestsWaiting = false;
  GroupingError = 0;
  ReconfigurationError = 0;
  RewriteError = 0;
  // Walk the ring once; group 0 is current at the end.
  Groups[3].Enable(this);
  // Next comes before the set-up, so the passes reach groups 0, 1, 2 and 3 in turn, each set up
  // once.
  for (int i = 0; i < 4; ++i) {
    CurrentGroup->Next(this);
    CurrentCommutator->fInicialize(&DataMemory);
    CurrentRegisters->fInicialize();
    CurrentRegisters->DataMemory = &DataMemory;
    CurrentRegisters->AllData = this;
    *CurrentDivisionByZero = 0;
    *CurrentInvalidInstruction = 0;
    *CurrentJumpOutOfMemory = 0;
    *CurrentNextSetTwice = 0;
  }
  // After four steps from group 3 the ring is back at group 3; make group 0 current.
  Groups[0].Enable(this);
  *CurrentNextSet.load(std::memory_order_relaxed) = true;
}

int sAllData::GroupOfCell(int cell) const {
  // Cell 2 with group 1's mask at 0b0100 gives 1; a cell in no group gives -1.
  if (cell < 0 || cell > 3) return -1;
  for (int g = 0; g < 4; ++g)
    if ((Groups[g].CellMask >> cell) & 1) return g;
  return -1;
}

}  // namespace Q2
