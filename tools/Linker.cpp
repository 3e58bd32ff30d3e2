// zq-ld: links the objects of zq-as, in the order given, into a program image
// with DWARF debugging information.
//
// First generation (machine 0x8100): five program headers, the four cells'
// program memories and the data memory; objects follow each other in
// paragraph numbers and data bytes (each object's data starts on an 8-byte
// boundary). Second generation (machine 0x8101, big-endian header): program
// from address 0, data from kDataBaseQ2, one segment each.
//
// Debugging information, one compilation unit per object: its file list and
// line rows, a subprogram per global code label (up to the next global code
// label), a label entry per other code label and a variable with its base
// type (an array for several elements) per data label. Code addresses are
// paragraph numbers in the first generation (line rows: paragraph * 32) and
// byte addresses in the second. Every data label is listed as visible
// throughout the program (as a .global one is) unless its name is defined in
// more than one place, so that the debugger finds any data label by its name.
//
// Objects are checked as they are read (see readObject); the layout's sums
// saturate instead of wrapping, so an image that would not fit is refused
// before any memory is laid out.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "project/AtomicFile.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace zqtools {
namespace {

struct Placed {
  ObjectFile object;
  std::string path;
  uint64_t textBase = 0;  // text units
  uint64_t dataBase = 0;  // byte address
};

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void put(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, unsigned width, bool bigEndian) {
  for (unsigned i = 0; i < width && offset + i < bytes.size(); ++i) {
    unsigned shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
    bytes[offset + i] = static_cast<uint8_t>((value >> shift) & 0xFF);
  }
}

// The name under which the debugging information lists a source: its folder,
// "//", then its file name. The debugger compares the text after "//" with
// the names of the editor's files.
std::string debugName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  size_t start = slash;
  while (start > 0 && path[start - 1] == '/') --start;
  return path.substr(0, start) + "//" + path.substr(slash + 1);
}

// a + b, or UINT64_MAX where the sum would wrap.
uint64_t addSaturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
// a rounded up to a multiple of 8, or UINT64_MAX where that would wrap.
uint64_t align8(uint64_t a) { return a > UINT64_MAX - 7 ? UINT64_MAX : (a + 7) / 8 * 8; }

// Where a relocation's use is: the source line when the object records it.
bool hasSourceLine(const ObjectFile& o, const Reloc& r) { return r.file != 0 && r.file <= o.files.size(); }

// A message about one relocation: "source:line: text (in object)" when the
// object names the use's line, "zq-ld: object: text" otherwise.
std::string relocMessage(const std::string& objectPath, const ObjectFile& o, const Reloc& r,
                         const std::string& text) {
  if (hasSourceLine(o, r))
    return o.files[r.file - 1] + ":" + std::to_string(r.line) + ": " + text + " (in " + objectPath + ")";
  return "zq-ld: " + objectPath + ": " + text;
}

const char* const kUsage =
    "usage: zq-ld --output=FILE [--library-path=DIR]... [--library=NAME]... OBJECT...\n";

struct TypeSet {
  std::map<DataKind, zqtest::Die> base;
};

zqtest::Die baseType(zqtest::Die cu, TypeSet& types, DataKind kind) {
  auto it = types.base.find(kind);
  if (it != types.base.end()) return it->second;
  const char* name = "int";
  unsigned size = 4, enc = DW_ATE_signed;
  switch (kind) {
    case DataKind::Byte:
      name = "unsigned char";
      size = 1;
      enc = DW_ATE_unsigned_char;
      break;
    case DataKind::Word:
      name = "int";
      size = 4;
      enc = DW_ATE_signed;
      break;
    case DataKind::Quad:
      name = "ZQ_Quad";
      size = 8;
      enc = DW_ATE_unsigned;
      break;
    case DataKind::Float:
      name = "float";
      size = 4;
      enc = DW_ATE_float;
      break;
    case DataKind::Double:
      name = "double";
      size = 8;
      enc = DW_ATE_float;
      break;
    case DataKind::None: break;
  }
  // Encoding before size, so that a double is recognised as such.
  zqtest::Die d = cu.child(DW_TAG_base_type);
  d.string(DW_AT_name, name).data1(DW_AT_encoding, enc).data1(DW_AT_byte_size, size);
  types.base[kind] = d;
  return d;
}

int linkObjects(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> inputs, libraryPaths;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    if (a.rfind("--output=", 0) == 0)
      output = a.substr(9);
    else if (a == "-o" && i + 1 < argc)
      output = argv[++i];
    else if (a.rfind("--library-path=", 0) == 0)
      libraryPaths.push_back(a.substr(15));
    else if (a.rfind("--library=", 0) == 0) {
      std::string name = a.substr(10);
      if (!name.empty() && name[0] == ':') name = name.substr(1);
      std::string found;
      if (!name.empty() && name[0] == '/') found = name;
      for (const std::string& dir : libraryPaths) {
        if (!found.empty()) break;
        std::string candidate = dir + "/" + name;
        std::ifstream probe(candidate);
        if (probe) found = candidate;
      }
      if (found.empty()) {
        std::ifstream probe(name);
        if (probe) found = name;
      }
      if (found.empty()) {
        err << "zq-ld: cannot find library " << name << "\n";
        return 1;
      }
      inputs.push_back(found);
    } else if (!a.empty() && a[0] == '-') {
      err << "zq-ld: warning: ignoring unknown option " << a << "\n";
    } else if (!a.empty()) {
      inputs.push_back(a);
    }
  }
  if (output.empty()) {
    err << "zq-ld: no --output= given\n" << kUsage;
    return 2;
  }
  if (inputs.empty()) {
    err << "zq-ld: no input files\n" << kUsage;
    return 2;
  }

  std::vector<Placed> objects;
  for (const std::string& path : inputs) {
    Placed p;
    std::string error;
    if (!readObject(path, &p.object, &error)) {
      err << "zq-ld: " << error << "\n";
      return 1;
    }
    p.path = path;
    if (!objects.empty() && p.object.arch != objects.front().object.arch) {
      err << "zq-ld: " << path << " is built for " << p.object.arch << ", " << objects.front().path << " for "
          << objects.front().object.arch << "\n";
      return 1;
    }
    objects.push_back(std::move(p));
  }
  const bool q1 = objects.front().object.firstGeneration();

  // Layout. Each object is within the memories (readObject checks that);
  // the sums saturate, so no count of objects makes them wrap past a limit.
  uint64_t text = 0, data = q1 ? 0 : kDataBaseQ2;
  for (Placed& p : objects) {
    if (!q1) text = align8(text);
    p.textBase = text;
    text = addSaturating(text, p.object.textUnits);
    data = align8(data);
    p.dataBase = data;
    data = addSaturating(data, p.object.data.size());
  }
  if (q1 && text > 0x1000) {
    err << "zq-ld: the program takes " << text << " paragraphs; jumps reach only the first 4096\n";
    return 1;
  }
  if (q1 && data > kDataBytesQ1) {
    err << "zq-ld: the data take " << data << " bytes; the data memory holds " << kDataBytesQ1 << "\n";
    return 1;
  }
  if (!q1 && text > kDataBaseQ2) {
    err << "zq-ld: the program takes " << text << " bytes and runs into the data at 0x10000\n";
    return 1;
  }
  if (!q1 && data > kDataEndQ2) {
    err << "zq-ld: the data take " << data - kDataBaseQ2
        << " bytes from 0x10000; the data memory ends at 0x80000\n";
    return 1;
  }

  // Symbols.
  auto address = [](const Placed& p, const Symbol& s) {
    return s.section == Section::Text ? p.textBase + s.value : p.dataBase + s.value;
  };
  std::map<std::string, std::pair<const Placed*, const Symbol*>> globals;
  bool failed = false;
  for (const Placed& p : objects)
    for (const Symbol& s : p.object.symbols) {
      if (!s.global) continue;
      auto it = globals.find(s.name);
      if (it != globals.end()) {
        err << "zq-ld: " << s.name << " is defined in " << it->second.first->path << " and in " << p.path
            << "\n";
        failed = true;
        continue;
      }
      globals[s.name] = {&p, &s};
    }

  // Program and data bytes with relocations applied.
  std::vector<uint8_t> cells[4], dataBytes, textBytes;
  if (q1) {
    for (uint32_t c = 0; c < 4; ++c) {
      for (const Placed& p : objects) {
        const std::vector<uint8_t>& mem = p.object.text[c];
        if (mem.empty()) continue;
        cells[c].resize(p.textBase * 8, 0xFF);
        cells[c].insert(cells[c].end(), mem.begin(), mem.end());
      }
    }
  } else {
    for (const Placed& p : objects) {
      textBytes.resize(p.textBase, 0);
      textBytes.insert(textBytes.end(), p.object.text[0].begin(), p.object.text[0].end());
    }
  }
  for (const Placed& p : objects) {
    dataBytes.resize(p.dataBase - (q1 ? 0 : kDataBaseQ2), 0);
    dataBytes.insert(dataBytes.end(), p.object.data.begin(), p.object.data.end());
  }
  for (const Placed& p : objects) {
    std::map<std::string, const Symbol*> locals;
    for (const Symbol& s : p.object.symbols) locals[s.name] = &s;
    for (const Reloc& r : p.object.relocs) {
      uint64_t value = 0;
      auto local = locals.find(r.symbol);
      if (local != locals.end()) {
        value = address(p, *local->second);
      } else {
        auto g = globals.find(r.symbol);
        if (g == globals.end()) {
          err << relocMessage(p.path, p.object, r, "undefined label " + r.symbol) << "\n";
          failed = true;
          continue;
        }
        value = address(*g->second.first, *g->second.second);
      }
      value += static_cast<uint64_t>(r.addend);
      if (r.width == 4 && value > 0xFFFFFFFFu) {
        err << relocMessage(p.path, p.object, r, "address of " + r.symbol + " does not fit into 32 bits")
            << "\n";
        failed = true;
        continue;
      }
      if (r.section == Section::Text) {
        if (q1)
          put(cells[r.cell], p.textBase * 8 + r.offset, value, r.width, r.bigEndian);
        else
          put(textBytes, p.textBase + r.offset, value, r.width, r.bigEndian);
      } else {
        put(dataBytes, p.dataBase - (q1 ? 0 : kDataBaseQ2) + r.offset, value, r.width, r.bigEndian);
      }
    }
  }
  if (failed) return 1;

  zqtest::ElfImage image;
  if (q1) {
    image = zqtest::q1Image({cells[0], cells[1], cells[2], cells[3]}, dataBytes);
  } else {
    image = zqtest::q2Image();
    if (!textBytes.empty()) image.segments.push_back(zqtest::loadSegment(0, textBytes));
    if (!dataBytes.empty()) {
      zqtest::Segment d = zqtest::loadSegment(static_cast<uint32_t>(kDataBaseQ2), dataBytes);
      d.flags = zqtest::kPfR | zqtest::kPfW;
      image.segments.push_back(d);
    }
  }

  // Debugging information.
  // How many places define each name: a data label whose name is defined
  // once is listed as visible everywhere.
  std::map<std::string, unsigned> definitions;
  for (const Placed& p : objects)
    for (const Symbol& s : p.object.symbols) ++definitions[s.name];

  zqtest::DwarfBuilder dw(3, image.order);
  const uint64_t rowScale = q1 ? 32 : 1;
  for (const Placed& p : objects) {
    const ObjectFile& o = p.object;
    zqtest::LineProgram lp;
    for (const std::string& f : o.files) lp.files.push_back({debugName(f), 0, 0, 0});
    for (const Row& r : o.rows) {
      zqtest::LineRow row;
      row.address = static_cast<uint32_t>((p.textBase * rowScale) + r.address);
      row.file = r.file;
      row.line = r.line;
      row.basicBlock = true;
      row.epilogueBegin = r.epilogue;
      lp.rows.push_back(row);
    }
    if (!lp.rows.empty())
      lp.rows.push_back(zqtest::LineRow::end(static_cast<uint32_t>((p.textBase + o.textUnits) * rowScale)));
    const uint32_t lines = dw.addLineProgram(lp);
    zqtest::Die cu = dw.unit();
    cu.string(DW_AT_producer, "zq-as (stand-in tool chain)")
        .string(DW_AT_name, debugName(o.files.front()))
        .string(DW_AT_comp_dir, dirOf(o.files.front()))
        .addr(DW_AT_low_pc, static_cast<uint32_t>(p.textBase))
        .addr(DW_AT_high_pc, static_cast<uint32_t>(p.textBase + o.textUnits))
        .data4(DW_AT_stmt_list, lines);

    // Subprograms from each global code label to the next one.
    std::vector<const Symbol*> code;
    for (const Symbol& s : o.symbols)
      if (s.section == Section::Text) code.push_back(&s);
    std::sort(code.begin(), code.end(), [](const Symbol* a, const Symbol* b) { return a->value < b->value; });
    std::vector<std::pair<const Symbol*, zqtest::Die>> routines;
    for (size_t i = 0; i < code.size(); ++i) {
      const Symbol* s = code[i];
      if (!s->global) continue;
      uint64_t end = o.textUnits;
      for (size_t j = i + 1; j < code.size(); ++j)
        if (code[j]->global && code[j]->value > s->value) {
          end = code[j]->value;
          break;
        }
      zqtest::Die sp = cu.child(DW_TAG_subprogram);
      sp.string(DW_AT_name, s->name)
          .addr(DW_AT_low_pc, static_cast<uint32_t>(p.textBase + s->value))
          .addr(DW_AT_high_pc, static_cast<uint32_t>(p.textBase + std::max<uint64_t>(end, s->value + 1)))
          .flag(DW_AT_external)
          .data1(DW_AT_decl_file, s->file)
          .data4(DW_AT_decl_line, s->line);
      routines.push_back({s, sp});
    }
    for (const Symbol* s : code) {
      if (s->global) continue;
      zqtest::Die parent = cu;
      for (const auto& r : routines)
        if (r.first->value <= s->value) parent = r.second;
      parent.child(DW_TAG_label)
          .string(DW_AT_name, s->name)
          .addr(DW_AT_low_pc, static_cast<uint32_t>(p.textBase + s->value))
          .data1(DW_AT_decl_file, s->file)
          .data4(DW_AT_decl_line, s->line);
    }
    TypeSet types;
    for (const Symbol& s : o.symbols) {
      if (s.section != Section::Data) continue;
      DataKind kind = s.kind == DataKind::None ? DataKind::Word : s.kind;
      zqtest::Die type = baseType(cu, types, kind);
      if (s.count > 1) {
        zqtest::Die array = cu.child(DW_TAG_array_type);
        array.ref4(DW_AT_type, type);
        array.child(DW_TAG_subrange_type).data4(DW_AT_upper_bound, s.count - 1);
        type = array;
      }
      zqtest::Die v = cu.child(DW_TAG_variable);
      v.string(DW_AT_name, s.name).data1(DW_AT_decl_file, s.file).data4(DW_AT_decl_line, s.line);
      if (s.global || definitions[s.name] == 1) v.flag(DW_AT_external);
      v.block1(DW_AT_location, zqtest::Expr().addr(static_cast<uint32_t>(p.dataBase + s.value)))
          .ref4(DW_AT_type, type);
    }
  }
  dw.addTo(image);

  if (text == 0)
    err << "zq-ld: warning: " << output << " holds no program: the objects have no instructions\n";
  // Written through the atomic writer, so a failed link leaves no half image.
  bool imageFailed = false;
  std::string error;
  const bool written = ReplaceFileThrough(
      output,
      [&](int, const std::string& temp, std::string*) {
        imageFailed = !zqtest::writeElf(image, temp, &error);
        return !imageFailed;
      },
      nullptr);
  if (!written) {
    err << "zq-ld: " << (imageFailed ? error : "cannot write " + output) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int linkerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  // A failure that no check foresaw (memory running out) still ends in a
  // message and a failed link, and leaves no half-written image behind.
  // The atomic writer removes its temporary file before passing an exception on.
  try {
    return linkObjects(argc, argv, out, err);
  } catch (const std::exception& e) {
    err << "zq-ld: " << e.what() << "\n";
  } catch (...) {
    err << "zq-ld: the link failed\n";
  }
  return 1;
}

}  // namespace zqtools
