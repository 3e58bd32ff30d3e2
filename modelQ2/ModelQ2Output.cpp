// Reporting of the second-generation model: the report after every word and
// paragraph end, the trace views, register names, console and file dumps of
// the data memory, and the model option words.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include "modelQ2/ModelQ2.h"

using namespace Q2;

namespace {

constexpr uint32_t kConsoleDumpLimit = 0x1FFFF;
constexpr uint32_t kFileDumpBytes = 0x80000;

// Declared with the printf format attribute so the compiler checks each call's arguments against
// its format, as it would for printf.
void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  // Most texts fit the first buffer; a longer one (a long file name) is
  // formatted again into the output's own room rather than cut.
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The copy is needed because the first vsnprintf consumes args; the second formatting pass must
  // start from a fresh list.
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative result (encoding error) or an empty text appends nothing.
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = out.size();
    // One byte more than the text, as vsnprintf always writes its terminating NUL; the next resize
    // drops that byte again.
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// Bits 3 to 0 become the letters z, o, c, s, with '-' for a clear bit; flags 0x9 give "z--s".
void FlagLetters(std::string& out, uint8_t flags) {
  out += (flags & 0x8) ? 'z' : '-';
  out += (flags & 0x4) ? 'o' : '-';
  out += (flags & 0x2) ? 'c' : '-';
  out += (flags & 0x1) ? 's' : '-';
}

// Raw bytes of the image, absent bytes as 0xFF: no entry is created, no data
// breakpoint is hit and the periphery is not touched.
std::vector<uint8_t> ReadRaw(const TMemoryImage& image, uint64_t from, uint64_t count) {
  std::vector<uint8_t> bytes(count, 0xFF);
  // The lock is taken once for the whole range rather than per byte.
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  sMemory entry;
  for (uint64_t i = 0; i < count; ++i)
    if (image.Find(from + i, &entry)) bytes[i] = entry.value;
  return bytes;
}

// Indexed by register number; "#" marks numbers without a name, and fPrintReagNameByNumber appends
// the number after the name.
const char* const kRegisterNames[64] = {
    "GPR#",
    "GPR#",
    "GPR#",
    "GPR#",
    "GPR#",
    "GPR#",
    "GPR#",
    "GPR#",
    "IR#",
    "IR#",
    "IR#",
    "IR#",
    "IR#",
    "IR#",
    "IR#",
    "IR#",
    "PLLCR#",
    "PLLSTR#",
    "PLLMCR#",
    "MCTRL_CH0_CPR#",
    "MCTRL_CH1_CPR#",
    "MCTRL_CH2_CPR#",
    "MCTRL_CH3_CPR#",
    "ST0PRDR#",
    "ST1PRDR#",
    "ST2PRDR#",
    "ST3PRDR#",
    "ST0CR#",
    "ST1CR#",
    "ST2CR#",
    "ST3CR#",
    "#",
    "ST0VAL#",
    "ST1VAL#",
    "ST2VAL#",
    "ST3VAL#",
    "#",
    "#",
    "#",
    "#",
    "DTC_CTRL#",
    "DTC_ST#",
    "DTC_IMASK0#",
    "DTC_IMASK1#",
    "DTC_DATA#",
    "DTC_S_ADDR#",
    "DTC_D_ADDR#",
    "ROM_CTRL#",
    "PSW#",
    "INTR#",
    "MSKR#",
    "ER#",
    "IRETADDR#",
    "FORCE#",
    "#",
    "IHOOKADDR#",
    "INTNUM#",
    "REGMOD#",
    "LASTADDR#",
    "CURRENTADDR#",
    "NEWADDR#",
    "LASTPSW#",
    "#",
    "ICR#",
};

}  // namespace

// ---- the report ----

void TModelQ2::ReportRecordLine(std::string& line) {
  const TComandRecord& r = Decoder.CurrentRecord;
  Appendf(line, "cop=%02X form=%02X size=%X top=%02X cmp=%X F1=%02X F2=%02X", r.cop, r.form, r.size, r.top,
          r.cmp, r.F1, r.F2);
}

void TModelQ2::fPrintReagNameByNumber(int32_t number, std::string& line, bool fill) {
  // Numbers outside 0 to 63 get the bare "#", so 48 gives "PSW#48" and 70 gives "#70".
  line += (number >= 0 && number < 64) ? kRegisterNames[number] : "#";
  // With fill the number is padded to two columns ("GPR#3 "), keeping the trace columns aligned;
  // without it no padding is added, for when an offset follows.
  if (fill)
    Appendf(line, "%-2d", number);
  else
    Appendf(line, "%d", number);
}

void TModelQ2::fOutPutResult(std::string& line) {
  if (!ShowValues) return;
  const TResultRecord& r = Decoder.LastResult;
  // Shows mask 0 when no cell mask is attached to the current data.
  const int32_t mask = AllData.CurrentCellMask ? *AllData.CurrentCellMask : 0;
  Appendf(line, "%X ", static_cast<unsigned>(mask));
  FlagLetters(line, r.Flags);
  Appendf(line, " %016" PRIX64 " <= %016" PRIX64 " %016" PRIX64 " : ", r.Result, r.Operand1, r.Operand2);
}

void TModelQ2::fStartOutPut(std::string& line) {
  const TComandRecord& r = Decoder.CurrentRecord;
  // Display is a bit set: 2 shows the decoded record fields, 4 the encoded words, 1 the mnemonic
  // with operands; " : " follows a part whenever Display has any bit besides that part's own.
  if (Display & 2) {
    ReportRecordLine(line);
    if (Display != 2) line += " : ";
  }
  if (Display & 4) {
    Appendf(line, "%08X", TMemoryQ2::fInstructionDeConvertor(r));
    // The second word V is printed only when nonzero; otherwise tabs take its place so later
    // columns line up.
    if (r.V != 0)
      Appendf(line, " %08X\t", r.V);
    else
      line += "\t\t\t\t";
    if (Display != 4) line += " : ";
  }
  if (Display & 1) {
    std::string name;
    Decoder.fDefineCMD(&name);
    Appendf(line, "%-8s", name.c_str());
    // F1 is printed as a register name only for cop 4; otherwise a nonzero F1 is printed as "@n"
    // and a zero one is left out.
    if (r.F1 == 0 && r.cop != 4) {
      line += " ";
    } else if (r.cop == 4) {
      line += " ";
      fPrintReagNameByNumber(static_cast<int32_t>(r.F1), line);
      line += " , ";
    } else {
      Appendf(line, " @%u , ", r.F1);
    }
    // A size of 1 means the word carries V, shown as a "+V" offset after the second operand.
    const bool withV = r.size == 1;
    const int32_t f2 = static_cast<int32_t>(r.F2);
    auto addV = [&] {
      if (withV) Appendf(line, "+%-8X", r.V);
    };
    // Form 0 prints "@F2", form 1 "(@F2)", form 2 a register name, any other form a register name
    // in parentheses; form 3 with F2 48, size 1 and V 0x10 gives "(PSW#48+10      )".
    switch (r.form) {
      case 0:
        if (withV) {
          Appendf(line, "@%d", f2);
          addV();
        } else {
          Appendf(line, "@%-8d", f2);
        }
        break;
      case 1:
        if (withV) {
          Appendf(line, "(@%d", f2);
          addV();
        } else {
          Appendf(line, "(@%-8d", f2);
        }
        line += ")";
        break;
      case 2:
        fPrintReagNameByNumber(f2, line, !withV);
        addV();
        break;
      default:
        line += "(";
        fPrintReagNameByNumber(f2, line, !withV);
        addV();
        line += ")";
        break;
    }
  }
}

void TModelQ2::fCMDOutPut(int32_t code) {
  const int32_t r = code;
  // With the trace off only the error cases leave anything behind: the
  // common case just clears the per-instruction notes.
  if (QuietReport(r)) return;
  std::string out;
  TDataMemoryQ2& dm = AllData.DataMemory;
  TCellGroup* group = AllData.CurrentGroup;
  // Cleared on every reported word, whatever else the report contains.
  dm.AbsentRead = false;
  if (dm.AddressMisaligned) {
    StatusText = "Error: Data address should be multiple to the data type size";
    out += "Error: Data address should be multiple to the data type size\n";
    dm.AddressMisaligned = false;
  } else if ((r & 3) == 1) {
    StatusText = "Internal error №1. Invalid parameter in machine code.";
    if (Trace) {
      out += "Invalid parameter in machine code\n";
      ReportRecordLine(out);
      out += "\n";
    }
  }
  // Each error below overwrites StatusText, so when several are set it keeps the last one checked,
  // with the next-paragraph pointer error last.
  if (AllData.ReconfigurationError) {
    StatusText = "Error is occurred during the reconfiguration process";
    out += "Error is occurred during the reconfiguration process\n";
  }
  if (AllData.RewriteError) {
    StatusText = "Attempt to rewrite an address of the next paragraph";
    out += "Attempt to rewrite an address of the next paragraph\n";
  }
  if (AllData.GroupingError) {
    StatusText = "Wrong grouping of cells";
    out += "Wrong grouping of cells\n";
  }
  // Bits 0 and 1 both set mean the word executed; its values and disassembly are traced unless it
  // ended the paragraph, which gets its own line further down.
  if (Trace && (r & 3) == 3 && !(r & kResultParagraphEnd)) {
    fOutPutResult(out);
    fStartOutPut(out);
    out += "\n";
  }
  if (r & kResultNotCorrect) {
    StatusText = "Internal error №2. CMD is not correct.";
    if (Trace) {
      out += "CMD is not correct\n";
      ReportRecordLine(out);
      out += "\n";
    }
  }
  // Goes-on together with the empty bit means an empty program memory field; goes-on without it
  // means the word is held over.
  if (Trace && (r & 0x23) == 0x22) out += "Warning: Empty field in PM\n";
  if (Trace && (r & 0x23) == 2 && !(r & kResultParagraphEnd)) {
    fOutPutResult(out);
    fStartOutPut(out);
    out += " hold over\n";
  }
  if (r & kResultRingFull) {
    StatusText = "Cell memory is full. Program stopped.";
    if (Trace) out += "Cell memory is full\nProgram stopped\n";
  }
  // INTR is reported as 0 when no group is current.
  const uint64_t intr = group ? group->Registers.Reg[kRegINTR] : 0;
  if (Trace && (r & kResultMaskable)) Appendf(out, "Maskable interruption. #INTR=%8" PRIX64 "\n", intr);
  if (Trace && (r & kResultNonMaskable))
    Appendf(out, "Non-maskable interruption. #INTR=%8" PRIX64 "\n", intr);
  if (Trace && (r & kResultHeldWrites))
    out += "----------------------------------Processing writing commands-------------------------\n";
  if (Trace && dm.PeripheryAccessed) {
    out += "Attempt to access the periphery\n";
    dm.PeripheryAccessed = false;
  }
  if (Trace && dm.AddressMasked) {
    if (Decoder.CurrentRecord.cop != 3) out += "The address was cut by the mask\n";
    dm.AddressMasked = false;
  }
  if (Trace && (r & kResultParagraphEnd))
    Appendf(out,
            "----------------------------------Complete----------------------------------Move to 0x%" PRIX64
            "\n",
            group ? group->NextAddress : 0);
  if (group && group->NextSetTwice) {
    StatusText = "Error :The pointer to the next paragraph has been set more than once.";
    if (Trace)
      Appendf(
          out,
          "\nError :The pointer to the next paragraph has been set more than once. Current paragraph is 0x%" PRIX64
          "\n",
          group->ParagraphStart);
  }
  // Cleared even with the trace off, so these notes do not carry into the next word's report.
  dm.AddressMasked = false;
  dm.PeripheryAccessed = false;
  // The whole report goes out in one write.
  if (!out.empty()) std::cout << out;
}

// ---- console dump ----

void TModelQ2::fDumpMemoryToConsole() {
  // A DumpSize of 0 turns the console dump off; a nonpositive DumpLength is stored back as 1.
  if (DumpSize == 0) return;
  if (DumpLength <= 0) DumpLength = 1;
  std::string out;
  if (DumpRaw)
    fWriteAsNumb(out);
  else
    fWriteAsTxt(out);
  out += "\n";
  std::cout << out;
}

void TModelQ2::fWriteAsTxt(std::string& out) {
  // Nothing is written unless 0 <= DumpFrom < DumpTo <= kConsoleDumpLimit.
  if (!(DumpFrom < DumpTo && DumpTo <= static_cast<int32_t>(kConsoleDumpLimit)) || DumpFrom < 0) return;
  const int32_t length = DumpLength > 0 ? DumpLength : 1;
  const std::vector<uint8_t> bytes =
      ReadRaw(Memory.Image, static_cast<uint32_t>(DumpFrom), static_cast<uint64_t>(DumpTo - DumpFrom));
  // Each byte is written as a raw character (absent bytes as 0xFF), two spaces apart, with a
  // newline after every length bytes.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0)
      out += static_cast<char>(bytes[i]);
    else {
      out += "  ";
      out += static_cast<char>(bytes[i]);
    }
    if ((i + 1) % static_cast<size_t>(length) == 0) out += "\n";
  }
}

void TModelQ2::fWriteAsNumb(std::string& out) {
  if (!(DumpFrom < DumpTo && DumpTo <= static_cast<int32_t>(kConsoleDumpLimit)) || DumpFrom < 0) return;
  const int32_t length = DumpLength > 0 ? DumpLength : 1;
  // A DumpSize of 20 dumps 4-byte floats; otherwise its low four bits give the width, and widths
  // other than 1, 2, 4 or 8 print nothing.
  const bool asFloat = DumpSize == 20;
  int32_t size = asFloat ? 4 : (DumpSize & 0xF);
  if (size != 1 && size != 2 && size != 4 && size != 8) return;
  out += "\n";
  const int64_t from = DumpFrom;
  // The start of the last value that still fits below DumpTo.
  const int64_t last = static_cast<int64_t>(DumpTo) - size;
  if (last < from) return;
  // Rows step 8 bytes from each start b and the values in a row start at offsets 0 to 7, so the
  // highest byte read is last-from+14; the 16 extra bytes cover that, e.g. from 0, DumpTo 8, size
  // 4 reads 20 bytes.
  const uint64_t span = static_cast<uint64_t>(last - from) + 8 + 8;
  const std::vector<uint8_t> bytes = ReadRaw(Memory.Image, static_cast<uint64_t>(from), span);
  uint64_t count = 0;
  for (int64_t b = from; b <= last; b += 8) {
    for (int32_t j = 0; j <= 7; j += size) {
      const uint64_t at = static_cast<uint64_t>(b - from + j);
      // The address column opens every length values.
      if (count % static_cast<uint64_t>(length) == 0 && AddressColumn)
        Appendf(out, "%05" PRIX64 ": ", static_cast<uint64_t>(b + j));
      uint64_t v = 0;
      // Bytes are combined with the first byte most significant: 12 34 at size 2 give 0x1234.
      for (int32_t k = 0; k < size; ++k) v = (v << 8) | bytes[at + static_cast<uint64_t>(k)];
      if (asFloat) {
        float f;
        const uint32_t bits = static_cast<uint32_t>(v);
        // The 32-bit value is reinterpreted as a float, not converted from an integer.
        std::memcpy(&f, &bits, sizeof f);
        Appendf(out, " %+.10E", static_cast<double>(f));
      } else {
        // Printed as 2*size hex digits, e.g. four for size 2.
        Appendf(out, " %0*" PRIX64, 2 * size, v);
      }
      ++count;
      if (count % static_cast<uint64_t>(length) == 0) out += "\n";
    }
  }
}

// ---- file dump ----

void TModelQ2::fWriteAsTxtToFile(FILE* file) {
  if (!file) return;
  const std::vector<uint8_t> bytes = ReadRaw(Memory.Image, 0, kFileDumpBytes);
  std::string line;
  line.reserve(64);
  // Each line shows 16 bytes as four "0x" words, bytes in memory order, absent bytes as ff.
  for (uint32_t a = 0; a < kFileDumpBytes; a += 16) {
    line.clear();
    for (uint32_t w = 0; w < 16; w += 4)
      Appendf(line, "0x%02x%02x%02x%02x ", bytes[a + w], bytes[a + w + 1], bytes[a + w + 2],
              bytes[a + w + 3]);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), file);
  }
}

bool TModelQ2::WriteDumpFile(const char* name) {
  // A null or empty name is not opened and reports the failure with an empty name.
  FILE* file = name && name[0] ? std::fopen(name, "w") : nullptr;
  if (!file) {
    std::string message;
    Appendf(message, "Cannot create output file %s.\n", name ? name : "");
    std::cout << message;
    return false;
  }
  fWriteAsTxtToFile(file);
  // The error flag is read before fclose, as the stream cannot be queried after it; a failing
  // close, which flushes the buffered data, also counts as failure.
  const bool failed = std::ferror(file) != 0;
  const bool closed = std::fclose(file) == 0;
  if (failed || !closed) {
    std::string message;
    Appendf(message, "Cannot create output file %s.\n", name);
    std::cout << message;
    return false;
  }
  return true;
}

bool TModelQ2::StoreName(char* buffer, const char* name) {
  // The name must be shorter than DumpFileSize to leave room for its terminator: one of
  // DumpFileSize-1 characters fits, one of DumpFileSize characters is refused.
  if (!buffer || !name || std::strlen(name) >= static_cast<size_t>(DumpFileSize)) return false;
  std::strcpy(buffer, name);
  return true;
}
