#include "symbols/ElfClass.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int ZqGenerationOfMachine(unsigned machine) {
  if (machine == 0x8100) return ZQ_GENERATION_FIRST;
  if (machine == 0x8101 || machine == 0x8102) return ZQ_GENERATION_SECOND;
  return ZQ_GENERATION_NONE;
}

bool TElf::fRunElfPath(const char* elfPath) {
  path = elfPath;
  return fRunElfPath();
}

bool TElf::fRunElfPath() {
  if (!path) return false;
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool TElf::fPreLoadBin() {
  ElfProgramHeaders = nullptr;
  ElfHeader = nullptr;
  ElfHandle = nullptr;
  ElfDescriptor = -1;
  if (!path) return false;
  elf_version(EV_CURRENT);
  ElfDescriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (ElfDescriptor == -1) return false;
  ElfHandle = elf_begin(ElfDescriptor, ELF_C_READ, nullptr);
  if (elf_kind(ElfHandle) == ELF_K_ELF) {
    // A 64-bit image has no 32-bit header: it is no image of ours.
    ElfHeader = elf32_getehdr(ElfHandle);
    if (ElfHeader) {
      ElfProgramHeaders = elf32_getphdr(ElfHandle);
      return true;
    }
  }
  // Nobody takes a failed image over, so release it here.
  if (ElfHandle) elf_end(ElfHandle);
  close(ElfDescriptor);
  ElfHandle = nullptr;
  ElfHeader = nullptr;
  ElfDescriptor = -1;
  return false;
}

int TElf::fCheckProcModel() {
  if (!ElfHeader) return ZQ_GENERATION_NONE;
  return ZqGenerationOfMachine(ElfHeader->e_machine);
}

void TElf::cl_parser(int argc, char** argv) {
  if (!argv) return;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!word) continue;
    if (!std::strcmp(word, "-dump-from") || !std::strcmp(word, "-dump-to") ||
        !std::strcmp(word, "-dump-file")) {
      ++i;  // the word after the option is its value
      continue;
    }
    if (word[0] != '-') {
      path = word;
      return;
    }
  }
}
