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

  enum class TFailure { None, Pipe, Spawn };
  struct TResult {
    TFailure failure = TFailure::None;
    int status = -1;   // the wait status of the command's shell; -1 when unknown
    std::string rest;  // an incomplete character at the very end of the output
    bool Succeeded() const;
  };

  // stop, once set, makes the runner stop waiting for output: the command
  // is then ended without its output being read to its end.
  TCommandRunner(TOutput output, const std::atomic<bool>& stop);

  // Runs "/bin/sh -c command" with standard input from /dev/null and
  // standard output and error into one pipe, and answers once the command
  // is over and reaped.
  TResult Run(const char* command);

  // Sends signal to the process group of the running command, if one runs;
  // from any thread.
  void Signal(int signal);
  // Ends the running command, if one runs, from any thread: its process
  // group is asked to end and Run stops waiting for the command's own
  // process, which a command that closed its output and runs on would
  // otherwise hold it for.
  void Cancel();

 private:
  class TReader;
  int ReapChild(pid_t pid);
  void EndProcessGroup(pid_t group, TReader& reader);

  TOutput Output;
  const std::atomic<bool>& Stop;
  std::mutex ChildMutex;
  pid_t RunningChild = 0;              // process group of the running command; guarded by ChildMutex
  std::atomic<bool> Cancelled{false};  // the running command is to end
};
