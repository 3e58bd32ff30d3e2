// Breakpoint, watch and display lists of the debugger interpreter: entries
// made from user text, loading into and unloading from the target, printing
// the displays and emptying the breakpoint list.
#include <cstring>
#include <iostream>
#include <sstream>

#include "debugger/Interface.h"

namespace {

constexpr uint64_t AllOnes = ~uint64_t(0);

void WriteLine(const std::string& text) {
  std::string line = text;
  line += '\n';
  std::cout << line << std::flush;
}

std::string Hex(uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// A text that does not fit an entry's name is refused rather than cut: a cut
// display expression would print something else than was asked for.
bool FitsName(const std::string& text) {
  if (text.size() < TBreakPointsList::NameSize) return true;
  WriteLine("The text \"" + text + "\" is longer than " + std::to_string(TBreakPointsList::NameSize - 1) +
            " characters");
  return false;
}

void Append(TBreakPointsList& head, TBreakPointsList* entry) {
  head.GetLastLinePointer()->GetNextLinePointer(entry);
}

}  // namespace

bool TInterface::Break(char* text, TBreakPointsList::Setter by) {
  SessionGuard guard(SessionMutex);
  if (text == nullptr) return false;
  uint64_t address = 0;
  LocationForm form = LocationForm::Address;
  std::string file;
  if (!ResolveLocation(text, true, &address, &form, &file)) return false;
  const std::string name = form == LocationForm::Line ? file + ":" + text : std::string(text);
  // The entry keeps the low 32 bits: they are what the target is given.
  const uint32_t placed = static_cast<uint32_t>(address);
  // A breakpoint in the debugger's own routines could never be placed: it is
  // refused here once, whichever way the place was named, instead of failing
  // at every continue.
  if (InDebuggerRoutines(placed)) {
    WriteLine("Can`t set breakpoint at " + name + "(0x" + Hex(placed) +
              "): it is in the debugger's own routines (" + DebuggerRoutinePrefix + "...)");
    return false;
  }
  // A second-generation breakpoint patches every jump of its paragraph;
  // the trap routine takes only so many, and one left unpatched would let
  // the program pass without stopping.
  const unsigned jumps = Target != nullptr ? Target->ParagraphJumps(placed) : 0;
  if (jumps > TBridge::MaxSites) {
    WriteLine("Can`t set breakpoint at " + name + "(0x" + Hex(placed) + "): its paragraph has " +
              std::to_string(jumps) + " jumps, and the trap routine takes " +
              std::to_string(TBridge::MaxSites));
    return false;
  }
  if (!FitsName(name)) return false;
  TBreakPointsList* entry = new TBreakPointsList;
  entry->SetName(name);
  entry->Address = placed;
  entry->Enabled = true;
  entry->SetBy = by;
  Append(Breakpoints, entry);
  const bool once = by == TBreakPointsList::Setter::CallerOnce;
  WriteLine(std::string(once ? "Set temporary breakpoint at " : "Set breakpoint at ") + name + "(0x" +
            Hex(entry->Address) + ")");
  return true;
}

uint64_t TInterface::Watch(const char* text, bool keep, bool* failed) {
  SessionGuard guard(SessionMutex);
  bool localFailed = false;
  if (failed == nullptr) failed = &localFailed;
  *failed = false;
  if (text == nullptr) {
    *failed = true;
    return 0;
  }
  bool isLabel = false, isData = false, addressFailed = false;
  uint64_t address = DefineAddress(text, &isLabel, &isData, &addressFailed, false);
  bool labelForm = false;
  if (!addressFailed && (!isLabel || isData)) {
    labelForm = false;
  } else if (isLabel) {
    bool data = false;
    address = DefineAddrByLabel(text, &data);
    if (address == AllOnes || !data) {
      WriteLine(std::string("Can`t find \"") + text + "\" label");
      *failed = true;
      return 0;
    }
    labelForm = true;
  } else {
    bool numberLabel = false, numberData = false, numberFailed = false;
    TParrentInterface* self = this;
    uint64_t number = self->StrToNumb(text, &numberLabel, &numberData, &numberFailed);
    if (numberLabel || numberFailed) {
      WriteLine(std::string("Can`t resolve \"") + text + "\"");
      *failed = true;
      return 0;
    }
    return number;
  }
  const uint32_t index = static_cast<uint32_t>((address >> 3) & 0x1FFFF);
  if (keep) {
    if (!FitsName(text)) {
      *failed = true;
      return 0;
    }
    TBreakPointsList* entry = new TBreakPointsList;
    entry->SetName(text);
    entry->Address = index;
    entry->IsWatch = 1;
    entry->Enabled = true;
    if (labelForm)
      WriteLine(std::string("Set watch at ") + text + "(0x" + Hex(index) + ")");
    else
      WriteLine(std::string("Set watch at ") + text);
    Append(Breakpoints, entry);
  }
  return address;
}

int TInterface::Display(char* text) {
  SessionGuard guard(SessionMutex);
  if (text == nullptr || !FitsName(text)) return 0;
  TBreakPointsList* entry = new TBreakPointsList;
  entry->SetName(text);
  entry->Enabled = true;
  Append(Displays, entry);
  WriteLine(std::string("Displaying: ") + text);
  return 0;
}

namespace {

// Whether an enabled entry of the list of the same kind (program
// breakpoint or watch) sits at the address.
bool EnabledEntryAt(TBreakPointsList& list, uint32_t address, bool watch) {
  for (TBreakPointsList* entry = list.GoToNextLinePointer(); entry != nullptr;
       entry = entry->GoToNextLinePointer())
    if ((entry->IsWatch != 0) == watch && entry->Enabled && entry->Address == address) return true;
  return false;
}

void PutBreakpoints(TTargetAccess* target, TBreakPointsList& list, bool load) {
  if (target == nullptr) return;
  const int32_t generation = target->TargetGeneration();
  for (TBreakPointsList* entry = list.GoToNextLinePointer(); entry != nullptr;
       entry = entry->GoToNextLinePointer()) {
    const bool flag = load && entry->Enabled;
    // Several entries may name one place (a label and its address, lines of
    // one second-generation paragraph, which all take its breakpoint, or
    // watches of one data word): a disabled one does not take out the place
    // that an enabled one holds.
    if (load && !flag && EnabledEntryAt(list, entry->Address, entry->IsWatch != 0)) continue;
    if (entry->IsWatch != 0) {
      target->SetDMItteruption(entry->Address, flag);
    } else if (generation == 1) {
      target->SetPMItteruption(static_cast<uint32_t>(entry->Address << 3), flag);
    } else if (generation == 2) {
      target->SetPMItteruption(entry->Address, flag);
    }
  }
}

}  // namespace

void TInterface::LoadALLBreakPoints() {
  SessionGuard guard(SessionMutex);
  PutBreakpoints(Target, Breakpoints, true);
}

void TInterface::UnLoadALLBreakPoints() {
  SessionGuard guard(SessionMutex);
  PutBreakpoints(Target, Breakpoints, false);
}

void TInterface::DisplayALL() {
  SessionGuard guard(SessionMutex);
  for (TBreakPointsList* entry = Displays.GoToNextLinePointer(); entry != nullptr;
       entry = entry->GoToNextLinePointer()) {
    if (!entry->Enabled) continue;
    char copy[TBreakPointsList::NameSize];
    std::memcpy(copy, entry->Name, sizeof copy);
    copy[sizeof copy - 1] = '\0';
    char* words[MaxWords] = {};
    int count = 0;
    char* save = nullptr;
    for (char* word = strtok_r(copy, " \t\n", &save); word != nullptr && count < MaxWords - 1;
         word = strtok_r(nullptr, " \t\n", &save))
      words[count++] = word;
    // The console's own words stay as they are: the display prints from a
    // word list of its own.
    PrintWords(words, count, false, nullptr, 0);
  }
}

void TInterface::ClearBreaks() {
  SessionGuard guard(SessionMutex);
  UnLoadALLBreakPoints();
  Breakpoints.SelfDelete();
  Breakpoints.ThisIsTheFirstLine();
  LoadALLBreakPoints();
}

void TInterface::ClearCallerBreaks(bool onceOnly) {
  SessionGuard guard(SessionMutex);
  auto removed = [onceOnly](const TBreakPointsList* entry) {
    return onceOnly ? entry->SetBy == TBreakPointsList::Setter::CallerOnce
                    : entry->SetBy != TBreakPointsList::Setter::Console;
  };
  bool any = false;
  for (TBreakPointsList* e = Breakpoints.GoToNextLinePointer(); e != nullptr && !any;
       e = e->GoToNextLinePointer())
    any = removed(e);
  // Without such an entry the target is left as it is.
  if (!any) return;
  UnLoadALLBreakPoints();
  for (TBreakPointsList* e = Breakpoints.GoToNextLinePointer(); e != nullptr;) {
    TBreakPointsList* next = e->GoToNextLinePointer();
    if (removed(e)) Breakpoints.RemoveEntry(e);
    e = next;
  }
  LoadALLBreakPoints();
}
