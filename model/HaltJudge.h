// The judge of a model's halt ranges (see TParrentModel::HaltJudge): the
// debugger's step hands it to the model, and the run thread asks it, at the
// paragraphs that the ranges hold, whether to halt there.
#pragma once

#include <cstdint>

class THaltJudge {
 public:
  // Called on the run thread after a paragraph at ran, going on at next
  // (both as GetCurrentProcessorState tells them), that the halt ranges
  // hold: true when the run thread halts there. It throws nothing: the
  // debugger may be waiting for the answer.
  virtual bool Halts(int32_t ran, int32_t next) noexcept = 0;

 protected:
  ~THaltJudge() = default;
};
