// The fast opcodes of compiled common events, run inline by the dispatcher's loop.
#pragma once

#include <vector>

#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/VariableArithmetic.h"

// The slots of a command are current while no storage check is pending and the command was
// bound in the current epoch.
inline void EnsureSlotsCurrent(EventCommand& command, std::int32_t commonEventIndex, std::size_t epochAt) {
  const std::vector<std::int32_t>& co = command.compiledOperands;
  if (!SlotStorageCheckPending && co.size() > epochAt && co[epochAt] == CompiledSlotEpoch) return;
  EnsureCommandSlotsBound(command, commonEventIndex);
}

inline bool RunFastOpcode(EventContext& context, EventCommand& command) {
  std::vector<std::int32_t>& co = command.compiledOperands;
  const std::int32_t code = command.args[0];
  switch (code) {
    case 103000:
    case 179000:
    case 498000:
      if (co.empty()) return false;
      context.line = co[0];
      return true;
    case 171000:
      if (co.empty()) return false;
      context.line = co[0];
      if (!context.loopIndents.empty()) {
        context.loopIndents.pop_back();
        context.loopCounts.pop_back();
      }
      return true;
    case 176000:
    case 498001: {
      if (co.empty() || (code == 176000 && co.size() < 2)) return false;
      if (!context.loopCounts.empty() && context.loopCounts.back() > 0) {
        --context.loopCounts.back();
        context.line = co[0];
        return true;
      }
      if (code == 176000) context.line = co[1];
      if (!context.loopIndents.empty()) {
        context.loopIndents.pop_back();
        context.loopCounts.pop_back();
      }
      return true;
    }
    case 420000: {
      if (co.size() < 2) return false;
      std::int32_t& state = context.branchState[static_cast<std::uint8_t>(command.indent) % 500];
      if (state == (command.args.size() > 1 ? command.args[1] : 0)) {
        state = -100;
      } else {
        context.line = co[1] - 1;
      }
      return true;
    }
    default:
      break;
  }
  if (code == 250100 || code == 250101) return RunDatabaseOpcode(command, context.commonEventIndex);
  if (code >= 111000 && code <= 111006) {
    if (co.size() < 12 || command.resolvedSlots.size() < 2) return false;
    EnsureSlotsCurrent(command, context.commonEventIndex, kBranchEpoch);
    context.branchState[static_cast<std::uint8_t>(command.indent) % 500] = -100;
    context.line = CompareNumbers(code - 111000, *command.resolvedSlots[0], *command.resolvedSlots[1])
                       ? co[6]
                       : co[10];
    return true;
  }
  if (code >= 210000 && code <= 210041) {
    if (co.size() < 8 || command.resolvedSlots.size() < 3) return false;
    EnsureSlotsCurrent(command, context.commonEventIndex, kOperationEpoch);
    std::int32_t& s0 = *command.resolvedSlots[0];
    const std::int32_t s1 = *command.resolvedSlots[1];
    const std::int32_t s2 = *command.resolvedSlots[2];
    switch (code) {
      case 210000: s0 = WrapAdd(s1, s2); return true;
      case 210001: s0 = WrapSub(s1, s2); return true;
      case 210002: s0 = WrapMul(s1, s2); return true;
      case 210010: s0 = WrapAdd(s0, WrapAdd(s1, s2)); return true;
      case 210011: s0 = WrapAdd(s0, WrapSub(s1, s2)); return true;
      case 210012: s0 = WrapAdd(s0, WrapMul(s1, s2)); return true;
      case 210020: s0 = WrapSub(s0, WrapAdd(s1, s2)); return true;
      case 210021: s0 = WrapSub(s0, WrapSub(s1, s2)); return true;
      case 210022: s0 = WrapSub(s0, WrapMul(s1, s2)); return true;
      case 210030: s0 = WrapMul(s0, WrapAdd(s1, s2)); return true;
      case 210031: s0 = WrapMul(s0, WrapSub(s1, s2)); return true;
      case 210032: s0 = WrapMul(s0, WrapMul(s1, s2)); return true;
      case 210040:
      case 210041: {
        const std::int32_t divisor = code == 210040 ? WrapAdd(s1, s2) : WrapSub(s1, s2);
        if (divisor != 0) s0 = SafeDiv(s0, divisor);
        return true;
      }
      default:
        return false;
    }
  }
  return false;
}
