// Flat C interface of the debugger core and its worker thread.
//
// The session's interpreter is held by a shared owner: the synchronous calls
// and the worker's bodies take their own reference for the time they use it,
// so the end of a session (DeInit, or the console word quit on the worker)
// never deletes an interpreter that another thread is still using. Calls
// that touch the interpreter's state hold its session lock; run requests do
// not hold it while the target runs, and stop requests never take it.
//
// Starting and ending a session are claimed through one atomic phase: Init
// moves it from "no session" to "starting" and only the Init that made this
// move loads an image; the end of a session moves it from "running" to
// "ending". The session's globals are written only by the holder of such a
// claim, so two Inits, or an Init and a DeInit, never write them at once.
// A session stays "ending" until its interpreter is deleted, by whichever
// thread lets go of it last; a new Init waits for that.
//
// The worker is owned by the caller that took it (Thfree from true to
// false) until its body frees it; only DeInit keeps it past the body, to
// join the end of the session itself before it frees the worker.
//
// Run, continue and step requests work on their own copies of the stop
// position and hand it to the caller (its file buffer, CurrentLine,
// NextPosIsValid, its TDBGParrent) only while their session is still the
// live one: a request that DeInit gave up on must not touch the caller's
// buffer or view, which the caller frees once DeInit has returned.
#include "debugger/DebuggerApi.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "debugger/ConsoleWords.h"
#include "debugger/Interface.h"
#include "model/ParrentModel.h"
#include "model/StatusText.h"

TStatusText* ErrorMesageFromModelToGeany = nullptr;
std::thread Thread;
TInterface* Interface = nullptr;
std::atomic<bool> Inicialized{false};
std::string BinPath;
uint64_t CurrentLine = 0;
bool NextPosIsValid = false;
std::list<std::string> Files;
bool DataPrintingTypeWasSetByLabel = false;
int32_t DataPrintingType = 8;
std::atomic<bool> Thfree{true};
std::atomic<int> DeInitWorkerWaitMs{5000};

namespace {

enum TSessionPhase : int { NoSession, Starting, Running, Ending };
std::atomic<int> SessionPhase{NoSession};
// Init and DeInit wait on this for an ending session's teardown to finish:
// the phase leaves Ending only once the interpreter (and with it the model,
// its threads and its UART bridge) is gone.
std::mutex TeardownMutex;
std::condition_variable TeardownDone;
// How long Init and DeInit wait for a teardown that another thread still
// holds up (a print or a jump report that has the old session in hand).
constexpr std::chrono::seconds TeardownWait{20};

// The ending session is held by a job on the worker that ignored DeInit's
// stop: its teardown comes when the job ends, which may take any time, so
// nobody waits for it. Guarded by TeardownMutex.
bool TeardownLeftToJob = false;

void TeardownFinished() {
  {
    std::lock_guard<std::mutex> lock(TeardownMutex);
    SessionPhase.store(NoSession);
    TeardownLeftToJob = false;
  }
  TeardownDone.notify_all();
}

// False when the teardown of an ending session did not finish in time, or
// is left to a job on the worker (leftToJob then tells so).
bool WaitForTeardown(bool* leftToJob = nullptr) {
  std::unique_lock<std::mutex> lock(TeardownMutex);
  TeardownDone.wait_for(lock, TeardownWait,
                        [] { return SessionPhase.load() != Ending || TeardownLeftToJob; });
  if (leftToJob != nullptr) *leftToJob = SessionPhase.load() == Ending && TeardownLeftToJob;
  return SessionPhase.load() != Ending;
}

// A session's interpreter together with the image path it reads: every
// session has a copy of its own, which outlives the interpreter. Each
// published session has a number of its own, so that the end of a session
// never ends a later one. The last owner to let go of a published session
// deletes the interpreter and then ends the session's teardown.
struct TSessionHolder {
  std::string Path;
  std::unique_ptr<TInterface> Interpreter;
  uint64_t Number = 0;
  bool Published = false;
  ~TSessionHolder() {
    Interpreter.reset();
    if (Published) TeardownFinished();
  }
};
std::shared_ptr<TSessionHolder> SessionOwner;
uint64_t LastSessionNumber = 0;  // written by the holder of the Starting claim

// Run, continue and step requests report their stop into the caller's file
// buffer, CurrentLine and NextPosIsValid and to the caller's TDBGParrent
// only while their session is the deliverable one: the number of the
// published session, 0 once it has ended or its worker was abandoned. A
// report is handed over entirely under DeliveryMutex after the check, so
// once the number is cleared no report of the old session is in progress
// and none starts: the caller may free its buffer and its view.
std::mutex DeliveryMutex;
uint64_t DeliverableSession = 0;  // guarded by DeliveryMutex

// The session numbered `number` takes no more reports (when it is the
// deliverable one); waits for a report in progress to be handed over.
void StopDelivery(uint64_t number) {
  std::lock_guard<std::mutex> lock(DeliveryMutex);
  if (DeliverableSession == number) DeliverableSession = 0;
}

// PlJoinWorker and DeInit wait on this for the worker to become free.
std::mutex WorkerMutex;
std::condition_variable WorkerFreed;
// Keeps the thread handle's joins and replacement apart: the owner of the
// worker replaces it, and anyone may join a finished worker.
std::mutex ThreadMutex;

void ReleaseWorker() {
  {
    std::lock_guard<std::mutex> lock(WorkerMutex);
    Thfree.store(true, std::memory_order_release);
  }
  WorkerFreed.notify_all();
}

// Waits at most timeout for the worker to become free; true when it is.
bool WaitWorkerFree(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(WorkerMutex);
  return WorkerFreed.wait_for(lock, timeout, [] { return Thfree.load(std::memory_order_acquire); });
}

// Joins the worker thread unless it is the calling thread.
void JoinWorkerThread() {
  std::lock_guard<std::mutex> lock(ThreadMutex);
  if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id()) Thread.join();
}

std::atomic<PlQuitHook> QuitHook{nullptr};
std::atomic<void*> QuitHookData{nullptr};

// At the end of the process a finished worker is joined (a joinable thread
// object must not be destroyed); one still running is let go.
struct TWorkerCleanup {
  ~TWorkerCleanup() {
    if (!Thread.joinable()) return;
    if (Thfree.load())
      Thread.join();
    else
      Thread.detach();
  }
} WorkerCleanup;

// The text the last Print of this thread answered: it stays valid until the
// thread's next Print, whatever happens to the session it came from.
thread_local std::string PrintedText;

void WriteLine(const std::string& text) { std::cout << text + "\n" << std::flush; }

std::shared_ptr<TSessionHolder> CurrentHolder() {
  if (!Inicialized.load()) return nullptr;
  return std::atomic_load(&SessionOwner);
}

std::shared_ptr<TInterface> CurrentSession() {
  std::shared_ptr<TSessionHolder> holder = CurrentHolder();
  if (!holder) return nullptr;
  TInterface* interpreter = holder->Interpreter.get();
  return std::shared_ptr<TInterface>(std::move(holder), interpreter);
}

void Report(const char* where) {
  try {
    WriteLine(std::string("Debugger error in ") + where);
  } catch (...) {
  }
}

// The worker runs one of the shell's build or upload jobs (not a request
// of the session). Written by whoever takes the worker, before the body's
// thread begins: a console line given at once must see what the worker was
// taken for, not what it ran last.
std::atomic<bool> JobOnWorker{false};

// Takes the free worker for body; false (body dropped) while it is busy.
// The body frees the worker as its last action, unless the caller keeps the
// worker (keep): the caller then joins the thread and frees it itself. job:
// the body is a build or upload job of the shell.
bool TakeWorker(std::function<void()> body, bool keep = false, bool job = false) {
  bool expected = true;
  if (!Thfree.compare_exchange_strong(expected, false)) return false;
  JobOnWorker = job;
  // The new request starts with no pause pending; one given from now on is
  // for it, even before its thread gets to run.
  if (std::shared_ptr<TInterface> session = CurrentSession()) session->Bridge.PauseLatched = false;
  try {
    std::lock_guard<std::mutex> lock(ThreadMutex);
    // The previous body has freed the worker: its thread is at its end.
    if (Thread.joinable()) Thread.join();
    Thread = std::thread([body = std::move(body), keep]() {
      try {
        body();
      } catch (const std::exception& e) {
        Report(e.what());
      } catch (...) {
        Report("a debugger request");
      }
      if (!keep) ReleaseWorker();
    });
  } catch (...) {
    // No thread could be started: the worker stays free.
    ReleaseWorker();
    return false;
  }
  return true;
}

// Ends the session numbered `number` (any session when 0): the interpreter
// is deleted here unless another thread still holds it, which then deletes
// it when it lets go; the teardown ends with that deletion. Only one caller
// ends a session; a session that a new Init made meanwhile is left alone.
// True when this call ended it.
bool EndSession(uint64_t number = 0) {
  int running = Running;
  if (!SessionPhase.compare_exchange_strong(running, Ending)) return false;
  std::shared_ptr<TSessionHolder> current = std::atomic_load(&SessionOwner);
  if (!current || (number != 0 && current->Number != number)) {
    SessionPhase.store(Running);
    return false;
  }
  Inicialized = false;
  StopDelivery(current->Number);
  ErrorMesageFromModelToGeany = nullptr;
  Interface = nullptr;
  std::atomic_store(&SessionOwner, std::shared_ptr<TSessionHolder>());
  current.reset();
  return true;
}

// Loads the image of a session that the caller has claimed and publishes
// the session; false when the load failed (nothing is published then).
bool StartSession(const char* path) {
  const size_t length = std::strlen(path);
  std::shared_ptr<TSessionHolder> holder = std::make_shared<TSessionHolder>();
  holder->Path.assign(path, length);
  holder->Interpreter.reset(new TInterface(&holder->Path[0]));
  TInterface* interpreter = holder->Interpreter.get();
  interpreter->PluginMode = true;
  interpreter->LoadFile();
  if (!interpreter->PluginMode) {
    holder.reset();
    WriteLine(std::string("Can`t load the program image ") + path);
    return false;
  }
  holder->Number = ++LastSessionNumber;
  holder->Published = true;
  {
    std::lock_guard<std::mutex> lock(DeliveryMutex);
    DeliverableSession = holder->Number;
  }
  BinPath = holder->Path;
  Interface = interpreter;
  ErrorMesageFromModelToGeany = interpreter->ModelStatus;
  std::atomic_store(&SessionOwner, std::move(holder));
  SessionPhase.store(Running);
  Inicialized = true;
  return true;
}

// Pauses the session's run that holds the worker until the worker is free;
// false when it is not free within a few seconds. The pause reports no
// position (the run reports its own stop), so it never waits for the
// session lock.
bool StopRunAndWaitForWorker(const std::shared_ptr<TInterface>& session) {
  for (int round = 0; round < 50; ++round) {
    session->Bridge.Pause();
    if (WaitWorkerFree(std::chrono::milliseconds(100))) return true;
  }
  return false;
}

void ConsoleLineBody(const std::string& line);

// A console line while the worker is busy. While a run of the session holds
// it, the stop word acts at once, as the stop request does, and kill and
// quit stop the run and then take the worker; every other line, and every
// line while a build or upload job runs, gets the busy note: none is lost
// without a word.
void BusyConsoleLine(const std::string& line) {
  std::shared_ptr<TInterface> session = CurrentSession();
  if (!session) return;
  const std::vector<std::string> words = zqconsole::WordsOfLine(line);
  const zqconsole::Command* command =
      words.empty() ? nullptr : zqconsole::DispatchedCommand(words[0].c_str());
  if (JobOnWorker.load() || command == nullptr || command->stage == zqconsole::Stage::Dispatched) {
    std::cout << zqconsole::BusyNote << std::flush;
    return;
  }
  if (!command->arguments.Fits(static_cast<int>(words.size()) - 1)) {
    if (command->arguments.refusal != nullptr) std::cout << command->arguments.refusal << std::flush;
    return;
  }
  if (std::strcmp(command->name, "stop") == 0) {
    // The run in flight reports where it stopped.
    WriteLine("Sending signal to stop");
    session->Bridge.Pause();
    return;
  }
  if (!StopRunAndWaitForWorker(session) || !TakeWorker([line] { ConsoleLineBody(line); }))
    std::cout << zqconsole::BusyNote << std::flush;
}

// The number of the current session; 0 without one.
uint64_t CurrentSessionNumber() {
  std::shared_ptr<TSessionHolder> holder = CurrentHolder();
  return holder ? holder->Number : 0;
}

// A run, continue or step request on the worker, made while the session
// numbered `number` was current (0: none). The interpreter reports into
// the request's own buffer and places; the stop reaches the caller only
// while that session is still the deliverable one. A request that DeInit
// abandoned drops its stop: by then the caller may have freed its buffer
// and its view, or made new ones for a new session.
void RunRequest(uint64_t number, char* file, TDBGParrent* parent, int kind, int mode) {
  std::shared_ptr<TSessionHolder> holder = CurrentHolder();
  if (!holder || holder->Number != number) return;
  TInterface* interpreter = holder->Interpreter.get();
  std::shared_ptr<TInterface> session(std::move(holder), interpreter);
  // A path that does not fit leaves the empty name here (and line 0), so
  // that the copy below always fits the caller's buffer.
  std::vector<char> stopFile(PlFileBufferSize, '\0');
  uint64_t line = 0;
  bool valid = false;
  if (kind == 0) {
    session->PlRun(stopFile.data(), &line, &valid);
  } else if (kind == 1) {
    valid = true;
    {
      std::lock_guard<std::mutex> lock(DeliveryMutex);
      if (DeliverableSession == number) NextPosIsValid = true;
    }
    session->PlContinue(stopFile.data(), &line, &valid);
  } else {
    session->PlStep(stopFile.data(), &line, &valid, mode);
  }
  // The request has stopped, whatever stopped it: its temporary
  // breakpoints go before anything else can see them.
  session->ClearCallerBreaks(true);
  session.reset();
  std::lock_guard<std::mutex> lock(DeliveryMutex);
  if (DeliverableSession != number) return;
  CurrentLine = line;
  NextPosIsValid = valid;
  if (file != nullptr) std::memcpy(file, stopFile.data(), std::strlen(stopFile.data()) + 1);
  if (parent != nullptr)
    parent->ExecutionEpiloge(file != nullptr ? file : stopFile.data(), static_cast<unsigned long>(line),
                             valid);
}

// Copies a source path into a caller's buffer of PlFileBufferSize; a path
// that does not fit is not cut: the buffer gets the empty name.
bool CopyPath(char* file, const std::string& path) {
  if (path.size() >= PlFileBufferSize) {
    WriteLine("The source path is longer than " + std::to_string(PlFileBufferSize - 1) +
              " characters: " + path);
    file[0] = '\0';
    return false;
  }
  std::memcpy(file, path.c_str(), path.size() + 1);
  return true;
}

// A console line on the worker.
void ConsoleLineBody(const std::string& line) {
  std::shared_ptr<TSessionHolder> holder = CurrentHolder();
  if (!holder) return;
  const uint64_t number = holder->Number;
  TInterface* interpreter = holder->Interpreter.get();
  std::shared_ptr<TInterface> session(std::move(holder), interpreter);
  session->PlPutCMD(line);
  const bool quit = session->QuitRequested.load();
  session.reset();
  if (!quit) return;
  // quit ends the debugging session only; the shell learns of it through
  // its hook and decides what to do. A quit whose session has already been
  // ended (by DeInit, which may have given up on this line) calls no hook:
  // by now the shell may have started a new session, which it must not end.
  if (!EndSession(number)) return;
  if (PlQuitHook hook = QuitHook.load()) hook(QuitHookData.load());
}

// DeInit gave up waiting for a worker whose job ignores the stop: the
// session ends here, without the worker. The job keeps what it holds (the
// worker thread, and the interpreter when it has it in hand, which is then
// deleted when the job lets go of it); nothing is waited for any more.
void AbandonWorker(uint64_t number, int waitMs) {
  EndSession(number);
  // Whatever the job is, it reports nothing to the caller any more: the
  // caller frees its buffers and its view once DeInit returns.
  StopDelivery(number);
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(TeardownMutex);
    held = SessionPhase.load() == Ending;
    TeardownLeftToJob = held;
  }
  TeardownDone.notify_all();
  const std::string waited =
      waitMs % 1000 == 0 ? std::to_string(waitMs / 1000) + " s" : std::to_string(waitMs) + " ms";
  std::string text = "The debugger worker did not stop within " + waited +
                     ": its job ignores the stop request and runs on. ";
  if (held)
    text +=
        "The job still uses the debugging session: the session is left to end when the job does, "
        "and a new session can start only then.";
  else
    text += "The debugging session has ended; the worker takes no request until the job ends.";
  WriteLine(text);
}

// Why the last Init of this thread refused to start a session (see
// InitRefusal).
thread_local std::string InitRefusalText;

// Ends the current session: stops the target until the worker can be taken
// for the end of this session, waiting for it at most waitMs; when that
// passes, the session ends without the worker (AbandonWorker, which names
// shownMs as the time waited).
void EndCurrentSession(int waitMs, int shownMs) {
  std::shared_ptr<TSessionHolder> holder = CurrentHolder();
  if (!holder) {
    // None, or one that another caller is ending: return once it is gone.
    WaitForTeardown();
    return;
  }
  const uint64_t number = holder->Number;
  holder.reset();
  // A request of another caller may take the worker first, and another
  // caller (a second DeInit, the console's quit) may end the session. The
  // stop is the pause alone: no position is reported, as that would wait
  // for the session lock, which a console line on the worker may hold as
  // long as its job lasts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    std::shared_ptr<TSessionHolder> current = CurrentHolder();
    if (!current || current->Number != number) break;
    current->Interpreter->Bridge.Pause();
    current.reset();
    // The end of the session keeps the worker: only this caller, its
    // owner, joins the thread and frees the worker.
    if (TakeWorker([number] { EndSession(number); }, true)) {
      JoinWorkerThread();
      ReleaseWorker();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      AbandonWorker(number, shownMs);
      return;
    }
    WaitWorkerFree(std::chrono::milliseconds(10));
  }
  WaitForTeardown();
}

}  // namespace

std::string InitRefusal() { return InitRefusalText; }

void DeInitAfterWaiting(int waitedMs) {
  try {
    EndCurrentSession(0, waitedMs);
  } catch (...) {
    Report("DeInit");
  }
}

extern "C" {

bool Init(const char* path) {
  InitRefusalText.clear();
  if (path == nullptr) return false;
  // A session that is still ending (its interpreter held by a print or a
  // report on another thread) is waited for: the new session starts only
  // when the old model, its threads and its UART bridge are gone.
  // One whose job on the worker still holds it is not waited for.
  for (;;) {
    int none = NoSession;
    if (SessionPhase.compare_exchange_strong(none, Starting)) break;
    if (none != Ending) return false;
    bool leftToJob = false;
    if (!WaitForTeardown(&leftToJob)) {
      InitRefusalText =
          leftToJob
              ? "The previous debugging session has not ended yet: a job on the debugger worker still uses "
                "it. No new session was started."
              : "The previous debugging session has not ended yet. No new session was started.";
      WriteLine(InitRefusalText);
      return false;
    }
  }
  bool started = false;
  try {
    started = StartSession(path);
  } catch (...) {
    Report("Init");
  }
  if (!started) SessionPhase.store(NoSession);
  return started;
}

void DeInit() {
  try {
    const int waitMs = DeInitWorkerWaitMs.load();
    EndCurrentSession(waitMs, waitMs);
  } catch (...) {
    Report("DeInit");
  }
}

void PlRun(char* file, unsigned long* line, bool* flag, TDBGParrent* parent) {
  (void)line, (void)flag;
  try {
    const uint64_t number = CurrentSessionNumber();
    TakeWorker([number, file, parent] { RunRequest(number, file, parent, 0, 0); });
  } catch (...) {
    Report("PlRun");
  }
}

void PlContinue(char* file, unsigned long* line, bool* flag, TDBGParrent* parent) {
  (void)line, (void)flag;
  try {
    const uint64_t number = CurrentSessionNumber();
    TakeWorker([number, file, parent] { RunRequest(number, file, parent, 1, 0); });
  } catch (...) {
    Report("PlContinue");
  }
}

void PlStep(char* file, unsigned long* line, bool* flag, TDBGParrent* parent, int mode) {
  (void)line, (void)flag;
  try {
    const uint64_t number = CurrentSessionNumber();
    TakeWorker([number, file, parent, mode] { RunRequest(number, file, parent, 2, mode); });
  } catch (...) {
    Report("PlStep");
  }
}

void PlPutCMD(std::string line) {
  try {
    if (!TakeWorker([line] { ConsoleLineBody(line); })) BusyConsoleLine(line);
  } catch (...) {
    Report("PlPutCMD");
  }
}

void PlExecute(void* argument, PlJob job) {
  try {
    TakeWorker(
        [argument, job] {
          if (job) job(argument);
        },
        /*keep=*/false, /*job=*/true);
  } catch (...) {
    Report("PlExecute");
  }
}

void PlExecute2(void* first, void* second, PlJob job) {
  try {
    TakeWorker(
        [first, second, job] {
          if (job) {
            job(first);
            job(second);
          }
        },
        /*keep=*/false, /*job=*/true);
  } catch (...) {
    Report("PlExecute2");
  }
}

bool PlJoinWorker(int timeoutMs) {
  try {
    if (!WaitWorkerFree(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs))) return false;
    // The body has released the worker and is at its very end.
    JoinWorkerThread();
    return true;
  } catch (...) {
    Report("PlJoinWorker");
    return false;
  }
}

void PlStop(char* file, unsigned long* line, bool* flag) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return;
    std::vector<char> scratch;
    if (file == nullptr) {
      scratch.assign(PlFileBufferSize, '\0');
      file = scratch.data();
    }
    uint64_t row = 0;
    bool valid = false;
    session->PlStop(file, &row, &valid);
    if (line != nullptr) *line = static_cast<unsigned long>(row);
    if (flag != nullptr) *flag = valid;
  } catch (...) {
    Report("PlStop");
  }
}

void PlPause() {
  try {
    if (std::shared_ptr<TInterface> session = CurrentSession()) session->Bridge.Pause();
  } catch (...) {
    Report("PlPause");
  }
}

namespace {

bool CallerBreak(char* file, long line, TBreakPointsList::Setter by) {
  std::shared_ptr<TInterface> session = CurrentSession();
  if (!session || file == nullptr || line < 0) return false;
  TInterface::SessionGuard guard(session->SessionLock());
  if (!session->SetFileByName(file)) return false;
  return session->SetBreak(static_cast<uint64_t>(line), by);
}

}  // namespace

bool PlBreak(char* file, long line) {
  try {
    return CallerBreak(file, line, TBreakPointsList::Setter::Caller);
  } catch (...) {
    Report("PlBreak");
    return false;
  }
}

bool PlTempBreak(char* file, long line) {
  try {
    return CallerBreak(file, line, TBreakPointsList::Setter::CallerOnce);
  } catch (...) {
    Report("PlTempBreak");
    return false;
  }
}

void ClearBreaks() {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return;
    TInterface::SessionGuard guard(session->SessionLock());
    session->ClearBreaks();
  } catch (...) {
    Report("ClearBreaks");
  }
}

void ClearPlBreaks() {
  try {
    if (std::shared_ptr<TInterface> session = CurrentSession()) session->ClearCallerBreaks(false);
  } catch (...) {
    Report("ClearPlBreaks");
  }
}

bool PlJump(char* file, long line, TDBGParrent* parent) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session || file == nullptr || line < 0) return false;
    uint64_t address = 0;
    std::string path;
    uint64_t row = 0;
    {
      TInterface::SessionGuard guard(session->SessionLock());
      if (!session->PlJump(file, static_cast<uint64_t>(line), &address)) return false;
      session->DefinePositionInFileByAddress(&path, &row, address, nullptr);
    }
    if (!CopyPath(file, path)) row = 0;
    if (parent != nullptr) parent->ExecutionEpiloge(file, static_cast<unsigned long>(row), true);
    return true;
  } catch (...) {
    Report("PlJump");
    return false;
  }
}

bool PlWorkerRunsJob() { return !Thfree.load() && JobOnWorker.load(); }

bool PlImageRefusesJump(const char* imagePath, const char* file, long line) {
  try {
    if (imagePath == nullptr) return false;
    // No session jumps to no line.
    if (file == nullptr || line < 0) return true;
    bool known = false;
    const bool code = TInterface::ImageHasCodeAt(imagePath, file, static_cast<uint64_t>(line), &known);
    return known && !code;
  } catch (...) {
    Report("PlImageRefusesJump");
    return false;
  }
}

const char* Print(const char* expression, int format) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session || expression == nullptr) return nullptr;
    TInterface::SessionGuard guard(session->SessionLock());
    DataPrintingTypeWasSetByLabel = false;
    std::string text(expression);
    const char* result = session->PlPrint(&text, format);
    DataPrintingTypeWasSetByLabel = session->typeFromLabel;
    DataPrintingType = session->printSize;
    if (result == nullptr) return nullptr;
    // The interpreter's text goes with its session; the caller gets a copy
    // of its own.
    PrintedText = result;
    return PrintedText.c_str();
  } catch (...) {
    Report("Print");
    return nullptr;
  }
}

void FreeCharString(const char* text) { (void)text; }

bool PlSet(const char* destination, const char* value) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session || destination == nullptr || value == nullptr) return false;
    TInterface::SessionGuard guard(session->SessionLock());
    DataPrintingTypeWasSetByLabel = false;
    std::string d(destination);
    std::string v(value);
    const bool result = session->PlSet(&d[0], &v[0]);
    DataPrintingTypeWasSetByLabel = session->typeFromLabel;
    DataPrintingType = session->printSize;
    return result;
  } catch (...) {
    Report("PlSet");
    return false;
  }
}

std::list<std::string>* PlLoadFiles() {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return nullptr;
    session->PlLoadFiles(&Files);
    return &Files;
  } catch (...) {
    Report("PlLoadFiles");
    return nullptr;
  }
}

void PlSetCell(int cell) {
  try {
    if (std::shared_ptr<TInterface> session = CurrentSession()) session->SetCell(cell);
  } catch (...) {
    Report("PlSetCell");
  }
}

bool ConnectByJtagPart1(uint32_t* w0, uint32_t* w4) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return false;
    TInterface::SessionGuard guard(session->SessionLock());
    return session->Bridge.ConnectByJtagPart1(w0, w4);
  } catch (...) {
    Report("ConnectByJtagPart1");
    return false;
  }
}

void ConnectByJtagPart2(uint32_t w0, uint32_t w4) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return;
    TInterface::SessionGuard guard(session->SessionLock());
    session->Bridge.ConnectByJtagPart2(w0, w4);
  } catch (...) {
    Report("ConnectByJtagPart2");
  }
}

bool PlTakeModelStatus(std::string* text) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session || session->ModelStatus == nullptr) return false;
    std::string taken = session->ModelStatus->Take();
    if (taken.empty()) return false;
    if (text != nullptr) *text = std::move(taken);
    return true;
  } catch (...) {
    Report("PlTakeModelStatus");
    return false;
  }
}

bool PlReportedAddress(uint64_t* address) {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    if (!session) return false;
    if (address != nullptr) *address = session->ReportedAddress.load();
    return true;
  } catch (...) {
    Report("PlReportedAddress");
    return false;
  }
}

uint64_t PlConsoleJumps() {
  try {
    std::shared_ptr<TInterface> session = CurrentSession();
    return session ? session->ConsoleJumps.load() : 0;
  } catch (...) {
    Report("PlConsoleJumps");
    return 0;
  }
}

void PlSetQuitHook(PlQuitHook hook, void* data) {
  QuitHookData = data;
  QuitHook = hook;
}

}  // extern "C"
