// A simulated JTAG adapter for tests: the D2XX device calls answered by an
// MPSSE command interpreter that clocks a TAP controller and the
// second-generation debug port behind it (instruction register, access
// words, memory and register data scans, debug instruction words, cell
// state queries, program breakpoints and the reset line on GPIOL0).
#pragma once

#include "debugger/adapter/UsbPort.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class TSimulatedAdapter : public TUsbPort {
 public:
  // One finished register scan as the target saw it.
  struct TScan {
    bool instruction = false;
    uint8_t ir = 0;       // the instruction in force (for instruction scans: the new one)
    unsigned bits = 0;    // clocks spent in the shift state
    std::vector<int> in;  // bits shifted in, bit 0 first
    int endState = -1;    // 0 Test-Logic-Reset, 1 Run-Test/Idle once reached
    uint64_t Value(unsigned from, unsigned count) const;
  };
  struct TMemoryWrite {
    uint8_t ir;
    uint32_t address;
    int op;
    uint32_t value;
    unsigned bits;
  };

  // Device list as the port reports it.
  unsigned long devices = 1;
  unsigned long listType = 4;
  std::string listDescription = "VornTAP A";
  std::string detailDescription = "VornTAP";
  unsigned long detailLocation = 0;  // written only when setLocation is true
  bool setLocation = false;

  // What the layer did.
  // Calls of the device functions and finished register scans, counted
  // since the adapter was made or the counts were last reset. Each Read is
  // a round trip to the device; every call is a USB transfer or a query of
  // the driver. Tests and benchmarks read them for the cost of a request.
  struct TCounts {
    uint64_t writes = 0, reads = 0, queueStatus = 0, calls = 0, scans = 0;
  };
  TCounts Counts() const;
  void ResetCounts();
  // Whether the bytes written and the scans are kept (written, scans,
  // memoryWrites, debugWords); a benchmark of long runs turns it off, and
  // the counts go on.
  bool keepLog = true;
  bool isOpen = false;
  std::string openedName;
  unsigned long openedFlags = 0;
  int opens = 0, closes = 0, engineStarts = 0;
  unsigned clockDivisor = 0xFFFFFFFFu;
  std::vector<uint8_t> written;  // every byte written while the engine ran
  std::vector<TScan> scans;
  std::vector<TMemoryWrite> memoryWrites;
  std::vector<std::pair<int, std::string>> debugWords;  // cell, set bits as "0,2"
  int resetPulses = 0;
  std::chrono::steady_clock::duration lastResetLow{};
  uint8_t lowValue = 0, lowDirection = 0;

  // Failure injection.
  int writesBeforeFailure = -1;  // Write calls that still succeed; -1 for ever
  bool stallAnswers = false;     // the device never answers
  unsigned long writeLimit = 0;  // at most this many bytes accepted per Write (0: all)

  // Target.
  std::map<uint32_t, uint32_t> memory;
  bool swapLowWords = false;  // words below 0x80000000 come back byte-swapped
  uint64_t registers[4][64] = {};
  std::set<uint32_t> breakpoints;
  bool running = true;
  bool atBreakpoint = false;
  bool holdPaused = false;               // a run command does not set the target going
  int cellAnswer[4] = {-1, -1, -1, -1};  // bits 0-2 of a cell query when not -1

  void HitBreakpoint();
  // Told of each read of a cell's register and of a memory word, as the
  // debugger makes it.
  virtual void RegisterRead(int cell, uint32_t reg) {
    (void)cell;
    (void)reg;
  }
  virtual void MemoryRead(uint32_t address) { (void)address; }
  void ClearLog();
  std::vector<TScan> DataScans(uint8_t ir) const;

  FT_STATUS CreateDeviceInfoList(unsigned long* numDevices) override;
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* numDevices) override;
  FT_STATUS GetDeviceInfoDetail(unsigned long index, unsigned long* flags, unsigned long* type,
                                unsigned long* id, unsigned long* location, void* serialNumber,
                                void* description, FT_HANDLE* handle) override;
  FT_STATUS OpenEx(void* name, unsigned long openFlags, FT_HANDLE* handle) override;
  FT_STATUS Close(FT_HANDLE handle) override;
  FT_STATUS ResetDevice(FT_HANDLE handle) override;
  FT_STATUS GetQueueStatus(FT_HANDLE handle, unsigned long* bytesWaiting) override;
  FT_STATUS SetUSBParameters(FT_HANDLE, unsigned long, unsigned long) override { return Answer(); }
  FT_STATUS SetChars(FT_HANDLE, unsigned char, unsigned char, unsigned char, unsigned char) override {
    return Answer();
  }
  FT_STATUS SetTimeouts(FT_HANDLE, unsigned long, unsigned long) override { return Answer(); }
  FT_STATUS SetLatencyTimer(FT_HANDLE, unsigned char) override { return Answer(); }
  FT_STATUS SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) override;
  FT_STATUS Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* read) override;
  FT_STATUS GetDeviceInfo(FT_HANDLE, unsigned long*, unsigned long*, char*, char*, void*) override {
    return Answer();
  }

 private:
  struct TLatch {
    uint32_t value = 0;
    int op = -1;
  };
  bool mpsse_ = false;
  std::vector<uint8_t> partial_;
  std::deque<uint8_t> answer_;
  int tms_ = 1;
  int state_ = 0;
  uint8_t ir_ = 0;
  std::vector<int> shift_;
  TScan current_;
  TLatch access_[2];  // 0xC0 and 0x80
  TLatch regLatch_[4];
  TLatch dbgLatch_[4];
  std::string lastCell0Word_;
  bool resetLow_ = false;
  std::chrono::steady_clock::time_point resetSince_{};
  std::atomic<uint64_t> writeCalls_{0}, readCalls_{0}, queueStatusCalls_{0}, calls_{0}, scanCount_{0};

  void Called() { calls_.fetch_add(1, std::memory_order_relaxed); }
  // A device call that only succeeds, counted.
  FT_STATUS Answer() {
    Called();
    return 0;
  }

  void Parse();
  void Scanned();
  int Clock(int tms, int tdi);
  unsigned DataLength() const;
  void Capture();
  void Update();
  void SetLow(uint8_t value, uint8_t direction);
  uint32_t ReadWord(uint32_t address) const;
};

// Puts a simulated adapter in place of the USB port for the lifetime of the object.
class TSimulatedPortScope {
 public:
  explicit TSimulatedPortScope(TSimulatedAdapter& adapter) { JtagSetUsbPort(&adapter); }
  ~TSimulatedPortScope() {
    JtagSetUsbPort(nullptr);
    JtagSetAnswerTimeoutMs(5000);
  }
  TSimulatedPortScope(const TSimulatedPortScope&) = delete;
  TSimulatedPortScope& operator=(const TSimulatedPortScope&) = delete;
};
