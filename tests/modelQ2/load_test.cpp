// Loading second-generation images into the memory image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include "modelQ2/AllMemQ2.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

using namespace Q2;

namespace {

// An image opened the way the debugger hands it to the model.
class OpenImage {
 public:
  explicit OpenImage(const std::string& path) {
    elf_version(EV_CURRENT);
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf) return;
    header = elf32_getehdr(elf);
    headers = elf32_getphdr(elf);
  }
  ~OpenImage() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  Elf* elf = nullptr;
  Elf32_Ehdr* header = nullptr;
  Elf32_Phdr* headers = nullptr;
};

class LoadTest : public ::testing::Test {
 protected:
  void Load(const zqtest::ElfImage& image) {
    std::string error;
    const std::string path = dir.file("prog.elf");
    ASSERT_TRUE(zqtest::writeElf(image, path, &error)) << error;
    file.reset(new OpenImage(path));
    ASSERT_NE(file->header, nullptr);
    ASSERT_NE(file->headers, nullptr);
    data.Groups[0].ProgramCounter = 0x55;
    data.Groups[0].NextAddress = 0x66;
    memory.fInicialize(file->fd, file->headers, file->header, &data);
  }
  int Byte(uint64_t a) {
    sMemory e;
    return memory.Image.Find(a, &e) ? e.value : -1;
  }
  zqtest::TempDir dir;
  std::unique_ptr<OpenImage> file;
  sAllData data;
  TMemoryQ2 memory;
};

}  // namespace

TEST_F(LoadTest, PlacesEveryLoadSegmentAtItsPhysicalAddress) {
  zqtest::ElfImage img = zqtest::q2Image();
  img.segments.push_back(zqtest::loadSegment(0x100, {1, 2, 3, 4}));
  zqtest::Segment note = zqtest::loadSegment(0x300, {9, 9});
  note.type = zqtest::kPtNote;
  img.segments.push_back(note);
  zqtest::Segment moved = zqtest::loadSegment(0x2000, {5, 6});
  moved.vaddr = 0x9000;  // the physical address decides
  img.segments.push_back(moved);
  img.segments.push_back(zqtest::loadSegment(0x102, {0xA, 0xB, 0xC}));  // overlaps: first wins
  img.segments.push_back(zqtest::loadSegment(0x400, std::vector<uint8_t>(16, 0x77), 32u));
  zqtest::Segment zeros;
  zeros.paddr = zeros.vaddr = 0x800;
  zeros.memSize = 8;
  img.segments.push_back(zeros);
  Load(img);

  EXPECT_TRUE(memory.Loaded);
  EXPECT_EQ(Byte(0x100), 1);
  EXPECT_EQ(Byte(0x103), 4);
  EXPECT_EQ(Byte(0x104), 0xC);
  EXPECT_EQ(Byte(0x300), -1);
  EXPECT_EQ(Byte(0x2000), 5);
  EXPECT_EQ(Byte(0x9000), -1);
  EXPECT_EQ(Byte(0x40F), 0x77);
  EXPECT_EQ(Byte(0x410), -1);
  EXPECT_EQ(memory.Read(0x410), 0xFF);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Byte(0x800 + i), 0) << i;
  EXPECT_EQ(Byte(0x808), -1);
  EXPECT_EQ(data.Groups[0].ProgramCounter, 0u);
  EXPECT_EQ(data.Groups[0].NextAddress, 0u);
}

TEST_F(LoadTest, FetchOrderDoesNotDependOnTheImageByteOrder) {
  for (zqtest::ByteOrder order : {zqtest::ByteOrder::Little, zqtest::ByteOrder::Big}) {
    zqtest::ElfImage img = zqtest::q2Image(order);
    img.segments.push_back(zqtest::loadSegment(0, {0x3B, 0x00, 0x08, 0x0D}));
    Load(img);
    int64_t pos = 0;
    EXPECT_EQ(TMemoryQ2::fInstructionDeConvertor(memory.fReadCmdFromBuf(file->header, &pos)), 0x0D08003Bu);
  }
}

TEST_F(LoadTest, TruncatedSegmentLoadsWhatTheFileHolds) {
  zqtest::ElfImage img = zqtest::q2Image();
  img.segments.push_back(zqtest::loadSegment(0x1000, std::vector<uint8_t>(100000, 0x5A)));
  zqtest::ElfLayout layout;
  std::string error;
  const std::string path = dir.file("cut.elf");
  ASSERT_TRUE(zqtest::writeElf(img, path, &error, &layout)) << error;
  // Cut the file 10 bytes into the segment.
  ASSERT_EQ(truncate(path.c_str(), layout.segmentOffsets[0] + 10), 0);
  OpenImage f(path);
  ASSERT_NE(f.headers, nullptr);
  memory.fInicialize(f.fd, f.headers, f.header, &data);
  EXPECT_TRUE(memory.Loaded);
  EXPECT_EQ(Byte(0x1009), 0x5A);
  EXPECT_EQ(Byte(0x100A), -1);
}

TEST_F(LoadTest, ReloadDropsBreakpointsAndProgramWrites) {
  zqtest::ElfImage img = zqtest::q2Image();
  img.segments.push_back(zqtest::loadSegment(0x10, {1, 2, 3, 4}));
  Load(img);
  std::atomic<uint8_t> status{0};
  data.DataMemory.fInicialize(&memory.Image, &status);
  memory.WriteBP(0x10, true);
  data.DataMemory.Write_b(0x99, 0x11);
  memory.Read(0x5000);
  memory.DeInicialize();
  EXPECT_FALSE(memory.Loaded);
  EXPECT_TRUE(memory.Image.Empty());
  memory.fInicialize(file->fd, file->headers, file->header, &data);
  sMemory e;
  ASSERT_TRUE(memory.Image.Find(0x10, &e));
  EXPECT_FALSE(e.breakpoint);
  EXPECT_EQ(Byte(0x11), 2);
  EXPECT_EQ(Byte(0x5000), -1);
}

// Segments placed across page ends, across the end of the first 4 MiB and
// over the top of the 32-bit space (wrapping to 0) keep every byte in its
// place; bytes beside them and pages nothing placed stay absent and read
// 0xFF; a reload places them again.
TEST_F(LoadTest, SegmentsAcrossPagesAndOverTheTopKeepEveryByte) {
  struct Placed {
    uint32_t at;
    size_t length;
  };
  const Placed placed[] = {{0xFF0, 0x20}, {0x3FFFF0, 0x1020}, {0xFFFFFFF8u, 0x10}};
  zqtest::ElfImage img = zqtest::q2Image();
  auto byteOf = [](const Placed& p, size_t k) { return static_cast<uint8_t>(p.at * 3u + k * 7u + 1u); };
  for (const Placed& p : placed) {
    std::vector<uint8_t> bytes(p.length);
    for (size_t k = 0; k < p.length; ++k) bytes[k] = byteOf(p, k);
    img.segments.push_back(zqtest::loadSegment(p.at, bytes));
  }
  Load(img);
  for (int load = 0; load < 2; ++load) {
    for (const Placed& p : placed) {
      for (size_t k = 0; k < p.length; ++k)
        ASSERT_EQ(Byte(static_cast<uint32_t>(p.at + k)), byteOf(p, k)) << std::hex << p.at << "+" << k;
      EXPECT_EQ(Byte(p.at - 1u), -1) << std::hex << p.at;
    }
    EXPECT_EQ(Byte(0x1010), -1);
    EXPECT_EQ(Byte(0x401010), -1);
    EXPECT_EQ(Byte(0x8), -1);  // the wrapped segment ends at 0x7
    EXPECT_EQ(Byte(0x100000000ull), -1);
    EXPECT_EQ(memory.Image.Count(), 0x20u + 0x1020u + 0x10u);
    for (uint64_t a : {uint64_t{0x1010}, uint64_t{0x800000}, uint64_t{0xFFFFFFF7u}, uint64_t{0x100000000ull}})
      EXPECT_EQ(memory.Read(a), 0xFF) << std::hex << a;
    memory.DeInicialize();
    memory.fInicialize(file->fd, file->headers, file->header, &data);
  }
}

// A zero-filled segment is kept as a range: a segment covering the whole
// 32-bit space loads at once and in little memory, reads as zeros, keeps the
// bytes an earlier segment placed, and a later segment cannot overwrite its
// zeros (first wins, as byte by byte).
TEST_F(LoadTest, ZeroFilledSegmentOfFourGiBLoadsAsARange) {
  zqtest::ElfImage img = zqtest::q2Image();
  img.segments.push_back(zqtest::loadSegment(0x1000, {1, 2, 3, 4}));
  zqtest::Segment zeros;
  zeros.paddr = zeros.vaddr = 0x10;
  zeros.memSize = 0xFFFFFFFFu;  // wraps past the top back to 0x0E
  img.segments.push_back(zeros);
  img.segments.push_back(zqtest::loadSegment(0x2000, {7, 7}));
  Load(img);

  EXPECT_TRUE(memory.Loaded);
  EXPECT_EQ(Byte(0x1000), 1);  // earlier segment wins
  EXPECT_EQ(Byte(0x1003), 4);
  EXPECT_EQ(Byte(0x1004), 0);  // range bytes on a page that existed
  EXPECT_EQ(Byte(0x2000), 0);  // later segment loses to the zeros
  EXPECT_EQ(Byte(0x10), 0);
  EXPECT_EQ(Byte(0xFFFFFFFFu), 0);
  EXPECT_EQ(Byte(0x0), 0);  // wrapped part
  EXPECT_EQ(Byte(0x0D), 0);
  EXPECT_EQ(Byte(0x0F), -1);              // the one byte the segment does not reach
  EXPECT_EQ(Byte(0x100000000ull), -1);    // beyond 32 bits nothing is placed
  EXPECT_EQ(memory.Read(0x12345678), 0);  // a read makes the page from the range
  EXPECT_EQ(memory.Image.Count(), 0xFFFFFFFFull);

  memory.DeInicialize();
  EXPECT_EQ(Byte(0x10), -1);
  EXPECT_TRUE(memory.Image.Empty());
}
