#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "model/DataMemory.h"
#include "model/Periphery.h"

using q1::TDataMemory;

namespace {

class DataMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { mem.fInicialize(buffer.data(), flags.get(), &status); }

  std::vector<uint8_t> buffer = std::vector<uint8_t>(TDataMemory::Size, 0xFF);
  std::unique_ptr<bool[]> flags{new bool[TDataMemory::Size]()};
  std::atomic<uint8_t> status{0};
  TDataMemory mem;
};

}  // namespace

TEST_F(DataMemoryTest, LittleEndianLayout) {
  mem.Write_l(0x11223344, 0x100);
  EXPECT_EQ(buffer[0x100], 0x44);
  EXPECT_EQ(buffer[0x101], 0x33);
  EXPECT_EQ(buffer[0x102], 0x22);
  EXPECT_EQ(buffer[0x103], 0x11);
  uint32_t l = 0;
  mem.ReadMem_l(&l, 0x100);
  EXPECT_EQ(l, 0x11223344u);
  uint8_t b = 0;
  mem.ReadMem_b(&b, 0x103);
  EXPECT_EQ(b, 0x11);

  mem.Write_q(0x0102030405060708u, 0x200);
  EXPECT_EQ(buffer[0x200], 0x08);
  EXPECT_EQ(buffer[0x207], 0x01);
  uint64_t q = 0;
  mem.ReadMem_q(&q, 0x200);
  EXPECT_EQ(q, 0x0102030405060708u);

  mem.Write_sb(-2, 0x300);
  mem.Write_b(0x80, 0x301);
  mem.Write_sl(-3, 0x304);
  mem.Write_f(1.0f, 0x308);
  int8_t sb = 0;
  int32_t sl = 0;
  float f = 0;
  mem.ReadMem_sb(&sb, 0x300);
  EXPECT_EQ(sb, -2);
  mem.ReadMem_sb(&sb, 0x301);
  EXPECT_EQ(sb, -128);
  mem.ReadMem_sl(&sl, 0x304);
  EXPECT_EQ(sl, -3);
  mem.ReadMem_l(&l, 0x308);
  EXPECT_EQ(l, 0x3F800000u);
  mem.ReadMem_f(&f, 0x308);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(status.load(), 0);
}

// Address decoding: which byte an address reaches and which flags it raises.
TEST_F(DataMemoryTest, AddressDecoding) {
  struct Case {
    uint32_t address;
    uint32_t byte;
    bool masked;
  };
  const Case cases[] = {
      {0x00000100, 0x100, false}, {0x00020100, 0x100, true},   {0x40000100, 0x100, false},
      {0x40100, 0x100, false},    {0x0003FFFF, 0x1FFFF, true}, {0xBFFFFFFF, 0x1FFFF, true},
      {0x80000007, 0x7, false},
  };
  for (const Case& k : cases) {
    mem.AddressMasked = false;
    buffer[k.byte] = 0x5A;
    uint8_t b = 0;
    mem.ReadMem_b(&b, k.address);
    EXPECT_EQ(b, 0x5A) << std::hex << k.address;
    EXPECT_EQ(mem.AddressMasked, k.masked) << std::hex << k.address;
    EXPECT_FALSE(mem.PeripheryAccessed);
    buffer[k.byte] = 0xFF;
  }
  uint32_t a = 0x20100;
  EXPECT_TRUE(mem.AddrCheck(&a));
  EXPECT_EQ(a, 0x100u);
  a = 0xC0000200;
  EXPECT_FALSE(mem.AddrCheck(&a));
  EXPECT_EQ(a, 0xC0000200u);
}

// Misalignment is reported for 4- and 8-byte writes below 0x40000000 only;
// the write is still carried out and reads are never checked.
TEST_F(DataMemoryTest, MisalignmentOnWritesOnly) {
  struct Case {
    int kind;
    uint32_t address;
    bool misaligned;
  };  // kind: 1 b, 4 l, 8 q, -4 read l, -8 read q
  const Case cases[] = {
      {4, 0x102, true},   {4, 0x104, false},      {8, 0x104, true},       {8, 0x108, false},
      {1, 0x103, false},  {4, 0x40000002, false}, {8, 0x80000004, false}, {-4, 0x102, false},
      {-8, 0x103, false}, {4, 0x20002, true},
  };
  for (const Case& k : cases) {
    mem.AddressMisaligned = false;
    uint32_t l;
    uint64_t q;
    switch (k.kind) {
      case 1: mem.Write_b(1, k.address); break;
      case 4: mem.Write_l(0xAABBCCDD, k.address); break;
      case 8: mem.Write_q(0x1122334455667788u, k.address); break;
      case -4: mem.ReadMem_l(&l, k.address); break;
      case -8: mem.ReadMem_q(&q, k.address); break;
    }
    EXPECT_EQ(mem.AddressMisaligned, k.misaligned) << k.kind << " at " << std::hex << k.address;
  }
  // The misaligned write at 0x40000002 reached bytes 2 to 5.
  EXPECT_EQ(buffer[2], 0xDD);
  EXPECT_EQ(buffer[5], 0xAA);
  // And the one at 0x102 bytes 0x102 to 0x105 (overwritten by the aligned one at 0x104).
  EXPECT_EQ(buffer[0x102], 0xDD);
  mem.AddressMisaligned = false;
  mem.Write_sl(-1, 0x101);
  EXPECT_TRUE(mem.AddressMisaligned);
  mem.AddressMisaligned = false;
  mem.Write_f(1.0f, 0x106);
  EXPECT_TRUE(mem.AddressMisaligned);
  mem.AddressMisaligned = false;
  mem.Write_sb(-1, 0x107);
  EXPECT_FALSE(mem.AddressMisaligned);
}

// A data breakpoint fires when the first or the last byte of an access lies
// in a quad whose flag is set.
TEST_F(DataMemoryTest, BreakpointOnFirstOrLastByte) {
  flags[0x100] = true;
  struct Case {
    int kind;
    uint32_t address;
    bool hit;
  };  // kind: 1 b, 4 l, 8 q, negative for writes
  const Case cases[] = {
      {1, 0x107, true},  {1, 0x100, true},  {1, 0x108, false},  {1, 0x0FF, false}, {-4, 0x0FE, true},
      {4, 0x0FC, false}, {4, 0x0FD, true},  {8, 0x108, false},  {8, 0x0F9, true},  {8, 0x0F8, false},
      {-8, 0x104, true}, {-1, 0x105, true}, {4, 0x20104, true},  // masked address
      {8, 0x0F0, false},                                         // quads on both sides without flag
      {8, 0x100, true},  // the debug port's quad read of a flagged quad
      {4, 0x102, true},  // middle bytes only when first or last in the quad
  };
  for (const Case& k : cases) {
    status = 0x08;
    uint8_t b;
    uint32_t l;
    uint64_t q;
    switch (k.kind) {
      case 1: mem.ReadMem_b(&b, k.address); break;
      case 4: mem.ReadMem_l(&l, k.address); break;
      case 8: mem.ReadMem_q(&q, k.address); break;
      case -1: mem.Write_b(0, k.address); break;
      case -4: mem.Write_l(0, k.address); break;
      case -8: mem.Write_q(0, k.address); break;
    }
    EXPECT_EQ(status.load(), k.hit ? 0x09 : 0x08) << k.kind << " at " << std::hex << k.address;
  }
}

// Accesses that run past the top of the memory wrap to its bottom, bytes and
// breakpoint flag alike, and never touch anything outside the buffers.
TEST_F(DataMemoryTest, AccessesAtTheTopWrap) {
  mem.Write_q(0x1122334455667788u, 0x1FFFC);
  EXPECT_EQ(buffer[0x1FFFC], 0x88);
  EXPECT_EQ(buffer[0x1FFFF], 0x55);
  EXPECT_EQ(buffer[0x0], 0x44);
  EXPECT_EQ(buffer[0x3], 0x11);
  uint64_t q = 0;
  mem.ReadMem_q(&q, 0x1FFFC);
  EXPECT_EQ(q, 0x1122334455667788u);
  flags[0] = true;
  uint32_t l;
  mem.ReadMem_l(&l, 0x1FFFE);
  EXPECT_EQ(status.load() & 1, 1);
}

// Quad reads and writes take a shortcut inside the memory when no data
// breakpoint lies on their quads: at the edges of that case (the top of the
// memory, misaligned addresses, a flag on the first or the last byte's quad,
// cut and high addresses) they must still give the bytes, the hits and the
// report flags that the per-byte rules give.
TEST_F(DataMemoryTest, QuadAccessesAtTheEdgesOfTheShortcut) {
  const uint32_t addresses[] = {0x100,   0x104,   0xFC,    0x0,     0x1FFF8,
                                0x1FFF9, 0x1FFFC, 0x1FFFF, 0x20100, 0x40000104};
  const int64_t flagged[] = {-1, 0x100, 0xF8, 0x1FFF8, 0x0};  // the quad with a data breakpoint, or none
  for (const int64_t flag : flagged) {
    for (const uint32_t address : addresses) {
      for (int i = 0; i < static_cast<int>(TDataMemory::Size); i += 8) flags[i] = false;
      if (flag >= 0) flags[flag] = true;
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
      const uint32_t first = address & TDataMemory::AddressMask;
      const uint32_t last = (first + 7) & TDataMemory::AddressMask;
      const bool hit = flag >= 0 && (static_cast<uint32_t>(flag) == (first & ~7u) ||
                                     static_cast<uint32_t>(flag) == (last & ~7u));
      const std::string what = "address " + std::to_string(address) + " flag " + std::to_string(flag);

      status = 0;
      mem.AddressMasked = mem.AddressMisaligned = false;
      uint64_t q = 0;
      mem.ReadMem_q(&q, address);
      EXPECT_EQ(q, mem.DebugRead64(first)) << what;
      EXPECT_EQ(status.load() & 1, hit ? 1 : 0) << what;
      EXPECT_EQ(mem.AddressMasked, (address & TDataMemory::MaskedBit) != 0) << what;
      EXPECT_FALSE(mem.AddressMisaligned) << what;

      status = 0;
      mem.AddressMasked = false;
      const uint64_t value = 0x8877665544332211ull ^ address;
      mem.Write_q(value, address);
      EXPECT_EQ(mem.DebugRead64(first), value) << what;
      EXPECT_EQ(status.load() & 1, hit ? 1 : 0) << what;
      EXPECT_EQ(mem.AddressMasked, (address & TDataMemory::MaskedBit) != 0) << what;
      EXPECT_EQ(mem.AddressMisaligned, address % 8 != 0 && (address & TDataMemory::PeripheryBits) == 0)
          << what;
      // Nothing outside the quad's eight bytes changed.
      for (uint32_t i = 8; i < 16; ++i) {
        const uint32_t at = (first + i) & TDataMemory::AddressMask;
        EXPECT_EQ(buffer[at], static_cast<uint8_t>(at * 7 + 3)) << what << " byte " << at;
      }
    }
  }
}

TEST_F(DataMemoryTest, InicializeClearsTwoOfTheThreeFlags) {
  mem.PeripheryAccessed = mem.AddressMasked = mem.AddressMisaligned = true;
  mem.fInicialize(buffer.data(), flags.get(), &status);
  EXPECT_FALSE(mem.PeripheryAccessed);
  EXPECT_FALSE(mem.AddressMisaligned);
  EXPECT_TRUE(mem.AddressMasked);
}

// Without a loaded memory or a periphery nothing is dereferenced: reads give
// all ones, writes vanish.
TEST(DataMemoryUnsetTest, NothingBehindThePointers) {
  TDataMemory mem;
  uint64_t q = 0;
  mem.ReadMem_q(&q, 0x100);
  EXPECT_EQ(q, ~uint64_t{0});
  mem.Write_q(5, 0x100);
  mem.ReadMem_q(&q, 0xC0000100);
  EXPECT_EQ(q, ~uint64_t{0});
  mem.Write_l(5, 0xC0000100);
  EXPECT_TRUE(mem.PeripheryAccessed);
}

TEST(DataMemoryConvertTest, ReversesBytes) {
  uint32_t a = 0x11223344;
  int32_t b = 0x11223344;
  uint64_t c = 0x0102030405060708u;
  int64_t d = -2;
  uint16_t e = 0x1122;
  TDataMemory::convert(&a);
  TDataMemory::convert(&b);
  TDataMemory::convert(&c);
  TDataMemory::convert(&d);
  TDataMemory::convert(&e);
  EXPECT_EQ(a, 0x44332211u);
  EXPECT_EQ(b, 0x44332211);
  EXPECT_EQ(c, 0x0807060504030201u);
  EXPECT_EQ(static_cast<uint64_t>(d), 0xFEFFFFFFFFFFFFFFu);
  EXPECT_EQ(e, 0x1122);
}

// Addresses with both top bits set go to the periphery with the full address;
// the buffer and the breakpoint flags stay out of it.
TEST_F(DataMemoryTest, PeripheryWindowForwards) {
  char port[] = "0";  // an ephemeral port for the UART bridge
  TPeriphery periphery(port);
  mem.Periphery = &periphery;
  for (uint32_t i = 0; i < TDataMemory::Size; i += 8) flags[i] = true;
  const std::vector<uint8_t> before = buffer;

  // The UART's spare register in its first window keeps what is written.
  mem.Write_l(0x11223344, 0xC000010C);
  EXPECT_TRUE(mem.PeripheryAccessed);
  uint32_t l = 0;
  uint64_t q = 0;
  uint8_t b = 0;
  mem.ReadMem_l(&l, 0xC000010C);
  EXPECT_EQ(l, 0x11223344u);
  mem.ReadMem_b(&b, 0xC000010C);
  EXPECT_EQ(b, 0x44);
  // The same register through another window: the full address is passed on.
  mem.ReadMem_q(&q, 0xC010010C);
  EXPECT_EQ(q, 0x11223344u);
  mem.Write_b(0x7F, 0xC020010C);  // no device there: dropped
  mem.ReadMem_l(&l, 0xC000010C);
  EXPECT_EQ(l, 0x11223344u);
  // An address no device decodes reads all ones at every width.
  mem.ReadMem_q(&q, 0xC0000010);
  EXPECT_EQ(q, ~uint64_t{0});
  mem.ReadMem_l(&l, 0xFFFFFFF0);
  EXPECT_EQ(l, 0xFFFFFFFFu);
  // A misaligned periphery write is no memory misalignment.
  mem.AddressMisaligned = false;
  mem.Write_q(1, 0xC000010A);
  EXPECT_FALSE(mem.AddressMisaligned);

  EXPECT_EQ(status.load(), 0);
  EXPECT_EQ(buffer, before);
  periphery.KillThread();
}
