// The debugger C interface as the debugger view and the watch table use it.
#pragma once

#include "debugger/DebuggerApi.h"

// The debugger's worker is free to take a request. Requests are made on the
// GTK main thread only, so a free worker seen here takes the next request
// made from this thread.
inline bool DebuggerWorkerFree() { return Thfree.load(); }

// Print and set for the watch table.
inline const char* DebuggerPrint(const char* expression, int format) { return Print(expression, format); }
inline bool DebuggerSet(const char* destination, const char* value) { return PlSet(destination, value); }
inline bool DebuggerLastPrintWasFloat() { return PlPrintResultIsFloat.load(); }
inline bool DebuggerLastPrintWasNoDataAddress() { return IsTextSectionLable.load(); }
