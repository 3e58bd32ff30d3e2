// The buffer behind the standard output stream while the plug-in is loaded:
// what the debugger and the models write for the console waits here until
// the GTK main thread takes it.
//
// A program can make a model write a line for every instruction, millions
// of lines a second, so what waits here is bounded whatever is written and
// however seldom it is taken:
// - a run of identical lines is shown up to kShownCopies times and the rest
//   only counted; a note "[the line above was repeated N more times]"
//   follows when the run ends (another line comes, or the writers have been
//   quiet since the last take);
// - when the text waiting outgrows the limit, its oldest lines are dropped
//   and the next take begins with a note saying how many.
// A line that has not ended yet is held back until it ends or the writers
// have been quiet since the last take, so that a line is never compared in
// pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>
#include <utility>

class TCaptureBuffer : public std::streambuf {
 public:
  static constexpr size_t kDefaultLimit = 256 * 1024;
  // Identical lines in a row shown as they are (blank lines between
  // paragraphs of text are not a flood); the rest are counted.
  static constexpr uint64_t kShownCopies = 3;

  // Every write and every take hold `lock`, which the caller may share with
  // other text it hands between threads. limit: the most text kept waiting
  // (in bytes, notes aside).
  explicit TCaptureBuffer(std::mutex& lock, size_t limit = kDefaultLimit);

  // Takes the text that waits. A run of repeats still going on and a line
  // not ended are kept back unless nothing was written since the last take,
  // or `all` is set: the caller shows everything written so far now, puts
  // text of its own behind it, and what is written next starts afresh.
  std::string Take(bool all = false);
  // Bytes held: text waiting, the line not ended and the repeated line.
  size_t Held();

  static std::string RepeatNote(uint64_t times);
  static std::string DropNote(uint64_t lines);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void Write(const char* s, size_t n);
  void EndLine();
  void FlushRepeats();
  void HandOutPartLine();
  void Append(const std::string& text);

  std::mutex& lock_;
  const size_t limit_;
  std::string ready_;         // text to hand out, oldest first
  std::string line_;          // the line being written, not ended yet
  bool lineStarted_ = false;  // part of the line being written was handed out
  std::string last_;          // the last whole line handed out, without its end
  bool lastKnown_ = false;    // last_ holds it (not after a line handed out in parts)
  uint64_t copies_ = 0;       // copies of last_ in a row handed out
  uint64_t repeats_ = 0;      // further copies of last_ counted, not reported yet
  uint64_t dropped_ = 0;      // lines dropped since the last take
  bool frontCut_ = false;     // ready_ begins inside a line counted as dropped
  // Repeat notes in ready_: where each begins (counted from the first byte
  // ready_ held since the last take) and the lines it counts.
  std::deque<std::pair<uint64_t, uint64_t>> notes_;
  uint64_t base_ = 0;          // that count at ready_'s first byte
  bool wrote_ = false;         // something was written since the last take
  bool takenEndsLine_ = true;  // the text handed out last ended its line
};
