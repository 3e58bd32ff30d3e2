// The shell's use of the debugger core's worker thread for its build and
// upload jobs. A request made while the worker is busy is dropped.
#pragma once

// Runs job(arg) on the worker.
void ShellExecute(void* arg, void (*job)(void*));
// Runs job(first) to its end, then job(second), on the worker.
void ShellExecute2(void* first, void* second, void (*job)(void*));
// True while the worker runs no request.
bool ShellWorkerFree();
// Waits until the worker is free, at most timeoutMs; true when it is.
bool ShellWaitWorkerFree(int timeoutMs);
