#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <type_traits>
#include <vector>

#include "model/ParrentModel.h"
#include "testing/TempDir.h"

namespace {

// The smallest model: every operation does nothing; it only exercises the
// interface's own state and helpers.
class BareModel : public TParrentModel {
 public:
  explicit BareModel(int* destroyed = nullptr) : Destroyed(destroyed) {
    ElfPath = new char[ElfPathSize];
    ElfPath[0] = '\n';
    ElfPath[1] = '\0';
  }
  ~BareModel() override {
    delete[] ElfPath;
    if (Destroyed != nullptr) ++*Destroyed;
  }

  bool RunFlag = true;
  int* Destroyed;

  bool fStartThread() override { return false; }
  void fWaitForExecutionIsOver() override {}
  void fKillThread() override {}
  void fKillThreadTCP() override {}
  void fSetClear(bool) override {}
  void fSetHalt(bool) override {}
  void fSetEnable(bool) override {}
  uint8_t fReadStatusReg() override { return StatusReg; }
  bool fGetBits(char*, char*, char*) override { return false; }
  int32_t GetCurrentProcessorState(int32_t* next) override {
    *next = 0;
    return 0;
  }
  bool NextPosValidance(bool clear) override { return CheckNextPosition(clear, RunFlag); }
  void SetExecuteAdress(uint32_t) override { RunFlag = true; }
  bool fPreLoadBin() override { return false; }
  bool fPreLoadBinFromExistingELF(Elf*) override { return false; }
  bool fChekTheNumberOfPh() override { return true; }
  void fLoadBin() override {}
  void LoardPerephery() override {}
  bool fCheckProcModel() override { return false; }
  int32_t cl_parser(int32_t, char**) override { return 0; }
  bool fRunElfPath() override { return ElfPathReadable(); }
  bool fSetElfPath(const char* path) override { return StoreElfPath(path); }
  void fInicialize() override {}
  void Reset() override {}
  bool gdbStopOutput() override { return false; }
  void gdbReturnOutput(bool) override {}
  void SetPMInteruption(uint64_t, bool) override {}
  void SetDMInteruption(uint64_t, bool) override {}
  void SetMem(uint64_t, uint64_t) override {}
  void SetReg(uint64_t, uint64_t) override {}
  uint64_t PrintMem(uint64_t) override { return 0; }
  uint64_t PrintReg(uint64_t) override { return 0; }
  uint64_t RDStatReg() override { return 0; }
  void WRCMDReg(uint64_t) override {}
};

static_assert(std::is_abstract<TParrentModel>::value, "the model interface is abstract");
static_assert(std::has_virtual_destructor<TParrentModel>::value, "models are deleted through the interface");
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "run-control bytes are plain atomic bytes");

}  // namespace

TEST(ParrentModelTest, ConstructedState) {
  int destroyed = 0;
  std::unique_ptr<TParrentModel> model(new BareModel(&destroyed));
  EXPECT_EQ(model->ElfPath[0], '\n');
  EXPECT_EQ(model->ElfHandle, nullptr);
  EXPECT_EQ(model->ElfHeader, nullptr);
  EXPECT_EQ(model->ElfProgramHeaders, nullptr);
  EXPECT_EQ(model->PeripheryArgument, nullptr);
  EXPECT_FALSE(model->DebuggerMode);
  EXPECT_FALSE(model->ThreadStarted);
  EXPECT_TRUE(model->StatusText.empty());
  EXPECT_EQ(model->CmdReg.load(), 0);
  EXPECT_EQ(model->StatusReg.load(), 0);
  EXPECT_FALSE(model->KillRequest.load());
  EXPECT_FALSE(model->fRunElfPath());
  model.reset();
  EXPECT_EQ(destroyed, 1);  // the derived destructor runs through the interface
}

TEST(ParrentModelTest, ElfPathIsStoredEvenWhenUnreadable) {
  zqtest::TempDir dir("model-path");
  ASSERT_TRUE(dir.ok());
  const std::string present = dir.file("a.elf");
  ASSERT_TRUE(zqtest::writeFileBytes(present, {1, 2, 3}));
  BareModel model;
  EXPECT_TRUE(model.fSetElfPath(present.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), present);
  EXPECT_TRUE(model.fRunElfPath());

  const std::string missing = dir.file("missing.elf");
  EXPECT_FALSE(model.fSetElfPath(missing.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), missing);
  EXPECT_FALSE(model.fRunElfPath());
}

// A path is never cut down to another file's name, whatever its length: the
// buffer grows for a path longer than it holds, and a readable file at a
// deep path is found.
TEST(ParrentModelTest, PathsOfAnyLengthAreStoredWhole) {
  zqtest::TempDir dir("model-path");
  ASSERT_TRUE(dir.ok());
  std::string folder = dir.path();
  while (folder.size() < 600) {
    folder += "/" + std::string(60, 'd');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
  }
  const std::string deep = folder + "/a.elf";
  ASSERT_TRUE(zqtest::writeFileBytes(deep, {1, 2, 3}));
  BareModel model;
  const std::string fits(TParrentModel::ElfPathSize - 1, 'a');
  const std::string longer(TParrentModel::ElfPathSize, 'a');
  const std::string muchLonger(5000, 'b');
  EXPECT_FALSE(model.fSetElfPath(fits.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), fits);
  EXPECT_FALSE(model.fSetElfPath(longer.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), longer);
  EXPECT_FALSE(model.fSetElfPath(muchLonger.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), muchLonger);
  EXPECT_TRUE(model.fSetElfPath(deep.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), deep);
  EXPECT_TRUE(model.fRunElfPath());
  // A shorter path after a long one, and no path: the usual marks.
  EXPECT_FALSE(model.fSetElfPath(fits.c_str()));
  EXPECT_EQ(std::string(model.ElfPath), fits);
  EXPECT_FALSE(model.fSetElfPath(nullptr));
  EXPECT_EQ(model.ElfPath[0], '\n');
}

TEST(ParrentModelTest, NextPositionCheck) {
  BareModel model;
  EXPECT_TRUE(model.NextPosValidance(false));
  EXPECT_TRUE(model.StatusText.empty());

  EXPECT_FALSE(model.NextPosValidance(true));
  EXPECT_FALSE(model.RunFlag);
  EXPECT_TRUE(model.StatusText.empty());
  EXPECT_FALSE(model.NextPosValidance(false));
  EXPECT_EQ(
      model.StatusText,
      "The execution of the program has been stopped because an address of the next paragraph was not set.");

  // An earlier stop reason is kept.
  model.StatusText = "Error: Jump out of program memory";
  EXPECT_FALSE(model.NextPosValidance(false));
  EXPECT_EQ(model.StatusText, "Error: Jump out of program memory");

  model.SetExecuteAdress(0x40);
  EXPECT_TRUE(model.NextPosValidance(false));
}

// The halt ranges answer, for every address the run thread can tell (a
// paragraph address widened with its sign), whether one of the ranges given
// holds it, however the ranges overlap, touch, nest or reach the top of the
// address space.
TEST(ParrentModelTest, HaltRangesHoldWhatTheRangesGivenHold) {
  using Ranges = TParrentModel::THaltRanges;
  constexpr uint64_t Top = ~uint64_t(0);
  const Ranges sets[] = {
      {},
      {{1, Top}, {5, 10}},
      {{5, 10}, {1, Top}, {20, 20}},
      {{0, Top}},
      {{Top, Top}, {Top - 1, Top}, {0, 0}},
      {{Top - 10, Top}, {Top - 20, Top - 15}, {Top - 12, Top - 11}},
      {{1, 4}, {5, 8}, {10, 9}},
      {{1, 10}, {3, 4}, {8, 20}, {30, 30}},
      {{100, 200}, {150, 300}, {50, 120}, {400, 400}, {0x7FFFFFFF, Top - 0x7FFFFFFF}},
  };
  auto held = [](const Ranges& ranges, int32_t address) {
    const uint64_t widened = static_cast<uint64_t>(static_cast<int64_t>(address));
    for (const auto& r : ranges)
      if (r.low <= widened && widened <= r.high) return true;
    return false;
  };
  for (const Ranges& ranges : sets) {
    BareModel model;
    model.SetReturnRanges(ranges);
    model.ReturnRangesSet = true;
    // Each end of each range, its neighbours, and a few fixed addresses;
    // only those a widened 32-bit address can be.
    std::vector<int32_t> probes = {0, 1, 20, 0x7FFFFFFF, -1, -2, INT32_MIN};
    for (const auto& r : ranges)
      for (uint64_t end : {r.low, r.high})
        for (uint64_t a : {end - 1, end, end + 1})
          if (a <= 0x7FFFFFFFu || a >= Top - 0x7FFFFFFFu) probes.push_back(static_cast<int32_t>(a));
    for (int32_t a : probes) {
      EXPECT_EQ(model.HaltsAtReturnRange(a, a), held(ranges, a)) << "set " << (&ranges - sets) << " at " << a;
      // Either the paragraph run or the next one.
      EXPECT_EQ(model.HaltsAtReturnRange(a, 20), held(ranges, a) || held(ranges, 20))
          << "set " << (&ranges - sets) << " at " << a;
    }
    model.ReturnRangesSet = false;
    EXPECT_FALSE(model.HaltsAtReturnRange(1, 1));
  }
}
