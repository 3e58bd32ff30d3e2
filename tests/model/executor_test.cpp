// The decoder's per-combination executors against its general path: for
// every combination that has an executor, from random machine states (stale
// operand records, ring, registers with parked writes, data memory with
// breakpoints, next-paragraph state, the hardware-error option), both paths
// must leave exactly the same state behind. The same for a cell's direct
// issue and finish of held writes against its load, first-command and
// check-and-do steps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/Cell.h"
#include "model/Cmd.h"
#include "model/Stat.h"

namespace {

using q1::TComandRecord;
using q1::TDataExchangeRecord;

// One whole machine for the comparisons: decoder state, a 0x20000-byte data buffer, one breakpoint
// flag per byte (the trailing () zero-fills them), the status byte, and the next address and run
// flag that the decoder writes. The std::atomic member makes Machine neither copyable nor movable,
// so the pointers handed out in the constructor stay valid for its lifetime.
struct Machine {
  std::unique_ptr<q1::sAllData> Data{new q1::sAllData};
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(0x20000);
  std::unique_ptr<bool[]> Flags{new bool[0x20000]()};
  std::atomic<uint8_t> Status{0};
  int64_t NextAddress = 0;
  bool RunFlag = false;
  q1::TCmd Cmd;
  TDataExchangeRecord Arg1, Arg2;

  // Order matters: the data memory gets its buffer, flags and status first, the registers then get
  // a pointer to that data memory, and only then is the decoder bound to the whole state and to
  // NextAddress and RunFlag.
  Machine() {
    Data->DataMemory.fInicialize(Buffer.data(), Flags.get(), &Status);
    Data->Registers.DataMemory = &Data->DataMemory;
    Cmd.fInicialize(Data.get(), &NextAddress, &RunFlag);
  }
};

// Values that sit on the edges of the widths, mixed with plain random ones.
uint64_t Value(std::mt19937_64& rng) {
  // Sixteen entries: the byte, signed 32-bit and 64-bit limits, sign-extended negatives, an
  // aligned quad address and 0xC0000108, whose two top bits send it to the periphery window.
  static const uint64_t edges[] = {0,
                                   1,
                                   0x7F,
                                   0x80,
                                   0xFF,
                                   0x7FFFFFFF,
                                   0x80000000,
                                   0xFFFFFFFF,
                                   0x100000000ull,
                                   0x7FFFFFFFFFFFFFFFull,
                                   0x8000000000000000ull,
                                   ~uint64_t{0},
                                   0xFFFFFFFFFFFFFF80ull,
                                   0xFFFFFFFF80000000ull,
                                   0x1F8,
                                   0xC0000108};
  // One pick in four (low two bits zero) gives a plain random value; otherwise bits 2 and up
  // choose an edge, e.g. pick 0x26 has low bits 10 and (0x26 >> 2) % 16 = 9, giving
  // 0x7FFFFFFFFFFFFFFF.
  const uint64_t pick = rng();
  return (pick & 3) == 0 ? rng() : edges[(pick >> 2) % (sizeof edges / sizeof edges[0])];
}

// memcpy reinterprets 32 random bits, so NaNs, infinities, negative zero and denormals all turn up
// as operand lanes.
float Lane(std::mt19937_64& rng) {
  const uint32_t bits = static_cast<uint32_t>(rng());
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Draws from rng in a fixed order, so two machines end up equal only when given generators in the
// same state; the tests copy the generator for that.
void Randomize(Machine& m, std::mt19937_64& rng) {
  q1::sAllData& d = *m.Data;
  // A few quads of the memory, some with a data breakpoint; the rest keeps
  // what earlier cases left (the same in both machines).
  for (int i = 0; i < 32; ++i) {
    // Masking with 0x1FFF8 gives a quad-aligned offset below 0x20000, so the eight-byte memcpy
    // ends at 0x20000 at most; the first 16 quads also get bit 0x100 set.
    const size_t at = (rng() & 0x1FFF8) | (i < 16 ? 0x100 : 0);
    const uint64_t v = Value(rng);
    std::memcpy(&m.Buffer[at], &v, sizeof v);
    // The flag goes on the quad's first byte, the byte whose flag the data memory checks for that
    // quad, when the stored value's low two bits are zero.
    m.Flags[at] = (v & 3) == 0;
  }
  // Cleared so that any breakpoint hit in the status byte comes from the run under test.
  m.Status = 0;
  for (q1::TCommutatorEntry& e : d.Commutator.Entries) {
    e.Value = Value(rng);
    e.Flags = static_cast<uint8_t>(rng() & 0xF);
  }
  // The mask keeps the position in 0 to 63.
  d.Commutator.Position = static_cast<int>(rng() & 63);
  // Set up again before values and writes go in, so each case starts from the same register layout
  // in both machines.
  d.Registers.fInicialize();
  for (int n = 0; n < q1::TRegisters::Count; ++n) {
    d.Registers.Reg[n] = Value(rng);
    // One register in four also gets a write through Write_q; ExpectSame later checks both Reg and
    // the Pending entries.
    if (rng() % 4 == 0) d.Registers.Write_q(Value(rng), n);
  }
  for (int k = 0; k < 8; ++k)  // index registers with small bases and offsets
    if (rng() & 1) d.Registers.Reg[32 + k] = (rng() & 0x0003000000000000ull) | (rng() & 0x1FFF8);
  // Error counters and report flags are zeroed so that any nonzero value afterwards comes from the
  // run under test.
  d.DivisionByZero = d.InvalidCommand = d.JumpOutOfMemory = d.NextSetTwice = d.StrangeFlags = 0;
  d.DataMemory.PeripheryAccessed = d.DataMemory.AddressMasked = d.DataMemory.AddressMisaligned = false;
  d.WithoutHardwareErrors = static_cast<uint8_t>(rng() & 1);
  d.ReferenceFlags = static_cast<uint8_t>(rng() & 0xF);
  // A quad-aligned address below 0x10000.
  m.NextAddress = static_cast<int64_t>(rng() & 0xFFF8);
  m.RunFlag = (rng() & 1) != 0;
  for (TDataExchangeRecord* a : {&m.Arg1, &m.Arg2}) {
    a->value = Value(rng);
    a->flags = static_cast<uint8_t>(rng() & 0xF);
    a->lane0 = Lane(rng);
    a->lane1 = Lane(rng);
  }
  // The decoder's previous record and result.
  m.Cmd.CurrentRecord = TComandRecord{};
  // A fixed opcode with a random F1 as the previous record, so an executor that reads the earlier
  // record sees the same one on both paths.
  m.Cmd.CurrentRecord.cop = 5;
  m.Cmd.CurrentRecord.F1 = static_cast<uint32_t>(rng() & 63);
  m.Cmd.LastResult = q1::TResultRecord{};
  m.Cmd.LastResult.Result = rng();
}

// Comparing raw bytes catches differences that == on floats would hide or invent: NaN lanes never
// compare equal and 0 equals -0.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string Operand(const TDataExchangeRecord& a) {
  // Fields are taken one by one, so struct padding never enters the comparison.
  return Bytes(&a.value, sizeof a.value) + Bytes(&a.flags, 1) + Bytes(&a.lane0, 4) + Bytes(&a.lane1, 4);
}

std::string Record(const TComandRecord& r) {
  // Copying the fields into an array leaves out any padding of TComandRecord.
  const uint32_t f[] = {r.F2, r.F1, r.X, r.B18, r.cmp, r.top, r.sfx, r.cop, r.V};
  return Bytes(f, sizeof f);
}

std::string StatRecord(const Machine& m) {
  const s_CMD_Record& s = m.Data->StatRecord;
  return std::to_string(s.Arg1Ref) + "," + std::to_string(s.Arg2Ref) + "," +
         std::to_string(s.Arg2FromCommutator) + std::to_string(s.Arg2FromRegister) +
         std::to_string(s.Arg2FromMemory);
}

// Everything an instruction can touch.
void ExpectSame(const Machine& a, const Machine& b, const std::string& what) {
  const q1::sAllData& x = *a.Data;
  const q1::sAllData& y = *b.Data;
  EXPECT_EQ(Operand(a.Arg1), Operand(b.Arg1)) << what;
  EXPECT_EQ(Operand(a.Arg2), Operand(b.Arg2)) << what;
  EXPECT_EQ(Record(a.Cmd.CurrentRecord), Record(b.Cmd.CurrentRecord)) << what;
  EXPECT_EQ(a.Cmd.LastResult.Operand1, b.Cmd.LastResult.Operand1) << what;
  EXPECT_EQ(a.Cmd.LastResult.Operand2, b.Cmd.LastResult.Operand2) << what;
  EXPECT_EQ(a.Cmd.LastResult.Result, b.Cmd.LastResult.Result) << what;
  EXPECT_EQ(a.Cmd.LastResult.Flags, b.Cmd.LastResult.Flags) << what;
  EXPECT_EQ(x.Commutator.Position, y.Commutator.Position) << what;
  for (int i = 0; i < q1::TCommutator::Size; ++i) {
    EXPECT_EQ(x.Commutator.Entries[i].Value, y.Commutator.Entries[i].Value) << what << " ring " << i;
    EXPECT_EQ(x.Commutator.Entries[i].Flags, y.Commutator.Entries[i].Flags) << what << " ring " << i;
  }
  EXPECT_EQ(x.Registers.PendingMask, y.Registers.PendingMask) << what;
  for (int n = 0; n < q1::TRegisters::Count; ++n) {
    EXPECT_EQ(x.Registers.Reg[n], y.Registers.Reg[n]) << what << " register " << n;
    EXPECT_EQ(x.Registers.Pending[n].Value, y.Registers.Pending[n].Value) << what << " register " << n;
    EXPECT_EQ(x.Registers.Pending[n].Written, y.Registers.Pending[n].Written) << what << " register " << n;
  }
  // EXPECT_TRUE on == keeps a failure from printing both 128 KiB vectors.
  EXPECT_TRUE(a.Buffer == b.Buffer) << what;
  EXPECT_EQ(a.Status.load(), b.Status.load()) << what;
  EXPECT_EQ(a.NextAddress, b.NextAddress) << what;
  EXPECT_EQ(a.RunFlag, b.RunFlag) << what;
  EXPECT_EQ(x.DivisionByZero, y.DivisionByZero) << what;
  EXPECT_EQ(x.InvalidCommand, y.InvalidCommand) << what;
  EXPECT_EQ(x.JumpOutOfMemory, y.JumpOutOfMemory) << what;
  EXPECT_EQ(x.NextSetTwice, y.NextSetTwice) << what;
  EXPECT_EQ(x.StrangeFlags, y.StrangeFlags) << what;
  EXPECT_EQ(x.ReferenceFlags, y.ReferenceFlags) << what;
  EXPECT_EQ(x.DataMemory.PeripheryAccessed, y.DataMemory.PeripheryAccessed) << what;
  EXPECT_EQ(x.DataMemory.AddressMasked, y.DataMemory.AddressMasked) << what;
  EXPECT_EQ(x.DataMemory.AddressMisaligned, y.DataMemory.AddressMisaligned) << what;
}

TEST(Executors, LeaveTheSameStateAsTheGeneralPath) {
  int combinations = 0;
  // Executors may print; their output is redirected into string streams and compared, and cout is
  // restored before the checks.
  std::streambuf* saved = std::cout.rdbuf();
  // One pair of machines serves every case, so memory left by earlier cases carries over; it stays
  // identical in both only while every earlier case matched.
  Machine fast, general;
  for (uint32_t cop = 0; cop < 64; ++cop) {
    for (uint32_t top = 0; top < 16; ++top) {
      for (uint32_t sfx = 0; sfx < 4; ++sfx) {
        const q1::TFixedExecutor run = q1::TCmd::FixedExecutor(cop, top, sfx);
        // FixedExecutor gives null for combinations handled only by the general path; those are
        // skipped.
        if (run == nullptr) continue;
        ++combinations;
        for (uint64_t seed = 1; seed <= 12; ++seed) {
          // Seeds differ per combination and case, e.g. cop 1, top 2, sfx 3, seed 4 gives 0x10000
          // ^ 0x200 ^ 0x30 ^ 4 = 0x10234.
          std::mt19937_64 rng((cop << 16) ^ (top << 8) ^ (sfx << 4) ^ seed);
          const uint64_t fields = rng();
          TComandRecord r;
          r.cop = cop;
          r.top = top;
          r.sfx = sfx;
          // Six bits each for F1, F2 and X, then one bit each for B18 and cmp, all from one draw.
          r.F1 = fields & 63;
          r.F2 = (fields >> 6) & 63;
          r.X = (fields >> 12) & 63;
          r.B18 = (fields >> 18) & 1;
          r.cmp = (fields >> 19) & 1;
          r.V = static_cast<uint32_t>(Value(rng));
          // With a suffix, a third of the records name F2 as one of registers 32 to 39, the index
          // registers Randomize fills with small bases.
          if (sfx != 0 && (fields >> 20) % 3 == 0) r.F2 = 32 + ((fields >> 24) & 7);  // an index register
          // Taken after the record's draws, so both Randomize calls consume the same sequence.
          std::mt19937_64 copy = rng;
          Randomize(fast, rng);
          Randomize(general, copy);

          std::ostringstream fastOut, generalOut;
          std::cout.rdbuf(fastOut.rdbuf());
          const int fastCode = run(fast.Cmd, r, &fast.Arg1, &fast.Arg2);
          const std::string fastStat = StatRecord(fast);
          std::cout.rdbuf(generalOut.rdbuf());
          const int generalCode = general.Cmd.ExecuteGeneral(r, &general.Arg1, &general.Arg2);
          std::cout.rdbuf(saved);

          const std::string what = "cop " + std::to_string(cop) + " top " + std::to_string(top) + " sfx " +
                                   std::to_string(sfx) + " seed " + std::to_string(seed);
          EXPECT_EQ(fastCode, generalCode) << what;
          EXPECT_EQ(fastStat, StatRecord(general)) << what;
          EXPECT_EQ(fastOut.str(), generalOut.str()) << what;
          ExpectSame(fast, general, what);
          // Stops at the first failing case, since the shared machines would differ in every later
          // case as well.
          if (HasFailure()) return;
        }
      }
    }
  }
  // Fails if the executor table is empty, which would otherwise let the test pass with nothing
  // checked.
  EXPECT_GT(combinations, 0);
}

// Ring positions, the occupancy mask and every slot's record, operands and free mark, as one
// string, so two cells compare in a single check.
std::string Slots(const q1::TCell& cell) {
  std::string out = std::to_string(cell.ExecutePosition) + "," + std::to_string(cell.LoadPosition) + "," +
                    std::to_string(cell.OccupiedSlots) + ":";
  for (const q1::TCellSlot& s : cell.Slots)
    out += Record(s.Record) + Operand(s.Arg1) + Operand(s.Arg2) + (s.Free ? "F" : "U");
  return out;
}

// Held writes of every type and suffix, issued after zero to three others
// (so at every ring position, up to a full ring and sometimes with the
// positions apart), then carried out at the paragraph end: the cell's own
// issue and finish against the general load, first command and
// check-and-do of each occupied slot in ascending order.
TEST(HeldWrites, IssueAndFinishLeaveTheSameStateAsTheGeneralPath) {
  std::streambuf* saved = std::cout.rdbuf();
  Machine fast, general;
  q1::TCell fastCell, generalCell;
  fastCell.fInicialize(&fast.Cmd);
  generalCell.fInicialize(&general.Cmd);
  for (uint32_t top = 0; top < 16; ++top) {
    for (uint32_t sfx = 0; sfx < 4; ++sfx) {
      for (uint64_t seed = 1; seed <= 16; ++seed) {
        // Seeded from type, suffix and case only, since every write here uses the same opcode.
        std::mt19937_64 rng((top << 8) ^ (sfx << 4) ^ seed ^ 0x3400000);
        // shape sets the layout: bits 0 to 3 the execute position, bits 4 to 11 the load position,
        // bits 12 and up a full ring, bits 16 and 17 the number of writes.
        const uint64_t shape = rng();
        std::mt19937_64 copy = rng;
        Randomize(fast, rng);
        Randomize(general, copy);
        for (q1::TCell* cell : {&fastCell, &generalCell}) {
          // Each case starts both cells afresh, bound to their own decoder.
          cell->fInicialize(cell == &fastCell ? &fast.Cmd : &general.Cmd);
          // Seeded from shape, so both cells get the same stale operands in every slot and
          // leftovers affect both alike.
          std::mt19937_64 stale((shape << 1) ^ seed);
          for (q1::TCellSlot& s : cell->Slots) {
            s.Arg1 =
                TDataExchangeRecord{stale(), static_cast<uint8_t>(stale() & 0xF), Lane(stale), Lane(stale)};
            s.Arg2 =
                TDataExchangeRecord{stale(), static_cast<uint8_t>(stale() & 0xF), Lane(stale), Lane(stale)};
          }
          cell->ExecutePosition = static_cast<int32_t>(shape & 15);
          // Now and then a full ring, or positions that are apart.
          cell->LoadPosition =
              (shape >> 4) % 5 == 0 ? static_cast<int32_t>((shape >> 8) & 15) : cell->ExecutePosition;
          // When (shape >> 12) % 7 is zero every slot is marked taken and its bit set, a full ring
          // before any write is issued.
          if ((shape >> 12) % 7 == 0)
            for (int i = 0; i < q1::TCell::SlotCount; ++i) {
              cell->Slots[i].Free = false;
              cell->OccupiedSlots |= 1u << i;
            }
        }
        // Between one and four writes per case.
        const int count = 1 + static_cast<int>((shape >> 16) & 3);
        std::string what =
            "top " + std::to_string(top) + " sfx " + std::to_string(sfx) + " seed " + std::to_string(seed);
        for (int k = 0; k < count; ++k) {
          const uint64_t fields = rng();
          TComandRecord r;
          r.cop = q1::TCell::WriteCop;
          // Only the last write uses the loop's type and suffix; the earlier ones get random ones
          // from bits 40 to 45.
          r.top = k + 1 == count ? top : static_cast<uint32_t>(fields >> 40) & 15;
          r.sfx = k + 1 == count ? sfx : static_cast<uint32_t>(fields >> 44) & 3;
          r.F1 = fields & 63;
          r.F2 = (fields >> 6) & 63;
          r.X = (fields >> 12) & 63;
          r.V = static_cast<uint32_t>(Value(rng));
          if (r.sfx != 0 && (fields >> 20) % 3 == 0) r.F2 = 32 + ((fields >> 24) & 7);
          // Both statistics records are reset the same way, with the reference fields at -1,
          // before each issue.
          fast.Data->StatRecord = s_CMD_Record{};
          fast.Data->StatRecord.Arg1Ref = fast.Data->StatRecord.Arg2Ref = -1;
          const int fastCode = fastCell.Issue(r, q1::TCmd::FixedExecutor(r.cop, r.top, r.sfx));
          const std::string fastStat = StatRecord(fast);
          general.Data->StatRecord = s_CMD_Record{};
          general.Data->StatRecord.Arg1Ref = general.Data->StatRecord.Arg2Ref = -1;
          // The general path runs the first command only when the load returned 0.
          int generalCode = generalCell.fLoardNewRecordToProc(r);
          if (generalCode == 0) generalCode = generalCell.fDoFirstCmd();
          const std::string step = what + " write " + std::to_string(k);
          EXPECT_EQ(fastCode, generalCode) << step;
          EXPECT_EQ(fastStat, StatRecord(general)) << step;
          EXPECT_EQ(Slots(fastCell), Slots(generalCell)) << step;
          ExpectSame(fast, general, step);
        }
        std::ostringstream fastOut, generalOut;
        std::cout.rdbuf(fastOut.rdbuf());
        // The cell's own finish against a check-and-do of every slot in ascending order; the
        // result is true if any slot did something.
        const bool fastAny = fastCell.fDoAllCmd();
        std::cout.rdbuf(generalOut.rdbuf());
        bool generalAny = false;
        for (int i = 0; i < q1::TCell::SlotCount; ++i)
          if (generalCell.fCheckAndDoCmd(i)) generalAny = true;
        std::cout.rdbuf(saved);
        what += " finish";
        EXPECT_EQ(fastAny, generalAny) << what;
        EXPECT_EQ(fastOut.str(), generalOut.str()) << what;
        EXPECT_EQ(Slots(fastCell), Slots(generalCell)) << what;
        ExpectSame(fast, general, what);
        if (HasFailure()) return;
      }
    }
  }
}

// A store held at issue notes its type in its slot; a ring set up again while
// one is held (a reload) must forget that note, so that whatever occupies the
// slot next is carried out by its own record.
TEST(HeldWrites, AReinitialisedRingForgetsTheStoreItHeld) {
  // The following write's type is varied over three values.
  for (const uint32_t nextTop : {2u, 11u, 0u}) {
    Machine fast, general;
    q1::TCell fastCell, generalCell;
    fastCell.fInicialize(&fast.Cmd);
    generalCell.fInicialize(&general.Cmd);
    TComandRecord held;
    held.cop = q1::TCell::WriteCop;
    held.top = 3;
    held.sfx = 2;
    held.F1 = 1;
    held.V = 0x100;
    // Issuing with no executor must still hold the store: the call returns CodeGoesOn and one slot
    // is occupied.
    ASSERT_EQ(fastCell.Issue(held, nullptr), q1::CodeGoesOn);
    ASSERT_EQ(fastCell.Occupied(), 1);
    // The ring is set up again while the store is held.
    fastCell.fInicialize(&fast.Cmd);
    // The slot the held store had, occupied by another write.
    TComandRecord next = held;
    next.top = nextTop;
    for (q1::TCell* cell : {&fastCell, &generalCell}) {
      // The same record, operands and occupancy bit are put into slot 1 of both cells directly.
      q1::TCellSlot& slot = cell->Slots[1];
      slot.Record = next;
      slot.Arg1 = TDataExchangeRecord{0x1122334455667788ull, 0, 0, 0};
      slot.Arg2 = TDataExchangeRecord{0x208, 0, 0, 0};
      slot.Free = false;
      cell->OccupiedSlots |= 1u << 1;
    }
    const std::string what = "next type " + std::to_string(nextTop);
    const bool fastAny = fastCell.fDoAllCmd();
    // The general cell checks only slot 1, the one slot filled after its fInicialize.
    EXPECT_EQ(fastAny, generalCell.fCheckAndDoCmd(1)) << what;
    EXPECT_TRUE(fast.Buffer == general.Buffer) << what << ": the memory differs";
    EXPECT_EQ(Slots(fastCell), Slots(generalCell)) << what;
    EXPECT_EQ(fast.Cmd.LastResult.Operand1, general.Cmd.LastResult.Operand1) << what;
    EXPECT_EQ(fast.Cmd.LastResult.Operand2, general.Cmd.LastResult.Operand2) << what;
    EXPECT_EQ(Record(fast.Cmd.CurrentRecord), Record(general.Cmd.CurrentRecord)) << what;
  }
}

}  // namespace
