/*
 * Builds frequently used instruction words and the bit scans of the emulated debug port, and
 * drives a model loaded from a temporary ELF file through them. Each port access is an instruction
 * scan that selects a command followed by a data scan carrying its payload; Control and Status are
 * such pairs, Run and Step write control then start the model's thread, and WaitStopped and Stop
 * poll the status under a deadline. SetUp and TearDown swap std::cout into a buffer that tests
 * read.
 */
#include "ModelQ2Fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "testing/ElfWriter.h"

namespace q2test {

enc::Insn GetQ(uint32_t value) { return enc::Insn().cop(3).top(3).v(value); }
enc::Insn Jmp(uint32_t target) { return enc::Insn().cop(30).top(0).v(target).cmp(1); }
enc::Insn SetReg(uint32_t reg, uint32_t dist) { return enc::Insn().cop(4).top(3).f1(reg).f2(dist); }
enc::Insn SetRegV(uint32_t reg, uint32_t value) { return enc::Insn().cop(4).top(3).f1(reg).v(value); }
enc::Insn WrQ(uint32_t dist, uint32_t address) { return enc::Insn().cop(34).top(3).f1(dist).v(address); }
enc::Insn Nop() { return enc::Insn(); }

Scan InstructionScan(uint8_t code) {
  Scan s;
  // Fourteen clocks; the eight code bits go to TDI positions 4 to 11, most significant first, so
  // 0x47 gives 0,1,0,0,0,1,1,1.
  const int tms[14] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
  for (int i = 0; i < 14; ++i) s.tms[i] = static_cast<char>(tms[i]);
  for (int i = 0; i < 8; ++i) s.tdi[4 + i] = static_cast<char>((code >> (7 - i)) & 1);
  return s;
}

Scan DataScan(const std::vector<int>& payload) {
  Scan s;
  const size_t m = payload.size();
  // TMS is high at position 0 and at m+2 and m+3; for four payload bits that is 0, 6 and 7 with
  // the payload at TDI 3 to 6, so the last payload bit shares its clock with a high TMS.
  s.tms[0] = 1;
  s.tms[m + 2 - 1 + 1] = 1;
  s.tms[m + 2 + 1] = 1;
  for (size_t j = 0; j < m && 3 + j < sizeof s.tdi; ++j) s.tdi[3 + j] = static_cast<char>(payload[j]);
  return s;
}

void AppendBits(std::vector<int>& bits, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<int>((value >> i) & 1u));
}

uint64_t ReadTdo(const Scan& s, int first, int last) {
  uint64_t v = 0;
  // Positions first to last inclusive, first most significant, and only bit 0 of each byte counts:
  // TDO 3 to 6 holding 1,0,1,0 read as 0xA.
  for (int i = first; i <= last; ++i) v = (v << 1) | static_cast<uint64_t>(s.tdo[i] & 1);
  return v;
}

void ModelQ2Test::SetUp() {
  // Output goes to the buffer until TearDown; the format flags are reset so formatting left by
  // earlier code does not change what tests read.
  saved = std::cout.rdbuf(captured.rdbuf());
  std::cout.flags(std::ios::fmtflags(std::ios::dec | std::ios::skipws));
}

void ModelQ2Test::TearDown() {
  // The model holds the descriptor and ELF handle passed in Load, so it is destroyed before they
  // are released.
  model.reset();
  if (elf) elf_end(elf);
  if (fd >= 0) close(fd);
  std::cout.rdbuf(saved);
  std::cout.flags(std::ios::fmtflags(std::ios::dec | std::ios::skipws));
}

void ModelQ2Test::Load(const enc::Program& program) {
  // A second load replaces the model and the image it was given.
  model.reset();
  if (elf) elf_end(elf);
  elf = nullptr;
  if (fd >= 0) close(fd);
  fd = -1;
  zqtest::ElfImage image = zqtest::q2Image();
  for (const enc::Segment& s : program.segments())
    image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
  const std::string path = dir.file("prog.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(image, path, &error)) << error;
  // libelf requires elf_version before elf_begin.
  elf_version(EV_CURRENT);
  fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  elf = elf_begin(fd, ELF_C_READ, nullptr);
  ASSERT_NE(elf, nullptr);
  model.reset(new TModelQ2);
  model->PeripheryArgument = peripheryArgument;
  model->fSetElfPath(path.c_str());
  model->ElfDescriptor = fd;
  model->ElfHandle = elf;
  model->ElfHeader = elf32_getehdr(elf);
  model->ElfProgramHeaders = elf32_getphdr(elf);
  model->LoardPerephery();
  ASSERT_TRUE(model->fChekTheNumberOfPh());
  model->fLoadBin();
  model->fInicialize();
  model->DebuggerMode = true;
}

void ModelQ2Test::Control(uint8_t v) {
  Scan i = InstructionScan(0x47);
  ASSERT_TRUE(model->fGetBits(i.tms, i.tdi, i.tdo));
  std::vector<int> bits;
  AppendBits(bits, v, 3);
  Scan d = DataScan(bits);
  ASSERT_TRUE(model->fGetBits(d.tms, d.tdi, d.tdo));
}

uint8_t ModelQ2Test::Status() {
  Scan i = InstructionScan(0x07);
  EXPECT_TRUE(model->fGetBits(i.tms, i.tdi, i.tdo));
  Scan d = DataScan({0, 0, 0, 0});
  EXPECT_TRUE(model->fGetBits(d.tms, d.tdi, d.tdo));
  // TDO 3 to 6 carry the four status bits, the positions the payload used.
  return static_cast<uint8_t>(ReadTdo(d, 3, 6));
}

void ModelQ2Test::Run() {
  Control(5);
  model->fStartThread();
}

void ModelQ2Test::Step() {
  Control(7);
  model->fStartThread();
}

bool ModelQ2Test::WaitStopped(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Paused means both bits 0x04 and 0x08 of the status are set.
    if ((Status() & 0x0C) == 0x0C) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool ModelQ2Test::Stop(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Status is read before the deadline is checked, so a model already paused returns true with no
  // control write; otherwise control 7 is sent again every 10 ms.
  while ((Status() & 0x0C) != 0x0C) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Control(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace q2test
