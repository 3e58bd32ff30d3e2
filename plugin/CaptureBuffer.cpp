#include "plugin/CaptureBuffer.h"

#include <algorithm>
#include <cstring>

TCaptureBuffer::TCaptureBuffer(std::mutex& lock, size_t limit)
    : lock_(lock), limit_(std::max<size_t>(limit, 64)) {}

std::string TCaptureBuffer::RepeatNote(uint64_t times) {
  return "[the line above was repeated " + std::to_string(times) +
         (times == 1 ? " more time]\n" : " more times]\n");
}

std::string TCaptureBuffer::DropNote(uint64_t lines) {
  return "[" + std::to_string(lines) +
         (lines == 1 ? " line of output was dropped" : " lines of output were dropped") +
         ": they came faster than the console could show them]\n";
}

TCaptureBuffer::int_type TCaptureBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  std::lock_guard<std::mutex> guard(lock_);
  Write(&ch, 1);
  return c;
}

std::streamsize TCaptureBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  Write(s, size_t(n));
  return n;
}

// Lock held from here on.

void TCaptureBuffer::Write(const char* s, size_t n) {
  wrote_ = true;
  while (n > 0) {
    const char* end = static_cast<const char*>(std::memchr(s, '\n', n));
    const size_t part = end ? size_t(end - s) : n;
    line_.append(s, part);
    if (end) {
      EndLine();
      s += part + 1;
      n -= part + 1;
    } else {
      n = 0;
    }
    // A line that does not end is handed out in parts.
    if (line_.size() > limit_ / 4) HandOutPartLine();
  }
}

void TCaptureBuffer::EndLine() {
  if (lineStarted_) {
    // Its start is out already: it cannot be compared whole.
    line_ += '\n';
    Append(line_);
    lastKnown_ = false;
  } else if (lastKnown_ && line_ == last_) {
    if (copies_ < kShownCopies) {
      ++copies_;
      Append(line_ + "\n");
    } else {
      ++repeats_;
    }
  } else {
    FlushRepeats();
    Append(line_ + "\n");
    last_.swap(line_);
    lastKnown_ = true;
    copies_ = 1;
  }
  line_.clear();
  lineStarted_ = false;
}

void TCaptureBuffer::FlushRepeats() {
  if (repeats_ == 0) return;
  const uint64_t times = repeats_;
  repeats_ = 0;
  // Dropped with the text around it, the note still counts its lines.
  notes_.push_back({base_ + ready_.size(), times});
  Append(RepeatNote(times));
}

void TCaptureBuffer::HandOutPartLine() {
  if (line_.empty()) return;
  FlushRepeats();
  Append(line_);
  line_.clear();
  lineStarted_ = true;
  lastKnown_ = false;
}

// Beyond the limit the oldest lines go, down to half the limit, so that
// dropping costs little per byte written. A line longer than that loses its
// start; it counts as one dropped line, however many cuts it takes.
void TCaptureBuffer::Append(const std::string& text) {
  ready_ += text;
  if (ready_.size() <= limit_) return;
  size_t cut = ready_.size() - limit_ / 2;
  const size_t lineEnd = ready_.find('\n', cut - 1);
  if (lineEnd != std::string::npos) cut = lineEnd + 1;
  uint64_t lines = uint64_t(std::count(ready_.begin(), ready_.begin() + std::ptrdiff_t(cut), '\n'));
  if (lines > 0 && frontCut_) {
    --lines;  // the end of a line counted already
    frontCut_ = false;
  }
  if (ready_[cut - 1] != '\n' && !frontCut_) {
    ++lines;
    frontCut_ = true;
  }
  // A repeat note is one line for the lines it counts.
  for (; !notes_.empty() && notes_.front().first < base_ + cut; notes_.pop_front())
    lines += notes_.front().second - 1;
  dropped_ += lines;
  ready_.erase(0, cut);
  base_ += cut;
}

std::string TCaptureBuffer::Take(bool all) {
  std::lock_guard<std::mutex> guard(lock_);
  if (all || !wrote_) {
    FlushRepeats();
    HandOutPartLine();
  }
  if (all) lastKnown_ = false;
  wrote_ = false;
  std::string out;
  if (dropped_ > 0) {
    out = (takenEndsLine_ ? "" : "\n") + DropNote(dropped_);
    dropped_ = 0;
    out += ready_;
    ready_.clear();
  } else {
    out.swap(ready_);
  }
  if (ready_.capacity() > limit_) std::string().swap(ready_);
  frontCut_ = false;
  notes_.clear();
  base_ = 0;
  if (!out.empty()) takenEndsLine_ = out.back() == '\n';
  return out;
}

size_t TCaptureBuffer::Held() {
  std::lock_guard<std::mutex> guard(lock_);
  return ready_.size() + line_.size() + last_.size();
}
