// A second-generation decoder on the first cell group of its own data and
// memory image, for the decoder's and the cells' tests, and a record maker.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "modelQ2/CmdQ2.h"

namespace q2test {

// A decoded record of cop and top; a nonzero v makes it a two-word one.
inline Q2::TComandRecord Record(uint32_t cop, uint32_t top, uint32_t form = 0, uint32_t f1 = 0,
                                uint32_t f2 = 0, uint32_t v = 0) {
  Q2::TComandRecord r{};
  r.cop = cop;
  r.top = top;
  r.form = form;
  r.F1 = f1;
  r.F2 = f2;
  r.V = v;
  r.size = v != 0 ? 1 : 0;
  return r;
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.InitialiseGroups();
    data.DataMemory.fInicialize(&image, &status);
    Q2::TCellGroup& g = data.Groups[0];
    cmd.fInicialize(&data, &g.NextAddress, &g.NextSet);
  }
  uint8_t Byte(uint64_t a) {
    std::lock_guard<std::mutex> lock(Q2::MemoryImageLock);
    return image.Read(a);
  }
  Q2::TMemoryImage image;
  std::atomic<uint8_t> status{0};
  Q2::sAllData data;
  Q2::TCmdQ2 cmd;
};

}  // namespace q2test
