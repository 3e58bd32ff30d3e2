/*
 * Owns the program memory of each cell and one data memory, with their breakpoint flags, and loads
 * them from an image's segments. fInicialize frees what was loaded, fills fresh buffers with 0xFF
 * and clears their flags. It then reads one segment per cell and the following one into the data
 * memory, reporting a short file once per model. The breakpoint setters keep
 * ProgramBreakpointCount in step with the flags, and fInstructionConvertor splits a 32-bit
 * instruction word into its fields.
 */
#include "model/Memory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

namespace q1 {

namespace {

// Reads up to the buffer's size of a segment's file bytes into the buffer
// from its start. Whatever cannot be read keeps its previous contents.
// Answers how many bytes were wanted and how many were read.
struct TSegmentRead {
  uint64_t wanted = 0;
  uint64_t done = 0;
};
TSegmentRead ReadSegment(int descriptor, const Elf32_Phdr& header, uint8_t* buffer, int64_t bufferSize) {
  TSegmentRead r;
  // A segment longer than its buffer is cut: a p_filesz of 0x30000 into a 0x20000-byte buffer
  // wants 0x20000 bytes.
  r.wanted = std::min<uint64_t>(header.p_filesz, static_cast<uint64_t>(bufferSize));
  while (r.done < r.wanted) {
    const uint64_t at = uint64_t{header.p_offset} + r.done;
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got =
        ::pread(descriptor, buffer + r.done, static_cast<size_t>(r.wanted - r.done), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    // End of file, or an error other than an interrupt, ends the read; the rest of the buffer
    // keeps its fill.
    if (got <= 0) break;
    r.done += static_cast<uint64_t>(got);
  }
  return r;
}

// Byte k after a position; anything outside the buffer reads 0xFF.
uint8_t ByteAt(const uint8_t* buffer, uint64_t position, unsigned k) {
  constexpr uint64_t size = static_cast<uint64_t>(TMemory::ProgramMemorySize);
  // Compares k with the room left instead of adding it, so position + k cannot overflow; a null
  // buffer reads all 0xFF.
  if (buffer == nullptr || position >= size || k >= size - position) return 0xFF;
  return buffer[position + k];
}

}  // namespace

TMemory::~TMemory() { DeInicialize(); }

bool TMemory::fChekImage(const Elf32_Ehdr* header, const Elf32_Phdr* programHeaders) {
  return header != nullptr && header->e_phnum == ImageHeaders && programHeaders != nullptr;
}

bool TMemory::fInicialize(int descriptor, const Elf32_Phdr* programHeaders) {
  DeInicialize();
  // Everything is allocated into owners before any member is set, so a failed allocation frees
  // what was made and leaves the memory unloaded.
  auto blank = [](int64_t size, uint8_t fill) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[static_cast<size_t>(size)]);
    std::fill_n(b.get(), size, fill);
    return b;
  };
  std::unique_ptr<uint8_t[]> program[Cells], programFlags[Cells];
  for (int i = 0; i < Cells; ++i) {
    program[i] = blank(ProgramMemorySize, 0xFF);
    programFlags[i] = blank(ProgramMemorySize, 0);
  }
  std::unique_ptr<uint8_t[]> data = blank(DataMemorySize, 0xFF);
  std::unique_ptr<bool[]> dataFlags(new bool[static_cast<size_t>(DataMemorySize)]);
  std::fill_n(dataFlags.get(), DataMemorySize, false);

  for (int i = 0; i < Cells; ++i) {
    ProgramMemory[i] = program[i].release();
    ProgramBreakpoints[i] = programFlags[i].release();
    FetchPosition[i] = 0;
  }
  DataBuffer = data.release();
  DataBreakpoints = dataFlags.release();
  ProgramBreakpointCount = 0;
  NextAddress = 0;
  Loaded = true;
  ++Loads;

  // Without headers the memory stays loaded but blank and the call answers false; with no file it
  // stays blank and answers true.
  if (programHeaders == nullptr) return false;
  if (descriptor < 0) return true;
  // Loading goes on past a segment that the file cuts short (its missing
  // bytes read 0xFF), but the console is told, once per model: a reload of
  // the same image would only repeat it.
  std::string missing;
  // Runs Cells + 1 times: header i fills cell i's program memory, and the header after the last
  // cell fills the data memory.
  for (int i = 0; i <= Cells; ++i) {
    const TSegmentRead r =
        i < Cells ? ReadSegment(descriptor, programHeaders[i], ProgramMemory[i], ProgramMemorySize)
                  : ReadSegment(descriptor, programHeaders[i], DataBuffer, DataMemorySize);
    if (r.done < r.wanted)
      missing += std::string(missing.empty() ? "" : ", ") + "header " + std::to_string(i) + ": " +
                 std::to_string(r.done) + " of " + std::to_string(r.wanted) + " bytes";
  }
  if (!missing.empty() && !ShortImageReported) {
    ShortImageReported = true;
    std::cout << "The program image is shorter than its program headers describe (" + missing +
                     "); the missing bytes read 0xFF\n"
              << std::flush;
  }
  return true;
}

void TMemory::DeInicialize() {
  // Does nothing when nothing is loaded, so the destructor after an explicit DeInicialize frees
  // nothing twice.
  if (!Loaded) return;
  for (int i = 0; i < Cells; ++i) {
    delete[] ProgramMemory[i];
    delete[] ProgramBreakpoints[i];
    ProgramMemory[i] = nullptr;
    ProgramBreakpoints[i] = nullptr;
  }
  delete[] DataBuffer;
  delete[] DataBreakpoints;
  DataBuffer = nullptr;
  DataBreakpoints = nullptr;
  ProgramBreakpointCount = 0;
  Loaded = false;
}

TComandRecord TMemory::fInstructionConvertor(uint32_t word) {
  TComandRecord r;
  // Fields from the top: cop bits 31-26, sfx 25-24, top 23-20, cmp 19, B18 18, X 17-12, F1 11-6,
  // F2 5-0.
  r.cop = word >> 26;
  r.sfx = (word >> 24) & 3;
  r.top = (word >> 20) & 0xF;
  r.cmp = (word >> 19) & 1;
  r.B18 = (word >> 18) & 1;
  r.X = (word >> 12) & 0x3F;
  r.F1 = (word >> 6) & 0x3F;
  r.F2 = word & 0x3F;
  r.V = 0;
  return r;
}

uint32_t TMemory::fInstructionDeConvertor(const TComandRecord& r) {
  return r.F2 + (r.F1 << 6) + (r.cmp << 19) + (r.top << 20) + (r.sfx << 24) + (r.cop << 26);
}

uint32_t TMemory::WordAtEdge(const uint8_t* buffer, uint64_t position) {
  // Assembles the word most significant byte first, with 0xFF for any byte past the end: at two
  // bytes before the end, those two bytes come first, then 0xFFFF.
  return (uint32_t{ByteAt(buffer, position, 0)} << 24) | (uint32_t{ByteAt(buffer, position, 1)} << 16) |
         (uint32_t{ByteAt(buffer, position, 2)} << 8) | uint32_t{ByteAt(buffer, position, 3)};
}

bool TMemory::fCheckProgramBreakpoint(int cell, int64_t offset) const {
  if (cell < 0 || cell >= Cells || ProgramBreakpoints[cell] == nullptr) return false;
  return ProgramBreakpoints[cell][static_cast<uint64_t>(offset) & (BreakpointWindow - 1)] != 0;
}

void TMemory::SetProgramBreakpoint(int cell, uint64_t offset, bool set) {
  if (cell < 0 || cell >= Cells || ProgramBreakpoints[cell] == nullptr) return;
  uint8_t& flag = ProgramBreakpoints[cell][offset & (BreakpointWindow - 1)];
  // The count changes only when the flag really flips, so setting an offset that is already set
  // counts it once.
  if ((flag != 0) != set) {
    if (set)
      ++ProgramBreakpointCount;
    else
      --ProgramBreakpointCount;
  }
  flag = set ? 1 : 0;
}

void TMemory::SetDataBreakpoint(uint64_t address, bool set) {
  if (DataBreakpoints == nullptr) return;
  // The flag goes to the first byte of the quad, where fCheckForDMIterruption looks: address 0x1D
  // sets the flag at 0x18.
  DataBreakpoints[address & static_cast<uint64_t>(DataMemorySize - 1) & ~uint64_t{7}] = set;
}

}  // namespace q1
