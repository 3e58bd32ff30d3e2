/*
 * Checks how TElf probes a program image: fRunElfPath takes and checks a path, fPreLoadBin opens
 * the file and reads its ELF and program headers, and fCheckProcModel turns the header's machine
 * field into a generation number. The tests call these in that order. A probe that succeeds keeps
 * its libelf handle and descriptor open, and Release closes them. A probe that fails is expected
 * to have released both itself.
 */
#include "symbols/ElfClass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

class ElfProbe : public ::testing::Test {
 protected:
  zqtest::TempDir dir{"elfprobe"};

  // Releases what a successful probe handed out (the model would own it).
  static void Release(TElf& probe) {
    // Either may be unset: a null handle or a descriptor of -1 means there is nothing to release.
    if (probe.ElfHandle) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1) close(probe.ElfDescriptor);
  }
  // Every image has one load segment at physical address 0x100, so tests can expect e_phnum 1 and
  // p_paddr 0x100. EXPECT is used rather than ASSERT because a fatal gtest assertion cannot sit in
  // a function that returns a value.
  std::string WriteImage(uint16_t machine, const char* name = "a.imagebin") {
    zqtest::ElfImage img = zqtest::q2Image(zqtest::ByteOrder::Big, machine);
    img.segments.push_back(zqtest::loadSegment(0x100, {1, 2, 3, 4}));
    std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(img, path, &error)) << error;
    return path;
  }
  // F_GETFD fails with -1 on a descriptor that is not open, so this tells open from closed without
  // changing anything.
  static bool DescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }
};

TEST_F(ElfProbe, GenerationFromMachineField) {
  struct Case {
    uint16_t machine;
    int generation;
  };
  // 0x8100 gives generation 1, and 0x8101 and 0x8102 give 2. Neighbouring or foreign machines give
  // 0, while both load steps still succeed.
  const Case cases[] = {{0x8100, 1}, {0x8101, 2}, {0x8102, 2}, {0x8103, 0}, {0x80FF, 0}, {3, 0}};
  for (const Case& c : cases) {
    std::string path = WriteImage(c.machine);
    TElf probe;
    ASSERT_TRUE(probe.fRunElfPath(path.c_str())) << std::hex << c.machine;
    ASSERT_TRUE(probe.fPreLoadBin()) << std::hex << c.machine;
    EXPECT_EQ(probe.fCheckProcModel(), c.generation) << std::hex << c.machine;
    ASSERT_NE(probe.ElfHeader, nullptr);
    ASSERT_NE(probe.ElfProgramHeaders, nullptr);
    EXPECT_EQ(probe.ElfHeader->e_phnum, 1);
    EXPECT_EQ(probe.ElfProgramHeaders[0].p_paddr, 0x100u);
    EXPECT_TRUE(DescriptorOpen(probe.ElfDescriptor));
    Release(probe);
  }
}

TEST_F(ElfProbe, MissingOrNullPathStopsAtTheExistenceCheck) {
  TElf probe;
  EXPECT_EQ(probe.path, nullptr);
  EXPECT_FALSE(probe.fRunElfPath());
  EXPECT_FALSE(probe.fPreLoadBin());
  std::string missing = dir.file("missing.imagebin");
  EXPECT_FALSE(probe.fRunElfPath(missing.c_str()));
  // The stored path is the caller's pointer itself, kept even though the file is missing.
  EXPECT_EQ(probe.path, missing.c_str());
  EXPECT_FALSE(probe.fRunElfPath(nullptr));
}

TEST_F(ElfProbe, FailedProbeReleasesWhatItOpened) {
  // A text file, a 64-bit ELF file and an archive exist but are no images.
  std::string text = dir.file("notes.txt");
  ASSERT_TRUE(zqtest::writeFileBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'}));
  std::string wide = dir.file("wide.elf");
  ASSERT_TRUE(zqtest::writeElf64(wide, 0x8101));
  std::string archive = dir.file("lib.a");
  const char magic[] = "!<arch>\n";
  ASSERT_TRUE(zqtest::writeFileBytes(archive, std::vector<uint8_t>(magic, magic + 8)));
  std::string empty = dir.file("empty");
  ASSERT_TRUE(zqtest::writeFileBytes(empty, {}));

  for (const std::string& path : {text, wide, archive, empty}) {
    TElf probe;
    ASSERT_TRUE(probe.fRunElfPath(path.c_str())) << path;
    // The descriptor number the probe will get is the lowest free one.
    int next = open("/dev/null", O_RDONLY);
    ASSERT_GE(next, 0);
    close(next);
    EXPECT_FALSE(probe.fPreLoadBin()) << path;
    EXPECT_EQ(probe.ElfHandle, nullptr) << path;
    EXPECT_EQ(probe.ElfHeader, nullptr) << path;
    EXPECT_EQ(probe.ElfDescriptor, -1) << path;
    // If fPreLoadBin had kept its descriptor, it would have the number just freed, so a closed
    // next shows that the failed probe closed it.
    EXPECT_FALSE(DescriptorOpen(next)) << path;
    EXPECT_EQ(probe.fCheckProcModel(), 0) << path;
  }
}

TEST_F(ElfProbe, PathIsTheCallersText) {
  std::string first = WriteImage(0x8100, "aa.imagebin");
  std::string second = WriteImage(0x8102, "bb.imagebin");
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s", first.c_str());
  TElf probe;
  ASSERT_TRUE(probe.fRunElfPath(buffer));
  // Rewriting the buffer between the two steps makes fPreLoadBin open the second image, machine
  // 0x8102, hence generation 2. The probe reads the path through the caller's buffer when it
  // loads.
  std::snprintf(buffer, sizeof buffer, "%s", second.c_str());
  ASSERT_TRUE(probe.fPreLoadBin());
  EXPECT_EQ(probe.fCheckProcModel(), 2);
  Release(probe);
}

TEST_F(ElfProbe, OptionScannerTakesFirstPlainWord) {
  struct Case {
    std::vector<const char*> words;
    const char* path;
  };
  // argv[0] is never taken. An option such as -dump-from takes the next word as its value, -v
  // takes none, and an option missing its value leaves no path.
  const Case cases[] = {
      {{"prog", "image.bin"}, "image.bin"},
      {{"prog", "-dump-from", "10", "-dump-to", "20", "-dump-file", "x.txt", "img"}, "img"},
      {{"prog", "-v", "img", "other"}, "img"},
      {{"image-as-argv0"}, nullptr},
      {{"prog", "-dump-file"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    TElf probe;
    probe.cl_parser(static_cast<int>(argv.size()), argv.data());
    if (c.path)
      EXPECT_STREQ(probe.path, c.path);
    else
      EXPECT_EQ(probe.path, nullptr);
  }
}

}  // namespace
