// The second-generation model's end of the emulated debug port. An
// instruction scan loads an 8-bit command; data scans carry its operands and
// return its results at fixed bit positions of the TDI and TDO arrays (one
// byte, 0 or 1, per clock). The commands reach the memory image, the data
// memory, the current group's registers and the run-control bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "modelQ2/AllMemQ2.h"

class TRunSignal;
#include "modelQ2/MemoryQ2.h"

namespace Q2 {

class TTagQ2 {
 public:
  TTagQ2() = default;

  // Classifies the scan by its TMS pattern.
  bool DefineTMS();
  // Decodes the command of an instruction scan.
  bool DefineCMD();
  // Decodes the fields of a data scan for the loaded command.
  bool DefineAddr();
  // Performs the loaded command and writes its result bits.
  void WRResult();

  char* Tms = nullptr;
  char* Tdi = nullptr;
  char* Tdo = nullptr;
  TMemoryQ2* Memory = nullptr;
  sAllData* AllData = nullptr;
  int32_t Address = 0;
  bool IsInstructionScan = false;
  // -1 error state, 0 instruction scan seen, 1 to 9 the loaded command.
  int32_t Command = -1;
  bool BreakpointOperation = false;
  int32_t BreakpointSet = 0;
  std::atomic<uint8_t>* StatusRegPtr = nullptr;
  std::atomic<uint8_t>* CmdRegPtr = nullptr;
  TRunSignal* RunSignalPtr = nullptr;  // notified after a command write

 private:
  // TDI[first..last] as an unsigned number, TDI[first] most significant.
  uint64_t Field(int first, int last) const;
  // Writes the low bits of r to TDO[first..last], the lowest bit at last.
  void Result(uint64_t r, int first, int last);
};

}  // namespace Q2
