// The instruction words of one cell's program memory, each decoded once:
// a direct-mapped table by word position whose entries hold the decoded
// record and the executor of its combination. An entry is used only while
// its first word, as stored, and its V word are the ones now in memory, so a
// change of program memory is seen at the next fetch and nothing has to be
// invalidated; all entries are decoded in one byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "model/Cmd.h"
#include "model/CmdFetch.h"
#include "model/Memory.h"

namespace q1 {

class TDecodedWords {
 public:
  struct alignas(64) TEntry {
    uint32_t Stored = 0;  // the first word as TMemory::LoadedWordAt reads it
    uint32_t V = 0;       // 0 for a single-word instruction
    TComandRecord Record;
    TFixedExecutor Run = nullptr;  // TCmd::FixedExecutor of the record, or null
  };
  static constexpr uint64_t Size = 4096;

  // Makes the table ready for words read in one byte order: swap reverses
  // the bytes of the first word, as TMemory::FirstWordAt does for an image
  // in the host's byte order. Decodes every entry anew when the order
  // changes.
  void Prepare(bool swap) {
    if (Table == nullptr || swap != Swap) Reset(swap);
  }

  // TMemory::ReadCommand through the table, on a program memory that exists
  // and a table that is Prepared: the record of the instruction at
  // *position, which moves past it.
  const TEntry& Fetch(const uint8_t* buffer, int64_t* position) {
    const uint64_t p = static_cast<uint64_t>(*position);
    const uint32_t stored = TMemory::LoadedWordAt(buffer, p);
    TEntry& entry = Table[(p >> 2) & (Size - 1)];
    if (__builtin_expect(entry.Stored == stored, 1)) {
      // The same stored word decodes the same: bit 25 of the word (a V word
      // follows) is bit 1 of the record's sfx.
      if ((entry.Record.sfx & 2) == 0) {
        *position = static_cast<int64_t>(p + 4);
        return entry;
      }
      if (entry.V == TMemory::LoadedWordAt(buffer, p + 4)) {
        *position = static_cast<int64_t>(p + 8);
        return entry;
      }
    }
    return FetchAndDecode(buffer, position, &entry, stored);
  }

 private:
  void Reset(bool swap);
  const TEntry& FetchAndDecode(const uint8_t* buffer, int64_t* position, TEntry* entry, uint32_t stored);
  static void Decode(TEntry* entry, uint32_t stored, uint32_t word, uint32_t v);

  std::unique_ptr<TEntry[]> Table;
  bool Swap = false;
};

// One instruction of a paragraph plan: the decoded record, its executor and
// the bytes of program memory it was decoded from.
struct TPlanTurn {
  TComandRecord Record;
  TFixedExecutor Run = nullptr;      // TCmd::FixedExecutor of the record, or null
  TFixedExecutor LeanRun = nullptr;  // TCmd::LeanExecutor of the record, or null
  // LeanRun leaves the decoder's CurrentRecord and the statistics' view of
  // the operands to its caller (RecordTurn).
  bool Lean = false;
  // No turn before this one in its plan is a store: when the plan ends on
  // it, the paragraph end holds no store but this turn's own (if it is
  // one), and carrying that out leaves the decoder's record as this turn
  // left it.
  bool NoStoreBefore = false;
  TOperandSources Sources{};  // OperandSources of the record, for RecordTurn
  // The eight program bytes at Offset as they were when the turn was
  // decoded; only those under Mask (the instruction's own 4 or 8 bytes)
  // count. Compared as one word with the memory.
  uint64_t Bytes = 0;
  uint64_t Mask = 0;
  uint32_t Offset = 0;  // byte offset in the cell's program memory
  uint32_t Length = 0;  // 4 or 8
};

// The instructions of one paragraph in the order the cells take their
// turns (cell 0, 1, 2, 3, 0, ...), decoded once, up to the first that ends
// the paragraph. A plan is used only while every turn's bytes are still
// those in memory: its user compares them again whenever program memory may
// have changed since it last looked.
struct TParagraphPlan {
  static constexpr int MaxTurns = 16;
  int64_t Start = -1;  // the paragraph's byte offset; -1 for no plan
  // Number of turns; 0 when the paragraph has no plan (it is longer than
  // MaxTurns or reaches the end of program memory): it runs on the general
  // path.
  int32_t Count = 0;
  // Every turn has a lean executor (LeanRun, the one a plan runs).
  bool Executors = false;
  // Every turn's executor is Lean.
  bool Lean = false;
  // The run's epoch (TModel::RunEpoch) in which the turns' bytes were last
  // found in memory.
  uint32_t Epoch = 0;
  TPlanTurn Turns[MaxTurns];

  // Every turn's bytes are still those in the cells' program memories.
  bool Matches(uint8_t* const memory[TMemory::Cells]) const {
    for (int k = 0; k < Count; ++k) {
      const TPlanTurn& turn = Turns[k];
      uint64_t bytes;
      std::memcpy(&bytes, memory[k & (TMemory::Cells - 1)] + turn.Offset, sizeof bytes);
      if (((bytes ^ turn.Bytes) & turn.Mask) != 0) return false;
    }
    return true;
  }

  // The fetch position of each cell after the first turns turns.
  void PositionsAfter(int turns, int64_t positions[TMemory::Cells]) const {
    for (int c = 0; c < TMemory::Cells; ++c) positions[c] = Start;
    for (int k = 0; k < turns; ++k) positions[k & (TMemory::Cells - 1)] += Turns[k].Length;
  }
};

// Paragraph plans by start offset, direct-mapped: a plan is replaced by the
// next paragraph whose start maps to the same place.
class TParagraphPlans {
 public:
  static constexpr int Size = 256;

  // The place of the paragraph at start: its plan when Start is start.
  TParagraphPlan& At(int64_t start) {
    if (__builtin_expect(Plans == nullptr, 0)) Plans.reset(new TParagraphPlan[Size]);
    return Plans[(static_cast<uint64_t>(start) >> 3) & (Size - 1)];
  }
  // Forgets every plan (a new image, another byte order).
  void Clear() {
    if (Plans == nullptr) return;
    for (int i = 0; i < Size; ++i) Plans[i].Start = -1;
  }
  // Decodes the paragraph at start into plan: cells' programs in memory[],
  // their decoded-word tables in tables[], each table Prepared.
  static void Build(TParagraphPlan* plan, int64_t start, uint8_t* const memory[TMemory::Cells],
                    TDecodedWords tables[TMemory::Cells]);

 private:
  std::unique_ptr<TParagraphPlan[]> Plans;
};

}  // namespace q1
