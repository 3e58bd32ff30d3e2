// Object files of the stand-in tool chain: what the assembler zq-as writes and
// the linker zq-ld reads. A plain text format, one record per line:
//
//   zq-object 1
//   arch ZQc7752600703
//   file <index> <path>                  source files, index 1 is the main one
//   size <text units> <data bytes>       text units: paragraphs (first
//                                        generation) or bytes (second)
//   text <cell> <hex bytes>              program bytes (cell 0..3, or 0)
//   data <hex bytes>                     initial data bytes
//   sym <name> <text|data> <value> <global 0|1> <file> <line> <kind> <count>
//   reloc <text|data> <cell> <offset> <width> <order> <symbol> <addend> [<file> <line>]
//   row <address> <file> <line> <epilogue 0|1>
//   end
//
// Paths come last on their line so they may hold blanks. Code symbols and
// rows use text units of the object; the linker adds the object's base.
// A relocation may end with the source file and line of the use (objects of
// older assemblers lack them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtools {

// Processor type words of the two generations, as the project files name them.
constexpr const char* kArchQ1 = "ZQc7752600703";
constexpr const char* kArchQ2 = "ZQc775K600704";

// What the memories of each generation hold, and so the most one object (and
// one image) may take: first generation, paragraphs of program memory per
// cell and bytes of data memory; second generation, program bytes below the
// data, which start at kDataBaseQ2, and data bytes up to kDataEndQ2.
constexpr uint64_t kProgramUnitsQ1 = 0x4000;
constexpr uint64_t kDataBytesQ1 = 0x20000;
constexpr uint64_t kDataBaseQ2 = 0x10000;
constexpr uint64_t kDataEndQ2 = 0x80000;
constexpr uint64_t kProgramUnitsQ2 = kDataBaseQ2;
constexpr uint64_t kDataBytesQ2 = kDataEndQ2 - kDataBaseQ2;

enum class Section { Text, Data };

// What a data label labels, for the debugging information.
enum class DataKind { None, Byte, Word, Quad, Float, Double };

struct Symbol {
  std::string name;
  Section section = Section::Text;
  uint64_t value = 0;  // text units or data byte offset, object-relative
  bool global = false;
  uint32_t file = 1;
  uint32_t line = 0;
  DataKind kind = DataKind::None;
  uint32_t count = 0;  // elements of `kind` that follow the label
};

// A 32- or 64-bit field that receives a symbol's final address plus an addend.
struct Reloc {
  Section section = Section::Text;
  uint32_t cell = 0;      // program memory of this cell (first generation)
  uint64_t offset = 0;    // byte offset in that memory or in the data bytes
  uint32_t width = 4;     // bytes
  bool bigEndian = true;  // most significant byte first
  std::string symbol;
  int64_t addend = 0;
  uint32_t file = 0;  // source of the use (index into the file list), 0: unknown
  uint32_t line = 0;
};

// One line-table row: `address` in the debug address unit of the generation
// (first generation: paragraph number * 32 plus the word's slot; second:
// byte address).
struct Row {
  uint64_t address = 0;
  uint32_t file = 1;
  uint32_t line = 0;
  bool epilogue = false;
};

struct ObjectFile {
  std::string arch;
  std::vector<std::string> files;  // files[0] has index 1
  uint64_t textUnits = 0;
  std::vector<uint8_t> text[4];  // second generation: text[0] only
  std::vector<uint8_t> data;
  std::vector<Symbol> symbols;
  std::vector<Reloc> relocs;
  std::vector<Row> rows;

  bool firstGeneration() const { return arch == kArchQ1; }
  // The most text units and data bytes an object of this generation may hold.
  uint64_t maxTextUnits() const { return firstGeneration() ? kProgramUnitsQ1 : kProgramUnitsQ2; }
  uint64_t maxDataBytes() const { return firstGeneration() ? kDataBytesQ1 : kDataBytesQ2; }
};

// Writes the object; false with a message in `error` when the file cannot be written.
bool writeObject(const ObjectFile& object, const std::string& path, std::string* error);
// Reads an object; false with a message naming the file (and the line, where
// one record is at fault) on any fault. An object that reads is consistent:
// its sizes are within the generation's memories, and every section, symbol,
// relocation and row lies inside them.
bool readObject(const std::string& path, ObjectFile* object, std::string* error);

}  // namespace zqtools
