// The fast opcodes of compiled common events, run inline by the dispatcher's loop.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/Database.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/VariableArithmetic.h"

// The dispatcher keeps the running line (and its other hot state) in locals while these
// opcodes run; `line` is that local, and `writeBack` stores the locals into the context and
// the world before anything outside the opcodes (binding, reports) can look at them.

// The slots of a command are current while no storage check is pending and the command was
// bound in the current epoch.
template <typename WriteBack>
[[gnu::always_inline]] inline void EnsureSlotsCurrent(EventCommand& command, std::int32_t commonEventIndex,
                                                      std::size_t epochAt, WriteBack& writeBack) {
  const std::vector<std::int32_t>& co = command.compiledOperands();
  if (!SlotStorageCheckPending && co.size() > epochAt && co[epochAt] == CompiledSlotEpoch) return;
  writeBack();
  EnsureCommandSlotsBound(command, commonEventIndex);
}

// The arithmetic of the fast variable operations, the commonest fast opcodes: s0 takes the
// result; false for a code that is none of them.
[[gnu::always_inline]] inline bool ApplyFastOperation(std::int32_t code, std::int32_t& s0,
                                                      std::int32_t s1, std::int32_t s2) {
  switch (code) {
    // FastOperation (assign, calc): assign 0 =, 1 +=, 2 -=, 3 *=, 4 /=; calc 0 +, 1 -, 2 x.
    case cmd::FastOperation(0, 0): s0 = WrapAdd(s1, s2); return true;
    case cmd::FastOperation(0, 1): s0 = WrapSub(s1, s2); return true;
    case cmd::FastOperation(0, 2): s0 = WrapMul(s1, s2); return true;
    case cmd::FastOperation(1, 0): s0 = WrapAdd(s0, WrapAdd(s1, s2)); return true;
    case cmd::FastOperation(1, 1): s0 = WrapAdd(s0, WrapSub(s1, s2)); return true;
    case cmd::FastOperation(1, 2): s0 = WrapAdd(s0, WrapMul(s1, s2)); return true;
    case cmd::FastOperation(2, 0): s0 = WrapSub(s0, WrapAdd(s1, s2)); return true;
    case cmd::FastOperation(2, 1): s0 = WrapSub(s0, WrapSub(s1, s2)); return true;
    case cmd::FastOperation(2, 2): s0 = WrapSub(s0, WrapMul(s1, s2)); return true;
    case cmd::FastOperation(3, 0): s0 = WrapMul(s0, WrapAdd(s1, s2)); return true;
    case cmd::FastOperation(3, 1): s0 = WrapMul(s0, WrapSub(s1, s2)); return true;
    case cmd::FastOperation(3, 2): s0 = WrapMul(s0, WrapMul(s1, s2)); return true;
    case cmd::FastOperation(4, 0):
    case cmd::FastOperation(4, 1): {
      const std::int32_t divisor =
          code == cmd::FastOperation(4, 0) ? WrapAdd(s1, s2) : WrapSub(s1, s2);
      if (divisor != 0) s0 = SafeDiv(s0, divisor);
      return true;
    }
    default: return false;
  }
}

template <typename WriteBack>
[[gnu::always_inline]] inline bool RunFastOperation(EventContext& context, EventCommand& command,
                                                    std::int32_t code, WriteBack& writeBack) {
  if (command.compiledOperands().size() < 8 || command.resolvedSlots().size() < 3) return false;
  EnsureSlotsCurrent(command, context.commonEventIndex, kOperationEpoch, writeBack);
  std::int32_t& s0 = *command.resolvedSlots()[0];
  const std::int32_t s1 = *command.resolvedSlots()[1];
  const std::int32_t s2 = *command.resolvedSlots()[2];
  return ApplyFastOperation(code, s0, s1, s2);
}

// The target of the loop end the dispatcher last jumped back from. Taken from here, the next
// pass's line comes from a register instead of two dependent loads (the operand list, then its
// first value), so the pass need not wait for them. The dispatcher forgets it whenever other
// code may run (that code may change or free commands).
// The count of the innermost counted loop is held here too, in a register, while only the
// inlined opcodes run: kept in the context, every pass loaded the context's list of counts and
// stored the count back, beside the store of the loop's own work. Any opcode that pushes or pops
// a count forgets the cache first, which puts the count back; so while a count is held, it is
// the last one.
struct LoopJumpCache {
  const EventCommand* command = nullptr;
  std::int32_t target = 0;
  std::int32_t* countSlot = nullptr;
  std::int32_t count = 0;

  std::int32_t TargetOf(const EventCommand& from, const std::vector<std::int32_t>& co) {
    if (&from == command) return target;
    command = &from;
    target = co[0];
    return target;
  }
  // The innermost loop's count, fetched into the cache; false without a running counted loop.
  bool HoldCount(std::vector<std::int32_t>& counts) {
    if (countSlot) return true;
    if (counts.empty()) return false;
    countSlot = &counts.back();
    count = *countSlot;
    return true;
  }
  void PutCountBack() {
    if (!countSlot) return;
    *countSlot = count;
    countSlot = nullptr;
  }
  void Forget() {
    command = nullptr;
    PutCountBack();
  }
};

// A counted loop whose pass is nothing but a few variable operations runs its further passes
// in a loop of their own (RunFusedPasses), with the operations' slots taken out of their
// commands once instead of each command being fetched, decoded and checked at every pass. Only
// whole passes that the frame's command limit leaves room for run there, each counting all its
// commands and the loop's end; whatever is left runs command by command, so a cut by the limit
// falls on the same command as without it. The slots stay current while the cache holds the
// pass: only code outside the inline opcodes can move storage, and the pass is forgotten
// before any such code runs. It lives in memory rather than beside the loop's cache in
// registers: it is read at loop ends only, and the registers are wanted by every command.
inline constexpr std::int32_t kMaxFusedOperations = 8;

struct FusedOperation {
  std::int32_t* target;
  const std::int32_t* left;
  const std::int32_t* right;
  // The opcode less kFastOperation: narrower than the values, so a store of an operation can
  // never be taken to change it.
  std::int16_t form;
};

struct FusedPass {
  static constexpr std::int32_t kNotFused = -1;
  // The counted loop's end the pass was looked at for; null when none is known.
  const EventCommand* loopEnd = nullptr;
  // The number of operations, or kNotFused for a pass of anything else or of too many.
  std::int32_t length = kNotFused;
  FusedOperation operations[kMaxFusedOperations];

  // True when the pass of loopEnd is known to be no fused one.
  bool KnownNotFused(const EventCommand& end) const { return loopEnd == &end && length < 0; }
};

// At the counted loop end `end` (at endLine) that has just jumped back to line target with count
// repetitions left and the frame's count at done (this command counted): the whole passes
// run, when its pass is a fused one (looked at first when unknown); 0 otherwise.
std::int32_t RunFusedPasses(FusedPass& pass, const EventCommand& end, std::int32_t endLine,
                            std::int32_t target, std::int32_t count, std::int32_t done);

// Inlined into the dispatcher's loop: a call per command would cost about as much as the
// commonest opcodes themselves. The variable operations and the counted loop's end, which
// make up the inner loops of scripts, are tested first.
// `done` is the dispatcher's count of the frame's commands, not yet counting this one.
template <typename WriteBack>
[[gnu::always_inline]] inline bool RunFastOpcode(EventContext& context, EventCommand& command,
                                                 std::int32_t& line, std::int32_t& done,
                                                 WriteBack& writeBack, LoopJumpCache& jumps,
                                                 FusedPass& fused) {
  const std::vector<std::int32_t>& co = command.compiledOperands();
  const std::int32_t code = command.args[0];
  if (code >= cmd::kFastOperation && code <= cmd::kFastOperationLast)
    return RunFastOperation(context, command, code, writeBack);
  // The counted loop's end, the other half of most inner loops, before the rest.
  if (code == cmd::kCountedLoopEnd) {
    if (co.empty()) return false;
    if (jumps.HoldCount(context.loopCounts) && jumps.count > 0) {
      const std::int32_t endLine = line;
      --jumps.count;
      line = jumps.TargetOf(command, co);
      if (jumps.count > 0 && !fused.KnownNotFused(command)) {
        const std::int32_t passes =
            RunFusedPasses(fused, command, endLine, line, jumps.count, done + 1);
        if (passes > 0) {
          jumps.count -= passes;
          done += passes * (fused.length + 1);
        }
      }
      return true;
    }
    jumps.PutCountBack();
    if (!context.loopIndents.empty()) {
      context.loopIndents.pop_back();
      context.loopCounts.pop_back();
    }
    return true;
  }
  switch (code) {
    case cmd::kCommentJump:
    case cmd::kSkippedLoop:
      if (co.empty()) return false;
      line = co[0];
      return true;
    case cmd::kEndlessLoopEnd:
      if (co.empty()) return false;
      line = jumps.TargetOf(command, co);
      return true;
    case cmd::kFastBreak:
      if (co.empty()) return false;
      jumps.PutCountBack();
      line = co[0];
      if (!context.loopIndents.empty()) {
        context.loopIndents.pop_back();
        context.loopCounts.pop_back();
      }
      return true;
    case cmd::kFastContinue: {
      if (co.size() < 2) return false;
      if (jumps.HoldCount(context.loopCounts) && jumps.count > 0) {
        --jumps.count;
        line = jumps.TargetOf(command, co);
        return true;
      }
      jumps.PutCountBack();
      line = co[1];
      if (!context.loopIndents.empty()) {
        context.loopIndents.pop_back();
        context.loopCounts.pop_back();
      }
      return true;
    }
    case cmd::kFastElseCase: {
      if (co.size() < 2) return false;
      std::int32_t& state = context.branchState[static_cast<std::uint8_t>(command.indent) % 500];
      if (state == (command.args.size() > 1 ? command.args[1] : 0)) {
        state = -100;
      } else {
        line = co[1] - 1;
      }
      return true;
    }
    default:
      break;
  }
  if (code == cmd::kFastCellWrite || code == cmd::kFastCellRead) {
    writeBack();
    const bool accessesClean = DatabaseErrorFlag < 1;
    const bool ran = RunDatabaseOpcode(command, context.commonEventIndex);
    if (accessesClean && DatabaseErrorFlag >= 1) NoteDatabaseErrorAt(context, line);
    return ran;
  }
  if (code >= cmd::kFastNumberBranch && code <= cmd::kFastNumberBranchLast) {
    if (co.size() < 12 || command.resolvedSlots().size() < 2) return false;
    EnsureSlotsCurrent(command, context.commonEventIndex, kBranchEpoch, writeBack);
    context.branchState[static_cast<std::uint8_t>(command.indent) % 500] = -100;
    line = CompareNumbers(code - cmd::kFastNumberBranch, *command.resolvedSlots()[0], *command.resolvedSlots()[1])
                       ? co[6]
                       : co[10];
    return true;
  }
  return false;
}
