/*
 * Drives the target's debug protocol through the JTAG layer, and each public operation takes the
 * recursive accessMutex so that operations can nest, as Pause and Run do through DBGWrInst and
 * SafeInterface does through all of them. Most memory and register accesses follow one pattern: an
 * 8-bit instruction choosing the access port, a 35-bit access word with address and operation, a
 * second instruction choosing the data port, then a data scan into readBuffer or out of
 * writeBuffer. The statuses of the counted steps are ORed into one value, which Finish stores in
 * status and returns, so a failed counted step leaves it nonzero. The constructor opens the
 * adapter, and its CheckIfR11 call sets the byte order PrintMem uses for low addresses.
 */
#include "debugger/adapter/Jtagv2.h"

#include "debugger/adapter/JtagLayer.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

// The constructor and Reset set up the adapter with this value; with 3 the clock is 12 MHz / (2 *
// 3 + 2) = 1.5 MHz.
uint64_t dwClockDivisor = 3;

namespace {

const char kAdapterDescription[] = "VornTAP";
// CheckIfR11 probes this word; it lies below 0x80000000, so PrintMem reads it byte-swapped unless
// littleEndianWords is set.
const uint32_t kProbeAddress = 0x7FFFC;

// A debug instruction word with the given bits set, as a string of 261 characters.
std::string Word(std::initializer_list<int> bits) {
  // Each bit must be below 261; Word({0, 2}) gives "101" then zeros, which DBGWrInst packs as
  // writeBuffer[0] = 0x05, and bit 261 stays cleared from ClearWrite.
  std::string text(261, '0');
  for (int bit : bits) text[static_cast<size_t>(bit)] = '1';
  return text;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Register accesses take cells 0 to 2 as they are and every other number as cell 3.
unsigned RegisterCell(int cell) { return cell >= 0 && cell <= 2 ? static_cast<unsigned>(cell) : 3u; }

// Debug instruction words and stop queries refuse cells outside 0 to 3 with kBadCell rather than
// folding them as RegisterCell does.
bool CellInRange(int cell) { return cell >= 0 && cell <= 3; }

}  // namespace

TJtagv2::TJtagv2() {
  std::memset(writeBuffer, 0, sizeof writeBuffer);
  std::memset(readBuffer, 0, sizeof readBuffer);
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  littleEndianWords = false;
  status = 0;
  JTAG_HANDLE opened = 0;
  // On failure handle stays 0 and opened_ stays false, so the destructor closes nothing.
  unsigned long st = JTAG_OpenEx(kAdapterDescription, 0, &opened);
  if (st != JTAG_OK) {
    status = st;
    return;
  }
  handle = opened;
  opened_ = true;
  uint64_t result = st;
  result |= JTAG_InitDevice(handle, static_cast<unsigned long>(dwClockDivisor));
  Sleep(1000);
  // CheckIfR11 stores its own status, which the assignment below replaces with the combined one; a
  // negative result is sign-extended.
  result |= static_cast<uint64_t>(static_cast<int64_t>(CheckIfR11()));
  status = result;
}

TJtagv2::~TJtagv2() {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  if (opened_) JTAG_Close(handle);
}

// Layer statuses fit in int, and the negative codes stored sign-extended come back as -1 or -3.
int TJtagv2::Finish(uint64_t result) {
  status = result;
  return static_cast<int>(static_cast<int64_t>(result));
}

void TJtagv2::ClearWrite(unsigned bytes) { std::memset(writeBuffer, 0, bytes); }

// An 8-bit instruction scan of zeros ending in Test-Logic-Reset; its status is not counted.
void TJtagv2::TapReset() {
  ClearWrite(1);
  JTAG_Write(handle, 1, 8, writeBuffer, 1, JTAG_TEST_LOGIC_RESET);
}

unsigned long TJtagv2::Instruction(unsigned code) {
  // Only byte 0 is overwritten; the 8-bit scan ignores the rest of writeBuffer.
  writeBuffer[0] = static_cast<unsigned char>(code);
  return JTAG_Write(handle, 1, 8, writeBuffer, 1, JTAG_RUN_TEST_IDLE);
}

// The 35-bit access word: bits 0-31 address or selector, bits 32-34 operation code.
unsigned long TJtagv2::AccessWord(uint32_t selector, unsigned op) {
  ClearWrite(5);
  // Selector 0x7FFFC with op 4 gives bytes FC FF 07 00 04.
  for (int i = 0; i < 4; ++i) writeBuffer[i] = static_cast<unsigned char>(selector >> (8 * i));
  writeBuffer[4] = static_cast<unsigned char>(op & 7);
  return JTAG_Write(handle, 0, 35, writeBuffer, 5, JTAG_RUN_TEST_IDLE);
}

unsigned long TJtagv2::DataWrite(unsigned bits) {
  // The byte count rounds up: 33 or 34 bits take 5 bytes, 65 take 9, 262 take 33.
  return JTAG_Write(handle, 0, bits, writeBuffer, (bits + 7) / 8, JTAG_RUN_TEST_IDLE);
}

unsigned long TJtagv2::DataRead(unsigned bits, unsigned long& bytes) {
  // Zeroed first so that a count the layer leaves untouched reads as 0 and ends the retry loops.
  bytes = 0;
  return JTAG_Read(handle, 0, bits, readBuffer, &bytes, JTAG_RUN_TEST_IDLE);
}

int TJtagv2::PrintMem(uint32_t address, uint32_t& word) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // Addresses from 0x80000000 use instructions 0x80/0x81 and always read little-endian; SetMem
  // splits at 0xC0000000 instead.
  const bool high = address >= 0x80000000u;
  uint64_t result = 0;
  uint32_t value = 0;
  for (int pass = 0; pass < 2; ++pass) {
    TapReset();
    for (int attempt = 0; attempt < 5; ++attempt) {
      // result is reassigned each attempt, so only the last attempt of the second pass is
      // returned.
      result = Instruction(high ? 0x80 : 0xC0);
      result |= AccessWord(address, 4);
      result |= Instruction(high ? 0x81 : 0xC1);
      std::memset(readBuffer, 0, 5);  // a failed read yields 0, not an older word
      unsigned long bytes = 0;
      // A 34-bit read fills 5 bytes; a count of 34 * 8 = 272 or more sends the loop round again,
      // at most five attempts.
      result |= DataRead(34, bytes);
      if (bytes <= 271) break;  // at least 8 bytes per bit is no answer to trust
    }
    const unsigned char* b = readBuffer;
    if (littleEndianWords || high) {
      value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    } else {
      // Bytes 12 34 56 78 give 0x12345678 here and 0x78563412 in the branch above.
      value = uint32_t{b[3]} | uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[0]} << 24;
    }
  }
  word = value;  // the first pass only settles the port; the second is the answer
  return Finish(result);
}

int TJtagv2::SetMem(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  const bool high = address > 0xBFFFFFFFu;
  TapReset();
  uint64_t result = Instruction(high ? 0x80 : 0xC0);
  // Op 7 covers addresses up to 0x3FFFF, op 5 everything above.
  result |= AccessWord(address, address <= 0x3FFFFu ? 7 : 5);
  result |= Instruction(high ? 0x81 : 0xC1);
  ClearWrite(5);
  for (int i = 0; i < 4; ++i) writeBuffer[i] = static_cast<unsigned char>(value >> (8 * i));
  writeBuffer[4] = 1;  // bit 32: write
  // High addresses shift 33 bits, so bit 32 is the last bit sent; others shift 34.
  result |= DataWrite(high ? 33 : 34);
  return Finish(result);
}

int TJtagv2::SetAndPrintMem(uint32_t address, uint32_t value, uint32_t& word) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // The read follows the write, so word shows what the target kept.
  int result = SetMem(address, value);
  result |= PrintMem(address, word);
  return Finish(static_cast<uint64_t>(static_cast<int64_t>(result)));
}

int TJtagv2::PrintReg(int cell, uint32_t reg, uint64_t& value) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  const unsigned c = RegisterCell(cell);
  uint64_t result = 0;
  TapReset();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Cell 0 uses 0xC4/0xC8; cell 3 and every out-of-range number use 0xC7/0xCB.
    result = Instruction(0xC4 + c);
    result |= AccessWord(reg, 0);
    result |= Instruction(0xC8 + c);
    // 12 bytes cover the 9 a 65-bit read fills; a count of 520 or more repeats the read.
    std::memset(readBuffer, 0xFF, 12);
    unsigned long bytes = 0;
    result |= DataRead(65, bytes);
    if (bytes <= 519) break;
  }
  uint64_t v = 0;
  // Bytes 0 to 7 are taken little-endian; bit 64, in byte 8, is dropped.
  for (int i = 7; i >= 0; --i) v = (v << 8) | readBuffer[i];
  value = v;
  return Finish(result);
}

int TJtagv2::SetReg(int cell, uint32_t reg, uint64_t value) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  const unsigned c = RegisterCell(cell);
  TapReset();
  uint64_t result = Instruction(0xC4 + c);
  // Op 6 writes the register where PrintReg uses op 0.
  result |= AccessWord(reg, 6);
  result |= Instruction(0xC8 + c);
  ClearWrite(9);
  for (int i = 0; i < 8; ++i) writeBuffer[i] = static_cast<unsigned char>(value >> (8 * i));
  result |= DataWrite(65);  // bit 64 stays 0
  return Finish(result);
}

int TJtagv2::DBGWrInst(int cell, const char* bits) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // Released and TapReset come before the checks, so a refused call still clears the hold and
  // raises the motion count.
  Released();
  TapReset();
  if (!CellInRange(cell)) return Finish(static_cast<uint64_t>(int64_t{kBadCell}));
  if (bits == nullptr) return Finish(static_cast<uint64_t>(int64_t{kUnknownRequest}));
  uint64_t result = Instruction(0xE0 + static_cast<unsigned>(cell));
  // Instruction words use selector 1 with op 6; CellIsStoped reads selector 2 with op 2.
  result |= AccessWord(1, 6);
  result |= Instruction(0xE4 + static_cast<unsigned>(cell));
  ClearWrite(33);
  // Only the 262 bits of the word are taken from the string, however long it is.
  for (unsigned i = 0; i < 262 && bits[i] != '\0'; ++i)
    if (bits[i] != '0') writeBuffer[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
  result |= DataWrite(262);
  return Finish(result);
}

int TJtagv2::Pause() {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // Each DBGWrInst calls Released, so held_ turns true only after all four writes, and only when
  // their ORed status is 0.
  int result = DBGWrInst(0, Word({0, 2}).c_str());
  for (int cell = 1; cell <= 3; ++cell) result |= DBGWrInst(cell, Word({0}).c_str());
  held_.store(result == 0, std::memory_order_release);
  return Finish(static_cast<uint64_t>(static_cast<int64_t>(result)));
}

int TJtagv2::Run() {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // Cell 2 is written first, then cell 0 goes through bits {0,1,2}, {0,1}, {0}, {0}, {0,2}; held_
  // stays false from DBGWrInst.
  int result = DBGWrInst(2, Word({0, 2}).c_str());
  result |= DBGWrInst(0, Word({0, 1, 2}).c_str());
  result |= DBGWrInst(0, Word({0, 1}).c_str());
  result |= DBGWrInst(0, Word({0}).c_str());
  result |= DBGWrInst(0, Word({0}).c_str());
  result |= DBGWrInst(0, Word({0, 2}).c_str());
  for (int cell = 1; cell <= 3; ++cell) {
    result |= DBGWrInst(cell, Word({0, 1, 2}).c_str());
    result |= DBGWrInst(cell, Word({0, 1}).c_str());
    result |= DBGWrInst(cell, Word({0}).c_str());
    result |= DBGWrInst(cell, Word({0}).c_str());
  }
  result |= DBGWrInst(0, Word({0}).c_str());
  return Finish(static_cast<uint64_t>(static_cast<int64_t>(result)));
}

int TJtagv2::Step(uint32_t address) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  Released();
  // A local copy lets the address travel by pointer through SafeInterface, which also repeats the
  // calls if they report no answer.
  unsigned a = address;
  bool set = true;
  int result = SafeInterface("SetPMItter", &a, &set, nullptr);
  result |= SafeInterface("Run", nullptr, nullptr, nullptr);
  return Finish(static_cast<uint64_t>(static_cast<int64_t>(result)));
}

int TJtagv2::SetPMItter(uint32_t address, bool set) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  // Unlike SetMem there is no TapReset first; bits 0 to 31 of the data are zero and bit 32 carries
  // set.
  uint64_t result = Instruction(0xC0);
  result |= AccessWord(address, 6);
  result |= Instruction(0xC1);
  ClearWrite(5);
  writeBuffer[4] = set ? 1 : 0;
  result |= DataWrite(34);
  return Finish(result);
}

int TJtagv2::CellIsStoped(int cell, bool& stopped, bool& atBreakpoint) {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  if (!CellInRange(cell)) return Finish(static_cast<uint64_t>(int64_t{kBadCell}));
  uint64_t result = Instruction(0xE0 + static_cast<unsigned>(cell));
  result |= AccessWord(2, 2);
  result |= Instruction(0xE4 + static_cast<unsigned>(cell));
  unsigned long readStatus = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Cleared each attempt so an unfilled read reports the cell running; a count of 262 * 8 = 2096
    // or more repeats.
    readBuffer[0] = 0;
    unsigned long bytes = 0;
    readStatus = DataRead(262, bytes);
    if (bytes < 2096) break;
  }
  result |= readStatus;
  // 0x05 reads as stopped at a breakpoint, 0x02 as stopped elsewhere.
  unsigned state = readBuffer[0] & 7u;
  stopped = state != 0;
  atBreakpoint = (state & 4u) != 0;
  return Finish(result);
}

int TJtagv2::Reset() {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  Released();
  // Fields pair direction and level per pin; the high pins are passed but not controlled.
  Ft_Input_Output_Pins pins = {1, 0, 1, 1, 1, 1, 1, 1};  // all outputs, GPIOL0 (reset) low
  uint64_t result = JTAG_SetGPIOs(handle, 1, &pins, 0, &pins);
  status = result;
  Sleep(300);
  pins.pin1High = 1;
  result |= JTAG_SetGPIOs(handle, 1, &pins, 0, &pins);
  Sleep(300);
  // The adapter is set up again with dwClockDivisor after the reset pulse.
  result |= JTAG_InitDevice(handle, static_cast<unsigned long>(dwClockDivisor));
  return Finish(result);
}

int TJtagv2::CheckIfR11() {
  std::lock_guard<std::recursive_mutex> lock(accessMutex);
  int result = SetMem(kProbeAddress, 1);
  uint32_t word = 0;
  result |= PrintMem(kProbeAddress, word);
  // A word that comes back as written reads as 0x01000000 through the swapping read.
  if (word == 0x01000000u) littleEndianWords = true;
  return Finish(static_cast<uint64_t>(static_cast<int64_t>(result)));
}

int TJtagv2::SafeInterface(const char* name, void* a, void* b, void* c) {
  static const char* const kNames[] = {"Step",          "Run",           "Reset",          "Pause",
                                       "SetMem",        "SetReg",        "SetPMItter",     "DBGWrInst",
                                       "PrintMem",      "PrintReg",      "SetAndPrintMem", "Cell0IsStoped",
                                       "Cell1IsStoped", "Cell2IsStoped", "Cell3IsStoped"};
  try {
    std::lock_guard<std::recursive_mutex> lock(accessMutex);
    int index = -1;
    // Names are distinct, so index is the one match; a null or unknown name leaves -1 and falls to
    // default.
    for (int i = 0; name != nullptr && i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i)
      if (std::strcmp(name, kNames[i]) == 0) index = i;
    auto u = [](void* p) { return static_cast<unsigned*>(p); };
    auto run = [&]() -> int {
      switch (index) {
        // A missing argument answers kUnknownRequest before any scan.
        case 0: return a ? Step(*u(a)) : kUnknownRequest;
        case 1: return Run();
        case 2: return Reset();
        case 3: return Pause();
        case 4: return a && b ? SetMem(*u(a), *u(b)) : kUnknownRequest;
        case 5:
          return a && b && c ? SetReg(*static_cast<int*>(a), *u(b), *static_cast<uint64_t*>(c))
                             : kUnknownRequest;
        case 6: return a && b ? SetPMItter(*u(a), *static_cast<bool*>(b)) : kUnknownRequest;
        case 7:
          return a && b ? DBGWrInst(*static_cast<int*>(a), static_cast<const char*>(b)) : kUnknownRequest;
        case 8: {
          if (!a || !b) return kUnknownRequest;
          uint32_t word = 0;
          int r = PrintMem(*u(a), word);
          *u(b) = word;
          return r;
        }
        case 9:
          return a && b && c ? PrintReg(*static_cast<int*>(a), *u(b), *static_cast<uint64_t*>(c))
                             : kUnknownRequest;
        case 10: {
          if (!a || !b || !c) return kUnknownRequest;
          uint32_t word = 0;
          int r = SetAndPrintMem(*u(a), *u(b), word);
          *u(c) = word;
          return r;
        }
        case 11:
        case 12:
        case 13:
        case 14:
          // The cell follows from the position in kNames: index 11 is cell 0, index 14 cell 3.
          return a && b ? CellIsStoped(index - 11, *static_cast<bool*>(a), *static_cast<bool*>(b))
                        : kUnknownRequest;
        default: return kUnknownRequest;
      }
    };
    int result = run();
    status = static_cast<uint64_t>(static_cast<int64_t>(result));
    // Reads and cell queries that found the adapter not answering are tried again.
    for (int runs = 1; status == JTAG_NO_ANSWER && index > 7 && runs < 4; ++runs) {
      // index > 7 covers PrintMem, PrintReg, SetAndPrintMem and the four cell queries; runs < 4
      // allows three repeats.
      Reconnect();
      result = run();
      status = static_cast<uint64_t>(static_cast<int64_t>(result));
    }
    return result;
  } catch (...) {
    status = static_cast<uint64_t>(int64_t{kUnknownRequest});
    return kUnknownRequest;
  }
}
