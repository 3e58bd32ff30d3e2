/*
 * Evaluates a C-style expression of labels, literals, casts, member access, subscripts, sizeof and
 * operators, asking TParrentInterface to resolve labels and types and to read memory.
 * SolveStringOfElements first rewrites the text (joined type words, sizeof, marked floating
 * literals), then solves parentheses innermost first, writing each result back as marked text
 * whose type is kept in registeredTypes and whose exact floating value is kept in solvedFloatings.
 * SolveBasicElement cuts text into AreaBlocks, and ProcessBasicBlocksRelations reduces them in
 * stages: operand values (ZeroRaw), member access (FirstRaw), prefix operators (SecondRaw), then
 * one pass per precedence level (ThirdRawRaw). Each stage writes a text into message when it
 * fails, and the final block's value fills address, value, size and the flags.
 */
#include "symbols/StringParametersResolving.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Marks the evaluator writes into the expression text.
const char kValueBracket[] = "^*^*^^";  // opens and closes a solved parenthesis
// The number n between the marks indexes registeredTypes and also keys solvedFloatings;
// ProcessAreaAsType is handed the text between the two marks and skips its leading '@'.
const char kTypeRefOpen = 0x0D;         // 0x0D "@" index 0x0E: type of the solved value
const char kTypeRefClose = 0x0E;
// A plain '*' would be cut out as an operator character when blocks are split; ResolveCastType
// counts both this mark and '*' as pointer levels.
const char kCastStar = 0x0F;  // '*' inside a cast type name
// The number of 0x19 characters between the two 0x18 marks is the registeredTypes index: index 2
// is written 0x18 0x19 0x19 0x18. SecondRaw reads the token back from the end of a block's prefix.
const char kCastMark = 0x18;  // 0x18, n x 0x19, 0x18: cast to registered type n
const char kCastIndex = 0x19;
// Written by ProcessSizeof when sizeof's operand is not a parenthesised type; SecondRaw then
// replaces the operand's value by the size of its type.
const char kSizeofMark = 0x08;  // sizeof applied to the following operand
// Stored in the cut position once the last operand has been taken, so the next cut reports that
// the text is used up.
const uint64_t kNoPosition = ~uint64_t(0);

// The words ProcessBasickTypes joins when only blanks lie between two of them.
const char* const kBasicTypeWords[] = {"double", "float", "long",     "int",
                                       "short",  "char",  "unsigned", "signed"};

// Characters of identifiers and decimal numbers, ASCII only; ProcessBasickTypes and ProcessSizeof
// use it to find whole words.
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBasicTypeWord(const std::string& word) {
  for (const char* w : kBasicTypeWords)
    if (word == w) return true;
  return false;
}

// Low `size` bytes; every size outside 1..7 keeps all 64 bits.
uint64_t SizeMask(int64_t size) {
  // Size 2 gives 0xFFFF; sizes 0, 8, negative or larger give all 64 bits, so an unknown size
  // behaves as a 64-bit value.
  if (size >= 1 && size <= 7) return (uint64_t(1) << (8 * size)) - 1;
  return ~uint64_t(0);
}

// Position of the sign bit of a value of `size` bytes.
unsigned SignBitOf(int64_t size) { return (size >= 1 && size <= 7) ? unsigned(8 * size - 1) : 63u; }

// For size 1 this tests bit 7, for size 4 bit 31, and for any other size bit 63.
bool SignBitSet(uint64_t v, int64_t size) { return ((v >> SignBitOf(size)) & 1u) != 0; }

// Value of `size` bytes, sign-extended to 64 bits.
uint64_t SignExtend(uint64_t v, int64_t size) {
  // Size 1: 0xFF has bit 7 set and becomes all ones (-1), while 0x7F stays 0x7F.
  const uint64_t m = SizeMask(size);
  v &= m;
  if (SignBitSet(v, size)) v |= ~m;
  return v;
}

// Element size of fWriteAsNumb reads: size modulo 8, 0 meaning 8.
int ElementSize(int64_t size) {
  // Size 12 gives 4, size 16 gives 8, size 3 gives 3, and zero or negative sizes give 8.
  if (size <= 0) return 8;
  const int m = int(size % 8);
  return m == 0 ? 8 : m;
}

// A negative size counts as 0 bytes, so sizeof and pointer steps treat such a type as empty.
uint64_t SizeOfType(int32_t size) { return size < 0 ? 0 : uint64_t(size); }

// Leading decimal digits as an unsigned number (wrapping past 64 bits).
uint64_t ReadUnsignedDecimal(const std::string& s) {
  // Reading stops at the first non-digit, so "12,5" gives 12 and an empty text or "-3" gives 0;
  // overflow wraps modulo 2^64.
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) break;
    v = v * 10u + uint64_t(c - '0');
  }
  return v;
}

// Truncation toward zero with every input defined: NaN gives 0, values from
// 2^63 up are taken as unsigned, and values beyond the 64-bit range
// (infinities included) saturate.
uint64_t FloatToInteger(double d) {
  // Each range test comes before the cast that would be undefined in that range: 1e19 takes the
  // unsigned cast, and -1.5 goes through int64_t to -1, which is all ones.
  if (std::isnan(d)) return 0;
  if (d >= 18446744073709551616.0) return ~uint64_t(0);
  if (d >= 9223372036854775808.0) return uint64_t(d);
  // Anything at or below -2^63 gives 2^63, the bit pattern of the lowest int64_t.
  if (d <= -9223372036854775808.0) return uint64_t(1) << 63;
  return uint64_t(int64_t(d));
}

// Double to float with overflow to infinity written out.
float DoubleToFloat(double d) {
  // NaN is passed through as a float NaN rather than falling into the range tests below.
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // Half a unit above FLT_MAX rounds to infinity.
  const double limit = double(FLT_MAX) + std::ldexp(1.0, 103);
  // Finite doubles below the limit convert normally, those between FLT_MAX and the limit round
  // down to FLT_MAX, and the explicit tests keep float(d) within the float range.
  if (d >= limit) return std::numeric_limits<float>::infinity();
  if (d <= -limit) return -std::numeric_limits<float>::infinity();
  return float(d);
}

// Shortest text that reads back to the same value, independent of the locale.
std::string FloatingText(double d) {
  // to_chars without a format gives the shortest round-trip form, and 64 characters exceed the
  // longest such form of a double, so the result pointer is used without an error check.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// The float overload gives the shortest form of the float itself, so 0.1f prints "0.1" rather than
// the digits of its double widening.
std::string FloatingText(float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

// The whole text as a decimal floating number, independent of the locale.
bool ParseFloating(const std::string& s, double* out) {
  // The whole text must be consumed: "1.5x" and an empty text fail. from_chars takes no leading
  // '+' and no hexadecimal form in general format.
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  double d = 0.0;
  auto r = std::from_chars(b, e, d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e) return false;
  *out = d;
  return true;
}

void EraseAll(std::string* s, const std::string& what) {
  // Each search restarts at the beginning, so pieces brought together by an earlier erase are
  // removed too.
  for (size_t p = s->find(what); p != std::string::npos; p = s->find(what)) s->erase(p, what.size());
}

// The result refers into t or into fallback, so both must outlive its use.
const DataLableType& FirstSubType(const DataLableType& t, const DataLableType& fallback) {
  return t.subTypes.empty() ? fallback : t.subTypes[0];
}

// Index of the ']' closing the first '[' of s: starts at the first ']' from
// position 1 and moves over nested groups. npos when there is none.
size_t ClosingBracket(const std::string& s, char open, char close) {
  // For "a[b[c]]d": the first '[' is at 1 and the first ']' at 5; the '[' at 3 lies before 5, so c
  // moves to the next ']' at 6, and no further '[' comes before it, so 6 closes the outer group.
  // With no '[' the first ']' is returned unchanged.
  const size_t o = s.find(open);
  size_t c = s.find(close, 1);
  if (o == std::string::npos || c == std::string::npos) return c;
  size_t inner = o;
  for (;;) {
    const size_t n = s.find(open, inner + 1);
    if (n == std::string::npos || n > c) break;
    inner = n;
    c = s.find(close, c + 1);
    if (c == std::string::npos) return c;
  }
  return c;
}

// The codes GetAfterRelations gives to two-character operators ("->" 7, "<<" 12, ">>" 13, "<=" 15,
// ">=" 17, "==" 18, "!=" 19, "&&" 23, "||" 24); CheckBeforeRelations strips that many characters
// from the next block's prefix.
bool IsTwoCharRelation(int code) {
  switch (code) {
    case 7:
    case 12:
    case 13:
    case 15:
    case 17:
    case 18:
    case 19:
    case 23:
    case 24: return true;
    default: return false;
  }
}

// A structure or union (or a type that stands for one) cannot be an operand
// of arithmetic.
bool IsAggregate(const DataLableType& t) {
  // selfRefs names structures that FindMember loads by name; sub-types on a non-pointer are
  // members. ThirdRawRaw decays arrays to pointers before this test, so arrays do not reach it.
  return !t.selfRefs.empty() || (!t.subTypes.empty() && !t.isPointer);
}

}  // namespace

// ---------------------------------------------------------------- set-up

TStringResolver::TStringResolver(TParrentInterface* callback) : interface(callback) {
  // ZeroRaw ANDs each label's report into this flag, so it stays true only while every label
  // resolved so far reports a data address.
  isDataAddress = true;
  // A plain 8-byte non-pointer value: the type of untyped literals, comparison results and
  // subscript values.
  defaultType = DataLableType();
  defaultType.isArray = false;
  defaultType.isPointer = false;
  defaultType.offset = 0;
  defaultType.size = 8;

  std::string file;
  // Assembler mode follows the file the interface names for the current address; without an
  // interface the name is empty and the mode stays off.
  if (interface) interface->DefineFileByAddress(&file);
  assemblerMode = IsAssemblerFileName(file);

  // The characters that split an expression into operand blocks. In assembler mode '.' is left
  // out, so dots stay inside operand text and '.' member access is not recognised.
  static const char base[] = {'%', '!', '~', '&', '*', '.',         '-',       '>',       '<',
                              '=', '^', '|', '+', '/', kSizeofMark, kCastMark, kCastIndex};
  // The value-initialised buffers end in zeros: 17 base characters plus a terminator fit 19, and
  // the set with '(' and ')' fits 21, so strchr stops inside each buffer.
  operatorChars.reset(new char[19]());
  operatorCharsWithParentheses.reset(new char[21]());
  size_t n = 0, m = 0;
  operatorCharsWithParentheses[m++] = '(';
  operatorCharsWithParentheses[m++] = ')';
  for (char c : base) {
    if (c == '.' && assemblerMode) continue;
    operatorChars[n++] = c;
    operatorCharsWithParentheses[m++] = c;
  }
}

TStringResolver::~TStringResolver() = default;

// Only the last path component's final extension counts, compared case-sensitively: "dir.s/file"
// and "boot.S" both give false.
bool TStringResolver::IsAssemblerFileName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = base.substr(dot);
  return ext == ".s" || ext == ".asm";
}

bool TStringResolver::IsOperatorChar(char c, bool withParentheses) const {
  // strchr would match the terminator when asked for '\0', which would make the end of a string an
  // operator.
  if (c == '\0') return false;
  const char* set = withParentheses ? operatorCharsWithParentheses.get() : operatorChars.get();
  return std::strchr(set, c) != nullptr;
}

// ---------------------------------------------------------------- pipeline

bool TStringResolver::SolveStringOfElements(std::string text) {
  // Clearing first keeps a text from an earlier call from showing after a failure; a missing
  // interface fails with an empty message.
  message.clear();
  if (!interface) return false;

  // The order matters: type words must be joined while blanks still separate them, sizeof needs
  // its following blank to tell "sizeof x" from the identifier "sizeofx", and floating literals
  // are marked only once blanks are gone.
  ProcessBasickTypes(&text);
  if (!ProcessSizeof(&text)) return false;
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  CheckFloatingPointStr(&text);

  // Each subscript is solved as a parenthesis first.
  std::string bracketed;
  // "a[i]" becomes "a[(i)]", so the index is solved by the parenthesis loop and its result keeps
  // the '[' right before it, which the subscript test below looks at.
  bracketed.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '[')
      bracketed += "[(";
    else if (c == ']')
      bracketed += ")]";
    else
      bracketed += c;
  }
  text.swap(bracketed);

  // Parentheses, innermost first. Every round removes one '(' and inserts
  // none, so the loop ends.
  for (;;) {
    // The last '(' has no '(' after it, so the first ')' after it is its match: in "(a+(b))" p is
    // 3 and q is 5.
    const size_t p = text.rfind('(');
    if (p == std::string::npos) break;
    const size_t q = text.find(')', p);
    // "(a" fails here; a ')' with no '(' before it stays in the text and reaches
    // SolveBasicElement.
    if (q == std::string::npos) {
      message = "Can`t find the end quote.";
      return false;
    }
    std::string inner = text.substr(p + 1, q - p - 1);
    text.erase(p, q - p + 1);
    // An empty pair "()" simply disappears from the text.
    if (inner.empty()) continue;

    // The interface decides whether the parenthesised text names a type; if it does, the
    // parenthesis is a cast, otherwise an expression to solve.
    if (!interface->CheckIfType(inner)) {
      if (!SolveBasicElement(inner)) return false;
      // After a successful solve every pass has merged its pairs into the first block, which
      // carries the result.
      AreaBlock solved = blocks.front();
      // A subscript travels on as plain text into the index evaluation, so
      // its value is read and written as a number here.
      if (p > 0 && text[p - 1] == '[' && !MakeSubscriptValue(&solved)) return false;
      // n is the index this value's type gets; the same n keys solvedFloatings, so ZeroRaw can
      // recover the exact value through the block's valueRef.
      const uint64_t n = registeredTypes.size();
      registeredTypes.push_back(solved.type);
      std::string valueText;
      // valueKind 0 is an integer, 1 a float and 2 a double, as the branches here and in
      // RewriteOperand use it.
      if (solved.valueKind != 0) {
        // The exact value is kept aside; the text holds its magnitude only,
        // free of operator characters, so the block stays one operand.
        const double magnitude =
            solved.valueKind == 2 ? std::fabs(solved.doubleValue) : std::fabs(double(solved.floatValue));
        // Infinity or NaN would print as letters that read as a label, so "0.0" is written and the
        // record carries the real value.
        if (!std::isfinite(magnitude))
          valueText = "0.0";
        else if (solved.valueKind == 2)
          valueText = FloatingText(magnitude);
        else
          valueText = FloatingText(float(magnitude));
        // "3" becomes "3.0", so even without the record ZeroRaw sees a floating literal rather
        // than an integer.
        if (valueText.find_first_of(".e") == std::string::npos) valueText += ".0";
        // Marks the point and exponent sign as ',' or '@', so the number's '.', '+' and '-' are
        // not cut as operators.
        CheckFloatingPointStr(&valueText);
        SolvedFloating rec;
        rec.kind = solved.valueKind;
        rec.floatValue = solved.floatValue;
        rec.doubleValue = solved.doubleValue;
        rec.text = valueText;
        solvedFloatings[n] = rec;
      } else {
        valueText = solved.operand;
        CheckFloatingPointStr(&valueText);
      }
      std::string written = kValueBracket;
      written += kTypeRefOpen;
      written += '@';
      written += std::to_string(n);
      written += kTypeRefClose;
      // '#' flags a register value; ZeroRaw turns it into '*' with a leading '*' prefix and gives
      // the block a register pointer type.
      if (solved.isRegister) written += '#';
      written += valueText;
      written += kValueBracket;
      text.insert(p, written);
    } else {
      // The type text is then replaced by a 0x18 token, all of whose characters are operator
      // characters, so the cast lands in the prefix of the operand that follows.
      std::replace(inner.begin(), inner.end(), '*', kCastStar);
      // RegisterType returns true when the type could not be resolved, which ends the evaluation
      // here.
      if (RegisterType(&inner)) return false;
      text.insert(p, inner);
    }
  }

  // The text can only be empty here when nothing but empty parentheses was given.
  if (text.empty()) return false;
  if (!SolveBasicElement(text)) return false;

  // Result extraction.
  AreaBlock b = blocks.front();
  // fullAddress is read from the result's text before any memory read, and address keeps its low
  // 32 bits: "4294967301" gives fullAddress 0x100000005 and address 5.
  std::string op = b.operand;
  RestoreFloatingPointStr(&op);
  fullAddress = ReadUnsignedDecimal(op);
  address = fullAddress & 0xFFFFFFFFu;
  // True only when the result is itself a floating value, not a location whose object still has to
  // be read.
  floatingNumber = b.valueKind != 0 && !b.type.inMemory;
  isRegister = b.isRegister;
  bool readRegister = b.isRegister;
  // A result that is still a location is read once, and arrays are then stepped into until the
  // value is no longer an array; each step moves to the first sub-type.
  if (b.type.inMemory && !MoveFromPointerToObject(&b, &readRegister)) {
    message = "Error occurred";
    return false;
  }
  while (b.type.isArray) {
    if (!MoveFromPointerToObject(&b, &readRegister)) {
      message = "Error occurred";
      return false;
    }
  }
  // An untyped result counts as 8 bytes, and a negative type size becomes 0.
  size = b.typed ? SizeOfType(b.type.size) : 8;
  // Size is capped at 8 for the mask, and SizeMask keeps all 64 bits for sizes 0 and 8.
  const uint64_t mask = SizeMask(int64_t(std::min<uint64_t>(size, 8)));
  if (b.valueKind == 0) {
    op = b.operand;
    RestoreFloatingPointStr(&op);
    uint64_t v = ReadUnsignedDecimal(op) & mask;
    // A signed result is reported as a magnitude plus the negative flag: a signed one-byte 0xFE
    // has its sign bit set, so negative is true and value is (0 - 0xFE) & 0xFF = 2.
    if (b.type.isSigned && SignBitSet(v, int64_t(std::min<uint64_t>(size, 8)))) {
      negative = true;
      v = (0 - v) & mask;
    } else {
      negative = false;
    }
    value = v;
    isFloat = false;
  } else {
    // A double result is first narrowed to float, so value follows the float-rounded number:
    // 16777217.0 gives floatValue and value 16777216.
    floatValue = b.valueKind == 2 ? DoubleToFloat(b.doubleValue) : b.floatValue;
    value = FloatToInteger(double(floatValue));
    negative = false;
    isFloat = true;
  }
  return true;
}

void TStringResolver::ProcessBasickTypes(std::string* text) {
  // Joins a basic type word with the basic type word before it when only
  // blanks separate them: "unsigned int" -> "unsigned:@:int". Only whole
  // words count, so identifiers such as "int_var" are left alone.
  std::string& t = *text;
  size_t i = 0;
  while (i < t.size()) {
    if (!IsIdentChar(t[i])) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < t.size() && IsIdentChar(t[e])) ++e;
    // "unsigned  long int": at "long" the blank before it is found, k moves back over the blanks
    // to "unsigned", a type word, so that single blank becomes ":@:"; e moves by 2 for the longer
    // text, and "int" is then joined to "long" the same way. Blank removal later leaves
    // "unsigned:@:long:@:int".
    if (IsBasicTypeWord(t.substr(i, e - i)) && i > 0 && t[i - 1] == ' ') {
      size_t k = i - 1;
      while (k > 0 && t[k - 1] == ' ') --k;
      if (k > 0 && IsIdentChar(t[k - 1])) {
        size_t s = k - 1;
        while (s > 0 && IsIdentChar(t[s - 1])) --s;
        if (IsBasicTypeWord(t.substr(s, k - s))) {
          t.replace(i - 1, 1, ":@:");
          e += 2;
        }
      }
    }
    i = e;
  }
}

DataLableType TStringResolver::ResolveCastType(std::string text, bool* failed) {
  size_t stars = 0;
  // Trailing stars of either form are counted and stripped, the base type is resolved, and each
  // star wraps it in a pointer: "char**" is char, pointer to char, then pointer to that.
  while (!text.empty() && (text.back() == kCastStar || text.back() == '*')) {
    text.pop_back();
    ++stars;
  }
  *failed = false;
  DataLableType t = interface->DefineTypeByString(text, failed);
  for (size_t i = 0; i < stars; ++i) {
    t = t.FormPointer();
    // A cast type describes a value, not a location, so each pointer level drops the in-memory
    // flag.
    t.inMemory = false;
  }
  return t;
}

bool TStringResolver::ProcessSizeof(std::string* text) {
  std::string& t = *text;
  size_t from = 0;
  for (;;) {  // every round moves `from` forward
    const size_t p = t.find("sizeof", from);
    if (p == std::string::npos) break;
    const size_t after = p + 6;
    const bool wordStart = p == 0 || !IsIdentChar(t[p - 1]);
    // Only a whole word "sizeof" followed by a blank or '(' counts; "mysizeof(" and "sizeofx" are
    // skipped by moving one past p.
    if (!wordStart || after >= t.size() || (t[after] != ' ' && t[after] != '(')) {
      from = p + 1;
      continue;
    }
    t.erase(p, 6);
    size_t k = p;
    while (k < t.size() && t[k] == ' ') ++k;
    bool replaced = false;
    // A parenthesised type is replaced by its size in decimal: with a type of size 4,
    // "sizeof(int)+1" becomes "4+1". The inner blanks are removed because the type words were
    // joined earlier.
    if (k < t.size() && t[k] == '(') {
      const size_t q = t.find(')', k);
      if (q != std::string::npos) {
        std::string inner = t.substr(k + 1, q - k - 1);
        inner.erase(std::remove(inner.begin(), inner.end(), ' '), inner.end());
        if (!inner.empty() && interface->CheckIfType(inner)) {
          bool failed = false;
          const DataLableType type = ResolveCastType(inner, &failed);
          const std::string number = std::to_string(SizeOfType(type.size));
          t.erase(p, q - p + 1);
          t.insert(p, number);
          from = p + number.size();
          replaced = true;
        }
      }
    }
    // Otherwise the word is already erased and the mark is put in its place; the operand,
    // parentheses and all, is solved as usual and SecondRaw applies the size.
    if (!replaced) {
      t.insert(p, 1, kSizeofMark);
      from = p + 1;
    }
  }
  // The scan itself cannot fail; the result is true in every case.
  return true;
}

void TStringResolver::CheckFloatingPointStr(std::string* text) {
  std::string& t = *text;
  // '.' between a character and a digit: the point of a literal.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    const char before = t[i - 1];
    // "1.5" becomes "1,5". The loop starts at 1 and stops before the last character, so a '.' at
    // either end is not rewritten.
    if (t[i] == '.' && IsDigit(t[i + 1]) && before != 'e' && before != 'E' && before != '@') t[i] = ',';
  }
  // Signed exponents of literals that begin with a decimal digit.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    // For "1,5e-3" the 'e' is followed by '-', the walk back reaches '1', a digit, so 'e' becomes
    // '@' and '-' becomes ',', giving "1,5@,3"; "1e+4" gives "1e,4". In "x1e-3" the walk back
    // reaches 'x', so the text stays a subtraction.
    if ((t[i] != 'e' && t[i] != 'E') || (t[i + 1] != '+' && t[i + 1] != '-')) continue;
    if (IsOperatorChar(t[i - 1], true)) continue;
    size_t s = i;
    while (s > 0 && !IsOperatorChar(t[s - 1], true) && t[s - 1] != '[' && t[s - 1] != ']') --s;
    if (!IsDigit(t[s])) continue;
    // A hexadecimal literal ending in the digit e is followed by an operator.
    if (t[s] == '0' && s + 1 < i && (t[s + 1] == 'x' || t[s + 1] == 'X')) continue;
    if (t[i + 1] == '+') {
      t[i + 1] = ',';
    } else {
      t[i] = '@';
      t[i + 1] = ',';
    }
  }
}

void TStringResolver::RestoreFloatingPointStr(std::string* text) {
  std::string& t = *text;
  // The reverse of CheckFloatingPointStr: "1,5@,3" becomes "1,5e-3" and then "1.5e-3", which
  // ParseFloating reads.
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if ((t[i] == 'e' || t[i] == 'E') && t[i + 1] == ',') t[i + 1] = '+';
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == '@' && t[i + 1] == ',') {
      t[i] = 'e';
      t[i + 1] = '-';
    }
  std::replace(t.begin(), t.end(), ',', '.');
}

// The type is registered even when it failed to resolve; the returned flag tells the caller. Every
// token holds n copies of 0x19, so later indexes give longer tokens.
bool TStringResolver::RegisterType(std::string* text) {
  bool failed = false;
  const DataLableType t = ResolveCastType(*text, &failed);
  const size_t n = registeredTypes.size();
  registeredTypes.push_back(t);
  std::string token(1, kCastMark);
  token.append(n, kCastIndex);
  token += kCastMark;
  *text = token;
  return failed;
}

bool TStringResolver::SolveBasicElement(std::string text) {
  blocks.clear();
  uint64_t position = 0;
  for (;;) {  // every cut moves the position forward or ends the text
    AreaBlock nb;
    // The cut fills fresh strings, since GetFirstLexicalBlockStartingFromPos appends to them.
    if (!GetFirstLexicalBlockStartingFromPos(text, &position, &nb.prefixOps, &nb.operand, &nb.followingOps)) {
      if (blocks.empty()) {
        message = "Missing an address in the string";
        return false;
      }
      return ProcessBasicBlocksRelations(&blocks);
    }
    nb.castType = defaultType;
    nb.typed = false;
    nb.valueKind = 0;
    nb.member = nullptr;
    nb.isMember = false;
    // The value-bracket characters are operator characters, so after cutting they sit in any of
    // the three parts and are removed from each.
    EraseAll(&nb.operand, kValueBracket);
    EraseAll(&nb.followingOps, kValueBracket);
    EraseAll(&nb.prefixOps, kValueBracket);

    // Each type reference in the operand types the block and is erased; with several, the last one
    // decides the type.
    for (size_t i = nb.operand.find(kTypeRefOpen); i != std::string::npos;
         i = nb.operand.find(kTypeRefOpen)) {
      const size_t j = nb.operand.find(kTypeRefClose, i + 1);
      if (j == std::string::npos) {
        message = "Can`t find the ending curly bracket";
        return false;
      }
      if (!ProcessAreaAsType(&nb, nb.operand.substr(i + 1, j - i - 1))) {
        message = "Unknown type";
        return false;
      }
      nb.operand.erase(i, j - i + 1);
    }

    // An operand starting with ']' ends a subscript whose solved index was cut off as its own
    // block. For "a[" + index + "]", the index block "5" takes the "]" to become "5]", and as the
    // block before ends with '[', both merge into "a[5]".
    if (!nb.operand.empty() && nb.operand[0] == ']') {
      if (blocks.size() < 2) {
        message = "Address before square brackets isn`t defined";
        return false;
      }
      auto last = std::prev(blocks.end());
      auto before = std::prev(last);
      last->operand += nb.operand;
      last->followingOps = nb.followingOps;
      if (!before->operand.empty() && before->operand.back() == '[') {
        before->operand += last->operand;
        before->followingOps += last->followingOps;
        blocks.erase(last);
      } else {
        blocks.push_back(nb);
      }
    } else if (!nb.operand.empty() && nb.operand[0] == '[') {
      // A '[' right after a solved parenthesis or operand joins the previous block's following
      // operators, where SolveSquareBracets finds it.
      if (blocks.empty()) {
        message = "Address before square brackets isn`t defined";
        return false;
      }
      blocks.back().followingOps += nb.operand;
      blocks.back().followingOps += nb.followingOps;
    } else {
      blocks.push_back(nb);
    }
  }
}

bool TStringResolver::GetFirstLexicalBlockStartingFromPos(std::string text, uint64_t* position,
                                                          std::string* prefixOps, std::string* operand,
                                                          std::string* followingOps) {
  const size_t n = text.size();
  // After the last operand position holds kNoPosition, and a position at or past the end also ends
  // cutting.
  if (*position == kNoPosition || *position >= n) return false;
  const size_t start = size_t(*position);
  size_t a = start;
  while (a < n && IsOperatorChar(text[a], false)) ++a;
  if (a >= n) return false;
  // The operator run before the operand becomes the prefix; the operand starts at the first
  // non-operator.
  prefixOps->append(text, start, a - start);
  size_t b = a + 1;
  while (b < n && !IsOperatorChar(text[b], false)) ++b;
  // An operand that ends the text has no following operators.
  if (b >= n) {
    operand->append(text, a, std::string::npos);
    *position = kNoPosition;
    return true;
  }
  operand->append(text, a, b - a);
  *position = b;
  size_t c = b + 1;
  while (c < n && IsOperatorChar(text[c], false)) ++c;
  if (c >= n) {
    followingOps->append(text, b, std::string::npos);
    *position = kNoPosition;
  } else {
    followingOps->append(text, b, c - b);
  }
  return true;
}

bool TStringResolver::ProcessAreaAsType(AreaBlock* block, std::string reference) {
  const std::string index = reference.empty() ? std::string() : reference.substr(1);
  // At most 18 digits, so ReadUnsignedDecimal cannot wrap (10^18 is below 2^64); anything else
  // counts as a missing type.
  const bool digits =
      !index.empty() && index.size() <= 18 && std::all_of(index.begin(), index.end(), IsDigit);
  const uint64_t n = digits ? ReadUnsignedDecimal(index) : 0;
  if (!digits || n >= registeredTypes.size()) {
    message = "Reference to unexisting type";
    return false;
  }
  block->type = registeredTypes[size_t(n)];
  block->typed = true;
  // valueRef lets ZeroRaw find the block's exact floating value in solvedFloatings.
  block->valueRef = int64_t(n);
  return true;
}

void TStringResolver::RewriteOperand(AreaBlock* block) {
  // The operand text mirrors the value: integers in decimal, floating values in shortest form with
  // point and exponent marked.
  if (block->valueKind == 0) {
    block->operand = std::to_string(block->value);
    return;
  }
  block->operand = block->valueKind == 1 ? FloatingText(block->floatValue) : FloatingText(block->doubleValue);
  CheckFloatingPointStr(&block->operand);
}

bool TStringResolver::MakeSubscriptValue(AreaBlock* block) {
  bool readRegister = false;
  // A location is read first, so the index is the object's value rather than its address.
  if (block->type.inMemory && !MoveFromPointerToObject(block, &readRegister)) return false;
  if (block->valueKind != 0) {
    block->value = FloatToInteger(block->valueKind == 2 ? block->doubleValue : double(block->floatValue));
    block->valueKind = 0;
  } else if (block->type.isSigned) {
    // A negative index of a narrow type reaches the index evaluation as a
    // negative 64-bit number.
    block->value = SignExtend(block->value, block->type.size);
  }
  block->operand = std::to_string(block->value);
  // The plain 8-byte type keeps later steps from masking the widened index back to its narrow
  // size.
  block->type = defaultType;
  block->isRegister = false;
  return true;
}

// ---------------------------------------------------------------- operands

bool TStringResolver::ZeroRaw(AreaBlock* block) {
  block->member = nullptr;
  // -1 means no read is pending; '&' lowers the count, '*' and casts of locations raise it, and
  // ApplyPendingReads reads while it is 0 or more.
  block->derefCount = -1;
  block->isRegister = false;
  // Square-bracket groups move from the operand to the front of followingOps, where
  // SolveSquareBracets solves them.
  if (!FindStringParameter(&block->operand, &block->followingOps, "[", "]")) return false;
  // A block after '.' or '->' holds a field name, not a value; it is left for FindMember, and a
  // prefix such as in "s.-x" is refused.
  if (block->isMember) {
    if (!block->prefixOps.empty()) {
      message = "Internal error. Unknown command " + block->prefixOps;
      return false;
    }
    return true;
  }
  // Each '#' becomes '*' with a '*' added to the prefix, so the register's value is read through a
  // pointer.
  for (char& c : block->operand) {
    if (c == '#') {
      c = '*';
      block->isRegister = true;
      block->prefixOps.insert(0, 1, '*');
    }
  }
  // Reset before resolving, so a type left by an earlier label does not type this block.
  interface->typeFromLabel = false;
  interface->labelType = defaultType;

  auto solved =
      block->valueRef >= 0 ? solvedFloatings.find(uint64_t(block->valueRef)) : solvedFloatings.end();
  const std::string& op = block->operand;
  // A solved parenthesis with a floating value is recognised by its text matching the record,
  // which brings back its sign and exact value.
  if (solved != solvedFloatings.end() && solved->second.text == op) {
    block->valueKind = solved->second.kind;
    block->floatValue = solved->second.floatValue;
    block->doubleValue = solved->second.doubleValue;
    block->value = FloatToInteger(block->valueKind == 2 ? block->doubleValue : double(block->floatValue));
  } else if (!op.empty() && op[0] >= '/' && op[0] <= ':' && op.find_first_of(",.") != std::string::npos) {
    std::string t = op;
    RestoreFloatingPointStr(&t);
    double d = 0.0;
    if (!ParseFloating(t, &d)) {
      message = "Wrong floating point number";
      return false;
    }
    block->doubleValue = d;
    block->floatValue = DoubleToFloat(d);
    block->value = FloatToInteger(double(block->floatValue));
    block->valueKind = 1;
  } else {
    // Anything else is a label or an integer literal; the marked points are put back and the
    // interface's Print gives the value.
    std::replace(block->operand.begin(), block->operand.end(), ',', '.');
    bool failed = false;
    bool dataAddress = false;
    block->value = interface->Print(block->operand.c_str(), &failed, &dataAddress);
    isDataAddress = isDataAddress && dataAddress;
    if (failed) {
      reported = true;
      message = "Undefined label " + block->operand;
      return false;
    }
  }

  // A label typed by the interface yields the address of an object of that type, so the block
  // becomes a location of a pointer to it; a block already typed by a parenthesis keeps its type
  // and only becomes a location.
  if (interface->typeFromLabel) {
    if (block->typed) {
      block->type.inMemory = true;
    } else {
      block->type = interface->labelType.FormPointer();
      block->type.inMemory = true;
      block->typed = true;
    }
  } else if (!block->typed) {
    block->type = defaultType;
    block->typed = true;
  }

  // A register operand is typed as a pointer to the type named in reg, registered for this
  // evaluation.
  if (block->isRegister) {
    std::string reg = "ZQ_Quad";
    reg += kCastStar;
    RegisterType(&reg);
    block->type = registeredTypes.back();
    block->typed = true;
  }

  if (!SolveSquareBracets(block)) return false;
  RewriteOperand(block);
  return true;
}

bool TStringResolver::FindStringParameter(std::string* operand, std::string* followingOps, const char* open,
                                          const char* close) {
  // Only the first characters of open and close are used. "a[1][2]" leaves "a" and puts "[1][2]"
  // before any following operators.
  const char oc = open[0];
  const char cc = close[0];
  std::string collected;
  while (operand->find(oc) != std::string::npos) {  // every round cuts a group or fails
    const size_t o = operand->find(oc);
    const size_t c = ClosingBracket(*operand, oc, cc);
    if (c == std::string::npos) {
      message = "Can`t find ']' symbol";
      return false;
    }
    if (o > c) {
      message = "Symbols '[' and ']' are placed in wrong order";
      return false;
    }
    collected += operand->substr(o, c - o + 1);
    operand->erase(o, c - o + 1);
  }
  followingOps->insert(0, collected);
  return true;
}

bool TStringResolver::SolveSquareBracets(AreaBlock* block) {
  std::vector<uint64_t> indexes;
  std::string& f = block->followingOps;
  while (f.find('[') != std::string::npos) {  // every round removes a group or fails
    const size_t o = f.find('[');
    const size_t c = ClosingBracket(f, '[', ']');
    if (c == std::string::npos) {
      message = "Can`t find ending quote ']'";
      return false;
    }
    if (o > c) {
      message = "Quotes are placed in wrong order";
      return false;
    }
    const std::string inner = f.substr(o + 1, c - o - 1);
    if (inner.empty()) {
      message = "Quotes are empty";
      return false;
    }
    f.erase(o, c - o + 1);
    // Each index is solved by a fresh resolver with its own registered types, records and message.
    TStringResolver nested(interface);
    if (!nested.SolveStringOfElements(inner)) return false;
    // A negative index steps backwards.
    indexes.push_back(nested.negative ? 0 - nested.value : nested.value);
  }

  if (!indexes.empty()) {
    bool readRegister = false;
    // A location is read first, so "p[i]" for a pointer variable starts from p's value; for an
    // array the read stops at the array and keeps its address.
    if (block->type.inMemory && !MoveFromPointerToObject(block, &readRegister)) return false;
    for (size_t i = 0; i < indexes.size(); ++i) {
      const DataLableType& t = block->type;
      // Array or pointer steps by the element size, any other type by its own size: an array of
      // 4-byte elements at 1000 indexed by 3 gives 1012.
      const uint64_t step =
          (t.isArray || t.isPointer) ? SizeOfType(FirstSubType(t, defaultType).size) : SizeOfType(t.size);
      block->value += indexes[i] * step;
      block->operand = std::to_string(block->value);
      // Between indexes the block moves into the sub-array, so "a[i][j]" steps by the row size and
      // then the element size.
      if (i + 1 < indexes.size() && !MoveFromPointerToObject(block, &readRegister)) return false;
    }
    // The block now holds the element's address: an array's or a pointer's
    // element is the first sub-type, anything else is indexed as itself.
    const DataLableType element =
        (block->type.isPointer || block->type.isArray) ? FirstSubType(block->type, defaultType) : block->type;
    block->type = element.FormPointer();
    block->type.inMemory = true;
    block->derefCount = -1;
  }
  RewriteOperand(block);
  return true;
}

bool TStringResolver::MoveFromPointerToObject(AreaBlock* block, bool* isRegister) {
  return ReadObject(block, isRegister, 0);
}

// Reads the object the block's value points to. `width` above 0 reads a
// pointer of that many bytes whose target type becomes the block's type.
bool TStringResolver::ReadObject(AreaBlock* block, bool* isRegister, int width) {
  const DataLableType old = block->type;
  // An array's value is an address and keeps its full width.
  if (!old.isArray) block->value &= SizeMask(old.size);
  // A non-pointer, non-array is read as a default 8-byte value; otherwise the first sub-type is
  // the object's type.
  const DataLableType next = (!old.isArray && !old.isPointer) ? defaultType : FirstSubType(old, defaultType);
  block->type = next;

  int readSize;
  // Registers read 8 bytes, an explicit width up to 8, ordinary objects and wide pointers their
  // element size, and pointers of 7 bytes or less 4 bytes.
  if (block->isRegister)
    readSize = 8;
  else if (width > 0)
    readSize = std::min(width, 8);
  else if (!next.isPointer || next.size > 7)
    readSize = ElementSize(next.size);
  else
    readSize = 4;
  interface->printSize = readSize;

  // An array's address is also its first element's address, so reaching an array reads nothing and
  // keeps the value as it is.
  const bool arrayReached = next.isArray && width == 0;
  if (arrayReached) {
    block->operand = std::to_string(block->value);
  } else {
    block->operand.clear();
    // The address is checked before the read; an invalid one stops the evaluation.
    if (!interface->CheckAdressValidance(block->value, block->isRegister)) {
      message = "Invalid address";
      return false;
    }
    // The word is read as its raw bits; floating objects are decoded here so
    // that no text rounding comes between memory and the value.
    interface->fWriteAsNumb(block->value, block->value, block->isRegister, true, &block->operand, 1, false,
                            false);
  }

  const int elementSize = width > 0 ? readSize : ElementSize(next.size);
  interface->printSize = elementSize;
  *isRegister = false;
  block->isRegister = false;

  // The interface's text is cleaned of tabs and its leading digits are taken as the raw word.
  block->operand.erase(std::remove(block->operand.begin(), block->operand.end(), '\t'), block->operand.end());
  uint64_t raw = ReadUnsignedDecimal(block->operand);
  if (!arrayReached) raw &= SizeMask(elementSize);

  // An 8-byte double is decoded from its bits; a float needs at least 4 bytes and is decoded from
  // the low 32.
  if (!arrayReached && width == 0 && next.isDouble && elementSize == 8) {
    double d;
    std::memcpy(&d, &raw, sizeof d);
    block->doubleValue = d;
    block->floatValue = DoubleToFloat(d);
    block->value = FloatToInteger(d);
    block->valueKind = 2;
  } else if (!arrayReached && width == 0 && next.isFloat && elementSize >= 4) {
    const uint32_t bits = uint32_t(raw);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    block->floatValue = f;
    block->doubleValue = double(f);
    block->value = FloatToInteger(double(f));
    block->valueKind = 1;
  } else {
    block->value = raw;
    block->valueKind = 0;
  }
  RewriteOperand(block);
  block->type.isFloat = false;
  block->type.isDouble = false;
  // One pending read is done, so ApplyPendingReads' loop ends after as many reads as were pending.
  block->derefCount -= 1;
  return true;
}

int TStringResolver::FirstRaw(AreaBlock* left, AreaBlock* right, int relation, int pass) {
  (void)pass;
  // Only '.' and '->' are handled in this pass; 1 keeps every other pair for the operator passes.
  if (relation != 6 && relation != 7) return 1;
  left->member = right;
  if (relation == 6) {
    // '.' on a location: the block's address is already the structure's, so only the type moves to
    // the structure.
    if (left->type.inMemory) left->type = DataLableType(FirstSubType(left->type, defaultType));
  } else if (left->type.inMemory) {
    // The block holds the address of the pointer: read the pointer, at its
    // own width, and go on with the type it points to.
    left->type = DataLableType(FirstSubType(left->type, defaultType));
    // Reading at the pointer's own width keeps neighbouring bytes out of the pointer value.
    const int width = left->type.isPointer ? ElementSize(left->type.size) : 0;
    bool readRegister = false;
    if (!ReadObject(left, &readRegister, width)) return 0;
    left->derefCount += 1;
  } else if (left->type.isPointer) {
    // The block already holds the pointer's value.
    left->type = DataLableType(FirstSubType(left->type, defaultType));
  }
  // 2 tells WalkPairs to drop the field-name block, which is now part of the left block.
  return ProcessLocationAreaAsMember(left) ? 2 : 0;
}

bool TStringResolver::ProcessLocationAreaAsMember(AreaBlock* block) {
  if (!SolveSquareBracets(block)) return false;
  bool readRegister = false;
  if (block->type.inMemory && !MoveFromPointerToObject(block, &readRegister)) return false;
  if (!block->member) {
    message = "Internal error. The needed structure field isn`t specified";
    return false;
  }
  DataLableType found;
  if (!FindMember(block->type, block->member->operand, &found)) return false;
  // A structure at 2000 with the field at offset 8 gives 2008, a location of a pointer to the
  // field's type.
  block->value += uint64_t(int64_t(found.offset));
  block->operand = std::to_string(block->value);
  block->type = found.FormPointer();
  block->type.inMemory = true;
  // Operators written after the field name carry on from the merged block.
  block->followingOps += block->member->followingOps;
  return true;
}

bool TStringResolver::FindMember(const DataLableType& type, const std::string& name, DataLableType* found) {
  // Direct members are tried first, then members one level inside each non-pointer, non-array
  // member, then the structures named by selfRefs.
  memberLookupFailed = false;
  std::string failedName;
  auto search = [&](const DataLableType& structure) -> bool {
    for (const DataLableType& d : structure.subTypes) {
      if (d.name == name) {
        *found = d;
        return true;
      }
      // One level down: members of an unnamed structure or union member.
      if (d.isPointer || d.isArray) continue;
      DataLableType inner = d;
      DataLableType hit;
      if (RecusivlyCheckForStructFealds(&inner, name, &hit)) {
        *found = hit;
        return true;
      }
      // The first failure to load a structure is kept as the message, unless a later search finds
      // the field.
      if (memberLookupFailed && failedName.empty()) failedName = message;
    }
    return false;
  };
  if (search(type)) return true;
  for (const std::string& refName : type.selfRefs) {
    bool failed = false;
    const DataLableType structure = interface->DefineTypeByString(refName, &failed);
    if (failed) {
      message = "Unknown type: " + refName;
      return false;
    }
    if (search(structure)) return true;
  }
  message = failedName.empty() ? "The specified field isn`t found in structure of type" : failedName;
  return false;
}

bool TStringResolver::RecusivlyCheckForStructFealds(DataLableType* structure, std::string name,
                                                    DataLableType* found) {
  // A member found inside a member structure lies at that member's offset
  // plus its own.
  for (const DataLableType& d : structure->subTypes) {
    if (d.name == name) {
      *found = d;
      // The member structure's offset is added, so the result is relative to the outer structure.
      found->offset += structure->offset;
      return true;
    }
  }
  for (const std::string& refName : structure->selfRefs) {
    bool failed = false;
    const DataLableType full = interface->DefineTypeByString(refName, &failed);
    if (failed) {
      message = "Unknown type: " + refName;
      memberLookupFailed = true;
      return false;
    }
    for (const DataLableType& d : full.subTypes) {
      if (d.name == name) {
        *found = d;
        found->offset += structure->offset;
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- operators

bool TStringResolver::ProcessBasicBlocksRelations(std::list<AreaBlock>* list) {
  if (list->empty()) return false;
  // 1 marks the first block, which has no operator before it.
  list->front().relation = 1;
  for (auto it = list->begin(); it != list->end();) {
    auto next = std::next(it);
    if (next == list->end()) break;
    // The operator is read from this block's following text and stored as the next block's
    // relation.
    const int code = GetAfterRelations(&it);
    if (!CheckBeforeRelations(&next, code)) return false;
    ProcessTypeRelations(&it, &next, code);
    it = next;
  }
  // The stages run in order: operand values, member access, prefix operators and subscripts, then
  // the binary operators.
  for (AreaBlock& b : *list)
    if (!ZeroRaw(&b)) return false;
  if (WalkPairs(list, 1, true) == 0) return false;
  for (AreaBlock& b : *list)
    if (!SecondRaw(&b)) return false;
  // Pass 1 is *, / and %, 2 + and -, 3 shifts, 4 relations, 6 equality, 7 &, 8 ^, 9 |, 10 && and
  // 11 ||; pass 5 has no operator. "1+2*3" merges 2*3 into 6 in pass 1, then 1+6 in pass 2.
  for (int pass = 1; pass <= 11; ++pass)
    if (WalkPairs(list, pass, false) == 0) return false;
  return true;
}

// Runs one pass over the neighbouring pairs; a merged pair restarts the walk
// from the front, so the leftmost reducible pair is reduced first. Every
// merge removes a block, so the walk ends.
int TStringResolver::WalkPairs(std::list<AreaBlock>* list, int pass, bool memberPass) {
  if (list->empty()) return 1;
  auto left = list->begin();
  auto right = std::next(left);
  while (right != list->end()) {
    // The relation belongs to the right block, stored there by CheckBeforeRelations.
    const int r = memberPass ? FirstRaw(&*left, &*right, right->relation, pass)
                             : ThirdRawRaw(&*left, &*right, right->relation, pass);
    if (r == 0) return 0;
    if (r == 2) {
      left->member = nullptr;
      list->erase(right);
      // Restarting from the front reduces the leftmost pair of a level first, so "8-2-1" gives 5,
      // not 7.
      left = list->begin();
      right = std::next(left);
    } else {
      left = right;
      ++right;
    }
  }
  return 1;
}

int TStringResolver::GetAfterRelations(std::list<AreaBlock>::iterator* block) {
  std::string& f = (*block)->followingOps;
  // Two-character operators are checked first, so "->" is not read as '-' and ">=" not as '>'.
  static const struct {
    const char* text;
    int code;
  } twoChar[] = {{"->", 7},  {">>", 13}, {"<<", 12}, {">=", 17}, {"<=", 15},
                 {"==", 18}, {"!=", 19}, {"&&", 23}, {"||", 24}};
  if (f.size() >= 2) {
    for (const auto& r : twoChar) {
      if (f.compare(0, 2, r.text) == 0) {
        // Once an operator is recognised the whole following text is cleared; its remaining
        // characters are still in the next block's prefix.
        f.clear();
        return r.code;
      }
    }
  }
  if (!f.empty()) {
    int code = 9;
    switch (f[0]) {
      case '.': code = 6; break;
      case '+': code = 2; break;
      case '-': code = 3; break;
      case '*': code = 4; break;
      case '/': code = 5; break;
      case '%': code = 11; break;
      case '>': code = 16; break;
      case '<': code = 14; break;
      case '&': code = 20; break;
      case '|': code = 21; break;
      case '^': code = 22; break;
      default: break;
    }
    if (code != 9) {
      f.clear();
      return code;
    }
  }
  // 9 means no operator was recognised, which CheckBeforeRelations refuses: "a!" gives 9.
  return 9;
}

bool TStringResolver::CheckBeforeRelations(std::list<AreaBlock>::iterator* next, int code) {
  AreaBlock& b = **next;
  b.relation = code;
  if (code == 0 || code == 1 || code == 9) {
    message = "Internal error. Wrong relations between arguments";
    return false;
  }
  // Field-name blocks are marked so ZeroRaw does not resolve them as labels.
  b.isMember = code == 6 || code == 7;
  const size_t n = IsTwoCharRelation(code) ? 2 : 1;
  b.prefixOps.erase(0, std::min(n, b.prefixOps.size()));
  return true;
}

bool TStringResolver::ProcessTypeRelations(std::list<AreaBlock>::iterator* previous,
                                           std::list<AreaBlock>::iterator* next, int code) {
  (void)code;
  AreaBlock& p = **previous;
  // A block with no operand hands its type and prefix to the next block and is removed from
  // blocks.
  if (p.operand.empty()) {
    AreaBlock& n = **next;
    n.type = p.type;
    n.typed = p.typed;
    n.prefixOps = p.prefixOps + n.prefixOps;
    blocks.erase(*previous);
  }
  return true;
}

bool TStringResolver::ReadForUnaryOperator(AreaBlock* block) {
  // '-', '~' and '!' work on a value, so a location is read first.
  if (block->type.inMemory) {
    bool readRegister = false;
    if (!MoveFromPointerToObject(block, &readRegister)) return false;
    block->type.inMemory = false;
  }
  return true;
}

// Reads still pending after '*', '&', sizeof or a cast.
bool TStringResolver::ApplyPendingReads(AreaBlock* block) {
  // More '&' than reads on a location only drops its in-memory flag: "&x" goes from -1 to -2 and
  // back to -1, leaving x's address as the value; a second '&' has no location left and fails.
  if (block->derefCount < -1 && block->type.inMemory) {
    block->type.inMemory = false;
    block->derefCount += 1;
  }
  if (block->derefCount < -1) {
    message = "The pointer doesn`t exist";
    return false;
  }
  if (block->derefCount == -1) RewriteOperand(block);
  while (block->derefCount >= 0) {  // every read lowers the count
    const bool wasInMemory = block->type.inMemory;
    // Clearing isArray makes each step read memory instead of stopping at an array, and the
    // in-memory flag is put back after the read.
    block->type.isArray = false;
    bool readRegister = false;
    if (!MoveFromPointerToObject(block, &readRegister)) return false;
    block->type.inMemory = wasInMemory;
  }
  return true;
}

bool TStringResolver::SecondRaw(AreaBlock* block) {
  // The prefix is applied from its end, nearest the operand first: "-*p" reads through p, then
  // negates.
  for (;;) {  // every round removes at least one prefix character or returns
    std::string& prefix = block->prefixOps;
    if (prefix.empty()) {
      if (!SolveSquareBracets(block)) return false;
      // Once the prefix is used up, anything left after the subscripts is an operator the passes
      // cannot take.
      if (!block->followingOps.empty()) {
        message = "Invalid operation " + block->followingOps;
        return false;
      }
      return true;
    }
    const char c = prefix.back();
    switch (c) {
      case kCastMark: {
        // A cast applies to the location's object, so the location is read first as in
        // ApplyPendingReads.
        if (block->type.inMemory) {
          block->type.inMemory = false;
          block->derefCount += 1;
        }
        if (block->derefCount < -1) {
          message = "The pointer doesn`t exist";
          return false;
        }
        if (block->derefCount == -1) RewriteOperand(block);
        while (block->derefCount >= 0) {
          const bool wasInMemory = block->type.inMemory;
          block->type.isArray = false;
          bool readRegister = false;
          if (!MoveFromPointerToObject(block, &readRegister)) return false;
          block->type.inMemory = wasInMemory;
        }
        // The token is read from its end: closing 0x18, the run of 0x19 giving the index, and the
        // opening 0x18.
        prefix.pop_back();
        size_t n = 0;
        while (!prefix.empty() && prefix.back() == kCastIndex) {
          prefix.pop_back();
          ++n;
        }
        if (prefix.empty() || prefix.back() != kCastMark) {
          message = "Internal error is occurred during the type conversion";
          return false;
        }
        prefix.pop_back();
        if (n >= registeredTypes.size()) {
          message = "Reference to unexisting type";
          return false;
        }
        block->castType = registeredTypes[n];
        const DataLableType& ct = block->castType;
        // Floating to integer truncates toward zero: (int)2.7 gives 2.
        if (block->valueKind != 0 && !ct.isFloat) {
          double v;
          if (block->valueKind == 1) {
            block->doubleValue = double(block->floatValue);
            v = double(block->floatValue);
          } else {
            block->floatValue = DoubleToFloat(block->doubleValue);
            v = block->doubleValue;
          }
          block->value = FloatToInteger(v);
          block->valueKind = 0;
          block->operand = std::to_string(block->value);
        } else if (block->valueKind != 0) {
          // Between float and double: the value is kept and converted.
          const double v = block->doubleValue;
          if (ct.isDouble) {
            block->valueKind = 2;
            block->doubleValue = v;
            block->floatValue = DoubleToFloat(v);
          } else {
            block->valueKind = 1;
            block->floatValue = DoubleToFloat(v);
            block->doubleValue = double(block->floatValue);
          }
          block->value =
              FloatToInteger(block->valueKind == 2 ? block->doubleValue : double(block->floatValue));
        } else if (ct.isDouble) {
          // An integer cast to a floating type is taken as the type's bits.
          double d;
          const uint64_t bits = block->value;
          std::memcpy(&d, &bits, sizeof d);
          block->valueKind = 2;
          block->doubleValue = d;
          block->floatValue = DoubleToFloat(d);
        } else if (ct.isFloat) {
          float f;
          const uint32_t bits = uint32_t(block->value);
          std::memcpy(&f, &bits, sizeof f);
          block->valueKind = 1;
          block->floatValue = f;
          block->doubleValue = double(f);
        } else if (block->type.isSigned && ct.size > block->type.size) {
          if (block->type.size >= 1 && block->type.size <= 7)
            block->value = SignExtend(block->value, block->type.size);
        }
        block->type = block->castType;
        if (!ApplyPendingReads(block)) return false;
        break;
      }
      case kSizeofMark: {
        const DataLableType& t = block->type;
        // A location gives the size of its object's type, a value the size of its own type: a
        // location of a 4-byte int gives 4.
        const uint64_t s = t.inMemory ? SizeOfType(FirstSubType(t, defaultType).size) : SizeOfType(t.size);
        block->value = s;
        block->valueKind = 0;
        block->operand = std::to_string(s);
        block->isRegister = false;
        block->isMember = false;
        block->derefCount = -1;
        block->type = defaultType;
        block->typed = false;
        prefix.pop_back();
        if (!ApplyPendingReads(block)) return false;
        break;
      }
      case '+': prefix.pop_back(); break;
      case '-': {
        if (!ReadForUnaryOperator(block)) return false;
        // Negation wraps within the type's size: a one-byte 5 becomes 0xFB.
        block->value = (0 - block->value) & SizeMask(block->type.size);
        block->floatValue = -block->floatValue;
        block->doubleValue = -block->doubleValue;
        prefix.pop_back();
        RewriteOperand(block);
        break;
      }
      case '&':
        block->derefCount -= 1;
        prefix.pop_back();
        if (!ApplyPendingReads(block)) return false;
        break;
      case '*': {
        const DataLableType& t = block->type;
        // '*' takes a pointer value, or a location whose object is a pointer; a pointer value
        // becomes a location without a read, a location adds one pending read.
        if (!t.isPointer || (t.inMemory && !FirstSubType(t, defaultType).isPointer)) {
          message = "Can`t do the dereference operation with this type";
          return false;
        }
        if (t.inMemory)
          block->derefCount += 1;
        else
          block->type.inMemory = true;
        prefix.pop_back();
        if (!ApplyPendingReads(block)) return false;
        break;
      }
      case '~':
      case '!': {
        if (!ReadForUnaryOperator(block)) return false;
        if (block->valueKind != 0) {
          message = c == '~' ? "Invalid type for ~ operation" : "Invalid type for ! operation";
          return false;
        }
        // '!' tests only the bits of the type's size.
        const uint64_t mask = SizeMask(block->type.size);
        if (c == '~')
          block->value = ~block->value & mask;
        else
          block->value = (block->value & mask) == 0 ? 1 : 0;
        prefix.pop_back();
        RewriteOperand(block);
        break;
      }
      default: message = "Unknown operation: " + prefix; return false;
    }
  }
}

bool TStringResolver::DecayArray(AreaBlock* block) {
  // An array in arithmetic stands for the address of its first element.
  if (!block->type.isArray) return false;
  // The address already is the first element's, so only the type and the integer kind change.
  const DataLableType element = FirstSubType(block->type, defaultType);
  block->type = element.FormPointer();
  block->valueKind = 0;
  block->operand = std::to_string(block->value);
  return true;
}

namespace {

// One side of a binary operation.
struct Operand {
  // For a floating side, i is its truncated value and negative follows that integer's sign.
  uint64_t i = 0;  // integer value, sign-extended when signed and negative
  float f = 0.0f;
  double d = 0.0;
  bool floating = false;
  bool negative = false;  // signed and below zero
  uint64_t magnitude = 0;
};

Operand MakeOperand(const AreaBlock& b) {
  Operand o;
  o.floating = b.valueKind != 0;
  if (o.floating) {
    o.f = b.floatValue;
    o.d = b.doubleValue;
    o.i = FloatToInteger(b.valueKind == 2 ? o.d : double(o.f));
    o.negative = int64_t(o.i) < 0;
    o.magnitude = o.negative ? 0 - o.i : o.i;
    return o;
  }
  std::string text = b.operand;
  std::replace(text.begin(), text.end(), ',', '.');
  const int64_t size = b.type.size;
  const uint64_t mask = SizeMask(size);
  // The operand text, not value, is read, masked to the type and sign-extended: a signed 2-byte
  // "65535" gives i = -1, negative, magnitude 1.
  uint64_t v = ReadUnsignedDecimal(text) & mask;
  if (b.type.isSigned && SignBitSet(v, size)) {
    v |= ~mask;
    o.negative = true;
    o.f = float(int64_t(v));
    o.d = double(int64_t(v));
  } else {
    o.f = float(v);
    o.d = double(v);
  }
  o.i = v;
  o.magnitude = o.negative ? (0 - v) : v;
  return o;
}

// Mathematical order of two integers, each signed or unsigned.
bool IntegerLess(const Operand& a, const Operand& b) {
  // A negative side is less than any non-negative one, so -1 < 4294967295 holds even against an
  // unsigned side.
  if (a.negative != b.negative) return a.negative;
  if (a.negative) return int64_t(a.i) < int64_t(b.i);
  return a.i < b.i;
}

}  // namespace

int TStringResolver::ThirdRawRaw(AreaBlock* left, AreaBlock* right, int relation, int pass) {
  // Both sides are read and decayed on every pass, whatever the operator; after a read the flag is
  // cleared, so later passes do not read again.
  for (AreaBlock* side : {left, right}) {
    bool readRegister = false;
    if (side->type.inMemory) {
      if (!MoveFromPointerToObject(side, &readRegister)) return 0;
      side->derefCount += 1;
    }
    DecayArray(side);
  }

  int opPass;
  switch (relation) {
    case 4:
    case 5:
    case 11: opPass = 1; break;
    case 2:
    case 3: opPass = 2; break;
    case 12:
    case 13: opPass = 3; break;
    case 14:
    case 15:
    case 16:
    case 17: opPass = 4; break;  // one level, as in C
    case 18:
    case 19: opPass = 6; break;
    case 20: opPass = 7; break;
    case 22: opPass = 8; break;
    case 21: opPass = 9; break;
    case 23: opPass = 10; break;
    case 24: opPass = 11; break;
    default: message = "Undefined relations between arguments"; return 0;
  }
  // 1 keeps the pair for the pass of its own level.
  if (opPass != pass) return 1;

  Operand L = MakeOperand(*left);
  Operand R = MakeOperand(*right);
  uint64_t ires = 0;
  float fres = 0.0f;
  double dres = 0.0;
  const bool anyFloating = L.floating || R.floating;

  switch (relation) {
    case 4:
      // Integer, float and double results are all computed; the merged block's valueKind picks one
      // below.
      ires = L.i * R.i;
      fres = L.f * R.f;
      dres = L.d * R.d;
      break;
    case 5:
      if (R.i == 0 && R.d == 0.0) {
        message = "Division by zero";
        return 0;
      }
      // Magnitudes are divided and the sign set afterwards, truncating toward zero as in C: -7/2
      // gives 3, then -3.
      ires = R.magnitude == 0 ? 0 : L.magnitude / R.magnitude;
      if (L.negative != R.negative) ires = 0 - ires;
      fres = L.f / R.f;
      dres = L.d / R.d;
      break;
    case 11:
      if (R.i == 0) {
        message = "Division by zero";
        return 0;
      }
      // The remainder takes the sign of the dividend, as in C.
      ires = L.magnitude % R.magnitude;
      if (L.negative) ires = 0 - ires;
      if (anyFloating) {
        fres = std::fmod(L.f, R.f);
        dres = std::fmod(L.d, R.d);
      } else {
        fres = float(int64_t(ires));
        dres = double(int64_t(ires));
      }
      break;
    case 2:
    case 3: {
      // Pointer plus or minus an integer scales the integer by the target size: p+3 with a 4-byte
      // target adds 12, and the sum takes the pointer's type.
      if (left->type.isPointer != right->type.isPointer) {
        AreaBlock* ptr = left->type.isPointer ? left : right;
        AreaBlock* other = left->type.isPointer ? right : left;
        if (!SecondRaw(other)) return 0;
        Operand& o = left->type.isPointer ? R : L;
        o = MakeOperand(*other);
        const DataLableType& target = FirstSubType(ptr->type, defaultType);
        o.i *= SizeOfType(target.size);
        other->type = ptr->type;
      }
      if (relation == 2) {
        ires = L.i + R.i;
        fres = L.f + R.f;
        dres = L.d + R.d;
      } else {
        ires = L.i - R.i;
        fres = L.f - R.f;
        dres = L.d - R.d;
      }
      break;
    }
    case 12:
    case 13: {
      if (anyFloating) {
        message = relation == 12 ? "Invalid type for << operation" : "Invalid type for >> operation";
        return 0;
      }
      // The count is taken modulo 64, so a shift is never undefined.
      const unsigned sh = unsigned(R.i & 63u);
      if (relation == 12)
        ires = L.i << sh;
      else if (L.negative && sh != 0)
        ires = (L.i >> sh) | (~uint64_t(0) << (64 - sh));  // arithmetic for negative values
      else
        ires = L.i >> sh;
      break;
    }
    case 14:
    case 15:
    case 16:
    case 17: {
      bool r;
      // Two floats compare as floats, a mix as doubles, and integers by mathematical order through
      // IntegerLess.
      if (L.floating && R.floating) {
        r = relation == 14   ? L.f < R.f
            : relation == 15 ? L.f <= R.f
            : relation == 16 ? L.f > R.f
                             : L.f >= R.f;
      } else if (anyFloating) {
        r = relation == 14   ? L.d < R.d
            : relation == 15 ? L.d <= R.d
            : relation == 16 ? L.d > R.d
                             : L.d >= R.d;
      } else {
        r = relation == 14   ? IntegerLess(L, R)
            : relation == 15 ? !IntegerLess(R, L)
            : relation == 16 ? IntegerLess(R, L)
                             : !IntegerLess(L, R);
      }
      ires = r ? 1 : 0;
      fres = r ? 1.0f : 0.0f;
      dres = r ? 1.0 : 0.0;
      // Relational, equality and logical results take the plain 8-byte type.
      left->type = defaultType;
      right->type = defaultType;
      break;
    }
    case 18:
    case 19: {
      bool eq;
      if (L.floating && R.floating)
        eq = L.f == R.f;
      else if (anyFloating)
        eq = L.d == R.d;
      else
        eq = L.i == R.i;
      const bool r = relation == 18 ? eq : !eq;
      ires = r ? 1 : 0;
      fres = r ? 1.0f : 0.0f;
      dres = r ? 1.0 : 0.0;
      left->type = defaultType;
      right->type = defaultType;
      break;
    }
    case 20:
    case 21:
    case 22:
      if (anyFloating) {
        message = relation == 20   ? "Invalid type for & operation"
                  : relation == 22 ? "Invalid type for ^ operation"
                                   : "Invalid type for | operation";
        return 0;
      }
      ires = relation == 20 ? (L.i & R.i) : relation == 22 ? (L.i ^ R.i) : (L.i | R.i);
      break;
    case 23:
    case 24: {
      if (anyFloating) {
        message = relation == 23 ? "Invalid type for && operation" : "Invalid type for || operation";
        return 0;
      }
      const bool r = relation == 23 ? (L.i != 0 && R.i != 0) : (L.i != 0 || R.i != 0);
      ires = r ? 1 : 0;
      fres = r ? 1.0f : 0.0f;
      dres = r ? 1.0 : 0.0;
      left->type = defaultType;
      right->type = defaultType;
      break;
    }
    default: message = "Undefined relations between arguments"; return 0;
  }

  // The result is computed first but written only when neither side is a structure or union.
  if (IsAggregate(left->type) || IsAggregate(right->type)) {
    message = "Can`t convert one type to another";
    return 0;
  }

  // Between integers the wider type wins, and a floating type wins over an integer: a one-byte
  // plus an 8-byte side takes the 8-byte type, and ires is masked to it.
  if (!left->type.isFloat && !right->type.isFloat) {
    if (right->type.size > left->type.size) left->type = right->type;
  } else if (!left->type.isFloat && right->type.isFloat) {
    left->type = right->type;
  }
  ires &= SizeMask(left->type.size);

  // The higher kind wins: double over float over integer.
  left->valueKind = std::max(left->valueKind, right->valueKind);
  if (left->valueKind == 0) {
    left->value = ires;
    left->operand = std::to_string(ires);
  } else if (left->valueKind == 1) {
    left->floatValue = fres;
    left->doubleValue = double(fres);
    left->value = FloatToInteger(double(fres));
    RewriteOperand(left);
  } else {
    left->doubleValue = dres;
    left->floatValue = DoubleToFloat(dres);
    left->value = FloatToInteger(dres);
    RewriteOperand(left);
  }
  left->isRegister = left->isRegister || right->isRegister;
  // 2 tells WalkPairs to drop the right block, now merged into the left one.
  return 2;
}
