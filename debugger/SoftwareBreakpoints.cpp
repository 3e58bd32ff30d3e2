// Software breakpoints of the second generation: the bridge patches the
// debugged program so that a paragraph with a breakpoint jumps into the trap
// handler that the program provides. The handler announces the trap in its
// mutex word, spins until the debugger writes 0 there, and continues at its
// exit address. All parts of the contract are found by label names.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include "debugger/adapter/AdapterCalls.h"
#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "modelQ2/MemoryQ2.h"

const char* const Breakpoint_prog_Enteries[10] = {
    "Software_Breakpoint_Enter_0", "Software_Breakpoint_Enter_1", "Software_Breakpoint_Enter_2",
    "Software_Breakpoint_Enter_3", "Software_Breakpoint_Enter_4", "Software_Breakpoint_Enter_5",
    "Software_Breakpoint_Enter_6", "Software_Breakpoint_Enter_7", "Software_Breakpoint_Enter_8",
    "Software_Breakpoint_Enter_9"};
const char* const Breakpoint_data_Enteries[10] = {
    "Software_Breakpoint_Entry_0", "Software_Breakpoint_Entry_1", "Software_Breakpoint_Entry_2",
    "Software_Breakpoint_Entry_3", "Software_Breakpoint_Entry_4", "Software_Breakpoint_Entry_5",
    "Software_Breakpoint_Entry_6", "Software_Breakpoint_Entry_7", "Software_Breakpoint_Entry_8",
    "Software_Breakpoint_Entry_9"};

namespace {

constexpr uint32_t SpareWord = 0x0E080000;       // spare instruction with a data word
constexpr uint32_t ZeroedWord = 0x0C080000;      // what ZeroCurrAddr writes
constexpr uint32_t CurrAddrWord = 0x0D08003B;    // what ZeroCurrAddr replaces
constexpr uint32_t JumpToDataWord = 0x7A000000;  // unconditional jump to its data word
constexpr uint32_t EntryStoreWord = 0x8A080080;  // second patched instruction of a site
constexpr uint32_t JumpCop = 30;
constexpr uint32_t LastWordAddress = 0x7FFFC;
constexpr uint32_t Absent = 0xFFFFFFFFu;

Q2::TComandRecord Decode(uint32_t word) { return Q2::TMemoryQ2::fInstructionConvertor(word); }
uint32_t Encode(const Q2::TComandRecord& record) { return Q2::TMemoryQ2::fInstructionDeConvertor(record); }

}  // namespace

bool TBridge::BreakpointParcer(uint64_t address) {
  // The words of the paragraph are read from the target once for the
  // search and the saved words both (each read a round trip through the
  // adapter).
  PlacementWords.clear();
  Placing = true;
  const bool placed = ParseAndPatch(address);
  Placing = false;
  PlacementWords.clear();
  return placed;
}

bool TBridge::ParseAndPatch(uint64_t address) {
  EntryIndex = 0;
  const uint32_t p = static_cast<uint32_t>(address);
  enum class State { Searching, AfterJump, AfterFirstSpare } state = State::Searching;
  std::vector<uint32_t> sites;
  std::vector<uint32_t> firstWords;  // words of the first three instructions
  bool failed = false;
  bool needData = false;
  uint32_t instructionWord = 0;
  uint32_t instructionAddress = 0;
  uint32_t candidate = 0;
  // The first word is the upper half of its 64-bit word when P is not a
  // multiple of 8.
  uint32_t wordAddress = (p & ~7u) + ((p % 8 != 0) ? 4u : 0u);
  uint64_t pair = 0;
  bool havePair = false;
  for (;;) {
    if (!havePair) {
      pair = CodeMem(wordAddress / 8);
      havePair = true;
    }
    const uint32_t word = (wordAddress % 8 != 0) ? static_cast<uint32_t>(pair >> 32)
                                                 : static_cast<uint32_t>(pair & 0xFFFFFFFFu);
    bool complete = false;
    if (needData) {
      needData = false;
      complete = true;
    } else {
      instructionWord = word;
      instructionAddress = wordAddress;
      if (firstWords.size() < 3) firstWords.push_back(word);
      if (Decode(word).size != 0)
        needData = true;
      else
        complete = true;
    }
    bool end = false;
    if (complete) {
      const Q2::TComandRecord record = Decode(instructionWord);
      switch (state) {
        case State::Searching:
          if (record.cop == JumpCop) {
            candidate = instructionAddress;
            state = State::AfterJump;
          }
          break;
        case State::AfterJump:
          if (instructionWord == SpareWord)
            state = State::AfterFirstSpare;
          else
            failed = true;
          break;
        case State::AfterFirstSpare:
          if (instructionWord == SpareWord) {
            sites.push_back(candidate);
            state = State::Searching;
          } else {
            failed = true;
          }
          break;
      }
      if (failed || record.cmp != 0) end = true;
    }
    if (end) break;
    // The search stops once the next 64-bit word to read lies past the
    // program memory, so the upper half of the last one is never examined.
    const uint32_t nextPairAddress = (wordAddress & ~7u) + 8u;
    if (nextPairAddress > 0x7FFFF) break;
    if (wordAddress % 8 != 0) havePair = false;
    wordAddress += 4;
  }
  if (!failed) {
    // Patched for its jumps above SitesAbove alone, when that is set, the
    // paragraph takes only the jumps that name a target above it.
    std::vector<uint32_t> patched;
    for (uint32_t site : sites)
      if (SitesAbove == NoSitesAbove ||
          (Decode(CodeMem32(site)).size != 0 && CodeMem32(site + 4) > SitesAbove))
        patched.push_back(site);
    std::vector<int> pairs;
    uint32_t endTarget = 0;
    if (patched.size() > MaxSites && ShareEntries && SharePairs(sites, patched, &pairs, &endTarget)) {
      for (size_t i = 0; i < patched.size(); ++i) {
        if (pairs[i] != NoPair && !FormPrgBreakpoint(patched[i], p, pairs[i])) {
          BreakpointRemover(p);
          return false;
        }
      }
      if (std::find(pairs.begin(), pairs.end(), EndPair) != pairs.end()) EndSites[p] = endTarget;
      return true;
    }
    if (patched.size() > MaxSites) {
      // The handler's entries take ten sites of a paragraph: with one left
      // unpatched, the jump there would go on without a trap.
      if (QuietPlacement) return false;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", p);
      std::cout << std::string("Can`t set breakpoint into 0x") + hex +
                       " specified address: its paragraph has " + std::to_string(patched.size()) +
                       " jumps, and the trap routine takes " + std::to_string(MaxSites) + "\n";
      return false;
    }
    if (!sites.empty()) {
      for (uint32_t site : patched) {
        if (!FormPrgBreakpoint(site, p)) {
          // A site that could not be patched: none of the paragraph's is.
          BreakpointRemover(p);
          return false;
        }
      }
      return !patched.empty() || SitesAbove == NoSitesAbove;
    }
    if (firstWords.size() == 3 && firstWords[0] == SpareWord && firstWords[1] == SpareWord &&
        firstWords[2] == SpareWord) {
      FormPrgBreakpoint(p, p);
      return true;
    }
  }
  if (QuietPlacement) return false;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", p);
  std::cout << std::string("Can`t set breakpoint into 0x") + hex +
                   " specified address\nParagraph has illegal structure\n";
  return false;
}

bool TBridge::SharePairs(const std::vector<uint32_t>& all, const std::vector<uint32_t>& sites,
                         std::vector<int>* pairs, uint32_t* endTarget) {
  const uint32_t end = static_cast<uint32_t>(LabelAddress("Software_Breakpoint_End"));
  if (end == Absent) return false;
  // The end routine can take one place only where no jump of the paragraph
  // can go there itself: none names it, and none computes its target.
  bool endFree = true;
  for (uint32_t site : all)
    endFree = endFree && Decode(CodeMem32(site)).size != 0 && CodeMem32(site + 4) != end;
  // The places the sites go to, in the paragraph's order: a named target
  // once, each computed jump apart (its target is known as it runs). A
  // jump to the end routine traps there as it is.
  std::vector<std::pair<bool, uint32_t>> places;
  pairs->clear();
  for (uint32_t site : sites) {
    const bool named = Decode(CodeMem32(site)).size != 0;
    const uint32_t target = named ? CodeMem32(site + 4) : 0;
    if (named && target == end) {
      pairs->push_back(NoPair);
      continue;
    }
    size_t place = places.size();
    for (size_t i = 0; named && i < places.size(); ++i)
      if (places[i].first && places[i].second == target) place = i;
    if (place == places.size()) places.push_back({named, target});
    pairs->push_back(static_cast<int>(place));
  }
  // One place more than the entries, the last, goes to the end routine.
  size_t toEnd = places.size();
  if (places.size() > MaxSites) {
    if (places.size() > MaxSites + 1 || !endFree) return false;
    toEnd = MaxSites;
    *endTarget = places[toEnd].second;
  }
  for (int& pair : *pairs)
    if (pair != NoPair && static_cast<size_t>(pair) == toEnd) pair = EndPair;
  return true;
}

void TBridge::TakeEndSiteTrap() {
  if (EndSites.empty()) return;
  const uint64_t exitLabel = LabelAddress("Software_Breakpoint_Exit_Address");
  const uint64_t currentLabel = LabelAddress("Software_Breakpoint_Current_Address");
  const uint64_t endLabel = LabelAddress("Software_Breakpoint_End");
  if (exitLabel == Absent || currentLabel == Absent || endLabel == Absent) return;
  if (PrintMem32(static_cast<uint32_t>(exitLabel)) != endLabel) return;
  const auto site = EndSites.find(PrintMem32(static_cast<uint32_t>(currentLabel)));
  if (site != EndSites.end()) SetMem32(site->second, static_cast<uint32_t>(exitLabel));
}

bool TBridge::FormPrgBreakpoint(uint32_t site, uint32_t address, int pair) {
  const uint32_t n = pair == NextPair ? EntryIndex : static_cast<uint32_t>(pair);
  // The handler offers ten entry pairs; a site sent to the end routine
  // writes its target into the exit word, which the routine sets itself.
  const bool toEnd = pair == EndPair;
  if (n >= MaxSites && !toEnd) return false;
  const uint32_t first = CodeMem32(site);
  const bool paragraphStart = first == SpareWord;
  uint32_t endLabel = 0;
  if (paragraphStart) {
    endLabel = static_cast<uint32_t>(LabelAddress("Software_Breakpoint_End"));
    if (endLabel == Absent) return false;
  }
  const uint32_t enter =
      static_cast<uint32_t>(LabelAddress(toEnd ? "Software_Breakpoint_End" : Breakpoint_prog_Enteries[n]));
  const uint32_t entry = static_cast<uint32_t>(
      LabelAddress(toEnd ? "Software_Breakpoint_Exit_Address" : Breakpoint_data_Enteries[n]));
  if (enter == Absent || entry == Absent) return false;

  Software_breakpoint_structure record;
  record.Address = address;
  record.Base = site;
  record.Partial = SitesAbove != NoSitesAbove;
  for (uint32_t i = 0; i < 6; ++i) record.SavedWords[i] = CodeMem32(site + 4 * i);
  // The site's words are patched below: read again, they come from where
  // they are.
  for (uint32_t i = 0; i < 6; ++i) PlacementWords.erase((site + 4 * i) / 8);

  // A word is written only where the patch changes it, and only such words
  // are put back as the patch is taken out.
  auto patch = [&](uint32_t value, uint32_t at) {
    const uint32_t i = (at - record.Base) / 4;
    if (record.SavedWords[i] == value) return;
    record.Written |= static_cast<uint8_t>(1u << i);
    SetMem32(value, at);
  };
  const Q2::TComandRecord jump = Decode(record.SavedWords[0]);
  const bool d = paragraphStart ? true : jump.size != 0;
  if (paragraphStart) {
    patch(endLabel, site + 4);
  } else {
    Q2::TComandRecord spare = jump;
    spare.F1 = 0;
    spare.cop = 3;
    spare.top = 2;
    patch(Encode(spare), site);
  }
  patch(enter, d ? site + 12 : site + 8);
  patch(entry, d ? site + 20 : site + 16);
  if (pair == NextPair) EntryIndex = n + 1;
  uint32_t jumpWord = JumpToDataWord;
  if (!paragraphStart && jump.F1 != 0) {
    Q2::TComandRecord shifted = jump;
    shifted.F1 = (jump.F1 + 1) & 0x3F;
    shifted.F2 = 0;
    shifted.size = 1;
    jumpWord = Encode(shifted);
  }
  patch(jumpWord, d ? site + 8 : site + 4);
  patch(EntryStoreWord, d ? site + 16 : site + 12);
  SoftwareBreakpoints.push_back(record);
  return true;
}

bool TBridge::BreakpointRemover(uint64_t address) {
  const uint32_t p = static_cast<uint32_t>(address);
  for (auto it = SoftwareBreakpoints.begin(); it != SoftwareBreakpoints.end();) {
    if (it->Address == p) {
      TakeOut(*it);
      it = SoftwareBreakpoints.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void TBridge::RestoreAllSoftwareBreakpoints() {
  for (const auto& record : SoftwareBreakpoints) TakeOut(record);
  SoftwareBreakpoints.clear();
}

void TBridge::TakeOut(const Software_breakpoint_structure& record) {
  for (uint32_t i = 0; i < 6; ++i)
    if ((record.Written >> i) & 1u) SetMem32(record.SavedWords[i], record.Base + 4 * i);
}

void TBridge::CheckSoftwareBreakpoints() { CheckSoftwareBreakpoints(TrapWordAddress()); }

void TBridge::CheckSoftwareBreakpoints(uint64_t mutex) {
  if (Generation != 2) return;
  if (mutex == Absent) return;
  // The hardware is paused while its trap word is read; a target that
  // never reads halted is given up after a bounded number of pauses. One
  // that the debugger holds still is read as it stands.
  const bool held = AdapterHoldsTarget(Adapter, nullptr);
  if (Adapter != nullptr && !held) {
    for (int tries = 0; tries < 100; ++tries) {
      AdapterRequestPause(Adapter);
      if (StatusIsStopped(GetStatReg())) break;
    }
    // The paused hardware settles before its memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint32_t word = PrintMem32(static_cast<uint32_t>(mutex));
  if (word == TrapValue) {
    TakeEndSiteTrap();
    Trapped = true;
    if (!KeepPatches) RestoreAllSoftwareBreakpoints();
  } else {
    Trapped = false;
  }
  // Hardware that was running runs on; a trapped program is held in its
  // trap, paused, until it is let go.
  if (Adapter != nullptr && !held && !Trapped) AdapterRequestRun(Adapter);
}

bool TBridge::RunIntoTrapAfterWatchPoint(uint64_t trapWord) {
  if (Generation != 2 || Adapter != nullptr || Model == nullptr || trapWord == Absent || Trapped ||
      StopAsked())
    return false;
  if ((GetStatReg() & kStatusDataBreakpoint) == 0 || !Halted()) return false;
  uint64_t next = 0;
  const uint64_t current = GetCurrentProcessorState(&next);
  if (!SoftwareBreakpointAt(current)) return false;
  // The paragraph's site is a breakpoint of the user's (not a step's own):
  // the program stops at that breakpoint too.
  const bool atBreakpoint = UsersBreakpointAt(current);
  bool intoHandler = false;
  for (const char* enter : Breakpoint_prog_Enteries) intoHandler = intoHandler || LabelAddress(enter) == next;
  if (!intoHandler) return false;
  // The handler's own paragraphs, up to the trap, are the program's stop at
  // that paragraph, as a breakpoint there would end it; the watch point is
  // what the stop reports.
  Busy = true;
  SetCMDReg(1, 0, 1);
  StartModelThread();
  WaitForHaltOrTrap(trapWord, WaitPollPeriod);
  if (!Trapped) return false;
  HaltInTrap();
  WatchStopInTrap = true;
  WatchStopAtBreakpoint = atBreakpoint;
  return true;
}

bool TBridge::WatchTrapWord(uint64_t trapWord) {
  if (Adapter != nullptr || Model == nullptr || Generation != 2 || trapWord == Absent) return false;
  ListenToModel();
  return Model->WatchWord(trapWord, TrapValue);
}

void TBridge::LetGoOfTrap() {
  const bool held = Trapped && AdapterHoldsTarget(Adapter, nullptr);
  MoveFromSoftwareBreakpoint();
  if (held) AdapterRequestRun(Adapter);
}

void TBridge::MoveFromSoftwareBreakpoint() {
  StartTrapOnly = false;
  PausedInTrap = false;
  StepStopInTrap = false;
  WatchStopInTrap = false;
  WatchStopAtBreakpoint = false;
  if (!Trapped) return;
  const uint64_t mutex = LabelAddress("Software_Breakpoint_Mutex");
  if (mutex != Absent) SetMem32(0, static_cast<uint32_t>(mutex));
  Trapped = false;
}

bool TBridge::BeginDebugging() {
  DebuggingBegun = true;
  // A jump made before: without a start trap the program simply starts
  // where it was sent. So does it on the model, where the jump has moved
  // the model already: nothing of the program runs before the paragraph
  // jumped to. (The hardware starts at the program's start once it is
  // reset, and is sent on from the start trap: its first paragraph has run
  // by then.)
  const bool jumped = EarlyJump;
  EarlyJump = false;
  if (Generation != 2) return false;
  const uint64_t mutex = LabelAddress("Software_Breakpoint_Mutex");
  if (mutex == Absent) return false;
  ZeroCurrAddr();
  SetMem32(0, static_cast<uint32_t>(mutex));
  if (jumped && Adapter == nullptr) return false;
  // The user's breakpoints and watch points are in force from the program's
  // first paragraph on: a watch point that paragraph meets stops the run
  // there (RunIntoTrapAfterWatchPoint), as it would later in the session.
  // The start trap's own site is no breakpoint of the user's.
  if (Interpreter != nullptr) Interpreter->LoadALLBreakPoints();
  bool own = false;
  if (!PlaceStepBreakpoint(0, &own)) return false;
  if (Adapter != nullptr) AdapterReset(Adapter);
  Beginning = true;
  try {
    // The start trap is the debugger's own stop, not one the user asked
    // for: a run or continue that began debugging runs on from it and
    // reports only where it stops; a step has run the program's first
    // paragraph here and ends at it (BeginDebuggingNow).
    RunUntilStopped();
  } catch (...) {
    Beginning = false;
    throw;
  }
  Beginning = false;
  if (own) SetPMItteruption(0, false);
  // Held in the trap, the program continues at its exit address.
  if (jumped) SetExecuteAdress(EarlyJumpAddress);
  return true;
}

void TBridge::ZeroCurrAddr() {
  bool needData = false;
  bool pendingCmp = false;
  for (uint32_t address = 0; address <= LastWordAddress; address += 4) {
    const uint32_t word = PrintMem32(address);
    if (word == CurrAddrWord) SetMem32(ZeroedWord, address);
    if (needData) {
      // The data word completes the instruction before it.
      needData = false;
      if (pendingCmp) return;
      continue;
    }
    const Q2::TComandRecord record = Decode(word);
    if (record.size != 0) {
      needData = true;
      pendingCmp = record.cmp != 0;
    } else if (record.cmp != 0) {
      return;
    }
  }
}

void TBridge::FormGetOperation(uint32_t address, uint32_t reg) {
  Q2::TComandRecord record = Decode(PrintMem32(address));
  record.F2 = reg & 0x3F;
  SetMem32(Encode(record), address);
}

uint64_t TBridge::ReadRegisterThroughHandler(uint32_t number) {
  const uint64_t readInstruction = LabelAddress("Software_Breakpoint_Reag_Read");
  const uint64_t request = LabelAddress("Software_Breakpoint_Reag_Need_To_Read");
  const uint64_t high = LabelAddress("Software_Breakpoint_Reag_Highpc");
  const uint64_t low = LabelAddress("Software_Breakpoint_Reag_Lowpc");
  if (readInstruction == Absent || request == Absent || high == Absent || low == Absent) return 0;
  FormGetOperation(static_cast<uint32_t>(readInstruction), number);
  SetMem32(TrapValue, static_cast<uint32_t>(request));
  // The handler serves the read as it spins: a program held in its trap is
  // let spin for it, and held again afterwards.
  const bool held = AdapterHoldsTarget(Adapter, nullptr);
  if (held) AdapterRequestRun(Adapter);
  for (int i = 0; i < 100; ++i) {
    if (PrintMem32(static_cast<uint32_t>(request)) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (held) AdapterRequestPause(Adapter);
  const uint64_t upper = PrintMem32(static_cast<uint32_t>(high));
  const uint64_t lower = PrintMem32(static_cast<uint32_t>(low));
  return (upper << 32) | lower;
}

bool TBridge::EndsParagraph(uint32_t from, uint32_t to) {
  for (uint32_t address = from; address < to && address <= LastWordAddress; address += 4) {
    const Q2::TComandRecord record = Decode(PrintMem32(address));
    if (record.cmp != 0) return true;
    if (record.size != 0) address += 4;  // its data word
  }
  return false;
}

uint32_t TBridge::ImageWord(uint32_t address) {
  const uint64_t pair = Model->PrintMem(address / 8);
  return (address % 8 != 0) ? static_cast<uint32_t>(pair >> 32) : static_cast<uint32_t>(pair & 0xFFFFFFFFu);
}

uint64_t TBridge::CodeMem(uint32_t index) {
  const auto read = PlacementWords.find(index);
  if (read != PlacementWords.end()) return read->second;
  const uint64_t pair = TargetOrImageMem(index);
  if (Placing) PlacementWords[index] = pair;
  return pair;
}

uint64_t TBridge::TargetOrImageMem(uint32_t index) {
  // The first paragraph is the one that BeginDebugging prepared on the
  // target (ZeroCurrAddr): the image no longer tells its words.
  if (!CodeFromImage || Model == nullptr) return PrintMem(index);
  ReadCode();
  if (index < FirstParagraphEnd / 8) return PrintMem(index);
  return Model->PrintMem(index);
}

uint32_t TBridge::CodeMem32(uint32_t address) {
  const auto read = PlacementWords.find(address / 8);
  if (read != PlacementWords.end())
    return (address % 8 != 0) ? static_cast<uint32_t>(read->second >> 32)
                              : static_cast<uint32_t>(read->second & 0xFFFFFFFFu);
  // A word of the target is read alone (PrintMem32), not with the other
  // half of its data word.
  if (!CodeFromImage || Model == nullptr) return PrintMem32(address);
  ReadCode();
  if (address < FirstParagraphEnd) return PrintMem32(address);
  return ImageWord(address);
}

uint32_t TBridge::ImageParagraph(uint32_t address, TCodeParagraph* paragraph) {
  // Instructions up to the one that ends the paragraph, each with its data
  // word; the next paragraph starts on the next 64-bit word.
  for (bool end = false; !end && address <= LastWordAddress;) {
    const Q2::TComandRecord record = Decode(ImageWord(address));
    address += 4;
    const bool named = record.size != 0;
    uint32_t target = 0;
    if (named && address <= LastWordAddress) target = ImageWord(address);
    if (named) address += 4;
    if (record.cop == JumpCop) {
      ++paragraph->jumps;
      if (named)
        paragraph->targets.push_back(target);
      else
        paragraph->computed = true;
    }
    end = record.cmp != 0;
  }
  return (address + 7u) & ~7u;
}

unsigned TBridge::ParagraphJumps(uint64_t address, unsigned* places) {
  if (places != nullptr) *places = 0;
  if (Generation != 2 || Model == nullptr || address > LastWordAddress) return 0;
  TCodeParagraph paragraph;
  ImageParagraph(static_cast<uint32_t>(address), &paragraph);
  if (places != nullptr) {
    const std::set<uint64_t> named(paragraph.targets.begin(), paragraph.targets.end());
    *places = static_cast<unsigned>(named.size() + (paragraph.jumps - paragraph.targets.size()));
  }
  return paragraph.jumps;
}

void TBridge::ReadCode() {
  if (CodeRead || Model == nullptr || Generation != 2 || Interpreter == nullptr) return;
  CodeRead = true;
  Code.clear();
  TCodeParagraph first;
  FirstParagraphEnd = ImageParagraph(0, &first);
  ReadRoutines();
  for (const TFollowedRoutine& r : Routines) {
    // The trap routine is the debugger's own: no breakpoint goes there.
    if (!TrapRoutineLabel(r.range.low).empty()) continue;
    for (uint64_t at = r.range.low; at <= r.range.high && at <= LastWordAddress;) {
      TCodeParagraph paragraph;
      const uint32_t end = ImageParagraph(static_cast<uint32_t>(at), &paragraph);
      Code[at] = paragraph;
      at = end;
    }
  }
}
