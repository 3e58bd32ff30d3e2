// The adapter requests of the target access front end and the target bridge,
// made on the adapter object; each takes the adapter's own lock.
#include "debugger/adapter/AdapterCalls.h"

#include <iostream>
#include <new>
#include <string>

#include "debugger/adapter/Jtagv2.h"

// A null adapter answers 1 without reaching the dispatcher; otherwise the name and the three
// untyped argument pointers go to SafeInterface unchanged and its status is returned as it is.
int AdapterRequest(TJtagv2* adapter, const char* name, void* a, void* b, void* c) {
  if (adapter == nullptr) return 1;
  return adapter->SafeInterface(name, a, b, c);
}

int AdapterRequestRun(TJtagv2* adapter) { return AdapterRequest(adapter, "Run", nullptr, nullptr, nullptr); }

int AdapterRequestPause(TJtagv2* adapter) {
  return AdapterRequest(adapter, "Pause", nullptr, nullptr, nullptr);
}

int AdapterRequestSetMem(TJtagv2* adapter, uint32_t address, uint32_t value) {
  return AdapterRequest(adapter, "SetMem", &address, &value, nullptr);
}

// The dispatcher always writes into a local, so the caller may pass a null word; the caller's word
// gets the local's value, which stays 0 when the request did not write it.
int AdapterRequestPrintMem(TJtagv2* adapter, uint32_t address, uint32_t* word) {
  uint32_t value = 0;
  const int status = AdapterRequest(adapter, "PrintMem", &address, &value, nullptr);
  if (word != nullptr) *word = value;
  return status;
}

int AdapterRequestSetReg(TJtagv2* adapter, int cell, uint32_t reg, uint64_t value) {
  return AdapterRequest(adapter, "SetReg", &cell, &reg, &value);
}

int AdapterRequestPrintReg(TJtagv2* adapter, int cell, uint32_t reg, uint64_t* value) {
  uint64_t result = 0;
  const int status = AdapterRequest(adapter, "PrintReg", &cell, &reg, &result);
  if (value != nullptr) *value = result;
  return status;
}

int AdapterRequestSetPMItter(TJtagv2* adapter, uint32_t address, bool set) {
  return AdapterRequest(adapter, "SetPMItter", &address, &set, nullptr);
}

// Cells 0 to 3 pick their own query name; any other index passes a null name, and both outputs
// then come from the locals, which start false.
int AdapterRequestCellIsStoped(TJtagv2* adapter, int cell, bool* stopped, bool* atBreakpoint) {
  static const char* const kQueries[4] = {"Cell0IsStoped", "Cell1IsStoped", "Cell2IsStoped", "Cell3IsStoped"};
  bool isStopped = false;
  bool isAtBreakpoint = false;
  const char* name = cell >= 0 && cell < 4 ? kQueries[cell] : nullptr;
  const int status = AdapterRequest(adapter, name, &isStopped, &isAtBreakpoint, nullptr);
  if (stopped != nullptr) *stopped = isStopped;
  if (atBreakpoint != nullptr) *atBreakpoint = isAtBreakpoint;
  return status;
}

// Goes to the adapter's PrintMem directly rather than by name through the dispatcher; without an
// adapter the status is 1 and the word 0.
int AdapterPrintMem(TJtagv2* adapter, uint32_t address, uint32_t* word) {
  uint32_t value = 0;
  const int status = adapter != nullptr ? adapter->PrintMem(address, value) : 1;
  if (word != nullptr) *word = value;
  return status;
}

int AdapterSetAndPrintMem(TJtagv2* adapter, uint32_t address, uint32_t value, uint32_t* word) {
  uint32_t readBack = 0;
  const int status = adapter != nullptr ? adapter->SetAndPrintMem(address, value, readBack) : 1;
  if (word != nullptr) *word = readBack;
  return status;
}

int AdapterPause(TJtagv2* adapter) { return adapter != nullptr ? adapter->Pause() : 1; }
// The motion count is read before Holds, so a hold reported afterwards was already in force at
// that count.
bool AdapterHoldsTarget(TJtagv2* adapter, uint64_t* motion) {
  if (adapter == nullptr) return false;
  // The count first: a hold seen afterwards was in force at that count.
  if (motion != nullptr) *motion = adapter->Motion();
  return adapter->Holds();
}

int AdapterReset(TJtagv2* adapter) { return adapter != nullptr ? adapter->Reset() : 1; }

// Allocation failure and a nonzero status from the adapter's constructor both end in a null
// return; only the second prints a message, and it deletes the half-opened adapter first.
TJtagv2* AdapterOpen(uint64_t* status) {
  TJtagv2* adapter = new (std::nothrow) TJtagv2();
  if (adapter == nullptr) {
    if (status != nullptr) *status = 1;
    return nullptr;
  }
  const uint64_t result = adapter->status;
  if (status != nullptr) *status = result;
  if (result != 0) {
    delete adapter;
    std::cout << "Can`t open the JTAG adapter: status " + std::to_string(result) + "\n";
    return nullptr;
  }
  return adapter;
}

// Deleting null does nothing, so closing without an adapter is allowed.
void AdapterClose(TJtagv2* adapter) { delete adapter; }
