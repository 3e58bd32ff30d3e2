/*
 * Encodes second-generation instructions into 32-bit words and back, and collects them into a
 * sparse memory image. Both the instruction word and the V word go through wordToBytes and
 * wordFromBytes, so memory bytes are little-endian throughout; fromBytes reads a V word whenever
 * bit 25 (size) is set. Program stores one map entry per placed byte, refuses overlaps with a
 * single lower_bound lookup, and segments() groups consecutive addresses into runs.
 */
#include "testing/EncodeQ2.h"

#include <sstream>
#include <string>

namespace zqtest {
namespace q2 {
namespace {

uint32_t place(const char* name, uint64_t value, FieldLayout layout) {
  return checkField(name, value, layout.width) << layout.shift;
}

uint32_t extract(uint32_t word, FieldLayout layout) {
  return (word >> layout.shift) & ((uint32_t(1) << layout.width) - 1);
}

void appendWord(std::vector<uint8_t>& out, uint32_t word) {
  const std::array<uint8_t, 4> bytes = wordToBytes(word);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// size() rather than size_ is compared, so an instruction with V 5 and one with explicit size 1
// and V 5 are equal.
bool Insn::operator==(const Insn& other) const {
  return cop_ == other.cop_ && size() == other.size() && form_ == other.form_ && cmp_ == other.cmp_ &&
         top_ == other.top_ && x_ == other.x_ && f1_ == other.f1_ && f2_ == other.f2_ && v() == other.v();
}

std::ostream& operator<<(std::ostream& out, const Insn& insn) {
  std::ostringstream line;
  line << "cop=" << insn.cop() << " size=" << insn.size() << " form=" << insn.form() << " cmp=" << insn.cmp()
       << " top=" << insn.top() << " x=" << insn.x() << " f1=" << insn.f1() << " f2=" << insn.f2();
  if (insn.hasVWord() || insn.vGiven()) line << " v=" << hexText(insn.v());
  return out << line.str();
}

uint32_t encode(const Insn& insn) {
  const uint32_t word = place("cop", insn.cop(), kCop) | place("size", insn.size(), kSize) |
                        place("form", insn.form(), kForm) | place("cmp", insn.cmp(), kCmp) |
                        place("top", insn.top(), kTop) | place("X", insn.x(), kX) |
                        place("F1", insn.f1(), kF1) | place("F2", insn.f2(), kF2);
  checkField("V", insn.v(), 32);
  // size() is 0 with a V only when size 0 was given explicitly; an explicit size 2 never gets
  // here, since place already refused it at width 1.
  if (insn.vGiven() && !insn.hasVWord()) {
    throw EncodeError("V word " + hexText(insn.v()) + " given, but size is 0");
  }
  return word;
}

Insn decode(uint32_t word, uint32_t v) {
  Insn insn;
  insn.cop(extract(word, kCop))
      .size(extract(word, kSize))
      .form(extract(word, kForm))
      .cmp(extract(word, kCmp))
      .top(extract(word, kTop))
      .x(extract(word, kX))
      .f1(extract(word, kF1))
      .f2(extract(word, kF2));
  // Size is always set from the word, so a decoded instruction never relies on the V-driven
  // default.
  if (carriesVWord(word)) insn.v(v);
  return insn;
}

// 0x12345678 becomes 78 56 34 12, lowest address first.
std::array<uint8_t, 4> wordToBytes(uint32_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 24)};
}

uint32_t wordFromBytes(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
         (uint32_t(bytes[3]) << 24);
}

std::vector<uint8_t> toBytes(const Insn& insn) {
  std::vector<uint8_t> out;
  appendWord(out, encode(insn));
  // Unlike the first generation, the V word is little-endian too; an explicit size 1 with no V
  // writes four zero bytes.
  if (insn.hasVWord()) appendWord(out, static_cast<uint32_t>(insn.v()));
  return out;
}

std::vector<uint8_t> toBytes(const std::vector<Insn>& insns) {
  std::vector<uint8_t> out;
  for (const Insn& insn : insns) {
    const std::vector<uint8_t> one = toBytes(insn);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<Insn> fromBytes(const std::vector<uint8_t>& bytes) {
  std::vector<Insn> insns;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) {
      throw EncodeError("bytes end inside an instruction word at offset " + hexText(pos));
    }
    const uint32_t word = wordFromBytes(&bytes[pos]);
    pos += 4;
    uint32_t v = 0;
    if (carriesVWord(word)) {
      if (bytes.size() - pos < 4) {
        throw EncodeError("bytes end inside the V word at offset " + hexText(pos));
      }
      v = wordFromBytes(&bytes[pos]);
      pos += 4;
    }
    insns.push_back(decode(word, v));
  }
  return insns;
}

Program& Program::at(uint64_t address, const std::vector<Insn>& insns) {
  return raw(address, toBytes(insns));
}

Program& Program::raw(uint64_t address, const std::vector<uint8_t>& bytes) {
  // The end may reach 2^32 exactly: four bytes at 0xFFFFFFFC pass, five do not. Testing address
  // first keeps the subtraction from underflowing.
  if (address > kAddressSpace || bytes.size() > kAddressSpace - address) {
    throw EncodeError(std::to_string(bytes.size()) + " bytes at " + hexText(address) +
                      " pass the end of the 32-bit address space");
  }
  // Returning here keeps `last` from becoming address - 1 and keeps an address of 2^32 from being
  // cast to 0.
  if (bytes.empty()) return *this;
  const uint64_t last = address + bytes.size() - 1;
  // The first placed address at or above `address` is the only one that can fall in the range:
  // with a byte at 0x10, eight bytes at 0x0C give last 0x13 and are refused.
  const auto clash = bytes_.lower_bound(static_cast<uint32_t>(address));
  if (clash != bytes_.end() && clash->first <= last) {
    throw EncodeError("byte at " + hexText(clash->first) + " is already placed");
  }
  for (size_t i = 0; i < bytes.size(); ++i) bytes_[static_cast<uint32_t>(address + i)] = bytes[i];
  return *this;
}

std::vector<Segment> Program::segments() const {
  std::vector<Segment> out;
  uint64_t next = kAddressSpace;  // address that would continue the last run
  for (const auto& entry : bytes_) {
    // A run breaks wherever a key is not the previous key plus one: bytes at 0, 1, 2 and 0x100
    // give segments {0, 3 bytes} and {0x100, 1 byte}.
    if (out.empty() || entry.first != next) {
      out.push_back(Segment{entry.first, {}});
    }
    out.back().bytes.push_back(entry.second);
    next = uint64_t(entry.first) + 1;
  }
  return out;
}

std::vector<uint8_t> Program::read(uint64_t address, uint64_t count) const {
  if (address > kAddressSpace || count > kAddressSpace - address) {
    throw EncodeError(std::to_string(count) + " bytes at " + hexText(address) +
                      " pass the end of the 32-bit address space");
  }
  std::vector<uint8_t> out;
  // Each address is looked up on its own, so count 0 gives an empty vector and gaps between placed
  // bytes read 0xFF.
  for (uint64_t a = address; a < address + count; ++a) {
    const auto found = bytes_.find(static_cast<uint32_t>(a));
    out.push_back(found == bytes_.end() ? 0xFF : found->second);
  }
  return out;
}

}  // namespace q2
}  // namespace zqtest
