// Collection side of the execution statistics: the process-wide collector,
// its switch and scratch record, and the per-paragraph and per-command hooks
// that the model drivers call from their run threads.
#include "model/Stat.h"

TStat Stat_Collector;
std::atomic<bool> Stat_Enabled{false};

TStat::TStat() : CurrentPar(Paragraphs.end()), CurrentCmd(CommandsByName.end()) { ForgetRecent(); }

void TStat::ForgetRecent() {
  for (ParagraphMap::iterator& slot : Recent) slot = Paragraphs.end();
}

void TStat::Init() {
  Paragraphs.clear();
  CmdsByCount.clear();
  CommandsByName.clear();
  ParsByCount.clear();
  CurrentPar = Paragraphs.end();
  CurrentCmd = CommandsByName.end();
  ForgetRecent();
  Stat_Enabled = true;
}

void TStat::ParSearched(uint32_t Key) {
  ParagraphMap::iterator& recent = Recent[Key % RecentSlots];
  const auto found = Paragraphs.find(Key);
  if (found == Paragraphs.end()) {
    s_ParInformation record;
    record.Address = Key;
    record.Executions = 1;
    // Only the first execution of a paragraph records its commands.
    CurrentPar = Paragraphs.emplace(Key, std::move(record)).first;
    recent = CurrentPar;
  } else {
    recent = found;
    ++found->second.Executions;
    CurrentPar = Paragraphs.end();
  }
  CellCounter = 0;
}

void TStat::CMD(const std::string& Name, int32_t Arg1Ref, int32_t Arg2Ref, bool FromCommutator,
                bool FromRegister, bool FromMemory) {
  if (CurrentPar == Paragraphs.end()) return;
  s_CMD_Record record;
  record.Name = Name;
  record.Arg1Ref = Arg1Ref;
  record.Arg2Ref = Arg2Ref;
  record.Cell = CellCounter;
  record.Arg2FromCommutator = FromCommutator;
  record.Arg2FromRegister = FromRegister;
  record.Arg2FromMemory = FromMemory;
  CurrentPar->second.Commands.push_back(std::move(record));
  // The four cells take a paragraph's words round-robin.
  if (++CellCounter > 3) CellCounter = 0;
}
