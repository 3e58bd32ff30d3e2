// The JTAG layer: drives the TAP controller of the target through the MPSSE
// engine of the adapter's first channel.
//
// Pins of the low byte: bit 0 TCK (out), bit 1 TDI (out), bit 2 TDO (in),
// bit 3 TMS (out), bits 4-7 the general-purpose pins GPIOL0-3.
// Commands used: 0x19/0x1B shift bytes/bits out (LSB first, data changes on
// the falling edge); 0x39/0x3B shift out and in (TDO sampled on the rising
// edge); 0x4B clocks TMS bits out with TDI held at bit 7; 0x6B does the same
// and samples TDO; 0x80/0x82 set level and direction of the low/high pins;
// 0x85 loop-back off; 0x86 clock divisor; 0x87 send the answer at once.
// An unknown command byte is answered with 0xFA and that byte, which is how
// the layer checks that it talks to the engine.
#include "debugger/adapter/JtagLayer.h"

#include "debugger/adapter/UsbPort.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// The order of these states is the row order of kNext; kTapUnknown equals the state count and is
// never used as a kNext index, because TmsPath turns it into Test-Logic-Reset first.
enum TapState {
  kTestLogicReset,
  kRunTestIdle,
  kSelectDR,
  kCaptureDR,
  kShiftDR,
  kExit1DR,
  kPauseDR,
  kExit2DR,
  kUpdateDR,
  kSelectIR,
  kCaptureIR,
  kShiftIR,
  kExit1IR,
  kPauseIR,
  kExit2IR,
  kUpdateIR,
  kTapStates,
  kTapUnknown = kTapStates
};

// Next state for TMS = 0 and TMS = 1.
const int kNext[kTapStates][2] = {{kRunTestIdle, kTestLogicReset},
                                  {kRunTestIdle, kSelectDR},
                                  {kCaptureDR, kSelectIR},
                                  {kShiftDR, kExit1DR},
                                  {kShiftDR, kExit1DR},
                                  {kPauseDR, kUpdateDR},
                                  {kPauseDR, kExit2DR},
                                  {kShiftDR, kUpdateDR},
                                  {kRunTestIdle, kSelectDR},
                                  {kCaptureIR, kTestLogicReset},
                                  {kShiftIR, kExit1IR},
                                  {kShiftIR, kExit1IR},
                                  {kPauseIR, kUpdateIR},
                                  {kPauseIR, kExit2IR},
                                  {kShiftIR, kUpdateIR},
                                  {kRunTestIdle, kSelectDR}};

// Shortest TMS sequence from one state to another. From an unknown state
// five clocks with TMS high reach Test-Logic-Reset first.
std::vector<int> TmsPath(int from, int to) {
  // From an unknown state the path starts with five TMS-high clocks, which land in
  // Test-Logic-Reset from any state, and the search then starts there.
  std::vector<int> bits;
  if (from == kTapUnknown) {
    bits.assign(5, 1);
    from = kTestLogicReset;
  }
  if (from == to) return bits;
  // Breadth-first search over the sixteen states gives a shortest path; every state can be reached
  // from every other, so previous[] is set for the target. Example: Run-Test/Idle to Shift-DR goes
  // through Select-DR and Capture-DR, giving the TMS bits 1, 0, 0.
  int previous[kTapStates], viaTms[kTapStates];
  bool seen[kTapStates] = {false};
  int queue[kTapStates], head = 0, tail = 0;
  queue[tail++] = from;
  seen[from] = true;
  while (head < tail) {
    int s = queue[head++];
    for (int tms = 0; tms < 2; ++tms) {
      int n = kNext[s][tms];
      if (seen[n]) continue;
      seen[n] = true;
      previous[n] = s;
      viaTms[n] = tms;
      queue[tail++] = n;
    }
  }
  std::vector<int> path;
  // Walks back from the target through previous[], putting each step's TMS bit in front, so the
  // bits come out in clock order.
  for (int s = to; s != from; s = previous[s]) path.insert(path.begin(), viaTms[s]);
  bits.insert(bits.end(), path.begin(), path.end());
  return bits;
}

// MPSSE command stream of one request.
class TCommands {
 public:
  std::vector<uint8_t> bytes;
  // Number of bytes the engine will send back for this stream; Send reads exactly that many.
  unsigned long answerBytes = 0;

  // Each 0x4B command carries at most 7 TMS bits (bits 0-6) plus the TDI level in bit 7, with a
  // length field of bits minus one; 9 bits become commands of length 6 and 1.
  void Tms(const std::vector<int>& bits, int tdi) {
    for (size_t at = 0; at < bits.size(); at += 7) {
      size_t n = bits.size() - at < 7 ? bits.size() - at : 7;
      uint8_t data = tdi ? 0x80 : 0x00;
      for (size_t i = 0; i < n; ++i)
        if (bits[at + i]) data |= static_cast<uint8_t>(1u << i);
      Push3(0x4B, static_cast<uint8_t>(n - 1), data);
    }
  }
  void Bytes(const uint8_t* data, unsigned long count, bool read) {
    // The byte-shift length field is 16 bits holding count minus one, so the data goes in chunks
    // of up to 65536; null data shifts out zeros, and each read byte adds one answer byte.
    for (unsigned long at = 0; at < count; at += 65536) {
      unsigned long n = count - at < 65536 ? count - at : 65536;
      Push3(read ? 0x39 : 0x19, static_cast<uint8_t>((n - 1) & 0xFF), static_cast<uint8_t>((n - 1) >> 8));
      if (data != nullptr) {
        bytes.insert(bytes.end(), data + at, data + at + n);
      } else {
        bytes.insert(bytes.end(), n, 0);
      }
      if (read) answerBytes += n;
    }
  }
  // Shifts 1 to 7 bits; a read gives one answer byte, whose bits arrive at its top end (Scan
  // shifts them down by 8 minus the count).
  void Bits(uint8_t value, unsigned n, bool read) {
    Push3(read ? 0x3B : 0x1B, static_cast<uint8_t>(n - 1), value);
    if (read) ++answerBytes;
  }
  // One TMS clock with TDO sampled; the sampled bit ends up in bit 7 of its answer byte, which is
  // where Scan takes the last bit from.
  void TmsRead(int tms, int tdi) {
    Push3(0x6B, 0x00, static_cast<uint8_t>((tdi ? 0x80 : 0x00) | (tms ? 1 : 0)));
    ++answerBytes;
  }
  void Push3(uint8_t a, uint8_t b, uint8_t c) {
    bytes.push_back(a);
    bytes.push_back(b);
    bytes.push_back(c);
  }
};

// The single open device; tap is the TAP state the layer believes it is in, or unknown after a
// failed exchange, and every scan starts its TMS path from it.
struct TDevice {
  bool open = false;
  JTAG_HANDLE handle = 0;
  TUsbPort* port = nullptr;
  FT_HANDLE ft = nullptr;
  int tap = kTapUnknown;
  uint8_t gpioValue = 0;      // bits 4-7 of the low byte
  uint8_t gpioDirection = 0;  // bits 4-7 of the low byte
  bool engineReady = false;
  bool staleAnswer = false;  // an answer may still arrive from an earlier failed read
};

// Every exported call takes this lock before touching gDevice or gLastHandle.
std::mutex gMutex;
TDevice gDevice;
JTAG_HANDLE gLastHandle = 0;

const uint8_t kPinDirections = 0x0B;  // TCK, TDI, TMS out; TDO in

using Clock = std::chrono::steady_clock;

// One deadline per write or read loop, not per piece: progress does not extend it.
Clock::time_point Deadline() { return Clock::now() + std::chrono::milliseconds(JtagAnswerTimeoutMs()); }

// Handle 0 is never issued (JTAG_OpenEx skips it), so it is always rejected.
bool Valid(JTAG_HANDLE handle) { return handle != 0 && gDevice.open && handle == gDevice.handle; }

// Writes in pieces of at most 4096 bytes; a write that moves nothing is retried every millisecond
// until the deadline, and an over-reported count is cut to the piece size.
JTAG_STATUS WriteAll(const std::vector<uint8_t>& data) {
  size_t offset = 0;
  Clock::time_point deadline = Deadline();
  while (offset < data.size()) {
    unsigned long piece = data.size() - offset < 4096 ? data.size() - offset : 4096;
    unsigned long written = 0;
    if (gDevice.port->Write(gDevice.ft, const_cast<uint8_t*>(data.data() + offset), piece, &written) != 0)
      return JTAG_IO_ERROR;
    if (written > piece) written = piece;
    if (written == 0) {
      if (Clock::now() >= deadline) return JTAG_IO_ERROR;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    offset += written;
  }
  return JTAG_OK;
}

// Reads only when the queue reports bytes waiting; running out of time gives JTAG_NO_ANSWER, kept
// apart from JTAG_IO_ERROR for a failing port call.
JTAG_STATUS ReadExact(uint8_t* buffer, unsigned long count) {
  unsigned long got = 0;
  Clock::time_point deadline = Deadline();
  while (got < count) {
    unsigned long waiting = 0;
    if (gDevice.port->GetQueueStatus(gDevice.ft, &waiting) != 0) return JTAG_IO_ERROR;
    unsigned long read = 0;
    if (waiting != 0) {
      if (gDevice.port->Read(gDevice.ft, buffer + got, count - got, &read) != 0) return JTAG_IO_ERROR;
      if (read > count - got) read = count - got;
      got += read;
    }
    if (read == 0) {
      if (Clock::now() >= deadline) return JTAG_NO_ANSWER;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return JTAG_OK;
}

// Throws away whatever the device still holds; bounded by a number of reads.
void Drain() {
  // At most 64 reads of 4096 bytes are thrown away, so a device that keeps sending cannot hold the
  // caller forever; the first empty queue or failing call stops it.
  uint8_t scratch[4096];
  for (int i = 0; i < 64; ++i) {
    unsigned long waiting = 0, read = 0;
    if (gDevice.port->GetQueueStatus(gDevice.ft, &waiting) != 0 || waiting == 0) break;
    if (gDevice.port->Read(gDevice.ft, scratch, sizeof scratch, &read) != 0 || read == 0) break;
  }
}

// Leftover bytes of an earlier failed read are drained before writing, so they are not taken for
// this request's answer; a failed read here marks the answer stale again, a failed write does not.
JTAG_STATUS Send(const TCommands& commands, uint8_t* answer) {
  if (gDevice.staleAnswer) {
    Drain();
    gDevice.staleAnswer = false;
  }
  JTAG_STATUS st = WriteAll(commands.bytes);
  if (st != JTAG_OK) return st;
  if (commands.answerBytes != 0) {
    st = ReadExact(answer, commands.answerBytes);
    if (st != JTAG_OK) gDevice.staleAnswer = true;
  }
  return st;
}

// All bits but the last are shifted in the Shift state; the last goes with TMS high, which moves
// to Exit1. Example: 13 bits gives a body of 12, one whole byte, 4 more bits, and the last bit is
// bit 4 of out[1].
JTAG_STATUS Scan(bool instruction, unsigned long numBits, const uint8_t* out, uint8_t* in,
                 unsigned long finalState) {
  // Checked here too, because JTAG_Read leaves the bit count to Scan.
  if (numBits == 0 || numBits > static_cast<unsigned long>(JTAG_MAX_SCAN_BYTES) * 8)
    return JTAG_INVALID_BIT_COUNT;
  // Only two end states are allowed, both stable, so the tracked tap stays meaningful between
  // calls.
  if (finalState != JTAG_TEST_LOGIC_RESET && finalState != JTAG_RUN_TEST_IDLE) return JTAG_INVALID_TAP_STATE;
  int finalTap = finalState == JTAG_TEST_LOGIC_RESET ? kTestLogicReset : kRunTestIdle;
  bool read = in != nullptr;
  int shift = instruction ? kShiftIR : kShiftDR;
  int exit1 = instruction ? kExit1IR : kExit1DR;

  TCommands commands;
  commands.Tms(TmsPath(gDevice.tap, shift), 0);
  unsigned long body = numBits - 1;  // the last bit leaves the shift state
  unsigned long fullBytes = body / 8;
  unsigned rest = static_cast<unsigned>(body % 8);
  if (fullBytes != 0) commands.Bytes(out, fullBytes, read);
  if (rest != 0) commands.Bits(out != nullptr ? out[fullBytes] : 0, rest, read);
  int lastBit = out != nullptr ? (out[body / 8] >> (body % 8)) & 1 : 0;
  std::vector<int> exitPath = TmsPath(exit1, finalTap);
  // A read clocks the last bit on its own so its TDO sample is answered, then walks on to the end
  // state and adds 0x87 so the engine sends the answer at once.
  if (read) {
    commands.TmsRead(1, lastBit);
    commands.Tms(exitPath, lastBit);
    commands.bytes.push_back(0x87);
  } else {
    // Without a read, the TMS-high step out of Shift is put in front of the exit path, and TDI
    // holds the last bit during those clocks. To Run-Test/Idle this gives the TMS bits 1, 1, 0
    // through Exit1, Update and Run-Test/Idle.
    exitPath.insert(exitPath.begin(), 1);
    commands.Tms(exitPath, lastBit);
  }

  std::vector<uint8_t> answer(commands.answerBytes);
  JTAG_STATUS st = Send(commands, answer.data());
  // After a failed exchange the TAP state is unknown, so the next scan begins with five TMS-high
  // clocks.
  if (st != JTAG_OK) {
    gDevice.tap = kTapUnknown;
    return st;
  }
  gDevice.tap = finalTap;
  // For 13 bits: in[0] is answer[0], in[1] is answer[1] moved down by 4, and bit 7 of answer[2]
  // becomes bit 4 of in[1].
  if (read) {
    std::memset(in, 0, (numBits + 7) / 8);
    std::memcpy(in, answer.data(), fullBytes);
    if (rest != 0) in[fullBytes] = static_cast<uint8_t>(answer[fullBytes] >> (8 - rest));
    int last = (answer[commands.answerBytes - 1] >> 7) & 1;
    in[body / 8] |= static_cast<uint8_t>(last << (body % 8));
  }
  return JTAG_OK;
}

// Turns an exception into a status, so none passes through the C interface; running out of memory
// has its own status.
JTAG_STATUS Guarded(JTAG_STATUS (*body)(void*), void* context) {
  try {
    return body(context);
  } catch (const std::bad_alloc&) {
    return JTAG_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return JTAG_IO_ERROR;
  }
}

}  // namespace

extern "C" {

// Only channel-A devices of type 4 are looked at, of at most 128 listed; the one whose name and
// location both match is opened by that name. Only one device can be open at a time.
JTAG_STATUS JTAG_OpenEx(const char* description, unsigned long location, JTAG_HANDLE* handle) {
  if (description == nullptr || handle == nullptr) return JTAG_INVALID_PARAMETER;
  struct Args {
    const char* description;
    unsigned long location;
    JTAG_HANDLE* handle;
  } args{description, location, handle};
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        Args& a = *static_cast<Args*>(p);
        std::lock_guard<std::mutex> lock(gMutex);
        if (gDevice.open) return JTAG_DEVICE_IN_USE;
        TUsbPort& port = JtagUsbPort();
        unsigned long count = 0;
        if (port.CreateDeviceInfoList(&count) != 0 || count == 0) return JTAG_DEVICE_NOT_FOUND;
        if (count > 128) count = 128;
        std::vector<FT_DEVICE_LIST_INFO_NODE> list(count);
        std::memset(list.data(), 0, count * sizeof(FT_DEVICE_LIST_INFO_NODE));
        unsigned long listed = count;
        if (port.GetDeviceInfoList(list.data(), &listed) != 0) return JTAG_DEVICE_NOT_FOUND;
        if (listed < count) count = listed;
        for (unsigned long i = 0; i < count; ++i) {
          FT_DEVICE_LIST_INFO_NODE& node = list[i];
          // The description is cut to its buffer before strlen, so an unterminated entry cannot
          // run past it.
          node.Description[sizeof node.Description - 1] = 0;
          size_t length = std::strlen(node.Description);
          // Channel A of a dual-channel device is the one with the MPSSE engine wired to the JTAG pins.
          if (node.Type != 4 || length < 2 || std::strcmp(node.Description + length - 2, " A") != 0) continue;
          unsigned long flags = 0, type = 0, id = 0, deviceLocation = 0;
          char serial[64] = {0};
          char name[64] = {0};
          FT_HANDLE unused = nullptr;
          if (port.GetDeviceInfoDetail(i, &flags, &type, &id, &deviceLocation, serial, name, &unused) != 0)
            continue;
          name[sizeof name - 1] = 0;
          if (std::strcmp(name, a.description) != 0 || deviceLocation != a.location) continue;
          FT_HANDLE ft = nullptr;
          if (port.OpenEx(name, 2, &ft) != 0) return JTAG_DEVICE_NOT_OPENED;
          // A fresh record, so nothing of an earlier open (tap, pins, stale flag) carries over.
          gDevice = TDevice();
          gDevice.open = true;
          // The handle counter skips 0 when it wraps, because 0 means no handle.
          gDevice.handle = ++gLastHandle == 0 ? ++gLastHandle : gLastHandle;
          gDevice.port = &port;
          gDevice.ft = ft;
          *a.handle = gDevice.handle;
          return JTAG_OK;
        }
        return JTAG_DEVICE_NOT_FOUND;
      },
      &args);
}

// The divisor must fit the 16-bit 0x86 field. The engine is marked not ready first, so any failure
// below leaves scans refused until an init succeeds.
JTAG_STATUS JTAG_InitDevice(JTAG_HANDLE handle, unsigned long clockDivisor) {
  struct Args {
    JTAG_HANDLE handle;
    unsigned long divisor;
  } args{handle, clockDivisor};
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        Args& a = *static_cast<Args*>(p);
        std::lock_guard<std::mutex> lock(gMutex);
        if (!Valid(a.handle)) return JTAG_INVALID_HANDLE;
        if (a.divisor > 0xFFFF) return JTAG_INVALID_CLOCK_DIVISOR;
        TUsbPort& port = *gDevice.port;
        FT_HANDLE ft = gDevice.ft;
        gDevice.engineReady = false;
        gDevice.tap = kTapUnknown;
        if (port.ResetDevice(ft) != 0) return JTAG_IO_ERROR;
        // The reset and drain clear bytes left from before, and the stale flag goes with them.
        Drain();
        gDevice.staleAnswer = false;
        if (port.SetUSBParameters(ft, 65536, 65536) != 0 || port.SetChars(ft, 0, 0, 0, 0) != 0 ||
            port.SetTimeouts(ft, 100, 5000) != 0 || port.SetLatencyTimer(ft, 16) != 0 ||
            port.SetBitMode(ft, 0, 0) != 0 || port.SetBitMode(ft, 0, 2) != 0)
          return JTAG_IO_ERROR;
        // The engine answers an unknown command with 0xFA and the command byte.
        for (uint8_t probe : {uint8_t{0xAA}, uint8_t{0xAB}}) {
          // Two different unknown commands must each come back as 0xFA and the same byte; a
          // mismatch marks the answer stale, so the next Send drains it first.
          TCommands commands;
          commands.bytes.push_back(probe);
          commands.answerBytes = 2;
          uint8_t answer[2] = {0, 0};
          JTAG_STATUS st = Send(commands, answer);
          if (st != JTAG_OK) return st;
          if (answer[0] != 0xFA || answer[1] != probe) {
            gDevice.staleAnswer = true;
            return JTAG_ENGINE_NOT_SYNCHRONISED;
          }
        }
        TCommands setup;
        setup.bytes.push_back(0x85);
        setup.Push3(0x86, static_cast<uint8_t>(a.divisor & 0xFF), static_cast<uint8_t>(a.divisor >> 8));
        // The low pins start with TMS high (0x08) and TCK and TDI low; the general-purpose pins
        // keep what the last successful JTAG_SetGPIOs set on this open device.
        setup.Push3(0x80, static_cast<uint8_t>(0x08 | gDevice.gpioValue),
                    static_cast<uint8_t>(kPinDirections | gDevice.gpioDirection));
        setup.Tms({1, 1, 1, 1, 1, 0}, 0);  // Test-Logic-Reset from anywhere, then Run-Test/Idle
        JTAG_STATUS st = Send(setup, nullptr);
        if (st != JTAG_OK) return st;
        gDevice.tap = kRunTestIdle;
        gDevice.engineReady = true;
        return JTAG_OK;
      },
      &args);
}

// The record is cleared even when the port's Close fails, so the handle is invalid after either
// result.
JTAG_STATUS JTAG_Close(JTAG_HANDLE handle) {
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        std::lock_guard<std::mutex> lock(gMutex);
        JTAG_HANDLE h = *static_cast<JTAG_HANDLE*>(p);
        if (!Valid(h)) return JTAG_INVALID_HANDLE;
        FT_STATUS st = gDevice.port->Close(gDevice.ft);
        gDevice = TDevice();
        return st == 0 ? JTAG_OK : JTAG_IO_ERROR;
      },
      &handle);
}

JTAG_STATUS JTAG_Write(JTAG_HANDLE handle, int instructionRegister, unsigned long numBits,
                       const unsigned char* buffer, unsigned long numBytes, unsigned long finalState) {
  struct Args {
    JTAG_HANDLE h;
    int ir;
    unsigned long bits;
    const unsigned char* buffer;
    unsigned long bytes;
    unsigned long state;
  } args{handle, instructionRegister, numBits, buffer, numBytes, finalState};
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        Args& a = *static_cast<Args*>(p);
        std::lock_guard<std::mutex> lock(gMutex);
        if (!Valid(a.h)) return JTAG_INVALID_HANDLE;
        if (!gDevice.engineReady) return JTAG_ENGINE_NOT_SYNCHRONISED;
        if (a.buffer == nullptr) return JTAG_INVALID_PARAMETER;
        if (a.bits == 0 || a.bits > static_cast<unsigned long>(JTAG_MAX_SCAN_BYTES) * 8)
          return JTAG_INVALID_BIT_COUNT;
        // The buffer must hold every bit: 13 bits need 2 bytes.
        if (a.bytes < (a.bits + 7) / 8) return JTAG_BUFFER_TOO_SMALL;
        return Scan(a.ir != 0, a.bits, a.buffer, nullptr, a.state);
      },
      &args);
}

JTAG_STATUS JTAG_Read(JTAG_HANDLE handle, int instructionRegister, unsigned long numBits,
                      unsigned char* buffer, unsigned long* numBytesReturned, unsigned long finalState) {
  struct Args {
    JTAG_HANDLE h;
    int ir;
    unsigned long bits;
    unsigned char* buffer;
    unsigned long* returned;
    unsigned long state;
  } args{handle, instructionRegister, numBits, buffer, numBytesReturned, finalState};
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        Args& a = *static_cast<Args*>(p);
        std::lock_guard<std::mutex> lock(gMutex);
        if (!Valid(a.h)) return JTAG_INVALID_HANDLE;
        if (!gDevice.engineReady) return JTAG_ENGINE_NOT_SYNCHRONISED;
        if (a.buffer == nullptr || a.returned == nullptr) return JTAG_INVALID_PARAMETER;
        *a.returned = 0;
        JTAG_STATUS st = Scan(a.ir != 0, a.bits, nullptr, a.buffer, a.state);
        if (st == JTAG_OK) *a.returned = (a.bits + 7) / 8;
        return st;
      },
      &args);
}

JTAG_STATUS JTAG_SetGPIOs(JTAG_HANDLE handle, int controlLowPins, const Ft_Input_Output_Pins* lowPins,
                          int controlHighPins, const Ft_Input_Output_Pins* highPins) {
  struct Args {
    JTAG_HANDLE h;
    int low;
    const Ft_Input_Output_Pins* lowPins;
    int high;
    const Ft_Input_Output_Pins* highPins;
  } args{handle, controlLowPins, lowPins, controlHighPins, highPins};
  return Guarded(
      [](void* p) -> JTAG_STATUS {
        Args& a = *static_cast<Args*>(p);
        std::lock_guard<std::mutex> lock(gMutex);
        if (!Valid(a.h)) return JTAG_INVALID_HANDLE;
        if (!gDevice.engineReady) return JTAG_ENGINE_NOT_SYNCHRONISED;
        if ((a.low && a.lowPins == nullptr) || (a.high && a.highPins == nullptr))
          return JTAG_INVALID_PARAMETER;
        // pin1 to pin4 become bits 0 to 3, taken from the level or the direction flags.
        auto nibble = [](const Ft_Input_Output_Pins& pins, bool direction) {
          int flags[4] = {
              direction ? pins.pin1Output : pins.pin1High, direction ? pins.pin2Output : pins.pin2High,
              direction ? pins.pin3Output : pins.pin3High, direction ? pins.pin4Output : pins.pin4High};
          uint8_t value = 0;
          for (int i = 0; i < 4; ++i)
            if (flags[i]) value |= static_cast<uint8_t>(1u << i);
          return value;
        };
        TCommands commands;
        uint8_t value = gDevice.gpioValue, direction = gDevice.gpioDirection;
        // Low pins replace bits 4-7 as a whole and go out with TCK, TDI and TMS kept as the JTAG
        // lines need them; high pins are sent but not remembered.
        if (a.low) {
          value = static_cast<uint8_t>(nibble(*a.lowPins, false) << 4);
          direction = static_cast<uint8_t>(nibble(*a.lowPins, true) << 4);
          commands.Push3(0x80, static_cast<uint8_t>(0x08 | value),
                         static_cast<uint8_t>(kPinDirections | direction));
        }
        if (a.high) commands.Push3(0x82, nibble(*a.highPins, false), nibble(*a.highPins, true));
        // With neither group asked for, nothing is sent and the status is JTAG_OK.
        if (commands.bytes.empty()) return JTAG_OK;
        JTAG_STATUS st = Send(commands, nullptr);
        // The remembered pin state changes only once the command went out, so a failed send leaves
        // what JTAG_InitDevice restores unchanged.
        if (st == JTAG_OK) {
          gDevice.gpioValue = value;
          gDevice.gpioDirection = direction;
        }
        return st;
      },
      &args);
}

}  // extern "C"
