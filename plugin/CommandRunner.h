// The console's command runner without any widget: runs a shell command in a
// process group of its own and streams its output to a receiver, reaps it
// and ends what the command left running once its own process has ended.
// Also the UTF-8 repair that output needs before a text buffer takes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

// Length of the longest prefix of text that ends on a whole UTF-8 character;
// an incomplete sequence at the end waits for the next read.
size_t WholeCharacters(const std::string& text);

// The text as valid UTF-8 without zero bytes, which the text buffer needs:
// every byte that is not part of a valid character becomes U+FFFD.
std::string ValidText(const std::string& text);

class TCommandRunner {
 public:
  // Receives the command's output on the running thread, whole characters
  // at a time (possibly nothing); it may wait until its reader has caught
  // up, which makes the command wait on its pipe meanwhile.
  using TOutput = std::function<void(const std::string&)>;

  // Cancelled: the command was not started, since its job had been
  // cancelled (or the runner told to stop) first.
  enum class TFailure { None, Pipe, Spawn, Cancelled };
  struct TResult {
    TFailure failure = TFailure::None;
    int status = -1;   // the wait status of the command's shell; -1 when unknown
    std::string rest;  // an incomplete character at the very end of the output
    bool Succeeded() const;
  };

  // Where a run stands when the test hook is called (see SetHook).
  enum class TPoint {
    BeforeStart,  // the pipe is made; the command is about to be started or not
    Started,      // the command's process exists (its id is passed along)
  };
  using THook = std::function<void(TPoint, pid_t)>;

  // stop, once set, makes the runner stop waiting for output: the command
  // is then ended without its output being read to its end, and no command
  // starts any more.
  TCommandRunner(TOutput output, const std::atomic<bool>& stop);

  // Jobs. A job is the commands run for one request, one after the other
  // (a build's clean line, then its build line). BeginJob starts a new job,
  // before its first command is handed to the running thread; every Run
  // until the next BeginJob belongs to it. Cancel ends the current job from
  // any thread, whenever it comes, and for good: the command running now is
  // ended (its process group is asked to end, and Run stops waiting for the
  // command's own process, which a command that closed its output and runs
  // on would otherwise hold it for), a command of the job that has not
  // started yet does not start, nor does any later one of the job. A job
  // begun after it starts clean.
  void BeginJob();
  void Cancel();
  // The current job was cancelled: no command of it starts any more.
  bool JobCancelled();

  // Runs "/bin/sh -c command" with standard input from /dev/null and
  // standard output and error into one pipe, and answers once the command
  // is over and reaped; as part of the current job, so not at all when that
  // job was cancelled (failure Cancelled).
  TResult Run(const char* command);

  // Sends signal to the process group of the running command, if one runs;
  // from any thread.
  void Signal(int signal);

  // Tests only: hook is called on the running thread at each point of a
  // run, outside the runner's lock, so it may call Cancel. Set it while no
  // command runs.
  void SetHook(THook hook) { Hook = std::move(hook); }

 private:
  class TReader;
  int ReapChild(pid_t pid);
  void EndProcessGroup(pid_t group, TReader& reader);

  TOutput Output;
  const std::atomic<bool>& Stop;
  THook Hook;
  std::mutex ChildMutex;
  pid_t RunningChild = 0;  // process group of the running command; guarded by ChildMutex
  // The current job was cancelled. Set by Cancel and cleared by BeginJob
  // only, under ChildMutex, so that a command is started only while it is
  // clear and a Cancel after that finds the command's process group in
  // RunningChild; read without the lock while a command runs.
  std::atomic<bool> Cancelled{false};
};
