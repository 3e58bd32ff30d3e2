// The adapter shim against the real libftdi with no adapter plugged in.
#include "debugger/adapter/UsbAdapterShim.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(UsbAdapterShim, SearchWithoutAdapterFindsNoneAndStaysClosed) {
  unsigned long count = 77;
  FT_STATUS st = FT_CreateDeviceInfoList(&count);
  EXPECT_EQ(0u, count);
  // 0 when a USB session could be started, 1 when not even that worked.
  EXPECT_TRUE(st == 0 || st == 1) << st;
  // Still closed: a device call answers "no adapter open".
  unsigned char byte = 0x55;
  unsigned long written = 9;
  EXPECT_EQ(1u, FT_Write(nullptr, &byte, 1, &written));
  EXPECT_EQ(9u, written);
  // A second search runs again rather than answering "open".
  EXPECT_TRUE(FT_CreateDeviceInfoList(&count) <= 1u);
  EXPECT_EQ(0u, count);
}

TEST(UsbAdapterShim, OpenWithoutAdapterFailsCleanlyEveryTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    FT_HANDLE handle = nullptr;
    char name[] = "VornTAP";
    EXPECT_EQ(1u, FT_OpenEx(name, 2, &handle));
    EXPECT_NE(nullptr, handle);  // the token is handed out all the same
    unsigned char buffer[8] = {0};
    unsigned long count = 42;
    EXPECT_EQ(1u, FT_Read(handle, buffer, sizeof buffer, &count));
    EXPECT_EQ(42u, count);
    EXPECT_EQ(1u, FT_Read(handle, buffer, 0, &count));
    EXPECT_EQ(1u, FT_Write(handle, buffer, sizeof buffer, &count));
    EXPECT_EQ(1u, FT_ResetDevice(handle));
    EXPECT_EQ(1u, FT_SetBitMode(handle, 0, 2));
    EXPECT_EQ(1u, FT_SetLatencyTimer(handle, 16));
    EXPECT_EQ(1u, FT_SetChars(handle, 0, 0, 0, 0));
    EXPECT_EQ(0u, FT_Close(handle));
  }
}

TEST(UsbAdapterShim, InformationFunctions) {
  FT_DEVICE_LIST_INFO_NODE nodes[3];
  std::memset(nodes, 0xAB, sizeof nodes);
  unsigned long count = 2;
  EXPECT_EQ(0u, FT_GetDeviceInfoList(nodes, &count));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(4u, nodes[i].Type);
    EXPECT_STREQ("VornTAP A", nodes[i].Description);
    EXPECT_EQ(static_cast<unsigned char>(0xAB), static_cast<unsigned char>(nodes[i].SerialNumber[0]));
  }
  EXPECT_EQ(static_cast<unsigned char>(0xAB), static_cast<unsigned char>(nodes[2].Description[0]));

  unsigned long flags = 5, type = 6, id = 7, location = 0;
  char serial[16] = "keep";
  char description[64];
  std::memset(description, 'x', sizeof description);
  EXPECT_EQ(0u, FT_GetDeviceInfoDetail(3, &flags, &type, &id, &location, serial, description, nullptr));
  EXPECT_STREQ("VornTAP", description);
  EXPECT_EQ('x', description[8]);  // exactly eight bytes written
  EXPECT_EQ(0u, location);
  EXPECT_EQ(6u, type);
  EXPECT_STREQ("keep", serial);

  unsigned long waiting = 0;
  EXPECT_EQ(0u, FT_GetQueueStatus(nullptr, &waiting));
  EXPECT_EQ(1u, waiting);
  unsigned long deviceType = 0;
  EXPECT_EQ(0u, FT_GetDeviceInfo(nullptr, &deviceType, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, deviceType);
  unsigned char latency = 99;
  EXPECT_EQ(0u, FT_GetLatencyTimer(nullptr, &latency));
  EXPECT_EQ(99u, latency);
  EXPECT_EQ(0u, FT_SetVIDPID(1, 2));
  EXPECT_EQ(0u, FT_SetUSBParameters(nullptr, 65536, 65536));
  EXPECT_EQ(0u, FT_SetTimeouts(nullptr, 100, 5000));
  // Bad arguments get a status instead of a crash.
  EXPECT_NE(0u, FT_GetDeviceInfoList(nullptr, &count));
  EXPECT_NE(0u, FT_GetQueueStatus(nullptr, nullptr));
}

}  // namespace
