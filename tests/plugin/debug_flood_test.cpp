// The console stays usable whatever a program prints, in the loaded
// plug-in: a model message repeated for every instruction costs a line and a
// count, and however many different lines come, the console keeps a bounded
// amount of text, dropping the oldest lines with a note. Every line written
// is shown or counted in a note.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "host/Harness.h"
#include "tests/plugin/support/DebugProject.h"
#include "tests/plugin/support/ShellFixture.h"

namespace {

constexpr int kWait = 60000;  // ms; a loaded machine or qemu-i386 may be slow
// What the console keeps at most (text characters, lines), and the note it
// puts on its first line for what it removed.
constexpr int kConsoleChars = 4 * 1024 * 1024;
constexpr int kConsoleLines = 50000;

const std::string kMisaligned = "Error: Data address should be multiple to the data type size\n";

// Passes the standard output stream's text on to the plug-in's buffer and
// counts the model's message in it. The model writes each message in one
// call. Lives as long as the process: a thread may write while a test ends.
class TCountingBuffer : public std::streambuf {
 public:
  std::streambuf* next = nullptr;
  std::atomic<uint64_t> messages{0};

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return next ? next->sputc(traits_type::to_char_type(c)) : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::string text(s, size_t(n));
    for (size_t at = text.find(kMisaligned); at != std::string::npos; at = text.find(kMisaligned, at + 1))
      ++messages;
    return next ? next->sputn(s, n) : n;
  }
};

TCountingBuffer& Counter() {
  static TCountingBuffer* counter = new TCountingBuffer;
  return *counter;
}

// Lines of the console and what its notes count.
struct Tally {
  uint64_t shown = 0;     // lines equal to the one looked for
  uint64_t repeated = 0;  // "[the line above was repeated N more times]"
  uint64_t dropped = 0;   // "[N lines of output were dropped: ...]"
  uint64_t removed = 0;   // "[N earlier lines were removed from the console]"
  std::string first, last;
};

Tally Count(const std::string& console, const std::string& line, bool byPrefix) {
  Tally t;
  size_t at = 0;
  bool firstSeen = false;
  for (size_t end; (end = console.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string l = console.substr(at, end - at);
    if (l.rfind("[the line above was repeated ", 0) == 0) {
      t.repeated += std::strtoull(l.c_str() + 29, nullptr, 10);
    } else if (l.rfind("[", 0) == 0 && l.find(" of output w") != std::string::npos) {
      t.dropped += std::strtoull(l.c_str() + 1, nullptr, 10);
    } else if (l.rfind("[", 0) == 0 && l.find(" removed from the console]") != std::string::npos) {
      t.removed += std::strtoull(l.c_str() + 1, nullptr, 10);
    } else if (byPrefix ? l.rfind(line, 0) == 0 : l == line) {
      ++t.shown;
      if (!firstSeen) t.first = l;
      firstSeen = true;
      t.last = l;
    }
  }
  return t;
}

class DebugFloodTest : public zqshell::ShellTest {
 protected:
  void Start(const zqtest::ElfImage* image) { StartWithConsole(image); }
  void TearDown() override {
    if (Counter().next) std::cout.rdbuf(Counter().next);
    Counter().next = nullptr;
    ShellTest::TearDown();
  }
  bool Click(const std::string& label) { return h.Click(zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label)); }
  GtkTextBuffer* Buffer() const { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(ConsoleView())); }
  // Pumps until cond holds, noting the most the console held meanwhile.
  bool PumpWatching(const std::function<bool()>& cond, int timeout_ms) {
    return h.PumpUntil(
        [&] {
          mostChars = std::max(mostChars, gtk_text_buffer_get_char_count(Buffer()));
          mostLines = std::max(mostLines, gtk_text_buffer_get_line_count(Buffer()));
          return cond();
        },
        timeout_ms);
  }
  // Whether the console ends with the (ASCII) text; reads only its end.
  bool ConsoleEndsWith(const std::string& text) const {
    GtkTextBuffer* b = Buffer();
    const int n = gint(text.size()), count = gtk_text_buffer_get_char_count(b);
    if (count < n) return false;
    GtkTextIter from, end;
    gtk_text_buffer_get_iter_at_offset(b, &from, count - n);
    gtk_text_buffer_get_end_iter(b, &end);
    gchar* tail = gtk_text_buffer_get_text(b, &from, &end, TRUE);
    const bool same = text == tail;
    g_free(tail);
    return same;
  }
  int mostChars = 0, mostLines = 0;
};

// A second-generation program that reads a misaligned word in every pass of
// an endless loop: the model reports each read.
zqtest::ElfImage MisalignedLoopImage(const std::string& folder) {
  using zqtest::q2::Insn;
  zqtest::q2::Program program;
  program.at(0x00, {Insn().cop(3).top(2).form(1).v(0x102), Insn().cop(30).v(0x00).cmp(1)});
  std::vector<uint8_t> data;
  dvtest::Put32(data, 0, 42, true);
  program.raw(0x100, data);
  zqtest::ElfImage image = zqtest::q2Image();
  for (const zqtest::q2::Segment& s : program.segments())
    image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
  dvtest::AddDwarf(image, zqtest::ByteOrder::Big, folder, {{0x00, 3}}, 0x10, {}, {{"main", {0x00, 0x10}}},
                   0x200);
  return image;
}

// The model's message, a hundred thousand times in a run: the console shows
// it a few times and counts the rest, and stays small all along.
TEST_F(DebugFloodTest, AMessageForEveryInstructionCostsALineAndACount) {
  const zqtest::ElfImage image = MisalignedLoopImage(dir.path());
  Start(&image);
  Counter().messages = 0;
  Counter().next = std::cout.rdbuf(&Counter());
  ASSERT_TRUE(Click("Run"));
  const uint64_t enough = 100000;
  const int small = 64 * 1024;  // characters: a few lines and the stop report
  ASSERT_TRUE(PumpWatching([&] { return Counter().messages.load() >= enough || mostChars > small; }, kWait))
      << Counter().messages.load() << " messages";
  ASSERT_LE(mostChars, small) << "the console grew with the flood";
  // The status shows the run before the pause: the stop it shows afterwards
  // is then the run's own report, not the one the session started with.
  // (The pause returns at once; the model halts and reports after it.)
  ASSERT_TRUE(PumpWatching([&] { return h.Status() == "Program is running"; }, kWait)) << h.Status();
  ASSERT_TRUE(Click("Pause"));
  ASSERT_TRUE(PumpWatching([&] { return h.Status().rfind("Process stoped at ", 0) == 0; }, kWait))
      << h.Status();
  // The run has stopped: the count is final once the console has said it.
  const uint64_t written = Counter().messages.load();
  const std::string line = kMisaligned.substr(0, kMisaligned.size() - 1);
  ASSERT_TRUE(PumpWatching(
      [&] {
        const Tally t = Count(zqhost::TextViewText(ConsoleView()), line, false);
        return t.shown + t.repeated + t.dropped >= written;
      },
      kWait));
  const Tally t = Count(Console(), line, false);
  EXPECT_EQ(t.shown + t.repeated + t.dropped, written);
  EXPECT_LE(t.shown, 3u);
  EXPECT_LE(mostChars, small) << "the console grew with the flood";
  Screenshot("console_after_flood");
  ASSERT_TRUE(Click("Stop"));
}

// Many different lines: the console keeps the newest within its bounds and
// says on its first line how many it removed. When the GTK thread is busy
// while they come, the captured output keeps only the newest within its own
// bound and says how many it dropped.
struct LinesCase {
  const char* name;
  bool pumpBetween;  // the console takes each chunk before the next comes
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class ManyLinesTest : public DebugFloodTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ManyLinesTest, TheConsoleKeepsTheNewestLinesWithinItsBounds) {
  Start(nullptr);
  const uint64_t total = 60000, chunk = 5000;
  const std::string prefix = std::string("line of ") + GetParam().name + " ";
  for (uint64_t i = 0; i < total; i += chunk) {
    std::string text;
    for (uint64_t j = i; j < i + chunk; ++j) text += prefix + std::to_string(j) + "\n";
    std::cout << text << std::flush;
    if (GetParam().pumpBetween) {
      const std::string end = prefix + std::to_string(i + chunk - 1) + "\n";
      ASSERT_TRUE(PumpWatching([&] { return ConsoleEndsWith(end); }, kWait)) << i;
    }
  }
  const std::string last = prefix + std::to_string(total - 1);
  ASSERT_TRUE(PumpWatching([&] { return ConsoleEndsWith(last + "\n"); }, kWait));
  const std::string console = Console();
  const Tally t = Count(console, prefix, true);
  EXPECT_EQ(t.last, last);
  EXPECT_EQ(t.shown + t.removed + t.dropped, total);
  EXPECT_EQ(t.first, prefix + std::to_string(t.removed + t.dropped));
  EXPECT_GT(t.removed + t.dropped, 0u);
  EXPECT_EQ(console.rfind("[", 0), 0u) << console.substr(0, 100);
  EXPECT_LE(mostChars, kConsoleChars);
  EXPECT_LE(mostLines, kConsoleLines + 2);
  EXPECT_LE(gtk_text_buffer_get_line_count(Buffer()), kConsoleLines + 2);
}

INSTANTIATE_TEST_SUITE_P(Flood, ManyLinesTest,
                         ::testing::Values(LinesCase{"a console that keeps up", true},
                                           LinesCase{"a busy GTK thread", false}),
                         [](const ::testing::TestParamInfo<LinesCase>& i) {
                           return std::string(i.param.pumpBetween ? "ConsoleKeepsUp" : "BusyGtkThread");
                         });

}  // namespace
