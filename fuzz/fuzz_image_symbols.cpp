// The image probe and the DWARF symbol database on arbitrary image files:
// no crash, no hang, no leak, whatever the file holds. The database is read
// as the debugger reads it, by the guarded read: a DWARF library failure that
// would end the process ends only the read's child process.
#include <libelf.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "symbols/GuardedRead.h"

// The guarded read's child is a copy of the fuzzer, with the fuzzer's
// callback for the sanitizer's death: a library failure the child dies of
// would be written out as a crash of the fuzzer. The child dies alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = zqfuzz::File("image.imagebin");
  if (!zqfuzz::WriteBytes(path, data, size)) return 0;
  zqfuzz::QuietOutput quiet;
  TElf probe;
  if (probe.fRunElfPath(path.c_str()) && probe.fPreLoadBin()) {
    const int generation = probe.fCheckProcModel();
    // The header check the debugger makes before it loads an image.
    probe.fCheckSegments();
    bool ok = true;
    // The database is read for either generation, as the debugger would
    // for an image that claims one.
    std::unique_ptr<TDWarfTree> tree(ReadDwarfTreeGuarded(
        probe.ElfHandle, generation == ZQ_GENERATION_NONE ? ZQ_GENERATION_SECOND : generation,
        probe.ElfProgramHeaders, &ok));
  }
  if (probe.ElfHandle) elf_end(probe.ElfHandle);
  if (probe.ElfDescriptor != -1) ::close(probe.ElfDescriptor);
  return 0;
}
