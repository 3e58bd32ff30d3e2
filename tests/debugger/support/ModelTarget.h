// A simulated JTAG adapter whose target runs a second-generation program on
// a model of its own, as the hardware would run it: the debugger reads and
// writes the target's memory through the adapter, and each time the target
// is set going the model takes that memory over and runs the program, its
// trap handler included, until the handler has announced its next trap.
// The target is set going by its reset (from the program's start) and by a
// run after a pause once the trap word is cleared (from the handler's spin,
// which leaves for the exit address). Register reads through the handler
// are not served.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedAdapter.h"
#include "debugger/ModelBridge.h"

class TModelTarget : public TSimulatedAdapter {
 public:
  // The passes one run may take before the target is left running where it
  // stands (a program that never traps).
  static constexpr uint64_t PassLimit = 200000;

  TModelTarget() = default;
  ~TModelTarget() override { hardware_.ReleaseModel(); }
  TModelTarget(const TModelTarget&) = delete;
  TModelTarget& operator=(const TModelTarget&) = delete;

  // Loads the program image; trapWord is the byte address of the handler's
  // trap word. False when the image does not load.
  bool Load(const std::string& path, uint32_t trapWord);
  // The target's memory becomes the program's as loaded (for use once the
  // debugger has attached the adapter, which writes words of its own).
  void LoadMemory();

  // Traps announced and paragraphs run, in all.
  int traps = 0;
  uint64_t passes = 0;

  FT_STATUS Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) override;

 private:
  TBridge hardware_;                                  // holds the model
  std::vector<std::pair<uint32_t, uint32_t>> words_;  // 64-bit word index ranges [first, last)
  uint32_t trapWord_ = 0;
  uint32_t start_ = 0;
  bool started_ = false;

  uint32_t Word(uint32_t address) const;
  void ToAdapter();
  void ToModel();
  void Run(bool fromStart);
};
