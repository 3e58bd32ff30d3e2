// The console around debugging sessions, in the loaded plug-in: typed lines
// and the debugger's answers. The console shows its last line after every
// addition, each typed line starts a line of its own (also after an answer
// that did not end its line), and what a session wrote never shows up in a
// later one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/Harness.h"
#include "tests/model/UartTestSupport.h"
#include "tests/plugin/support/DebugProject.h"
#include "tests/plugin/support/ShellFixture.h"

namespace {

constexpr int kWait = 20000;  // ms; an answer normally comes within a few ticks

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

class DebugConsoleTest : public zqshell::ShellTest {
 protected:
  void Start(const zqtest::ElfImage* image) { StartWithConsole(image); }
  bool Click(const std::string& label) { return h.Click(zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label)); }
  // Stop ends the session: at once when the worker is free, else on the
  // console tick once the run has stopped.
  bool StopSession() {
    return Click("Stop") &&
           h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait);
  }
  // A session starts with a step, whose stop is reported in the status bar
  // and the console.
  bool StepIntoSession() {
    return Click("Step in") && h.PumpUntil(
                                   [&] {
                                     return h.Status().rfind("Process stoped at ", 0) == 0 &&
                                            Console().find("Stopped at main:0x0 ") != std::string::npos;
                                   },
                                   kWait);
  }
  // The console's last line lies wholly inside the visible part.
  bool LastLineShown() const {
    GtkTextView* tv = GTK_TEXT_VIEW(ConsoleView());
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(tv, &visible);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(tv), &end);
    gint y = 0, height = 0;
    gtk_text_view_get_line_yrange(tv, &end, &y, &height);
    return visible.height > 0 && y >= visible.y && y + height <= visible.y + visible.height;
  }
};

// Console lines and how their answers end. "where" writes its chain of
// jumps, and "h where" the help of where, without a final line break.
struct Exchange {
  const char* line;
  const char* answerEnd;
};

const Exchange kExchanges[] = {
    {"break 12", "Set breakpoint at main.c:12(0x8)\n"},
    {"break 17", "Set breakpoint at main.c:17(0xc)\n"},
    {"info b", "   2. true    0xc     main.c:17\n"},
    {"where 0x9", "->   0x9"},
    {"info symbol main", "main found in 0x0 of .text section\n"},
    {"h where", "where EndLabel  prints the chain of jumps among the paragraph to the EndLable"},
    {"help", "  configures statistical information collection\n\n"},
};

TEST_F(DebugConsoleTest, EveryAnswerEndsInViewAndEveryLineStartsALine) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  ASSERT_TRUE(StepIntoSession()) << h.Status();
  for (const Exchange& e : kExchanges) {
    const std::string before = Console();
    EnterConsoleLine(e.line);
    ASSERT_TRUE(h.PumpUntil([&] { return EndsWith(Console(), e.answerEnd); }, kWait))
        << e.line << " answered:\n"
        << ::testing::PrintToString(Console().substr(before.size()));
    // The typed line starts a line of its own.
    const std::string now = Console();
    const size_t echo = now.find(std::string(e.line) + "\n", before.empty() ? 0 : before.size() - 1);
    ASSERT_NE(echo, std::string::npos) << e.line;
    EXPECT_TRUE(echo == 0 || now[echo - 1] == '\n')
        << e.line << " follows ..." << now.substr(echo > 40 ? echo - 40 : 0, 40);
    EXPECT_TRUE(h.PumpUntil([&] { return LastLineShown(); }, 5000))
        << e.line << ": the last line is out of view";
    if (std::string(e.line) == "help") Screenshot("console_after_help");
  }
  ASSERT_TRUE(Click("Stop"));
}

// A session that cannot start says why in the console at once, and that
// text does not show up again when the next session starts. Text written
// while no session exists, after one has ended, shows at once as well.
TEST_F(DebugConsoleTest, NothingOutlivesItsSession) {
  Start(nullptr);
  const std::string failed = "Can`t load the program image " + Path("demo.imagebin") + "\n";
  ASSERT_TRUE(Click("Step in"));
  EXPECT_TRUE(h.PumpUntil([&] { return EndsWith(Console(), failed); }, kWait)) << Console();

  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  ASSERT_EQ(dvtest::WriteSourceAndImage(dir.path(), &image), "");
  ASSERT_TRUE(StepIntoSession()) << h.Status();
  EnterConsoleLine("info symbol main");
  ASSERT_TRUE(h.PumpUntil([&] { return EndsWith(Console(), "main found in 0x0 of .text section\n"); }, kWait))
      << Console();
  EXPECT_EQ(Count(Console(), failed), 1u) << Console();

  ASSERT_TRUE(StopSession()) << h.Status();
  std::cout << std::string("written after the session\n") << std::flush;
  EXPECT_TRUE(h.PumpUntil([&] { return EndsWith(Console(), "written after the session\n"); }, kWait))
      << Console();
}

// A session of the loaded plug-in with ZQ_UART_PORT set to 0 (by the test
// main) opens the UART bridge on a port the system picks, not on the default
// port that the user's own session may hold, and the console names that
// port; a client there gets the byte the program sends. The console reports
// no failed bridge. The session's end joins the bridge's threads, so
// whatever they wrote shows before the line written after it.
TEST_F(DebugConsoleTest, ASessionNamesThePortTheSystemPickedForItsUart) {
  const char* variable = std::getenv("ZQ_UART_PORT");
  if (variable == nullptr || std::string(variable) != "0")
    GTEST_SKIP() << "ZQ_UART_PORT is " << (variable ? variable : "unset")
                 << ", not 0: the session would not open a port the system picks";
  const zqtest::ElfImage image = dvtest::SecondGenerationImage(dir.path(), true);
  Start(&image);
  ASSERT_TRUE(Click("Run"));
  const std::string said = "The program`s UART is bridged to TCP port ";
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        const std::string c = Console();
        const size_t at = c.find(said);
        return at != std::string::npos && c.find('\n', at) != std::string::npos;
      },
      kWait))
      << Console();
  const std::string console = Console();
  const size_t at = console.find(said) + said.size();
  const std::string line = console.substr(at, console.find('\n', at) - at);
  const unsigned long port = std::strtoul(line.c_str(), nullptr, 10);
  ASSERT_TRUE(port > 0 && port <= 65535) << line;
  EXPECT_EQ(line, std::to_string(port) + " on 127.0.0.1");
  if (port == 16400)
    GTEST_SKIP() << "the system picked port 16400 itself (its ephemeral range holds it): the session cannot "
                    "show that it leaves that port alone";

  uart_test::Client client(static_cast<uint16_t>(port));
  ASSERT_TRUE(client.connected()) << port;
  std::vector<uint8_t> received;
  EXPECT_TRUE(h.PumpUntil(
      [&] {
        const std::vector<uint8_t> bytes = client.Receive(1, std::chrono::milliseconds(5));
        received.insert(received.end(), bytes.begin(), bytes.end());
        return !received.empty();
      },
      kWait));
  EXPECT_EQ(received, std::vector<uint8_t>{42});

  ASSERT_TRUE(StopSession()) << h.Status();
  std::cout << std::string("written after the session\n") << std::flush;
  ASSERT_TRUE(h.PumpUntil([&] { return EndsWith(Console(), "written after the session\n"); }, kWait))
      << Console();
  EXPECT_EQ(Console().find("UART bridge"), std::string::npos) << Console();
  EXPECT_EQ(Count(Console(), said), 1u) << Console();
}

}  // namespace
