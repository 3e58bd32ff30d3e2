// The first-generation model's plan runner: the fast path that runs a
// paragraph from its plan instead of fetching and decoding instruction by
// instruction. TModel takes it in as a private base and decides per
// paragraph whether it may run (TModel::ExecuteParagraph); what it cannot
// run goes on on the model's general path.
//
// Terms, as the model's code and comments use them:
//
//   turn   One instruction of one cell. The four cells take turns, one
//          instruction each, in the order 0, 1, 2, 3, 0, ... until an
//          instruction ends the paragraph; the k-th turn of a paragraph is
//          cell k % 4's. A plan turn (TPlanTurn) is such an instruction
//          decoded once, with its executors and the program bytes it was
//          decoded from.
//
//   plan   The turns of one paragraph, decoded once, up to the first that
//          ends it (TParagraphPlan, at most MaxTurns; a paragraph that is
//          longer or runs off program memory has an empty plan and always
//          takes the general path). A plan is used only while every turn's
//          bytes are still those in program memory: it is checked again
//          after every wait of the run thread (RunEpoch), the only time
//          program memory can change. Plans are stored by start offset
//          (TParagraphPlans) and dropped for a new image or byte order.
//
//   lean   Said of an executor (TCmd::LeanExecutor, TPlanTurn::LeanRun)
//          that leaves out the record-keeping: it writes neither the
//          decoder's CurrentRecord nor the statistics' view of the operands.
//          The runner writes those once, for the turn the plan stops on
//          (RecordTurn), since nothing reads them between turns. A lean
//          plan (TParagraphPlan::Lean) is one whose every turn is lean; it
//          runs its turns straight after one another on free issue slots,
//          with no non-maskable interrupt look between turns (a lean
//          executor writes registers only through the pending writes of
//          the paragraph end).
//
//   kept   Said of what the runner carries over from one paragraph to the
//          next instead of writing it again. The record of the turn a plan
//          ended on becomes the memory's current record (KeepPlanRecord);
//          MemoryRecordOf and DecoderRecordsOf note which turn's record the
//          memory and the decoder hold, and while nothing else has written
//          them a plan that ends on the same turn leaves them as they are.
//          Whatever else may write them forgets the notes
//          (ForgetKeptRecords, the general path, a rebuilt plan). The issue
//          slots (IssueSlots) are kept the same way over the paragraphs
//          whose plans have executors only, while IssueSlotsKnown.
//
//   quiet  Said of an executed instruction that has nothing to report: its
//          code is "executed" or "held over to the paragraph end", the trace
//          is off, and it left no error note (division by zero, invalid
//          command, jump out of memory, next paragraph set twice, misaligned
//          address). TModel::Quiet tests it, TModel::QuietUntraced with the
//          trace known to be off. A turn that is not quiet is reported: it
//          and the rest of its paragraph go to the general path
//          (TModel::ReportedTurn).
#pragma once

#include <cstdint>

#include "model/Cell.h"
#include "model/Cmd.h"
#include "model/DecodedWords.h"
#include "model/Memory.h"

class TModel;

namespace q1 {

// The plan runner's state and steps. Its steps are defined in Model.cpp and
// inlined into the model's paragraph step; they reach the model's cells,
// memory and decoder through Model().
class TPlanRunner {
 protected:
  // Each cell's instruction words, decoded once (the general path fetches
  // through them too).
  TDecodedWords Decoded[TMemory::Cells];
  // The tables are prepared, and for which byte order.
  bool DecodedReady = false;
  bool DecodedSwap = false;
  // Paragraphs decoded as a whole, for the image load they were made from
  // (TMemory::Loads) and the tables' byte order.
  TParagraphPlans Plans;
  uint32_t PlansLoad = 0;
  // The plan RunPlan used last; at first NoPlan, an empty plan of no
  // paragraph (its start is -1), which every look-up replaces.
  TParagraphPlan NoPlan;
  TParagraphPlan* LastPlan = &NoPlan;
  // Counts the run thread's starts and waits (and the restarts from the
  // image): whatever can change only meanwhile (program memory, the image's
  // byte order, the fetch positions) is looked at again when it moves on.
  uint32_t RunEpoch = 0;
  // RunEpoch when CheckImage last looked.
  uint32_t CheckedEpoch = ~0u;
  // No cell's slot was occupied when CheckImage looked (and so at the start
  // of every paragraph until the next wait).
  bool SlotsFree = false;
  // The slot each cell's next instruction is issued on (the one after its
  // load position), while IssueSlotsKnown: kept over the paragraphs whose
  // plans have executors only, which leave the load positions as they are
  // but for a held store, whose cell puts its new slot here (PlanIssueSlot).
  TCellSlot* IssueSlots[TMemory::Cells] = {};
  bool IssueSlotsKnown = false;
  // The plan turn's record that Memory.CurrentRecord holds, and the lean
  // plan turn whose record the decoder's CurrentRecord holds (RecordTurn),
  // while nothing else has written them since: a plan that ends on the same
  // turn again need not write them again.
  const TComandRecord* MemoryRecordOf = nullptr;
  const TPlanTurn* DecoderRecordsOf = nullptr;
  void ForgetKeptRecords() {
    MemoryRecordOf = nullptr;
    DecoderRecordsOf = nullptr;
  }
  // Prepares the decoded-word tables for the image's byte order and drops
  // the plans of another byte order or image; false when the cells are not
  // all at the paragraph's start (no plan applies then).
  bool CheckImage();

  // What a plan turn left.
  enum TTurnOutcome { TurnGoesOn, TurnEnded, TurnReport };
  // One turn of a plan for cell C: TurnReport, with the code in *code, when
  // the instruction is not Quiet; TurnEnded when a non-maskable interrupt
  // ends the paragraph with it; otherwise TurnGoesOn.
  // Executors says that every turn of the plan has an executor: then the
  // cells' slots are all free at the paragraph's start, and only a store
  // is held on the slot it is issued on (a cell has at most four turns in
  // a plan: its ring never fills).
  template <int C, bool Executors>
  TTurnOutcome PlanTurn(const TPlanTurn& turn, int* code);
  // Turns K to N - 1 of a plan, one after the other; the last ends the
  // paragraph. *at is the turn the plan stopped on.
  template <int K, int N, bool Executors>
  TTurnOutcome PlanSequence(const TPlanTurn* turns, int* code, const TPlanTurn** at);
  // RunPlan's turns.
  template <bool Executors>
  TTurnOutcome PlanTurns(const TParagraphPlan& plan, int* code, const TPlanTurn** at);
  // Where the turns of a lean plan stopped: the turn, its code and the
  // outcome (TurnEnded or TurnReport).
  struct TLeanStop {
    const TPlanTurn* Turn;
    int Code;
    TTurnOutcome Outcome;
  };
  // One turn of a lean plan (every turn's executor is Lean, see TPlanTurn)
  // for cell C, on free slots; true when it is to be reported (in *stop).
  template <int C>
  bool LeanTurn(const TPlanTurn* turn, TLeanStop* stop);
  // Turns K to N - 1 of a lean plan, one after the other; true when one is
  // to be reported (in *stop).
  template <int K, int N>
  bool LeanSequence(const TPlanTurn* turns, TLeanStop* stop);
  // The turns of a lean plan, first to last, on free slots.
  TLeanStop LeanTurns(const TParagraphPlan& plan);
  // Runs the paragraph at the fetch positions by its plan, built first when
  // there is none (or checked against program memory, first after a wait);
  // a turn that is to be reported and the rest of the paragraph take the
  // general path (ReportedTurn). False, with nothing done, when the
  // paragraph has no plan.
  bool RunPlan();
  // Keeps the record of the turn a plan ended on as the memory's current
  // record.
  void KeepPlanRecord(const TPlanTurn* turn);

 private:
  // The model this runner is the base of.
  TModel& Model();
};

}  // namespace q1
