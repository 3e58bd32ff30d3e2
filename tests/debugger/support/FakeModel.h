// Test doubles for the debugger's target tests: a processor model with a
// small emulated debug port, a run thread that walks numbered paragraphs, a
// 64-bit word memory and registers; and an interpreter with fixed labels,
// units and line rows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"

namespace bridgetest {

// One scan as the port saw it.
struct RecordedScan {
  bool instruction = false;  // instruction scan (TMS 1,1,0,0) or data scan (1,0,0)
  int length = 0;            // number of clocks up to the final 1,1,0 of TMS
  std::array<char, 100> tms{};
  std::array<char, 100> tdi{};
};

class FakeModel : public TParrentModel {
 public:
  explicit FakeModel(int generation = 1);
  ~FakeModel() override;

  int Generation;
  // Run behaviour: paragraphs 1, 2, 3, ... run in order; after LastParagraph
  // no next paragraph is set (0 = endless).
  uint32_t LastParagraph = 0;
  // Paragraph numbers with a program breakpoint (the run pauses before them).
  std::vector<uint32_t> Breakpoints;
  // The run thread ignores the halt command (a model that no longer answers).
  bool IgnoreHalt = false;
  bool StartFails = false;
  bool PhCheck = true;
  // When set: the flag that must be raised whenever the target is set
  // going (the run thread started with the enable bit, or a command with
  // the enable bit written while the run thread pauses); each time it was
  // not is counted.
  const std::atomic<bool>* MustBeRaisedOnStart = nullptr;
  std::atomic<int> StartsWhileLowered{0};
  // The second generation's trap as the bridge sees it, when TrapAt is not
  // 0: once paragraph TrapAt has run, the program writes it as the current
  // address, the paragraph after it as the exit address and the trap value
  // into the trap word (byte addresses below), and goes on at TrapHandler, a
  // paragraph that goes on to itself while the trap word is set and to the
  // exit address once it reads 0 (each such exit is counted). The model
  // then also watches a word for the bridge (WatchWord).
  uint32_t TrapAt = 0;
  uint32_t TrapHandler = 0x100;
  static constexpr uint32_t TrapWord = 0x4000, ExitWord = 0x4008, CurrentWord = 0x400C;
  std::atomic<int> TrapsLeft{0};

  // Debug port.
  std::mutex ScanLock;
  std::vector<RecordedScan> Scans;
  bool RecordScans = true;
  int PortCommand = -1;
  uint64_t PortWord = 0;            // answered by a data-word read
  uint64_t PortRegister = 0;        // answered by a register read
  int InterleaveErrors = 0;         // data scans whose length did not fit the last command
  std::vector<int> StatusOverride;  // status answers to give first, in order

  // Position.
  std::atomic<int32_t> Current{0};
  std::atomic<int32_t> Next{1};
  std::atomic<bool> NextSet{true};
  int32_t LastSelectedCell = -1;

  // Memory and registers of the direct access route (second generation).
  std::map<uint64_t, uint64_t> Memory;  // by 64-bit word index
  std::map<uint64_t, uint64_t> Registers;
  std::vector<std::pair<uint64_t, bool>> PmCalls;
  std::vector<std::pair<uint64_t, bool>> DmCalls;

  // Order of lifecycle calls ("Reset", "KillTCP", "Periphery", "Load", "Init", "Delete").
  std::vector<std::string>* Log = nullptr;
  bool Trace = true;

  // A word in memory as the program sees it (byte address, 32 bits): the
  // lower half of a 64-bit word is the word at 8k.
  void Poke32(uint32_t address, uint32_t value);
  uint32_t Peek32(uint32_t address);

  bool fStartThread() override;
  void fWaitForExecutionIsOver() override;
  void fKillThread() override;
  void fKillThreadTCP() override;
  void fSetClear(bool) override {}
  void fSetHalt(bool) override {}
  void fSetEnable(bool) override {}
  uint8_t fReadStatusReg() override { return StatusReg; }
  bool fGetBits(char* tms, char* tdi, char* tdo) override;
  int32_t GetCurrentProcessorState(int32_t* next) override;
  bool NextPosValidance(bool clear) override;
  void SetExecuteAdress(uint32_t address) override;
  bool fPreLoadBin() override { return true; }
  bool fPreLoadBinFromExistingELF(Elf*) override { return true; }
  bool fChekTheNumberOfPh() override;
  void fLoadBin() override;
  void LoardPerephery() override;
  bool fCheckProcModel() override { return true; }
  int32_t cl_parser(int32_t, char**) override { return 0; }
  bool fRunElfPath() override { return true; }
  bool fSetElfPath(const char* path) override;
  void fInicialize() override;
  void Reset() override;
  bool gdbStopOutput() override;
  void gdbReturnOutput(bool trace) override { Trace = trace; }
  void SetPMInteruption(uint64_t address, bool set) override { PmCalls.emplace_back(address, set); }
  void SetDMInteruption(uint64_t address, bool set) override { DmCalls.emplace_back(address, set); }
  void SetMem(uint64_t address, uint64_t value) override;
  void SetReg(uint64_t reg, uint64_t value) override { Registers[reg] = value; }
  uint64_t PrintMem(uint64_t address) override;
  uint64_t PrintReg(uint64_t reg) override { return Registers[reg]; }
  uint64_t RDStatReg() override { return StatusReg; }
  void WRCMDReg(uint64_t) override {}
  bool WatchWord(uint64_t byteAddress, uint32_t value) override;

  std::string PathSeen;

 private:
  void RunLoop();
  std::thread RunThread;
  std::mutex MemoryLock;
  std::atomic<bool> Running{false};
  std::atomic<uint64_t> WatchedAddress{NoWatch};
  std::atomic<uint32_t> WatchedValue{0};
  bool WatchedTold = false;  // run thread only
};

// An interpreter with fixed answers.
class FakeInterpreter : public TBridgeInterpreter {
 public:
  struct Row {
    std::string file;
    uint64_t line = 0;
    bool epilogue = false;
  };
  struct Unit {
    std::string name;
    uint64_t low = 0;
    uint64_t high = 0;
  };
  int32_t Cell = 0;
  std::map<std::string, uint64_t> Labels;
  std::map<uint64_t, Row> Rows;
  std::vector<Unit> Units;
  std::vector<Unit> Subprograms;  // the lexical blocks
  TBridge* Bridge = nullptr;      // asked for the next address by DefineFileByAddress
  int LoadCalls = 0;
  int ClearCalls = 0;

  int32_t SelectedCell() override { return Cell; }
  bool HasCompilationUnits() override { return !Units.empty(); }
  bool DefineFileByAddress(std::string* fileName) override;
  bool DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                     bool* epilogue) override;
  void UndentifyParagraph(uint64_t address, std::string* text) override;
  bool DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, uint32_t address) override;
  bool ListSubprograms(std::vector<std::pair<uint64_t, uint64_t>>* ranges) override;
  bool DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t*) override { return false; }
  uint64_t DefineAddrByLabel(const char* name, bool* isData) override;
  void LoadALLBreakPoints() override { ++LoadCalls; }
  // Adds the labels of the second generation's trap handler: its ten
  // entries and entry words, and the trap, exit and current-address words
  // at the addresses the model double's trap writes (FakeModel::TrapWord).
  void LabelTrapHandler();
  void ClearBreaks() override { ++ClearCalls; }
};

// A string buffer that several threads may write at once, as the bridge's
// run thread and a thread calling Stop both print.
class LockedStringBuf : public std::streambuf {
 public:
  std::string Text() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  mutable std::mutex Mutex;
  std::string Written;
};

// Captures std::cout for the lifetime of the object.
class CoutCapture {
 public:
  CoutCapture();
  ~CoutCapture();
  std::string Text() const;

 private:
  std::streambuf* Saved;
  LockedStringBuf Buffer;
};

}  // namespace bridgetest
