// The adapter requests of the target access front end and the target bridge,
// made on the adapter object; each takes the adapter's own lock.
#include "debugger/adapter/AdapterCalls.h"

#include <iostream>
#include <new>
#include <string>

#include "debugger/adapter/Jtagv2.h"

int AdapterRequest(TJtagv2* adapter, const char* name, void* a, void* b, void* c) {
  if (adapter == nullptr) return 1;
  return adapter->SafeInterface(name, a, b, c);
}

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
int AdapterReset(TJtagv2* adapter) { return adapter != nullptr ? adapter->Reset() : 1; }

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

void AdapterClose(TJtagv2* adapter) { delete adapter; }
