// Test helpers for the UART bridge: a loopback TCP client with bounded waits,
// a deadline poll and the bridge's port variable set for a while.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace uart_test {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kDeadline{10000};

// Polls Condition until it holds or Timeout passes; true when it held.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = kDeadline) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on the loopback address; port 0 picks a free one.
class Listener {
 public:
  explicit Listener(uint16_t port, bool reuse = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    int on = 1;
    if (reuse) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  uint16_t port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The environment variable of the bridge's port for the life of the object;
// the earlier value (or its absence) comes back afterwards.
class PortVariable {
 public:
  explicit PortVariable(const char* value) {
    const char* before = std::getenv("ZQ_UART_PORT");
    had_ = before != nullptr;
    if (had_) before_ = before;
    ok_ = ::setenv("ZQ_UART_PORT", value, 1) == 0;
  }
  ~PortVariable() {
    if (had_)
      ::setenv("ZQ_UART_PORT", before_.c_str(), 1);
    else
      ::unsetenv("ZQ_UART_PORT");
  }
  PortVariable(const PortVariable&) = delete;
  PortVariable& operator=(const PortVariable&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool had_ = false;
  bool ok_ = false;
};

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in address = Loopback(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  bool Send(const std::vector<uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Collects bytes until Count arrived, the peer closed, or Timeout passed.
  std::vector<uint8_t> Receive(size_t count, std::chrono::milliseconds timeout = kDeadline) {
    std::vector<uint8_t> bytes;
    const auto end = Clock::now() + timeout;
    while (bytes.size() < count) {
      const int left = Remaining(end);
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      uint8_t buffer[256];
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

  // True when the peer closed the connection (end of stream or reset)
  // within Timeout; bytes arriving meanwhile are dropped.
  bool WaitClosed(std::chrono::milliseconds timeout = kDeadline) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      const int left = Remaining(end);
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      uint8_t buffer[64];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0) return true;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static int Remaining(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace uart_test
