// The second-generation processor model: runs a loaded program on a thread of
// its own, pass by pass over its cell groups; in each pass every group with
// cells and a pending paragraph runs one paragraph, group 0 first. It takes
// interrupts, applies regrouping and new-address requests after each pass,
// checks the status word, pauses on breakpoints and on request, and leaves
// the reason of every stop in StatusText.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "model/ModelBase.h"
#include "modelQ2/AllMemQ2.h"
#include "modelQ2/CellQ2.h"
#include "modelQ2/CmdQ2.h"
#include "modelQ2/MemoryQ2.h"
#include "modelQ2/tagcontrollerQ2.h"

class TPeriphery;

// ResultCode bits of the second-generation driver.
namespace Q2 {
enum : int32_t {
  kResultExecuted = 3,
  kResultGoesOn = 2,
  kResultBadParameter = 1,
  kResultRingFull = 0x04,
  kResultNotCorrect = 0x08,
  kResultParagraphEnd = 0x10,
  kResultEmpty = 0x20,
  kResultMaskable = 0x40,
  kResultNonMaskable = 0x80,
  kResultHeldWrites = 0x100,
};
}  // namespace Q2

class TModelQ2 : public TModelBase {
 public:
  TModelQ2();
  ~TModelQ2() override;

  bool fStartThread() override;
  void fKillThreadTCP() override;
  uint16_t UartPort(std::chrono::milliseconds wait) override;
  bool fGetBits(char* tms, char* tdi, char* tdo) override;
  int32_t GetCurrentProcessorState(int32_t* next) override;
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
  void SetPMInteruption(uint64_t address, bool set) override;
  void SetDMInteruption(uint64_t address, bool set) override;
  void SetMem(uint64_t address, uint64_t value) override;
  void SetReg(uint64_t reg, uint64_t value) override;
  uint64_t PrintMem(uint64_t address) override;
  uint64_t PrintReg(uint64_t reg) override;
  uint64_t RDStatReg() override;
  void WRCMDReg(uint64_t value) override;
  bool SetMem32(uint32_t byteAddress, uint32_t value) override;
  bool WatchWord(uint64_t byteAddress, uint32_t value) override;

  // Run thread and scheduler.
  void fExecuteAsAThread();
  void fCheckAndPause();
  bool fExecuteParAndCheck();
  void fExecutePar();
  // fExecutePar but for the notes its last word left for later, which it
  // leaves to the caller (TCmdQ2::Pending).
  void RunParagraph();
  // The paragraph end's steps, run once a pass (inline: defined and used in
  // ModelQ2.cpp only; always, as a call costs the pass more than the steps).
  __attribute__((always_inline)) inline void fCheckReg();
  __attribute__((always_inline)) inline bool fProcessItteruptions();
  bool fCheckNeMaskItteruptions();
  // Sets StatusReg bit 1 when the byte at the address carries a breakpoint;
  // answers whether it did.
  bool fCheckForPMIterruption(int32_t cell, int32_t address);

  // Reporting, trace, dumps (console and file).
  void fCMDOutPut(int32_t code);
  void fOutPutResult(std::string& line);
  void fStartOutPut(std::string& line);
  void fPrintReagNameByNumber(int32_t number, std::string& line, bool fill = true);
  void fDumpMemoryToConsole();
  void fWriteAsNumb(std::string& out);
  void fWriteAsTxt(std::string& out);
  void fWriteAsTxtToFile(FILE* file);

  TPeriphery* Periphery = nullptr;
  Q2::sAllData AllData;
  Q2::TMemoryQ2 Memory;
  Q2::TCmdQ2 Decoder;
  Q2::TCellQ2 Cells[4];
  Q2::TTagQ2 Tag;
  bool WriteOrder = false;
  int32_t ResultCode = 0;

 private:
  // The group that holds SelectedCell (lowest number first); null when none.
  Q2::TCellGroup* SelectedGroup();
  // Every group's addresses to 0, no paragraph pending, group 0 current.
  void ClearGroupAddresses();
  // fInicialize; keepRunControl leaves CmdReg and KillRequest as they are.
  void Initialise(bool keepRunControl);
  // The restart that PSW's reset bit asks for, on the run thread.
  void ProgramReset();
  // Writes the whole data memory to the named file; false when it cannot be
  // created (the message is printed).
  bool WriteDumpFile(const char* name) override;
  // Copies a name into a 200-character buffer; false when it does not fit.
  static bool StoreName(char* buffer, const char* name);
  void ReportRecordLine(std::string& line);
  // The report of a word that leaves nothing behind (trace off, no error to
  // state): clears the per-word notes and answers true. Otherwise changes
  // nothing and answers false, and fCMDOutPut makes the report.
  bool QuietReport(int32_t code) {
    Q2::TDataMemoryQ2& dm = AllData.DataMemory;
    const Q2::TCellGroup* group = AllData.CurrentGroup;
    if (Trace || dm.AddressMisaligned || (code & 3) == 1 ||
        (code & (Q2::kResultNotCorrect | Q2::kResultRingFull)) || AllData.ReconfigurationError ||
        AllData.RewriteError || AllData.GroupingError || (group && group->NextSetTwice))
      return false;
    dm.AbsentRead = false;
    dm.AddressMasked = false;
    dm.PeripheryAccessed = false;
    return true;
  }

  // Paragraph start, per group, whose breakpoint the previous pass already
  // reported; its first fetch does not report it again. -1: none.
  int64_t BreakReported[4] = {-1, -1, -1, -1};
  bool SkipFirstBreakTest = false;
  // Per group, the copy slot (TMemoryQ2::TKeptWord) where its last
  // paragraph found its first word: where the next one looks first (the
  // slot's address and count tell whether it still holds that word).
  Q2::TMemoryQ2::TKeptWord* EntryCopy[4] = {Memory.NoCopy(), Memory.NoCopy(), Memory.NoCopy(),
                                            Memory.NoCopy()};
  // Index of the group whose paragraph the pass runs, set before it runs
  // (which EntryCopy it uses; any would do, as the slot is checked).
  int RunningGroup = 0;
  bool PeripheryReleased = false;
  // One paragraph's shared word state (ModelQ2.cpp).
  struct TParagraph;
  // True when no trace, statistics, report note or error byte is there to
  // look at after a word of the group.
  __attribute__((always_inline)) inline bool QuietState(const Q2::TCellGroup& g) const;
  // Runs the word at the group's program counter in cell c the general way
  // (kept: its kept copy or null); false when the paragraph ends.
  __attribute__((noinline)) bool RunWord(TParagraph& p, int c, Q2::TMemoryQ2::TKeptWord* kept);
  // The rest of a word after its execution (ResultCode): statistics, the
  // report, the error bytes, the ring step and the interrupt test; false
  // when the paragraph ends.
  __attribute__((noinline)) bool FinishWord(TParagraph& p, int c);
  // One pass over the groups (the body of fExecuteParAndCheck, inline).
  __attribute__((always_inline)) inline bool RunPass();
  // Publishes each cell's paragraph position for GetCurrentProcessorState
  // (inline: defined and used in ModelQ2.cpp only).
  inline void PublishPositions();
  // PublishPositions while group 0 does not hold every cell.
  __attribute__((noinline)) void PublishSplitPositions();
  // Per cell: the paragraph start (low 32 bits) and next address (high 32
  // bits) of the group that holds it, as last published.
  std::atomic<uint64_t> CellPosition[4] = {};
  // The watched word (WatchWord): its byte address or NoWatch, and the
  // four bytes it is waited for, in memory order. WatchedTold (run thread
  // only): the run thread has halted for the value the word holds now.
  std::atomic<uint64_t> WatchedAddress{NoWatch};
  std::atomic<uint32_t> WatchedBytes{0};
  bool WatchedTold = false;
  // Tests the watched word after a pass (only while one is watched) and
  // asks for the halt when it has taken its value.
  __attribute__((noinline, cold)) void CheckWatchedWord();
};
