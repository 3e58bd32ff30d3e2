// Instruction-word encoder and memory-image builder for the second processor
// generation (ELF machine 0x8101 / 0x8102), for building test images.
//
// Written from the instruction-word layout alone, independent of the model's
// own converters, so that a fault in the model cannot hide in its test input.
//
// Instruction word, 32 bits, bit 0 least significant:
//
//   31      26  25   24 23  22  21   18 17     12 11      6 5       0
//  +----------+----+------+---+-------+---------+---------+---------+
//  |   cop    |size| form |cmp|  top  |    X    |   F1    |   F2    |
//  +----------+----+------+---+-------+---------+---------+---------+
//       6       1     2     1     4        6         6         6
//
//   cop   operation code                 size  1: a V word follows
//   form  operand 2: 0 commutator value, 1 memory at the commutator value,
//         2 register, 3 memory at the register value
//   cmp   1: the word ends its paragraph  top   operand type / condition code
//   X     carried, not interpreted       F1, F2  operand fields
//
// With size 1 a second 32-bit word, the V word, follows, so an instruction
// takes 4 or 8 bytes. In the builder, size follows the V word by default:
// giving a V sets size 1. An explicit size 1 without a V gives V 0; an
// explicit size 0 with a V is refused.
//
// Memory. Program and data share one byte-addressed 32-bit address space,
// filled from the image's PT_LOAD segments at their physical addresses;
// addresses no segment covers read 0xFF. Instruction words and V words are
// stored little-endian: the byte at address p is bits 7-0, p+1 bits 15-8,
// p+2 bits 23-16, p+3 bits 31-24, whatever the ELF header's data-encoding
// byte says. A paragraph is the run of words from its start address up to
// the first executed word with cmp set; the cells of a group take the words
// in turn. Jump targets are byte addresses, never scaled.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "testing/EncodeFields.h"

namespace zqtest {
namespace q2 {

// Field positions and widths of the second-generation word.
using zqtest::FieldLayout;
constexpr FieldLayout kF2{0, 6};
constexpr FieldLayout kF1{6, 6};
constexpr FieldLayout kX{12, 6};
constexpr FieldLayout kTop{18, 4};
constexpr FieldLayout kCmp{22, 1};
constexpr FieldLayout kForm{23, 2};
constexpr FieldLayout kSize{25, 1};
constexpr FieldLayout kCop{26, 6};

constexpr uint32_t kVWordBit = uint32_t(1) << 25;  // size: a V word follows
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

// One instruction by its named fields, all 0 by default. Setters chain:
//   q2::Insn().cop(3).form(2).top(2).f2(59)
// Values are kept as given; encode() checks every field against its width.
class Insn {
 public:
  Insn& cop(uint64_t value) {
    cop_ = value;
    return *this;
  }
  Insn& size(uint64_t value) {
    size_ = value;
    return *this;
  }
  Insn& form(uint64_t value) {
    form_ = value;
    return *this;
  }
  Insn& cmp(uint64_t value) {
    cmp_ = value;
    return *this;
  }
  Insn& top(uint64_t value) {
    top_ = value;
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
  // The V word; sets size 1 unless size was given explicitly.
  Insn& v(uint64_t value) {
    v_ = value;
    return *this;
  }

  uint64_t cop() const { return cop_; }
  // The size field: as given, else 1 when a V was given, else 0.
  uint64_t size() const { return size_ ? *size_ : (v_ ? 1 : 0); }
  uint64_t form() const { return form_; }
  uint64_t cmp() const { return cmp_; }
  uint64_t top() const { return top_; }
  uint64_t x() const { return x_; }
  uint64_t f1() const { return f1_; }
  uint64_t f2() const { return f2_; }
  uint64_t v() const { return v_.value_or(0); }
  bool vGiven() const { return v_.has_value(); }
  bool hasVWord() const { return size() == 1; }
  uint64_t sizeBytes() const { return hasVWord() ? 8 : 4; }

  // Field-wise equality of the encoded fields (size as size() gives it);
  // an unset V counts as 0.
  bool operator==(const Insn& other) const;
  bool operator!=(const Insn& other) const { return !(*this == other); }

 private:
  uint64_t cop_ = 0, form_ = 0, cmp_ = 0, top_ = 0, x_ = 0, f1_ = 0, f2_ = 0;
  std::optional<uint64_t> size_;
  std::optional<uint64_t> v_;
};

// "cop=3 size=0 form=2 cmp=0 top=2 x=0 f1=0 f2=59" plus " v=0x..." when the word takes one.
std::ostream& operator<<(std::ostream& out, const Insn& insn);

// The 32-bit instruction word. Throws FieldRangeError for a field wider than
// its width (or a V above 32 bits), EncodeError for a V with explicit size 0.
uint32_t encode(const Insn& insn);

// The fields of a word, with size taken from the word; V is set to `v` when
// the word takes a V word (size 1), and left unset otherwise.
Insn decode(uint32_t word, uint32_t v = 0);

// Bit 25 (size): a V word follows.
inline bool carriesVWord(uint32_t word) { return (word & kVWordBit) != 0; }

// A 32-bit word (instruction or V word) as its four memory bytes, lowest
// address first, and back.
std::array<uint8_t, 4> wordToBytes(uint32_t word);
uint32_t wordFromBytes(const uint8_t* bytes);

// The bytes of one instruction in memory: the word, then the V word if any.
std::vector<uint8_t> toBytes(const Insn& insn);
std::vector<uint8_t> toBytes(const std::vector<Insn>& insns);

// Decodes memory bytes back into instructions. Throws EncodeError when the
// bytes end inside an instruction.
std::vector<Insn> fromBytes(const std::vector<uint8_t>& bytes);

// One run of consecutive placed bytes: one PT_LOAD segment (physical address
// `address`, file bytes `bytes`).
struct Segment {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// A sparse memory image built from instructions and raw bytes.
//
//   q2::Program prog;
//   prog.at(0x0, {q2::Insn().cop(3).top(2).f2(1), q2::Insn().cop(30).v(0x100).cmp(1)});
//   prog.at(0x100, {...});
//   for (const q2::Segment& s : prog.segments()) ... one PT_LOAD each
class Program {
 public:
  // Places instructions from byte address `address`. Throws EncodeError
  // for a bad field, a placement past the 32-bit address space or onto
  // bytes already placed; a refused placement places nothing.
  Program& at(uint64_t address, const std::vector<Insn>& insns);

  // Places raw bytes (data, or deliberately odd words) with the same checks.
  Program& raw(uint64_t address, const std::vector<uint8_t>& bytes);

  // The placed bytes as runs of consecutive addresses, ascending.
  std::vector<Segment> segments() const;

  // `count` bytes from `address` as memory would read them: placed bytes,
  // 0xFF where nothing was placed.
  std::vector<uint8_t> read(uint64_t address, uint64_t count) const;

 private:
  std::map<uint32_t, uint8_t> bytes_;
};

}  // namespace q2
}  // namespace zqtest
