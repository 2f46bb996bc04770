// The fast opcodes of compiled common events, run inline by the dispatcher's loop.
#pragma once

#include <vector>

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

// The variable operations, the commonest fast opcodes.
template <typename WriteBack>
[[gnu::always_inline]] inline bool RunFastOperation(EventContext& context, EventCommand& command,
                                                    std::int32_t code, WriteBack& writeBack) {
  if (command.compiledOperands().size() < 8 || command.resolvedSlots().size() < 3) return false;
  EnsureSlotsCurrent(command, context.commonEventIndex, kOperationEpoch, writeBack);
  std::int32_t& s0 = *command.resolvedSlots()[0];
  const std::int32_t s1 = *command.resolvedSlots()[1];
  const std::int32_t s2 = *command.resolvedSlots()[2];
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

// Inlined into the dispatcher's loop: a call per command would cost about as much as the
// commonest opcodes themselves. The variable operations and the counted loop's end, which
// make up the inner loops of scripts, are tested first.
template <typename WriteBack>
[[gnu::always_inline]] inline bool RunFastOpcode(EventContext& context, EventCommand& command,
                                                 std::int32_t& line, WriteBack& writeBack,
                                                 LoopJumpCache& jumps) {
  const std::vector<std::int32_t>& co = command.compiledOperands();
  const std::int32_t code = command.args[0];
  if (code >= cmd::kFastOperation && code <= cmd::kFastOperationLast)
    return RunFastOperation(context, command, code, writeBack);
  // The counted loop's end, the other half of most inner loops, before the rest.
  if (code == cmd::kCountedLoopEnd) {
    if (co.empty()) return false;
    if (jumps.HoldCount(context.loopCounts) && jumps.count > 0) {
      --jumps.count;
      line = jumps.TargetOf(command, co);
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
    return RunDatabaseOpcode(command, context.commonEventIndex);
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
