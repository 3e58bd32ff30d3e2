// The console page: the command runner that streams a shell command's output
// into it, the capture of the standard output stream, the hand-off between
// other threads and the GTK main thread (applied by the 100 ms pump), the
// scroller, keyword highlighting, compiler-message clicks and the entry line.
//
// Other threads never touch widgets. They write whole lines to std::cout
// (captured; the pump moves it into the console while a debugging session
// exists), or run a command through cmd_execute on the debugger worker.
#pragma once

#include <atomic>
#include <string>

#include "host/geanyplugin.h"

// Console widgets (GTK main thread only; null outside plugin_init..cleanup).
extern GtkTextBuffer* ConsoleBuffer;
extern GtkWidget* ConsoleView;
extern GtkWidget* ConsoleScrollWindow;
extern GtkWidget* ConsoleEntery;
extern GtkEntryBuffer* ConsoleEnteryBuf;

// Hand-off flags between the runner and the pump.
extern std::atomic<bool> txt_container_clr;
extern std::atomic<bool> txt_container_needs_updating;
extern std::atomic<bool> txt_container_is_ready_for_updating;
extern std::atomic<bool> txt_container_is_updating;
extern std::atomic<bool> window_needs_to_be_scrolled;
extern std::atomic<bool> window_needs_to_be_scrolled_once;
extern std::atomic<bool> PutPointer_DBG_ready;

// Compiler-message mark (GTK main thread only).
extern bool SetErrorSelection;
extern std::string DocErrorSelection;
extern int ErrorSelection;
// Click guard shared with the project file tree's pop-up menu.
extern bool PopUpStarted;

// Editor markers: the compiler-message line has a marker of its own, so that
// removing it never touches the user's bookmarks (marker 1, which are
// breakpoints) nor the debugger's stop line (marker 15).
constexpr int kCompilerMessageMarker = 14;
constexpr int kStopLineMarker = 15;

// Sleeps that many microseconds; 0 only gives the processor away.
void fSleep(int microseconds);
// The runner job: runs the command line (a zero-terminated text that stays
// unchanged until the job returns) in a child process and streams its output
// into the console. Runs on the debugger worker thread.
void cmd_execute(void* command);
// A build or upload job is about to be handed to the worker (GTK main
// thread): it begins clean, whatever the job before it was.
void ConsoleJobStarts();
// Ends the current build or upload job at once, whenever it comes, from the
// GTK main thread: the running command's process group ends; a command of
// the job not started yet (one whose console is still being readied, the
// build line after the clean line) does not start, and the console says so.
// After the job's end, nothing.
void ConsoleEndJob();

// Host timer callbacks (100 ms); both answer TRUE.
gboolean PutPointer_DBG(gpointer data);
gboolean scroll_down_console_window(gpointer data);

// Tags every console line from start's line on that holds a keyword.
void HighliteConsole(GtkTextIter* start);
// "button_press_event" of the console's text view.
gboolean new_CompillerError(GtkWidget* widget, GdkEventButton* event, gpointer data);
// Removes the mark of the last opened compiler message, if any.
void RemoveErrorLineHilight();
// "key-press-event" of the console entry.
gboolean ConsoleKeyPressed(GtkWidget* widget, GdkEventKey* event, gpointer data);
// A line of the shell's own in the console (GTK main thread): after what the
// debugger wrote before it, on a line of its own.
void ConsoleNoteLine(const std::string& text);

// Start-up and shutdown pieces used by the entry points.
void ConsoleResetState();        // clears the click guard and the message mark
GtkWidget* CreateConsolePage();  // builds the page; std::cout writes into the capture
void ConsoleShutdown();          // ends a running command and waits for its job
void ConsoleRestoreOutput();     // gives std::cout its own buffer back
void ConsoleForgetWidgets();     // the page is about to be destroyed
