// Console page, command runner, output capture, pump, scroller, keyword
// highlighting, compiler-message clicks and the console entry line.
#include "plugin/Console.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <streambuf>
#include <thread>
#include <vector>

#include "plugin/CaptureBuffer.h"
#include "plugin/CommandRunner.h"
#include "plugin/DebugView.h"
#include "plugin/DebuggerCalls.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

GtkTextBuffer* ConsoleBuffer = nullptr;
GtkWidget* ConsoleView = nullptr;
GtkWidget* ConsoleScrollWindow = nullptr;
GtkWidget* ConsoleEntery = nullptr;
GtkEntryBuffer* ConsoleEnteryBuf = nullptr;

std::atomic<bool> txt_container_clr{false};
std::atomic<bool> txt_container_needs_updating{false};
std::atomic<bool> txt_container_is_ready_for_updating{false};
std::atomic<bool> txt_container_is_updating{false};
std::atomic<bool> window_needs_to_be_scrolled{false};
std::atomic<bool> window_needs_to_be_scrolled_once{false};
std::atomic<bool> PutPointer_DBG_ready{true};

bool SetErrorSelection = false;
std::string DocErrorSelection;
int ErrorSelection = 0;
bool PopUpStarted = false;

namespace {

// One mutex guards the console text waiting for the pump, the captured
// standard output and the runner's messages; the condition variable tells
// the runner that the pump has moved on.
std::mutex HandOffMutex;
std::condition_variable HandOffChanged;
std::string txt_container;
std::vector<std::string> RunnerMessages;

// The runner holds at most this much text for the pump; beyond it the runner
// waits, so the child waits on its pipe and one pump tick stays short.
const size_t kHandOffLimit = 192 * 1024;

// Shutdown: the runner stops waiting and the running command is ended.
std::atomic<bool> Closing{false};
std::atomic<bool> RunnerActive{false};

// Where the next highlighting search starts: the start of the last line
// searched, since text appended later may complete it.
GtkTextMark* HighlightFrom = nullptr;
// The end of the console; text inserted there goes in front of it.
GtkTextMark* ConsoleEnd = nullptr;

const char* const kKeywords[] = {"error",   "Error",  "ERROR",  "warning", "Warning",
                                 "WARNUNG", "assert", "Assert", "ASSERT"};

// Standard output of the debugger and the models: every write lands here
// under the hand-off mutex; what waits is bounded however fast it comes.
TCaptureBuffer str_buf(HandOffMutex);

// The most the console keeps. Beyond either bound its oldest lines go, down
// to three quarters of it, and its first line says how many went.
const gint kConsoleMaxChars = 4 * 1024 * 1024;
const gint kConsoleMaxLines = 50000;
// Lines removed from the console since it was last replaced; while there are
// any, the console's first line is the note that says so.
uint64_t ConsoleRemovedLines = 0;
// The line after the note lost its start (counted as removed).
bool ConsoleFrontCut = false;

void Notify() { HandOffChanged.notify_all(); }

// The current build or upload job was stopped (defined with the runner).
bool JobStopped();

// Waits, with the hand-off mutex held by lock, until done() holds; false when
// the plug-in is shutting down or the job was stopped first. A stopped job
// never waits for the pump: what stops it (Stop, or the end of the session
// after the console word quit) may itself run inside a pump tick and wait for
// the worker. The text it hands over still reaches the console on a later
// tick.
template <typename Pred>
bool WaitForPump(std::unique_lock<std::mutex>& lock, Pred done) {
  while (!done()) {
    if (Closing.load() || JobStopped()) return false;
    HandOffChanged.wait_for(lock, std::chrono::milliseconds(100));
  }
  return true;
}

void Report(const char* text) {
  std::lock_guard<std::mutex> lock(HandOffMutex);
  RunnerMessages.emplace_back(text);
}

// Brings the console's last line into view. The text view places the mark
// once it has measured the lines above it, so lines just added, whose height
// is not known yet, are not left below the visible part.
void ScrollConsoleToEnd() {
  if (ConsoleView && ConsoleEnd)
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(ConsoleView), ConsoleEnd, 0.0, TRUE, 0.0, 1.0);
}

std::string RemovedNote(uint64_t lines) {
  return "[" + std::to_string(lines) +
         (lines == 1 ? " earlier line was removed from the console]\n"
                     : " earlier lines were removed from the console]\n");
}

// Keeps the console within its bounds: removes its oldest lines (or, when
// its last line alone is too long, that line's start) and puts the note in
// front of the rest.
void BoundConsole() {
  const gint chars = gtk_text_buffer_get_char_count(ConsoleBuffer);
  const gint lines = gtk_text_buffer_get_line_count(ConsoleBuffer);
  if (chars <= kConsoleMaxChars && lines <= kConsoleMaxLines) return;
  GtkTextIter cut, byChars;
  gtk_text_buffer_get_iter_at_line(ConsoleBuffer, &cut, std::max(0, lines - kConsoleMaxLines * 3 / 4));
  if (chars > kConsoleMaxChars * 3 / 4) {
    gtk_text_buffer_get_iter_at_offset(ConsoleBuffer, &byChars, chars - kConsoleMaxChars * 3 / 4);
    GtkTextIter lineStart = byChars;
    if (!gtk_text_iter_starts_line(&lineStart) && gtk_text_iter_forward_line(&lineStart)) byChars = lineStart;
    if (gtk_text_iter_compare(&byChars, &cut) > 0) cut = byChars;
  }
  // Lines whose end goes, but the earlier note and a line counted when its
  // start went; a line whose start goes counts once.
  const uint64_t noteLines = ConsoleRemovedLines > 0 ? 1 : 0;
  const uint64_t ends = uint64_t(gtk_text_iter_get_line(&cut));
  uint64_t removed = ends > noteLines ? ends - noteLines : 0;
  if (ConsoleFrontCut && removed > 0) --removed;
  const bool sameLine = ConsoleFrontCut && ends <= noteLines;
  ConsoleFrontCut = !gtk_text_iter_starts_line(&cut);
  if (ConsoleFrontCut && !sameLine) ++removed;
  ConsoleRemovedLines += removed;
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(ConsoleBuffer, &start);
  gtk_text_buffer_delete(ConsoleBuffer, &start, &cut);
  const std::string note = RemovedNote(ConsoleRemovedLines);
  gtk_text_buffer_get_start_iter(ConsoleBuffer, &start);
  gtk_text_buffer_insert(ConsoleBuffer, &start, note.data(), gint(note.size()));
}

void AppendToConsole(const std::string& text) {
  if (!ConsoleBuffer || text.empty()) return;
  const std::string shown = PFilePrintOutput(ValidText(text).c_str());
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(ConsoleBuffer, &end);
  gtk_text_buffer_insert(ConsoleBuffer, &end, shown.data(), gint(shown.size()));
  BoundConsole();
  ScrollConsoleToEnd();
}

// A line typed into the console starts a line of its own, also after output
// that did not end its last line.
void StartConsoleLine() {
  if (!ConsoleBuffer) return;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(ConsoleBuffer, &end);
  if (gtk_text_iter_is_start(&end) || !gtk_text_iter_backward_char(&end)) return;
  if (gtk_text_iter_get_char(&end) != '\n') AppendToConsole("\n");
}

// What the debugger and the models wrote reaches the console, in a session
// and outside one alike: nothing waits to show up in a later session. all:
// also a line not ended and a run of repeats still going on (see
// TCaptureBuffer::Take).
bool ShowCapturedOutput(bool all = false) {
  const std::string text = str_buf.Take(all);
  AppendToConsole(text);
  return !text.empty();
}

void ReplaceConsole(const std::string& text) {
  if (!ConsoleBuffer) return;
  const std::string shown = ValidText(text);
  gtk_text_buffer_set_text(ConsoleBuffer, shown.data(), gint(shown.size()));
  ConsoleRemovedLines = 0;
  ConsoleFrontCut = false;
  BoundConsole();
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(ConsoleBuffer, &start);
  if (HighlightFrom) gtk_text_buffer_move_mark(ConsoleBuffer, HighlightFrom, &start);
  ScrollConsoleToEnd();
}

struct TRunnerScope {
  TRunnerScope() { RunnerActive.store(true); }
  ~TRunnerScope() {
    std::lock_guard<std::mutex> lock(HandOffMutex);
    RunnerActive.store(false);
    Notify();
  }
};

// Hands text to the pump (hand-off mutex held).
void HandOver(const std::string& text) {
  if (text.empty()) return;
  txt_container += text;
  txt_container_needs_updating.store(true);
  if (txt_container_is_ready_for_updating.load()) txt_container_is_updating.store(true);
}

// Hands the command's output to the pump; beyond the hand-off limit waits
// until the pump has taken it.
void HandOverOutput(const std::string& text) {
  std::unique_lock<std::mutex> lock(HandOffMutex);
  HandOver(text);
  if (txt_container.size() >= kHandOffLimit)
    WaitForPump(lock, [] { return !txt_container_needs_updating.load(); });
}

// The build and upload jobs' runner. A Stop cancels the job it comes in,
// at any moment of it (see TCommandRunner::Cancel); the next job begins
// clean.
TCommandRunner Runner(HandOverOutput, Closing);

bool JobStopped() { return Runner.JobCancelled(); }

// The console's word for a command that a Stop kept from starting.
const char* const kNotStarted = "Stopped before it started";

// ---- highlighting helpers ----

// Offsets at which the text's lines start, with the text buffer's line
// breaks: "\n", "\r", "\r\n" and U+2029.
std::vector<size_t> LineStarts(const char* text, size_t n) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') {
      starts.push_back(i + 1);
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      starts.push_back(i + 1);
    } else if (c == '\xE2' && i + 2 < n && text[i + 1] == '\x80' && text[i + 2] == '\xA9') {
      i += 2;
      starts.push_back(i + 1);
    }
  }
  return starts;
}

}  // namespace

void fSleep(int microseconds) {
  if (microseconds <= 0) {
    sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// ---- runner (debugger worker thread) ----

void cmd_execute(void* command) {
  const char* line = static_cast<const char*>(command);
  if (!line) return;
  try {
    TRunnerScope scope;
    if (Closing.load()) return;
    // A line of a job that was stopped before it came to this line does not
    // run; the console says so below what the job has shown.
    if (Runner.JobCancelled()) {
      std::lock_guard<std::mutex> lock(HandOffMutex);
      HandOver(std::string(kNotStarted) + ": " + line + "\n\n");
      return;
    }
    window_needs_to_be_scrolled.store(true);

    // 1. The console shows just the command line.
    {
      std::unique_lock<std::mutex> lock(HandOffMutex);
      txt_container = std::string(line) + "\n";
      txt_container_clr.store(true);
      const bool replaced = WaitForPump(lock, [] { return !txt_container_clr.load(); });
      txt_container.clear();
      if (!replaced) {
        txt_container_clr.store(false);
        window_needs_to_be_scrolled.store(false);
        // Stopped while the console was being readied: the console keeps
        // what it shows and says the line was not run.
        if (!Closing.load()) HandOver(std::string(kNotStarted) + ": " + line + "\n\n");
        return;
      }
    }

    // 2. The command, its output into the console.
    const TCommandRunner::TResult run = Runner.Run(line);
    if (run.failure == TCommandRunner::TFailure::Cancelled) {
      // Stopped while the console was being readied: the command line
      // heads the console, and the command was never started.
      std::lock_guard<std::mutex> lock(HandOffMutex);
      HandOver("\n" + std::string(kNotStarted) + "\n\n");
      window_needs_to_be_scrolled.store(false);
      return;
    }
    if (run.failure != TCommandRunner::TFailure::None) {
      Report(run.failure == TCommandRunner::TFailure::Pipe ? "pipe" : "fork");
      window_needs_to_be_scrolled.store(false);
      return;
    }

    // 3. The end text after the command's own output.
    const bool success = run.Succeeded();
    {
      std::unique_lock<std::mutex> lock(HandOffMutex);
      HandOver(run.rest);
      HandOver(success ? "\nFinished successfully\n\n" : "\nErrors occurred\n\n");
      WaitForPump(lock, [] { return !txt_container_needs_updating.load(); });
      // Let the scroller bring the last lines into view before the
      // console stops following the output.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (window_needs_to_be_scrolled_once.load() && !Closing.load() && !JobStopped() &&
             HandOffChanged.wait_until(lock, until) != std::cv_status::timeout) {
      }
    }
    window_needs_to_be_scrolled.store(false);
  } catch (...) {
    window_needs_to_be_scrolled.store(false);
  }
}

void ConsoleJobStarts() { Runner.BeginJob(); }

void ConsoleEndJob() {
  Runner.Cancel();
  // A job waiting for the pump stops waiting at once.
  std::lock_guard<std::mutex> lock(HandOffMutex);
  Notify();
}

// ---- pump, scroller (GTK main thread) ----

gboolean PutPointer_DBG(gpointer) {
  bool expected = true;
  if (!PutPointer_DBG_ready.compare_exchange_strong(expected, false)) return TRUE;
  try {
    std::string replacement, appended;
    std::vector<std::string> messages;
    bool replace = false, append = false, highlight = false;
    {
      std::lock_guard<std::mutex> lock(HandOffMutex);
      if (txt_container_clr.load()) {
        replacement.swap(txt_container);
        replace = true;
        txt_container_clr.store(false);
      }
      if (txt_container_needs_updating.load()) {
        txt_container_is_ready_for_updating.store(true);
        // The text is guarded by the mutex, so the pump takes what
        // waits at once instead of a tick later.
        appended.swap(txt_container);
        append = true;
        // Decided with the text: once the pump has taken it, the
        // runner may end the command and stop the scrolling.
        highlight = window_needs_to_be_scrolled.load();
        txt_container_needs_updating.store(false);
        txt_container_is_ready_for_updating.store(false);
        txt_container_is_updating.store(false);
      }
      messages.swap(RunnerMessages);
      Notify();
    }
    if (ConsoleBuffer) {
      if (replace) ReplaceConsole(replacement);
      if (append) {
        AppendToConsole(appended);
        if (highlight && HighlightFrom) {
          GtkTextIter from;
          gtk_text_buffer_get_iter_at_mark(ConsoleBuffer, &from, HighlightFrom);
          HighliteConsole(&from);
        }
        g_signal_emit_by_name(ConsoleBuffer, "changed");
        window_needs_to_be_scrolled_once.store(true);
      }
    }
    for (const std::string& m : messages)
      if (mMSG) mMSG(m.c_str());

    if (ConsoleScrollWindow && ShowCapturedOutput()) window_needs_to_be_scrolled_once.store(true);
    Tick_DBG();
  } catch (...) {
  }
  PutPointer_DBG_ready.store(true);
  return TRUE;
}

gboolean scroll_down_console_window(gpointer) {
  if (!ConsoleScrollWindow) return TRUE;
  if (window_needs_to_be_scrolled.load() || window_needs_to_be_scrolled_once.load()) {
    ScrollConsoleToEnd();
    std::lock_guard<std::mutex> lock(HandOffMutex);
    window_needs_to_be_scrolled_once.store(false);
    Notify();
  }
  return TRUE;
}

// ---- highlighting ----

void HighliteConsole(GtkTextIter* start) {
  if (!ConsoleBuffer || !start) return;
  GtkTextIter from = *start, end;
  gtk_text_iter_set_line_offset(&from, 0);
  gtk_text_buffer_get_end_iter(ConsoleBuffer, &end);
  const int firstLine = gtk_text_iter_get_line(&from);
  // A slice keeps one character for each image or widget, so the line
  // breaks stay where the buffer has them; no keyword matches one.
  gchar* text = gtk_text_buffer_get_slice(ConsoleBuffer, &from, &end, TRUE);
  const size_t n = strlen(text);
  const std::vector<size_t> starts = LineStarts(text, n);
  std::vector<char> tagged(starts.size(), 0);
  for (const char* word : kKeywords) {
    const size_t len = strlen(word);
    const char* p = text;
    const char* const stop = text + n;
    while (p < stop) {
      const char* hit = static_cast<const char*>(memmem(p, size_t(stop - p), word, len));
      if (!hit) break;
      const size_t at = size_t(hit - text);
      const size_t line = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
      tagged[line] = 1;
      p = hit + len;
    }
  }
  g_free(text);

  // Each tagged line from its start to the start of the next line; the
  // console's first line (the command line) has no line before it and is
  // never tagged. Neighbouring lines are tagged as one range.
  for (size_t i = 0; i < tagged.size();) {
    if (!tagged[i] || firstLine + int(i) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < tagged.size() && tagged[j + 1]) ++j;
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_line(ConsoleBuffer, &a, firstLine + int(i));
    gtk_text_buffer_get_iter_at_line(ConsoleBuffer, &b, firstLine + int(j) + 1);
    if (firstLine + int(j) + 1 >= gtk_text_buffer_get_line_count(ConsoleBuffer))
      gtk_text_buffer_get_end_iter(ConsoleBuffer, &b);
    gtk_text_buffer_apply_tag_by_name(ConsoleBuffer, "gray_bg", &a, &b);
    i = j + 1;
  }

  // Text appended later may complete the last line: search it again then.
  if (HighlightFrom) {
    GtkTextIter last;
    gtk_text_buffer_get_iter_at_line(ConsoleBuffer, &last, gtk_text_buffer_get_line_count(ConsoleBuffer) - 1);
    gtk_text_buffer_move_mark(ConsoleBuffer, HighlightFrom, &last);
  }
}

// ---- compiler messages ----

namespace {

void PrepareMessageMarkers(ScintillaObject* sci) {
  scintilla_send_message(sci, SCI_MARKERSETBACK, 0, 197);
  scintilla_send_message(sci, SCI_MARKERDEFINE, kCompilerMessageMarker, SC_MARK_BACKGROUND);
  scintilla_send_message(sci, SCI_MARKERSETBACK, kCompilerMessageMarker, 0xF0);
  scintilla_send_message(sci, SCI_MARKERSETFORE, kCompilerMessageMarker, 0xFF00);
  scintilla_send_message(sci, SCI_MARKERSETALPHA, kCompilerMessageMarker, 55);
}

// "/path/file.c:12: error: ..." or "\path\file.c:12...": opens the file and
// marks the line. Other lines do nothing.
void OpenCompilerMessage(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || line.empty() || (line[0] != '/' && line[0] != '\\')) return;
  const std::string path = line.substr(0, colon);
  int number = 0;
  bool hasNumber = false;
  for (size_t i = colon + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    hasNumber = true;
    if (number < 100000000) number = number * 10 + (line[i] - '0');
  }

  // Found by its full path: a base name alone could match another file.
  GeanyDocument* doc = document_find_by_filename(path.c_str());
  if (!doc) doc = document_open_file(path.c_str(), FALSE, nullptr, nullptr);
  if (!doc || !doc->editor) return;
  if (doc != document_get_current()) editor_goto_pos(doc->editor, 0, FALSE);
  if (!hasNumber || number < 1) return;  // the file is shown; no line to go to
  ScintillaObject* sci = doc->editor->sci;
  sci_goto_line(sci, number - 1, FALSE);

  RemoveErrorLineHilight();
  DocErrorSelection = doc->file_name ? doc->file_name : path;
  ErrorSelection = number;
  SetErrorSelection = true;
  PrepareMessageMarkers(sci);
  sci_set_marker_at_line(sci, number - 1, kCompilerMessageMarker);
}

}  // namespace

gboolean new_CompillerError(GtkWidget*, GdkEventButton* event, gpointer) {
  if (PopUpStarted) return FALSE;
  PopUpStarted = true;
  try {
    if (event && event->type == GDK_BUTTON_PRESS && event->button == 1 && ConsoleBuffer) {
      // The line that holds the cursor before the press moves it.
      GtkTextIter a, b;
      gtk_text_buffer_get_iter_at_mark(ConsoleBuffer, &a, gtk_text_buffer_get_insert(ConsoleBuffer));
      gtk_text_iter_set_line_offset(&a, 0);
      b = a;
      if (!gtk_text_iter_ends_line(&b)) gtk_text_iter_forward_to_line_end(&b);
      gchar* text = gtk_text_buffer_get_text(ConsoleBuffer, &a, &b, FALSE);
      std::string line = text ? text : "";
      g_free(text);
      OpenCompilerMessage(line);
    }
  } catch (...) {
  }
  PopUpStarted = false;
  return FALSE;
}

void RemoveErrorLineHilight() {
  if (!SetErrorSelection) return;
  SetErrorSelection = false;
  GeanyDocument* doc = document_find_by_filename(DocErrorSelection.c_str());
  if (doc && doc->editor)
    sci_delete_marker_at_line(doc->editor->sci, ErrorSelection - 1, kCompilerMessageMarker);
}

// ---- entry line ----

gboolean ConsoleKeyPressed(GtkWidget*, GdkEventKey* event, gpointer) {
  if (!event || event->keyval != 0xFF0D || !ConsoleEnteryBuf) return FALSE;
  try {
    const std::string line = gtk_entry_buffer_get_text(ConsoleEnteryBuf);
    if (DBGInicialized) {
      // The answers to earlier lines go above this one.
      ShowCapturedOutput(true);
      StartConsoleLine();
      AppendToConsole(line + "\n");
      PutCMD_DBG(line);
    } else {
      // Before a session a line is dropped; while a job runs, with a word.
      BusyWithJob_DBG();
    }
  } catch (...) {
  }
  gtk_entry_buffer_delete_text(ConsoleEnteryBuf, 0, -1);
  return FALSE;
}

void ConsoleNoteLine(const std::string& text) {
  ShowCapturedOutput(true);
  StartConsoleLine();
  AppendToConsole(text + "\n");
}

// ---- start-up and shutdown ----

void ConsoleResetState() {
  PopUpStarted = false;
  SetErrorSelection = false;
  DocErrorSelection.clear();
  ErrorSelection = 0;
  Closing.store(false);
  std::lock_guard<std::mutex> lock(HandOffMutex);
  txt_container.clear();
  RunnerMessages.clear();
  for (std::atomic<bool>* f :
       {&txt_container_clr, &txt_container_needs_updating, &txt_container_is_ready_for_updating,
        &txt_container_is_updating, &window_needs_to_be_scrolled, &window_needs_to_be_scrolled_once})
    f->store(false);
  PutPointer_DBG_ready.store(true);
}

GtkWidget* CreateConsolePage() {
  ConsoleBuffer = gtk_text_buffer_new(nullptr);
  ConsoleRemovedLines = 0;
  ConsoleFrontCut = false;
  gtk_text_buffer_create_tag(ConsoleBuffer, "gray_bg", "foreground", "red", NULL);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(ConsoleBuffer, &start);
  HighlightFrom = gtk_text_buffer_create_mark(ConsoleBuffer, "zq-highlight-from", &start, TRUE);
  ConsoleEnd = gtk_text_buffer_create_mark(ConsoleBuffer, "zq-console-end", &start, FALSE);
  ConsoleView = gtk_text_view_new_with_buffer(ConsoleBuffer);
  g_object_unref(ConsoleBuffer);  // the view keeps it
  gtk_widget_set_name(ConsoleView, "zq_console");
  gtk_text_view_set_editable(GTK_TEXT_VIEW(ConsoleView), FALSE);
  g_signal_connect(ConsoleView, "button_press_event", G_CALLBACK(new_CompillerError), nullptr);

  ConsoleScrollWindow = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(ConsoleScrollWindow), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(ConsoleScrollWindow), ConsoleView);
  GtkWidget* frame = gtk_frame_new("");
  gtk_container_add(GTK_CONTAINER(frame), ConsoleScrollWindow);

  ConsoleEnteryBuf = gtk_entry_buffer_new(nullptr, -1);
  ConsoleEntery = gtk_entry_new_with_buffer(ConsoleEnteryBuf);
  g_object_unref(ConsoleEnteryBuf);  // the entry keeps it
  gtk_widget_set_name(ConsoleEntery, "zq_console_entry");
  g_signal_connect(ConsoleEntery, "key-press-event", G_CALLBACK(ConsoleKeyPressed), nullptr);

  GtkWidget* page = gtk_vbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), frame, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(page), ConsoleEntery, FALSE, FALSE, 0);

  x = std::cout.rdbuf(&str_buf);
  return page;
}

void ConsoleShutdown() {
  {
    std::lock_guard<std::mutex> lock(HandOffMutex);
    Closing.store(true);
    Notify();
  }
  auto endGroup = [](int signal) { Runner.Signal(signal); };
  auto runnerGone = [](int ms) {
    std::unique_lock<std::mutex> lock(HandOffMutex);
    return HandOffChanged.wait_for(lock, std::chrono::milliseconds(ms), [] { return !RunnerActive.load(); });
  };
  endGroup(SIGTERM);
  if (!runnerGone(2000)) {
    endGroup(SIGKILL);
    runnerGone(2000);
  }
  ShellWaitWorkerFree(2000);
}

void ConsoleRestoreOutput() {
  if (x) std::cout.rdbuf(x);
  x = nullptr;
}

void ConsoleForgetWidgets() {
  ConsoleBuffer = nullptr;
  ConsoleView = nullptr;
  ConsoleScrollWindow = nullptr;
  ConsoleEntery = nullptr;
  ConsoleEnteryBuf = nullptr;
  HighlightFrom = nullptr;
  ConsoleEnd = nullptr;
}
