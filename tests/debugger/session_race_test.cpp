// The caller's thread (the IDE's GTK thread) prints, sets and changes the
// cell through the C interface while another thread hands the worker run
// requests and console lines, on both models. Every print must read right;
// in the thread-sanitizer build the run must also be free of data races.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "model/Model.h"
#include "model/Periphery.h"
#include "modelQ2/ModelQ2.h"
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

// A console for two writing threads, as the IDE's console is: each write
// is taken whole under a lock (a plain string buffer is not made for that).
class LockedConsole {
 public:
  LockedConsole() : saved_(std::cout.rdbuf(&text_)) {}
  ~LockedConsole() { std::cout.rdbuf(saved_); }
  std::string Text() { return text_.Text(); }

 private:
  LockedText text_;
  std::streambuf* saved_;
};

class SessionRace : public SessionBase, public ::testing::WithParamInterface<int> {
 protected:
  int Gen() const { return GetParam(); }
};

// Counts what the caller's thread does while a request is on the worker:
// the thread that hands the requests over marks where each begins and
// ends. A race test goes on handing requests over until the caller has
// acted alongside one (a loaded machine may not give the caller's thread
// its turn in the first rounds), within a bound.
class Alongside {
 public:
  Alongside() : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {}
  void RequestBegins() { phase_.fetch_add(1); }
  void RequestEnds() { phase_.fetch_add(1); }
  // Runs the action, counted when one request lasted all through it.
  template <class Action>
  void Act(Action action) {
    const int at = phase_.load();  // odd while a request is on the worker
    action();
    if (at % 2 == 1 && phase_.load() == at) count_.fetch_add(1);
  }
  int Count() const { return count_.load(); }
  // Another round is wanted: fewer than `least` so far, or none alongside yet.
  bool MoreRounds(int round, int least) const {
    return round < least || (Count() == 0 && std::chrono::steady_clock::now() < deadline_);
  }

 private:
  const std::chrono::steady_clock::time_point deadline_;
  std::atomic<int> phase_{0};
  std::atomic<int> count_{0};
};

TEST_P(SessionRace, PrintsSetsAndCellChangesAgainstRunRequestsAndConsoleLines) {
  LockedConsole console;
  ASSERT_TRUE(Start(Gen()));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  Alongside alongside;
  std::string firstWrong;

  std::thread caller([&] {
    for (int i = 0; !done.load(); ++i) {
      alongside.Act([&] {
        struct Expected {
          const char* expression;
          const char* text;
        };
        for (const Expected& e : {Expected{"counter", "42"}, Expected{"pt.y", "-3"},
                                  Expected{"table[1]", "2"}, Expected{"*ptr", "42"}}) {
          const char* text = Print(e.expression, 1);
          if (text == nullptr || std::string(text) != e.text) {
            if (wrong.fetch_add(1) == 0)
              firstWrong = std::string(e.expression) + " = " + (text != nullptr ? text : "(null)");
          }
          FreeCharString(text);
        }
        // The same value again: a lost or torn write would show in the
        // prints.
        PlSet("table[1]", "2");
        PlSetCell(i % 4);
        // As the view does at every tick: the model's status text is taken
        // while the run thread may be writing it.
        std::string status;
        PlTakeModelStatus(&status);
      });
    }
  });

  // Run requests and console lines, one at a time as the shell hands them
  // over, each waited for.
  auto handOver = [&](const std::function<void()>& request) {
    alongside.RequestBegins();
    request();
    EXPECT_TRUE(WaitWorkerFree());
    alongside.RequestEnds();
  };
  for (int round = 0; alongside.MoreRounds(round, 12); ++round) {
    if (round % 4 == 3) {
      handOver([] { PlPutCMD("kill"); });
    } else {
      handOver([&] { PlStep(file, nullptr, nullptr, &recorder, 0); });
    }
    handOver([] { PlPutCMD("print counter"); });
    handOver([&] { PlContinue(file, nullptr, nullptr, &recorder); });
  }
  done = true;
  caller.join();
  EXPECT_EQ(wrong.load(), 0) << firstWrong;
  EXPECT_GT(alongside.Count(), 0) << "the caller's loop never ran alongside a request";
}

// The caller pauses again and again while the worker carries out run
// requests, as the IDE's pause button does: each pause's report reads the
// model's next-paragraph flag while the run thread sets and clears it in
// every paragraph (a program that never ends), and while the worker's run
// control clears it at the end of a program that ends in its trap handler.
// Every request still ends with a report and frees the worker; in the
// thread-sanitizer build the run must also be free of data races.
TEST_P(SessionRace, PausesAgainstRunsReadTheNextParagraphFlag) {
  LockedConsole console;
  const std::string ends = WriteImage(Gen(), "ends.elf");
  const std::string loops = dir.file("loops.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(Gen(), true), loops, &error)) << error;
  for (const std::string& image : {ends, loops}) {
    SCOPED_TRACE(image);
    DeInit();
    ASSERT_TRUE(Init(image.c_str()));
    std::atomic<bool> done{false};
    Alongside alongside;
    std::thread caller([&] {
      while (!done.load()) {
        alongside.Act([] {
          char where[PlFileBufferSize] = {};
          unsigned long line = 0;
          bool flag = false;
          PlStop(where, &line, &flag);
        });
      }
    });
    // A request lasts until its report has come.
    for (int round = 0; alongside.MoreRounds(round, 16); ++round) {
      const size_t before = recorder.Stops().size();
      alongside.RequestBegins();
      if (round % 4 == 0)
        PlRun(file, nullptr, nullptr, &recorder);
      else
        PlContinue(file, nullptr, nullptr, &recorder);
      const bool reported = recorder.WaitFor(before + 1);
      alongside.RequestEnds();
      EXPECT_TRUE(reported) << "round " << round << ": no stop report";
      EXPECT_TRUE(WaitWorkerFree()) << "round " << round;
      if (!reported) break;
    }
    done = true;
    caller.join();
    EXPECT_GT(alongside.Count(), 0) << "the caller never paused while a run was in flight";
  }
  EXPECT_EQ(console.Text().find("Debugger error"), std::string::npos) << console.Text();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SessionRace, ::testing::Values(1, 2));

// Runs the calls on threads of their own, released at the same moment.
void AllAtOnce(const std::vector<std::function<void()>>& calls) {
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (const std::function<void()>& call : calls)
    threads.emplace_back([&ready, &call, count = calls.size()] {
      ready.fetch_add(1);
      while (ready.load() < count) std::this_thread::yield();
      call();
    });
  for (std::thread& thread : threads) thread.join();
}
template <class... Calls>
void AtOnce(Calls... calls) {
  AllAtOnce({std::function<void()>(calls)...});
}

// Runs body on a thread of its own and waits for it at most `limit`. A
// hung thread cannot be taken back: a body that does not end in time fails
// the test by ending the process with a message, rather than hanging it.
void EndsWithin(std::chrono::seconds limit, const char* what, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread runner([&] {
    body();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!ended.wait_for(lock, limit, [&] { return done; })) {
    std::fprintf(stderr, "%s: still running after %d s, taken as hung\n", what,
                 static_cast<int>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  lock.unlock();
  runner.join();
}

// Two threads start sessions on two good images at the same moment: one
// wins, and the other answers false and changes nothing. Then a DeInit
// races an Init: either the session ended and none exists, or the Init came
// after the end and its session is whole.
TEST_F(SessionBase, InitAgainstInitAndDeInitAgainstInit) {
  const std::string image[2] = {WriteImage(1, "first.elf"), WriteImage(2, "second.elf")};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bool started[2] = {false, false};
    AtOnce([&] { started[0] = Init(image[0].c_str()); }, [&] { started[1] = Init(image[1].c_str()); });
    ASSERT_NE(started[0], started[1]) << "both or neither Init started a session";
    const int winner = started[0] ? 0 : 1;
    ASSERT_TRUE(Inicialized.load());
    EXPECT_EQ(BinPath, image[winner]);
    EXPECT_STREQ(Print("counter", 1), "42");
    EXPECT_EQ(Interface->Bridge.Generation, winner + 1);

    bool restarted = false;
    AtOnce([] { DeInit(); }, [&] { restarted = Init(image[1 - winner].c_str()); });
    ASSERT_EQ(Inicialized.load(), restarted);
    if (restarted) {
      EXPECT_EQ(BinPath, image[1 - winner]);
      EXPECT_STREQ(Print("counter", 1), "42");
      EXPECT_EQ(Interface->Bridge.Generation, 2 - winner);
    } else {
      EXPECT_EQ(Print("counter", 1), nullptr);
      EXPECT_EQ(Interface, nullptr);
    }
    DeInit();
    ASSERT_FALSE(Inicialized.load());
  }
}

// Two DeInit calls at once, while a run request may still have the worker:
// both return, the session ends once and the worker is free. Then two DeInit
// calls race a new Init and a run request: every call returns, and what is
// left is the new session, whole, or none.
TEST_F(SessionBase, DeInitAgainstDeInitAndAgainstInitAndRun) {
  LockedConsole console;
  const std::string image[2] = {WriteImage(1, "first.elf"), WriteImage(2, "second.elf")};
  EndsWithin(std::chrono::seconds(120), "DeInit against DeInit", [&] {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string& path = image[round % 2];
      ASSERT_TRUE(Init(path.c_str()));
      PlContinue(file, nullptr, nullptr, &recorder);
      AtOnce([] { DeInit(); }, [] { DeInit(); });
      EXPECT_FALSE(Inicialized.load());
      EXPECT_EQ(Interface, nullptr);
      EXPECT_TRUE(Thfree.load());

      ASSERT_TRUE(Init(path.c_str()));
      bool restarted = false;
      AtOnce([] { DeInit(); }, [] { DeInit(); }, [&] { restarted = Init(path.c_str()); },
             [&] { PlRun(file, nullptr, nullptr, &recorder); });
      EXPECT_TRUE(WaitWorkerFree());
      if (Inicialized.load()) {
        EXPECT_TRUE(restarted);
        EXPECT_STREQ(Print("counter", 1), "42");
      }
      DeInit();
      EXPECT_FALSE(Inicialized.load());
      EXPECT_TRUE(Thfree.load());
    }
  });
  EXPECT_EQ(console.Text().find("Debugger error"), std::string::npos) << console.Text();
}

// The console's quit ends the session while the caller still has the text
// of its last print: the text stays as it was until the caller prints again,
// also when a new session has started meanwhile and another thread prints.
TEST_P(SessionRace, PrintedTextOutlivesTheSessionItCameFrom) {
  ASSERT_TRUE(Start(Gen()));
  const char* text = Print("counter", 1);
  ASSERT_STREQ(text, "42");
  PlPutCMD("quit");
  ASSERT_TRUE(WaitWorkerFree());
  ASSERT_FALSE(Inicialized.load());
  EXPECT_STREQ(text, "42");
  ASSERT_TRUE(Init(path.c_str()));
  std::thread other([] { EXPECT_STREQ(Print("pt.y", 1), "-3"); });
  other.join();
  EXPECT_STREQ(text, "42");
  EXPECT_STREQ(Print("table[1]", 1), "2");
}

// The UART bridge's port of a session's model (0 while it is not bound).
uint16_t UartPort() {
  if (Interface == nullptr) return 0;
  TParrentModel* model = Interface->Bridge.Model;
  TPeriphery* periphery = nullptr;
  if (TModel* q1 = dynamic_cast<TModel*>(model)) periphery = q1->Periphery;
  if (TModelQ2* q2 = dynamic_cast<TModelQ2*>(model)) periphery = q2->Periphery;
  return periphery != nullptr ? periphery->ListeningPort() : 0;
}

uint16_t WaitUartPort() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (UartPort() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return UartPort();
}

// The console's quit ends a session while a jump's report on another thread
// still holds it. A new Init must wait until the old session is gone: its
// model would otherwise still hold the UART bridge's port that the new
// session asks for, and the new bridge would fail for the session's life.
TEST_P(SessionRace, ANewSessionStartsOnlyWhenTheOldOneIsGone) {
  LockedConsole console;
  ASSERT_TRUE(Start(Gen()));
  const std::string port = std::to_string(WaitUartPort());
  ASSERT_NE(port, "0");
  Request(2);  // the target stands in a paragraph (the second generation traps)

  // The closed gate keeps the jump's report, and with it the session, on
  // the jumping thread.
  recorder.Close();
  const size_t before = recorder.Stops().size();
  std::thread jumper([this] {
    char name[PlFileBufferSize] = "main.c";
    EXPECT_TRUE(PlJump(name, 13, &recorder));
  });
  ASSERT_TRUE(recorder.WaitFor(before + 1));
  PlPutCMD("quit");
  ASSERT_TRUE(WaitWorkerFree());
  ASSERT_FALSE(Inicialized.load());

  TInterface::PeripheryArgument = port.c_str();
  std::mutex mutex;
  std::condition_variable returned;
  bool initReturned = false;
  std::atomic<bool> gateOpened{false};
  bool openedBeforeStart = false;
  bool started = false;
  std::thread starter([&] {
    started = Init(path.c_str());
    std::lock_guard<std::mutex> lock(mutex);
    openedBeforeStart = gateOpened.load();
    initReturned = true;
    returned.notify_all();
  });
  {
    // The new session must not start while the report holds the old one:
    // an Init that returns within this time did not wait for it.
    std::unique_lock<std::mutex> lock(mutex);
    returned.wait_for(lock, std::chrono::milliseconds(500), [&] { return initReturned; });
  }
  gateOpened = true;
  recorder.Open();
  jumper.join();
  starter.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(openedBeforeStart) << "the new session started while the old one still lived";
  EXPECT_EQ(std::to_string(WaitUartPort()), port);
  EXPECT_EQ(console.Text().find("UART bridge on TCP port"), std::string::npos) << console.Text();
}

}  // namespace
