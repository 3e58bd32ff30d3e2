// Worker for the shell's build and upload jobs.
//
// The jobs belong on the debugger core's one worker thread, so that a build
// and a debugger request never run at the same time. Until the core's C
// interface is linked in, this file keeps a worker of the same kind: one
// request at a time, a request while busy is dropped, each request runs on a
// new thread that replaces the previous one after it has been joined.
#include "plugin/DebuggerSeam.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<bool> WorkerFree{true};
std::thread Worker;
std::mutex FreeMutex;
std::condition_variable FreeChanged;

void Release() {
    std::lock_guard<std::mutex> lock(FreeMutex);
    WorkerFree.store(true, std::memory_order_release);
    FreeChanged.notify_all();
}

template <typename Body>
void Take(Body body) {
    bool expected = true;
    if (!WorkerFree.compare_exchange_strong(expected, false)) return;
    if (Worker.joinable()) Worker.join();
    try {
        Worker = std::thread([body] {
            try {
                body();
            } catch (...) {
            }
            Release();
        });
    } catch (const std::system_error&) {
        Release();
    }
}

}  // namespace

void ShellExecute(void* arg, void (*job)(void*)) {
    if (!job) return;
    Take([arg, job] { job(arg); });
}

void ShellExecute2(void* first, void* second, void (*job)(void*)) {
    if (!job) return;
    Take([first, second, job] {
        job(first);
        job(second);
    });
}

bool ShellWorkerFree() { return WorkerFree.load(std::memory_order_acquire); }

bool ShellWaitWorkerFree(int timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(FreeMutex);
        if (!FreeChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [] { return WorkerFree.load(std::memory_order_acquire); }))
            return false;
    }
    // The body has released the worker; its thread is at its very end.
    if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
    return true;
}
