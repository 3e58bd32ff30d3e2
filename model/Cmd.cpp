/*
 * Turns each combination of operation code, type and suffix into a table entry once: an operation
 * or jump of TCore, a mnemonic and a result code. TCmd validates a record by its operation code
 * and keeps it as CurrentRecord. It fetches both operands from that record and dispatches through
 * the table in fDoCMD. A second table keeps the offered fixed and lean executors, but only those
 * whose combination the first table sends to the same operation; FixedExecutor and LeanExecutor
 * read it. fInicialize must come first, since validation writes to the shared AllData.
 */
#include "model/Cmd.h"

#include <array>
#include <vector>

#include "model/CmdFetch.h"
#include "model/Stat.h"

namespace q1 {

namespace {

using Operation = TResultRecord (TCore::*)();
using JumpOperation = TResultRecord (TCore::*)(TCmd*);

// What one combination of cop, top and sfx does.
struct TOperationEntry {
  // At most one of Op and Jump is set; fDoCMD calls Jump when it is set and Op otherwise. An entry
  // left as default (unknown cop) keeps CodeNothing, which fDoCMD returns without running
  // anything.
  Operation Op = nullptr;
  JumpOperation Jump = nullptr;
  const char* Name = UnknownMnemonic;
  int Code = CodeNothing;
};

// Type letters of the operand types; null for values that are no type.
const char* TypeLetter(uint32_t top) {
  // Typed appends this letter to a row's stem; for example, the add row with top 10 gives "addsl".
  switch (top) {
    case 0: return "b";
    case 2: return "l";
    case 3: return "q";
    case 8: return "sb";
    case 10: return "sl";
    case 11: return "sq";
    case 12: return "f";
    case 14: return "p";
    case 15: return "c";
    default: return nullptr;
  }
}

// One row of the per-type operation table: the operation of each of the
// types b, l, q, sb, sl, f, p, c (null where the type is not accepted) and
// the stem of the mnemonic.
struct TTypedRow {
  const char* Stem;
  Operation B, L, Q, SB, SL, F, P, C;
};

// Type 11 (sq) and every value not listed give null here, so Typed rejects them even though
// TypeLetter knows "sq".
Operation ForType(const TTypedRow& row, uint32_t top) {
  switch (top) {
    case 0: return row.B;
    case 2: return row.L;
    case 3: return row.Q;
    case 8: return row.SB;
    case 10: return row.SL;
    case 12: return row.F;
    case 14: return row.P;
    case 15: return row.C;
    default: return nullptr;
  }
}

// Mnemonics are built once into this store so that entries can point at them.
const char* Intern(const std::string& name) {
  // Each distinct name is stored once, so the four suffixes of one combination share a pointer.
  // Elements of a std::array never move, and a filled slot is never reassigned, so the returned
  // pointers stay valid.
  static std::array<std::string, 256> store;
  static size_t used = 0;
  for (size_t i = 0; i < used; ++i)
    if (store[i] == name) return store[i].c_str();
  store[used] = name;
  return store[used++].c_str();
}

TOperationEntry Executed(Operation op, const char* name) {
  TOperationEntry e;
  e.Op = op;
  e.Name = name;
  e.Code = CodeExecuted;
  return e;
}

// A rejected entry carries CodeInvalidParam and no operation, so fDoCMD returns that code without
// building a TCore.
TOperationEntry Rejected(const char* name = UnknownMnemonic) {
  TOperationEntry e;
  e.Name = name;
  e.Code = CodeInvalidParam;
  return e;
}

TOperationEntry Typed(const TTypedRow& row, uint32_t top) {
  Operation op = ForType(row, top);
  if (op == nullptr) return Rejected();
  return Executed(op, Intern(std::string(row.Stem) + TypeLetter(top)));
}

// The register reads (cop 3, and cop 2 without get_l).
TOperationEntry Get(uint32_t top, uint32_t sfx, bool withLong) {
  static const TTypedRow row{"get",          &TCore::get_b, &TCore::get_l, &TCore::get_q, &TCore::get_sb,
                             &TCore::get_sl, nullptr,       nullptr,       nullptr};
  // Only b, l, q, sb and sl have register reads; any other type, or l for cop 2, is rejected.
  if (top == 2 && !withLong) return Rejected();
  if (ForType(row, top) == nullptr || top > 10) return Rejected();
  // With suffix 0 the read is always the quad one, whatever the type: cop 3, top 0, sfx 0 gives
  // "getq". Suffixes 1 and 2 use the type's own read, and suffix 3 is rejected.
  if (sfx == 3) return Rejected();
  if (sfx == 0) return Executed(&TCore::get_q, "getq");
  return Typed(row, top);
}

TOperationEntry Jump(uint32_t condition) {
  struct TJumpRow {
    JumpOperation Op;
    const char* Name;
  };
  static const TJumpRow rows[16] = {
      {&TCore::jmp, "jmp"},  {&TCore::je, "je"},   {&TCore::jne, "jne"}, {nullptr, nullptr},
      {&TCore::jb, "jb/jc"}, {&TCore::jbe, "jbe"}, {&TCore::ja, "ja"},   {&TCore::jae, "jae/jnc"},
      {&TCore::js, "js"},    {&TCore::jns, "jns"}, {&TCore::jo, "jo"},   {&TCore::jno, "jno"},
      {&TCore::jl, "jl"},    {&TCore::jle, "jle"}, {&TCore::jg, "jg"},   {&TCore::jge, "jge"},
  };
  // The type field serves as the condition. Condition 3 has no jump, so it is rejected; for
  // example, top 4 gives jb.
  const TJumpRow& row = rows[condition & 15];
  if (row.Op == nullptr) return Rejected();
  TOperationEntry e;
  e.Jump = row.Op;
  e.Name = row.Name;
  e.Code = CodeExecuted;
  return e;
}

TOperationEntry Select(uint32_t cop, uint32_t top, uint32_t sfx) {
  using C = TCore;
  static const TTypedRow add{"add",      &C::add_b, &C::add_l, nullptr,  &C::add_sb,
                             &C::add_sl, &C::add_f, &C::add_p, &C::add_c};
  static const TTypedRow sub{"sub",      &C::sub_b, &C::sub_l, nullptr,  &C::sub_sb,
                             &C::sub_sl, &C::sub_f, &C::sub_p, &C::sub_c};
  static const TTypedRow mul{"mul",      &C::mul_b, &C::mul_l, nullptr,  &C::mul_sb,
                             &C::mul_sl, &C::mul_f, &C::mul_p, &C::mul_c};
  static const TTypedRow adc{"adc",   &C::adc_b, &C::adc_l, nullptr, nullptr,
                             nullptr, nullptr,   nullptr,   nullptr};
  static const TTypedRow sbb{"sbb",   &C::sbb_b, &C::sbb_l, nullptr, nullptr,
                             nullptr, nullptr,   nullptr,   nullptr};
  static const TTypedRow insub{"insub",      &C::insub_b, &C::insub_l, nullptr,    &C::insub_sb,
                               &C::insub_sl, &C::insub_f, &C::insub_p, &C::insub_c};
  static const TTypedRow div{"div", nullptr, nullptr, nullptr, nullptr, nullptr, &C::div_f, nullptr, nullptr};
  static const TTypedRow sqrt{"sqrt",  nullptr,    nullptr, nullptr, nullptr,
                              nullptr, &C::sqrt_f, nullptr, nullptr};
  static const TTypedRow max{"max",      &C::max_b, &C::max_l, nullptr, &C::max_sb,
                             &C::max_sl, &C::max_f, nullptr,   nullptr};
  static const TTypedRow min{"min",      &C::min_b, &C::min_l, nullptr, &C::min_sb,
                             &C::min_sl, &C::min_f, nullptr,   nullptr};
  static const TTypedRow abs{"abs",      nullptr,   nullptr, nullptr, &C::abs_sb,
                             &C::abs_sl, &C::abs_f, nullptr, nullptr};
  static const TTypedRow orq{"or", nullptr, nullptr, &C::or_q, nullptr, nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow andq{"and",   nullptr, nullptr, &C::and_q, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow xorq{"xor",   nullptr, nullptr, &C::xor_q, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow notq{"not",   nullptr, nullptr, &C::not_q, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow pack{"pack",  nullptr, nullptr, &C::pack_q, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow patch{"patch", nullptr, nullptr, &C::patch_q, nullptr,
                               nullptr, nullptr, nullptr, nullptr};
  static const TTypedRow sal{"sll/sal", &C::sal_q, &C::sal_q, &C::sal_q, &C::sal_q,
                             &C::sal_q, nullptr,   nullptr,   nullptr};
  static const TTypedRow slr{"slr",   &C::slr_q, &C::slr_q, &C::slr_q, nullptr,
                             nullptr, nullptr,   nullptr,   nullptr};
  static const TTypedRow sar{"sar",      nullptr, nullptr, nullptr, &C::sar_sl,
                             &C::sar_sl, nullptr, nullptr, nullptr};
  static const TTypedRow rol{"rol",   &C::rol_b, &C::rol_l, &C::rol_q, nullptr,
                             nullptr, nullptr,   nullptr,   nullptr};
  static const TTypedRow ror{"ror",   &C::ror_b, &C::ror_l, &C::ror_q, nullptr,
                             nullptr, nullptr,   nullptr,   nullptr};
  static const TTypedRow rd{"rd",      &C::rd_b, &C::rd_l, &C::rd_q, &C::rd_sb,
                            &C::rd_sl, nullptr,  nullptr,  nullptr};
  static const TTypedRow wr{"wr",      &C::wr_b, &C::wr_l, &C::wr_q, &C::wr_sb,
                            &C::wr_sl, nullptr,  nullptr,  nullptr};
  static const TTypedRow set{"set",      &C::set_b, &C::set_l, &C::set_q, &C::set_sb,
                             &C::set_sl, nullptr,   nullptr,   nullptr};
  static const TTypedRow madd{"madd",  nullptr, nullptr,    nullptr, nullptr,
                              nullptr, nullptr, &C::madd_p, nullptr};

  // A cop without a case falls to the default below and gets CodeNothing. A cop with a case but an
  // unaccepted type gets CodeInvalidParam.
  switch (cop) {
    case 0: {
      TOperationEntry e;
      e.Name = "Do nothing \n";
      // Cop 0 runs nothing and reports CodeEmptyField, whatever its type and suffix.
      e.Code = CodeEmptyField;
      return e;
    }
    case 2:
      // With type l, cop 2 is exa, but only for suffixes 1 and 3; other types of cop 2 are
      // register reads without the l form.
      if (top == 2) return (sfx == 1 || sfx == 3) ? Executed(&C::exa, "exa") : Rejected();
      return Get(top, sfx, false);
    case 3: return Get(top, sfx, true);
    case 4: return Typed(set, top);
    case 5: return Typed(add, top);
    case 6: return Typed(sub, top);
    case 7: return Typed(mul, top);
    case 8: return Typed(adc, top);
    case 9: return Typed(sbb, top);
    case 10: return Typed(insub, top);
    case 11: return Typed(div, top);
    case 12: return Typed(sqrt, top);
    case 13: return Typed(max, top);
    case 14: return Typed(min, top);
    case 15: return Typed(abs, top);
    case 16: return Typed(orq, top);
    case 17: return Typed(andq, top);
    case 18: return Typed(xorq, top);
    case 19: return Typed(notq, top);
    case 20:
      // Only the signed types normalise; type 3 is rejected but still named normsq for the
      // mnemonic.
      if (top == 8) return Executed(&C::norm_sb, "normsb");
      if (top == 10) return Executed(&C::norm_sl, "normsl");
      if (top == 11) return Executed(&C::norm_sq, "normsq");
      if (top == 3) return Rejected("normsq");
      return Rejected();
    case 21: return Typed(pack, top);
    case 22: return Typed(patch, top);
    case 24: return Typed(sal, top);
    case 25: return Typed(slr, top);
    case 27: return Typed(sar, top);
    case 28: return Typed(rol, top);
    case 29: return Typed(ror, top);
    case 30: return Jump(top);
    case 33:
      if (top == 0) return Executed(&C::rd_b, "rdb ");
      return Typed(rd, top);
    case 34: return Typed(wr, top);
    case 49: return Typed(madd, top);
    case 56: return top == 12 ? Executed(&C::clf_f, "clf") : Rejected();
    case 58: return top == 12 ? Executed(&C::cslf, "cslf") : Rejected();
    case 59: return (top == 10 || top == 12) ? Executed(&C::cfsl_sl, "cfsl") : Rejected();
    default: return TOperationEntry{};
  }
}

using TOperationTable = std::array<TOperationEntry, 64 * 16 * 4>;

__attribute__((noinline)) const TOperationTable* BuildTable() {
  // The 4096 entries are indexed as cop<<6 | top<<2 | sfx; for example, cop 5, top 10, sfx 2 lands
  // at 320 + 40 + 2 = 362.
  static TOperationTable t{};
  for (uint32_t cop = 0; cop < 64; ++cop)
    for (uint32_t top = 0; top < 16; ++top)
      for (uint32_t sfx = 0; sfx < 4; ++sfx) t[(cop << 6) | (top << 2) | sfx] = Select(cop, top, sfx);
  return &t;
}

// Every combination of cop, top and sfx, computed once.
inline const TOperationEntry& Entry(const TComandRecord& record) {
  // Built on the first call through a function-local static. The masks keep the index inside the
  // table even when a record's fields exceed their widths.
  static const TOperationTable* const table = BuildTable();
  return (*table)[((record.cop & 63) << 6) | ((record.top & 15) << 2) | (record.sfx & 3)];
}

// The executors, then the lean ones, by combination.
using TExecutorTable = std::array<TFixedExecutor, 2 * 64 * 16 * 4>;
// The lean executor of a combination sits this far after its plain executor, in the second half of
// the same array.
constexpr uint32_t LeanExecutors = 64 * 16 * 4;

// The offered executors whose combination is a valid operation code that
// the table dispatches to the very operation the executor runs.
__attribute__((noinline)) const TExecutorTable* BuildExecutors() {
  static TExecutorTable t{};
  std::vector<TExecutorOffer> offers;
  OfferIntegerExecutors(&offers);
  OfferMoveExecutors(&offers);
  OfferStoreExecutors(&offers);
  for (const TExecutorOffer& o : offers) {
    // Offers outside the field ranges, or whose cop fails IsValidCop, are dropped and leave null
    // in both halves.
    if (o.Cop >= 64 || o.Top >= 16 || o.Sfx >= 4 || !TCmd::IsValidCop(o.Cop)) continue;
    // Stores are usually held to the paragraph end, which the cells do
    // themselves: they have no executor, only the plans' lean one, which
    // holds them as the cell does.
    const bool store = o.Cop == 34;
    // A store offer is kept only without a plain executor, and any other offer only with one. This
    // lets Issue assume that a record with an executor is never held.
    if (store != (o.Run == nullptr)) continue;
    TComandRecord r;
    r.cop = o.Cop;
    r.top = o.Top;
    r.sfx = o.Sfx;
    const TOperationEntry& e = Entry(r);
    // The combination must be executable. For anything but a store, the offer must also run
    // exactly the table's operation, so a fixed executor and fDoCMD agree.
    if (e.Code != CodeExecuted || (!store && (e.Op != o.Op || e.Jump != o.Jump))) continue;
    t[(o.Cop << 6) | (o.Top << 2) | o.Sfx] = o.Run;
    t[LeanExecutors + ((o.Cop << 6) | (o.Top << 2) | o.Sfx)] = o.LeanRun;
  }
  return &t;
}

}  // namespace

// Built while the program starts: every table it reads is built on first use.
const TFixedExecutor* const TCmd::Executors = BuildExecutors()->data();

// Null means the combination had no surviving offer; Issue then takes the decoder's general path.
TFixedExecutor TCmd::FixedExecutor(uint32_t cop, uint32_t top, uint32_t sfx) {
  return Executors != nullptr ? Executors[((cop & 63) << 6) | ((top & 15) << 2) | (sfx & 3)] : nullptr;
}

TFixedExecutor TCmd::LeanExecutor(uint32_t cop, uint32_t top, uint32_t sfx) {
  return Executors != nullptr ? Executors[LeanExecutors + (((cop & 63) << 6) | ((top & 15) << 2) | (sfx & 3))]
                              : nullptr;
}

// Must precede any validation or dispatch, which reach the processor state only through AllData.
void TCmd::fInicialize(sAllData* allData, int64_t* nextAddress, bool* runFlag) {
  AllData = allData;
  NextAddress = nextAddress;
  RunFlag = runFlag;
}

// Bits 2 to 22 come from ((1<<23)-1) with bits 0 and 1 cleared, and 0xF<<27 sets 27 to 30. So cop
// 23 or 26 fails, while cop 29 passes.
bool TCmd::IsValidCop(uint32_t cop) {
  // 0, 2 to 22, 24, 25, 27 to 30, 33, 34, 49, 56, 58, 59.
  constexpr uint64_t valid = (uint64_t{1} << 0) | (((uint64_t{1} << 23) - 1) & ~uint64_t{3}) |
                             (uint64_t{1} << 24) | (uint64_t{1} << 25) | (uint64_t{0xF} << 27) |
                             (uint64_t{1} << 33) | (uint64_t{1} << 34) | (uint64_t{1} << 49) |
                             (uint64_t{1} << 56) | (uint64_t{1} << 58) | (uint64_t{1} << 59);
  return cop < 64 && ((valid >> cop) & 1);
}

// Only the operation code is checked here; a bad type or suffix passes and is turned away later by
// its table entry with CodeInvalidParam. On failure the InvalidCommand note is raised and
// CurrentRecord keeps the previous record.
bool TCmd::fCheckAndLoadIfCmdIsValid(const TComandRecord& record) {
  if (IsValidCop(record.cop)) {
    CurrentRecord = record;
    return true;
  }
  AllData->InvalidCommand = 1;
  return false;
}

// Reads CurrentRecord, so it is only meaningful after a successful fCheckAndLoadIfCmdIsValid.
bool TCmd::fGetArgument1(TDataExchangeRecord* operand) {
  return FetchOperand1(AllData, CurrentRecord.cop, CurrentRecord.top, CurrentRecord.F1, operand);
}

bool TCmd::fGetArgument2(TDataExchangeRecord* operand) {
  const TComandRecord& cur = CurrentRecord;
  return FetchOperand2(AllData, cur.cop, cur.top, cur.sfx, cur.F2, cur.V, operand);
}

// Works from the record handed in, not from CurrentRecord, so it needs no prior validation.
bool TCmd::fRead(uint64_t* value, const TComandRecord& record, float* lane0, float* lane1) {
  return ImmediateOperand(value, record.cop, record.top, record.V, lane0, lane1);
}

int TCmd::fDoCMD(const TDataExchangeRecord& arg1, const TDataExchangeRecord& arg2) {
  // Cleared first, so a combination that is not executed leaves an all-zero result.
  LastResult = TResultRecord{};
  const TOperationEntry& e = Entry(CurrentRecord);
  if (e.Code != CodeExecuted) return e.Code;
  // A TCore is built for each instruction from the operands, the shared state and the current
  // record; jumps also receive the decoder.
  TCore core(arg1, arg2, AllData, CurrentRecord);
  LastResult = e.Jump != nullptr ? (core.*e.Jump)(this) : (core.*e.Op)();
  // The core only marks that the next paragraph was set twice; the line is written here, after the
  // operation returns.
  if (core.NextSetTwiceLineDue) WriteNextSetTwiceLine();
  return CodeExecuted;
}

// The same steps as fDoFirstCmd for an instruction that is not held, but on the operand records
// the caller passes in. It returns CodeNotCorrect when the cop is invalid, and otherwise fDoCMD's
// code.
int TCmd::ExecuteGeneral(const TComandRecord& record, TDataExchangeRecord* arg1, TDataExchangeRecord* arg2) {
  if (!fCheckAndLoadIfCmdIsValid(record)) return CodeNotCorrect;
  fGetArgument1(arg1);
  fGetArgument2(arg2);
  return fDoCMD(*arg1, *arg2);
}

// Defined for every record: "Do nothing \n" for cop 0, UnknownMnemonic for combinations with no
// name.
const char* TCmd::Mnemonic(const TComandRecord& record) { return Entry(record).Name; }

}  // namespace q1
