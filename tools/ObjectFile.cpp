/*
 * Converts an ObjectFile to and from the line-based text format described in ObjectFile.h.
 * writeObject builds the whole text in memory, with records in a fixed order (header, arch, files,
 * size, text cells, data, symbols, relocations, rows, end), and then replaces the file in one
 * step. readObject reads line by line, sends each record to its parser by its first word, and
 * stops at "end". It then checks the processor type, fills in a default file list and runs the
 * cross-record checks in inconsistency(). The hex helpers write two lowercase digits per byte and
 * accept either case when reading.
 */
#include "tools/ObjectFile.h"

#include <cstddef>
#include <fstream>
#include <sstream>

#include "project/AtomicFile.h"

namespace zqtools {
namespace {

const char* sectionName(Section s) { return s == Section::Text ? "text" : "data"; }

// Writes each byte as two digits, high nibble first; for example {0x0A, 0xFF} becomes "0aff".
std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length is rejected before anything is decoded. Otherwise out is cleared and then filled,
// so "0aFF" gives {10, 255}; a bad digit stops the decoding and leaves the bytes read so far in
// out.
bool unhex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

bool parseSection(const std::string& word, Section* s) {
  if (word == "text")
    *s = Section::Text;
  else if (word == "data")
    *s = Section::Data;
  else
    return false;
  return true;
}

}  // namespace

bool writeObject(const ObjectFile& o, const std::string& path, std::string* error) {
  std::ostringstream out;
  out << "zq-object 1\n";
  out << "arch " << o.arch << "\n";
  // Indexes are written from 1 in list order, which is the only order readObject accepts.
  for (size_t i = 0; i < o.files.size(); ++i) out << "file " << i + 1 << " " << o.files[i] << "\n";
  out << "size " << o.textUnits << " " << o.data.size() << "\n";
  // Empty cells get no record, and reading leaves such cells empty.
  for (uint32_t c = 0; c < 4; ++c)
    if (!o.text[c].empty()) out << "text " << c << " " << hex(o.text[c]) << "\n";
  if (!o.data.empty()) out << "data " << hex(o.data) << "\n";
  for (const Symbol& s : o.symbols)
    out << "sym " << s.name << " " << sectionName(s.section) << " " << s.value << " " << (s.global ? 1 : 0)
        << " " << s.file << " " << s.line << " " << static_cast<int>(s.kind) << " " << s.count << "\n";
  for (const Reloc& r : o.relocs) {
    out << "reloc " << sectionName(r.section) << " " << r.cell << " " << r.offset << " " << r.width << " "
        << (r.bigEndian ? 1 : 0) << " " << r.symbol << " " << r.addend;
    // The file and line pair is written only for a known file, so a record without it reads back
    // as file 0.
    if (r.file != 0) out << " " << r.file << " " << r.line;
    out << "\n";
  }
  for (const Row& r : o.rows)
    out << "row " << r.address << " " << r.file << " " << r.line << " " << (r.epilogue ? 1 : 0) << "\n";
  out << "end\n";
  // Written through the atomic writer, so a failed write never leaves a
  // truncated object that make would take as up to date.
  if (!WriteFileReplacing(path, out.str(), nullptr)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

namespace {

// DataKind::None gives 0, which turns off the element-count check in inconsistency().
uint64_t elementBytes(DataKind kind) {
  switch (kind) {
    case DataKind::Byte: return 1;
    case DataKind::Word:
    case DataKind::Float: return 4;
    case DataKind::Quad:
    case DataKind::Double: return 8;
    case DataKind::None: break;
  }
  return 0;
}

// A fault of a damaged object that no single record shows: sizes beyond the
// generation's memories, or a symbol, relocation or row outside its section.
// Empty when the object is consistent. Every comparison is made without
// arithmetic that could wrap.
std::string inconsistency(const ObjectFile& o, uint64_t declaredData) {
  const bool q1 = o.firstGeneration();
  const std::string units = q1 ? " paragraphs" : " bytes";
  if (o.textUnits > o.maxTextUnits())
    return "its program takes " + std::to_string(o.textUnits) + units + "; the program memory holds " +
           std::to_string(o.maxTextUnits());
  if (o.data.size() > o.maxDataBytes())
    return "its data take " + std::to_string(o.data.size()) + " bytes; the data memory holds " +
           std::to_string(o.maxDataBytes());
  if (declaredData != o.data.size())
    return "its size record gives " + std::to_string(declaredData) + " data bytes, its data record holds " +
           std::to_string(o.data.size());
  // Bytes of program memory: first generation, 8 per paragraph in each cell;
  // second generation, the program bytes in cell 0 only.
  const uint64_t textBytes = q1 ? o.textUnits * 8 : o.textUnits;
  for (uint32_t c = 0; c < 4; ++c)
    if (o.text[c].size() > (q1 || c == 0 ? textBytes : 0))
      return "the program bytes of cell " + std::to_string(c) + " do not fit into its size record";
  const std::size_t files = o.files.size();
  for (const Symbol& s : o.symbols) {
    const uint64_t size = s.section == Section::Text ? o.textUnits : o.data.size();
    // A value equal to the section size is allowed, so a label may sit at the very end of its
    // section.
    if (s.value > size) return "symbol " + s.name + " lies outside its section";
    const uint64_t element = elementBytes(s.kind);
    // The check uses division instead of multiplication. For example, with 16 data bytes, a Word
    // label at offset 8 has room for (16-8)/4 = 2 elements, so a count of 3 fails.
    if (s.section == Section::Data && element != 0 && s.count > (size - s.value) / element)
      return "the elements of " + s.name + " reach past the data";
    if (s.file == 0 || s.file > files) return "symbol " + s.name + " names no file of the object";
  }
  for (const Reloc& r : o.relocs) {
    const uint64_t size = r.section == Section::Data ? o.data.size() : o.text[r.cell].size();
    // The offset is tested first, so size - offset cannot wrap. For example, with 8 data bytes,
    // offset 6 and width 4 fails because 4 > 2.
    if (r.offset > size || r.width > size - r.offset)
      return "the relocation of " + r.symbol + " lies outside its section";
    if (r.file > files) return "the relocation of " + r.symbol + " names no file of the object";
  }
  // A first-generation paragraph has 32 debug address slots, so 2 paragraphs allow row addresses 0
  // to 63.
  const uint64_t rowLimit = q1 ? o.textUnits * 32 : o.textUnits;
  for (const Row& r : o.rows) {
    if (r.address >= rowLimit) return "a line row lies outside the program";
    if (r.file == 0 || r.file > files) return "a line row names no file of the object";
  }
  return "";
}

}  // namespace

bool readObject(const std::string& path, ObjectFile* o, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = path + ": cannot open";
    return false;
  }
  *o = ObjectFile();
  std::string line;
  unsigned number = 0;
  bool ended = false;
  uint64_t dataSize = 0;
  // Adds the path and the current line number to the message and returns false, so each parser can
  // return the result of fail directly.
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(file, line)) {
    ++number;
    std::istringstream in(line);
    std::string word;
    in >> word;
    // Only a first line "zq-object 1" is accepted; any other first line is rejected, including an
    // empty one.
    if (number == 1) {
      int version = 0;
      if (word != "zq-object" || !(in >> version) || version != 1) return fail("not an object file of zq-as");
      continue;
    }
    if (word == "arch") {
      in >> o->arch;
    } else if (word == "file") {
      size_t index = 0;
      in >> index;
      std::string rest;
      std::getline(in, rest);
      // Only the single blank that separates the fields is removed, so the rest of the line,
      // including any blanks inside it, becomes the path.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      // Each index must be exactly the next one, so a duplicate, a gap or a reordering fails.
      if (index != o->files.size() + 1) return fail("file records out of order");
      o->files.push_back(rest);
    } else if (word == "size") {
      // The declared data size is kept apart from the data bytes and compared with them in
      // inconsistency().
      if (!(in >> o->textUnits >> dataSize)) return fail("bad size record");
    } else if (word == "text") {
      unsigned cell = 0;
      std::string bytes;
      // The cell is checked to be 3 or less before text[cell] is indexed.
      if (!(in >> cell >> bytes) || cell > 3 || !unhex(bytes, &o->text[cell])) return fail("bad text record");
    } else if (word == "data") {
      std::string bytes;
      if (!(in >> bytes) || !unhex(bytes, &o->data)) return fail("bad data record");
    } else if (word == "sym") {
      Symbol s;
      std::string section;
      int global = 0, kind = 0;
      // The range 0 to 5 covers the six DataKind values.
      if (!(in >> s.name >> section >> s.value >> global >> s.file >> s.line >> kind >> s.count) ||
          !parseSection(section, &s.section) || kind < 0 || kind > 5)
        return fail("bad symbol record");
      s.global = global != 0;
      s.kind = static_cast<DataKind>(kind);
      o->symbols.push_back(s);
    } else if (word == "reloc") {
      Reloc r;
      std::string section;
      int big = 0;
      if (!(in >> section >> r.cell >> r.offset >> r.width >> big >> r.symbol >> r.addend) ||
          !parseSection(section, &r.section) || r.cell > 3 || (r.width != 4 && r.width != 8))
        return fail("bad relocation record");
      // The place of the use, when the record has one.
      if (in >> r.file) {
        if (r.file == 0 || !(in >> r.line)) return fail("bad relocation record");
      } else if (!in.eof()) {
        return fail("bad relocation record");
      }
      r.bigEndian = big != 0;
      o->relocs.push_back(r);
    } else if (word == "row") {
      Row r;
      int epilogue = 0;
      if (!(in >> r.address >> r.file >> r.line >> epilogue)) return fail("bad row record");
      r.epilogue = epilogue != 0;
      o->rows.push_back(r);
    } else if (word == "end") {
      ended = true;
      break;
    } else if (!word.empty()) {
      return fail("unknown record '" + word + "'");
    }
  }
  if (number == 0) return fail("empty file");
  // Reading stops at "end", so anything after that line is never read.
  if (!ended) return fail("object file is cut short");
  if (o->arch != kArchQ1 && o->arch != kArchQ2) return fail("unknown processor type '" + o->arch + "'");
  // An object with no file records gets its own path as file 1, so symbols and rows with the
  // default file 1 pass the checks.
  if (o->files.empty()) o->files.push_back(path);
  const std::string fault = inconsistency(*o, dataSize);
  if (!fault.empty()) {
    *error = path + ": damaged object: " + fault;
    return false;
  }
  return true;
}

}  // namespace zqtools
