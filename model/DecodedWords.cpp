#include "model/DecodedWords.h"

namespace q1 {

void TDecodedWords::Reset(bool swap) {
  Swap = swap;
  if (Table == nullptr) Table.reset(new TEntry[Size]);
  // The word 0 reads the same in either byte order.
  for (uint64_t i = 0; i < Size; ++i) Decode(&Table[i], 0, 0, 0);
}

const TDecodedWords::TEntry& TDecodedWords::FetchAndDecode(const uint8_t* buffer, int64_t* position, TEntry* entry,
                                                           uint32_t stored) {
  uint64_t p = static_cast<uint64_t>(*position);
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

}  // namespace q1
