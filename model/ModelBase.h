// What both processor generations do alike, on top of the abstract model
// interface: opening the program image and the trace and dump options.
#pragma once

#include <cstdint>
#include <thread>

#include "model/ParrentModel.h"

// The trace and data-memory dump options of a model, set by its option
// words; the model's trace output and dumps read them.
struct TTraceOptions {
  static constexpr int DumpFileSize = 200;

  bool Trace = false;   // per-instruction trace and trace messages on
  int32_t Display = 0;  // bit 0 assembler text, bit 1 rendered fields, bit 2 raw words
  bool ShowValues = false;
  int32_t DumpSize = 0;  // 0 none, 1, 2, 4, 8, or 20 for floats
  bool DumpRaw = true;
  int32_t DumpLength = 2;
  int32_t DumpFrom = 0;
  int32_t DumpTo = -1;
  char* DumpFile = nullptr;         // DumpFileSize characters, "modelDM.txt" at first
  char* InitialDumpFile = nullptr;  // DumpFileSize characters, empty at first
  bool AddressColumn = false;

  TTraceOptions();
  TTraceOptions(const TTraceOptions&) = delete;
  TTraceOptions& operator=(const TTraceOptions&) = delete;
  ~TTraceOptions() { ReleaseDumpNames(); }
  // Releases both file-name buffers (null afterwards); does nothing for one
  // already released.
  void ReleaseDumpNames();
};

class TModelBase : public TParrentModel, public TTraceOptions {
 public:
  // generation: 1 or 2, the row of the option-word table that applies.
  explicit TModelBase(int generation) : Generation(generation) {}

  // Parses model option words (word 0 is the command word) from the one
  // option-word table of both generations; always 0.
  int32_t cl_parser(int32_t argc, char** argv) override;
  // Opens ElfPath, keeps the descriptor, the libelf handle and the headers,
  // and creates the periphery; false (nothing kept) when the file does not
  // open, is not an ELF file or has no 32-bit ELF header.
  bool fPreLoadBin() override;
  // Opens ElfPath again and refreshes the descriptor and the headers from a
  // fresh handle, which stays open (the headers belong to it) but is not
  // kept; false as fPreLoadBin.
  bool fPreLoadBinFromExistingELF(Elf* handle) override;

  // Run control alike in both generations. The run thread itself is
  // started by each model's fStartThread.
  void fWaitForExecutionIsOver() override;
  void fKillThread() override;
  void fSetClear(bool clear) override;
  void fSetHalt(bool halt) override;
  void fSetEnable(bool enable) override;
  uint8_t fReadStatusReg() override;
  bool gdbStopOutput() override;
  void gdbReturnOutput(bool trace) override;

  std::thread RunThread;

 protected:
  // The common part of both: opens ElfPath and, when it is an ELF file with a
  // 32-bit header, stores the descriptor and the headers (and the handle
  // when keepHandle). On failure nothing is stored and nothing stays open.
  bool OpenImage(bool keepHandle);
  // Ends the run thread, started or ended by itself, and joins it; for the
  // models' destructors.
  void StopRunThread();
  // Writes the data-memory file now; false (and the message) when it cannot
  // be created.
  virtual bool WriteDumpFile(const char* name) = 0;
  // The option word that switches between the hardware flags and the
  // reference flags; only the first generation has the switch.
  virtual void SwitchHardwareErrors() {}

 private:
  const int Generation;
  // What "-h" prints: the usage with word 0 as the program name.
  static void Usage(const char* program);
};
