// Random structured scripts (variable operations, branches, loops, breaks, continues and
// forward label jumps out of them) run plain and compiled must leave the same variables wherever the
// two forms agree: values stay small (every result is reduced modulo 10007) so saturation
// and wrap-around never differ, and no random numbers are drawn.
#include <random>

#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;

// Builds a random script that is certain to end: jumps go forward, counted loops make at most
// three passes and endless loops close with a break. Block and Branch call each other, and the
// depth passed along limits the nesting. The seed alone feeds the random numbers, so a failing
// seed can be run again.
class ScriptGenerator {
 public:
  explicit ScriptGenerator(std::uint32_t seed) : random_(seed) {}

  std::vector<EventCommand> Script() {
    std::vector<EventCommand> commands;
    labels_ = 0;
    Block(commands, 0, 0);
    // The labels come after all other commands, so a jump from any depth leads forward and cannot
    // form a loop.
    for (int i = 0; i < labels_; ++i) commands.push_back(Label("L" + std::to_string(i)));
    return commands;
  }

 private:
  std::mt19937 random_;
  int labels_ = 0;

  // Gives 0 to n - 1 for n above 0. The remainder is taken unsigned, so it is never negative.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  // One of variables 0 to 7, the same eight that Run sets and reads back.
  std::int32_t Variable() { return 2000000 + Pick(8); }
  // One time in three a literal from -5 to 14, otherwise a variable.
  std::int32_t Operand() { return Pick(3) == 0 ? Pick(20) - 5 : Variable(); }

  void Arithmetic(std::vector<EventCommand>& out, std::int8_t indent) {
    static const Assign kAssigns[] = {kSet, kAdd, kSub, kDiv, kRem, kMax, kMin, kAbs};
    static const Calc kCalcs[] = {kPlus, kMinus, kOver, kModulo, kAnd};
    // Kept in a local because the operation and the reduction after it must name the same
    // variable.
    const std::int32_t target = Variable();
    out.push_back(Operation(target, Operand(), Pick(2) ? 0 : Operand(), kAssigns[Pick(8)], kCalcs[Pick(5)], 0, 0,
                            indent));
    // Brings the result back to between -10006 and 10006 before another command can use it.
    out.push_back(Operation(target, 10007, 0, kRem, kPlus, 0, 0, indent));
  }

  void Block(std::vector<EventCommand>& out, std::int8_t indent, int depth) {
    const int count = 1 + Pick(4);
    for (int i = 0; i < count; ++i) {
      // From depth 3 on there is only arithmetic, which ends the recursion.
      const int kind = depth >= 3 ? 0 : Pick(7);
      if (kind <= 2) {
        Arithmetic(out, indent);
      } else if (kind == 3) {
        Branch(out, indent, depth);
      } else if (kind == 4) {
        // Zero to three passes; a loop of 0 covers the jump past the whole body.
        out.push_back(CountedLoop(Pick(4), indent));
        Block(out, static_cast<std::int8_t>(indent + 1), depth + 1);
        if (Pick(2)) {
          // The condition may hold in some passes and not in others. When it does, the continue or
          // break skips the arithmetic after the branch.
          out.push_back(NumberBranch({{Variable(), Pick(10), Pick(7), true}}, static_cast<std::int8_t>(indent + 1)));
          out.push_back(Case(1, static_cast<std::int8_t>(indent + 1)));
          out.push_back(Pick(2) ? Continue(static_cast<std::int8_t>(indent + 2)) : Break(static_cast<std::int8_t>(indent + 2)));
          out.push_back(BranchEnd(static_cast<std::int8_t>(indent + 1)));
          Arithmetic(out, static_cast<std::int8_t>(indent + 1));
        }
        out.push_back(LoopEnd(indent));
      } else if (kind == 5) {
        out.push_back(Loop(indent));
        Block(out, static_cast<std::int8_t>(indent + 1), depth + 1);
        // Unconditional, so the body of an endless loop runs at most once.
        out.push_back(Break(static_cast<std::int8_t>(indent + 1)));
        out.push_back(LoopEnd(indent));
      } else {
        // Forward out of whatever is open: the loops left on the way are popped.
        out.push_back(Jump("L" + std::to_string(labels_++), indent));
      }
    }
  }

  void Branch(std::vector<EventCommand>& out, std::int8_t indent, int depth) {
    std::vector<Condition> conditions;
    const int count = 1 + Pick(4);
    for (int k = 0; k < count; ++k) {
      const bool literal = Pick(2) == 0;
      // Operator 7 never holds and keeps its condition out of the fast form, so compiled scripts
      // also contain plain branches.
      conditions.push_back({Variable(), literal ? Pick(30) - 5 : Variable(), Pick(8), literal});
    }
    out.push_back(NumberBranch(conditions, indent));
    const std::int8_t inner = static_cast<std::int8_t>(indent + 1);
    for (int k = 1; k <= count; ++k) {
      if (Pick(4) == 0) continue;  // a condition without its case
      out.push_back(Case(k, indent));
      Block(out, inner, depth + 1);
    }
    if (Pick(2)) {
      out.push_back(OtherCase(0, indent));
      Block(out, inner, depth + 1);
    }
    out.push_back(BranchEnd(indent));
  }
};

// Prints a script with one command per line, indented by its depth, for the message of a failed
// seed.
std::string Listing(const std::vector<EventCommand>& commands) {
  std::string text;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    text += std::to_string(i) + ":" + std::string(static_cast<std::size_t>(commands[i].indent) * 2, ' ');
    for (std::int32_t arg : commands[i].args) text += " " + std::to_string(arg);
    for (const std::string& s : commands[i].stringArgs) text += " '" + s + "'";
    text += "\n";
  }
  return text;
}

class CompiledAgreementTest : public InterpreterTest {
 protected:
  std::vector<std::int32_t> Run(const std::vector<EventCommand>& commands, bool compile,
                                const std::vector<std::int32_t>& start) {
    Load({MakeCommonEvent(commands)});
    if (compile) CompileCommonEvents();
    // All eight variables are set after loading, so the compiled run does not start from what the
    // plain run left.
    for (std::size_t i = 0; i < start.size(); ++i) SetV(static_cast<std::int32_t>(i), start[i]);
    RunCommon(0, 3);
    std::vector<std::int32_t> values;
    for (std::int32_t i = 0; i < 8; ++i) values.push_back(V(i));
    return values;
  }
};

TEST_F(CompiledAgreementTest, RandomScriptsAgree) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    ScriptGenerator generator(seed);
    const std::vector<EventCommand> script = generator.Script();
    // A generator of its own, so drawing the start values takes nothing from the script's
    // sequence.
    std::mt19937 values(seed);
    std::vector<std::int32_t> start;
    // The cast comes before the subtraction, which would otherwise wrap in unsigned arithmetic.
    // The values lie between -20 and 20.
    for (int i = 0; i < 8; ++i) start.push_back(static_cast<std::int32_t>(values() % 41) - 20);
    const std::vector<std::int32_t> plain = Run(script, false, start);
    const std::vector<std::int32_t> compiled = Run(script, true, start);
    // Stops at the first seed that differs, with the whole script in the message.
    ASSERT_EQ(plain, compiled) << "seed " << seed << "\n" << Listing(script);
  }
  EXPECT_TRUE(reports.empty());
}

}  // namespace
