// Debugger view and the debug actions of the tool bar and key bindings.
#include "plugin/DebugView.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "debugger/ConsoleWords.h"
#include "plugin/WatchTable.h"
#include "project/ProjectAPI.h"

#include "plugin/Console.h"
#include "plugin/Shell.h"

TDBG* DBG = nullptr;
bool DBGInicialized = false;
TDBG* PDBG = nullptr;

namespace {

// Marker of the stop line: a green line background.
constexpr int kStopMarker = kStopLineMarker;
// Geany's bookmark marker.
constexpr int kBookmarkMarker = 1;

const char* const kRunningText = "Program is running";
const char* const kSessionEndedText = "The debugging session has ended.";
const char* const kSessionEndingText = "The debugging session is ending.";
const char* const kBusyText =
    "The debugger is busy with another job (a build, an upload or a console command); try again when it has finished.";
const char* const kCantJumpText = "Can`t define the place to jump.";
const char* const kKillRefusedText =
    "kill was not carried out: the debugger is busy with a command that a stop does not end (a console "
    "command, a build or an upload). Try again when it has finished, or end the session with Stop.\n";

std::string KillNotFreeText(int waitedMs) {
  const std::string waited =
      waitedMs % 1000 == 0 ? std::to_string(waitedMs / 1000) + " s" : std::to_string(waitedMs) + " ms";
  return "kill was not carried out: the running program did not stop within " + waited +
         ". Try again, or end the session with Stop.\n";
}

// Stop and Pause are the debugger's alone; the other buttons also follow
// the project rule of the shell.
void Sensitive(GtkWidget* widget, bool on) {
  if (!widget) return;
  if (widget == toolbar_restart || widget == toolbar_stop)
    gtk_widget_set_sensitive(widget, on ? TRUE : FALSE);
  else
    SetToolSensitive(widget, on);
}

// Step in, Step over, Step out, Continue, Run to cursor, Pause and Run.
void RunControlButtons(bool on) {
  for (GtkWidget* w : {toolbar_step_in, toolbar_step_over, toolbar_step_out, toolbar_continue,
                       toolbar_run_to_cursor, toolbar_stop, toolbar_start})
    Sensitive(w, on);
}

// Run, Continue, Run to cursor, Jump to cursor and the steps while a run is
// in flight: pressing them would do nothing. The stop that ends the run
// gives them back.
void RunButtonsOff() {
  for (GtkWidget* w : {toolbar_start, toolbar_continue, toolbar_run_to_cursor, toolbar_jmp, toolbar_step_in,
                       toolbar_step_over, toolbar_step_out})
    Sensitive(w, false);
}

void BuildButtons(bool on) {
  for (GtkWidget* w :
       {toolbar_ExecuteMake, toolbar_ExecuteMakeClear, toolbar_GenerateMakeFile, toolbar_Upload})
    Sensitive(w, on);
}

// Copies text into a fixed buffer, cut to fit, always terminated.
void CopyText(char* to, size_t size, const char* from) {
  if (!to || size == 0) return;
  if (!from) {
    to[0] = '\0';
    return;
  }
  if (to == from) {
    to[size - 1] = '\0';
    return;
  }
  size_t n = strnlen(from, size - 1);
  memmove(to, from, n);
  to[n] = '\0';
}

// A path as it is shown: the debugging information names a source by its
// folder and its file joined with "//"; the separator is shown once.
std::string ShownPath(const char* path) {
  std::string shown;
  for (const char* p = path; p && *p; ++p)
    if (*p != '/' || shown.empty() || shown.back() != '/') shown += *p;
  return shown;
}

int ActiveCell() {
  if (!CellsCombobox || !GTK_IS_COMBO_BOX(CellsCombobox)) return 0;
  int cell = gtk_combo_box_get_active(GTK_COMBO_BOX(CellsCombobox));
  return cell < 0 ? 0 : cell;
}

std::string FirstValue(const char* key) {
  TValueList* values = ProjDefineHeadder(key);
  if (!values || values->empty()) return std::string();
  return values->front();
}

// The current project's program image: its folder and the base name of its
// project file cut before the last "." with ".imagebin" behind it.
std::string ImagePath() {
  std::string name;
  if (std::string* projectName = GetName()) name = TDBG::GetFileName(projectName->c_str());
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return FirstValue("ProjectPath#") + name + ".imagebin";
}

// The debugging session is ending: Stop (or the console word quit, or the
// unloading of the plug-in) has asked the target to stop and the end waits
// for the worker. Nothing new starts meanwhile: no request, no console
// line, no build or upload job. The console tick finishes the end once the
// worker is free, or once DeInit's bound has passed since Stop; nothing
// waits for the worker on the GTK thread until then.
bool Ending = false;
std::chrono::steady_clock::time_point EndingSince;

// Set on the worker thread when the console word quit has ended the
// session; the next tick gives the buttons back on the GTK thread. The
// hook's data names the session it was set for: a late call for an earlier
// session (or an earlier load of the plug-in) ends no later one.
std::atomic<bool> ConsoleQuit{false};
std::atomic<uintptr_t> QuitHookSession{0};
void OnConsoleQuit(void* session) {
  if (reinterpret_cast<uintptr_t>(session) == QuitHookSession.load()) ConsoleQuit.store(true);
}

// Stop was made sensitive for a build or upload job outside a session.
bool StopForJob = false;

}  // namespace

// ---- the view -----------------------------------------------------------

TDBG::TDBG(const char* imagePath, TFealdsList* watchList, GtkWidget* watchTable, GeanyPlugin* plugin,
           GeanyData* data, GeanyFunctions* functions) {
  Started = Init(imagePath ? imagePath : "");
  if (!Started) return;

  MarkedDocument = nullptr;
  MarkedFile[0] = '\0';
  Plugin = plugin;
  Data = data;
  Functions = functions;
  ui_progress_bar_start("Debugging");
  InFlight = false;
  PDBG = this;
  InitGlobalVeraebals(watchList, watchTable);
  NextPosValid = true;

  // The adapter is wanted when the global setting asks for it and the
  // project follows the global settings, or when the project asks for it
  // with settings of its own.
  const bool projectDefault = FirstValue("IsDefault#") == "TRUE";
  const bool wantAdapter = (ConfigFileInformation.DebugTarget != 0 && projectDefault) ||
                           (FirstValue("DebTarget#") == "JTAG" && !projectDefault);
  bool attached = false;
  if (wantAdapter) {
    uint32_t w0 = 0, w4 = 0;
    if (ConnectByJtagPart1(&w0, &w4)) {
      dialogs_show_msgbox(GTK_MESSAGE_INFO, "%s", "Debugging through GTAG.");
      ConnectByJtagPart2(w0, w4);
      attached = true;
    }
  }
  if (!attached) dialogs_show_msgbox(GTK_MESSAGE_INFO, "%s", "Debugging with functional model.");

  SetCell(ActiveCell());
}

TDBG::~TDBG() {
  if (!Started) return;
  GeanyDocument* doc = LiveMarkedDocument();
  if (!doc && MarkedFile[0] != '\0') {
    doc = document_open_file(MarkedFile, FALSE, nullptr, nullptr);
    if (doc) SetupMarkers(doc);
  }
  if (doc && doc->editor) scintilla_send_message(doc->editor->sci, SCI_MARKERDELETEALL, kStopMarker, 0);
  ui_progress_bar_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  DeInit();
  if (PDBG == this) PDBG = nullptr;
  Started = false;
}

std::string TDBG::GetFileName(const char* text) {
  if (!text) return std::string();
  const char* base = text;
  for (const char* p = text; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return std::string(base);
}

bool TDBG::TargetReady() const { return Started && !InFlight && DebuggerWorkerFree(); }

bool TDBG::MayStartRequest() {
  // A kill waiting for the worker goes first.
  if (!Started || InFlight || !PendingKill.empty()) return false;
  if (!DebuggerWorkerFree()) {
    SetStatus(kBusyText);
    return false;
  }
  return true;
}

void TDBG::SetStatus(const std::string& text) {
  StatusMessage = text;
  StatusPending = true;
}

void TDBG::RequestStarted(bool step) {
  SetStatus(kRunningText);
  RunButtonsOff();
  StepRequested = step;
}

void TDBG::Step(int mode) {
  if (!MayStartRequest()) return;
  InFlight = true;
  LoadCurrentBreakpoints();
  RequestStarted(true);
  unsigned long line = 0;
  bool flag = false;
  PlStep(StopFile, &line, &flag, this, mode);
}

void TDBG::Continue() {
  if (!MayStartRequest()) return;
  InFlight = true;
  LoadCurrentBreakpoints();
  RequestStarted(true);
  unsigned long line = 0;
  bool flag = false;
  PlContinue(StopFile, &line, &flag, this);
}

void TDBG::Run() {
  if (!MayStartRequest()) return;
  InFlight = true;
  LoadCurrentBreakpoints();
  RequestStarted(false);
  unsigned long line = 0;
  bool flag = false;
  PlRun(StopFile, &line, &flag, this);
}

bool TDBG::OfferBreakpoint(const std::string& baseName, long from, long count, bool (*set)(char*, long)) {
  for (long line = from; line <= count; ++line) {
    // The debugger writes the name back with its slashes normalised.
    std::string name = baseName;
    if (set(&name[0], line)) return true;
  }
  return false;
}

namespace {

// The editor's cursor: the current document's full path (empty without a
// document) and the cursor's 1-based line.
struct TCursorPlace {
  std::string file;
  long line = 0;
};

TCursorPlace CursorPlace() {
  TCursorPlace place;
  GeanyDocument* doc = document_get_current();
  if (doc && doc->editor && doc->file_name) {
    place.file = doc->file_name;
    place.line = long(sci_get_current_line(doc->editor->sci)) + 1;
  }
  return place;
}

}  // namespace

void TDBG::RunToCursor() {
  const TCursorPlace place = CursorPlace();
  RunToCursor(place.file, place.line);
}

void TDBG::RunToCursor(const std::string& file, long line) {
  if (!MayStartRequest()) return;
  GeanyDocument* doc = file.empty() ? nullptr : document_find_by_filename(file.c_str());
  if (!doc || !doc->editor) {
    Step(0);
    return;
  }
  InFlight = true;
  // The cursor's breakpoint holds for this run only: the debugger removes
  // it once the run has stopped, and the bookmarks and the console's
  // breakpoints stop the run before it as they do for Continue.
  LoadCurrentBreakpoints();
  OfferBreakpoint(GetFileName(file.c_str()), line, long(sci_get_line_count(doc->editor->sci)), PlTempBreak);
  RequestStarted(true);
  unsigned long stopLine = 0;
  bool flag = false;
  PlContinue(StopFile, &stopLine, &flag, this);
}

void TDBG::Jump() {
  const TCursorPlace place = CursorPlace();
  Jump(place.file, place.line);
}

void TDBG::Jump(const std::string& file, long line) {
  // The jump itself answers at once, but it moves the target's execute
  // address: it waits for a free worker like the other requests.
  if (!MayStartRequest()) return;
  InFlight = true;
  bool jumped = false;
  if (!file.empty()) {
    StepRequested = true;
    char name[FileBufferSize];
    CopyText(name, sizeof name, GetFileName(file.c_str()).c_str());
    jumped = PlJump(name, line, this);
    if (!jumped) StepRequested = false;
  }
  if (!jumped) SetStatus(kCantJumpText);
  InFlight = false;
  // The jump reported its position on this thread: drawn at once, as for
  // a cell change.
  if (jumped) Tick();
}

void TDBG::Pause() {
  if (!Started) return;
  StepRequested = false;
  // The pause alone: the request in flight reports where it stopped, and a
  // console line that stops draws the position once the worker is free.
  // A position read here would wait for the session lock, which a console
  // line may hold for as long as it runs.
  PlPause();
}

void TDBG::PutCMD(const char* text) {
  const std::string line(text ? text : "");
  // Requests are made on this thread only: a worker free now takes the line.
  const bool free = Started && DebuggerWorkerFree();
  const zqconsole::TargetEffect effect = zqconsole::EffectOfLine(line);
  // kill needs the worker, and this thread never waits for it.
  if (Started && !free && effect == zqconsole::TargetEffect::Reset) {
    KillWhenFree(line);
    return;
  }
  ConsoleJumpsBefore = PlConsoleJumps();
  // While the worker is busy the debugger answers the line at once: stop
  // stops the run (whose stop is then drawn as any), every other line gets
  // its busy note. (quit never comes here: the shell ends the session as
  // Stop does.)
  PlPutCMD(line);
  // quit ends the session; the shell hears of it through the quit hook.
  if (!Started || effect == zqconsole::TargetEffect::Quit) return;
  if (!free && effect != zqconsole::TargetEffect::Reset) return;
  if (effect == zqconsole::TargetEffect::Run || effect == zqconsole::TargetEffect::Stepped) {
    SetStatus(kRunningText);
    RunButtonsOff();
  }
  ConsoleEffect = int(effect);
  ConsolePending = true;
}

// The worker holds a run (a run-control request, or a console line that
// runs the target): the pause ends it, and the tick hands the kill to the
// worker once it is free. Anything else on the worker (a console line that
// does not run the target, a build or upload job) does not end on a pause:
// the kill is refused at once, and the console says why.
void TDBG::KillWhenFree(const std::string& line) {
  const auto effect = zqconsole::TargetEffect(ConsoleEffect);
  const bool runHoldsWorker = InFlight || (ConsolePending && (effect == zqconsole::TargetEffect::Run ||
                                                              effect == zqconsole::TargetEffect::Stepped ||
                                                              effect == zqconsole::TargetEffect::Reset));
  if (!runHoldsWorker) {
    std::cout << kKillRefusedText << std::flush;
    return;
  }
  PlPause();
  PendingKill = line;
  PendingKillSince = std::chrono::steady_clock::now();
}

void TDBG::PassPendingKill() {
  if (PendingKill.empty()) return;
  if (DebuggerWorkerFree()) {
    std::string line;
    line.swap(PendingKill);
    PutCMD(line.c_str());
    return;
  }
  const int bound = DeInitWorkerWaitMs.load();
  if (std::chrono::steady_clock::now() - PendingKillSince < std::chrono::milliseconds(bound)) return;
  PendingKill.clear();
  std::cout << KillNotFreeText(bound) << std::flush;
}

void TDBG::StopAfterConsoleLine() {
  ConsolePending = false;
  const auto effect = zqconsole::TargetEffect(ConsoleEffect);
  // The console's command has ended and the target stands still: its
  // position is read as a stop request reads it.
  unsigned long line = 0;
  bool flag = false;
  PlStop(StopFile, &line, &flag);
  // A jump gives the program its next position, as Jump to cursor reports
  // it; the target's own flag may not know of it yet (a second-generation
  // program that ended in its trap handler).
  if (PlConsoleJumps() != ConsoleJumpsBefore) flag = true;
  KeepButtons = effect == zqconsole::TargetEffect::None;
  StepRequested = effect == zqconsole::TargetEffect::Stepped || effect == zqconsole::TargetEffect::Reset;
  ExecutionEpiloge(StopFile, line, flag);
}

void TDBG::SetCell(int cell) {
  PlSetCell(cell);
  if (InFlight || !DebuggerWorkerFree()) return;
  unsigned long line = 0;
  bool flag = false;
  PlStop(StopFile, &line, &flag);
  ExecutionEpiloge(StopFile, line, flag);
  // Drawn at once: a request started before the next tick would otherwise
  // find this stop still pending and be taken for finished by it.
  Tick();
}

void TDBG::LoadCurrentBreakpoints() {
  // Only the breakpoints set here from the bookmarks last time go: those
  // typed in the console stay, and a bookmark removed since is no
  // breakpoint any more.
  ClearPlBreaks();
  std::list<std::string>* files = PlLoadFiles();
  if (!files) return;
  // A header included by several units is listed once for each of them;
  // its bookmarks are offered once.
  std::set<GeanyDocument*> done;
  for (const std::string& file : *files) {
    GeanyDocument* doc = document_find_by_filename(file.c_str());
    if (!doc || !doc->editor || !doc->file_name || !done.insert(doc).second) continue;
    ScintillaObject* sci = doc->editor->sci;
    const long count = sci_get_line_count(sci);
    const std::string base = GetFileName(doc->file_name);
    // Every line, the last one included, may carry a bookmark.
    for (long i = 0; i < count; ++i)
      if (sci_is_marker_set_at_line(sci, gint(i), kBookmarkMarker))
        OfferBreakpoint(base, i + 1, count, PlBreak);
  }
}

void TDBG::ExecutionEpiloge(const char* file, unsigned long line, bool nextPositionValid) {
  // Only stores: this runs on the debugger's worker thread after run,
  // continue and step. The stop is published by StopPending last.
  CopyText(StopFile, sizeof StopFile, file);
  StopLine = line;
  NextPosValid = nextPositionValid;
  if (StepRequested) StepDone = true;
  StepRequested = false;
  StopPending.store(true, std::memory_order_release);
}

void TDBG::DisplayMesageInStatusButton() {
  Drawing = true;
  ui_set_statusbar(TRUE, "%s", StatusMessage.c_str());
  StatusPending = false;
  Drawing = false;
}

void TDBG::CheckAndDisplayModelErrorMesages() {
  if (NextPosValid) EndBoxShown = false;
  std::string text;
  if (!PlTakeModelStatus(&text)) return;
  // The box tells of the program's end once, when the program gets there.
  // Every later read of the same position (after each console line, or a
  // request that has nothing left to run) stores the text again; a box for
  // each would take the keys the user types into the console.
  if (!NextPosValid && EndBoxShown && text == EndBoxText) {
    ConsoleNoteLine(text);
    ui_set_statusbar(TRUE, "%s", text.c_str());
    return;
  }
  if (!NextPosValid) {
    EndBoxShown = true;
    EndBoxText = text;
  }
  dialogs_show_msgbox(GTK_MESSAGE_INFO, "%s", text.c_str());
}

void TDBG::SetupMarkers(GeanyDocument* doc) {
  if (!doc || !doc->editor) return;
  ScintillaObject* sci = doc->editor->sci;
  scintilla_send_message(sci, SCI_MARKERSETBACK, 0, 197);
  scintilla_send_message(sci, SCI_MARKERDEFINE, kStopMarker, SC_MARK_BACKGROUND);
  scintilla_send_message(sci, SCI_MARKERSETBACK, kStopMarker, 0xF000);
  scintilla_send_message(sci, SCI_MARKERSETFORE, kStopMarker, 0xFF00);
  scintilla_send_message(sci, SCI_MARKERSETALPHA, kStopMarker, 55);
}

GeanyDocument* TDBG::FindOrOpen(const char* file) {
  if (!file || !*file) return nullptr;
  GeanyDocument* doc = document_find_by_filename(file);
  if (!doc) doc = document_open_file(file, FALSE, nullptr, nullptr);
  return doc;
}

// The marked document while it is still open as that file. A closed
// document's slot may carry another file later, so the pointer alone is not
// trusted.
GeanyDocument* TDBG::LiveMarkedDocument() {
  if (MarkedFile[0] == '\0') return nullptr;
  GeanyDocument* doc = document_find_by_filename(MarkedFile);
  if (doc && doc->is_valid && doc->editor) return doc;
  return nullptr;
}

void TDBG::MoveCursor() {
  Drawing = true;
  StopPending = false;
  GeanyDocument* target = nullptr;
  if (StopFile[0] != '\0') {
    const std::string text = "Process stoped at " + ShownPath(StopFile) + ":" + std::to_string(StopLine);
    ui_set_statusbar(TRUE, "%s", text.c_str());

    GeanyDocument* stopDoc = FindOrOpen(StopFile);
    if (stopDoc) SetupMarkers(stopDoc);

    GeanyDocument* marked = LiveMarkedDocument();
    if (!marked && MarkedFile[0] != '\0') {
      marked = document_open_file(MarkedFile, FALSE, nullptr, nullptr);
      if (marked) SetupMarkers(marked);
    }
    // Only the stop marker goes: bookmarks and other markers stay.
    if (marked && marked->editor)
      scintilla_send_message(marked->editor->sci, SCI_MARKERDELETEALL, kStopMarker, 0);

    if (stopDoc && stopDoc->editor) {
      CopyText(MarkedFile, sizeof MarkedFile, StopFile);
      MarkedLine = StopLine;
      if (MarkedLine >= 1) sci_set_marker_at_line(stopDoc->editor->sci, gint(MarkedLine - 1), kStopMarker);
    }
    MarkedDocument = stopDoc;
    CopyText(MarkedFile, sizeof MarkedFile, StopFile);
    target = stopDoc;
  } else {
    // A stop at code without a source line: the status names the address
    // and no line keeps the mark of an earlier stop.
    uint64_t address = 0;
    std::string text = "Process stoped at ";
    if (PlReportedAddress(&address)) {
      char hex[32];
      snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(address));
      text += hex;
    }
    ui_set_statusbar(TRUE, "%s", (text + " (no source line)").c_str());
    if (GeanyDocument* marked = LiveMarkedDocument())
      scintilla_send_message(marked->editor->sci, SCI_MARKERDELETEALL, kStopMarker, 0);
    MarkedDocument = nullptr;
    MarkedFile[0] = '\0';
    MarkedLine = 0;
    if (FealdsList) FealdsList->RefreshAll();
  }
  if (target && target->editor) {
    if (document_get_current() != target) editor_goto_pos(target->editor, 0, FALSE);
    if (MarkedLine >= 1) sci_goto_line(target->editor->sci, gint(MarkedLine - 1), FALSE);
    if (FealdsList) FealdsList->RefreshAll();
  }
  Drawing = false;
}

void TDBG::Tick() {
  if (StatusPending && !Drawing) DisplayMesageInStatusButton();
  PassPendingKill();
  if (ConsolePending && !InFlight && !StopPending && !Drawing && DebuggerWorkerFree()) StopAfterConsoleLine();
  if (!NextPosValid) RunControlButtons(false);
  if (StopPending.load(std::memory_order_acquire) && !Drawing) {
    MoveCursor();
    CheckAndDisplayModelErrorMesages();
    InFlight = false;
    if (StepDone) {
      StepDone = false;
      RunControlButtons(true);
    } else if (KeepButtons) {
      // A console line that left the target where it was.
    } else {
      Sensitive(toolbar_step_in, false);
      Sensitive(toolbar_step_over, false);
      Sensitive(toolbar_step_out, false);
      Sensitive(toolbar_continue, true);
      Sensitive(toolbar_run_to_cursor, true);
      Sensitive(toolbar_stop, true);
      Sensitive(toolbar_start, true);
    }
    KeepButtons = false;
    Sensitive(toolbar_jmp, true);
    if (!NextPosValid) RunControlButtons(false);
  }
}

bool WatchTargetReady() { return PDBG && PDBG->TargetReady(); }

void JobStarted_DBG() {
  if (DBGInicialized) return;
  StopForJob = true;
  Sensitive(toolbar_restart, true);
}

bool SessionEnding_DBG() { return Ending; }

bool BusyWithJob_DBG() {
  if (DBGInicialized || !PlWorkerRunsJob()) return false;
  ui_set_statusbar(TRUE, "%s", kBusyText);
  return true;
}

namespace {

// The buttons once no session exists.
void ButtonsWithoutSession() {
  for (GtkWidget* w : {toolbar_step_in, toolbar_step_over, toolbar_step_out, toolbar_continue,
                       toolbar_run_to_cursor, toolbar_jmp, toolbar_start})
    Sensitive(w, true);
  // A build or upload job that is still ending (its command's process
  // group given its grace time) keeps Stop until it has left the worker;
  // the tick takes Stop away then.
  StopForJob = !DebuggerWorkerFree();
  Sensitive(toolbar_restart, StopForJob);
  Sensitive(toolbar_stop, false);
  BuildButtons(true);
}

// Deletes the view, which ends the debugger's session, and gives the
// buttons back.
void EndView() {
  DBGInicialized = false;
  delete DBG;
  DBG = nullptr;
  Ending = false;
  ui_set_statusbar(TRUE, "%s", kSessionEndedText);
  ButtonsWithoutSession();
}

// Finishes an ending session once the worker is free; a worker whose job
// ignores the stop is given up once DeInit's bound has passed since Stop
// (the debugger says so on the console). Never waits for the worker.
void FinishEnding() {
  if (!Ending) return;
  if (!DebuggerWorkerFree()) {
    const int bound = DeInitWorkerWaitMs.load();
    if (std::chrono::steady_clock::now() - EndingSince < std::chrono::milliseconds(bound)) return;
    DeInitAfterWaiting(bound);
  }
  EndView();
}

}  // namespace

void Tick_DBG() {
  if (Ending) {
    FinishEnding();
    return;
  }
  if (!DBGInicialized) {
    if (StopForJob && DebuggerWorkerFree()) {
      StopForJob = false;
      Sensitive(toolbar_restart, false);
    }
    return;
  }
  StopForJob = false;
  if (ConsoleQuit.exchange(false)) {
    Kill_DBG(nullptr, nullptr);
    return;
  }
  if (DBG) DBG->Tick();
}

void PutCMD_DBG(const std::string& line) {
  if (!DBGInicialized || !DBG || Ending) return;
  // quit ends the session as Stop does: it asks once and returns, and the
  // tick finishes the end; nothing waits here for a line that holds the
  // worker.
  if (zqconsole::EffectOfLine(line) == zqconsole::TargetEffect::Quit) {
    Kill_DBG(nullptr, nullptr);
    return;
  }
  DBG->PutCMD(line.c_str());
}

// ---- shell functions ------------------------------------------------------

namespace {

// Init_DBG, with the question that decides, before the image is loaded,
// whether the session is wanted (asked with the image's path): a session
// that is not wanted does not begin, with no box and no button changed, no
// image loaded and no UART bridge opened.
void BeginSession(const std::function<bool(const std::string&)>& wanted) {
  if (Ending) return;
  RemoveErrorLineHilight();
  if (!ProjIsInizialized()) {
    dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", "Zq project is not opened.");
    return;
  }
  // Every job of a Make (its clean line and its build line) or an Upload
  // holds the worker to its end; no session begins before.
  if (BusyWithJob_DBG()) return;
  std::string path;
  if (!DBG) {
    path = ImagePath();
    if (wanted && !wanted(path)) return;
    ConsoleQuit.store(false);
    PlSetQuitHook(OnConsoleQuit, reinterpret_cast<void*>(QuitHookSession.fetch_add(1) + 1));
    DBG = new TDBG(path.c_str(), FList, table, geany_plugin, geany_data, geany_functions);
    DBGInicialized = DBG->Started;
  }
  if (DBGInicialized) {
    Sensitive(toolbar_restart, true);
    Sensitive(toolbar_jmp, true);
    Sensitive(toolbar_stop, true);
    BuildButtons(false);
  } else {
    delete DBG;
    DBG = nullptr;
    // The debugger may have refused the session for a reason other than
    // the image (an earlier session that has not ended yet): the box
    // tells that reason instead.
    const std::string refusal = InitRefusal();
    dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s",
                        refusal.empty() ? ("Can`t load " + path).c_str() : refusal.c_str());
  }
}

}  // namespace

void Init_DBG(GtkWidget*, gpointer) { BeginSession(nullptr); }

void Kill_DBG(GtkWidget*, gpointer) {
  if (Ending) return;
  // A build or upload job ends with its command's process group, and what
  // is left of it does not run.
  ConsoleEndJob();
  if (DBGInicialized && DBG) {
    // Stop only asks: the target is paused (a run request in flight then
    // reports its stop, a console line ends its wait) and the console tick
    // ends the session once the worker is free. Nothing new starts
    // meanwhile.
    Ending = true;
    EndingSince = std::chrono::steady_clock::now();
    PlPause();
    for (GtkWidget* w : {toolbar_step_in, toolbar_step_over, toolbar_step_out, toolbar_continue,
                         toolbar_run_to_cursor, toolbar_jmp, toolbar_start, toolbar_restart, toolbar_stop})
      Sensitive(w, false);
    BuildButtons(false);
    ui_set_statusbar(TRUE, "%s", kSessionEndingText);
    FinishEnding();
    return;
  }
  if (DBG) {
    delete DBG;
    DBG = nullptr;
  }
  ButtonsWithoutSession();
}

void Shutdown_DBG() {
  // No quit of this session reaches the shell once it is unloaded.
  PlSetQuitHook(nullptr, nullptr);
  QuitHookSession.fetch_add(1);
  ConsoleQuit.store(false);
  Kill_DBG(nullptr, nullptr);
  // Unloading cannot wait for a tick: the view goes now, and DeInit waits
  // for the worker at most its bound.
  if (Ending) EndView();
}

void Pause_DBG(GtkWidget*, gpointer) {
  if (DBGInicialized && DBG && !Ending) DBG->Pause();
}

namespace {

template <typename Action>
void WithSession(Action action) {
  if (Ending) return;
  if (!DBGInicialized) Init_DBG();
  if (DBGInicialized && DBG) action(DBG);
}

}  // namespace

void Run_DBG(GtkWidget*, gpointer) {
  WithSession([](TDBG* v) { v->Run(); });
}
void Step_DBG(GtkWidget*, gpointer) {
  WithSession([](TDBG* v) { v->Step(0); });
}
void StepOver_DBG(GtkWidget*, gpointer) {
  WithSession([](TDBG* v) { v->Step(1); });
}
void StepOut_DBG(GtkWidget*, gpointer) {
  WithSession([](TDBG* v) { v->Step(2); });
}
void Continue_DBG(GtkWidget*, gpointer) {
  WithSession([](TDBG* v) { v->Continue(); });
}
// The cursor is read before a session starts: the start of a session draws
// the program's start position, which moves the cursor there.
void Run_to_Cursor_DBG(GtkWidget*, gpointer) {
  const TCursorPlace place = CursorPlace();
  WithSession([&place](TDBG* v) { v->RunToCursor(place.file, place.line); });
}
// A session begins only for a jump that can be made: the cursor on a line
// without code (a label's own line, a comment) begins none, and the status
// bar says why, as a refused jump in a session does. The image's debugging
// information decides before anything is loaded.
void Jump_to_Cursor_DBG(GtkWidget*, gpointer) {
  const TCursorPlace place = CursorPlace();
  if (Ending) return;
  if (!DBGInicialized) {
    bool refused = false;
    BeginSession([&place, &refused](const std::string& image) {
      refused = place.file.empty() ||
                PlImageRefusesJump(image.c_str(), TDBG::GetFileName(place.file.c_str()).c_str(), place.line);
      return !refused;
    });
    if (refused) ui_set_statusbar(TRUE, "%s", kCantJumpText);
  }
  if (DBGInicialized && DBG) DBG->Jump(place.file, place.line);
}

void CellsComboboxChanged(GtkComboBox*, gpointer) {
  if (DBGInicialized && DBG && !Ending) DBG->SetCell(ActiveCell());
}
