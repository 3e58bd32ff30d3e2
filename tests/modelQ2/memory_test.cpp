// Memory image, instruction words and the data-memory view.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "model/Periphery.h"
#include "modelQ2/AllMemQ2.h"

using namespace Q2;

TEST(InstructionWord, DecodesKnownWords) {
  TComandRecord r = TMemoryQ2::fInstructionConvertor(0x0D08003Bu);
  EXPECT_EQ(r.cop, 3u);
  EXPECT_EQ(r.form, 2u);
  EXPECT_EQ(r.top, 2u);
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(r.cmp, 0u);
  EXPECT_EQ(r.X, 0u);
  EXPECT_EQ(r.F1, 0u);
  EXPECT_EQ(r.F2, 59u);
  EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(r), 0x0D08003Bu);

  r = TMemoryQ2::fInstructionConvertor(0xFFFFFFFFu);
  EXPECT_EQ(r.cop, 63u);
  EXPECT_EQ(r.size, 1u);
  EXPECT_EQ(r.form, 3u);
  EXPECT_EQ(r.cmp, 1u);
  EXPECT_EQ(r.top, 15u);
  EXPECT_EQ(r.X, 63u);
  EXPECT_EQ(r.F1, 63u);
  EXPECT_EQ(r.F2, 63u);
  EXPECT_EQ(r.V, 0u);
}

TEST(InstructionWord, RoundTripsEveryBitPosition) {
  // Each single bit and a spread of mixed words survive decode then encode.
  for (unsigned b = 0; b < 32; ++b) {
    const uint32_t w = uint32_t(1) << b;
    EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(TMemoryQ2::fInstructionConvertor(w)), w) << b;
  }
  uint32_t w = 0x9E3779B9u;
  for (int i = 0; i < 1000; ++i, w = w * 1664525u + 1013904223u)
    ASSERT_EQ(TMemoryQ2::fInstructionDeConvertor(TMemoryQ2::fInstructionConvertor(w)), w);
}

TEST(MemoryImage, AbsentBytesReadFFAndBecomePresent) {
  TMemoryQ2 m;
  sMemory e;
  EXPECT_FALSE(m.Image.Find(0x1234, &e));
  EXPECT_EQ(m.Read(0x1234), 0xFF);
  ASSERT_TRUE(m.Image.Find(0x1234, &e));
  EXPECT_EQ(e.value, 0xFF);
  EXPECT_FALSE(e.breakpoint);

  m.Image.Write(0x10, 0x42);
  m.WriteBP(0x10, true);
  ASSERT_TRUE(m.Image.Find(0x10, &e));
  EXPECT_EQ(e.value, 0x42);
  EXPECT_TRUE(e.breakpoint);
  m.WriteBP(0x99, true);
  ASSERT_TRUE(m.Image.Find(0x99, &e));
  EXPECT_EQ(e.value, 0xFF);
  EXPECT_TRUE(e.breakpoint);
}

TEST(MemoryImage, FetchIsLittleEndianAndFollowsTheVWord) {
  TMemoryQ2 m;
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
  for (int i = 0; i < 4; ++i) m.Image.Write(i, bytes[i]);
  int64_t pos = 0;
  TComandRecord r = m.fReadCmdFromBuf(nullptr, &pos);
  EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(r), 0x12345678u);
  EXPECT_EQ(pos, 8);  // 0x12345678 has bit 25 set: a V word follows

  // Without bit 25 the position moves by 4.
  for (int i = 0; i < 4; ++i) m.Image.Write(0x20 + i, static_cast<uint8_t>(0x0D08003Bu >> (8 * i)));
  pos = 0x20;
  r = m.fReadCmdFromBuf(nullptr, &pos);
  EXPECT_EQ(pos, 0x24);
  EXPECT_EQ(r.V, 0u);

  // Bit 25 set: a V word follows and the position moves by 8.
  const uint32_t w = 0x02000000u | 5u;
  for (int i = 0; i < 4; ++i) m.Image.Write(0x100 + i, static_cast<uint8_t>(w >> (8 * i)));
  for (int i = 0; i < 4; ++i) m.Image.Write(0x104 + i, static_cast<uint8_t>(0xCAFEF00Du >> (8 * i)));
  pos = 0x100;
  r = m.fReadCmdFromBuf(nullptr, &pos);
  EXPECT_EQ(r.size, 1u);
  EXPECT_EQ(r.F2, 5u);
  EXPECT_EQ(r.V, 0xCAFEF00Du);
  EXPECT_EQ(pos, 0x108);

  // Nothing there: all ones, which also carries a V word.
  pos = 0x4000;
  r = m.fReadCmdFromBuf(nullptr, &pos);
  EXPECT_EQ(r.cop, 63u);
  EXPECT_EQ(pos, 0x4008);
}

namespace {

// The image as a plain map of present bytes, the behaviour the paged image
// keeps: an absent byte reads 0xFF and becomes present, a write keeps a
// present byte's breakpoint, placing never replaces a present byte.
struct ByteMap {
  std::map<uint64_t, sMemory> Bytes;
  uint8_t Read(uint64_t a) { return Bytes.emplace(a, sMemory{0xFF, false}).first->second.value; }
  void Write(uint64_t a, uint8_t v) { Bytes.emplace(a, sMemory{v, false}).first->second.value = v; }
  void Place(uint64_t a, uint8_t v) { Bytes.emplace(a, sMemory{v, false}); }
  void SetBreakpoint(uint64_t a, bool flag) {
    Bytes.emplace(a, sMemory{0xFF, false}).first->second.breakpoint = flag;
  }
  uint32_t ReadLE32(uint64_t a) {
    uint32_t w = 0;
    for (unsigned k = 0; k < 4; ++k) w |= uint32_t(Read(a + k)) << (8 * k);
    return w;
  }
};

}  // namespace

// The paged image against the plain map, on random operations around the
// edges of its pages and of its table (addresses 0, a page end, the end of
// the first 4 MiB, the top of the 32-bit space, beyond 32 bits), with the
// image cleared now and then as a reload does: every answer and, at the
// end of each round, every byte, the byte count and the breakpoints agree.
TEST(MemoryImage, PagesAnywhereInTheSpaceActAsOneMapOfBytes) {
  const uint64_t bases[] = {0x0,        0xFF0,      0x3FFFF0,   0x400FF8,       0x7FFF8,
                            0x12345678, 0xFFFFEFF8, 0xFFFFFFE8, 0x100000000ull, 0x1003FFFF0ull};
  std::mt19937_64 rng(20240611);
  TMemoryImage image;
  for (int round = 0; round < 6; ++round) {
    ByteMap ref;
    std::vector<uint64_t> touched;
    auto address = [&] {
      const uint64_t a = bases[rng() % (sizeof bases / sizeof bases[0])] + rng() % 32;
      touched.push_back(a);
      return a;
    };
    for (int step = 0; step < 3000; ++step) {
      const uint64_t a = address();
      const uint8_t v = static_cast<uint8_t>(rng());
      switch (rng() % 8) {
        case 0: ASSERT_EQ(image.Read(a), ref.Read(a)) << std::hex << a; break;
        case 1:
          image.Write(a, v);
          ref.Write(a, v);
          break;
        case 2:
          image.Place(a, v);
          ref.Place(a, v);
          break;
        case 3: {
          // Placing a run, 32-bit addresses wrapping at the top.
          const uint32_t at = static_cast<uint32_t>(a);
          std::vector<uint8_t> run(rng() % 24 + 1);
          for (uint8_t& b : run) b = static_cast<uint8_t>(rng());
          image.PlaceBytes(at, run.data(), run.size());
          for (size_t k = 0; k < run.size(); ++k) {
            ref.Place(static_cast<uint32_t>(at + k), run[k]);
            touched.push_back(static_cast<uint32_t>(at + k));
          }
          break;
        }
        case 4: {
          const bool flag = (rng() & 1) != 0;
          image.SetBreakpoint(a, flag);
          ref.SetBreakpoint(a, flag);
          break;
        }
        case 5: {
          if (!TMemoryImage::OnOnePage(a, 8)) break;
          uint8_t got[8];
          bool absent = false;
          image.ReadRunN<8>(a, got, &absent);
          for (unsigned k = 0; k < 8; ++k) {
            touched.push_back(a + k);
            ASSERT_EQ(got[k], ref.Read(a + k)) << std::hex << a << "+" << k;
          }
          break;
        }
        case 6: {
          if (!TMemoryImage::OnOnePage(a, 4)) break;
          const uint8_t bytes[4] = {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2),
                                    static_cast<uint8_t>(v + 3)};
          image.WriteRunN<4>(a, bytes);
          for (unsigned k = 0; k < 4; ++k) {
            touched.push_back(a + k);
            ref.Write(a + k, bytes[k]);
          }
          break;
        }
        case 7: {
          TComandRecord r;
          const unsigned size = image.Fetch(a, &r);
          const uint32_t word = ref.ReadLE32(a);
          TComandRecord want = TMemoryQ2::fInstructionConvertor(word);
          unsigned wantSize = 4;
          if (TMemoryQ2::fChekIfComandeIsDouble(word)) {
            want.V = ref.ReadLE32(a + 4);
            wantSize = 8;
          }
          for (unsigned k = 0; k < wantSize; ++k) touched.push_back(a + k);
          ASSERT_EQ(size, wantSize) << std::hex << a;
          ASSERT_EQ(TMemoryQ2::fInstructionDeConvertor(r), word) << std::hex << a;
          ASSERT_EQ(r.V, want.V) << std::hex << a;
          break;
        }
      }
    }
    for (uint64_t a : touched) {
      sMemory got{};
      const auto it = ref.Bytes.find(a);
      ASSERT_EQ(image.Find(a, &got), it != ref.Bytes.end()) << std::hex << a;
      if (it == ref.Bytes.end()) continue;
      EXPECT_EQ(got.value, it->second.value) << std::hex << a;
      EXPECT_EQ(got.breakpoint, it->second.breakpoint) << std::hex << a;
    }
    // Untouched bytes beside the used ones, on made pages and on pages never
    // made, stay absent.
    for (uint64_t a : {uint64_t{0x2000}, uint64_t{0x3FF000}, uint64_t{0x800000}, uint64_t{0xFFFFD000},
                       uint64_t{0x200000000}})
      EXPECT_FALSE(image.Find(a, nullptr)) << std::hex << a;
    EXPECT_EQ(image.Count(), ref.Bytes.size());
    std::vector<uint64_t> flagged;
    for (const auto& kv : ref.Bytes)
      if (kv.second.breakpoint) flagged.push_back(kv.first);
    EXPECT_EQ(image.Breakpoints(), flagged);
    EXPECT_EQ(image.HasBreakpoints(), !flagged.empty());
    image.Clear();
    EXPECT_TRUE(image.Empty());
    for (uint64_t a : touched) ASSERT_FALSE(image.Find(a, nullptr)) << std::hex << a;
  }
}

// An image with the data-memory view on it, and a writer of little-endian
// words straight into the image.
class ImageWithDataSide : public ::testing::Test {
 protected:
  void SetUp() override { d.DataMemory.fInicialize(&m.Image, &status); }
  void put(uint64_t a, uint32_t w) {
    for (int i = 0; i < 4; ++i) m.Image.Write(a + i, static_cast<uint8_t>(w >> (8 * i)));
  }
  TMemoryQ2 m;
  sAllData d;
  std::atomic<uint8_t> status{0};
};

// A fetched word is not fetched from stale bytes: every later write of one of
// its bytes (word or V word, through the image or the data side, on its page
// or on the next one) shows in the next fetch.
TEST_F(ImageWithDataSide, FetchFollowsEveryLaterWrite) {
  auto fetch = [&](uint64_t a, int64_t* end) {
    int64_t pos = static_cast<int64_t>(a);
    const TComandRecord r = m.fReadCmdFromBuf(nullptr, &pos);
    if (end) *end = pos;
    return r;
  };
  // Inside a page, a V word on the next page, the last word of a page.
  for (const uint64_t at : {uint64_t(0x100), uint64_t(0xFFC), uint64_t(0x1FF8)}) {
    SCOPED_TRACE(at);
    put(at, 0x02000000u | 5u);
    put(at + 4, 0x1111u);
    EXPECT_EQ(fetch(at, nullptr).V, 0x1111u);
    EXPECT_EQ(fetch(at, nullptr).V, 0x1111u);
    put(at + 4, 0x2222u);
    EXPECT_EQ(fetch(at, nullptr).V, 0x2222u);
    m.Image.Write(at + 7, 0x33);
    EXPECT_EQ(fetch(at, nullptr).V, 0x33002222u);
    d.DataMemory.Write_l(0x11223344u, static_cast<uint32_t>(at + 4));  // stored big-endian
    EXPECT_EQ(fetch(at, nullptr).V, 0x44332211u);
    put(at, 0x02000000u | 6u);
    EXPECT_EQ(fetch(at, nullptr).F2, 6u);
    // Bit 25 cleared: no V word any more, the position moves by 4.
    m.Image.Write(at + 3, 0x00);
    int64_t end = 0;
    const TComandRecord r = fetch(at, &end);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.V, 0u);
    EXPECT_EQ(end, static_cast<int64_t>(at + 4));
    // And back.
    d.DataMemory.Write_b(0x02, static_cast<uint32_t>(at + 3));
    EXPECT_EQ(fetch(at, &end).V, 0x44332211u);
    EXPECT_EQ(end, static_cast<int64_t>(at + 8));
  }
}

// A word fetched before the image is cleared is not fetched again from the
// old image, even at the same address, and a write beside a kept word
// leaves it fetched as it was.
TEST(MemoryImage, FetchFollowsAClearedImageAndIgnoresWritesBeside) {
  TMemoryQ2 m;
  auto put = [&](uint64_t a, uint32_t w) {
    for (int i = 0; i < 4; ++i) m.Image.Write(a + i, static_cast<uint8_t>(w >> (8 * i)));
  };
  auto fetchF2 = [&](uint64_t a) {
    int64_t pos = static_cast<int64_t>(a);
    return m.fReadCmdFromBuf(nullptr, &pos).F2;
  };
  put(0x40, 7u);
  EXPECT_EQ(fetchF2(0x40), 7u);
  EXPECT_EQ(fetchF2(0x40), 7u);
  put(0x48, 9u);  // the next word but one: the word at 0x40 has no V word
  EXPECT_EQ(fetchF2(0x40), 7u);
  EXPECT_EQ(fetchF2(0x48), 9u);
  m.Image.Clear();
  put(0x40, 8u);
  EXPECT_EQ(fetchF2(0x40), 8u);
  m.Image.Clear();
  // Nothing there any more: all ones.
  int64_t pos = 0x48;
  EXPECT_EQ(m.fReadCmdFromBuf(nullptr, &pos).cop, 63u);
  EXPECT_EQ(pos, 0x50);
}

// The run loop's one-load test of a kept copy (UnbrokenWordIn) finds it
// exactly while the copy is still kept and no byte anywhere carries a
// breakpoint; the general test (KeptWordIn) ignores breakpoints. Each step
// changes the image and tells what both answer afterwards.
TEST_F(ImageWithDataSide, UnbrokenCopiesFollowBreakpointsAndDroppedWords) {
  put(0x40, 7u);
  put(0x44, 8u);
  auto fetchAt = [&](uint64_t a) {
    int64_t pos = static_cast<int64_t>(a);
    m.fReadCmdFromBuf(nullptr, &pos);
  };
  fetchAt(0x40);
  TMemoryQ2::TKeptWord* slot = m.KeptWord(0x40);
  ASSERT_NE(slot, nullptr);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool kept, unbroken;
  };
  const Step steps[] = {
      {"fetched", [] {}, true, true},
      {"breakpoint elsewhere", [&] { m.WriteBP(0x900, true); }, true, false},
      {"second breakpoint", [&] { m.WriteBP(0x904, true); }, true, false},
      {"one left", [&] { m.WriteBP(0x900, false); }, true, false},
      {"none left", [&] { m.WriteBP(0x904, false); }, true, true},
      {"breakpoint on the word", [&] { m.WriteBP(0x41, true); }, true, false},
      {"cleared again", [&] { m.WriteBP(0x41, false); }, true, true},
      {"write beside", [&] { d.DataMemory.Write_b(1, 0x48); }, true, true},
      // Dropped while a breakpoint is set: still stale once it is cleared.
      {"breakpoint, then the word written",
       [&] {
         m.WriteBP(0x900, true);
         d.DataMemory.Write_b(9, 0x43);
         m.WriteBP(0x900, false);
       },
       false, false},
      {"fetched anew", [&] { fetchAt(0x40); }, true, true},
      // Any kept word dropped: the copy is taken as stale too.
      {"another kept word written",
       [&] {
         fetchAt(0x44);
         d.DataMemory.Write_b(1, 0x47);
       },
       false, false},
      {"fetched anew", [&] { fetchAt(0x40); }, true, true},
      {"image cleared", [&] { m.Image.Clear(); }, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(m.KeptWordIn(slot, 0x40) != nullptr, step.kept);
    EXPECT_EQ(m.UnbrokenWordIn(slot, 0x40) != nullptr, step.unbroken);
    EXPECT_EQ(m.UnbrokenWordIn(slot, 0x44), nullptr);  // another address
  }
}

// A data-side write of each width at each offset around a kept instruction
// with a V word drops it exactly when it touches one of its eight bytes: the
// next fetch then decodes the bytes as they are, and a write beside leaves
// it kept. The places cover the words on both sides of a 64-word boundary
// inside a page and the last word of a page.
TEST_F(ImageWithDataSide, DataWritesDropAKeptWordExactlyWhenTheyTouchIt) {
  auto byteAt = [&](uint64_t a) {
    sMemory e{0xFF, false};
    return m.Image.Find(a, &e) ? uint32_t(e.value) : 0xFFu;
  };
  auto wordAt = [&](uint64_t a) {
    return byteAt(a) | (byteAt(a + 1) << 8) | (byteAt(a + 2) << 16) | (byteAt(a + 3) << 24);
  };
  const uint32_t word = 0x02000000u | 5u;  // bit 25: a V word follows
  for (const uint64_t at :
       {uint64_t(0xF8), uint64_t(0xFC), uint64_t(0x100), uint64_t(0x1F8), uint64_t(0xFF0)}) {
    for (const unsigned width : {1u, 2u, 4u, 8u}) {
      for (int delta = -12; delta <= 12; delta += static_cast<int>(width)) {
        // The data side aligns the address to the width.
        const uint64_t a = (at + static_cast<uint64_t>(static_cast<int64_t>(delta))) & ~uint64_t(width - 1);
        SCOPED_TRACE(::testing::Message() << "kept at " << at << ", " << width << " bytes at " << a);
        for (uint64_t k = at - 16; k < at + 24; ++k) m.Image.Write(k, 0);
        put(at, word);
        put(at + 4, 0x1111u);
        int64_t pos = static_cast<int64_t>(at);
        m.fReadCmdFromBuf(nullptr, &pos);
        ASSERT_TRUE(m.Image.IsKept(at));
        const uint64_t value = 0xA1B2C3D4E5F60718ull;
        switch (width) {
          case 1: d.DataMemory.Write_b(value, static_cast<uint32_t>(a)); break;
          case 2: d.DataMemory.Write_s(value, static_cast<uint32_t>(a)); break;
          case 4: d.DataMemory.Write_l(value, static_cast<uint32_t>(a)); break;
          default: d.DataMemory.Write_q(value, static_cast<uint32_t>(a)); break;
        }
        const bool touches = a < at + 8 && a + width > at;
        EXPECT_EQ(m.Image.IsKept(at), !touches);
        pos = static_cast<int64_t>(at);
        const TComandRecord r = m.fReadCmdFromBuf(nullptr, &pos);
        const uint32_t now = wordAt(at);
        EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(r), now);
        EXPECT_EQ(r.V, TMemoryQ2::fChekIfComandeIsDouble(now) ? wordAt(at + 4) : 0u);
      }
    }
  }
}

// Kept words side by side: one without a V word, one with, and one kept at
// that V word's address (a jump into it). A data-side write of each width
// at each place around them, with and without the run lock, drops exactly
// the kept words whose bytes it touches; the others stay kept and fetch as
// before. The groups lie inside a bitmap word, across two and at the end of
// a page.
TEST_F(ImageWithDataSide, WritesBesideNeighbouringKeptWordsDropOnlyTheTouchedOnes) {
  struct Kept {
    uint64_t offset;
    uint32_t word;
    unsigned size;
  };
  const Kept group[] = {{0, 7u, 4}, {4, 0x02000000u | 5u, 8}, {8, 9u, 4}};
  for (const uint64_t base : {uint64_t(0x2F4), uint64_t(0xF8), uint64_t(0xFF4)}) {
    for (const unsigned width : {1u, 2u, 4u, 8u}) {
      for (uint64_t a = (base - 8) & ~uint64_t(width - 1); a < base + 20; a += width) {
        const bool runLock = (a / width) % 2 == 0;
        SCOPED_TRACE(::testing::Message() << "group at " << base << ", " << width << " bytes at " << a
                                          << (runLock ? " under the run lock" : ""));
        for (uint64_t k = base - 16; k < base + 24 && k < 0x1000; ++k) m.Image.Write(k, 0);
        for (const Kept& w : group) put(base + w.offset, w.word);
        for (const Kept& w : group) {
          TComandRecord r;
          ASSERT_EQ(m.Image.Fetch(base + w.offset, &r), w.size);
          ASSERT_TRUE(m.Image.IsKept(base + w.offset));
        }
        {
          TRunImageLock lock(d.DataMemory);
          if (runLock) lock.Hold();
          switch (width) {
            case 1: d.DataMemory.Write_b(0xA1, static_cast<uint32_t>(a)); break;
            case 2: d.DataMemory.Write_s(0xA1B2, static_cast<uint32_t>(a)); break;
            case 4: d.DataMemory.Write_l(0xA1B2C3D4u, static_cast<uint32_t>(a)); break;
            default: d.DataMemory.Write_q(0xA1B2C3D4E5F60718ull, static_cast<uint32_t>(a)); break;
          }
        }
        for (const Kept& w : group) {
          const uint64_t at = base + w.offset;
          const bool touched = a < at + w.size && a + width > at;
          EXPECT_EQ(m.Image.IsKept(at), !touched) << "word at " << at;
          // Kept or not, the fetch decodes the bytes as they are now.
          TComandRecord kept;
          m.Image.Fetch(at, &kept);
          uint32_t now = 0;
          for (int k = 0; k < 4; ++k) now |= uint32_t(m.Image.Read(at + k)) << (8 * k);
          EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(kept), now) << "word at " << at;
        }
      }
    }
  }
}

class DataMemoryTest : public ImageWithDataSide {};

TEST_F(DataMemoryTest, BigEndianWidths) {
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Write_l(0x11223344u, 0x100);
  sMemory e;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(m.Image.Find(0x100 + i, &e));
    EXPECT_EQ(e.value, 0x11 * (i + 1));
  }
  uint32_t l = 0;
  uint16_t s = 0;
  uint8_t b = 0;
  uint64_t q = 0;
  dm.ReadMem_l(&l, 0x100);
  EXPECT_EQ(l, 0x11223344u);
  dm.ReadMem_b(&b, 0x100);
  EXPECT_EQ(b, 0x11);
  dm.ReadMem_s(&s, 0x102);
  EXPECT_EQ(s, 0x3344);
  dm.Write_s(0x12345, 0x200);
  dm.ReadMem_s(&s, 0x200);
  EXPECT_EQ(s, 0x2345);
  dm.Write_q(0x0102030405060708ull, 0x300);
  dm.ReadMem_q(&q, 0x300);
  EXPECT_EQ(q, 0x0102030405060708ull);
  dm.ReadMem_b(&b, 0x307);
  EXPECT_EQ(b, 0x08);
  EXPECT_FALSE(dm.AddressMisaligned);
  EXPECT_FALSE(dm.AbsentRead);
}

TEST_F(DataMemoryTest, FlagsForMisalignedMaskedAbsentAndPeripheryAccesses) {
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Write_l(0x11223344u, 0x100);
  uint32_t l = 0;
  dm.ReadMem_l(&l, 0x102);
  EXPECT_EQ(l, 0x11223344u);
  EXPECT_TRUE(dm.AddressMisaligned);

  dm.Write_b(0xAB, 0x80000);
  EXPECT_TRUE(dm.AddressMasked);
  sMemory e;
  ASSERT_TRUE(m.Image.Find(0x80000, &e));
  EXPECT_EQ(e.value, 0xAB);
  EXPECT_FALSE(m.Image.Find(0, &e));

  dm.ReadMem_l(&l, 0x5000);
  EXPECT_EQ(l, 0xFFFFFFFFu);
  EXPECT_TRUE(dm.AbsentRead);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m.Image.Find(0x5000 + i, &e));

  const uint64_t before = m.Image.Count();
  uint64_t q = 0;
  dm.ReadMem_q(&q, 0xC0000100u);  // no periphery attached: all ones
  EXPECT_TRUE(dm.PeripheryAccessed);
  EXPECT_EQ(q, ~uint64_t(0));
  EXPECT_EQ(m.Image.Count(), before);
}

// The run lock's holder takes once whether the accesses are plain (image
// set, no breakpoint); each new hold takes it afresh, so a breakpoint set or
// an image changed between two holds is never missed by the inline paths.
TEST_F(DataMemoryTest, EachRunLockHoldTakesThePlainStateAfresh) {
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Write_q(0x1111, 0x100);
  uint64_t v = 0;
  struct Step {
    const char* what;
    std::function<void()> between;  // runs without the lock before the hold
    bool plain;
  };
  const Step steps[] = {
      {"no breakpoint", [] {}, true},
      {"a breakpoint elsewhere", [&] { m.WriteBP(0x2000, true); }, false},
      {"the breakpoint cleared", [&] { m.WriteBP(0x2000, false); }, true},
      {"no image", [&] { dm.fInicialize(nullptr, &status); }, false},
      {"the image back", [&] { dm.fInicialize(&m.Image, &status); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    EXPECT_FALSE(dm.PlainRun());  // not held: never plain
    TRunImageLock lock(dm);
    lock.Hold();
    EXPECT_EQ(dm.PlainRun(), step.plain);
    EXPECT_EQ(dm.ReadDirect<8>(0x100, &v), step.plain);
    if (step.plain) {
      EXPECT_EQ(v, 0x1111u);
    }
    EXPECT_EQ(dm.WriteDirect<8>(0x1111, 0x100), step.plain);
    lock.Release();
    EXPECT_FALSE(dm.PlainRun());
  }
  EXPECT_EQ(status.load(), 0);
}

TEST_F(DataMemoryTest, DataBreakpointsTestFirstAndLastByteOnly) {
  TDataMemoryQ2& dm = d.DataMemory;
  uint32_t l = 0;
  m.WriteBP(0x101, true);
  dm.ReadMem_l(&l, 0x100);
  EXPECT_EQ(status.load(), 0);
  m.WriteBP(0x103, true);
  dm.ReadMem_l(&l, 0x100);
  EXPECT_EQ(status.load(), 1);

  status = 0;
  m.WriteBP(0x200, true);
  uint8_t b;
  dm.ReadMem_b(&b, 0x200);
  EXPECT_EQ(status.exchange(0), 1);
  dm.Write_q(7, 0x200);
  EXPECT_EQ(status.exchange(0), 1);
  // Writing keeps the flag.
  sMemory e;
  ASSERT_TRUE(m.Image.Find(0x207, &e));
  EXPECT_EQ(e.value, 7);
  ASSERT_TRUE(m.Image.Find(0x200, &e));
  EXPECT_TRUE(e.breakpoint);
}

TEST_F(DataMemoryTest, OperandWidthFollowsTheInstruction) {
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Write_l(0x10000000u, 0x40);  // bytes 10 00 00 00
  TComandRecord jump{};
  jump.cop = 30;
  jump.form = 3;
  EXPECT_EQ(dm.fRead(0x40, jump), 0x10u);
  TComandRecord rd{};
  rd.cop = 33;
  rd.top = 2;
  EXPECT_EQ(dm.fRead(0x40, rd), 0x10000000u);

  dm.Write_q(0x1122334455667788ull, 0x80);
  const struct {
    uint32_t top;
    uint64_t expect;
  } cases[] = {{0, 0x11},
               {8, 0x11},
               {1, 0x1122},
               {9, 0x1122},
               {2, 0x11223344},
               {10, 0x11223344},
               {12, 0x11223344},
               {3, 0x1122334455667788ull},
               {11, 0x1122334455667788ull},
               {13, 0x1122334455667788ull},
               {14, 0x1122334455667788ull},
               {15, 0x1122334455667788ull}};
  for (const auto& c : cases) {
    TComandRecord r{};
    r.cop = 33;
    r.top = c.top;
    EXPECT_EQ(dm.fRead(0x80, r), c.expect) << "top " << c.top;
  }
}

TEST_F(DataMemoryTest, SixtyFourBitWritesAreNeverSeenHalfDone) {
  // A writer and a reader race on one word; the reader sees only whole values.
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Write_q(0, 0x800);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000 && !stop; ++i) dm.Write_q((i & 1) ? ~uint64_t(0) : 0, 0x800);
  });
  bool torn = false;
  for (int i = 0; i < 20000; ++i) {
    uint64_t q = 1;
    dm.ReadMem_q(&q, 0x800);
    if (q != 0 && q != ~uint64_t(0)) torn = true;
  }
  stop = true;
  writer.join();
  EXPECT_FALSE(torn);
}

TEST_F(DataMemoryTest, PeripheryWindowReachesTheUart) {
  // The spare register (offset 12) of the first window stores what is written.
  TPeriphery periphery("0");
  TDataMemoryQ2& dm = d.DataMemory;
  dm.Periphery = &periphery;
  const uint64_t before = m.Image.Count();
  dm.Write_l(0x12345678u, 0xC000010Cu);
  uint32_t l = 0;
  dm.ReadMem_l(&l, 0xC000010Cu);
  EXPECT_EQ(l, 0x12345678u);
  uint8_t b = 0;
  dm.ReadMem_b(&b, 0xC000010Cu);  // the low bits of the register
  EXPECT_EQ(b, 0x78);
  uint64_t q = 0;
  dm.ReadMem_q(&q, 0xC0000F00u);  // unmapped periphery address
  EXPECT_EQ(q, ~uint64_t(0));
  EXPECT_TRUE(dm.PeripheryAccessed);
  EXPECT_FALSE(dm.AddressMisaligned);
  EXPECT_EQ(m.Image.Count(), before);
  periphery.KillThread();
}
