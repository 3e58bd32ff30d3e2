// Value printing and setting of the debugger interpreter: the console print
// and display, the text form for the watch table, the assignment of the set
// command, and the listing of memory words and registers that the
// expression evaluator reads through.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

#include "debugger/Interface.h"

namespace {

// Mask of the low bytes of a value, e.g. 2 gives 0xFFFF and 0 gives 0. Eight or more gives all
// ones, because shifting a 64-bit 1 by 64 would be undefined.
uint64_t ByteMask(int bytes) { return bytes >= 8 ? ~uint64_t(0) : ((uint64_t(1) << (8 * bytes)) - 1); }

// Zero-padded to at least width digits and never cut, e.g. HexUpper(0xAB, 5) gives "000AB".
std::string HexUpper(uint64_t value, int width) {
  std::ostringstream out;
  out << std::hex << std::uppercase << std::setfill('0') << std::setw(width) << value;
  return out.str();
}

// A width of 0 means no padding at all.
std::string HexLower(uint64_t value, int width = 0) {
  std::ostringstream out;
  out << std::hex << std::setfill('0') << std::setw(width) << value;
  return out.str();
}

std::string Octal(uint64_t value) {
  std::ostringstream out;
  out << std::oct << value;
  return out.str();
}

// The classic locale keeps digit grouping and local decimal marks out of the text, so PlSet can
// read it back.
template <class T>
std::string DefaultNotation(T value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// Always signed, with an uppercase exponent and ten digits after the point, e.g. 1.5 gives
// "+1.5000000000E+00".
std::string Scientific(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::scientific << std::uppercase << std::showpos << std::setprecision(10) << value;
  return out.str();
}

// memcpy reinterprets the bits without breaking the aliasing rules that a pointer cast would
// break.
double DoubleFromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint64_t BitsOfDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The 32 bits of the float end up zero-extended in the low half of the result.
uint64_t BitsOfFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Float truncated toward zero into a 64-bit two's complement value; values
// beyond the range saturate instead of being undefined.
uint64_t TruncateFloat(float f) {
  // A NaN is the only value unequal to itself, and it gives 0.
  if (f != f) return 0;
  const double d = static_cast<double>(f);
  // 2^63 is exact in a double, so every value at or above it saturates. A float is widened first
  // because it cannot hold every value near the limit.
  if (d >= 9223372036854775808.0) return static_cast<uint64_t>(INT64_MAX);
  // -2^63 itself still converts exactly below, so only values under it saturate. A negative result
  // comes back as its two's complement bits, e.g. -1.5f gives 0xFFFFFFFFFFFFFFFF.
  if (d < -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(d));
}

void Write(const std::string& text) { std::cout << text << std::flush; }

}  // namespace

// Splits at each single delimiter, unlike strtok, so adjacent delimiters give an empty token:
// "a::b" with ":" gives "a", "", "b". A call with text writes *save, so save must be valid then.
char* TInterface::strtokr(char* text, const char* delimiters, char** save) {
  if (text == nullptr) {
    if (save == nullptr || *save == nullptr) return nullptr;
    text = *save;
  }
  for (char* p = text; *p != '\0'; ++p) {
    if (std::strchr(delimiters, *p) != nullptr) {
      *p = '\0';
      *save = p + 1;
      // The delimiter is overwritten in place, so the text must be writable; the next call resumes
      // just after it.
      return text;
    }
  }
  *save = nullptr;
  // Without a further delimiter the rest is the last token, and the null *save makes the following
  // call return nullptr.
  return text;
}

// Any exception thrown by the resolver becomes a false result, with the resolver's message naming
// the expression, so callers only ever check the boolean.
bool TInterface::Evaluate(const std::string& expression, TStringResolver& resolver) {
  SessionGuard guard(SessionMutex);
  try {
    return resolver.SolveStringOfElements(expression);
  } catch (...) {
    resolver.message = "Can`t evaluate \"" + expression + "\"";
    return false;
  }
}

// Evaluates one expression and formats its value by format: 1 decimal, 2 octal with a leading 0, 3
// the low byte as a character, anything else zero-padded hex. Size and isRegister are set even on
// failure, while text then holds the resolver's message.
bool TInterface::ProcessStringByResolver(std::string expression, std::string* text, uint64_t* address,
                                         int* size, bool* isRegister, int format, bool* isFloat,
                                         bool* isDouble, bool* isAddress) {
  SessionGuard guard(SessionMutex);
  TStringResolver resolver(this);
  const bool ok = Evaluate(expression, resolver);
  if (ok) {
    *isAddress = resolver.isDataAddress || resolver.isRegister;
    *address = resolver.address;
    *isFloat = resolver.isFloat;
    *isDouble = resolver.isFloat && resolver.size > 4;
    std::string result;
    if (resolver.isFloat) {
      // Floating results ignore format and use the plain default notation.
      result = DefaultNotation(resolver.floatValue);
    } else if (format == 3) {
      result = std::string(1, static_cast<char>(resolver.value & 0xFF));
    } else {
      if (format == 1) {
        result = std::to_string(resolver.value);
      } else if (format == 2) {
        result = "0" + Octal(resolver.value);
      } else {
        // Hex takes two digits per byte, e.g. size 4 gives "0x" and 8 digits. Size 8 gives 16 % 16
        // = 0, which becomes the full 16 digits.
        int width = static_cast<int>((2 * resolver.size) % 16);
        if (width == 0) width = 16;
        result = "0x" + HexLower(resolver.value, width);
      }
      // The sign is put in front of the formatted magnitude, e.g. "-0x0005" in hex.
      if (resolver.negative) result = "-" + result;
    }
    *text = result;
  } else {
    *text = resolver.message;
  }
  *size = static_cast<int>(resolver.size);
  *isRegister = resolver.isRegister;
  return ok;
}

// Prints the words after the first one. The count is clamped to 0 .. MaxWords-1 so that a bad
// ArgCount cannot read past Words.
void TInterface::Print(bool toText, std::string* output, int format) {
  SessionGuard guard(SessionMutex);
  int count = ArgCount;
  if (count < 0) count = 0;
  if (count > MaxWords - 1) count = MaxWords - 1;
  PrintWords(Words + 1, count, toText, output, format);
}

// Prints one expression into text. The result lives in PrintResult, so the returned pointer stays
// valid only until the next call reassigns it. A null expression is treated as empty.
const char* TInterface::PlPrint(std::string* expression, int format) {
  SessionGuard guard(SessionMutex);
  std::string word = expression != nullptr ? *expression : std::string();
  std::string buffer(word);
  // The explicit terminator gives PrintWords a writable C string that strtokr can cut.
  buffer.push_back('\0');
  char* args[1] = {&buffer[0]};
  std::string output;
  PrintWords(args, 1, true, &output, format);
  PrintResult = output;
  return PrintResult.c_str();
}

// Joins the words, each after a space, then splits them at ':' or '@'. The first piece is the
// start. ':' names an inclusive end, and '@' a count in units of the start's size. A single value
// prints as "expr = value"; a forward range goes to fWriteAsNumb.
void TInterface::PrintWords(char** args, int count, bool toText, std::string* output, int format) {
  SessionGuard guard(SessionMutex);
  std::string local;
  // Text mode without an output string writes into a local one, so every later *output is valid.
  if (toText && output == nullptr) output = &local;
  std::string argText;
  for (int i = 0; i < count; ++i) {
    argText += ' ';
    if (args[i] != nullptr) argText += args[i];
  }
  // Reset on each call; any piece that resolves to something other than a data address or register
  // sets it.
  IsTextSectionLable = false;
  const bool hasColon = argText.find(':') != std::string::npos;
  const bool hasAt = argText.find('@') != std::string::npos;

  // Text mode receives the short message and the console the line given for it.
  auto fail = [&](const std::string& text, const char* console) {
    if (toText)
      *output = text;
    else
      Write(console);
  };

  std::string cut = argText;
  cut.push_back('\0');
  char* save = nullptr;
  std::string text1, firstPiece;
  uint64_t first = 0, last = 0;
  int size1 = 8;
  bool register1 = false, register2 = false, float1 = false;
  int piece = 0;
  for (char* token = strtokr(&cut[0], ":@", &save); token != nullptr; token = strtokr(nullptr, ":@", &save)) {
    ++piece;
    // A third piece means two separators, e.g. "a:b:c".
    if (piece == 3) {
      fail("Wrong address", "Wrong address\n");
      return;
    }
    std::string text;
    uint64_t address = 0;
    int size = 8;
    bool isRegister = false, isFloat = false, isDouble = false, isAddress = false;
    if (piece == 1) {
      if (!ProcessStringByResolver(token, &text, &address, &size, &isRegister, format, &isFloat, &isDouble,
                                   &isAddress)) {
        fail(text, "Unidentified address\n");
        return;
      }
      IsTextSectionLable = IsTextSectionLable || !isAddress;
      firstPiece = token;
      text1 = text;
      size1 = size;
      first = last = address;
      register1 = register2 = isRegister;
      float1 = isFloat;
      PlPrintResultIsFloat = isFloat;
    } else if (hasColon && !hasAt) {
      if (!ProcessStringByResolver(token, &text, &address, &size, &isRegister, format, &isFloat, &isDouble,
                                   &isAddress)) {
        fail(text, "Unidentified address\n");
        return;
      }
      IsTextSectionLable = IsTextSectionLable || !isAddress;
      // An end of all ones would make address + 1 wrap to 0.
      if (address + 1 == 0) {
        // The end after the last address wraps to 0.
        fail(RangeWrapsText, (std::string(RangeWrapsText) + "\n").c_str());
        return;
      }
      last = address + 1;
      register2 = isRegister;
    } else if (hasAt && !hasColon) {
      // The count is evaluated in decimal whatever the print format.
      if (!ProcessStringByResolver(token, &text, &address, &size, &isRegister, 1, &isFloat, &isDouble,
                                   &isAddress)) {
        fail(text, "Unidentified address\n");
        return;
      }
      IsTextSectionLable = IsTextSectionLable || !isAddress;
      // Only the leading decimal digits of the decimal text count, e.g. "-3" gives n = 3 with
      // negative set.
      bool negative = !text.empty() && text[0] == '-';
      uint64_t n = 0;
      for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + uint64_t(text[i] - '0');
      // The count is in units of the start's size, e.g. size 4 and n 3 give step 12, so last =
      // first + 12, or first - 12 for a negative count.
      uint64_t step = uint64_t(int64_t(size1)) * n;
      // Refused when size times n overflows, or when a forward end would pass the top of the
      // address space.
      if ((size1 > 0 && n > UINT64_MAX / uint64_t(size1)) || (!negative && step > UINT64_MAX - first)) {
        fail(RangeWrapsText, (std::string(RangeWrapsText) + "\n").c_str());
        return;
      }
      last = negative ? first - step : first + step;
      register2 = register1;
    }
    // Both separators are checked over the whole text, so a mix is refused right after the first
    // piece is evaluated.
    if (hasColon && hasAt) {
      fail("You can`t use ':' and '@' at the same argument",
           "You can`t use ':' and '@' at the same argument\n");
      return;
    }
  }
  if (piece == 0) return;

  // Sizes 1 to 7 are kept and multiples of 8 become 8.
  printSize = size1 % 8;
  if (printSize == 0) printSize = 8;

  // Equal ends come from a text without a second piece, a count of 0, or an inclusive end one
  // below the start.
  if (last == first) {
    if (toText)
      *output = text1;
    else
      Write(firstPiece + " = " + text1 + "\n");
    return;
  }
  if (last > first && register1 == register2) {
    typeFromLabel = false;
    // Only an 8-byte float start is read as double; smaller floats are read as float.
    fWriteAsNumb(first, last, register1, toText, output, format, float1, size1 == 8 && float1);
    return;
  }
  // In text mode only this message is given, while on the console the order check below may add
  // its own line after it.
  if (register1 != register2) {
    if (toText) {
      *output = "Types of parameters does not match";
      return;
    }
    Write("Types of parameters does not match\n");
  }
  // A reversed range comes from a negative '@' count or a ':' end below the start.
  if (last < first) {
    if (toText)
      *output = "First argument should be smaller then the second";
    else
      Write("First argument should be smaller then the second\n");
  }
}

// Inside the function p counts bytes: memory addresses are used as byte addresses, and register
// numbers are multiplied by 8. Each step reads one 8-byte word, by register number or by word
// index p / 8, and splits it into elements of printSize bytes, or single bytes for format 3.
void TInterface::fWriteAsNumb(uint64_t from, uint64_t to, bool isRegister, bool toText, std::string* text,
                              int format, bool isFloat, bool isDouble) {
  SessionGuard guard(SessionMutex);
  std::string local;
  if (toText && text == nullptr) text = &local;
  int size = printSize & 7;
  if (size == 0) size = 8;
  if (format == 3) size = 1;
  printSize = size;

  // Addresses above 0x7FFFFFFF are passed to ReadMem as they stand and show a single word. Format
  // 3 adds no text there.
  if (!isRegister && from > 0x7FFFFFFF) {
    const uint64_t word = ReadMem(from);
    if (toText) {
      if (format == 0)
        *text += HexUpper(word, 16);
      else if (format == 1)
        *text += std::to_string(word);
      else if (format == 2)
        *text += Octal(word);
    } else {
      Write(HexUpper(from, 5) + ": " + " " + HexUpper(word, 16));
    }
    return;
  }

  // The end of a memory range is exclusive. One that does not fit the
  // generation's addresses would wrap to the bottom of the memory and the
  // range would shrink to a word or nothing: it is refused instead.
  const uint64_t addressMask = Generation() == 1 ? 0x1FFFF : 0xFFFFFFFFu;
  if (!isRegister && to > addressMask) {
    if (toText)
      *text = RangeWrapsText;
    else
      Write(std::string(RangeWrapsText) + "\n");
    return;
  }
  if (Generation() == 1) {
    from = (from & 0x1FFFF) * 8;
    to = (to & 0x1FFFF) * 8;
  } else {
    from = (from & 0xFFFFFFFFu) * 8;
    to = (to & 0xFFFFFFFFu) * 8;
  }
  if (!isRegister) {
    from /= 8;
    to /= 8;
  }
  // Can only happen for registers, whose numbers are masked above.
  if (from > to) return;

  const int digits = 2 * size;
  const uint64_t unit = uint64_t(size);
  // The end is rounded up to whole elements, e.g. size 4 and end 0x13 give 0x14. An empty aligned
  // range gets one element.
  if (to % unit != 0)
    to += unit - to % unit;
  else if (to == from)
    to += unit;

  uint64_t carry = 0;
  uint64_t lineShift = 0;
  // Unaligned start: carry takes the bytes from the start to the end of its word. Both ends move
  // one word on, and lineShift restores the shown address. E.g. start 0x13 puts bytes 0x13..0x17
  // in carry and makes p 0x1B.
  if (!isRegister && from % 8 != 0) {
    carry = ReadMem(from / 8) >> (8 * (from % 8));
    from += 8;
    to += 8;
    lineShift = 8;
  }

  // A non-positive WordsPerLine is taken as one word per line.
  const uint64_t wordsPerLine = WordsPerLine > 0 ? uint64_t(WordsPerLine) : 1;
  std::string console;
  bool firstElement = true;
  // Console text is collected and written once, ending in a newline; text mode writes nothing
  // here.
  auto finish = [&]() {
    if (!toText) {
      console += '\n';
      Write(console);
    }
  };
  uint64_t count = 0;
  for (uint64_t p = from; p <= to; p += 8, ++count) {
    // A range is shown up to MaxPrintWords words: a range over the whole
    // address space would build gigabytes of text.
    if (count == MaxPrintWords) {
      const std::string note = "The range is longer than " + std::to_string(MaxPrintWords) +
                               " words: only the first " + std::to_string(MaxPrintWords) + " are shown.";
      if (toText) {
        *text += '\n';
        *text += note;
      } else {
        if (!console.empty() && console.back() != '\n') console += '\n';
        console += note;
      }
      finish();
      return;
    }
    const uint64_t word = isRegister ? ReadReg(p / 8) : ReadMem(p / 8);
    const uint64_t k = p % 8;
    uint64_t value = word;
    if (k != 0) {
      // Joins the carried bytes with the low bytes of the next word. Continuing the example, word
      // 3 shifted left by 40 plus carry gives bytes 0x13..0x1A, and the new carry holds
      // 0x1B..0x1F.
      value = (word << (8 * (8 - k))) + carry;
      carry = word >> (8 * k);
    }
    if (!toText && count % wordsPerLine == 0) {
      if (isRegister) {
        std::ostringstream header;
        // Register lines start with the number left-aligned in four columns, e.g. "#3   : ".
        header << '#' << std::left << std::setw(4) << (p / 8) << ": ";
        console += header.str();
      } else {
        console += HexUpper(p - lineShift, 5) + ": ";
      }
    }
    // Elements come from the low byte upward, e.g. size 2 gives four elements per word.
    for (int offset = 0; offset < 8; offset += size) {
      // Memory stops at the exclusive end inside a word, while registers always show whole words.
      if (!isRegister && p + uint64_t(offset) >= to) {
        finish();
        return;
      }
      const uint64_t element = value & ByteMask(size);
      if (isFloat) {
        // A double takes the whole 8-byte value, and a float takes only the low 4 bytes of the
        // element.
        const double number =
            isDouble ? DoubleFromBits(value) : double(FloatFromBits(uint32_t(element & 0xFFFFFFFFu)));
        if (toText) {
          if (!firstElement) *text += '\t';
          *text += isDouble ? DefaultNotation(number) : DefaultNotation(float(number));
        } else {
          console += " " + Scientific(number);
        }
      } else if (toText) {
        // Characters of format 3 are joined without tabs, so the bytes read as a string.
        if (!firstElement && format != 3) *text += '\t';
        if (format == 1)
          *text += std::to_string(element);
        else if (format == 2)
          *text += "0" + Octal(element);
        else if (format == 3)
          *text += static_cast<char>(element & 0xFF);
        else
          *text += "0x" + HexUpper(element, digits);
      } else {
        console += " " + HexUpper(element, digits);
      }
      firstElement = false;
      // The next element moves down. Size 8 clears the value instead, since shifting by 64 would
      // be undefined.
      value = size >= 8 ? 0 : value >> (8 * size);
    }
    // The word that reaches the end is the last one printed.
    if (p + 8 >= to) {
      finish();
      return;
    }
    if (!toText && (count + 1) % wordsPerLine == 0) console += '\n';
  }
  finish();
}

// The destination has to evaluate to a data address or a register. The value is evaluated in
// decimal and read back from the resolver's text. It is converted to the destination's kind, float
// or integer, then written as a register, as a whole word, or as bytes merged into memory words.
bool TInterface::PlSet(char* destination, char* value) {
  SessionGuard guard(SessionMutex);
  if (destination == nullptr || value == nullptr) return false;
  std::string text;
  uint64_t address = 0;
  int size = 8;
  bool isRegister = false, isFloat = false, isDouble = false, isAddress = false;
  if (!ProcessStringByResolver(destination, &text, &address, &size, &isRegister, 1, &isFloat, &isDouble,
                               &isAddress) ||
      !isAddress)
    return false;
  printSize = size % 8;
  if (printSize == 0) printSize = 8;
  const int destinationSize = printSize;
  const bool destinationFloat = isFloat;
  const bool destinationDouble = isDouble;

  std::string valueText = value;
  // A register destination gets the value expression wrapped in a (ZQ_Quad) cast before it is
  // evaluated.
  if (isRegister) valueText = "(ZQ_Quad)(" + valueText + ")";
  std::string result;
  uint64_t valueAddress = 0;
  int valueSize = 8;
  bool valueRegister = false, valueFloat = false, valueDouble = false, valueIsAddress = false;
  if (!ProcessStringByResolver(valueText, &result, &valueAddress, &valueSize, &valueRegister, 1, &valueFloat,
                               &valueDouble, &valueIsAddress))
    return false;

  // Integer text: the leading decimal digits are read, and a minus sign turns the number into its
  // two's complement. Float destinations take the number by value, not as bits.
  uint64_t v = 0;
  if (!valueFloat) {
    const bool negative = !result.empty() && result[0] == '-';
    uint64_t n = 0;
    for (size_t i = negative ? 1 : 0; i < result.size() && result[i] >= '0' && result[i] <= '9'; ++i)
      n = n * 10 + uint64_t(result[i] - '0');
    if (negative) n = 0 - n;
    if (destinationDouble)
      v = BitsOfDouble(static_cast<double>(n));
    else if (destinationFloat)
      v = BitsOfFloat(static_cast<float>(n));
    else
      v = n;
  } else {
    // Float text is read back in the classic locale, which matches the DefaultNotation output it
    // came from.
    std::istringstream in(result);
    in.imbue(std::locale::classic());
    float f = 0.0f;
    in >> f;
    if (destinationDouble)
      v = BitsOfDouble(static_cast<double>(f));
    else if (destinationFloat)
      v = BitsOfFloat(f);
    else
      v = TruncateFloat(f);
  }

  // Without a target nothing can be written, and no success is reported.
  if (Target == nullptr) return false;
  // Registers take the whole 64-bit value without a size mask.
  if (isRegister) {
    Target->SetReg(v, static_cast<uint32_t>(address));
    Write("Set #" + std::to_string(address) + " to 0x" + HexLower(v) + "\n");
    return true;
  }

  // The value is cut to the destination's size before it is merged into memory.
  v &= ByteMask(destinationSize);
  {
    // As when reading, these addresses are passed to the target as they stand.
    if (address > 0x7FFFFFFF) {
      Target->SetMem(v, static_cast<uint32_t>(address));
    } else {
      // Word-index addresses take a byte merge: byte k of word address / 8 onward.
      const uint64_t k = address % 8;
      const uint64_t n = uint64_t(destinationSize);
      const uint64_t index = address / 8;
      uint64_t word = ReadMem(index);
      // Bytes k .. k+n-1 of the word take the value; the others are kept.
      const uint64_t inFirst = k + n > 8 ? 8 - k : n;
      // E.g. address 0x0E, size 4: k = 6 and inFirst = 2, so keep clears bytes 6 and 7 of word 1.
      // Those take the low two bytes of v, and bytes 0 and 1 of word 2 take the rest, v >> 16.
      const uint64_t keep = ~(ByteMask(int(inFirst)) << (8 * k));
      word = (word & keep) | ((v << (8 * k)) & ~keep);
      Target->SetMem(word, static_cast<uint32_t>(index));
      if (k + n > 8) {
        const uint64_t rest = k + n - 8;
        uint64_t nextWord = ReadMem(index + 1);
        const uint64_t restMask = ByteMask(int(rest));
        nextWord = (nextWord & ~restMask) | ((v >> (8 * (8 - k))) & restMask);
        Target->SetMem(nextWord, static_cast<uint32_t>(index + 1));
      }
    }
  }
  // The message shows the value after the size mask, as it was written.
  Write("Set 0x" + HexLower(address) + " to 0x" + HexLower(v) + "\n");
  return true;
}
