// Expression evaluator against a fake debugger interface: a label table,
// sparse little-endian memory and a register file; no program image needed.
#include "symbols/StringParametersResolving.h"
#include "testing/EvaluatorStandIn.h"
#include "testing/TypeBuilders.h"
#include "tests/symbols/support/StringResolverProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using zqtest::ArrayOf;
using zqtest::Base;
using zqtest::Member;

// The shared stand-in with sparse little-endian memory and a register file.
class FakeTarget : public zqtest::EvaluatorStandIn {
 public:
  // Bytes by address; a byte never stored reads as zero.
  std::map<uint64_t, uint8_t> memory;
  // Register values by number; operator[] makes an unknown number read as zero here.
  std::map<uint64_t, uint64_t> registers;

  // Answers the evaluator's reads. It takes printSize's low three bits as the byte count (0
  // meaning 8), assembles that many little-endian bytes from memory or takes the register value,
  // and appends the result in decimal. Example: v's bytes FB FF FF FF at 0x100 with printSize 4
  // give 4294967291, from which the evaluator yields -5 for the signed int v.
  void fWriteAsNumb(uint64_t from, uint64_t, bool isRegister, bool toText, std::string* text, int format,
                    bool isFloat, bool isDouble) override {
    EXPECT_TRUE(toText);
    EXPECT_EQ(format, 1);
    EXPECT_FALSE(isFloat || isDouble);  // the evaluator decodes floating words itself
    const int n = (printSize & 7) == 0 ? 8 : (printSize & 7);
    uint64_t v = 0;
    if (isRegister) {
      v = registers[from];
    } else {
      // The loop runs highest byte first, so each shift moves the earlier bytes lower: bytes 34 12
      // at a and a+1 read as 0x1234.
      for (int i = n - 1; i >= 0; --i) {
        auto it = memory.find(from + uint64_t(i));
        v = (v << 8) | (it == memory.end() ? 0u : it->second);
      }
    }
    // Only a register can hold more than n bytes, so this cuts it to the asked width; for n of 2
    // it keeps the low 16 bits.
    if (n < 8) v &= (uint64_t(1) << (8 * n)) - 1;
    *text += std::to_string(v);
  }

  // Writes the low size bytes of value, least significant first, matching the little-endian reads
  // above.
  void Store(uint64_t address, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) memory[address + uint64_t(i)] = uint8_t(value >> (8 * i));
  }
};

// A copy of the resolver's public outcome, so each case can be checked after the resolver is gone.
struct Result {
  bool ok;
  uint64_t value;
  bool negative;
  bool isFloat;
  float floatValue;
  std::string message;
  uint64_t address;
  uint64_t size;
  bool isRegister;
  bool isDataAddress;
};

class EvaluatorTest : public ::testing::Test {
 protected:
  FakeTarget target;
  // Multiword type names use ':@:' between words, the form the evaluator rewrites cast text into
  // before looking a type up.
  DataLableType tInt = Base("int", 4, true);
  DataLableType tUInt = Base("unsigned:@:int", 4, false);
  DataLableType tChar = Base("char", 1, true);
  DataLableType tFloat = Base("float", 4, true, true);
  DataLableType tDouble = Base("double", 8, true, true, true);
  DataLableType tStruct;

  // Fills the type table by name and lays out a small memory image for the cases to read. 'short',
  // 'long' and 'long:@:long' are all given size 4 here, and the sizeof cases rely on that.
  void SetUp() override {
    for (const char* n : {"int", "signed", "signed:@:int", "int:@:signed", "long", "long:@:long"})
      target.types[n] = Base(n, 4, true);
    for (const char* n : {"unsigned:@:int", "int:@:unsigned", "unsigned"})
      target.types[n] = Base(n, 4, false);
    target.types["short"] = Base("short", 4, true);
    target.types["char"] = tChar;
    target.types["unsigned:@:char"] = Base("unsigned:@:char", 1, false);
    target.types["float"] = tFloat;
    target.types["double"] = tDouble;
    target.types["ZQ_Quad"] = Base("ZQ_Quad", 8, false);
    target.types["ZQ_Long"] = Base("ZQ_Long", 4, false);
    target.types["ZQ_Short"] = Base("ZQ_Short", 2, false);
    target.types["ZQ_Byte"] = Base("ZQ_Byte", 1, false);

    // Scalars.
    target.Variable("v", 0x100, tInt);
    // The four bytes of -5, read back as a signed int.
    target.Store(0x100, uint64_t(-5), 4);
    target.Variable("u", 0x104, tUInt);
    target.Store(0x104, 7, 4);
    target.Variable("int_var", 0x114, tInt);
    target.Store(0x114, 3, 4);
    target.Variable("i", 0x118, tInt);
    target.Store(0x118, 2, 4);
    target.Variable("neg", 0x11C, tInt);
    target.Store(0x11C, uint64_t(-1), 4);
    target.Variable("cc", 0x120, tChar);
    // 0xFF in a signed char reads as -1, and widening it to ZQ_Long gives 4294967295.
    target.Store(0x120, 0xFF, 1);
    target.Variable("fv", 0x700, tFloat);
    float f = 1.5f;
    uint32_t fb;
    // The raw bit pattern goes into memory, and the evaluator decodes the float itself.
    std::memcpy(&fb, &f, 4);
    target.Store(0x700, fb, 4);
    target.Variable("dv", 0x708, tDouble);
    double d = 0.1;
    uint64_t db;
    std::memcpy(&db, &d, 8);
    target.Store(0x708, db, 8);

    // Arrays: int arr[3] = {10, 20, 30}; int m[2][3] with m[i][j] = 100 + 10i + j.
    target.Variable("arr", 0x200, ArrayOf(tInt, 3));
    for (int k = 0; k < 3; ++k) target.Store(0x200 + 4 * k, 10 * (k + 1), 4);
    target.Variable("m", 0x300, ArrayOf(ArrayOf(tInt, 3), 2));
    // Rows are 12 bytes apart, so m[1][2] sits at 0x314 and holds 112.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) target.Store(0x300 + 12 * r + 4 * c, 100 + 10 * r + c, 4);

    // Pointers: int *p = &arr[1]; ZQ_Short *q -> 0x400.
    target.Variable("p", 0x108, tInt.FormPointer());
    // 0x204 is &arr[1], so *p is 20, p[1] is 30 and p[-1] is 10.
    target.Store(0x108, 0x204, 4);
    target.Variable("q", 0x10C, target.types["ZQ_Short"].FormPointer());
    target.Store(0x10C, 0x400, 4);
    // ZQ_Short is 2 bytes, so q[2] reads 0x400 + 4 and gives 0xBEEF.
    target.Store(0x404, 0xBEEF, 2);
    target.Variable("pp", 0x124, tInt.FormPointer().FormPointer());
    // pp holds &p, so **pp reads p and then arr[1].
    target.Store(0x124, 0x108, 4);

    // struct S { int x; int y; char c; union { int a; float b; }; struct S *next; };
    DataLableType anon;
    // The unnamed union starts 12 bytes into S, with a and b both at its start, so s.a and s.b
    // read the same four bytes at 0x50C.
    anon.size = 4;
    anon.offset = 12;
    anon.subTypes.push_back(Member(tInt, "a", 0));
    anon.subTypes.push_back(Member(tFloat, "b", 0));
    // This S has no members of its own and only names S in selfRefs. A pointer to it therefore
    // reaches the members through the S entry registered in the type table below.
    DataLableType selfRef;
    selfRef.name = "S";
    selfRef.size = 20;
    selfRef.selfRefs.push_back("S");
    DataLableType next = selfRef.FormPointer();
    tStruct.name = "S";
    tStruct.size = 20;
    tStruct.subTypes = {Member(tInt, "x", 0), Member(tInt, "y", 4), Member(tChar, "c", 8), anon,
                        Member(next, "next", 16)};
    target.types["S"] = tStruct;
    target.Variable("s", 0x500, tStruct);
    target.Store(0x500, 11, 4);
    target.Store(0x504, 22, 4);
    target.Store(0x508, 0x41, 1);
    target.Store(0x50C, 0x40400000, 4);  // 3.0f as b, 1077936128 as a
    // s.next points at 0x520, whose first field x holds 77; both ps->next->x and ((S*)0x520)->x
    // read it.
    target.Store(0x510, 0x520, 4);
    target.Store(0x520, 77, 4);
    target.Variable("ps", 0x110, tStruct.FormPointer());
    target.Store(0x110, 0x500, 4);
    // Names a type that is never registered, so member access on it ends in 'Unknown type:
    // Missing'.
    DataLableType broken;
    broken.name = "B";
    broken.selfRefs.push_back("Missing");
    target.Variable("broken", 0x600, broken);
    // struct T { char a; char b; } at 0x12340, reached through T *pt.
    DataLableType tT;
    tT.name = "T";
    tT.size = 2;
    tT.subTypes = {Member(tChar, "a", 0), Member(tChar, "b", 1)};
    target.types["T"] = tT;
    target.Variable("pt", 0x128, tT.FormPointer());
    // Only b, at 0x12341, is stored; pt->b reads one byte at an address above 16 bits.
    target.Store(0x128, 0x12340, 4);
    target.Store(0x12341, 0x5A, 1);

    // A code label and registers.
    FakeTarget::Label start;
    start.address = 0x40;
    // A code label: evaluating it leaves isDataAddress false.
    start.isData = false;
    target.labels["start"] = start;
    target.registers[5] = 0x1234;
    target.registers[7] = 99;
    // #PSW and #7 name the same register.
    target.registerNames["PSW"] = 7;
  }

  // Each text gets a new resolver, so no resolver state carries into the next case; the target's
  // printSize and typeFromLabel do carry over.
  Result Eval(const std::string& text) {
    TStringResolver r(&target);
    Result out;
    out.ok = r.SolveStringOfElements(text);
    out.value = r.value;
    out.negative = r.negative;
    out.isFloat = r.isFloat;
    out.floatValue = r.floatValue;
    out.message = r.message;
    out.address = r.address;
    out.size = r.size;
    out.isRegister = r.isRegister;
    out.isDataAddress = r.isDataAddress;
    return out;
  }
};

struct IntCase {
  const char* text;
  int64_t expected;  // signed result: negative sets `negative` and value holds the magnitude
};

TEST_F(EvaluatorTest, IntegerResults) {
  // Relations of one level run left to right, so 1<2>0 is (1<2)>0, which is 1. Division truncates
  // toward zero and a remainder takes the dividend's sign, so -7/2 is -3 and 7%-3 is 1. 0x1e+5 is
  // 30 + 5, since an e in hex is no exponent. 010 is octal 8, (char)300 keeps 300 - 256 = 44, and
  // &m[1]+1 steps one 12-byte row from 0x30C to 0x318.
  const IntCase cases[] = {
      // precedence and associativity
      {"2+3*4", 14},
      {"2*3+4", 10},
      {"10-4-3", 3},
      {"1+2<<1", 6},
      {"1|2&3", 3},
      {"1^3&1", 0},
      {"2+3==5&&1", 1},
      {"0||2>1", 1},
      // comparisons with signs; relations of one level, left to right
      {"-5<-3", 1},
      {"-3<-5", 0},
      {"-1<1", 1},
      {"-5>=-5", 1},
      {"1<2>0", 1},
      {"1>2<3", 1},
      {"3==3", 1},
      {"3!=3", 0},
      {"neg<u", 1},
      // division and remainder
      {"7/2", 3},
      {"-7/2", -3},
      {"7%-3", 1},
      {"-7%3", -1},
      {"-7%-3", -1},
      // shifts and bitwise
      {"1<<4", 16},
      {"-8>>1", -4},
      {"6&3", 2},
      {"6|3", 7},
      {"6^3", 5},
      {"~0", -1},
      {"!0", 1},
      {"!7", 0},
      {"1&&0", 0},
      {"1||0", 1},
      {"+5", 5},
      {"--5", 5},
      // literals
      {"0x10", 16},
      {"010", 8},
      {"0x1e+5", 35},
      {"()5", 5},
      // casts
      {"(int)1.5", 1},
      {"(int)-1.5", -1},
      {"(int)-2.5", -2},
      {"(unsigned int)v", 4294967291LL},
      {"(unsigned  int)v", 4294967291LL},
      {"(char)300", 44},
      {"(long)v + int_var", -2},
      {"int_var", 3},
      {"(int)(v)", -5},
      {"(ZQ_Long)cc", 4294967295LL},
      // sizeof
      {"sizeof(unsigned int)", 4},
      {"sizeof(int*)", 4},
      {"sizeof(ZQ_Short)", 2},
      {"sizeof v", 4},
      {"sizeof(v)", 4},
      {"sizeof (v)", 4},
      {"sizeof m", 24},
      {"sizeof m[1]", 12},
      {"sizeof arr[1]", 4},
      {"sizeof(long long)", 4},
      {"2*sizeof(char)", 2},
      // variables and labels
      {"v", -5},
      {"u", 7},
      {"cc", -1},
      {"start", 0x40},
      {"v*2", -10},
      {"-v", 5},
      // arrays and pointers
      {"arr[1]", 20},
      {"arr[i]", 30},
      {"arr[2-1]", 20},
      {"arr[i-1]", 20},
      {"arr[neg+1]", 10},
      {"m[1][2]", 112},
      {"m[i-1][i-2]", 110},
      {"*p", 20},
      {"p[1]", 30},
      {"p[-1]", 10},
      {"p[neg]", 10},
      {"*(p+1)", 30},
      {"*(1+p)", 30},
      {"*(p-1)", 10},
      {"p+1", 0x208},
      {"1+p", 0x208},
      {"q[2]", 0xBEEF},
      {"*&v", -5},
      {"&v", 0x100},
      {"&arr[1]+1", 0x208},
      {"&m[1]+1", 0x318},
      {"arr+1", 0x204},
      {"*(arr+2)", 30},
      {"**pp", 20},
      {"-arr[1]", -20},
      {"(int)arr[2]", 30},
      {"arr[1]+arr[2]", 50},
      {"(v)+1", -4},
      {"(arr[1])", 20},
      // structures and unions
      {"s.x", 11},
      {"s.y", 22},
      {"s.c", 0x41},
      {"s.a", 1077936128},
      {"ps->y", 22},
      {"ps->next->x", 77},
      {"s.next->x", 77},
      {"(*ps).y", 22},
      {"&s.y", 0x504},
      {"((S*)0x520)->x", 77},
      {"pt->b", 0x5A},
      {"s.y+s.x", 33},
      {"sizeof s", 20},
      // registers
      {"#5", 0x1234},
      {"#PSW", 99},
      {"#5+1", 0x1235},
      {"arr[#PSW-98]", 20},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = Eval(c.text);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.isFloat);
    EXPECT_EQ(r.negative, c.expected < 0);
    // Negative expectations are compared as magnitudes: -5 wants negative true and value 5, and
    // subtracting in unsigned arithmetic avoids overflow for the most negative values.
    EXPECT_EQ(r.value, c.expected < 0 ? uint64_t(0) - uint64_t(c.expected) : uint64_t(c.expected));
  }
}

struct FloatCase {
  const char* text;
  float expected;
};

TEST_F(EvaluatorTest, FloatingResults) {
  float denormalOne;
  const uint32_t one = 1;
  // This is the float whose bits are the integer 1. '(float)1' expects it, so a cast of an integer
  // to float keeps its bits rather than its value, as '(float)1065353216' giving 1.0f also shows.
  std::memcpy(&denormalOne, &one, 4);
  // dv holds the double 0.1 and every result is checked as a float, so 'dv' and 'dv*10' must round
  // to exactly 0.1f and 1.0f.
  const FloatCase cases[] = {
      {"1.5+1", 2.5f},
      {"5/0.5", 10.0f},
      {"1.5<2", 1.0f},
      {"1.5>1", 1.0f},
      {"1.5==1", 0.0f},
      {"1.5e-3", 1.5e-3f},
      {"2.5e+1", 25.0f},
      {"2.0", 2.0f},
      {"(float)1", denormalOne},
      {"(float)1065353216", 1.0f},
      {"((float)1065353216)", 1.0f},
      {"fv", 1.5f},
      {"-fv", -1.5f},
      {"fv*2", 3.0f},
      {"s.b", 3.0f},
      {"dv", 0.1f},
      {"(1.0/3)*3", 1.0f},
      {"(dv)*10", 1.0f},
      {"dv*10", 1.0f},
      {"(0-2.5)+1", -1.5f},
      {"-(1.5)", -1.5f},
      {"(double)4607182418800017408", 1.0f},
      {"7.5%2", 1.5f},
      {"(float)(dv)", 0.1f},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = Eval(c.text);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.isFloat);
    EXPECT_FALSE(r.negative);
    // Bit patterns are compared, so a result must match exactly, down to the denormal and the sign
    // of zero.
    uint32_t got, want;
    std::memcpy(&got, &r.floatValue, 4);
    std::memcpy(&want, &c.expected, 4);
    EXPECT_EQ(got, want) << r.floatValue << " vs " << c.expected;
  }
}

TEST_F(EvaluatorTest, FloatToIntegerConversionsAreDefined) {
  // Overflow to infinity, NaN and negative values convert explicitly.
  EXPECT_EQ(Eval("(ZQ_Quad)(1.0e30*1.0e30)").value, ~uint64_t(0));
  EXPECT_EQ(Eval("(ZQ_Quad)(0-1.0e30*1.0e30)").value, uint64_t(1) << 63);
  EXPECT_EQ(Eval("(ZQ_Quad)(1.0e30*1.0e30-1.0e30*1.0e30)").value, 0u);
  EXPECT_EQ(Eval("(ZQ_Quad)(0-2.5)").value, uint64_t(0) - 2);
  const Result inf = Eval("1.0e30*1.0e30");
  ASSERT_TRUE(inf.ok);
  EXPECT_TRUE(std::isinf(inf.floatValue));
  // A floating result also fills value, here with all ones for infinity.
  EXPECT_EQ(inf.value, ~uint64_t(0));
  const Result negative = Eval("0-2.5");
  ASSERT_TRUE(negative.ok);
  EXPECT_EQ(negative.value, uint64_t(0) - 2);
  // A negative floating result does not set negative; value holds the two's complement of its
  // truncation instead.
  EXPECT_FALSE(negative.negative);
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST_F(EvaluatorTest, ErrorTexts) {
  // Messages are compared character for character, so any rewording of the evaluator's texts
  // breaks these cases. An empty text and empty brackets fail with no message at all.
  const ErrorCase cases[] = {
      {"", ""},
      {"()", ""},
      {"(1+2", "Can`t find the end quote."},
      {"+-", "Missing an address in the string"},
      {"\x0d@1", "Can`t find the ending curly bracket"},
      {"\x0d@99\x0e"
       "5",
       "Unknown type"},
      {"[1]", "Address before square brackets isn`t defined"},
      {"\x18\x19\x19\x18"
       "5",
       "Reference to unexisting type"},
      {"\x19\x18"
       "5",
       "Internal error is occurred during the type conversion"},
      {"5!3", "Internal error. Wrong relations between arguments"},
      {"5+", "Invalid operation +"},
      {"*5", "Can`t do the dereference operation with this type"},
      {"&5", "The pointer doesn`t exist"},
      {"&&v", "The pointer doesn`t exist"},
      {"~1.5", "Invalid type for ~ operation"},
      {"!1.5", "Invalid type for ! operation"},
      {".5", "Unknown operation: ."},
      {"=5", "Unknown operation: ="},
      {"5/0", "Division by zero"},
      {"5%0", "Division by zero"},
      {"5.0/0", "Division by zero"},
      {"1.5<<1", "Invalid type for << operation"},
      {"2>>1.0", "Invalid type for >> operation"},
      {"5&1.0", "Invalid type for & operation"},
      {"1^1.0", "Invalid type for ^ operation"},
      {"1.0|1", "Invalid type for | operation"},
      {"1.0&&1", "Invalid type for && operation"},
      {"0||1.0", "Invalid type for || operation"},
      {"s+1", "Can`t convert one type to another"},
      {"s.-x", "Internal error. Unknown command -"},
      {"1.2.3", "Wrong floating point number"},
      {"nosuch", "Undefined label nosuch"},
      {"sizeofTable", "Undefined label sizeofTable"},
      {"(long)a + int_var", "Undefined label a"},
      {"a[1][)", "Can`t find ']' symbol"},
      {"(v)+)]b[1]", "Symbols '[' and ']' are placed in wrong order"},
      {"(v)[)", "Can`t find ending quote ']'"},
      {"arr[]", "Quotes are empty"},
      {"*(int*)0x200000+1", "Invalid address"},
      {"*(int*)0x200000", "Error occurred"},
      {"#70", "Error occurred"},
      {"broken.x", "Unknown type: Missing"},
      {"s.z", "The specified field isn`t found in structure of type"},
      {"arr[nosuch]", "Undefined label nosuch"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = Eval(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(EvaluatorTest, ResultMembers) {
  const Result v = Eval("v");
  EXPECT_EQ(v.address, 0x100u);
  EXPECT_EQ(v.size, 4u);
  EXPECT_TRUE(v.negative);
  EXPECT_EQ(v.value, 5u);
  EXPECT_TRUE(v.isDataAddress);

  const Result reg = Eval("#5");
  EXPECT_TRUE(reg.isRegister);
  EXPECT_EQ(reg.address, 5u);
  // A register read is eight bytes wide, and its address is the register number.
  EXPECT_EQ(reg.size, 8u);

  EXPECT_FALSE(Eval("start").isDataAddress);
  EXPECT_EQ(Eval("0x123456789").address, 0x23456789u);  // low 32 bits only
  EXPECT_EQ(Eval("pt->b").size, 1u);

  // The interface keeps the last resolved label's type and the last read size.
  Eval("s.y");
  // After s.y, typeFromLabel is set and printSize is the 4 bytes of y.
  EXPECT_TRUE(target.typeFromLabel);
  EXPECT_EQ(target.printSize, 4);
  Eval("cc");
  // cc then leaves printSize at its single byte.
  EXPECT_EQ(target.printSize, 1);
  Eval("nosuch");
  // Besides failing, an unknown label writes a line to the console.
  EXPECT_EQ(target.consoleLines.back(), "Can't resolve nosuch");
}

TEST_F(EvaluatorTest, AssemblerModeFollowsTheUnitsExtension) {
  // "proj.s.d/main.c" is a C source: member access works.
  EXPECT_TRUE(Eval("s.x").ok);

  FakeTarget::Label label;
  label.address = 0x77;
  target.labels["loop.end"] = label;
  target.labels["case.1"] = label;
  // In an assembler unit, a dotted name such as loop.end or case.1 is looked up as one label
  // rather than split into a member access.
  for (const char* file : {"boot.s", "/src/crt0.asm"}) {
    SCOPED_TRACE(file);
    target.unitFile = file;
    const Result r = Eval("loop.end");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.value, 0x77u);
    EXPECT_EQ(Eval("case.1").value, 0x77u);
    EXPECT_EQ(Eval("ps->y").value, 22u);  // "->" still reaches members
  }
  // Only the last path component's extension counts: a/b.s is assembler, a.s/b.c is not, and x.src
  // or an empty name is neither.
  EXPECT_TRUE(TStringResolverProbe::IsAssemblerFileName("a/b.s"));
  EXPECT_FALSE(TStringResolverProbe::IsAssemblerFileName("a.s/b.c"));
  EXPECT_FALSE(TStringResolverProbe::IsAssemblerFileName("x.src"));
  EXPECT_FALSE(TStringResolverProbe::IsAssemblerFileName(""));
}

TEST_F(EvaluatorTest, RewritingSteps) {
  TStringResolver resolver(&target);
  TStringResolverProbe r(resolver);
  std::string t = "(unsigned int)x + (long long)y + int_var + interval";
  // The words of a multiword type are joined with ':@:', while names that merely begin with int,
  // like int_var and interval, are left alone.
  r.ProcessBasickTypes(&t);
  EXPECT_EQ(t, "(unsigned:@:int)x + (long:@:long)y + int_var + interval");

  t = "1.5e-3+2.0e+1+0x1e+5+a.b";
  // Decimal float literals have their '.' and exponent sign replaced so they are not read as
  // operators. Both the '.' and the sign become ',', and a minus exponent also turns its 'e' into
  // '@'. The hex 0x1e+5 and the member access a.b are untouched.
  r.CheckFloatingPointStr(&t);
  EXPECT_EQ(t, "1,5@,3+2,0e,1+0x1e+5+a.b");
  // Restoring gives back the original text exactly.
  r.RestoreFloatingPointStr(&t);
  EXPECT_EQ(t, "1.5e-3+2.0e+1+0x1e+5+a.b");

  // A cast registers its type and leaves a token that indexes it.
  TStringResolver r2(&target);
  ASSERT_TRUE(r2.SolveStringOfElements("(int)(v)"));
  const std::vector<DataLableType>& registered = TStringResolverProbe(r2).registeredTypes();
  // Two types are kept after '(int)(v)': the first is marked inMemory, and the second is the int
  // of the cast.
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_TRUE(registered[0].inMemory);
  EXPECT_EQ(registered[1].name, "int");
}

TEST_F(EvaluatorTest, MalformedInputEndsCleanly) {
  // Every short text over the operator and bracket alphabet, and a stream of
  // pseudo-random longer ones, must come back with an answer.
  const std::string alphabet = std::string("()[]*&-+.#<>=!~^|%/1av") + '\x0d' + '\x0e' + '\x18' + '\x19' +
                               '\x08' + '@' + ',' + 'e' + ' ';
  std::vector<std::string> texts;
  for (char a : alphabet) {
    texts.push_back(std::string(1, a));
    for (char b : alphabet) texts.push_back(std::string{a, b});
  }
  uint32_t seed = 12345;
  for (int k = 0; k < 3000; ++k) {
    std::string s;
    seed = seed * 1103515245u + 12345u;
    // Lengths run from 1 to 14. The high half of the state is used, since the low bits of this
    // kind of generator repeat quickly.
    const int len = 1 + int((seed >> 16) % 14);
    for (int j = 0; j < len; ++j) {
      seed = seed * 1103515245u + 12345u;
      s += alphabet[(seed >> 16) % alphabet.size()];
    }
    texts.push_back(s);
  }
  // Edge texts the random stream may miss: lone keywords and operators, doubled or reversed
  // brackets, an unfinished exponent or hex prefix, and casts to a struct.
  for (const char* t : {"^*^*^^", "\x0d@0\x0e", "sizeof",  "sizeof(", "sizeof()",   "a[[1]]", "[[",  "]]",
                        "((((",   "))))",       "p->",     "->x",     "s..x",       "1e",     "1e+", "0x",
                        "#",      "#[1]",       "arr[1][", "arr]1[",  "m[1][2][3]", "(S)",    "(S*)"})
    texts.push_back(t);
  for (const std::string& t : texts) {
    const Result r = Eval(t);
    if (r.ok) {
      // A failure may carry any message, but a success must carry none.
      EXPECT_TRUE(r.message.empty()) << t;
    }
  }
}

TEST_F(EvaluatorTest, InternalErrorTextsOfThePasses) {
  // Texts the pipeline itself never reaches, driven through the passes.
  TStringResolver r(&target);
  TStringResolverProbe passes(r);
  AreaBlock left, right;
  left.operand = "1";
  right.operand = "2";
  left.type = passes.defaultType();
  right.type = passes.defaultType();
  // On pass 1 this operation reports undefined relations and returns 0; on pass 2 it leaves the
  // blocks alone and returns 1.
  EXPECT_EQ(passes.ThirdRawRaw(&left, &right, 6, 1), 0);
  EXPECT_EQ(r.message, "Undefined relations between arguments");
  EXPECT_EQ(passes.ThirdRawRaw(&left, &right, 4, 2), 1);  // another pass: nothing done
  // A block with no field name cannot be taken as a member access.
  EXPECT_FALSE(passes.ProcessLocationAreaAsMember(&left));
  EXPECT_EQ(r.message, "Internal error. The needed structure field isn`t specified");
  AreaBlock bracket;
  bracket.followingOps = "x]1[2]";
  // Text after the operand that has ']' before '[' is rejected.
  EXPECT_FALSE(passes.SolveSquareBracets(&bracket));
  EXPECT_EQ(r.message, "Quotes are placed in wrong order");
}

}  // namespace
