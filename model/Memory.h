// First-generation memories as loaded from the program image: one program
// memory per cell, the data memory, their breakpoint flags, the fetch
// positions and paragraph addresses, and the instruction word with its
// decoded record.
#pragma once

#include <libelf.h>

#include <cstdint>
#include <cstring>

namespace q1 {

// One decoded instruction word. Each field holds its bits shifted down to
// bit 0; V holds the V word that follows a double-length instruction, or 0.
struct TComandRecord {
  uint32_t F2 = 0;   // bits 5-0: operand 2, commutator distance or register number
  uint32_t F1 = 0;   // bits 11-6: operand 1, commutator distance (register for wr)
  uint32_t X = 0;    // bits 17-12: not interpreted
  uint32_t B18 = 0;  // bit 18: not interpreted
  uint32_t cmp = 0;  // bit 19: this word ends the paragraph
  uint32_t top = 0;  // bits 23-20: operand type, or the condition of a jump
  uint32_t sfx = 0;  // bits 25-24: form of operand 2; bit 25 means a V word follows
  uint32_t cop = 0;  // bits 31-26: operation code
  uint32_t V = 0;
};

// One operand as fetched for a cell.
struct TDataExchangeRecord {
  uint64_t value = 0;  // the integer operand
  uint8_t flags = 0;   // commutator flags z 8, o 4, c 2, s 1
  float lane0 = 0;     // the float of type f, or the first of a packed/complex pair
  float lane1 = 0;     // the second of a packed/complex pair
};

class TMemory {
 public:
  static constexpr int Cells = 4;
  static constexpr int64_t ProgramMemorySize = 0x20000;
  static constexpr int64_t DataMemorySize = 0x20000;
  // Program breakpoint flags are tested at (offset mod BreakpointWindow).
  static constexpr uint64_t BreakpointWindow = 0x8000;
  // A first-generation image has exactly this many program headers: the
  // programs of cells 0 to 3, then the data memory.
  static constexpr int ImageHeaders = 5;
  // EI_DATA of an image whose words are in the host's byte order.
  static constexpr bool HostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  static constexpr unsigned char HostDataCode = HostIsLittleEndian ? ELFDATA2LSB : ELFDATA2MSB;

  uint8_t* ProgramMemory[Cells] = {};
  // One flag byte (0 or 1) per program byte. Written only through
  // SetProgramBreakpoint, which keeps ProgramBreakpointCount.
  uint8_t* ProgramBreakpoints[Cells] = {};
  // Number of program breakpoint flags set: while it is 0 a run need not
  // test the flags at all.
  uint32_t ProgramBreakpointCount = 0;
  int64_t FetchPosition[Cells] = {};  // next instruction word of each cell
  int64_t NextAddress = 0;            // byte offset of the next paragraph
  bool RunFlag = false;               // a next paragraph is set
  int64_t CurrentAddress = 0;         // byte offset of the paragraph being executed
  uint8_t* DataBuffer = nullptr;      // the data memory
  bool* DataBreakpoints = nullptr;    // one flag per data byte; used at multiples of 8
  TComandRecord CurrentRecord;        // the record fetched last
  bool Loaded = false;
  // Counts the loads (fInicialize): what was derived from an earlier image
  // is dropped when it changes.
  uint32_t Loads = 0;
  // A load found the image shorter than its program headers describe and
  // said so; later loads of this memory do not repeat it.
  bool ShortImageReported = false;

  TMemory() = default;
  TMemory(const TMemory&) = delete;
  TMemory& operator=(const TMemory&) = delete;
  ~TMemory();

  // True when the image can be loaded: its ELF header announces exactly five
  // program headers and the program header table is at hand.
  static bool fChekImage(const Elf32_Ehdr* header, const Elf32_Phdr* programHeaders);

  // Loads the image: program headers 0 to 3 into the cells' program memories,
  // header 4 into the data memory, each from offset 0, the rest of every
  // buffer 0xFF, every breakpoint flag clear, all fetch positions and
  // NextAddress 0. A segment longer than its buffer is cut to the buffer. With
  // no program header table every memory is left blank (0xFF) and the answer
  // is false; otherwise true (a segment that cannot be read stays 0xFF).
  bool fInicialize(int descriptor, const Elf32_Phdr* programHeaders);
  // Releases the buffers; harmless when nothing is loaded.
  void DeInicialize();

  static TComandRecord fInstructionConvertor(uint32_t word);
  static uint32_t fInstructionDeConvertor(const TComandRecord& record);
  static bool fChekIfComandeIsDouble(uint32_t word) { return (word >> 25) & 1; }
  static void fFillVField(TComandRecord* record, uint32_t value) { record->V = value; }
  bool fChekIfComandeIsEndOfPar() const { return CurrentRecord.cmp == 1; }

  // Fetches the instruction at *position of a cell's program memory and moves
  // *position past it (4 or 8 bytes). The first word is read in the byte
  // order the image's EI_DATA names; the V word is always read most
  // significant byte first. Bytes outside the buffer read 0xFF.
  static TComandRecord fReadCmdFromBuf(const Elf32_Ehdr* header, const uint8_t* buffer, int64_t* position) {
    TComandRecord record;
    ReadCommand(header, buffer, position, &record);
    return record;
  }
  // fReadCmdFromBuf into a given record.
  static void ReadCommand(const Elf32_Ehdr* header, const uint8_t* buffer, int64_t* position,
                          TComandRecord* record) {
    uint64_t p = static_cast<uint64_t>(*position);
    const uint32_t word = FirstWordAt(header, buffer, p);
    uint32_t v = 0;
    if (fChekIfComandeIsDouble(word)) {
      p += 4;
      v = WordAt(buffer, p);
    }
    Decode(word, v, record);
    *position = static_cast<int64_t>(p + 4);
  }
  // The record of an instruction word and its V word (0 for a single word).
  static void Decode(uint32_t word, uint32_t v, TComandRecord* record) {
    record->cop = word >> 26;
    record->sfx = (word >> 24) & 3;
    record->top = (word >> 20) & 0xF;
    record->cmp = (word >> 19) & 1;
    record->B18 = (word >> 18) & 1;
    record->X = (word >> 12) & 0x3F;
    record->F1 = (word >> 6) & 0x3F;
    record->F2 = word & 0x3F;
    record->V = v;
  }
  // The first word of an instruction at a byte offset, in the byte order
  // the image's EI_DATA names.
  static uint32_t FirstWordAt(const Elf32_Ehdr* header, const uint8_t* buffer, uint64_t position) {
    const uint32_t word = WordAt(buffer, position);
    return header != nullptr && header->e_ident[EI_DATA] == HostDataCode ? __builtin_bswap32(word) : word;
  }
  // The word at a byte offset of a program memory, most significant byte
  // first; bytes outside the buffer read 0xFF.
  static uint32_t WordAt(const uint8_t* buffer, uint64_t position) {
    if (buffer != nullptr) return LoadedWordAt(buffer, position);
    return WordAtEdge(buffer, position);
  }
  // WordAt for a buffer that exists.
  static uint32_t LoadedWordAt(const uint8_t* buffer, uint64_t position) {
    if (__builtin_expect(position <= static_cast<uint64_t>(ProgramMemorySize) - 4, 1)) {
      uint32_t raw;
      std::memcpy(&raw, buffer + position, sizeof raw);
      return HostIsLittleEndian ? __builtin_bswap32(raw) : raw;
    }
    return WordAtEdge(buffer, position);
  }

  // CurrentAddress := cell 0's fetch position.
  void DumpCurPos() { CurrentAddress = FetchPosition[0]; }

  // Program breakpoint of the fetch position of a cell in range.
  bool BreakpointAtFetch(int cell) const {
    const uint8_t* flags = ProgramBreakpoints[cell];
    return flags != nullptr &&
           flags[static_cast<uint64_t>(FetchPosition[cell]) & (BreakpointWindow - 1)] != 0;
  }
  // Program breakpoint of a cell at a byte offset; only the offset modulo
  // BreakpointWindow counts. False for a cell out of range or while unloaded.
  bool fCheckProgramBreakpoint(int cell, int64_t offset) const;
  // Sets or clears the flag of a cell at offset modulo BreakpointWindow;
  // nothing for a cell out of range or while unloaded.
  void SetProgramBreakpoint(int cell, uint64_t offset, bool set);
  bool AnyProgramBreakpoint() const { return ProgramBreakpointCount != 0; }
  // Data breakpoint of the 8-byte quad holding a data address.
  void SetDataBreakpoint(uint64_t address, bool set);

 private:
  // WordAt for a word that reaches past either end of the buffer.
  static uint32_t WordAtEdge(const uint8_t* buffer, uint64_t position);
};

}  // namespace q1
