// The periphery: decodes the four UART windows and forwards register accesses
// and the interrupt query to the UART.
#include "model/Periphery.h"

#include <mutex>

#include "model/Uart.h"

namespace {

const uint64_t kAllOnes = ~uint64_t{0};

bool IsUartWindow(uint32_t Address) {
  switch (Address & 0xFFFFFF00u) {
    case 0xC0000100u:
    case 0xC0000200u:
    case 0xC0100100u:
    case 0xC0100200u: return true;
    default: return false;
  }
}

}  // namespace

TPeriphery::TPeriphery(const char* PeripheryArgument) : Uart(new TUart(PeripheryArgument)) {
  Events[0] = &Uart->ByteReceived;
  Events[1] = &Uart->ByteSent;
  Events[2] = &Uart->ZeroReceived;
  Control = &Uart->ControlWord;
}

TPeriphery::~TPeriphery() { KillThread(); }

void TPeriphery::KillThread() {
  if (!Uart) return;
  Control = nullptr;
  for (const std::atomic<bool>*& event : Events) event = nullptr;
  Uart->Kill();
  Uart.reset();
  DataPointer = TUartRegister::None;
}

void TPeriphery::Reset() {
  DataPointer = TUartRegister::None;
  if (Uart) Uart->Reset();
}

TUartRegister TPeriphery::GetDataPointer(uint64_t Address, bool Read, bool& DataHit) {
  DataHit = false;
  DataPointer = TUartRegister::None;
  const uint32_t low = static_cast<uint32_t>(Address);  // the upper half is ignored
  if (Uart && IsUartWindow(low)) DataPointer = Uart->DefineAddr(low, Read, DataHit);
  return DataPointer;
}

uint64_t TPeriphery::ReadPerAddr(uint64_t Address) {
  if (!Uart) return kAllOnes;
  std::lock_guard<std::mutex> guard(Uart->Lock);
  bool dataHit = false;
  switch (GetDataPointer(Address, true, dataHit)) {
    case TUartRegister::Data: return Uart->ReceiveQueue.read();
    case TUartRegister::Status: return Uart->StatusWord;
    case TUartRegister::Control: return Uart->ControlWord.load(std::memory_order_relaxed);
    case TUartRegister::Spare: return Uart->SpareWord;
    case TUartRegister::None: break;
  }
  return kAllOnes;
}

void TPeriphery::WritePerAddr(uint64_t Address, uint64_t Value) {
  if (!Uart) return;
  const uint32_t word = static_cast<uint32_t>(Value);
  std::lock_guard<std::mutex> guard(Uart->Lock);
  bool dataHit = false;
  switch (GetDataPointer(Address, false, dataHit)) {
    case TUartRegister::Data: Uart->TransmitQueue.write(word); break;
    case TUartRegister::Status: __atomic_store_n(&Uart->StatusWord, word, __ATOMIC_RELAXED); break;
    case TUartRegister::Control: Uart->ControlWord.store(word, std::memory_order_relaxed); break;
    case TUartRegister::Spare: Uart->SpareWord = word; break;
    case TUartRegister::None: break;
  }
}

uint64_t TPeriphery::TakeInterruptions() {
  // Take the events and clear them in one step, so that an event raised by
  // the bridge meanwhile is seen now or by the next call, never lost. An
  // event seen clear needs no clearing: one raised after the look is seen
  // by the next call, as it would be after the exchange.
  const auto take = [](std::atomic<bool>& event) {
    return event.load(std::memory_order_relaxed) && event.exchange(false);
  };
  const bool received = take(Uart->ByteReceived);
  const bool sent = take(Uart->ByteSent);
  const bool zero = take(Uart->ZeroReceived);
  // No lock: each word is read as one atomic value (see TUart::Lock).
  const uint32_t status = __atomic_load_n(&Uart->StatusWord, __ATOMIC_RELAXED);
  const uint32_t control = Uart->ControlWord.load(std::memory_order_relaxed);
  const bool request = ((status & 0xFC000000u) != 0 && (control & (1u << 10)) != 0) ||
                       ((status & 0x03F00000u) != 0 && (control & (1u << 9)) != 0) ||
                       ((status & (1u << 2)) != 0 && (control & (1u << 14)) != 0) ||
                       (received && (control & (1u << 2)) != 0) || (sent && (control & (1u << 3)) != 0) ||
                       (zero && (control & (1u << 12)) != 0);
  return request ? 0x780u : 0u;
}

uint16_t TPeriphery::ListeningPort() const { return Uart ? Uart->ListeningPort() : 0; }

uint16_t TPeriphery::WaitForPort(std::chrono::milliseconds Timeout) {
  return Uart ? Uart->WaitForPort(Timeout) : 0;
}

uint16_t TPeriphery::PortOf(const char* PeripheryArgument) { return TUart::ParsePort(PeripheryArgument); }

bool TPeriphery::ServerFailed() const { return Uart ? Uart->ServerFailed() : false; }

bool TPeriphery::HasClient() const { return Uart ? Uart->HasClient() : false; }
