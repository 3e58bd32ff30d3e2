// The decoder's direct paths against its general path: for every defined
// (cop, top) pair in every addressing form, from random machine states (stale
// operands in the cell's slots, ring, registers with parked writes, memory
// with breakpoints, periphery addresses, next-paragraph state, the write
// order, a full ring), a cell's direct issue followed by the paragraph end
// must leave exactly the state that loading, the first command and the
// paragraph end of the general path leave.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/Stat.h"
#include "modelQ2/CellQ2.h"
#include "modelQ2/CmdQ2.h"

using namespace Q2;

namespace {

constexpr uint32_t kWindow = 0x800;  // the memory the cases use and compare

struct Machine {
  TMemoryImage Image;
  std::atomic<uint8_t> Status{0};
  std::unique_ptr<sAllData> Data{new sAllData};
  TCmdQ2 Cmd;
  TCellQ2 Cell;
  std::string Output;
  int Cases = 0;
  // Whether Randomize sets breakpoints in the image.
  bool Breakpoints = true;

  Machine() {
    Data->InitialiseGroups();
    Data->DataMemory.fInicialize(&Image, &Status);
    TCellGroup& g = Data->Groups[0];
    Cmd.fInicialize(Data.get(), &g.NextAddress, &g.NextSet);
    Cell.fInicialize(&Cmd);
  }
  TCellGroup& Group() { return Data->Groups[0]; }
};

// Values on the edges of the widths, small addresses inside the window
// (some misaligned), periphery addresses and plain random ones.
uint64_t Value(std::mt19937_64& rng) {
  static const uint64_t edges[] = {0,
                                   1,
                                   0x7F,
                                   0x80,
                                   0xFF,
                                   0x7FFF,
                                   0x8000,
                                   0xFFFF,
                                   0x7FFFFFFF,
                                   0x80000000,
                                   0xFFFFFFFF,
                                   0x100000000ull,
                                   ~uint64_t{0},
                                   0x8000000000000000ull,
                                   0xFFFFFFFFFFFFFF80ull,
                                   0xC0000108,
                                   0x200000100ull};
  const uint64_t pick = rng();
  switch (pick & 3) {
    case 0: return rng();
    case 1: return (rng() % kWindow) & ~uint64_t((pick >> 2) & 1 ? 0 : 7);
    default: return edges[(pick >> 2) % (sizeof edges / sizeof edges[0])];
  }
}

void Randomize(Machine& m, std::mt19937_64& rng) {
  {
    // The image carries over from the previous case (the same in both
    // machines) and starts afresh every 64 cases: dropping and making its
    // pages for every case would cost more than the cases themselves.
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    if (++m.Cases % 64 == 0) m.Image.Clear();
    for (int i = 0; i < 48; ++i) {
      const uint64_t at = rng() % kWindow;
      m.Image.Write(at, static_cast<uint8_t>(rng()));
      m.Image.SetBreakpoint(at, rng() % 16 == 0 && m.Breakpoints);
    }
  }
  m.Status = 0;
  sAllData& d = *m.Data;
  d.GroupingError = d.ReconfigurationError = d.RewriteError = 0;
  for (TCellGroup& g : d.Groups) {
    g.NewAddressRequest = -1;
    g.RegroupRequest = 0;
    g.NextAddress = rng() & 0xFFF8;
    g.NextSet = (rng() & 1) != 0;
    g.DivisionByZero = static_cast<uint8_t>(rng() & 1);
    g.InvalidInstruction = g.JumpOutOfMemory = g.NextSetTwice = 0;
  }
  TCellGroup& g = m.Group();
  for (TCommutatorQ2::Entry& e : g.Commutator.Entries) {
    e.Value = Value(rng);
    e.Flags = static_cast<uint8_t>(rng() & 0xF);
  }
  g.Commutator.Position = static_cast<int32_t>(rng() & 63);
  TRegistersQ2& regs = g.Registers;
  regs.fInicialize();
  for (int n = 0; n < 64; ++n) {
    regs.Reg[n] = Value(rng);
    if (n != kRegNEWADDR && n != kRegICR && rng() % 4 == 0) regs.Write_q(Value(rng), n);
  }
  for (int n = 7; n <= 16; ++n)  // index registers: small bases, a step and a modulus
    if (rng() & 1) regs.Reg[n] = (rng() & 0x00FF000F00000000ull) | (rng() % kWindow);
  TDataMemoryQ2& dm = d.DataMemory;
  dm.PeripheryAccessed = dm.AddressMasked = dm.AddressMisaligned = dm.AbsentRead = false;

  TCellQ2& cell = m.Cell;
  cell.fInicialize(&m.Cmd);
  cell.WriteOrder = (rng() & 3) == 0;
  for (TCellQ2::Slot& s : cell.Slots) {
    for (TDataExchangeRecord* a : {&s.Argument1, &s.Argument2}) {
      a->value = Value(rng);
      a->address = Value(rng);
      a->flags = static_cast<uint8_t>(rng() & 0xF);
    }
  }
  const int at = static_cast<int>(rng() % TCellQ2::kSlots);
  cell.LoadPosition = cell.ExecPosition = at;
  if (rng() % 8 == 0) {  // the next slot holds a write: the ring is full
    const int next = TCellQ2::fGotoNextFeeld(at);
    cell.Slots[next].Free = false;
    cell.Slots[next].Record = TComandRecord{};
    cell.Slots[next].Record.cop = 34;
    cell.OccupiedCount = 1;
    cell.OccupiedMask = 1u << next;
  }
  cell.RefreshReady();
  m.Cmd.LastResult = TResultRecord{rng(), rng(), rng(), static_cast<uint8_t>(rng())};
  m.Cmd.CurrentRecord = TComandRecord{};
  m.Cmd.CurrentRecord.cop = 5;
  s_CMD_Record& stat = m.Cmd.StatRecord;
  stat.Arg1Ref = -1;
  stat.Arg2Ref = -1;
  stat.Arg2FromCommutator = stat.Arg2FromRegister = stat.Arg2FromMemory = true;
}

std::string Operand(const TDataExchangeRecord& a) {
  return std::to_string(a.value) + "/" + std::to_string(a.address) + "/" + std::to_string(a.flags);
}

std::string Record(const TComandRecord& r) {
  return std::to_string(TMemoryQ2::fInstructionDeConvertor(r)) + "+" + std::to_string(r.V);
}

std::string StatRecord(const Machine& m) {
  const s_CMD_Record& s = m.Cmd.StatRecord;
  return std::to_string(s.Arg1Ref) + "," + std::to_string(s.Arg2Ref) + "," +
         std::to_string(s.Arg2FromCommutator) + std::to_string(s.Arg2FromRegister) +
         std::to_string(s.Arg2FromMemory);
}

// The bytes of the window and of the 16 bytes around each of the given
// addresses: value, plus 0x100 for a breakpoint; -1 for an absent byte.
std::vector<int> Memory(const Machine& m, std::initializer_list<uint64_t> around) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  std::vector<int> out;
  auto add = [&](uint64_t a) {
    sMemory e;
    out.push_back(m.Image.Find(a, &e) ? e.value + (e.breakpoint ? 0x100 : 0) : -1);
  };
  for (uint64_t a = 0; a < kWindow; ++a) add(a);
  for (uint64_t at : around) {
    const uint32_t base = static_cast<uint32_t>(at) & ~7u;
    for (uint32_t k = 0; k < 16; ++k) add(static_cast<uint32_t>(base + k));
  }
  return out;
}

// Everything an instruction, its cell and the paragraph end can touch.
void ExpectSame(const Machine& a, const Machine& b, const std::string& what) {
  const sAllData& x = *a.Data;
  const sAllData& y = *b.Data;
  EXPECT_EQ(a.Output, b.Output) << what;
  EXPECT_EQ(Record(a.Cmd.CurrentRecord), Record(b.Cmd.CurrentRecord)) << what;
  EXPECT_EQ(a.Cmd.LastResult.Operand1, b.Cmd.LastResult.Operand1) << what;
  EXPECT_EQ(a.Cmd.LastResult.Operand2, b.Cmd.LastResult.Operand2) << what;
  EXPECT_EQ(a.Cmd.LastResult.Result, b.Cmd.LastResult.Result) << what;
  EXPECT_EQ(a.Cmd.LastResult.Flags, b.Cmd.LastResult.Flags) << what;
  for (int i = 0; i < 4; ++i) {
    const TCellGroup& g = x.Groups[i];
    const TCellGroup& h = y.Groups[i];
    const std::string group = what + " group " + std::to_string(i);
    EXPECT_EQ(g.Commutator.Position, h.Commutator.Position) << group;
    for (int e = 0; e < 64; ++e) {
      EXPECT_EQ(g.Commutator.Entries[e].Value, h.Commutator.Entries[e].Value) << group << " ring " << e;
      EXPECT_EQ(g.Commutator.Entries[e].Flags, h.Commutator.Entries[e].Flags) << group << " ring " << e;
    }
    EXPECT_EQ(g.Registers.PendingMask, h.Registers.PendingMask) << group;
    for (int n = 0; n < 64; ++n) {
      EXPECT_EQ(g.Registers.Reg[n], h.Registers.Reg[n]) << group << " register " << n;
      EXPECT_EQ(g.Registers.Pending[n].Value, h.Registers.Pending[n].Value) << group << " register " << n;
      EXPECT_EQ(g.Registers.Pending[n].Written, h.Registers.Pending[n].Written) << group << " register " << n;
    }
    EXPECT_EQ(g.DivisionByZero, h.DivisionByZero) << group;
    EXPECT_EQ(g.InvalidInstruction, h.InvalidInstruction) << group;
    EXPECT_EQ(g.JumpOutOfMemory, h.JumpOutOfMemory) << group;
    EXPECT_EQ(g.NextSetTwice, h.NextSetTwice) << group;
    EXPECT_EQ(g.NextAddress, h.NextAddress) << group;
    EXPECT_EQ(g.NextSet, h.NextSet) << group;
    EXPECT_EQ(g.NewAddressRequest, h.NewAddressRequest) << group;
    EXPECT_EQ(g.RegroupRequest, h.RegroupRequest) << group;
    EXPECT_EQ(g.SourceGroup ? g.SourceGroup - x.Groups : -1, h.SourceGroup ? h.SourceGroup - y.Groups : -1)
        << group;
  }
  EXPECT_EQ(x.GroupingError, y.GroupingError) << what;
  EXPECT_EQ(x.ReconfigurationError, y.ReconfigurationError) << what;
  EXPECT_EQ(x.DataMemory.PeripheryAccessed, y.DataMemory.PeripheryAccessed) << what;
  EXPECT_EQ(x.DataMemory.AddressMasked, y.DataMemory.AddressMasked) << what;
  EXPECT_EQ(x.DataMemory.AddressMisaligned, y.DataMemory.AddressMisaligned) << what;
  EXPECT_EQ(x.DataMemory.AbsentRead, y.DataMemory.AbsentRead) << what;
  EXPECT_EQ(a.Status.load(), b.Status.load()) << what;
  // Besides the window: where a memory access or a memory operand of either
  // machine went.
  const int at = a.Cell.LoadPosition;
  const int bt = b.Cell.LoadPosition;
  const int an = TCellQ2::fGotoNextFeeld(at);
  const int bn = TCellQ2::fGotoNextFeeld(bt);
  const std::initializer_list<uint64_t> around = {
      a.Cmd.LastResult.Operand2,          b.Cmd.LastResult.Operand2,
      a.Cell.Slots[at].Argument2.address, b.Cell.Slots[bt].Argument2.address,
      a.Cell.Slots[an].Argument2.address, b.Cell.Slots[bn].Argument2.address};
  EXPECT_TRUE(Memory(a, around) == Memory(b, around)) << what;
  const TCellQ2& c = a.Cell;
  const TCellQ2& e = b.Cell;
  EXPECT_EQ(c.LoadPosition, e.LoadPosition) << what;
  EXPECT_EQ(c.ExecPosition, e.ExecPosition) << what;
  EXPECT_EQ(c.OccupiedCount, e.OccupiedCount) << what;
  EXPECT_EQ(c.OccupiedMask, e.OccupiedMask) << what;
  for (int k = 0; k < TCellQ2::kSlots; ++k) {
    EXPECT_EQ(c.Slots[k].Free, e.Slots[k].Free) << what << " slot " << k;
    if (!c.Slots[k].Free) {  // a free slot's record is never read again
      EXPECT_EQ(Record(c.Slots[k].Record), Record(e.Slots[k].Record)) << what << " slot " << k;
    }
    EXPECT_EQ(Operand(c.Slots[k].Argument1), Operand(e.Slots[k].Argument1)) << what << " slot " << k;
    EXPECT_EQ(Operand(c.Slots[k].Argument2), Operand(e.Slots[k].Argument2)) << what << " slot " << k;
  }
}

// Runs fn with the standard output captured into out.
template <class Fn>
void Captured(std::string& out, Fn fn) {
  std::ostringstream s;
  std::streambuf* saved = std::cout.rdbuf(s.rdbuf());
  fn();
  std::cout.rdbuf(saved);
  out = s.str();
}

// A record of the pair in the form with random fields: small and large ring
// distances, index registers among the register operands, with and without
// a V word.
TComandRecord RandomRecord(uint32_t cop, uint32_t top, uint32_t form, std::mt19937_64& rng) {
  const uint64_t fields = rng();
  TComandRecord r{};
  r.cop = cop;
  r.top = top;
  r.form = form;
  r.F1 = (fields & 1) ? static_cast<uint32_t>((fields >> 1) & 63) : static_cast<uint32_t>((fields >> 1) & 3);
  r.F2 = static_cast<uint32_t>((fields >> 8) & 63);
  if (form >= 2 && (fields >> 14) % 2 == 0) r.F2 = 7 + static_cast<uint32_t>((fields >> 16) % 10);
  r.X = static_cast<uint32_t>((fields >> 20) & 63);
  r.cmp = static_cast<uint32_t>((fields >> 26) & 1);
  r.size = static_cast<uint32_t>((fields >> 27) & 1);
  r.V = r.size ? static_cast<uint32_t>(Value(rng)) : 0;
  return r;
}

// Every defined pair in every form from four random states each: the direct
// issue and paragraph end against the general path's. With runLock the
// direct machine runs them holding the image lock as the run thread does
// (TRunImageLock), so its data accesses may take their inline paths.
// What the general path leaves for record r in m's cell: the load and first
// execution's code, whether the paragraph end had a held write, and the
// statistics notes.
struct GeneralRun {
  uint32_t Code = 0;
  bool Held = false;
  std::string Stat;
};

GeneralRun RunGeneralPath(Machine& m, const TComandRecord& r) {
  GeneralRun out;
  Captured(m.Output, [&] {
    out.Code = m.Cell.fLoardNewRecordToProc(r);
    if (out.Code != TCellQ2::kRingFull) out.Code |= m.Cell.fDoFirstCmd();
    out.Held = m.Cell.fDoAllCmd(nullptr);
  });
  out.Stat = StatRecord(m);
  return out;
}

// The direct run's code, held writes, statistics and state against the
// general path's; false once anything differs.
bool SameOutcome(uint32_t code, bool held, const GeneralRun& expected, const Machine& direct,
                 const Machine& general, const std::string& what) {
  EXPECT_EQ(code, expected.Code) << what;
  EXPECT_EQ(held, expected.Held) << what;
  EXPECT_EQ(StatRecord(direct), expected.Stat) << what;
  ExpectSame(direct, general, what);
  return !::testing::Test::HasFailure();
}

void CompareWithGeneralPath(Machine& direct, Machine& general, bool runLock) {
  int pairs = 0;
  for (uint32_t cop = 0; cop < 64; ++cop) {
    for (uint32_t top = 0; top < 16; ++top) {
      if (TCmdQ2::Mnemonic(cop, top) == nullptr) continue;
      ++pairs;
      for (uint32_t form = 0; form < 4; ++form) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
          std::mt19937_64 rng((cop << 20) ^ (top << 12) ^ (form << 8) ^ seed);
          const TComandRecord r = RandomRecord(cop, top, form, rng);
          const std::string what = std::string(TCmdQ2::Mnemonic(cop, top)) + " form " + std::to_string(form) +
                                   " seed " + std::to_string(seed);

          std::mt19937_64 copy = rng;
          Randomize(general, rng);
          const GeneralRun expected = RunGeneralPath(general, r);

          Randomize(direct, copy);
          TDirectPlan plan = TCmdQ2::Plan(r);
          ASSERT_NE(plan.Fetch, nullptr) << what;
          ASSERT_NE(plan.Run, nullptr) << what;
          // Every other case takes the fetch and the execution one by one
          // where the plan also has them in one call.
          if (plan.Word && seed % 2 == 0) plan.Word = nullptr;
          uint32_t directCode = 0;
          bool directHeld = false;
          Captured(direct.Output, [&] {
            TRunImageLock lock(direct.Data->DataMemory);
            if (runLock) lock.Hold();
            directCode = direct.Cell.IssueDirect(r, plan);
            directHeld = direct.Cell.fDoAllCmd(nullptr);
          });

          if (!SameOutcome(directCode, directHeld, expected, direct, general, what)) return;
        }
      }
    }
  }
  EXPECT_EQ(pairs, 297 + 16);  // every defined pair and the empty word's sixteen
}

}  // namespace

TEST(DirectPaths, LeaveTheSameStateAsTheGeneralPath) {
  Machine direct, general;
  CompareWithGeneralPath(direct, general, false);
}

// The run thread's case: the image lock held over the words. Without any
// breakpoint the aligned accesses inside the image take the inline path;
// misaligned, masked, periphery and absent bytes still leave it.
TEST(DirectPaths, UnderTheRunLockLeaveTheSameStateAsTheGeneralPath) {
  struct Case {
    bool breakpoints;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.breakpoints ? "with breakpoints" : "without breakpoints");
    Machine direct, general;
    direct.Breakpoints = general.Breakpoints = c.breakpoints;
    CompareWithGeneralPath(direct, general, true);
  }
}

// The run loop's quiet state: a plain word runs as its quiet word, and its
// Show comes later (nothing in between touches its cell's next slot). The
// two must leave what the general path leaves, in a group whose
// division-by-zero byte is clear (as it is in the quiet state); with a full
// ring the word changes nothing and has nothing to show. Only the plain
// words, all on form 0, have a quiet word.
TEST(DirectPaths, QuietWordsWithTheirShowLeaveTheSameStateAsTheGeneralPath) {
  Machine direct, general;
  for (uint32_t cop = 0; cop < 64; ++cop) {
    for (uint32_t top = 0; top < 16; ++top) {
      if (TCmdQ2::Mnemonic(cop, top) == nullptr) continue;
      for (uint32_t form = 0; form < 4; ++form) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
          std::mt19937_64 rng((cop << 20) ^ (top << 12) ^ (form << 8) ^ seed ^ 0x5A5A);
          const TComandRecord r = RandomRecord(cop, top, form, rng);
          const std::string what = std::string(TCmdQ2::Mnemonic(cop, top)) + " form " + std::to_string(form) +
                                   " seed " + std::to_string(seed);
          const TDirectPlan plan = TCmdQ2::Plan(r);
          EXPECT_EQ(plan.Plain, plan.Quiet != nullptr) << what;
          EXPECT_EQ(plan.Show != nullptr, plan.Quiet != nullptr) << what;
          if (!plan.Quiet) continue;
          EXPECT_EQ(form, 0u) << what;

          std::mt19937_64 copy = rng;
          Randomize(general, rng);
          general.Group().DivisionByZero = 0;
          const GeneralRun expected = RunGeneralPath(general, r);

          Randomize(direct, copy);
          direct.Group().DivisionByZero = 0;
          uint32_t directCode = 0;
          bool directHeld = false;
          Captured(direct.Output, [&] {
            TRunImageLock lock(direct.Data->DataMemory);
            lock.Hold();
            TCellQ2& cell = direct.Cell;
            directCode = cell.IssuePlain(r, plan.Quiet);
            if (directCode != TCellQ2::kRingFull) {
              const TCellQ2::Slot& s = cell.Slots[(cell.LoadPosition + 1) & (TCellQ2::kSlots - 1)];
              plan.Show(direct.Cmd, r, s.Argument1, s.Argument2);
            }
            directHeld = cell.fDoAllCmd(nullptr);
          });

          if (!SameOutcome(directCode, directHeld, expected, direct, general, what)) return;
        }
      }
    }
  }
  // The common words of a loop are among them.
  struct Pair {
    uint32_t cop, top;
  };
  for (const Pair c : {Pair{0, 0}, Pair{3, 3}, Pair{5, 2}, Pair{17, 2}, Pair{39, 3}}) {
    TComandRecord r{};
    r.cop = c.cop;
    r.top = c.top;
    EXPECT_NE(TCmdQ2::Plan(r).Quiet, nullptr) << c.cop << "/" << c.top;
  }
}

// One case of a word that may leave its notes for later: the general
// path's load, first command, ring step and paragraph end against the quiet
// issue (IssueLater), the step, note (when the issue names a slot) and the
// paragraph end. later and noted count the cases that went either way;
// false once anything differs.
bool SameWithLaterNotes(Machine& direct, Machine& general, const TComandRecord& r, const TDirectPlan& plan,
                        TDirectShow note, std::mt19937_64& rng, const std::string& what, int* later,
                        int* noted) {
  std::mt19937_64 copy = rng;
  Randomize(general, rng);
  general.Group().DivisionByZero = 0;
  GeneralRun expected;
  Captured(general.Output, [&] {
    expected.Code = general.Cell.fLoardNewRecordToProc(r);
    if (expected.Code != TCellQ2::kRingFull) expected.Code |= general.Cell.fDoFirstCmd();
    general.Group().Commutator.ComMovePos();
    expected.Held = general.Cell.fDoAllCmd(nullptr);
  });
  expected.Stat = StatRecord(general);

  Randomize(direct, copy);
  direct.Group().DivisionByZero = 0;
  uint32_t directCode = 0;
  bool directHeld = false;
  Captured(direct.Output, [&] {
    TRunImageLock lock(direct.Data->DataMemory);
    lock.Hold();
    const TCellQ2::Slot* operands = nullptr;
    directCode = direct.Cell.IssueLater(r, plan, &operands);
    direct.Group().Commutator.ComMovePos();
    if (operands) {
      ++*later;
      note(direct.Cmd, r, operands->Argument1, operands->Argument2);
    } else {
      ++*noted;
    }
    directHeld = direct.Cell.fDoAllCmd(nullptr);
  });
  return SameOutcome(directCode, directHeld, expected, direct, general, what);
}

// The run loop's quiet state also runs a read and a held write of form 0
// without their notes, and their Note comes later, after the ring has moved
// on (a read's result is then the newest entry). Issue, step and Note must
// leave what the general path and the step leave, or the notes must come
// with the issue (a read that leaves the plain case, a full ring, the write
// order): then the issue names no slot.
TEST(DirectPaths, WordsWithLaterNotesLeaveTheSameStateAsTheGeneralPath) {
  // Without breakpoints, so that reads may find their bytes plainly present.
  Machine direct, general;
  direct.Breakpoints = general.Breakpoints = false;
  int later = 0, noted = 0;
  for (uint32_t cop = 0; cop < 64; ++cop) {
    for (uint32_t top = 0; top < 16; ++top) {
      if (TCmdQ2::Mnemonic(cop, top) == nullptr) continue;
      for (uint32_t form = 0; form < 4; ++form) {
        for (uint64_t seed = 1; seed <= 8; ++seed) {
          std::mt19937_64 rng((cop << 20) ^ (top << 12) ^ (form << 8) ^ seed ^ 0xA5A5);
          TComandRecord r = RandomRecord(cop, top, form, rng);
          // Half the reads from inside the window, aligned.
          if (seed % 2 == 0) {
            r.F2 = 0;
            r.size = 1;
            r.V = static_cast<uint32_t>(rng() % kWindow) & ~7u;
          }
          const std::string what = std::string(TCmdQ2::Mnemonic(cop, top)) + " form " + std::to_string(form) +
                                   " seed " + std::to_string(seed);
          const TDirectPlan plan = TCmdQ2::Plan(r);
          const bool has = cop == 33 || cop == 43 || cop == 34;
          EXPECT_EQ(plan.Note != nullptr, has && form == 0) << what;
          EXPECT_EQ(plan.Later != nullptr, cop != 34 && has && form == 0) << what;
          EXPECT_EQ(plan.LaterHold != nullptr, cop == 34 && form == 0) << what;
          if (!plan.Note) continue;
          if (!SameWithLaterNotes(direct, general, r, plan, plan.Note, rng, what, &later, &noted)) return;
        }
      }
    }
  }
  // Both ways were taken.
  EXPECT_GT(later, 0);
  EXPECT_GT(noted, 0);
}

// So do set and the jump of form 0, through their Silent words and Recall: a set of a general register parks
// its write, a jump sets the next address; a set of another register and a jump that finds the next address
// set already (the error) take their notes with the issue.
TEST(DirectPaths, SetsAndJumpsWithLaterNotesLeaveTheSameStateAsTheGeneralPath) {
  Machine direct, general;
  direct.Breakpoints = general.Breakpoints = false;
  int later = 0, noted = 0;
  for (uint32_t cop : {4u, 30u}) {
    for (uint32_t top = 0; top < 16; ++top) {
      if (TCmdQ2::Mnemonic(cop, top) == nullptr) continue;
      for (uint32_t form = 0; form < 4; ++form) {
        for (uint64_t seed = 1; seed <= 32; ++seed) {
          std::mt19937_64 rng((cop << 20) ^ (top << 12) ^ (form << 8) ^ seed ^ 0x5A5A);
          const TComandRecord r = RandomRecord(cop, top, form, rng);
          const std::string what = std::string(TCmdQ2::Mnemonic(cop, top)) + " form " + std::to_string(form) +
                                   " cmp " + std::to_string(r.cmp) + " seed " + std::to_string(seed);
          const TDirectPlan plan = TCmdQ2::Plan(r);
          const bool silent = form == 0;
          EXPECT_EQ(plan.Silent != nullptr, silent) << what;
          EXPECT_EQ(plan.Recall != nullptr, silent) << what;
          EXPECT_EQ(plan.Unnoted, silent) << what;
          if (!silent) continue;
          if (!SameWithLaterNotes(direct, general, r, plan, plan.Recall, rng, what, &later, &noted)) return;
        }
      }
    }
  }
  EXPECT_GT(later, 0);
  EXPECT_GT(noted, 0);
}

TEST(DirectPaths, RefusedRecordsHaveNone) {
  struct Case {
    uint32_t cop, top;
  };
  for (const Case c :
       {Case{1, 2}, Case{5, 3}, Case{5, 11}, Case{30, 3}, Case{31, 0}, Case{60, 0}, Case{63, 15}}) {
    TComandRecord r{};
    r.cop = c.cop;
    r.top = c.top;
    const TDirectPlan plan = TCmdQ2::Plan(r);
    EXPECT_EQ(plan.Fetch, nullptr) << c.cop << "/" << c.top;
    EXPECT_EQ(plan.Run, nullptr) << c.cop << "/" << c.top;
    EXPECT_EQ(plan.Word, nullptr) << c.cop << "/" << c.top;
    EXPECT_EQ(plan.Quiet, nullptr) << c.cop << "/" << c.top;
  }
}

// A paragraph's held writes land together at its end: several writes of
// every width and form, some held with their direct execution and some the
// general way, in the ring of one cell or spread over four cells that share
// the decoder, some touching a kept instruction word. Landed with and
// without the run lock, with and without breakpoints, cell by cell or all
// cells at once, they must leave what the general path leaves cell by cell
// (the decoder's record and result are the last write's, the kept word
// dropped exactly when touched).
TEST(DirectPaths, HeldWritesOfAParagraphLandAsTheGeneralPathLandsThem) {
  constexpr uint64_t kKeptAt = 0x200;  // a kept word with a V word, inside the window
  auto keep = [](Machine& m) {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    const uint32_t word = 0x02000000u | 5u;
    for (int i = 0; i < 8; ++i)
      m.Image.Write(kKeptAt + i, static_cast<uint8_t>(i < 4 ? word >> (8 * i) : 0x11));
    TComandRecord r;
    m.Image.Fetch(kKeptAt, &r);
  };
  auto kept = [](Machine& m) {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    return m.Image.IsKept(kKeptAt);
  };
  for (uint64_t seed = 1; seed <= 128; ++seed) {
    const bool runLock = seed % 2 == 0;
    const bool fourCells = seed % 4 >= 2;
    Machine direct, general;
    direct.Breakpoints = general.Breakpoints = seed % 3 == 0;
    std::mt19937_64 rng(seed * 7919);
    std::mt19937_64 copy = rng;
    Randomize(general, rng);
    Randomize(direct, copy);
    keep(general);
    keep(direct);
    general.Cell.WriteOrder = direct.Cell.WriteOrder = false;
    // Four cells on each machine's decoder, or the machine's own cell.
    TCellQ2 generalCells[4], directCells[4];
    for (int c = 0; c < 4; ++c) {
      generalCells[c].fInicialize(&general.Cmd);
      directCells[c].fInicialize(&direct.Cmd);
    }
    TCellQ2* const generalRing = fourCells ? generalCells : &general.Cell;
    TCellQ2* const directRing = fourCells ? directCells : &direct.Cell;
    const int cells = fourCells ? 4 : 1;
    const int writes = 2 + static_cast<int>(rng() % (fourCells ? 20 : 10));
    std::string what = "seed " + std::to_string(seed) + (runLock ? " under the run lock" : "") +
                       (fourCells ? " in four cells" : "");
    for (int i = 0; i < writes; ++i) {
      const int c = static_cast<int>(rng() % static_cast<uint64_t>(cells));
      TCellQ2& generalCell = generalRing[c];
      TCellQ2& directCell = directRing[c];
      TComandRecord r{};
      r.cop = 34;
      r.top = static_cast<uint32_t>(rng() % 16);
      if (TCmdQ2::Mnemonic(r.cop, r.top) == nullptr) r.top = 3;
      r.form = static_cast<uint32_t>(rng() % 4);
      r.F1 = static_cast<uint32_t>(rng() % 64);
      r.F2 = static_cast<uint32_t>(rng() % 4);
      r.size = 1;
      // Mostly aligned addresses in the window, around the kept word half the time.
      const uint64_t pick = rng();
      r.V = pick % 2 ? static_cast<uint32_t>(kKeptAt - 8 + (pick >> 8) % 24)
                     : static_cast<uint32_t>(Value(rng));
      const bool viaPlan = rng() % 3 != 0;
      what += " " + std::to_string(c) + ":" + std::to_string(r.top) + "/" + std::to_string(r.form) +
              (viaPlan ? "d" : "g");
      uint32_t generalCode = 0, directCode = 0;
      Captured(general.Output, [&] {
        generalCode = generalCell.fLoardNewRecordToProc(r);
        if (generalCode != TCellQ2::kRingFull) generalCode |= generalCell.fDoFirstCmd();
      });
      Captured(direct.Output, [&] {
        if (viaPlan) {
          directCode = directCell.IssueDirect(r, TCmdQ2::Plan(r));
        } else {
          directCode = directCell.fLoardNewRecordToProc(r);
          if (directCode != TCellQ2::kRingFull) directCode |= directCell.fDoFirstCmd();
        }
      });
      ASSERT_EQ(directCode, generalCode) << what;
      // Operand 1 of the next write from another ring entry.
      general.Group().Commutator.ComMovePos();
      direct.Group().Commutator.ComMovePos();
    }
    bool generalHeld = false, directHeld = false;
    Captured(general.Output, [&] {
      for (int c = 0; c < cells; ++c) generalHeld = generalRing[c].fDoAllCmd(nullptr) || generalHeld;
    });
    Captured(direct.Output, [&] {
      TRunImageLock lock(direct.Data->DataMemory);
      if (runLock) lock.Hold();
      // A single cell lands through DoAllHeld now and then.
      directHeld = fourCells || seed % 8 == 0 ? TCellQ2::DoAllHeld(directRing, cells)
                                              : directRing[0].fDoAllCmd(nullptr);
    });
    EXPECT_EQ(directHeld, generalHeld) << what;
    EXPECT_EQ(kept(direct), kept(general)) << what;
    ExpectSame(direct, general, what);
    for (int c = 0; c < cells; ++c) {
      EXPECT_EQ(directRing[c].OccupiedCount, generalRing[c].OccupiedCount) << what << " cell " << c;
      EXPECT_EQ(directRing[c].OccupiedMask, generalRing[c].OccupiedMask) << what << " cell " << c;
      for (int k = 0; k < TCellQ2::kSlots; ++k)
        EXPECT_EQ(directRing[c].Slots[k].Free, generalRing[c].Slots[k].Free)
            << what << " cell " << c << " slot " << k;
    }
    if (::testing::Test::HasFailure()) return;
  }
}
