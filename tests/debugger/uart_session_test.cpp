// The UART bridge across the runs of a debugging session: bytes belong to
// the run that wrote them. A program ends with no client connected; after a
// kill, or in the next session, a client gets only what the new run sends.
#include "modelQ2/ModelQ2.h"
#include "model/Periphery.h"
#include "model/Uart.h"
#include "support/SessionFixture.h"
#include "tests/model/UartTestSupport.h"

namespace {

using namespace sessiontest;

class UartSession : public SessionBase {
 protected:
  bool StartSending() {
    path = dir.file("sends.elf");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(Image(2, false, true), path, &error)) << error;
    return Init(path.c_str());
  }
  TPeriphery* Periphery() {
    auto* model = dynamic_cast<TModelQ2*>(Interface->Bridge.Model);
    return model != nullptr ? model->Periphery : nullptr;
  }
  // The port of the session's bridge, once it listens.
  uint16_t Port() {
    TPeriphery* periphery = Periphery();
    if (periphery == nullptr) return 0;
    EXPECT_TRUE(uart_test::WaitUntil([&] { return periphery->ListeningPort() != 0; }));
    return periphery->ListeningPort();
  }
  // A client of the session's bridge, once the bridge has taken it.
  std::unique_ptr<uart_test::Client> Connect() {
    auto client = std::make_unique<uart_test::Client>(Port());
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(uart_test::WaitUntil([&] { return Periphery()->HasClient(); }));
    return client;
  }
  std::string port;  // keeps the periphery argument's text alive
};

TEST_F(UartSession, AKilledRunLeavesNothingForTheNextClient) {
  ASSERT_TRUE(StartSending());
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));  // the end: counter (42) waits in the UART
  Console("k");
  ASSERT_TRUE(PlSet("counter", "7"));
  auto client = Connect();
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  EXPECT_EQ(client->Receive(1), (std::vector<uint8_t>{7}));
}

TEST_F(UartSession, ANewSessionOnTheSamePortStartsWithNothingPending) {
  ASSERT_TRUE(StartSending());
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  // The next session listens where this one did, as the IDE's sessions all
  // use one port.
  port = std::to_string(Port());
  ASSERT_NE(port, "0");
  DeInit();
  TInterface::PeripheryArgument = port.c_str();
  ASSERT_TRUE(Init(path.c_str()));
  ASSERT_TRUE(PlSet("counter", "7"));
  auto client = Connect();
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  EXPECT_EQ(client->Receive(1), (std::vector<uint8_t>{7}));
}

// A session that names no port, as the IDE's sessions do, does not take the
// default port while another program holds it (here the test itself, or the
// user's own session when it already holds the port): the tests' environment
// gives the bridge a port the system picks, and nothing reports a failed bridge.
TEST_F(UartSession, ASessionWithoutAPortLeavesTheHeldDefaultPortAlone) {
  uart_test::Listener holder(TUart::DefaultPort);
  TInterface::PeripheryArgument = nullptr;
  ASSERT_TRUE(StartSending());
  const uint16_t listening = Port();
  EXPECT_NE(listening, 0u);
  EXPECT_NE(listening, TUart::DefaultPort);
  auto client = Connect();
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  EXPECT_EQ(client->Receive(1), (std::vector<uint8_t>{42}));
  DeInit();  // the bridge's threads have ended: any report of theirs is written
  EXPECT_EQ(out.Take().find("UART bridge"), std::string::npos);
}

}  // namespace
