// Target access front end: the one door through which the target bridge
// touches the target. Its constructor picks the route of every access: the
// JTAG adapter when one is attached (second generation only), scans on the
// first-generation model's emulated debug port, or the second-generation
// model's direct operations. The status read and the command write take the
// scan route on both model generations.
//
// TVelkJTag builds the host side of the emulated debug port: every operation
// is one 8-bit instruction scan followed by one data scan, each shifted through
// the model's fGetBits. Bit strings are texts of '0'/'1' in shift order
// (character 0 first); numbers are written most significant bit first at a
// fixed width, keeping only their low bits.
#pragma once

#include <cstdint>
#include <mutex>

class TParrentModel;
class TJtagv2;

class TVelkJTag {
 public:
  explicit TVelkJTag(TParrentModel* model) : model(model) {}

  TParrentModel* model;  // not owned

  // Number of clock elements of the scan arrays.
  static constexpr int ScanLength = 100;

  // One instruction scan of the instruction string (TMS 1,1,0,0, n-1 zeros,
  // 1,1,0; TDI 0,0,0,0, the string, 0,0). Nothing is sent when the string does
  // not fit the arrays.
  void jtag_instr(char* tms, char* tdi, char* tdo, const char* instr);
  // One data scan of the data string (TMS 1,0,0, n-1 zeros, 1,1,0; TDI 0,0,0,
  // the string, 0,0). When out is given, count TDO elements from first on are
  // copied into it as '0'/'1' characters with a terminating NUL (out holds at
  // least count + 1 characters).
  void jtag_data(char* tms, char* tdi, char* tdo, const char* data, char* out, int first, int count);

  void jtag_set_bp_pm(char* tms, char* tdi, char* tdo, int address);
  void jtag_unset_bp_pm(char* tms, char* tdi, char* tdo, int address);
  void jtag_set_bp_dm(char* tms, char* tdi, char* tdo, int address);
  void jtag_unset_bp_dm(char* tms, char* tdi, char* tdo, int address);
  void jtag_get_data_dm(char* tms, char* tdi, char* tdo, uint32_t address, uint64_t* result);
  void jtag_set_data_dm(char* tms, char* tdi, char* tdo, int address, uint64_t value);
  void jtag_get_reg(char* tms, char* tdi, char* tdo, int reg, uint64_t* result);
  void jtag_set_reg(char* tms, char* tdi, char* tdo, int reg, uint64_t value);
  // The four status bits: 8*TDO[3] + 4*TDO[4] + 2*TDO[5] + TDO[6].
  int GetStatReg(char* tms, char* tdi, char* tdo);
  // Writes the low three bits of the command (bit 2 first).
  void SetCMDReg(char* tms, char* tdi, char* tdo, int command);

  // width characters, most significant bit first, then a NUL.
  static void nmb_to_bstr(uint64_t number, char* text, int width);
  // Reads a '0'/'1' string most significant bit first (any other character
  // than '0' counts as 1).
  static void bstr_to_nmb(const char* text, uint64_t* result);
  // Stores length characters '0'/'1' as bytes 0/1 from array[first] on.
  static void incopy(const char* text, int length, char* array, int first);
  // Writes array[first..first+length-1] as characters '0'/'1' and a NUL.
  static void outcopy(const char* array, int length, char* text, int first);

 private:
  // A breakpoint scan: flag, 64 zeros, address (14), mark 1, 0.
  void BreakpointScan(char* tms, char* tdi, char* tdo, const char* instr, bool set, int address);
  void Scan(char* tms, char* tdi, char* tdo);
};

class TInputJTag {
 public:
  TInputJTag(TParrentModel* model, int generation, TJtagv2* adapter);
  ~TInputJTag();
  TInputJTag(const TInputJTag&) = delete;
  TInputJTag& operator=(const TInputJTag&) = delete;

  char* tmsBits;
  char* tdiBits;
  char* tdoBits;
  TParrentModel* model;  // not owned
  int32_t generation;
  TJtagv2* adapter;  // not owned; null while the target is the model
  int32_t lastStatus = 0;
  int32_t cell = 0;

  // Holds the instruction and the data scan of one operation together, so
  // scans from two threads never interleave on the model's port.
  static std::mutex scanMutex;

  // Status of a command write on the adapter route whose cell 0 did not
  // read stopped after five pauses.
  static constexpr int32_t kCellZeroNeverStopped = 30;

  void PM_WR_BP(uint32_t address, bool set);
  uint64_t DM_RD(uint32_t address);
  void DM_WR(uint32_t address, uint64_t value);
  // One 32-bit word at a byte address (the lower half of a data word is the
  // word at 8k), written alone; false when the route cannot write half a
  // word (the first-generation scans), so the caller writes the whole word.
  bool DM_WR32(uint32_t byteAddress, uint32_t value);
  // One 32-bit word at a byte address (4k) read alone; false when the route
  // reads whole data words only, so the caller reads the whole word.
  bool DM_RD32(uint32_t byteAddress, uint32_t* value);
  void DM_WR_BP(uint32_t address, bool set);
  uint64_t CPU_REGS_RD(uint32_t reg);
  void CPU_REGS_WR(uint32_t reg, uint64_t value);
  int32_t DBG_STAT_REG_RD();
  int32_t DBG_CMD_REG_RD();
  void DBG_CMD_REG_WR(uint64_t command);

  // For a front end kept between accesses: true when it was built for this
  // model, generation and adapter.
  bool Serves(TParrentModel* target, int targetGeneration, TJtagv2* targetAdapter) const;
  // Starts the next access as a new front end would: the scan arrays, the
  // status and the cell back at 0.
  void BeginAccess();

 private:
  class TRoute;
  class TAdapterRoute;
  class TScanRoute;
  class TDirectRoute;
  static const TRoute* ChooseRoute(TParrentModel* model, int generation, TJtagv2* adapter);

  // The route of every access, chosen once by the constructor: the adapter
  // when one is attached, else scans (first generation) or the model's
  // direct operations (second), or none without a target.
  const TRoute* route;
  void ReportAdapterError() const;
};

// The eight bytes of a 64-bit word in reversed order.
uint64_t ReverseBytes64(uint64_t value);
uint32_t ReverseBytes32(uint32_t value);
