// The debugger's JTAG layer: scans through the MPSSE engine of a dual-channel
// USB adapter, reached through the D2XX device calls (UsbPort.h). C interface:
// open a device by description and location, set it up with a clock
// divisor, shift instruction and data registers, drive the general-purpose
// pins, close.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long JTAG_STATUS;
typedef unsigned long JTAG_HANDLE;

// Status values.
enum {
  JTAG_OK = 0,
  JTAG_INVALID_HANDLE = 1,
  JTAG_DEVICE_NOT_FOUND = 2,
  JTAG_DEVICE_NOT_OPENED = 3,
  JTAG_IO_ERROR = 4,  // the USB transfer itself failed (device lost, write refused)
  JTAG_INSUFFICIENT_RESOURCES = 5,
  JTAG_INVALID_PARAMETER = 6,  // null pointer or an unusable value
  JTAG_DEVICE_IN_USE = 7,      // a device is already open through this layer
  JTAG_INVALID_CLOCK_DIVISOR = 8,
  JTAG_INVALID_BIT_COUNT = 9,  // zero bits, or more than a 65536-byte buffer holds
  JTAG_BUFFER_TOO_SMALL = 10,  // fewer bytes given than the bits need
  JTAG_INVALID_TAP_STATE = 11,
  JTAG_ENGINE_NOT_SYNCHRONISED = 12,
  JTAG_NO_ANSWER = 18  // the device did not deliver the answer in time; worth another try
};

// Final TAP controller states of a scan.
enum { JTAG_TEST_LOGIC_RESET = 1, JTAG_RUN_TEST_IDLE = 2 };

// Largest scan: what a 65536-byte buffer holds.
enum { JTAG_MAX_SCAN_BYTES = 65536 };

// Direction and level of four general-purpose pins; pin 1 of the low set is
// GPIOL0, the adapter's line to the target's reset.
typedef struct Ft_Input_Output_Pins {
  int pin1Output, pin1High;
  int pin2Output, pin2High;
  int pin3Output, pin3High;
  int pin4Output, pin4High;
} Ft_Input_Output_Pins;

JTAG_STATUS JTAG_OpenEx(const char* description, unsigned long location, JTAG_HANDLE* handle);
JTAG_STATUS JTAG_InitDevice(JTAG_HANDLE handle, unsigned long clockDivisor);
JTAG_STATUS JTAG_Close(JTAG_HANDLE handle);
// Shifts numBits bits of buffer (bit i = bit i%8 of byte i/8, bit 0 first)
// into the instruction register (instructionRegister nonzero) or the data
// register, and leaves the TAP controller in finalState.
JTAG_STATUS JTAG_Write(JTAG_HANDLE handle, int instructionRegister, unsigned long numBits,
                       const unsigned char* buffer, unsigned long numBytes, unsigned long finalState);
// Shifts numBits bits out of a register (zeros go in) into buffer, which must
// hold (numBits + 7) / 8 bytes; *numBytesReturned tells how many it filled.
JTAG_STATUS JTAG_Read(JTAG_HANDLE handle, int instructionRegister, unsigned long numBits,
                      unsigned char* buffer, unsigned long* numBytesReturned, unsigned long finalState);
JTAG_STATUS JTAG_SetGPIOs(JTAG_HANDLE handle, int controlLowPins, const Ft_Input_Output_Pins* lowPins,
                          int controlHighPins, const Ft_Input_Output_Pins* highPins);

#ifdef __cplusplus
}
#endif
