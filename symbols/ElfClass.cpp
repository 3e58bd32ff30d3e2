#include "symbols/ElfClass.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

namespace {

std::string HexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string TElf::fCheckSegments() const {
  if (!ElfHeader) return "it has no 32-bit ELF header";
  const int generation = ZqGenerationOfMachine(ElfHeader->e_machine);
  const unsigned count = ElfHeader->e_phnum;
  if (count == 0) return std::string();
  if (!ElfProgramHeaders) return "its program header table lies outside the file";
  // The loaders walk e_phnum headers: a count kept elsewhere (the extended
  // form) would make them walk past the table libelf read.
  size_t tableCount = 0;
  if (!ElfHandle || elf_getphdrnum(ElfHandle, &tableCount) != 0 || tableCount != count)
    return "its program header count " + std::to_string(count) + " is not the size of its table";
  struct stat st;
  if (ElfDescriptor < 0 || ::fstat(ElfDescriptor, &st) != 0) return "its size cannot be read";
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The first generation fills its four program memories and its data
  // memory from the first five headers, whatever their type; the second
  // loads every PT_LOAD header at its physical address.
  const unsigned checked = generation == ZQ_GENERATION_FIRST ? std::min(count, 5u) : count;
  for (unsigned i = 0; i < checked; ++i) {
    const Elf32_Phdr& ph = ElfProgramHeaders[i];
    if (generation != ZQ_GENERATION_FIRST && ph.p_type != PT_LOAD) continue;
    const std::string which = "program header " + std::to_string(i);
    const uint64_t fileEnd = uint64_t{ph.p_offset} + ph.p_filesz;
    if (ph.p_filesz != 0 && fileEnd > fileSize)
      return which + " places " + std::to_string(ph.p_filesz) + " bytes from offset " + HexText(ph.p_offset) +
             ", past the end of the file at " + HexText(fileSize);
    const uint64_t size = std::max<uint64_t>(ph.p_filesz, ph.p_memsz);
    if (generation == ZQ_GENERATION_FIRST) {
      if (size > ZqFirstGenerationMemoryBytes)
        return which + " claims " + HexText(size) + " bytes, more than the " +
               HexText(ZqFirstGenerationMemoryBytes) + " bytes of the memory it loads";
      continue;
    }
    const uint64_t end = uint64_t{ph.p_paddr} + size;
    if (end > (uint64_t{1} << 32))
      return which + " claims " + HexText(size) + " bytes at " + HexText(ph.p_paddr) +
             ": the range wraps past the end of the address space";
    if (end > ZqSecondGenerationPeripheryBase)
      return which + " claims " + HexText(size) + " bytes at " + HexText(ph.p_paddr) +
             ": the range reaches the periphery at " + HexText(ZqSecondGenerationPeripheryBase);
  }
  return std::string();
}
