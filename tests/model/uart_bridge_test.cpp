// The UART's TCP bridge, driven over loopback with real client sockets. Every
// periphery listens on a port the system picks; every wait has a deadline.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "model/Periphery.h"
#include "tests/model/UartTestSupport.h"
#include "tests/model/support/ModelHarness.h"

namespace {

using uart_test::Client;
using uart_test::Listener;
using uart_test::WaitUntil;

const uint64_t kData = 0xC0100200u, kStatus = 0xC0100204u, kControl = 0xC0100208u;
const uint32_t kReceiveEnable = 1u << 0, kTransmitEnable = 1u << 1;

class UartBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periphery_ = std::make_unique<TPeriphery>("0");
    ASSERT_TRUE(WaitUntil([&] { return periphery_->ListeningPort() != 0; }));
    port_ = periphery_->ListeningPort();
  }
  uint32_t Status() { return static_cast<uint32_t>(periphery_->ReadPerAddr(kStatus)); }
  uint64_t ReceivedCount() {
    const uint32_t status = Status();
    return (status & 1u) ? ((status >> 27) + 1) : 0;
  }
  std::unique_ptr<Client> ConnectedClient() {
    auto client = std::make_unique<Client>(port_);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(WaitUntil([&] { return periphery_->HasClient(); }));
    return client;
  }
  // True when nothing listens on Port any more: a socket can bind it.
  static bool PortIsFree(uint16_t port) { return Listener(port, true).ok(); }

  std::unique_ptr<TPeriphery> periphery_;
  uint16_t port_ = 0;
};

TEST_F(UartBridgeTest, ClientBytesArriveInTheReceiveQueue) {
  auto client = ConnectedClient();
  ASSERT_TRUE(client->Send({0x41, 0x00}));
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCount() == 2; }));
  EXPECT_EQ(Status() & 1u, 1u);
  EXPECT_EQ(Status() >> 27, 1u);

  // A zero byte raises the interrupt request once.
  periphery_->WritePerAddr(kControl, kReceiveEnable | (1u << 12));
  EXPECT_EQ(periphery_->CheckItteruptions(), 0x780u);
  EXPECT_EQ(periphery_->CheckItteruptions(), 0u);

  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0x41u);
  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0x00u);
  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0x00u);  // empty
  EXPECT_EQ(Status() & 1u, 0u);
}

TEST_F(UartBridgeTest, WordsLeaveAsTheirLowByte) {
  auto client = ConnectedClient();
  periphery_->WritePerAddr(kControl, kTransmitEnable);
  for (uint64_t word : {0x1234ull, 0x41ull, 0x100ull, 0xFFFFFFFFFFFFFFFFull})
    periphery_->WritePerAddr(kData, word);
  EXPECT_EQ(client->Receive(4), (std::vector<uint8_t>{0x34, 0x41, 0x00, 0xFF}));
  EXPECT_TRUE(WaitUntil([&] { return (Status() & 4u) != 0; }));  // transmit queue empty again
  // Nothing but what was written goes out.
  EXPECT_TRUE(client->Receive(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(UartBridgeTest, WordsWrittenBeforeAClientConnectsWaitForIt) {
  periphery_->WritePerAddr(kControl, kTransmitEnable);
  for (uint32_t word : {1u, 2u, 3u}) periphery_->WritePerAddr(kData, word);
  EXPECT_EQ(Status() & 4u, 0u);
  auto client = ConnectedClient();
  EXPECT_EQ(client->Receive(3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(UartBridgeTest, NewClientReplacesThePreviousOne) {
  auto first = ConnectedClient();
  Client second(port_);
  ASSERT_TRUE(second.connected());
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_TRUE(periphery_->HasClient());

  ASSERT_TRUE(second.Send({0x5A}));
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCount() == 1; }));
  periphery_->WritePerAddr(kControl, kReceiveEnable | kTransmitEnable);
  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0x5Au);
  periphery_->WritePerAddr(kData, 0x77);
  EXPECT_EQ(second.Receive(1), (std::vector<uint8_t>{0x77}));
}

TEST_F(UartBridgeTest, WordsWaitForTheNextClientAfterADisconnect) {
  auto first = ConnectedClient();
  first->Close();
  ASSERT_TRUE(WaitUntil([&] { return !periphery_->HasClient(); }));
  periphery_->WritePerAddr(kControl, kTransmitEnable);
  periphery_->WritePerAddr(kData, 0x61);
  periphery_->WritePerAddr(kData, 0x62);
  auto second = ConnectedClient();
  EXPECT_EQ(second->Receive(2), (std::vector<uint8_t>{0x61, 0x62}));
}

// A run that ended left a byte it received and words it wrote with no client
// there; the reset for the next run drops both, so a client that connects
// afterwards gets only what the new run writes.
TEST_F(UartBridgeTest, ResetDropsWhatTheEndedRunLeftPending) {
  auto first = ConnectedClient();
  ASSERT_TRUE(first->Send({0x41}));
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCount() == 1; }));
  first->Close();
  ASSERT_TRUE(WaitUntil([&] { return !periphery_->HasClient(); }));
  periphery_->WritePerAddr(kControl, kReceiveEnable | kTransmitEnable | (1u << 2));
  for (uint32_t word : {1u, 2u, 3u}) periphery_->WritePerAddr(kData, word);

  periphery_->Reset();
  EXPECT_EQ(Status(), 6u);
  EXPECT_EQ(periphery_->ReadPerAddr(kControl), 0u);
  EXPECT_EQ(periphery_->CheckItteruptions(), 0u);

  auto second = ConnectedClient();
  periphery_->WritePerAddr(kControl, kReceiveEnable | kTransmitEnable);
  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0u);  // nothing received
  periphery_->WritePerAddr(kData, 0x77);
  EXPECT_EQ(second->Receive(1), (std::vector<uint8_t>{0x77}));
  // The bridge itself goes on: the client's bytes still arrive.
  ASSERT_TRUE(second->Send({0x42}));
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCount() == 1; }));
  EXPECT_EQ(periphery_->ReadPerAddr(kData), 0x42u);
}

TEST_F(UartBridgeTest, KillThreadClosesTheConnectionAndReleasesThePort) {
  auto client = ConnectedClient();
  periphery_->KillThread();
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(PortIsFree(port_));
  EXPECT_EQ(periphery_->ReadPerAddr(kStatus), ~uint64_t{0});
}

TEST_F(UartBridgeTest, DestroyingWithoutKillThreadStopsTheBridge) {
  auto client = ConnectedClient();
  periphery_->WritePerAddr(kControl, kTransmitEnable);
  periphery_.reset();
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(PortIsFree(port_));
}

TEST_F(UartBridgeTest, ListensOnTheLoopbackAddressOnly) {
  std::ifstream table("/proc/net/tcp");
  if (!table) GTEST_SKIP() << "no /proc/net/tcp";
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port_);
  std::string line, found;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) found = local;
  }
  EXPECT_EQ(found, std::string("0100007F") + wanted);
}

// The port is taken (by a socket of the test standing in for another IDE):
// the network error goes to the error stream, and the console is told once
// which port failed and that the program's UART is not bridged.
TEST(UartBridgePortTest, PortInUseLeavesTheRegistersWorking) {
  Listener taken(0);
  ASSERT_TRUE(taken.ok());
  std::ostringstream captured, console;
  std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
  std::streambuf* savedConsole = std::cout.rdbuf(console.rdbuf());
  TPeriphery periphery(std::to_string(taken.port()).c_str());
  const bool failed = WaitUntil([&] { return periphery.ServerFailed(); });
  std::cerr.rdbuf(saved);
  std::cout.rdbuf(savedConsole);
  ASSERT_TRUE(failed);
  const std::string error = captured.str();
  ASSERT_EQ(error.rfind("Exception: ", 0), 0u) << error;
  EXPECT_EQ(error.back(), '\n');
  const std::string what = error.substr(11, error.size() - 12);
  EXPECT_EQ(console.str(), "The UART bridge on TCP port " + std::to_string(taken.port()) + " failed (" +
                               what + "): the program`s UART is not bridged\n");
  EXPECT_EQ(periphery.ListeningPort(), 0u);

  periphery.WritePerAddr(kControl, kTransmitEnable | kReceiveEnable);
  for (uint32_t i = 0; i < 2049; ++i) periphery.WritePerAddr(kData, i);
  EXPECT_NE(periphery.ReadPerAddr(kStatus) & (1u << 9), 0u);
  EXPECT_EQ(periphery.ReadPerAddr(kData), 0u);
  periphery.KillThread();
}

// The port the bridge bound is known as soon as its server thread has opened
// it, with no polling; a bridge that could not open its port, or that has
// stopped, answers 0 without waiting out the time given.
TEST(UartBridgePortTest, WaitForPortAnswersOnceTheServerThreadKnows) {
  using Clock = uart_test::Clock;
  {
    TPeriphery periphery("0");
    const uint16_t port = periphery.WaitForPort(uart_test::kDeadline);
    ASSERT_NE(port, 0u);
    EXPECT_EQ(periphery.ListeningPort(), port);
    Client client(port);
    EXPECT_TRUE(client.connected());
    periphery.KillThread();
    const auto before = Clock::now();
    EXPECT_EQ(periphery.WaitForPort(uart_test::kDeadline), 0u);
    EXPECT_LT(Clock::now() - before, uart_test::kDeadline / 2);
  }
  Listener taken(0);
  ASSERT_TRUE(taken.ok());
  std::ostringstream error, console;
  std::streambuf* savedError = std::cerr.rdbuf(error.rdbuf());
  std::streambuf* savedConsole = std::cout.rdbuf(console.rdbuf());
  TPeriphery periphery(std::to_string(taken.port()).c_str());
  const auto before = Clock::now();
  const uint16_t port = periphery.WaitForPort(uart_test::kDeadline);
  const auto waited = Clock::now() - before;
  const bool failed = periphery.ServerFailed();
  periphery.KillThread();
  std::cerr.rdbuf(savedError);
  std::cout.rdbuf(savedConsole);
  EXPECT_EQ(port, 0u);
  EXPECT_LT(waited, uart_test::kDeadline / 2);
  EXPECT_TRUE(failed) << "the answer came before the bridge gave up";
}

// The first-generation model's reset (the debugger's kill, the end of a
// session) starts the next run with nothing pending: a program sends the
// word at 0x100 and ends while no client is connected; after the reset a
// client gets only what the next run sends.
TEST(UartModelResetTest, TheNextRunSendsOnlyItsOwnWords) {
  using namespace modeltest;
  CoutCapture out;  // first: the model's threads end before the capture goes
  LoadedModel loaded;
  Program program;
  program.paragraph(0, {{GetImm(2)}, {WrQ(1, 0xC0000108)}, {RdQ(0x100)}, {Cmp(WrQ(1, 0xC0000100))}});
  std::vector<uint8_t> data(0x200, 0);
  data[0x100] = 42;
  ASSERT_TRUE(loaded.Load(program, data));
  ASSERT_TRUE(loaded.Run());
  TPeriphery* periphery = loaded.M().Periphery;
  ASSERT_TRUE(WaitUntil([&] { return periphery->ListeningPort() != 0; }));
  loaded.M().Reset();
  loaded.WriteWord(0x100, 7);
  Client client(periphery->ListeningPort());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(WaitUntil([&] { return periphery->HasClient(); }));
  ASSERT_TRUE(loaded.Run());
  EXPECT_EQ(client.Receive(1), (std::vector<uint8_t>{7}));
}

}  // namespace
