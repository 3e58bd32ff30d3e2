// The UART: its queues with their status bits, its register decoder and the
// TCP bridge that moves the queues' words to and from one client.
#include "model/Uart.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <iostream>

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using boost::system::error_code;

// ---------------------------------------------------------------------------
// Queues

uint32_t FIFO::read() {
  uint32_t word = Words[0];
  for (int64_t i = 1; i < Capacity; ++i) Words[i - 1] = Words[i];
  Words[Capacity - 1] = 0;
  if (Last >= 0) --Last;
  UpdateStatus(false);
  return word;
}

void FIFO::Clear() {
  for (int64_t i = 0; i <= Last; ++i) Words[i] = 0;
  Last = -1;
}

void FIFO::write(uint32_t Word) {
  const bool discarded = Last + 1 >= Capacity;
  if (!discarded) Words[++Last] = Word;
  UpdateStatus(discarded);
}

void FIFO::UpdateStatus(bool Discarded) {
  if (IsReceiver)
    CheckStatusResiver(Discarded);
  else
    CheckStatusTransiver();
}

void FIFO::CheckStatusResiver(bool Discarded) {
  const int64_t n = Count();
  // Clears bits 0, 3, 4, 8 and 16 to 31; bit 10 (queue was full) stays until
  // the program rewrites the status register.
  uint32_t status = StatusWord & 0x0000FEE6u;
  if (n >= 1) status |= 1u << 0;
  if (n == Capacity) status |= 1u << 10;
  if (Discarded) status |= 1u << 4;
  if (n >= 1025) status |= 1u << 8;
  if (n >= 1) status |= static_cast<uint32_t>((n - 1) % 32) << 27;
  __atomic_store_n(&StatusWord, status, __ATOMIC_RELAXED);
}

void FIFO::CheckStatusTransiver() {
  const int64_t n = Count();
  // Keeps bits 0, 1, 3, 4, 8, 10 and 17 to 22; bits 19 to 22 are not cleared
  // before the queue index is ORed in, as the device register behaves.
  uint32_t status = StatusWord & 0x007E051Bu;
  if (n == 0) status |= 1u << 2;
  if (n >= 1025) status |= 1u << 7;
  if (n == Capacity) status |= 1u << 9;
  if (n >= 1) status |= static_cast<uint32_t>(n - 1) << 19;
  __atomic_store_n(&StatusWord, status, __ATOMIC_RELAXED);
}

// ---------------------------------------------------------------------------
// Server and connections (event-loop thread)

server::server(TUart* Uart, asio::io_context& Loop, uint16_t Port)
    : Owner(Uart), EventLoop(Loop), Acceptor(Loop), RetryTimer(Loop) {
  // Loopback only: the bridge has no peer check, so it is not offered to
  // other hosts.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), Port);
  Acceptor.open(endpoint.protocol());
  Acceptor.set_option(tcp::acceptor::reuse_address(true));
  Acceptor.bind(endpoint);
  Acceptor.listen();
  start_accept();
}

uint16_t server::LocalPort() const {
  error_code error;
  const tcp::endpoint endpoint = Acceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void server::start_accept() {
  if (Stopping) return;
  auto next = std::make_shared<session>(EventLoop);
  Acceptor.async_accept(next->socket(),
                        [this, next](const error_code& error) { handle_accept(next, error); });
}

void server::handle_accept(const std::shared_ptr<session>& Session, const error_code& Error) {
  if (Stopping || Error == asio::error::operation_aborted) return;
  if (Error) {
    // Out of descriptors or buffers: try again shortly instead of spinning.
    RetryTimer.expires_after(std::chrono::milliseconds(100));
    RetryTimer.async_wait([this](const error_code& error) {
      if (!error) start_accept();
    });
    return;
  }
  Session->Owner = Owner;
  // The newest client wins. It becomes current before the previous one is
  // closed, so the bridge never looks unconnected in between.
  std::shared_ptr<session> previous = std::move(CurrentSession);
  CurrentSession = Session;
  Owner->SessionActive = true;
  if (previous) CloseSession(previous);
  Session->start();
  start_accept();
}

void server::CloseSession(std::shared_ptr<session> Session) {
  // Session is a copy: it may be CurrentSession itself, which is reset below.
  if (SessionDeleteStarted || !Session) return;
  SessionDeleteStarted = true;
  if (CurrentSession == Session) {
    CurrentSession.reset();
    Owner->SessionActive = false;
  }
  error_code ignored;
  Session->socket().close(ignored);  // outstanding operations end as aborted
  SessionDeleteStarted = false;
}

void server::Shutdown() {
  Stopping = true;
  RetryTimer.cancel();
  error_code ignored;
  Acceptor.close(ignored);
  if (CurrentSession) CloseSession(CurrentSession);
}

// ---------------------------------------------------------------------------
// UART

TUart::TUart(const char* Text) {
  if (Text != nullptr) {
    PortText = Text;
    HasPortText = true;
  }
  try {
    ServerThread = std::thread([this] { StartServer(); });
    TransmitterThread = std::thread([this] { StartTransmitter(); });
    ReceiverThread = std::thread([this] { StartResever(); });
  } catch (const std::exception& error) {
    // No thread could be started: the registers work, the bridge does not.
    ReportError(error.what());
    GiveUp(error.what());
    PortSettled();
    Kill();
  }
}

TUart::~TUart() { Kill(); }

uint16_t TUart::ParsePort(const char* Text) {
  if (Text == nullptr) return DefaultPort;
  while (*Text != '\0' && std::isspace(static_cast<unsigned char>(*Text))) ++Text;
  if (!std::isdigit(static_cast<unsigned char>(*Text))) return DefaultPort;
  uint32_t port = 0;
  for (; std::isdigit(static_cast<unsigned char>(*Text)); ++Text)
    port = (port * 10 + static_cast<uint32_t>(*Text - '0')) % 65536u;
  return static_cast<uint16_t>(port);
}

TUartRegister TUart::DefineAddr(uint32_t Address, bool Read, bool& DataHit) {
  DataHit = false;
  switch (Address & 0xFFu) {
    case 0x00: {
      const uint32_t enable = Read ? (1u << 0) : (1u << 1);
      if ((ControlWord.load(std::memory_order_relaxed) & (enable | (1u << 31))) == 0)
        return TUartRegister::None;
      DataHit = true;
      return TUartRegister::Data;
    }
    case 0x04: return TUartRegister::Status;
    case 0x08: return TUartRegister::Control;
    case 0x0C: return TUartRegister::Spare;
    default: return TUartRegister::None;
  }
}

void TUart::ReportError(const char* What) {
  const std::string line = std::string("Exception: ") + What + "\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

void TUart::GiveUp(const char* What) {
  // The network error alone goes to the error stream, which the IDE does
  // not show: the console is told too, once, before the failure is marked.
  if (!NotBridgedSaid.exchange(true)) {
    const uint16_t port = ParsePort(HasPortText ? PortText.c_str() : nullptr);
    std::cout << "The UART bridge on TCP port " + std::to_string(port) + " failed (" + What +
                     "): the program`s UART is not bridged\n"
              << std::flush;
  }
  ServerGaveUp = true;
}

void TUart::PortSettled() {
  {
    std::lock_guard<std::mutex> guard(PortMutex);
    PortKnown = true;
  }
  PortSignal.notify_all();
}

uint16_t TUart::WaitForPort(std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> guard(PortMutex);
  if (!PortSignal.wait_for(guard, Timeout, [this] { return PortKnown; })) return 0;
  return BoundPort;
}

bool TUart::WaitForStop(std::chrono::milliseconds Duration) {
  std::unique_lock<std::mutex> guard(StopMutex);
  return StopSignal.wait_for(guard, Duration, [this] { return StopRequested.load(); });
}

void TUart::Kill() {
  if (Killed.exchange(true)) return;
  {
    std::lock_guard<std::mutex> guard(StopMutex);
    StopRequested = true;
  }
  StopSignal.notify_all();
  if (ReceiverThread.joinable()) ReceiverThread.join();
  if (TransmitterThread.joinable()) TransmitterThread.join();
  // The acceptor and the connection are closed on the event-loop thread,
  // which then leaves its loop. If the server thread never reached its loop
  // (the port could not be opened) the posted work is simply dropped.
  try {
    asio::post(EventLoop, [this] {
      if (RunningServer != nullptr) RunningServer->Shutdown();
      EventLoop.stop();
    });
  } catch (...) {
    EventLoop.stop();
  }
  if (ServerThread.joinable()) ServerThread.join();
}

void TUart::Reset() {
  std::lock_guard<std::mutex> guard(Lock);
  ReceiveQueue.Clear();
  TransmitQueue.Clear();
  __atomic_store_n(&StatusWord, InitialStatus, __ATOMIC_RELAXED);
  ControlWord = 0;
  SpareWord = 0;
  ZeroReceived = false;
  ByteReceived = false;
  ByteSent = false;
}

void TUart::StartServer() {
  std::unique_ptr<server> running;
  try {
    running.reset(new server(this, EventLoop, ParsePort(HasPortText ? PortText.c_str() : nullptr)));
    RunningServer = running.get();
    BoundPort = running->LocalPort();
    ServerRunning = true;
    PortSettled();
    EventLoop.run();
    if (StopRequested) {
      // Let the completions of the operations that the shutdown aborted run
      // here, on this thread, before the server and its connections go.
      EventLoop.restart();
      EventLoop.poll();
    }
  } catch (const std::exception& error) {
    ReportError(error.what());
    GiveUp(error.what());
  } catch (...) {
    ReportError("unknown error");
    GiveUp("unknown error");
  }
  RunningServer = nullptr;
  ServerRunning = false;
  SessionActive = false;
  try {
    running.reset();  // closes the acceptor and any connection left
  } catch (...) {
  }
  BoundPort = 0;
  PortSettled();
}

void TUart::StartTransmitter() {
  try {
    do {
      // These two events last until the next pass at most.
      ByteReceived = false;
      ByteSent = false;
      if (ServerRunning && SessionActive && !WriteOutstanding) {
        bool pending;
        {
          std::lock_guard<std::mutex> guard(Lock);
          pending = TransmitQueue.Count() > 0;
        }
        if (pending) asio::post(EventLoop, [this] { TransmitOnLoop(); });
      }
    } while (!WaitForStop(std::chrono::milliseconds(1)));
  } catch (const std::exception& error) {
    ReportError(error.what());
  } catch (...) {
    ReportError("unknown error");
  }
}

void TUart::TransmitOnLoop() {
  server* running = RunningServer;
  if (StopRequested || running == nullptr || !running->CurrentSession || WriteOutstanding) return;
  {
    // Only a word that the program really queued goes out, whatever the
    // program wrote into the status register.
    std::lock_guard<std::mutex> guard(Lock);
    if (TransmitQueue.Count() == 0) return;
    TxByte = static_cast<uint8_t>(TransmitQueue.read() & 0xFFu);
  }
  ByteSent = true;
  WriteOutstanding = true;
  std::shared_ptr<session> connection = running->CurrentSession;
  asio::async_write(
      connection->socket(), asio::buffer(&TxByte, 1),
      [this, connection](const error_code& error, std::size_t) { handle_write(connection, error); });
}

void TUart::handle_write(const std::shared_ptr<session>& Session, const error_code& Error) {
  WriteOutstanding = false;
  // The popped word is not sent again; a failed connection is closed.
  if (Error && RunningServer != nullptr && RunningServer->CurrentSession == Session)
    RunningServer->CloseSession(Session);
}

void TUart::StartResever() {
  try {
    while (!WaitForStop(std::chrono::milliseconds(10))) {
      if (ServerRunning && SessionActive) {
        if (!ReadOutstanding) asio::post(EventLoop, [this] { ReceiveOnLoop(); });
      } else if (ServerRunning) {
        if (WaitForStop(std::chrono::milliseconds(100))) break;
      }
    }
  } catch (...) {
    // An error here ends the receiver quietly; the rest of the UART goes on.
  }
}

void TUart::ReceiveOnLoop() {
  server* running = RunningServer;
  if (StopRequested || running == nullptr || !running->CurrentSession || ReadOutstanding) return;
  ReadOutstanding = true;
  std::shared_ptr<session> connection = running->CurrentSession;
  asio::async_read(connection->socket(), asio::buffer(&RxByte, 1),
                   [this, connection](const error_code& error, std::size_t bytes) {
                     handle_read(connection, error, bytes);
                   });
}

void TUart::handle_read(const std::shared_ptr<session>& Session, const error_code& Error, std::size_t Bytes) {
  ReadOutstanding = false;
  if (!Error && Bytes == 1) {
    const uint8_t byte = RxByte;
    {
      std::lock_guard<std::mutex> guard(Lock);
      ReceiveQueue.write(byte);
    }
    // The word is queued before the events announce it.
    if (byte == 0) ZeroReceived = true;
    ByteReceived = true;
    return;
  }
  // A client that went away is dropped at once, so that words written in the
  // meantime wait in the transmit queue for the next client instead of being
  // sent into a dead connection.
  if (Error != asio::error::operation_aborted && RunningServer != nullptr &&
      RunningServer->CurrentSession == Session)
    RunningServer->CloseSession(Session);
}
