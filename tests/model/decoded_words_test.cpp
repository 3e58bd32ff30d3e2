// The decoded-word table against the plain fetch (TMemory::ReadCommand):
// for both byte orders, single and double words, words at the buffer's end,
// positions that share an entry, program words changed between fetches and
// a change of byte order, every fetch must give the plain fetch's record
// and position, and the executor of that record's combination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/Cmd.h"
#include "model/DecodedWords.h"
#include "model/Memory.h"

namespace {

using q1::TComandRecord;
using q1::TMemory;

std::string Fields(const TComandRecord& r) {
  return std::to_string(r.cop) + "/" + std::to_string(r.sfx) + "/" + std::to_string(r.top) + "/" +
         std::to_string(r.cmp) + "/" + std::to_string(r.B18) + "/" + std::to_string(r.X) + "/" +
         std::to_string(r.F1) + "/" + std::to_string(r.F2) + "/" + std::to_string(r.V);
}

TEST(DecodedWords, FetchesWhatThePlainFetchReads) {
  constexpr uint64_t kAlias = q1::TDecodedWords::Size * 4;  // positions one table apart share an entry
  constexpr uint64_t kEnd = TMemory::ProgramMemorySize;
  struct Step {
    const char* what;
    uint64_t writeAt;  // where bytes are written first (kNoWrite: nothing)
    std::vector<uint8_t> bytes;
    int64_t position;
  };
  constexpr uint64_t kNoWrite = ~uint64_t{0};
  const std::vector<Step> steps = {
      {"single word", 0x100, {0x14, 0x23, 0x80, 0x42}, 0x100},
      {"double word", 0x200, {0x16, 0x23, 0x05, 0x40, 0x12, 0x34, 0x56, 0x78}, 0x200},
      {"double word, the other order's bit 25",
       0x300,
       {0x40, 0x05, 0x23, 0x16, 0xAA, 0xBB, 0xCC, 0xDD},
       0x300},
      {"same position again", kNoWrite, {}, 0x200},
      {"V word changed", 0x204, {0x87, 0x65, 0x43, 0x21}, 0x200},
      {"first word changed", 0x100, {0x00, 0x00, 0x08, 0x00}, 0x100},
      {"position sharing the entry",
       0x100 + kAlias,
       {0x08, 0x12, 0x34, 0x0C},
       static_cast<int64_t>(0x100 + kAlias)},
      {"back to the first one", kNoWrite, {}, 0x100},
      {"untouched memory (all ones)", kNoWrite, {}, 0x1000},
      {"zero word", 0x1200, {0, 0, 0, 0}, 0x1200},
      {"last word", kEnd - 4, {0x14, 0x00, 0x00, 0x01}, static_cast<int64_t>(kEnd - 4)},
      {"double word whose V is the last word",
       kEnd - 8,
       {0x02, 0x00, 0x00, 0x02, 1, 2, 3, 4},
       static_cast<int64_t>(kEnd - 8)},
      {"double word at the end (V past it)",
       kEnd - 4,
       {0x02, 0x00, 0x00, 0x02},
       static_cast<int64_t>(kEnd - 4)},
      {"word across the end", kNoWrite, {}, static_cast<int64_t>(kEnd - 2)},
      {"word past the end", kNoWrite, {}, static_cast<int64_t>(kEnd + 8)},
      {"misaligned position", 0x400, {0x11, 0x14, 0x23, 0x80, 0x42, 0x55}, 0x401},
  };
  for (const unsigned char order : {ELFDATA2LSB, ELFDATA2MSB}) {
    Elf32_Ehdr header;
    std::memset(&header, 0, sizeof header);
    header.e_ident[EI_DATA] = order;
    std::vector<uint8_t> memory(kEnd, 0xFF);
    q1::TDecodedWords table;
    // The table first serves the other byte order, then this one.
    table.Prepare(order != TMemory::HostDataCode);
    for (const Step& s : steps) {
      int64_t position = s.position;
      table.Fetch(memory.data(), &position);
    }
    table.Prepare(order == TMemory::HostDataCode);
    for (const Step& s : steps) {
      if (s.writeAt != kNoWrite)
        for (size_t i = 0; i < s.bytes.size(); ++i) memory[s.writeAt + i] = s.bytes[i];
      for (int pass = 0; pass < 2; ++pass) {
        const std::string what =
            std::string(s.what) + ", EI_DATA " + std::to_string(order) + ", pass " + std::to_string(pass);
        int64_t plainPosition = s.position;
        TComandRecord plain;
        TMemory::ReadCommand(&header, memory.data(), &plainPosition, &plain);
        int64_t position = s.position;
        const q1::TDecodedWords::TEntry& entry = table.Fetch(memory.data(), &position);
        EXPECT_EQ(Fields(entry.Record), Fields(plain)) << what;
        EXPECT_EQ(position, plainPosition) << what;
        EXPECT_EQ(entry.Run, q1::TCmd::FixedExecutor(plain.cop, plain.top, plain.sfx)) << what;
      }
    }
  }
}

}  // namespace
