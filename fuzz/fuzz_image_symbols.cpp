// The image probe and the DWARF symbol database on arbitrary image files:
// no crash, no hang, no leak, whatever the file holds. The database is read
// as the debugger reads it, by the guarded read: a DWARF library failure that
// would end the process ends only the read's child process. A child that
// dies of anything else is read again in this process, as the guarded read's
// child reads: a fault of the project's own reading code then ends the
// fuzzer with its report, as it would without the guarded read.
#include <libelf.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "symbols/GuardedRead.h"

namespace {

// Set by the guarded read's child when a sanitizer report of a failure in
// the DWARF library ends it; a page shared with this process, which reads it
// once the child has been reaped.
volatile int* g_libraryFailed = nullptr;

// Whether a sanitizer report is of a failure inside the DWARF library: the
// first stack of the report, where the error happened, holds one of the
// library's frames. The library calls none of the project's code (the read
// gives it no handler), so a fault of the project's own code has no library
// frame on that stack: the library can only lie above it, never below. The
// other stacks of a report (where memory was allocated or freed) say
// nothing of where the error happened.
bool LibraryFailure(const char* report) {
  // No allocation here: the child calls this while the sanitizer reports.
  std::string_view rest(report);
  bool inStack = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t frame = line.find_first_not_of(" \t");
    const bool isFrame = frame != std::string_view::npos && frame + 1 < line.size() && line[frame] == '#' &&
                         line[frame + 1] >= '0' && line[frame + 1] <= '9';
    if (isFrame) {
      inStack = true;
      if (line.find("libdwarf") != std::string_view::npos) return true;
    } else if (inStack) {
      return false;  // the first stack has ended without a library frame
    }
  }
  return false;
}

// Where inputs the DWARF library fails on are written, when
// ZQ_FUZZ_LIBRARY_FAILURES names a folder: such inputs become seeds of
// found/fuzz_image_symbols/, kept byte for byte.
void KeepLibraryFailure(const uint8_t* data, size_t size) {
  const char* folder = std::getenv("ZQ_FUZZ_LIBRARY_FAILURES");
  if (folder == nullptr || *folder == '\0') return;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  char name[32];
  std::snprintf(name, sizeof name, "/%016zx.imagebin", std::hash<std::string>()(bytes));
  zqfuzz::WriteBytes(folder + std::string(name), data, size);
}

// Reads an input's symbol database as the debugger does, by guarded (the
// guarded read); when that gives none and its child did not die of a library
// failure, reads it again in this process by here, where a fault of our own
// code ends the fuzzer with its report. The flag is cleared first: a library
// failure of an earlier input must not pass this child's death off as the
// library's.
void ReadAsTheDebuggerDoes(const std::function<TDWarfTree*()>& guarded,
                           const std::function<TDWarfTree*()>& here, const uint8_t* data, size_t size) {
  *g_libraryFailed = 0;
  std::unique_ptr<TDWarfTree> tree(guarded());
  if (tree != nullptr) return;
  if (*g_libraryFailed != 0)
    KeepLibraryFailure(data, size);
  else
    tree.reset(here());
}

// For the target's test of that rule (fuzz/CMakeLists.txt): with
// ZQ_FUZZ_PLANTED_FAULT set, the input made of the text below is read by a
// reader with a fault of our own planted in it, one byte read past the end of
// a heap block, apart and here alike.
constexpr std::string_view PlantedFaultInput = "planted fault";
bool g_plantedFaultOn = false;

TDWarfTree* PlantedFaultRead() {
  std::unique_ptr<volatile char[]> block(new volatile char[1]());
  const char past = block[1];
  static_cast<void>(past);
  return nullptr;
}

}  // namespace

// The guarded read's child is a copy of the fuzzer, with the fuzzer's
// callback for the sanitizer's death: a library failure the child dies of
// would be written out as a crash of the fuzzer. The child dies alone, and
// says first whether the failure it dies of is the library's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports as the sanitizer writes them: only the stack where the error
  // happened tells whose failure it is.
  const struct {
    const char* report;
    bool library;
  } reports[] = {
      {"ERROR: AddressSanitizer: attempting double-free\n    #0 0x1 in __interceptor_free (/t/fuzz+0x1)\n"
       "    #1 0x2 in dwarf_load_rnglists (/lib/libdwarf.so.1+0x2)\n\nfreed by thread T0 here:\n"
       "    #0 0x1 in __interceptor_free (/t/fuzz+0x1)\n",
       true},
      {"ERROR: AddressSanitizer: heap-use-after-free\n    #0 0x3 in TDWarfTree::Name() symbols/DwarfTree.cpp:9\n"
       "    #1 0x4 in TDWarfTree::TDWarfTree() symbols/DwarfTree.cpp:90\n\nfreed by thread T0 here:\n"
       "    #0 0x1 in __interceptor_free (/t/fuzz+0x1)\n    #1 0x2 in dwarf_dealloc (/lib/libdwarf.so.1+0x2)\n",
       false},
      {"ERROR: AddressSanitizer: SEGV on unknown address\n    #0 0x5 (/t/fuzz+0x5)\n    #1 0x6 (/t/fuzz+0x6)\n",
       false},
  };
  for (const auto& r : reports)
    if (LibraryFailure(r.report) != r.library)
      zqfuzz::Finding(std::string("a sanitizer report taken for the wrong code's failure:\n") + r.report);
  g_plantedFaultOn = std::getenv("ZQ_FUZZ_PLANTED_FAULT") != nullptr;
  void* page = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) zqfuzz::Finding("no shared page for the guarded read's child");
  g_libraryFailed = static_cast<volatile int*>(page);
  pthread_atfork(nullptr, nullptr, [] {
    __sanitizer_set_death_callback(nullptr);
    __asan_set_error_report_callback([](const char* report) {
      if (LibraryFailure(report)) *g_libraryFailed = 1;
    });
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_plantedFaultOn && std::string_view(reinterpret_cast<const char*>(data), size) == PlantedFaultInput) {
    ReadAsTheDebuggerDoes(
        [] {
          const bool read =
              RunsToItsEndApart([] { PlantedFaultRead(); }, ReadApartCpuLimit, ReadApartWaitLimit);
          return read ? PlantedFaultRead() : nullptr;
        },
        PlantedFaultRead, data, size);
    return 0;
  }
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
    const int readAs = generation == ZQ_GENERATION_NONE ? ZQ_GENERATION_SECOND : generation;
    ReadAsTheDebuggerDoes(
        [&] { return ReadDwarfTreeGuarded(probe.ElfHandle, readAs, probe.ElfProgramHeaders, &ok); },
        [&] { return new TDWarfTree(probe.ElfHandle, readAs, probe.ElfProgramHeaders, &ok); }, data, size);
  }
  if (probe.ElfHandle) elf_end(probe.ElfHandle);
  if (probe.ElfDescriptor != -1) ::close(probe.ElfDescriptor);
  return 0;
}
