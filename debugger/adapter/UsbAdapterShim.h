// The USB adapter shim: the D2XX device functions that the JTAG layer calls,
// implemented over libftdi1 for the one adapter the debugger drives
// (USB 0x096C:0x1449, FT2232 channel A). The functions keep their D2XX names,
// C linkage and D2XX argument types; only one adapter is open at a time.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FT_HANDLE;
typedef unsigned long FT_STATUS;

// Status values of the shim: 0 success, 1 no adapter open or none found;
// anything else is a negative libftdi error code, sign-extended.
enum { ZQ_FT_OK = 0, ZQ_FT_NO_ADAPTER = 1 };

// One entry of the device information list.
typedef struct _ft_device_list_info_node {
  unsigned long Flags;
  unsigned long Type;
  unsigned long ID;
  unsigned long LocId;
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

FT_STATUS FT_CreateDeviceInfoList(unsigned long* numDevices);
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, unsigned long* numDevices);
FT_STATUS FT_GetDeviceInfoDetail(unsigned long index, unsigned long* flags, unsigned long* type,
                                 unsigned long* id, unsigned long* location, void* serialNumber,
                                 void* description, FT_HANDLE* handle);
FT_STATUS FT_OpenEx(void* name, unsigned long openFlags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, unsigned long* bytesWaiting);
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, unsigned long inTransferSize, unsigned long outTransferSize);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, unsigned long readTimeout, unsigned long writeTimeout);
FT_STATUS FT_SetChars(FT_HANDLE handle, unsigned char eventChar, unsigned char eventCharEnabled,
                      unsigned char errorChar, unsigned char errorCharEnabled);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char latency);
FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, unsigned char* latency);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode);
FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, unsigned long bytesToWrite, unsigned long* bytesWritten);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, unsigned long bytesToRead, unsigned long* bytesRead);
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, unsigned long* deviceType, unsigned long* id, char* serialNumber,
                           char* description, void* reserved);
FT_STATUS FT_SetVIDPID(unsigned long vendor, unsigned long product);

#ifdef __cplusplus
}
#endif
