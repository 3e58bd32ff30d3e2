// Target bridge: loads a program image into the model of its processor
// generation, runs, steps, stops, kills and releases the target, waits on the
// debugger worker thread until it stops, reports the stop, tells the current
// and next paragraph address and reads and writes target memory, registers
// and breakpoints. Every target access goes through a target access front end
// built for that access alone. Second-generation program breakpoints are
// software breakpoints patched into the program.
#pragma once

#include <libelf.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "debugger/PreJtag.h"
#include "debugger/TargetStatus.h"
#include "model/HaltJudge.h"

class TParrentModel;
class TJtagv2;

// What the bridge asks of the interpreter that owns it: the selected cell,
// address and line resolution, labels and the breakpoint list. The debugger
// interpreter implements it; names and meanings are the interpreter's own.
class TBridgeInterpreter {
 public:
  virtual ~TBridgeInterpreter() = default;
  // The code labels of the debugger's own routines that a second-generation
  // program carries (its trap routine) begin with this.
  static constexpr const char* DebuggerRoutinePrefix = "Software_Breakpoint_";
  // The cell (0 to 3) whose registers and group position the debugger uses.
  virtual int32_t SelectedCell() = 0;
  // Whether the symbol database knows any compilation unit at all.
  virtual bool HasCompilationUnits() = 0;
  // Name of the compilation unit holding the next paragraph address; false
  // (name untouched) when none holds it.
  virtual bool DefineFileByAddress(std::string* fileName) = 0;
  // Source path, line and epilogue flag of the line row starting at address.
  virtual bool DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                             bool* epilogue) = 0;
  // "label:0xADDR" or "0xADDR" (upper-case hexadecimal).
  virtual void UndentifyParagraph(uint64_t address, std::string* text) = 0;
  // Address range of the subprogram holding address.
  virtual bool DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, uint32_t address) = 0;
  // The address of the paragraph that follows, in the program's code, the
  // paragraph starting at address (where a call made there usually
  // returns to); false when it is not known.
  virtual bool ParagraphAfter(uint64_t address, uint64_t* after) {
    (void)address;
    (void)after;
    return false;
  }
  // The address ranges of all subprograms, in the order of their last
  // address (the order DefineLexicalBlockByAddress searches them in); false
  // when the interpreter cannot list them.
  virtual bool ListSubprograms(std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
    (void)ranges;
    return false;
  }
  // First epilogue row at or after line in the file (full path).
  virtual bool DefineEpilogePositionInFileByPosInFile(std::string file, uint64_t line, uint64_t* address) = 0;
  // Address of a label or variable; all ones when absent.
  virtual uint64_t DefineAddrByLabel(const char* name, bool* isData) = 0;
  virtual void LoadALLBreakPoints() = 0;
  virtual void ClearBreaks() = 0;
};

class TBridge {
 public:
  // One patched software-breakpoint site.
  struct Software_breakpoint_structure {
    uint32_t Address = 0;         // the requested breakpoint (paragraph) address
    uint32_t Base = 0;            // byte address of the first patched word
    uint32_t SavedWords[6] = {};  // the unpatched words at Base .. Base+20
    // Bit i: the patch wrote the word at Base + 4 * i. Only those words are
    // put back as the patch is taken out: a word it left may have been
    // written by the program meanwhile (a jump's target), and keeps that.
    uint8_t Written = 0;
    bool StepsOwn = false;  // a step's one-shot breakpoint, no breakpoint of the user's
    bool Partial = false;   // one of the sites of a paragraph patched at its jumps above a limit alone
  };

  TParrentModel* Model = nullptr;
  std::atomic<bool> Busy{false};
  Elf* ElfHandle = nullptr;
  int32_t Generation = 0;
  std::atomic<bool> StopRequested{false};
  TJtagv2* Adapter = nullptr;  // owned
  TBridgeInterpreter* Interpreter = nullptr;
  uint32_t EntryIndex = 0;
  std::atomic<bool> Trapped{false};
  bool DebuggingBegun = false;
  // A pause from the user (the IDE's Stop and Pause, the console's stop,
  // the end of a session). It stays set until the worker takes its next
  // request, so a pause given at any point after a request was handed to
  // the worker ends that request, even where the request's start clears
  // StopRequested after it (see StopAsked).
  std::atomic<bool> PauseLatched{false};
  // Worker only: BeginDebugging's own run to the program's first line is
  // in progress; a latched pause takes effect once it is done.
  bool Beginning = false;
  // Called, when set, by Pause once it has looked whether the target runs
  // and before it halts it. Tests hold a pause there while the worker sets
  // the target going.
  std::function<void()> PauseLooked;
  // Called, when set, by a read of the adapter's target position once it
  // has looked whether the program is trapped and before it holds it
  // there. Tests have the worker let the program go there.
  std::function<void()> PositionLooked;
  // Called, when set, by the wait of a run for its trap once it has looked
  // whether a stop is asked and before it reads the trap word. Tests have
  // a stop land there.
  std::function<void()> TrapWordLooked;
  // A jump made before debugging has begun (second generation): the
  // address jumped to, and the next paragraph the program had before the
  // first such jump (where it starts). On the model the run that begins
  // debugging starts the program at the address jumped to, without the
  // start trap, so that nothing of the program runs before it. The hardware
  // starts at the program's start, runs into its start trap and is sent on
  // from there to the address jumped to.
  bool EarlyJump = false;
  uint32_t EarlyJumpAddress = 0;
  uint32_t ProgramStartAddress = 0;
  // First generation: nothing has run since the program was loaded or
  // started afresh (a kill), and it was not moved. The model tests a
  // breakpoint at the paragraph it starts at only while that paragraph
  // runs, and so halts after it; a run or continue from here stops before
  // it instead, with nothing run (HeldAtStartBreakpoint, for the report).
  bool StartUntested = false;
  bool HeldAtStartBreakpoint = false;
  // Holds a first-generation program that has not run yet at a breakpoint
  // of the paragraph it starts at; true when it did.
  bool HoldAtStartBreakpoint();
  // First generation: the byte addresses of the program breakpoints set in
  // the model. The GTK thread's list changes set them while the worker may
  // read them: the lock keeps the two apart.
  std::set<uint32_t> ModelBreakpoints;
  std::mutex ModelBreakpointsLock;
  bool ModelBreakpointAt(uint32_t address);
  // A model loaded or reset afresh: no breakpoints, its start untested.
  void ForgetModelBreakpoints();
  std::vector<Software_breakpoint_structure> SoftwareBreakpoints;

  // Creates the model for a generation code (1 or 2); null for any other.
  // Tests replace it with a double.
  using ModelFactory = TParrentModel* (*)(int generation);
  static ModelFactory CreateModel;
  static TParrentModel* CreateTargetModel(int generation);
  // Whether a step over or step out on a model follows the invocations on
  // the model's run thread (see TStepJudge), or has the model halt at every
  // paragraph its ranges hold and follows them on the worker. Tests compare
  // the two.
  static std::atomic<bool> FollowOnRunThread;
  // The most entries that the last step over or step out held open at once
  // while it followed the invocations: repeated entries of one routine take
  // one entry, so a long loop or a deep recursion costs no memory per pass.
  size_t LastStepDepth = 0;

  // Overall bound of Stop's halt commands when the target never reads
  // halted (a model whose run thread no longer answers).
  static constexpr int StopDeadlineMs = 3000;
  // What the second generation's trap routine writes into its trap word as
  // the program traps.
  static constexpr uint32_t TrapValue = 0xDEADBEEF;
  // The sites of one paragraph that the trap routine can take: its entries.
  static constexpr size_t MaxSites = 10;
  // The jumps of the second-generation paragraph at address, as the
  // program's image holds it (0 without a model of the image); places
  // receives the places they go to (each computed jump one of its own).
  unsigned ParagraphJumps(uint64_t address, unsigned* places = nullptr);
  // Safety-net period of the waits on a model: the model notifies every
  // stop (it halts itself in the trap of a program whose trap word it
  // watches), so this only bounds the cost of a missed notification.
  static constexpr std::chrono::milliseconds ModelWaitPeriod{20};
  // Poll periods where nothing notifies: the trap word of a program on the
  // adapter (or on a model that cannot watch it) and the adapter.
  static constexpr std::chrono::milliseconds StepPollPeriod{1};
  static constexpr std::chrono::milliseconds WaitPollPeriod{10};

  TBridge() = default;
  ~TBridge();
  TBridge(const TBridge&) = delete;
  TBridge& operator=(const TBridge&) = delete;

  // Loads the image into a new model; false on success, true on failure.
  // A failed load leaves no model and nothing open.
  // Without a periphery argument the port comes from the environment (see
  // UartPortFromEnvironment), else the model's default port.
  bool Inicialize(const char* path, TBridgeInterpreter* interpreter, const char* peripheryArgument,
                  bool quiet);
  // The UART bridge's port as the environment variable ZQ_UART_PORT names
  // it: decimal digits only, 0 to 65535 ("0": the system picks a free port).
  // Null when the variable is absent, empty or holds anything else. Tests set
  // it so that their sessions never take the port of the user's session.
  static const char* UartPortFromEnvironment();
  // The periphery argument that Inicialize gives the model: the argument
  // when there is one, else the variable's text (ZQ_UART_PORT, or null when
  // unset) when it is a port as UartPortFromEnvironment takes it, else null
  // (the model's default port).
  static const char* PeripheryArgumentFor(const char* argument, const char* variable);
  // The TCP port that the UART bridge of such a model is asked to open:
  // the periphery's default port (16400) when neither names one, 0 when the
  // system is to pick.
  static uint16_t UartPortFor(const char* argument, const char* variable);
  // How long UartPort waits for the bridge to open its port; binding the
  // loopback address takes far less.
  static constexpr std::chrono::milliseconds UartPortWait{5000};
  // The TCP port the model's UART bridge has bound; 0 without a model or
  // when the bridge could not open its port (the bridge has said so then).
  uint16_t UartPort();
  // Ends the model's threads, deletes it and closes the image it was given.
  // The owner calls it after Exit (it calls Exit itself when a model exists).
  void ReleaseModel();

  bool ConnectByJtagPart1(uint32_t* w0, uint32_t* w4);
  void ConnectByJtagPart2(uint32_t w0, uint32_t w4);

  void Run();
  void Continue();
  void Step();
  void tStepOver();
  void tStepOut();
  void Kill();
  void Exit();
  void Until(uint32_t limit);
  void Where(uint32_t target);
  void Stop();
  // The user's pause, from any thread: latched for the request in flight,
  // a stop request, and one halt command for a target that runs. It never
  // waits for the target: the worker's waits end on it and halt the target
  // themselves before they report. Nor does it wait for the session lock,
  // which the request it stops may be waiting for while the caller holds it.
  void Pause();
  // Worker only: whether the request in flight is to stop, by a stop
  // request or by the user's latched pause (which BeginDebugging's own run
  // to the program's first line does not heed). A latched pause becomes a
  // stop request here, so that what tests StopRequested afterwards sees it.
  bool StopAsked();
  // Halts a model that still runs, as Stop does, before its position is
  // reported or changed, but leaves no stop request behind: a stop request
  // that was there before stays, and so does one that the user's pause
  // gives meanwhile. A halted model, or the adapter, is left as it is.
  void Settle();
  // Wakes the waits of the worker thread so they test their conditions
  // again (the model's stop listener, Stop, and whoever clears Busy).
  void WakeWaits();

  bool WaitForModelToStop();
  // Waits until the target halts (on a model, or in the first generation),
  // traps, is stopped or killed, or Busy is lowered; the trap word is read
  // at each look. pollPeriod is the period of the waits that poll.
  void WaitForHaltOrTrap(uint64_t trapWord, std::chrono::milliseconds pollPeriod);
  // Runs the next paragraph without a report: up to a one-shot breakpoint
  // of the step's own there (second generation), or one pass of the model.
  // True when the run ended in the trap of a paragraph of usersSites, the
  // user's breakpoints as they were loaded (ReloadUserBreakpoints): the
  // trap takes every site out, so the step can no longer tell them apart
  // from its own by what is patched.
  bool SilentStep(const std::vector<uint32_t>* usersSites = nullptr);
  // The opening of until and where: begins debugging, clears the stop
  // request, switches the model's trace off (trace receives its former
  // state) and runs the first paragraph. False when there is no model.
  bool BeginPassRun(bool* trace);
  // A step over or step out that is a single step; began: the request began
  // debugging, which has run that step.
  void OneStep(bool began);
  // The opening of a step over or out: begins debugging if need be and
  // reads the position; false when it was one step (no symbols).
  bool OpenStep(bool* began, uint64_t* current, uint64_t* next, uint64_t* from);
  void PrintStandardMesageModelStoped();
  // Continue without the stop report: lets the target run until it stops
  // and waits for that.
  void RunUntilStopped();
  // Step without the stop report; false when no step could be made (it
  // says why).
  bool StepUntilStopped();

  uint64_t GetCurrentProcessorState(uint64_t* next);
  // Sets the next paragraph address. A second-generation program held in its
  // trap continues there once released (its handler leaves for its exit
  // address); one that has ended there on the model gets back the next
  // paragraph that the end check took from the model, so that its handler
  // runs again.
  void SetExecuteAdress(uint32_t address);
  // A second-generation program that has ended: it sits in its trap with
  // the end routine ("Software_Breakpoint_End") as its next address.
  bool EndedInTrap(uint64_t next);
  // Reads the position: whether the second-generation program has ended
  // (EndedInTrap). Run control then has nothing left to run: it reports
  // the end where it stands, as the first generation's model does.
  bool ProgramHasEnded();
  // A second-generation program about to run its end routine: not trapped,
  // with the end routine as its next address. The routine traps by itself,
  // so a step runs it without a breakpoint (none can be placed in it).
  bool RunsIntoEnd(uint64_t next);

  int32_t GetStatReg();
  void SetCMDReg(int32_t a, int32_t b, int32_t c);
  // Halts the target if it runs and leaves it where it stands if it has
  // halted; on a model this never runs a further paragraph (SetCMDReg's
  // halt command would, on a model that has just halted by itself).
  void HaltRunningTarget();

  uint64_t PrintMem(uint32_t index);
  void SetMem(uint64_t value, uint32_t index);
  uint32_t PrintMem32(uint32_t address);
  void SetMem32(uint32_t value, uint32_t address);
  uint64_t PrintReg(uint32_t number);
  void SetReg(uint64_t value, uint32_t number);

  bool SetPMItteruption(uint64_t address, bool set);
  void SetDMItteruption(uint64_t address, bool set);

  // Software breakpoints of the second generation.
  bool BreakpointParcer(uint64_t address);
  // Patches one site with the next entry pair (EntryIndex), or with the
  // given pair: EndPair sends the site to the end routine instead.
  static constexpr int NextPair = -1;
  static constexpr int EndPair = static_cast<int>(MaxSites);
  bool FormPrgBreakpoint(uint32_t site, uint32_t address, int pair = NextPair);
  bool BreakpointRemover(uint64_t address);
  void RestoreAllSoftwareBreakpoints();
  // Puts back the words that a site's patch changed.
  void TakeOut(const Software_breakpoint_structure& record);
  void CheckSoftwareBreakpoints();
  void MoveFromSoftwareBreakpoint();
  // Lets a trapped program go for good (a kill, the session's end): as
  // MoveFromSoftwareBreakpoint, and hardware that the debugger holds paused
  // in the trap is set going, so that it leaves the trap as its spin does.
  void LetGoOfTrap();
  // True when it ran the program to its start trap (or a stop ended that
  // run); false when there was nothing to run (the first generation, a
  // program without the trap labels or without a site in its first
  // paragraph, a model sent elsewhere by a jump before).
  bool BeginDebugging();
  void ZeroCurrAddr();
  void FormGetOperation(uint32_t address, uint32_t reg);

  // Whether an instruction of the second generation that starts from `from`
  // up to `to` (decoded from `from` on, data words skipped) ends its
  // paragraph.
  bool EndsParagraph(uint32_t from, uint32_t to);

  // Whether a program address (the first generation's in paragraph
  // numbers, the second's in bytes) lies in the program's code as the image
  // loads it: the cells' program segments, or the executable segments.
  // True when no image tells.
  bool InProgramCode(uint64_t address);

  // Text of a paragraph address (label and hexadecimal address).
  std::string ParagraphText(uint64_t address);
  // " file:line" of the line row at address, or nothing.
  std::string PositionText(uint64_t address);

 private:
  bool Halted() { return StatusIsStopped(GetStatReg()); }
  // Progress of the target: the paragraphs the model has run, or (with the
  // adapter, which counts nothing) the position and the silent steps that
  // ended in their trap. A paragraph that jumps to itself leaves the
  // position as it was: its step's trap tells that it ran.
  struct TProgress {
    uint64_t count = 0, current = 0, next = 0;
    bool operator!=(const TProgress& other) const {
      return count != other.count || current != other.current || next != other.next;
    }
  };
  TProgress Progress();
  // The adapter's target as the bridge last read it while the debugger held
  // it still (AdapterHoldsTarget): its position, the trap words it came
  // from, and its status. A read holds for as long as the adapter's motion
  // count stays and the bridge writes none of the words or registers it
  // came from, so that every request reads what its stop needs once.
  struct THeldTarget {
    bool positionValid = false;
    uint64_t positionMotion = 0;
    bool trapped = false;
    int32_t cell = 0;
    uint64_t current = 0, next = 0;
    uint32_t words[2] = {~0u, ~0u};  // byte addresses of the trap words read
    bool statusValid = false;
    uint64_t statusMotion = 0;
    int32_t status = 0;
  };
  THeldTarget Held;
  std::mutex HeldLock;
  // The position of the adapter's target (see GetCurrentProcessorState):
  // a trapped program is held in its trap, paused, and its trap words are
  // read; a target that the debugger holds has its CURRENTADDR read; one
  // that runs is paused for that read and runs on.
  uint64_t AdapterPosition(uint64_t* next);
  // Forgets what was read of the words at [from, to) of the adapter's
  // target, or (registers true) of its registers.
  void ForgetHeld(uint64_t from, uint64_t to, bool registers);
  // Pauses the adapter's target unless the debugger holds it already; true
  // when it paused it.
  bool HoldTarget();
  // Blocks until done() holds; done() is tested at once, after every wake-up
  // and at least every period. With a deadline, answers false when it
  // passed first.
  template <class Done>
  bool WaitUntil(
      Done done, std::chrono::milliseconds period,
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // The trap word's address, or all ones (first generation, or a program
  // without the trap labels).
  uint64_t TrapWordAddress();
  // Asks the model to halt in the trap once the program has written the
  // trap value into its trap word, which wakes the waits as every stop of
  // the model does; true when it will, so that the waits sleep on that
  // event instead of reading the word every poll period. False with the
  // adapter, or a model without the watch.
  bool WatchTrapWord(uint64_t trapWord);
  void CheckSoftwareBreakpoints(uint64_t trapWord);
  // Places the one-shot breakpoint of a second-generation step at next;
  // true when a site is patched there, the step's own or (own false) a
  // breakpoint of the user's that the step leaves in place. Quiet: a
  // paragraph that cannot take one is left without a message (the caller
  // steps it another way or says why it cannot).
  bool PlaceStepBreakpoint(uint64_t next, bool* own, bool quiet = false);
  // Second generation: patches the user's breakpoints again, which a trap
  // took out with every other site, for a request that runs on after one.
  // Answers the paragraphs patched then: the user's breakpoints, as no
  // site of a step's own is in place where it is called (none in the first
  // generation).
  std::vector<uint32_t> ReloadUserBreakpoints();
  // Whether a site is patched at the paragraph at address.
  bool SoftwareBreakpointAt(uint64_t address) const;
  // Whether a site patched at the paragraph at address is a breakpoint of
  // the user's, not only a step's one-shot one or the start trap.
  bool UsersBreakpointAt(uint64_t address) const;
  // The program waits in the debugger's start trap, which is no breakpoint
  // of the user's: the stop report says so (see BeginDebuggingNow).
  bool StartTrapOnly = false;
  // The program waits in a trap that it ran into after a watch point of the
  // user's had halted it (RunIntoTrapAfterWatchPoint): the stop report names
  // the watch point.
  bool WatchStopInTrap = false;
  // The paragraph after which that watch point halted the program holds a
  // breakpoint of the user's as well: the stop report names both.
  bool WatchStopAtBreakpoint = false;
  // Second generation on a model: a watch point can halt the program after a
  // patched paragraph, before its jump into the trap handler is taken. The
  // program runs on into the trap, which finds its own next paragraph; true
  // when it has trapped so.
  bool RunIntoTrapAfterWatchPoint(uint64_t trapWord);
  // Begins debugging when no request of the session has done so yet (see
  // BeginDebugging); true when that ran the program's first paragraph as the
  // request's own. A step, until or where that began debugging so has run
  // it. After a jump made before, the request has run nothing yet: it goes
  // on from the paragraph jumped to (false).
  bool BeginDebuggingNow();
  // A program that the run beginning debugging holds in its start trap, at
  // a paragraph where a breakpoint of the user's is loaded.
  bool StartTrapAtBreakpoint();
  // An address range, both ends included.
  struct TAddressRange {
    uint64_t low = 0, high = 0;
    bool Holds(uint64_t address) const { return low <= address && address <= high; }
  };
  // A routine that a step over or step out follows: its address range and
  // the paragraph it returns through (the first row of its last paragraph,
  // which the debugging information marks as its epilogue).
  struct TFollowedRoutine {
    TAddressRange range;
    uint64_t epilogue = 0;
    bool returns = false;  // the epilogue is known
  };
  // Invocations that a step follows: their routine and the routine whose
  // code they are expected to return into (none where that is not known:
  // the invocation the step began in, a call made from code outside any
  // routine).
  struct TInvocation {
    TFollowedRoutine routine;
    TAddressRange site{~uint64_t(0), 0};
    // The paragraph after the one that entered it, where a call returns to
    // in the usual layout of code (all ones where not known).
    uint64_t returnsTo = ~uint64_t(0);
    // The paragraph that ran as it was entered, and whether it was entered
    // as the processor took an interrupt after that paragraph.
    uint64_t enteredAfter = ~uint64_t(0);
    bool interrupt = false;
    uint64_t count = 1;  // invocations of this routine from this site in a row
    // It went on in the routine (now its routine) that a jump in its last
    // paragraph went to (a tail jump): it returns where that one returns.
    bool jumped = false;
    // It went on so from the first generation's interrupt handler: its
    // return is the handler's.
    bool handler = false;
    // Where the handler of an interrupt taken at the end of its tail jump
    // returns to (the first paragraph of the routine jumped to), which the
    // interrupt return register names after that handler: for a handler's
    // invocation, a place of its own code.
    uint64_t nestedReturn = ~uint64_t(0);
  };
  // What a step over or step out follows: the invocations open since the
  // step began, the one it began in at the bottom, and whether that one has
  // returned.
  struct TStepPlan {
    bool out = false;
    std::vector<TInvocation> open;
    bool returned = false;
    // The most entries open held at once during the step.
    size_t deepest = 0;
  };
  // The routine whose range holds address, with its epilogue when the
  // debugging information marks one within the range.
  bool RoutineAt(uint64_t address, TFollowedRoutine* routine);
  // Every routine of the program, read once a step from the interpreter's
  // list of subprograms (empty when it gives none); the routine holding an
  // address is looked up there, or asked of the interpreter without a list.
  std::vector<TFollowedRoutine> Routines;
  bool RoutinesRead = false;
  void ReadRoutines();
  // The interpreter's ParagraphAfter, kept for the step.
  std::map<uint64_t, uint64_t> ParagraphsAfter;
  bool ParagraphAfter(uint64_t address, uint64_t* after);
  bool RoutineHolding(uint64_t address, TFollowedRoutine* routine);
  // Whether the paragraph at from has a jump that names to as its target in
  // the code (not one that the program computes), as the model reads the
  // paragraph; the answers are kept for the step.
  std::map<uint64_t, std::vector<uint64_t>> NamedTargets;
  bool NamesJumpTo(uint64_t from, uint64_t to);
  // FollowInvocations' register reads (the first generation's interrupt
  // registers): PrintReg, or on the run thread the model's own read.
  uint64_t FollowedRegister(uint32_t number);
  // Set while the model's run thread follows the invocations (see
  // TStepJudge): the look-ups above then answer only from what is known
  // already (the routines, the paragraphs after calls met before, the
  // model's own register reads) and set LookUpMissed where they cannot.
  bool OnRunThread = false;
  bool LookUpMissed = false;
  // The step's judge of the model's halt ranges: for one free run of the
  // model it is the model's judge and holds the step's plan, and the run
  // thread, at every paragraph that the ranges hold, follows the invocations
  // on it and halts only where the step ends, or where a look-up that is not
  // safe on that thread is needed (the paragraph after a call from a place
  // not met before). At a halt the paragraph is left to the worker, which
  // follows it as it follows every paragraph where the model halts. Only
  // one thread touches the plan at a time: the run thread while the judge
  // is the model's (SetHaltJudge hands it over and takes it back), the
  // worker otherwise.
  class TStepJudge final : public THaltJudge {
   public:
    explicit TStepJudge(TBridge& bridge) : Bridge(bridge) {}
    bool Halts(int32_t ran, int32_t next) noexcept override;
    TStepPlan* Plan = nullptr;

   private:
    TBridge& Bridge;
    TStepPlan Scratch;  // the plan followed on; kept for its capacity
  };
  TStepJudge StepJudge{*this};
  // Follows what the paragraph at ran, going on at next, does to the open
  // invocations: the run of a routine's last paragraph returns from its
  // innermost open invocation (and from any the program left by a jump to
  // another routine's first paragraph, as the return lands), a transfer to
  // a routine's first paragraph opens an invocation of it, and a last
  // paragraph that goes on at a routine's first paragraph (a tail jump) lets
  // its invocation go on in that routine.
  void FollowInvocations(TStepPlan* plan, uint64_t ran, uint64_t next);
  // Ends one invocation of the open entry at index, and every entry above
  // it.
  static void EndInvocation(TStepPlan* plan, size_t index);
  // First generation: the registers that name the interrupt handler's
  // paragraph and the paragraph an interrupt taken returns to.
  static constexpr uint32_t InterruptHandlerRegister = 55;
  static constexpr uint32_t InterruptReturnRegister = 52;
  // Whether the step has ended with the target about to run next.
  bool StepEnded(const TStepPlan& plan, uint64_t next) const;
  // Runs the target on until the step of the plan has ended, the program
  // has ended or stopped otherwise (a breakpoint or watch point of the
  // user's, an error), or a stop is requested. A model runs free and halts
  // itself where a routine is entered or returns through its last paragraph
  // (and, for a step over, in the routine the step began in); the adapter's
  // target runs free between the traps of the places where the plan can
  // change (StepTrapPlaces), and goes one silent step at a time where they
  // cannot be placed, as does a program whose routines cannot be listed.
  void RunUntilStepEnds(TStepPlan* plan);
  // The second generation's code as the image loads it, paragraph by
  // paragraph: read from the bridge's model, which holds the image while the
  // adapter serves the target, so that a step through the adapter learns
  // where the program's paragraphs jump without a round trip to the target.
  struct TCodeParagraph {
    std::vector<uint64_t> targets;  // the jumps that name their target
    bool computed = false;          // a jump whose target the program computes
    unsigned jumps = 0;             // the jumps, each a site of a breakpoint
  };
  std::map<uint64_t, TCodeParagraph> Code;
  bool CodeRead = false;
  // Reads the paragraphs of every listed routine from the image.
  void ReadCode();
  // Reads the paragraph at address from the image into paragraph; answers
  // where the next one starts.
  uint32_t ImageParagraph(uint32_t address, TCodeParagraph* paragraph);
  // Where the program's first paragraph (at address 0) ends in the image.
  uint32_t FirstParagraphEnd = 0;
  // A 32-bit word of the image: the program's code as loaded (the adapter's
  // target holds the same, but for patches and the first paragraph, which
  // BeginDebugging prepares on the target).
  uint32_t ImageWord(uint32_t address);
  // While set (a request through the adapter places its own breakpoints,
  // or patches the user's again between its traps), the breakpoint search
  // and the saved words read the program's code from the image instead of
  // the target, beyond the program's first paragraph.
  bool CodeFromImage = false;
  // The 64-bit words of code that the breakpoint being placed has read
  // (while Placing), by index: read once for the search and the saved
  // words both; the words of a site patched are forgotten.
  std::map<uint32_t, uint64_t> PlacementWords;
  bool Placing = false;
  bool ParseAndPatch(uint64_t address);
  // While set (a step's own breakpoints), a paragraph with more sites than
  // the trap routine's entries is patched with entry pairs shared by the
  // sites that name one target (a paragraph takes one jump at most, and
  // those sites write the same entry word); a jump to the end routine traps
  // there as it is; one place more goes to the end routine (EndSites), where
  // no jump of the paragraph (all its sites) names the end routine or
  // computes its target. SharePairs gives each of sites its pair (or
  // NoPair: left as it is); false where the paragraph goes to more places
  // than that takes.
  bool ShareEntries = false;
  static constexpr int NoPair = -2;
  bool SharePairs(const std::vector<uint32_t>& all, const std::vector<uint32_t>& sites,
                  std::vector<int>* pairs, uint32_t* endTarget);
  // The paragraphs with a site sent to the end routine, and the target of
  // that site: a trap there whose exit address is the end routine has
  // taken that jump (the paragraph has no jump of its own to the end
  // routine), and it goes on at the target (TakeEndSiteTrap, as the trap
  // is seen). Kept for the image: a trap is seen after its patch may have
  // been taken out.
  std::map<uint32_t, uint32_t> EndSites;
  void TakeEndSiteTrap();
  uint64_t TargetOrImageMem(uint32_t index);
  uint64_t CodeMem(uint32_t index);
  uint32_t CodeMem32(uint32_t address);
  // A routine whose code can only go on in itself, call routines of the
  // same kind and return: no computed jump but its return, and no named
  // jump to its own first paragraph (recursion). A jump into another
  // routine's paragraphs goes on in code no step follows, where whatever
  // changes the step's invocations (an entry of a followed routine, a
  // return of an open invocation) is a trap place all the same. What it
  // calls returns to it, and it to its caller, unless a return lands
  // elsewhere than where its call was made, which the code does not tell.
  // The answers are kept for the step (OnlyReturns).
  bool ReturnsOnly(const TFollowedRoutine& routine);
  std::map<uint64_t, bool> OnlyReturns;
  // Through the adapter a step over or step out runs the program free
  // between traps placed where the plan can change: the last paragraphs of
  // the routines of its open invocations (their returns), the paragraphs
  // that jump to those routines' first paragraphs (their entries), and the
  // paragraphs of those routines that jump to a routine's first paragraph
  // or to a computed address (the calls they make), but for calls of
  // routines that can only return (ReturnsOnly) from a paragraph whose
  // call has been seen to come back where it was made (Learned), and those
  // that jump into code outside every routine (whose paragraphs the code
  // read does not hold: the step goes on there a silent step at a time): a
  // trap fires after its paragraph has run, so it is placed in the
  // paragraph before the place that matters. The places for the plan as it
  // stands.
  std::vector<uint64_t> StepTrapPlaces(const TStepPlan& plan);
  // Paragraphs whose call of a routine that can only return (ReturnsOnly)
  // has come back where it was made, leaving the open invocations as they
  // were: their later calls run free. A call being watched: its paragraph,
  // and the invocations open (their number, the innermost one's routine
  // and count) before it.
  struct TWatchedCall {
    uint64_t site = 0;
    size_t depth = 0;
    uint64_t routine = 0, count = 0;
  };
  std::set<uint64_t> Learned;
  std::vector<TWatchedCall> WatchedCalls;
  // Follows the paragraph at ran, going on at next, where a trap has
  // stopped the program, and learns the calls that came back.
  void FollowTrap(TStepPlan* plan, uint64_t ran, uint64_t next);
  // While set (RunToTrap's run), a trap leaves the patches in, and
  // PatchesKept tells that the request has some to take out once it ends
  // (DropKeptPatches): as a trap would have, every patch where the program
  // waits in its trap, else the request's own.
  bool KeepPatches = false;
  bool PatchesKept = false;
  void DropKeptPatches();
  // Takes out the step's own breakpoints but those at the places of keep.
  void TakeOutStepsOwn(const std::set<uint64_t>& keep);
  // Runs the program free to the next trap of the places (or a breakpoint
  // of the user's, patched again: usersSites receives them).
  // False, with nothing run, where a place cannot take a trap at each of
  // its jumps: the request goes on by a silent step there. Without
  // usersSites the user's breakpoints stay out (until passes them).
  // Places of above (until's) are patched only at their jumps that name a
  // target above limit: they trap only as the program takes one of those.
  bool RunToTrap(const std::vector<uint64_t>& places, std::vector<uint32_t>* usersSites,
                 const std::set<uint64_t>* above = nullptr, uint64_t limit = 0);
  // While not NoSitesAbove, the breakpoint search patches only the jumps
  // of a paragraph that name a target above it.
  static constexpr uint64_t NoSitesAbove = ~uint64_t(0);
  uint64_t SitesAbove = NoSitesAbove;
  // Until through the adapter: the paragraphs that can go on above the
  // limit (a jump there, or a jump whose target the program computes), and,
  // while the invocations are followed (plan: from the one the until began
  // in, or from the one the program went on in as the one followed
  // returned), the plan's places (StepTrapPlaces) instead of the returns of
  // the routines. above receives the places that are there only for their
  // jumps above the limit.
  std::vector<uint64_t> UntilTrapPlaces(uint64_t limit, const TStepPlan* plan, std::set<uint64_t>* above);
  // Forgets the routines, the code and what the last step learned: the
  // symbols may have been loaded anew since.
  void ForgetCode();
  // A first-generation program that has not run yet tests the breakpoint at
  // its first paragraph as it starts: a step that begins there goes past it
  // (the user stands there), as it does past a breakpoint it starts from
  // later in the session.
  void StepPastStartBreakpoint();
  // Failures of BreakpointParcer are not written while it is set (the
  // debugger's own one-shot breakpoints of a silent step).
  bool QuietPlacement = false;
  // The model tells the bridge when its run thread stops.
  void ListenToModel();
  // Halts a model whose program sits in its trap and waits (bounded) until
  // it reads halted.
  void HaltInTrap();
  // A wait that a stop ended: the target may still run (the stop's halt
  // reached it before the request set it going again, or came as a pause
  // alone), so it is halted here, on the worker, and waited for (bounded)
  // on a model, before anything reads its position; one halted on its way
  // into the trap routine then runs into the trap (EnterTrapAfterStop).
  void HaltForStop();
  // Releases a program halted in its trap on the model and runs the model
  // pass by pass through the handler until the program is about to run the
  // paragraph it continues at, whatever stop is asked meanwhile; false when
  // it does not get there within a few passes (it is left where it stands,
  // released).
  bool LeaveTrap();
  // Lets a program held in its trap go: on the second generation's model
  // through LeaveTrap (true when the program has got to where it goes on),
  // elsewhere by clearing the trap word alone (false).
  bool LeaveTrapRoutine();
  // Where LeaveTrap last left the program: the handler's paragraph that ran
  // last, the paragraph the program goes on at, and the paragraph that had
  // trapped. Read at that very position, the paragraph that ran last is,
  // for the program, the one that trapped: the routine between is the
  // debugger's own (GetCurrentProcessorState). The worker sets it as it
  // lets the program go while the caller's thread may read the position (a
  // stop's report, a print): it is set and read whole, under its own lock,
  // which is held for nothing else.
  struct TLeftTrap {
    bool valid = false;
    uint64_t routine = 0, exit = 0, from = 0;
  };
  TLeftTrap LeftTrap;
  mutable std::mutex LeftTrapLock;
  void SetLeftTrap(const TLeftTrap& left);
  TLeftTrap LeftTrapNow() const;
  // After a stop, a program on the model that a patched paragraph (or its
  // last one) has sent into the trap routine, whose entry has not run yet,
  // runs on pass by pass into the trap.
  void EnterTrapAfterStop();
  // After the adapter's pause, which can land while the program is inside
  // the trap routine (the debugger's own: no stop shows it). On its way
  // into the trap (an entry or the end routine, before it writes the trap
  // value) the program runs on until it has trapped, and stops as that trap
  // stops it; spinning in the trap it is trapped; let go but not yet out
  // (the spin that has not yet seen the trap word cleared, or the paragraph
  // that leaves for the exit address) it is put back into its trap, where
  // it stood before it was let go, nothing of the program run. Every wait
  // is bounded: a target that does not get there is reported where it
  // stands, with a message.
  void PauseOutsideTrapRoutine();
  // The label of the trap routine's paragraph at address ("" for a
  // paragraph of the program).
  std::string TrapRoutineLabel(uint64_t address);
  // The program waits in its trap because a pause put it back there as the
  // trap routine was letting it go: the stop is no breakpoint's, and the
  // report says so, as the program stands where the pause found it.
  bool PausedInTrap = false;
  // The program waits in the trap of a breakpoint of the debugger's own
  // where a step over or step out that ran on has ended (through the
  // adapter, which runs the program free between such traps, or steps it
  // silently where a place cannot take one): the stop is no breakpoint's,
  // and the report says so, as the model's free run, which halts there,
  // does.
  bool StepStopInTrap = false;
  // The silent steps through the adapter that ran their paragraph (their
  // trap came): the adapter's part of the target's progress.
  uint64_t AdapterStepsRun = 0;
  // Whether the model's run thread can still move the target: false without
  // a model, or when its run thread is not started.
  bool TargetCanRun() const;
  void StartModelThread();
  uint64_t LabelAddress(const char* name);
  uint64_t ReadRegisterThroughHandler(uint32_t number);
  // Closes an image the probe opened that no model took.
  static void CloseImage(Elf* handle, int descriptor);

  std::vector<char> PeripheryText;
  int ImageDescriptor = -1;

  std::mutex WaitLock;
  std::condition_variable WaitChanged;
  std::atomic<uint64_t> WaitEvents{0};
  TParrentModel* ListenedModel = nullptr;

  // Runs one access on the target access front end that the bridge keeps
  // between accesses (built again when the model, the generation or the
  // adapter changed), started afresh with its cell set; answers what the
  // access answers. Accesses from the worker and the GTK thread take turns;
  // an access never makes another one.
  template <class Access>
  auto WithFrontEnd(int32_t cell, Access&& access) -> decltype(access(std::declval<TInputJTag&>()));
  std::mutex FrontEndMutex;
  std::unique_ptr<TInputJTag> FrontEnd;
};

// Names of the handler entry labels and entry words, indexed by entry number.
extern const char* const Breakpoint_prog_Enteries[10];
extern const char* const Breakpoint_data_Enteries[10];
