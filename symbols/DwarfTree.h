// Symbol database of a loaded program image, read once from its DWARF
// information: compilation units with their files, variables and parameters,
// code labels and named scopes, subprograms, line-table rows and a table of
// type descriptors that starts with the standard C types of the target.
//
// The database is complete when the constructor returns and never changes
// afterwards, so several threads may read its maps without locks. Readers use
// the public maps and the line table only; within one key the earliest
// inserted entry comes first.
#pragma once

#include <libdwarf/libdwarf.h>
#include <libelf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "symbols/LineTable.h"
#include "symbols/SymbolRecords.h"

class TDWarfTree {
 public:
  std::multimap<std::string, TMeshOfDatalines*> compUnitsByName;  // units by name
  std::multimap<std::string, TMeshOfDatalines*> variablesByName;  // variables and parameters
  std::multimap<std::string, TMeshOfDatalines*> scopesByName;     // code labels and named scopes
  TLineTable lineTable;                                           // line rows, by line and by address
  std::multimap<uint64_t, TMeshOfDatalines*> subprogramsByEnd;    // subprograms by last address
  std::multimap<std::string, DataLableType> typesByName;          // standard types, then structures
  TWalkedStructs walkedStructs;                                   // structures already expanded

  Dwarf_Debug dwarfHandle = nullptr;           // open during construction only
  TMeshOfDatalines* enclosingScope = nullptr;  // during the walk: scope a bare name inherits from

  TMeshOfDatalines compUnitLines;
  TMeshOfDatalines variableLines;
  TMeshOfDatalines scopeLines;
  TMeshOfDatalines subprogramLines;

  int32_t unitIndex = 0;                           // index of the last unit read, counted from 1
  int32_t generation = 0;                          // processor generation code
  uint32_t scopeLow = 0, scopeHigh = 0xFFFFFFFFu;  // during the walk: range of the innermost scope
  bool scopeOpened = false;                        // during the walk: the entry just filed opened a scope

  // Reads the whole database from the image's libelf handle. ok (when given)
  // is cleared when the DWARF part cannot be opened because of an error; it is
  // never set. The program header table is not used.
  TDWarfTree(Elf* elf, int processorGeneration, Elf32_Phdr* programHeaders, bool* ok);
  ~TDWarfTree();
  TDWarfTree(const TDWarfTree&) = delete;
  TDWarfTree& operator=(const TDWarfTree&) = delete;

  // Steps of construction.
  void FillStandartTypes();
  void AddStandartTypes(std::string* words, int count, int32_t size, bool isSigned, bool isFloat,
                        bool isDouble);
  bool NextCompilationUnit(uint64_t infoSize);
  bool NextDebuggingInformationEntry(Dwarf_Die* die, uint32_t low, uint32_t high);
  bool NextChildDebuggingInformationEntry(Dwarf_Die* die, uint32_t low, uint32_t high);
  void Processattrlist(Dwarf_Die die);
  void ProcessattrlistforDataVariable(Dwarf_Die die, DataLableType& descriptor);
  bool SrcLinesInCompilationUnit(Dwarf_Die unitDie);
  void MapDataLines();

  // A subprogram's frame base: the register (and offset from it) that frame
  // offsets of its variables count from.
  struct FrameBase {
    bool known = false;
    uint32_t reg = 0;
    uint32_t offset = 0;
  };

  // First operation of a location, frame base or member offset attribute.
  struct FirstOperation {
    bool readable = false;  // the value reads as a location list
    bool found = false;     // it holds an operation
    Dwarf_Small atom = 0;
    Dwarf_Unsigned first = 0;
    Dwarf_Unsigned second = 0;
  };

 private:
  // One entry of the walk whose children are still to be read.
  struct WalkStep;
  bool Walk(Dwarf_Die start, bool childMode, uint32_t low, uint32_t high);
  void WalkType(Dwarf_Die die, DataLableType& descriptor, unsigned depth);
  void WalkReferencedType(Dwarf_Attribute attr, DataLableType& descriptor, unsigned depth);
  void Append(TMeshOfDatalines& list, TMeshOfDatalines* record);
  void DropError(Dwarf_Error& error);
  void DropDie(Dwarf_Die die);
  bool TakeStep();

  // During the walk: the frame base in force for the entry being filed, and
  // the one a subprogram just filed opened for its children.
  FrameBase frameBase;
  FrameBase openedFrameBase;
  bool frameBaseOpened = false;
  FirstOperation FirstOperationOf(Dwarf_Attribute attr);
  // Address size of the unit being read and byte order of the image, for
  // operands read straight from expression blocks.
  unsigned unitAddressSize = 4;
  bool bigEndianImage = false;
  // During the walk: descriptors of the types already walked, by entry
  // offset, for walks that expanded no structure (those give the same
  // descriptor every time).
  std::unordered_map<Dwarf_Off, std::shared_ptr<DataLableType>> typeCache;
  // The descriptor of records that name no type, shared by all of them.
  std::shared_ptr<DataLableType> defaultType;
  // Entries referenced by the type walk under way since the last structure it
  // expanded: a type that refers back to itself without passing through a
  // structure ends there.
  std::set<Dwarf_Off> typePath;
  // Entries the type walk under way may still visit.
  uint64_t typeWalkBudget = 0;
  // Steps the entry walks may still take. A few per byte of ".debug_info" is
  // more than any well-formed tree needs, so broken sibling links cannot loop.
  uint64_t stepBudget = 0;
};
