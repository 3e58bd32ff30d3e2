// Flat C interface of the debugger core. The plug-in shell creates and ends
// the one debugging session through it, hands run-control requests, console
// lines and its own build and upload jobs to the one worker thread, and asks
// for stops, breakpoints, jumps, printed values and value changes on its own
// thread. Stops are reported back through TDBGParrent.
//
// Buffers for source file names: the file-name buffers that the caller hands
// to PlRun, PlContinue, PlStep, PlStop and PlJump must hold PlFileBufferSize
// characters. A source path that does not fit (terminator included) is not
// cut: the buffer receives the empty name, the line 0, and the console gets a
// message.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

#define ZQ_DEBUGGER_EXPORT __attribute__((visibility("default")))

class TInterface;
class TStatusText;

// Size of the caller's file-name buffers (see above).
constexpr size_t PlFileBufferSize = 4096;

// Receiver of stop reports. The core never creates or deletes one; it calls
// the object given with each request. file is the full source path of the
// paragraph that runs next (empty with line 0 when no line row starts
// there); nextPosValid tells whether the target has a next paragraph.
// Run, continue and step reports come on the worker thread, while the core
// holds its report lock; PlJump's on the caller's thread.
// ExecutionEpiloge must return promptly (store what it needs and hand it to
// the caller's own thread), must not call Init or DeInit, and must never
// wait for the thread that calls DeInit: DeInit waits for a report in
// progress, however long it takes, since the caller's buffer and view are
// in use until it returns; a report that waits for DeInit's thread would
// never end.
class TDBGParrent {
 public:
  virtual void ExecutionEpiloge(const char* file, unsigned long line, bool nextPosValid) = 0;

 protected:
  ~TDBGParrent() = default;
};

// Job type of PlExecute and PlExecute2.
typedef void (*PlJob)(void*);
// Hook of the console word quit: called on the worker thread after the
// session has ended; the shell hands it over to its own thread.
typedef void (*PlQuitHook)(void*);

extern "C" {

// The model's status text (last stop reason or error) of the current
// session; null without a session. The model's run thread writes it, so it
// is read only through its own lock: the shell takes it with
// PlTakeModelStatus, which also keeps the session alive meanwhile.
ZQ_DEBUGGER_EXPORT extern TStatusText* ErrorMesageFromModelToGeany;
// The one worker thread (empty at start).
ZQ_DEBUGGER_EXPORT extern std::thread Thread;
// The interpreter of the current session.
ZQ_DEBUGGER_EXPORT extern TInterface* Interface;
// A debugging session exists.
ZQ_DEBUGGER_EXPORT extern std::atomic<bool> Inicialized;
// The image path of the current session, as given to Init. The session's
// interpreter and model use a copy of their own.
ZQ_DEBUGGER_EXPORT extern std::string BinPath;
// Stop line and next-position flag of the last run request (worker only;
// a request of an ended session no longer writes them).
ZQ_DEBUGGER_EXPORT extern uint64_t CurrentLine;
ZQ_DEBUGGER_EXPORT extern bool NextPosIsValid;
// The source file list that PlLoadFiles refills and answers.
ZQ_DEBUGGER_EXPORT extern std::list<std::string> Files;
// The interpreter's type-from-label flag and print size after Print/PlSet.
ZQ_DEBUGGER_EXPORT extern bool DataPrintingTypeWasSetByLabel;
ZQ_DEBUGGER_EXPORT extern int32_t DataPrintingType;
// The worker is free: no request is running.
ZQ_DEBUGGER_EXPORT extern std::atomic<bool> Thfree;
// The last printed value is floating point.
ZQ_DEBUGGER_EXPORT extern std::atomic<bool> PlPrintResultIsFloat;
// Some operand of the last print was not a data-memory address.
ZQ_DEBUGGER_EXPORT extern std::atomic<bool> IsTextSectionLable;

// Session. Init loads the image, its model and its symbols on the caller's
// thread; true on success. Only one session exists at a time: Init answers
// false, changing nothing, while another Init is starting a session and
// while a session exists. While a session is still ending (another thread holds
// its interpreter for a moment), Init waits for its teardown to finish first.
// DeInit stops the target, waits for the worker and deletes the interpreter;
// it returns once the interpreter is gone. It does nothing while no session
// exists (a session that an Init is still starting included); several
// DeInit calls at once all return, one of them ending the session.
// A job that ignores the stop (a build or upload, a request that blocks)
// may hold the worker: DeInit waits for it at most DeInitWorkerWaitMs (and,
// beyond that, for a stop report in progress; see TDBGParrent), then
// ends the session without the worker and says so on the console. What the
// job still uses stays: an interpreter it holds is deleted when the job
// lets go of it (until then Init refuses at once, saying why, and DeInit
// returns at once), and the worker takes requests again once the job has
// ended. A run, continue or step request so left behind reports nothing
// any more: its late stop is dropped, so once DeInit has returned the
// caller may free the request's file buffer and TDBGParrent.
ZQ_DEBUGGER_EXPORT bool Init(const char* path);
ZQ_DEBUGGER_EXPORT void DeInit();
// DeInit's bound on the wait for the worker, in milliseconds. Tests shorten
// it. Used inside the library only (not exported).
extern std::atomic<int> DeInitWorkerWaitMs;
// DeInit for a caller that has already waited waitedMs for the worker on
// its own (the shell ends a session from its timer tick, without blocking):
// it takes the worker when it is free and otherwise gives up at once, as
// DeInit does when its bound has passed, naming waitedMs. Used inside the
// library only (not exported).
void DeInitAfterWaiting(int waitedMs);

// Worker requests: dropped while the worker is busy; the caller returns at
// once. line and flag are not used (the report carries them).
ZQ_DEBUGGER_EXPORT void PlRun(char* file, unsigned long* line, bool* flag, TDBGParrent* parent);
ZQ_DEBUGGER_EXPORT void PlContinue(char* file, unsigned long* line, bool* flag, TDBGParrent* parent);
// mode 0 step into, 1 step over, 2 step out.
ZQ_DEBUGGER_EXPORT void PlStep(char* file, unsigned long* line, bool* flag, TDBGParrent* parent, int mode);
ZQ_DEBUGGER_EXPORT void PlPutCMD(std::string line);
ZQ_DEBUGGER_EXPORT void PlExecute(void* argument, PlJob job);
ZQ_DEBUGGER_EXPORT void PlExecute2(void* first, void* second, PlJob job);
// Waits at most timeoutMs until the worker runs no request, then joins its
// finished thread, so that no joinable thread object is left behind when the
// shell is unloaded; true when the worker is free. A session is not needed:
// the shell's own jobs run without one. Called on the thread that makes the
// requests, never from a request. Used inside the library only (not
// exported).
bool PlJoinWorker(int timeoutMs);

// Synchronous requests on the caller's thread; without a session they do
// nothing and answer false or null.
ZQ_DEBUGGER_EXPORT void PlStop(char* file, unsigned long* line, bool* flag);
// Stops the target as PlStop does but reports no position, so it never
// waits for the session lock, which a console line on the worker may hold
// for as long as it runs: a run, continue or step request in flight reports
// its stop itself. Used inside the library only (not exported).
void PlPause();
// Breakpoints at a line of a source file; file is normalised in place
// (backslashes become slashes). They are the caller's: the console's words
// list, disable and delete them as their own, and ClearPlBreaks takes away
// those still set, leaving the breakpoints and watches that console lines
// set. PlTempBreak's breakpoint is for the next run, continue or step
// request only: it is removed once that request has stopped, whatever
// stopped it; another breakpoint at the same place stays.
ZQ_DEBUGGER_EXPORT bool PlBreak(char* file, long line);
ZQ_DEBUGGER_EXPORT bool PlTempBreak(char* file, long line);
ZQ_DEBUGGER_EXPORT void ClearPlBreaks();
// Removes every breakpoint and watch, whoever set it.
ZQ_DEBUGGER_EXPORT void ClearBreaks();
ZQ_DEBUGGER_EXPORT bool PlJump(char* file, long line, TDBGParrent* parent);
// The worker runs one of the shell's build or upload jobs (PlExecute,
// PlExecute2), not a request of a session. Used inside the library only
// (not exported).
bool PlWorkerRunsJob();
// Whether PlJump, in a session on the image at imagePath, would refuse a
// jump to a line of a source file (its base name), found before any session
// from the image's debugging information alone: no session begins, no model
// is made, no UART bridge is opened, and the target of a session is not
// touched. False when the image or its debugging information cannot be read
// (a session's load says why). Used inside the library only (not exported).
bool PlImageRefusesJump(const char* imagePath, const char* file, long line);
// The text belongs to the core and stays valid until the calling thread's
// next Print, even when the session it came from ends meanwhile.
ZQ_DEBUGGER_EXPORT const char* Print(const char* expression, int format);
ZQ_DEBUGGER_EXPORT void FreeCharString(const char* text);
ZQ_DEBUGGER_EXPORT bool PlSet(const char* destination, const char* value);
ZQ_DEBUGGER_EXPORT std::list<std::string>* PlLoadFiles();
ZQ_DEBUGGER_EXPORT void PlSetCell(int cell);
// The address of the paragraph that runs next, as the last position report
// of a run, continue, step or stop request found it (the paragraph that ran
// last when there is no next one): what a report without a source line is
// told by. False without a session.
ZQ_DEBUGGER_EXPORT bool PlReportedAddress(uint64_t* address);
// The number of jumps that the console's jump command made in the current
// session (0 without one): a console line that changed it moved the execute
// address, so the program has a next position there, as after PlJump.
ZQ_DEBUGGER_EXPORT uint64_t PlConsoleJumps();
// Hands over the model's status text and empties it; true when a text was
// waiting (text receives it). False without a session.
ZQ_DEBUGGER_EXPORT bool PlTakeModelStatus(std::string* text);
ZQ_DEBUGGER_EXPORT bool ConnectByJtagPart1(uint32_t* w0, uint32_t* w4);
ZQ_DEBUGGER_EXPORT void ConnectByJtagPart2(uint32_t w0, uint32_t w4);

// The console word quit ends the session and then calls this hook (null:
// none) with its data.
ZQ_DEBUGGER_EXPORT void PlSetQuitHook(PlQuitHook hook, void* data);

}  // extern "C"

// Why the last Init on this thread answered false when it refused to start
// a session because an earlier one has not ended yet; empty after an Init
// that succeeded or failed for another reason (the image, which Init
// reports on the console). Used inside the library only (not exported).
std::string InitRefusal();
