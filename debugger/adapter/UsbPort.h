// The USB device calls the JTAG layer makes, behind an interface so that the
// layer can be driven by another device (a simulated adapter in tests).
// The default port forwards to the adapter shim's D2XX functions.
#pragma once

#include "debugger/adapter/UsbAdapterShim.h"

class TUsbPort {
 public:
  virtual ~TUsbPort() = default;
  virtual FT_STATUS CreateDeviceInfoList(unsigned long* numDevices) = 0;
  virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* numDevices) = 0;
  virtual FT_STATUS GetDeviceInfoDetail(unsigned long index, unsigned long* flags, unsigned long* type,
                                        unsigned long* id, unsigned long* location, void* serialNumber,
                                        void* description, FT_HANDLE* handle) = 0;
  virtual FT_STATUS OpenEx(void* name, unsigned long openFlags, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, unsigned long* bytesWaiting) = 0;
  virtual FT_STATUS SetUSBParameters(FT_HANDLE handle, unsigned long inSize, unsigned long outSize) = 0;
  virtual FT_STATUS SetChars(FT_HANDLE handle, unsigned char eventChar, unsigned char eventEnabled,
                             unsigned char errorChar, unsigned char errorEnabled) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, unsigned long readMs, unsigned long writeMs) = 0;
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, unsigned char latency) = 0;
  virtual FT_STATUS SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) = 0;
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* read) = 0;
  virtual FT_STATUS GetDeviceInfo(FT_HANDLE handle, unsigned long* deviceType, unsigned long* id,
                                  char* serialNumber, char* description, void* reserved) = 0;
};

// The port over the adapter shim.
TUsbPort& UsbAdapterPort();

// The port the JTAG layer opens devices through: the adapter shim unless a
// test has put another one in place. A device keeps the port it was opened
// with until it closes. Passing null restores the adapter shim.
TUsbPort& JtagUsbPort();
void JtagSetUsbPort(TUsbPort* port);

// Upper bound, in milliseconds, on the wait for the answer bytes of one
// transfer (default 5000, the read time-out the layer gives the device).
unsigned JtagAnswerTimeoutMs();
void JtagSetAnswerTimeoutMs(unsigned ms);
