/*
 * Routes the JTAG layer's USB calls through a port object that can be replaced. TShimPort forwards
 * each TUsbPort method unchanged to the D2XX-named shim function of the same name and keeps no
 * state of its own. JtagUsbPort returns the port held in gPort, or the single static shim port
 * when gPort is null. The answer time-out is a separate process-wide value. Both globals are
 * atomics, so another thread can swap the port or the time-out without a data race.
 */
#include "debugger/adapter/UsbPort.h"

#include <atomic>

namespace {

class TShimPort final : public TUsbPort {
 public:
  FT_STATUS CreateDeviceInfoList(unsigned long* n) override { return FT_CreateDeviceInfoList(n); }
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* n) override {
    return FT_GetDeviceInfoList(list, n);
  }
  FT_STATUS GetDeviceInfoDetail(unsigned long index, unsigned long* flags, unsigned long* type,
                                unsigned long* id, unsigned long* location, void* serial, void* description,
                                FT_HANDLE* handle) override {
    return FT_GetDeviceInfoDetail(index, flags, type, id, location, serial, description, handle);
  }
  FT_STATUS OpenEx(void* name, unsigned long flags, FT_HANDLE* handle) override {
    return FT_OpenEx(name, flags, handle);
  }
  FT_STATUS Close(FT_HANDLE h) override { return FT_Close(h); }
  FT_STATUS ResetDevice(FT_HANDLE h) override { return FT_ResetDevice(h); }
  FT_STATUS GetQueueStatus(FT_HANDLE h, unsigned long* n) override { return FT_GetQueueStatus(h, n); }
  FT_STATUS SetUSBParameters(FT_HANDLE h, unsigned long in, unsigned long out) override {
    return FT_SetUSBParameters(h, in, out);
  }
  FT_STATUS SetChars(FT_HANDLE h, unsigned char ev, unsigned char evOn, unsigned char er,
                     unsigned char erOn) override {
    return FT_SetChars(h, ev, evOn, er, erOn);
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, unsigned long r, unsigned long w) override {
    return FT_SetTimeouts(h, r, w);
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE h, unsigned char l) override { return FT_SetLatencyTimer(h, l); }
  FT_STATUS SetBitMode(FT_HANDLE h, unsigned char m, unsigned char mode) override {
    return FT_SetBitMode(h, m, mode);
  }
  FT_STATUS Write(FT_HANDLE h, void* b, unsigned long n, unsigned long* w) override {
    return FT_Write(h, b, n, w);
  }
  FT_STATUS Read(FT_HANDLE h, void* b, unsigned long n, unsigned long* r) override {
    return FT_Read(h, b, n, r);
  }
  FT_STATUS GetDeviceInfo(FT_HANDLE h, unsigned long* type, unsigned long* id, char* serial,
                          char* description, void* reserved) override {
    return FT_GetDeviceInfo(h, type, id, serial, description, reserved);
  }
};

// Holds a pointer owned by the caller; nothing here takes it over or deletes it, so the object
// must outlive the time it stays installed. Null selects the shim port.
std::atomic<TUsbPort*> gPort{nullptr};
std::atomic<unsigned> gAnswerTimeoutMs{5000};

}  // namespace

TUsbPort& UsbAdapterPort() {
  // A function-local static, built on the first call and only once even when several threads make
  // that first call together.
  static TShimPort port;
  return port;
}

TUsbPort& JtagUsbPort() {
  // Loaded once, so the null test and the returned reference use the same pointer even if another
  // thread stores a new one in between.
  TUsbPort* port = gPort.load();
  return port != nullptr ? *port : UsbAdapterPort();
}

void JtagSetUsbPort(TUsbPort* port) { gPort.store(port); }

unsigned JtagAnswerTimeoutMs() { return gAnswerTimeoutMs.load(); }

void JtagSetAnswerTimeoutMs(unsigned ms) { gAnswerTimeoutMs.store(ms); }
