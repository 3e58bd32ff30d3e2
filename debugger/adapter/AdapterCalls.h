// The adapter requests that the target access front end and the target
// bridge make. They are the only code of the front end and the bridge that
// needs the adapter class itself; every call takes the adapter's own lock.
#pragma once

#include <cstdint>

class TJtagv2;

// A dispatcher request by name with its argument pointers; answers its status.
int AdapterRequest(TJtagv2* adapter, const char* name, void* a, void* b, void* c);
// Direct memory read of one 32-bit word (no dispatcher retry); answers its status.
int AdapterPrintMem(TJtagv2* adapter, uint32_t address, uint32_t* word);
// Writes a word and reads it back; answers the status.
int AdapterSetAndPrintMem(TJtagv2* adapter, uint32_t address, uint32_t value, uint32_t* word);
int AdapterPause(TJtagv2* adapter);
int AdapterReset(TJtagv2* adapter);
// Opens the adapter; null when no adapter could be opened, with the status
// (nonzero) in *status and a message written.
TJtagv2* AdapterOpen(uint64_t* status);
void AdapterClose(TJtagv2* adapter);
