/*
 * Turns D2XX device calls into activity on a simulated JTAG target. Write hands the bytes to
 * Parse, but only while the engine is in MPSSE mode. Parse runs each complete MPSSE command,
 * clocking the TAP one bit at a time through Clock. Clock steps the IEEE 1149.1 state machine; it
 * calls Capture on entering Capture-DR to load the data register and Update on reaching Update-DR
 * to apply what was shifted in. Bytes that read commands return are queued in answer_, which
 * GetQueueStatus reports and Read drains. Word scans (0xC0, 0x80, 0xC4-0xC7, 0xE0-0xE3) set
 * latches that later data scans consult, so a latch scan must come before its data scan.
 */
#include "SimulatedAdapter.h"

#include <cstring>

namespace {

// Each state's value is its row index in kNext, so the order of these names must match the table.
enum {
  kTLR,
  kRTI,
  kSelDR,
  kCapDR,
  kShiftDR,
  kExit1DR,
  kPauseDR,
  kExit2DR,
  kUpdDR,
  kSelIR,
  kCapIR,
  kShiftIR,
  kExit1IR,
  kPauseIR,
  kExit2IR,
  kUpdIR
};
// IEEE 1149.1 controller: next state for TMS 0 / TMS 1.
const int kNext[16][2] = {
    {kRTI, kTLR},         {kRTI, kSelDR},       {kCapDR, kSelIR},     {kShiftDR, kExit1DR},
    {kShiftDR, kExit1DR}, {kPauseDR, kUpdDR},   {kPauseDR, kExit2DR}, {kShiftDR, kUpdDR},
    {kRTI, kSelDR},       {kCapIR, kTLR},       {kShiftIR, kExit1IR}, {kShiftIR, kExit1IR},
    {kPauseIR, kUpdIR},   {kPauseIR, kExit2IR}, {kShiftIR, kUpdIR},   {kRTI, kSelDR}};

// Joins the indices of the nonzero entries with commas, so {1, 0, 1} gives "0,2"; with no set bits
// it gives an empty string.
std::string SetBits(const std::vector<int>& bits) {
  std::string text;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(i);
  }
  return text;
}

// Reverses the byte order of a word, so 0x11223344 becomes 0x44332211.
uint32_t Swap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

}  // namespace

// Gathers count bits starting at index from, with in[from] as bit 0; bits past the end of in read
// as zero.
uint64_t TSimulatedAdapter::TScan::Value(unsigned from, unsigned count) const {
  uint64_t value = 0;
  for (unsigned i = 0; i < count && from + i < in.size(); ++i)
    if (in[from + i]) value |= uint64_t{1} << i;
  return value;
}

// Stops the target only if it is running and at least one breakpoint is set.
void TSimulatedAdapter::HitBreakpoint() {
  if (running && !breakpoints.empty()) {
    running = false;
    atBreakpoint = true;
  }
}

TSimulatedAdapter::TCounts TSimulatedAdapter::Counts() const {
  TCounts counts;
  counts.writes = writeCalls_.load(std::memory_order_relaxed);
  counts.reads = readCalls_.load(std::memory_order_relaxed);
  counts.queueStatus = queueStatusCalls_.load(std::memory_order_relaxed);
  counts.calls = calls_.load(std::memory_order_relaxed);
  counts.scans = scanCount_.load(std::memory_order_relaxed);
  return counts;
}

// Only the counters are zeroed; the logs are left to ClearLog.
void TSimulatedAdapter::ResetCounts() {
  for (std::atomic<uint64_t>* count : {&writeCalls_, &readCalls_, &queueStatusCalls_, &calls_, &scanCount_})
    count->store(0, std::memory_order_relaxed);
}

void TSimulatedAdapter::ClearLog() {
  written.clear();
  scans.clear();
  memoryWrites.clear();
  debugWords.clear();
}

std::vector<TSimulatedAdapter::TScan> TSimulatedAdapter::DataScans(uint8_t ir) const {
  std::vector<TScan> result;
  for (const TScan& s : scans)
    if (!s.instruction && s.ir == ir) result.push_back(s);
  return result;
}

FT_STATUS TSimulatedAdapter::CreateDeviceInfoList(unsigned long* numDevices) {
  Called();
  *numDevices = devices;
  return 0;
}

FT_STATUS TSimulatedAdapter::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* numDevices) {
  Called();
  // Fills as many entries as the caller's *numDevices asks for, not as many as devices; the
  // description is cut to the field size minus one so it keeps its terminating zero.
  for (unsigned long i = 0; i < *numDevices; ++i) {
    list[i].Type = listType;
    std::memset(list[i].Description, 0, sizeof list[i].Description);
    std::strncpy(list[i].Description, listDescription.c_str(), sizeof list[i].Description - 1);
  }
  return 0;
}

FT_STATUS TSimulatedAdapter::GetDeviceInfoDetail(unsigned long, unsigned long*, unsigned long*,
                                                 unsigned long*, unsigned long* location, void*,
                                                 void* description, FT_HANDLE*) {
  Called();
  // Copies the whole string with its terminating zero, so the caller's buffer must be large
  // enough; location is left untouched unless setLocation is true.
  std::memcpy(description, detailDescription.c_str(), detailDescription.size() + 1);
  if (setLocation) *location = detailLocation;
  return 0;
}

FT_STATUS TSimulatedAdapter::OpenEx(void* name, unsigned long openFlags, FT_HANDLE* handle) {
  Called();
  // Opening again while open fails with status 1; the handle handed back is the adapter itself.
  if (isOpen) return 1;
  openedName = static_cast<const char*>(name);
  openedFlags = openFlags;
  isOpen = true;
  ++opens;
  *handle = this;
  return 0;
}

FT_STATUS TSimulatedAdapter::Close(FT_HANDLE) {
  Called();
  // Close always succeeds but counts only a real close, and it leaves MPSSE mode, so a reopened
  // device needs SetBitMode again.
  if (isOpen) ++closes;
  isOpen = false;
  mpsse_ = false;
  return 0;
}

FT_STATUS TSimulatedAdapter::ResetDevice(FT_HANDLE) {
  Called();
  if (!isOpen) return 1;
  // Discards both queued answers and any unparsed command tail.
  answer_.clear();
  partial_.clear();
  return 0;
}

FT_STATUS TSimulatedAdapter::GetQueueStatus(FT_HANDLE, unsigned long* bytesWaiting) {
  Called();
  queueStatusCalls_.fetch_add(1, std::memory_order_relaxed);
  *bytesWaiting = stallAnswers ? 0 : answer_.size();
  return 0;
}

FT_STATUS TSimulatedAdapter::SetBitMode(FT_HANDLE, unsigned char, unsigned char mode) {
  Called();
  if (!isOpen) return 1;
  partial_.clear();
  // Mode 2 starts the MPSSE engine and any other mode stops it; clearing partial_ keeps half a
  // command from joining later bytes.
  mpsse_ = mode == 2;
  if (mpsse_) ++engineStarts;
  return 0;
}

FT_STATUS TSimulatedAdapter::Write(FT_HANDLE, void* buffer, unsigned long bytes, unsigned long* done) {
  Called();
  writeCalls_.fetch_add(1, std::memory_order_relaxed);
  if (!isOpen) return 1;
  // 0 fails this call and every later one, a positive count lets that many calls through, and -1
  // never fails; with 2, the third Write fails.
  if (writesBeforeFailure == 0) return static_cast<FT_STATUS>(-666L);  // device gone
  if (writesBeforeFailure > 0) --writesBeforeFailure;
  // Only writeLimit bytes are taken and *done says so, so the caller has to send the rest again.
  if (writeLimit != 0 && bytes > writeLimit) bytes = writeLimit;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  // Outside MPSSE mode the bytes are reported as written but are ignored.
  if (mpsse_) {
    if (keepLog) written.insert(written.end(), data, data + bytes);
    partial_.insert(partial_.end(), data, data + bytes);
    Parse();
  }
  *done = bytes;
  return 0;
}

FT_STATUS TSimulatedAdapter::Read(FT_HANDLE, void* buffer, unsigned long bytes, unsigned long* read) {
  Called();
  readCalls_.fetch_add(1, std::memory_order_relaxed);
  if (!isOpen) return 1;
  unsigned long n = 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Returns fewer bytes than asked, without an error, when the queue runs dry; while stalled it
  // returns none.
  while (!stallAnswers && n < bytes && !answer_.empty()) {
    out[n++] = answer_.front();
    answer_.pop_front();
  }
  *read = n;
  return 0;
}

// Runs only complete commands and keeps an incomplete tail in partial_ for the next Write.
void TSimulatedAdapter::Parse() {
  size_t at = 0;
  for (;;) {
    size_t left = partial_.size() - at;
    if (left == 0) break;
    const uint8_t* c = partial_.data() + at;
    uint8_t op = c[0];
    size_t length = 1;
    if (op == 0x19 || op == 0x39) {
      if (left < 3) break;
      // The length field is the byte count minus one, little-endian: c[1]=3, c[2]=0 gives 3+3+1 =
      // 7 bytes, 4 of them data.
      length = 3 + (size_t(c[1]) | size_t(c[2]) << 8) + 1;
    } else if (op == 0x1B || op == 0x3B || op == 0x4B || op == 0x6B || op == 0x80 || op == 0x82 ||
               op == 0x86) {
      // Three-byte commands; every other opcode, known or not, counts as one byte.
      length = 3;
    }
    if (left < length) break;
    // Bit 5 marks the commands that return TDO (0x39, 0x3B, 0x6B).
    bool read = (op & 0x20) != 0;
    switch (op) {
      case 0x19:
      case 0x39:
        for (size_t i = 3; i < length; ++i) {
          uint8_t in = 0;
          // Data goes out LSB first with TMS held at tms_; each TDO bit enters at bit 7 and moves
          // right, so the first bit clocked ends up as bit 0.
          for (int b = 0; b < 8; ++b) in = uint8_t((in >> 1) | (Clock(tms_, (c[i] >> b) & 1) << 7));
          if (read && !stallAnswers) answer_.push_back(in);
        }
        break;
      case 0x1B:
      case 0x3B: {
        uint8_t in = 0;
        // c[1] is the bit count minus one; with fewer than eight bits the captured bits sit at the
        // top of the byte, e.g. c[1]=2 leaves them in bits 5-7.
        for (int b = 0; b <= c[1]; ++b) in = uint8_t((in >> 1) | (Clock(tms_, (c[2] >> b) & 1) << 7));
        if (read && !stallAnswers) answer_.push_back(in);
        break;
      }
      case 0x4B:
      case 0x6B: {
        uint8_t in = 0;
        // TDI stays at bit 7 of the data byte for every clock, and tms_ keeps the last TMS bit for
        // the data shifts that follow.
        int tdi = (c[2] >> 7) & 1;
        for (int b = 0; b <= c[1]; ++b) {
          tms_ = (c[2] >> b) & 1;
          in = uint8_t((in >> 1) | (Clock(tms_, tdi) << 7));
        }
        if (read && !stallAnswers) answer_.push_back(in);
        break;
      }
      case 0x80: SetLow(c[1], c[2]); break;
      case 0x82:
      case 0x85:
      case 0x87: break;
      case 0x86: clockDivisor = unsigned(c[1]) | unsigned(c[2]) << 8; break;
      // An unknown opcode is answered with 0xFA and the opcode, and only that one byte is
      // consumed.
      default:  // not a command: the engine says so
        if (!stallAnswers) {
          answer_.push_back(0xFA);
          answer_.push_back(op);
        }
    }
    at += length;
  }
  partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(at));
}

void TSimulatedAdapter::SetLow(uint8_t value, uint8_t direction) {
  lowValue = value;
  lowDirection = direction;
  // Bit 3 drives TMS when it is an output; bit 4 is the reset line, asserted when it is an output
  // and its value is 0.
  if ((direction & 0x08) != 0) tms_ = (value >> 3) & 1;
  bool low = (direction & 0x10) != 0 && (value & 0x10) == 0;
  if (low && !resetLow_) resetSince_ = std::chrono::steady_clock::now();
  // Releasing the reset line counts a pulse, keeps how long it was low, restarts the target and
  // clears its breakpoints.
  if (!low && resetLow_) {
    ++resetPulses;
    lastResetLow = std::chrono::steady_clock::now() - resetSince_;
    running = true;  // the target restarts its program
    atBreakpoint = false;
    breakpoints.clear();
  }
  resetLow_ = low;
}

int TSimulatedAdapter::Clock(int tms, int tdi) {
  int tdo = 0;
  // In a shift state the register moves one step: its front bit goes out as TDO and tdi is
  // appended; with an empty register, TDI passes straight through.
  if (state_ == kShiftDR || state_ == kShiftIR) {
    tdo = shift_.empty() ? tdi : shift_.front();
    if (!shift_.empty()) shift_.erase(shift_.begin());
    shift_.push_back(tdi);
    current_.in.push_back(tdi);
    ++current_.bits;
  }
  int next = kNext[state_][tms];
  // Entering a capture state starts a new scan record, tagged with the instruction in force.
  if (next == kCapDR || next == kCapIR) {
    current_ = TScan();
    current_.instruction = next == kCapIR;
    current_.ir = ir_;
    if (next == kCapIR) {
      // The instruction register captures 1 in bit 0 of eight bits.
      shift_.assign(8, 0);
      shift_[0] = 1;
    } else {
      Capture();
    }
  }
  if (next == kUpdIR) {
    uint8_t value = 0;
    // Only the first eight bits shifted in become the instruction.
    for (int i = 0; i < 8 && i < int(shift_.size()); ++i)
      if (shift_[size_t(i)]) value |= uint8_t(1u << i);
    ir_ = value;
    current_.ir = value;
    Scanned();
  }
  if (next == kUpdDR) {
    Update();
    Scanned();
  }
  // The last logged scan gets its end state the first time the TAP reaches Test-Logic-Reset or
  // Run-Test/Idle after it.
  if ((next == kTLR || next == kRTI) && keepLog && !scans.empty() && scans.back().endState < 0)
    scans.back().endState = next == kTLR ? 0 : 1;
  // Test-Logic-Reset clears the instruction, which selects the one-bit bypass register.
  if (next == kTLR) ir_ = 0;
  state_ = next;
  return tdo;
}

void TSimulatedAdapter::Scanned() {
  scanCount_.fetch_add(1, std::memory_order_relaxed);
  if (keepLog) scans.push_back(current_);
}

unsigned TSimulatedAdapter::DataLength() const {
  // Latch-writing instructions take 35 bits, a 32-bit value then a 3-bit op; the memory data scans
  // take 34 or 33, register data 65, the cell debug word 262, and anything else is bypass.
  if (ir_ == 0xC0 || ir_ == 0x80 || (ir_ >= 0xC4 && ir_ <= 0xC7) || (ir_ >= 0xE0 && ir_ <= 0xE3)) return 35;
  if (ir_ == 0xC1) return 34;
  if (ir_ == 0x81) return 33;
  if (ir_ >= 0xC8 && ir_ <= 0xCB) return 65;
  if (ir_ >= 0xE4 && ir_ <= 0xE7) return 262;
  return 1;  // bypass
}

uint32_t TSimulatedAdapter::ReadWord(uint32_t address) const {
  auto found = memory.find(address);
  uint32_t value = found == memory.end() ? 0 : found->second;
  // A word never written reads as 0; the swap applies only below 0x80000000.
  return swapLowWords && address < 0x80000000u ? Swap(value) : value;
}

void TSimulatedAdapter::Capture() {
  // The register starts at zero and is loaded only when the latched op asks for a read: op 4 for
  // memory, op 0 for a register, value 2 with op 2 for a cell state.
  shift_.assign(DataLength(), 0);
  auto put = [this](unsigned from, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < count; ++i) shift_[from + i] = int((value >> i) & 1);
  };
  if (ir_ == 0xC1 || ir_ == 0x81) {
    // 0xC1 reads through the latch set by 0xC0, and 0x81 through the one set by 0x80.
    const TLatch& latch = access_[ir_ == 0xC1 ? 0 : 1];
    if (latch.op == 4) {
      MemoryRead(latch.value);
      put(0, 32, ReadWord(latch.value));
    }
  } else if (ir_ >= 0xC8 && ir_ <= 0xCB) {
    // 0xC8-0xCB use the latches that 0xC4-0xC7 set, with the register number taken as latch.value
    // & 63.
    const TLatch& latch = regLatch_[ir_ - 0xC8];
    if (latch.op == 0) {
      RegisterRead(ir_ - 0xC8, latch.value & 63);
      put(0, 64, registers[ir_ - 0xC8][latch.value & 63]);
    }
  } else if (ir_ >= 0xE4 && ir_ <= 0xE7) {
    int cell = ir_ - 0xE4;
    const TLatch& latch = dbgLatch_[cell];
    if (latch.value == 2 && latch.op == 2) {
      int bits = cellAnswer[cell];
      // Unless cellAnswer overrides it, a running cell answers 0, one at a breakpoint 4, and one
      // stopped otherwise 2.
      if (bits < 0) bits = running ? 0 : atBreakpoint ? 4 : 2;
      put(0, 3, unsigned(bits));
      shift_[100] = 1;  // other bits of the answer carry nothing the debugger reads
      shift_[261] = 1;
    }
  }
}

void TSimulatedAdapter::Update() {
  const std::vector<int>& in = shift_;  // the register after shifting
  auto get = [&in](unsigned from, unsigned count) {
    uint64_t v = 0;
    for (unsigned i = 0; i < count && from + i < in.size(); ++i)
      if (in[from + i]) v |= uint64_t{1} << i;
    return v;
  };
  // Passing through Update-DR without a single shift clock changes nothing.
  if (current_.bits == 0) return;
  if (ir_ == 0xC0 || ir_ == 0x80 || (ir_ >= 0xC4 && ir_ <= 0xC7) || (ir_ >= 0xE0 && ir_ <= 0xE3)) {
    TLatch latch;
    latch.value = uint32_t(get(0, 32));
    latch.op = int(get(32, 3));
    if (ir_ == 0xC0)
      access_[0] = latch;
    else if (ir_ == 0x80)
      access_[1] = latch;
    else if (ir_ <= 0xC7)
      regLatch_[ir_ - 0xC4] = latch;
    else
      dbgLatch_[ir_ - 0xE0] = latch;
  } else if (ir_ == 0xC1 || ir_ == 0x81) {
    const TLatch& latch = access_[ir_ == 0xC1 ? 0 : 1];
    bool flag = get(32, 1) != 0;
    // Bit 32 acts as a flag: ops 7 and 5 store the word only when it is set, and op 6 through 0xC1
    // sets or clears a breakpoint at the latched address.
    if ((latch.op == 7 || latch.op == 5) && flag) {
      memory[latch.value] = uint32_t(get(0, 32));
      if (keepLog) memoryWrites.push_back({ir_, latch.value, latch.op, uint32_t(get(0, 32)), current_.bits});
    } else if (latch.op == 6 && ir_ == 0xC1) {
      if (flag)
        breakpoints.insert(latch.value);
      else
        breakpoints.erase(latch.value);
    }
  } else if (ir_ >= 0xC8 && ir_ <= 0xCB) {
    const TLatch& latch = regLatch_[ir_ - 0xC8];
    if (latch.op == 6) registers[ir_ - 0xC8][latch.value & 63] = get(0, 64);
  } else if (ir_ >= 0xE4 && ir_ <= 0xE7) {
    int cell = ir_ - 0xE4;
    const TLatch& latch = dbgLatch_[cell];
    // Value 1 with op 6 marks a debug instruction word, logged as the indices of its set bits.
    if (latch.value == 1 && latch.op == 6) {
      std::string word = SetBits(in);
      if (keepLog) debugWords.push_back({cell, word});
      if (cell == 0) {
        // "0,2" stops cell 0; "0" starts it again only right after "0,2" and only if holdPaused is
        // false, so any other word in between breaks the pair.
        if (word == "0,2") {
          running = false;
        } else if (word == "0" && lastCell0Word_ == "0,2" && !holdPaused) {
          running = true;
          atBreakpoint = false;
        }
        lastCell0Word_ = word;
      }
    }
  }
}
