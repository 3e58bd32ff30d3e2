// zq-as: a two-pass assembler for both processor generations.
//
// Source syntax (one label, instruction or directive per line; ";" starts a
// comment):
//
//   name:                      a label; in the program section it starts a paragraph
//   .text / .data              switch to program or data memory
//   .global name               the label is visible to other objects
//   .byte / .word / .quad      data: 8-, 32- and 64-bit values (numbers or labels)
//   .float / .double           data: 32- and 64-bit floating-point values
//   .space n / .align n        n zero bytes / zero bytes up to a multiple of n
//   .include "file"            the lines of another file (searched next to the
//                              including file, then in the --include-path folders;
//                              a file may not include itself, directly or through
//                              others)
//   addl @1, @2                an instruction: operand 1, operand 2
//   jne @1, #loop !            "!" ends the paragraph (sets the word's end bit)
//
// Operands: @n the result n instructions back in the commutator; rN register
// N; #value an immediate (number, float, label, label+number); rN+#value the
// register plus the immediate; second generation also @n+#value and the
// memory forms [@n], [@n+#value], [#value], [rN], [rN+#value]. With one
// operand it is operand 2. Operand 1 of "set" names the register written.
//
// A paragraph is the run of instructions up to the one marked "!". In the
// first generation its words are dealt to the four cells in turn (cell 0, 1,
// 2, 3, 0, ...) and a paragraph takes as many paragraph numbers as its
// longest cell needs; code labels are paragraph numbers. In the second
// generation words follow each other in memory and code labels are byte
// addresses.
//
// With --enable-hardware-debugging (second generation) every jump is followed
// by two spare instructions, so that the debugger can patch breakpoints into
// it, and a paragraph without a jump (the program's end) jumps to the trap
// handler's Software_Breakpoint_End, so that the debugger sees the end; commutator distances
// inside the paragraph are adjusted for the inserted words (distances that
// reach back into an earlier paragraph are adjusted only for the words
// inserted in this one).
//
// The work on any input is bounded: includes nest at most 16 deep, a file
// that is being read cannot be included again (an include cycle), and all
// files read, each inclusion counted, may hold at most 16 MiB in at most 4096
// inclusions, so that even an include tree that fans out without a cycle
// ends soon. The program and the data may not outgrow the memories of the
// generation.
#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace zqtools {
namespace {

enum class Kind { Normal, SetReg, Jump, Nop };

struct Mnemonic {
  uint32_t cop = 0;
  uint32_t top = 0;
  Kind kind = Kind::Normal;
};

using MnemonicTable = std::map<std::string, Mnemonic>;

const char* const kCondSuffix[16] = {"",  "e",  "ne", nullptr, "b", "be", "a", "ae",
                                     "s", "ns", "o",  "no",    "l", "le", "g", "ge"};

void addTyped(MnemonicTable& t, const std::vector<std::string>& stems, uint32_t cop,
              const std::vector<std::pair<const char*, uint32_t>>& letters, const std::vector<uint32_t>& tops,
              Kind kind = Kind::Normal) {
  for (const std::string& stem : stems)
    for (uint32_t top : tops)
      for (const auto& l : letters)
        if (l.second == top) t[stem + l.first] = {cop, top, kind};
}

void addConditional(MnemonicTable& t, const std::string& stem, uint32_t cop, bool always) {
  for (uint32_t c = 0; c < 16; ++c) {
    if (!kCondSuffix[c] || (c == 0 && !always)) continue;
    t[stem + kCondSuffix[c]] = {cop, c, Kind::Jump};
  }
}

MnemonicTable tableQ1() {
  const std::vector<std::pair<const char*, uint32_t>> L = {
      {"b", 0}, {"l", 2}, {"q", 3}, {"sb", 8}, {"sl", 10}, {"sq", 11}, {"f", 12}, {"p", 14}, {"c", 15}};
  MnemonicTable t;
  t["nop"] = {0, 0, Kind::Nop};
  addTyped(t, {"get"}, 3, L, {0, 2, 3, 8, 10});
  t["exa"] = {2, 2, Kind::Normal};
  addTyped(t, {"set"}, 4, L, {0, 2, 3, 8, 10}, Kind::SetReg);
  addTyped(t, {"add"}, 5, L, {0, 2, 8, 10, 12, 14, 15});
  addTyped(t, {"sub"}, 6, L, {0, 2, 8, 10, 12, 14, 15});
  addTyped(t, {"mul"}, 7, L, {0, 2, 8, 10, 12, 14, 15});
  addTyped(t, {"adc"}, 8, L, {0, 2});
  addTyped(t, {"sbb"}, 9, L, {0, 2});
  addTyped(t, {"insub"}, 10, L, {0, 2, 8, 10, 12, 14, 15});
  addTyped(t, {"div"}, 11, L, {12});
  addTyped(t, {"sqrt"}, 12, L, {12});
  addTyped(t, {"max"}, 13, L, {0, 2, 8, 10, 12});
  addTyped(t, {"min"}, 14, L, {0, 2, 8, 10, 12});
  addTyped(t, {"abs"}, 15, L, {8, 10, 12});
  addTyped(t, {"or"}, 16, L, {3});
  addTyped(t, {"and"}, 17, L, {3});
  addTyped(t, {"xor"}, 18, L, {3});
  addTyped(t, {"not"}, 19, L, {3});
  addTyped(t, {"norm"}, 20, L, {8, 10, 11});
  addTyped(t, {"pack"}, 21, L, {3});
  addTyped(t, {"patch"}, 22, L, {3});
  addTyped(t, {"sal", "sll"}, 24, L, {0, 2, 3, 8, 10});
  addTyped(t, {"slr"}, 25, L, {0, 2, 3});
  addTyped(t, {"sar"}, 27, L, {8, 10});
  addTyped(t, {"rol"}, 28, L, {0, 2, 3});
  addTyped(t, {"ror"}, 29, L, {0, 2, 3});
  addTyped(t, {"rd"}, 33, L, {0, 2, 3, 8, 10});
  addTyped(t, {"wr"}, 34, L, {0, 2, 3, 8, 10});
  addTyped(t, {"madd"}, 49, L, {14});
  t["clf"] = {56, 12, Kind::Normal};
  t["cslf"] = {58, 12, Kind::Normal};
  t["cfsl"] = {59, 10, Kind::Normal};
  addConditional(t, "j", 30, true);
  t.erase("j");
  t["jmp"] = {30, 0, Kind::Jump};
  t["jc"] = {30, 4, Kind::Jump};
  t["jnc"] = {30, 7, Kind::Jump};
  return t;
}

MnemonicTable tableQ2() {
  const std::vector<std::pair<const char*, uint32_t>> L = {
      {"b", 0},  {"s", 1},  {"l", 2},   {"q", 3},  {"ps", 4}, {"pss", 5}, {"pl", 6}, {"psl", 7},
      {"sb", 8}, {"ss", 9}, {"sl", 10}, {"f", 12}, {"d", 13}, {"p", 14},  {"c", 15}};
  const std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
  const std::vector<uint32_t> arith = {2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
  const std::vector<uint32_t> shifts = {2, 3, 4, 5, 6, 7, 10};
  MnemonicTable t;
  t["nop"] = {0, 0, Kind::Nop};
  t["exal"] = {2, 2, Kind::Normal};
  addTyped(t, {"get"}, 3, L, all);
  addTyped(t, {"set"}, 4, L, all, Kind::SetReg);
  addTyped(t, {"add"}, 5, L, arith);
  addTyped(t, {"sub"}, 6, L, arith);
  addTyped(t, {"mul"}, 7, L, arith);
  addTyped(t, {"adc"}, 8, L, {2, 10});
  addTyped(t, {"sbb"}, 9, L, {2, 10});
  addTyped(t, {"insub"}, 10, L, arith);
  addTyped(t, {"div"}, 11, L, {12, 13});
  addTyped(t, {"sqrt"}, 12, L, {12, 13});
  addTyped(t, {"max"}, 13, L, {2, 4, 5, 6, 7, 10, 12, 13});
  addTyped(t, {"min"}, 14, L, {2, 4, 5, 6, 7, 10, 12, 13});
  addTyped(t, {"abs"}, 15, L, {5, 7, 10, 12, 13});
  addTyped(t, {"or"}, 16, L, {2, 3});
  addTyped(t, {"and"}, 17, L, {2, 3});
  addTyped(t, {"xor"}, 18, L, {2, 3});
  addTyped(t, {"not"}, 19, L, {2, 3});
  addTyped(t, {"norm"}, 20, L, {2, 10});
  addTyped(t, {"pack"}, 21, L, {3});
  addTyped(t, {"patch"}, 22, L, {3});
  addTyped(t, {"bsr"}, 23, L, {2, 3});
  addTyped(t, {"sal", "sll"}, 24, L, shifts);
  addTyped(t, {"slr"}, 25, L, shifts);
  addTyped(t, {"bsf"}, 26, L, {2, 3});
  addTyped(t, {"sar"}, 27, L, shifts);
  addTyped(t, {"rol"}, 28, L, shifts);
  addTyped(t, {"ror"}, 29, L, shifts);
  addTyped(t, {"bc"}, 32, L, {2, 3});
  addTyped(t, {"rd"}, 33, L, all);
  addTyped(t, {"wr"}, 34, L, all);
  addTyped(t, {"fcpy"}, 35, L, {3});
  addTyped(t, {"ib"}, 36, L, {0, 8});
  addTyped(t, {"cb"}, 37, L, {0, 8});
  addTyped(t, {"cbst"}, 38, L, {0, 8});
  t["move"] = {39, 3, Kind::Normal};
  addTyped(t, {"bsw"}, 41, L, {2, 3, 4, 6});
  addTyped(t, {"rdd"}, 43, L, all);
  addTyped(t, {"wrd"}, 44, L, all);
  addTyped(t, {"lt"}, 45, L, {2, 10, 12, 13});
  addTyped(t, {"ge"}, 46, L, {2, 10, 12, 13});
  t["maddp"] = {49, 14, Kind::Normal};
  t["cdf"] = {55, 13, Kind::Normal};
  t["clf"] = {56, 12, Kind::Normal};
  t["cfd"] = {57, 12, Kind::Normal};
  t["cslf"] = {58, 12, Kind::Normal};
  t["cfsl"] = {59, 10, Kind::Normal};
  // The conditional families: the jump, the conditional set, "fors" and "irm".
  addConditional(t, "j", 30, true);
  t.erase("j");
  t["jmp"] = {30, 0, Kind::Jump};
  t["jc"] = {30, 4, Kind::Jump};
  t["jnc"] = {30, 7, Kind::Jump};
  for (uint32_t c = 1; c < 16; ++c) {
    if (!kCondSuffix[c]) continue;
    t[std::string("s") + kCondSuffix[c]] = {31, c, Kind::Normal};
    t[std::string("fors") + kCondSuffix[c]] = {40, c, Kind::Normal};
  }
  for (uint32_t c = 0; c < 16; ++c)
    if (kCondSuffix[c]) t[std::string("irm") + kCondSuffix[c]] = {42, c, Kind::Normal};
  return t;
}

// ------------------------------------------------------------------ values

// An immediate or data value: a constant, or a label plus an addend.
struct Value {
  std::string symbol;
  int64_t constant = 0;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool validIdent(const std::string& s) {
  if (s.empty() || !isIdentStart(s[0])) return false;
  for (char c : s)
    if (!isIdentChar(c)) return false;
  return true;
}

// An integer in C notation (decimal, 0x hex, 0 octal, 0b binary), optionally signed.
bool parseInteger(const std::string& text, int64_t* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  bool negative = false;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    t = trim(t.substr(1));
  }
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) return false;
  int base = 10;
  size_t start = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    base = 16, start = 2;
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B'))
    base = 2, start = 2;
  else if (t.size() > 1 && t[0] == '0')
    base = 8, start = 1;
  uint64_t v = 0;
  for (size_t i = start; i < t.size(); ++i) {
    int d;
    char c = t[i];
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    if (d >= base) return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  if (negative) {
    if (v > (uint64_t(1) << 63)) return false;
    *out = v == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(v);
  } else {
    *out = static_cast<int64_t>(v);  // values above INT64_MAX keep their bits
  }
  return true;
}

bool looksFloat(const std::string& t) {
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return false;
  return t.find_first_of(".eE") != std::string::npos || t == "inf" || t == "-inf" || t == "nan";
}

bool parseDouble(const std::string& text, double* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

uint32_t floatBits(double v) {
  float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

uint64_t doubleBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

// ------------------------------------------------------------------ source

struct SourceLine {
  uint32_t file;  // index into the object's file list, from 1
  uint32_t line;
  std::string text;
};

struct PendingInsn {
  uint32_t cop = 0, top = 0, mode = 0, f1 = 0, f2 = 0;
  bool hasV = false;
  Value v;
  bool f1Distance = false;  // F1 is a commutator distance to adjust
  bool f2Distance = false;  // F2 is a commutator distance to adjust
  bool jump = false;
  bool spare = false;  // inserted by the assembler
  uint32_t file = 0, line = 0;
};

struct Operand {
  enum Type { Distance, Register, Immediate, RegisterImm, DistanceImm } type = Immediate;
  bool memory = false;
  uint32_t number = 0;  // distance or register
  Value value;
};

class Assembler {
 public:
  Assembler(bool firstGeneration, bool debug, bool hardwareDebugging, std::vector<std::string> includePaths,
            std::ostream& err)
      : q1_(firstGeneration),
        debug_(debug),
        hwdebug_(hardwareDebugging && !firstGeneration),
        includePaths_(std::move(includePaths)),
        err_(err),
        table_(firstGeneration ? tableQ1() : tableQ2()) {
    object_.arch = firstGeneration ? kArchQ1 : kArchQ2;
  }

  bool run(const std::string& source);
  const ObjectFile& object() const { return object_; }

 private:
  void error(uint32_t file, uint32_t line, const std::string& message) {
    ++errors_;
    if (errors_ <= 50) err_ << object_.files[file - 1] << ":" << line << ": " << message << "\n";
  }
  bool readSource(const std::string& path, uint32_t includedFrom, uint32_t includedLine, int depth);
  void include(const std::string& path, uint32_t file, uint32_t number, const std::string& name, int depth);
  bool readBounded(std::istream& in, std::string* text);
  uint32_t fileIndex(const std::string& path);
  bool dataFits(const SourceLine& l, uint64_t more);
  void statement(const SourceLine& l);
  void directive(const SourceLine& l, const std::string& name, const std::string& rest);
  void instruction(const SourceLine& l, std::string text);
  bool parseValue(const SourceLine& l, const std::string& text, Value* v);
  bool parseOperand(const SourceLine& l, const std::string& text, Operand* op);
  void defineLabel(const SourceLine& l, const std::string& name);
  void endParagraph();
  void layoutQ1(std::vector<PendingInsn>& insns);
  void layoutQ2(std::vector<PendingInsn>& insns);
  void dataBytes(uint64_t value, unsigned width);
  uint64_t padding(unsigned n) const;
  void alignData(unsigned n);
  void noteData(DataKind kind, uint32_t count);
  void finish();

  bool q1_, debug_, hwdebug_;
  std::vector<std::string> includePaths_;
  std::ostream& err_;
  MnemonicTable table_;
  ObjectFile object_;
  unsigned errors_ = 0;

  std::vector<SourceLine> lines_;
  Section section_ = Section::Text;
  std::vector<PendingInsn> paragraph_;
  uint32_t paragraphFile_ = 0, paragraphLine_ = 0;  // the paragraph's last instruction so far
  std::vector<uint64_t> paragraphStarts_;           // text units
  std::map<std::string, size_t> symbolIndex_;
  std::set<std::string> globals_;
  std::map<std::string, std::pair<uint32_t, uint32_t>> globalWhere_;
  int lastDataLabel_ = -1;  // symbol that the next data directive describes
  bool lastDataLabelOpen_ = false;
  bool dataFull_ = false;  // the data memory's overflow is reported

  // Bounds on reading the sources (see the top of the file).
  static constexpr uint64_t kMaxSourceBytes = 16 << 20;
  static constexpr unsigned kMaxInclusions = 4096;
  uint64_t sourceBytes_ = 0;  // read so far, each inclusion counted
  unsigned inclusions_ = 0;
  bool exhausted_ = false;                        // a bound is reached: read nothing more
  std::vector<std::pair<dev_t, ino_t>> reading_;  // the files being read, outermost first
  std::map<std::string, uint32_t> fileIndex_;
};

uint32_t Assembler::fileIndex(const std::string& path) {
  auto it = fileIndex_.find(path);
  if (it != fileIndex_.end()) return it->second;
  object_.files.push_back(path);
  const uint32_t index = static_cast<uint32_t>(object_.files.size());
  fileIndex_[path] = index;
  return index;
}

// Reads the rest of the stream into text within the bound on all sources;
// false (text incomplete) when the bound is reached.
bool Assembler::readBounded(std::istream& in, std::string* text) {
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const uint64_t n = static_cast<uint64_t>(in.gcount());
    if (n > kMaxSourceBytes - sourceBytes_) {
      sourceBytes_ = kMaxSourceBytes;
      return false;
    }
    sourceBytes_ += n;
    text->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool Assembler::readSource(const std::string& path, uint32_t includedFrom, uint32_t includedLine, int depth) {
  // A fault of the file itself: told by the tool for the main source, at the
  // including line for an included one.
  auto fault = [&](const std::string& main, const std::string& included) {
    if (includedFrom == 0) {
      err_ << "zq-as: " << main << "\n";
      ++errors_;
    } else {
      error(includedFrom, includedLine, included);
    }
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  struct stat st;
  if (!in || ::stat(path.c_str(), &st) != 0)
    return fault("cannot open " + path, "cannot open include file " + path);
  if (S_ISDIR(st.st_mode))
    return fault("cannot read " + path + ": it is a folder", "cannot include folder " + path);
  std::string content;
  const bool complete = readBounded(in, &content);
  if (in.bad()) return fault("cannot read " + path, "cannot read include file " + path);
  if (!complete) {
    exhausted_ = true;
    return fault(path + " is larger than " + std::to_string(kMaxSourceBytes >> 20) + " MiB",
                 "the sources exceed " + std::to_string(kMaxSourceBytes >> 20) +
                     " MiB with this include (each inclusion counts)");
  }
  const uint32_t file = fileIndex(path);
  reading_.push_back({st.st_dev, st.st_ino});
  uint32_t number = 0;
  size_t start = 0;
  while (start < content.size() && !exhausted_) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(start, end - start);
    start = end + 1;
    ++number;
    // Strip the comment; ';' inside a quoted include name does not count.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      if (text[i] == ';' && !quoted) {
        text.erase(i);
        break;
      }
    }
    std::string t = trim(text);
    if (t.rfind(".include", 0) == 0 && (t.size() == 8 || t[8] == ' ' || t[8] == '\t')) {
      std::string name = trim(t.substr(8));
      if (name.size() < 2 || name.front() != '"' || name.back() != '"') {
        error(file, number, "expected .include \"file\"");
        continue;
      }
      include(path, file, number, name.substr(1, name.size() - 2), depth);
      continue;
    }
    lines_.push_back({file, number, t});
  }
  reading_.pop_back();
  return true;
}

// The .include of `name` on line `number` of `path` (file index `file`).
void Assembler::include(const std::string& path, uint32_t file, uint32_t number, const std::string& name,
                        int depth) {
  if (depth >= 16) {
    error(file, number, "includes nested too deeply");
    return;
  }
  std::vector<std::string> candidates;
  if (!name.empty() && name[0] == '/') {
    candidates.push_back(name);
  } else {
    size_t slash = path.find_last_of('/');
    candidates.push_back(slash == std::string::npos ? name : path.substr(0, slash + 1) + name);
    for (const std::string& dir : includePaths_) candidates.push_back(dir + "/" + name);
  }
  for (const std::string& c : candidates) {
    struct stat st;
    if (::stat(c.c_str(), &st) != 0) continue;
    // Only plain files: a device or a pipe might never end, a folder holds no lines.
    if (!S_ISREG(st.st_mode)) {
      error(file, number, "cannot include " + c + ": not a plain file");
      return;
    }
    for (const auto& open : reading_)
      if (open.first == st.st_dev && open.second == st.st_ino) {
        error(file, number,
              "include cycle: " + c +
                  (&open == &reading_.back() ? " includes itself" : " is already being read"));
        return;
      }
    if (++inclusions_ > kMaxInclusions) {
      exhausted_ = true;
      error(file, number, "more than " + std::to_string(kMaxInclusions) + " inclusions in all");
      return;
    }
    readSource(c, file, number, depth + 1);
    return;
  }
  error(file, number, "cannot find include file \"" + name + "\"");
}

bool Assembler::parseValue(const SourceLine& l, const std::string& text, Value* v) {
  std::string t = trim(text);
  *v = Value();
  if (t.empty()) {
    error(l.file, l.line, "missing value");
    return false;
  }
  if (parseInteger(t, &v->constant)) return true;
  if (looksFloat(t) && std::isdigit(static_cast<unsigned char>(t[t[0] == '-' ? 1 : 0]))) {
    double d;
    if (parseDouble(t, &d)) {
      v->constant = floatBits(d);
      return true;
    }
  }
  // label, label+n, label-n
  size_t i = 0;
  while (i < t.size() && isIdentChar(t[i])) ++i;
  std::string name = t.substr(0, i);
  if (!validIdent(name)) {
    error(l.file, l.line, "bad value '" + t + "'");
    return false;
  }
  v->symbol = name;
  std::string rest = trim(t.substr(i));
  if (!rest.empty()) {
    if ((rest[0] != '+' && rest[0] != '-') || !parseInteger(rest, &v->constant)) {
      error(l.file, l.line, "bad value '" + t + "'");
      return false;
    }
  }
  return true;
}

bool parseRegisterName(const std::string& t, uint32_t* n) {
  if (t.size() < 2 || (t[0] != 'r' && t[0] != 'R')) return false;
  int64_t v;
  for (size_t i = 1; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  if (!parseInteger(t.substr(1), &v) || v < 0 || v > 63) return false;
  *n = static_cast<uint32_t>(v);
  return true;
}

bool Assembler::parseOperand(const SourceLine& l, const std::string& text, Operand* op) {
  std::string t = trim(text);
  *op = Operand();
  if (!t.empty() && t.front() == '[') {
    if (t.back() != ']') {
      error(l.file, l.line, "missing ']' in '" + t + "'");
      return false;
    }
    if (q1_) {
      error(l.file, l.line, "memory operands are a second-generation form; use rd and wr");
      return false;
    }
    op->memory = true;
    t = trim(t.substr(1, t.size() - 2));
  }
  if (t.empty()) {
    error(l.file, l.line, "missing operand");
    return false;
  }
  // base (@n or rN), optionally followed by +#value
  std::string base = t, imm;
  size_t plus = t.find('+');
  if ((t[0] == '@' || t[0] == 'r' || t[0] == 'R') && plus != std::string::npos) {
    base = trim(t.substr(0, plus));
    imm = trim(t.substr(plus + 1));
    if (!imm.empty() && imm[0] == '#') imm = imm.substr(1);
  }
  if (base[0] == '#') {
    op->type = Operand::Immediate;
    return parseValue(l, base.substr(1), &op->value);
  }
  if (base[0] == '@') {
    int64_t n;
    if (!parseInteger(base.substr(1), &n) || n < 0 || n > 63) {
      error(l.file, l.line, "commutator distance must be @0 to @63: '" + base + "'");
      return false;
    }
    op->number = static_cast<uint32_t>(n);
    op->type = Operand::Distance;
  } else if (parseRegisterName(base, &op->number)) {
    op->type = Operand::Register;
  } else {
    error(l.file, l.line, "bad operand '" + t + "' (expected @n, rN, #value or a memory form)");
    return false;
  }
  if (!imm.empty() || plus != std::string::npos) {
    if (!parseValue(l, imm, &op->value)) return false;
    if (op->type == Operand::Distance) {
      if (q1_) {
        error(l.file, l.line, "@n+#value is a second-generation form");
        return false;
      }
      op->type = Operand::DistanceImm;
    } else {
      op->type = Operand::RegisterImm;
    }
  }
  return true;
}

void Assembler::defineLabel(const SourceLine& l, const std::string& name) {
  if (!validIdent(name)) {
    error(l.file, l.line, "bad label name '" + name + "'");
    return;
  }
  if (symbolIndex_.count(name)) {
    const Symbol& s = object_.symbols[symbolIndex_[name]];
    error(l.file, l.line, "label '" + name + "' is already defined at line " + std::to_string(s.line));
    return;
  }
  Symbol s;
  s.name = name;
  s.section = section_;
  s.file = l.file;
  s.line = l.line;
  if (section_ == Section::Text) {
    if (!paragraph_.empty()) {
      error(l.file, l.line, "label '" + name + "' inside a paragraph: end the paragraph with '!' first");
      return;
    }
    s.value = object_.textUnits;
    lastDataLabel_ = -1;
  } else {
    s.value = object_.data.size();
    lastDataLabel_ = static_cast<int>(object_.symbols.size());
    lastDataLabelOpen_ = true;
  }
  symbolIndex_[name] = object_.symbols.size();
  object_.symbols.push_back(s);
}

void Assembler::statement(const SourceLine& l) {
  std::string t = l.text;
  if (t.empty()) return;
  // Leading label.
  size_t i = 0;
  while (i < t.size() && isIdentChar(t[i])) ++i;
  if (i > 0 && i < t.size() && t[i] == ':' && t[0] != '.') {
    defineLabel(l, t.substr(0, i));
    t = trim(t.substr(i + 1));
    if (t.empty()) return;
  }
  if (t[0] == '.') {
    size_t e = t.find_first_of(" \t");
    std::string name = t.substr(0, e);
    std::string rest = e == std::string::npos ? "" : trim(t.substr(e));
    directive(l, name, rest);
    return;
  }
  instruction(l, t);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : text) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!trim(cur).empty() || !out.empty()) out.push_back(trim(cur));
  return out;
}

// Zero bytes up to the next multiple of n.
uint64_t Assembler::padding(unsigned n) const { return (n - object_.data.size() % n) % n; }

void Assembler::alignData(unsigned n) { object_.data.insert(object_.data.end(), padding(n), 0); }

// Whether `more` data bytes still fit into the data memory; reports the first
// overflow (the data after it are left out, the object is not written).
bool Assembler::dataFits(const SourceLine& l, uint64_t more) {
  const uint64_t room =
      object_.maxDataBytes() - std::min<uint64_t>(object_.data.size(), object_.maxDataBytes());
  if (more <= room) return true;
  if (!dataFull_)
    error(l.file, l.line,
          "the data exceed the data memory of " + std::to_string(object_.maxDataBytes()) + " bytes");
  dataFull_ = true;
  return false;
}

void Assembler::dataBytes(uint64_t value, unsigned width) {
  // Both generations read data values least significant byte first (the
  // second generation's memory operands reverse the stored order back).
  for (unsigned i = 0; i < width; ++i) {
    unsigned shift = 8 * i;
    object_.data.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

void Assembler::noteData(DataKind kind, uint32_t count) {
  if (lastDataLabel_ < 0) return;
  Symbol& s = object_.symbols[lastDataLabel_];
  if (s.kind == DataKind::None && lastDataLabelOpen_) {
    s.kind = kind;
    s.count = count;
    // The label sits where the first (aligned) element begins.
    s.value = object_.data.size();
  } else if (s.kind == kind) {
    s.count += count;
  } else {
    lastDataLabel_ = -1;
  }
  lastDataLabelOpen_ = false;
}

void Assembler::directive(const SourceLine& l, const std::string& name, const std::string& rest) {
  if (name == ".text" || name == ".data") {
    if (!paragraph_.empty()) {
      error(l.file, l.line, "section switch inside a paragraph: end the paragraph with '!' first");
      return;
    }
    section_ = name == ".text" ? Section::Text : Section::Data;
    lastDataLabel_ = -1;
    return;
  }
  if (name == ".global" || name == ".globl") {
    for (const std::string& n : splitList(rest)) {
      if (!validIdent(n)) {
        error(l.file, l.line, "bad label name '" + n + "'");
        continue;
      }
      globals_.insert(n);
      globalWhere_.emplace(n, std::make_pair(l.file, l.line));
    }
    return;
  }
  if (section_ == Section::Text) {
    error(l.file, l.line, "directive " + name + " is not allowed in the program section (.data first)");
    return;
  }
  std::vector<std::string> items = splitList(rest);
  auto needItems = [&]() {
    if (items.empty()) {
      error(l.file, l.line, name + " needs at least one value");
      return false;
    }
    return true;
  };
  if (name == ".byte" || name == ".word" || name == ".long" || name == ".quad") {
    if (!needItems()) return;
    const unsigned width = name == ".byte" ? 1 : name == ".quad" ? 8 : 4;
    if (!dataFits(l, padding(width) + uint64_t(width) * items.size())) return;
    alignData(width);
    noteData(width == 1   ? DataKind::Byte
             : width == 4 ? DataKind::Word
                          : DataKind::Quad,
             static_cast<uint32_t>(items.size()));
    for (const std::string& item : items) {
      Value v;
      if (!parseValue(l, item, &v)) {
        dataBytes(0, width);
        continue;
      }
      if (!v.symbol.empty()) {
        if (width == 1) {
          error(l.file, l.line, "a label does not fit into .byte");
        } else {
          Reloc r;
          r.section = Section::Data;
          r.offset = object_.data.size();
          r.width = width;
          r.bigEndian = false;
          r.symbol = v.symbol;
          r.addend = v.constant;
          r.file = l.file;
          r.line = l.line;
          object_.relocs.push_back(r);
        }
        dataBytes(0, width);
        continue;
      }
      const int64_t lo = width == 8 ? INT64_MIN : -(int64_t(1) << (8 * width - 1));
      const uint64_t hi = width == 8 ? UINT64_MAX : (uint64_t(1) << (8 * width)) - 1;
      if (width < 8 && (v.constant < lo || (v.constant > 0 && static_cast<uint64_t>(v.constant) > hi)))
        error(l.file, l.line, "value " + item + " does not fit into " + name);
      dataBytes(static_cast<uint64_t>(v.constant), width);
    }
    return;
  }
  if (name == ".float" || name == ".double") {
    if (!needItems()) return;
    const bool single = name == ".float";
    if (!dataFits(l, padding(single ? 4 : 8) + uint64_t(single ? 4 : 8) * items.size())) return;
    alignData(single ? 4 : 8);
    noteData(single ? DataKind::Float : DataKind::Double, static_cast<uint32_t>(items.size()));
    for (const std::string& item : items) {
      double d = 0;
      if (!parseDouble(item, &d)) error(l.file, l.line, "bad floating-point value '" + item + "'");
      if (single)
        dataBytes(floatBits(d), 4);
      else
        dataBytes(doubleBits(d), 8);
    }
    return;
  }
  if (name == ".space" || name == ".align") {
    int64_t n = 0;
    if (items.size() != 1 || !parseInteger(items[0], &n) || n < 0 || n > 0x100000) {
      error(l.file, l.line, name + " needs one count from 0 to 1048576");
      return;
    }
    if (!dataFits(l, name == ".space" ? static_cast<uint64_t>(n)
                     : n > 0          ? padding(static_cast<unsigned>(n))
                                      : 0))
      return;
    if (name == ".space") {
      noteData(DataKind::Byte, static_cast<uint32_t>(n));
      object_.data.insert(object_.data.end(), static_cast<size_t>(n), 0);
    } else if (n > 0) {
      alignData(static_cast<unsigned>(n));
    }
    return;
  }
  error(l.file, l.line, "unknown directive " + name);
}

void Assembler::instruction(const SourceLine& l, std::string text) {
  if (section_ != Section::Text) {
    error(l.file, l.line, "instruction in the data section (.text first)");
    return;
  }
  bool ends = false;
  if (!text.empty() && text.back() == '!') {
    ends = true;
    text = trim(text.substr(0, text.size() - 1));
  }
  size_t e = text.find_first_of(" \t");
  std::string mnemonic = text.substr(0, e);
  std::string rest = e == std::string::npos ? "" : trim(text.substr(e));
  for (char& c : mnemonic) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = table_.find(mnemonic);
  if (it == table_.end()) {
    error(l.file, l.line,
          "unknown instruction '" + mnemonic + "' for " + (q1_ ? "the first" : "the second") + " generation");
    return;
  }
  const Mnemonic m = it->second;
  PendingInsn p;
  p.cop = m.cop;
  p.top = m.top;
  p.file = l.file;
  p.line = l.line;
  p.jump = m.kind == Kind::Jump;
  std::vector<std::string> ops = splitList(rest);
  if (ops.size() > 2) {
    error(l.file, l.line, "too many operands");
    return;
  }
  if (m.kind == Kind::Nop && !ops.empty()) {
    error(l.file, l.line, "nop takes no operands");
    return;
  }
  if (m.kind == Kind::SetReg && ops.size() != 2) {
    error(l.file, l.line, mnemonic + " needs a register and a source: " + mnemonic + " rN, source");
    return;
  }
  if (m.kind == Kind::Jump && ops.empty()) {
    error(l.file, l.line, mnemonic + " needs a target");
    return;
  }
  if (ops.size() == 2) {
    Operand op1;
    if (!parseOperand(l, ops[0], &op1)) return;
    if (m.kind == Kind::SetReg) {
      if (op1.type != Operand::Register || op1.memory) {
        error(l.file, l.line, "operand 1 of " + mnemonic + " must be a register rN");
        return;
      }
      p.f1 = op1.number;
    } else {
      if (op1.type != Operand::Distance || op1.memory) {
        error(l.file, l.line, "operand 1 must be a commutator distance @n");
        return;
      }
      p.f1 = op1.number;
      p.f1Distance = true;
    }
  }
  if (!ops.empty()) {
    Operand op2;
    if (!parseOperand(l, ops.back(), &op2)) return;
    p.f2 = op2.number;
    switch (op2.type) {
      case Operand::Distance:
        p.mode = q1_ ? 0 : (op2.memory ? 1 : 0);
        p.f2Distance = true;
        break;
      case Operand::Register: p.mode = q1_ ? 1 : (op2.memory ? 3 : 2); break;
      case Operand::Immediate:
        p.mode = q1_ ? 2 : (op2.memory ? 1 : 0);
        p.f2 = 0;
        p.hasV = true;
        p.v = op2.value;
        break;
      case Operand::RegisterImm:
        p.mode = q1_ ? 3 : (op2.memory ? 3 : 2);
        p.hasV = true;
        p.v = op2.value;
        break;
      case Operand::DistanceImm:
        p.mode = op2.memory ? 1 : 0;
        p.hasV = true;
        p.v = op2.value;
        p.f2Distance = true;
        break;
    }
    if (p.hasV && p.v.symbol.empty() &&
        (p.v.constant < INT32_MIN || p.v.constant > static_cast<int64_t>(UINT32_MAX))) {
      error(l.file, l.line, "immediate " + ops.back() + " does not fit into 32 bits");
      return;
    }
  }
  paragraphFile_ = l.file;
  paragraphLine_ = l.line;
  paragraph_.push_back(p);
  if (ends) endParagraph();
}

// The spare word the debugger's breakpoint patterns are made of: "getl #0".
PendingInsn spare() {
  PendingInsn s;
  s.cop = 3;
  s.top = 2;
  s.hasV = true;
  s.spare = true;
  return s;
}

void Assembler::endParagraph() {
  std::vector<PendingInsn> insns;
  insns.swap(paragraph_);
  if (insns.empty()) return;
  paragraphStarts_.push_back(object_.textUnits);
  if (hwdebug_) {
    std::vector<PendingInsn> out;
    bool anyJump = false;
    for (const PendingInsn& p : insns) anyJump = anyJump || p.jump;
    // A paragraph without a jump ends the program: in a debug build it goes
    // to the trap handler's end routine instead, so the debugger sees the end.
    if (!anyJump) {
      PendingInsn end;
      end.cop = 30;
      end.hasV = true;
      end.v.symbol = "Software_Breakpoint_End";
      end.jump = true;
      end.spare = true;
      end.file = insns.back().file;
      end.line = insns.back().line;
      insns.push_back(end);
    }
    std::vector<size_t> newPos(insns.size());
    for (size_t i = 0; i < insns.size(); ++i) {
      newPos[i] = out.size();
      out.push_back(insns[i]);
      if (insns[i].jump) {
        out.push_back(spare());
        out.push_back(spare());
      }
    }
    // Commutator distances inside the paragraph skip the inserted words.
    for (size_t i = 0; i < insns.size(); ++i) {
      PendingInsn& p = out[newPos[i]];
      auto adjust = [&](uint32_t d) -> uint32_t {
        if (d == 0) return 0;
        if (d <= i) return static_cast<uint32_t>(newPos[i] - newPos[i - d]);
        return static_cast<uint32_t>(d + (newPos[i] - i));
      };
      if (p.f1Distance) {
        uint32_t d = adjust(p.f1);
        if (d > 63)
          error(p.file, p.line, "commutator distance exceeds @63 after the inserted debugging words");
        p.f1 = d & 63;
      }
      if (p.f2Distance) {
        uint32_t d = adjust(p.f2);
        if (d > 63)
          error(p.file, p.line, "commutator distance exceeds @63 after the inserted debugging words");
        p.f2 = d & 63;
      }
    }
    // The end bit may not sit on a spare word: an empty word closes the paragraph.
    if (out.back().spare) {
      PendingInsn nop;
      nop.spare = true;
      out.push_back(nop);
    }
    insns.swap(out);
  }
  if (q1_)
    layoutQ1(insns);
  else
    layoutQ2(insns);
}

void Assembler::layoutQ1(std::vector<PendingInsn>& insns) {
  const uint64_t base = object_.textUnits;
  uint64_t cellBytes[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < insns.size(); ++k) {
    const PendingInsn& p = insns[k];
    const uint32_t cell = static_cast<uint32_t>(k % 4);
    zqtest::q1::Insn w;
    w.cop(p.cop).top(p.top).sfx(p.mode).f1(p.f1).f2(p.f2).cmp(k + 1 == insns.size() ? 1 : 0);
    if (p.hasV) w.v(p.v.symbol.empty() ? static_cast<uint32_t>(p.v.constant) : 0);
    std::vector<uint8_t> bytes;
    try {
      bytes = zqtest::q1::toBytes(w, zqtest::ByteOrder::Little);
    } catch (const std::exception& e) {
      error(p.file, p.line, e.what());
      continue;
    }
    const uint64_t offset = base * 8 + cellBytes[cell];
    if (offset + bytes.size() > zqtest::q1::kProgramMemoryBytes) {
      error(p.file, p.line, "program memory of cell " + std::to_string(cell) + " is full");
      return;
    }
    std::vector<uint8_t>& mem = object_.text[cell];
    if (mem.size() < offset) mem.resize(offset, 0xFF);
    mem.insert(mem.end(), bytes.begin(), bytes.end());
    if (p.hasV && !p.v.symbol.empty()) {
      Reloc r;
      r.section = Section::Text;
      r.cell = cell;
      r.offset = offset + 4;
      r.width = 4;
      r.bigEndian = true;  // the V word is always stored most significant byte first
      r.symbol = p.v.symbol;
      r.addend = p.v.constant;
      r.file = p.file;
      r.line = p.line;
      object_.relocs.push_back(r);
    }
    if (debug_ && !p.spare)
      object_.rows.push_back({base * 32 + std::min<uint64_t>(k, 31), p.file, p.line, false});
    cellBytes[cell] += bytes.size();
  }
  uint64_t longest = 0;
  for (uint64_t b : cellBytes) longest = std::max(longest, b);
  const uint64_t units = std::max<uint64_t>(1, (longest + 7) / 8);
  object_.textUnits = base + units;
  // Every cell's memory reaches the end of the paragraph, so the next one
  // starts at the right offset.
  for (auto& mem : object_.text)
    if (mem.size() < object_.textUnits * 8 && !mem.empty()) mem.resize(object_.textUnits * 8, 0xFF);
}

void Assembler::layoutQ2(std::vector<PendingInsn>& insns) {
  std::vector<uint8_t>& mem = object_.text[0];
  for (size_t k = 0; k < insns.size(); ++k) {
    const PendingInsn& p = insns[k];
    zqtest::q2::Insn w;
    w.cop(p.cop).top(p.top).form(p.mode).f1(p.f1).f2(p.f2).cmp(k + 1 == insns.size() ? 1 : 0);
    if (p.hasV) w.v(p.v.symbol.empty() ? static_cast<uint32_t>(p.v.constant) : 0);
    std::vector<uint8_t> bytes;
    try {
      bytes = zqtest::q2::toBytes(w);
    } catch (const std::exception& e) {
      error(p.file, p.line, e.what());
      continue;
    }
    const uint64_t offset = mem.size();
    if (offset + bytes.size() > kProgramUnitsQ2) {
      error(p.file, p.line, "program memory is full: the program runs into the data at 0x10000");
      return;
    }
    mem.insert(mem.end(), bytes.begin(), bytes.end());
    if (p.hasV && !p.v.symbol.empty()) {
      Reloc r;
      r.section = Section::Text;
      r.offset = offset + 4;
      r.width = 4;
      r.bigEndian = false;  // instruction and V words are little-endian
      r.symbol = p.v.symbol;
      r.addend = p.v.constant;
      r.file = p.file;
      r.line = p.line;
      object_.relocs.push_back(r);
    }
    if (debug_ && !p.spare) object_.rows.push_back({offset, p.file, p.line, false});
  }
  // Paragraphs start on 8-byte boundaries (the breakpoint search reads memory
  // in 64-bit words from the paragraph start).
  while (mem.size() % 8 != 0) mem.push_back(0);
  object_.textUnits = mem.size();
}

void Assembler::finish() {
  if (!paragraph_.empty()) {
    // Reported on the last instruction: the line that lacks the '!'.
    error(paragraphFile_, paragraphLine_, "paragraph not ended: mark its last instruction with '!'");
    paragraph_.clear();
  }
  for (const std::string& g : globals_) {
    auto it = symbolIndex_.find(g);
    if (it == symbolIndex_.end()) {
      auto where = globalWhere_[g];
      error(where.first, where.second, ".global names '" + g + "', which is not defined here");
      continue;
    }
    object_.symbols[it->second].global = true;
  }
  // Epilogue: the first row of the last paragraph before each global code
  // label (and before the end), so that "step out" stops where a routine returns.
  if (debug_ && !object_.rows.empty()) {
    std::set<uint64_t> bounds;
    for (const Symbol& s : object_.symbols)
      if (s.section == Section::Text && s.global) bounds.insert(s.value);
    bounds.insert(object_.textUnits);
    const uint64_t scale = q1_ ? 32 : 1;
    for (uint64_t bound : bounds) {
      uint64_t last = UINT64_MAX;
      for (uint64_t start : paragraphStarts_)
        if (start < bound) last = start;
      if (last == UINT64_MAX) continue;
      for (Row& r : object_.rows)
        if (r.address >= last * scale && r.address < bound * scale) {
          r.epilogue = true;
          break;
        }
    }
  }
  // Undefined labels are left to the linker, which sees every object.
}

bool Assembler::run(const std::string& source) {
  if (!readSource(source, 0, 0, 0)) return false;
  for (const SourceLine& l : lines_) statement(l);
  finish();
  return errors_ == 0;
}

std::string defaultOutput(const std::string& source) {
  size_t slash = source.find_last_of('/');
  size_t dot = source.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return source + ".o";
  return source.substr(0, dot) + ".o";
}

const char* const kUsage =
    "usage: zq-as --arch=ZQc7752600703|ZQc775K600704 [-g] [--enable-hardware-debugging]\n"
    "             [--include-path=DIR]... [--output=FILE] SOURCE\n";

}  // namespace

int assemblerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::string arch, output, source;
  bool debug = false, hwdebug = false;
  std::vector<std::string> includes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    if (a.rfind("--arch=", 0) == 0)
      arch = a.substr(7);
    else if (a == "-g")
      debug = true;
    else if (a.rfind("--include-path=", 0) == 0)
      includes.push_back(a.substr(15));
    else if (a == "--enable-hardware-debugging")
      hwdebug = true;
    else if (a.rfind("--output=", 0) == 0)
      output = a.substr(9);
    else if (a == "-o" && i + 1 < argc)
      output = argv[++i];
    else if (!a.empty() && a[0] == '-')
      err << "zq-as: warning: ignoring unknown option " << a << "\n";
    else if (source.empty())
      source = a;
    else {
      err << "zq-as: more than one source file: " << source << " and " << a << "\n";
      return 2;
    }
  }
  if (source.empty()) {
    err << "zq-as: no source file\n" << kUsage;
    return 2;
  }
  if (arch != kArchQ1 && arch != kArchQ2) {
    err << "zq-as: "
        << (arch.empty() ? std::string("no --arch= given") : "unknown processor type '" + arch + "'")
        << " (expected " << kArchQ1 << " or " << kArchQ2 << ")\n";
    return 2;
  }
  if (output.empty()) output = defaultOutput(source);
  // The debugging information names the source by its full path.
  if (source[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) {
      source = std::string(cwd) + "/" + source;
      free(cwd);
    }
  }
  // A failure that no check foresaw (memory running out) still ends in a
  // message and no object.
  try {
    Assembler as(arch == kArchQ1, debug, hwdebug, includes, err);
    if (!as.run(source)) return 1;
    const ObjectFile& object = as.object();
    if (object.textUnits == 0 && object.data.empty())
      err << "zq-as: warning: " << source << " holds no instructions and no data\n";
    std::string error;
    if (!writeObject(object, output, &error)) {
      err << "zq-as: " << error << "\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    err << "zq-as: " << e.what() << "\n";
  } catch (...) {
    err << "zq-as: the assembly failed\n";
  }
  return 1;
}

}  // namespace zqtools
