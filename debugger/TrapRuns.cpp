// Run control through the adapter: a step over, a step out and until run
// the second-generation program free between traps of the debugger's own,
// placed in the paragraphs after which the step's invocations can change
// (StepTrapPlaces, UntilTrapPlaces), and follow the invocations at each trap
// (FollowTrap), learning the calls that come back so that later calls from
// there run free (ReturnsOnly, Learned). RunToTrap patches the places, lets
// the program go and waits for its trap. The requests themselves, the
// model's route (its run thread judges each halt, StepJudge) and the
// following of invocations are in RunControl.cpp; patching a paragraph and
// the trap routine's entries are in SoftwareBreakpoints.cpp.
#include <algorithm>
#include <set>
#include <vector>

#include "debugger/ModelBridge.h"
#include "debugger/adapter/AdapterCalls.h"

bool TBridge::ReturnsOnly(const TFollowedRoutine& routine) {
  ReadCode();
  const auto known = OnlyReturns.find(routine.range.low);
  if (known != OnlyReturns.end()) return known->second;
  // The routine and every routine it reaches by jumps to their first
  // paragraphs, each looked at once.
  std::vector<TFollowedRoutine> pending{routine};
  std::set<uint64_t> seen{routine.range.low};
  bool only = true;
  while (only && !pending.empty()) {
    const TFollowedRoutine r = pending.back();
    pending.pop_back();
    // The trap routine is the debugger's own.
    only = TrapRoutineLabel(r.range.low).empty();
    bool any = false;
    for (auto it = Code.lower_bound(r.range.low); only && it != Code.end() && r.range.Holds(it->first);
         ++it) {
      any = true;
      const TCodeParagraph& p = it->second;
      if (p.computed && !(r.returns && it->first == r.epilogue)) only = false;
      for (uint64_t target : p.targets) {
        TFollowedRoutine called;
        // A jump to the routine's own first paragraph is a recursive call,
        // or a loop taken for one: the invocations it leaves open depend on
        // the data.
        if (!only || !RoutineHolding(target, &called) || target == r.range.low) {
          only = false;
        } else if (target == called.range.low) {
          if (seen.insert(target).second) pending.push_back(called);
        }
        // A jump into another routine's paragraphs goes on in code that no
        // step follows: what it can change of the invocations (an entry of a
        // followed routine, a return of an open one) traps wherever it is.
      }
    }
    only = only && any;
  }
  OnlyReturns[routine.range.low] = only;
  return only;
}

std::vector<uint64_t> TBridge::StepTrapPlaces(const TStepPlan& plan) {
  ReadCode();
  std::set<uint64_t> followed;  // the first paragraphs of the routines of the open invocations
  std::set<uint64_t> calling;   // those of them whose calls are followed
  std::set<uint64_t> places;
  // A call being watched (FollowTrap) is of a routine that can only call
  // routines that can only return: only its return matters, the calls made
  // inside it run free.
  size_t watched = plan.open.size();
  for (const TWatchedCall& call : WatchedCalls) watched = std::min(watched, call.depth);
  for (size_t i = 0; i < plan.open.size(); ++i) {
    const TInvocation& invocation = plan.open[i];
    followed.insert(invocation.routine.range.low);
    if (i < watched) calling.insert(invocation.routine.range.low);
    if (invocation.routine.returns) places.insert(invocation.routine.epilogue);
  }
  for (const auto& entry : Code) {
    const uint64_t at = entry.first;
    const TCodeParagraph& paragraph = entry.second;
    TFollowedRoutine holder;
    const bool inFollowed = RoutineHolding(at, &holder) && calling.count(holder.range.low) != 0;
    bool place = inFollowed && paragraph.computed && !(holder.returns && at == holder.epilogue);
    for (uint64_t target : paragraph.targets) {
      TFollowedRoutine called;
      const bool inRoutine = RoutineHolding(target, &called);
      place = place || followed.count(target) != 0 ||
              (inFollowed && Learned.count(at) == 0 && inRoutine && target == called.range.low) ||
              (inFollowed && !inRoutine);
    }
    if (place) places.insert(at);
  }
  return std::vector<uint64_t>(places.begin(), places.end());
}

void TBridge::FollowTrap(TStepPlan* plan, uint64_t ran, uint64_t next) {
  // A call of a routine that can only return (and call routines that can
  // only return), from a paragraph whose calls all go to such routines, is
  // watched until it has come back.
  TFollowedRoutine called;
  const auto code = Code.find(ran);
  if (code != Code.end() && Learned.count(ran) == 0 && !plan->open.empty() && RoutineHolding(next, &called) &&
      next == called.range.low) {
    bool leaves = true;
    for (uint64_t target : code->second.targets) {
      TFollowedRoutine r;
      if (RoutineHolding(target, &r) && target == r.range.low) leaves = leaves && ReturnsOnly(r);
    }
    bool watched = false;
    for (const TWatchedCall& call : WatchedCalls) watched = watched || call.site == ran;
    if (leaves && !watched)
      WatchedCalls.push_back(
          {ran, plan->open.size(), plan->open.back().routine.range.low, plan->open.back().count});
  }
  FollowInvocations(plan, ran, next);
  // A call that has come back leaves the invocations as they were before
  // it; one that left them otherwise (a jump on to a routine that returned
  // for its caller, say) is no call to let run free.
  for (auto call = WatchedCalls.begin(); call != WatchedCalls.end();) {
    const size_t depth = plan->open.size();
    if (!plan->returned && depth > call->depth) {
      ++call;
      continue;
    }
    if (!plan->returned && depth == call->depth && plan->open.back().routine.range.low == call->routine &&
        plan->open.back().count == call->count)
      Learned.insert(call->site);
    call = WatchedCalls.erase(call);
  }
}

std::vector<uint64_t> TBridge::UntilTrapPlaces(uint64_t limit, const TStepPlan* plan,
                                               std::set<uint64_t>* above) {
  ReadCode();
  std::set<uint64_t> places;
  if (plan != nullptr) {
    const std::vector<uint64_t> followed = StepTrapPlaces(*plan);
    places.insert(followed.begin(), followed.end());
  }
  for (const auto& entry : Code) {
    // A computed jump can go anywhere; a routine's return, while the plan
    // is followed, only where the plan's places tell.
    TFollowedRoutine holder;
    const bool inRoutine = RoutineHolding(entry.first, &holder);
    const bool computed = entry.second.computed && (plan == nullptr || !inRoutine || !holder.returns ||
                                                    holder.epilogue != entry.first);
    bool jumpsAbove = false;
    // A jump into another routine's paragraphs but its first goes on in
    // code whose return the plan's places do not take: the until goes on
    // from there without them (Until).
    bool intoRoutine = false;
    for (uint64_t target : entry.second.targets) {
      jumpsAbove = jumpsAbove || target > limit;
      TFollowedRoutine into;
      intoRoutine =
          intoRoutine || (plan != nullptr && RoutineHolding(target, &into) && target != into.range.low &&
                          !(inRoutine && into.range.low == holder.range.low));
    }
    // A paragraph that is a place only for its jumps above the limit (a
    // loop's exit, say) traps only as it takes one of them.
    if (jumpsAbove && !computed && !intoRoutine && places.count(entry.first) == 0) above->insert(entry.first);
    if (computed || jumpsAbove || intoRoutine) places.insert(entry.first);
  }
  return std::vector<uint64_t>(places.begin(), places.end());
}

bool TBridge::RunToTrap(const std::vector<uint64_t>& places, std::vector<uint32_t>* usersSites,
                        const std::set<uint64_t>* above, uint64_t limit) {
  // The user's breakpoints that are not patched in (a trap of another
  // request took them out) go in again, and stop a step on its way as they
  // stop a continue.
  if (usersSites != nullptr) *usersSites = ReloadUserBreakpoints();
  // The places of the last trap that are no longer wanted go out, and so
  // do those patched at other sites than wanted now; the others stay
  // patched in.
  std::set<uint64_t> keep;
  for (uint64_t place : places) {
    const bool partial = above != nullptr && above->count(place) != 0;
    bool kept = true;
    for (const auto& record : SoftwareBreakpoints)
      if (record.Address == static_cast<uint32_t>(place) && record.StepsOwn && record.Partial != partial)
        kept = false;
    if (kept) keep.insert(place);
  }
  TakeOutStepsOwn(keep);
  bool placed = true;
  for (uint64_t place : places) {
    const bool partial = above != nullptr && above->count(place) != 0;
    bool mine = false;
    SitesAbove = partial ? limit : NoSitesAbove;
    const bool set = PlaceStepBreakpoint(place, &mine, true);
    SitesAbove = NoSitesAbove;
    if (!set) {
      placed = false;
      break;
    }
    // (A paragraph whose jumps go to more places than the trap routine's
    // entries and its end routine take (SharePairs), counting only those
    // above the limit where it is patched for them alone, takes none: the
    // placement fails.)
  }
  if (!placed) {
    TakeOutStepsOwn({});
    return false;
  }
  const uint64_t trapWord = TrapWordAddress();
  const bool left = LeaveTrapRoutine();
  Busy = true;
  // The trap leaves the patches in: the next run of the request wants most
  // of them again, and each patch made or taken out is a round trip to the
  // adapter. The request takes them out once it ends (DropKeptPatches).
  KeepPatches = true;
  PatchesKept = true;
  if (!left || !StopAsked()) {
    SetCMDReg(1, 0, 1);
    WaitForHaltOrTrap(trapWord, StepPollPeriod);
  }
  KeepPatches = false;
  if (Trapped) {
    AdapterRequestPause(Adapter);
  } else {
    // Stopped on the way: the program stands still, and the step's own
    // patches are taken out.
    DropKeptPatches();
  }
  return true;
}
