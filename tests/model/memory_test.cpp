#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model/Memory.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/TempDir.h"

using q1::TComandRecord;
using q1::TMemory;

namespace {

// A written image opened the way the debugger opens it: descriptor, libelf
// handle in read mode, ELF header and program header table.
class OpenImage {
 public:
  explicit OpenImage(const std::string& path) {
    elf_version(EV_CURRENT);
    fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf == nullptr) return;
    header = elf32_getehdr(elf);
    programHeaders = elf32_getphdr(elf);
  }
  ~OpenImage() {
    if (elf != nullptr) elf_end(elf);
    if (fd >= 0) ::close(fd);
  }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;

  int fd = -1;
  Elf* elf = nullptr;
  Elf32_Ehdr* header = nullptr;
  Elf32_Phdr* programHeaders = nullptr;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class MemoryImageTest : public ::testing::Test {
 protected:
  std::string Write(const zqtest::ElfImage& image, const std::string& name = "prog.elf") {
    std::string error;
    const std::string path = dir.file(name);
    EXPECT_TRUE(zqtest::writeElf(image, path, &error)) << error;
    return path;
  }

  zqtest::TempDir dir{"model-memory"};
};

Elf32_Ehdr HeaderWithData(unsigned char eiData) {
  Elf32_Ehdr h;
  std::memset(&h, 0, sizeof h);
  h.e_ident[EI_DATA] = eiData;
  return h;
}

}  // namespace

TEST_F(MemoryImageTest, FiveHeadersFillCellsAndDataInOrder) {
  zqtest::ElfImage image = zqtest::q1Image(
      {Pattern(64, 0x10), Pattern(16, 0x20), Pattern(40, 0x30), Pattern(8, 0x40)}, Pattern(100, 0x50));
  // Types and addresses do not matter: every segment goes to offset 0 of its buffer.
  image.segments[1].type = zqtest::kPtNote;
  image.segments[2].paddr = 0x1000;
  image.segments[2].vaddr = 0x2000;
  image.segments[4].paddr = 0x8000;
  OpenImage img(Write(image));
  ASSERT_NE(img.header, nullptr);
  ASSERT_TRUE(TMemory::fChekImage(img.header, img.programHeaders));

  TMemory m;
  EXPECT_FALSE(m.Loaded);
  ASSERT_TRUE(m.fInicialize(img.fd, img.programHeaders));
  ASSERT_TRUE(m.Loaded);
  const size_t sizes[] = {64, 16, 40, 8};
  const uint8_t seeds[] = {0x10, 0x20, 0x30, 0x40};
  for (int c = 0; c < 4; ++c) {
    const std::vector<uint8_t> want = Pattern(sizes[c], seeds[c]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m.ProgramMemory[c])) << "cell " << c;
    // After the segment's end the memory reads 0xFF to the buffer's end.
    EXPECT_EQ(m.ProgramMemory[c][sizes[c]], 0xFF) << "cell " << c;
    EXPECT_EQ(m.ProgramMemory[c][TMemory::ProgramMemorySize - 1], 0xFF) << "cell " << c;
    EXPECT_EQ(m.FetchPosition[c], 0);
    for (int64_t i = 0; i < TMemory::ProgramMemorySize; i += 0x1001) EXPECT_EQ(m.ProgramBreakpoints[c][i], 0);
  }
  const std::vector<uint8_t> data = Pattern(100, 0x50);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m.DataBuffer));
  EXPECT_EQ(m.DataBuffer[100], 0xFF);
  EXPECT_EQ(m.DataBuffer[TMemory::DataMemorySize - 1], 0xFF);
  EXPECT_FALSE(m.DataBreakpoints[0]);
  EXPECT_EQ(m.NextAddress, 0);
}

TEST_F(MemoryImageTest, OnlyFiveProgramHeadersAreAccepted) {
  for (size_t count : {0u, 4u, 5u, 6u}) {
    zqtest::ElfImage image =
        zqtest::q1Image({Pattern(8, 1), Pattern(8, 2), Pattern(8, 3), Pattern(8, 4)}, {});
    image.segments.resize(count);
    OpenImage img(Write(image, "n" + std::to_string(count) + ".elf"));
    ASSERT_NE(img.header, nullptr);
    EXPECT_EQ(TMemory::fChekImage(img.header, img.programHeaders), count == 5) << count << " headers";
  }
  EXPECT_FALSE(TMemory::fChekImage(nullptr, nullptr));
}

// The header says five program headers but the table lies past the end of
// the file: the image is refused and the table never read.
TEST_F(MemoryImageTest, UnreadableHeaderTableIsRefused) {
  zqtest::ElfImage image = zqtest::q1Image({Pattern(8, 1), Pattern(8, 2), Pattern(8, 3), Pattern(8, 4)}, {});
  image.phoff = 0x100000;
  OpenImage img(Write(image));
  ASSERT_NE(img.header, nullptr);
  ASSERT_EQ(img.header->e_phnum, 5);
  ASSERT_EQ(img.programHeaders, nullptr);
  EXPECT_FALSE(TMemory::fChekImage(img.header, img.programHeaders));

  // Loading without a table leaves blank memories rather than reading through it.
  TMemory m;
  EXPECT_FALSE(m.fInicialize(img.fd, nullptr));
  ASSERT_TRUE(m.Loaded);
  EXPECT_EQ(m.ProgramMemory[0][0], 0xFF);
  EXPECT_EQ(m.DataBuffer[0], 0xFF);
  int64_t position = 0;
  EXPECT_EQ(TMemory::fReadCmdFromBuf(img.header, m.ProgramMemory[0], &position).cop, 63u);
}

// A segment larger than a cell memory fills the memory and no more.
TEST_F(MemoryImageTest, OversizedSegmentIsClamped) {
  const std::vector<uint8_t> big = Pattern(TMemory::ProgramMemorySize + 0x100, 3);
  zqtest::ElfImage image = zqtest::q1Image({big, Pattern(8, 2), Pattern(8, 3), Pattern(8, 4)}, big);
  OpenImage img(Write(image));
  TMemory m;
  ASSERT_TRUE(m.fInicialize(img.fd, img.programHeaders));
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + TMemory::ProgramMemorySize, m.ProgramMemory[0]));
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + TMemory::DataMemorySize, m.DataBuffer));
  // The cell after it is untouched by the excess.
  EXPECT_EQ(m.ProgramMemory[1][8], 0xFF);
}

// p_filesz promising more than the file holds, and a file cut inside the
// data segment: what cannot be read stays 0xFF, loading still succeeds, and
// the console is told once that the image is shorter than its headers.
TEST_F(MemoryImageTest, ShortReadsLeaveTheRestBlank) {
  zqtest::ElfImage image =
      zqtest::q1Image({Pattern(16, 1), Pattern(8, 2), Pattern(8, 3), Pattern(8, 4)}, Pattern(64, 9));
  std::string error;
  zqtest::ElfLayout layout;
  ASSERT_TRUE(zqtest::writeElf(image, dir.file("whole.elf"), &error, &layout)) << error;
  zqtest::ElfImage cut = image;
  cut.truncateAt = layout.segmentOffsets[4] + 10;
  ASSERT_TRUE(zqtest::writeElf(cut, dir.file("cut.elf"), &error)) << error;
  zqtest::ElfImage promising = image;
  promising.segments[1].fileSize = 0x10000;  // far more than the file holds after it
  promising.truncateAt = cut.truncateAt;
  zqtest::ElfLayout promisingLayout;
  ASSERT_TRUE(zqtest::writeElf(promising, dir.file("promising.elf"), &error, &promisingLayout)) << error;
  const uint64_t header1Read = promisingLayout.fileSize - promisingLayout.segmentOffsets[1];

  struct Case {
    const char* file;
    size_t dataRead;      // data bytes that the file holds
    std::string message;  // what the console is told; empty: nothing
  };
  const std::string blank = "); the missing bytes read 0xFF\n";
  const std::string intro = "The program image is shorter than its program headers describe (";
  const Case cases[] = {
      {"whole.elf", 64, ""},
      {"cut.elf", 10, intro + "header 4: 10 of 64 bytes" + blank},
      {"promising.elf", 10,
       intro + "header 1: " + std::to_string(header1Read) + " of 65536 bytes, header 4: 10 of 64 bytes" +
           blank},
  };
  const std::vector<uint8_t> data = Pattern(64, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OpenImage img(dir.file(c.file));
    ASSERT_NE(img.programHeaders, nullptr);
    std::ostringstream out;
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    TMemory m;
    const bool loaded = m.fInicialize(img.fd, img.programHeaders);
    const std::string first = out.str();
    out.str("");
    const bool reloaded = m.fInicialize(img.fd, img.programHeaders);  // as a reset does
    std::cout.rdbuf(saved);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(first, c.message);
    EXPECT_EQ(out.str(), "") << "said again on a reload";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(c.dataRead), m.DataBuffer));
    EXPECT_EQ(m.DataBuffer[c.dataRead], 0xFF);
    EXPECT_EQ(m.ProgramMemory[0][0], Pattern(16, 1)[0]);
    EXPECT_EQ(m.ProgramMemory[1][0x10000 - 1], 0xFF);
  }
}

TEST(MemoryTest, LoadWithoutDescriptorAndRelease) {
  Elf32_Phdr headers[5];
  std::memset(headers, 0, sizeof headers);
  headers[0].p_filesz = 16;
  TMemory m;
  m.DeInicialize();  // before any load: nothing to release
  EXPECT_TRUE(m.fInicialize(-1, headers));
  EXPECT_EQ(m.ProgramMemory[0][0], 0xFF);
  m.NextAddress = 0x40;
  m.FetchPosition[2] = 8;
  EXPECT_TRUE(m.fInicialize(-1, headers));  // a reload starts over
  EXPECT_EQ(m.NextAddress, 0);
  EXPECT_EQ(m.FetchPosition[2], 0);
  m.DeInicialize();
  EXPECT_FALSE(m.Loaded);
  EXPECT_EQ(m.ProgramMemory[0], nullptr);
  EXPECT_EQ(m.DataBuffer, nullptr);
  m.DeInicialize();
}

// The instruction word is read in the byte order EI_DATA names.
TEST(MemoryFetchTest, WordByteOrderFollowsEiData) {
  struct Case {
    unsigned char eiData;
    std::vector<uint8_t> bytes;
    uint32_t word;
  };
  const Case cases[] = {
      {ELFDATA2LSB, {0x00, 0x00, 0x08, 0x00}, 0x00080000},
      {ELFDATA2MSB, {0x00, 0x08, 0x00, 0x00}, 0x00080000},
      {ELFDATA2LSB, {0x78, 0x56, 0x34, 0x11}, 0x11345678},
      {ELFDATA2MSB, {0x11, 0x34, 0x56, 0x78}, 0x11345678},
      {ELFDATANONE, {0x11, 0x34, 0x56, 0x78}, 0x11345678},  // anything but LSB: most significant first
      {7, {0x11, 0x34, 0x56, 0x78}, 0x11345678},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> memory(TMemory::ProgramMemorySize, 0xFF);
    std::copy(k.bytes.begin(), k.bytes.end(), memory.begin() + 0x100);
    const Elf32_Ehdr header = HeaderWithData(k.eiData);
    int64_t position = 0x100;
    const TComandRecord r = TMemory::fReadCmdFromBuf(&header, memory.data(), &position);
    EXPECT_EQ(TMemory::fInstructionDeConvertor(r), k.word & ~0x7F000u) << "EI_DATA " << int{k.eiData};
    EXPECT_EQ(r.X, (k.word >> 12) & 0x3F);
    EXPECT_EQ(r.B18, (k.word >> 18) & 1);
    EXPECT_EQ(position, 0x104);
    EXPECT_EQ(r.V, 0u);
  }
}

// The V word is read most significant byte first whatever EI_DATA says.
TEST(MemoryFetchTest, VWordHasFixedOrder) {
  for (zqtest::q1::ByteOrder order : {zqtest::q1::ByteOrder::Little, zqtest::q1::ByteOrder::Big}) {
    const zqtest::q1::Insn insn = zqtest::q1::Insn().cop(7).sfx(2).top(3).f1(5).f2(9).v(0xA1B2C3D4);
    std::vector<uint8_t> memory(TMemory::ProgramMemorySize, 0xFF);
    const std::vector<uint8_t> bytes = zqtest::q1::toBytes(insn, order);
    ASSERT_EQ(bytes.size(), 8u);
    std::copy(bytes.begin(), bytes.end(), memory.begin() + 16);
    EXPECT_EQ(bytes[4], 0xA1);
    const Elf32_Ehdr header = HeaderWithData(static_cast<unsigned char>(order));
    int64_t position = 16;
    const TComandRecord r = TMemory::fReadCmdFromBuf(&header, memory.data(), &position);
    EXPECT_EQ(position, 24);
    EXPECT_EQ(r.V, 0xA1B2C3D4u);
    EXPECT_EQ(r.cop, 7u);
    EXPECT_EQ(r.sfx, 2u);
    EXPECT_EQ(r.top, 3u);
    EXPECT_EQ(r.F1, 5u);
    EXPECT_EQ(r.F2, 9u);
  }
}

// Fetching never leaves the buffer: positions outside it read 0xFF bytes.
TEST(MemoryFetchTest, OutOfRangeFetchesReadBlankWords) {
  std::vector<uint8_t> memory(TMemory::ProgramMemorySize, 0x00);
  const Elf32_Ehdr header = HeaderWithData(ELFDATA2MSB);
  // Word 0x02000000 (sfx 2: V follows) in the last four bytes: its V word lies past the end.
  memory[TMemory::ProgramMemorySize - 4] = 0x02;
  int64_t position = TMemory::ProgramMemorySize - 4;
  TComandRecord r = TMemory::fReadCmdFromBuf(&header, memory.data(), &position);
  EXPECT_EQ(r.sfx, 2u);
  EXPECT_EQ(r.V, 0xFFFFFFFFu);
  EXPECT_EQ(position, TMemory::ProgramMemorySize + 4);

  const int64_t positions[] = {
      TMemory::ProgramMemorySize, TMemory::ProgramMemorySize - 2, 0x7FFFFFFFFFFFFFF0, -4, -2, -1};
  for (int64_t start : positions) {
    position = start;
    r = TMemory::fReadCmdFromBuf(&header, memory.data(), &position);
    if (start == TMemory::ProgramMemorySize - 2) {
      EXPECT_EQ(r.cop, 0u);  // two real zero bytes first, then 0xFF
      continue;
    }
    // The all-ones word: cop 63, sfx 3, cmp 1 and a V word of all ones.
    EXPECT_EQ(r.cop, 63u) << start;
    EXPECT_EQ(r.sfx, 3u) << start;
    EXPECT_EQ(r.cmp, 1u) << start;
    // Before the buffer the V word is the memory's first word again.
    EXPECT_EQ(r.V, start < 0 ? 0u : 0xFFFFFFFFu) << start;
  }
  position = 0;
  r = TMemory::fReadCmdFromBuf(nullptr, nullptr, &position);
  EXPECT_EQ(r.cop, 63u);
  EXPECT_EQ(position, 8);
}

TEST(MemoryFetchTest, DecodeMatchesTheEncoderAndRoundTrips) {
  const zqtest::q1::Insn insns[] = {
      zqtest::q1::Insn().cop(63).sfx(3).top(15).cmp(1).b18(1).x(63).f1(63).f2(63),
      zqtest::q1::Insn().cop(30).sfx(1).top(12).f1(1).f2(2),
      zqtest::q1::Insn().cop(1).x(0x2A).b18(1),
      zqtest::q1::Insn(),
  };
  for (const zqtest::q1::Insn& insn : insns) {
    const uint32_t w = zqtest::q1::encode(insn);
    const TComandRecord r = TMemory::fInstructionConvertor(w);
    EXPECT_EQ(r.cop, insn.cop());
    EXPECT_EQ(r.sfx, insn.sfx());
    EXPECT_EQ(r.top, insn.top());
    EXPECT_EQ(r.cmp, insn.cmp());
    EXPECT_EQ(r.B18, insn.b18());
    EXPECT_EQ(r.X, insn.x());
    EXPECT_EQ(r.F1, insn.f1());
    EXPECT_EQ(r.F2, insn.f2());
    EXPECT_EQ(r.V, 0u);
    EXPECT_EQ(TMemory::fInstructionDeConvertor(r), w & ~0x7F000u);
    EXPECT_EQ(TMemory::fChekIfComandeIsDouble(w), insn.hasVWord());
  }
  TComandRecord r;
  TMemory::fFillVField(&r, 0x1234);
  EXPECT_EQ(r.V, 0x1234u);
  TMemory m;
  m.CurrentRecord.cmp = 1;
  EXPECT_TRUE(m.fChekIfComandeIsEndOfPar());
  m.FetchPosition[0] = 0x40;
  m.DumpCurPos();
  EXPECT_EQ(m.CurrentAddress, 0x40);
}

// A whole image read word by word, as the cells fetch their paragraphs.
TEST_F(MemoryImageTest, ImageReadsBackWordByWord) {
  using zqtest::q1::Insn;
  for (zqtest::q1::ByteOrder order : {zqtest::q1::ByteOrder::Little, zqtest::q1::ByteOrder::Big}) {
    zqtest::q1::Program prog(order);
    const std::vector<std::vector<Insn>> par0 = {
        {Insn().cop(5).top(2).f1(1).f2(2), Insn().cop(6).sfx(2).v(0x01020304)},
        {Insn().cop(30).sfx(3).f2(33).v(0xDEADBEEF).cmp(1)},
        {Insn().cop(4).sfx(1).f2(48)},
        {Insn().cop(1).x(5)}};
    prog.paragraph(0, par0);
    prog.paragraph(3, {{Insn().cop(2).cmp(1)}, {}, {}, {Insn().cop(3)}});
    std::array<std::vector<uint8_t>, 4> cells;
    for (uint32_t c = 0; c < 4; ++c) cells[c] = prog.cellBytes(c);
    OpenImage img(Write(zqtest::q1Image(
        cells, {1, 2, 3},
        order == zqtest::q1::ByteOrder::Little ? zqtest::ByteOrder::Little : zqtest::ByteOrder::Big)));
    ASSERT_TRUE(TMemory::fChekImage(img.header, img.programHeaders));
    TMemory m;
    ASSERT_TRUE(m.fInicialize(img.fd, img.programHeaders));
    for (int c = 0; c < 4; ++c) {
      for (const Insn& want : par0[c]) {
        const TComandRecord r = TMemory::fReadCmdFromBuf(img.header, m.ProgramMemory[c], &m.FetchPosition[c]);
        EXPECT_EQ(r.cop, want.cop()) << "cell " << c;
        EXPECT_EQ(r.sfx, want.sfx());
        EXPECT_EQ(r.cmp, want.cmp());
        EXPECT_EQ(r.F2, want.f2());
        EXPECT_EQ(r.X, want.x());
        EXPECT_EQ(r.V, want.v());
      }
    }
    EXPECT_EQ(m.FetchPosition[0], 12);
    EXPECT_EQ(m.FetchPosition[1], 8);
    int64_t position = 24;
    EXPECT_EQ(TMemory::fReadCmdFromBuf(img.header, m.ProgramMemory[0], &position).cop, 2u);
    EXPECT_EQ(TMemory::fReadCmdFromBuf(img.header, m.ProgramMemory[3], &(position = 24)).cop, 3u);
    EXPECT_EQ(m.DataBuffer[2], 3);
  }
}

TEST(MemoryBreakpointTest, ProgramFlagsRepeatEvery32K) {
  Elf32_Phdr headers[5];
  std::memset(headers, 0, sizeof headers);
  TMemory m;
  EXPECT_FALSE(m.fCheckProgramBreakpoint(1, 0x10));  // nothing loaded
  m.SetProgramBreakpoint(1, 0x10, true);             // ignored while unloaded
  ASSERT_TRUE(m.fInicialize(-1, headers));
  m.SetProgramBreakpoint(1, 0x10, true);
  struct Case {
    int cell;
    int64_t offset;
    bool hit;
  };
  const Case cases[] = {{1, 0x10, true},    {1, 0x8010, true}, {1, 0x18010, true},
                        {1, 0x18, false},   {0, 0x10, false},  {2, 0x8010, false},
                        {1, -0x7FF0, true}, {4, 0x10, false},  {-1, 0x10, false}};
  for (const Case& k : cases)
    EXPECT_EQ(m.fCheckProgramBreakpoint(k.cell, k.offset), k.hit) << k.cell << " " << k.offset;
  // A flag set above the window lands on the offset the check tests.
  m.SetProgramBreakpoint(2, 0x9000, true);
  EXPECT_TRUE(m.fCheckProgramBreakpoint(2, 0x1000));
  m.SetProgramBreakpoint(1, 0x8010, false);
  EXPECT_FALSE(m.fCheckProgramBreakpoint(1, 0x10));

  m.SetDataBreakpoint(0x105, true);
  EXPECT_TRUE(m.DataBreakpoints[0x100]);
  m.SetDataBreakpoint(0x20100, false);
  EXPECT_FALSE(m.DataBreakpoints[0x100]);
  // A reload clears every flag.
  m.SetProgramBreakpoint(0, 0, true);
  ASSERT_TRUE(m.fInicialize(-1, headers));
  EXPECT_FALSE(m.fCheckProgramBreakpoint(0, 0));
}

// The run tests the flags only while AnyProgramBreakpoint says one is set:
// repeated sets and clears, aliases 32 KB apart and ignored calls must keep
// it true exactly while a flag is set.
TEST(MemoryBreakpointTest, AnyProgramBreakpointFollowsTheFlags) {
  Elf32_Phdr headers[5];
  std::memset(headers, 0, sizeof headers);
  TMemory m;
  m.SetProgramBreakpoint(0, 0x10, true);  // ignored while unloaded
  EXPECT_FALSE(m.AnyProgramBreakpoint());
  ASSERT_TRUE(m.fInicialize(-1, headers));
  struct Step {
    int cell;
    uint64_t offset;
    bool set;
    bool any;
  };
  const Step steps[] = {
      {1, 0x10, true, true},      {1, 0x10, true, true},   // set twice
      {1, 0x10, false, false},                             // one clear is enough
      {1, 0x10, false, false},                             // clearing a clear flag
      {2, 0x20, true, true},      {3, 0x20, false, true},  // clearing another flag keeps it
      {2, 0x20, false, false},    {0, 0x18, true, true},
      {0, 0x8018, true, true},  // the same flag through its alias
      {0, 0x10018, false, false}, {4, 0x10, true, false},
      {-1, 0x10, true, false},  // cells out of range
      {3, 0x7FF8, true, true},    {2, 0x7FF8, true, true},
      {3, 0x7FF8, false, true},
  };
  for (const Step& k : steps) {
    m.SetProgramBreakpoint(k.cell, k.offset, k.set);
    EXPECT_EQ(m.AnyProgramBreakpoint(), k.any) << k.cell << " " << k.offset << " " << k.set;
  }
  // A reload and a release both leave no flag set.
  ASSERT_TRUE(m.fInicialize(-1, headers));
  EXPECT_FALSE(m.AnyProgramBreakpoint());
  m.SetProgramBreakpoint(0, 0, true);
  m.DeInicialize();
  EXPECT_FALSE(m.AnyProgramBreakpoint());
  ASSERT_TRUE(m.fInicialize(-1, headers));
  EXPECT_FALSE(m.AnyProgramBreakpoint());
}
