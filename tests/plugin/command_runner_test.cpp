// The console's command runner without a display: the whole output arrives
// in whole characters, the exit status is the command's, a process that the
// command left behind holding the pipe does not keep the runner, a Cancel
// ends its job whenever it comes (before, at and after the command's start,
// between the lines of a job), and the UTF-8 repair that the console applies
// to output.
#include "plugin/CommandRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunOutcome {
  TCommandRunner::TResult result;
  std::string output;
  std::vector<std::string> chunks;
  double seconds = 0;
};

RunOutcome RunCommand(const std::string& command) {
  RunOutcome outcome;
  std::atomic<bool> stop{false};
  TCommandRunner runner(
      [&](const std::string& text) {
        outcome.output += text;
        outcome.chunks.push_back(text);
      },
      stop);
  const auto start = std::chrono::steady_clock::now();
  outcome.result = runner.Run(command.c_str());
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

TEST(CommandRunner, HandsOverTheWholeOutputInWholeCharacters) {
  // 3000 lines of two-byte characters: reads of 1024 bytes end inside a
  // character again and again.
  const RunOutcome run = RunCommand(
      "i=0; while [ $i -lt 3000 ]; do printf 'l\\303\\251%d\\n' $i; i=$((i+1)); done; echo end >&2");
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "l\xC3\xA9" + std::to_string(i) + "\n";
  expected += "end\n";
  EXPECT_EQ(run.result.failure, TCommandRunner::TFailure::None);
  EXPECT_TRUE(run.result.Succeeded());
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.result.rest, "");
  for (const std::string& chunk : run.chunks) EXPECT_EQ(ValidText(chunk), chunk);
}

TEST(CommandRunner, KeepsAnIncompleteCharacterAtTheEndApart) {
  const RunOutcome run = RunCommand("printf 'ab\\342\\202'");
  EXPECT_EQ(run.output, "ab");
  EXPECT_EQ(run.result.rest, "\xE2\x82");
}

TEST(CommandRunner, AnswersTheCommandsStatus) {
  struct Case {
    const char* command;
    bool exited;
    int code;  // exit code, or the signal
    bool succeeded;
  };
  const Case cases[] = {
      {"true", true, 0, true},
      {"exit 3", true, 3, false},
      {"no_such_command_zq 2>/dev/null", true, 127, false},
      {"kill -KILL $$", false, SIGKILL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunOutcome run = RunCommand(c.command);
    ASSERT_EQ(run.result.failure, TCommandRunner::TFailure::None);
    const int status = run.result.status;
    ASSERT_GE(status, 0);
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.code);
    }
    EXPECT_EQ(run.result.Succeeded(), c.succeeded);
  }
}

// The process that ends pid has ended within timeoutMs (it may be left
// unreaped by its new parent).
bool ProcessEnds(pid_t pid, int timeoutMs) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  struct pollfd p = {fd, POLLIN, 0};
  const bool ended = poll(&p, 1, timeoutMs) == 1;
  close(fd);
  return ended;
}

// A process left behind by the command keeps the pipe open for 60 s; the
// runner ends the command's process group once the command's own process
// has ended, also when that process ignores the polite request.
TEST(CommandRunner, AnOrphanHoldingThePipeEndsWithTheCommand) {
  const char* const commands[] = {
      "sleep 60 & echo $!",
      // The pid comes once the process ignores the request, through a
      // pipe of its own; its standard error holds the runner's pipe.
      "{ sh -c 'trap \"\" TERM; echo $$; exec sleep 60' & } | head -n 1",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const RunOutcome run = RunCommand(command);
    EXPECT_TRUE(run.result.Succeeded());
    const pid_t orphan = pid_t(std::atoi(run.output.c_str()));
    ASSERT_GT(orphan, 0) << run.output;
    EXPECT_EQ(run.output, std::to_string(orphan) + "\n");
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_TRUE(ProcessEnds(orphan, 10000));
    kill(orphan, SIGKILL);  // nothing is left behind should the runner have failed
  }
}

// Signal reaches the running command's process group.
TEST(CommandRunner, SignalEndsTheRunningCommand) {
  std::atomic<bool> stop{false};
  std::string output;
  TCommandRunner* self = nullptr;
  TCommandRunner runner(
      [&](const std::string& text) {
        output += text;
        if (output.find("go\n") != std::string::npos) self->Signal(SIGTERM);
      },
      stop);
  self = &runner;
  const TCommandRunner::TResult result = runner.Run("echo go; exec sleep 60");
  ASSERT_GE(result.status, 0);
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGTERM);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(output, "go\n");
}

// A command that closes its output and runs on holds the runner until it
// ends; Cancel ends its process group at once, also when it ignores the
// polite request.
TEST(CommandRunner, CancelEndsACommandThatClosedItsOutputAndRunsOn) {
  const char* const commands[] = {
      "echo $$; exec >/dev/null 2>&1; sleep 60",
      "trap '' TERM; echo $$; exec >/dev/null 2>&1; sleep 60",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    std::atomic<bool> stop{false};
    std::string output;
    TCommandRunner* self = nullptr;
    TCommandRunner runner(
        [&](const std::string& text) {
          output += text;
          if (output.find('\n') != std::string::npos) self->Cancel();
        },
        stop);
    self = &runner;
    const auto start = std::chrono::steady_clock::now();
    const TCommandRunner::TResult result = runner.Run(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_FALSE(result.Succeeded());
    const pid_t shell = pid_t(std::atoi(output.c_str()));
    ASSERT_GT(shell, 0) << output;
    EXPECT_TRUE(ProcessEnds(shell, 10000));
  }
}

// The result of a command that was not started because its job had been
// cancelled.
void ExpectNotStarted(const TCommandRunner::TResult& result) {
  EXPECT_EQ(result.failure, TCommandRunner::TFailure::Cancelled);
  EXPECT_EQ(result.status, -1);
  EXPECT_FALSE(result.Succeeded());
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A fresh folder for files that the commands write.
struct Folder {
  Folder() {
    char name[] = "/tmp/zq-runner-test-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
};

// A Cancel that comes before the job's command has started is not lost: the
// command does not start, neither does any later one of the job, and the
// next job begins clean.
TEST(CommandRunner, CancelBeforeTheCommandStartsKeepsTheJobFromStarting) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string mark = dir.path + "/started";
  const std::string command = "touch '" + mark + "'; echo ran";
  std::atomic<bool> stop{false};
  std::string output;
  TCommandRunner runner([&](const std::string& text) { output += text; }, stop);

  runner.BeginJob();
  EXPECT_FALSE(runner.JobCancelled());
  runner.Cancel();  // no command runs yet
  EXPECT_TRUE(runner.JobCancelled());
  ExpectNotStarted(runner.Run(command.c_str()));
  ExpectNotStarted(runner.Run(command.c_str()));  // the job's next line
  EXPECT_EQ(output, "");
  EXPECT_FALSE(Exists(mark));

  // The next job begins clean.
  runner.BeginJob();
  EXPECT_FALSE(runner.JobCancelled());
  EXPECT_TRUE(runner.Run(command.c_str()).Succeeded());
  EXPECT_EQ(output, "ran\n");
  EXPECT_TRUE(Exists(mark));
}

// The window the Stop used to be lost in: the run has begun (its pipe is
// made), the command's process does not exist yet. A Cancel there keeps the
// command from starting.
TEST(CommandRunner, CancelJustBeforeTheSpawnKeepsTheCommandFromStarting) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string mark = dir.path + "/started";
  const std::string command = "touch '" + mark + "'; exec sleep 30";
  std::atomic<bool> stop{false};
  std::string output;
  TCommandRunner runner([&](const std::string& text) { output += text; }, stop);
  std::vector<TCommandRunner::TPoint> points;
  runner.SetHook([&](TCommandRunner::TPoint point, pid_t) {
    points.push_back(point);
    if (point == TCommandRunner::TPoint::BeforeStart) runner.Cancel();
  });
  runner.BeginJob();
  const auto start = std::chrono::steady_clock::now();
  ExpectNotStarted(runner.Run(command.c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(points, std::vector<TCommandRunner::TPoint>{TCommandRunner::TPoint::BeforeStart});
  EXPECT_EQ(output, "");
  EXPECT_FALSE(Exists(mark));
}

// A Cancel right after the command's process has come to exist, before the
// runner waits for it: the command is ended at once (its process group gets
// the request to end), not left to run its 30 s.
TEST(CommandRunner, CancelRightAfterTheSpawnEndsTheCommandAtOnce) {
  const char* const commands[] = {
      "exec sleep 30",
      // The shell ignores the request; its process group is killed after
      // the grace time.
      "trap '' TERM; sleep 30; sleep 30",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    std::atomic<bool> stop{false};
    TCommandRunner runner([](const std::string&) {}, stop);
    pid_t child = 0;
    runner.SetHook([&](TCommandRunner::TPoint point, pid_t pid) {
      if (point != TCommandRunner::TPoint::Started) return;
      child = pid;
      runner.Cancel();
    });
    runner.BeginJob();
    const auto start = std::chrono::steady_clock::now();
    const TCommandRunner::TResult result = runner.Run(command);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_GT(child, 0);
    EXPECT_EQ(result.failure, TCommandRunner::TFailure::None);
    ASSERT_GE(result.status, 0);
    EXPECT_TRUE(WIFSIGNALED(result.status));
    EXPECT_FALSE(result.Succeeded());
    // Reaped by the runner: the process is gone.
    EXPECT_NE(kill(child, 0), 0);
  }
}

// A job of two lines (a build's clean line, then its build line). A Cancel
// after the first line has ended, before the second starts, keeps the
// second from starting; so does a Cancel while the first runs, which ends
// the first at once.
TEST(CommandRunner, CancelBetweenOrDuringTheLinesOfAJobRunsNoFurtherLine) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string second = dir.path + "/second";
  const std::string secondLine = "touch '" + second + "'; echo second";
  std::atomic<bool> stop{false};
  std::string output;
  bool cancelOnGo = false;
  TCommandRunner* self = nullptr;
  TCommandRunner runner(
      [&](const std::string& text) {
        output += text;
        if (cancelOnGo && output.find("go\n") != std::string::npos) {
          cancelOnGo = false;
          self->Cancel();
        }
      },
      stop);
  self = &runner;

  // Between the lines.
  runner.BeginJob();
  EXPECT_TRUE(runner.Run("echo first").Succeeded());
  runner.Cancel();
  ExpectNotStarted(runner.Run(secondLine.c_str()));
  EXPECT_EQ(output, "first\n");
  EXPECT_FALSE(Exists(second));

  // While the first line runs (30 s unless it is ended).
  output.clear();
  cancelOnGo = true;
  runner.BeginJob();
  const auto start = std::chrono::steady_clock::now();
  const TCommandRunner::TResult first = runner.Run("echo go; exec sleep 30");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(first.Succeeded());
  ASSERT_GE(first.status, 0);
  EXPECT_TRUE(WIFSIGNALED(first.status));
  ExpectNotStarted(runner.Run(secondLine.c_str()));
  EXPECT_EQ(output, "go\n");
  EXPECT_FALSE(Exists(second));

  // The next job runs both lines.
  output.clear();
  runner.BeginJob();
  EXPECT_TRUE(runner.Run("echo first").Succeeded());
  EXPECT_TRUE(runner.Run(secondLine.c_str()).Succeeded());
  EXPECT_EQ(output, "first\nsecond\n");
  EXPECT_TRUE(Exists(second));
}

// A Cancel from another thread at any moment of a run: the command either
// never starts or is ended at once; it never runs its 30 s, and nothing of
// it is left running. Bounded: 60 runs, each of them short.
TEST(CommandRunner, CancelFromAnotherThreadAtAnyMomentEndsTheRun) {
  std::atomic<bool> stop{false};
  TCommandRunner runner([](const std::string&) {}, stop);
  std::vector<pid_t> children;
  runner.SetHook([&](TCommandRunner::TPoint point, pid_t pid) {
    if (point == TCommandRunner::TPoint::Started) children.push_back(pid);
  });
  int notStarted = 0, ended = 0;
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    runner.BeginJob();
    // From at once to a few milliseconds: before, during and after the
    // spawn.
    const auto delay = std::chrono::microseconds((i % 20) * 250);
    std::thread canceller([&runner, delay] {
      std::this_thread::sleep_for(delay);
      runner.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const TCommandRunner::TResult result = runner.Run("exec sleep 30");
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(result.Succeeded());
    if (result.failure == TCommandRunner::TFailure::Cancelled) {
      ++notStarted;
    } else {
      EXPECT_EQ(result.failure, TCommandRunner::TFailure::None);
      ASSERT_GE(result.status, 0);
      EXPECT_TRUE(WIFSIGNALED(result.status));
      ++ended;
    }
    // A Cancel that came after the run is still the job's: its next line
    // does not start.
    ExpectNotStarted(runner.Run("exec sleep 30"));
  }
  EXPECT_EQ(size_t(ended), children.size());
  for (pid_t child : children) EXPECT_NE(kill(child, 0), 0) << child;
  // Which outcomes came up depends on the machine (a thread usually takes
  // longer to start than the spawn); the hooks above reach each window.
  RecordProperty("not_started", notStarted);
  RecordProperty("ended", ended);
}

// With the runner told to stop (the plug-in is closing) no command starts.
TEST(CommandRunner, NoCommandStartsOnceTheRunnerIsToStop) {
  std::atomic<bool> stop{true};
  std::string output;
  TCommandRunner runner([&](const std::string& text) { output += text; }, stop);
  runner.BeginJob();
  ExpectNotStarted(runner.Run("echo ran"));
  EXPECT_EQ(output, "");
}

TEST(CommandRunner, WholeCharacters) {
  struct Case {
    std::string text;
    size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},              // two-byte character, first byte only
      {"a\xC3\xA9", 3},          // complete
      {"a\xE2\x82", 1},          // three-byte character, two bytes
      {"a\xE2\x82\xAC", 4},      // complete
      {"a\xF0\x9F\x98", 1},      // four-byte character, three bytes
      {"a\xF0\x9F\x98\x80", 5},  // complete
      {"a\x80\x80\x80\x80", 5},  // stray continuation bytes: nothing waits
      {"a\xFF", 2},              // not a lead byte: nothing waits
  };
  for (const Case& c : cases) EXPECT_EQ(WholeCharacters(c.text), c.whole) << testing::PrintToString(c.text);
}

TEST(CommandRunner, ValidTextRepairsEveryInvalidByte) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text;
    std::string repaired;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text\n", "plain text\n"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // U+FFFF and U+10FFFF stay
      {std::string("a\0b", 3), "a" + r + "b"},                           // zero byte
      {"a\xFF"
       "b",
       "a" + r + "b"},  // never a UTF-8 byte
      {"\x80", r},      // stray continuation
      {"\xC3", r},      // cut at the end
      {"\xE2\x82"
       "A",
       r + r + "A"},                        // cut in the middle
      {"\xC0\xAF", r + r},                  // overlong "/"
      {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},          // surrogate U+D800
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", r + r + r + r},  // lead byte beyond range
      {"ok\xC3\xA9\xFEok", "ok\xC3\xA9" + r + "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidText(c.text), c.repaired) << testing::PrintToString(c.text);
}

}  // namespace
