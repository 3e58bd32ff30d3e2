/*
 * Runs a second-generation program on a model behind a simulated adapter and keeps two copies of
 * memory in step. Load records the loaded segments as ranges of 64-bit word indices. ToAdapter
 * copies the model's words and two registers per cell into the adapter, and ToModel writes back
 * only the words the debugger changed. Write turns the adapter's reset and run transitions into
 * Run or Spin, each of which ends by copying the model's state back. Attach loads the model first,
 * attaches the adapter, and only then calls LoadMemory, so the adapter's own writes are
 * overwritten by the program's memory.
 */
#include "ModelTarget.h"

#include <gtest/gtest.h>
#include <libelf.h>

#include <utility>

#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "modelQ2/ModelQ2.h"

namespace {

// The handler stores this value in the trap word to announce a trap; Run stops at the first pass
// that leaves it there.
constexpr uint32_t TrapValue = 0xDEADBEEFu;

// The adapter keeps a word of the program's memory with its bytes reversed.
uint32_t Swap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

}  // namespace

// Inicialize returns nonzero on failure.
bool TModelTarget::Load(const std::string& path, uint32_t trapWord) {
  static char periphery[] = "0";
  if (hardware_.Inicialize(path.c_str(), nullptr, periphery, true)) return false;
  TModelQ2* model = dynamic_cast<TModelQ2*>(hardware_.Model);
  if (model == nullptr || model->ElfHeader == nullptr || model->ElfProgramHeaders == nullptr) return false;
  model->DebuggerMode = true;
  words_.clear();
  for (uint32_t i = 0; i < model->ElfHeader->e_phnum; ++i) {
    const Elf32_Phdr& h = model->ElfProgramHeaders[i];
    if (h.p_type != PT_LOAD || h.p_memsz == 0) continue;
    // The range is [first, last) in 64-bit words, rounded outward; widening to 64 bits keeps the
    // end from overflowing. For example, p_paddr 0x10 and p_memsz 0x0C give [2, 4).
    words_.push_back({h.p_paddr / 8, static_cast<uint32_t>((uint64_t{h.p_paddr} + h.p_memsz + 7) / 8)});
  }
  int32_t next = 0;
  model->SelectedCell = 0;
  // The model's next address at load, taken from cell 0, is where each reset restarts.
  model->GetCurrentProcessorState(&next);
  start_ = static_cast<uint32_t>(next);
  trapWord_ = trapWord;
  return true;
}

void TModelTarget::LoadMemory() { ToAdapter(); }

uint32_t TModelTarget::Word(uint32_t address) const {
  const auto it = memory.find(address);
  return it == memory.end() ? 0 : Swap(it->second);
}

void TModelTarget::ToAdapter() {
  for (const auto& range : words_) {
    for (uint32_t i = range.first; i < range.second; ++i) {
      const uint64_t v = hardware_.PrintMem(i);
      // Each model word becomes two adapter words: the low half at byte address 8i and the high
      // half at 8i + 4, each byte-swapped.
      memory[8 * i] = Swap(static_cast<uint32_t>(v));
      memory[8 * i + 4] = Swap(static_cast<uint32_t>(v >> 32));
    }
  }
  TModelQ2* model = static_cast<TModelQ2*>(hardware_.Model);
  for (int cell = 0; cell < 4; ++cell) {
    model->SelectedCell = cell;
    for (int reg : {58, 59}) registers[cell][reg] = model->PrintReg(static_cast<uint64_t>(reg));
  }
  // Later steps and runs assume cell 0 is selected.
  model->SelectedCell = 0;
}

bool TModelTarget::ToModel() {
  bool changed = false;
  for (const auto& range : words_) {
    for (uint32_t i = range.first; i < range.second; ++i) {
      // Addresses the adapter never wrote read as 0.
      const uint64_t v = Word(8 * i) | uint64_t{Word(8 * i + 4)} << 32;
      if (v != hardware_.PrintMem(i)) {
        hardware_.SetMem(v, i);
        changed = true;
      }
    }
  }
  return changed;
}

void TModelTarget::PauseAt(std::set<uint32_t> addresses, std::function<bool()> stopAsked, int meeting) {
  pauseAt_ = std::move(addresses);
  stopAsked_ = std::move(stopAsked);
  meetingsLeft_ = meeting;
  held = false;
  holdPaused = false;
  paused = false;
  trapWordReads = 0;
}

void TModelTarget::RegisterRead(int cell, uint32_t reg) {
  // A read of register 59 of cell 0 after the stop is asked ends the hold, like the debugger
  // finding the pause.
  if (held && cell == 0 && reg == 59 && stopAsked_ && stopAsked_()) {
    held = false;
    holdPaused = false;
  }
}

void TModelTarget::MemoryRead(uint32_t address) {
  // The trap word is counted separately only while held; every read goes into wordReads_ under the
  // lock, since TakeWordReads may run on another thread.
  if (held && address == trapWord_) ++trapWordReads;
  std::lock_guard<std::mutex> lock(wordReadsLock_);
  ++wordReads_[address];
}

std::map<uint32_t, int> TModelTarget::TakeWordReads() {
  std::lock_guard<std::mutex> lock(wordReadsLock_);
  std::map<uint32_t, int> reads;
  reads.swap(wordReads_);
  return reads;
}

void TModelTarget::Spin() {
  // If the debugger changed no memory, no passes are run and the adapter's copy stays as it is.
  if (!ToModel()) return;
  TModelQ2* model = static_cast<TModelQ2*>(hardware_.Model);
  model->SelectedCell = 0;
  for (int pass = 0; pass < SpinPasses; ++pass) {
    const bool goesOn = model->fExecuteParAndCheck();
    ++passes;
    if (!goesOn) break;
  }
  ToAdapter();
}

void TModelTarget::Run(bool fromStart) {
  ToModel();
  TModelQ2* model = static_cast<TModelQ2*>(hardware_.Model);
  model->SelectedCell = 0;
  if (fromStart) model->SetExecuteAdress(start_);
  for (uint64_t pass = 0; pass < passLimit; ++pass) {
    if (!pauseAt_.empty()) {
      int32_t next = 0;
      model->GetCurrentProcessorState(&next);
      // The countdown is decremented only when the address and the cleared trap word both match.
      // With meeting 2, the first such meeting leaves 1 and the second pauses.
      if (pauseAt_.count(static_cast<uint32_t>(next)) != 0 && hardware_.PrintMem32(trapWord_) == 0 &&
          --meetingsLeft_ <= 0) {
        pauseAt_.clear();
        held = true;
        paused = true;
        // Paused there: a run before the stop moves it no further.
        running = false;
        holdPaused = true;
        trapWordReads = 0;
        break;
      }
    }
    const bool goesOn = model->fExecuteParAndCheck();
    ++passes;
    // The trap word is checked after each pass, so the paragraph that sets it has already run.
    if (hardware_.PrintMem32(trapWord_) == TrapValue) {
      ++traps;
      break;
    }
    if (!goesOn) break;
  }
  ToAdapter();
}

FT_STATUS TModelTarget::Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) {
  const bool wasRunning = running;
  const int resets = resetPulses;
  const FT_STATUS status = TSimulatedAdapter::Write(handle, buffer, bytes, written);
  if (hardware_.Model == nullptr) return status;
  // A reset pulse during this write starts the program again from start_.
  if (resetPulses != resets) {
    started_ = true;
    Run(true);
  } else if (started_ && !wasRunning && running) {
    // This reads the adapter's copy, which the debugger may have cleared; Run pushes that change
    // into the model before running.
    if (Word(trapWord_) == 0) {
      Run(false);
    } else {
      ++runsInTrap;
      Spin();
    }
  }
  return status;
}

bool TAttachedTarget::Attach(const std::string& path) {
  Detach();
  bool isData = false;
  const uint64_t trapWord = Interface->DefineAddrByLabel("Software_Breakpoint_Mutex", &isData);
  target.reset(new TModelTarget);
  if (!target->Load(path, static_cast<uint32_t>(trapWord))) {
    ADD_FAILURE() << "the target did not load " << path;
    return false;
  }
  scope.reset(new TSimulatedPortScope(*target));
  uint32_t w0 = 0, w4 = 0;
  if (!ConnectByJtagPart1(&w0, &w4)) {
    ADD_FAILURE() << "the adapter did not attach";
    return false;
  }
  ConnectByJtagPart2(w0, w4);
  if (Interface->Bridge.Adapter == nullptr) {
    ADD_FAILURE() << "the bridge has no adapter";
    return false;
  }
  target->LoadMemory();
  return true;
}
