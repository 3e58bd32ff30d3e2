// D2XX device functions over libftdi1 for the debugger's one kind of adapter.
#include "debugger/adapter/UsbAdapterShim.h"

#include <ftdi.h>

#include <climits>
#include <cstring>

namespace {

const int kVendor = 0x096C;
const int kProduct = 0x1449;
const unsigned long kDeviceTypeDualChannel = 4;
const char kListDescription[] = "VornTAP A";
const char kDetailDescription[] = "VornTAP";  // seven characters and the terminating zero
const FT_STATUS kInvalidArgument = 6;

// The libftdi context of the open adapter; null while none is open.
ftdi_context* gftHandle = nullptr;
// The device list of the last search; freed when the adapter closes.
ftdi_device_list* gdevlist = nullptr;

FT_STATUS FromLibrary(int result) {
  // Negative libftdi codes travel sign-extended in the unsigned status.
  return static_cast<FT_STATUS>(static_cast<long>(result));
}

// Releases the search list and the context, in that order: the list holds
// references into the context's USB session.
void ReleaseAll() {
  if (gdevlist != nullptr) ftdi_list_free(&gdevlist);
  gdevlist = nullptr;
  if (gftHandle != nullptr) ftdi_free(gftHandle);
  gftHandle = nullptr;
}

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(unsigned long* numDevices) {
  if (gftHandle != nullptr) return ZQ_FT_NO_ADAPTER;
  if (numDevices == nullptr) return kInvalidArgument;
  *numDevices = 0;
  gftHandle = ftdi_new();
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;  // no USB session: nothing can be found
  int selected = ftdi_set_interface(gftHandle, INTERFACE_A);
  int found = ftdi_usb_find_all(gftHandle, &gdevlist, kVendor, kProduct);
  *numDevices = found > 0 ? static_cast<unsigned long>(found) : 0;
  ReleaseAll();
  return FromLibrary(selected);
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* numDevices) {
  if (numDevices == nullptr || (list == nullptr && *numDevices != 0)) return kInvalidArgument;
  for (unsigned long i = 0; i < *numDevices; ++i) {
    list[i].Type = kDeviceTypeDualChannel;
    std::memset(list[i].Description, 0, sizeof list[i].Description);
    std::memcpy(list[i].Description, kListDescription, sizeof kListDescription);
  }
  return ZQ_FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(unsigned long, unsigned long*, unsigned long*, unsigned long*,
                                 unsigned long*, void*, void* description, FT_HANDLE*) {
  if (description == nullptr) return kInvalidArgument;
  std::memcpy(description, kDetailDescription, sizeof kDetailDescription);
  return ZQ_FT_OK;
}

FT_STATUS FT_OpenEx(void*, unsigned long, FT_HANDLE* handle) {
  if (handle != nullptr) *handle = static_cast<FT_HANDLE>(&gftHandle);
  // A second open would orphan the first context; the one adapter stays with its owner.
  if (gftHandle != nullptr) return ZQ_FT_NO_ADAPTER;
  gftHandle = ftdi_new();
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  int result = ftdi_set_interface(gftHandle, INTERFACE_A);
  int found = ftdi_usb_find_all(gftHandle, &gdevlist, kVendor, kProduct);
  if (found <= 0 || gdevlist == nullptr) {
    ReleaseAll();
    return ZQ_FT_NO_ADAPTER;
  }
  char manufacturer[100] = {0}, description[100] = {0}, serial[100] = {0};
  result |= ftdi_usb_get_strings(gftHandle, gdevlist->dev, manufacturer, sizeof manufacturer, description,
                                 sizeof description, serial, sizeof serial);
  result |= ftdi_usb_open_dev(gftHandle, gdevlist->dev);
  if (result != 0) {
    ReleaseAll();  // a failed open leaves the shim closed, so a later attach searches again
    return FromLibrary(result);
  }
  return ZQ_FT_OK;
}

FT_STATUS FT_Close(FT_HANDLE) {
  if (gftHandle != nullptr) ReleaseAll();
  return ZQ_FT_OK;
}

FT_STATUS FT_ResetDevice(FT_HANDLE) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  return FromLibrary(ftdi_usb_reset(gftHandle));
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE, unsigned long* bytesWaiting) {
  if (bytesWaiting == nullptr) return kInvalidArgument;
  *bytesWaiting = 1;  // reads return what is there, so one byte is always worth asking for
  return ZQ_FT_OK;
}

FT_STATUS FT_SetUSBParameters(FT_HANDLE, unsigned long, unsigned long) { return ZQ_FT_OK; }

FT_STATUS FT_SetTimeouts(FT_HANDLE, unsigned long, unsigned long) { return ZQ_FT_OK; }

FT_STATUS FT_SetChars(FT_HANDLE, unsigned char eventChar, unsigned char eventCharEnabled,
                      unsigned char errorChar, unsigned char errorCharEnabled) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  int result = ftdi_set_event_char(gftHandle, eventChar, eventCharEnabled);
  if (result == 0) result = ftdi_set_error_char(gftHandle, errorChar, errorCharEnabled);
  return FromLibrary(result);
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE, unsigned char latency) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  return FromLibrary(ftdi_set_latency_timer(gftHandle, latency));
}

FT_STATUS FT_GetLatencyTimer(FT_HANDLE, unsigned char* latency) {
  unsigned char value = 0;
  if (gftHandle != nullptr && latency != nullptr && ftdi_get_latency_timer(gftHandle, &value) == 0)
    *latency = value;
  return ZQ_FT_OK;
}

FT_STATUS FT_SetBitMode(FT_HANDLE, unsigned char mask, unsigned char mode) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  return FromLibrary(ftdi_set_bitmode(gftHandle, mask, mode));
}

FT_STATUS FT_Write(FT_HANDLE, void* buffer, unsigned long bytesToWrite, unsigned long* bytesWritten) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite != 0)) return kInvalidArgument;
  int size = bytesToWrite > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(bytesToWrite);
  if (size == 0) {
    *bytesWritten = 0;
    return ZQ_FT_OK;
  }
  int result = ftdi_write_data(gftHandle, static_cast<const unsigned char*>(buffer), size);
  if (result < 0) return FromLibrary(result);
  *bytesWritten = static_cast<unsigned long>(result);
  return ZQ_FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE, void* buffer, unsigned long bytesToRead, unsigned long* bytesRead) {
  if (gftHandle == nullptr) return ZQ_FT_NO_ADAPTER;
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0)) return kInvalidArgument;
  int size = bytesToRead > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(bytesToRead);
  if (size == 0) {
    *bytesRead = 0;
    return ZQ_FT_OK;
  }
  int result = ftdi_read_data(gftHandle, static_cast<unsigned char*>(buffer), size);
  if (result < 0) return FromLibrary(result);
  *bytesRead = static_cast<unsigned long>(result);
  return ZQ_FT_OK;
}

FT_STATUS FT_GetDeviceInfo(FT_HANDLE, unsigned long*, unsigned long*, char*, char*, void*) {
  return ZQ_FT_OK;
}

FT_STATUS FT_SetVIDPID(unsigned long, unsigned long) { return ZQ_FT_OK; }

}  // extern "C"
