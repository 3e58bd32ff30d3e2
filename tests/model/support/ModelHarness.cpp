/*
 * Names the instructions used by model test programs, builds debug-port scans by hand, and wraps a
 * TModel loaded from a freshly written ELF image. Each port operation sends an instruction scan
 * carrying an 8-bit command code through Command, then a data scan whose payload holds the
 * operands, and reads results from the TDO array of that same data scan. Load has to succeed
 * before any port call. Run and Step write the control register, start the run thread and then
 * poll the status until both stop bits are set.
 */
#include "ModelHarness.h"

#include <fcntl.h>
#include <unistd.h>

#include "testing/ElfWriter.h"

namespace modeltest {

// sfx(2) goes with an immediate in the v field, while JmpRing uses sfx(0) with the ring distance
// in f2; top 3 and 10 are the Q and SL type codes of CoreFixture's Top enum.
Insn GetImm(uint32_t value) { return Insn().cop(3).top(3).sfx(2).v(value); }
Insn GetImmSl(uint32_t value) { return Insn().cop(3).top(10).sfx(2).v(value); }
Insn SetImm(uint32_t reg, uint32_t value) { return Insn().cop(4).top(3).sfx(2).f1(reg).v(value); }
Insn Jmp(uint32_t paragraph) { return Insn().cop(30).top(0).sfx(2).v(paragraph); }
Insn JmpRing(uint32_t distance) { return Insn().cop(30).top(0).sfx(0).f2(distance); }
Insn Je(uint32_t flagsDistance, uint32_t paragraph) {
  return Insn().cop(30).top(1).sfx(2).f1(flagsDistance).v(paragraph);
}
Insn WrQ(uint32_t dataDistance, uint32_t address) {
  return Insn().cop(34).top(3).sfx(2).f1(dataDistance).v(address);
}
Insn RdQ(uint32_t address) { return Insn().cop(33).top(3).sfx(2).v(address); }
Insn Empty() { return Insn(); }
Insn Cmp(Insn insn) { return insn.cmp(1); }

// Most significant bit first, and only the low `bits` bits: v = 5, bits = 3 appends 1, 0, 1.
void AppendBits(std::vector<int>& out, uint64_t v, int bits) {
  for (int i = bits - 1; i >= 0; --i) out.push_back(static_cast<int>((v >> i) & 1));
}

Scan InstructionScan(unsigned code) {
  Scan s;
  // TMS 1, 1, 0, 0, seven 0s, 1, 1, 0; TDI 0, 0, 0, 0, the code, 0, 0.
  const int tms[14] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
  for (int i = 0; i < 14; ++i) s.Tms[i] = static_cast<char>(tms[i]);
  // The code goes to TDI[4..11] most significant bit first: 0x47 gives 0, 1, 0, 0, 0, 1, 1, 1.
  for (int i = 0; i < 8; ++i) s.Tdi[4 + i] = static_cast<char>((code >> (7 - i)) & 1);
  return s;
}

// Payload bit j goes to TDI[3 + j], and TMS is 1 on the last payload clock and the one after it;
// with m = 4, TMS[6] and TMS[7] are 1. With 100 clocks per array, m can be at most 96.
Scan DataScan(const std::vector<int>& payload) {
  Scan s;
  const size_t m = payload.size();
  // TMS 1, 0, 0, m-1 zeros, 1, 1, 0.
  s.Tms[0] = 1;
  s.Tms[3 + m - 1] = 1;
  s.Tms[3 + m] = 1;
  for (size_t j = 0; j < m; ++j) s.Tdi[3 + j] = static_cast<char>(payload[j]);
  return s;
}

// Reads at most 64 clocks; the first clock ends up as the most significant bit.
uint64_t ReadTdo(const Scan& s, int first, int last) {
  uint64_t v = 0;
  for (int i = first; i <= last; ++i) v = (v << 1) | static_cast<uint64_t>(s.Tdo[i] & 1);
  return v;
}

LoadedModel::LoadedModel(const std::string& tempPrefix) : Dir(tempPrefix), Model(new TModel) {}

// The model is reset and its thread calls made before the ELF handle and descriptor it was given
// are released.
LoadedModel::~LoadedModel() {
  if (Model) {
    Model->Reset();
    Model->fKillThreadTCP();
    Model.reset();
  }
  if (ElfFile != nullptr) elf_end(ElfFile);
  if (Fd >= 0) ::close(Fd);
}

bool LoadedModel::Load(const Program& program, const std::vector<uint8_t>& data, bool debuggerMode) {
  std::array<std::vector<uint8_t>, 4> cells;
  for (uint32_t c = 0; c < 4; ++c) cells[c] = program.cellBytes(c);
  zqtest::ElfImage image = zqtest::q1Image(cells, data);
  Path = Dir.file("prog.imagebin");
  std::string error;
  if (!zqtest::writeElf(image, Path, &error)) return false;
  // libelf requires elf_version before elf_begin; Fd and ElfFile are kept in members so the
  // destructor releases them even when Load returns false partway.
  elf_version(EV_CURRENT);
  Fd = ::open(Path.c_str(), O_RDONLY);
  if (Fd < 0) return false;
  ElfFile = elf_begin(Fd, ELF_C_READ, nullptr);
  if (ElfFile == nullptr) return false;
  TModel& m = *Model;
  m.PeripheryArgument = Port;  // an ephemeral UART port
  if (!m.fSetElfPath(Path.c_str())) return false;
  m.ElfDescriptor = Fd;
  m.ElfHandle = ElfFile;
  m.ElfHeader = elf32_getehdr(ElfFile);
  m.ElfProgramHeaders = elf32_getphdr(ElfFile);
  // The ELF handles and headers are given to the model before LoardPerephery and the
  // program-header check, and the binary is loaded before fInicialize.
  m.LoardPerephery();
  if (!m.fChekTheNumberOfPh()) return false;
  m.fLoadBin();
  m.fInicialize();
  m.DebuggerMode = debuggerMode;
  return true;
}

bool LoadedModel::Command(unsigned code) {
  Scan s = InstructionScan(code);
  return Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

void LoadedModel::WriteControl(unsigned v) {
  Command(0x47);
  std::vector<int> p;
  AppendBits(p, v, 3);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

// The four status bits come back on the clocks of the four payload positions, TDO[3..6].
uint8_t LoadedModel::ReadStatus() {
  Command(0x07);
  Scan s = DataScan({0, 0, 0, 0});
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
  return static_cast<uint8_t>(ReadTdo(s, 3, 6));
}

uint8_t LoadedModel::ReadControl() {
  Command(0x87);
  Scan s = DataScan({0, 0, 0, 0});
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
  return static_cast<uint8_t>(ReadTdo(s, 4, 5));
}

// The payload carries the word index, not the byte address: byte 8 sends index 1 in TDI[3..16];
// the 64-bit word returns on TDO[20..83].
uint64_t LoadedModel::ReadWord(uint32_t byteAddress) {
  Command(0x43);
  std::vector<int> p;
  AppendBits(p, byteAddress / 8, 14);
  p.resize(82, 0);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
  return ReadTdo(s, 20, 83);
}

// Payload layout: TDI[3] = 0, the value in TDI[4..67], the word index in TDI[68..81], TDI[82] = 0
// and TDI[83] = 1; DataBreakpoint uses the same command with TDI[82] = 1.
void LoadedModel::WriteWord(uint32_t byteAddress, uint64_t value) {
  Command(0xC3);
  std::vector<int> p{0};
  AppendBits(p, value, 64);
  AppendBits(p, byteAddress / 8, 14);
  p.push_back(0);
  p.push_back(1);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

// TDI[3] sets or clears, the 64 data bits are zero, and the paragraph number sits in TDI[68..81]
// with the operation bit TDI[82] = 1.
void LoadedModel::ProgramBreakpoint(uint32_t paragraph, bool set) {
  Command(0x83);
  std::vector<int> p{set ? 1 : 0};
  AppendBits(p, 0, 64);
  AppendBits(p, paragraph, 14);
  p.push_back(1);
  p.push_back(0);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

void LoadedModel::DataBreakpoint(uint32_t byteAddress, bool set) {
  Command(0xC3);
  std::vector<int> p{set ? 1 : 0};
  AppendBits(p, 0, 64);
  AppendBits(p, byteAddress / 8, 14);
  p.push_back(1);
  p.push_back(0);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

// Only six bits of n are sent, so numbers above 63 are cut to their low bits; the value comes back
// on TDO[10..73].
uint64_t LoadedModel::ReadRegister(unsigned n) {
  Command(0x23);
  std::vector<int> p;
  AppendBits(p, n, 6);
  p.resize(71, 0);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
  return ReadTdo(s, 10, 73);
}

// The value goes first, at TDI[3..66], then the register number at TDI[67..72].
void LoadedModel::WriteRegister(unsigned n, uint64_t value) {
  Command(0xA3);
  std::vector<int> p;
  AppendBits(p, value, 64);
  AppendBits(p, n, 6);
  Scan s = DataScan(p);
  Model->fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data());
}

// The deadline is checked only after a status read without both bits, so there is always at least
// one read, with 1 ms between reads.
bool LoadedModel::WaitStopped(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while ((ReadStatus() & 0x0C) != 0x0C) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool LoadedModel::Run() {
  WriteControl(5);
  Model->fStartThread();
  return WaitStopped();
}

bool LoadedModel::Step() {
  WriteControl(7);
  Model->fStartThread();
  return WaitStopped();
}

// Current is the return value of GetCurrentProcessorState, and Next is what it writes through the
// pointer.
int32_t LoadedModel::Current() {
  int32_t next = 0;
  return Model->GetCurrentProcessorState(&next);
}

int32_t LoadedModel::Next() {
  int32_t next = 0;
  Model->GetCurrentProcessorState(&next);
  return next;
}

// Buffer is declared before Old and Flags, so it already exists when its rdbuf is installed; the
// destructor puts back the old buffer and flags.
CoutCapture::CoutCapture() : Old(std::cout.rdbuf(Buffer.rdbuf())), Flags(std::cout.flags()) {}

CoutCapture::~CoutCapture() {
  std::cout.rdbuf(Old);
  std::cout.flags(Flags);
}

}  // namespace modeltest
