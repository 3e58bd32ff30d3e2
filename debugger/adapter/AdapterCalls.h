// The adapter requests that the target access front end and the target
// bridge make. They are the only code of the front end and the bridge that
// needs the adapter class itself; every call takes the adapter's own lock.
#pragma once

#include <cstdint>

class TJtagv2;

// A dispatcher request by name with its argument pointers; answers its status.
int AdapterRequest(TJtagv2* adapter, const char* name, void* a, void* b, void* c);
// The dispatcher requests with typed arguments: each is AdapterRequest with
// the request's name (so the dispatcher's retry of reads and cell queries
// applies). Results are written when the pointer is not null; a request that
// did not run leaves them 0.
int AdapterRequestRun(TJtagv2* adapter);
int AdapterRequestPause(TJtagv2* adapter);
int AdapterRequestSetMem(TJtagv2* adapter, uint32_t address, uint32_t value);
int AdapterRequestPrintMem(TJtagv2* adapter, uint32_t address, uint32_t* word);
int AdapterRequestSetReg(TJtagv2* adapter, int cell, uint32_t reg, uint64_t value);
int AdapterRequestPrintReg(TJtagv2* adapter, int cell, uint32_t reg, uint64_t* value);
int AdapterRequestSetPMItter(TJtagv2* adapter, uint32_t address, bool set);
// "Cell0IsStoped" to "Cell3IsStoped" by cell index; another index runs nothing.
int AdapterRequestCellIsStoped(TJtagv2* adapter, int cell, bool* stopped, bool* atBreakpoint);
// Direct memory read of one 32-bit word (no dispatcher retry); answers its status.
int AdapterPrintMem(TJtagv2* adapter, uint32_t address, uint32_t* word);
// Writes a word and reads it back; answers the status.
int AdapterSetAndPrintMem(TJtagv2* adapter, uint32_t address, uint32_t value, uint32_t* word);
int AdapterPause(TJtagv2* adapter);
// Whether the debugger holds the target still (TJtagv2::Holds), with the
// adapter's motion count in *motion; false without an adapter.
bool AdapterHoldsTarget(TJtagv2* adapter, uint64_t* motion);
int AdapterReset(TJtagv2* adapter);
// Opens the adapter; null when no adapter could be opened, with the status
// (nonzero) in *status and a message written.
TJtagv2* AdapterOpen(uint64_t* status);
void AdapterClose(TJtagv2* adapter);
