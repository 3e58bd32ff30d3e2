// The caller's thread (the IDE's GTK thread) prints, sets and changes the
// cell through the C interface while another thread hands the worker run
// requests and console lines, on both models. Every print must read right;
// in the thread-sanitizer build the run must also be free of data races.
#include <atomic>
#include <string>
#include <thread>

#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

class SessionRace : public SessionBase, public ::testing::WithParamInterface<int> {
protected:
  int Gen() const { return GetParam(); }
};

TEST_P(SessionRace, PrintsSetsAndCellChangesAgainstRunRequestsAndConsoleLines) {
  ASSERT_TRUE(Start(Gen()));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> rounds{0};
  std::string firstWrong;

  std::thread caller([&] {
    for (int i = 0; !done.load(); ++i) {
      struct Expected {
        const char *expression;
        const char *text;
      };
      for (const Expected &e : {Expected{"counter", "42"}, Expected{"pt.y", "-3"},
                                Expected{"table[1]", "2"}, Expected{"*ptr", "42"}}) {
        const char *text = Print(e.expression, 1);
        if (text == nullptr || std::string(text) != e.text) {
          if (wrong.fetch_add(1) == 0)
            firstWrong = std::string(e.expression) + " = " + (text != nullptr ? text : "(null)");
        }
        FreeCharString(text);
      }
      // The same value again: a lost or torn write would show in the prints.
      PlSet("table[1]", "2");
      PlSetCell(i % 4);
      rounds.fetch_add(1);
    }
  });

  // Run requests and console lines, one at a time as the shell hands them
  // over, each waited for.
  for (int round = 0; round < 12; ++round) {
    if (round % 4 == 3) {
      PlPutCMD("kill");
    } else {
      PlStep(file, nullptr, nullptr, &recorder, 0);
    }
    EXPECT_TRUE(WaitWorkerFree());
    PlPutCMD("print counter");
    EXPECT_TRUE(WaitWorkerFree());
    PlContinue(file, nullptr, nullptr, &recorder);
    EXPECT_TRUE(WaitWorkerFree());
  }
  // The caller's loop has run alongside for some rounds.
  const int seen = rounds.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rounds.load() < seen + 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  done = true;
  caller.join();
  EXPECT_EQ(wrong.load(), 0) << firstWrong;
  EXPECT_GT(rounds.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SessionRace, ::testing::Values(1, 2));

} // namespace
