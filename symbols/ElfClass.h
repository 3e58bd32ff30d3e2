// Program image probe: checks that a path names a readable ELF file, opens it
// with libelf and tells the processor generation the image was built for.
#pragma once

#include <libelf.h>

#include <cstdint>
#include <string>

// Processor generation codes, taken from the ELF machine field.
enum : int {
  ZQ_GENERATION_NONE = 0,
  ZQ_GENERATION_FIRST = 1,   // machine 0x8100
  ZQ_GENERATION_SECOND = 2,  // machine 0x8101 or 0x8102
};

// The generation code of an ELF machine field value.
int ZqGenerationOfMachine(unsigned machine);

// Bytes of each first-generation memory: the program memory of a cell and
// the data memory, which the first five program headers fill in turn.
constexpr uint64_t ZqFirstGenerationMemoryBytes = 0x20000;
// First address of the second generation's periphery window: memory
// contents lie below it, and no image can place bytes from there on.
constexpr uint64_t ZqSecondGenerationPeripheryBase = 0xC0000000;

class TElf {
 public:
  // Valid only after fPreLoadBin answered true; they then belong to whoever
  // takes the image (the model), which releases them.
  Elf32_Phdr* ElfProgramHeaders = nullptr;  // null when the image has no program header table
  Elf32_Ehdr* ElfHeader = nullptr;
  Elf* ElfHandle = nullptr;
  int ElfDescriptor = -1;
  // The caller's path text: neither owned nor copied, it must outlive the probe.
  const char* path = nullptr;

  TElf() = default;

  // Stores the path pointer and answers whether the file can be opened for reading.
  bool fRunElfPath(const char* elfPath);
  // Whether the stored path names a file that can be opened for reading.
  bool fRunElfPath();
  // Opens the image with libelf. False when the file cannot be opened or is
  // not a 32-bit ELF file; whatever was opened by the failed attempt is released.
  bool fPreLoadBin();
  // The generation code of the opened image; 0 before fPreLoadBin succeeded.
  int fCheckProcModel();
  // Why the opened image cannot be loaded as its program headers describe
  // it; empty when it can. Checked for the headers that the image's
  // generation loads: each one's file bytes must lie inside the file, its
  // size must fit the memory it fills, and (second generation) its address
  // range must neither wrap past the end of the address space nor reach into
  // the periphery window. A header table that the file does not hold is
  // refused too. Valid only after fPreLoadBin answered true.
  std::string fCheckSegments() const;
  // Option scanner: skips "-dump-from", "-dump-to" and "-dump-file" with the
  // word after each, and takes the first word not starting with "-" as path.
  void cl_parser(int argc, char** argv);
};
