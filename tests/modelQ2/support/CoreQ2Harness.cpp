/*
 * Maps instruction mnemonics to an operation code, a top value and a core member function, and
 * runs one such operation on a fresh core over shared data. BuildTable fills a sorted map once,
 * Table keeps it for the process, and FindOp and AllMnemonics read it. Run builds a command record
 * from the table entry and the operands, plants a sentinel in the current commutator entry, calls
 * the operation, then compares that entry. ExpectRow runs one known answer through a new harness.
 */
#include "tests/modelQ2/support/CoreQ2Harness.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Q2;

namespace q2test {

namespace {

using Fn = TResultRecord (TCoreQ2::*)();

// Indexed by top for typed mnemonics, e.g. add with top 2 becomes addl; slot 11 holds no letter,
// so no top list passed to typed includes 11.
const char* const kTypeLetters[16] = {"b",  "s",  "l",  "q",     "ps", "pss", "pl", "psl",
                                      "sb", "ss", "sl", nullptr, "f",  "d",   "p",  "c"};
// Indexed by top for conditional mnemonics; slot 3 is null and conditional skips it, and the empty
// slot 0 is only reached when always is true, giving the bare base name.
const char* const kConditionSuffixes[16] = {"",  "e",  "ne", nullptr, "b", "be", "a", "ae",
                                            "s", "ns", "o",  "no",    "l", "le", "g", "ge"};

std::map<std::string, OpInfo> BuildTable() {
  std::map<std::string, OpInfo> t;
  auto typed = [&t](const std::string& base, uint32_t cop, Fn fn, std::vector<uint32_t> tops) {
    for (uint32_t top : tops) t[base + kTypeLetters[top]] = OpInfo{base + kTypeLetters[top], cop, top, fn};
  };
  auto conditional = [&t](const std::string& base, uint32_t cop, Fn fn, bool always) {
    // Without always the loop covers 1 to 15 minus 3, 14 names (je to jge for base j); with always
    // it adds the bare name at top 0, 15 in all.
    for (uint32_t top = always ? 0 : 1; top < 16; ++top) {
      if (top == 3) continue;
      const std::string name = base + kConditionSuffixes[top];
      t[name] = OpInfo{name, cop, top, fn};
    }
  };
  const std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
  const std::vector<uint32_t> arith = {2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
  const std::vector<uint32_t> extremum = {2, 4, 5, 6, 7, 10, 12, 13};
  const std::vector<uint32_t> shifts = {2, 3, 4, 5, 6, 7, 10};
  typed("add", 5, &TCoreQ2::add, arith);
  typed("sub", 6, &TCoreQ2::sub, arith);
  typed("mul", 7, &TCoreQ2::mul, {2, 4, 5, 6, 7, 10, 12, 13, 14});
  // Top 15 of mul, mulc, goes to mul_c instead while cop stays 7.
  typed("mul", 7, &TCoreQ2::mul_c, {15});
  typed("adc", 8, &TCoreQ2::adc, {2, 10});
  typed("sbb", 9, &TCoreQ2::sbb, {2, 10});
  typed("insub", 10, &TCoreQ2::insub, arith);
  typed("div", 11, &TCoreQ2::div_f, {12});
  typed("div", 11, &TCoreQ2::div_d, {13});
  typed("sqrt", 12, &TCoreQ2::sqrt_f, {12, 13});
  typed("max", 13, &TCoreQ2::max_, extremum);
  typed("min", 14, &TCoreQ2::min_, extremum);
  typed("abs", 15, &TCoreQ2::abs_, {5, 7, 10, 12, 13});
  typed("or", 16, &TCoreQ2::or_, {2, 3});
  typed("and", 17, &TCoreQ2::and_, {2, 3});
  typed("xor", 18, &TCoreQ2::xor_, {2, 3});
  typed("not", 19, &TCoreQ2::not_, {2, 3});
  typed("norm", 20, &TCoreQ2::norm_l, {2});
  typed("norm", 20, &TCoreQ2::norm_sl, {10});
  typed("pack", 21, &TCoreQ2::pack, {3});
  typed("patch", 22, &TCoreQ2::patch, {3});
  typed("bsr", 23, &TCoreQ2::bsr, {2, 3});
  typed("sll/sal", 24, &TCoreQ2::sll, shifts);
  typed("slr", 25, &TCoreQ2::slr, shifts);
  typed("bsf", 26, &TCoreQ2::bsf, {2, 3});
  typed("sar", 27, &TCoreQ2::sar, shifts);
  typed("rol", 28, &TCoreQ2::rol, shifts);
  typed("ror", 29, &TCoreQ2::ror, shifts);
  // Jump entries carry no function, and Run calls jmp with the command holder for them; jmp itself
  // is added by hand because conditional without always never produces top 0.
  conditional("j", 30, nullptr, false);
  t["jmp"] = OpInfo{"jmp", 30, 0, nullptr};
  conditional("s", 31, &TCoreQ2::s, false);
  typed("bc", 32, &TCoreQ2::bc, {2, 3});
  typed("rd", 33, &TCoreQ2::rd, all);
  typed("wr", 34, &TCoreQ2::wr, all);
  typed("fcpy", 35, &TCoreQ2::fcpyq, {3});
  typed("ib", 36, &TCoreQ2::ib, {0, 8});
  typed("cb", 37, &TCoreQ2::cb, {0, 8});
  typed("cbst", 38, &TCoreQ2::cbst, {0, 8});
  t["move"] = OpInfo{"move", 39, 3, &TCoreQ2::move};
  conditional("fors", 40, &TCoreQ2::fors, false);
  t["bswl"] = OpInfo{"bswl", 41, 2, &TCoreQ2::bswap};
  t["bswq"] = OpInfo{"bswq", 41, 3, &TCoreQ2::bswap};
  t["bswps"] = OpInfo{"bswps", 41, 4, &TCoreQ2::bswap};
  t["bswpl"] = OpInfo{"bswpl", 41, 6, &TCoreQ2::bswap};
  conditional("irm", 42, &TCoreQ2::irm, true);
  // rdd and wrd reuse rd and wr; only the cop in the record differs.
  typed("rdd", 43, &TCoreQ2::rd, all);
  typed("wrd", 44, &TCoreQ2::wr, all);
  typed("lt", 45, &TCoreQ2::lt, {2, 10, 12, 13});
  typed("ge", 46, &TCoreQ2::ge, {2, 10, 12, 13});
  typed("madd", 49, &TCoreQ2::maddp, {14});
  typed("get", 3, &TCoreQ2::get, all);
  typed("set", 4, &TCoreQ2::set, all);
  t["exal"] = OpInfo{"exal", 2, 2, &TCoreQ2::exal};
  t["cdf"] = OpInfo{"cdf", 55, 13, &TCoreQ2::cdf};
  t["clf"] = OpInfo{"clf", 56, 12, &TCoreQ2::clf};
  t["cfd"] = OpInfo{"cfd", 57, 12, &TCoreQ2::cfd};
  t["cslf"] = OpInfo{"cslf", 58, 12, &TCoreQ2::cslf};
  t["cfsl"] = OpInfo{"cfsl", 59, 10, &TCoreQ2::cfsl};
  return t;
}

// Built on first use as a function-local static, so every lookup shares one table.
const std::map<std::string, OpInfo>& Table() {
  static const std::map<std::string, OpInfo> table = BuildTable();
  return table;
}

}  // namespace

const OpInfo* FindOp(const std::string& mnemonic) {
  const auto it = Table().find(mnemonic);
  return it == Table().end() ? nullptr : &it->second;
}

std::vector<std::string> AllMnemonics() {
  std::vector<std::string> names;
  for (const auto& entry : Table()) names.push_back(entry.first);
  return names;
}

// Cmd keeps pointers to this harness's Data, NextAddress and NextSet, so those fields must outlive
// every use of Cmd.
CoreHarness::CoreHarness() {
  Data.DataMemory.fInicialize(&Memory.Image, &Status);
  Data.InitialiseGroups();
  Cmd.AllData = &Data;
  Cmd.NextAddress = &NextAddress;
  Cmd.NextSet = &NextSet;
}

CoreHarness::~CoreHarness() { delete Core; }

Outcome CoreHarness::Run(const std::string& mnemonic, const Operands& ops) {
  const OpInfo* info = FindOp(mnemonic);
  // An unknown mnemonic records a non-fatal failure and returns a value-initialised Outcome:
  // zeroed record, Wrote false, Core null.
  if (!info) {
    ADD_FAILURE() << "no mnemonic " << mnemonic;
    return Outcome{};
  }
  // Each run starts from a new core, which ends the life of the Core handed out by the previous
  // Outcome.
  delete Core;
  Core = new TCoreQ2;
  TComandRecord rec{};
  rec.cop = info->Cop;
  rec.top = info->Top;
  rec.form = ops.form;
  rec.F2 = ops.F2;
  rec.F1 = ops.F1;
  rec.V = ops.V;
  // A nonzero V marks a two-word command, as Record in the decoder fixture does.
  rec.size = ops.V ? 1 : 0;
  // Operand 1 always gets an all-ones data address; operand 2 takes ops.address, whose default is
  // also all ones.
  Core->Arg1 = TDataExchangeRecord{ops.x, ~uint64_t(0), ops.fx};
  Core->Arg2 = TDataExchangeRecord{ops.y, ops.address, ops.fy};
  Core->AllData = &Data;
  Core->Cmd = rec;
  // Cmd, which the jump path receives, holds the same record as the core.
  Cmd.CurrentRecord = rec;
  *Data.CurrentDivisionByZero = 0;

  // A sentinel in the entry the result would go to shows whether one was written.
  TCommutatorQ2& ring = *Data.CurrentCommutator;
  const uint64_t kSentinel = 0x5EB7C0DE5EB7C0DEull;
  // Wrote is false only when value and flags both still equal the sentinel pair, so an operation
  // that writes exactly that pair reads as no write.
  ring.Entries[ring.Position].Value = kSentinel;
  ring.Entries[ring.Position].Flags = 0x10;

  Core->PrepareForCore();
  Outcome out{};
  out.Record = info->Fn ? (Core->*(info->Fn))() : Core->jmp(&Cmd);
  // The entry is copied before ComMovePos, so it is the slot the sentinel went into.
  const TCommutatorQ2::Entry e = ring.Entries[ring.Position];
  out.Wrote = !(e.Value == kSentinel && e.Flags == 0x10);
  out.Value = e.Value;
  out.Flags = e.Flags;
  out.Core = Core;
  ring.ComMovePos();
  return out;
}

void CoreHarness::Poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
  // Bytes go to consecutive addresses: {0x12, 0x34} at 0x100 writes 0x12 at 0x100 and 0x34 at
  // 0x101.
  for (uint8_t b : bytes) Memory.Image.Write(address++, b);
}

void ExpectRow(const Row& row) {
  // A new harness per row keeps ring position and memory from earlier rows out of the result; fy,
  // form, address and the instruction fields stay at their defaults.
  CoreHarness h;
  Operands ops;
  ops.x = row.x;
  ops.y = row.y;
  ops.fx = row.fx;
  const Outcome out = h.Run(row.Mnemonic, ops);
  SCOPED_TRACE(::testing::Message() << row.Mnemonic << " x=0x" << std::hex << row.x << " y=0x" << row.y
                                    << " fx=0x" << int(row.fx));
  EXPECT_EQ(out.Record.Result, row.Result);
  EXPECT_EQ(out.Record.Flags, row.Flags);
  EXPECT_EQ(out.Record.Operand1, row.x);
  EXPECT_EQ(out.Record.Operand2, row.y);
  EXPECT_TRUE(out.Wrote);
  EXPECT_EQ(out.Value, row.Result);
  EXPECT_EQ(out.Flags, row.Flags);
}

uint8_t CoreHarness::Peek(uint32_t address) { return Memory.Read(address); }

}  // namespace q2test
