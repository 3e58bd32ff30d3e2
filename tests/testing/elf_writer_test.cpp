// The ELF writer, read back with libelf.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using zqtest::ByteOrder;

// An image opened for reading with libelf; closed at scope end.
struct ElfReader {
  // Both handles start unset. fd stays -1 when open fails, and elf stays null when open or
  // elf_begin fails, so each test checks elf before reading headers.
  int fd = -1;
  Elf* elf = nullptr;
  explicit ElfReader(const std::string& path) {
    // libelf requires a version to be set before elf_begin; without this call elf_begin returns
    // null.
    elf_version(EV_CURRENT);
    fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) elf = elf_begin(fd, ELF_C_READ, nullptr);
  }
  // The Elf handle reads through fd, so elf_end runs before the descriptor is closed.
  ~ElfReader() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

class ElfWriterTest : public ::testing::Test {
 protected:
  // Each test gets its own fresh folder. The TempDir test below shows the folder and everything in
  // it are removed when the fixture is destroyed.
  zqtest::TempDir dir{"elfwriter"};
};

TEST_F(ElfWriterTest, FirstGenerationImageHasFiveHeadersInOrder) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    // The third cell is empty, so the writer must still emit a program header for a cell with no
    // bytes, keeping the five headers in cell order.
    std::array<std::vector<uint8_t>, 4> cells{std::vector<uint8_t>{1, 2, 3, 4}, std::vector<uint8_t>{5, 6},
                                              std::vector<uint8_t>{},
                                              std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 13, 14}};
    // q1Image takes the four cells and a data block. The test expects five PT_LOAD headers: the
    // four cells first and the data block last.
    zqtest::ElfImage img = zqtest::q1Image(cells, {0xAA, 0xBB, 0xCC}, order);
    img.entry = 0x40;
    std::string path = dir.file("q1.elf"), error;
    ASSERT_TRUE(zqtest::writeElf(img, path, &error)) << error;

    ElfReader r(path);
    ASSERT_NE(r.elf, nullptr);
    ASSERT_EQ(elf_kind(r.elf), ELF_K_ELF);
    Elf32_Ehdr* eh = elf32_getehdr(r.elf);
    ASSERT_NE(eh, nullptr);
    EXPECT_EQ(eh->e_ident[EI_DATA], order == ByteOrder::Little ? ELFDATA2LSB : ELFDATA2MSB);
    EXPECT_EQ(eh->e_machine, 0x8100);
    EXPECT_EQ(eh->e_entry, 0x40u);
    ASSERT_EQ(eh->e_phnum, 5);
    Elf32_Phdr* ph = elf32_getphdr(r.elf);
    ASSERT_NE(ph, nullptr);
    // The program headers give only offsets and sizes, so segment contents are compared against
    // slices of the raw file.
    std::vector<uint8_t> file = zqtest::readFileBytes(path);
    for (int i = 0; i < 5; ++i) {
      // For i = 4 the expected bytes are the data block passed to q1Image.
      const std::vector<uint8_t>& want = i < 4 ? cells[i] : std::vector<uint8_t>{0xAA, 0xBB, 0xCC};
      EXPECT_EQ(ph[i].p_type, static_cast<uint32_t>(PT_LOAD));
      // For i = 2 the file size must be 0, and the slice below then compares two empty vectors.
      ASSERT_EQ(ph[i].p_filesz, want.size()) << i;
      // Keeps the slice below from reading past the end of the file.
      ASSERT_LE(ph[i].p_offset + ph[i].p_filesz, file.size());
      EXPECT_EQ(
          std::vector<uint8_t>(file.begin() + ph[i].p_offset, file.begin() + ph[i].p_offset + ph[i].p_filesz),
          want)
          << i;
    }
    // Only the data segment's flags are checked; it must be readable and writable.
    EXPECT_EQ(ph[4].p_flags, static_cast<uint32_t>(PF_R | PF_W));
  }
}

TEST_F(ElfWriterTest, MachineByteOrderAndEntryAreAsChosen) {
  // The last case shows that a machine value is written as given, whatever it is.
  struct Case {
    uint16_t machine;
    ByteOrder order;
  } cases[] = {{0x8100, ByteOrder::Big},
               {0x8101, ByteOrder::Big},
               {0x8102, ByteOrder::Little},
               {0x1234, ByteOrder::Big}};
  for (const Case& c : cases) {
    zqtest::ElfImage img = zqtest::q2Image(c.order, c.machine);
    img.entry = 0x80001000u;
    std::string path = dir.file("m.elf");
    ASSERT_TRUE(zqtest::writeElf(img, path));
    ElfReader r(path);
    Elf32_Ehdr* eh = r.elf ? elf32_getehdr(r.elf) : nullptr;
    ASSERT_NE(eh, nullptr) << c.machine;
    EXPECT_EQ(eh->e_machine, c.machine);
    EXPECT_EQ(eh->e_ident[EI_CLASS], ELFCLASS32);
    // This compares EI_DATA with the integer value of ByteOrder, so it passes only where Little
    // and Big equal ELFDATA2LSB and ELFDATA2MSB.
    EXPECT_EQ(eh->e_ident[EI_DATA], static_cast<int>(c.order));
    EXPECT_EQ(eh->e_entry, 0x80001000u);
    // q2Image on its own carries no segments.
    EXPECT_EQ(eh->e_phnum, 0);
    // The raw bytes of e_machine follow the byte order.
    std::vector<uint8_t> raw = zqtest::readFileBytes(path);
    ASSERT_GE(raw.size(), 20u);
    // e_machine sits at bytes 18 and 19, after the 16-byte e_ident and the 2-byte e_type. For
    // 0x8101 in big order, raw[18] is 0x81 and raw[19] is 0x01.
    uint16_t m = c.order == ByteOrder::Little ? raw[18] | raw[19] << 8 : raw[18] << 8 | raw[19];
    EXPECT_EQ(m, c.machine);
  }
}

// Segments are added out of address order, and 0x1008 lies inside the first segment's range. The
// headers must keep the order in which segments were pushed.
TEST_F(ElfWriterTest, SecondGenerationSegmentsAndSections) {
  zqtest::ElfImage img = zqtest::q2Image();
  img.segments.push_back(
      zqtest::loadSegment(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 32));
  zqtest::Segment note;
  note.type = zqtest::kPtNote;
  note.bytes = {0xEE, 0xEE};
  note.paddr = 0x5000;
  img.segments.push_back(note);
  img.segments.push_back(zqtest::loadSegment(0x2000, {}, 8));  // nothing in the file, 8 bytes in memory
  img.segments.push_back(zqtest::loadSegment(0x1008, {0xA0, 0xA1}));
  img.sections.push_back({".debug_info", {9, 8, 7}});
  img.sections.push_back({".debug_str", {'x', 0}});
  std::string path = dir.file("q2.elf"), error;
  // layout reports where the writer placed each segment and how long the file is, so it can be
  // checked against libelf's view.
  zqtest::ElfLayout layout;
  ASSERT_TRUE(zqtest::writeElf(img, path, &error, &layout)) << error;

  ElfReader r(path);
  ASSERT_NE(r.elf, nullptr);
  Elf32_Ehdr* eh = elf32_getehdr(r.elf);
  ASSERT_NE(eh, nullptr);
  EXPECT_EQ(eh->e_ident[EI_DATA], ELFDATA2MSB);
  EXPECT_EQ(eh->e_machine, 0x8101);
  ASSERT_EQ(eh->e_phnum, 4);
  Elf32_Phdr* ph = elf32_getphdr(r.elf);
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(ph[0].p_type, static_cast<uint32_t>(PT_LOAD));
  EXPECT_EQ(ph[0].p_paddr, 0x1000u);
  EXPECT_EQ(ph[0].p_filesz, 16u);
  EXPECT_EQ(ph[0].p_memsz, 32u);
  EXPECT_EQ(ph[1].p_type, static_cast<uint32_t>(PT_NOTE));
  EXPECT_EQ(ph[2].p_filesz, 0u);
  EXPECT_EQ(ph[2].p_memsz, 8u);
  EXPECT_EQ(ph[3].p_paddr, 0x1008u);
  std::vector<uint8_t> file = zqtest::readFileBytes(path);
  EXPECT_EQ(layout.fileSize, file.size());
  // Segment 2 has no file bytes, so its offset is not compared.
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(ph[i].p_offset, layout.segmentOffsets[i]);
    ASSERT_LE(ph[i].p_offset + ph[i].p_filesz, file.size());
    EXPECT_EQ(
        std::vector<uint8_t>(file.begin() + ph[i].p_offset, file.begin() + ph[i].p_offset + ph[i].p_filesz),
        img.segments[i].bytes);
  }

  // Named sections are found by name with their contents.
  size_t shstrndx = 0;
  // elf_getshdrstrndx returns 0 on success.
  ASSERT_EQ(elf_getshdrstrndx(r.elf, &shstrndx), 0);
  std::map<std::string, std::vector<uint8_t>> found;
  // Starting from null, elf_nextscn begins at section 1, which skips the null section 0.
  for (Elf_Scn* scn = elf_nextscn(r.elf, nullptr); scn; scn = elf_nextscn(r.elf, scn)) {
    GElf_Shdr sh;
    ASSERT_NE(gelf_getshdr(scn, &sh), nullptr);
    const char* name = elf_strptr(r.elf, shstrndx, sh.sh_name);
    Elf_Data* d = elf_getdata(scn, nullptr);
    ASSERT_NE(name, nullptr);
    // A section without data maps to an empty vector. A repeated name keeps the last section read.
    const uint8_t* p = d ? static_cast<const uint8_t*>(d->d_buf) : nullptr;
    found[name] = p ? std::vector<uint8_t>(p, p + d->d_size) : std::vector<uint8_t>{};
  }
  EXPECT_EQ(found[".debug_info"], (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(found[".debug_str"], (std::vector<uint8_t>{'x', 0}));
}

// Each image here breaks a rule on purpose. writeElf must still succeed and write the inconsistent
// fields exactly as given.
TEST_F(ElfWriterTest, BrokenImagesOnPurpose) {
  std::array<std::vector<uint8_t>, 4> cells{std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 2),
                                            std::vector<uint8_t>(8, 3), std::vector<uint8_t>(8, 4)};
  for (size_t count : {4u, 6u}) {
    zqtest::ElfImage img = zqtest::q1Image(cells, std::vector<uint8_t>(8, 5));
    // resize to 4 drops the data segment; resize to 6 appends one copy of a one-byte segment. In
    // both cases e_phnum must follow the count.
    img.segments.resize(count, zqtest::loadSegment(0, {7}));
    std::string path = dir.file("count.elf");
    ASSERT_TRUE(zqtest::writeElf(img, path));
    ElfReader r(path);
    Elf32_Ehdr* eh = r.elf ? elf32_getehdr(r.elf) : nullptr;
    ASSERT_NE(eh, nullptr);
    EXPECT_EQ(eh->e_phnum, count);
  }
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    zqtest::ElfImage img = zqtest::q1Image(cells, std::vector<uint8_t>(8, 5), order);
    // The program headers are placed far past the end of the file, so libelf reads the header but
    // elf32_getphdr returns null.
    img.phoff = 0x100000;
    std::string path = dir.file("phoff.elf");
    zqtest::ElfLayout layout;
    ASSERT_TRUE(zqtest::writeElf(img, path, nullptr, &layout));
    // The writer does not pad the file out to phoff.
    EXPECT_LT(layout.fileSize, 0x100000u);
    ElfReader r(path);
    Elf32_Ehdr* eh = r.elf ? elf32_getehdr(r.elf) : nullptr;
    ASSERT_NE(eh, nullptr);
    EXPECT_EQ(eh->e_phoff, 0x100000u);
    EXPECT_EQ(eh->e_phnum, 5);
    EXPECT_EQ(elf32_getphdr(r.elf), nullptr);
  }
  {
    // Cut inside the data segment, which comes last in the file.
    zqtest::ElfImage img = zqtest::q1Image(cells, std::vector<uint8_t>(64, 5));
    zqtest::ElfLayout whole;
    ASSERT_TRUE(zqtest::writeElf(img, dir.file("whole.elf"), nullptr, &whole));
    // The cut falls 10 bytes into the 64-byte data segment, so only those 10 bytes remain in the
    // file.
    img.truncateAt = whole.segmentOffsets[4] + 10;
    std::string path = dir.file("cut.elf");
    zqtest::ElfLayout layout;
    ASSERT_TRUE(zqtest::writeElf(img, path, nullptr, &layout));
    EXPECT_EQ(layout.fileSize, whole.segmentOffsets[4] + 10);
    EXPECT_EQ(zqtest::readFileBytes(path).size(), layout.fileSize);
    ElfReader r(path);
    Elf32_Phdr* ph = r.elf ? elf32_getphdr(r.elf) : nullptr;
    ASSERT_NE(ph, nullptr);
    // The header still claims all 64 bytes, which reach past the shortened file.
    EXPECT_EQ(ph[4].p_filesz, 64u);
    EXPECT_GT(ph[4].p_offset + ph[4].p_filesz, layout.fileSize);
  }
  {
    // Header fields that disagree with the bytes present.
    zqtest::ElfImage img = zqtest::q2Image();
    // fileSize and offset override the values the writer would compute, and phnum below overrides
    // the header count.
    zqtest::Segment s = zqtest::loadSegment(0x40, {1, 2, 3, 4});
    s.fileSize = 0x1000;
    s.offset = 0x7FFFFFF0;
    img.segments.push_back(s);
    img.phnum = 9;
    std::string path = dir.file("liar.elf");
    ASSERT_TRUE(zqtest::writeElf(img, path));
    std::vector<uint8_t> raw = zqtest::readFileBytes(path);
    // 52 bytes of Elf32 file header plus one 32-byte program header. The segment pushed here is
    // the first one, because q2Image has none.
    ASSERT_GE(raw.size(), 52u + 32u);
    // e_phnum sits at bytes 44 and 45 of the file header.
    EXPECT_EQ(raw[44] << 8 | raw[45], 9);  // e_phnum, big endian
    const uint8_t* ph = raw.data() + 52;
    // Within the program header, p_offset is at bytes 4 to 7 and p_filesz at bytes 16 to 19.
    EXPECT_EQ(ph[4] << 24 | ph[5] << 16 | ph[6] << 8 | ph[7], 0x7FFFFFF0);  // p_offset
    EXPECT_EQ(ph[16] << 24 | ph[17] << 16 | ph[18] << 8 | ph[19], 0x1000);  // p_filesz
  }
}

TEST_F(ElfWriterTest, SixtyFourBitClassAndWriteFailures) {
  std::string path = dir.file("e64.elf");
  ASSERT_TRUE(zqtest::writeElf64(path, 0x8101));
  ElfReader r(path);
  ASSERT_NE(r.elf, nullptr);
  EXPECT_EQ(elf_kind(r.elf), ELF_K_ELF);
  EXPECT_EQ(gelf_getclass(r.elf), ELFCLASS64);
  // A 64-bit image has no 32-bit header, so elf32_getehdr returns null.
  EXPECT_EQ(elf32_getehdr(r.elf), nullptr);

  std::string error;
  // The parent folders do not exist, so the write fails and the error text must name the path.
  EXPECT_FALSE(zqtest::writeElf(zqtest::ElfImage{}, dir.file("no/such/folder/x.elf"), &error));
  EXPECT_NE(error.find("no/such/folder/x.elf"), std::string::npos) << error;
  // For the 64-bit writer only the failed result is checked.
  EXPECT_FALSE(zqtest::writeElf64(dir.file("no/such/folder/y.elf"), 1, ByteOrder::Little, &error));
}

TEST(TempDir, FreshFolderRemovedWithItsContents) {
  std::string kept;
  {
    // Two TempDirs with the same prefix must get different paths.
    zqtest::TempDir a("t"), b("t");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path(), b.path());
    kept = a.path();
    ASSERT_TRUE(zqtest::writeFileBytes(a.file("f.bin"), {1, 2, 3}));
    EXPECT_EQ(zqtest::readFileBytes(a.file("f.bin")), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(mkdir(a.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(zqtest::writeFileBytes(a.file("sub/g.bin"), {4}));
  }
  // access fails once the folder is gone, together with its nested sub folder. readFileBytes then
  // returns an empty vector for the missing file.
  EXPECT_NE(access(kept.c_str(), F_OK), 0);
  EXPECT_TRUE(zqtest::readFileBytes(kept + "/f.bin").empty());
}

TEST(ByteHelpers, ValuesInBothOrders) {
  std::vector<uint8_t> b;
  zqtest::appendU16(b, 0x0102, ByteOrder::Little);
  zqtest::appendU16(b, 0x0102, ByteOrder::Big);
  zqtest::appendU32(b, 0x03040506, ByteOrder::Little);
  zqtest::appendU64(b, 0x0708090A0B0C0D0Eull, ByteOrder::Big);
  zqtest::putU32(b, 0, 0xAABBCCDD, ByteOrder::Big);
  // Appends produce 02 01, 01 02, 06 05 04 03 and 07 to 0E. putU32 then overwrites the first four
  // bytes in place with AA BB CC DD, leaving 16 bytes.
  EXPECT_EQ(b, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 6, 5, 4, 3, 7, 8, 9, 10, 11, 12, 13, 14}));
  // 0x00080000 in little order gives 00 00 08 00; in big order it gives 00 08 00 00.
  EXPECT_EQ(zqtest::wordBytes({0x00080000}, ByteOrder::Little), (std::vector<uint8_t>{0, 0, 8, 0}));
  EXPECT_EQ(zqtest::wordBytes({0x00080000}, ByteOrder::Big), (std::vector<uint8_t>{0, 8, 0, 0}));
}

}  // namespace
