// The judge of a step's free run on the model (see TBridge::TStepJudge)
// follows the invocations on the model's run thread, on the step's plan.
// Once the free run's wait ends (a pause, say), the worker takes the plan
// back only after the judge has answered: it reads nothing of the target
// and follows nothing while the run thread still answers. The program is
// the loop of calls for the first generation, whose judge reads the
// interrupt registers at every call through the model's RunThreadRegister:
// a model of the test's holds its run thread there.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "model/Model.h"
#include "support/LoopOfCalls.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int StepIn = 2, StepOver = 3;

// Where the run thread is held: armed, the next question of the judge waits
// there until released; a position read by another thread than the test's
// meanwhile is noted (and releases it, so that the test ends).
struct THold {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false, holding = false, released = false, readMeanwhile = false;
  // Armed, the next start of the run thread for a step's free run (the
  // halt ranges set) fails.
  bool failStart = false;
  std::thread::id tester;
};
THold* Hold = nullptr;

class THeldJudgeModel final : public TModel {
 public:
  bool RunThreadRegister(uint32_t number, uint64_t* value) override {
    {
      std::unique_lock<std::mutex> lock(Hold->lock);
      if (Hold->armed) {
        Hold->armed = false;
        Hold->holding = true;
        Hold->changed.notify_all();
        Hold->changed.wait_for(lock, std::chrono::seconds(20), [] { return Hold->released; });
        Hold->holding = false;
      }
    }
    return TModel::RunThreadRegister(number, value);
  }
  bool fStartThread() override {
    {
      std::lock_guard<std::mutex> lock(Hold->lock);
      if (Hold->failStart && ReturnRangesSet.load()) {
        Hold->failStart = false;
        throw std::runtime_error("no thread");
      }
    }
    return TModel::fStartThread();
  }
  int32_t GetCurrentProcessorState(int32_t* next) override {
    {
      std::lock_guard<std::mutex> lock(Hold->lock);
      if (Hold->holding && std::this_thread::get_id() != Hold->tester) {
        Hold->readMeanwhile = true;
        Hold->released = true;
        Hold->changed.notify_all();
      }
    }
    return TModel::GetCurrentProcessorState(next);
  }
};

TParrentModel* MakeModel(int generation) {
  if (generation == 1) return new (std::nothrow) THeldJudgeModel();
  return TBridge::CreateTargetModel(generation);
}

class StepJudge : public SessionBase {
 protected:
  // The loop of 1000 calls of g, for the first generation, in a session on
  // the model of the test's.
  void Open() {
    hold.tester = std::this_thread::get_id();
    Hold = &hold;
    const std::string folder = dir.file("src");
    path = dir.file("prog.elf");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const auto& file : {std::make_pair("main.s", std::string(loopofcalls::MainSource)),
                             std::make_pair("routines.s", loopofcalls::RoutinesSource)}) {
      std::string text = file.second;
      ReplaceAll(&text, "%N", "1000");
      ReplaceAll(&text, "%W", ".quad");
      ReplaceAll(&text, "%R", "rdq");
      ReplaceAll(&text, "%S", "wrq");
      std::ofstream(folder + "/" + file.first) << text;
    }
    std::string err;
    const std::string arch = "ZQc7752600703";
    ASSERT_TRUE(zqdemo::BuildDemo(folder, arch, false, true, "", arch, dir.file(""), path, &err)) << err;
    ASSERT_TRUE(Init(path.c_str()));
    model = dynamic_cast<THeldJudgeModel*>(Interface->Bridge.Model);
    ASSERT_NE(model, nullptr);
  }

  // Waits (bounded) until condition holds under the hold's lock. The
  // condition may also look at what the hold is not told of: it is looked
  // at again every millisecond.
  template <class Condition>
  bool WaitHold(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock<std::mutex> lock(hold.lock);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      hold.changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
  }

  // However a test ends, a run thread held in the judge is let go before
  // the session ends.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(hold.lock);
      hold.released = true;
    }
    hold.changed.notify_all();
    SessionBase::TearDown();
  }

  THold hold;
  ModelFactory factory{&MakeModel};
  THeldJudgeModel* model = nullptr;
};

TEST_F(StepJudge, TheWorkerTakesTheStepsPlanBackOnlyOnceTheJudgeHasAnswered) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Request(StepIn);  // before main's call of f
  {
    std::lock_guard<std::mutex> lock(hold.lock);
    hold.armed = true;
  }
  const size_t before = recorder.Stops().size();
  PlStep(file, nullptr, nullptr, &recorder, StepOver - 2);
  ASSERT_TRUE(WaitHold([&] { return hold.holding; })) << "the judge was never asked";
  // The user's pause ends the free run's wait while the judge answers.
  PlPause();
  EXPECT_TRUE(WaitHold([&] { return !model->HaltJudgeSet() || hold.readMeanwhile; }));
  {
    std::lock_guard<std::mutex> lock(hold.lock);
    EXPECT_FALSE(hold.readMeanwhile) << "the worker read the position while the judge answered";
    hold.released = true;
  }
  hold.changed.notify_all();
  EXPECT_TRUE(recorder.WaitFor(before + 1)) << "no stop report";
  EXPECT_TRUE(WaitWorkerFree());
}

// A free run that fails to start its run thread leaves the model without
// the step's halt ranges and judge: nothing asks the plan of a step that
// has ended.
TEST_F(StepJudge, AFreeRunThatCannotStartTakesItsRangesAndJudgeBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Request(StepIn);  // before main's call of f
  {
    std::lock_guard<std::mutex> lock(hold.lock);
    hold.failStart = true;
  }
  out.Take();
  PlStep(file, nullptr, nullptr, &recorder, StepOver - 2);
  EXPECT_TRUE(WaitWorkerFree());
  {
    std::lock_guard<std::mutex> lock(hold.lock);
    EXPECT_FALSE(hold.failStart) << "the run thread was not started";
  }
  EXPECT_FALSE(model->ReturnRangesSet.load());
  EXPECT_FALSE(model->HaltJudgeSet());
}

}  // namespace
