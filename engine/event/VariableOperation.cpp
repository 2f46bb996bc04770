// Command 121: target (assignment) (operand 1 (calculation) operand 2), over one target or a
// run of targets, in integer or real mode, and the text form for string targets.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/VariableArithmetic.h"

std::int32_t ClampToWideRange(std::int64_t value) {
  // The 64-bit parameter lets callers add or multiply two 32-bit values before the bounds apply:
  // 2000000000 + 5 arrives intact and comes back as 2000000000.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -2000000000LL, 2000000000LL));
}

std::int32_t ClampToDisplayRange(bool flag, std::int32_t value) {
  return flag ? std::clamp(value, -999999, 999999) : value;
}

// Only the sum, difference and product are clamped to the wide range; the other operators pass
// their value on without it. When the operator is unknown, result stays untouched, so the caller
// must check the return value.
bool SaturatingAssignment(std::int32_t a, std::int32_t cur, std::int32_t e, std::int32_t& result) {
  switch (a) {
    case 0: result = e; return true;
    case 1: result = ClampToWideRange(static_cast<std::int64_t>(cur) + e); return true;
    case 2: result = ClampToWideRange(static_cast<std::int64_t>(cur) - e); return true;
    case 3: result = ClampToWideRange(static_cast<std::int64_t>(cur) * e); return true;
    // A zero divisor counts as 1, so dividing by it keeps cur and the remainder below gives 0.
    case 4: result = SafeDiv(cur, e == 0 ? 1 : e); return true;
    case 5: result = SafeRem(cur, e == 0 ? 1 : e); return true;
    case 6: result = std::max(cur, e); return true;
    case 7: result = std::min(cur, e); return true;
    // INT32_MIN has no positive counterpart in 32 bits and std::abs on it is undefined, hence the
    // separate case.
    case 8: result = e == INT32_MIN ? INT32_MAX : std::abs(e); return true;
    default: return false;
  }
}

std::int32_t AngleOf(std::int32_t x, std::int32_t y) {
  const double r = std::atan2(static_cast<double>(y), static_cast<double>(x));
  // The negative divisor flips the sign and the next line subtracts it again: (0, 1) gives t =
  // -900, then 4500 % 3600 = 900, while (0, -1) gives t = 900 and so 2700. (0, 0) gives 0.
  const std::int64_t t = static_cast<std::int64_t>(std::trunc(r / -3.1415926535 * 1800.0));
  return static_cast<std::int32_t>(((3600 - t) % 3600 + 3600) % 3600);
}

std::int32_t SineOf(double tenths) {
  // The fraction is cut toward zero, not rounded: 450 tenths gives 707.1 and so 707.
  return static_cast<std::int32_t>(std::trunc(std::sin(tenths * std::numbers::pi / 1800.0) * 1000.0));
}

std::int32_t CosineOf(double tenths) {
  return static_cast<std::int32_t>(std::trunc(std::cos(tenths * std::numbers::pi / 1800.0) * 1000.0));
}

namespace {

std::int32_t Random() {
  const DataServices& s = GetDataServices();
  // Without a random service every draw is 0, which makes RandomBetween return its lower bound.
  return s.gameRandom ? s.gameRandom(0, 0) : 0;
}

// A random number between two bounds, both included.
std::int32_t RandomBetween(std::int32_t x, std::int32_t y) {
  // The span is computed in 64 bits because the distance between two 32-bit bounds can exceed 32
  // bits. The bounds may come in either order: for 7 and 3 the span is 5, and a draw of 12 gives 2
  // + 3 = 5.
  const std::int64_t span = std::llabs(static_cast<std::int64_t>(x) - y) + 1;
  const std::int64_t draw = static_cast<std::int64_t>(Random()) % span;
  return static_cast<std::int32_t>(draw + std::min(x, y));
}

}  // namespace

bool CompiledCalculation(std::int32_t b, std::int32_t s1, std::int32_t s2, std::int32_t& f) {
  switch (b) {
    case 0: f = WrapAdd(s1, s2); return true;
    case 1: f = WrapSub(s1, s2); return true;
    case 2: f = WrapMul(s1, s2); return true;
    // Dividing by zero keeps s1, but the remainder by zero is 0. On an undefined operator f is
    // left as it was.
    case 3: f = s2 == 0 ? s1 : SafeDiv(s1, s2); return true;
    case 4: f = s2 == 0 ? 0 : SafeRem(s1, s2); return true;
    case 5: f = s1 & s2; return true;
    case 6: f = RandomBetween(s1, s2); return true;
    default: return false;
  }
}

bool CompiledAssignment(std::int32_t a, std::int32_t& s0, std::int32_t f, std::int32_t x,
                        std::int32_t y) {
  switch (a) {
    case 0: s0 = f; return true;
    case 1: s0 = WrapAdd(s0, f); return true;
    case 2: s0 = WrapSub(s0, f); return true;
    case 3: s0 = WrapMul(s0, f); return true;
    case 4:
      // A zero divisor leaves the target unchanged yet still counts as a defined assignment.
      if (f != 0) s0 = SafeDiv(s0, f);
      return true;
    case 5: s0 = f == 0 ? 0 : SafeRem(s0, f); return true;
    case 6: s0 = std::max(s0, f); return true;
    case 7: s0 = std::min(s0, f); return true;
    case 8: s0 = f == INT32_MIN ? INT32_MAX : (f < 0 ? -f : f); return true;  // saturates, as uncompiled
    case 9: s0 = AngleOf(x, y); return true;
    case 10: s0 = SineOf(f); return true;
    case 11: s0 = CosineOf(f); return true;
    default: return false;
  }
}

namespace {

constexpr const char* kOperand1Low = "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d";
constexpr const char* kOperand2Low = "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d";
constexpr const char* kTargetLow = "変数操作エラーD：999999以下の場所に格納しようとしました > %d";

std::int32_t Arg(const EventCommand& command, std::size_t i) {
  // A command with fewer arguments reads as if the rest were 0, so missing flags mean a plain
  // assignment of a sum.
  return i < command.args.size() ? command.args[i] : 0;
}

void ReportOperationError(const char* format, std::int32_t value) {
  ReportDataError(FormatText(UiText(format).c_str(), value), ProcessingPoint(), "");
}

// A number read from a variable: numeric slots as they are, string slots by their leading
// integer.
std::int32_t ReadNumber(EventContext& context, std::int32_t id) {
  if (id < 1000000 || IsNumericSlot(ConvertContextId(context, id, false))) {
    return GetArgumentValue(context, id);
  }
  // A string slot holding "12abc" therefore counts as 12, and one without leading digits as 0.
  return ReadLeadingInteger(GetArgumentString(context, id), 0);
}

std::int32_t TruncClamp(double value) {
  // The negated comparison also catches NaN, which becomes 0. Both bounds are tested before the
  // cast because casting an out-of-range double to an integer is undefined.
  if (!(value > -2000000000.0)) return std::isnan(value) ? 0 : -2000000000;
  if (value > 2000000000.0) return 2000000000;
  return static_cast<std::int32_t>(std::trunc(value));
}

// Integer mode: false when an operator defines no value.
bool IntegerResult(EventContext& context, std::int32_t a, std::int32_t b, std::int32_t x,
                   std::int32_t y, std::int32_t cur, std::int32_t& result) {
  std::int32_t e = 0;
  switch (b) {
    case 0: e = ClampToWideRange(static_cast<std::int64_t>(x) + y); break;
    case 1: e = ClampToWideRange(static_cast<std::int64_t>(x) - y); break;
    case 2: e = ClampToWideRange(static_cast<std::int64_t>(x) * y); break;
    case 3: e = SafeDiv(x, y == 0 ? 1 : y); break;
    case 4: e = SafeRem(x, y == 0 ? 1 : y); break;
    case 5: e = x & y; break;
    case 6: e = RandomBetween(x, y); break;
    // An undefined calculation stops here even for the angle assignment, which does not use e.
    default: return false;
  }
  switch (a) {
    // The angle takes the two raw operands as a vector; the sine and cosine take the calculated e.
    case 9: result = AngleOf(x, y); return true;
    case 10: result = SineOf(e); return true;
    case 11: result = CosineOf(e); return true;
    default: return SaturatingAssignment(a, cur, e, result);
  }
}

// Keeps the fraction of the calculation until the assignment is done: with x = 7, y = 2, division,
// and cur = 10, multiplying gives 35, where integer mode gives 10 * 3 = 30.
bool RealResult(std::int32_t a, std::int32_t b, std::int32_t x, std::int32_t y, std::int32_t cur,
                std::int32_t& result) {
  double v = 0.0;
  switch (b) {
    case 0: v = static_cast<double>(x) + y; break;
    case 1: v = static_cast<double>(x) - y; break;
    case 2: v = static_cast<double>(ClampToWideRange(static_cast<std::int64_t>(x) * y)); break;
    case 3: v = static_cast<double>(x) / (y == 0 ? 1 : y); break;
    case 4: v = SafeRem(x, y == 0 ? 1 : y); break;
    case 5: v = x & y; break;
    // Unlike IntegerResult, an unknown calculation counts as 0 here and the assignment still runs.
    default: v = 0.0; break;
  }
  const double c = cur;
  const std::int32_t tv = TruncClamp(v);
  switch (a) {
    case 0: result = TruncClamp(v); return true;
    case 1: result = TruncClamp(c + v); return true;
    case 2: result = TruncClamp(c - v); return true;
    case 3: {
      const std::int64_t product = static_cast<std::int64_t>(tv) * cur;
      // The truncated product only decides whether the range is exceeded; inside the range the
      // fraction still counts, so 10 * 3.5 gives 35.
      result = (product < -2000000000LL || product > 2000000000LL) ? ClampToWideRange(product)
                                                                    : TruncClamp(c * v);
      return true;
    }
    case 4: result = TruncClamp(c / (v == 0.0 ? 1.0 : v)); return true;
    // The remainder works on the truncated value, so 0.5 becomes 0 and then 1, giving 0, whereas
    // the division above really divides by 0.5.
    case 5: result = SafeRem(cur, tv == 0 ? 1 : tv); return true;
    case 6: result = std::max(cur, tv); return true;
    case 7: result = std::min(cur, tv); return true;
    case 8: result = TruncClamp(std::fabs(v)); return true;
    case 9: result = AngleOf(x, y); return true;
    case 10: result = SineOf(v); return true;
    case 11: result = CosineOf(v); return true;
    default: return false;
  }
}

// Works directly on the resolved slots. The operands are passed by value, so the target may be the
// same slot as an operand. An operator that defines no value leaves the target alone, and the
// command still counts as done.
bool RunCompiled(EventCommand& command) {
  const std::vector<std::int32_t>& co = command.compiledOperands();
  std::int32_t* const* slots = command.resolvedSlots().data();
  const std::int32_t a = co[1];
  const std::int32_t b = co[2];
  std::int32_t f = 0;
  if (co[0] == 1) {
    if (!CompiledCalculation(b, *slots[1], *slots[2], f)) return true;
    CompiledAssignment(a, *slots[0], f, *slots[1], *slots[2]);
  } else {
    // The form without a calculation hands operand 1 over both as the value and as x, with y fixed
    // at 0.
    CompiledAssignment(a, *slots[0], *slots[1], *slots[1], 0);
  }
  return true;
}

}  // namespace

bool RunVariableOperationCommand(EventContext& context) {
  EventCommand& command = *context.currentCommand;
  const std::vector<std::int32_t>& co = command.compiledOperands();
  // These size checks guard the unchecked indexing in RunCompiled, and the binding must come
  // before it dereferences the slots.
  if (!co.empty() && (co[0] == 1 || co[0] == 2) && co.size() >= 3 && command.resolvedSlots().size() >= 3) {
    EnsureCommandSlotsBound(command, context.commonEventIndex);
    return RunCompiled(command);
  }
  const std::int32_t flags = Arg(command, 4);
  // Bits 8 to 11 select the assignment and bits 12 to 15 the calculation. Flags 0x3104 give a = 1
  // and b = 3: add operand 1 / operand 2 to the target, with operand 1 taken literally (0x4).
  const std::int32_t a = (flags >> 8) & 15;
  const std::int32_t b = (flags >> 12) & 15;
  // In this form arguments 5 to 7 locate the cell, so argument 5 cannot also be a run length.
  const bool cellForm = Arg(command, 1) == 1100000000;
  std::int32_t count = 0;
  if ((flags & 0x10000) && !cellForm) {
    // A run covers the targets up to the end of the first one's variable range, never more:
    // a count up to 2^31-1 would otherwise try (and report) every ID after it in one frame.
    const std::int64_t rest = VariableRangeEnd(Arg(command, 1)) - 1 - static_cast<std::int64_t>(Arg(command, 1));
    // The count is the number of targets after the first, as the loop includes its upper end: 4
    // means five targets. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    count = static_cast<std::int32_t>(std::clamp<std::int64_t>(Arg(command, 5), 0, std::max<std::int64_t>(rest, 0)));
    // Every target is a command's worth of work for the frame's limit: a loop of runs reaches
    // the limit report as a loop of single operations does, and a close of the window is heard.
    if (CountCommandWork(count)) return true;
  }
  for (std::int32_t i = 0; i <= count; ++i) {
    std::int32_t targetArg = 0;
    if (cellForm) {
      // Values 2, 3 and 4 give the ID 1102000304.
      const std::int64_t cell = 1100000000LL + GetArgumentValue(context, Arg(command, 5)) * 1000000LL +
                                GetArgumentValue(context, Arg(command, 6)) * 100LL +
                                GetArgumentValue(context, Arg(command, 7));
      targetArg = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(cell)));
    } else {
      targetArg = WrapAdd(Arg(command, 1), i);
    }
    std::int32_t t = targetArg;
    // With 0x10 the target holds the ID of the real target. t follows it to choose between number
    // and string handling, while targetArg keeps the pointing variable.
    if ((flags & 0x10) && t >= 1000000) t = GetArgumentValue(context, t);
    if (IsNumericSlot(ConvertContextId(context, t, false))) {
      std::int32_t cur = GetArgumentValue(context, targetArg);
      // Operands are read anew for each target, so a run that writes to one of its own operands
      // uses the new value from then on.
      std::int32_t x = (flags & 0x4) ? Arg(command, 2) : ReadNumber(context, Arg(command, 2));
      std::int32_t y = (flags & 0x8) ? Arg(command, 3) : ReadNumber(context, Arg(command, 3));
      if (flags & 0x20) {
        // With 0x20 the value just read is itself a variable ID. A value too low for that ends the
        // whole command, but targets already written in the run keep their results.
        if (x < 1000000) {
          ReportOperationError(kOperand1Low, x);
          return true;
        }
        x = ReadNumber(context, x);
      }
      if (flags & 0x40) {
        if (y < 1000000) {
          ReportOperationError(kOperand2Low, y);
          return true;
        }
        y = ReadNumber(context, y);
      }
      std::int32_t store = targetArg;
      if (flags & 0x10) {
        if (cur < 1000000) {
          ReportOperationError(kTargetLow, cur);
          return true;
        }
        // Until here cur was the pointed-to ID; now it becomes the old value stored there, which
        // the assignment combines with.
        store = cur;
        cur = GetArgumentValue(context, cur);
      }
      GetEventMapAccess().SetPageRefreshFlag(true);
      std::int32_t result = 0;
      const bool defined = (flags & 0x2) ? RealResult(a, b, x, y, cur, result)
                                         : IntegerResult(context, a, b, x, y, cur, result);
      if (!defined) continue;
      if (flags & 0x1) result = std::clamp(result, -999999, 999999);
      SetVariableFromContext(context, store, result);
      continue;
    }
    // String targets are handled only in a single operation; within a run they are skipped.
    if (count != 0) continue;
    std::int32_t x = Arg(command, 2);
    std::int32_t y = Arg(command, 3);
    std::int32_t store = t;
    // Assignment 1 appends to the old text, and every other one replaces it.
    const std::string prefix = a == 1 ? GetArgumentString(context, store) : std::string();
    if (flags & 0x20) x = GetArgumentValue(context, x);
    if (flags & 0x40) y = GetArgumentValue(context, y);
    std::string part1;
    std::string part2;
    if (x != 0) {
      // Operand 1 must name a string here; 0 means no text at all.
      if ((flags & 0x4) || IsNumericSlot(ConvertContextId(context, x, false))) {
        ReportDataError(UiText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                        UiText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                        ProcessingPoint());
        return true;
      }
      part1 = GetArgumentString(context, x);
      // The error marker is dropped so that it does not end up in the stored text.
      if (part1 == "<<ERROR>>") part1.clear();
    }
    if (b == 0 && y != 0) {
      part2 = GetArgumentString(context, y);
      if (part2 == "<<ERROR>>") part2.clear();
    }
    // The parts are joined before expansion, so a notation may begin in one and end in the other.
    // The old text in prefix is not expanded again.
    SetStringVariableFromContext(context, store, prefix + ExpandForContext(context, part1 + part2));
  }
  return true;
}
