// The buffer that captures the standard output stream for the console: runs
// of identical lines cost a count, not memory; what waits for a slow taker is
// bounded, and what was dropped or counted is said in a note, so that every
// line written is accounted for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/CaptureBuffer.h"

namespace {

// One step of a case: text written through a stream, or a take.
struct Step {
  enum Kind { Write, Take, TakeAll } kind;
  std::string text;  // Write: the text; Take, TakeAll: what the take answers
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::string Repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

const std::string kFlood = "Error: Data address should be multiple to the data type size\n";

const std::vector<Case> kCases = {
    {"a run ended by another line",
     {{Step::Write, "A\nA\nA\nA\nA\nA\n"},
      {Step::Write, "B\n"},
      {Step::Take, "A\nA\nA\n[the line above was repeated 3 more times]\nB\n"}}},
    {"a run still going is counted across takes and said once it stops",
     {{Step::Write, "A\nA\nA\nA\n"},
      {Step::Take, "A\nA\nA\n"},
      {Step::Write, "A\nA\n"},
      {Step::Take, ""},
      {Step::Take, "[the line above was repeated 3 more times]\n"},
      {Step::Take, ""}}},
    {"one more copy",
     {{Step::Write, "A\nA\nA\nA\nB\n"},
      {Step::Take, "A\nA\nA\n[the line above was repeated 1 more time]\nB\n"}}},
    {"blank lines and short runs pass as they are",
     {{Step::Write, "text\n\n\nA\nA\nB\nA\nB\n"}, {Step::Take, "text\n\n\nA\nA\nB\nA\nB\n"}}},
    {"a line written in pieces is one line",
     {{Step::Write, "Err"},
      {Step::Write, "or\nError\nEr"},
      {Step::Write, "ror\n"},
      {Step::Write, "Error\n"},
      {Step::Write, "Error\nok\n"},
      {Step::Take, "Error\nError\nError\n[the line above was repeated 2 more times]\nok\n"}}},
    {"a line not ended waits until the writers are quiet",
     {{Step::Write, "answer\n(zq) "},
      {Step::Take, "answer\n"},
      {Step::Take, "(zq) "},
      {Step::Write, "rest\n(zq) rest\n"},
      {Step::Take, "rest\n(zq) rest\n"}}},
    {"taking everything ends a run and a line, and what follows starts afresh",
     {{Step::Write, "A\nA\nA\nA\nA\npart"},
      {Step::TakeAll, "A\nA\nA\n[the line above was repeated 2 more times]\npart"},
      {Step::Write, "\nA\nA\nA\nA\n"},
      {Step::TakeAll, "\nA\nA\nA\n[the line above was repeated 1 more time]\n"}}},
    {"a model message per instruction",
     {{Step::Write, Repeat(kFlood, 100000)},
      {Step::Write, "Stopped at loop:0x0\n"},
      {Step::Take,
       Repeat(kFlood, 3) + "[the line above was repeated 99997 more times]\nStopped at loop:0x0\n"}}},
};

TEST(CaptureBufferTest, RunsOfIdenticalLinesAndLinesNotEnded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mutex lock;
    TCaptureBuffer buffer(lock);
    std::ostream out(&buffer);
    for (const Step& s : c.steps) {
      if (s.kind == Step::Write) {
        out << s.text;
        continue;
      }
      EXPECT_EQ(buffer.Take(s.kind == Step::TakeAll), s.text);
    }
  }
}

// Lines "line N" in a text, in order, and the counts the notes give.
struct Tally {
  std::vector<uint64_t> lines;
  uint64_t dropped = 0, repeated = 0;
  std::string rest;  // a line not ended yet
  void Add(const std::string& text) {
    rest += text;
    size_t at = 0;
    for (size_t end; (end = rest.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = rest.substr(at, end - at);
      if (line.rfind("[the line above was repeated ", 0) == 0)
        repeated += std::strtoull(line.c_str() + 29, nullptr, 10);
      else if (line.rfind("[", 0) == 0 && line.find(" of output w") != std::string::npos)
        dropped += std::strtoull(line.c_str() + 1, nullptr, 10);
      else if (line.rfind("line ", 0) == 0)
        lines.push_back(std::strtoull(line.c_str() + 5, nullptr, 10));
      else
        ADD_FAILURE() << "unexpected line: " << line;
    }
    rest.erase(0, at);
  }
};

// Nobody takes while a flood of different lines comes: the buffer keeps the
// newest lines within its limit, and the take says how many went.
TEST(CaptureBufferTest, ASlowTakerMeetsTheNewestLinesAndANote) {
  const size_t limit = 4096;
  std::mutex lock;
  TCaptureBuffer buffer(lock, limit);
  std::ostream out(&buffer);
  const uint64_t total = 200000;
  size_t most = 0;
  for (uint64_t i = 0; i < total; ++i) {
    out << "line " + std::to_string(i) + "\n";
    if (i % 1000 == 0) most = std::max(most, buffer.Held());
  }
  EXPECT_LE(most, limit + 64);
  EXPECT_LE(buffer.Held(), limit + 64);
  Tally tally;
  const std::string text = buffer.Take();
  EXPECT_EQ(text.rfind("[", 0), 0u) << text.substr(0, 80);
  tally.Add(text);
  ASSERT_FALSE(tally.lines.empty());
  EXPECT_EQ(tally.lines.back(), total - 1);
  for (size_t i = 1; i < tally.lines.size(); ++i) ASSERT_EQ(tally.lines[i], tally.lines[i - 1] + 1);
  EXPECT_EQ(tally.dropped + tally.lines.size(), total);
  EXPECT_EQ(tally.dropped, tally.lines.front());
}

// A line that never ends is bounded as well.
TEST(CaptureBufferTest, ALineThatNeverEndsIsBounded) {
  const size_t limit = 4096;
  std::mutex lock;
  TCaptureBuffer buffer(lock, limit);
  std::ostream out(&buffer);
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 10000; ++i) out << chunk;
  EXPECT_LE(buffer.Held(), 2 * limit);
  const std::string text = buffer.Take(true);
  EXPECT_LE(text.size(), 2 * limit + 200);
  EXPECT_EQ(text.rfind("[1 line of output was dropped", 0), 0u) << text.substr(0, 200);
  EXPECT_EQ(text.back(), 'x');
}

// Threads of a model and the debugger write at full speed while the taker
// comes seldom: what is held stays within the limit, and every line written
// is shown, counted in a repeat note or counted as dropped.
TEST(CaptureBufferTest, WritersOnSeveralThreadsAndASlowTaker) {
  const size_t limit = 8192;
  std::mutex lock;
  TCaptureBuffer buffer(lock, limit);
  const int writers = 4;
  const uint64_t perWriter = 50000;
  std::atomic<int> running{writers};
  std::atomic<size_t> most{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      std::ostream out(&buffer);
      for (uint64_t i = 0; i < perWriter; ++i) {
        // Writer 0 repeats one line; the others write lines of their own.
        out << (w == 0 ? std::string("line 0\n") : "line " + std::to_string(w * perWriter + i) + "\n");
        if (i % 512 == 0) {
          const size_t held = buffer.Held();
          size_t seen = most.load();
          while (held > seen && !most.compare_exchange_weak(seen, held)) {
          }
        }
      }
      --running;
    });
  }
  Tally tally;
  uint64_t takes = 0;
  while (running.load() > 0) {
    tally.Add(buffer.Take());
    ++takes;
    std::this_thread::yield();
  }
  for (std::thread& t : threads) t.join();
  tally.Add(buffer.Take(true));
  EXPECT_EQ(tally.rest, "");
  EXPECT_LE(most.load(), limit + 64);
  EXPECT_EQ(tally.lines.size() + tally.repeated + tally.dropped, writers * perWriter) << takes << " takes";
}

}  // namespace
