#include "model/ModelBase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

char* NewName(const char* text) {
  char* b = new char[TTraceOptions::DumpFileSize];
  std::memset(b, 0, TTraceOptions::DumpFileSize);
  std::strcpy(b, text);
  return b;
}

}  // namespace

TTraceOptions::TTraceOptions() : DumpFile(NewName("modelDM.txt")), InitialDumpFile(NewName("")) {}

void TTraceOptions::ReleaseDumpNames() {
  delete[] InitialDumpFile;
  InitialDumpFile = nullptr;
  delete[] DumpFile;
  DumpFile = nullptr;
}

bool TModelBase::OpenImage(bool keepHandle) {
  if (ElfPath == nullptr || ElfPath[0] == '\n') return false;
  const int fd = ::open(ElfPath, O_RDONLY);
  if (fd < 0) return false;
  elf_version(EV_CURRENT);
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  // Not an ELF file (an archive, text, nothing) or no 32-bit header (a
  // 64-bit or cut image): refused before anything is kept.
  Elf32_Ehdr* header = elf != nullptr && elf_kind(elf) == ELF_K_ELF ? elf32_getehdr(elf) : nullptr;
  if (header == nullptr) {
    if (elf != nullptr) elf_end(elf);
    ::close(fd);
    return false;
  }
  ElfDescriptor = fd;
  if (keepHandle) ElfHandle = elf;
  ElfHeader = header;
  ElfProgramHeaders = elf32_getphdr(elf);
  return true;
}

bool TModelBase::fPreLoadBin() {
  if (!OpenImage(true)) return false;
  LoardPerephery();
  return true;
}

bool TModelBase::fPreLoadBinFromExistingELF(Elf*) { return OpenImage(false); }
