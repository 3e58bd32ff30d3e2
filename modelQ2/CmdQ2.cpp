/*
 * Builds, once, a table of every defined (cop, top) pair with its mnemonic, its operation on the
 * core and whether it needs operand lanes, and answers validation, naming and execution from that
 * one table. Validate makes the record CurrentRecord even when it refuses it. fGetArgument1 and
 * fGetArgument2 then fetch operand 1 from the running group's commutator and operand 2 from the
 * commutator or the registers, noting the statistics. Execute loads the shared Core with both
 * operands and runs the row's operation into LastResult. OneBigSwitchOfCmds picks one of the three
 * roles by which of its pointers are null.
 */
#include "modelQ2/CmdQ2.h"

#include <initializer_list>

#include "model/Stat.h"

namespace Q2 {

namespace {

using OpFn = TResultRecord (*)(TCoreQ2&, TCmdQ2*);

// A row with a null Name is undefined. A row with a Name and a null Op is defined but does
// nothing, as every top of cop 0 is.
struct Row {
  const char* Name = nullptr;  // null: (cop, top) not defined
  OpFn Op = nullptr;
  // The operation works on the operand lanes; the others read only the
  // operands' values, flags and addresses.
  bool Lanes = true;
};

// The instruction table: every defined (cop, top) pair with its mnemonic and
// its operation. Built once.
class InstructionTable {
 public:
  InstructionTable() {
    // The index is the top value. Entry 11 is null, and no top list passed to typed contains 11,
    // so no name is ever built from it.
    static const char* const kType[16] = {"b",  "s",  "l",  "q",     "ps", "pss", "pl", "psl",
                                          "sb", "ss", "sl", nullptr, "f",  "d",   "p",  "c"};
    // The index is the condition in top. Entry 3 is null, and both condition lists leave out 3.
    static const char* const kCond[16] = {"",  "e",  "ne", nullptr, "b", "be", "a", "ae",
                                          "s", "ns", "o",  "no",    "l", "le", "g", "ge"};
    const std::initializer_list<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
    const std::initializer_list<uint32_t> arith = {2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
    const std::initializer_list<uint32_t> extremum = {2, 4, 5, 6, 7, 10, 12, 13};
    const std::initializer_list<uint32_t> shift = {2, 3, 4, 5, 6, 7, 10};
    const std::initializer_list<uint32_t> lq = {2, 3};
    const std::initializer_list<uint32_t> bytes = {0, 8};
    const std::initializer_list<uint32_t> conditions = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::initializer_list<uint32_t> conditionsNoAlways = {1, 2,  4,  5,  6,  7,  8,
                                                                9, 10, 11, 12, 13, 14, 15};

    // Gives each listed top the name base plus its type suffix and one shared operation; for
    // example cop 5 with top 10 is named "add" + "sl" = "addsl".
    auto typed = [&](uint32_t cop, const std::string& base, std::initializer_list<uint32_t> tops, OpFn op) {
      for (uint32_t t : tops) Set(cop, t, base + kType[t], op);
    };
    // Works as typed with condition suffixes; for example cop 30 with top 5 becomes "jbe", and
    // with top 0 it becomes "j", which Rename then turns into "jmp".
    auto conditional = [&](uint32_t cop, const std::string& base, std::initializer_list<uint32_t> tops,
                           OpFn op) {
      for (uint32_t t : tops) Set(cop, t, base + kCond[t], op);
    };

    // Defines cop 0 for all 16 tops with no operation, so every top of the empty instruction
    // validates and Execute answers kCmdEmpty for it.
    for (uint32_t t = 0; t < 16; ++t) Set(0, t, "Do nothing \n", nullptr);
    Set(2, 2, "exal", [](TCoreQ2& c, TCmdQ2*) { return c.exal(); });
    typed(3, "get", all, [](TCoreQ2& c, TCmdQ2*) { return c.get(); });
    typed(4, "set", all, [](TCoreQ2& c, TCmdQ2*) { return c.set(); });
    // Rename changes only the name and keeps the operation. It has to come after the typed call
    // for the same pair, because a later Set would overwrite it.
    Rename(4, 0, "setb ");
    Rename(4, 1, "sets ");
    typed(5, "add", arith, [](TCoreQ2& c, TCmdQ2*) { return c.add(); });
    typed(6, "sub", arith, [](TCoreQ2& c, TCmdQ2*) { return c.sub(); });
    typed(7, "mul", arith, [](TCoreQ2& c, TCmdQ2*) { return c.mul(); });
    // This comes after typed(7, ...), which also defined top 15. It replaces both the name and the
    // operation of that row with mul_c.
    Set(7, 15, "mulc", [](TCoreQ2& c, TCmdQ2*) { return c.mul_c(); });
    typed(8, "adc", {2, 10}, [](TCoreQ2& c, TCmdQ2*) { return c.adc(); });
    typed(9, "sbb", {2, 10}, [](TCoreQ2& c, TCmdQ2*) { return c.sbb(); });
    typed(10, "insub", arith, [](TCoreQ2& c, TCmdQ2*) { return c.insub(); });
    Set(11, 12, "divf", [](TCoreQ2& c, TCmdQ2*) { return c.div_f(); });
    Set(11, 13, "divd", [](TCoreQ2& c, TCmdQ2*) { return c.div_d(); });
    typed(12, "sqrt", {12, 13}, [](TCoreQ2& c, TCmdQ2*) { return c.sqrt_f(); });
    typed(13, "max", extremum, [](TCoreQ2& c, TCmdQ2*) { return c.max_(); });
    typed(14, "min", extremum, [](TCoreQ2& c, TCmdQ2*) { return c.min_(); });
    typed(15, "abs", {5, 7, 10, 12, 13}, [](TCoreQ2& c, TCmdQ2*) { return c.abs_(); });
    typed(16, "or", lq, [](TCoreQ2& c, TCmdQ2*) { return c.or_(); });
    typed(17, "and", lq, [](TCoreQ2& c, TCmdQ2*) { return c.and_(); });
    typed(18, "xor", lq, [](TCoreQ2& c, TCmdQ2*) { return c.xor_(); });
    typed(19, "not", lq, [](TCoreQ2& c, TCmdQ2*) { return c.not_(); });
    Set(20, 2, "norml", [](TCoreQ2& c, TCmdQ2*) { return c.norm_l(); });
    Set(20, 10, "normsl", [](TCoreQ2& c, TCmdQ2*) { return c.norm_sl(); });
    Set(21, 3, "packq", [](TCoreQ2& c, TCmdQ2*) { return c.pack(); });
    Set(22, 3, "patchq", [](TCoreQ2& c, TCmdQ2*) { return c.patch(); });
    typed(23, "bsr", lq, [](TCoreQ2& c, TCmdQ2*) { return c.bsr(); });
    typed(24, "sll/sal", shift, [](TCoreQ2& c, TCmdQ2*) { return c.sll(); });
    typed(25, "slr", shift, [](TCoreQ2& c, TCmdQ2*) { return c.slr(); });
    typed(26, "bsf", lq, [](TCoreQ2& c, TCmdQ2*) { return c.bsf(); });
    typed(27, "sar", shift, [](TCoreQ2& c, TCmdQ2*) { return c.sar(); });
    typed(28, "rol", shift, [](TCoreQ2& c, TCmdQ2*) { return c.rol(); });
    typed(29, "ror", shift, [](TCoreQ2& c, TCmdQ2*) { return c.ror(); });
    // Only the jump's operation gets the decoder, through which it writes the next paragraph
    // address and the next-set flag.
    conditional(30, "j", conditions, [](TCoreQ2& c, TCmdQ2* cmd) { return c.jmp(cmd); });
    Rename(30, 0, "jmp");
    Rename(30, 4, "jb/jc");
    Rename(30, 7, "jae/jnc");
    conditional(31, "s", conditionsNoAlways, [](TCoreQ2& c, TCmdQ2*) { return c.s(); });
    typed(32, "bc", lq, [](TCoreQ2& c, TCmdQ2*) { return c.bc(); });
    typed(33, "rd", all, [](TCoreQ2& c, TCmdQ2*) { return c.rd(); });
    Rename(33, 0, "rdb ");
    Rename(33, 1, "rds ");
    typed(34, "wr", all, [](TCoreQ2& c, TCmdQ2*) { return c.wr(); });
    Rename(34, 0, "wrb ");
    Rename(34, 1, "wrs ");
    Set(35, 3, "fcpyq", [](TCoreQ2& c, TCmdQ2*) { return c.fcpyq(); });
    typed(36, "ib", bytes, [](TCoreQ2& c, TCmdQ2*) { return c.ib(); });
    typed(37, "cb", bytes, [](TCoreQ2& c, TCmdQ2*) { return c.cb(); });
    typed(38, "cbst", bytes, [](TCoreQ2& c, TCmdQ2*) { return c.cbst(); });
    Set(39, 3, "move", [](TCoreQ2& c, TCmdQ2*) { return c.move(); });
    conditional(40, "fors", conditionsNoAlways, [](TCoreQ2& c, TCmdQ2*) { return c.fors(); });
    Set(41, 2, "bswl", [](TCoreQ2& c, TCmdQ2*) { return c.bswap(); });
    Set(41, 3, "bswq", [](TCoreQ2& c, TCmdQ2*) { return c.bswap(); });
    Set(41, 4, "bswps", [](TCoreQ2& c, TCmdQ2*) { return c.bswap(); });
    Set(41, 6, "bswpl", [](TCoreQ2& c, TCmdQ2*) { return c.bswap(); });
    conditional(42, "irm", conditions, [](TCoreQ2& c, TCmdQ2*) { return c.irm(); });
    typed(43, "rdd", all, [](TCoreQ2& c, TCmdQ2*) { return c.rd(); });
    typed(44, "wrd", all, [](TCoreQ2& c, TCmdQ2*) { return c.wr(); });
    typed(45, "lt", {2, 10, 12, 13}, [](TCoreQ2& c, TCmdQ2*) { return c.lt(); });
    typed(46, "ge", {2, 10, 12, 13}, [](TCoreQ2& c, TCmdQ2*) { return c.ge(); });
    Set(49, 14, "maddp", [](TCoreQ2& c, TCmdQ2*) { return c.maddp(); });
    Set(55, 13, "cdf", [](TCoreQ2& c, TCmdQ2*) { return c.cdf(); });
    Set(56, 12, "clf", [](TCoreQ2& c, TCmdQ2*) { return c.clf(); });
    Set(57, 12, "cfd", [](TCoreQ2& c, TCmdQ2*) { return c.cfd(); });
    Set(58, 12, "cslf", [](TCoreQ2& c, TCmdQ2*) { return c.cslf(); });
    Set(59, 10, "cfsl", [](TCoreQ2& c, TCmdQ2*) { return c.cfsl(); });
    // Moves, memory accesses, conditional operations and the jump read the
    // operands as they are; the empty instruction does nothing.
    for (uint32_t cop : {0, 2, 3, 4, 30, 31, 33, 34, 35, 39, 40, 42, 43, 44}) WithoutLanes(cop);
  }

  // The masks keep any cop and top inside the arrays. The row is returned whether or not it is
  // defined; an undefined row has a null Name.
  const Row& At(uint32_t cop, uint32_t top) const { return Rows[cop & 63][top & 15]; }
  bool CopExists(uint32_t cop) const { return cop < 64 && Exists[cop]; }
  // The row of a defined (cop, top) pair, or null.
  const Row* Find(uint32_t cop, uint32_t top) const {
    // Set is only ever called with cop up to 59, so no cop above 59 can be defined.
    if (cop > 59 || top > 15 || !Exists[cop]) return nullptr;
    const Row& row = Rows[cop][top];
    return row.Name ? &row : nullptr;
  }

 private:
  // The name is kept in Names so that the row's c_str pointer stays valid for the table's
  // lifetime. Every assignment to Names must take the pointer again, as Rename does.
  void Set(uint32_t cop, uint32_t top, const std::string& name, OpFn op) {
    Names[cop][top] = name;
    Rows[cop][top].Name = Names[cop][top].c_str();
    Rows[cop][top].Op = op;
    Exists[cop] = true;
  }
  void Rename(uint32_t cop, uint32_t top, const char* name) {
    Names[cop][top] = name;
    Rows[cop][top].Name = Names[cop][top].c_str();
  }
  // Marks every defined row of cop as one that needs no operand lanes.
  void WithoutLanes(uint32_t cop) {
    // This clears the flag on all 16 rows of cop, including undefined ones. Execute reads the flag
    // only through a row that Find returns, so only defined rows are affected.
    for (Row& row : Rows[cop]) row.Lanes = false;
  }

  std::string Names[64][16];
  Row Rows[64][16];
  bool Exists[64] = {};
};

// Built at the first use; inlined, so a look-up costs only the check that
// it is built.
inline __attribute__((always_inline)) const InstructionTable& Table() {
  // A function-local static: C++11 guarantees it is built exactly once, on the first call, even
  // when several threads race to make that call.
  static const InstructionTable table;
  return table;
}

}  // namespace

// Out-of-range pairs return null without touching the table. A pair in range returns its row's
// Name, which is null when the pair is undefined.
const char* TCmdQ2::Mnemonic(uint32_t cop, uint32_t top) {
  if (cop > 59 || top > 15) return nullptr;
  return Table().At(cop, top).Name;
}

void TCmdQ2::fInicialize(sAllData* allData, uint64_t* nextAddress, TSharedFlag* nextSet) {
  AllData = allData;
  NextAddress = nextAddress;
  NextSet = nextSet;
}

// A non-null record means validate; this stores it as CurrentRecord but raises no
// InvalidInstruction byte, unlike Validate. A null record with both operands means execute
// CurrentRecord. Any other call names CurrentRecord into *text, when text is given.
uint32_t TCmdQ2::OneBigSwitchOfCmds(TComandRecord* record, TDataExchangeRecord* argument1,
                                    TDataExchangeRecord* argument2, std::string* text) {
  const bool validate = record != nullptr;
  const bool execute = !validate && argument1 != nullptr && argument2 != nullptr;
  const TComandRecord& work = validate ? *record : CurrentRecord;

  if (execute) return Execute(*argument1, *argument2);

  const InstructionTable& table = Table();
  // An undefined cop gives kCmdNoOperation (0); a defined cop with an undefined top gives
  // kCmdBadType (1). In both cases text and CurrentRecord are left as they are.
  if (work.cop > 59 || !table.CopExists(work.cop)) return kCmdNoOperation;
  const Row* row = table.Find(work.cop, work.top);
  if (!row) return kCmdBadType;

  if (validate) {
    CurrentRecord = work;
  } else if (text) {
    *text = row->Name;
  }
  // Cop 0 gives kCmdEmpty (34), so the empty instruction is told apart from any other defined one
  // (3).
  return work.cop == 0 ? kCmdEmpty : kCmdDefined;
}

uint32_t TCmdQ2::Execute(const TDataExchangeRecord& argument1, const TDataExchangeRecord& argument2) {
  const TComandRecord& work = CurrentRecord;
  const InstructionTable& table = Table();
  const Row* row = table.Find(work.cop, work.top);
  // One operation core serves every execution. An operation on lanes gets
  // them cleared and prepared afresh; the others use only the operands,
  // which are set anew each time.
  TCoreQ2& core = Core;
  // With no row, for an undefined pair, the core is still cleared and prepared as if it had lanes
  // before the error code is returned.
  const bool lanes = !row || row->Lanes;
  if (lanes) core.ClearLanes();
  core.Arg1 = argument1;
  core.Arg2 = argument2;
  // LastResult is zeroed before the operation, so an undefined row or a row with no operation
  // leaves it all zeros.
  LastResult = TResultRecord{0, 0, 0, 0};
  core.AllData = AllData;
  core.Cmd = work;
  // The group's division-by-zero byte is cleared before every operation, so it reflects only the
  // instruction that is running now.
  if (AllData && AllData->CurrentDivisionByZero) *AllData->CurrentDivisionByZero = 0;
  if (lanes)
    core.PrepareForCore();
  else
    core.PrepareOperands();

  // This gives the same codes as the decision table: 0 for an unknown cop, 1 for an undefined top.
  if (!row) return work.cop > 59 || !table.CopExists(work.cop) ? kCmdNoOperation : kCmdBadType;
  if (row->Op) LastResult = row->Op(core, this);
  return work.cop == 0 ? kCmdEmpty : kCmdDefined;
}

bool TCmdQ2::fCheckAndLoadIfCmdIsValid(TComandRecord record) { return Validate(record); }

bool TCmdQ2::Validate(const TComandRecord& record) {
  const InstructionTable& table = Table();
  // On success the record becomes current and nothing else is noted.
  if (table.Find(record.cop, record.top)) {
    CurrentRecord = record;
    return true;
  }
  // A refused record raises the group's InvalidInstruction byte and still becomes CurrentRecord,
  // so later naming or execution sees it.
  if (AllData && AllData->CurrentInvalidInstruction) *AllData->CurrentInvalidInstruction = 1;
  CurrentRecord = record;
  return false;
}

// Built with the three calls inlined: one call per instruction instead of four.
__attribute__((flatten)) bool TCmdQ2::ValidateAndFetch(const TComandRecord& record,
                                                       TDataExchangeRecord* argument1,
                                                       TDataExchangeRecord* argument2) {
  // The fetch results are not checked: true means only that the record validated.
  if (!Validate(record)) return false;
  fGetArgument1(argument1);
  fGetArgument2(argument2);
  return true;
}

void TCmdQ2::fDefineCMD(std::string* text) { OneBigSwitchOfCmds(nullptr, nullptr, nullptr, text); }

uint32_t TCmdQ2::fDoCMD(TDataExchangeRecord argument1, TDataExchangeRecord argument2) {
  return Execute(argument1, argument2);
}

// For set (cop 4), operand 1 is the register number F1 itself and its flags are left untouched. F1
// 0 gives value 0 and flags 0. Any other F1 is a ring distance read from the commutator. The
// function returns false only when there is no commutator.
bool TCmdQ2::fGetArgument1(TDataExchangeRecord* argument) {
  const TComandRecord& r = CurrentRecord;
  StatRecord.Arg1Ref = static_cast<int32_t>(r.F1);
  if (r.cop == 4) {
    argument->value = r.F1;
    return true;
  }
  TCommutatorQ2* commutator = AllData ? AllData->CurrentCommutator : nullptr;
  // The flags are read before the F1 == 0 test, and that test overwrites them with 0.
  argument->flags = commutator ? commutator->ReadComFlags(static_cast<int>(r.F1)) : 0;
  if (r.F1 == 0) {
    argument->value = 0;
    argument->flags = 0;
    return true;
  }
  if (!commutator) return false;
  argument->value = commutator->ReadCom(static_cast<int>(r.F1));
  return true;
}

bool TCmdQ2::fGetArgument2(TDataExchangeRecord* argument) {
  const TComandRecord& r = CurrentRecord;
  // The address starts as all ones, so a source that sets no address leaves ~0 there.
  argument->address = ~uint64_t(0);
  StatRecord.Arg2Ref = static_cast<int32_t>(r.F2);
  StatRecord.Arg2FromCommutator = false;
  StatRecord.Arg2FromRegister = false;
  // The low bit of form alone marks operand 2 as read from memory; forms 0 and 1 read the
  // commutator, and any other form reads the registers.
  StatRecord.Arg2FromMemory = (r.form & 1u) != 0;
  // Without the shared block, the value and flags are left as they were and the fetch fails.
  if (!AllData) return false;
  if (r.form == 0 || r.form == 1) {
    if (r.F2 != 0) StatRecord.Arg2FromCommutator = true;
    TCommutatorQ2* commutator = AllData->CurrentCommutator;
    return commutator && commutator->fRead(&argument->value, &argument->address, &argument->flags, r);
  }
  StatRecord.Arg2FromRegister = true;
  TRegistersQ2* registers = AllData->CurrentRegisters;
  return registers && registers->fRead(&argument->value, &argument->address, r);
}

}  // namespace Q2
