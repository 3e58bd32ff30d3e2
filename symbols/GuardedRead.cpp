#include "symbols/GuardedRead.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>

#include "symbols/DwarfTree.h"

namespace {

// The signals a failing library dies of.
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

// The child's part: runs work and writes one byte to report when it returned.
[[noreturn]] void RunChild(const std::function<void()>& work, std::chrono::seconds cpuLimit,
                           int reportDescriptor) {
  // A handler of this process (a crash handler that saves documents, say)
  // must not run in the copy: the copy dies by the default action, and
  // leaves no core file behind.
  const rlimit noCore = {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int s : FatalSignals) {
    ::signal(s, SIG_DFL);
    sigaddset(&fatal, s);
  }
  // Past the soft limit the system sends SIGXCPU, whose default action ends
  // the child; past the hard one, a second later, SIGKILL.
  ::signal(SIGXCPU, SIG_DFL);
  sigaddset(&fatal, SIGXCPU);
  rlimit cpu = {RLIM_INFINITY, RLIM_INFINITY};
  ::getrlimit(RLIMIT_CPU, &cpu);
  const rlim_t seconds = static_cast<rlim_t>(std::max<std::chrono::seconds::rep>(cpuLimit.count(), 1));
  if (cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > seconds) cpu.rlim_max = seconds + 1;
  cpu.rlim_cur = std::min(seconds, cpu.rlim_max);
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
  // The stream may lead into the host's console, and its buffer may still
  // hold text this process has not written yet: the copy writes nothing.
  std::cout.rdbuf(nullptr);
  bool returned = false;
  try {
    work();
    returned = true;
  } catch (...) {
  }
  if (returned) {
    const char done = 1;
    while (::write(reportDescriptor, &done, 1) < 0 && errno == EINTR) {
    }
  }
  ::_exit(returned ? 0 : 1);
}

// Images whose read ran to its end in a child, by what was read: the
// generation read as and the whole image (the program headers the read takes
// are read from it). The library reads the same bytes the same way, so the
// same image coming again (the IDE reads an unchanged image at the start of
// every session) is read here at once. The latest SoundReadsKept are kept; an
// image that was refused never is.
struct TSoundRead {
  int generation;
  std::string bytes;
};
std::mutex soundReadsLock;
std::deque<TSoundRead> soundReads;  // the latest last
std::atomic<uint64_t> readsApart{0};

bool ReadBefore(int generation, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(soundReadsLock);
  for (auto it = soundReads.begin(); it != soundReads.end(); ++it) {
    if (it->generation != generation || it->bytes != bytes) continue;
    TSoundRead found = std::move(*it);
    soundReads.erase(it);
    soundReads.push_back(std::move(found));
    return true;
  }
  return false;
}

void RememberRead(int generation, std::string bytes) {
  std::lock_guard<std::mutex> hold(soundReadsLock);
  soundReads.push_back({generation, std::move(bytes)});
  while (soundReads.size() > SoundReadsKept) soundReads.pop_front();
}

}  // namespace

bool RunsToItsEndApart(const std::function<void()>& work, std::chrono::seconds cpuLimit,
                       std::chrono::milliseconds waitLimit) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    RunChild(work, cpuLimit, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return false;
  }
  // The child's byte says it returned; the end of the pipe without one, that
  // it ended otherwise. Either comes at once, however the child ended, so
  // the wait is for the child and never longer than the wait limit.
  bool returned = false;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + waitLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    pollfd wait = {report[0], POLLIN, 0};
    const int rc = ::poll(&wait, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc > 0) {
      char done = 0;
      ssize_t n = 0;
      do {
        n = ::read(report[0], &done, 1);
      } while (n < 0 && errno == EINTR);
      returned = n == 1;
      ended = true;
    }
    break;
  }
  ::close(report[0]);
  // Still running at the wait limit (or the wait failed): the child is ended here.
  if (!ended) ::kill(child, SIGKILL);
  // Reaped whatever this process does with SIGCHLD: when it lets the system
  // reap its children, waitpid answers ECHILD once the child has ended.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return returned;
}

TDWarfTree* ReadDwarfTreeGuarded(Elf* elf, int processorGeneration, Elf32_Phdr* programHeaders, bool* ok) {
  // Without a handle the constructor reads nothing: it only reports.
  if (elf == nullptr || !ReadsApart) return new TDWarfTree(elf, processorGeneration, programHeaders, ok);
  if (::elf_cntl(elf, ELF_C_FDREAD) != 0) return nullptr;
  size_t size = 0;
  const char* raw = ::elf_rawfile(elf, &size);
  const bool known = raw != nullptr;
  std::string bytes = known ? std::string(raw, size) : std::string();
  if (!known || !ReadBefore(processorGeneration, bytes)) {
    ++readsApart;
    const bool read = RunsToItsEndApart(
        [&] {
          // The copy ends right after the read: its memory goes with it.
          bool childOk = true;
          static_cast<void>(new TDWarfTree(elf, processorGeneration, programHeaders, &childOk));
        },
        ReadApartCpuLimit, ReadApartWaitLimit);
    if (!read) return nullptr;
    if (known) RememberRead(processorGeneration, std::move(bytes));
  }
  return new TDWarfTree(elf, processorGeneration, programHeaders, ok);
}

void ForgetSoundReads() {
  std::lock_guard<std::mutex> hold(soundReadsLock);
  soundReads.clear();
}

uint64_t GuardedReadsMadeApart() { return readsApart; }
