// The debugger C interface as the shell uses it: the debugger view and the
// watch table for their requests, the build actions and the console for
// their jobs. The shell's build and upload jobs run on the debugger core's
// one worker thread, so that a build and a debugger request never run at the
// same time; a request made while the worker is busy is dropped.
#pragma once

#include "debugger/DebuggerApi.h"

// The debugger's worker is free to take a request. Requests are made on the
// GTK main thread only, so a free worker seen here takes the next request
// made from this thread.
inline bool DebuggerWorkerFree() { return Thfree.load(); }

// Runs job(arg) on the worker.
inline void ShellExecute(void* arg, PlJob job) {
  if (job) PlExecute(arg, job);
}
// Runs job(first) to its end, then job(second), on the worker.
inline void ShellExecute2(void* first, void* second, PlJob job) {
  if (job) PlExecute2(first, second, job);
}
// At shutdown: waits until the worker is free, at most timeoutMs, and lets
// the core join its thread; true when it is free.
inline bool ShellWaitWorkerFree(int timeoutMs) { return PlJoinWorker(timeoutMs); }

// Print and set for the watch table.
inline const char* DebuggerPrint(const char* expression, int format) { return Print(expression, format); }
inline bool DebuggerSet(const char* destination, const char* value) { return PlSet(destination, value); }
inline bool DebuggerLastPrintWasFloat() { return PlPrintResultIsFloat.load(); }
inline bool DebuggerLastPrintWasNoDataAddress() { return IsTextSectionLable.load(); }
