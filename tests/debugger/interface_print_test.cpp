// Value printing and setting of the debugger interpreter through a target
// double: console and text forms, formats, ranges, registers, peripheral
// words, and assignments of every width and kind.
#include <gtest/gtest.h>

#include <cstring>

#include "support/LoadedInterface.h"

namespace {

// Target memory is indexed by 8-byte word: word n holds byte addresses 8n to 8n+7. So counter at
// 0x28 is word 5, ratio at 0x30 word 6, gain at 0x38 word 7, quad at 0x58 word 11, and arr at 0x60
// words 12 and 13.
class PrintTest : public interptest::LoadedInterfaceTest {
 protected:
  // Holds the argument strings of ConsolePrint: interface.Words keeps pointers into them, so they
  // must outlive the call and stay until the next one replaces them.
  std::vector<std::string> words;

  void SetUp() override {
    LoadedInterfaceTest::SetUp();
    // If the base load failed there is no image, and the words written below would test nothing.
    if (HasFatalFailure()) return;
    target.memory[5] = 42;                   // counter
    target.memory[11] = 42;                  // quad
    target.memory[12] = 0x0807060504030201;  // arr ..
    target.memory[13] = 0x100F0E0D0C0B0A09;
    // Drops what the load printed, so each test sees only its own output.
    out.Take();
  }

  // The console print command with the given argument words.
  std::string ConsolePrint(std::vector<std::string> args) {
    words = std::move(args);
    interface.ArgCount = static_cast<int32_t>(words.size());
    // Words[0] is left as it is; the arguments go from index 1 on, and ArgCount counts only them.
    for (size_t i = 0; i < words.size(); ++i) interface.Words[i + 1] = &words[i][0];
    // The console form writes to standard output, which out captures.
    interface.Print(false, nullptr, 0);
    return out.Take();
  }

  std::string Text(const char* expression, int format) {
    std::string e(expression);
    // The text form answers the result as a string and prints nothing; the format is 0 hex, 1
    // decimal, 2 octal or 3 character.
    return interface.PlPrint(&e, format);
  }

  bool Set(const char* destination, const char* value) {
    std::string d(destination), v(value);
    // PlSet takes writable buffers, hence the two copies.
    return interface.PlSet(&d[0], &v[0]);
  }
};

TEST_F(PrintTest, SingleValuesInEveryFormat) {
  // The hex width follows the type's size: quad has 8 bytes and so 16 digits, counter has 4 bytes
  // and 8 digits.
  EXPECT_EQ(ConsolePrint({"quad"}), " quad = 0x000000000000002a\n");
  EXPECT_EQ(ConsolePrint({"counter"}), " counter = 0x0000002a\n");
  EXPECT_EQ(Text("quad", 0), "0x000000000000002a");
  EXPECT_EQ(Text("quad", 1), "42");
  // Octal carries a leading 0 (42 is 052); as a character 42 is "*".
  EXPECT_EQ(Text("quad", 2), "052");
  EXPECT_EQ(Text("quad", 3), "*");
  EXPECT_EQ(out.Take(), "");
  // Counter is a 4-byte signed value, so only the low 32 bits of word 5 count.
  target.memory[5] = 0xFFFFFFFB;  // counter = -5
  EXPECT_EQ(Text("counter", 1), "-5");
  EXPECT_EQ(Text("counter", 3), "\x05");
  EXPECT_FALSE(PlPrintResultIsFloat);
  EXPECT_FALSE(IsTextSectionLable);
}

TEST_F(PrintTest, FloatingValuesInDefaultNotation) {
  float g = 1.5f;
  uint32_t bits;
  std::memcpy(&bits, &g, 4);
  // gain is a float in the low 4 bytes of word 7.
  target.memory[7] = bits;
  EXPECT_EQ(Text("gain", 0), "1.5");
  EXPECT_TRUE(PlPrintResultIsFloat);
  EXPECT_EQ(ConsolePrint({"gain"}), " gain = 1.5\n");
  // Ranges of floating values: scientific notation with sign in the console,
  // tab-separated default notation in the text form.
  EXPECT_EQ(ConsolePrint({"gain:gain"}), "00038:  +1.5000000000E+00\n");
  double r = -0.25;
  uint64_t rbits;
  std::memcpy(&rbits, &r, 8);
  target.memory[6] = rbits;
  // The range takes the type of its first end: both words are doubles.
  double q = 1.5;
  std::memcpy(&rbits, &q, 8);
  target.memory[7] = rbits;
  // ratio is a double at 0x30, so gain's word 7 is read as a double too, which is why it was
  // rewritten above.
  EXPECT_EQ(ConsolePrint({"ratio:gain"}), "00030:  -2.5000000000E-01 +1.5000000000E+00\n");
  EXPECT_EQ(Text("ratio:gain", 0), "-0.25\t1.5");
}

TEST_F(PrintTest, MemoryRangesInTheConsole) {
  // 1-byte elements: a@3 lists three of them.
  EXPECT_EQ(ConsolePrint({"arr@3"}), "00060:  01 02 03\n");
  // a@0 is the single value.
  EXPECT_EQ(ConsolePrint({"arr@0"}), " arr = 0x01\n");
  // Four-byte elements, four words per line, low element first.
  target.memory[6] = 0x0000000200000001;
  target.memory[7] = 0x0000000400000003;
  target.memory[8] = 0x0000000600000005;
  target.memory[9] = 0x0000000800000007;
  // Each line covers 0x20 bytes, eight 4-byte elements, so the second starts at 0x28 + 0x20 =
  // 0x48. Counter's word 5 gives 0000002A and then its zero high half.
  EXPECT_EQ(ConsolePrint({"counter@10"}),
            "00028:  0000002A 00000000 00000001 00000002 00000003 00000004 00000005 00000006\n"
            "00048:  00000007 00000008\n");
  // A range a:b includes b.
  EXPECT_EQ(ConsolePrint({"quad:quad"}), "00058:  000000000000002A\n");
}

TEST_F(PrintTest, ByteRangeOfNineBytesAndUnalignedStart) {
  interface.printSize = 1;
  // Called directly, the end is excluded: 0x60 up to 0x69 is nine bytes, 01 to 08 from word 12 and
  // 09 from word 13.
  interface.fWriteAsNumb(0x60, 0x69, false, false, nullptr, 0, false, false);
  EXPECT_EQ(out.Take(), "00060:  01 02 03 04 05 06 07 08 09\n");
  interface.printSize = 1;
  // Byte 3 of word 12 holds 04, and 0x63 up to 0x6B gives eight bytes; the last three come from
  // word 13.
  interface.fWriteAsNumb(0x63, 0x6B, false, false, nullptr, 0, false, false);
  EXPECT_EQ(out.Take(), "00063:  04 05 06 07 08 09 0A 0B\n");
}

TEST_F(PrintTest, RangesInTheTextForm) {
  EXPECT_EQ(Text("arr@3", 0), "0x01\t0x02\t0x03");
  EXPECT_EQ(Text("arr@3", 1), "1\t2\t3");
  EXPECT_EQ(Text("arr@3", 2), "01\t02\t03");
  target.memory[12] = 0x0000000000636261;
  // Bytes 0x61, 0x62 and 0x63 are joined without tabs in the character format.
  EXPECT_EQ(Text("arr@3", 3), "abc");
  EXPECT_EQ(out.Take(), "");
}

TEST_F(PrintTest, RegisterRanges) {
  target.registers[48] = 0x30;
  target.registers[49] = 0x31;
  // Register ranges are labelled by register number, with 16 hex digits per register; the text
  // form gives the values in decimal.
  EXPECT_EQ(ConsolePrint({"#48:#49"}), "#48  :  0000000000000030 0000000000000031\n");
  EXPECT_EQ(Text("#48:#49", 1), "48\t49");
}

TEST_F(PrintTest, PeripheralWordsShowOneWordWithoutLineEnd) {
  target.memory[0x80000010] = 0xABCDEF;
  interface.printSize = 8;
  // The end lies far past the start, yet only one word is written, with no line end.
  interface.fWriteAsNumb(0x80000010, 0x80000100, false, false, nullptr, 0, false, false);
  EXPECT_EQ(out.Take(), "80000010:  0000000000ABCDEF");
  std::string text;
  interface.fWriteAsNumb(0x80000010, 0x80000010, false, true, &text, 1, false, false);
  // In format 1, 0xABCDEF reads as 11259375.
  EXPECT_EQ(text, "11259375");
}

TEST_F(PrintTest, RefusedRangesAndPieces) {
  EXPECT_EQ(ConsolePrint({"arr:quad@2"}), "You can`t use ':' and '@' at the same argument\n");
  EXPECT_EQ(Text("arr:quad@2", 0), "You can`t use ':' and '@' at the same argument");
  EXPECT_EQ(ConsolePrint({"arr:quad:counter"}), "Wrong address\n");
  EXPECT_EQ(ConsolePrint({"#48:quad"}), "Types of parameters does not match\n");
  EXPECT_EQ(Text("#48:quad", 0), "Types of parameters does not match");
  EXPECT_EQ(ConsolePrint({"quad:counter"}), "First argument should be smaller then the second\n");
  // An end past the last address would wrap to the bottom of the memory.
  const std::string wraps = "The range ends past the end of the address space";
  // In the second generation an end of 0xFFFFFFFF is refused, in the console and in the text form
  // alike.
  EXPECT_EQ(ConsolePrint({"0:0xFFFFFFFF"}), wraps + "\n");
  EXPECT_EQ(Text("0:0xFFFFFFFF", 0), wraps);
  EXPECT_EQ(ConsolePrint({"0:0xFFFFFFFFFFFFFFFF"}), wraps + "\n");
  // An element count this large from 0x10 is refused with the same message.
  EXPECT_EQ(ConsolePrint({"0x10@0xFFFFFFFFFFFFFFF"}), wraps + "\n");
  // An unknown label gives two lines; the text form is only checked for a message.
  EXPECT_EQ(ConsolePrint({"nosuch"}), "Can`t find \"nosuch\" label\nUnidentified address\n");
  EXPECT_FALSE(Text("nosuch", 0).empty());
  out.Take();
  EXPECT_EQ(ConsolePrint({}), "Unidentified address\n");
  target.generation = 1;  // 17-bit data addresses
  EXPECT_EQ(ConsolePrint({"0:0x1FFFF"}), wraps + "\n");
  target.memory[0x3FFF] = 0x1122334455667788;
  // Word 0x3FFF holds byte address 0x1FFF8, the last whole word below 0x20000; this range shows
  // just that word.
  EXPECT_EQ(ConsolePrint({"0x1FFF8:0x1FFFE"}), "1FFF8:  1122334455667788\n");
}

TEST_F(PrintTest, SetWritesOnlyTheDestinationsBytes) {
  target.memory[8] = 0x1122334455667788;
  EXPECT_TRUE(Set("half", "0xABCD"));
  // half at 0x46 is bytes 6 and 7 of word 8, low byte first, so 0xCD and 0xAB replace its top two
  // bytes; the other six stay as they were.
  EXPECT_EQ(target.memory[8], 0xABCD334455667788u);
  EXPECT_EQ(out.Take(), "Set 0x46 to 0xabcd\n");
  target.memory[9] = 0x1122334455667788;
  target.memory[10] = 0x99AABBCCDDEEFF00;
  EXPECT_TRUE(Set("odd", "0x1234"));
  // odd at 0x4F straddles two words: its low byte 0x34 goes into the top byte of word 9, and 0x12
  // into the lowest byte of word 10.
  EXPECT_EQ(target.memory[9], 0x3422334455667788u);
  EXPECT_EQ(target.memory[10], 0x99AABBCCDDEEFF12u);
  EXPECT_EQ(out.Take(), "Set 0x4f to 0x1234\n");
  EXPECT_TRUE(Set("quad", "-1"));
  EXPECT_EQ(target.memory[11], ~uint64_t(0));
}

TEST_F(PrintTest, SetConvertsBetweenIntegersAndFloatingValues) {
  // A floating value goes into an integer truncated toward zero: 2.5 gives 2, and -2.5 gives -2,
  // which is 0xFFFFFFFE.
  EXPECT_TRUE(Set("counter", "2.5"));
  EXPECT_EQ(target.memory[5] & 0xFFFFFFFF, 2u);
  EXPECT_TRUE(Set("counter", "-2.5"));
  EXPECT_EQ(target.memory[5] & 0xFFFFFFFF, 0xFFFFFFFEu);
  // An integer written to a float is stored as the float's bits in the low 4 bytes.
  EXPECT_TRUE(Set("gain", "3"));
  float g = 3.0f;
  uint32_t bits;
  std::memcpy(&bits, &g, 4);
  EXPECT_EQ(target.memory[7], uint64_t(bits));
  EXPECT_TRUE(Set("ratio", "0.5"));
  double d = 0.5;
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  EXPECT_EQ(target.memory[6], dbits);
}

TEST_F(PrintTest, SetRegistersAsQuadValues) {
  // Registers are written as 64-bit values: -1 fills all bits, and the message gives the result in
  // hex.
  EXPECT_TRUE(Set("#5", "-1"));
  EXPECT_EQ(target.registers[5], ~uint64_t(0));
  EXPECT_EQ(out.Take(), "Set #5 to 0xffffffffffffffff\n");
  EXPECT_TRUE(Set("#5", "0x5"));
  EXPECT_EQ(out.Take(), "Set #5 to 0x5\n");
}

TEST_F(PrintTest, SetRefusesWhatItCannotWrite) {
  // These refusals are an unknown destination, a value that cannot be resolved, and a code label
  // as the destination.
  EXPECT_FALSE(Set("nosuch", "1"));
  EXPECT_FALSE(Set("counter", "nosuch"));
  EXPECT_FALSE(Set("main", "1"));
  out.Take();
  interface.Target = nullptr;
  // With no target nothing is written, and the double's log stays empty.
  EXPECT_FALSE(Set("counter", "1"));
  EXPECT_TRUE(target.log.empty());
}

TEST(Strtokr, EmptyTokensAndEnd) {
  char text[] = ":a::b";
  char* save = nullptr;
  std::vector<std::string> tokens;
  // Unlike strtok, an empty token before the first delimiter and between two adjacent ones is
  // returned.
  for (char* t = TInterface::strtokr(text, ":@", &save); t != nullptr;
       t = TInterface::strtokr(nullptr, ":@", &save))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"", "a", "", "b"}));
  // After the last token, further calls go on answering null.
  EXPECT_EQ(TInterface::strtokr(nullptr, ":", &save), nullptr);
}

}  // namespace

// A range over most of the address space is cut to its first words, in the
// console and in the text form alike, with a note saying so.
TEST_F(PrintTest, LongRangesAreCutToTheirFirstWords) {
  const std::string note = "only the first 4096 are shown.";
  const std::string text = Text("quad@536870000", 0);
  size_t elements = 0;
  // Elements are counted by their "0x" prefixes; a range of 536870000 quads is cut to exactly
  // MaxPrintWords of them.
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) ++elements;
  EXPECT_EQ(elements, TInterface::MaxPrintWords);
  EXPECT_NE(text.find(note), std::string::npos);

  const std::string console = ConsolePrint({"quad@8192"});
  size_t lines = 0;
  for (char c : console)
    if (c == '\n') ++lines;
  // The console shows four elements per line, plus one line for the note.
  EXPECT_EQ(lines, TInterface::MaxPrintWords / 4 + 1);
  EXPECT_NE(console.find(note), std::string::npos);
  // A range within the bound is shown whole, without the note.
  EXPECT_EQ(ConsolePrint({"quad@3"}).find(note), std::string::npos);
}
