// Operation core: loads, stores, register moves and the jumps.
#include <iostream>

#include "model/Cmd.h"
#include "model/CoreOrerations.h"

namespace q1 {

namespace {

// Truncates to the type's width, then zero- or sign-extends. For example, v = 0x1FF gives 0xFF for
// top 0 and all ones for top 8. Any other type, such as 3, passes unchanged.
uint64_t Narrow(uint64_t v, uint32_t top) {
  switch (top) {
    case 0: return Prep_b(static_cast<uint8_t>(v));
    case 8: return Prep_sb(static_cast<int8_t>(static_cast<uint8_t>(v)));
    case 2: return Prep_l(static_cast<uint32_t>(v));
    case 10: return Prep_sl(static_cast<int32_t>(static_cast<uint32_t>(v)));
    default: return v;
  }
}

bool IsSignedType(uint32_t top) { return top == 8 || top == 10; }

// The data address as formed from the instruction, shown in the trace.
uint64_t FormedAddress(TCore& c) {
  // Forms the address the way FetchOperand2 does for cop 33 and 34, but without reading memory.
  // Suffixes 1 and 3 both go through ReadReg_IrAndV. It is used only for the result's Operand2.
  switch (c.Cmd.sfx) {
    case 0: return c.AllData->Commutator.ReadCom(static_cast<int>(c.Cmd.F2));
    case 2: return Prep_l(c.Cmd.V);
    default: return Prep_l(c.AllData->Registers.ReadReg_IrAndV(c.Cmd.V, static_cast<int>(c.Cmd.F2)));
  }
}

// Arg2 already holds the quad that the fetch read from the data memory, so only the narrowing
// happens here. Signed types take their flags from CheckLogOperation, the others from ChekZF. The
// value goes into the ring entry at the current position.
TResultRecord Load(TCore& c) {
  const uint64_t v = Narrow(c.Arg2.value, c.Cmd.top);
  const uint8_t f = IsSignedType(c.Cmd.top) ? c.CheckLogOperation(v, 0) : c.ChekZF(v);
  c.AllData->Commutator.Write_q(v, f);
  TResultRecord r = c.uLoadResOut(v, f);
  r.Operand1 = 0;
  r.Operand2 = FormedAddress(c);
  return r;
}

// Arg1 is the data and the low 32 bits of Arg2 are the address; for cop 34 the fetch reads no
// memory, so Arg2 is the address itself. Nothing is written to the ring, and the result is zero.
TResultRecord Store(TCore& c) {
  StoreByType(c.AllData->DataMemory, c.Cmd.top, c.Arg1.value, static_cast<uint32_t>(c.Arg2.value));
  TResultRecord r = c.uLoadResOut(0, 0);
  r.Operand2 = FormedAddress(c);
  return r;
}

// Register read: the register F2 for sfx 1 (whole for get_q, else narrowed
// to the type), otherwise operand 2 as fetched.
TResultRecord Get(TCore& c, bool isSigned, bool wholeRegister) {
  // With suffix 1, register F2 is read again here instead of using the fetched operand. Any other
  // suffix keeps Arg2 as fetched, without narrowing.
  uint64_t v = c.Arg2.value;
  if (c.Cmd.sfx == 1) {
    uint64_t reg = 0;
    c.AllData->Registers.ReadReg_q(&reg, static_cast<int>(c.Cmd.F2));
    v = wholeRegister ? reg : Narrow(reg, c.Cmd.top);
  }
  const uint8_t f = isSigned ? c.CheckLogOperation(v, 0) : c.ChekZF(v);
  c.AllData->Commutator.Write_q(v, f);
  TResultRecord r = c.uLoadResOut(v, f);
  r.Operand2 = v;
  return r;
}

// Writes the narrowed operand 2 into register F1 and nothing into the ring. The result carries
// flags 0 and shows F1 as Operand1.
TResultRecord Set(TCore& c) {
  const uint64_t v = Narrow(c.Arg2.value, c.Cmd.top);
  c.AllData->Registers.Write_q(v, static_cast<int>(c.Cmd.F1));
  TResultRecord r = c.uLoadResOut(v, 0);
  r.Operand1 = Prep_l(c.Cmd.F1);
  return r;
}

// Sets the next paragraph to operand 2 times 8 when the condition holds.
TResultRecord Jump(TCore& c, TCmd* cmd, bool taken, bool conditional) {
  // The target is operand 2 times 8. For example, operand 2 = 0x1000 gives 0x8000, which is above
  // 0x7FFF and so sets JumpOutOfMemory, yet NextAddress is still written. A jump that is not taken
  // changes nothing.
  if (taken) {
    const uint64_t target = c.Arg2.value << 3;
    *cmd->NextAddress = static_cast<int64_t>(target);
    // Unsigned: a target that is negative as a signed value is out of memory too.
    if (target > 0x7FFF) c.AllData->JumpOutOfMemory = 1;
    // RunFlag set means a jump of this paragraph already set the next address, so NextSetTwice is
    // raised. Only a conditional jump asks FixedExecute for the error line after the operation.
    if (*cmd->RunFlag) {
      c.AllData->NextSetTwice = 1;
      if (conditional) c.NextSetTwiceLineDue = true;
    } else {
      *cmd->RunFlag = true;
    }
  }
  return c.uLoadResOut(0, 0);
}

// These flag tests are applied to Arg1.flags, which the commutator fetch fills with the entry's
// flags for cop 30.
bool Z(uint8_t f) { return f & FlagZero; }
bool O(uint8_t f) { return f & FlagOverflow; }
bool Cy(uint8_t f) { return f & FlagCarry; }
bool S(uint8_t f) { return f & FlagSign; }

}  // namespace

// FixedExecute calls this after the operation when NextSetTwiceLineDue is set. The static string
// is built on the first call.
void WriteNextSetTwiceLine() {
  static const std::string line = "Error :The pointer to the next paragraph has been set more than once.\n";
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
}

TResultRecord TCore::rd_b() { return Load(*this); }
TResultRecord TCore::rd_l() { return Load(*this); }
TResultRecord TCore::rd_q() { return Load(*this); }
TResultRecord TCore::rd_sb() { return Load(*this); }
TResultRecord TCore::rd_sl() { return Load(*this); }
TResultRecord TCore::wr_b() { return Store(*this); }
TResultRecord TCore::wr_l() { return Store(*this); }
TResultRecord TCore::wr_q() { return Store(*this); }
TResultRecord TCore::wr_sb() { return Store(*this); }
TResultRecord TCore::wr_sl() { return Store(*this); }

// Writes the register-plus-V value to the ring with ChekZF flags, while the returned result
// reports flags 0.
TResultRecord TCore::exa() {
  const uint64_t v = Prep_l(AllData->Registers.ReadReg_IrAndV(Cmd.V, static_cast<int>(Cmd.F2)));
  AllData->Commutator.Write_q(v, ChekZF(v));
  return uLoadResOut(v, 0);
}

TResultRecord TCore::get_q() { return Get(*this, false, true); }
TResultRecord TCore::get_b() { return Get(*this, false, false); }
TResultRecord TCore::get_l() { return Get(*this, false, false); }
TResultRecord TCore::get_sb() { return Get(*this, true, false); }
TResultRecord TCore::get_sl() { return Get(*this, true, false); }
TResultRecord TCore::set_b() { return Set(*this); }
TResultRecord TCore::set_l() { return Set(*this); }
TResultRecord TCore::set_q() { return Set(*this); }
TResultRecord TCore::set_sb() { return Set(*this); }
TResultRecord TCore::set_sl() { return Set(*this); }

TResultRecord TCore::jmp(TCmd* cmd) { return Jump(*this, cmd, true, false); }
// Each condition tests the flags of operand 1. The unsigned tests use carry and zero; jl, jle, jg
// and jge compare overflow with sign.
TResultRecord TCore::je(TCmd* cmd) { return Jump(*this, cmd, Z(Arg1.flags), true); }
TResultRecord TCore::jne(TCmd* cmd) { return Jump(*this, cmd, !Z(Arg1.flags), true); }
TResultRecord TCore::jb(TCmd* cmd) { return Jump(*this, cmd, Cy(Arg1.flags), true); }
TResultRecord TCore::jbe(TCmd* cmd) { return Jump(*this, cmd, Cy(Arg1.flags) || Z(Arg1.flags), true); }
TResultRecord TCore::ja(TCmd* cmd) { return Jump(*this, cmd, !Cy(Arg1.flags) && !Z(Arg1.flags), true); }
TResultRecord TCore::jae(TCmd* cmd) { return Jump(*this, cmd, !Cy(Arg1.flags), true); }
TResultRecord TCore::js(TCmd* cmd) { return Jump(*this, cmd, S(Arg1.flags), true); }
TResultRecord TCore::jns(TCmd* cmd) { return Jump(*this, cmd, !S(Arg1.flags), true); }
TResultRecord TCore::jo(TCmd* cmd) { return Jump(*this, cmd, O(Arg1.flags), true); }
TResultRecord TCore::jno(TCmd* cmd) { return Jump(*this, cmd, !O(Arg1.flags), true); }
TResultRecord TCore::jl(TCmd* cmd) { return Jump(*this, cmd, O(Arg1.flags) != S(Arg1.flags), true); }
TResultRecord TCore::jle(TCmd* cmd) {
  return Jump(*this, cmd, O(Arg1.flags) != S(Arg1.flags) || Z(Arg1.flags), true);
}
TResultRecord TCore::jg(TCmd* cmd) {
  return Jump(*this, cmd, O(Arg1.flags) == S(Arg1.flags) && !Z(Arg1.flags), true);
}
TResultRecord TCore::jge(TCmd* cmd) { return Jump(*this, cmd, O(Arg1.flags) == S(Arg1.flags), true); }

}  // namespace q1

// ---- executors of the register moves, loads and jumps ---------------------

#include "model/CmdFetch.h"

namespace q1 {

// Types 0, 2, 8 and 10 of cop 3 are offered twice, once narrowing and once as get_q. The decoder
// installs only the offer whose operation its table names for that combination. For cop 30 the
// type selects the jump condition.
void OfferMoveExecutors(std::vector<TExecutorOffer>* out) {
  using C = TCore;
  // Register reads: suffix 0 reads the whole entry whatever the type.
  OfferOperation<3, 0, &C::get_b>(out);
  OfferOperation<3, 2, &C::get_l>(out);
  OfferOperation<3, 3, &C::get_q>(out);
  OfferOperation<3, 8, &C::get_sb>(out);
  OfferOperation<3, 10, &C::get_sl>(out);
  OfferOperation<3, 0, &C::get_q>(out);
  OfferOperation<3, 2, &C::get_q>(out);
  OfferOperation<3, 8, &C::get_q>(out);
  OfferOperation<3, 10, &C::get_q>(out);
  OfferOperation<4, 0, &C::set_b>(out);
  OfferOperation<4, 2, &C::set_l>(out);
  OfferOperation<4, 3, &C::set_q>(out);
  OfferOperation<4, 8, &C::set_sb>(out);
  OfferOperation<4, 10, &C::set_sl>(out);
  OfferOperation<33, 0, &C::rd_b>(out);
  OfferOperation<33, 2, &C::rd_l>(out);
  OfferOperation<33, 3, &C::rd_q>(out);
  OfferOperation<33, 8, &C::rd_sb>(out);
  OfferOperation<33, 10, &C::rd_sl>(out);
  OfferJump<0, &C::jmp>(out);
  OfferJump<1, &C::je>(out);
  OfferJump<2, &C::jne>(out);
  OfferJump<4, &C::jb>(out);
  OfferJump<5, &C::jbe>(out);
  OfferJump<6, &C::ja>(out);
  OfferJump<7, &C::jae>(out);
  OfferJump<8, &C::js>(out);
  OfferJump<9, &C::jns>(out);
  OfferJump<10, &C::jo>(out);
  OfferJump<11, &C::jno>(out);
  OfferJump<12, &C::jl>(out);
  OfferJump<13, &C::jle>(out);
  OfferJump<14, &C::jg>(out);
  OfferJump<15, &C::jge>(out);
}

}  // namespace q1
