/*
 * Builds DWARF debug sections in memory for tests. Entries are nodes in nodes_, identified by
 * index. A Die handle holds the builder and an index and appends attributes in call order. Expr
 * records operations and encodes them when an attribute takes them. addLineProgram and
 * addLocationList write their bytes at once and return section offsets. .debug_abbrev and
 * .debug_info are produced only by sections(). It assigns abbreviation codes, then lays out every
 * node's offset, then writes the bytes, so references may point forwards. addTo places the
 * resulting sections into an ElfImage.
 */
#include "testing/DwarfWriter.h"

namespace zqtest {

namespace {

// Writes 7 bits per byte, low bits first, with the high bit set while more bytes follow. For
// example, 300 gives 0xAC 0x02, and 0 gives the single byte 0x00.
void appendUleb(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(byte);
  } while (value);
}

// Stops once the remaining value is just the sign extension of bit 6 of the last byte. For
// example, -4 gives 0x7C, and 64 gives 0xC0 0x00, because bit 6 set on its own would read back as
// negative.
void appendSleb(std::vector<uint8_t>& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = static_cast<uint8_t>(static_cast<uint64_t>(value) & 0x7F);
    // Arithmetic shift written out: the sign bit fills from the left.
    value = value < 0 ? ~(~value >> 7) : value >> 7;
    bool signBit = (byte & 0x40) != 0;
    if ((value == 0 && !signBit) || (value == -1 && signBit))
      more = false;
    else
      byte |= 0x80;
    out.push_back(byte);
  }
}

// Sizes are measured by encoding into a scratch buffer, so they match what appendUleb writes.
uint32_t ulebSize(uint64_t value) {
  std::vector<uint8_t> b;
  appendUleb(b, value);
  return static_cast<uint32_t>(b.size());
}

uint32_t slebSize(int64_t value) {
  std::vector<uint8_t> b;
  appendSleb(b, value);
  return static_cast<uint32_t>(b.size());
}

// For example, 0x1234 in 2 bytes is written 34 12 little-endian and 12 34 big-endian.
void appendN(std::vector<uint8_t>& out, uint64_t value, unsigned bytes, ByteOrder order) {
  for (unsigned i = 0; i < bytes; ++i) {
    unsigned shift = order == ByteOrder::Little ? 8 * i : 8 * (bytes - 1 - i);
    out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

// Overwrites bytes that are already present, so callers first append placeholders at `at`.
void putN(std::vector<uint8_t>& out, size_t at, uint64_t value, unsigned bytes, ByteOrder order) {
  std::vector<uint8_t> b;
  appendN(b, value, bytes, order);
  for (unsigned i = 0; i < bytes; ++i) out[at + i] = b[i];
}

void appendCString(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// Selects the operand encoding in Expr::encode. kAddr takes a 4-byte address, kSleb and kUleb one
// LEB operand, and kUlebSleb an unsigned register then a signed offset. kRaw bytes are written
// with no opcode.
enum OpKind : uint8_t { kPlain, kAddr, kSleb, kUleb, kUlebSleb, kRaw };

}  // namespace

// ---- Expr ----

Expr& Expr::addr(uint32_t address) {
  // The operand is always 4 bytes, whatever addressSize the unit declares.
  ops_.push_back({kAddr, DW_OP_addr, address, 0, {}});
  return *this;
}
Expr& Expr::breg(unsigned reg, int64_t offset) {
  // Only the low five bits of reg pick the opcode. For example, reg 9 gives DW_OP_breg0 + 9.
  ops_.push_back({kSleb, static_cast<uint8_t>(DW_OP_breg0 + (reg & 31)), 0, offset, {}});
  return *this;
}
Expr& Expr::bregx(uint64_t reg, int64_t offset) {
  ops_.push_back({kUlebSleb, DW_OP_bregx, reg, offset, {}});
  return *this;
}
Expr& Expr::fbreg(int64_t offset) {
  ops_.push_back({kSleb, DW_OP_fbreg, 0, offset, {}});
  return *this;
}
Expr& Expr::reg(unsigned reg) {
  ops_.push_back({kPlain, static_cast<uint8_t>(DW_OP_reg0 + (reg & 31)), 0, 0, {}});
  return *this;
}
Expr& Expr::regx(uint64_t reg) {
  ops_.push_back({kUleb, DW_OP_regx, reg, 0, {}});
  return *this;
}
Expr& Expr::constu(uint64_t value) {
  ops_.push_back({kUleb, DW_OP_constu, value, 0, {}});
  return *this;
}
Expr& Expr::consts(int64_t value) {
  ops_.push_back({kSleb, DW_OP_consts, 0, value, {}});
  return *this;
}
Expr& Expr::plusUconst(uint64_t value) {
  ops_.push_back({kUleb, DW_OP_plus_uconst, value, 0, {}});
  return *this;
}
Expr& Expr::op(uint8_t opcode) {
  ops_.push_back({kPlain, opcode, 0, 0, {}});
  return *this;
}
Expr& Expr::raw(const std::vector<uint8_t>& bytes) {
  ops_.push_back({kRaw, 0, 0, 0, bytes});
  return *this;
}

// Byte order affects only the 4-byte address operand, since LEB values have no byte order.
std::vector<uint8_t> Expr::encode(ByteOrder order) const {
  std::vector<uint8_t> out;
  for (const Op& o : ops_) {
    if (o.kind == kRaw) {
      out.insert(out.end(), o.bytes.begin(), o.bytes.end());
      continue;
    }
    out.push_back(o.opcode);
    switch (o.kind) {
      case kAddr: appendN(out, o.a, 4, order); break;
      case kSleb: appendSleb(out, o.b); break;
      case kUleb: appendUleb(out, o.a); break;
      case kUlebSleb:
        appendUleb(out, o.a);
        appendSleb(out, o.b);
        break;
      default: break;
    }
  }
  return out;
}

// ---- Die ----

Die Die::child(uint16_t tag) const {
  // The child inherits its parent's unit and is appended to the parent's children, so it is
  // written after its earlier siblings. The Die keeps an index, so the handle stays usable when
  // nodes_ grows.
  uint32_t n = b_->newNode(tag, b_->nodes_[index_].unit);
  b_->nodes_[index_].children.push_back(n);
  return Die(b_, n);
}

const Die& Die::addr(uint16_t at, uint32_t value) const {
  // Only the value is stored; writeNode picks its width from the unit's addressSize.
  b_->addAttr(index_, {at, DW_FORM_addr, value, {}});
  return *this;
}
const Die& Die::data1(uint16_t at, uint64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_data1, value, {}});
  return *this;
}
const Die& Die::data2(uint16_t at, uint64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_data2, value, {}});
  return *this;
}
const Die& Die::data4(uint16_t at, uint64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_data4, value, {}});
  return *this;
}
const Die& Die::data8(uint16_t at, uint64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_data8, value, {}});
  return *this;
}
const Die& Die::sdata(uint16_t at, int64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_sdata, static_cast<uint64_t>(value), {}});
  return *this;
}
const Die& Die::udata(uint16_t at, uint64_t value) const {
  b_->addAttr(index_, {at, DW_FORM_udata, value, {}});
  return *this;
}
const Die& Die::string(uint16_t at, const std::string& text) const {
  // The text is stored without a terminator; writeNode appends the zero byte.
  b_->addAttr(index_, {at, DW_FORM_string, 0, std::vector<uint8_t>(text.begin(), text.end())});
  return *this;
}
const Die& Die::strp(uint16_t at, const std::string& text) const {
  // Equal texts share one .debug_str offset through addString.
  uint32_t off = b_->addString(text);
  b_->addAttr(index_, {at, DW_FORM_strp, off, {}});
  return *this;
}
const Die& Die::flag(uint16_t at, bool value) const {
  b_->addAttr(index_, {at, DW_FORM_flag, value ? 1u : 0u, {}});
  return *this;
}
const Die& Die::flagPresent(uint16_t at) const {
  b_->addAttr(index_, {at, DW_FORM_flag_present, 0, {}});
  return *this;
}
const Die& Die::secOffset(uint16_t at, uint32_t value) const {
  b_->addAttr(index_, {at, DW_FORM_sec_offset, value, {}});
  return *this;
}
const Die& Die::exprloc(uint16_t at, const Expr& expr) const {
  // The expression is encoded now, in the builder's byte order, so later changes to expr do not
  // affect this attribute.
  b_->addAttr(index_, {at, DW_FORM_exprloc, 0, expr.encode(b_->order_)});
  return *this;
}
const Die& Die::block1(uint16_t at, const Expr& expr) const { return block1(at, expr.encode(b_->order_)); }
const Die& Die::block1(uint16_t at, const std::vector<uint8_t>& bytes) const {
  b_->addAttr(index_, {at, DW_FORM_block1, 0, bytes});
  return *this;
}
const Die& Die::block(uint16_t at, const Expr& expr) const {
  b_->addAttr(index_, {at, DW_FORM_block, 0, expr.encode(b_->order_)});
  return *this;
}
const Die& Die::block2(uint16_t at, const Expr& expr) const {
  b_->addAttr(index_, {at, DW_FORM_block2, 0, expr.encode(b_->order_)});
  return *this;
}
const Die& Die::block4(uint16_t at, const Expr& expr) const {
  b_->addAttr(index_, {at, DW_FORM_block4, 0, expr.encode(b_->order_)});
  return *this;
}
const Die& Die::ref4(uint16_t at, const Die& target) const { return ref(at, DW_FORM_ref4, target); }
const Die& Die::ref(uint16_t at, uint16_t form, const Die& target) const {
  // Any form other than ref1, ref2 and ref8 becomes ref4. The target is stored as a node index and
  // is turned into an offset only when written.
  if (form != DW_FORM_ref1 && form != DW_FORM_ref2 && form != DW_FORM_ref8) form = DW_FORM_ref4;
  b_->addAttr(index_, {at, form, target.index_, {}});
  return *this;
}
const Die& Die::refAddr(uint16_t at, const Die& target) const {
  b_->addAttr(index_, {at, DW_FORM_ref_addr, target.index_, {}});
  return *this;
}
const Die& Die::raw(uint16_t at, uint16_t form, const std::vector<uint8_t>& bytes) const {
  // The raw flag makes attrSize and writeNode use the bytes exactly as given. The form appears
  // only in the abbreviation.
  b_->addAttr(index_, {at, form, 0, bytes, true});
  return *this;
}

// Meaningful only after sections() has run layout.
uint32_t Die::offset() const { return b_->nodes_[index_].offset; }

// ---- DwarfBuilder ----

DwarfBuilder::DwarfBuilder(uint16_t version, ByteOrder order) : version_(version), order_(order) {}

uint32_t DwarfBuilder::newNode(uint16_t tag, uint32_t unit) {
  Node n;
  n.tag = tag;
  n.unit = unit;
  nodes_.push_back(n);
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void DwarfBuilder::addAttr(uint32_t node, Attr attr) { nodes_[node].attrs.push_back(std::move(attr)); }

// The unit's index is its position in units_. Its header offset stays 0 until sections() assigns
// it.
Die DwarfBuilder::unit(uint16_t tag, const UnitOptions& options) {
  uint32_t u = static_cast<uint32_t>(units_.size());
  uint32_t root = newNode(tag, u);
  units_.push_back({root, options, 0});
  return Die(this, root);
}

// For example, in CompilerForms the first text "zq-lcc 3.0" gets offset 0, and the next new text
// gets offset 11: ten characters plus the terminator.
uint32_t DwarfBuilder::addString(const std::string& text) {
  auto it = strings_.find(text);
  if (it != strings_.end()) return it->second;
  uint32_t off = static_cast<uint32_t>(str_.size());
  appendCString(str_, text);
  strings_[text] = off;
  return off;
}

uint32_t DwarfBuilder::addLocationList(const std::vector<LocRange>& ranges) {
  uint32_t off = static_cast<uint32_t>(loc_.size());
  for (const LocRange& r : ranges) {
    appendN(loc_, r.begin, 4, order_);
    appendN(loc_, r.end, 4, order_);
    // A begin of all ones marks a base-address selection entry, which carries no expression length
    // or bytes.
    if (r.begin == 0xFFFFFFFFu) continue;
    std::vector<uint8_t> e = r.expr.encode(order_);
    appendN(loc_, e.size(), 2, order_);
    loc_.insert(loc_.end(), e.begin(), e.end());
  }
  // Two zero words end the list.
  appendN(loc_, 0, 4, order_);
  appendN(loc_, 0, 4, order_);
  return off;
}

uint32_t DwarfBuilder::addLineProgram(const LineProgram& p) {
  const uint32_t start = static_cast<uint32_t>(line_.size());
  std::vector<uint8_t> out;
  appendN(out, 0, 4, order_);  // unit_length, patched below
  // A version set on the program overrides the builder's own version for this header only.
  const uint16_t lineVersion = p.version ? p.version : version_;
  appendN(out, lineVersion, 2, order_);
  const size_t headerLengthAt = out.size();
  appendN(out, 0, 4, order_);  // header_length, patched below
  out.push_back(p.minInstLength);
  // This header field exists only from line-table version 4 on.
  if (lineVersion >= 4) out.push_back(1);  // maximum_operations_per_instruction
  out.push_back(p.defaultIsStmt ? 1 : 0);
  out.push_back(static_cast<uint8_t>(p.lineBase));
  out.push_back(p.lineRange);
  out.push_back(p.opcodeBase);
  static const uint8_t kStdLengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  // Opcode n gets entry kStdLengths[n-1]. Opcodes above 12 and below opcodeBase are listed with 0
  // operands.
  for (unsigned op = 1; op < p.opcodeBase; ++op) out.push_back(op <= 12 ? kStdLengths[op - 1] : 0);
  for (const std::string& d : p.includeDirs) appendCString(out, d);
  out.push_back(0);
  for (const LineFile& f : p.files) {
    appendCString(out, f.name);
    appendUleb(out, f.dir);
    appendUleb(out, f.mtime);
    appendUleb(out, f.length);
  }
  out.push_back(0);
  // header_length counts the bytes after its own 4-byte field, hence the extra -4.
  putN(out, headerLengthAt, out.size() - headerLengthAt - 4, 4, order_);

  // The state machine's registers as the reader will have them.
  struct State {
    uint32_t address = 0;
    uint64_t file = 1, line = 1, column = 0;
    bool isStmt = true;
  };
  const State initial{0, 1, 1, 0, p.defaultIsStmt};
  State s = initial;
  // This is an extended opcode: byte 0, length 5 (sub-opcode plus a 4-byte address), then
  // DW_LNE_set_address. The address is always 4 bytes.
  auto setAddress = [&](uint32_t a) {
    out.push_back(0);
    appendUleb(out, 5);
    out.push_back(DW_LNE_set_address);
    appendN(out, a, 4, order_);
    s.address = a;
  };
  for (const LineRow& r : p.rows) {
    if (r.endSequence) {
      if (r.address != s.address) setAddress(r.address);
      out.push_back(0);
      appendUleb(out, 1);
      out.push_back(DW_LNE_end_sequence);
      // A reader resets its registers after end_sequence, so the writer does the same to keep its
      // deltas right.
      s = initial;
      continue;
    }
    if (r.file != s.file) {
      out.push_back(DW_LNS_set_file);
      appendUleb(out, r.file);
      s.file = r.file;
    }
    if (r.column != s.column) {
      out.push_back(DW_LNS_set_column);
      appendUleb(out, r.column);
      s.column = r.column;
    }
    if (r.isStmt != s.isStmt) {
      out.push_back(DW_LNS_negate_stmt);
      s.isStmt = r.isStmt;
    }
    // These flags apply to the next row appended, so they must come before the special opcode or
    // DW_LNS_copy.
    if (r.basicBlock) out.push_back(DW_LNS_set_basic_block);
    if (r.prologueEnd) out.push_back(DW_LNS_set_prologue_end);
    if (r.epilogueBegin) out.push_back(DW_LNS_set_epilogue_begin);

    // A special opcode advances address and line and appends the row in one byte.
    bool special = false;
    if (p.specialOpcodes && p.lineRange != 0 && p.minInstLength != 0 && r.address >= s.address &&
        (r.address - s.address) % p.minInstLength == 0) {
      uint64_t opAdvance = (r.address - s.address) / p.minInstLength;
      int64_t lineDelta = static_cast<int64_t>(r.line) - static_cast<int64_t>(s.line);
      if (lineDelta >= p.lineBase && lineDelta < p.lineBase + p.lineRange) {
        uint64_t opcode =
            static_cast<uint64_t>(lineDelta - p.lineBase) + p.lineRange * opAdvance + p.opcodeBase;
        if (opcode <= 255) {
          out.push_back(static_cast<uint8_t>(opcode));
          special = true;
        }
      }
    }
    // Fallback path: an absolute address, then a signed line delta, then DW_LNS_copy to append the
    // row.
    if (!special) {
      if (r.address != s.address) setAddress(r.address);
      if (r.line != s.line) {
        out.push_back(DW_LNS_advance_line);
        appendSleb(out, static_cast<int64_t>(r.line) - static_cast<int64_t>(s.line));
      }
      out.push_back(DW_LNS_copy);
    }
    s.address = r.address;
    s.line = r.line;
  }
  // unit_length counts the bytes after its own field, unless p.unitLength supplies the value to
  // write.
  putN(out, 0, p.unitLength ? *p.unitLength : out.size() - 4, 4, order_);
  line_.insert(line_.end(), out.begin(), out.end());
  return start;
}

// Must agree byte for byte with writeNode, since layout uses these sizes to compute every offset
// that references point to. For example, a 3-byte exprloc takes 3 + 1 = 4 bytes.
uint32_t DwarfBuilder::attrSize(const Attr& a, const Unit& unit) const {
  if (a.raw) return static_cast<uint32_t>(a.bytes.size());
  switch (a.form) {
    case DW_FORM_addr: return unit.options.addressSize;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag: return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2: return 2;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strp:
    case DW_FORM_ref_addr:
    case DW_FORM_sec_offset: return 4;
    case DW_FORM_flag_present: return 0;
    case DW_FORM_exprloc: return static_cast<uint32_t>(a.bytes.size() + ulebSize(a.bytes.size()));
    case DW_FORM_data8:
    case DW_FORM_ref8: return 8;
    case DW_FORM_sdata: return slebSize(static_cast<int64_t>(a.value));
    case DW_FORM_udata: return ulebSize(a.value);
    case DW_FORM_string: return static_cast<uint32_t>(a.bytes.size() + 1);
    case DW_FORM_block1: return static_cast<uint32_t>(a.bytes.size() + 1);
    case DW_FORM_block2: return static_cast<uint32_t>(a.bytes.size() + 2);
    case DW_FORM_block4: return static_cast<uint32_t>(a.bytes.size() + 4);
    case DW_FORM_block: return static_cast<uint32_t>(a.bytes.size() + ulebSize(a.bytes.size()));
    default: return static_cast<uint32_t>(a.bytes.size());
  }
}

// Attribute/form pairs keep attribute order, so the same attributes in a different order give a
// different key and code.
std::vector<uint64_t> DwarfBuilder::abbrevKey(uint32_t node) const {
  const Node& n = nodes_[node];
  std::vector<uint64_t> key{n.tag, n.children.empty() ? 0u : 1u};
  for (const Attr& a : n.attrs) {
    key.push_back(a.at);
    key.push_back(a.form);
  }
  return key;
}

// Visits nodes in preorder and answers the offset just past the node and its subtree. For example,
// a childless node with a one-byte code, a data1 and a ref4 takes 1 + 1 + 4 = 6 bytes.
uint32_t DwarfBuilder::layout(uint32_t node, uint32_t offset,
                              const std::map<std::vector<uint64_t>, uint32_t>& codes) {
  Node& n = nodes_[node];
  n.offset = offset;
  const Unit& unit = units_[n.unit];
  // codes.at finds every node, because sections() assigns a code to each node before calling
  // layout.
  offset += ulebSize(codes.at(abbrevKey(node)));
  for (const Attr& a : n.attrs) offset += attrSize(a, unit);
  if (!n.children.empty()) {
    for (uint32_t c : n.children) offset = layout(c, offset, codes);
    offset += 1;  // the null entry that ends the children
  }
  return offset;
}

// Writes the same sequence that layout measured: the code, the attributes in order, then the
// children and a null entry.
void DwarfBuilder::writeNode(uint32_t node, std::vector<uint8_t>& out,
                             const std::map<std::vector<uint64_t>, uint32_t>& codes) {
  const Node& n = nodes_[node];
  const Unit& unit = units_[n.unit];
  appendUleb(out, codes.at(abbrevKey(node)));
  for (const Attr& a : n.attrs) {
    if (a.raw) {
      out.insert(out.end(), a.bytes.begin(), a.bytes.end());
      continue;
    }
    switch (a.form) {
      case DW_FORM_addr: appendN(out, a.value, unit.options.addressSize, order_); break;
      case DW_FORM_data1:
      case DW_FORM_flag: out.push_back(static_cast<uint8_t>(a.value)); break;
      case DW_FORM_data2: appendN(out, a.value, 2, order_); break;
      case DW_FORM_data4:
      case DW_FORM_strp:
      case DW_FORM_sec_offset: appendN(out, a.value, 4, order_); break;
      case DW_FORM_flag_present: break;
      case DW_FORM_data8: appendN(out, a.value, 8, order_); break;
      case DW_FORM_sdata: appendSleb(out, static_cast<int64_t>(a.value)); break;
      case DW_FORM_udata: appendUleb(out, a.value); break;
      case DW_FORM_string:
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
        out.push_back(0);
        break;
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_exprloc:
        if (a.form == DW_FORM_block1) appendN(out, a.bytes.size(), 1, order_);
        if (a.form == DW_FORM_block2) appendN(out, a.bytes.size(), 2, order_);
        if (a.form == DW_FORM_block4) appendN(out, a.bytes.size(), 4, order_);
        if (a.form == DW_FORM_block || a.form == DW_FORM_exprloc) appendUleb(out, a.bytes.size());
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
        break;
      case DW_FORM_ref1:
      case DW_FORM_ref2:
      case DW_FORM_ref4:
      case DW_FORM_ref8: {
        // Offset from the start of the referring unit's header, modulo the field width.
        uint64_t rel = static_cast<uint64_t>(nodes_[a.value].offset) - unit.offset;
        unsigned width = a.form == DW_FORM_ref1   ? 1
                         : a.form == DW_FORM_ref2 ? 2
                         : a.form == DW_FORM_ref4 ? 4
                                                  : 8;
        appendN(out, rel, width, order_);
        break;
      }
      // ref_addr holds the target's absolute offset in .debug_info, not one relative to the unit.
      case DW_FORM_ref_addr: appendN(out, nodes_[a.value].offset, 4, order_); break;
      default: out.insert(out.end(), a.bytes.begin(), a.bytes.end()); break;
    }
  }
  if (!n.children.empty()) {
    for (uint32_t c : n.children) writeNode(c, out, codes);
    out.push_back(0);
  }
}

std::map<std::string, std::vector<uint8_t>> DwarfBuilder::sections() {
  // Abbreviations: one shared table; entries with the same tag, children flag
  // and attribute/form list share one code, numbered in order of first use.
  std::map<std::vector<uint64_t>, uint32_t> codes;
  std::vector<uint8_t> abbrev;
  for (uint32_t i = 0; i < nodes_.size(); ++i) {
    std::vector<uint64_t> key = abbrevKey(i);
    if (codes.count(key)) continue;
    // Codes start at 1, because code 0 marks the null entry that ends a child list.
    uint32_t code = static_cast<uint32_t>(codes.size() + 1);
    codes[key] = code;
    appendUleb(abbrev, code);
    appendUleb(abbrev, key[0]);
    abbrev.push_back(static_cast<uint8_t>(key[1]));
    for (size_t k = 2; k < key.size(); ++k) appendUleb(abbrev, key[k]);
    // A zero attribute and a zero form end this abbreviation's attribute list.
    abbrev.push_back(0);
    abbrev.push_back(0);
  }
  // A final zero code ends the abbreviation table.
  if (!abbrev.empty()) abbrev.push_back(0);

  // Offsets first (references may point forwards), then the bytes.
  constexpr uint32_t kUnitHeader = 11;
  uint32_t offset = 0;
  for (Unit& u : units_) {
    u.offset = offset;
    offset = layout(u.root, offset + kUnitHeader, codes);
  }
  std::vector<uint8_t> info;
  for (const Unit& u : units_) {
    size_t start = info.size();
    appendN(info, 0, 4, order_);
    appendN(info, u.options.version ? u.options.version : version_, 2, order_);
    // Every unit shares the one table at offset 0, unless its options name another offset.
    appendN(info, u.options.abbrevOffset ? *u.options.abbrevOffset : 0, 4, order_);
    info.push_back(u.options.addressSize);
    writeNode(u.root, info, codes);
    // The length excludes its own 4-byte field.
    uint64_t length = info.size() - start - 4;
    putN(info, start, u.options.unitLength ? *u.options.unitLength : length, 4, order_);
  }

  std::map<std::string, std::vector<uint8_t>> out;
  // Empty sections are left out of the map, so an image never gets an empty .debug_* section from
  // here.
  if (!abbrev.empty()) out[".debug_abbrev"] = abbrev;
  if (!info.empty()) out[".debug_info"] = info;
  if (!str_.empty()) out[".debug_str"] = str_;
  if (!line_.empty()) out[".debug_line"] = line_;
  if (!loc_.empty()) out[".debug_loc"] = loc_;
  return out;
}

void DwarfBuilder::addTo(ElfImage& image) {
  // Each call runs sections() again and appends the sections. Sections already in the image under
  // the same names are not replaced.
  for (auto& [name, bytes] : sections()) {
    Section s;
    s.name = name;
    s.bytes = std::move(bytes);
    image.sections.push_back(std::move(s));
  }
}

}  // namespace zqtest
