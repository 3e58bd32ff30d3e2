// Test support for the debugger interpreter: std::cout captured per test and
// a target double that records every write and answers reads from tables.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/Interface.h"

// Text written through a stream buffer that any thread may write to while
// another reads it: every write and read holds its lock.
class LockedText : public std::streambuf {
 public:
  // Everything written so far.
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // Everything written since the last Take.
  std::string Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    text.swap(text_);
    return text;
  }

 protected:
  int_type overflow(int_type c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c != traits_type::eof()) text_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Swaps std::cout's buffer for a text buffer of its own for the life of the
// object. The worker, the model's threads and the test write and take the
// text at once, so each write and each Take is done whole under a lock.
class CoutCapture {
 public:
  CoutCapture() : saved_(std::cout.rdbuf(&buffer_)) { std::cout.copyfmt(std::ios(nullptr)); }
  ~CoutCapture() {
    std::cout.rdbuf(saved_);
    std::cout.copyfmt(std::ios(nullptr));
  }
  std::string Take() { return buffer_.Take(); }

 private:
  LockedText buffer_;
  std::streambuf* saved_;
};

// A target for the interpreter: memory words by index, registers by number,
// a fixed position, and logs of breakpoint and write calls.
class FakeTarget : public TTargetAccess {
 public:
  int32_t generation = 2;
  uint64_t current = 0;
  uint64_t next = 0;
  std::map<uint64_t, uint64_t> memory;     // word index -> word
  std::map<uint64_t, uint64_t> registers;  // number -> value
  std::vector<std::string> log;            // "PM addr set", "DM addr set", "MEM idx value", "REG n value"

  int32_t TargetGeneration() override { return generation; }
  uint64_t GetCurrentProcessorState(uint64_t* nextOut) override {
    *nextOut = next;
    return current;
  }
  uint64_t PrintMem(uint32_t index) override {
    auto it = memory.find(index);
    return it == memory.end() ? 0 : it->second;
  }
  void SetMem(uint64_t value, uint32_t index) override {
    memory[index] = value;
    log.push_back("MEM " + Hex(index) + " " + Hex(value));
  }
  uint64_t PrintReg(uint32_t number) override {
    auto it = registers.find(number);
    return it == registers.end() ? 0 : it->second;
  }
  void SetReg(uint64_t value, uint32_t number) override {
    registers[number] = value;
    log.push_back("REG " + std::to_string(number) + " " + Hex(value));
  }
  bool SetPMItteruption(uint64_t address, bool set) override {
    log.push_back("PM " + Hex(address) + (set ? " 1" : " 0"));
    return true;
  }
  void SetDMItteruption(uint64_t address, bool set) override {
    log.push_back("DM " + Hex(address) + (set ? " 1" : " 0"));
  }

  static std::string Hex(uint64_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
  }
};
