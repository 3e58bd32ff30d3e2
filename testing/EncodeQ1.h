// Instruction-word encoder and program-memory builder for the first processor
// generation (ELF machine 0x8100), for building test images.
//
// Written from the instruction-word layout alone, independent of the model's
// own converters, so that a fault in the model cannot hide in its test input.
//
// Instruction word, 32 bits, bit 0 least significant:
//
//   31      26 25 24 23   20  19    18   17     12 11      6 5       0
//  +----------+-----+-------+-----+-----+---------+---------+---------+
//  |   cop    | sfx |  top  | cmp | B18 |    X    |   F1    |   F2    |
//  +----------+-----+-------+-----+-----+---------+---------+---------+
//      6        2      4       1     1       6         6         6
//
//   cop  operation code                 sfx  form of operand 2: 0 commutator,
//   top  operand type / jump condition       1 register, 2 V word, 3 register + V
//   cmp  1: the word ends the paragraph B18, X  carried, not interpreted
//   F1   operand 1 field                F2   operand 2 field
//
// Bit 25 (sfx 2 and 3) means a second 32-bit word, the V word, follows, so an
// instruction takes 4 or 8 bytes. The V word is present exactly when sfx is 2
// or 3; giving a V value for sfx 0 or 1 is refused.
//
// Program memory. Each of the four cells has its own program memory of
// 0x20000 bytes, loaded from program headers 0 to 3 of the image (header i is
// cell i's memory from its offset 0). Unused program memory reads 0xFF.
// Paragraph n begins at byte offset n * 8 in every cell's memory at once: the
// cells fetch their words from there in turn (cell 0, 1, 2, 3, 0, ...) until
// the first executed word with cmp set. A jump's target B is a paragraph
// number (next paragraph at byte offset B * 8). A cell's words for one
// paragraph may be longer than 8 bytes; they then occupy the start of the
// following paragraph numbers in that cell, and the builder refuses any
// second placement onto those bytes.
//
// Byte order in program memory. The instruction word is stored in the byte
// order that the image's EI_DATA byte names: ByteOrder::Little (EI_DATA 1)
// least significant byte first, ByteOrder::Big (EI_DATA 2) most significant
// byte first. The V word is always stored most significant byte first,
// whatever EI_DATA says. (A little-endian host reads any EI_DATA other than 1
// most significant byte first, like Big.)
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "testing/EncodeFields.h"

namespace zqtest {
namespace q1 {

// Field positions and widths of the first-generation word.
using zqtest::FieldLayout;
constexpr FieldLayout kF2{0, 6};
constexpr FieldLayout kF1{6, 6};
constexpr FieldLayout kX{12, 6};
constexpr FieldLayout kB18{18, 1};
constexpr FieldLayout kCmp{19, 1};
constexpr FieldLayout kTop{20, 4};
constexpr FieldLayout kSfx{24, 2};
constexpr FieldLayout kCop{26, 6};

constexpr uint32_t kVWordBit = uint32_t(1) << 25;  // set: a V word follows
constexpr uint32_t kCells = 4;
constexpr uint64_t kProgramMemoryBytes = 0x20000;  // per cell
constexpr uint64_t kParagraphBytes = 8;            // paragraph n at byte offset n * 8

// Values of the image's EI_DATA byte.
using zqtest::ByteOrder;

// One instruction by its named fields, all 0 by default. Setters chain:
//   q1::Insn().cop(5).top(2).f1(1).f2(2).cmp(1)
// Values are kept as given; encode() checks every field against its width.
class Insn {
 public:
  Insn& cop(uint64_t value) {
    cop_ = value;
    return *this;
  }
  Insn& sfx(uint64_t value) {
    sfx_ = value;
    return *this;
  }
  Insn& top(uint64_t value) {
    top_ = value;
    return *this;
  }
  Insn& cmp(uint64_t value) {
    cmp_ = value;
    return *this;
  }
  Insn& b18(uint64_t value) {
    b18_ = value;
    return *this;
  }
  Insn& x(uint64_t value) {
    x_ = value;
    return *this;
  }
  Insn& f1(uint64_t value) {
    f1_ = value;
    return *this;
  }
  Insn& f2(uint64_t value) {
    f2_ = value;
    return *this;
  }
  // The V word; allowed only with sfx 2 or 3. Unset there, it is 0.
  Insn& v(uint64_t value) {
    v_ = value;
    return *this;
  }

  uint64_t cop() const { return cop_; }
  uint64_t sfx() const { return sfx_; }
  uint64_t top() const { return top_; }
  uint64_t cmp() const { return cmp_; }
  uint64_t b18() const { return b18_; }
  uint64_t x() const { return x_; }
  uint64_t f1() const { return f1_; }
  uint64_t f2() const { return f2_; }
  uint64_t v() const { return v_.value_or(0); }
  bool vGiven() const { return v_.has_value(); }
  // The instruction takes a V word (sfx bit 1): 8 bytes instead of 4.
  bool hasVWord() const { return (sfx_ & 2) != 0; }
  uint64_t sizeBytes() const { return hasVWord() ? 8 : 4; }

  // Field-wise equality; an unset V counts as 0.
  bool operator==(const Insn& other) const;
  bool operator!=(const Insn& other) const { return !(*this == other); }

 private:
  uint64_t cop_ = 0, sfx_ = 0, top_ = 0, cmp_ = 0, b18_ = 0, x_ = 0, f1_ = 0, f2_ = 0;
  std::optional<uint64_t> v_;
};

// "cop=5 sfx=0 top=2 cmp=1 b18=0 x=0 f1=1 f2=2" plus " v=0x..." when the word takes one.
std::ostream& operator<<(std::ostream& out, const Insn& insn);

// The 32-bit instruction word. Throws FieldRangeError for a field wider than
// its width (or a V above 32 bits), EncodeError for a V on sfx 0 or 1.
uint32_t encode(const Insn& insn);

// The fields of a word; V is set to `v` when the word takes a V word
// (bit 25), and left unset otherwise.
Insn decode(uint32_t word, uint32_t v = 0);

// Bit 25: a V word follows.
inline bool carriesVWord(uint32_t word) { return (word & kVWordBit) != 0; }

// The bytes of one instruction as stored in program memory: the word in
// `order`, then (sfx 2, 3) the V word most significant byte first.
std::vector<uint8_t> toBytes(const Insn& insn, ByteOrder order);
std::vector<uint8_t> toBytes(const std::vector<Insn>& insns, ByteOrder order);

// Reads an instruction word stored in `order` from four bytes.
uint32_t wordFromBytes(const uint8_t* bytes, ByteOrder order);
// Reads a V word (always most significant byte first) from four bytes.
uint32_t vWordFromBytes(const uint8_t* bytes);

// Decodes a byte sequence as stored in program memory back into instructions.
// Throws EncodeError when it ends inside an instruction.
std::vector<Insn> fromBytes(const std::vector<uint8_t>& bytes, ByteOrder order);

// The four cells' program memories as they go into program headers 0 to 3.
//
//   q1::Program prog(q1::ByteOrder::Little);
//   prog.paragraph(0, {{a, b}, {c}, {d}, {e}});   // cell 0: a, b; cell 1: c; ...
//   prog.paragraph(1, {{f}, {g}, {h}, {k}});
//   std::vector<uint8_t> seg0 = prog.cellBytes(0);
class Program {
 public:
  explicit Program(ByteOrder order = ByteOrder::Little) : order_(order) {}

  ByteOrder order() const { return order_; }

  // Places the instructions of paragraph `number` (byte offset number * 8):
  // cells[i] goes to cell i; fewer than four lists leave the other cells
  // unplaced. Throws EncodeError for more than four lists, a bad field, a
  // placement past the memory's end or onto bytes already placed; a refused
  // paragraph places nothing.
  Program& paragraph(uint64_t number, const std::vector<std::vector<Insn>>& cells);

  // Places instructions in one cell from a byte offset.
  Program& at(uint32_t cell, uint64_t offset, const std::vector<Insn>& insns);

  // Places raw bytes in one cell from a byte offset (same checks).
  Program& raw(uint32_t cell, uint64_t offset, const std::vector<uint8_t>& bytes);

  // Cell `cell`'s program memory from offset 0 up to its last placed byte;
  // bytes not placed are 0xFF, as unused program memory reads. Empty when
  // nothing was placed in that cell.
  std::vector<uint8_t> cellBytes(uint32_t cell) const;

 private:
  void checkCell(uint32_t cell) const;
  void checkFree(uint32_t cell, uint64_t offset, uint64_t size) const;
  void store(uint32_t cell, uint64_t offset, const std::vector<uint8_t>& bytes);

  ByteOrder order_;
  std::vector<uint8_t> bytes_[kCells];
  std::vector<bool> placed_[kCells];
};

// Byte offset of paragraph `number`.
constexpr uint64_t paragraphOffset(uint64_t number) { return number * kParagraphBytes; }

}  // namespace q1
}  // namespace zqtest
