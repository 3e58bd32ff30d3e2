// TJtagv2: the debugger's access to second-generation hardware through the
// USB JTAG adapter. It speaks the target's debug protocol: 8-bit
// instructions, 35-bit access words and data scans of 33/34, 65 and 262
// bits, with which it reads and writes memory words and cell registers,
// writes debug instruction words (pause, run), queries the cells' stop
// state, sets program breakpoints and pulses the target's reset line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The JTAG clock divisor the adapter is set up with: 12 MHz / (2 * divisor + 2).
extern uint64_t dwClockDivisor;

class TJtagv2 {
 public:
  // Status of the last operation: 0 success, otherwise the JTAG layer's
  // status (or -3, widened, for a cell outside 0 to 3).
  uint64_t status = 0;
  // True when the target returns memory words in the order they were written.
  bool littleEndianWords = false;
  unsigned long handle = 0;
  unsigned char writeBuffer[65536];
  unsigned char readBuffer[65536];
  std::recursive_mutex accessMutex;

  // Opens and prepares the adapter; the caller reads status afterwards.
  TJtagv2();
  ~TJtagv2();
  TJtagv2(const TJtagv2&) = delete;
  TJtagv2& operator=(const TJtagv2&) = delete;

  int PrintMem(uint32_t address, uint32_t& word);
  int SetMem(uint32_t address, uint32_t value);
  int SetAndPrintMem(uint32_t address, uint32_t value, uint32_t& word);
  int PrintReg(int cell, uint32_t reg, uint64_t& value);
  int SetReg(int cell, uint32_t reg, uint64_t value);
  // Bit i of the 262-bit word is character i of bits ('0' clears, anything else sets).
  int DBGWrInst(int cell, const char* bits);
  int Pause();
  int Run();
  int Step(uint32_t address);
  int SetPMItter(uint32_t address, bool set);
  int CellIsStoped(int cell, bool& stopped, bool& atBreakpoint);
  int Cell0IsStoped(bool& stopped, bool& atBreakpoint) { return CellIsStoped(0, stopped, atBreakpoint); }
  int Cell1IsStoped(bool& stopped, bool& atBreakpoint) { return CellIsStoped(1, stopped, atBreakpoint); }
  int Cell2IsStoped(bool& stopped, bool& atBreakpoint) { return CellIsStoped(2, stopped, atBreakpoint); }
  int Cell3IsStoped(bool& stopped, bool& atBreakpoint) { return CellIsStoped(3, stopped, atBreakpoint); }
  int Reset();
  int CheckIfR11();
  // Whether the debugger holds the target still: a pause of every cell
  // succeeded and no debug instruction word, step or reset has come since
  // that could have set it going. Motion counts those: a position read
  // while the target was held holds for as long as the count stays.
  bool Holds() const { return held_.load(std::memory_order_acquire); }
  uint64_t Motion() const { return motion_.load(std::memory_order_acquire); }
  int Reconnect() { return 1; }

  // Runs the operation named by name with the arguments behind a, b and c:
  //   "Step" (unsigned* address), "Run", "Reset", "Pause",
  //   "SetMem" (unsigned* address, unsigned* value),
  //   "SetReg" (int* cell, unsigned* reg, uint64_t* value),
  //   "SetPMItter" (unsigned* address, bool* set),
  //   "DBGWrInst" (int* cell, const char* bits),
  //   "PrintMem" (unsigned* address, unsigned* word out),
  //   "PrintReg" (int* cell, unsigned* reg, uint64_t* value out),
  //   "SetAndPrintMem" (unsigned* address, unsigned* value, unsigned* word out),
  //   "Cell0IsStoped" ... "Cell3IsStoped" (bool* stopped out, bool* at breakpoint out).
  // Reads and cell queries answered with JTAG_NO_ANSWER (18) are run
  // again, up to four runs in all. Answers the status as int; an unknown
  // name or a missing argument answers kUnknownRequest and runs nothing.
  int SafeInterface(const char* name, void* a, void* b, void* c);

  static constexpr int kBadCell = -3;
  static constexpr int kUnknownRequest = -1;

 private:
  bool opened_ = false;
  std::atomic<bool> held_{false};
  std::atomic<uint64_t> motion_{0};
  // The target may move from here on.
  void Released() {
    held_.store(false, std::memory_order_release);
    motion_.fetch_add(1, std::memory_order_acq_rel);
  }
  void TapReset();
  unsigned long Instruction(unsigned code);
  unsigned long AccessWord(uint32_t selector, unsigned op);
  unsigned long DataWrite(unsigned bits);
  unsigned long DataRead(unsigned bits, unsigned long& bytes);
  void ClearWrite(unsigned bytes);
  int Finish(uint64_t result);
};
