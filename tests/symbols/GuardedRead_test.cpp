#include "symbols/GuardedRead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// No child of this process is left, running or ended.
bool NoChildLeft() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A pipe whose read end answers at once, empty or not.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    for (int d : fd)
      if (d >= 0) ::close(d);
  }
  // What has been written so far.
  std::string Written() const {
    std::string text;
    char c = 0;
    while (::read(fd[0], &c, 1) == 1) text += c;
    return text;
  }
};

TEST(RunsToItsEndApart, AnswersWhetherTheWorkReturnedAndLeavesNoChild) {
  struct Case {
    const char* what;
    std::function<void()> work;
    std::chrono::seconds cpuLimit;
    std::chrono::milliseconds waitLimit;
    bool returned;
  };
  const Case cases[] = {
      {"returns", [] {}, 20s, 20s, true},
      {"throws", [] { throw std::runtime_error("no"); }, 20s, 20s, false},
      {"aborts", [] { std::abort(); }, 20s, 20s, false},
      {"ends the process before returning", [] { ::_exit(0); }, 20s, 20s, false},
      // Slow, as on a loaded machine, but spending next to no processor
      // time: it is not taken for a loop without end.
      {"takes longer than its processor time", [] { std::this_thread::sleep_for(1500ms); }, 1s, 20s, true},
      // Ended by the system once it has spent its processor time, long
      // before the wait limit (see below).
      {"loops for ever",
       [] {
         for (volatile unsigned i = 0;; i = i + 1) {
         }
       },
       1s, 250s, false},
      // Never runs again: killed at the wait limit. A wait that outlived it
      // would hang the test.
      {"waits for ever",
       [] {
         for (;;) ::pause();
       },
       20s, 100ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(RunsToItsEndApart(c.work, c.cpuLimit, c.waitLimit), c.returned);
    // Every case but the last ends before its wait limit: a loop is ended
    // by its processor time, not found at the limit.
    if (c.waitLimit > 1s) {
      EXPECT_LT(std::chrono::steady_clock::now() - begin, c.waitLimit);
    }
    EXPECT_TRUE(NoChildLeft());
  }
}

// A process that lets the system reap its children (SIGCHLD ignored) gets no
// exit status from waitpid: the answer must not depend on one.
TEST(RunsToItsEndApart, AnswersTheSameWhenTheSystemReapsChildren) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved = {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  const bool returned = RunsToItsEndApart([] {}, 20s, 20s);
  const bool aborted = RunsToItsEndApart([] { std::abort(); }, 20s, 20s);
  ::sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(NoChildLeft());
}

// The child is a copy of a host process: the host's crash handler must not
// run in it, and what it writes to std::cout (which may lead into the
// host's console) must not come out.
TEST(RunsToItsEndApart, TheChildRunsNoHandlerOfThisProcessAndWritesNothing) {
  static Pipe handlerRan;
  struct sigaction handler = {};
  handler.sa_handler = [](int) {
    const char c = 'h';
    static_cast<void>(::write(handlerRan.fd[1], &c, 1));
  };
  struct sigaction saved = {};
  ASSERT_EQ(::sigaction(SIGSEGV, &handler, &saved), 0);
  const bool returned = RunsToItsEndApart([] { ::raise(SIGSEGV); }, 20s, 20s);
  ::sigaction(SIGSEGV, &saved, nullptr);
  EXPECT_FALSE(returned) << "the child outlived its crash";
  EXPECT_EQ(handlerRan.Written(), "");

  // A stream buffer that writes every character straight into a pipe.
  struct Through : std::streambuf {
    int fd;
    explicit Through(int d) : fd(d) {}
    int overflow(int c) override {
      const char ch = static_cast<char>(c);
      return c == traits_type::eof() || ::write(fd, &ch, 1) == 1 ? traits_type::not_eof(c)
                                                                 : traits_type::eof();
    }
  };
  Pipe console;
  Through through(console.fd[1]);
  std::streambuf* const savedBuffer = std::cout.rdbuf(&through);
  const bool wroteAndReturned =
      RunsToItsEndApart([] { std::cout << "from the child" << std::endl; }, 20s, 20s);
  std::cout.rdbuf(savedBuffer);
  std::cout.clear();
  EXPECT_TRUE(wroteAndReturned);
  EXPECT_EQ(console.Written(), "");
}

// The child ends without flushing this process's stdio buffers or running
// its exit handlers: text the host has written but not yet flushed comes out
// once, from the host, and a handler meant for the host's own exit stays
// silent (an exit of the copy would run both).
TEST(RunsToItsEndApart, TheChildLeavesTheUnflushedOutputAndExitHandlersOfThisProcessAlone) {
  static Pipe exitHandlerRan;
  static std::atomic<bool> armed{false};
  static const bool registered = std::atexit([] {
                                   if (!armed) return;
                                   const char c = 'x';
                                   static_cast<void>(::write(exitHandlerRan.fd[1], &c, 1));
                                 }) == 0;
  ASSERT_TRUE(registered);

  Pipe console;
  const int descriptor = ::dup(console.fd[1]);
  ASSERT_GE(descriptor, 0);
  FILE* const stream = ::fdopen(descriptor, "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::setvbuf(stream, nullptr, _IOFBF, 4096), 0);
  ASSERT_GT(std::fputs("unflushed\n", stream), 0);
  armed = true;
  const bool returned = RunsToItsEndApart([] {}, 20s, 20s);
  const bool failed = RunsToItsEndApart([] { throw std::runtime_error("no"); }, 20s, 20s);
  armed = false;
  std::fclose(stream);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(failed);
  EXPECT_EQ(console.Written(), "unflushed\n");
  EXPECT_EQ(exitHandlerRan.Written(), "");
}

}  // namespace
