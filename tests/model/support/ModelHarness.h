// Whole first-generation programs on the model: builds an image with the
// test image builder, loads it the way the debugger does (with an ephemeral
// UART port), drives the run thread through debug-port scans built here by
// hand, and captures the standard output stream.
#pragma once

#include <libelf.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/Model.h"
#include "testing/EncodeQ1.h"
#include "testing/TempDir.h"

namespace modeltest {

using zqtest::q1::Insn;
using zqtest::q1::Program;

// Instructions by name.
Insn GetImm(uint32_t value);                          // getq: ring := value
Insn GetImmSl(uint32_t value);                        // getsl: ring := value sign-extended
Insn SetImm(uint32_t reg, uint32_t value);            // setq: register reg := value at paragraph end
Insn Jmp(uint32_t paragraph);                         // jmp to a paragraph number
Insn JmpRing(uint32_t distance);                      // jmp to the paragraph number in the ring
Insn Je(uint32_t flagsDistance, uint32_t paragraph);  // je on the flags of a ring entry
Insn WrQ(uint32_t dataDistance, uint32_t address);    // wrq: data from the ring to address
Insn RdQ(uint32_t address);                           // rdq: ring := data quad at address
Insn Empty();                                         // an empty field
Insn Cmp(Insn insn);                                  // the same with the paragraph end bit

// Scan arrays of the debug port, one 0/1 entry per clock.
struct Scan {
  std::array<char, 100> Tms{};
  std::array<char, 100> Tdi{};
  std::array<char, 100> Tdo{};
};
// Instruction scan carrying an 8-bit command code.
Scan InstructionScan(unsigned code);
// Data scan carrying payload bits (payload bit 0 at TDI position 3).
Scan DataScan(const std::vector<int>& payload);
// Appends the `bits` low bits of v, most significant first.
void AppendBits(std::vector<int>& out, uint64_t v, int bits);
// TDO[first..last] as a number, most significant bit at first.
uint64_t ReadTdo(const Scan& s, int first, int last);

class LoadedModel {
 public:
  explicit LoadedModel(const std::string& tempPrefix = "model-run");
  ~LoadedModel();

  // Writes the image and loads it; false when any step fails.
  bool Load(const Program& program, const std::vector<uint8_t>& data, bool debuggerMode = true);

  TModel& M() { return *Model; }

  // Debug port, through fGetBits with hand-built scans.
  bool Command(unsigned code);
  void WriteControl(unsigned v);
  uint8_t ReadStatus();
  uint8_t ReadControl();
  uint64_t ReadWord(uint32_t byteAddress);
  void WriteWord(uint32_t byteAddress, uint64_t value);
  void ProgramBreakpoint(uint32_t paragraph, bool set);
  void DataBreakpoint(uint32_t byteAddress, bool set);
  uint64_t ReadRegister(unsigned n);
  void WriteRegister(unsigned n, uint64_t value);

  // Waits (bounded) until the model shows a stop; false on time-out.
  bool WaitStopped(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Run or continue (v = 5) and wait for the stop.
  bool Run();
  // One paragraph (v = 7) and wait for the stop.
  bool Step();
  int32_t Current();
  int32_t Next();

  zqtest::TempDir Dir;
  std::string Path;

 private:
  std::unique_ptr<TModel> Model;
  int Fd = -1;
  Elf* ElfFile = nullptr;
  char Port[2] = {'0', '\0'};
};

// Captures std::cout for its lifetime; resets the stream's format flags.
class CoutCapture {
 public:
  CoutCapture();
  ~CoutCapture();
  std::string Text() const { return Buffer.str(); }

 private:
  std::stringstream Buffer;
  std::streambuf* Old;
  std::ios::fmtflags Flags;
};

}  // namespace modeltest
