#include "symbols/DwarfTree.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <utility>
#include <vector>

#include "symbols/ElfClass.h"

namespace {

// Type chains deeper than this are cut: no C type of a real program nests
// this deep, and descriptors are copied and compared recursively.
constexpr unsigned MaxTypeDepth = 256;
// Entries one variable's type walk may visit: far more than the types of a
// real program hold, and a bound for broken ones that fan out.
constexpr uint64_t MaxTypeWalkEntries = 1u << 16;

void WriteLine(const std::string& text) { std::cout << (text + "\n") << std::flush; }

bool IsUnitTag(Dwarf_Half tag) {
  return tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_type_unit ||
         tag == DW_TAG_skeleton_unit;
}

bool IsUnexpandedTag(Dwarf_Half tag) {
  return tag == DW_TAG_array_type || tag == DW_TAG_ptr_to_member_type || tag == DW_TAG_structure_type ||
         tag == DW_TAG_union_type;
}

}  // namespace

struct TDWarfTree::WalkStep {
  Dwarf_Die parent;   // entry whose children this level holds; null at the top
  Dwarf_Die current;  // last entry met at this level; null before the first
  bool ownsCurrent;   // current was obtained by the walk and is released by it
  bool childLevel;    // the first entry comes from the parent's first child
  uint32_t low, high;
  FrameBase frame;     // frame base of the subprogram this level lies in
  bool currentIsUnit;  // current is a unit entry, whose line table follows its entries
};

// ------------------------------------------------------------------ building

TDWarfTree::TDWarfTree(Elf* elf, int processorGeneration, Elf32_Phdr*, bool* ok) {
  compUnitLines.ThisIsTheFirstLine();
  variableLines.ThisIsTheFirstLine();
  scopeLines.ThisIsTheFirstLine();
  subprogramLines.ThisIsTheFirstLine();
  scopeOpened = false;
  unitIndex = 0;
  enclosingScope = nullptr;
  generation = processorGeneration;

  FillStandartTypes();

  if (!elf) {
    WriteLine("Error occurred while opening dwarf part of file");
    if (ok) *ok = false;
    return;
  }
  if (const Elf32_Ehdr* header = elf32_getehdr(elf)) bigEndianImage = header->e_ident[EI_DATA] == ELFDATA2MSB;
  Dwarf_Error error = nullptr;
  int rc = dwarf_elf_init(elf, DW_DLC_READ, nullptr, nullptr, &dwarfHandle, &error);
  if (rc != DW_DLV_OK) {
    if (rc == DW_DLV_ERROR) {
      WriteLine("Error occurred while opening dwarf part of file");
      if (ok) *ok = false;
    } else if (rc == DW_DLV_NO_ENTRY) {
      WriteLine("There is no dwarf entry in file");
    } else {
      WriteLine("Unknown error occurred while opening file");
    }
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
    dwarfHandle = nullptr;
    return;
  }

  Dwarf_Unsigned infoSize = 0, abbrevSize = 0, lineSize = 0, locSize = 0, arangesSize = 0, macinfoSize = 0,
                 pubnamesSize = 0, strSize = 0, frameSize = 0, rangesSize = 0, pubtypesSize = 0,
                 typesSize = 0;
  dwarf_get_section_max_offsets_b(dwarfHandle, &infoSize, &abbrevSize, &lineSize, &locSize, &arangesSize,
                                  &macinfoSize, &pubnamesSize, &strSize, &frameSize, &rangesSize,
                                  &pubtypesSize, &typesSize);
  stepBudget = 8 * infoSize + 64;

  while (NextCompilationUnit(infoSize)) {
  }
  typeCache.clear();
  MapDataLines();
}

TDWarfTree::~TDWarfTree() = default;

void TDWarfTree::DropError(Dwarf_Error& error) {
  if (error) dwarf_dealloc(dwarfHandle, error, DW_DLA_ERROR);
  error = nullptr;
}

void TDWarfTree::DropDie(Dwarf_Die die) {
  if (die) dwarf_dealloc(dwarfHandle, die, DW_DLA_DIE);
}

bool TDWarfTree::TakeStep() {
  if (stepBudget == 0) return false;
  --stepBudget;
  return true;
}

void TDWarfTree::Append(TMeshOfDatalines& list, TMeshOfDatalines* record) {
  list.GetLastLinePointer()->GetNextLinePointer(record);
}

// ---------------------------------------------------------- standard types

void TDWarfTree::AddStandartTypes(std::string* words, int count, int32_t size, bool isSigned, bool isFloat,
                                  bool isDouble) {
  if (!words || count < 1) return;
  DataLableType d;
  d.size = size;
  d.isSigned = isSigned;
  d.isFloat = isFloat;
  d.isDouble = isDouble;
  d.isStandard = true;
  auto registerCurrent = [&]() {
    std::string joined = words[0];
    for (int i = 1; i < count; ++i) joined += ":@:" + words[i];
    d.name = joined;
    typesByName.emplace(joined, d);
  };
  if (count == 1) {
    registerCurrent();
    return;
  }
  // n passes of n-1 neighbour swaps: two words give both orders, three all
  // six, and the words end in their first order.
  for (int pass = 0; pass < count; ++pass)
    for (int j = 0; j + 1 < count; ++j) {
      std::swap(words[j], words[j + 1]);
      registerCurrent();
    }
}

void TDWarfTree::FillStandartTypes() {
  struct Target {
    const char* name;
    int32_t size;
  };
  static const Target targets[] = {{"ZQ_Quad", 8}, {"ZQ_Long", 4}, {"ZQ_Short", 2}, {"ZQ_Byte", 1}};
  for (const Target& t : targets) {
    std::string word = t.name;
    AddStandartTypes(&word, 1, t.size, false, false, false);
  }

  struct Basic {
    std::vector<std::string> words;
    int32_t size;
    bool isSigned, isFloat, isDouble;
  };
  const Basic basics[] = {
      {{"double", "long"}, 8, true, true, true},
      {{"double"}, 8, true, true, true},
      {{"float"}, 4, true, true, false},
      {{"long", "long", "int", "signed"}, 4, true, false, false},
      {{"long", "long", "int"}, 4, true, false, false},
      {{"long", "long"}, 4, true, false, false},
      {{"long"}, 4, true, false, false},
      {{"int", "long", "signed"}, 4, true, false, false},
      {{"int", "long"}, 4, true, false, false},
      {{"int"}, 4, true, false, false},
      {{"signed", "int"}, 4, true, false, false},
      {{"signed"}, 4, true, false, false},
      {{"long", "long", "int", "unsigned"}, 4, false, false, false},
      {{"int", "long", "unsigned"}, 4, false, false, false},
      {{"unsigned", "int"}, 4, false, false, false},
      {{"unsigned"}, 4, false, false, false},
      {{"short", "int", "signed"}, 4, true, false, false},
      {{"short", "int"}, 4, true, false, false},
      {{"short"}, 4, true, false, false},
      {{"signed", "short"}, 4, true, false, false},
      {{"short", "int", "unsigned"}, 4, false, false, false},
      {{"unsigned", "short"}, 4, false, false, false},
      {{"char", "signed"}, 1, true, false, false},
      {{"char"}, 1, true, false, false},
      {{"char", "unsigned"}, 1, false, false, false},
  };
  for (const Basic& b : basics) {
    std::vector<std::string> words = b.words;
    AddStandartTypes(words.data(), static_cast<int>(words.size()), b.size, b.isSigned, b.isFloat, b.isDouble);
  }
}

// ------------------------------------------------------------- unit loop

bool TDWarfTree::NextCompilationUnit(uint64_t infoSize) {
  Dwarf_Unsigned headerLength = 0, nextOffset = 0;
  Dwarf_Half version = 0, addressSize = 0;
  Dwarf_Off abbrevOffset = 0;
  Dwarf_Error error = nullptr;
  int rc = dwarf_next_cu_header(dwarfHandle, &headerLength, &version, &abbrevOffset, &addressSize,
                                &nextOffset, &error);
  if (rc != DW_DLV_OK) {
    DropError(error);
    WriteLine("Error occurred while reading compilation unit");
    return false;
  }
  unitAddressSize = addressSize;
  Dwarf_Die none = nullptr;
  NextDebuggingInformationEntry(&none, 0, 0xFFFFFFFFu);
  return nextOffset < infoSize;
}

// ------------------------------------------------------------- entry walk

bool TDWarfTree::NextDebuggingInformationEntry(Dwarf_Die* die, uint32_t low, uint32_t high) {
  return die && Walk(*die, false, low, high);
}

bool TDWarfTree::NextChildDebuggingInformationEntry(Dwarf_Die* die, uint32_t low, uint32_t high) {
  return die && *die && Walk(*die, true, low, high);
}

// Preorder walk with an explicit stack, one level per tree depth, so neither
// long sibling chains nor deep nesting need stack depth.
//   sibling step from E: offer E's line table, move to E's sibling, file it
//     (and make the last scope record the enclosing scope of its children),
//     walk its children, continue with its sibling;
//   child step from E: move to E's first child, file it, walk its children,
//     continue with sibling steps.
// start is the entry the first step goes from (null: the unit entry comes
// first); it stays the caller's.
bool TDWarfTree::Walk(Dwarf_Die start, bool childMode, uint32_t low, uint32_t high) {
  std::vector<WalkStep> stack;
  if (childMode)
    stack.push_back(WalkStep{start, nullptr, false, true, low, high, frameBase, false});
  else
    stack.push_back(WalkStep{nullptr, start, false, false, low, high, frameBase, start != nullptr});
  bool firstFound = false;
  bool firstStep = true;
  while (!stack.empty()) {
    WalkStep& level = stack.back();
    Dwarf_Die entry = nullptr;
    Dwarf_Error error = nullptr;
    bool siblingStep = true;
    int rc = DW_DLV_NO_ENTRY;
    if (!TakeStep()) {
      rc = DW_DLV_NO_ENTRY;
    } else if (!level.current && level.childLevel) {
      siblingStep = false;
      rc = dwarf_child(level.parent, &entry, &error);
    } else {
      // Only a unit entry has a line table; other entries are not asked.
      if (level.current && level.currentIsUnit) SrcLinesInCompilationUnit(level.current);
      rc = dwarf_siblingof(dwarfHandle, level.current, &entry, &error);
    }
    if (rc != DW_DLV_OK) {
      DropError(error);
      if (level.ownsCurrent) DropDie(level.current);
      stack.pop_back();
      firstStep = false;
      continue;
    }
    if (firstStep) firstFound = true;
    firstStep = false;
    if (level.ownsCurrent) DropDie(level.current);
    level.current = entry;
    level.ownsCurrent = true;
    level.currentIsUnit = false;

    scopeLow = level.low;
    scopeHigh = level.high;
    Dwarf_Half tag = 0;
    if (dwarf_tag(entry, &tag, &error) != DW_DLV_OK) {
      DropError(error);
      continue;  // unreadable entry: neither filed nor descended into
    }
    level.currentIsUnit = IsUnitTag(tag);
    if (IsUnexpandedTag(tag)) continue;
    frameBase = level.frame;
    frameBaseOpened = false;
    Processattrlist(entry);
    uint32_t childLow = level.low, childHigh = level.high;
    if (scopeOpened) {
      childLow = scopeLow;
      childHigh = scopeHigh;
    }
    scopeOpened = false;
    const FrameBase childFrame = frameBaseOpened ? openedFrameBase : level.frame;
    frameBaseOpened = false;
    if (siblingStep) enclosingScope = scopeLines.GetLastLinePointer();
    stack.push_back(WalkStep{entry, nullptr, false, true, childLow, childHigh, childFrame, false});
  }
  return firstFound;
}

// ------------------------------------------------------------- one entry

namespace {

using FirstOperation = TDWarfTree::FirstOperation;

// The first operation of the first location description of an attribute, as
// libdwarf's location list reader gives it.
FirstOperation ReadFirstOperation(Dwarf_Debug dbg, Dwarf_Attribute attr) {
  FirstOperation op;
  Dwarf_Locdesc** descriptions = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  int rc = dwarf_loclist_n(attr, &descriptions, &count, &error);
  if (rc == DW_DLV_ERROR && error) dwarf_dealloc(dbg, error, DW_DLA_ERROR);
  if (rc != DW_DLV_OK) return op;
  op.readable = true;
  if (descriptions && count > 0 && descriptions[0] && descriptions[0]->ld_cents > 0 &&
      descriptions[0]->ld_s) {
    op.found = true;
    op.atom = descriptions[0]->ld_s[0].lr_atom;
    op.first = descriptions[0]->ld_s[0].lr_number;
    op.second = descriptions[0]->ld_s[0].lr_number2;
  }
  for (Dwarf_Signed i = 0; descriptions && i < count; ++i) {
    if (!descriptions[i]) continue;
    if (descriptions[i]->ld_s) dwarf_dealloc(dbg, descriptions[i]->ld_s, DW_DLA_LOC_BLOCK);
    dwarf_dealloc(dbg, descriptions[i], DW_DLA_LOCDESC);
  }
  if (descriptions) dwarf_dealloc(dbg, descriptions, DW_DLA_LIST);
  return op;
}

// Operands of a DWARF expression, read as libdwarf reports them: LEB128
// values, signed ones as their two's complement.
struct ExprBytes {
  const uint8_t* at;
  const uint8_t* end;
  bool Uleb(Dwarf_Unsigned& value) {
    value = 0;
    for (unsigned shift = 0; at < end; shift += 7) {
      const uint8_t byte = *at++;
      if (shift < 64) value |= static_cast<Dwarf_Unsigned>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return shift < 64;
    }
    return false;
  }
  bool Sleb(Dwarf_Unsigned& value) {
    value = 0;
    unsigned shift = 0;
    uint8_t byte = 0;
    do {
      if (at >= end || shift >= 64) return false;
      byte = *at++;
      value |= static_cast<Dwarf_Unsigned>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    if (shift < 64 && (byte & 0x40)) value |= ~Dwarf_Unsigned(0) << shift;
    return true;
  }
  bool Fixed(unsigned size, bool bigEndian, Dwarf_Unsigned& value) {
    if (size == 0 || size > 8 || static_cast<size_t>(end - at) < size) return false;
    value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const unsigned shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
      value |= static_cast<Dwarf_Unsigned>(at[i]) << shift;
    }
    at += size;
    return true;
  }
};

// Decodes an expression that is exactly one operation of the kinds compilers
// put into locations, frame bases and member offsets. False for anything else
// (several operations, other operations, truncated operands), which is then
// left to libdwarf, so the result is always the one libdwarf gives.
bool DecodeSingleOperation(const uint8_t* data, Dwarf_Unsigned length, unsigned addressSize, bool bigEndian,
                           FirstOperation& op) {
  if (length == 0) return false;
  ExprBytes in{data + 1, data + length};
  const uint8_t atom = data[0];
  Dwarf_Unsigned first = 0, second = 0;
  bool ok = false;
  if (atom == DW_OP_addr)
    ok = in.Fixed(addressSize, bigEndian, first);
  else if ((atom >= DW_OP_breg0 && atom <= DW_OP_breg31) || atom == DW_OP_fbreg || atom == DW_OP_consts)
    ok = in.Sleb(first);
  else if (atom == DW_OP_bregx)
    ok = in.Uleb(first) && in.Sleb(second);
  else if (atom == DW_OP_regx || atom == DW_OP_plus_uconst || atom == DW_OP_constu)
    ok = in.Uleb(first);
  else if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31)
    ok = true;
  if (!ok || in.at != in.end) return false;
  op.readable = true;
  op.found = true;
  op.atom = atom;
  op.first = first;
  op.second = second;
  return true;
}

// A subprogram's frame base as a register and an offset from it.
TDWarfTree::FrameBase FrameBaseOf(const FirstOperation& op) {
  TDWarfTree::FrameBase frame;
  if (!op.found) return frame;
  if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg31) {
    frame.known = true;
    frame.reg = static_cast<uint32_t>(op.atom - DW_OP_breg0);
    frame.offset = static_cast<uint32_t>(op.first);
  } else if (op.atom == DW_OP_bregx) {
    frame.known = true;
    frame.reg = static_cast<uint32_t>(op.first);
    frame.offset = static_cast<uint32_t>(op.second);
  } else if (op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg31) {
    frame.known = true;
    frame.reg = static_cast<uint32_t>(op.atom - DW_OP_reg0);
  } else if (op.atom == DW_OP_regx) {
    frame.known = true;
    frame.reg = static_cast<uint32_t>(op.first);
  }
  return frame;
}

// Where a variable's first location operation puts it. The operation decides
// static against register-relative, not its operands: an offset of 0 from a
// register is still on the stack. Register offsets are kept as the
// operation gives them (the debugger reads the register minus the offset).
struct Place {
  enum Kind { Nowhere, Static, Relative } kind = Nowhere;
  uint32_t reg = TMeshOfDatalines::NoRegister;
  uint32_t value = 0;
};

Place PlaceOf(const FirstOperation& op, const TDWarfTree::FrameBase& frame) {
  Place place;
  if (!op.found) return place;
  const Dwarf_Small atom = op.atom;
  if (atom == DW_OP_addr || atom == DW_OP_const1u || atom == DW_OP_const1s || atom == DW_OP_const2u ||
      atom == DW_OP_const2s || atom == DW_OP_const4u || atom == DW_OP_const4s || atom == DW_OP_const8u ||
      atom == DW_OP_const8s || atom == DW_OP_constu || atom == DW_OP_consts) {
    place.kind = Place::Static;
    place.value = static_cast<uint32_t>(op.first);
  } else if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
    place.kind = Place::Relative;
    place.reg = static_cast<uint32_t>(atom - DW_OP_breg0);
    place.value = static_cast<uint32_t>(op.first);
  } else if (atom == DW_OP_bregx) {
    place.kind = Place::Relative;
    place.reg = static_cast<uint32_t>(op.first);
    place.value = static_cast<uint32_t>(op.second);
  } else if (atom == DW_OP_fbreg && frame.known) {
    place.kind = Place::Relative;
    place.reg = frame.reg;
    place.value = frame.offset + static_cast<uint32_t>(op.first);
  }
  // Anything else (a value held in a register, a frame offset without a
  // known frame base, a computed location) names no data-memory word.
  return place;
}

bool IsConstantForm(Dwarf_Half form) {
  return form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 || form == DW_FORM_data8 ||
         form == DW_FORM_udata || form == DW_FORM_sdata || form == DW_FORM_implicit_const;
}

}  // namespace

TDWarfTree::FirstOperation TDWarfTree::FirstOperationOf(Dwarf_Attribute attr) {
  // The usual one-operation expression block is decoded here; location lists
  // and everything else go through libdwarf's location list reader.
  Dwarf_Error error = nullptr;
  Dwarf_Half form = 0;
  FirstOperation op;
  if (dwarf_whatform(attr, &form, &error) == DW_DLV_OK) {
    if (form == DW_FORM_exprloc) {
      Dwarf_Unsigned length = 0;
      Dwarf_Ptr data = nullptr;
      if (dwarf_formexprloc(attr, &length, &data, &error) == DW_DLV_OK && data &&
          DecodeSingleOperation(static_cast<const uint8_t*>(data), length, unitAddressSize, bigEndianImage,
                                op))
        return op;
    } else if (form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 ||
               form == DW_FORM_block) {
      Dwarf_Block* block = nullptr;
      if (dwarf_formblock(attr, &block, &error) == DW_DLV_OK && block) {
        const bool decoded =
            block->bl_data && DecodeSingleOperation(static_cast<const uint8_t*>(block->bl_data),
                                                    block->bl_len, unitAddressSize, bigEndianImage, op);
        dwarf_dealloc(dwarfHandle, block, DW_DLA_BLOCK);
        if (decoded) return op;
      }
    }
  }
  DropError(error);
  return ReadFirstOperation(dwarfHandle, attr);
}

void TDWarfTree::Processattrlist(Dwarf_Die die) {
  Dwarf_Error error = nullptr;
  Dwarf_Half tag = 0;
  if (dwarf_tag(die, &tag, &error) != DW_DLV_OK) {
    DropError(error);
    return;
  }
  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed attrCount = 0;
  int rc = dwarf_attrlist(die, &attrs, &attrCount, &error);
  if (rc != DW_DLV_OK) {
    DropError(error);
    return;
  }
  const bool isScope = tag == DW_TAG_lexical_block || tag == DW_TAG_subprogram;
  const bool isData = tag == DW_TAG_variable || tag == DW_TAG_formal_parameter;
  // A data entry gets its descriptor from its type attribute; every record
  // that is kept without one gets the default descriptor when filed. The
  // default descriptor, like every cached type, is shared between records.
  TMeshOfDatalines* r = new TMeshOfDatalines(TMeshOfDatalines::WithoutType());
  auto giveDefaultType = [this, r]() {
    if (r->type) return;
    if (!defaultType) defaultType = std::make_shared<DataLableType>();
    r->type = defaultType;
  };
  // A location that holds no operation (or cannot be read) names no place:
  // the entry is still no label, but it is not indexed as a variable either.
  bool locationUsable = false;
  bool highIsLength = false;
  uint32_t highLength = 0;
  bool typeRead = false;
  FrameBase ownFrame;  // a subprogram's frame base, for the entries inside it

  for (Dwarf_Signed i = 0; i < attrCount; ++i) {
    Dwarf_Attribute attr = attrs[i];
    Dwarf_Half at = 0;
    if (dwarf_whatattr(attr, &at, &error) != DW_DLV_OK) {
      DropError(error);
      dwarf_dealloc(dwarfHandle, attr, DW_DLA_ATTR);
      continue;
    }
    switch (at) {
      case DW_AT_name: {
        char* text = nullptr;
        if (dwarf_formstring(attr, &text, &error) == DW_DLV_OK && text) r->name = text;
        break;
      }
      case DW_AT_low_pc: {
        Dwarf_Addr a = 0;
        if (dwarf_formaddr(attr, &a, &error) == DW_DLV_OK) r->lowAddr = static_cast<uint32_t>(a);
        break;
      }
      case DW_AT_high_pc: {
        // An address form is the first address after the entry; a constant
        // form (DWARF 4 and later) is the entry's length from its low address.
        Dwarf_Half form = 0;
        if (dwarf_whatform(attr, &form, &error) != DW_DLV_OK) break;
        if (IsConstantForm(form)) {
          Dwarf_Unsigned v = 0;
          if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) {
            highIsLength = true;
            highLength = static_cast<uint32_t>(v);
          }
        } else {
          Dwarf_Addr a = 0;
          if (dwarf_formaddr(attr, &a, &error) == DW_DLV_OK) {
            highIsLength = false;
            r->highAddr = static_cast<uint32_t>(a) - 1u;
          }
        }
        break;
      }
      case DW_AT_external: r->isExternal = true; break;
      case DW_AT_byte_size: {
        Dwarf_Unsigned v = 0;
        if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) r->name.clear();
        break;
      }
      case DW_AT_decl_file: {
        Dwarf_Unsigned v = 0;
        if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) {
          r->unit = unitIndex;
          r->fileNo = static_cast<int32_t>(v);
          if (tag != DW_TAG_variable) r->isPlaced = true;
        }
        break;
      }
      case DW_AT_decl_line: {
        Dwarf_Unsigned v = 0;
        if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) r->declLine = static_cast<uint32_t>(v);
        break;
      }
      case DW_AT_producer:
        r->isUnit = true;
        r->unit = unitIndex;
        r->fileNo = 1;
        break;
      case DW_AT_location: {
        const Place place = PlaceOf(FirstOperationOf(attr), frameBase);
        r->hasLocation = true;
        locationUsable = place.kind != Place::Nowhere;
        if (locationUsable) {
          r->locRegister = place.kind == Place::Relative ? place.reg : TMeshOfDatalines::NoRegister;
          r->locValue = place.value;
        }
        break;
      }
      case DW_AT_frame_base:
        if (tag == DW_TAG_subprogram) ownFrame = FrameBaseOf(FirstOperationOf(attr));
        break;
      case DW_AT_type:
        if (isData) {
          // The first type of an entry walks into a fresh descriptor, so a walk
          // that expanded no structure can be reused for every later entry of
          // the same type: any structure it met stays walked, and walking it
          // again would give the same descriptor.
          Dwarf_Off offset = 0;
          const bool fresh = !typeRead;
          typeRead = true;
          const bool cacheable = fresh && dwarf_global_formref(attr, &offset, &error) == DW_DLV_OK;
          DropError(error);
          if (cacheable) {
            auto cached = typeCache.find(offset);
            if (cached != typeCache.end()) {
              r->type = cached->second;
              break;
            }
          }
          // A later type attribute walks into the descriptor the first one
          // gave: into a copy of its own when that one is shared.
          if (!r->type)
            r->type = std::make_shared<DataLableType>();
          else if (r->type.use_count() > 1)
            r->type = std::make_shared<DataLableType>(*r->type);
          const size_t walkedBefore = walkedStructs.size();
          typePath.clear();
          typeWalkBudget = MaxTypeWalkEntries;
          WalkReferencedType(attr, *r->type, 0);
          if (cacheable && walkedStructs.size() == walkedBefore) typeCache.emplace(offset, r->type);
        }
        break;
      default: break;
    }
    DropError(error);
    dwarf_dealloc(dwarfHandle, attr, DW_DLA_ATTR);
  }
  dwarf_dealloc(dwarfHandle, attrs, DW_DLA_LIST);
  if (highIsLength && r->lowAddr != TMeshOfDatalines::NoAddress) r->highAddr = r->lowAddr + highLength - 1u;

  // File the record by the first rule that applies.
  if (isScope) {
    r->unit = unitIndex;
    if (!r->name.empty()) {
      TMeshOfDatalines* label = new TMeshOfDatalines(TMeshOfDatalines::WithoutType());
      *label = *r;
      label->isPlaced = true;
      Append(scopeLines, label);
    }
    scopeOpened = true;
    scopeLow = r->lowAddr;
    scopeHigh = r->highAddr;
    if (tag == DW_TAG_subprogram) {
      frameBaseOpened = true;
      openedFrameBase = ownFrame;
    }
    r->type.reset();
    if (tag == DW_TAG_subprogram)
      Append(subprogramLines, r);
    else
      delete r;
    return;
  }
  // Only an entry that can stand for code becomes a code label: a named type
  // or a declaration after a scope must not answer an address.
  if (tag == DW_TAG_label) {
    r->CheckIfChild(enclosingScope);
    if (r->CheckIfPar()) {
      giveDefaultType();
      Append(scopeLines, r);
      return;
    }
  }
  if (r->isUnit) {
    char** names = nullptr;
    Dwarf_Signed nameCount = 0;
    rc = dwarf_srcfiles(die, &names, &nameCount, &error);
    if (rc == DW_DLV_OK) {
      for (Dwarf_Signed i = 0; i < nameCount; ++i) {
        r->files.push_back(names[i] ? names[i] : "");
        dwarf_dealloc(dwarfHandle, names[i], DW_DLA_STRING);
      }
      dwarf_dealloc(dwarfHandle, names, DW_DLA_LIST);
    } else if (rc == DW_DLV_ERROR) {
      DropError(error);
      WriteLine("Can`t read included files information");
    }
    // A unit without a readable file list is kept with an empty one, so that
    // its entries and every later unit keep their own unit index.
    r->fileCount = static_cast<int32_t>(r->files.size());
    ++unitIndex;
    r->unit = unitIndex;
    if (r->name.empty() && !r->files.empty()) r->name = r->files.front();
    giveDefaultType();
    Append(compUnitLines, r);
    return;
  }
  if (r->hasLocation && locationUsable) {
    r->lowAddr = scopeLow;
    r->highAddr = scopeHigh;
    giveDefaultType();
    Append(variableLines, r);
    return;
  }
  delete r;
}

// ------------------------------------------------------------- type walk

void TDWarfTree::ProcessattrlistforDataVariable(Dwarf_Die die, DataLableType& descriptor) {
  typePath.clear();
  typeWalkBudget = MaxTypeWalkEntries;
  WalkType(die, descriptor, 0);
}

void TDWarfTree::WalkReferencedType(Dwarf_Attribute attr, DataLableType& descriptor, unsigned depth) {
  Dwarf_Error error = nullptr;
  Dwarf_Off offset = 0;
  if (dwarf_global_formref(attr, &offset, &error) != DW_DLV_OK) {
    DropError(error);
    return;
  }
  // An entry already being walked refers back to itself: stop there.
  if (depth >= MaxTypeDepth || typePath.count(offset)) return;
  Dwarf_Die target = nullptr;
  if (dwarf_offdie_b(dwarfHandle, offset, true, &target, &error) != DW_DLV_OK) {
    DropError(error);
    return;
  }
  typePath.insert(offset);
  WalkType(target, descriptor, depth + 1);
  typePath.erase(offset);
  DropDie(target);
}

void TDWarfTree::WalkType(Dwarf_Die die, DataLableType& d, unsigned depth) {
  if (depth > MaxTypeDepth || typeWalkBudget == 0) return;
  --typeWalkBudget;
  Dwarf_Error error = nullptr;
  Dwarf_Half tag = 0;
  if (dwarf_tag(die, &tag, &error) != DW_DLV_OK) {
    DropError(error);
    return;
  }
  bool isStruct = false, isUnion = false, isMember = false;
  switch (tag) {
    case DW_TAG_array_type: d.isArray = true; break;
    case DW_TAG_pointer_type:
    case DW_TAG_ptr_to_member_type: d.isPointer = true; break;
    case DW_TAG_structure_type: isStruct = true; break;
    case DW_TAG_union_type: isStruct = isUnion = true; break;
    case DW_TAG_member: isMember = true; break;
    case DW_TAG_base_type: break;
    default: return;  // typedef, const, volatile, enumeration, ...: the descriptor stays as it is
  }

  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed attrCount = 0;
  int rc = dwarf_attrlist(die, &attrs, &attrCount, &error);
  if (rc == DW_DLV_ERROR) DropError(error);
  for (Dwarf_Signed i = 0; rc == DW_DLV_OK && i < attrCount; ++i) {
    Dwarf_Attribute attr = attrs[i];
    Dwarf_Half at = 0;
    if (dwarf_whatattr(attr, &at, &error) == DW_DLV_OK) {
      switch (at) {
        case DW_AT_name: {
          char* text = nullptr;
          if (dwarf_formstring(attr, &text, &error) == DW_DLV_OK && text) d.name = text;
          break;
        }
        case DW_AT_encoding: {
          Dwarf_Unsigned v = 0;
          if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) {
            if (v == DW_ATE_float) {
              d.isFloat = true;
              if (d.size == 8) d.isDouble = true;
            } else if (v == DW_ATE_unsigned || v == DW_ATE_unsigned_char || v == DW_ATE_unsigned_fixed) {
              d.isSigned = false;
            }
          }
          break;
        }
        case DW_AT_byte_size: {
          Dwarf_Unsigned v = 0;
          if (dwarf_formudata(attr, &v, &error) == DW_DLV_OK) {
            d.size = static_cast<int32_t>(v);
            if (d.size == 8 && d.isFloat) d.isDouble = true;
          }
          break;
        }
        case DW_AT_data_member_location:
        case DW_AT_location: {
          FirstOperation op = FirstOperationOf(attr);
          if (op.readable) {
            if (op.found) d.offset = static_cast<int32_t>(op.first);
          } else {
            Dwarf_Signed v = 0;
            if (dwarf_formsdata(attr, &v, &error) == DW_DLV_OK) d.offset = static_cast<int32_t>(v);
          }
          break;
        }
        case DW_AT_type:
          if (isMember) {
            std::string memberName = d.name;
            WalkReferencedType(attr, d, depth);
            d.name = memberName;
          } else {
            DataLableType sub;
            WalkReferencedType(attr, sub, depth);
            d.subTypes.push_back(std::move(sub));
          }
          break;
        default: break;
      }
    }
    DropError(error);
    dwarf_dealloc(dwarfHandle, attr, DW_DLA_ATTR);
  }
  if (rc == DW_DLV_OK) dwarf_dealloc(dwarfHandle, attrs, DW_DLA_LIST);

  if (!isStruct) return;
  if (d.CheckIfStructIsProcessed(walkedStructs)) {
    d.selfRefs.push_back(d.name);
    return;
  }
  walkedStructs.emplace(d.name, nullptr);
  // A structure is expanded once, so any cycle through it ends at its second
  // visit: the members start a fresh path.
  std::set<Dwarf_Off> outerPath;
  outerPath.swap(typePath);
  Dwarf_Die child = nullptr;
  rc = TakeStep() ? dwarf_child(die, &child, &error) : DW_DLV_NO_ENTRY;
  while (rc == DW_DLV_OK) {
    DataLableType member;
    WalkType(child, member, depth + 1);
    if (isUnion) member.offset = 0;
    d.subTypes.push_back(std::move(member));
    Dwarf_Die next = nullptr;
    rc = TakeStep() ? dwarf_siblingof(dwarfHandle, child, &next, &error) : DW_DLV_NO_ENTRY;
    DropDie(child);
    child = next;
  }
  DropError(error);
  typePath.swap(outerPath);
  if (!d.name.empty()) typesByName.emplace(d.name, d);
}

// ------------------------------------------------------------- line table

bool TDWarfTree::SrcLinesInCompilationUnit(Dwarf_Die unitDie) {
  Dwarf_Line* lines = nullptr;
  Dwarf_Signed lineCount = 0;
  Dwarf_Error error = nullptr;
  int rc = dwarf_srclines(unitDie, &lines, &lineCount, &error);
  if (rc != DW_DLV_OK) {
    DropError(error);
    return false;
  }
  // The full path of a row depends only on its file number within the table:
  // each one is asked of libdwarf once per unit, and its source entry in the
  // line table made once.
  struct SourceName {
    bool read = false;
    bool ok = false;
    bool sourceKnown = false;
    uint32_t source = 0;
    std::string path;
  };
  std::vector<SourceName> sourceNames;
  std::string uncached;
  for (Dwarf_Signed i = 0; i < lineCount; ++i) {
    Dwarf_Line row = lines[i];
    Dwarf_Unsigned fileNo = 0;
    const bool fileKnown = dwarf_line_srcfileno(row, &fileNo, &error) == DW_DLV_OK;
    DropError(error);
    constexpr Dwarf_Unsigned MaxCachedFile = 1u << 16;
    SourceName* name = nullptr;
    if (fileKnown && fileNo < MaxCachedFile) {
      if (fileNo >= sourceNames.size()) sourceNames.resize(static_cast<size_t>(fileNo) + 1);
      name = &sourceNames[static_cast<size_t>(fileNo)];
    }
    const std::string* sourceName = nullptr;
    if (name && name->read) {
      if (!name->ok) continue;
      sourceName = &name->path;
    } else {
      char* source = nullptr;
      if (dwarf_linesrc(row, &source, &error) != DW_DLV_OK) {
        DropError(error);
        if (name) name->read = true;
        continue;
      }
      std::string& path = name ? name->path : uncached;
      path = source ? source : "";
      dwarf_dealloc(dwarfHandle, source, DW_DLA_STRING);
      if (name) {
        name->read = true;
        name->ok = true;
      }
      sourceName = &path;
    }

    Dwarf_Bool prologueEnd = 0, epilogueBegin = 0, basicBlock = 0, beginStatement = 0, endSequence = 0;
    Dwarf_Unsigned isa = 0, discriminator = 0, lineNo = 0;
    Dwarf_Addr address = 0;
    if (dwarf_prologue_end_etc(row, &prologueEnd, &epilogueBegin, &isa, &discriminator, &error) !=
            DW_DLV_OK ||
        dwarf_lineblock(row, &basicBlock, &error) != DW_DLV_OK ||
        dwarf_linebeginstatement(row, &beginStatement, &error) != DW_DLV_OK) {
      DropError(error);
      continue;
    }
    if (!basicBlock) {
      // The epilogue begins at the row kept last, whichever unit it is of.
      if (epilogueBegin) lineTable.MarkLastEpilogue();
      continue;
    }
    if (dwarf_lineaddr(row, &address, &error) != DW_DLV_OK || !fileKnown ||
        dwarf_lineendsequence(row, &endSequence, &error) != DW_DLV_OK ||
        dwarf_lineno(row, &lineNo, &error) != DW_DLV_OK) {
      DropError(error);
      continue;
    }
    // This libdwarf reports end_sequence on rows that carry epilogue_begin.
    // Such a row is a real end of sequence only when it closes the table.
    if (endSequence && (!epilogueBegin || i + 1 == lineCount)) continue;
    uint32_t source = 0;
    if (name && name->sourceKnown) {
      source = name->source;
    } else {
      source = lineTable.Source(unitIndex, static_cast<int32_t>(fileNo), *sourceName);
      if (name) {
        name->source = source;
        name->sourceKnown = true;
      }
    }
    lineTable.Append(lineNo, static_cast<uint32_t>(address), source, beginStatement != 0, epilogueBegin != 0);
  }
  dwarf_srclines_dealloc(dwarfHandle, lines, lineCount);
  return true;
}

// ------------------------------------------------------------- indexing

namespace {

// Files every record of a list into a map under its key. The records go in
// sorted by key, each at the end of the map, which costs no search; records
// of one key keep their list order, as inserting them one by one would.
template <class Key, class KeyOf>
void IndexList(std::multimap<Key, TMeshOfDatalines*>& map, TMeshOfDatalines& head, KeyOf keyOf) {
  std::vector<TMeshOfDatalines*> records;
  records.reserve(static_cast<size_t>(head.count));
  for (TMeshOfDatalines* r = head.GoToNextLinePointer(); r; r = r->GoToNextLinePointer())
    records.push_back(r);
  std::stable_sort(
      records.begin(), records.end(),
      [&keyOf](const TMeshOfDatalines* a, const TMeshOfDatalines* b) { return keyOf(*a) < keyOf(*b); });
  for (TMeshOfDatalines* r : records) {
    // Past the last key already in the map: at the end; otherwise after the
    // entries of its key, as a plain insertion puts it.
    if (map.empty() || !(keyOf(*r) < map.rbegin()->first))
      map.emplace_hint(map.end(), keyOf(*r), r);
    else
      map.emplace(keyOf(*r), r);
  }
}

}  // namespace

void TDWarfTree::MapDataLines() {
  IndexList(compUnitsByName, compUnitLines,
            [](const TMeshOfDatalines& r) -> const std::string& { return r.name; });
  IndexList(subprogramsByEnd, subprogramLines,
            [](const TMeshOfDatalines& r) { return uint64_t(r.highAddr); });
  IndexList(scopesByName, scopeLines, [](const TMeshOfDatalines& r) -> const std::string& { return r.name; });
  IndexList(variablesByName, variableLines,
            [](const TMeshOfDatalines& r) -> const std::string& { return r.name; });
  // First-generation program addresses are instruction-word addresses.
  lineTable.Finish(generation == ZQ_GENERATION_FIRST ? 5 : 0);
  if (dwarfHandle) {
    Dwarf_Error error = nullptr;
    dwarf_finish(dwarfHandle, &error);
    dwarfHandle = nullptr;
  }
}
