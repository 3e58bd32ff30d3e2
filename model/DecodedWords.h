// The instruction words of one cell's program memory, each decoded once:
// a direct-mapped table by word position whose entries hold the decoded
// record and the executor of its combination. An entry is used only while
// its first word, as stored, and its V word are the ones now in memory, so a
// change of program memory is seen at the next fetch and nothing has to be
// invalidated; all entries are decoded in one byte order.
#pragma once

#include <cstdint>
#include <memory>

#include "model/Cmd.h"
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

}  // namespace q1
