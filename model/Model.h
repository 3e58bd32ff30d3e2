// The first-generation processor model: loads a program image whose ELF
// machine is 0x8100 and runs it on a thread of its own, paragraph by
// paragraph on four cells that pass results through the commutator ring,
// with held memory writes, deferred register writes, interrupts, program and
// data breakpoints, the emulated debug port, the instruction trace, the
// data-memory dumps and the model option words.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "model/AllData.h"
#include "model/Cell.h"
#include "model/Cmd.h"
#include "model/DecodedWords.h"
#include "model/Memory.h"
#include "model/ModelBase.h"
#include "model/PlanRunner.h"
#include "model/tagcontroller.h"

class TPeriphery;

// The paragraph plans and their runner are a private base (model/PlanRunner.h).
class TModel : public TModelBase, private q1::TPlanRunner {
 public:
  static constexpr uint16_t Machine = 0x8100;

  q1::TMemory Memory;
  q1::TCmd Decoder;
  q1::sAllData AllData;
  TPeriphery* Periphery = nullptr;  // owned; created by LoardPerephery
  q1::TCell Cells[q1::TMemory::Cells];
  q1::TTag Tag;
  bool WriteOrder = false;
  int32_t ResultCode = 0;

  TModel();
  ~TModel() override;

  bool fStartThread() override;
  void fKillThreadTCP() override;
  uint16_t UartPort(std::chrono::milliseconds wait) override;
  bool fGetBits(char* tms, char* tdi, char* tdo) override;
  int32_t GetCurrentProcessorState(int32_t* next) override;
  // The register file is the run thread's own: it reads a register as the
  // debug port's register read does (registers 64 to 127 read 0).
  bool RunThreadRegister(uint32_t number, uint64_t* value) override {
    *value = 0;
    if (number < 64) AllData.Registers.ReadReg_q(value, static_cast<int>(number));
    return true;
  }
  // Read from the cells' program memories as they take turns, up to the
  // word that ends the paragraph.
  bool ParagraphJumps(uint64_t paragraph, std::vector<uint64_t>* named, bool* computed) override;
  bool NextPosValidance(bool clear) override;
  void SetExecuteAdress(uint32_t address) override;
  bool fChekTheNumberOfPh() override;
  void fLoadBin() override;
  void LoardPerephery() override;
  bool fCheckProcModel() override;
  bool fRunElfPath() override;
  bool fSetElfPath(const char* path) override;
  void fInicialize() override;
  void Reset() override;
  void SetPMInteruption(uint64_t, bool) override {}
  void SetDMInteruption(uint64_t, bool) override {}
  void SetMem(uint64_t, uint64_t) override {}
  void SetReg(uint64_t, uint64_t) override {}
  uint64_t PrintMem(uint64_t) override { return 0; }
  uint64_t PrintReg(uint64_t) override { return 0; }
  uint64_t RDStatReg() override { return 0; }
  void WRCMDReg(uint64_t) override {}

  // Trace output and dumps.
  void fCMDOutPut(int32_t code);
  // fCMDOutPut, with the common case of nothing to show or report handled
  // here: the per-instruction notes are cleared and nothing else happens.
  void CommandOutput(int32_t code) {
    q1::TDataMemory& dm = AllData.DataMemory;
    if (!Trace && !dm.AddressMisaligned && (code & 3) != q1::CodeInvalidParam &&
        !(code & (q1::CodeNotCorrect | q1::CodeRingFull)) && !AllData.NextSetTwice) {
      dm.AddressMasked = false;
      dm.PeripheryAccessed = false;
      AllData.StrangeFlags = 0;
      return;
    }
    fCMDOutPut(code);
  }
  std::string fStartOutPut();   // display part of the instruction line
  std::string fOutPutResult();  // values part of the instruction line
  void fDumpMemoryToConsole();
  std::string fWriteAsTxt();
  std::string fWriteAsNumb();
  // Writes the data memory (the data segment's size in memory, at most the
  // whole memory) as text; false when the stream failed.
  bool fWriteAsTxtToFile(std::FILE* file);

  // A data-memory byte read without side effects (no breakpoint, no
  // periphery); false outside the memory or while nothing is loaded.
  bool PeekByte(int64_t address, uint8_t* out) const;

  // Status texts.
  static constexpr const char* TextMisaligned = "Data address should be multiple to the data type size.";
  static constexpr const char* TextInvalidParameter = "Internal error №1. Invalid parameter in machine code.";
  static constexpr const char* TextNotCorrect = "Internal error №2. CMD is not correct.";
  static constexpr const char* TextRingFull = "Cell memory is full. Program stopped.";
  static constexpr const char* TextNextSetTwice =
      "Error :The pointer to the next paragraph has been set more than once.";
  static constexpr const char* TextDivisionByZero = "Error : devision by zero";
  static constexpr const char* TextJumpOut = "Error: Jump out of program memory";
  static constexpr const char* TextPswReset = "PSV Reset bit was set";
  static constexpr const char* TextPswSleep = "PSV Sleep bit was set";
  static constexpr const char* TextPswWait = "PSV Waiting for interruption mode bit was set";

 private:
  friend class q1::TPlanRunner;

  // fInicialize; keepRunControl leaves CmdReg and KillRequest as they are.
  void Initialise(bool keepRunControl);
  void RunLoop();
  bool ParagraphStep();
  // Carries out the cells' held writes at the paragraph end; true when
  // there was one.
  bool HeldWrites();
  void ExecuteParagraph();
  bool NonMaskableCheck();
  // Parks the periphery's interrupt requests, then takes a maskable
  // interrupt when interrupts are enabled and one is requested and unmasked.
  bool MaskableCheck();
  // MaskableCheck's part after the enable and request tests.
  bool MaskableTake();
  void StatusWordCheck();
  // The status-word check's reset, sleep and wait bits.
  void StatusWordStops();
  void PauseCheck() {
    if (CmdReg != (CmdEnable | CmdHalt) &&
        (StatusReg & (StatusDataBreakpoint | StatusProgramBreakpoint)) == 0) {
      // Give the processor away now and then; a yield per paragraph would
      // halve the model's speed.
      if ((++YieldCounter & 63) == 0) std::this_thread::yield();
      return;
    }
    Pause();
  }
  // PauseCheck when the run has to stop: shows the stop and waits.
  void Pause();
  // Writes the data-memory file; false (and a message) when it cannot be created.
  bool WriteDumpFile(const char* name) override;
  // "whe": the reference flags replace the hardware flags, or no longer do.
  void SwitchHardwareErrors() override {
    AllData.WithoutHardwareErrors = AllData.WithoutHardwareErrors ? 0 : 1;
  }
  // The rendered fields of the decoder's current record.
  std::string FieldLine() const;
  std::string InstructionLine();
  void ReleaseAll();
  // Publishes the current and next paragraph for GetCurrentProcessorState.
  void PublishPosition();

  // What stays the same while one paragraph executes.
  struct TParagraphRun {
    bool Breakpoints = false;                 // some program breakpoint flag is set
    bool Record = false;                      // the statistics record this paragraph's commands
    bool TestFetch = false;                   // this round's fetches are tested for breakpoints
    const q1::TComandRecord* Last = nullptr;  // the record fetched last
  };
  // One instruction of cell C (the steps of ExecuteParagraph for one cell);
  // true when the paragraph ends with it.
  template <int C>
  bool CellStep(TParagraphRun& run);
  // CellStep's part after the instruction is issued: code is what Issue
  // gave for record.
  template <int C>
  bool AfterIssue(TParagraphRun& run, int code, const q1::TComandRecord& record);
  // AfterIssue for a cell known only at run time.
  bool AfterIssueOf(int cell, TParagraphRun& run, int code, const q1::TComandRecord& record);
  // The cells' turns fetched one by one, from cell first (0-3) of the
  // current round, or from a new round (4), until the paragraph ends.
  void GeneralTurns(TParagraphRun& run, int first);
  // The paragraph on the general path from cell first (0-3) of the current
  // round, with the record fetched last kept at its end.
  __attribute__((noinline)) void GeneralParagraph(TParagraphRun& run, int first);
  // Keeps run's last record as the memory's current record.
  void KeepLastRecord(const TParagraphRun& run);
  // A plan turn that is to be reported with code, and the rest of its
  // paragraph, on the general path.
  __attribute__((noinline)) void ReportedTurn(q1::TParagraphPlan& plan, const q1::TPlanTurn* turn, int code);
  // The part of CellStep for an instruction that is not Quiet: its report,
  // the stop on a code that does not go on, and the error notes. True when
  // the paragraph ends here.
  bool ReportInstruction(int code, int cell);
  // Hands the instruction just executed to the statistics collector.
  __attribute__((noinline)) void RecordCommand();
  // The common case after an instruction: it was executed or held over, the
  // trace is off, and it left no error note. Then there is nothing to report,
  // and the notes that only the trace shows (cut address, periphery access,
  // strange flags) need not be cleared before the paragraph end clears them.
  bool Quiet(int code) const {
    uint32_t notes;  // DivisionByZero, InvalidCommand, JumpOutOfMemory, NextSetTwice
    std::memcpy(&notes, &AllData.DivisionByZero, sizeof notes);
    return ((code & ~1) ^ q1::CodeGoesOn) == 0 &&
           (notes | static_cast<uint32_t>(Trace) |
            static_cast<uint32_t>(AllData.DataMemory.AddressMisaligned)) == 0;
  }
  // Quiet while the trace is known to be off.
  bool QuietUntraced(int code) const {
    uint32_t notes;
    std::memcpy(&notes, &AllData.DivisionByZero, sizeof notes);
    return ((code & ~1) ^ q1::CodeGoesOn) == 0 &&
           (notes | static_cast<uint32_t>(AllData.DataMemory.AddressMisaligned)) == 0;
  }

  // Current (low 32 bits) and next (high 32 bits) paragraph as word
  // addresses, as last published.
  std::atomic<uint64_t> Position{0};
  // The byte offsets Position was last made from (PublishPosition alone
  // stores it).
  int64_t PublishedCurrent = 0;
  int64_t PublishedNext = 0;
  // The run thread is executing its loop (cleared as its last act).
  std::atomic<bool> ThreadRunning{false};
  // The fetch positions were tested for program breakpoints at the end of
  // the previous paragraph: the first fetch of each cell is not tested again.
  bool StartChecked = false;
  uint32_t YieldCounter = 0;
};
