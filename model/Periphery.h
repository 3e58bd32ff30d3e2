// Periphery of the processor models: the address decoder for data-memory
// addresses from 0xC0000000 up and the one UART behind it.
//
// The data memories of both generations forward such addresses here through
// ReadPerAddr and WritePerAddr; the model drivers ask CheckItteruptions once
// per paragraph and stop the UART with KillThread. That is the whole interface
// the models need: the periphery never calls back into a data memory.
//
// Four 256-byte windows (low 32 bits 0xC0000100, 0xC0000200, 0xC0100100,
// 0xC0100200) all reach the same UART; offsets 0, 4, 8 and 12 are the data,
// status, control and spare registers. Anything else reads all ones and
// ignores writes.
//
// The UART's queues are bridged to one TCP client on the loopback interface
// (see Uart.h). The periphery argument is the TCP port as decimal text; null
// means port 16400, and "0" lets the system pick a free port (ListeningPort
// tells which).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class TUart;

// The register an address decodes to.
enum class TUartRegister { None, Data, Status, Control, Spare };

class TPeriphery {
 public:
  // The UART bridge's port when the periphery argument is null.
  static constexpr uint16_t DefaultPort = 16400;
  // The port a periphery argument asks for (see TUart::ParsePort): 0 lets
  // the system pick one, null gives DefaultPort.
  static uint16_t PortOf(const char* PeripheryArgument);

  // Creates the UART, which opens the TCP port and starts its threads.
  explicit TPeriphery(const char* PeripheryArgument);
  // Stops the UART threads if KillThread has not already done so.
  ~TPeriphery();
  TPeriphery(const TPeriphery&) = delete;
  TPeriphery& operator=(const TPeriphery&) = delete;

  // All ones for an unmapped address; the popped word for the data register;
  // the register's 32-bit value, zero-extended, otherwise.
  uint64_t ReadPerAddr(uint64_t Address);
  // Stores the low 32 bits into the addressed register or pushes them onto
  // the transmit queue; an unmapped address is ignored.
  void WritePerAddr(uint64_t Address, uint64_t Value);
  // 0x780 (interrupt request lines 7 to 10) when an enabled UART condition
  // holds, else 0; clears the byte-received, byte-sent and zero-received events.
  // Usually no event is raised and the control word enables no request that
  // the status word could make: that is seen here, without a call.
  uint64_t CheckItteruptions() {
    if (Control == nullptr) return 0;
    if (!Events[0]->load(std::memory_order_relaxed) && !Events[1]->load(std::memory_order_relaxed) &&
        !Events[2]->load(std::memory_order_relaxed) &&
        (Control->load(std::memory_order_relaxed) & ((1u << 9) | (1u << 10) | (1u << 14))) == 0)
      return 0;
    return TakeInterruptions();
  }
  // Puts the UART back as it was made, for a program that starts afresh:
  // nothing queued either way, the registers at their first values. The
  // bridge and its client stay.
  void Reset();
  // Stops the UART's threads, closes the TCP port and destroys the UART.
  // Afterwards nothing is mapped. A second call does nothing.
  void KillThread();

  // Window decoder: the register Address selects for a read or a write, or
  // None. DataHit tells whether the address named the data register. The
  // UART's lock must be held (the data register depends on the control word).
  TUartRegister GetDataPointer(uint64_t Address, bool Read, bool& DataHit);

  // The TCP port the bridge listens on, or 0 while it does not listen.
  uint16_t ListeningPort() const;
  // The TCP port the bridge has bound, waiting (at most Timeout) until its
  // server thread has opened the port or given up; 0 when it gave up, the
  // UART is gone or Timeout passed.
  uint16_t WaitForPort(std::chrono::milliseconds Timeout);
  // True once the bridge gave up: the port could not be opened or the
  // network event loop failed. The registers keep working.
  bool ServerFailed() const;
  // True while a TCP client is connected.
  bool HasClient() const;

  TUartRegister DataPointer = TUartRegister::None;
  std::unique_ptr<TUart> Uart;

 private:
  // CheckItteruptions past the quick look.
  uint64_t TakeInterruptions();

  // The UART's byte-received, byte-sent and zero-received events and its
  // control word, for CheckItteruptions' quick look; null without a UART.
  const std::atomic<bool>* Events[3] = {};
  const std::atomic<uint32_t>* Control = nullptr;
};
