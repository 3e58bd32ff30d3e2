// Trace output, data-memory dumps and model option words of the
// first-generation model.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "model/Model.h"

using namespace q1;

namespace {

// Writes the bytes unformatted to standard output, and writes nothing for an empty text.
void Write(const std::string& text) {
  if (!text.empty()) std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The attribute lets the compiler check the arguments of each call against its format string, as
// it does for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Most texts fit the first buffer; a longer one (a long file name) is
  // formatted again into a buffer of its own size rather than cut.
  char buffer[256];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a copy is taken beforehand for the second pass that a
  // long text needs.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  // n is the full length without the terminating zero. With n = 300, the text does not fit: the
  // string grows to 301, is formatted again and is trimmed to 300. A negative n (a formatting
  // error) gives an empty string.
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
    text.assign(buffer, static_cast<size_t>(n));
  } else if (n > 0) {
    // The extra character holds the zero that vsnprintf always writes. The final resize drops it.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

// Upper-case hexadecimal digits of a value, zero-filled to `width`.
std::string Hex(uint64_t v, int width = 0) { return Format("%0*" PRIX64, width, v); }

// "z", "o", "c", "s" for the set flag bits 8, 4, 2, 1, "-" for the clear ones.
std::string FlagLetters(uint8_t f) {
  std::string s;
  s += (f & FlagZero) ? 'z' : '-';
  s += (f & FlagOverflow) ? 'o' : '-';
  s += (f & FlagCarry) ? 'c' : '-';
  s += (f & FlagSign) ? 's' : '-';
  return s;
}

// Register name shown before a register number; null for numbers without one.
const char* RegisterName(uint32_t n) {
  // Numbers 0 to 7 and 32 to 39 share one prefix per group; 48 to 57 each have a name of their
  // own.
  if (n <= 7) return "GPR#";
  if (n >= 32 && n <= 39) return "IR#";
  switch (n) {
    case 48: return "PSW#";
    case 49: return "INTR#";
    case 50: return "MSKR#";
    case 51: return "ER#";
    case 52: return "IRETADDR#";
    case 53: return "STVALR#";
    case 54: return "STCR#";
    case 55: return "IHOOKADDR#";
    case 56: return "INTNUMR#";
    case 57: return "MODR#";
    default: return nullptr;
  }
}

}  // namespace

// ------------------------------------------------------------------ trace

std::string TModel::FieldLine() const {
  const TComandRecord& r = Decoder.CurrentRecord;
  return Format("cop=%02X sfx=%X top=%02X cmp=%X F1=%02X F2=%02X", r.cop, r.sfx, r.top, r.cmp, r.F1, r.F2);
}

std::string TModel::fOutPutResult() {
  // With ShowValues off this adds nothing to the trace line. Otherwise the result and both
  // operands are shown as 16 hexadecimal digits, and the trailing " : " joins this part to the
  // instruction text.
  if (!ShowValues) return std::string();
  const TResultRecord& res = Decoder.LastResult;
  return FlagLetters(res.Flags) + " " + Hex(res.Result, 16) + " <= " + Hex(res.Operand1, 16) + " " +
         Hex(res.Operand2, 16) + " : ";
}

std::string TModel::fStartOutPut() {
  const TComandRecord& r = Decoder.CurrentRecord;
  std::string s;
  // Each part is followed by " : " unless its own bit is the only bit set. With Display = 3 the
  // line reads: fields, " : ", then the assembler text.
  if (Display & 2) {
    s += FieldLine();
    if (Display != 2) s += " : ";
  }
  if (Display & 4) {
    s += Hex(TMemory::fInstructionDeConvertor(r), 8);
    // Without a V word, nine spaces stand in for a space and eight digits, so the columns stay
    // aligned.
    s += r.V != 0 ? " " + Hex(r.V, 8) : std::string(9, ' ');
    if (Display != 4) s += " : ";
  }
  if (Display & 1) {
    s += Format("%-8s", TCmd::Mnemonic(r));
    // For cop 4, the first operand is shown only when its number has a register name. For other
    // cops, F1 = 0 leaves it blank, and any other value is shown as @F1.
    if (r.cop == 4) {
      s += " ";
      if (const char* name = RegisterName(r.F1)) s += Format("%s%u , ", name, r.F1);
    } else if (r.F1 == 0) {
      s += " ";
    } else {
      s += Format(" @%u , ", r.F1);
    }
    // sfx picks the form of the second operand. A register name is padded to width 3 for "IR#", to
    // width 5 for a bare "#", and to width 2 otherwise, so F2 = 33 prints "IR#33 ".
    switch (r.sfx) {
      case 0: s += Format("@%-5u", r.F2); break;
      case 1: {
        const char* name = RegisterName(r.F2);
        if (name == nullptr) name = "#";
        const int width = std::strcmp(name, "IR#") == 0 ? 3 : std::strcmp(name, "#") == 0 ? 5 : 2;
        s += Format("%s%-*u", name, width, r.F2);
        break;
      }
      case 2: s += Hex(r.V, 8); break;
      default: s += Format("IR#%-3u ", r.F2) + Hex(r.V, 8); break;
    }
  }
  return s;
}

std::string TModel::InstructionLine() { return fOutPutResult() + fStartOutPut(); }

void TModel::fCMDOutPut(int32_t code) {
  const bool T = Trace;
  TDataMemory& dm = AllData.DataMemory;
  // With the trace off only the error cases leave anything behind (their
  // status text): the common case just clears the per-instruction notes.
  if (!T && !dm.AddressMisaligned && (code & 3) != CodeInvalidParam &&
      !(code & (CodeNotCorrect | CodeRingFull)) && !AllData.NextSetTwice) {
    dm.AddressMasked = false;
    dm.PeripheryAccessed = false;
    AllData.StrangeFlags = 0;
    return;
  }
  std::string out;
  // A misaligned address takes precedence over an invalid parameter. Each later case below assigns
  // StatusText again, so the last status that applies is the one left.
  if (dm.AddressMisaligned) {
    StatusText = TextMisaligned;
    if (T) out += "Data address should be multiple to the data type size\n";
    dm.AddressMisaligned = false;
  } else if ((code & 3) == CodeInvalidParam) {
    StatusText = TextInvalidParameter;
    if (T) out += "Invalid parameter in machine code\n" + FieldLine() + "\n";
  }
  // (code & 3) selects the execution state. The end of a paragraph prints its own line below
  // instead of the instruction.
  if (T && (code & 3) == CodeExecuted && !(code & CodeParagraphEnd)) out += InstructionLine() + "\n";
  if (code & CodeNotCorrect) {
    StatusText = TextNotCorrect;
    if (T) out += "CMD is not correct\n" + FieldLine() + "\n";
  }
  // The mask 0x23 takes the two state bits together with bit 5, so each of these cases also
  // requires bit 5 to match its constant.
  if (T && (code & 0x23) == CodeEmptyField) out += "Empty field in PM\n";
  if (T && (code & 0x23) == CodeGoesOn && !(code & CodeParagraphEnd))
    out += InstructionLine() + " hold over\n";
  if (code & CodeRingFull) {
    StatusText = TextRingFull;
    if (T) out += "Cell memory is full\nProgram stopped\n";
  }
  const uint64_t intr = AllData.Registers.Reg[RegINTR];
  if (T && (code & CodeMaskable)) out += "Maskable interruption. #INTR=" + Format("%8" PRIX64, intr) + "\n";
  if (T && (code & CodeNonMaskable))
    out += "Non-maskable interruption. #INTR=" + Format("%8" PRIX64, intr) + "\n";
  if (T && (code & CodeHeldWrites))
    out += "----------------------------------Processing writing commands-------------------------\n";
  if (T && dm.PeripheryAccessed) out += "Attempt to access the periphery\n";
  if (T && dm.AddressMasked && Decoder.CurrentRecord.cop != 3) out += "The address was cut by the mask\n";
  // The address is shown divided by 8. A NextAddress of 0x40 prints "Move to 0x8".
  if (T && (code & CodeParagraphEnd))
    out += "----------------------------------Complete----------------------------------Move to 0x" +
           Hex(static_cast<uint64_t>(Memory.NextAddress / 8)) + "\n";
  // Strange flags are reported only when values are shown, and are reset once reported.
  if (T && AllData.StrangeFlags && ShowValues) {
    out += "Strange flag setting detected in " + Decoder.fDefineCMD() + " expected to have " +
           FlagLetters(AllData.ReferenceFlags) + "\n";
    AllData.StrangeFlags = 0;
  }
  if (AllData.NextSetTwice) {
    StatusText = TextNextSetTwice;
    if (T)
      out += "\n" + std::string(TextNextSetTwice) + " Current paragraph is 0x" +
             Hex(static_cast<uint64_t>(Memory.CurrentAddress / 8)) + "\n";
  }
  // The notes are cleared on both paths, so each instruction starts without them.
  dm.AddressMasked = false;
  dm.PeripheryAccessed = false;
  AllData.StrangeFlags = 0;
  Write(out);
}

// ------------------------------------------------------------------ dumps

bool TModel::PeekByte(int64_t address, uint8_t* out) const {
  // Callers ignore a false answer and keep their zero, so an unreadable or out-of-range byte dumps
  // as 0.
  if (!Memory.Loaded || Memory.DataBuffer == nullptr || address < 0 || address >= TMemory::DataMemorySize)
    return false;
  *out = Memory.DataBuffer[address];
  return true;
}

void TModel::fDumpMemoryToConsole() {
  if (DumpSize == 0) return;
  // The correction is stored, so it also holds for later dumps.
  if (DumpLength <= 0) DumpLength = 1;
  Write((DumpRaw ? fWriteAsNumb() : fWriteAsTxt()) + "\n");
}

std::string TModel::fWriteAsTxt() {
  std::string s;
  // A negative start, an empty or reversed range, or an end beyond 0x1FFFF yields no text. The
  // initial DumpTo of -1 therefore dumps nothing until it is set.
  if (DumpFrom < 0 || DumpFrom >= DumpTo || DumpTo > 0x1FFFF) return s;
  int count = 0;
  for (int32_t a = DumpFrom; a < DumpTo; ++a) {
    uint8_t byte = 0;
    PeekByte(a, &byte);
    if (count == 0)
      s += static_cast<char>(byte);
    else
      s += std::string(2, ' ') + static_cast<char>(byte);
    ++count;
    if (count % DumpLength == 0) s += "\n";
  }
  return s;
}

std::string TModel::fWriteAsNumb() {
  std::string s;
  if (DumpFrom < 0 || DumpFrom >= DumpTo || DumpTo > 0x1FFFF) return s;
  const bool asFloat = DumpSize == 20;
  // 20 is 0x14, so masking with 0xF leaves 4: floats are read as 4-byte values.
  const int size = DumpSize & 0xF;
  if (size != 1 && size != 2 && size != 4 && size != 8) return s;
  const int length = DumpLength > 0 ? DumpLength : 1;
  s += "\n";
  int64_t count = 0;
  // Memory is read in 8-byte blocks, and a block is read only when a whole value fits before
  // DumpTo. With DumpFrom 0, DumpTo 16 and size 4, values are read at 0, 4, 8 and 12.
  for (int64_t b = DumpFrom; b <= static_cast<int64_t>(DumpTo) - size; b += 8) {
    for (int j = 0; j <= 7; j += size) {
      const int64_t at = b + j;
      if (count % length == 0 && AddressColumn) s += Format("%05" PRIx64 ": ", static_cast<uint64_t>(at));
      uint64_t v = 0;
      // The bytes are assembled least significant first and then masked to the value size; size 2
      // keeps 0xFFFF.
      for (int k = 0; k < 8; ++k) {
        uint8_t byte = 0;
        if (PeekByte(at + k, &byte)) v |= static_cast<uint64_t>(byte) << (8 * k);
      }
      if (size < 8) v &= (uint64_t{1} << (8 * size)) - 1;
      if (asFloat)
        s += Format(" %+.10E", static_cast<double>(BitsFloat(static_cast<uint32_t>(v))));
      else
        s += Format(" %0*" PRIx64, 2 * size, v);
      ++count;
      if (count % length == 0) s += "\n";
    }
  }
  return s;
}

bool TModel::fWriteAsTxtToFile(std::FILE* file) {
  if (file == nullptr) return false;
  uint64_t size = 0;
  // The length comes from the program header at index Cells and is capped at the data memory size.
  // Without headers the length is zero and nothing is written.
  if (ElfProgramHeaders != nullptr) size = ElfProgramHeaders[TMemory::Cells].p_memsz;
  if (size > static_cast<uint64_t>(TMemory::DataMemorySize)) size = TMemory::DataMemorySize;
  std::string s;
  int words = 0;
  for (uint64_t a = 0; a < size; a += 4) {
    uint8_t b[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) PeekByte(static_cast<int64_t>(a) + k, &b[k]);
    // Bytes are written in address order, two digits each (5 prints as "05"), with four words per
    // line.
    s += Format("0x%-.2x%-.2x%-.2x%-.2x ", b[0], b[1], b[2], b[3]);
    if (++words % 4 == 0) s += "\n";
  }
  // True only when every byte was written.
  return std::fwrite(s.data(), 1, s.size(), file) == s.size();
}

bool TModel::WriteDumpFile(const char* name) {
  std::FILE* file = std::fopen(name, "w");
  if (file == nullptr) {
    Write(Format("Cannot create output file %s.\n", name));
    return false;
  }
  // The answer of WriteDumpFile reflects only whether the file could be created.
  fWriteAsTxtToFile(file);
  std::fclose(file);
  return true;
}
