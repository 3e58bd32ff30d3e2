// Debugger interpreter: the load of an image into its model, the release of
// the target, and the run-control, position, breakpoint and file-list entry
// points behind the C interface.
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "debugger/Interface.h"
#include "model/ParrentModel.h"
#include "model/Periphery.h"
#include "project/ProjectAPI.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "symbols/GuardedRead.h"

const char* TInterface::PeripheryArgument = nullptr;

namespace {

void WriteLine(const std::string& text) { std::cout << text + "\n" << std::flush; }

}  // namespace

void TInterface::LoadFile() {
  // The bridge fails silently while PluginMode is set; the symbol database
  // writes the only messages of a failed load.
  if (Bridge.Inicialize(ImagePath, this, PeripheryArgument, PluginMode)) {
    PluginMode = false;
    return;
  }
  Bridge.Model->DebuggerMode = true;
  TDWarfTree* symbols = nullptr;
  try {
    // A damaged image can make the DWARF library end the process that reads
    // it: the read is tried in a child process first.
    symbols = ReadDwarfTreeGuarded(Bridge.ElfHandle, Bridge.Generation, Bridge.Model->ElfProgramHeaders,
                                   &PluginMode);
    if (symbols == nullptr) {
      WriteLine(std::string("The program image ") + ImagePath +
                " is damaged: its debugging information cannot be read");
      PluginMode = false;
    }
  } catch (...) {
    PluginMode = false;
  }
  {
    SessionGuard guard(SessionLock());
    Symbols = symbols;
    SymbolsLoaded = symbols != nullptr;
    ModelStatus = &Bridge.Model->StatusText;
    Target = &BridgeTarget;
  }
  // A load that failed after the model was made releases it here: the owner
  // deletes the object at once and no thread or open image may stay behind.
  if (!PluginMode) {
    ReleaseTarget();
    return;
  }
  // The default port goes unsaid; any other (ZQ_UART_PORT, above all "0",
  // where the system picks one) could not be known otherwise. A bridge that
  // could not open its port has said so itself and answers 0.
  const uint16_t port = Bridge.UartPort();
  if (port != 0 && port != TPeriphery::DefaultPort)
    WriteLine("The program`s UART is bridged to TCP port " + std::to_string(port) + " on 127.0.0.1");
}

bool TInterface::ImageHasCodeAt(const char* path, const std::string& file, uint64_t line, bool* known) {
  *known = false;
  TElf probe;
  // A probe that fails releases what it opened.
  if (path == nullptr || !probe.fRunElfPath(path) || !probe.fPreLoadBin()) return false;
  // Read as a load reads it: an image that a load would refuse is not
  // known here, and the load says why.
  const int generation = probe.fCheckProcModel();
  std::unique_ptr<TDWarfTree> symbols;
  bool sound = false;
  if ((generation == 1 || generation == 2) && probe.fCheckSegments().empty()) {
    sound = true;
    symbols.reset(ReadDwarfTreeGuarded(probe.ElfHandle, generation, probe.ElfProgramHeaders, &sound));
  }
  elf_end(probe.ElfHandle);
  ::close(probe.ElfDescriptor);
  if (symbols == nullptr || !sound) return false;
  *known = true;
  uint64_t address = 0;
  return !AddressOfLine(*symbols, file, line, &address);
}

void TInterface::ReleaseTarget() {
  if (Target == &BridgeTarget) Target = nullptr;
  if (Bridge.Model != nullptr || Bridge.Adapter != nullptr) {
    try {
      Bridge.Exit();
    } catch (...) {
    }
  }
  delete Symbols;
  Symbols = nullptr;
  SymbolsLoaded = false;
  ModelStatus = nullptr;
  try {
    Bridge.ReleaseModel();
  } catch (...) {
  }
  // The bridge outlives this object's own members: it must not call back.
  Bridge.Interpreter = nullptr;
}

int32_t TInterface::SelectedCell() { return Cell.load(); }

bool TInterface::HasCompilationUnits() { return Symbols != nullptr && !Symbols->compUnitsByName.empty(); }

// ---------------------------------------------------------------------------
// Run control

void TInterface::ReportPosition(char* file, uint64_t* line, bool* flag) {
  uint64_t next = 0;
  uint64_t current = Bridge.GetCurrentProcessorState(&next);
  if (Bridge.Adapter == nullptr) {
    // The model is halted for the report, without leaving a stop request
    // behind that would end the next wait before it began.
    Bridge.Settle();
    // Read once more on the halted model: a trapped program's end is seen
    // there, and the run thread can no longer set the next-paragraph flag
    // again after that.
    current = Bridge.GetCurrentProcessorState(&next);
  }
  const bool valid = Bridge.Model != nullptr ? Bridge.Model->NextPosValidance(false) : false;
  // A second-generation program ends in its trap handler's end routine,
  // which has no source line: it is reported at the paragraph that ran
  // last, as the first generation's model reports its end.
  if (!valid && Bridge.EndedInTrap(next)) next = current;
  // Without a next paragraph the report tells the paragraph that ran last.
  ReportedAddress = valid ? next : current;
  std::string path;
  uint64_t row = 0;
  DefinePositionInFileByAddress(&path, &row, next, nullptr);
  if (path.size() >= PlFileBufferSize) {
    WriteLine("The source path is longer than " + std::to_string(PlFileBufferSize - 1) +
              " characters: " + path);
    path.clear();
    row = 0;
  }
  if (file != nullptr) std::memcpy(file, path.c_str(), path.size() + 1);
  if (line != nullptr) *line = row;
  if (flag != nullptr) *flag = valid;
}

void TInterface::PlRun(char* file, uint64_t* line, bool* flag) {
  Bridge.StopRequested = false;
  {
    SessionGuard guard(SessionLock());
    UnLoadALLBreakPoints();
  }
  Bridge.Run();
  ReportPosition(file, line, flag);
}

void TInterface::PlContinue(char* file, uint64_t* line, bool* flag) {
  Bridge.StopRequested = false;
  {
    SessionGuard guard(SessionLock());
    UnLoadALLBreakPoints();
    LoadALLBreakPoints();
  }
  Bridge.Continue();
  ReportPosition(file, line, flag);
}

void TInterface::PlStep(char* file, uint64_t* line, bool* flag, int mode) {
  Bridge.StopRequested = false;
  if (mode == 1 || mode == 2) {
    // Step over and step out run the program on as a continue does: the
    // user's breakpoints and watch points stop them on the way.
    SessionGuard guard(SessionLock());
    UnLoadALLBreakPoints();
    LoadALLBreakPoints();
  }
  if (mode == 0)
    Bridge.Step();
  else if (mode == 1)
    Bridge.tStepOver();
  else if (mode == 2)
    Bridge.tStepOut();
  ReportPosition(file, line, flag);
}

void TInterface::PlStop(char* file, uint64_t* line, bool* flag) {
  Bridge.Pause();
  ReportPosition(file, line, flag);
}

bool TInterface::PlJump(std::string file, uint64_t line, uint64_t* address) {
  Bridge.StopRequested = false;
  uint64_t a = 0;
  if (DefineAdressByPositionInFile(file, line, &a)) return false;
  // A line inside a paragraph: the whole paragraph runs, from its start.
  a = ParagraphStartOf(a);
  Bridge.SetExecuteAdress(Bridge.Generation == 1 ? static_cast<uint32_t>(a * 8) : static_cast<uint32_t>(a));
  if (address != nullptr) *address = a;
  if (Bridge.Adapter == nullptr) Bridge.Settle();
  return true;
}

// ---------------------------------------------------------------------------
// Breakpoints by file and line, and the file list

bool TInterface::SetFileByName(char* name) {
  if (name == nullptr) return false;
  SessionGuard guard(SessionLock());
  std::string text(name);
  CheckSlach(&text);
  // The normalised text has the same length: only separators change.
  if (text.size() == std::strlen(name)) std::memcpy(name, text.c_str(), text.size() + 1);
  const size_t slash = text.rfind('/');
  const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
  if (Symbols == nullptr) return false;
  for (const auto& entry : Symbols->compUnitsByName) {
    const TMeshOfDatalines* unit = entry.second;
    for (size_t i = 0; i < unit->files.size(); ++i) {
      if (RemoveFilePath(unit->files[i]) == base) {
        CurrentUnit = unit->unit;
        CurrentFile = static_cast<int32_t>(i);
        ListOffset = 0;
        return true;
      }
    }
  }
  return false;
}

bool TInterface::SetBreak(uint64_t line, TBreakPointsList::Setter by) {
  SessionGuard guard(SessionLock());
  std::string text = std::to_string(line);
  return Break(&text[0], by);
}

void TInterface::PlLoadFiles(std::list<std::string>* files) {
  if (files == nullptr) return;
  SessionGuard guard(SessionLock());
  files->clear();
  if (Symbols == nullptr) return;
  for (const auto& entry : Symbols->compUnitsByName)
    for (const std::string& name : entry.second->files) files->push_back(name);
}
