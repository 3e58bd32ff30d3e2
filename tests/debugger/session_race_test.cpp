// The caller's thread (the IDE's GTK thread) prints, sets and changes the
// cell through the C interface while another thread hands the worker run
// requests and console lines, on both models. Every print must read right;
// in the thread-sanitizer build the run must also be free of data races.
#include <atomic>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

// A console for two writing threads, as the IDE's console is: each write
// is taken whole under a lock (a plain string buffer is not made for that).
class LockedConsole : public std::streambuf {
public:
  LockedConsole() : saved_(std::cout.rdbuf(this)) {}
  ~LockedConsole() override { std::cout.rdbuf(saved_); }

protected:
  int_type overflow(int_type c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c != traits_type::eof())
      text_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

private:
  std::mutex mutex_;
  std::string text_;
  std::streambuf *saved_;
};

class SessionRace : public SessionBase, public ::testing::WithParamInterface<int> {
protected:
  int Gen() const { return GetParam(); }
};

TEST_P(SessionRace, PrintsSetsAndCellChangesAgainstRunRequestsAndConsoleLines) {
  LockedConsole console;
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
