// Model side of the emulated debug port. The debugger hands the model one
// complete scan at a time (TMS, TDI and TDO arrays, one 0/1 entry per
// clock): an instruction scan loads an 8-bit command, data scans carry its
// operands and return its results at fixed bit positions. The port reaches
// the program memories and breakpoint flags, the data memory, the register
// file and the run-control bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/AllData.h"
#include "model/Memory.h"

class TRunSignal;

namespace q1 {

class TTag {
 public:
  // Entries a scan array must hold: TMS 0-4, TDI 2-82, TDO 3-83 are used.
  static constexpr int ScanLength = 84;

  char* Tms = nullptr;
  char* Tdi = nullptr;
  char* Tdo = nullptr;
  TMemory* Memory = nullptr;
  sAllData* AllData = nullptr;
  int32_t Address = 0;
  bool IsInstructionScan = false;
  int32_t Command = -1;  // -1 error, 0 instruction scan seen, 1..9 loaded
  bool BreakpointOperation = false;
  int32_t BreakpointSet = 0;
  std::atomic<uint8_t>* StatusRegPtr = nullptr;
  std::atomic<uint8_t>* CmdRegPtr = nullptr;
  TRunSignal* RunSignalPtr = nullptr;  // notified after a command write

  TTag() = default;

  bool DefineTMS();
  bool DefineCMD();
  bool DefineAddr();
  void WRResult();

  // One scan: classify, then decode the command or perform the loaded one.
  bool Scan(char* tms, char* tdi, char* tdo, TMemory* memory);

 private:
  // TDI[first..last], most significant bit at position first.
  uint64_t Field(int first, int last) const;
  // Writes the low (last - first + 1) bits of r to TDO[first..last], most
  // significant at position first.
  void Put(int first, int last, uint64_t r);
};

}  // namespace q1
