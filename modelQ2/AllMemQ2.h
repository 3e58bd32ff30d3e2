// Cell groups of the second-generation model and the state block that the
// decoder, operations, cells and debug port share.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/SharedFlag.h"
#include "modelQ2/CommutatorQ2.h"
#include "modelQ2/DataMemoryQ2.h"
#include "modelQ2/RegistersQ2.h"

namespace Q2 {

class TCellGroup {
 public:
  TCellGroup() = default;
  TCellGroup(const TCellGroup&) = default;

  // Makes this group current: every current-group slot of the sAllData
  // block points into this group.
  void Enable(void* allData);
  // Makes the following group of the ring current.
  void Next(void* allData);
  // Sets every slot to null.
  void Disable(void* allData);
  // Carries out the waiting regrouping and paragraph-start requests.
  void Reconfigure();
  // Takes over the execution state of another group (not its ring, its
  // cells, its next paragraph or its requests).
  TCellGroup operator=(TCellGroup other);

  TCellGroup* NextGroup = nullptr;
  TCommutatorQ2 Commutator;
  TRegistersQ2 Registers;
  uint8_t DivisionByZero = 0;
  uint8_t InvalidInstruction = 0;
  uint8_t JumpOutOfMemory = 0;
  uint8_t NextSetTwice = 0;
  int32_t CellMask = 0;
  uint64_t ProgramCounter = 0;
  uint64_t NextAddress = 0;
  // Set while a next paragraph is set. The run thread writes it in every
  // paragraph; the debugger reads it from its own threads.
  TSharedFlag NextSet = false;
  uint64_t ParagraphStart = 0;
  TCellGroup* SourceGroup = nullptr;
  int64_t NewAddressRequest = -1;
  uint64_t RegroupRequest = 0;
  uint8_t* RewriteErrorPtr = nullptr;
};

struct sAllData {
  sAllData();
  sAllData(const sAllData&) = delete;
  sAllData& operator=(const sAllData&) = delete;

  TDataMemoryQ2 DataMemory;
  TCellGroup Groups[4];

  // Current-group slots: always all twelve into one group.
  TCellGroup* CurrentGroup = nullptr;
  TCommutatorQ2* CurrentCommutator = nullptr;
  TRegistersQ2* CurrentRegisters = nullptr;
  uint8_t* CurrentDivisionByZero = nullptr;
  uint8_t* CurrentInvalidInstruction = nullptr;
  uint8_t* CurrentJumpOutOfMemory = nullptr;
  uint8_t* CurrentNextSetTwice = nullptr;
  uint64_t* CurrentProgramCounter = nullptr;
  uint64_t* CurrentNextAddress = nullptr;
  // Atomic, as the debugger reads it while the run thread walks the groups.
  std::atomic<TSharedFlag*> CurrentNextSet{nullptr};
  uint64_t* CurrentParagraphStart = nullptr;
  int32_t* CurrentCellMask = nullptr;

  uint8_t GroupingError = 0;
  uint8_t ReconfigurationError = 0;
  uint8_t RewriteError = 0;
  // Set whenever a group request is recorded (TRegistersQ2::Write_q, the
  // only place that records them); the model's pass looks at the requests
  // only while it is set, and clears it once it has carried them out.
  bool RequestsWaiting = false;

  // Initialises the groups for a run: group 0 holds all four cells and is
  // current with a next paragraph set; every group's ring and register file
  // are set up with the data memory.
  void InitialiseGroups();
  // Index of the first group, in the order 0 to 3, whose cells include
  // cell; -1 when none does.
  int GroupOfCell(int cell) const;
};

}  // namespace Q2
