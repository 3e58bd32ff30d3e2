// The abstract processor model. The debugger creates one model per loaded
// program image (first or second generation), hands it the open image and
// then drives it only through this interface: loading, initialisation, the
// run thread, the run-control bytes (reached through the emulated debug
// port), the execution point and the model option words.
#pragma once

#include <libelf.h>

#include <atomic>
#include <cstdint>
#include <string>

// CmdReg bits (written by the debugger).
constexpr uint8_t CmdEnable = 0x01;  // the program may run
constexpr uint8_t CmdHalt = 0x02;    // with enable: pause after every paragraph

// StatusReg bits (read by the debugger).
constexpr uint8_t StatusDataBreakpoint = 0x01;     // a data breakpoint (watch point) was hit
constexpr uint8_t StatusProgramBreakpoint = 0x02;  // a program breakpoint was hit
constexpr uint8_t StatusPaused = 0x04;             // the run thread pauses
constexpr uint8_t StatusParagraphDone = 0x08;      // the last paragraph has ended
// Both of these set: the model has stopped.
constexpr uint8_t StatusStopped = StatusPaused | StatusParagraphDone;

class TParrentModel {
 public:
  // Size of the ElfPath buffer; the path holds at most ElfPathSize - 1 characters.
  static constexpr int ElfPathSize = 100;

  // Path of the program image; a line feed as first character means no path.
  // Allocated and owned by the derived model.
  char* ElfPath = nullptr;
  // The open image, handed over by the debugger; never closed by the model.
  Elf* ElfHandle = nullptr;
  Elf32_Phdr* ElfProgramHeaders = nullptr;
  Elf32_Ehdr* ElfHeader = nullptr;
  int ElfDescriptor = -1;
  // TCP port of the UART bridge as decimal text; null means the default port.
  char* PeripheryArgument = nullptr;
  bool DebuggerMode = false;
  // Reason of the last stop or last error; empty means none.
  std::string StatusText;
  // The run thread has been started and not yet joined.
  bool ThreadStarted = false;
  // Cell (0 to 3) selected in the debugger; written before every
  // GetCurrentProcessorState call.
  int32_t SelectedCell = 0;

  // Run-control bytes, shared between the run thread and the debugger's
  // threads. Bit changes of StatusReg are atomic read-modify-write operations.
  std::atomic<uint8_t> CmdReg{0};
  std::atomic<uint8_t> StatusReg{0};
  std::atomic<bool> KillRequest{false};

  TParrentModel() = default;
  TParrentModel(const TParrentModel&) = delete;
  TParrentModel& operator=(const TParrentModel&) = delete;
  virtual ~TParrentModel() = default;

  // The operations, in their fixed slot order.
  virtual bool fStartThread() = 0;                                     // 0
  virtual void fWaitForExecutionIsOver() = 0;                          // 1
  virtual void fKillThread() = 0;                                      // 2
  virtual void fKillThreadTCP() = 0;                                   // 3
  virtual void fSetClear(bool clear) = 0;                              // 4
  virtual void fSetHalt(bool halt) = 0;                                // 5
  virtual void fSetEnable(bool enable) = 0;                            // 6
  virtual uint8_t fReadStatusReg() = 0;                                // 7
  virtual bool fGetBits(char* tms, char* tdi, char* tdo) = 0;          // 8
  virtual int32_t GetCurrentProcessorState(int32_t* next) = 0;         // 9
  virtual bool NextPosValidance(bool clear) = 0;                       // 10
  virtual void SetExecuteAdress(uint32_t address) = 0;                 // 11
  virtual bool fPreLoadBin() = 0;                                      // 12
  virtual bool fPreLoadBinFromExistingELF(Elf* handle) = 0;            // 13
  virtual bool fChekTheNumberOfPh() = 0;                               // 14
  virtual void fLoadBin() = 0;                                         // 15
  virtual void LoardPerephery() = 0;                                   // 16
  virtual bool fCheckProcModel() = 0;                                  // 17
  virtual int32_t cl_parser(int32_t argc, char** argv) = 0;            // 18
  virtual bool fRunElfPath() = 0;                                      // 19
  virtual bool fSetElfPath(const char* path) = 0;                      // 20
  virtual void fInicialize() = 0;                                      // 21
  virtual void Reset() = 0;                                            // 22
  virtual bool gdbStopOutput() = 0;                                    // 23
  virtual void gdbReturnOutput(bool trace) = 0;                        // 24
  virtual void SetPMInteruption(uint64_t address, bool set) = 0;       // 25
  virtual void SetDMInteruption(uint64_t address, bool set) = 0;       // 26
  virtual void SetMem(uint64_t address, uint64_t value) = 0;           // 27
  virtual void SetReg(uint64_t reg, uint64_t value) = 0;               // 28
  virtual uint64_t PrintMem(uint64_t address) = 0;                     // 29
  virtual uint64_t PrintReg(uint64_t reg) = 0;                         // 30
  virtual uint64_t RDStatReg() = 0;                                    // 31
  virtual void WRCMDReg(uint64_t value) = 0;                           // 32

  // Text stored by NextPosValidance(false) when no next paragraph is set.
  static constexpr const char* NoNextParagraphText =
      "The execution of the program has been stopped because an address of the next paragraph was not set.";

 protected:
  // Common body of fSetElfPath: copies path into the ElfPath buffer and
  // answers whether that file opens for reading. A path that does not fit the
  // buffer is not stored (a cut path could name another file): ElfPath is left
  // unset and the answer is false. Does nothing but answer false while no
  // buffer is allocated.
  bool StoreElfPath(const char* path);
  // Common body of fRunElfPath: true when ElfPath is set and opens for reading.
  bool ElfPathReadable() const;
  // Common body of NextPosValidance on the model's next-paragraph flag.
  bool CheckNextPosition(bool clear, bool& nextSet);
};
