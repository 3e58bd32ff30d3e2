// The model's status text: the reason of the last stop or the last error.
// The run thread writes it while the program runs, the debugger's threads
// write it when they ask for the next paragraph, and the IDE's thread takes
// it to show it. Every access holds the text's own lock, and Take hands the
// text over and empties it in one step, so a text written meanwhile is
// neither lost nor shown twice.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

class TStatusText {
 public:
  TStatusText() = default;
  TStatusText(const TStatusText&) = delete;
  TStatusText& operator=(const TStatusText&) = delete;

  TStatusText& operator=(const std::string& text) {
    std::lock_guard<std::mutex> guard(Lock);
    Text = text;
    return *this;
  }
  TStatusText& operator=(const char* text) { return *this = std::string(text != nullptr ? text : ""); }

  void clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Text.clear();
  }
  bool empty() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Text.empty();
  }
  // A copy of the text.
  std::string str() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Text;
  }
  operator std::string() const { return str(); }
  // Stores text only while no other text is waiting; true when it did.
  bool SetIfEmpty(const std::string& text) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Text.empty()) return false;
    Text = text;
    return true;
  }
  // Hands the text over and leaves it empty.
  std::string Take() {
    std::lock_guard<std::mutex> guard(Lock);
    std::string taken;
    taken.swap(Text);
    return taken;
  }

  friend bool operator==(const TStatusText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const std::string& a, const TStatusText& b) { return a == b.str(); }
  friend bool operator==(const TStatusText& a, const TStatusText& b) {
    return &a == &b || a.str() == b.str();
  }
  friend bool operator!=(const TStatusText& a, const std::string& b) { return !(a == b); }
  friend std::string operator+(const std::string& a, const TStatusText& b) { return a + b.str(); }
  friend std::string operator+(const TStatusText& a, const std::string& b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const TStatusText& text) { return out << text.str(); }

 private:
  mutable std::mutex Lock;
  std::string Text;
};
