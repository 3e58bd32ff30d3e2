// The command runner: spawn, pipe, reaping and the end of the command's
// process group, and the UTF-8 repair of output.
#include "plugin/CommandRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Length of the valid character at text[0], at most n bytes available; 0
// when none starts there. Zero bytes, overlong forms, surrogates and values
// beyond U+10FFFF are not valid.
size_t ValidCharacter(const unsigned char* text, size_t n) {
  const unsigned char c = text[0];
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < need || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < need; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return need;
}

// A descriptor below 3 would be overwritten by the child's standard streams.
bool MoveAboveStandardStreams(int& fd) {
  if (fd > 2) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  fd = moved;
  return moved >= 0;
}

// Starts "/bin/sh -c command" in a process group of its own, with standard
// input from /dev/null and standard output and error into out. Every other
// descriptor is closed in the child; signal dispositions and mask are reset.
// Answers the child's process id, or -1.
pid_t SpawnShell(const char* command, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, out, 1) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, out, 2) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
       posix_spawnattr_setsigdefault(&attr, &defaults) == 0 && posix_spawnattr_setpgroup(&attr, 0) == 0 &&
       posix_spawnattr_setflags(&attr,
                                POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;
  pid_t pid = -1;
  if (ok) {
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    if (posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) != 0) pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A descriptor that becomes readable when the process ends, or -1 where the
// system offers none (the runner then looks at the process on each wait).
int OpenProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) return fd;
#endif
  (void)pid;
  return -1;
}

// The child has ended; it stays unreaped, so that its id, which names its
// process group, cannot be given to another process meanwhile.
bool ChildHasEnded(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

// A tool that the command started may outlive it. Once the command's own
// process has ended, its process group is asked to end; what it still
// writes is read until the pipe closes, and after a grace time the group is
// killed. Output already in the pipe is read in either case.
const int kGroupGraceMs = 1000;

}  // namespace

size_t WholeCharacters(const std::string& text) {
  const size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t need = 1;
    if ((c & 0xE0) == 0xC0)
      need = 2;
    else if ((c & 0xF0) == 0xE0)
      need = 3;
    else if ((c & 0xF8) == 0xF0)
      need = 4;
    return need > back ? n - back : n;
  }
  return n;
}

std::string ValidText(const std::string& text) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t at = 0;
  while (at < n) {
    const size_t length = ValidCharacter(bytes + at, n - at);
    if (length == 0) break;
    at += length;
  }
  if (at == n) return text;
  std::string out;
  out.reserve(n + 16);
  out.append(text, 0, at);
  while (at < n) {
    const size_t length = ValidCharacter(bytes + at, n - at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

bool TCommandRunner::TResult::Succeeded() const {
  return failure == TFailure::None && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the command's output from the pipe and hands it to the receiver, at
// most 1024 bytes per read and whole characters at a time.
class TCommandRunner::TReader {
 public:
  TReader(TCommandRunner& runner, int pipeEnd) : Runner(runner), fd(pipeEnd) {}

  // Waits at most timeoutMs for output, or for other to become readable,
  // and hands over what one read gives.
  void Wait(int other, int timeoutMs) {
    struct pollfd fds[2];
    nfds_t n = 0;
    if (!ended) fds[n++] = {fd, POLLIN, 0};
    if (other >= 0) fds[n++] = {other, POLLIN, 0};
    const int ready = poll(fds, n, timeoutMs);
    if (ready > 0 && !ended && fds[0].revents != 0) ReadOnce();
  }
  // Reads until every writer has closed the pipe, at most timeoutMs.
  void WaitForEnd(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended && !Runner.Stop.load()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      Wait(-1, int(left));
    }
  }
  // Reads what the pipe holds now, without waiting for more; at most limit
  // bytes, so that a writer that never stops cannot hold the runner.
  void ReadWhatIsThere(size_t limit) {
    for (size_t done = 0; !ended && done < limit; done += 1024) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ReadOnce();
    }
  }

  TCommandRunner& Runner;
  const int fd;
  bool ended = false;   // every writer has closed the pipe
  std::string pending;  // the start of a character whose rest is still to come

 private:
  void ReadOnce() {
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      ended = true;
      return;
    }
    pending.append(buffer, size_t(n));
    const size_t whole = WholeCharacters(pending);
    const std::string text = pending.substr(0, whole);
    pending.erase(0, whole);
    Runner.Output(text);
  }
};

TCommandRunner::TCommandRunner(TOutput output, const std::atomic<bool>& stop)
    : Output(std::move(output)), Stop(stop) {}

void TCommandRunner::Signal(int signal) {
  std::lock_guard<std::mutex> lock(ChildMutex);
  if (RunningChild > 0) kill(-RunningChild, signal);
}

void TCommandRunner::BeginJob() {
  std::lock_guard<std::mutex> lock(ChildMutex);
  Cancelled = false;
}

void TCommandRunner::Cancel() {
  std::lock_guard<std::mutex> lock(ChildMutex);
  Cancelled = true;
  if (RunningChild > 0) kill(-RunningChild, SIGTERM);
}

bool TCommandRunner::JobCancelled() {
  std::lock_guard<std::mutex> lock(ChildMutex);
  return Cancelled.load();
}

// Waits for the child and answers its status; the process group is forgotten
// before the child is reaped, so a shutdown never signals a reused id.
int TCommandRunner::ReapChild(pid_t pid) {
  siginfo_t info;
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(ChildMutex);
    RunningChild = 0;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

void TCommandRunner::EndProcessGroup(pid_t group, TReader& reader) {
  kill(-group, SIGTERM);
  reader.WaitForEnd(kGroupGraceMs);
  kill(-group, SIGKILL);
  reader.WaitForEnd(kGroupGraceMs);
  // A waiting receiver may have taken longer than the grace time to take
  // the output; what was written before is still handed over.
  reader.ReadWhatIsThere(size_t(1) << 20);
}

TCommandRunner::TResult TCommandRunner::Run(const char* command) {
  TResult result;
  if (Stop.load() || JobCancelled()) {
    result.failure = TFailure::Cancelled;
    return result;
  }
  // 1. Pipe and child.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.failure = TFailure::Pipe;
    return result;
  }
  if (!MoveAboveStandardStreams(fds[0]) || !MoveAboveStandardStreams(fds[1])) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    result.failure = TFailure::Pipe;
    return result;
  }
  if (Hook) Hook(TPoint::BeforeStart, 0);
  // The command starts only while its job is not cancelled, decided under
  // the lock that Cancel takes: a Cancel before this point keeps it from
  // starting, one after it finds its process group.
  pid_t pid = -1;
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> lock(ChildMutex);
    cancelled = Cancelled.load() || Stop.load();
    if (!cancelled) {
      pid = SpawnShell(command, fds[1]);
      if (pid > 0) RunningChild = pid;
    }
  }
  close(fds[1]);
  if (pid > 0) fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  if (pid <= 0) {
    close(fds[0]);
    result.failure = cancelled ? TFailure::Cancelled : TFailure::Spawn;
    return result;
  }
  if (Hook) Hook(TPoint::Started, pid);

  // 2. The output, at most 1024 bytes per read, whole characters at a
  // time, until the command's own process has ended. Then its process
  // group is ended: a tool it started may still hold the pipe open, and
  // the command is over all the same. What is left in the pipe is read
  // until every writer is gone, within a bound.
  TReader reader(*this, fds[0]);
  const int pidfd = OpenProcessHandle(pid);
  while (!Stop.load() && !Cancelled.load() && !ChildHasEnded(pid)) reader.Wait(pidfd, 100);
  if (pidfd >= 0) close(pidfd);
  EndProcessGroup(pid, reader);
  close(fds[0]);

  // 3. The status.
  result.status = ReapChild(pid);
  result.rest = reader.pending;
  return result;
}
