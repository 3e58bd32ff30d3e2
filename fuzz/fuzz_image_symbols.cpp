// The image probe and the DWARF symbol database on arbitrary image files:
// no crash, no hang, no leak, whatever the file holds.
#include <libelf.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"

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
    TDWarfTree tree(probe.ElfHandle, generation == ZQ_GENERATION_NONE ? ZQ_GENERATION_SECOND : generation,
                    probe.ElfProgramHeaders, &ok);
  }
  if (probe.ElfHandle) elf_end(probe.ElfHandle);
  if (probe.ElfDescriptor != -1) ::close(probe.ElfDescriptor);
  return 0;
}
