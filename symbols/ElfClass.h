// Program image probe: checks that a path names a readable ELF file, opens it
// with libelf and tells the processor generation the image was built for.
#pragma once

#include <libelf.h>

// Processor generation codes, taken from the ELF machine field.
enum : int {
  ZQ_GENERATION_NONE = 0,
  ZQ_GENERATION_FIRST = 1,   // machine 0x8100
  ZQ_GENERATION_SECOND = 2,  // machine 0x8101 or 0x8102
};

// The generation code of an ELF machine field value.
int ZqGenerationOfMachine(unsigned machine);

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
  // Option scanner: skips "-dump-from", "-dump-to" and "-dump-file" with the
  // word after each, and takes the first word not starting with "-" as path.
  void cl_parser(int argc, char** argv);
};
