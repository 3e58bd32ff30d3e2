// The instruction rings of the cells: writes held to the paragraph end.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/Stat.h"
#include "modelQ2/CellQ2.h"
#include "modelQ2/CmdQ2.h"
#include "tests/modelQ2/support/DecoderFixture.h"

using namespace Q2;

using q2test::DecoderTest;
using q2test::Record;

class CellTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    cell.fInicialize(&cmd);
  }
  // wrq ring[1] -> (address) after putting value into the ring.
  uint32_t Write(uint64_t value, uint32_t address) {
    TCommutatorQ2& ring = data.Groups[0].Commutator;
    ring.Write_q(value, 0);
    ring.ComMovePos();
    EXPECT_EQ(cell.fLoardNewRecordToProc(Record(34, 0, 0, 1, 0, address)), 0u);
    return cell.fDoFirstCmd();
  }
  TCellQ2 cell;
};

TEST_F(CellTest, WriteIsHeldUntilTheParagraphEnd) {
  EXPECT_EQ(Write(0x5A, 0x100), 2u);
  EXPECT_EQ(Byte(0x100), 0xFF);
  EXPECT_EQ(cell.LoadPosition, 1);
  EXPECT_EQ(cell.ExecPosition, 1);
  EXPECT_EQ(cmd.LastResult.Operand1, 0x5Au);
  EXPECT_EQ(cmd.LastResult.Operand2, 0x100u);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x100), 0x5A);
  EXPECT_FALSE(cell.fDoAllCmd(nullptr));
}

TEST_F(CellTest, InstantInstructionLeavesPositionsAndWriteOrderWritesAtOnce) {
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(3, 3, 0, 0, 0, 7)), 0u);
  EXPECT_EQ(cell.fDoFirstCmd(), 3u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_EQ(cell.ExecPosition, 0);
  cell.WriteOrder = true;
  EXPECT_EQ(Write(0x33, 0x200), 3u);
  EXPECT_EQ(Byte(0x200), 0x33);
  EXPECT_FALSE(cell.fDoAllCmd(nullptr));
}

TEST_F(CellTest, SeventeenthInstructionFindsTheRingFull) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Write(i, 0x300 + i), 2u);
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(3, 3)), 4u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x30F), 15);
}

TEST_F(CellTest, HeldWritesRunOldestFirstAcrossTheRingEnd) {
  // Fourteen held writes in an earlier paragraph leave the positions at 14.
  for (int i = 0; i < 14; ++i) Write(0, 0x400 + i);
  cell.fDoAllCmd(nullptr);
  // The next paragraph's two writes to one byte take slots 15 and 0.
  EXPECT_EQ(Write(0x01, 0x500), 2u);
  EXPECT_EQ(Write(0x02, 0x500), 2u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x500), 0x02);
}

TEST_F(CellTest, RefusedInstructionStaysUntilTheParagraphEnd) {
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(63, 0)), 0u);
  EXPECT_EQ(cell.fDoFirstCmd(), 8u);
  EXPECT_EQ(cell.LoadPosition, 1);
  EXPECT_EQ(cell.ExecPosition, 1);
  data.Groups[0].InvalidInstruction = 0;
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(data.Groups[0].InvalidInstruction, 1);
  EXPECT_TRUE(cell.Slots[1].Free);
}

// Writes held through the direct path land at the paragraph end without a
// walk of the ring only while nothing else has touched its slots: here the
// older one has run already by itself and a refused record waits after the
// newer one, which the paragraph end must run the general way (raising the
// invalid-instruction byte again), under the run lock as in a run.
TEST_F(CellTest, DirectHoldsMixedWithOtherSlotsLandInRingOrder) {
  TCommutatorQ2& ring = data.Groups[0].Commutator;
  auto hold = [&](uint64_t value, uint32_t address) {
    ring.Write_q(value, 0);
    ring.ComMovePos();
    const TComandRecord r = Record(34, 0, 0, 1, 0, address);
    return cell.IssueDirect(r, TCmdQ2::Plan(r));
  };
  EXPECT_EQ(hold(0x11, 0x100), 2u);
  EXPECT_EQ(hold(0x22, 0x101), 2u);
  EXPECT_TRUE(cell.fCheckAndDoCmd(1));
  EXPECT_EQ(Byte(0x100), 0x11);
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(63, 0)), 0u);
  EXPECT_EQ(cell.fDoFirstCmd(), 8u);
  data.Groups[0].InvalidInstruction = 0;
  {
    TRunImageLock lock(data.DataMemory);
    lock.Hold();
    EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  }
  EXPECT_EQ(Byte(0x101), 0x22);
  EXPECT_EQ(data.Groups[0].InvalidInstruction, 1);
  EXPECT_EQ(cell.OccupiedCount, 0);
  EXPECT_EQ(cell.OccupiedMask, 0u);
}

// A cell issues a word through its direct path into the slot it keeps ready
// (the one after the load position while nothing waits to run). That slot
// must follow every change of the positions and the Free flags: each step
// below runs on one cell the general way and on a twin cell through
// IssueDirect where the step says so, and both must give the same codes,
// positions, slots, ring and memory.
namespace {

struct CellMachine {
  CellMachine() {
    data.InitialiseGroups();
    data.DataMemory.fInicialize(&image, &status);
    TCellGroup& g = data.Groups[0];
    cmd.fInicialize(&data, &g.NextAddress, &g.NextSet);
    cell.fInicialize(&cmd);
  }
  uint32_t Issue(const TComandRecord& r, bool direct) {
    if (direct) return cell.IssueDirect(r, TCmdQ2::Plan(r));
    const uint32_t loaded = cell.fLoardNewRecordToProc(r);
    return loaded == TCellQ2::kRingFull ? loaded : loaded | cell.fDoFirstCmd();
  }
  std::string State() {
    std::string s = "load " + std::to_string(cell.LoadPosition) + " exec " +
                    std::to_string(cell.ExecPosition) + " held " + std::to_string(cell.OccupiedCount) +
                    " free";
    for (const TCellQ2::Slot& slot : cell.Slots) s += slot.Free ? "1" : "0";
    s += " ring";
    for (const TCommutatorQ2::Entry& e : data.Groups[0].Commutator.Entries)
      s += " " + std::to_string(e.Value);
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    for (uint64_t a = 0x600; a < 0x640; ++a) s += " " + std::to_string(image.Read(a));
    return s;
  }
  TMemoryImage image;
  std::atomic<uint8_t> status{0};
  sAllData data;
  TCmdQ2 cmd;
  TCellQ2 cell;
};

enum class Step { Direct, General, LoadOnly, Land };

struct ReadyCase {
  const char* name;
  std::vector<std::pair<Step, TComandRecord>> steps;
};

TComandRecord GetQ(uint32_t v) { return Record(3, 3, 0, 0, 0, v); }
TComandRecord WrQ(uint32_t address) { return Record(34, 3, 0, 1, 0, address); }

std::vector<std::pair<Step, TComandRecord>> Repeat(int n, Step step, const TComandRecord& r) {
  return std::vector<std::pair<Step, TComandRecord>>(static_cast<size_t>(n), {step, r});
}

std::vector<std::pair<Step, TComandRecord>> Join(
    std::vector<std::vector<std::pair<Step, TComandRecord>>> parts) {
  std::vector<std::pair<Step, TComandRecord>> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST(CellReadySlotTest, DirectIssueMatchesTheGeneralLoadAfterEveryChange) {
  const TComandRecord refused = Record(63, 0);
  const std::vector<ReadyCase> cases = {
      {"after a refused word",
       {{Step::General, refused},
        {Step::Direct, GetQ(5)},
        {Step::Direct, WrQ(0x600)},
        {Step::Direct, GetQ(6)}}},
      {"after a word loaded but not run",
       {{Step::LoadOnly, GetQ(7)},
        {Step::Direct, GetQ(8)},
        {Step::Direct, WrQ(0x608)},
        {Step::Land, {}},
        {Step::Direct, GetQ(9)}}},
      {"a full ring, then landed",
       Join({Repeat(16, Step::Direct, WrQ(0x610)),
             {{Step::Direct, GetQ(1)}},
             {{Step::Land, {}}, {Step::Direct, GetQ(2)}, {Step::Direct, WrQ(0x618)}}})},
      {"general writes fill the ring",
       Join({Repeat(15, Step::General, WrQ(0x620)),
             {{Step::Direct, WrQ(0x628)}},
             {{Step::Direct, GetQ(3)}, {Step::Land, {}}, {Step::Direct, GetQ(4)}}})},
      {"across the ring end", Join({Repeat(14, Step::Direct, WrQ(0x630)),
                                    {{Step::Land, {}}},
                                    Repeat(3, Step::Direct, WrQ(0x638)),
                                    {{Step::Direct, GetQ(11)}}})},
  };
  for (const ReadyCase& c : cases) {
    CellMachine general, direct;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step step = c.steps[i].first;
      const TComandRecord& r = c.steps[i].second;
      // Each write stores a value of its own.
      for (CellMachine* m : {&general, &direct}) {
        m->data.Groups[0].Commutator.Write_q(0x100 + i, 0);
        m->data.Groups[0].Commutator.ComMovePos();
      }
      uint32_t generalCode = 0, directCode = 0;
      switch (step) {
        case Step::Land:
          generalCode = general.cell.fDoAllCmd(nullptr);
          directCode = direct.cell.fDoAllCmd(nullptr);
          break;
        case Step::LoadOnly:
          generalCode = general.cell.fLoardNewRecordToProc(r);
          directCode = direct.cell.fLoardNewRecordToProc(r);
          break;
        default:
          generalCode = general.Issue(r, false);
          directCode = direct.Issue(r, step == Step::Direct);
          break;
      }
      ASSERT_EQ(directCode, generalCode) << c.name << ", step " << i;
      ASSERT_EQ(direct.State(), general.State()) << c.name << ", step " << i;
    }
  }
}
