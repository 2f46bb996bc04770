/*
 * Runs small hand-written command lists through the event interpreter and checks that branches,
 * loops, labels and jumps reach the right commands. A list is loaded as a common event, compiled
 * in some passes, run in a new context until it is idle, and judged by the variables it leaves
 * behind. In the lists, 2000000 + n refers to the normal variable that V(n) reads and SetV(n)
 * writes. Loading resets the variable store, so inputs have to be set between Load and RunCommon.
 * Many lists end with an addition after the block under test, where a result of 1 shows that
 * control left the block exactly once.
 */
#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;

class FlowCommandsTest : public InterpreterTest {
 protected:
  // Runs the script uncompiled and compiled; both must leave the same variables.
  void ExpectBothForms(const std::vector<EventCommand>& commands,
                       const std::vector<std::pair<std::int32_t, std::int32_t>>& expected,
                       const std::function<void()>& prepare = [] {}) {
    // Loading again in each pass lets the compiler start from the commands as written and clears
    // the variables; without that, a counter expected to be 1 would reach 2 in the second pass.
    for (bool compile : {false, true}) {
      Load({MakeCommonEvent(commands)});
      if (compile) CompileCommonEvents();
      // Has to follow Load, which would wipe the inputs. It also follows compiling, so the
      // compiled form must read these values while running.
      prepare();
      RunCommon(0, 100);
      for (const auto& [variable, value] : expected) {
        EXPECT_EQ(V(variable), value) << "variable " << variable << (compile ? " compiled" : " uncompiled");
      }
    }
  }
};

TEST_F(FlowCommandsTest, EveryComparisonWithOneCondition) {
  struct Row {
    std::int32_t op, left, right;
    bool holds;
  };
  // Each row reads as left, operator, right: 0 is >, 1 is >=, 2 is ==, 3 is <=, 4 is < and 5 is
  // !=. Operator 6 tests bits: 7 contains the bits of 5, while 2 shares none of them. Operator 7
  // is expected to fail even for equal values.
  const Row cases[] = {
      {0, 5, 4, true},  {0, 4, 4, false}, {1, 4, 4, true},  {1, 3, 4, false}, {2, 4, 4, true},
      {2, 4, 5, false}, {3, 4, 4, true},  {3, 5, 4, false}, {4, 3, 4, true},  {4, 4, 4, false},
      {5, 3, 4, true},  {5, 4, 4, false}, {6, 7, 5, true},  {6, 2, 5, false}, {7, 1, 1, false},
  };
  for (const Row& c : cases) {
    // v1 = 1 when the condition holds, 2 in the else case; v2 counts commands after the end.
    const std::vector<EventCommand> commands = {
        NumberBranch({{2000000, c.right, c.op, true}}),
        Case(1),
        Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
        OtherCase(0),
        Operation(2000001, 2, 0, kSet, kPlus, 0, 0, 1),
        BranchEnd(),
        Operation(2000002, 1, 0, kAdd),
    };
    // A false row expects 2 and not 0, which tells an else case that ran from a branch where no
    // case ran.
    ExpectBothForms(commands, {{1, c.holds ? 1 : 2}, {2, 1}}, [&] { SetV(0, c.left); });
  }
}

TEST_F(FlowCommandsTest, FirstTrueConditionChoosesItsCase) {
  // Three conditions, of which the second and third hold: the second case runs.
  const std::vector<EventCommand> commands = {
      NumberBranch({{2000000, 100, 0, true}, {2000000, 2000003, 2}, {2000000, 0, 1, true}}),
      Case(1),
      Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
      Case(2),
      Operation(2000001, 2, 0, kSet, kPlus, 0, 0, 1),
      Case(3),
      Operation(2000001, 3, 0, kSet, kPlus, 0, 0, 1),
      OtherCase(0),
      Operation(2000001, 4, 0, kSet, kPlus, 0, 0, 1),
      BranchEnd(),
  };
  // With v0 = 7 and v3 = 7, 7 > 100 fails, 7 == 7 holds and 7 >= 0 holds too. The second condition
  // has no trailing true, so its right side is read from v3 instead of being taken as a number.
  ExpectBothForms(commands, {{1, 2}}, [&] {
    SetV(0, 7);
    SetV(3, 7);
  });
  // With v0 = -1 all three conditions fail (-1 > 100, -1 == 7, -1 >= 0), which leaves the else
  // case.
  ExpectBothForms(commands, {{1, 4}}, [&] {
    SetV(0, -1);
    SetV(3, 7);
  });
}

TEST_F(FlowCommandsTest, StringBranchOperators) {
  struct Row {
    std::int32_t op;
    std::string right;
    bool holds;
  };
  // The left side is "apple" throughout. Operator 0 is equality, 1 inequality, 2 a search anywhere
  // in the text ("ppl" is found) and 3 a match at the start ("ap" holds, "pl" does not). Operator
  // 4 is expected to fail even for equal texts.
  const Row cases[] = {
      {0, "apple", true}, {0, "app", false}, {1, "pear", true},    {2, "ppl", true},
      {2, "", false},     {3, "ap", true},   {3, "pl", false},     {4, "apple", false},
  };
  for (const Row& c : cases) {
    Load({MakeCommonEvent({
        StringBranch({{3000000, c.op, c.right}}),
        Case(1),
        Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
        BranchEnd(),
    })});
    SetStringVariable(3000000, nullptr, "apple");
    RunCommon(0);
    // This branch has no else case, so a false row leaves v1 at the 0 it had after loading.
    EXPECT_EQ(V(1), c.holds ? 1 : 0) << c.op << " " << c.right;
  }
  // The right side from a variable, expanded.
  Load({MakeCommonEvent({
      StringBranch({{3000000, 0, "", 3000001}}),
      Case(1),
      Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
      BranchEnd(),
  })});
  SetStringVariable(3000000, nullptr, "x5");
  // With v2 = 5 this text becomes "x5" and equals the left side; compared without expansion the
  // two would differ and v1 would stay 0.
  SetStringVariable(3000001, nullptr, "x\\v[2]");
  SetV(2, 5);
  RunCommon(0);
  EXPECT_EQ(V(1), 1);
}

TEST_F(FlowCommandsTest, CountedLoops) {
  struct Row {
    std::int32_t count, runs;
  };
  // Zero and negative counts must skip the body completely, yet the command after the loop end
  // still runs once.
  for (const Row& c : {Row{3, 3}, Row{0, 0}, Row{-5, 0}, Row{1, 1}}) {
    ExpectBothForms({CountedLoop(c.count), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd(),
                     Operation(2000001, 1, 0, kAdd)},
                    {{0, c.runs}, {1, 1}});
  }
}

TEST_F(FlowCommandsTest, BreakAndContinue) {
  // Plain loop: v0 counts, continue skips odd values of v0 for v1, break at 10.
  const std::vector<EventCommand> commands = {
      Loop(),
      Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1),
      NumberBranch({{2000000, 10, 1, true}}, 1),
      Case(1, 1),
      Break(2),
      BranchEnd(1),
      NumberBranch({{2000000, 1, 6, true}}, 1),
      Case(1, 1),
      Continue(2),
      BranchEnd(1),
      Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 1),
      LoopEnd(),
      Operation(2000002, 1, 0, kAdd),
  };
  // v0 climbs from 1 to 10. Odd values continue before the v1 addition, so 2, 4, 6 and 8 are
  // counted, giving 4. At 10 the break comes before that addition, so 10 is not counted.
  ExpectBothForms(commands, {{0, 10}, {1, 4}, {2, 1}});
  // Continue in the last repetition of a counted loop leaves the loop.
  ExpectBothForms({CountedLoop(2), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1), Continue(1),
                   Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd(), Operation(2000002, 1, 0, kAdd)},
                  {{0, 2}, {1, 0}, {2, 1}});
}

TEST_F(FlowCommandsTest, NestedLoops) {
  // The inner loop has to start its count afresh in each outer repetition: 3 * 4 = 12 inner runs
  // and 3 outer ones.
  ExpectBothForms({CountedLoop(3), CountedLoop(4, 1), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 2), LoopEnd(1),
                   Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd()},
                  {{0, 12}, {1, 3}});
}

TEST_F(FlowCommandsTest, LabelJumps) {
  // Backward out of a loop: the loop is popped, so the later loop end is a plain command.
  const std::vector<EventCommand> backward = {
      Operation(2000000, 1, 0, kAdd),
      Label("top"),
      Operation(2000001, 1, 0, kAdd),
      NumberBranch({{2000001, 3, 4, true}}),
      Case(1),
      Loop(1),
      Jump("top", 2),
      LoopEnd(1),
      BranchEnd(),
      Operation(2000002, 1, 0, kAdd),
  };
  // v1 is raised after the label, so 1 < 3 and 2 < 3 jump back and 3 falls through. v0 is raised
  // before the label and stays at 1.
  ExpectBothForms(backward, {{0, 1}, {1, 3}, {2, 1}});
  // Forward into a counted loop: it ends at its loop end at once.
  const std::vector<EventCommand> forward = {
      Jump("inside"),
      CountedLoop(5),
      Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1),
      Label("inside", 1),
      Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 1),
      LoopEnd(),
      Operation(2000002, 1, 0, kAdd),
  };
  // The jump passes over the loop start and the v0 addition, so v0 stays 0; v1 is raised once,
  // because no repetition count was set up for the loop end to use.
  ExpectBothForms(forward, {{0, 0}, {1, 1}, {2, 1}});
  // A label that is not there is passed over.
  ExpectBothForms({Jump("nowhere"), Operation(2000002, 1, 0, kAdd)}, {{2, 1}});
}

TEST_F(FlowCommandsTest, LabelWithValueReference) {
  // The label text is expanded at run time (never compiled).
  const std::vector<EventCommand> commands = {
      Jump("L\\v[5]"),
      Label("L1"),
      Operation(2000001, 1, 0, kAdd),
      Label("L2"),
      Operation(2000002, 1, 0, kAdd),
  };
  // v5 = 2 turns the jump text into "L2", which skips the v1 addition under "L1".
  ExpectBothForms(commands, {{1, 0}, {2, 1}}, [] { SetV(5, 2); });
  Load({MakeCommonEvent(commands)});
  CompileCommonEvents();
  // Command 0 is the jump. Empty operands show that the compiler stored no target for it, since
  // the label depends on a value known only at run time.
  EXPECT_TRUE(CommonEvents()[0].commands[0].compiledOperands().empty());
}

TEST_F(FlowCommandsTest, BranchStateOfDeepLevelsSurvivesARestart) {
  EventContext context;
  EventCommandList list = {MakeCommand(cmd::kEndOfList)};
  // These values stand for branch results left by an earlier run, one at a shallow level and one
  // at a deep level.
  context.branchState[10] = 5;
  context.branchState[60] = 7;
  StartEventContext(context, &list, -1, -1);
  EXPECT_EQ(context.branchState[10], 0);
  // Starting a context clears level 10 but not level 60, so code that reads a deep level can meet
  // a value from before the start.
  EXPECT_EQ(context.branchState[60], 7);
}

}  // namespace

namespace {

using namespace script;

class CaseCommandsTest : public InterpreterTest {};

TEST_F(CaseCommandsTest, CasesAfterAStringBranchInBothForms) {
  // An OtherCase with a nonzero number acts as the case of that condition, so "b" picks
  // OtherCase(2). The one with 0 is the else case and takes "c".
  const std::vector<EventCommand> commands = {
      StringBranch({{3000000, 0, "a"}, {3000000, 0, "b"}}),
      Case(1),
      Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
      OtherCase(2),
      Operation(2000001, 2, 0, kSet, kPlus, 0, 0, 1),
      MakeCommand(cmd::kOtherCase, 0, {0}),
      Operation(2000001, 3, 0, kSet, kPlus, 0, 0, 1),
      BranchEnd(),
      Operation(2000002, 1, 0, kAdd),
  };
  struct Row {
    const char* text;
    std::int32_t chosen;
  };
  for (bool compile : {false, true}) {
    for (const Row& row : {Row{"a", 1}, Row{"b", 2}, Row{"c", 3}}) {
      Load({MakeCommonEvent(commands)});
      if (compile) CompileCommonEvents();
      if (compile) {
        // Command 1 is Case(1). Its operands are the case number 1 and 3, which matches the index
        // of the next case command, OtherCase(2).
        EXPECT_EQ(CommonEvents()[0].commands[1].compiledOperands(), (std::vector<std::int32_t>{1, 3}));
        EXPECT_EQ(CommonEvents()[0].commands[3].code(), 420000);
      }
      SetStringVariable(3000000, nullptr, row.text);
      RunCommon(0);
      EXPECT_EQ(V(1), row.chosen) << row.text << (compile ? " compiled" : "");
      EXPECT_EQ(V(2), 1);
    }
  }
}

}  // namespace

namespace {

using namespace script;

class MissingCaseTest : public InterpreterTest {};

TEST_F(MissingCaseTest, ConditionWithoutItsCaseRunsNoCase) {
  for (bool compile : {false, true}) {
    Load({MakeCommonEvent({
        Operation(2000003, 1, 0, kAdd),
        NumberBranch({{2000000, 1, 2, true}, {2000000, 2, 2, true}}),
        Case(1),
        Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1),
        OtherCase(0),
        Operation(2000001, 9, 0, kSet, kPlus, 0, 0, 1),
        BranchEnd(),
        Operation(2000002, 1, 0, kAdd),
    })});
    if (compile) CompileCommonEvents();
    // v0 = 2 fails the first condition (2 == 1) and meets the second (2 == 2), for which the list
    // has no case. Neither Case(1) nor the else case may step in, so v1 stays 0 and control goes
    // on after the branch end.
    SetV(0, 2);
    RunCommon(0);
    EXPECT_EQ(V(1), 0) << compile;
    EXPECT_EQ(V(2), 1) << compile;
    // v3 is raised by the command at index 0, so a jump that fell back to index 0 would make it
    // larger than 1.
    EXPECT_EQ(V(3), 1) << compile;  // never back to the start
  }
}

}  // namespace
