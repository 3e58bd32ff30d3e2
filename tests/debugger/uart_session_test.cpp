// The UART bridge across the runs of a debugging session: bytes belong to
// the run that wrote them. A program ends with no client connected; after a
// kill, or in the next session, a client gets only what the new run sends.
// A session whose bridge is not on the default port names its port.
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "debugger/ModelBridge.h"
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

std::string BridgedLine(uint16_t port) {
  return "The program`s UART is bridged to TCP port " + std::to_string(port) + " on 127.0.0.1\n";
}

// A session that names no port, as the IDE's sessions do, with ZQ_UART_PORT
// set to 0: the bridge listens on a port the system picks, not on the
// default port that the user's own session may hold, the console names that
// port, and a client there gets the program's byte. Nothing reports a failed
// bridge.
TEST_F(UartSession, WithThePortVariableZeroASessionSaysWhichPortTheSystemPicked) {
  uart_test::PortVariable variable("0");
  ASSERT_TRUE(variable.ok());
  TInterface::PeripheryArgument = nullptr;
  out.Take();
  ASSERT_TRUE(StartSending());
  const std::string started = out.Take();
  const uint16_t listening = Port();
  ASSERT_NE(listening, 0u) << started;
  if (listening == TUart::DefaultPort)
    GTEST_SKIP() << "the system picked port " << listening
                 << " itself (its ephemeral range holds it): the session cannot show that it leaves that "
                    "port alone";
  EXPECT_EQ(Interface->Bridge.UartPort(), listening);
  EXPECT_NE(started.find(BridgedLine(listening)), std::string::npos) << started;
  auto client = Connect();
  EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  EXPECT_EQ(client->Receive(1), (std::vector<uint8_t>{42}));
  DeInit();  // the bridge's threads have ended: any report of theirs is written
  EXPECT_EQ(out.Take().find("UART bridge"), std::string::npos);
}

// A second-generation model whose UART bridge reports the port that the test
// chooses, whatever it bound: the session's console line follows the
// report, so the default port (and no port) can be shown without opening it.
class ReportingModel : public TModelQ2 {
 public:
  static std::atomic<uint16_t> Reported;
  uint16_t UartPort(std::chrono::milliseconds) override { return Reported; }
};
std::atomic<uint16_t> ReportingModel::Reported{0};

TParrentModel* MakeReportingModel(int generation) {
  if (generation == 2) return new ReportingModel;
  return TBridge::CreateTargetModel(generation);
}

// The console names the bridge's port only when it is not the default one:
// at the default the session's texts stay as they were, and a bridge that
// could not open its port (0) has said so itself.
TEST_F(UartSession, OnlyAPortOtherThanTheDefaultIsNamed) {
  struct Case {
    uint16_t reported;
    bool named;
  };
  const Case cases[] = {{TUart::DefaultPort, false}, {0, false}, {16401, true}, {45678, true}};
  ModelFactory factory(&MakeReportingModel);
  for (const Case& c : cases) {
    ReportingModel::Reported = c.reported;
    out.Take();
    ASSERT_TRUE(StartSending()) << c.reported;
    const std::string started = out.Take();
    DeInit();
    EXPECT_EQ(started.find("The program`s UART is bridged"), c.named ? 0u : std::string::npos)
        << c.reported << ": " << started;
    if (c.named) {
      EXPECT_EQ(started, BridgedLine(c.reported));
    }
  }
}

}  // namespace
