/*
 * Fills a cell's decoded-word table and builds paragraph plans from such tables. On a miss, Fetch
 * falls back to FetchAndDecode, which decodes the word and any V word into the entry in place.
 * Build walks the cells in turn order, each from its own fetch position. It copies each turn's
 * record, executors and program bytes into the plan.
 */
#include "model/DecodedWords.h"

#include <cstring>

#include "model/Cell.h"

namespace q1 {

void TDecodedWords::Reset(bool swap) {
  Swap = swap;
  // The table is allocated once and reused. Each entry is then decoded from word 0, so an empty
  // slot already matches a stored 0 without a decode.
  if (Table == nullptr) Table.reset(new TEntry[Size]);
  // The word 0 reads the same in either byte order.
  for (uint64_t i = 0; i < Size; ++i) Decode(&Table[i], 0, 0, 0);
}

const TDecodedWords::TEntry& TDecodedWords::FetchAndDecode(const uint8_t* buffer, int64_t* position,
                                                           TEntry* entry, uint32_t stored) {
  uint64_t p = static_cast<uint64_t>(*position);
  // Stored keeps the word as read, since Fetch compares that; only decoding uses the swapped word.
  const uint32_t word = Swap ? __builtin_bswap32(stored) : stored;
  uint32_t v = 0;
  if (TMemory::fChekIfComandeIsDouble(word)) {
    p += 4;
    v = TMemory::LoadedWordAt(buffer, p);
  }
  Decode(entry, stored, word, v);
  *position = static_cast<int64_t>(p + 4);
  return *entry;
}

void TDecodedWords::Decode(TEntry* entry, uint32_t stored, uint32_t word, uint32_t v) {
  entry->Stored = stored;
  entry->V = v;
  TMemory::Decode(word, v, &entry->Record);
  entry->Run = TCmd::FixedExecutor(entry->Record.cop, entry->Record.top, entry->Record.sfx);
}

void TParagraphPlans::Build(TParagraphPlan* plan, int64_t start, uint8_t* const memory[TMemory::Cells],
                            TDecodedWords tables[TMemory::Cells]) {
  plan->Start = start;
  plan->Count = 0;
  plan->Executors = true;
  plan->Lean = true;
  // Each turn's bytes are compared as eight: every position must leave
  // eight bytes inside the buffer.
  constexpr int64_t last = TMemory::ProgramMemorySize - 8;
  int64_t positions[TMemory::Cells] = {start, start, start, start};
  bool storeBefore = false;
  for (int k = 0; k < TParagraphPlan::MaxTurns; ++k) {
    const int c = k & (TMemory::Cells - 1);
    const int64_t at = positions[c];
    if (at < 0 || at > last) return;
    const TDecodedWords::TEntry& entry = tables[c].Fetch(memory[c], &positions[c]);
    TPlanTurn& turn = plan->Turns[k];
    turn.Record = entry.Record;
    turn.Run = entry.Run;
    turn.LeanRun = TCmd::LeanExecutor(entry.Record.cop, entry.Record.top, entry.Record.sfx);
    turn.Lean = turn.LeanRun != turn.Run;
    turn.Sources = OperandSources(entry.Record.cop, entry.Record.sfx);
    if (!turn.Lean) plan->Lean = false;
    if (turn.LeanRun == nullptr) plan->Executors = false;
    turn.Offset = static_cast<uint32_t>(at);
    turn.Length = static_cast<uint32_t>(positions[c] - at);
    std::memcpy(&turn.Bytes, memory[c] + at, sizeof turn.Bytes);
    // Built as bytes so it lines up with Bytes byte for byte: a 4-byte turn gets four 0xFF bytes,
    // then four zeros.
    uint8_t mask[sizeof turn.Mask] = {};
    std::memset(mask, 0xFF, turn.Length);
    std::memcpy(&turn.Mask, mask, sizeof turn.Mask);
    turn.NoStoreBefore = !storeBefore;
    if (entry.Record.cop == TCell::WriteCop) storeBefore = true;
    // Count is set only here; a paragraph that runs past MaxTurns or the buffer keeps Count 0 and
    // takes the general path.
    if (entry.Record.cmp == 1) {
      plan->Count = k + 1;
      return;
    }
  }
}

}  // namespace q1
