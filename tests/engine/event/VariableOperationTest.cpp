/*
 * Checks the variable operation command, which computes x (calc) y and then applies the result to
 * a target by an assignment operator. Scripts are loaded as common event 0, optionally compiled
 * into faster opcodes, run, and judged by the variables and the reports they leave. Both forms are
 * compared because they differ on large values. Further tests cover which commands compile, runs
 * over several targets, indirect places, string targets and database cells.
 */
#include <climits>

#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using script::Assign;
using script::Calc;

// One operation with a separate expected result for each form. The name is printed when a check
// fails.
struct OperationCase {
  const char* name;
  std::int32_t cur, x, y;
  Assign assign;
  Calc calc;
  std::int32_t flags;
  // The uncompiled store holds results between -2000000000 and 2000000000.
  std::int32_t uncompiled;
  // The fast opcodes have no such bound and keep the low 32 bits: 100000 * 100000 leaves
  // 1410065408.
  std::int32_t compiled;
};

class VariableOperationTest : public InterpreterTest {
 protected:
  // Variable 0 = cur; then v0 (assign) (v1 (calc) v2) with v1 = x and v2 = y.
  std::int32_t Run(const OperationCase& c, bool compile) {
    // The operands are variable places, not literals, so the same command serves each row and the
    // values come from the SetV calls below.
    Load({script::MakeCommonEvent(
        {script::Operation(2000000, 2000001, 2000002, c.assign, c.calc, c.flags)})});
    // Compiling changes the loaded commands in place, so it has to follow Load and come before the
    // run.
    if (compile) CompileCommonEvents();
    SetV(0, c.cur);
    SetV(1, c.x);
    SetV(2, c.y);
    RunCommon(0);
    return V(0);
  }
};

// Zero divisors leave a defined result: dividing by zero keeps the left value and a remainder by
// zero is 0. INT_MIN over -1 stays INT_MIN, since the true quotient does not fit in 32 bits.
// Angles are in tenths of a degree, and sine and cosine are scaled by 1000, so 900 gives 1000.
// Integer mode computes 10 * (7 / 2) as 10 * 3 = 30, real mode as 10 * 3.5 = 35.
TEST_F(VariableOperationTest, EveryOperatorInBothForms) {
  using script::kAdd;
  const OperationCase cases[] = {
      {"saturating add", 2000000000, 1, 0, script::kAdd, script::kPlus, 0, 2000000000, 2000000001},
      {"saturating sub", -2000000000, 1, 0, script::kSub, script::kPlus, 0, -2000000000, -2000000001},
      {"product", 0, 100000, 100000, script::kSet, script::kTimes, 0, 2000000000, 1410065408},
      {"mul assign", 3, 4, 5, script::kMul, script::kPlus, 0, 27, 27},
      {"divide by zero", 7, 0, 0, script::kDiv, script::kPlus, 0, 7, 7},
      {"remainder by zero", 7, 0, 0, script::kRem, script::kPlus, 0, 0, 0},
      {"min int over -1", INT_MIN, -1, 0, script::kDiv, script::kPlus, 0, INT_MIN, INT_MIN},
      {"min int rem -1", INT_MIN, -1, 0, script::kRem, script::kPlus, 0, 0, 0},
      {"calc min int over -1", 5, INT_MIN, -1, script::kSet, script::kOver, 0, INT_MIN, INT_MIN},
      {"calc min int rem -1", 5, INT_MIN, -1, script::kSet, script::kModulo, 0, 0, 0},
      {"calc over zero", 5, 9, 0, script::kSet, script::kOver, 0, 9, 9},
      {"calc rem zero", 5, 9, 0, script::kSet, script::kModulo, 0, 0, 0},
      {"and", 0, 12, 10, script::kSet, script::kAnd, 0, 8, 8},
      {"upper", 4, 9, 0, script::kMax, script::kPlus, 0, 9, 9},
      {"lower", 4, 9, 0, script::kMin, script::kPlus, 0, 4, 4},
      {"absolute", 4, -9, 0, script::kAbs, script::kPlus, 0, 9, 9},
      // |INT_MIN| is INT_MAX in both forms; the uncompiled store then keeps to its range.
      {"absolute of min int", 4, INT_MIN, 0, script::kAbs, script::kPlus, 0, 2000000000, INT_MAX},
      {"angle up", 0, 0, 10, script::kAngle, script::kPlus, 0, 900, 900},
      {"angle left", 0, -10, 0, script::kAngle, script::kPlus, 0, 1800, 1800},
      {"sine", 0, 900, 0, script::kSin, script::kPlus, 0, 1000, 1000},
      {"cosine", 0, 1800, 0, script::kCos, script::kPlus, 0, -1000, -1000},
      {"undefined calculation stores nothing", 5, 1, 2, script::kSet, static_cast<Calc>(7), 0, 5, 5},
      {"undefined assignment stores nothing", 5, 1, 2, static_cast<Assign>(12), script::kPlus, 0, 5, 5},
      {"display clamp", 0, 1500000, 0, script::kSet, script::kPlus, script::kClampDisplay, 999999, 999999},
      {"integer mode", 10, 7, 2, script::kMul, script::kOver, 0, 30, 30},
      {"real mode", 10, 7, 2, script::kMul, script::kOver, script::kRealMode, 35, 35},
      {"real product bound", 3, 100000, 100000, script::kSet, script::kTimes, script::kRealMode, 2000000000,
       2000000000},
  };
  for (const OperationCase& c : cases) {
    EXPECT_EQ(Run(c, false), c.uncompiled) << c.name << " (uncompiled)";
    EXPECT_EQ(Run(c, true), c.compiled) << c.name << " (compiled)";
  }
  // None of these cases is an error to the engine, not even a zero divisor or an undefined
  // operator.
  EXPECT_TRUE(reports.empty());
}

// In the fast opcodes seen here the tens digit follows the assignment and the last digit the
// calculation: subtract with times is 210022. Code 121 means the command was left uncompiled, as
// with literal operands that add up to a zero divisor, a string target or the display clamp.
TEST_F(VariableOperationTest, CompilerChoosesTheFastOpcodes) {
  struct Case {
    EventCommand command;
    std::int32_t code;
  };
  const Case cases[] = {
      {script::Operation(2000000, 2000001, 0, script::kAdd), 210010},
      {script::Operation(2000000, 2000001, 2000002, script::kSub, script::kTimes), 210022},
      {script::Operation(2000000, 2, 4, script::kDiv), 210040},
      {script::Operation(2000000, 2, 2, script::kDiv, script::kMinus), 121},  // divisor 0
      {script::Operation(2000000, 2, -2, script::kDiv), 121},                  // sum 0
      {script::Operation(2000000, 8, 2, script::kDiv, script::kMinus), 210041},
      {script::Operation(3000000, 2000001, 0, script::kSet), 121},             // string target
      {script::Operation(2000000, 1, 0, script::kSet, script::kPlus, script::kClampDisplay), 121},
  };
  std::vector<EventCommand> commands;
  // Commands keep the order of the rows, so list[i] below belongs to cases[i], and list[6] is the
  // string target.
  for (const Case& c : cases) commands.push_back(c.command);
  Load({script::MakeCommonEvent(commands)});
  CompileCommonEvents();
  const EventCommandList& list = CommonEvents()[0].commands;
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(list[i].code(), cases[i].code) << i;
  // A string target keeps eight zero operands: it runs by the uncompiled path.
  EXPECT_EQ(list[6].compiledOperands(), std::vector<std::int32_t>(8, 0));
}

// The larger bound is given first, and both bounds may be drawn. The check covers the range alone,
// not that each value turns up.
TEST_F(VariableOperationTest, RandomStaysBetweenItsBounds) {
  for (bool compile : {false, true}) {
    Load({script::MakeCommonEvent({script::Operation(2000000, 5, 2, script::kSet, script::kRandom)})});
    if (compile) CompileCommonEvents();
    for (int i = 0; i < 50; ++i) {
      RunCommon(0);
      EXPECT_GE(V(0), 2);
      EXPECT_LE(V(0), 5);
    }
  }
}

// The run number counts the targets after the first, so 3 changes four variables, v0 to v3, and v4
// stays 0.
TEST_F(VariableOperationTest, RunOverTargetsStopsAtTheFirstError) {
  // v0..v3 += 1, then a run whose indirect operand names a literal place: an error in the
  // first target ends the command.
  Load({script::MakeCommonEvent({
      script::Operation(2000000, 1, 0, script::kAdd, script::kPlus, script::kRun, 3),
      script::Operation(2000010, 2000020, 0, script::kAdd, script::kPlus, script::kRun | script::kXIndirect, 2),
  })});
  SetV(20, 5);  // holds 5: below 1000000, so not a place to read
  RunCommon(0);
  EXPECT_EQ(V(0), 1);
  EXPECT_EQ(V(3), 1);
  EXPECT_EQ(V(4), 0);
  EXPECT_EQ(V(10), 0);
  EXPECT_EQ(V(12), 0);
  // A single report, though the second command names three targets, shows that the run ended at
  // the first one.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find("右辺１"), std::string::npos);
}

// A run's count is bounded by the end of its first target's variable range: the 200 variables
// of set 0 here. A count of 2^31-1 neither loops over two billion IDs in one frame nor reports
// each missing variable; a first target beyond the set is reported once.
TEST_F(VariableOperationTest, RunOverTargetsStopsAtTheEndOfTheVariableRange) {
  // Starting at 190 leaves ten variables, 190 to 199. Adding INT_MAX to the first place would not
  // even fit in 32 bits.
  Load({script::MakeCommonEvent({
      script::Operation(2000190, 1, 0, script::kAdd, script::kPlus, script::kRun, INT_MAX),
  })});
  RunCommon(0);
  EXPECT_EQ(V(189), 0);
  EXPECT_EQ(V(190), 1);
  EXPECT_EQ(V(199), 1);
  EXPECT_TRUE(reports.empty());

  Load({script::MakeCommonEvent({
      script::Operation(2000250, 1, 0, script::kAdd, script::kPlus, script::kRun, INT_MAX),
  })});
  RunCommon(0);
  // Variable 250 lies outside the set, so the first target already fails.
  EXPECT_EQ(reports.size(), 1u);
}

// With the indirect flags, a variable's value is taken as the place to use. The target is v1
// through v5, and the operands are v2 and v3 through v6 and v7, so v1 becomes 30 + 12 = 42.
TEST_F(VariableOperationTest, IndirectTargetAndOperands) {
  Load({script::MakeCommonEvent({
      script::Operation(2000005, 2000006, 2000007, script::kSet, script::kPlus,
                        script::kTargetIndirect | script::kXIndirect | script::kYIndirect),
      script::Operation(2000008, 0, 0, script::kSet, script::kPlus, script::kTargetIndirect),
  })});
  SetV(5, 2000001);  // the real target
  SetV(6, 2000002);
  SetV(7, 2000003);
  SetV(2, 30);
  SetV(3, 12);
  SetV(8, 77);  // not a place
  RunCommon(0);
  EXPECT_EQ(V(1), 42);
  // Just the second command reports: its target variable holds 77, which names no place.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find("格納しようとしました > 77"), std::string::npos);
}

// Set copies the source with its reference expanded, giving "b9", and add appends it once more.
// Adding a literal 0 appends nothing and is no error, while a number from a variable is refused
// and reported.
TEST_F(VariableOperationTest, StringTargets) {
  SetStringVariable(3000001, nullptr, "b");
  Load({script::MakeCommonEvent({
      script::Operation(3000000, 3000001, 0, script::kSet),
      script::Operation(3000000, 3000001, 0, script::kAdd),
      script::Operation(3000000, 0, 0, script::kAdd),
      script::Operation(3000002, 2000001, 0, script::kSet),  // a number into a text
  })});
  SetStringVariable(3000001, nullptr, "b\\v[1]");
  SetV(1, 9);
  RunCommon(0);
  EXPECT_EQ(GetStringVariable(3000000), "b9b9");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
}

TEST_F(VariableOperationTest, CellForm) {
  Database& db = GetVariableDatabase();
  DatabaseType type;
  type.fieldCodes = {1000, 1001};
  type.records = {{{1, 2}, {}, {}}, {{3, 4}, {}, {}}};
  db.types = {type};
  // The settings list runs beside the types list, one entry for each type.
  db.settings = {InitDatabaseTypeSettings()};
  // Names type 0, record 1, field 1, which holds 4; adding 6 + 0 makes it 10.
  Load({script::MakeCommonEvent({script::CellOperation(0, 1, 1, 6, 0, script::kAdd)})});
  // Compiling before the run shows that the cell form still works when the compiler has passed
  // over it.
  CompileCommonEvents();
  EXPECT_EQ(CommonEvents()[0].commands[0].code(), 121);  // the cell form never compiles
  RunCommon(0);
  EXPECT_EQ(db.types[0].records[1].numbers[1], 10);
}

}  // namespace
