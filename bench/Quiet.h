// Benchmark support: swaps std::cout's buffer for one that is emptied now
// and then, so that what the debugger writes costs no terminal time.
#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

class Quiet {
 public:
  Quiet() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(saved_); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
  void Drain() { sink_.str(std::string()); }
  std::string Text() const { return sink_.str(); }

 private:
  std::stringstream sink_;
  std::streambuf* saved_;
};
