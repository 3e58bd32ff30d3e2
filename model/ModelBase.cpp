/*
 * Opens the program image with libelf, starts and stops the run thread through the command and
 * status registers, and turns command-line words into trace and dump settings. OpenImage keeps the
 * descriptor, the 32-bit ELF header and the program headers only for an image that passes the
 * header test. Each run control changes CmdReg or StatusReg and then notifies RunSignal;
 * fKillThread sets KillRequest before it joins the thread. cl_parser looks up each word in
 * OptionWords by mode and generation and applies its action, taking the following word as the
 * value where one is needed. The first unknown word without a dash becomes the image path, and the
 * dump file name lives in a DumpFileSize buffer owned by TTraceOptions that StoreName overwrites
 * in place.
 */
#include "model/ModelBase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Returns a zero-filled buffer of DumpFileSize bytes holding text, so StoreName can later
// overwrite the name in place. text must fit with its terminator. ReleaseDumpNames frees the
// buffer with delete[].
char* NewName(const char* text) {
  char* b = new char[TTraceOptions::DumpFileSize];
  std::memset(b, 0, TTraceOptions::DumpFileSize);
  std::strcpy(b, text);
  return b;
}

}  // namespace

// Each name gets its own DumpFileSize buffer, so DumpFile can later take any name of up to
// DumpFileSize - 1 characters without a new allocation.
TTraceOptions::TTraceOptions() : DumpFile(NewName("modelDM.txt")), InitialDumpFile(NewName("")) {}

// Both pointers are nulled after delete[], so a second call only deletes null pointers. Afterwards
// StoreName refuses to write a name, and the DumpNow option stops on the null DumpFile.
void TTraceOptions::ReleaseDumpNames() {
  delete[] InitialDumpFile;
  InitialDumpFile = nullptr;
  delete[] DumpFile;
  DumpFile = nullptr;
}

bool TModelBase::OpenImage(bool keepHandle) {
  // A null path, or one whose first character is a newline, counts as no image. cl_parser uses the
  // same test to decide whether a path has already been given.
  if (ElfPath == nullptr || ElfPath[0] == '\n') return false;
  const int fd = ::open(ElfPath, O_RDONLY);
  if (fd < 0) return false;
  // libelf requires elf_version before elf_begin; without it, elf_begin fails and every image
  // would be refused.
  elf_version(EV_CURRENT);
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  // Not an ELF file (an archive, text, nothing) or no 32-bit header (a
  // 64-bit or cut image): refused before anything is kept.
  Elf32_Ehdr* header = elf != nullptr && elf_kind(elf) == ELF_K_ELF ? elf32_getehdr(elf) : nullptr;
  if (header == nullptr) {
    if (elf != nullptr) elf_end(elf);
    ::close(fd);
    return false;
  }
  // From here on the descriptor stays open in ElfDescriptor. The libelf handle is stored only when
  // keepHandle is set.
  ElfDescriptor = fd;
  if (keepHandle) ElfHandle = elf;
  ElfHeader = header;
  // This is null when the image has no program header table, but the image is still accepted.
  ElfProgramHeaders = elf32_getphdr(elf);
  return true;
}

bool TModelBase::fPreLoadBin() {
  // The handle is kept and the header is checked before LoardPerephery runs, so the periphery is
  // set up only for an image that passed the header test.
  if (!OpenImage(true)) return false;
  LoardPerephery();
  return true;
}

// The handle passed in is not used: the image is opened again from ElfPath, and no handle is kept.
bool TModelBase::fPreLoadBinFromExistingELF(Elf*) { return OpenImage(false); }

// ------------------------------------------------------------- run control

void TModelBase::fWaitForExecutionIsOver() {
  // Joining from the run thread itself would throw std::system_error, so a call made on that
  // thread, or with no joinable thread, only clears ThreadStarted.
  if (RunThread.joinable() && RunThread.get_id() != std::this_thread::get_id()) RunThread.join();
  ThreadStarted = false;
}

void TModelBase::fKillThread() {
  // Does nothing unless a run was started. KillRequest is set before RunSignal is notified, so the
  // request is already in place when a waiter is woken; then the thread is joined.
  if (!ThreadStarted) return;
  KillRequest = true;
  RunSignal.Notify();
  ThreadStarted = false;
  fWaitForExecutionIsOver();
}

void TModelBase::StopRunThread() {
  // The second join covers a thread that is still joinable after ThreadStarted was already false,
  // a case fKillThread returns from at once.
  fKillThread();
  if (RunThread.joinable()) {
    KillRequest = true;
    RunThread.join();
  }
}

void TModelBase::fSetClear(bool clear) {
  // Clearing StatusReg drops the breakpoint status bits that make PauseCheck pause. The notify is
  // sent whether or not the register was cleared.
  if (clear) StatusReg = 0;
  RunSignal.Notify();
}

void TModelBase::fSetHalt(bool halt) {
  // Only the halt bit changes; the enable bit is carried over. With both bits set, CmdReg equals
  // CmdEnable | CmdHalt, the value at which PauseCheck pauses even without a breakpoint status;
  // fSetHalt(false) then leaves just CmdEnable.
  CmdReg = static_cast<uint8_t>((halt ? CmdHalt : 0) | (CmdReg & CmdEnable));
  RunSignal.Notify();
}

void TModelBase::fSetEnable(bool enable) {
  // This mirrors fSetHalt: the halt bit is kept, and only the enable bit is set or cleared.
  CmdReg = static_cast<uint8_t>((CmdReg & CmdHalt) | (enable ? CmdEnable : 0));
  RunSignal.Notify();
}

uint8_t TModelBase::fReadStatusReg() { return StatusReg; }

bool TModelBase::gdbStopOutput() {
  // Returns the old trace flag so the caller can restore it with gdbReturnOutput once the quiet
  // stretch is over.
  const bool was = Trace;
  Trace = false;
  return was;
}

void TModelBase::gdbReturnOutput(bool trace) { Trace = trace; }

// ----------------------------------------------------------- option words

namespace {

// What an option word does. None: the word is not one of this generation.
enum class TOptionAction : uint8_t {
  None,
  TraceOff,
  HardwareErrors,  // the first generation's flag switch
  Accept,          // recognised, nothing to switch
  AsmOn,
  AsmOff,
  RawOn,
  RawOff,
  RenderOn,
  RenderOff,
  ValuesOn,
  ValuesOff,
  AddressOn,
  AddressOff,
  DumpNumeric,
  DumpSymbolic,
  DumpNone,
  DumpByte,
  DumpShort,
  DumpLong,
  DumpFloat,
  DumpQuad,
  DumpLengthNumber,  // the value read as strtoll reads it, kept within 32 bits
  DumpLengthDigits,  // an optional sign and the leading digits
  DumpFrom,
  DumpTo,
  DumpName,         // takes the file name; one that does not fit is ignored
  DumpNameChecked,  // takes the file name; one that does not fit is reported
  DumpNow,
  Help,
};

// Where a word is recognised.
enum class TOptionMode : uint8_t { Both, Debugger, Standalone };

// One row of OptionWords: the word, the mode in which it is recognised, and an action for each
// generation. The three-argument constructor gives both generations the same action.
struct TOptionWord {
  const char* Word;
  TOptionMode Mode;
  TOptionAction Action[2];  // first, second generation

  constexpr TOptionWord(const char* word, TOptionMode mode, TOptionAction action)
      : Word(word), Mode(mode), Action{action, action} {}
  constexpr TOptionWord(const char* word, TOptionMode mode, TOptionAction first, TOptionAction second)
      : Word(word), Mode(mode), Action{first, second} {}
};

using A = TOptionAction;
constexpr TOptionMode B = TOptionMode::Both;
constexpr TOptionMode D = TOptionMode::Debugger;
constexpr TOptionMode S = TOptionMode::Standalone;

// The option words of both generations. Every word is compared exactly; the
// first row that matches in the model's mode applies.
constexpr TOptionWord OptionWords[] = {
    {"DisableCmdOutput", D, A::TraceOff},
    {"disablecmdoutput", D, A::TraceOff},
    {"dco", D, A::TraceOff},
    {"-without-hardware-errors", B, A::HardwareErrors, A::Accept},
    {"whe", B, A::HardwareErrors, A::Accept},
    {"without-hardware-errors", D, A::HardwareErrors, A::Accept},
    {"-inst-asm", B, A::AsmOn},
    {"asm", B, A::AsmOn},
    {"a", B, A::AsmOn},
    {"Asm", B, A::AsmOn},
    {"ASM", B, A::AsmOn},
    {"inst-asm", D, A::AsmOn},
    {"a-", B, A::AsmOff},
    {"Asm-", B, A::AsmOff},
    {"ASM-", B, A::AsmOff},
    {"asm-", D, A::AsmOff},
    {"-inst-raw", B, A::RawOn},
    {"machine", B, A::RawOn},
    {"Machine", B, A::RawOn},
    {"m", B, A::RawOn},
    {"inst-raw", D, A::RawOn},
    {"Machine-", B, A::RawOff},
    {"m-", B, A::RawOff},
    {"machine-", D, A::RawOff},
    {"-inst-render", B, A::RenderOn},
    {"Render", B, A::RenderOn},
    {"render", B, A::RenderOn},
    {"r", B, A::RenderOn},
    {"inst-render", D, A::RenderOn},
    {"render-", B, A::RenderOff},
    {"r-", B, A::RenderOff},
    {"Render-", D, A::RenderOff},
    {"-inst-strange", B, A::ValuesOn},
    {"SwitchBoarf", B, A::ValuesOn, A::None},
    {"SwitchBoard", B, A::None, A::ValuesOn},
    {"Sw", B, A::ValuesOn},
    {"sw", B, A::ValuesOn},
    {"inst-strange", D, A::ValuesOn},
    {"c-", B, A::ValuesOff},
    {"inst-strange-", B, A::ValuesOff},
    {"switchboard-", D, A::ValuesOff},
    {"-dump-addr", B, A::AddressOn},
    {"addr", B, A::AddressOn},
    {"Addr", B, A::AddressOn},
    {"ADDR", B, A::AddressOn},
    {"dump-addr", D, A::AddressOn},
    {"addr-", D, A::AddressOff},
    {"Addr-", D, A::AddressOff},
    {"ADDR-", D, A::AddressOff},
    {"dump-addr-", D, A::AddressOff},
    {"-dump-raw", B, A::DumpNumeric},
    {"raw", B, A::DumpNumeric},
    {"RAW", B, A::DumpNumeric},
    {"Raw", B, A::DumpNumeric},
    {"dump-raw", D, A::DumpNumeric},
    {"-dump-symbol", B, A::DumpSymbolic},
    {"symbol", B, A::DumpSymbolic},
    {"dump-symbol", D, A::DumpSymbolic},
    {"disabledataoutput", B, A::DumpNone},
    {"ddo", B, A::DumpNone},
    {"DisableDataOutput", D, A::DumpNone},
    {"-dump-byte", B, A::DumpByte},
    {"byte", B, A::DumpByte},
    {"b", B, A::DumpByte},
    {"dump-byte", D, A::DumpByte},
    {"-dump-short", B, A::DumpShort},
    {"short", B, A::DumpShort},
    {"sh", B, A::DumpShort},
    {"dump-short", D, A::DumpShort},
    {"-dump-long", B, A::DumpLong},
    {"long", B, A::DumpLong},
    {"l", B, A::DumpLong},
    {"dump-long", D, A::DumpLong},
    {"-dump-float", B, A::DumpFloat},
    {"float", B, A::DumpFloat},
    {"f", B, A::DumpFloat},
    {"dump-float", D, A::DumpFloat},
    {"-dump-quad", B, A::DumpQuad},
    {"q", B, A::DumpQuad},
    {"dump-quad", B, A::DumpQuad},
    {"quad", D, A::DumpQuad},
    {"-dump-length", B, A::DumpLengthNumber, A::DumpLengthDigits},
    {"length", B, A::DumpLengthNumber, A::DumpLengthDigits},
    {"ln", B, A::DumpLengthNumber, A::DumpLengthDigits},
    {"dump-length", D, A::DumpLengthNumber, A::DumpLengthDigits},
    {"-dump-from", B, A::DumpFrom},
    {"from", B, A::DumpFrom},
    {"dump-from", D, A::DumpFrom},
    {"-dump-to", B, A::DumpTo},
    {"to", B, A::DumpTo},
    {"dump-to", D, A::DumpTo},
    {"-dump-file", S, A::DumpName, A::DumpNameChecked},
    {"dump-file", B, A::DumpNow},
    {"d", B, A::DumpNow},
    {"DumpToFile", B, A::DumpNow},
    {"DUMPTOFILE", B, A::DumpNow},
    {"dump", D, A::DumpNow},
    {"-h", S, A::Help},
    {"--help", S, A::Help},
};

// Rows limited to the other mode are skipped: Standalone rows in debugger mode, Debugger rows
// otherwise. Generation 1 reads the first action column and every other generation the second. A
// None in that column hides the row, so "SwitchBoarf" matches only in generation 1 and
// "SwitchBoard" only in the others.
TOptionAction FindOption(const char* word, bool debugger, int generation) {
  for (const TOptionWord& row : OptionWords) {
    if (row.Mode == (debugger ? S : D)) continue;
    const TOptionAction action = row.Action[generation == 1 ? 0 : 1];
    if (action != A::None && std::strcmp(word, row.Word) == 0) return action;
  }
  return A::None;
}

// strtoll's value, kept within 32 bits.
int32_t NumberValue(const char* text) {
  // Leading whitespace is skipped and reading stops at the first non-digit, as strtoll does. For
  // example, "12abc" gives 12, and "5000000000" is clamped to INT32_MAX.
  long long n = std::strtoll(text, nullptr, 10);
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<int32_t>(n);
}

// An optional sign and the leading decimal digits; 0 when there are none.
int32_t DigitsValue(const char* text) {
  const char* p = text;
  bool negative = false;
  // Unlike NumberValue, whitespace is not skipped, so " 12" gives 0. Clamping inside the loop
  // keeps v from overflowing, so "-99999999999" gives -INT32_MAX, not INT32_MIN.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// An unsigned number with C base prefixes, kept as 32 bits.
int32_t AddressValue(const char* text) {
  // Base 0 reads "0x10" as 16 and "010" as octal 8. Only the low 32 bits are kept, so "0xFFFFFFFF"
  // and "-1" both give -1.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(text, nullptr, 0)));
}

// Copies a name into a DumpFileSize buffer; false (buffer unchanged) when it
// does not fit.
bool StoreName(char* buffer, const char* name) {
  // The name needs room for its terminator, so at most DumpFileSize - 1 characters are accepted. A
  // null buffer, as left by ReleaseDumpNames, is refused as well.
  if (buffer == nullptr || std::strlen(name) >= static_cast<size_t>(TTraceOptions::DumpFileSize))
    return false;
  std::strcpy(buffer, name);
  return true;
}

void Print(const std::string& text) {
  // Writes the exact bytes with no formatting; an empty text writes nothing.
  if (!text.empty()) std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The name is shown whole, however long it is.
std::string CannotCreate(const char* name) {
  return std::string("Cannot create output file ") + name + ".\n";
}

}  // namespace

void TModelBase::Usage(const char* program) {
  // The whole usage text is built first and then written with a single Print.
  std::string s = std::string(program) + " [options] image_file.bin\nOptions:\n";
  for (const char* line : {"-inst-raw",
                           "    Binary representation of instructions.",
                           "-inst-render",
                           "    Rendered view instructions.",
                           "-inst-asm",
                           "    The textual representation of the instructions.",
                           "-inst-strange",
                           "    Print values of switchboard and arguments.",
                           "-dump-addr",
                           "    Print the address line dump.",
                           "-dump-raw",
                           "    Print the raw view of data.",
                           "-dump-symbol",
                           "    Print the symbolic view of data.",
                           "-dump-byte",
                           "    Print data values as .byte.",
                           "-dump-short",
                           "    Print data values as .shot.",
                           "-dump-long",
                           "    Print data values as .long.",
                           "-dump-float",
                           "    Print data values as .float.",
                           "-dump-quad",
                           "    Print data values as .quad.",
                           "-dump-length dec_digits",
                           "    Set the length of the data line.",
                           "-dump-from 0xhex_digits | dec_digits",
                           "    Set the start address.",
                           "-dump-to 0xhex_digits | dec_digits",
                           "    Set the end address.",
                           "-dump-file path_to_file",
                           "    Set the dump's file name.",
                           "-test-compiler",
                           "    Enables correcting of the mistakes in flags setting in add, sub, insub"})
    s += std::string(line) + "\n";
  Print(s);
}

// Returns 0 on every path; stopping early only leaves the remaining words unread.
int32_t TModelBase::cl_parser(int32_t argc, char** argv) {
  if (argv == nullptr) return 0;
  const bool d = DebuggerMode;
  // With no words after the program name, the usage is shown, but only outside debugger mode.
  if (argc <= 1) {
    if (!d) Usage(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    return 0;
  }
  // Trace goes off only when no display bit is left (1 asm, 2 render, 4 raw); ShowValues is not
  // considered. For example, "a m a-" leaves Display 4 with trace on, while "a a-" ends at Display
  // 0 with trace off.
  auto traceOffIfIdle = [&] {
    if (Display == 0) Trace = false;
  };
  for (int32_t i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if (w == nullptr) continue;
    // The value of a word that takes one: the next word, when there is one.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return nullptr;
      return argv[++i];
    };
    const char* v = nullptr;
    // Generation picks the action column, so a word such as "length" reads its value with strtoll
    // in generation 1 and digit by digit in the others.
    switch (FindOption(w, d, Generation)) {
      case A::TraceOff: Trace = false; break;
      case A::HardwareErrors: SwitchHardwareErrors(); break;
      case A::Accept: break;
      case A::AsmOn:
        Display |= 1;
        Trace = true;
        break;
      case A::AsmOff:
        Display &= ~1;
        traceOffIfIdle();
        break;
      case A::RawOn:
        Display |= 4;
        Trace = true;
        break;
      case A::RawOff:
        Display &= ~4;
        traceOffIfIdle();
        break;
      case A::RenderOn:
        Display |= 2;
        Trace = true;
        break;
      case A::RenderOff:
        Display &= ~2;
        traceOffIfIdle();
        break;
      case A::ValuesOn:
        ShowValues = true;
        Trace = true;
        break;
      case A::ValuesOff:
        ShowValues = false;
        traceOffIfIdle();
        break;
      case A::AddressOn: AddressColumn = true; break;
      case A::AddressOff: AddressColumn = false; break;
      case A::DumpNumeric: DumpRaw = true; break;
      // The symbolic view also sets the data size back to bytes, as DumpByte does.
      case A::DumpSymbolic:
        DumpRaw = false;
        DumpSize = 1;
        break;
      case A::DumpNone: DumpSize = 0; break;
      case A::DumpByte: DumpSize = 1; break;
      case A::DumpShort: DumpSize = 2; break;
      case A::DumpLong: DumpSize = 4; break;
      case A::DumpFloat: DumpSize = 20; break;
      case A::DumpQuad: DumpSize = 8; break;
      case A::DumpLengthNumber:
        if ((v = value()) != nullptr) DumpLength = NumberValue(v);
        break;
      case A::DumpLengthDigits:
        if ((v = value()) != nullptr) DumpLength = DigitsValue(v);
        break;
      case A::DumpFrom:
        if ((v = value()) != nullptr) DumpFrom = AddressValue(v);
        break;
      case A::DumpTo:
        if ((v = value()) != nullptr) DumpTo = AddressValue(v);
        break;
      case A::DumpName:
        if ((v = value()) != nullptr) StoreName(DumpFile, v);
        break;
      case A::DumpNameChecked:
        if ((v = value()) != nullptr && !StoreName(DumpFile, v))
          Print(std::string("Strange option: ") + v + "\n");
        break;
      case A::DumpNow:
        // Any following word is taken as the file name, whatever it looks like. A name too long
        // for the buffer prints the cannot-create message and stops parsing.
        if ((v = value()) != nullptr && !StoreName(DumpFile, v)) {
          Print(CannotCreate(v));
          return 0;
        }
        // The dump is written at this point in the list, so options after it cannot change this
        // dump. A null buffer or a failed write stops parsing; WriteDumpFile reports its own
        // failure.
        if (DumpFile == nullptr || !WriteDumpFile(DumpFile)) return 0;
        Print(std::string("\nDumping DM to ") + DumpFile + "\n");
        break;
      case A::Help: Usage(argv[0] != nullptr ? argv[0] : ""); return 0;
      case A::None:
        // The first unknown word that does not start with '-' becomes the image path. Once a path
        // is stored, every further unknown word is reported as strange.
        if ((ElfPath != nullptr && ElfPath[0] != '\n') || w[0] == '-') {
          Print(std::string("Strange option: ") + w + "\n");
          // Outside debugger mode parsing stops here; the process is never ended.
          if (!d) return 0;
        } else {
          StoreElfPath(w);
        }
        break;
    }
  }
  return 0;
}
