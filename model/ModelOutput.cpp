// Trace output, data-memory dumps and model option words of the
// first-generation model.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>

#include "model/Model.h"

using namespace q1;

namespace {

void Write(const std::string& text) {
  if (!text.empty()) std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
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

bool OneOf(const char* word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (std::strcmp(word, w) == 0) return true;
  return false;
}

// Copies text into a buffer of `size` characters; false (buffer unchanged)
// when it does not fit.
bool CopyName(char* buffer, int size, const char* text) {
  if (buffer == nullptr || std::strlen(text) >= static_cast<size_t>(size)) return false;
  std::strcpy(buffer, text);
  return true;
}

}  // namespace

// ------------------------------------------------------------------ trace

std::string TModel::FieldLine() const {
  const TComandRecord& r = Decoder.CurrentRecord;
  return Format("cop=%02X sfx=%X top=%02X cmp=%X F1=%02X F2=%02X", r.cop, r.sfx, r.top, r.cmp, r.F1, r.F2);
}

std::string TModel::fOutPutResult() {
  if (!ShowValues) return std::string();
  const TResultRecord& res = Decoder.LastResult;
  return FlagLetters(res.Flags) + " " + Hex(res.Result, 16) + " <= " + Hex(res.Operand1, 16) + " " +
         Hex(res.Operand2, 16) + " : ";
}

std::string TModel::fStartOutPut() {
  const TComandRecord& r = Decoder.CurrentRecord;
  std::string s;
  if (Display & 2) {
    s += FieldLine();
    if (Display != 2) s += " : ";
  }
  if (Display & 4) {
    s += Hex(TMemory::fInstructionDeConvertor(r), 8);
    s += r.V != 0 ? " " + Hex(r.V, 8) : std::string(9, ' ');
    if (Display != 4) s += " : ";
  }
  if (Display & 1) {
    s += Format("%-8s", TCmd::Mnemonic(r));
    if (r.cop == 4) {
      s += " ";
      if (const char* name = RegisterName(r.F1)) s += Format("%s%u , ", name, r.F1);
    } else if (r.F1 == 0) {
      s += " ";
    } else {
      s += Format(" @%u , ", r.F1);
    }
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
  if (!T && !dm.AddressMisaligned && (code & 3) != CodeInvalidParam && !(code & (CodeNotCorrect | CodeRingFull)) &&
      !AllData.NextSetTwice) {
    dm.AddressMasked = false;
    dm.PeripheryAccessed = false;
    AllData.StrangeFlags = 0;
    return;
  }
  std::string out;
  if (dm.AddressMisaligned) {
    StatusText = TextMisaligned;
    if (T) out += "Data address should be multiple to the data type size\n";
    dm.AddressMisaligned = false;
  } else if ((code & 3) == CodeInvalidParam) {
    StatusText = TextInvalidParameter;
    if (T) out += "Invalid parameter in machine code\n" + FieldLine() + "\n";
  }
  if (T && (code & 3) == CodeExecuted && !(code & CodeParagraphEnd)) out += InstructionLine() + "\n";
  if (code & CodeNotCorrect) {
    StatusText = TextNotCorrect;
    if (T) out += "CMD is not correct\n" + FieldLine() + "\n";
  }
  if (T && (code & 0x23) == CodeEmptyField) out += "Empty field in PM\n";
  if (T && (code & 0x23) == CodeGoesOn && !(code & CodeParagraphEnd)) out += InstructionLine() + " hold over\n";
  if (code & CodeRingFull) {
    StatusText = TextRingFull;
    if (T) out += "Cell memory is full\nProgram stopped\n";
  }
  const uint64_t intr = AllData.Registers.Reg[RegINTR];
  if (T && (code & CodeMaskable)) out += "Maskable interruption. #INTR=" + Format("%8" PRIX64, intr) + "\n";
  if (T && (code & CodeNonMaskable)) out += "Non-maskable interruption. #INTR=" + Format("%8" PRIX64, intr) + "\n";
  if (T && (code & CodeHeldWrites))
    out += "----------------------------------Processing writing commands-------------------------\n";
  if (T && dm.PeripheryAccessed) out += "Attempt to access the periphery\n";
  if (T && dm.AddressMasked && Decoder.CurrentRecord.cop != 3) out += "The address was cut by the mask\n";
  if (T && (code & CodeParagraphEnd))
    out += "----------------------------------Complete----------------------------------Move to 0x" +
           Hex(static_cast<uint64_t>(Memory.NextAddress / 8)) + "\n";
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
  dm.AddressMasked = false;
  dm.PeripheryAccessed = false;
  AllData.StrangeFlags = 0;
  Write(out);
}

// ------------------------------------------------------------------ dumps

bool TModel::PeekByte(int64_t address, uint8_t* out) const {
  if (!Memory.Loaded || Memory.DataBuffer == nullptr || address < 0 || address >= TMemory::DataMemorySize)
    return false;
  *out = Memory.DataBuffer[address];
  return true;
}

void TModel::fDumpMemoryToConsole() {
  if (DumpSize == 0) return;
  if (DumpLength <= 0) DumpLength = 1;
  Write((DumpRaw ? fWriteAsNumb() : fWriteAsTxt()) + "\n");
}

std::string TModel::fWriteAsTxt() {
  std::string s;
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
  const int size = DumpSize & 0xF;
  if (size != 1 && size != 2 && size != 4 && size != 8) return s;
  const int length = DumpLength > 0 ? DumpLength : 1;
  s += "\n";
  int64_t count = 0;
  for (int64_t b = DumpFrom; b <= static_cast<int64_t>(DumpTo) - size; b += 8) {
    for (int j = 0; j <= 7; j += size) {
      const int64_t at = b + j;
      if (count % length == 0 && AddressColumn) s += Format("%05" PRIx64 ": ", static_cast<uint64_t>(at));
      uint64_t v = 0;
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
  if (ElfProgramHeaders != nullptr) size = ElfProgramHeaders[TMemory::Cells].p_memsz;
  if (size > static_cast<uint64_t>(TMemory::DataMemorySize)) size = TMemory::DataMemorySize;
  std::string s;
  int words = 0;
  for (uint64_t a = 0; a < size; a += 4) {
    uint8_t b[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) PeekByte(static_cast<int64_t>(a) + k, &b[k]);
    s += Format("0x%-.2x%-.2x%-.2x%-.2x ", b[0], b[1], b[2], b[3]);
    if (++words % 4 == 0) s += "\n";
  }
  return std::fwrite(s.data(), 1, s.size(), file) == s.size();
}

bool TModel::WriteDumpFile(const char* name) {
  std::FILE* file = std::fopen(name, "w");
  if (file == nullptr) {
    Write(Format("Cannot create output file %s.\n", name));
    return false;
  }
  fWriteAsTxtToFile(file);
  std::fclose(file);
  return true;
}

// ----------------------------------------------------------- option words

int32_t TModel::cl_parser(int32_t argc, char** argv) {
  const bool d = DebuggerMode;
  auto usage = [&] {
    std::string s = std::string(argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "") +
                    " [options] image_file.bin" + "\nOptions:" + "\n";
    for (const char* line :
         {"-inst-raw", "    Binary representation of instructions.", "-inst-render", "    Rendered view instructions.",
          "-inst-asm", "    The textual representation of the instructions.", "-inst-strange",
          "    Print values of switchboard and arguments.", "-dump-addr", "    Print the address line dump.",
          "-dump-raw", "    Print the raw view of data.", "-dump-symbol", "    Print the symbolic view of data.",
          "-dump-byte", "    Print data values as .byte.", "-dump-short", "    Print data values as .shot.",
          "-dump-long", "    Print data values as .long.", "-dump-float", "    Print data values as .float.",
          "-dump-quad", "    Print data values as .quad.", "-dump-length dec_digits",
          "    Set the length of the data line.", "-dump-from 0xhex_digits | dec_digits", "    Set the start address.",
          "-dump-to 0xhex_digits | dec_digits", "    Set the end address.", "-dump-file path_to_file",
          "    Set the dump's file name.", "-test-compiler",
          "    Enables correcting of the mistakes in flags setting in add, sub, insub"})
      s += std::string(line) + "\n";
    Write(s);
  };
  if (argv == nullptr) return 0;
  if (argc <= 1) {
    if (!d) usage();
    return 0;
  }
  auto traceOffIfIdle = [&] {
    if (Display == 0) Trace = false;
  };
  // A number option: the value is the next word, when there is one.
  auto next = [&](int32_t& i) -> const char* {
    if (i + 1 >= argc || argv[i + 1] == nullptr) return nullptr;
    return argv[++i];
  };
  for (int32_t i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if (w == nullptr) continue;
    if (d && OneOf(w, {"DisableCmdOutput", "disablecmdoutput", "dco"})) {
      Trace = false;
    } else if (OneOf(w, {"-without-hardware-errors", "whe"}) || (d && OneOf(w, {"without-hardware-errors"}))) {
      AllData.WithoutHardwareErrors = AllData.WithoutHardwareErrors ? 0 : 1;
    } else if (OneOf(w, {"-inst-asm", "asm", "a", "Asm", "ASM"}) || (d && OneOf(w, {"inst-asm"}))) {
      Display |= 1;
      Trace = true;
    } else if (OneOf(w, {"a-", "Asm-", "ASM-"}) || (d && OneOf(w, {"asm-"}))) {
      Display &= ~1;
      traceOffIfIdle();
    } else if (OneOf(w, {"-inst-raw", "machine", "Machine", "m"}) || (d && OneOf(w, {"inst-raw"}))) {
      Display |= 4;
      Trace = true;
    } else if (OneOf(w, {"Machine-", "m-"}) || (d && OneOf(w, {"machine-"}))) {
      Display &= ~4;
      traceOffIfIdle();
    } else if (OneOf(w, {"-inst-render", "Render", "render", "r"}) || (d && OneOf(w, {"inst-render"}))) {
      Display |= 2;
      Trace = true;
    } else if (OneOf(w, {"render-", "r-"}) || (d && OneOf(w, {"Render-"}))) {
      Display &= ~2;
      traceOffIfIdle();
    } else if (OneOf(w, {"-inst-strange", "SwitchBoarf", "Sw", "sw"}) || (d && OneOf(w, {"inst-strange"}))) {
      ShowValues = true;
      Trace = true;
    } else if (OneOf(w, {"c-", "inst-strange-"}) || (d && OneOf(w, {"switchboard-"}))) {
      ShowValues = false;
      traceOffIfIdle();
    } else if (OneOf(w, {"-dump-addr", "addr", "Addr", "ADDR"}) || (d && OneOf(w, {"dump-addr"}))) {
      AddressColumn = true;
    } else if (d && OneOf(w, {"addr-", "Addr-", "ADDR-", "dump-addr-"})) {
      AddressColumn = false;
    } else if (OneOf(w, {"-dump-raw", "raw", "RAW", "Raw"}) || (d && OneOf(w, {"dump-raw"}))) {
      DumpRaw = true;
    } else if (OneOf(w, {"-dump-symbol", "symbol"}) || (d && OneOf(w, {"dump-symbol"}))) {
      DumpRaw = false;
      DumpSize = 1;
    } else if (OneOf(w, {"disabledataoutput", "ddo"}) || (d && OneOf(w, {"DisableDataOutput"}))) {
      DumpSize = 0;
    } else if (OneOf(w, {"-dump-byte", "byte", "b"}) || (d && OneOf(w, {"dump-byte"}))) {
      DumpSize = 1;
    } else if (OneOf(w, {"-dump-short", "short", "sh"}) || (d && OneOf(w, {"dump-short"}))) {
      DumpSize = 2;
    } else if (OneOf(w, {"-dump-long", "long", "l"}) || (d && OneOf(w, {"dump-long"}))) {
      DumpSize = 4;
    } else if (OneOf(w, {"-dump-float", "float", "f"}) || (d && OneOf(w, {"dump-float"}))) {
      DumpSize = 20;
    } else if (OneOf(w, {"-dump-quad", "q", "dump-quad"}) || (d && OneOf(w, {"quad"}))) {
      DumpSize = 8;
    } else if (OneOf(w, {"-dump-length", "length", "ln"}) || (d && OneOf(w, {"dump-length"}))) {
      if (const char* v = next(i)) {
        long long n = std::strtoll(v, nullptr, 10);
        if (n > INT32_MAX) n = INT32_MAX;
        if (n < INT32_MIN) n = INT32_MIN;
        DumpLength = static_cast<int32_t>(n);
      }
    } else if (OneOf(w, {"-dump-from", "from"}) || (d && OneOf(w, {"dump-from"}))) {
      if (const char* v = next(i))
        DumpFrom = static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(v, nullptr, 0)));
    } else if (OneOf(w, {"-dump-to", "to"}) || (d && OneOf(w, {"dump-to"}))) {
      if (const char* v = next(i)) DumpTo = static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(v, nullptr, 0)));
    } else if (!d && OneOf(w, {"-dump-file"})) {
      if (const char* v = next(i)) CopyName(DumpFile, DumpFileSize, v);
    } else if (OneOf(w, {"dump-file", "d", "DumpToFile", "DUMPTOFILE"}) || (d && OneOf(w, {"dump"}))) {
      if (const char* v = next(i)) {
        if (!CopyName(DumpFile, DumpFileSize, v)) {
          Write(Format("Cannot create output file %s.\n", v));
          return 0;
        }
      }
      if (DumpFile == nullptr) return 0;
      std::FILE* file = std::fopen(DumpFile, "w");
      if (file == nullptr) {
        Write(Format("Cannot create output file %s.\n", DumpFile));
        return 0;
      }
      fWriteAsTxtToFile(file);
      std::fclose(file);
      Write(std::string("\nDumping DM to ") + DumpFile + "\n");
    } else if (!d && OneOf(w, {"-h", "--help"})) {
      usage();
      return 0;
    } else {
      const bool pathSet = ElfPath != nullptr && ElfPath[0] != '\n';
      if (pathSet || w[0] == '-') {
        Write(std::string("Strange option: ") + w + "\n");
        // Outside debugger mode parsing stops here; the process is never ended.
        if (!d) return 0;
      } else {
        StoreElfPath(w);
      }
    }
  }
  return 0;
}
