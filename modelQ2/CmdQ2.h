// The second-generation instruction decoder's state. The decoder's own
// operations (validation, operand fetch, the decision table) build on it; the
// jump operation of the core reaches the running group's next paragraph
// through it.
#pragma once

#include <cstdint>

#include "modelQ2/CoreOperationsQ2.h"

namespace Q2 {

class TCmdQ2 {
 public:
  // The running group's next paragraph address and next-set flag.
  uint64_t* NextAddress = nullptr;
  bool* NextSet = nullptr;
  // Result record of the last executed instruction.
  TResultRecord LastResult{};
  // The instruction being validated, fetched and executed.
  TComandRecord CurrentRecord{};
  sAllData* AllData = nullptr;
};

}  // namespace Q2
