// Branches, loops and label jumps: the structure of a script lives in the indent of its
// commands, and these handlers move the context's line over it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/text/TextUtil.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextExpansion.h"

namespace {

// A branch state is 0 or the 1-based number of the condition that held, so -100 matches no such
// number and closes the remaining cases.
constexpr std::int32_t kCaseTaken = -100;
// An endless loop carries an ordinary large count, so the loop end and continue handlers treat
// both kinds of loop alike.
constexpr std::int32_t kEndlessCount = 2000000000;

EventCommand& Current(EventContext& context) { return *context.currentCommand; }

std::int32_t Arg(const EventCommand& command, std::size_t i) {
  return i < command.args.size() ? command.args[i] : 0;
}

// One state for each indent level: a branch nested deeper writes its own slot and leaves the outer
// one alone, while the next branch at the same indent overwrites it.
std::int32_t& BranchState(EventContext& context, std::int32_t indent) {
  // The indent byte is signed in the record; the states cover levels 0 to 499.
  const std::size_t level = static_cast<std::uint8_t>(indent) % context.branchState.size();
  return context.branchState[level];
}

std::int32_t Indent(const EventCommand& command) { return static_cast<std::uint8_t>(command.indent); }

bool IsLoopEnd(std::int32_t code) {
  return code == cmd::kLoopEnd || (code >= cmd::kEndlessLoopEnd && code <= cmd::kLoopEndFormsLast);
}

// The two lists grow and shrink together, so testing either one for emptiness answers for both.
void PushLoop(EventContext& context, std::int32_t indent, std::int32_t count) {
  context.loopIndents.push_back(indent);
  context.loopCounts.push_back(count);
}

void PopLoop(EventContext& context) {
  if (context.loopIndents.empty()) return;
  context.loopIndents.pop_back();
  context.loopCounts.pop_back();
}

// The nearest earlier command at the indent, or the line itself when none.
std::int32_t EarlierAtIndent(const EventContext& context, std::int32_t from, std::int32_t indent) {
  const EventCommandList& list = *context.commandList;
  // A loop's body stands deeper than its head, so the first earlier command at the loop's indent
  // is that head.
  for (std::int32_t i = from - 1; i >= 0; --i) {
    if (Indent(list[static_cast<std::size_t>(i)]) == indent) return i;
  }
  return from;
}

}  // namespace

bool CompareNumbers(std::int32_t op, std::int32_t left, std::int32_t right) {
  switch (op) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    // Holds when every bit of right is also set in left: 6 against 2 holds, 5 against 2 does not.
    case 6: return (left & right) == right;
    default: return false;
  }
}

void SkipBlock(EventContext& context) {
  const EventCommandList& list = *context.commandList;
  const std::int32_t indent = Indent(Current(context));
  while (static_cast<std::size_t>(context.line) + 1 < list.size() &&
         Indent(list[static_cast<std::size_t>(context.line) + 1]) != indent) {
    ++context.line;
  }
}

void LoopBack(EventContext& context) {
  if (context.loopCounts.empty()) return;
  --context.loopCounts.back();
  // Searches at the loop's own indent, not the command's, since a continue usually stands deeper,
  // inside a branch.
  context.line = EarlierAtIndent(context, context.line, context.loopIndents.back());
}

void LoopOut(EventContext& context) {
  if (context.loopIndents.empty()) return;
  const EventCommandList& list = *context.commandList;
  const std::int32_t indent = context.loopIndents.back();
  for (std::size_t i = static_cast<std::size_t>(context.line) + 1; i + 1 < list.size(); ++i) {
    if (IsLoopEnd(list[i].code()) && Indent(list[i]) == indent) {
      // The run goes on after the loop end, whose handler therefore never pops this entry; it has
      // to be popped here. Without a matching end, neither the line nor the stack changes.
      PopLoop(context);
      context.line = static_cast<std::int32_t>(i);
      return;
    }
  }
}

bool RunNumberBranchCommand(EventContext& context) {
  EventCommand& command = Current(context);
  const std::vector<std::int32_t>& co = command.compiledOperands();
  const std::int32_t count = Arg(command, 1) & 15;
  // Compiled form: co[2] to co[5] hold the operators, co[6] to co[9] the lines to go to, co[10]
  // the line when nothing holds, and each comparison has two slots. Hence the limit of four
  // comparisons below.
  if (co.size() >= 12 && co[0] == 1 && command.resolvedSlots().size() >= 2u * static_cast<std::size_t>(count)) {
    EnsureCommandSlotsBound(command, context.commonEventIndex);
    // Set before jumping, so that cases of this branch that still test the state find it already
    // used up.
    BranchState(context, command.indent) = kCaseTaken;
    for (std::int32_t k = 0; k < count && k < 4; ++k) {
      const std::int32_t left = *command.resolvedSlots()[2 * k];
      const std::int32_t right = *command.resolvedSlots()[2 * k + 1];
      if (CompareNumbers(co[2 + k], left, right)) {
        context.line = co[6 + k];
        return true;
      }
    }
    context.line = co[10];
    return true;
  }
  std::int32_t state = 0;
  // Conditions lie in threes from argument 2, so the second one uses arguments 5, 6 and 7. The
  // first that holds wins. Flags 0x12 mean operator 2 (equal) with the right number taken
  // literally instead of fetched.
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t leftId = Arg(command, 2 + 3 * k);
    const std::int32_t rightId = Arg(command, 3 + 3 * k);
    const std::int32_t flags = Arg(command, 4 + 3 * k);
    const std::int32_t left = GetArgumentValue(context, leftId);
    const std::int32_t right = (flags & 0x10) ? rightId : GetArgumentValue(context, rightId);
    if (CompareNumbers(flags & 15, left, right)) {
      state = k + 1;
      break;
    }
  }
  BranchState(context, command.indent) = state;
  return true;
}

bool RunStringBranchCommand(EventContext& context) {
  EventCommand& command = Current(context);
  const std::int32_t count = Arg(command, 1) & 15;
  // Stays 0 when no condition holds, and also when a waiting close cuts the comparisons short.
  std::int32_t state = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    // The low 24 bits name the left text, the next four tell whether the right one is fetched too,
    // and the top four are the operator. 0x21000005 compares text 5 with a fetched text by
    // operator 2.
    const std::int32_t packed = Arg(command, 2 + k);
    const std::string left = GetArgumentString(context, packed & 0xFFFFFF);
    std::string right;
    if ((packed >> 24) & 15) {
      right = GetArgumentString(context, Arg(command, 2 + count + k));
    } else if (static_cast<std::size_t>(k) < command.stringArgs.size()) {
      right = command.stringArgs[static_cast<std::size_t>(k)];
    }
    right = ExpandForContext(context, right);
    // The texts fetched and compared are the branch's work.
    if (CountBytesMoved(left.size() + right.size())) break;
    // Shifted as unsigned, since operators from 8 up set the sign bit and would come out negative.
    const std::int32_t op = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed) >> 28);
    bool holds = false;
    switch (op) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      // Operator 2 accepts a find at any position, operator 3 only one at position 0.
      case 2: holds = FindTextSkippingCodes(left, right, 0) != -1; break;
      case 3: holds = FindTextSkippingCodes(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) {
      state = k + 1;
      break;
    }
  }
  BranchState(context, command.indent) = state;
  return true;
}

bool RunCaseCommand(EventContext& context) {
  EventCommand& command = Current(context);
  const std::vector<std::int32_t>& co = command.compiledOperands();
  // This form leaves without reading the state. The target is stored less one because the run
  // steps on to the next line.
  if (co.size() >= 2 && co[0] == 2) {
    context.line = co[1] - 1;
    return true;
  }
  std::int32_t& state = BranchState(context, command.indent);
  // With state 2, case 1 is skipped, case 2 matches and sets the state to -100, and case 3 is then
  // skipped as well.
  if (state == Arg(command, 1)) {
    state = kCaseTaken;
    return true;
  }
  if (co.size() >= 2) {
    context.line = co[1] - 1;
  } else {
    SkipBlock(context);
  }
  return true;
}

bool RunOtherCaseCommand(EventContext& context) {
  EventCommand& command = Current(context);
  std::int32_t& state = BranchState(context, command.indent);
  // A missing argument reads as 0, which is the state left when no condition held.
  if (state == Arg(command, 1)) {
    state = kCaseTaken;
  } else {
    SkipBlock(context);
  }
  return true;
}

bool RunBranchEndCommand(EventContext& context) {
  BranchState(context, Current(context).indent) = kCaseTaken;
  return true;
}

bool RunLoopCommand(EventContext& context) {
  PushLoop(context, Indent(Current(context)), kEndlessCount);
  return true;
}

bool RunCountedLoopCommand(EventContext& context) {
  EventCommand& command = Current(context);
  const std::int32_t count = GetArgumentValue(context, Arg(command, 1));
  // count - 1 in the wide range, so the smallest count cannot wrap to the largest.
  PushLoop(context, Indent(command), count <= 0 ? -1 : count - 1);
  // The entry is pushed even for no passes, because LoopOut takes the indent from it and then pops
  // it. A count of 3 is stored as 2: the loop end jumps back at 2 and at 1 and leaves at 0, which
  // makes three passes.
  if (count <= 0) LoopOut(context);
  return true;
}

bool RunLoopEndCommand(EventContext& context) {
  if (context.loopCounts.empty()) return true;
  if (context.loopCounts.back() <= 0) {
    PopLoop(context);
    return true;
  }
  --context.loopCounts.back();
  // Lands on the loop's head, and the run continues behind it, so the head does not push a second
  // entry.
  context.line = EarlierAtIndent(context, context.line, Indent(Current(context)));
  return true;
}

bool RunBreakCommand(EventContext& context) {
  LoopOut(context);
  return true;
}

bool RunContinueCommand(EventContext& context) {
  // A count of 0 means that the current pass is the last, so continue then leaves the loop.
  if (context.loopCounts.empty() || context.loopCounts.back() > 0) {
    LoopBack(context);
  } else {
    LoopOut(context);
  }
  return true;
}

// Scans from the start of the list to the jump first, so a label before the jump wins over one
// after it. That scan also gathers in open the loops that enclose the point reached, which the
// second walk needs to know what each loop end closes.
std::int32_t FindLabelJump(const EventCommandList& list, std::int32_t jumpLine,
                           const std::string& label, bool expandTexts, EventContext* context,
                           std::vector<std::int32_t>& operations) {
  operations.clear();
  std::vector<std::int32_t> open;
  auto entryOf = [](const EventCommand& command) -> std::int32_t {
    const std::int32_t code = command.code();
    const std::int32_t indent = static_cast<std::uint8_t>(command.indent);
    if (code == cmd::kLoop) return indent * 10 + 1;
    if (code == cmd::kCountedLoop || code == cmd::kSkippedLoop) return indent * 10;
    // Real entries start at 0 (a counted loop at indent 0), so only a negative value can mean no
    // loop.
    return -1;
  };
  auto isLabel = [&](const EventCommand& command) {
    if (command.code() != cmd::kLabel || command.stringArgs.empty()) return false;
    const std::string text = expandTexts && context ? ExpandForContext(*context, command.stringArgs[0])
                                                    : command.stringArgs[0];
    return text == label;
  };
  const std::int32_t size = static_cast<std::int32_t>(list.size());
  std::int32_t labelLine = -1;
  std::int32_t i = 0;
  for (; i < size; ++i) {
    const EventCommand& command = list[static_cast<std::size_t>(i)];
    if (i == jumpLine) break;
    if (isLabel(command)) {
      labelLine = i;
      break;
    }
    const std::int32_t entry = entryOf(command);
    if (entry >= 0) {
      open.push_back(entry);
    } else if (IsLoopEnd(command.code()) && command.code() <= cmd::kCountedLoopEnd && !open.empty()) {
      open.pop_back();
    }
  }
  if (labelLine >= 0) {
    // Backward: loops entered between the label and the jump are left again.
    for (std::int32_t j = labelLine; j < jumpLine && j < size; ++j) {
      const EventCommand& command = list[static_cast<std::size_t>(j)];
      const std::int32_t entry = entryOf(command);
      if (entry >= 0) {
        open.push_back(entry);
        operations.insert(operations.begin(), -1);
      } else if (IsLoopEnd(command.code()) && !open.empty()) {
        operations.insert(operations.begin(), open.back());
        open.pop_back();
      }
    }
    return labelLine;
  }
  // Forward: loops entered on the way to the label are entered, loops ended are left.
  for (std::int32_t j = jumpLine; j < size; ++j) {
    const EventCommand& command = list[static_cast<std::size_t>(j)];
    if (j != jumpLine && isLabel(command)) return j;
    const std::int32_t entry = entryOf(command);
    if (entry >= 0) {
      open.push_back(entry);
      operations.push_back(entry);
    } else if (IsLoopEnd(command.code()) && !open.empty()) {
      open.pop_back();
      operations.push_back(-1);
    }
  }
  // Drops what the failed walk gathered, so that no caller applies half a jump.
  operations.clear();
  return -1;
}

bool RunLabelJumpCommand(EventContext& context) {
  EventCommand& command = Current(context);
  const std::vector<std::int32_t>& co = command.compiledOperands();
  if (co.size() >= 3 && co[0] == 1) {
    const std::size_t pairs = static_cast<std::size_t>(co[2]);
    // Each pair is an indent and a count, with -1 and -1 for a pop; the bound makes sure that both
    // halves are there.
    for (std::size_t k = 0; k < pairs && 4 + 2 * k < co.size(); ++k) {
      const std::int32_t indent = co[3 + 2 * k];
      const std::int32_t count = co[4 + 2 * k];
      if (indent == -1 && count == -1) {
        PopLoop(context);
      } else {
        PushLoop(context, indent, count);
      }
    }
    context.line = co[1];
    return true;
  }
  if (command.stringArgs.empty()) return true;
  const std::string label = ExpandForContext(context, command.stringArgs[0]);
  std::vector<std::int32_t> operations;
  const std::int32_t target =
      FindLabelJump(*context.commandList, context.line, label, true, &context, operations);
  // With no such label, the line and the loop stack stay as they are.
  if (target < 0) return true;
  for (std::int32_t operation : operations) {
    if (operation < 0) {
      PopLoop(context);
    } else {
      // Entry 21 becomes an endless loop at indent 2 and entry 20 a counted one with count 0,
      // which ends when its loop end is reached.
      PushLoop(context, operation / 10, operation % 10 == 1 ? kEndlessCount : 0);
    }
  }
  context.line = target;
  return true;
}
