// A simulated JTAG adapter whose target runs a second-generation program on
// a model of its own, as the hardware would run it: the debugger reads and
// writes the target's memory through the adapter, and each time the target
// is set going the model takes that memory over and runs the program, its
// trap handler included, until the handler has announced its next trap.
// The target is set going by its reset (from the program's start) and by a
// run after a pause once the trap word is cleared (from the handler's spin,
// which leaves for the exit address); set going while the trap word is set
// (a program held in its trap), it runs a few passes of the handler's spin
// when the debugger has changed its memory meanwhile. Register reads through
// the handler are not served.
//
// A test can have a pause take effect inside a run (PauseAt): the run stops
// before a paragraph at one of the given addresses, met with the trap word
// cleared, and the target stands paused there, the runs it is given moving
// it no further, until the debugger has read where it stands once the stop
// is asked: as if the user's pause had landed there, after every run the
// debugger gave before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
  // The passes one run takes here (a test of a program that is still
  // running when the debugger looks sets it lower). Set while the worker is
  // idle.
  uint64_t passLimit = PassLimit;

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
  std::atomic<uint64_t> passes{0};

  // Passes of the handler's spin that a run of a program held in its trap
  // takes.
  static constexpr int SpinPasses = 8;

  // Arms the pause for the run that meets a paragraph at one of the
  // addresses with the trap word cleared for the given time (the first, or
  // a later one); stopAsked tells whether the debugger has been asked to
  // stop. Set while the worker is idle.
  void PauseAt(std::set<uint32_t> addresses, std::function<bool()> stopAsked, int meeting = 1);
  // The program stands where the pause took effect.
  std::atomic<bool> held{false};
  // The pause has taken effect (it stays set once the target moves on).
  std::atomic<bool> paused{false};
  // Times the target was set going while its trap word was set (a program
  // held in its trap).
  std::atomic<int> runsInTrap{0};
  // Reads of the trap word while the program is held: the debugger waits
  // for the trap once it reads the word again and again.
  std::atomic<int> trapWordReads{0};
  // The debugger's reads of each memory word (by byte address) since the
  // last call; the count starts afresh.
  std::map<uint32_t, int> TakeWordReads();

  FT_STATUS Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) override;
  void RegisterRead(int cell, uint32_t reg) override;
  void MemoryRead(uint32_t address) override;

 private:
  TBridge hardware_;                                  // holds the model
  std::vector<std::pair<uint32_t, uint32_t>> words_;  // 64-bit word index ranges [first, last)
  uint32_t trapWord_ = 0;
  uint32_t start_ = 0;
  bool started_ = false;

  std::mutex wordReadsLock_;
  std::map<uint32_t, int> wordReads_;

  std::set<uint32_t> pauseAt_;
  int meetingsLeft_ = 0;
  std::function<bool()> stopAsked_;

  uint32_t Word(uint32_t address) const;
  void ToAdapter();
  // True when a word of the model's memory changed.
  bool ToModel();
  void Run(bool fromStart);
  void Spin();
};

// The session's target behind the simulated adapter: a model target that
// runs the session's program, attached to the session that Init began, for
// the lifetime of the object (or until Detach).
class TAttachedTarget {
 public:
  // False, with a failure of the test, where the target does not load or
  // the adapter does not attach.
  bool Attach(const std::string& path);
  void Detach() {
    scope.reset();
    target.reset();
  }
  TModelTarget& operator*() const { return *target; }
  TModelTarget* operator->() const { return target.get(); }

 private:
  std::unique_ptr<TModelTarget> target;
  std::unique_ptr<TSimulatedPortScope> scope;  // after the target: goes first
};
