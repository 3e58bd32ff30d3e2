/*
 * Encodes first-generation instructions into 32-bit words and back, and lays them out as per-cell
 * program memory. toBytes writes the range-checked word in the image's byte order, then for sfx 2
 * or 3 the V word most significant byte first; fromBytes reverses this by testing bit 25 of each
 * word. Program keeps, per cell, a byte vector and a parallel placed-flag vector, and runs
 * checkFree before store so that a refused call changes nothing.
 */
#include "testing/EncodeQ1.h"

#include <sstream>
#include <string>

namespace zqtest {
namespace q1 {
namespace {

// checkField throws before the shift, so an oversized value never spills into neighbouring fields:
// top 17 (width 4) is refused instead of also setting bit 24.
uint32_t place(const char* name, uint64_t value, FieldLayout layout) {
  return checkField(name, value, layout.width) << layout.shift;
}

// The mask has `width` low ones; with kTop (shift 20, width 4), word 0x00A00000 gives 0xA.
uint32_t extract(uint32_t word, FieldLayout layout) {
  return (word >> layout.shift) & ((uint32_t(1) << layout.width) - 1);
}

void appendWord(std::vector<uint8_t>& out, uint32_t word, ByteOrder order) {
  for (int i = 0; i < 4; ++i) {
    // Little puts bits 7-0 first, Big bits 31-24 first: 0x12345678 becomes 78 56 34 12 or 12 34 56
    // 78.
    const int shift = order == ByteOrder::Little ? 8 * i : 8 * (3 - i);
    out.push_back(static_cast<uint8_t>(word >> shift));
  }
}

}  // namespace

// Comparing v() rather than v_ makes an unset V equal to an explicit V of 0.
bool Insn::operator==(const Insn& other) const {
  return cop_ == other.cop_ && sfx_ == other.sfx_ && top_ == other.top_ && cmp_ == other.cmp_ &&
         b18_ == other.b18_ && x_ == other.x_ && f1_ == other.f1_ && f2_ == other.f2_ && v() == other.v();
}

std::ostream& operator<<(std::ostream& out, const Insn& insn) {
  std::ostringstream line;
  line << "cop=" << insn.cop() << " sfx=" << insn.sfx() << " top=" << insn.top() << " cmp=" << insn.cmp()
       << " b18=" << insn.b18() << " x=" << insn.x() << " f1=" << insn.f1() << " f2=" << insn.f2();
  if (insn.hasVWord() || insn.vGiven()) line << " v=" << hexText(insn.v());
  return out << line.str();
}

uint32_t encode(const Insn& insn) {
  const uint32_t word = place("cop", insn.cop(), kCop) | place("sfx", insn.sfx(), kSfx) |
                        place("top", insn.top(), kTop) | place("cmp", insn.cmp(), kCmp) |
                        place("B18", insn.b18(), kB18) | place("X", insn.x(), kX) |
                        place("F1", insn.f1(), kF1) | place("F2", insn.f2(), kF2);
  // The V word is not part of the returned word, but it is range-checked here so toBytes never
  // cuts it to 32 bits.
  checkField("V", insn.v(), 32);
  if (insn.vGiven() && !insn.hasVWord()) {
    throw EncodeError("V word " + hexText(insn.v()) + " given, but sfx " + std::to_string(insn.sfx()) +
                      " takes no V word");
  }
  return word;
}

Insn decode(uint32_t word, uint32_t v) {
  Insn insn;
  insn.cop(extract(word, kCop))
      .sfx(extract(word, kSfx))
      .top(extract(word, kTop))
      .cmp(extract(word, kCmp))
      .b18(extract(word, kB18))
      .x(extract(word, kX))
      .f1(extract(word, kF1))
      .f2(extract(word, kF2));
  // For a word without bit 25 the argument is ignored and V stays unset, so the decoded
  // instruction encodes again without being refused.
  if (carriesVWord(word)) insn.v(v);
  return insn;
}

std::vector<uint8_t> toBytes(const Insn& insn, ByteOrder order) {
  std::vector<uint8_t> out;
  appendWord(out, encode(insn), order);
  // Written most significant byte first whatever `order` is; for sfx 2 or 3 with no V given, this
  // writes four zero bytes.
  if (insn.hasVWord()) appendWord(out, static_cast<uint32_t>(insn.v()), ByteOrder::Big);
  return out;
}

std::vector<uint8_t> toBytes(const std::vector<Insn>& insns, ByteOrder order) {
  std::vector<uint8_t> out;
  for (const Insn& insn : insns) {
    const std::vector<uint8_t> one = toBytes(insn, order);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

uint32_t wordFromBytes(const uint8_t* bytes, ByteOrder order) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const int shift = order == ByteOrder::Little ? 8 * i : 8 * (3 - i);
    word |= uint32_t(bytes[i]) << shift;
  }
  return word;
}

uint32_t vWordFromBytes(const uint8_t* bytes) { return wordFromBytes(bytes, ByteOrder::Big); }

std::vector<Insn> fromBytes(const std::vector<uint8_t>& bytes, ByteOrder order) {
  std::vector<Insn> insns;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Checked before reading, so a short tail is refused instead of read past the end; the offset
    // is where the incomplete word starts.
    if (bytes.size() - pos < 4) {
      throw EncodeError("bytes end inside an instruction word at offset " + hexText(pos));
    }
    const uint32_t word = wordFromBytes(&bytes[pos], order);
    pos += 4;
    uint32_t v = 0;
    // With little order the bytes 00 00 00 02 read as 0x02000000, which is bit 25, so the next
    // four bytes are taken as the V word.
    if (carriesVWord(word)) {
      if (bytes.size() - pos < 4) {
        throw EncodeError("bytes end inside the V word at offset " + hexText(pos));
      }
      v = vWordFromBytes(&bytes[pos]);
      pos += 4;
    }
    insns.push_back(decode(word, v));
  }
  return insns;
}

void Program::checkCell(uint32_t cell) const {
  if (cell >= kCells) throw EncodeError("no cell " + std::to_string(cell) + " (cells are 0 to 3)");
}

Program& Program::paragraph(uint64_t number, const std::vector<std::vector<Insn>>& cells) {
  if (cells.size() > kCells) {
    throw EncodeError("paragraph " + std::to_string(number) + " given for " + std::to_string(cells.size()) +
                      " cells (at most 4)");
  }
  // 0x20000 / 8 allows paragraphs 0 to 0x3FFF; checking before paragraphOffset also keeps number *
  // 8 from overflowing.
  if (number >= kProgramMemoryBytes / kParagraphBytes) {
    throw EncodeError("paragraph " + std::to_string(number) + " lies past the program memory");
  }
  // Encode and check every cell first, so a refused paragraph places nothing.
  std::vector<std::vector<uint8_t>> bytes;
  for (uint32_t cell = 0; cell < cells.size(); ++cell) {
    bytes.push_back(toBytes(cells[cell], order_));
    // Each cell is checked only against its own placed bytes, so a cell whose words run past 8
    // bytes is refused only where that cell already holds bytes.
    checkFree(cell, paragraphOffset(number), bytes.back().size());
  }
  for (uint32_t cell = 0; cell < cells.size(); ++cell) store(cell, paragraphOffset(number), bytes[cell]);
  return *this;
}

Program& Program::at(uint32_t cell, uint64_t offset, const std::vector<Insn>& insns) {
  return raw(cell, offset, toBytes(insns, order_));
}

Program& Program::raw(uint32_t cell, uint64_t offset, const std::vector<uint8_t>& bytes) {
  checkFree(cell, offset, bytes.size());
  store(cell, offset, bytes);
  return *this;
}

// offset is tested first so kProgramMemoryBytes - offset cannot underflow; a run ending exactly at
// 0x20000 (8 bytes at 0x1FFF8) passes.
void Program::checkFree(uint32_t cell, uint64_t offset, uint64_t size) const {
  checkCell(cell);
  if (offset > kProgramMemoryBytes || size > kProgramMemoryBytes - offset) {
    throw EncodeError("cell " + std::to_string(cell) + ": " + std::to_string(size) + " bytes at offset " +
                      hexText(offset) + " pass the end of program memory (" + hexText(kProgramMemoryBytes) +
                      " bytes)");
  }
  const std::vector<bool>& placed = placed_[cell];
  const uint64_t end = offset + size;
  for (uint64_t i = offset; i < end && i < placed.size(); ++i) {
    if (placed[static_cast<size_t>(i)]) {
      throw EncodeError("cell " + std::to_string(cell) + ": byte at offset " + hexText(i) +
                        " is already placed");
    }
  }
}

void Program::store(uint32_t cell, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>& memory = bytes_[cell];
  std::vector<bool>& placed = placed_[cell];
  const size_t start = static_cast<size_t>(offset);
  const size_t end = start + bytes.size();
  // Growing fills new memory with 0xFF, the value unused program memory reads, and marks it
  // unplaced; both vectors keep the same length.
  if (memory.size() < end) {
    memory.resize(end, 0xFF);
    placed.resize(end, false);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    memory[start + i] = bytes[i];
    placed[start + i] = true;
  }
}

std::vector<uint8_t> Program::cellBytes(uint32_t cell) const {
  checkCell(cell);
  return bytes_[cell];
}

}  // namespace q1
}  // namespace zqtest
