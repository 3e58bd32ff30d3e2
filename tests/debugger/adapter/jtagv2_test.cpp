// The adapter debug protocol end to end: TJtagv2 over the JTAG layer over a
// simulated second-generation debug port.
#include "debugger/adapter/Jtagv2.h"

#include "debugger/adapter/JtagLayer.h"
#include "tests/debugger/support/SimulatedAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, std::string>>;

// Members are destroyed in reverse order. So jtag, whose destruction closes the simulated device,
// goes before scope and sim, and sim outlives every call made through it.
class Jtagv2 : public ::testing::Test {
 protected:
  TSimulatedAdapter sim;
  TSimulatedPortScope scope{sim};
  std::unique_ptr<TJtagv2> jtag;

  // Requires a clean attach (status 0). It then clears the log, so later checks see only the
  // test's own scans and writes and not the attach's byte-order probe.
  void Attach() {
    jtag.reset(new TJtagv2);
    ASSERT_EQ(0u, jtag->status);
    sim.ClearLog();
  }
  // Counts instruction scans that load instruction 0 and end in state 0. The tests treat each of
  // these as one TAP reset, which every memory access below starts with.
  int TapResets() const {
    int n = 0;
    for (const auto& s : sim.scans)
      if (s.instruction && s.ir == 0 && s.endState == 0) ++n;
    return n;
  }
};

// Attaches once for each word order of the simulated port. The learnt flag must match the port's
// order, and the probe must write 1 to 0x7FFFC with operation 5.
TEST_F(Jtagv2, AttachProbesTheByteOrder) {
  for (bool swapped : {false, true}) {
    sim.swapLowWords = swapped;
    sim.memory.clear();
    jtag.reset(new TJtagv2);
    EXPECT_EQ(0u, jtag->status);
    EXPECT_EQ("VornTAP", sim.openedName);
    EXPECT_EQ(3u, sim.clockDivisor);
    EXPECT_EQ(!swapped, jtag->littleEndianWords);
    EXPECT_EQ(1u, sim.memory[0x7FFFC]);
    ASSERT_FALSE(sim.memoryWrites.empty());
    EXPECT_EQ(0x7FFFCu, sim.memoryWrites.back().address);
    EXPECT_EQ(5, sim.memoryWrites.back().op);  // above 0x3FFFF
    jtag.reset();
    EXPECT_FALSE(sim.isOpen);
  }
}

// With no device, the constructor reports not-found without opening anything. Building a new
// object once a device is present succeeds, so a failed attach holds nothing.
TEST_F(Jtagv2, AttachWithoutAdapterReportsAtOnceAndALaterAttachWorks) {
  sim.devices = 0;
  jtag.reset(new TJtagv2);
  EXPECT_EQ(unsigned(JTAG_DEVICE_NOT_FOUND), jtag->status);
  EXPECT_EQ(0, sim.opens);
  jtag.reset();
  sim.devices = 1;
  jtag.reset(new TJtagv2);
  EXPECT_EQ(0u, jtag->status);
  EXPECT_TRUE(sim.isOpen);
}

TEST_F(Jtagv2, AttachToASilentAdapterFailsAndClosesIt) {
  // The short answer timeout keeps the stalled attach quick. The failed object has a non-zero
  // status and leaves the order flag false, yet destroying it still closes the device exactly
  // once.
  JtagSetAnswerTimeoutMs(20);
  sim.stallAnswers = true;
  jtag.reset(new TJtagv2);
  EXPECT_NE(0u, jtag->status);
  EXPECT_FALSE(jtag->littleEndianWords);
  jtag.reset();
  EXPECT_FALSE(sim.isOpen);
  EXPECT_EQ(1, sim.closes);
}

TEST_F(Jtagv2, MemoryWordsAndTheirScans) {
  Attach();
  // Round trip in both byte orders.
  for (bool swapped : {false, true}) {
    sim.swapLowWords = swapped;
    // The flag is set to agree with the port's swapping, so the word read back equals the word
    // written in both passes.
    jtag->littleEndianWords = !swapped;
    uint32_t word = 0;
    EXPECT_EQ(0, jtag->SetAndPrintMem(0x100, 0x11223344u, word));
    EXPECT_EQ(0x11223344u, word);
    EXPECT_EQ(0x11223344u, sim.memory[0x100]);  // sent unchanged whatever the order
  }
  // Byte 0 of the read is the most significant byte unless words come back as written
  // or the address is high.
  sim.swapLowWords = false;
  sim.memory[0x200] = 0xAABBCCDDu;
  sim.memory[0x90000000u] = 0xAABBCCDDu;
  uint32_t word = 0;
  // With the flag false, a low address comes back byte-reversed (0xAABBCCDD reads as 0xDDCCBBAA).
  // The high address 0x90000000 reads unreversed.
  jtag->littleEndianWords = false;
  EXPECT_EQ(0, jtag->PrintMem(0x200, word));
  EXPECT_EQ(0xDDCCBBAAu, word);
  EXPECT_EQ(0, jtag->PrintMem(0x90000000u, word));
  EXPECT_EQ(0xAABBCCDDu, word);
  jtag->littleEndianWords = true;
  EXPECT_EQ(0, jtag->PrintMem(0x200, word));
  EXPECT_EQ(0xAABBCCDDu, word);

  // Both passes carry the address; each begins with a TAP reset scan.
  sim.ClearLog();
  EXPECT_EQ(0, jtag->PrintMem(0x1234, word));
  // DataScans(0xC0) picks the data scans made under instruction 0xC0. A read makes two of them,
  // each 35 bits long: the 32-bit address, then operation 4 in bits 32 to 34.
  auto access = sim.DataScans(0xC0);
  ASSERT_EQ(2u, access.size());
  for (const auto& s : access) {
    EXPECT_EQ(35u, s.bits);
    EXPECT_EQ(0x1234u, s.Value(0, 32));
    EXPECT_EQ(4u, s.Value(32, 3));
  }
  EXPECT_EQ(2, TapResets());
  sim.ClearLog();
  // At 0x80000000 the two passes use instructions 0x80 and 0x81 instead, with two scans each.
  EXPECT_EQ(0, jtag->PrintMem(0x80000000u, word));
  EXPECT_EQ(2u, sim.DataScans(0x80).size());
  EXPECT_EQ(2u, sim.DataScans(0x81).size());

  // Write shapes by address.
  struct Case {
    uint32_t address;
    uint8_t ir;
    int op;
    unsigned bits;
  } cases[] = {{0x3FFFF, 0xC1, 7, 34},
               {0x40000, 0xC1, 5, 34},
               {0x80000000u, 0xC1, 5, 34},
               {0xBFFFFFFFu, 0xC1, 5, 34},
               {0xC0000000u, 0x81, 5, 33}};
  for (const Case& c : cases) {
    sim.ClearLog();
    EXPECT_EQ(0, jtag->SetMem(c.address, 0xCAFEF00Du));
    ASSERT_EQ(1u, sim.memoryWrites.size()) << std::hex << c.address;
    EXPECT_EQ(c.ir, sim.memoryWrites[0].ir) << std::hex << c.address;
    EXPECT_EQ(c.op, sim.memoryWrites[0].op) << std::hex << c.address;
    EXPECT_EQ(c.bits, sim.memoryWrites[0].bits) << std::hex << c.address;
    EXPECT_EQ(0xCAFEF00Du, sim.memory[c.address]);
    EXPECT_EQ(1, TapResets());
  }
}

TEST_F(Jtagv2, CellRegisters) {
  Attach();
  uint64_t value = 0;
  EXPECT_EQ(0, jtag->SetReg(1, 5, 0x0123456789ABCDEFull));
  EXPECT_EQ(0x0123456789ABCDEFull, sim.registers[1][5]);
  sim.registers[2][63] = 0xFEDCBA9876543210ull;
  EXPECT_EQ(0, jtag->PrintReg(2, 63, value));
  EXPECT_EQ(0xFEDCBA9876543210ull, value);
  // Any other cell number is cell 3.
  sim.ClearLog();
  EXPECT_EQ(0, jtag->SetReg(5, 7, 42));
  EXPECT_EQ(42u, sim.registers[3][7]);
  // The register write shows as one scan under 0xC7 and one scan under 0xCB that is 65 bits long,
  // one bit wider than the 64-bit value.
  EXPECT_EQ(1u, sim.DataScans(0xC7).size());
  EXPECT_EQ(1u, sim.DataScans(0xCB).size());
  EXPECT_EQ(65u, sim.DataScans(0xCB)[0].bits);
  // Reading cell -1 gives back the value written to cell 5, so negative cell numbers fall into
  // cell 3 as well.
  EXPECT_EQ(0, jtag->PrintReg(-1, 7, value));
  EXPECT_EQ(42u, value);
}

TEST_F(Jtagv2, PauseRunAndDebugWords) {
  Attach();
  // debugWords records each debug word written, as its cell and the bits set. Pause writes one
  // word for each of the four cells and leaves the simulated core stopped.
  EXPECT_EQ(0, jtag->Pause());
  EXPECT_EQ((Words{{0, "0,2"}, {1, "0"}, {2, "0"}, {3, "0"}}), sim.debugWords);
  EXPECT_FALSE(sim.running);
  bool stopped = false, atBreakpoint = true;
  EXPECT_EQ(0, jtag->Cell0IsStoped(stopped, atBreakpoint));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(atBreakpoint);

  sim.ClearLog();
  EXPECT_EQ(0, jtag->Run());
  // Run writes to cell 2 first, then five words to cell 0, four to each of cells 1 to 3, and a
  // last word to cell 0. Every debug-word scan under 0xE4 is 262 bits long.
  Words run = {{2, "0,2"}, {0, "0,1,2"}, {0, "0,1"}, {0, "0"}, {0, "0"}, {0, "0,2"}};
  for (int cell = 1; cell <= 3; ++cell)
    for (const char* w : {"0,1,2", "0,1", "0", "0"}) run.push_back({cell, w});
  run.push_back({0, "0"});
  EXPECT_EQ(run, sim.debugWords);
  EXPECT_TRUE(sim.running);
  for (const auto& s : sim.DataScans(0xE4)) EXPECT_EQ(262u, s.bits);

  // A word longer than 262 characters sets the 262 bits and no more.
  sim.ClearLog();
  // A 100000-character string is cut to 262 bits, all of them set. Cell 1's word goes out under
  // 0xE5.
  EXPECT_EQ(0, jtag->DBGWrInst(1, std::string(100000, '1').c_str()));
  ASSERT_EQ(1u, sim.DataScans(0xE5).size());
  EXPECT_EQ(262u, sim.DataScans(0xE5)[0].bits);
  for (unsigned i = 0; i < 262; ++i) EXPECT_EQ(1, sim.DataScans(0xE5)[0].in[i]) << i;

  // Out-of-range cells.
  sim.ClearLog();
  // Cell 4 fails with -3, which is stored in status as its 64-bit two's complement. The write
  // still makes its TAP reset first, while the stop query for cell 4 writes nothing at all.
  EXPECT_EQ(-3, jtag->DBGWrInst(4, "1"));
  EXPECT_EQ(uint64_t(-3), jtag->status);
  ASSERT_EQ(1u, sim.scans.size());  // only the TAP reset scan
  EXPECT_EQ(1, TapResets());
  sim.ClearLog();
  EXPECT_EQ(-3, jtag->CellIsStoped(4, stopped, atBreakpoint));
  EXPECT_TRUE(sim.written.empty());
}

// Each cell's stop query decodes bits 0 to 2 of its answer: 0 means running, 1 or 2 means stopped
// away from a breakpoint, and 4 means stopped at a breakpoint. The outputs start as the opposite
// of what is expected, which proves each one gets written.
TEST_F(Jtagv2, CellQueriesReadBitsZeroToTwo) {
  Attach();
  struct Case {
    int bits;
    bool stopped, atBreakpoint;
  } cases[] = {{0, false, false}, {2, true, false}, {4, true, true}, {1, true, false}};
  for (const Case& c : cases) {
    for (int cell = 0; cell < 4; ++cell) {
      sim.cellAnswer[cell] = c.bits;
      bool stopped = !c.stopped, atBreakpoint = !c.atBreakpoint;
      std::string name = "Cell" + std::to_string(cell) + "IsStoped";
      EXPECT_EQ(0, jtag->SafeInterface(name.c_str(), &stopped, &atBreakpoint, nullptr));
      EXPECT_EQ(c.stopped, stopped) << c.bits << " cell " << cell;
      EXPECT_EQ(c.atBreakpoint, atBreakpoint) << c.bits << " cell " << cell;
    }
  }
}

TEST_F(Jtagv2, DispatcherStepSetsTheBreakpointAndRuns) {
  Attach();
  EXPECT_EQ(0, jtag->SafeInterface("Pause", nullptr, nullptr, nullptr));
  unsigned address = 0x1F40;
  // SafeInterface dispatches by name and hands its pointer arguments to the operation. Step sets a
  // breakpoint at *address and runs, and SetPMItter with false removes that breakpoint.
  EXPECT_EQ(0, jtag->SafeInterface("Step", &address, nullptr, nullptr));
  EXPECT_EQ(1u, sim.breakpoints.count(0x1F40));
  EXPECT_TRUE(sim.running);
  // HitBreakpoint stops the simulated core, so cell 2 then reports being stopped at a breakpoint.
  sim.HitBreakpoint();
  bool stopped = false, atBreakpoint = false;
  EXPECT_EQ(0, jtag->SafeInterface("Cell2IsStoped", &stopped, &atBreakpoint, nullptr));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(atBreakpoint);
  bool set = false;
  EXPECT_EQ(0, jtag->SafeInterface("SetPMItter", &address, &set, nullptr));
  EXPECT_EQ(0u, sim.breakpoints.count(0x1F40));

  // The other requests reach their operations.
  unsigned value = 0x5A5A0001u, word = 0;
  address = 0x300;
  EXPECT_EQ(0, jtag->SafeInterface("SetAndPrintMem", &address, &value, &word));
  EXPECT_EQ(0x5A5A0001u, word);
  value = 7;
  EXPECT_EQ(0, jtag->SafeInterface("SetMem", &address, &value, nullptr));
  EXPECT_EQ(0, jtag->SafeInterface("PrintMem", &address, &word, nullptr));
  EXPECT_EQ(7u, word);
  int cell = 0;
  unsigned reg = 9;
  uint64_t r = 0x1122334455667788ull, back = 0;
  EXPECT_EQ(0, jtag->SafeInterface("SetReg", &cell, &reg, &r));
  EXPECT_EQ(0, jtag->SafeInterface("PrintReg", &cell, &reg, &back));
  EXPECT_EQ(r, back);
  sim.ClearLog();
  const char* bits = "101";
  // The bit string travels through the second pointer. "101" sent to cell 0 sets bits 0 and 2.
  EXPECT_EQ(0, jtag->SafeInterface("DBGWrInst", &cell, const_cast<char*>(bits), nullptr));
  EXPECT_EQ((Words{{0, "0,2"}}), sim.debugWords);
}

TEST_F(Jtagv2, ResetPulsesTheResetLineAndReinitialises) {
  Attach();
  int starts = sim.engineStarts;
  // Reset holds the reset line low for at least 250 ms and starts the engine exactly once more.
  EXPECT_EQ(0, jtag->SafeInterface("Reset", nullptr, nullptr, nullptr));
  EXPECT_EQ(1, sim.resetPulses);
  EXPECT_GE(sim.lastResetLow, std::chrono::milliseconds(250));
  EXPECT_EQ(starts + 1, sim.engineStarts);
  EXPECT_EQ(0xF8, sim.lowValue);  // all four pins driven high afterwards
  EXPECT_EQ(0xFB, sim.lowDirection);
  // The engine works after the reset.
  uint32_t word = 0;
  EXPECT_EQ(0, jtag->SetAndPrintMem(0x10, 99, word));
  EXPECT_EQ(99u, word);
}

TEST_F(Jtagv2, FailuresAreAnswered) {
  Attach();
  // The device goes away in the middle of the breakpoint's scans.
  sim.writesBeforeFailure = 2;
  EXPECT_EQ(int(JTAG_IO_ERROR), jtag->SetPMItter(0x40, true));
  EXPECT_EQ(uint64_t(JTAG_IO_ERROR), jtag->status);
  sim.writesBeforeFailure = 3;
  bool stopped = false, atBreakpoint = false;
  EXPECT_EQ(int(JTAG_IO_ERROR), jtag->CellIsStoped(0, stopped, atBreakpoint));
  sim.writesBeforeFailure = -1;

  // Reads that get no answer are run four times in all; writes once.
  JtagSetAnswerTimeoutMs(20);
  sim.stallAnswers = true;
  sim.ClearLog();
  unsigned address = 0x500, word = 1;
  EXPECT_EQ(int(JTAG_NO_ANSWER), jtag->SafeInterface("PrintMem", &address, &word, nullptr));
  EXPECT_EQ(8u, sim.DataScans(0xC0).size());  // four runs of two passes
  // The output word was 1 before the call and is zeroed on failure.
  EXPECT_EQ(0u, word);
  sim.ClearLog();
  EXPECT_EQ(int(JTAG_NO_ANSWER), jtag->SafeInterface("Cell1IsStoped", &stopped, &atBreakpoint, nullptr));
  // The stop query is also retried, with one 0xE1 scan per run.
  EXPECT_EQ(4u, sim.DataScans(0xE1).size());
  sim.ClearLog();
  unsigned value = 3;
  // A write needs no answer, so it succeeds even while answers are stalled.
  EXPECT_EQ(0, jtag->SafeInterface("SetMem", &address, &value, nullptr));
  EXPECT_EQ(1u, sim.memoryWrites.size());
  sim.stallAnswers = false;

  // A name outside the table runs nothing and leaves the lock free.
  sim.ClearLog();
  // kUnknownRequest also covers a null name and a known name that lacks a pointer it needs.
  EXPECT_EQ(TJtagv2::kUnknownRequest, jtag->SafeInterface("Format", nullptr, nullptr, nullptr));
  EXPECT_EQ(TJtagv2::kUnknownRequest, jtag->SafeInterface(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(TJtagv2::kUnknownRequest, jtag->SafeInterface("PrintMem", &address, nullptr, nullptr));
  EXPECT_TRUE(sim.written.empty());
  bool locked = false;
  // The lock is tried from another thread, because try_lock on a std::mutex the calling thread
  // already owns is undefined. Success shows the dispatcher released accessMutex.
  std::thread other([&] {
    locked = jtag->accessMutex.try_lock();
    if (locked) jtag->accessMutex.unlock();
  });
  other.join();
  EXPECT_TRUE(locked);
}

TEST_F(Jtagv2, RequestsFromTwoThreadsDoNotInterleave) {
  Attach();
  // Each thread does 40 rounds at its own addresses and in its own cell. If the scans of one
  // request mixed with another's, a round trip would come back wrong.
  auto worker = [this](unsigned base, int cell, bool* ok) {
    *ok = true;
    for (unsigned i = 0; i < 40; ++i) {
      // The value differs for each round and thread. For example, base 0x1000 at round 1 gives
      // 0x1000 ^ 0x01010101 = 0x01011101.
      unsigned address = base + 4 * i, value = base ^ (i * 0x01010101u), word = 0;
      if (jtag->SafeInterface("SetAndPrintMem", &address, &value, &word) != 0 || word != value) *ok = false;
      unsigned reg = i % 64;
      // The base goes in the high half and the round in the low half. For example, base 0x1000 at
      // round 3 gives 0x0000100000000003.
      uint64_t r = (uint64_t(base) << 32) | i, back = 0;
      if (jtag->SafeInterface("SetReg", &cell, &reg, &r) != 0 ||
          jtag->SafeInterface("PrintReg", &cell, &reg, &back) != 0 || back != r)
        *ok = false;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(worker, 0x1000u, 1, &ok1);
  std::thread t2(worker, 0x2000u, 2, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
