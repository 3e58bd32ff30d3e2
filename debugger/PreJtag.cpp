/*
 * Turns debugger accesses (breakpoints, data memory, CPU registers, the debug status read and the
 * command write) into work on one of three routes, which each TInputJTag picks once: a hardware
 * adapter's debug protocol, JTAG scans on the model's emulated port, or direct calls on a
 * second-generation model. TVelkJTag builds every scan as an instruction scan and then a data
 * scan. It writes numbers into TMS/TDI byte arrays as '0'/'1' strings and reads results back from
 * TDO. Each such pair runs under the static scanMutex, so another thread's scan cannot fall
 * between them. The routes hold no state; the scan buffers, last status and cell live in the front
 * end passed to them, and BeginAccess resets those.
 */
#include "debugger/PreJtag.h"

#include <cstring>
#include <iostream>
#include <string>

#include "debugger/TargetStatus.h"
#include "debugger/adapter/AdapterCalls.h"
#include "model/ParrentModel.h"

// Moves the lowest byte of value into the low end of out on each of eight rounds, so
// 0x0102030405060708 becomes 0x0807060504030201.
uint64_t ReverseBytes64(uint64_t value) {
  uint64_t out = 0;
  for (int i = 0; i < 8; ++i) {
    out = (out << 8) | (value & 0xFF);
    value >>= 8;
  }
  return out;
}

// Same reversal over four bytes: 0x11223344 becomes 0x44332211.
uint32_t ReverseBytes32(uint32_t value) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    out = (out << 8) | (value & 0xFF);
    value >>= 8;
  }
  return out;
}

// ---------------------------------------------------------------- TVelkJTag

void TVelkJTag::nmb_to_bstr(uint64_t number, char* text, int width) {
  // Writes width characters, most significant bit first, plus a terminator, so text needs width +
  // 1 bytes; number 5 with width 4 gives "0101". Bit positions of 64 or more read as '0' instead
  // of shifting a 64-bit value that far.
  if (text == nullptr || width < 0) return;
  for (int i = 0; i < width; ++i) {
    const int bit = width - 1 - i;
    text[i] = (bit < 64 && ((number >> bit) & 1u)) ? '1' : '0';
  }
  text[width] = '\0';
}

// Any character other than '0' counts as 1, and a null or empty text gives 0; "101" gives 5. Past
// 64 characters only the last 64 bits remain.
void TVelkJTag::bstr_to_nmb(const char* text, uint64_t* result) {
  if (result == nullptr) return;
  uint64_t value = 0;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) value = (value << 1) | (*p != '0' ? 1u : 0u);
  *result = value;
}

// Stores bytes 0/1 at array[first] through array[first + length - 1]; the callers keep that range
// inside ScanLength.
void TVelkJTag::incopy(const char* text, int length, char* array, int first) {
  for (int i = 0; i < length; ++i) array[first + i] = text[i] != '0' ? 1 : 0;
}

// Only bit 0 of each byte counts; text needs length + 1 bytes for the terminator.
void TVelkJTag::outcopy(const char* array, int length, char* text, int first) {
  for (int i = 0; i < length; ++i) text[i] = (array[first + i] & 1) ? '1' : '0';
  text[length] = '\0';
}

// With no model nothing is scanned and tdo keeps its old contents, which BeginAccess zeroes.
void TVelkJTag::Scan(char* tms, char* tdi, char* tdo) {
  if (model != nullptr) model->fGetBits(tms, tdi, tdo);
}

// In the standard TAP state machine, starting from Run-Test/Idle, TMS 1,1,0,0 reaches Shift-IR.
// The last instruction bit is shifted with TMS 1 (Exit1-IR), then Update-IR and back to idle, so
// the scan takes n + 6 positions; "10000011" uses 14.
void TVelkJTag::jtag_instr(char* tms, char* tdi, char* tdo, const char* instr) {
  const int n = static_cast<int>(std::strlen(instr));
  if (n < 1 || n + 6 > ScanLength) return;
  int k = 0;
  const char head[4] = {1, 1, 0, 0};
  for (char h : head) {
    tms[k] = h;
    tdi[k] = 0;
    ++k;
  }
  incopy(instr, n, tdi, 4);
  for (int i = 0; i < n - 1; ++i) tms[k++] = 0;
  const char tail[3] = {1, 1, 0};
  for (char t : tail) tms[k++] = t;
  tdi[4 + n] = 0;
  tdi[5 + n] = 0;
  Scan(tms, tdi, tdo);
}

// TMS 1,0,0 reaches Shift-DR, so data bit i enters at TDI[3 + i] and the scan takes n + 5
// positions. The TDO window [first, first + count) is copied only after the scan.
void TVelkJTag::jtag_data(char* tms, char* tdi, char* tdo, const char* data, char* out, int first,
                          int count) {
  const int n = static_cast<int>(std::strlen(data));
  if (n < 1 || n + 5 > ScanLength) return;
  int k = 0;
  const char head[3] = {1, 0, 0};
  for (char h : head) {
    tms[k] = h;
    tdi[k] = 0;
    ++k;
  }
  incopy(data, n, tdi, 3);
  for (int i = 0; i < n - 1; ++i) tms[k++] = 0;
  const char tail[3] = {1, 1, 0};
  for (char t : tail) tms[k++] = t;
  tdi[3 + n] = 0;
  tdi[4 + n] = 0;
  Scan(tms, tdi, tdo);
  if (out != nullptr) {
    // A window outside the buffers yields an empty string instead of a copy.
    if (first < 0 || count < 0 || first + count > ScanLength) {
      out[0] = '\0';
      return;
    }
    outcopy(tdo, count, out, first);
  }
}

void TVelkJTag::BreakpointScan(char* tms, char* tdi, char* tdo, const char* instr, bool set, int address) {
  // flag (1), 64 zeros, address (14), breakpoint mark "1", "0": 81 characters.
  std::string data(set ? "1" : "0");
  data.append(64, '0');
  char field[15];
  // Only the low 14 bits of the address fit the field: 3 becomes "00000000000011".
  nmb_to_bstr(static_cast<uint32_t>(address), field, 14);
  data += field;
  data += "10";
  // The lock covers both scans so the data scan always follows its own instruction.
  std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
  jtag_instr(tms, tdi, tdo, instr);
  jtag_data(tms, tdi, tdo, data.c_str(), nullptr, 0, 0);
}

// Program-memory breakpoint scans use instruction 10000011; the data-memory ones differ only in
// the second bit.
void TVelkJTag::jtag_set_bp_pm(char* tms, char* tdi, char* tdo, int address) {
  BreakpointScan(tms, tdi, tdo, "10000011", true, address);
}
void TVelkJTag::jtag_unset_bp_pm(char* tms, char* tdi, char* tdo, int address) {
  BreakpointScan(tms, tdi, tdo, "10000011", false, address);
}
void TVelkJTag::jtag_set_bp_dm(char* tms, char* tdi, char* tdo, int address) {
  BreakpointScan(tms, tdi, tdo, "11000011", true, address);
}
void TVelkJTag::jtag_unset_bp_dm(char* tms, char* tdi, char* tdo, int address) {
  BreakpointScan(tms, tdi, tdo, "11000011", false, address);
}

void TVelkJTag::jtag_get_data_dm(char* tms, char* tdi, char* tdo, uint32_t address, uint64_t* result) {
  // address (14), "000", 64 zeros, "0": 82 characters; the word comes from TDO[20..83].
  char field[15];
  nmb_to_bstr(address, field, 14);
  std::string data(field);
  data += "000";
  data.append(64, '0');
  data += "0";
  char out[65];
  {
    std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
    jtag_instr(tms, tdi, tdo, "01000011");
    // Data characters enter at TDO index 3, so index 20 is character 17 (14 address bits plus
    // "000"), where the 64 zeros start.
    jtag_data(tms, tdi, tdo, data.c_str(), out, 20, 64);
  }
  // Decoding runs after the lock is released, since it only touches the local copy.
  bstr_to_nmb(out, result);
}

void TVelkJTag::jtag_set_data_dm(char* tms, char* tdi, char* tdo, int address, uint64_t value) {
  // "0", value (64), address (14), "0" (a write, not a breakpoint), "1": 81 characters.
  char valueField[65];
  char addressField[15];
  nmb_to_bstr(value, valueField, 64);
  nmb_to_bstr(static_cast<uint32_t>(address), addressField, 14);
  std::string data("0");
  data += valueField;
  data += addressField;
  data += "01";
  std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
  // Data writes share instruction 11000011 with the data breakpoint scans; only the mark character
  // keeps them apart.
  jtag_instr(tms, tdi, tdo, "11000011");
  jtag_data(tms, tdi, tdo, data.c_str(), nullptr, 0, 0);
}

void TVelkJTag::jtag_get_reg(char* tms, char* tdi, char* tdo, int reg, uint64_t* result) {
  // register (6), 64 zeros, "0": 71 characters; the value comes from TDO[10..73].
  char field[7];
  nmb_to_bstr(static_cast<uint32_t>(reg), field, 6);
  std::string data(field);
  data.append(64, '0');
  data += "0";
  char out[65];
  {
    std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
    jtag_instr(tms, tdi, tdo, "00100011");
    // Index 10 is data character 7, one position past where the 64 zeros begin (3 + 6 = 9).
    jtag_data(tms, tdi, tdo, data.c_str(), out, 10, 64);
  }
  bstr_to_nmb(out, result);
}

void TVelkJTag::jtag_set_reg(char* tms, char* tdi, char* tdo, int reg, uint64_t value) {
  // value (64), register (6): 70 characters.
  char valueField[65];
  char regField[7];
  nmb_to_bstr(value, valueField, 64);
  nmb_to_bstr(static_cast<uint32_t>(reg), regField, 6);
  std::string data(valueField);
  data += regField;
  std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
  jtag_instr(tms, tdi, tdo, "10100011");
  jtag_data(tms, tdi, tdo, data.c_str(), nullptr, 0, 0);
}

int TVelkJTag::GetStatReg(char* tms, char* tdi, char* tdo) {
  std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
  jtag_instr(tms, tdi, tdo, "00000111");
  jtag_data(tms, tdi, tdo, "0000", nullptr, 0, 0);
  // The four captured data bits, TDO[3..6], form the status with TDO[3] as the most significant
  // bit; 1,0,1,0 gives 10.
  return 8 * (tdo[3] & 1) + 4 * (tdo[4] & 1) + 2 * (tdo[5] & 1) + (tdo[6] & 1);
}

void TVelkJTag::SetCMDReg(char* tms, char* tdi, char* tdo, int command) {
  char field[4];
  // Only the low three bits of command are sent: 5 becomes "101".
  nmb_to_bstr(static_cast<uint32_t>(command), field, 3);
  std::lock_guard<std::mutex> lock(TInputJTag::scanMutex);
  jtag_instr(tms, tdi, tdo, "01000111");
  jtag_data(tms, tdi, tdo, field, nullptr, 0, 0);
}

// ---------------------------------------------------------------- TInputJTag
//
// The three routes to the target. Each is a stateless object working on the
// front end it is given; the constructor picks one, and the base class is the
// route of a front end without a target (no model and no adapter, or a
// generation other than 1 and 2), which does nothing and reads 0.

class TInputJTag::TRoute {
 public:
  virtual ~TRoute() = default;
  // Base behaviour: writes are dropped, reads give 0, and the 32-bit accesses return false so a
  // caller can tell that nothing was done.
  virtual void PM_WR_BP(TInputJTag&, uint32_t, bool) const {}
  virtual uint64_t DM_RD(TInputJTag&, uint32_t) const { return 0; }
  virtual void DM_WR(TInputJTag&, uint32_t, uint64_t) const {}
  virtual bool DM_WR32(TInputJTag&, uint32_t, uint32_t) const { return false; }
  virtual bool DM_RD32(TInputJTag&, uint32_t, uint32_t*) const { return false; }
  virtual void DM_WR_BP(TInputJTag&, uint32_t, bool) const {}
  virtual uint64_t CPU_REGS_RD(TInputJTag&, uint32_t) const { return 0; }
  virtual void CPU_REGS_WR(TInputJTag&, uint32_t, uint64_t) const {}
  virtual int32_t DBG_STAT_REG_RD(TInputJTag&) const { return 0; }
  virtual void DBG_CMD_REG_WR(TInputJTag&, uint64_t) const {}
};

// The adapter debug protocol, as a rule through the adapter's dispatcher.
class TInputJTag::TAdapterRoute final : public TRoute {
 public:
  void PM_WR_BP(TInputJTag& f, uint32_t address, bool set) const override {
    f.lastStatus = AdapterRequestSetPMItter(f.adapter, address, set);
    f.ReportAdapterError();
  }

  uint64_t DM_RD(TInputJTag& f, uint32_t address) const override {
    // Below 0x80000000 the address indexes 64-bit words of eight bytes. Index 2 reads bytes 16
    // (high half) and 20 (low half), and the joined word is byte-reversed. OR-ing both statuses
    // means either failure gets reported.
    if (address < 0x80000000u) {
      // Two direct word reads (not through the dispatcher, so not retried).
      uint32_t high = 0;
      uint32_t low = 0;
      f.lastStatus = AdapterPrintMem(f.adapter, address * 8u, &high);
      f.lastStatus |= AdapterPrintMem(f.adapter, address * 8u + 4u, &low);
      f.ReportAdapterError();
      return ReverseBytes64((static_cast<uint64_t>(high) << 32) | low);
    }
    // From 0x80000000 up the address is a byte address of one 32-bit word, and the result holds
    // only those 32 bits.
    uint32_t word = 0;
    f.lastStatus = AdapterRequestPrintMem(f.adapter, address, &word);
    f.ReportAdapterError();
    return ReverseBytes32(word);
  }

  void DM_WR(TInputJTag& f, uint32_t address, uint64_t value) const override {
    if (address < 0x80000000u) {
      // Mirror of DM_RD: word index 2 writes the reversed high half at byte 16 and the low half at
      // byte 20.
      const uint64_t reversed = ReverseBytes64(value);
      const auto high = static_cast<uint32_t>(reversed >> 32);
      const auto low = static_cast<uint32_t>(reversed & 0xFFFFFFFFu);
      f.lastStatus = AdapterRequestSetMem(f.adapter, address * 8u, high);
      f.lastStatus |= AdapterRequestSetMem(f.adapter, address * 8u + 4u, low);
    } else {
      // Only the low 32 bits of value are written here.
      f.lastStatus = AdapterRequestSetMem(f.adapter, address, static_cast<uint32_t>(value & 0xFFFFFFFFu));
    }
    f.ReportAdapterError();
  }

  bool DM_WR32(TInputJTag& f, uint32_t byteAddress, uint32_t value) const override {
    // Reports true even when the adapter fails; the failure shows only in the printed status.
    f.lastStatus = AdapterRequestSetMem(f.adapter, byteAddress, ReverseBytes32(value));
    f.ReportAdapterError();
    return true;
  }

  // The one adapter word that holds the half of the data word (a direct
  // read, as DM_RD makes it), instead of both.
  bool DM_RD32(TInputJTag& f, uint32_t byteAddress, uint32_t* value) const override {
    uint32_t word = 0;
    f.lastStatus = AdapterPrintMem(f.adapter, byteAddress, &word);
    f.ReportAdapterError();
    *value = ReverseBytes32(word);
    return true;
  }

  // Makes no adapter call, and lastStatus stays as BeginAccess left it.
  void DM_WR_BP(TInputJTag&, uint32_t, bool) const override {
    std::cout << std::string("\nError: JTag debugger doesn`t support watch points yet\n");
  }

  uint64_t CPU_REGS_RD(TInputJTag& f, uint32_t reg) const override {
    uint64_t value = 0;
    // Uses f.cell, which BeginAccess resets to 0.
    f.lastStatus = AdapterRequestPrintReg(f.adapter, f.cell, reg, &value);
    f.ReportAdapterError();
    return value;
  }

  void CPU_REGS_WR(TInputJTag& f, uint32_t reg, uint64_t value) const override {
    f.lastStatus = AdapterRequestSetReg(f.adapter, f.cell, reg, value);
    f.ReportAdapterError();
  }

  // Asks cells 0 to 3 and ORs their statuses. Any failure is reported and read as plain stopped.
  // Break status needs some cell stopped and some cell at a break, not necessarily the same cell.
  int32_t DBG_STAT_REG_RD(TInputJTag& f) const override {
    bool anyStopped = false;
    bool anyBreak = false;
    f.lastStatus = 0;
    for (int queried = 0; queried < 4; ++queried) {
      bool stopped = false;
      bool atBreak = false;
      f.lastStatus |= AdapterRequestCellIsStoped(f.adapter, queried, &stopped, &atBreak);
      anyStopped = anyStopped || stopped;
      anyBreak = anyBreak || atBreak;
    }
    if (f.lastStatus != 0) {
      f.ReportAdapterError();
      return kStatusStopped;
    }
    if (anyStopped && anyBreak) return kStatusStoppedAtBreakpoint;
    return anyStopped ? kStatusStopped : 0;
  }

  // The value is not examined: the write resumes all cells once cell 0
  // reads stopped; at most five pauses are tried.
  void DBG_CMD_REG_WR(TInputJTag& f, uint64_t) const override {
    // Each round asks cell 0 and pauses it if it is still running. After five pauses attempts
    // reaches 0, so the sixth query adds kCellZeroNeverStopped even if cell 0 now reads stopped,
    // and the method returns without running.
    int attempts = 5;
    // A target that the debugger holds still, as its pause left it, is
    // not asked.
    for (bool held = AdapterHoldsTarget(f.adapter, nullptr); !held;) {
      bool stopped = false;
      bool atBreak = false;
      f.lastStatus = AdapterRequestCellIsStoped(f.adapter, 0, &stopped, &atBreak);
      if (attempts <= 0) f.lastStatus |= kCellZeroNeverStopped;
      if (f.lastStatus != 0) {
        f.ReportAdapterError();
        return;
      }
      if (stopped) break;
      AdapterRequestPause(f.adapter);
      --attempts;
    }
    // Reached when the target is held or cell 0 reads stopped.
    f.lastStatus = AdapterRequestRun(f.adapter);
    f.ReportAdapterError();
  }
};

// Scans on the model's emulated debug port: every access of the first
// generation, and the status read and the command write of both.
class TInputJTag::TScanRoute : public TRoute {
 public:
  void PM_WR_BP(TInputJTag& f, uint32_t address, bool set) const override {
    TVelkJTag tag(f.model);
    // The scan takes an eight-byte paragraph index: byte 0x40 becomes 8, then only its low 14 bits
    // are sent.
    const int paragraph = static_cast<int>(address / 8);
    if (set)
      tag.jtag_set_bp_pm(f.tmsBits, f.tdiBits, f.tdoBits, paragraph);
    else
      tag.jtag_unset_bp_pm(f.tmsBits, f.tdiBits, f.tdoBits, paragraph);
  }

  uint64_t DM_RD(TInputJTag& f, uint32_t address) const override {
    uint64_t value = 0;
    // A TVelkJTag is built per call around f.model; the scan bits live in the front end's buffers.
    TVelkJTag tag(f.model);
    tag.jtag_get_data_dm(f.tmsBits, f.tdiBits, f.tdoBits, address, &value);
    return value;
  }

  void DM_WR(TInputJTag& f, uint32_t address, uint64_t value) const override {
    TVelkJTag tag(f.model);
    tag.jtag_set_data_dm(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(address), value);
  }

  void DM_WR_BP(TInputJTag& f, uint32_t address, bool set) const override {
    TVelkJTag tag(f.model);
    if (set)
      tag.jtag_set_bp_dm(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(address));
    else
      tag.jtag_unset_bp_dm(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(address));
  }

  uint64_t CPU_REGS_RD(TInputJTag& f, uint32_t reg) const override {
    uint64_t value = 0;
    TVelkJTag tag(f.model);
    tag.jtag_get_reg(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(reg), &value);
    return value;
  }

  void CPU_REGS_WR(TInputJTag& f, uint32_t reg, uint64_t value) const override {
    TVelkJTag tag(f.model);
    tag.jtag_set_reg(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(reg), value);
  }

  // Serves both generations, since TDirectRoute does not override it; DM_WR32 and DM_RD32 stay the
  // base ones and return false on this route.
  int32_t DBG_STAT_REG_RD(TInputJTag& f) const override {
    TVelkJTag tag(f.model);
    return tag.GetStatReg(f.tmsBits, f.tdiBits, f.tdoBits);
  }

  void DBG_CMD_REG_WR(TInputJTag& f, uint64_t command) const override {
    TVelkJTag tag(f.model);
    // Only the three command bits SetCMDReg sends are kept.
    tag.SetCMDReg(f.tmsBits, f.tdiBits, f.tdoBits, static_cast<int>(command & 7u));
  }
};

// The second-generation model's direct operations; the status read and the
// command write stay scans.
class TInputJTag::TDirectRoute final : public TScanRoute {
 public:
  void PM_WR_BP(TInputJTag& f, uint32_t address, bool set) const override {
    // Takes the byte address as given; the front end has already cleared its low two bits for
    // generation 2.
    f.model->SetPMInteruption(address, set);
  }

  uint64_t DM_RD(TInputJTag& f, uint32_t address) const override { return f.model->PrintMem(address); }

  void DM_WR(TInputJTag& f, uint32_t address, uint64_t value) const override {
    // A peripheral word (a byte address from 0x80000000 up) takes the value
    // as it is; a data word goes in memory byte order.
    f.model->SetMem(address, address >= 0x80000000u ? value : ReverseBytes64(value));
  }

  bool DM_WR32(TInputJTag& f, uint32_t byteAddress, uint32_t value) const override {
    return f.model->SetMem32(byteAddress, value);
  }

  // The model keeps one breakpoint flag per byte, which program and data
  // breakpoints share, and a data access tests the flags of its first and
  // last byte. A watch names a whole 64-bit data word, as in the first
  // generation: the data slot flags the word's first byte, and the other
  // seven are flagged by their byte addresses, so that an access to any
  // part of the word (a 32-bit variable in its upper half) stops the
  // program, and none of the word's neighbours does.
  void DM_WR_BP(TInputJTag& f, uint32_t address, bool set) const override {
    f.model->SetDMInteruption(address, set);
    // Word 3 sets data slot 3 and the program flags of bytes 25 to 31.
    const uint64_t first = uint64_t{address} * 8u;
    for (uint64_t byte = first + 1; byte < first + 8; ++byte) f.model->SetPMInteruption(byte, set);
  }

  uint64_t CPU_REGS_RD(TInputJTag& f, uint32_t reg) const override { return f.model->PrintReg(reg); }

  void CPU_REGS_WR(TInputJTag& f, uint32_t reg, uint64_t value) const override {
    f.model->SetReg(reg, value);
  }
};

// One mutex shared by every front end, so scans from different instances never interleave.
std::mutex TInputJTag::scanMutex;

// An adapter wins even when a model is also given. The routes are function-local statics made
// once, so the returned pointer stays valid for the whole run.
const TInputJTag::TRoute* TInputJTag::ChooseRoute(TParrentModel* model, int generation, TJtagv2* adapter) {
  static const TRoute none;
  static const TAdapterRoute adapterRoute;
  static const TScanRoute scanRoute;
  static const TDirectRoute directRoute;
  if (adapter != nullptr) return &adapterRoute;
  if (model == nullptr) return &none;
  if (generation == 1) return &scanRoute;
  if (generation == 2) return &directRoute;
  return &none;
}

// The empty parentheses zero the three buffers; model and adapter are only referenced, and the
// destructor frees just the buffers.
TInputJTag::TInputJTag(TParrentModel* model, int generation, TJtagv2* adapter)
    : tmsBits(new char[TVelkJTag::ScanLength]()),
      tdiBits(new char[TVelkJTag::ScanLength]()),
      tdoBits(new char[TVelkJTag::ScanLength]()),
      model(model),
      generation(generation),
      adapter(adapter),
      route(ChooseRoute(model, generation, adapter)) {}

TInputJTag::~TInputJTag() {
  delete[] tmsBits;
  delete[] tdiBits;
  delete[] tdoBits;
}

// Tells a caller whether this front end already matches the given model, generation and adapter.
bool TInputJTag::Serves(TParrentModel* target, int targetGeneration, TJtagv2* targetAdapter) const {
  return model == target && generation == targetGeneration && adapter == targetAdapter;
}

// Zeroes scan positions an earlier access left set, clears the status so a fresh report starts
// from 0, and points the adapter register calls at cell 0.
void TInputJTag::BeginAccess() {
  std::memset(tmsBits, 0, TVelkJTag::ScanLength);
  std::memset(tdiBits, 0, TVelkJTag::ScanLength);
  std::memset(tdoBits, 0, TVelkJTag::ScanLength);
  lastStatus = 0;
  cell = 0;
}

// Prints only a nonzero status, by its number.
void TInputJTag::ReportAdapterError() const {
  if (lastStatus == 0) return;
  std::cout << std::string("\nJTag error №") + std::to_string(lastStatus) + " is occurred.\n";
}

void TInputJTag::PM_WR_BP(uint32_t address, bool set) {
  // Generation 2 aligns the byte address down to four, 0x107 becomes 0x104, on whichever route is
  // chosen, adapter included.
  if (generation == 2) address &= ~3u;
  route->PM_WR_BP(*this, address, set);
}

uint64_t TInputJTag::DM_RD(uint32_t address) { return route->DM_RD(*this, address); }
void TInputJTag::DM_WR(uint32_t address, uint64_t value) { route->DM_WR(*this, address, value); }
bool TInputJTag::DM_WR32(uint32_t byteAddress, uint32_t value) {
  return route->DM_WR32(*this, byteAddress, value);
}

bool TInputJTag::DM_RD32(uint32_t byteAddress, uint32_t* value) {
  // Every route gets an address aligned down to four: 0x13 becomes 0x10.
  return route->DM_RD32(*this, byteAddress & ~3u, value);
}
void TInputJTag::DM_WR_BP(uint32_t address, bool set) { route->DM_WR_BP(*this, address, set); }
uint64_t TInputJTag::CPU_REGS_RD(uint32_t reg) { return route->CPU_REGS_RD(*this, reg); }
void TInputJTag::CPU_REGS_WR(uint32_t reg, uint64_t value) { route->CPU_REGS_WR(*this, reg, value); }
int32_t TInputJTag::DBG_STAT_REG_RD() { return route->DBG_STAT_REG_RD(*this); }
// Answers 0 without consulting any route.
int32_t TInputJTag::DBG_CMD_REG_RD() { return 0; }
void TInputJTag::DBG_CMD_REG_WR(uint64_t command) { route->DBG_CMD_REG_WR(*this, command); }
