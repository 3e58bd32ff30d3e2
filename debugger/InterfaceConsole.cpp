// Debugger console: a typed line is cut into words and dispatched to its
// command: run control, cells, model options, print, display, set, watch,
// break and jump, the list commands (enable, disable, delete, info), the
// source file commands (file, list) and the statistics (stat).
//
// Every answer goes to std::cout as whole lines built locally; the stream's
// format flags are left as they were.
#include <cctype>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include "debugger/ConsoleWords.h"
#include "debugger/Interface.h"
#include "model/ParrentModel.h"
#include "model/Stat.h"
#include "symbols/DwarfTree.h"

namespace {

constexpr uint64_t AllOnes = ~uint64_t(0);

void Write(const std::string& text) { std::cout << text << std::flush; }
void WriteLine(const std::string& text) { std::cout << text + "\n" << std::flush; }

std::string Hex(uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// Whether word is one of the null-terminated forms.
bool Is(const char* word, const char* const* forms) {
  for (; *forms != nullptr; ++forms)
    if (std::strcmp(word, *forms) == 0) return true;
  return false;
}

// List words of enable, disable, delete and info.
const char* const BreakListForms[] = {"b", "B", "Break", "break", "BREAK", "breakpoints", nullptr};
const char* const WatchListForms[] = {"WA", "wa", "Wa", "Watch", "WATCH", "watch", nullptr};
const char* const DisplayListForms[] = {"di", "DI", "display", "Display", "DISPLAY", nullptr};
const char* const AddressForms[] = {"address", "add", "Address", "ADDRESS", "ADD", nullptr};
const char* const SymbolForms[] = {"symbol", "Symbol", "SYMBOL", "Sym", "sym", nullptr};

// Leading decimal digits of text; false when it has none.
bool LeadingDecimal(const char* text, uint64_t* value) {
  uint64_t n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = uint64_t(*p - '0');
    if (n > (AllOnes - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return p != text;
}

// The text without the blanks and tabs around it.
std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string Padded(const std::string& text, size_t width, bool left) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return left ? text + fill : fill + text;
}

std::string TruthWord(bool value) { return value ? "true" : "false"; }

// "1. name           0x28     true"
std::string EntryLine(const TBreakPointsList* entry) {
  return std::to_string(entry->Index) + ". " + Padded(entry->Name, 15, true) + " 0x" +
         Padded(Hex(entry->Address), 6, true) + " " + TruthWord(entry->Enabled);
}

}  // namespace

// ---------------------------------------------------------------------------
// Taking a line

void TInterface::ClearWords() {
  if (CommandBuffer) std::memset(CommandBuffer.get(), 0, CommandBufferSize);
  for (char*& word : Words) word = nullptr;
  ArgCount = -1;
}

void TInterface::CutLine(const std::string& line) {
  ClearWords();
  if (!CommandBuffer) CommandBuffer.reset(new char[CommandBufferSize]());
  std::memcpy(CommandBuffer.get(), line.data(), line.size());
  CommandBuffer[line.size()] = '\0';
  int count = 0;
  char* save = nullptr;
  for (char* word = strtok_r(CommandBuffer.get(), " \t\n", &save); word != nullptr && count < MaxWords;
       word = strtok_r(nullptr, " \t\n", &save))
    Words[count++] = word;
  ArgCount = count - 1;
}

// Holds the session lock for a console line and counts the holds, so that
// a run command can let go of all of them while the target runs.
class TInterface::ConsoleHold {
 public:
  explicit ConsoleHold(TInterface& owner) : Owner(owner) {
    Owner.SessionLock().lock();
    ++Owner.ConsoleHolds;
  }
  ~ConsoleHold() {
    --Owner.ConsoleHolds;
    Owner.SessionLock().unlock();
  }
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

 private:
  TInterface& Owner;
};

void TInterface::PlPutCMD(std::string line) {
  ConsoleHold hold(*this);
  // A longer line is refused whole: a cut line could run another command.
  if (line.size() >= static_cast<size_t>(CommandBufferSize)) {
    WriteLine("The command line is longer than " + std::to_string(CommandBufferSize - 1) +
              " characters; it was not run");
    return;
  }
  // A zero byte would end the word list early without the user seeing why.
  if (line.find('\0') != std::string::npos) {
    WriteLine("The command line holds a zero character; it was not run");
    return;
  }
  CutLine(line);
  using zqconsole::Stage;
  const zqconsole::Command* command = ArgCount >= 0 ? zqconsole::DispatchedCommand(Words[0]) : nullptr;
  const Stage stage = command != nullptr ? command->stage : Stage::Dispatched;
  if (stage != Stage::Dispatched) {
    // Quit, kill and stop act at once, even while the target is busy.
    const bool ran = RunCommand(*command);
    if (stage == Stage::TakenEnds || (stage == Stage::TakenEndsIfRun && ran)) {
      CommandDone = true;
      ClearWords();
      return;
    }
  } else if (Bridge.Busy) {
    Write(zqconsole::BusyNote);
  }
  CommandDone = false;
  ProcessCmd();
}

bool TInterface::CheckForHelpOption() {
  for (int i = 1; i <= ArgCount; ++i)
    if (Words[i] != nullptr && std::strcmp(Words[i], "-h") == 0) return GetHelpForOption(Words[0]);
  return false;
}

std::string TInterface::JoinArguments(int from, const char* separator) {
  std::string text;
  for (int i = from; i <= ArgCount; ++i) {
    text += separator;
    text += Words[i];
  }
  return text;
}

// ---------------------------------------------------------------------------
// Dispatch

int TInterface::ProcessCmd() {
  ConsoleHold hold(*this);
  if (ArgCount >= 0 && !CheckForHelpOption()) {
    const zqconsole::Command* command = zqconsole::DispatchedCommand(Words[0]);
    if (command == nullptr)
      WriteLine(std::string("Command ") + Words[0] + " is incorrect");
    else if (command->stage == zqconsole::Stage::Dispatched)
      RunCommand(*command);
    // Quit, kill and stop were handled when the line was taken.
  }
  CommandDone = true;
  ClearWords();
  return 1;
}

bool TInterface::RunCommand(const zqconsole::Command& command) {
  if (!command.arguments.Fits(ArgCount)) {
    if (command.arguments.refusal != nullptr) Write(command.arguments.refusal);
    return false;
  }
  (this->*command.handler)(command.variant);
  return true;
}

// ---------------------------------------------------------------------------
// Commands taken with the line

void TInterface::CommandQuit(int) {
  // The owner of this object ends the session; the host keeps running.
  QuitRequested = true;
}

void TInterface::CommandKill(int) {
  Bridge.Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Write("Model killed\n");
}

void TInterface::CommandStop(int) {
  Write("Sending signal to stop\n");
  Bridge.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---------------------------------------------------------------------------
// Target and data commands

void TInterface::CommandModel(int) {
  Write("Working with model\n");
  if (Bridge.Model != nullptr) Bridge.Model->cl_parser(ArgCount + 1, Words);
}

void TInterface::CommandHelp(int) {
  if (ArgCount == 1)
    GetHelpForOption(Words[1]);
  else
    Help();
}

void TInterface::CommandCell(int cell) {
  Cell = cell;
  Write("Debugging cell " + std::to_string(cell) + "\n");
}

void TInterface::CommandDisplay(int) {
  std::string text = JoinArguments(1, " ");
  Display(&text[0]);
}

void TInterface::CommandPrint(int) { Print(false, nullptr, 0); }

void TInterface::CommandBreak(int) {
  for (int i = 1; i <= ArgCount; ++i) Break(Words[i]);
}

bool TInterface::ResolveAddressArgument(const char* word, uint32_t* address, bool* starForm,
                                        uint64_t* named) {
  uint64_t a = 0;
  LocationForm form = LocationForm::Address;
  *starForm = false;
  if (!ResolveLocation(word, false, &a, &form, nullptr, named)) return false;
  *starForm = form == LocationForm::Address;
  *address = static_cast<uint32_t>(a);
  return true;
}

void TInterface::CommandRunControl(int kind) {
  uint32_t limit = 0;
  if (kind == RunUntil || kind == RunWhere) {
    Bridge.StopRequested = false;
    bool star = false;
    if (!ResolveAddressArgument(Words[1], &limit, &star)) return;
  } else {
    UnLoadALLBreakPoints();
    if (kind != RunFree) LoadALLBreakPoints();
    Bridge.StopRequested = false;
  }
  // The console's holds of the session lock are let go while the target
  // runs, so that the caller's thread can stop it and read what it needs
  // meanwhile. A caller that held the lock before the line keeps its hold.
  const int holds = ConsoleHolds;
  for (int i = 0; i < holds; ++i) SessionLock().unlock();
  struct Retake {
    TInterface& owner;
    int holds;
    ~Retake() {
      for (int i = 0; i < holds; ++i) owner.SessionLock().lock();
    }
  } retake{*this, holds};
  switch (kind) {
    case RunFree: Bridge.Run(); break;
    case RunContinue: Bridge.Continue(); break;
    case RunStep: Bridge.Step(); break;
    case RunUntil: Bridge.Until(limit); break;
    default: Bridge.Where(limit); break;
  }
  if (kind != RunUntil && kind != RunWhere) DisplayALL();
}

void TInterface::CommandSet(int) {
  const std::string text = JoinArguments(1, " ");
  size_t sign = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    const bool pairNext = i + 1 < text.size() && text[i + 1] == '=';
    const bool pairBefore =
        i > 0 && (text[i - 1] == '=' || text[i - 1] == '<' || text[i - 1] == '>' || text[i - 1] == '!');
    if (pairNext) {
      ++i;  // "==" is a comparison: both characters are skipped
      continue;
    }
    if (pairBefore) continue;
    sign = i;
    break;
  }
  if (sign == std::string::npos) {
    WriteLine("Command is incorrect");
    return;
  }
  std::string destination = text.substr(0, sign);
  std::string value = text.substr(sign + 1);
  if (!PlSet(&destination[0], &value[0])) WriteLine("Command is incorrect");
}

void TInterface::CommandWatch(int) {
  const std::string text = JoinArguments(1, " ");
  const bool hasColon = text.find(':') != std::string::npos;
  const bool hasAt = text.find('@') != std::string::npos;
  if (hasColon && hasAt) {
    Write("You can`t use ':' and '@' at the same argument\n");
    return;
  }
  const size_t cut = text.find_first_of(":@");
  const std::string firstPiece = Trimmed(text.substr(0, cut));
  // One address of the command: a byte address in data memory. Whatever
  // names none is refused with one line that says why (a register excepted,
  // which is refused without one), so that nothing is set elsewhere than
  // was asked for.
  auto evaluate = [&](const std::string& piece, uint64_t* address) {
    if (piece.empty()) return RefuseAddress(Trimmed(text), "an address is missing");
    if (!HasDigitsAfter0x(piece)) return false;
    // A number alone is the address itself: beyond 32 bits it is refused
    // as that, never read as negative.
    uint64_t number = 0;
    if (NumberWord(piece, &number) && !FitsAddressWidth(piece, number)) return false;
    // "*" and a number is the address itself, the form the command answers
    // with ("Set watch at *0x10008"); the evaluator would read it as a
    // dereference.
    const bool starNumber =
        piece.size() > 1 && piece[0] == '*' && std::isdigit(static_cast<unsigned char>(piece[1]));
    const std::string expression = starNumber ? piece.substr(1) : piece;
    printSize = 8;
    TStringResolver resolver(this);
    if (!Evaluate(expression, resolver)) {
      if (!resolver.reported)
        WriteLine(resolver.message.empty() ? "Can`t resolve \"" + piece + "\"" : resolver.message);
      return false;
    }
    if (resolver.isRegister) return false;
    // A fraction would be cut to the whole number before it.
    if (resolver.floatingNumber) return RefuseAddress(piece, "a floating-point number is not an address");
    if (!resolver.isDataAddress) {
      // A code label gets the answer of a label of no data.
      bool data = false;
      if (DefineAddrByLabel(expression.c_str(), &data) != AllOnes && !data) {
        WriteLine("Can`t find \"" + piece + "\" label");
        return false;
      }
      return RefuseAddress(piece, "it is not an address in data memory");
    }
    // An address is the value of the expression or the place of the object
    // it names; either is kept whole here, never cut to its low 32 bits.
    if (static_cast<int64_t>(resolver.fullAddress) < 0)
      return RefuseAddress(piece, "the address is negative");
    if (!FitsAddressWidth(piece, resolver.fullAddress)) return false;
    *address = resolver.fullAddress;
    return true;
  };
  uint64_t first = 0;
  if (!evaluate(firstPiece, &first)) return;
  uint64_t last = first;
  // The text that names the last address, for its refusal.
  std::string lastText = firstPiece;
  if (cut != std::string::npos) {
    const std::string second = text.substr(cut + 1);
    if (hasColon) {
      lastText = Trimmed(second);
      if (!evaluate(lastText, &last)) return;
    } else {
      lastText = Trimmed(text);
      size_t start = second.find_first_not_of(" \t");
      uint64_t count = 0;
      if (start == std::string::npos || !LeadingDecimal(second.c_str() + start, &count) ||
          second.find_first_not_of("0123456789 \t", start) != std::string::npos) {
        WriteLine("Can`t read the count \"" + second.substr(start == std::string::npos ? 0 : start) + "\"");
        return;
      }
      if (count == 0) return;
      if (count > MaxWatchEntries) {
        WriteLine("Too many watch entries: " + std::to_string(count) + " (at most " +
                  std::to_string(MaxWatchEntries) + ")");
        return;
      }
      last = first + count - 1;
    }
  }
  if (last < first) return;
  if (last - first >= MaxWatchEntries) {
    WriteLine("Too many watch entries: 0x" + Hex(first) + " to 0x" + Hex(last) + " (at most " +
              std::to_string(MaxWatchEntries) + ")");
    return;
  }
  // The target takes a watch by its 64-bit word's index alone: an address
  // outside the data memory would be set on another word.
  if (!InDataMemory(first)) {
    RefuseAddress(firstPiece, "0x" + Hex(first) + " is outside the data memory");
    return;
  }
  if (!InDataMemory(last)) {
    RefuseAddress(lastText, "0x" + Hex(last) + " is outside the data memory");
    return;
  }
  for (uint64_t a = first;; ++a) {
    const std::string entry = "*0x" + Hex(a);
    bool failed = false;
    Watch(entry.c_str(), true, &failed);
    if (a == last) break;
  }
}

void TInterface::CommandJump(int) {
  uint32_t address = 0;
  bool star = false;
  uint64_t named = 0;
  // A line or an address inside a paragraph resolves to the paragraph's
  // start: the whole paragraph runs, never its second half alone.
  if (!ResolveAddressArgument(Words[1], &address, &star, &named)) return;
  // Through the bridge, so that a target behind the adapter moves as well.
  Bridge.SetExecuteAdress(Bridge.Generation == 1 ? static_cast<uint32_t>(uint64_t(address) * 8) : address);
  ++ConsoleJumps;
  std::string line = (star ? "Jump to 0x" : "Jump to  0x") + Hex(address);
  if (star && named != address) line += ", the start of the paragraph that holds 0x" + Hex(named);
  WriteLine(line);
}

// ---------------------------------------------------------------------------
// List commands

void TInterface::CommandEnableDisable(int enable) {
  TBreakPointsList* list = nullptr;
  if (Is(Words[1], BreakListForms))
    list = &Breakpoints;
  else if (Is(Words[1], DisplayListForms))
    list = &Displays;
  if (list == nullptr) {
    WriteLine("Command is incorrect");
    return;
  }
  const std::string title = enable ? "Enable :\n" : "Disable :\n";
  if (std::strcmp(Words[2], "all") == 0 || std::strcmp(Words[2], "ALL") == 0) {
    if (list->GoToNextLinePointer() == nullptr) {
      Write(enable ? "There is nothing to enable\n" : "There is nothing to disable\n");
      return;
    }
    std::string text;
    for (TBreakPointsList* e = list->GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer()) {
      e->Enabled = enable != 0;
      text += title + EntryLine(e) + "\n";
    }
    Write(text);
    return;
  }
  uint64_t index = 0;
  if (LeadingDecimal(Words[2], &index)) {
    for (TBreakPointsList* e = list->GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer()) {
      if (e->Index == index) {
        e->Enabled = enable != 0;
        Write(title + EntryLine(e) + "\n");
        return;
      }
    }
  }
  WriteLine(std::string("Can`t find ") + Words[2]);
}

void TInterface::CommandDelete(int) {
  TBreakPointsList* list = nullptr;
  if (Is(Words[1], BreakListForms))
    list = &Breakpoints;
  else if (Is(Words[1], DisplayListForms))
    list = &Displays;
  if (list == nullptr) {
    WriteLine("Command is incorrect");
    return;
  }
  UnLoadALLBreakPoints();
  if (std::strcmp(Words[2], "all") == 0 || std::strcmp(Words[2], "ALL") == 0) {
    if (list->GoToNextLinePointer() == nullptr) {
      Write("There is nothing to delete\n");
    } else {
      std::string text;
      for (TBreakPointsList* e = list->GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer())
        text += "Delete :\n" + EntryLine(e) + "\n";
      Write(text);
      list->SelfDelete();
      list->ThisIsTheFirstLine();
    }
  } else {
    // The index is read in decimal, as enable and disable read it.
    uint64_t index = 0;
    TBreakPointsList* found = nullptr;
    if (LeadingDecimal(Words[2], &index)) {
      for (TBreakPointsList* e = list->GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer()) {
        if (e->Index == index) {
          found = e;
          break;
        }
      }
    }
    if (found != nullptr) {
      Write("Delete :\n" + EntryLine(found) + "\n");
      list->RemoveEntry(found);
    } else {
      WriteLine(std::string("Can`t find ") + Words[2]);
    }
  }
  LoadALLBreakPoints();
}

void TInterface::CommandInfo(int) {
  enum { None, Breaks, Watches, Shows, Symbol, Address, Other } topic = None;
  if (ArgCount >= 1) {
    const char* word = Words[1];
    if (Is(word, BreakListForms))
      topic = Breaks;
    else if (Is(word, WatchListForms))
      topic = Watches;
    else if (Is(word, DisplayListForms))
      topic = Shows;
    else if (Is(word, SymbolForms))
      topic = Symbol;
    else if (Is(word, AddressForms))
      topic = Address;
    else
      topic = Other;
  }
  if ((topic == None || topic == Breaks || topic == Watches) && ArgCount <= 1) {
    std::string text = "Index|Enabled|Address| Name\n";
    for (TBreakPointsList* e = Breakpoints.GoToNextLinePointer(); e != nullptr;
         e = e->GoToNextLinePointer()) {
      if (topic == Breaks && e->IsWatch != 0) continue;
      if (topic == Watches && e->IsWatch != 1) continue;
      text += Padded(std::to_string(e->Index), 4, false) + ". " + Padded(TruthWord(e->Enabled), 8, true) +
              "0x" + Padded(Hex(e->Address), 6, true) + e->Name + "\n";
    }
    Write(text);
    return;
  }
  if (topic == Shows && ArgCount == 1) {
    std::string text = "Index|Enabled|Name\n";
    for (TBreakPointsList* e = Displays.GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer())
      text += Padded(std::to_string(e->Index), 4, false) + ". " + Padded(TruthWord(e->Enabled), 8, true) +
              e->Name + "\n";
    Write(text);
    return;
  }
  if (topic == Symbol && ArgCount == 2) {
    bool isData = false;
    const uint64_t address = DefineAddrByLabel(Words[2], &isData);
    if (address == AllOnes)
      WriteLine(std::string("Can`t find ") + Words[2] + " label");
    else
      WriteLine(std::string(Words[2]) + " found in 0x" + Hex(address) +
                (isData ? " of .data section" : " of .text section"));
    return;
  }
  if (topic == Address && ArgCount == 2) {
    bool isLabel = false, isData = false, failed = false;
    const uint64_t address = DefineAddress(Words[2], &isLabel, &isData, &failed, true);
    if (failed) return;
    std::string text;
    std::string label;
    DefineLabelByAddr(address, &label);
    if (!label.empty())
      text += "Label \"" + label + "\" in .text section locates at 0x" + Hex(address) + "\n";
    else
      text += std::string("There is no label located at ") + Words[2] + " of the .text section\n";
    std::string data;
    if (Symbols != nullptr)
      for (const auto& entry : Symbols->variablesByName)
        if (entry.second->locValue == address) data = entry.second->name;
    if (!data.empty())
      text += "Label " + data + " in .data section locates at 0x" + Hex(address) + "\n";
    else
      text += std::string("There is no label located at ") + Words[2] + " of the .data section\n";
    Write(text);
    return;
  }
  WriteLine("Command is incorrect");
}

void TInterface::CommandFile(int) {
  if (ArgCount > 1) {
    Write(std::string("Too much arguments for ") + Words[0]);
    return;
  }
  if (Symbols == nullptr) {
    Write(ArgCount == 1 ? "Unknown file\n" : "Available files: \n");
    return;
  }
  if (ArgCount == 0) {
    std::string text;
    const std::string current = CurrentFileBaseName();
    if (!current.empty()) text += "Working with " + current + "\n";
    text += "Available files: \n";
    for (const auto& entry : Symbols->compUnitsByName)
      for (const std::string& name : entry.second->files) text += RemoveFilePath(name) + "\n";
    Write(text);
    return;
  }
  bool found = false;
  std::string text;
  for (const auto& entry : Symbols->compUnitsByName) {
    const TMeshOfDatalines* unit = entry.second;
    for (size_t i = 0; i < unit->files.size(); ++i) {
      if (RemoveFilePath(unit->files[i]) != Words[1]) continue;
      CurrentUnit = unit->unit;
      CurrentFile = static_cast<int32_t>(i);
      ListOffset = 0;
      text += std::string("Working with ") + Words[1] + "\n";
      found = true;
      break;
    }
  }
  Write(found ? text : std::string("Unknown file\n"));
}

void TInterface::CommandList(int) {
  if (ArgCount == 1 && std::strcmp(Words[1], "-") != 0) {
    WriteLine("Command is incorrect");
    return;
  }
  if (ArgCount == 1 && ListOffset > 19) ListOffset -= 20;
  std::string text;
  uint64_t position = 0;
  auto walk = [&](const std::multimap<std::string, TMeshOfDatalines*>& map, const char* kind) {
    for (const auto& entry : map) {
      const TMeshOfDatalines* label = entry.second;
      if (label->unit != CurrentUnit || label->fileNo != CurrentFile + 1) continue;
      if (position >= ListOffset && position < uint64_t(ListOffset) + 10)
        text += std::string(kind) + entry.first + "\n";
      ++position;
    }
  };
  if (Symbols != nullptr) {
    walk(Symbols->variablesByName, ".data ");
    walk(Symbols->scopesByName, ".text ");
  }
  Write(text);
  ListOffset += 10;
  if (ListOffset > position) ListOffset = 0;
}

void TInterface::CommandStat(int) {
  const char* word = Words[1];
  if (std::strcmp(word, "b") == 0 || std::strcmp(word, "begin") == 0) {
    Stat_Collector.Init();
    Stat_Enabled = true;
    WriteLine("Starting statistics collection");
    return;
  }
  if (std::strcmp(word, "e") == 0 || std::strcmp(word, "end") == 0) {
    Stat_Enabled = false;
    WriteLine("Stopping statistics collection");
    return;
  }
  const std::string name = JoinArguments(1, "");
  Prepare_Statistic();
  if (!Stat_Collector.Output(name.c_str()))
    WriteLine("Failed to create file " + name);
  else
    WriteLine("Statistical information has been droped into file " + name);
}

void TInterface::Prepare_Statistic() {
  for (auto& entry : Stat_Collector.Paragraphs) {
    s_ParInformation& record = entry.second;
    DefineLabelByAddr(record.Address, &record.Name);
    uint64_t line = 0;
    DefinePositionInFileByAddress(&record.File, &line, record.Address, nullptr);
    record.Line = static_cast<int32_t>(line);
  }
}
