// Execution statistics of the running program.
//
// One collector per process (Stat_Collector). While Stat_Enabled is set the
// model drivers of both processor generations announce every paragraph start
// (TStat::Par) and every executed command (TStat::CMD); the operand fetch
// fills the model's own scratch record (an s_CMD_Record that each model owns,
// so that two models in one process never share it) with the operand sources
// of the command in flight. Commands are kept only for a paragraph's first
// execution after Init; all counting and sorting is deferred to the report
// (TStat::Output).
//
// No lock guards the collector: the model's run thread is the only caller of
// Par and CMD, and the debugger calls Init and Output only while no run is in
// progress. Stat_Enabled is shared between those threads and is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One recorded command; also the type of each model's scratch record of the
// command in flight.
struct s_CMD_Record {
  std::string Name;  // mnemonic as the decoder renders it
  // F2 and F1 in the order of the instruction record's fields, so that the
  // decoder fills both with one copy.
  int32_t Arg2Ref = 0;              // F2 field: distance or register number of operand 2
  int32_t Arg1Ref = 0;              // F1 field: commutator distance of operand 1
  bool Arg2FromCommutator = false;  // operand 2 came from the commutator
  bool Arg2FromRegister = false;    // operand 2 (or its address) came from a register
  bool Arg2FromMemory = false;      // operand 2 was read from data memory
  int32_t Cell = 0;                 // cell 0..3 that executed the command
};

// Statistics of one paragraph.
struct s_ParInformation {
  std::string Name;                    // label at the paragraph (filled in by the debugger)
  std::string File;                    // source file (filled in by the debugger)
  int32_t Line = 0;                    // source line (filled in by the debugger); printed unsigned
  uint32_t Address = 0;                // paragraph key given to TStat::Par
  uint64_t Executions = 0;             // starts while collection was on
  uint32_t Length = 0;                 // number of Commands; set by each report
  std::vector<s_CMD_Record> Commands;  // commands of the first recorded execution
  long double Reads = 0;
  long double Writes = 0;
  long double RegisterReads = 0;
  long double RegisterWrites = 0;
  long double RefSum = 0;
  uint64_t RefCount = 0;
  uint64_t RefMin = 255;
  uint64_t RefMax = 0;
};

// Statistics of one mnemonic (unweighted: each occurrence counts once).
struct s_CMDInformation {
  std::string Name;
  uint64_t Executions = 0;
  long double RefSum = 0;
  uint64_t RefCount = 0;
  uint64_t RefMin = 255;
  uint64_t RefMax = 0;
};

// Report totals for the whole program or one cell, weighted by executions.
struct s_SumInformation {
  uint64_t Commands = 0;
  long double Reads = 0;
  long double Writes = 0;
  long double RegisterReads = 0;
  long double RegisterWrites = 0;
  long double RefSum = 0;
  uint64_t RefCount = 0;
  uint64_t RefMin = 255;
  uint64_t RefMax = 0;
};

class TStat {
 public:
  using ParagraphMap = std::map<uint32_t, s_ParInformation>;

  TStat();
  // Not copied: the iterators kept inside point into its own maps.
  TStat(const TStat&) = delete;
  TStat& operator=(const TStat&) = delete;

  // Empties the collection and the report views, makes CurrentPar none and
  // switches collection on (Stat_Enabled).
  void Init();
  // A paragraph with the given key starts executing. A paragraph found in
  // the recent cache (a loop's paragraphs, usually) is counted here, inline;
  // any other goes through the search.
  void Par(uint32_t Key) {
    const ParagraphMap::iterator recent = Recent[Key % RecentSlots];
    if (recent != Paragraphs.end() && recent->first == Key) {
      ++recent->second.Executions;
      CurrentPar = Paragraphs.end();
      CellCounter = 0;
      return;
    }
    ParSearched(Key);
  }
  // One command of the paragraph being recorded was executed.
  void CMD(const std::string& Name, int32_t Arg1Ref, int32_t Arg2Ref, bool FromCommutator, bool FromRegister,
           bool FromMemory);
  // Rebuilds the report views and writes the report to FileName (taken as
  // given, relative to the current folder). True only when the whole report
  // reached the file; false when it cannot be created or a write fails.
  bool Output(const char* FileName);

  // True while CurrentPar points at a paragraph.
  bool HasCurrentPar() const { return CurrentPar != Paragraphs.end(); }

  ParagraphMap Paragraphs;
  ParagraphMap::iterator CurrentPar;  // Paragraphs.end() stands for none
  int32_t CellCounter = 0;
  uint64_t ParExecutions = 0;
  long double MiddleLength = 0;
  long double MiddleExecutions = 0;
  std::multimap<uint32_t, s_ParInformation> ParsByCount;
  s_SumInformation Total;
  s_SumInformation CellTotals[4];
  std::map<std::string, s_CMDInformation> CommandsByName;
  std::map<std::string, s_CMDInformation>::iterator CurrentCmd;
  std::multimap<uint32_t, s_CMDInformation> CmdsByCount;

 private:
  // Recently started paragraphs by the low bits of their key, so that the
  // paragraphs of a loop are found without a search. Map iterators stay
  // valid while entries are added; Init, the only place that removes
  // entries, empties the cache.
  static constexpr uint32_t RecentSlots = 64;
  ParagraphMap::iterator Recent[RecentSlots];
  void ForgetRecent();
  // Par for a key that is not in its recent cache slot.
  void ParSearched(uint32_t Key);

  void CountReport();
  std::string RenderReport() const;
};

extern TStat Stat_Collector;
extern std::atomic<bool> Stat_Enabled;
