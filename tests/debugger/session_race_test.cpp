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
    if (c != traits_type::eof()) text_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::streambuf* saved_;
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
        const char* expression;
        const char* text;
      };
      for (const Expected& e : {Expected{"counter", "42"}, Expected{"pt.y", "-3"}, Expected{"table[1]", "2"},
                                Expected{"*ptr", "42"}}) {
        const char* text = Print(e.expression, 1);
        if (text == nullptr || std::string(text) != e.text) {
          if (wrong.fetch_add(1) == 0)
            firstWrong = std::string(e.expression) + " = " + (text != nullptr ? text : "(null)");
        }
        FreeCharString(text);
      }
      // The same value again: a lost or torn write would show in the prints.
      PlSet("table[1]", "2");
      PlSetCell(i % 4);
      // As the view does at every tick: the model's status text is taken
      // while the run thread may be writing it.
      std::string status;
      PlTakeModelStatus(&status);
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
  while (rounds.load() < seen + 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  done = true;
  caller.join();
  EXPECT_EQ(wrong.load(), 0) << firstWrong;
  EXPECT_GT(rounds.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SessionRace, ::testing::Values(1, 2));

// Runs the two calls on two threads released at the same moment.
template <class A, class B>
void AtOnce(A a, B b) {
  std::atomic<int> ready{0};
  auto start = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  std::thread first([&] {
    start();
    a();
  });
  std::thread second([&] {
    start();
    b();
  });
  first.join();
  second.join();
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

}  // namespace
