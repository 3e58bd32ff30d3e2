// Debugger view: the shell's side of a debugging session. It starts the
// session on the current project's program image, turns the debug actions
// of the tool bar and key bindings into requests of the debugger C
// interface, receives each stop through ExecutionEpiloge and, on the GTK main
// thread, marks the stop line in the editor, refreshes the watch table, shows
// status texts and sets the debug buttons' sensitivity.
//
// Threads: ExecutionEpiloge runs on the debugger's worker thread after run,
// continue and step, and only stores the stop; the pump's tick (GTK main
// thread) draws it. Everything else runs on the GTK main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "host/geanyplugin.h"
#include "plugin/DebuggerCalls.h"

class TFealdsList;

class TDBG final : public TDBGParrent {
 public:
  // The debugger writes whole source paths into these buffers.
  static constexpr size_t FileBufferSize = PlFileBufferSize;

  std::atomic<bool> Started{false};
  std::atomic<bool> Drawing{false};
  unsigned long MarkedLine = 0;
  GeanyDocument* MarkedDocument = nullptr;
  char StopFile[FileBufferSize] = {};
  char MarkedFile[FileBufferSize] = {};
  unsigned long StopLine = 0;
  std::atomic<bool> NextPosValid{true};
  std::atomic<bool> StepRequested{false};
  std::atomic<bool> StepDone{false};
  std::atomic<bool> InFlight{false};
  std::atomic<bool> StopPending{false};
  std::atomic<bool> StatusPending{false};
  // A console line was taken by the debugger's worker: once the worker is
  // free again the view draws the target's position, with the buttons as
  // the matching tool button would leave them (ConsoleEffect, a
  // zqconsole::TargetEffect; KeepButtons when the line does not move the
  // target). GTK main thread only.
  bool ConsolePending = false;
  int ConsoleEffect = 0;
  // The debugger's count of console jumps before the line (PlConsoleJumps).
  uint64_t ConsoleJumpsBefore = 0;
  bool KeepButtons = false;
  // A console kill typed while a run held the worker: the run was paused,
  // and the tick hands the line to the worker once it is free (at most
  // DeInit's bound after it was typed). GTK main thread only.
  std::string PendingKill;
  std::chrono::steady_clock::time_point PendingKillSince;
  std::string StatusMessage;
  GeanyPlugin* Plugin = nullptr;
  GeanyData* Data = nullptr;
  GeanyFunctions* Functions = nullptr;

  // Starts the session on the image; Started tells whether it exists.
  TDBG(const char* imagePath, TFealdsList* watchList, GtkWidget* watchTable, GeanyPlugin* plugin,
       GeanyData* data, GeanyFunctions* functions);
  // Removes the stop mark and ends the session.
  ~TDBG();
  TDBG(const TDBG&) = delete;
  TDBG& operator=(const TDBG&) = delete;

  // Debug actions. mode: 0 step in, 1 step over, 2 step out.
  void Step(int mode);
  void Continue();
  void Run();
  void RunToCursor();
  void Jump();
  // The same for a place read earlier: a source file's full path (empty:
  // no document) and a 1-based line.
  void RunToCursor(const std::string& file, long line);
  void Jump(const std::string& file, long line);
  void Pause();
  // One console line for the debugger.
  void PutCMD(const char* text);
  // Selects the cell (0 to 3) whose registers the debugger uses and draws
  // the stop position and the watch values again for it.
  void SetCell(int cell);
  // The editor's bookmarks become breakpoints, in place of those they
  // became last time; the console's breakpoints and watches stay.
  void LoadCurrentBreakpoints();
  // The text behind the last "/" or "\" (the whole text when it has neither).
  static std::string GetFileName(const char* text);

  void ExecutionEpiloge(const char* file, unsigned long line, bool nextPositionValid) override;

  // Drawing steps, run by Tick on the GTK main thread.
  void DisplayMesageInStatusButton();
  void CheckAndDisplayModelErrorMesages();
  void MoveCursor();
  // The pump's view work: status text, button states, stop drawing.
  void Tick();

  // The synchronous debugger calls of the watch table may run: the session
  // exists, no run-control request is running and the worker is free.
  bool TargetReady() const;

 private:
  // A run-control request may start: the session exists, none is in
  // flight, and the debugger's worker is free to take it. A busy worker
  // (a build, an upload or a console command running) is reported in the
  // status bar instead of waiting for a stop that would never come.
  bool MayStartRequest();
  void SetStatus(const std::string& text);
  void SetupMarkers(GeanyDocument* doc);
  GeanyDocument* FindOrOpen(const char* file);
  GeanyDocument* LiveMarkedDocument();
  // Offers breakpoints at 1-based lines from..count of a file to set
  // (PlBreak or PlTempBreak) until the debugger takes one; false when none
  // was taken.
  bool OfferBreakpoint(const std::string& baseName, long from, long count, bool (*set)(char*, long));
  void RequestStarted(bool step);
  // Reads the position after a console line and stores it as a stop.
  void StopAfterConsoleLine();
  // A console kill while the worker is busy: kept for the tick when a run
  // holds the worker (which is paused), else refused with a note.
  void KillWhenFree(const std::string& line);
  // The tick's part: a kept kill goes to the worker once it is free.
  void PassPendingKill();
  // The program's end (a stop without a next position) whose message box
  // was shown, and the box's text: later reports of the same end go to the
  // console and the status bar. A stop with a next position ends it.
  bool EndBoxShown = false;
  std::string EndBoxText;
};

// The current view or none; true while a view exists whose session started.
extern TDBG* DBG;
extern bool DBGInicialized;
// The view while its session exists, else none (read by the watch table).
extern TDBG* PDBG;

// The watch table's debugger calls may run now.
bool WatchTargetReady();
// The view's part of each console pump tick (status text, button states,
// stop handling); the pump calls it on every tick.
void Tick_DBG();
// A build or upload job was handed to the worker: Stop can end it, also
// without a session, until it has ended.
void JobStarted_DBG();
// No session exists and a build or upload job holds the debugger's worker:
// a session begun now would load the program image that the job may still
// be writing. Says so in the status bar (the busy note) and answers true;
// false, saying nothing, otherwise.
bool BusyWithJob_DBG();
// Hands one console line to the debugger (the view's PutCMD); the console
// calls it on Return while DBGInicialized is true.
void PutCMD_DBG(const std::string& line);
// The debugging session is ending (Stop was pressed, the console word quit
// ended it): no request, console line, build or upload job starts until the
// console tick has finished the end.
bool SessionEnding_DBG();
// Ends a session at once, for the unloading of the plug-in: as Stop, then
// the view goes without waiting for a tick (DeInit waits for the worker at
// most its bound).
void Shutdown_DBG();

// Shell functions: "clicked" handlers of the debug buttons (widget and user
// data ignored) and the cell selector's "changed" handler.
void Init_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Kill_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Pause_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Run_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Step_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void StepOver_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void StepOut_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Continue_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Run_to_Cursor_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void Jump_to_Cursor_DBG(GtkWidget* widget = nullptr, gpointer data = nullptr);
void CellsComboboxChanged(GtkComboBox* combo = nullptr, gpointer data = nullptr);
