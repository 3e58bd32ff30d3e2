// The fixture of the interpreter's tests that run against the small test
// program: an interpreter with the program's symbols, the target double at
// the position 0x104 of main, and std::cout captured.
#pragma once

#include <gtest/gtest.h>

#include "tests/debugger/support/InterfaceFixture.h"
#include "tests/debugger/support/InterfaceProgram.h"

namespace interptest {

class LoadedInterfaceTest : public ::testing::Test {
 protected:
  char path[16] = "prog.imagebin";
  ProgramImage image;
  FakeTarget target;
  TInterface interface { path };
  CoutCapture out;

  // What loading wrote stays in out.
  void SetUp() override {
    TDWarfTree* symbols = image.Load();
    ASSERT_NE(symbols, nullptr);
    interface.AdoptSymbols(symbols);
    interface.Target = &target;
    target.current = target.next = 0x104;
  }
};

}  // namespace interptest
