// A second-generation model loaded the way the debugger loads it, from a
// program built at test time, with helpers to drive it through the debug
// port the way the debugger does and to wait for it with deadlines.
#pragma once

#include <gtest/gtest.h>
#include <libelf.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modelQ2/ModelQ2.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"

namespace q2test {

namespace enc = zqtest::q2;

// Frequently used words.
enc::Insn GetQ(uint32_t value);                   // getq V: value into the ring
enc::Insn Jmp(uint32_t target);                   // jmp V, ends the paragraph
enc::Insn SetReg(uint32_t reg, uint32_t dist);    // setq reg <- ring[dist]
enc::Insn SetRegV(uint32_t reg, uint32_t value);  // setq reg <- V
enc::Insn WrQ(uint32_t dist, uint32_t address);   // wrq ring[dist] -> (V)
enc::Insn Nop();                                  // empty word

// One scan of the emulated debug port.
struct Scan {
  char tms[100] = {};
  char tdi[100] = {};
  char tdo[100] = {};
};
Scan InstructionScan(uint8_t code);
// Payload bit 0 goes to TDI position 3.
Scan DataScan(const std::vector<int>& payload);
// Bits of a value, most significant first.
void AppendBits(std::vector<int>& bits, uint64_t value, int width);
uint64_t ReadTdo(const Scan& s, int first, int last);

class ModelQ2Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes, opens and loads the program; the model is in debugger mode. A
  // second call replaces the model.
  void Load(const enc::Program& program);
  // Control write through the port (5 run, 7 one pass), then start.
  void Control(uint8_t v);
  uint8_t Status();
  void Run();
  void Step();
  // Waits until the model pauses; false after the deadline.
  bool WaitStopped(int milliseconds = 10000);
  // Pause request as the debugger's Stop sends it, bounded.
  bool Stop(int milliseconds = 10000);
  std::string Output() const { return captured.str(); }
  void ClearOutput() { captured.str(""); }

  zqtest::TempDir dir{"modelq2"};
  std::unique_ptr<TModelQ2> model;
  char peripheryArgument[2] = {'0', '\0'};

 private:
  int fd = -1;
  Elf* elf = nullptr;
  std::stringstream captured;
  std::streambuf* saved = nullptr;
};

}  // namespace q2test
