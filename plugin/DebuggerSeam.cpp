// The shell's build and upload jobs run on the debugger core's one worker
// thread, so that a build and a debugger request never run at the same time.
#include "plugin/DebuggerSeam.h"

#include <chrono>
#include <thread>

#include "debugger/DebuggerApi.h"

void ShellExecute(void* arg, void (*job)(void*)) {
    if (job) PlExecute(arg, job);
}

void ShellExecute2(void* first, void* second, void (*job)(void*)) {
    if (job) PlExecute2(first, second, job);
}

bool ShellWorkerFree() { return Thfree.load(std::memory_order_acquire); }

bool ShellWaitWorkerFree(int timeoutMs) {
    // Only at shutdown: the core offers no event for the worker's end, so
    // this looks every 10 milliseconds, within the given bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Thfree.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The body has released the worker and is at its very end; the thread
    // object must not be left joinable when the plug-in is unloaded. Only the
    // GTK main thread takes the worker, and this runs on it.
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id()) Thread.join();
    return true;
}
