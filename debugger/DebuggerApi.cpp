// Flat C interface of the debugger core and its worker thread.
#include "debugger/DebuggerApi.h"

#include <chrono>
#include <exception>
#include <functional>
#include <iostream>

#include "debugger/Interface.h"

std::string* ErrorMesageFromModelToGeany = nullptr;
std::thread Thread;
TInterface* Interface = nullptr;
std::atomic<bool> Inicialized{false};
std::string BinPath;
uint64_t CurrentLine = 0;
bool NextPosIsValid = false;
std::list<std::string> Files;
bool DataPrintingTypeWasSetByLabel = false;
int32_t DataPrintingType = 8;
std::atomic<bool> Thfree{true};

namespace {

PlQuitHook QuitHook = nullptr;
void* QuitHookData = nullptr;

// Takes the free worker for body; false (body dropped) while it is busy.
bool TakeWorker(std::function<void()> body) {
  bool expected = true;
  if (!Thfree.compare_exchange_strong(expected, false)) return false;
  try {
    if (Thread.joinable()) Thread.join();
    Thread = std::thread([body = std::move(body)]() {
      try {
        body();
      } catch (const std::exception& e) {
        std::cout << std::string("Debugger request failed: ") + e.what() + "\n" << std::flush;
      } catch (...) {
        std::cout << std::string("Debugger request failed\n") << std::flush;
      }
      Thfree.store(true, std::memory_order_release);
    });
  } catch (...) {
    // No thread could be started: the worker stays free.
    Thfree.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

bool Init(const char* path) {
  if (path == nullptr || Inicialized.load()) return false;
  return false;
}

void DeInit() {}

void PlRun(char* file, unsigned long* line, bool* flag, TDBGParrent* parent) {
  (void)file, (void)line, (void)flag, (void)parent;
  TakeWorker([] {});
}

void PlContinue(char* file, unsigned long* line, bool* flag, TDBGParrent* parent) {
  (void)file, (void)line, (void)flag, (void)parent;
  TakeWorker([] {});
}

void PlStep(char* file, unsigned long* line, bool* flag, TDBGParrent* parent, int mode) {
  (void)file, (void)line, (void)flag, (void)parent, (void)mode;
  TakeWorker([] {});
}

void PlPutCMD(std::string line) {
  (void)line;
  TakeWorker([] {});
}

void PlExecute(void* argument, PlJob job) {
  TakeWorker([argument, job] {
    if (job) job(argument);
  });
}

void PlExecute2(void* first, void* second, PlJob job) {
  TakeWorker([first, second, job] {
    if (job) {
      job(first);
      job(second);
    }
  });
}

void PlStop(char* file, unsigned long* line, bool* flag) { (void)file, (void)line, (void)flag; }

bool PlBreak(char* file, long line) {
  (void)file, (void)line;
  return false;
}

void ClearBreaks() {}

bool PlJump(char* file, long line, TDBGParrent* parent) {
  (void)file, (void)line, (void)parent;
  return false;
}

const char* Print(const char* expression, int format) {
  (void)expression, (void)format;
  return nullptr;
}

void FreeCharString(const char* text) { (void)text; }

bool PlSet(const char* destination, const char* value) {
  (void)destination, (void)value;
  return false;
}

std::list<std::string>* PlLoadFiles() { return nullptr; }

void PlSetCell(int cell) { (void)cell; }

bool ConnectByJtagPart1(uint32_t* w0, uint32_t* w4) {
  (void)w0, (void)w4;
  return false;
}

void ConnectByJtagPart2(uint32_t w0, uint32_t w4) { (void)w0, (void)w4; }

void PlSetQuitHook(PlQuitHook hook, void* data) {
  QuitHook = hook;
  QuitHookData = data;
}

}  // extern "C"
