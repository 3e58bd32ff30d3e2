// Program image builder, ELF part: writes 32-bit ELF program images for tests.
//
// An image is described by plain structs (ElfImage, Segment, Section) and written
// by one call (writeElf) through libelf. Every header field a loader looks at can
// be chosen, and the writer can produce broken images on purpose (wrong number of
// program headers, a program header table past the end of the file, a file cut
// short inside a segment) so loaders can be tested on bad input.
//
// File layout written (offsets grow downwards):
//   ELF header | program header table | section header table | .shstrtab |
//   named sections (Section, in the order given) | segment bytes (in segment order)
// Segment bytes come last so that cutting the file (truncateAt) cuts the last
// segment and leaves every header readable.
//
// Typical use:
//   zqtest::TempDir dir;
//   zqtest::ElfImage img = zqtest::q1Image({cell0, cell1, cell2, cell3}, data);
//   std::string error;
//   ASSERT_TRUE(zqtest::writeElf(img, dir.file("a.elf"), &error)) << error;
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/EncodeFields.h"

namespace zqtest {

// ByteOrder (EncodeFields.h) names the image's EI_DATA byte; DWARF sections
// written for an image use the same order.

// Machine codes of the processor generations (ELF e_machine).
constexpr uint16_t kMachineQ1 = 0x8100;   // first generation
constexpr uint16_t kMachineQ2 = 0x8101;   // second generation
constexpr uint16_t kMachineQ2b = 0x8102;  // second generation, second machine code

// ELF constants callers need without including <elf.h>.
constexpr uint32_t kPtNull = 0, kPtLoad = 1, kPtNote = 4;
constexpr uint32_t kPfX = 1, kPfW = 2, kPfR = 4;
constexpr uint32_t kShtProgbits = 1, kShtNobits = 8;
constexpr uint32_t kShfWrite = 1, kShfAlloc = 2, kShfExecinstr = 4;

// Appends a value to a byte buffer in the given byte order.
void appendU8(std::vector<uint8_t>& out, uint8_t value);
void appendU16(std::vector<uint8_t>& out, uint16_t value, ByteOrder order);
void appendU32(std::vector<uint8_t>& out, uint32_t value, ByteOrder order);
void appendU64(std::vector<uint8_t>& out, uint64_t value, ByteOrder order);
// Overwrites 4 bytes at `offset` (which must lie inside `out`).
void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value, ByteOrder order);
// Bytes of 32-bit words, each in the given byte order.
std::vector<uint8_t> wordBytes(const std::vector<uint32_t>& words, ByteOrder order);

// One program header with the bytes it loads.
struct Segment {
  uint32_t type = kPtLoad;           // p_type
  uint32_t flags = kPfR | kPfX;      // p_flags
  uint32_t vaddr = 0;                // p_vaddr
  uint32_t paddr = 0;                // p_paddr (the second generation loads at this address)
  uint32_t align = 4;                // p_align; also the alignment of the bytes in the file (0/1: none)
  std::vector<uint8_t> bytes;        // written to the file; p_filesz defaults to bytes.size()
  std::optional<uint32_t> fileSize;  // p_filesz as written, when it must differ from bytes.size()
  std::optional<uint32_t> memSize;   // p_memsz; defaults to p_filesz
  std::optional<uint32_t> offset;    // p_offset as written; defaults to where the bytes were put
};

// One named section (e.g. ".debug_info") with its contents.
struct Section {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t type = kShtProgbits;  // sh_type
  uint32_t flags = 0;            // sh_flags
  uint32_t addr = 0;             // sh_addr
  uint32_t align = 1;            // sh_addralign; also the alignment in the file
};

// A whole image. Defaults: a first-generation little-endian executable with no
// headers and no sections.
struct ElfImage {
  uint16_t machine = kMachineQ1;        // e_machine (any value)
  ByteOrder order = ByteOrder::Little;  // EI_DATA
  uint16_t type = 2;                    // e_type (ET_EXEC)
  uint32_t entry = 0;                   // e_entry
  uint32_t flags = 0;                   // e_flags
  std::vector<Segment> segments;        // the program header table, in this order
  std::vector<Section> sections;        // named sections, in this order

  // Broken on purpose: fields patched into the written file after libelf wrote it.
  std::optional<uint32_t> phoff;       // e_phoff as written (e.g. past the end of the file)
  std::optional<uint16_t> phnum;       // e_phnum as written (the table still holds `segments`)
  std::optional<uint64_t> truncateAt;  // cut the file to this many bytes after writing

  // Finds a section by name; null when absent.
  Section* section(const std::string& name);
  const Section* section(const std::string& name) const;
};

// Where things ended up in the written file.
struct ElfLayout {
  uint64_t fileSize = 0;                 // size of the file as left on disk
  uint32_t phoff = 0;                    // real offset of the program header table
  std::vector<uint32_t> segmentOffsets;  // file offset of each segment's bytes
  std::vector<uint32_t> sectionOffsets;  // file offset of each named section's bytes
};

// Writes `image` to `path` (created or replaced) with libelf (ELF_C_WRITE).
// Returns false and puts a message into `error` (when given) on failure.
bool writeElf(const ElfImage& image, const std::string& path, std::string* error = nullptr,
              ElfLayout* layout = nullptr);

// Writes a minimal 64-bit-class ELF file (header only, no program headers).
bool writeElf64(const std::string& path, uint16_t machine, ByteOrder order = ByteOrder::Little,
                std::string* error = nullptr);

// First-generation image: exactly five PT_LOAD headers, 0-3 the programs of
// cells 0-3 (flags R+X), 4 the initial data memory (flags R+W). All physical and
// virtual addresses are 0 (the loader places each segment at offset 0 of its buffer).
ElfImage q1Image(const std::array<std::vector<uint8_t>, 4>& cellPrograms,
                 const std::vector<uint8_t>& dataMemory, ByteOrder order = ByteOrder::Little);

// Second-generation image without segments yet (default big endian, machine 0x8101).
ElfImage q2Image(ByteOrder order = ByteOrder::Big, uint16_t machine = kMachineQ2);

// A PT_LOAD segment at physical (and virtual) address `paddr`; `memSize` may exceed
// bytes.size() (the rest is not in the file).
Segment loadSegment(uint32_t paddr, std::vector<uint8_t> bytes,
                    std::optional<uint32_t> memSize = std::nullopt);

}  // namespace zqtest
