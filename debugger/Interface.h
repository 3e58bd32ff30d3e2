// Debugger interpreter: the one object that lives while a debugging session
// exists. It holds the symbol database of the loaded image, the breakpoint,
// watch and display lists, the words of the current console line, the
// selected cell and the console's current source file, and it implements the
// expression evaluator's callback interface, so the evaluator reads target
// memory, registers, labels and types through it.
//
// Target reads and writes go through TTargetAccess, the narrow view of the
// target bridge that the interpreter needs; the symbol database is read
// directly through its lookup maps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "debugger/ConsoleWords.h"
#include "debugger/ModelBridge.h"
#include "symbols/StringParametersResolving.h"

class TDWarfTree;

// PlPrintResultIsFloat and IsTextSectionLable (set by the print) are
// declared with the C interface.
#include "debugger/DebuggerApi.h"

// What the interpreter asks of the target: the processor generation, the
// current and next paragraph addresses, data words, registers and the
// program and data breakpoints. The target bridge provides it.
class TTargetAccess {
 public:
  virtual ~TTargetAccess() = default;
  // Processor generation code of the loaded image (1 or 2).
  virtual int32_t TargetGeneration() = 0;
  // Current paragraph address; the next one is written into *next.
  virtual uint64_t GetCurrentProcessorState(uint64_t* next) = 0;
  // 64-bit data word by word index (byte address / 8).
  virtual uint64_t PrintMem(uint32_t index) = 0;
  virtual void SetMem(uint64_t value, uint32_t index) = 0;
  virtual uint64_t PrintReg(uint32_t number) = 0;
  virtual void SetReg(uint64_t value, uint32_t number) = 0;
  virtual bool SetPMItteruption(uint64_t address, bool set) = 0;
  virtual void SetDMItteruption(uint64_t address, bool set) = 0;
  // The jumps of the second-generation paragraph at address, each a site
  // that a breakpoint there patches; 0 where that is not known.
  virtual unsigned ParagraphJumps(uint64_t address) {
    (void)address;
    return 0;
  }
};

// One list of breakpoints, watchpoints or displays. The same class serves as
// the list head (held by value) and as its entries (allocated one by one and
// owned by the list).
class TBreakPointsList {
 public:
  static constexpr size_t NameSize = 64;

  uint32_t Address = 0xFFFFFFFFu;  // program address, or data word index of a watchpoint
  char Name[NameSize] = {};        // the entry's text, zero-terminated
  bool Enabled = false;
  uint64_t Index = 0;    // identifier; the head has 0
  uint32_t IsWatch = 0;  // 1 for a watchpoint
  // Who set the entry: the console's words, or a caller of the C interface
  // (the editor's bookmarks, the cursor's place of a run to the cursor),
  // which takes its own entries away again and leaves the console's.
  enum class Setter : uint8_t { Console, Caller, CallerOnce };
  Setter SetBy = Setter::Console;
  TBreakPointsList* NextEntry = nullptr;
  TBreakPointsList* ListHead = nullptr;
  TBreakPointsList* LastEntry;

  TBreakPointsList();
  // A head deletes its entries; an entry deletes nothing.
  ~TBreakPointsList();
  TBreakPointsList(const TBreakPointsList&) = delete;
  TBreakPointsList& operator=(const TBreakPointsList&) = delete;

  // Makes this object an empty head.
  void ThisIsTheFirstLine();
  // The last entry of the list this object belongs to.
  TBreakPointsList* GetLastLinePointer();
  // On the last entry (or an empty head): appends entry. On an entry that
  // has a successor: makes entry (or null) its successor, nothing else.
  TBreakPointsList* GetNextLinePointer(TBreakPointsList* entry);
  TBreakPointsList* GoToNextLinePointer();
  // Deletes every entry after this object.
  void SelfDelete();

  // Copies text into Name; false (Name untouched) when it does not fit.
  bool SetName(const std::string& text);
  // Removes entry from the list headed by this object and deletes it;
  // false when entry is not in the list.
  bool RemoveEntry(TBreakPointsList* entry);
};

// The interpreter's target view over its own target bridge.
class TBridgeTarget : public TTargetAccess {
 public:
  explicit TBridgeTarget(TBridge& bridge) : Bridge(bridge) {}
  int32_t TargetGeneration() override { return Bridge.Generation; }
  uint64_t GetCurrentProcessorState(uint64_t* next) override { return Bridge.GetCurrentProcessorState(next); }
  uint64_t PrintMem(uint32_t index) override { return Bridge.PrintMem(index); }
  void SetMem(uint64_t value, uint32_t index) override { Bridge.SetMem(value, index); }
  uint64_t PrintReg(uint32_t number) override { return Bridge.PrintReg(number); }
  void SetReg(uint64_t value, uint32_t number) override { Bridge.SetReg(value, number); }
  bool SetPMItteruption(uint64_t address, bool set) override { return Bridge.SetPMItteruption(address, set); }
  void SetDMItteruption(uint64_t address, bool set) override { Bridge.SetDMItteruption(address, set); }
  unsigned ParagraphJumps(uint64_t address) override { return Bridge.ParagraphJumps(address); }

 private:
  TBridge& Bridge;
};

class TInterface : public TParrentInterface, public TBridgeInterpreter {
 public:
  static constexpr int MaxWords = 100;
  static constexpr int CommandBufferSize = 1024;
  // Most watch entries that one watch command adds.
  static constexpr uint64_t MaxWatchEntries = 4096;
  // Longest range a print shows, in words.
  static constexpr uint64_t MaxPrintWords = 4096;
  // Said for a print range whose end lies beyond the last address.
  static constexpr const char* RangeWrapsText = "The range ends past the end of the address space";

  // The target bridge: it owns the model (and the adapter object) of the
  // session once LoadFile has succeeded.
  TBridge Bridge;

  char* Words[MaxWords] = {};
  int32_t ArgCount = -1;
  char* ImagePath = nullptr;
  bool PluginMode = false;
  std::string PrintResult;
  TStatusText* ModelStatus = nullptr;  // the model's status text, while a model exists
  // The selected cell (0 to 3); the worker's run requests read it.
  std::atomic<int32_t> Cell{0};
  std::unique_ptr<char[]> CommandBuffer;
  TDWarfTree* Symbols = nullptr;  // owned
  bool SymbolsLoaded = false;
  bool CommandDone = true;
  TBreakPointsList Breakpoints;
  TBreakPointsList Displays;
  int32_t CurrentUnit = 1;
  int32_t CurrentFile = 0;
  uint32_t ListOffset = 0;
  int32_t WordsPerLine = 4;

  // The target; not owned. Null until a target is attached: target reads
  // then answer 0 and positions are unknown.
  TTargetAccess* Target = nullptr;

  // Session lock. It keeps the GTK thread's synchronous calls (prints, sets,
  // list and cell changes) and the worker's console lines and run requests
  // apart. Synchronous calls and console lines hold it for their whole run. A
  // run request holds it only around its own reads and changes of this
  // object and releases it while it waits for the target, so Stop (which
  // never takes it) always gets through. It is recursive: the interpreter's
  // entry points take it themselves and may call each other. Lock order: this
  // lock before any lock of the target bridge, never the other way round.
  using SessionGuard = std::lock_guard<std::recursive_mutex>;
  std::recursive_mutex& SessionLock() const { return SessionMutex; }

  // Periphery argument handed to the model at load: null for the port that
  // ZQ_UART_PORT names, or without it the model's own default (its UART
  // service on the default port); tests set "0".
  static const char* PeripheryArgument;
  // The console word quit was given: the owner ends the session.
  std::atomic<bool> QuitRequested{false};
  // The address of the paragraph that runs next, as the last position
  // report (run, continue, step or stop request) found it; the paragraph
  // that ran last when there is no next one.
  std::atomic<uint64_t> ReportedAddress{0};
  // The jumps that the console's jump command made: a console line that
  // counted one moved the execute address.
  std::atomic<uint64_t> ConsoleJumps{0};

  explicit TInterface(char* path);
  ~TInterface();

  // Loads the image into a model and reads its symbols; PluginMode tells the
  // result (still true: loaded).
  void LoadFile();

  // Run control and positions for the C interface. The position written
  // into file, line and flag is the paragraph that runs next; file must hold
  // PlFileBufferSize characters.
  void PlRun(char* file, uint64_t* line, bool* flag);
  void PlContinue(char* file, uint64_t* line, bool* flag);
  void PlStep(char* file, uint64_t* line, bool* flag, int mode);
  void PlStop(char* file, uint64_t* line, bool* flag);
  bool PlJump(std::string file, uint64_t line, uint64_t* address);
  bool SetFileByName(char* name);
  bool SetBreak(uint64_t line, TBreakPointsList::Setter by);
  void PlLoadFiles(std::list<std::string>* files);

  // Console: takes one line and runs it (on the worker thread).
  void PlPutCMD(std::string line);
  int ProcessCmd();
  bool CheckForHelpOption();
  void Prepare_Statistic();

  // Bridge callbacks.
  int32_t SelectedCell() override;
  bool HasCompilationUnits() override;
  TInterface(const TInterface&) = delete;
  TInterface& operator=(const TInterface&) = delete;

  // Takes ownership of a symbol database (the load builds it; tests hand one in).
  void AdoptSymbols(TDWarfTree* symbols);

  // Help texts.
  void Help();
  bool GetHelpForOption(std::string word);

  // Callback interface of the expression evaluator.
  bool CheckAdressValidance(uint64_t number, bool isRegister) override;
  bool DefineFileByAddress(std::string* fileName) override;
  bool CheckIfType(std::string text) override;
  DataLableType DefineTypeByString(std::string name, bool* failed) override;
  uint64_t Print(const char* text, bool* failed, bool* isDataAddress) override;
  uint64_t StrToNumb(const char* text, bool* isLabel, bool* isDataAddress, bool* failed) override;
  void fWriteAsNumb(uint64_t from, uint64_t to, bool isRegister, bool toText, std::string* text, int format,
                    bool isFloat, bool isDouble) override;

  // Text functions.
  static const char* RemoveFilePath(const char* text);
  static std::string RemoveFilePath(const std::string& text);
  void UndentifyParagraph(uint64_t address, std::string* text) override;

  // Source positions.
  bool DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                     bool* epilogue) override;
  bool DefineAdressByPositionInFile(std::string file, uint64_t line, uint64_t* address);
  // DefineAdressByPositionInFile in a symbol database of the caller's.
  static bool AddressOfLine(const TDWarfTree& symbols, const std::string& file, uint64_t line,
                            uint64_t* address);
  // Whether the image at path has code at a line of a source file (its base
  // name), read from the image's debugging information alone: no model is
  // made and no UART bridge is started. known is false when the image or its
  // debugging information cannot be read as a load reads them.
  static bool ImageHasCodeAt(const char* path, const std::string& file, uint64_t line, bool* known);
  // The start of the paragraph that holds a program address, where a jump
  // to it goes. The address's unit is the unit of its row, or the unit
  // whose code range holds it. The first generation's line rows name
  // paragraphs: the nearest row of the unit at or below the address. A
  // second-generation row names an instruction: the paragraph starts at the
  // nearest row of the same unit at or below the address that follows the
  // end of a paragraph (or at the unit's first row). An address outside
  // every unit, or below the first row of its unit, is answered unchanged.
  uint64_t ParagraphStartOf(uint64_t address);
  bool ParagraphAfter(uint64_t address, uint64_t* after) override;
  bool DefineEpilogePositionInFileByPosInFile(std::string file, uint64_t line, uint64_t* address) override;
  uint64_t NumbOfStrToNumb(uint64_t line, bool* failed, std::string* file);
  bool DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, uint32_t address) override;
  bool ListSubprograms(std::vector<std::pair<uint64_t, uint64_t>>* ranges) override;

  // Labels.
  uint64_t DefineAddrByLabel(const char* name, bool* isData) override;
  void DefineLabelByAddr(uint64_t address, std::string* text);
  bool DefineCompleteAddrByAddr(uint64_t address, uint64_t* end);
  void DefineDataLabelByAddr(uint64_t address, std::string* text);

  // Numbers and address texts.
  uint64_t DefineAddress(const char* text, bool* isLabel, bool* isDataAddress, bool* failed, bool verbose);
  void DefineRegByName(std::string* text);

  // A location word of break, until, where and jump: "*" followed by an
  // address expression, or "0x" and an address in machine words (both of
  // form Address); a label (Label; codeLabelsOnly refuses a data label); or
  // a line number of the current source file (Line; its base name goes into
  // file). On failure the message is written and false answered. A line or
  // code label names the paragraph that holds it (ParagraphStartOf): the
  // second generation runs, stops and takes breakpoints by whole
  // paragraphs, so a breakpoint, where, until or jump at a line inside a
  // paragraph acts at the paragraph's start, and so does an address inside
  // a paragraph, in both generations. An address is refused, with one line
  // that says why, when "0x" has no digits, when it does not fit 32 bits or
  // when it lies outside the program's code. named (when given) receives
  // the address the word names, before it is moved to its paragraph's start.
  enum class LocationForm { Address, Label, Line };
  bool ResolveLocation(const char* word, bool codeLabelsOnly, uint64_t* address, LocationForm* form,
                       std::string* file, uint64_t* named = nullptr);
  // The refusals of an address typed at the console, which the location
  // words and watch share: each writes one line, "Can`t resolve "<word>": "
  // and why, and answers false. RefuseAddress refuses for the reason given;
  // HasDigitsAfter0x refuses "0x" (or "*0x") without digits, which would
  // read as 0; FitsAddressWidth refuses a value beyond 32 bits rather than
  // cut it to an address it does not name.
  bool RefuseAddress(const std::string& word, const std::string& why);
  bool HasDigitsAfter0x(const std::string& word);
  bool FitsAddressWidth(const std::string& word, uint64_t value);
  // Whether a word is a number alone ("*" before it allowed): decimal, "0x"
  // hexadecimal or "0" octal, every digit valid, as StrToNumb reads it. Its
  // value is given, all ones when it is beyond 64 bits, which StrToNumb
  // refuses.
  static bool NumberWord(const std::string& word, uint64_t* value);
  // Whether a byte address lies in the data memory of the target's
  // generation (true without a target, where nothing tells).
  bool InDataMemory(uint64_t address);
  // Whether a program address lies in the debugger's own routines that the
  // program carries (the second generation's trap handler, whose code labels
  // begin with DebuggerRoutinePrefix): no user breakpoint can go there.
  bool InDebuggerRoutines(uint64_t address);

  // Breakpoint, watch and display lists.
  bool Break(char* text, TBreakPointsList::Setter by = TBreakPointsList::Setter::Console);
  uint64_t Watch(const char* text, bool keep, bool* failed);
  int Display(char* text);
  void LoadALLBreakPoints() override;
  void UnLoadALLBreakPoints();
  void DisplayALL();
  void ClearBreaks() override;
  // Removes the breakpoints that a caller of the C interface set (onceOnly:
  // those for one request only); the console's entries stay, and a place
  // that one of them holds stays set in the target.
  void ClearCallerBreaks(bool onceOnly);

  // Value printing and setting.
  static char* strtokr(char* text, const char* delimiters, char** save);
  // Evaluates an expression into resolver; false with its message when the
  // expression cannot be evaluated.
  bool Evaluate(const std::string& expression, TStringResolver& resolver);
  bool ProcessStringByResolver(std::string expression, std::string* text, uint64_t* address, int* size,
                               bool* isRegister, int format, bool* isFloat, bool* isDouble, bool* isAddress);
  void Print(bool toText, std::string* output, int format);
  const char* PlPrint(std::string* expression, int format);
  bool PlSet(char* destination, char* value);

  // The processor generation of the target (0 without one).
  int32_t Generation();
  // Base name of the console's current source file; empty when none.
  std::string CurrentFileBaseName();

  // Selects the cell under the session lock.
  void SetCell(int32_t cell);

 private:
  mutable std::recursive_mutex SessionMutex;
  TBridgeTarget BridgeTarget{Bridge};
  class ConsoleHold;
  int ConsoleHolds = 0;
  // Writes the next paragraph's position into the caller's places.
  void ReportPosition(char* file, uint64_t* line, bool* flag);
  // The addresses of the line rows of a unit, sorted and each once, that
  // keep(address) accepts. The caller holds the session lock.
  template <class Keep>
  std::vector<uint32_t> RowsOfUnit(int32_t unit, Keep keep) const;
  // Releases the target and the symbols of a loaded session.
  void ReleaseTarget();
  // Console commands. The command table names the handlers; each takes its
  // row's variant, which most of them do not need.
  friend zqconsole::Items<zqconsole::Command> zqconsole::Commands();
  enum RunKind : int { RunFree, RunContinue, RunStep, RunUntil, RunWhere };
  void CutLine(const std::string& line);
  void ClearWords();
  std::string JoinArguments(int from, const char* separator);
  // Runs the command when the number of arguments fits its row, else
  // writes the row's refusal; true when it ran.
  bool RunCommand(const zqconsole::Command& command);
  bool ResolveAddressArgument(const char* word, uint32_t* address, bool* starForm, uint64_t* named = nullptr);
  void CommandQuit(int);
  void CommandKill(int);
  void CommandStop(int);
  void CommandModel(int);
  void CommandHelp(int);
  void CommandCell(int cell);
  void CommandDisplay(int);
  void CommandSet(int);
  void CommandPrint(int);
  void CommandWatch(int);
  void CommandJump(int);
  void CommandBreak(int);
  void CommandRunControl(int kind);
  void CommandEnableDisable(int enable);
  void CommandDelete(int);
  void CommandInfo(int);
  void CommandFile(int);
  void CommandList(int);
  void CommandStat(int);
  // Print over an explicit list of argument words.
  void PrintWords(char** args, int count, bool toText, std::string* output, int format);
  uint64_t TargetState(uint64_t* next);
  uint64_t ReadMem(uint64_t index);
  uint64_t ReadReg(uint64_t number);
};
