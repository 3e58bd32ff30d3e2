// The UART behind the periphery and its TCP bridge.
//
// Registers and queues: the program reads and writes the status, control and
// spare words and the two 2048-word queues through TPeriphery. One lock per
// UART (Lock) guards the queues and the three words.
//
// Bridge: three threads per UART.
//  - The server thread opens an IPv4 TCP acceptor on the loopback address and
//    runs the network event loop. Every Asio object (acceptor, sockets,
//    timers) is touched only on this thread.
//  - The transmitter thread paces the output: once a millisecond it asks the
//    event loop to send one queued word as one byte to the client.
//  - The receiver thread paces the input: every 10 milliseconds it asks the
//    event loop to read one byte from the client into the receive queue.
// The two pacing threads only post work to the event loop. One client at a
// time; a new connection replaces the previous one. Kill stops and joins all
// three threads; the destructor does so too when Kill was not called.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "model/Periphery.h"

class TUart;

// One UART queue: up to 2048 words, the oldest at index 0. Every pop and
// push ends with the status update of its queue. Not locked by itself: the
// owning UART's lock guards it.
class FIFO {
 public:
  static constexpr int64_t Capacity = 2048;

  FIFO(uint32_t& Status, bool Receiver) : StatusWord(Status), IsReceiver(Receiver) {}

  // Empties the queue; no status update.
  void Clear();
  // Pops the oldest word; 0 from an empty queue.
  uint32_t read();
  // Pushes a word; a full queue discards it.
  void write(uint32_t Word);
  int64_t Count() const { return Last + 1; }

  // Status bits of the receive queue; Discarded marks a push that was lost.
  void CheckStatusResiver(bool Discarded = false);
  // Status bits of the transmit queue.
  void CheckStatusTransiver();

  uint32_t& StatusWord;  // written with atomic stores (see TUart::Lock)
  bool IsReceiver;
  uint32_t Words[Capacity] = {};
  int64_t Last = -1;

 private:
  void UpdateStatus(bool Discarded);
};

// One accepted connection. Lives on the event-loop thread.
class session : public std::enable_shared_from_this<session> {
 public:
  explicit session(boost::asio::io_context& EventLoop) : Socket(EventLoop) {}
  boost::asio::ip::tcp::socket& socket() { return Socket; }
  // Nothing to start: the UART's pacing threads move the connection's bytes.
  void start() {}

  TUart* Owner = nullptr;

 private:
  boost::asio::ip::tcp::socket Socket;
};

// The TCP acceptor and the current connection. Lives on the event-loop thread.
class server {
 public:
  // Opens, binds and listens on the loopback address; throws on failure.
  server(TUart* Uart, boost::asio::io_context& Loop, uint16_t Port);

  void start_accept();
  void handle_accept(const std::shared_ptr<session>& Session, const boost::system::error_code& Error);
  // Closes a connection; detaches it first when it is the current one.
  void CloseSession(std::shared_ptr<session> Session);
  // Closes the acceptor and the current connection; no accept follows.
  void Shutdown();
  uint16_t LocalPort() const;

  TUart* Owner;
  std::shared_ptr<session> CurrentSession;
  boost::asio::io_context& EventLoop;
  boost::asio::ip::tcp::acceptor Acceptor;

 private:
  boost::asio::steady_timer RetryTimer;
  // Set while a connection is being closed, so that a close started from
  // inside a close does nothing. Kept per server: two models' bridges must
  // not skip each other's closes.
  bool SessionDeleteStarted = false;
  bool Stopping = false;
};

class TUart {
 public:
  static constexpr uint16_t DefaultPort = TPeriphery::DefaultPort;

  // Starts the bridge on the port named by PortText (null: DefaultPort).
  explicit TUart(const char* PortText);
  ~TUart();
  TUart(const TUart&) = delete;
  TUart& operator=(const TUart&) = delete;

  // Stops and joins the three threads and closes the port and the
  // connection. A second call does nothing.
  void Kill();
  // Empties both queues and sets the registers and events to their first
  // values: words of a run that has ended are not sent to a later client,
  // nor is a byte received for it read by the next. The connection stays.
  void Reset();

  // The register that the low 32 bits of an address select, including the
  // enable test of the data register. Lock must be held.
  TUartRegister DefineAddr(uint32_t Address, bool Read, bool& DataHit);

  // The port a periphery argument names: the decimal number at its start
  // (leading white space skipped, reading stops at the first non-digit),
  // modulo 65536; DefaultPort when the text is null or starts with no digit.
  static uint16_t ParsePort(const char* Text);

  uint16_t ListeningPort() const { return BoundPort; }
  // The port the bridge has bound, once its server thread has opened it or
  // given up: 0 when the port could not be opened, the bridge has stopped,
  // or Timeout passed first. Returns as soon as the server thread knows.
  uint16_t WaitForPort(std::chrono::milliseconds Timeout);
  bool ServerFailed() const { return ServerGaveUp; }
  bool HasClient() const { return SessionActive; }

  // Thread bodies.
  void StartServer();
  void StartTransmitter();
  void StartResever();
  // Completion handlers of the one-byte read and write (event-loop thread).
  void handle_read(const std::shared_ptr<session>& Session, const boost::system::error_code& Error,
                   std::size_t Bytes);
  void handle_write(const std::shared_ptr<session>& Session, const boost::system::error_code& Error);

  // Guards both queues and the three words. The once-a-paragraph interrupt
  // query reads the status and control words without it: the control word
  // is atomic, and every store to the status word (which a queue update makes
  // in one step) is an atomic store, read there with an atomic load. So the
  // query sees each word as it was before or after a change, never torn.
  std::mutex Lock;
  static constexpr uint32_t InitialStatus = 6;  // bits 1 and 2: transmit queue empty
  uint32_t StatusWord = InitialStatus;
  std::atomic<uint32_t> ControlWord{0};
  std::atomic<bool> ZeroReceived{false};
  std::atomic<bool> ByteReceived{false};
  std::atomic<bool> ByteSent{false};
  server* RunningServer = nullptr;  // event-loop thread only
  FIFO ReceiveQueue{StatusWord, true};
  FIFO TransmitQueue{StatusWord, false};
  uint32_t SpareWord = 0;
  std::thread ReceiverThread;
  std::thread TransmitterThread;
  std::thread ServerThread;
  std::atomic<bool> StopRequested{false};
  std::string PortText;
  bool HasPortText = false;
  boost::asio::io_context EventLoop;
  uint8_t TxByte = 0;
  uint8_t RxByte = 0;

 private:
  friend class server;

  // Waits up to Duration for a stop request; true when stop was requested.
  bool WaitForStop(std::chrono::milliseconds Duration);
  // Event-loop side of the pacing threads.
  void TransmitOnLoop();
  void ReceiveOnLoop();
  static void ReportError(const char* What);
  // The server thread has bound its port or will never bind it: wakes
  // WaitForPort.
  void PortSettled();
  // The bridge could not be started: says so once on the console (the port
  // and that the program's UART is not bridged) and marks the failure.
  void GiveUp(const char* What);

  std::mutex StopMutex;
  std::condition_variable StopSignal;
  std::atomic<bool> Killed{false};
  std::atomic<bool> ServerRunning{false};
  std::atomic<bool> ServerGaveUp{false};
  std::atomic<bool> NotBridgedSaid{false};
  std::atomic<bool> SessionActive{false};
  std::atomic<bool> ReadOutstanding{false};
  std::atomic<bool> WriteOutstanding{false};
  std::atomic<uint16_t> BoundPort{0};
  std::mutex PortMutex;
  std::condition_variable PortSignal;
  bool PortKnown = false;  // guarded by PortMutex
};
