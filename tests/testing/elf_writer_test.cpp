// The ELF writer, read back with libelf.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using zqtest::ByteOrder;

// An image opened for reading with libelf; closed at scope end.
struct ElfReader {
  int fd = -1;
  Elf* elf = nullptr;
  explicit ElfReader(const std::string& path) {
    elf_version(EV_CURRENT);
    fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) elf = elf_begin(fd, ELF_C_READ, nullptr);
  }
  ~ElfReader() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

class ElfWriterTest : public ::testing::Test {
 protected:
  zqtest::TempDir dir{"elfwriter"};
};

TEST_F(ElfWriterTest, FirstGenerationImageHasFiveHeadersInOrder) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    std::array<std::vector<uint8_t>, 4> cells{std::vector<uint8_t>{1, 2, 3, 4}, std::vector<uint8_t>{5, 6},
                                              std::vector<uint8_t>{}, std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 13, 14}};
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
    std::vector<uint8_t> file = zqtest::readFileBytes(path);
    for (int i = 0; i < 5; ++i) {
      const std::vector<uint8_t>& want = i < 4 ? cells[i] : std::vector<uint8_t>{0xAA, 0xBB, 0xCC};
      EXPECT_EQ(ph[i].p_type, static_cast<uint32_t>(PT_LOAD));
      ASSERT_EQ(ph[i].p_filesz, want.size()) << i;
      ASSERT_LE(ph[i].p_offset + ph[i].p_filesz, file.size());
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + ph[i].p_offset, file.begin() + ph[i].p_offset + ph[i].p_filesz),
                want)
          << i;
    }
    EXPECT_EQ(ph[4].p_flags, static_cast<uint32_t>(PF_R | PF_W));
  }
}

}  // namespace
