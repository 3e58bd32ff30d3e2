// Debugger interpreter: construction and teardown, the list class of the
// breakpoint, watch and display lists, and the resolution of labels,
// variables, numbers, registers, source lines and files.
#include "debugger/Interface.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

#include "symbols/DwarfTree.h"

// Cleared by each new interpreter's constructor, so a session never starts with the flags of an
// earlier session's print.
std::atomic<bool> PlPrintResultIsFloat{false};
std::atomic<bool> IsTextSectionLable{false};

namespace {

// Sentinel for "not found" or "unknown". DefineAddrByLabel answers it for an unresolved name,
// TargetState for a position it cannot read, and NumberWord for a number beyond 64 bits.
constexpr uint64_t AllOnes = ~uint64_t(0);

// The newline is appended before the single insertion, and the stream is flushed at once, so each
// console message reaches std::cout as one piece.
void WriteLine(const std::string& text) {
  std::string line = text;
  line += '\n';
  std::cout << line << std::flush;
}

// Lowercase hex with a 0x prefix, e.g. 255 gives "0xff". Used only in RefuseAddress messages.
std::string HexText(uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// One entry of a register-name table. A word matches when it equals either spelling exactly, and
// DefineRegByName then puts number in its place.
struct RegisterName {
  const char* upper;
  const char* lower;
  uint32_t number;
};

// Used when Generation() is 1. The lookup is linear and the first match wins.
const RegisterName FirstGenerationRegisters[] = {
    {"PSW", "psw", 48},   {"INTR", "intr", 49},           {"MSKR", "mskr", 50},
    {"ER", "er", 51},     {"IRETADDR", "iretaddr", 52},   {"STVALR", "stvalr", 53},
    {"STCR", "stcr", 54}, {"IHOOKADDR", "ihookaddr", 55}, {"INTNUMR", "intnumr", 56},
    {"MODR", "modr", 57},
};

// Used when Generation() is 2. Numbers missing from the table have no name here and can still be
// given as plain numbers.
const RegisterName SecondGenerationRegisters[] = {
    {"PLLCR", "pllcr", 16},
    {"PLLSTR", "pllstr", 17},
    {"PLLMCR", "pllmcr", 18},
    {"MCTRL_CH0_CPR", "mctr_ch0_cpr", 19},
    {"MCTRL_CH1_CPR", "mctr_ch1_cpr", 20},
    {"MCTRL_CH2_CPR", "mctr_ch2_cpr", 21},
    {"MCTRL_CH3_CPR", "mctr_ch3_cpr", 22},
    {"ST0PRDR", "st0prdr", 23},
    {"ST1PRDR", "st1prdr", 24},
    {"ST2PRDR", "st2prdr", 25},
    {"ST3PRDR", "st3prdr", 26},
    {"ST0CR", "st0cr", 27},
    {"ST1CR", "st1cr", 28},
    {"ST2CR", "st2cr", 29},
    {"ST3CR", "st3cr", 30},
    {"ST0VAL", "st0val", 32},
    {"ST1VAL", "st1val", 33},
    {"ST2VAL", "st2val", 34},
    {"ST3VAL", "st3val", 35},
    {"DTC_CTRL", "dtc_ctrl", 40},
    {"DTC_ST", "dtc_st", 41},
    {"DTC_IMASK0", "dtc_imask0", 42},
    {"DTC_IMASK1", "dtc_imask1", 43},
    {"DTC_DATA", "dtc_data", 44},
    {"DTC_S_ADDR", "dtc_s_addr", 45},
    {"DTC_D_ADDR", "dtc_d_addr", 46},
    {"ROM_CTRL", "rom_ctrl", 47},
    {"PSW", "psw", 48},
    {"INTR", "intr", 49},
    {"MSKR", "mskr", 50},
    {"ER", "er", 51},
    {"IRETADDR", "iretaddr", 52},
    {"FORCE", "force", 53},
    {"IHOOKADDR", "ihookaddr", 55},
    {"INTNUM", "intnum", 56},
    {"REGMOD", "regmod", 57},
    {"LASTADDR", "lastaddr", 58},
    {"CURRENTADDR", "currentaddr", 59},
    {"NEWADDR", "newaddr", 60},
    {"LASTPSW", "lastpsw", 61},
    {"ICR", "icr", 63},
};

// Registers whose value is an address: low 32 bits plus the top 16 bits.
bool IsAddressRegister(int32_t generation, uint32_t reg) {
  // Register numbers 32 to 39 in the first generation, 8 to 15 in the second. An unknown
  // generation has no address registers.
  if (generation == 1) return reg >= 32 && reg <= 39;
  if (generation == 2) return reg >= 8 && reg <= 15;
  return false;
}

// Example: 0x0001000000001000 gives 0x1000 + 0x1 = 0x1001.
uint64_t FoldAddressRegister(uint64_t value) { return (value & 0xFFFFFFFFu) + (value >> 48); }

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

// ---------------------------------------------------------------------------
// List class

TBreakPointsList::TBreakPointsList() : LastEntry(this) {}

// Only the head deletes the chain. Entries that SelfDelete or RemoveEntry detach have a null
// ListHead, so their own destructors delete nothing further.
TBreakPointsList::~TBreakPointsList() {
  if (ListHead == this) SelfDelete();
}

// Turns this object into the head of an empty list. LastEntry points to itself so that the first
// append goes directly after it.
void TBreakPointsList::ThisIsTheFirstLine() {
  ListHead = this;
  NextEntry = nullptr;
  LastEntry = this;
}

// An entry inside a list asks its head for the tail. A detached object answers its own LastEntry,
// which the constructor sets to itself.
TBreakPointsList* TBreakPointsList::GetLastLinePointer() {
  return ListHead != nullptr ? ListHead->LastEntry : LastEntry;
}

// Appends only when called on the current tail of a list. There, a null entry changes nothing, and
// a real entry gets this entry's Index plus one and becomes the head's LastEntry. On an entry that
// already has a successor, or on one in no list, only NextEntry is overwritten, with no
// bookkeeping.
TBreakPointsList* TBreakPointsList::GetNextLinePointer(TBreakPointsList* entry) {
  if (NextEntry != nullptr || ListHead == nullptr) {
    NextEntry = entry;
    return entry;
  }
  if (entry == nullptr) return nullptr;
  NextEntry = entry;
  entry->NextEntry = nullptr;
  entry->ListHead = ListHead;
  entry->Index = Index + 1;
  ListHead->LastEntry = entry;
  return entry;
}

// Null at the tail, so a walk is `for (e = head.GoToNextLinePointer(); e; e =
// e->GoToNextLinePointer())`.
TBreakPointsList* TBreakPointsList::GoToNextLinePointer() { return NextEntry; }

void TBreakPointsList::SelfDelete() {
  // Entries are deleted front to back: the chain is detached first, so no
  // entry's destruction can reach another one, and the walk needs no
  // recursion however long the list is.
  TBreakPointsList* entry = NextEntry;
  NextEntry = nullptr;
  while (entry != nullptr) {
    TBreakPointsList* next = entry->NextEntry;
    entry->NextEntry = nullptr;
    entry->ListHead = nullptr;
    delete entry;
    entry = next;
  }
  // After emptying the list, the head is again its own tail, so later appends start behind it.
  if (ListHead == this) LastEntry = this;
}

// The text must leave room for the terminator. With NameSize 16, a 15-character name fits and a
// 16-character one is refused, leaving the old name as it was. Zeroing first leaves no bytes of a
// longer earlier name behind.
bool TBreakPointsList::SetName(const std::string& text) {
  if (text.size() >= NameSize) return false;
  std::memset(Name, 0, NameSize);
  std::memcpy(Name, text.data(), text.size());
  return true;
}

// Meant for the head: the walk starts at this object, and the head itself cannot be removed. An
// entry that is not in the chain gives false. Later entries keep their Index values and are not
// renumbered.
bool TBreakPointsList::RemoveEntry(TBreakPointsList* entry) {
  if (entry == nullptr || entry == this) return false;
  TBreakPointsList* previous = this;
  while (previous->NextEntry != nullptr && previous->NextEntry != entry) previous = previous->NextEntry;
  if (previous->NextEntry != entry) return false;
  previous->NextEntry = entry->NextEntry;
  if (LastEntry == entry) LastEntry = previous;
  entry->NextEntry = nullptr;
  entry->ListHead = nullptr;
  delete entry;
  return true;
}

// ---------------------------------------------------------------------------
// Construction and teardown

TInterface::TInterface(char* path) {
  // The trailing () zero-fills the buffer, so it starts as an empty C string.
  CommandBuffer.reset(new char[CommandBufferSize]());
  typeFromLabel = false;
  ImagePath = path;
  SymbolsLoaded = false;
  // Unit 1 and file index 0 are the first unit's first file. CurrentFileBaseName and
  // NumbOfStrToNumb resolve names against these two.
  CurrentUnit = 1;
  CurrentFile = 0;
  ListOffset = 0;
  printSize = 8;
  WordsPerLine = 4;
  // Both lists must be heads before any append. GetNextLinePointer only does its bookkeeping on an
  // entry whose ListHead is set.
  Breakpoints.ThisIsTheFirstLine();
  Displays.ThisIsTheFirstLine();
  CommandDone = true;
  PluginMode = false;
  Cell = 0;
  PlPrintResultIsFloat = false;
  IsTextSectionLable = false;
}

TInterface::~TInterface() {
  // The target is released first (software breakpoints restored, the
  // model's threads ended), then the symbol database, then the model and
  // the image. The symbol database is released whether or not the load
  // succeeded: a database built before the DWARF check failed is not leaked.
  ReleaseTarget();
  // ReleaseTarget has run before this, so the target no longer uses the symbols when they are
  // deleted.
  delete Symbols;
  Symbols = nullptr;
  SymbolsLoaded = false;
}

// Takes ownership of symbols. Passing the pointer already held returns early, so it is not deleted
// under its new owner. Null drops the database and marks the symbols as not loaded.
void TInterface::AdoptSymbols(TDWarfTree* symbols) {
  SessionGuard guard(SessionMutex);
  if (symbols == Symbols) return;
  delete Symbols;
  Symbols = symbols;
  SymbolsLoaded = symbols != nullptr;
}

// 0 without a target. Callers treat 0 as neither generation: no register names, no address
// registers, and CheckAdressValidance refuses everything.
int32_t TInterface::Generation() { return Target != nullptr ? Target->TargetGeneration() : 0; }

// Returns the current address and stores the next one in *next. Both are AllOnes when there is no
// target or when the call is nested.
uint64_t TInterface::TargetState(uint64_t* next) {
  // The target may resolve labels of its own while it answers its position
  // (the second generation's trap words), and label resolution asks for the
  // position again: a query nested in another one on the same thread finds
  // the position unknown instead of recursing without end.
  static thread_local int depth = 0;
  if (Target == nullptr || depth > 0) {
    *next = AllOnes;
    return AllOnes;
  }
  ++depth;
  uint64_t current = AllOnes;
  // The depth counter is restored before the exception goes on, so later queries on this thread
  // are not all answered as unknown.
  try {
    current = Target->GetCurrentProcessorState(next);
  } catch (...) {
    --depth;
    throw;
  }
  --depth;
  return current;
}

uint64_t TInterface::ReadMem(uint64_t index) {
  // The index is cut to 32 bits. Without a target the answer is 0, which cannot be told apart from
  // a zero word.
  return Target != nullptr ? Target->PrintMem(static_cast<uint32_t>(index)) : 0;
}

uint64_t TInterface::ReadReg(uint64_t number) {
  return Target != nullptr ? Target->PrintReg(static_cast<uint32_t>(number)) : 0;
}

// Finds the unit numbered CurrentUnit and takes entry CurrentFile of its file list. The answer is
// empty when that unit or index does not exist.
std::string TInterface::CurrentFileBaseName() {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr || CurrentFile < 0) return std::string();
  for (const auto& entry : Symbols->compUnitsByName) {
    const TMeshOfDatalines* unit = entry.second;
    if (unit->unit != CurrentUnit) continue;
    if (static_cast<size_t>(CurrentFile) < unit->files.size())
      return RemoveFilePath(unit->files[static_cast<size_t>(CurrentFile)]);
    return std::string();
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Text functions

const char* TInterface::RemoveFilePath(const char* text) {
  // Example: "/proj//main.s" gives "main.s". A path without "//" comes back unchanged, and null
  // gives the empty name.
  if (text == nullptr) return "";
  const char* found = std::strstr(text, "//");
  return found != nullptr ? found + 2 : text;
}

std::string TInterface::RemoveFilePath(const std::string& text) {
  size_t found = text.find("//");
  return found == std::string::npos ? text : text.substr(found + 2);
}

// Example: the label start at 0x1A gives "start:0x1A", and an address without a label gives
// "0x1A". When several labels share the address, DefineLabelByAddr's choice is shown.
void TInterface::UndentifyParagraph(uint64_t address, std::string* text) {
  SessionGuard guard(SessionMutex);
  std::string label;
  DefineLabelByAddr(address, &label);
  std::ostringstream out;
  if (!label.empty()) out << label << ':';
  out << "0x" << std::hex << std::uppercase << address;
  *text = out.str();
}

// ---------------------------------------------------------------------------
// Source positions

bool TInterface::DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                               bool* epilogue) {
  SessionGuard guard(SessionMutex);
  if (file != nullptr) file->clear();
  if (line != nullptr) *line = 0;
  if (Symbols == nullptr) return false;
  const TLineRow* row = Symbols->lineTable.AtAddress(address);
  if (row == nullptr) return false;
  if (file != nullptr) *file = Symbols->lineTable.Path(*row);
  if (line != nullptr) *line = row->line;
  if (epilogue != nullptr) *epilogue = row->isEpilogue != 0;
  return true;
}

bool TInterface::DefineAdressByPositionInFile(std::string file, uint64_t line, uint64_t* address) {
  SessionGuard guard(SessionMutex);
  // Inverted result: true means no address was found, and that includes having no symbols.
  // NumbOfStrToNumb passes this on directly as its failure flag.
  if (Symbols == nullptr) return true;
  return AddressOfLine(*Symbols, file, line, address);
}

// Files are compared by base name on both sides. The first row of the requested line whose file
// matches gives the address, and false means found.
bool TInterface::AddressOfLine(const TDWarfTree& symbols, const std::string& file, uint64_t line,
                               uint64_t* address) {
  const std::string base = RemoveFilePath(file);
  const TLineTable& rows = symbols.lineTable;
  for (const TLineRow& row : rows.WithLine(line)) {
    if (RemoveFilePath(rows.Path(row)) == base) {
      *address = row.lowAddr;
      return false;
    }
  }
  return true;
}

// Collects the distinct low addresses of one unit's rows that keep accepts, in ascending order.
// The caller must hold SessionMutex and have checked that Symbols is not null.
template <class Keep>
std::vector<uint32_t> TInterface::RowsOfUnit(int32_t unit, Keep keep) const {
  std::vector<uint32_t> rows;
  const TLineTable& table = Symbols->lineTable;
  for (const TLineRow& row : table.InTableOrder())
    if (table.Unit(row) == unit && keep(row.lowAddr)) rows.push_back(row.lowAddr);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool TInterface::ParagraphAfter(uint64_t address, uint64_t* after) {
  // The generation is taken from the bridge, not from Target, so this also works while no target
  // answers.
  const int32_t generation = Bridge.Generation;
  if (generation != 1 && generation != 2) return false;
  std::vector<uint32_t> rows;  // the rows of the address's unit from it on
  {
    SessionGuard guard(SessionMutex);
    if (Symbols == nullptr) return false;
    const TLineRow* at = Symbols->lineTable.AtAddress(address);
    if (at == nullptr) return false;
    // The lock is released before the bridge is asked, and the collected rows are a copy.
    rows = RowsOfUnit(Symbols->lineTable.Unit(*at), [&](uint64_t row) { return row >= address; });
  }
  // rows[0] is the address itself. The first generation's rows name
  // paragraphs; a second-generation row names an instruction, and the next
  // paragraph begins at the first row after the end of this one.
  size_t k = 1;
  // Example in the first generation: rows 0x10, 0x14 and 0x20 with address 0x10 give 0x14. In the
  // second generation k moves forward to the first row that the bridge says starts a new
  // paragraph. No such row means there is no next paragraph.
  if (generation == 2)
    while (k < rows.size() && !Bridge.EndsParagraph(rows[k - 1], rows[k])) ++k;
  if (k >= rows.size()) return false;
  *after = rows[k];
  return true;
}

// Every fallback returns the address unchanged: an unknown generation, no symbols, no unit, or no
// row at or below the address.
uint64_t TInterface::ParagraphStartOf(uint64_t address) {
  const int32_t generation = Bridge.Generation;
  if (generation != 1 && generation != 2) return address;
  std::vector<uint32_t> rows;  // the rows of the address's unit up to it
  {
    SessionGuard guard(SessionMutex);
    if (Symbols == nullptr) return address;
    const TLineTable& table = Symbols->lineTable;
    int32_t unit = 0;
    if (const TLineRow* at = table.AtAddress(address)) {
      unit = table.Unit(*at);
    } else {
      // An address between rows: the unit whose code holds it.
      for (const auto& entry : Symbols->compUnitsByName) {
        const TMeshOfDatalines* u = entry.second;
        // Units without a complete address range are skipped, so their placeholder bounds never
        // match.
        if (u->lowAddr == TMeshOfDatalines::NoAddress || u->highAddr == TMeshOfDatalines::NoAddress) continue;
        if (u->lowAddr <= address && address <= u->highAddr) {
          unit = u->unit;
          break;
        }
      }
      // Unit 0 means no unit's range holds the address.
      if (unit == 0) return address;
    }
    rows = RowsOfUnit(unit, [&](uint64_t row) { return row <= address; });
  }
  if (rows.empty()) return address;
  // Every paragraph of a unit has a row (the first generation's rows all
  // name their paragraph): the nearest row at or below the address lies in
  // the paragraph that holds it.
  if (generation == 1) return rows.back();
  size_t start = rows.size() - 1;
  while (start > 0 && !Bridge.EndsParagraph(rows[start - 1], rows[start])) --start;
  return rows[start];
}

bool TInterface::DefineEpilogePositionInFileByPosInFile(std::string file, uint64_t line, uint64_t* address) {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr) return false;
  // The start value is larger than any real line number, so the first epilogue row at or after the
  // line always replaces it.
  uint64_t best = 0x0FFFFFFFFFFFFFFFull;
  bool found = false;
  for (const TLineRow& row : Symbols->lineTable.EpiloguesOf(file)) {
    if (row.line >= line && row.line < best) {
      best = row.line;
      *address = row.lowAddr;
      found = true;
    }
  }
  return found;
}

// Looks up the line in the current unit's source. *file receives the unit's base name even when no
// row matches. Without symbols or without the current unit the answer is 0 with *failed false, so
// callers also check that *file is not empty.
uint64_t TInterface::NumbOfStrToNumb(uint64_t line, bool* failed, std::string* file) {
  SessionGuard guard(SessionMutex);
  *failed = false;
  if (Symbols == nullptr) return 0;
  for (const auto& entry : Symbols->compUnitsByName) {
    if (entry.second->unit != CurrentUnit) continue;
    uint64_t address = 0;
    *failed = DefineAdressByPositionInFile(entry.second->name, line, &address);
    if (file != nullptr) *file = RemoveFilePath(entry.second->name);
    return address;
  }
  return 0;
}

bool TInterface::DefineFileByAddress(std::string* fileName) {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr || Target == nullptr) return false;
  uint64_t next = 0;
  // Only the next position counts here. Without one (AllOnes) no file is named.
  TargetState(&next);
  if (next == AllOnes) return false;
  for (const auto& entry : Symbols->compUnitsByName) {
    const TMeshOfDatalines* unit = entry.second;
    // Unit ranges include both ends. The first unit in name order whose range holds the address
    // wins, and its full name is given.
    if (unit->lowAddr <= next && next <= unit->highAddr) {
      if (fileName != nullptr) *fileName = unit->name;
      return true;
    }
  }
  return false;
}

bool TInterface::DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, uint32_t address) {
  SessionGuard guard(SessionMutex);
  // subprogramsByEnd is keyed by end address. lower_bound skips every subprogram that ends before
  // the address, and the scan stops at the first one that also starts at or below it.
  if (Symbols == nullptr || Symbols->subprogramsByEnd.empty()) return false;
  for (auto it = Symbols->subprogramsByEnd.lower_bound(address); it != Symbols->subprogramsByEnd.end();
       ++it) {
    const TMeshOfDatalines* sub = it->second;
    if (sub->lowAddr <= address && address <= sub->highAddr) {
      *low = sub->lowAddr;
      *high = sub->highAddr;
      return true;
    }
  }
  return false;
}

// The ranges come out in ascending end-address order, and the list is emptied first.
bool TInterface::ListSubprograms(std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr) return false;
  ranges->clear();
  for (const auto& entry : Symbols->subprogramsByEnd)
    ranges->emplace_back(entry.second->lowAddr, entry.second->highAddr);
  return true;
}

// ---------------------------------------------------------------------------
// Labels

uint64_t TInterface::DefineAddrByLabel(const char* name, bool* isData) {
  SessionGuard guard(SessionMutex);
  // Reset on every call, so a type set by an earlier lookup never sticks to a name that has no
  // type.
  typeFromLabel = false;
  uint64_t result = AllOnes;
  if (Symbols == nullptr || name == nullptr) return result;
  const std::string key(name);
  bool dataFlag = false;

  // Units are compared by base name on both sides: a unit's name may carry
  // the folder it was built in ("/proj//main.s"). The unit of the next
  // paragraph is found only where a name needs it (an external one does
  // not): finding it reads the target's position.
  std::string unitOfNext;
  bool unitKnown = false;
  // The unit of the next paragraph is read at most once per lookup, and only when a name is not
  // external.
  auto unitOfNextIs = [&](const std::string& base) {
    if (!unitKnown) {
      DefineFileByAddress(&unitOfNext);
      unitOfNext = RemoveFilePath(unitOfNext);
      unitKnown = true;
    }
    return base == unitOfNext;
  };
  const std::string current = CurrentFileBaseName();

  // Phase 1: code labels.
  auto labels = Symbols->scopesByName.equal_range(key);
  for (auto it = labels.first; it != labels.second; ++it) {
    const TMeshOfDatalines* label = it->second;
    for (const auto& unitEntry : Symbols->compUnitsByName) {
      const TMeshOfDatalines* unit = unitEntry.second;
      if (unit->unit != label->unit) continue;
      const std::string base = RemoveFilePath(unit->name);
      // A code label counts when it is external, lies in the current file, or lies in the unit of
      // the next paragraph. The outer loop goes on after a match, so the last qualifying label of
      // the name wins.
      if (label->isExternal || base == current || unitOfNextIs(base)) {
        result = label->lowAddr;
        dataFlag = false;
        break;
      }
    }
  }

  // Phase 2: variables.
  bool bestGlobal = true;
  uint64_t bestLine = 0;
  const int32_t generation = Generation();
  // Marks the result as data. labelType is replaced only when the variable has a type, and
  // typeFromLabel then tells callers to use it.
  auto takeType = [&](const TMeshOfDatalines* variable) {
    dataFlag = true;
    if (variable->type != nullptr) {
      typeFromLabel = true;
      labelType = *variable->type;
    }
  };
  auto variables = Symbols->variablesByName.equal_range(key);
  for (auto it = variables.first; it != variables.second; ++it) {
    const TMeshOfDatalines* variable = it->second;
    // A variable without a register has a fixed address in locValue. Any match in this phase
    // replaces a code label's address, so a variable shadows a label of the same name.
    if (variable->locRegister == TMeshOfDatalines::NoRegister) {
      if (variable->isExternal) {
        result = variable->locValue;
        bestGlobal = true;
        bestLine = 1;
        takeType(variable);
        continue;
      }
      // A non-external static counts only in the unit of the next paragraph. It becomes the best
      // non-global candidate.
      for (const auto& unitEntry : Symbols->compUnitsByName) {
        const TMeshOfDatalines* unit = unitEntry.second;
        if (unit->unit == variable->unit && unitOfNextIs(RemoveFilePath(unit->name))) {
          result = variable->locValue;
          bestGlobal = false;
          bestLine = 1;
          takeType(variable);
        }
      }
      continue;
    }
    // A register-relative variable needs the target's registers and position.
    if (Target == nullptr) continue;
    uint64_t reg = ReadReg(variable->locRegister);
    if (IsAddressRegister(generation, variable->locRegister)) reg = FoldAddressRegister(reg);
    uint64_t next = 0;
    const uint64_t current = TargetState(&next);

    // Declaring file: only a file number within the unit's list names one.
    const std::string* declaringFile = nullptr;
    // fileNo starts at 1, so file number 1 is entry 0 of the unit's list. 0 or a number past the
    // list names no file, and the variable then fails inFile unless it is external.
    if (variable->fileNo >= 1) {
      for (const auto& unitEntry : Symbols->compUnitsByName) {
        const TMeshOfDatalines* unit = unitEntry.second;
        if (unit->unit == variable->unit && unit->fileCount >= variable->fileNo) {
          if (static_cast<size_t>(variable->fileNo) <= unit->files.size())
            declaringFile = &unit->files[static_cast<size_t>(variable->fileNo) - 1];
          break;
        }
      }
    }
    std::string nextPath;
    uint64_t nextLine = 0;
    DefinePositionInFileByAddress(&nextPath, &nextLine, next, nullptr);

    // The variable is live when either the current or the next position lies inside its address
    // range.
    const bool inScope = (variable->lowAddr <= current && current <= variable->highAddr) ||
                         (variable->lowAddr <= next && next <= variable->highAddr) || variable->isExternal;
    // The next position must be in the declaring file, at or after the line of the declaration.
    const bool inFile =
        (declaringFile != nullptr && nextPath == *declaringFile && variable->declLine <= nextLine) ||
        variable->isExternal;
    const bool preferred = variable->isExternal ? (bestGlobal && variable->declLine >= bestLine)
                                                : (bestGlobal || variable->declLine >= bestLine);
    if (inScope && inFile && preferred) {
      // The address is the register minus the offset, kept to 17 bits in the first generation and
      // 20 in the second. Example: a register of 0x100 with offset 8 gives 0xF8. A register of 4
      // with offset 8 gives 0x1FFFC in the first generation.
      const uint64_t mask = generation == 1 ? 0x1FFFFu : 0xFFFFFu;
      result = (reg - variable->locValue) & mask;
      bestGlobal = variable->isExternal;
      bestLine = variable->declLine;
      takeType(variable);
    }
  }
  if (isData != nullptr) *isData = dataFlag;
  return result;
}

// When several labels share the address, the last one in name order is given.
void TInterface::DefineLabelByAddr(uint64_t address, std::string* text) {
  SessionGuard guard(SessionMutex);
  text->clear();
  if (Symbols == nullptr) return;
  for (const auto& entry : Symbols->scopesByName)
    if (entry.second->lowAddr == address) *text = entry.second->name;
}

// The first label at exactly this address, in name order, gives the end of its scope.
bool TInterface::DefineCompleteAddrByAddr(uint64_t address, uint64_t* end) {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr) return false;
  for (const auto& entry : Symbols->scopesByName) {
    if (entry.second->lowAddr == address) {
      *end = entry.second->highAddr;
      return true;
    }
  }
  return false;
}

// The last variable in name order whose locValue equals the address gives the name.
void TInterface::DefineDataLabelByAddr(uint64_t address, std::string* text) {
  SessionGuard guard(SessionMutex);
  text->clear();
  if (Symbols == nullptr) return;
  for (const auto& entry : Symbols->variablesByName)
    if (entry.second->locValue == address) *text = entry.second->name;
}

// ---------------------------------------------------------------------------
// Numbers and address texts

uint64_t TInterface::StrToNumb(const char* text, bool* isLabel, bool* isDataAddress, bool* failed) {
  SessionGuard guard(SessionMutex);
  *isLabel = false;
  *failed = false;
  if (text == nullptr) text = "";
  int base = 0;
  const char* digits = text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text + 2;
  } else if (text[0] == '0') {
    base = 8;
    digits = text + 1;
  } else if (text[0] >= '1' && text[0] <= '9') {
    base = 10;
  }
  if (base == 0) {
    *isLabel = true;
    uint64_t address = DefineAddrByLabel(text, isDataAddress);
    // An unknown name answers 0 with *failed set, not the AllOnes sentinel.
    if (address == AllOnes) {
      *failed = true;
      return 0;
    }
    return address;
  }
  uint64_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    const char c = *p;
    bool ok = base == 16  ? std::isxdigit(static_cast<unsigned char>(c)) != 0
              : base == 8 ? IsOctal(c)
                          : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) {
      std::string line = "Invalid digit ";
      line += c;
      WriteLine(line);
      *failed = true;
      return 0;
    }
    // Hex letters are case-insensitive: 'B' and 'b' both give 11.
    unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                         ? unsigned(c - '0')
                         : unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    // A number beyond 64 bits is not wrapped into a wrong address.
    if (value > (AllOnes - digit) / unsigned(base)) {
      WriteLine(std::string("Number is too large: ") + text);
      *failed = true;
      return 0;
    }
    value = value * unsigned(base) + digit;
  }
  return value;
}

// Replaces a known register name with its number in decimal, e.g. "PSW" becomes "48". Unknown
// names, and any name in generation 0, leave the text unchanged.
void TInterface::DefineRegByName(std::string* text) {
  SessionGuard guard(SessionMutex);
  const int32_t generation = Generation();
  const RegisterName* table = nullptr;
  size_t count = 0;
  if (generation == 1) {
    table = FirstGenerationRegisters;
    count = sizeof(FirstGenerationRegisters) / sizeof(FirstGenerationRegisters[0]);
  } else if (generation == 2) {
    table = SecondGenerationRegisters;
    count = sizeof(SecondGenerationRegisters) / sizeof(SecondGenerationRegisters[0]);
  }
  for (size_t i = 0; i < count; ++i) {
    if (*text == table[i].upper || *text == table[i].lower) {
      *text = std::to_string(table[i].number);
      return;
    }
  }
}

uint64_t TInterface::DefineAddress(const char* text, bool* isLabel, bool* isDataAddress, bool* failed,
                                   bool verbose) {
  SessionGuard guard(SessionMutex);
  *failed = false;
  *isLabel = false;
  if (text == nullptr) text = "";
  // Only the "*" form is an address here: "*PSW" becomes "48" and reads as 48, and "*0x10" reads
  // as 16.
  if (text[0] == '*') {
    std::string rest(text + 1);
    DefineRegByName(&rest);
    TParrentInterface* self = this;
    return self->StrToNumb(rest.c_str(), isLabel, isDataAddress, failed);
  }
  *failed = true;
  *isLabel = !(text[0] >= '0' && text[0] <= '9');
  if (verbose) WriteLine(std::string("Argument ") + text + " is not an address");
  return 0;
}

bool TInterface::ResolveLocation(const char* word, bool codeLabelsOnly, uint64_t* address, LocationForm* form,
                                 std::string* file, uint64_t* named) {
  SessionGuard guard(SessionMutex);
  if (word == nullptr) word = "";
  if (file != nullptr) file->clear();
  TParrentInterface* self = this;
  // An address names a place in the program's code, and acts at the
  // paragraph that holds it (as a line inside a paragraph does): nothing
  // runs, stops or jumps from the middle of a paragraph.
  auto atAddress = [&](uint64_t value) {
    // The exact value goes to *named, but the location acts at the start of the paragraph that
    // holds it.
    if (!FitsAddressWidth(word, value)) return false;
    if (!Bridge.InProgramCode(value))
      return RefuseAddress(word, HexText(value) + " is outside the program's code");
    if (named != nullptr) *named = value;
    *address = ParagraphStartOf(value);
    *form = LocationForm::Address;
    return true;
  };
  // "0x" (or "*0x") names no address at all; StrToNumb would read it as 0.
  if (!HasDigitsAfter0x(word)) return false;
  // A number alone is read here, whatever its size: one beyond 64 bits is
  // an address beyond 32 bits, or a line without a command.
  uint64_t number = 0;
  const bool numberWord = NumberWord(word, &number);
  const bool hexWord = word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  // Only "*" and hex words are refused for size. A decimal or octal word is a line number and is
  // checked later.
  if (numberWord && (word[0] == '*' || hexWord) && !FitsAddressWidth(word, number)) return false;
  // A word that begins with "0x" is an address in machine words, as help b
  // documents it ("b 0x0"), never a line number: it is read as "*0x..." is.
  if (hexWord) {
    bool numberLabel = false, numberData = false, numberFailed = false;
    const uint64_t value = self->StrToNumb(word, &numberLabel, &numberData, &numberFailed);
    if (numberLabel || numberFailed) {
      WriteLine(std::string("Can`t resolve \"") + word + "\"");
      return false;
    }
    return atAddress(value);
  }
  bool isLabel = false, isData = false, failed = false;
  uint64_t a = DefineAddress(word, &isLabel, &isData, &failed, false);
  // A "*" word that resolved to a code address or register number. A data result falls through to
  // the label path.
  if (!failed && !isData) return atAddress(a);
  if (isLabel) {
    bool data = false;
    a = DefineAddrByLabel(word, &data);
    if (a == AllOnes || (codeLabelsOnly && data)) {
      WriteLine(std::string("Can`t find \"") + word + "\" label");
      return false;
    }
    if (named != nullptr) *named = a;
    *address = data ? a : ParagraphStartOf(a);
    *form = LocationForm::Label;
    return true;
  }
  bool numberLabel = false, numberData = false, numberFailed = false;
  // Reuses NumberWord's value when it read the word, so line numbers of any size skip StrToNumb's
  // messages.
  const uint64_t line = numberWord ? number : self->StrToNumb(word, &numberLabel, &numberData, &numberFailed);
  if (numberLabel || numberFailed) {
    WriteLine(std::string("Can`t resolve \"") + word + "\"");
    return false;
  }
  std::string unitFile;
  bool lineFailed = false;
  a = NumbOfStrToNumb(line, &lineFailed, &unitFile);
  // Without a current source file there is no command at any line.
  if (lineFailed || unitFile.empty()) {
    WriteLine(std::string("Can`t find any command at line № ") + word + unitFile);
    return false;
  }
  if (named != nullptr) *named = a;
  *address = ParagraphStartOf(a);
  *form = LocationForm::Line;
  if (file != nullptr) *file = unitFile;
  return true;
}

// Always false, so callers can return its result directly after the message.
bool TInterface::RefuseAddress(const std::string& word, const std::string& why) {
  WriteLine("Can`t resolve \"" + word + "\": " + why);
  return false;
}

// True for every word except exactly "0x", "0X", "*0x" or "*0X".
bool TInterface::HasDigitsAfter0x(const std::string& word) {
  const size_t start = !word.empty() && word[0] == '*' ? 1 : 0;
  if (word.size() == start + 2 && word[start] == '0' && (word[start + 1] == 'x' || word[start + 1] == 'X'))
    return RefuseAddress(word, "no digits after 0x");
  return true;
}

bool TInterface::FitsAddressWidth(const std::string& word, uint64_t value) {
  // Example: 0xFFFFFFFF passes, and 0x100000000 is refused with a message.
  return value <= 0xFFFFFFFFu || RefuseAddress(word, "the address is too large (more than 32 bits)");
}

// Reads an optional "*", then hex after "0x", octal after a leading 0, or decimal otherwise.
// Example: "*0x1F" gives 31, while "12a" and the empty word give false.
bool TInterface::NumberWord(const std::string& word, uint64_t* value) {
  size_t i = !word.empty() && word[0] == '*' ? 1 : 0;
  unsigned base = 10;
  if (word.compare(i, 2, "0x") == 0 || word.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (word.compare(i, 1, "0") == 0) {
    base = 8;
  }
  if (i >= word.size()) return false;
  uint64_t number = 0;
  bool beyond = false;
  for (; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    unsigned digit = 16;
    if (std::isdigit(c))
      digit = unsigned(c - '0');
    else if (std::isxdigit(c))
      digit = unsigned(std::tolower(c) - 'a' + 10);
    if (digit >= base) return false;
    if (number > (AllOnes - digit) / base)
      beyond = true;
    else
      number = number * base + digit;
  }
  *value = beyond ? AllOnes : number;
  return true;
}

bool TInterface::InDataMemory(uint64_t address) {
  SessionGuard guard(SessionMutex);
  const int32_t generation = Generation();
  // The first generation's 128 KB; in the second, the bytes whose 64-bit
  // word a watch can name (a word index of 17 bits), which the debugger's
  // reads take as well.
  if (generation == 1) return address <= 0x1FFFF;
  if (generation == 2) return address <= 0xFFFFF;
  // Without a known generation every address passes.
  return true;
}

bool TInterface::InDebuggerRoutines(uint64_t address) {
  SessionGuard guard(SessionMutex);
  // The routines are the second generation's trap handler; the first
  // generation's breakpoints are the model's own and need none.
  if (Symbols == nullptr || Generation() == 1) return false;
  // Their code runs from the lowest code label named "Software_Breakpoint_..."
  // to the end of the highest one (the end of its scope, or the label
  // itself when it has no scope).
  static const std::string prefix = DebuggerRoutinePrefix;
  uint64_t low = AllOnes, high = 0;
  // scopesByName is ordered by name, so lower_bound followed by the prefix test visits exactly the
  // names that begin with the prefix.
  for (auto it = Symbols->scopesByName.lower_bound(prefix);
       it != Symbols->scopesByName.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const TMeshOfDatalines* label = it->second;
    if (label->lowAddr == TMeshOfDatalines::NoAddress) continue;
    const uint64_t end = label->highAddr != TMeshOfDatalines::NoAddress && label->highAddr >= label->lowAddr
                             ? label->highAddr
                             : label->lowAddr;
    if (label->lowAddr < low) low = label->lowAddr;
    if (end > high) high = end;
  }
  // low stays AllOnes when no such label has an address, and then no address lies in the routines.
  return low != AllOnes && low <= address && address <= high;
}

uint64_t TInterface::Print(const char* text, bool* failed, bool* isDataAddress) {
  SessionGuard guard(SessionMutex);
  *failed = false;
  // An empty expression fails without a message.
  if (text == nullptr || text[0] == '\0') {
    *failed = true;
    return 0;
  }
  bool isLabel = false, isData = false, addressFailed = false;
  uint64_t address = DefineAddress(text, &isLabel, &isData, &addressFailed, false);
  // A "*" form that resolved to a register, number or data label is a data address.
  if (!addressFailed && (!isLabel || isData)) {
    if (isDataAddress != nullptr) *isDataAddress = true;
    return address;
  }
  if (isLabel) {
    bool data = false;
    address = DefineAddrByLabel(text, &data);
    if (address == AllOnes) {
      *failed = true;
      WriteLine(std::string("Can`t find \"") + text + "\" label");
      return 0;
    }
    if (isDataAddress != nullptr) *isDataAddress = data;
    return address;
  }
  // Only words that start with a digit reach this point, and they are read as plain numbers such
  // as "100" or "0x40".
  bool numberFailed = false;
  TParrentInterface* self = this;
  uint64_t number = self->StrToNumb(text, &isLabel, &isData, &numberFailed);
  if (isLabel || numberFailed) {
    *failed = true;
    // A number that StrToNumb refused whole is beyond 64 bits, which its
    // own line says.
    uint64_t whole = 0;
    // A word that NumberWord accepts failed in StrToNumb only by size, and StrToNumb has already
    // written that message.
    if (!NumberWord(text, &whole)) WriteLine(std::string("Can`t resolve \"") + text + "\"");
    return 0;
  }
  if (isDataAddress != nullptr) *isDataAddress = true;
  return number;
}

// ---------------------------------------------------------------------------
// Types and validity

bool TInterface::CheckIfType(std::string text) {
  SessionGuard guard(SessionMutex);
  if (Symbols == nullptr) return false;
  std::string name;
  // Every '*' is dropped, so "int**" is looked up as "int".
  for (char c : text)
    if (c != '*') name += c;
  return Symbols->typesByName.count(name) != 0;
}

DataLableType TInterface::DefineTypeByString(std::string name, bool* failed) {
  SessionGuard guard(SessionMutex);
  if (Symbols != nullptr) {
    auto it = Symbols->typesByName.find(name);
    if (it != Symbols->typesByName.end()) {
      *failed = false;
      return it->second;
    }
  }
  *failed = true;
  // On failure the answer is a default-constructed type.
  return DataLableType();
}

bool TInterface::CheckAdressValidance(uint64_t number, bool isRegister) {
  SessionGuard guard(SessionMutex);
  const int32_t generation = Generation();
  if (generation == 1) {
    // First generation registers: 0 to 7, 32 to 39 and 48 to 57, where the last range is the named
    // registers in FirstGenerationRegisters.
    if (isRegister) return number <= 7 || (number >= 32 && number <= 39) || (number >= 48 && number <= 57);
    return InDataMemory(number);
  }
  if (generation == 2) {
    if (isRegister) return number <= 63;
    // Or the periphery's window, which the second generation's reads take.
    return InDataMemory(number) || number > 0x7FFFFFFF;
  }
  // In generation 0 (no target) every register and address is refused.
  return false;
}

// Written under SessionMutex, like the other session state.
void TInterface::SetCell(int32_t cell) {
  SessionGuard guard(SessionMutex);
  Cell = cell;
}
