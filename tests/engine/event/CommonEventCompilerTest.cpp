/*
 * Loads small scripts as common events, lets CompileCommonEvents rewrite them in place, and checks
 * the new opcodes, operands and bound slots before running the result. The event list, the
 * variable store and the user database are reached through global accessors, so a test loads
 * first, compiles next and then sets the values that the run is to read. Several tests renew that
 * storage after compiling, because a compiled command must reach the current storage and not the
 * one it was bound to. Further tests cover database cells and number branches, including the forms
 * that must stay uncompiled.
 */
#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;

class CommonEventCompilerTest : public InterpreterTest {
 protected:
  // The reference shows the list as it is now. A test that compares it with a later compile has to
  // copy it first.
  const EventCommandList& List(std::size_t i = 0) { return CommonEvents()[i].commands; }
};

EventCommand DebugText(const std::string& text) {
  return MakeCommand(cmd::kDebugText, 0, {}, {text});
}

TEST_F(CommonEventCompilerTest, RunsOfCommentsBecomeOneJump) {
  Load({MakeCommonEvent({Comment(), Comment(), Comment(), Operation(2000000, 1, 0, kAdd), Comment(),
                         Operation(2000000, 1, 0, kAdd), Comment(), DebugText("x"), Comment(),
                         Operation(2000000, 1, 0, kAdd), Comment(), Comment()})});
  // Must be set before compiling, as it decides whether the debug text at index 7 joins the run of
  // comments around it.
  testPlay = false;
  CompileCommonEvents();
  const EventCommandList& list = List();
  EXPECT_EQ(list[0].code(), 103000);
  // The operand is the index of the last command in the run, not of the one after it: comments 0
  // to 2 give 2.
  EXPECT_EQ(list[0].compiledOperands(), std::vector<std::int32_t>{2});
  EXPECT_EQ(list[1].code(), 103);
  EXPECT_EQ(list[4].code(), 103);  // a single comment stays
  EXPECT_EQ(list[6].code(), 103000);  // the debug text is passed over outside test play
  EXPECT_EQ(list[7].code(), 103);
  EXPECT_EQ(list[10].code(), 103000);  // the closing record ends the last run too
  EXPECT_EQ(list[10].compiledOperands(), std::vector<std::int32_t>{11});
  RunCommon(0);
  // All three additions ran, so no jump went past a command that does something.
  EXPECT_EQ(V(0), 3);
}

TEST_F(CommonEventCompilerTest, MessageBoxDebugTextsStayInTheRun) {
  Load({MakeCommonEvent({Comment(), DebugText("MessageBox:hi"), Comment(), Operation(2000000, 1, 0, kAdd)})});
  testPlay = false;
  CompileCommonEvents();
  // Had the text joined the run as the plain one in the test above does, index 0 would be a jump.
  // Here it parts two single comments, which stay.
  EXPECT_EQ(List()[0].code(), 103);
  EXPECT_EQ(List()[1].code(), 106);
}

TEST_F(CommonEventCompilerTest, CompilingTwiceGivesTheSameList) {
  Load({MakeCommonEvent({
      Comment(), Comment(),
      CountedLoop(3), NumberBranch({{2000000, 5, 4, true}}, 1), Case(1, 1),
      Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 2), OtherCase(0, 1), Break(2), BranchEnd(1), Continue(1),
      LoopEnd(), Loop(), Break(1), LoopEnd(), CountedLoop(0), LoopEnd(), Jump("end"),
      NumberBranch({{2000000, 1, 2, true}, {2000001, 2000002, 5}}), Case(1), Case(2), BranchEnd(),
      Label("end")})});
  CompileCommonEvents();
  // A copy, since the second compile works on the same list.
  const EventCommandList first = List();
  CompileCommonEvents();
  const EventCommandList& second = List();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].args, second[i].args) << i;
    EXPECT_EQ(first[i].compiledOperands(), second[i].compiledOperands()) << i;
    EXPECT_EQ(first[i].resolvedSlots(), second[i].resolvedSlots()) << i;
  }
  // Counting from the two comments at 0 and 1, index 14 is the loop of 0 and 15 its end. The end
  // of a counted loop gets 498001, that of the endless loop at 13 gets 498000.
  EXPECT_EQ(second[14].code(), 179000);  // a loop of 0 jumps past its loop end
  EXPECT_EQ(second[15].code(), 498001);
  EXPECT_EQ(second[13].code(), 498000);
  EXPECT_EQ(second[12].code(), 171000);
  EXPECT_EQ(second[9].code(), 176000);
  // Index 16 is the jump, and its operand 21 is the index of the label at the end of the list.
  EXPECT_EQ(second[16].compiledOperands(), (std::vector<std::int32_t>{1, 21, 0}));
}

TEST_F(CommonEventCompilerTest, BindsSlotsByTheirIds) {
  GetVariableStore().Reset(3);
  struct Row {
    std::int32_t id;
    std::int32_t event;
    std::int32_t* expected;
  };
  // The expected addresses are taken after the Reset, as it replaces the storage they point into.
  VariableStore& store = GetVariableStore();
  // The event matters for the 1600000 ids, which mean the running event's own variables: event 2
  // finds its slot and -1 finds none. An id such as 15000104 names event 1 and variable 4 itself,
  // so the 0 beside it has no effect. Null is expected where there is no number slot to bind.
  const Row rows[] = {
      {2000005, -1, &store.variableSets[0][5]},
      {2000200, -1, nullptr},  // beyond the 200 normal variables
      {1600003, 2, &store.commonEventSelfNumbers[2][3]},
      {1600003, -1, nullptr},
      {1600006, 2, nullptr},  // a self string
      {15000104, 0, &store.commonEventSelfNumbers[1][4]},
      {15000907, 0, nullptr},
      {1000000100, -1, &GetUserDatabase().types[0].records[1].numbers[0]},
      {1000000202, -1, nullptr},
      {1200000000, -1, nullptr},
      {3000000, 0, nullptr},
      {12, 0, nullptr},
  };
  for (const Row& row : rows) EXPECT_EQ(ResolveVariableSlot(row.id, row.event), row.expected) << row.id;
}

// A command that cuts the user database's records and grows them again: record 1 is a new
// record with storage of its own.
bool RenewUserDatabaseRecords(EventContext&) {
  Database& db = GetUserDatabase();
  // Taken by value, because the cut to one record below destroys record 1.
  const std::int32_t kept = db.types[0].records[1].numbers[0];
  db.SetDatabaseDataCount(0, 1);
  db.SetDatabaseDataCount(0, 5000);
  db.types[0].records[1].numbers[0] = kept;
  return true;
}

TEST_F(CommonEventCompilerTest, SlotsFollowStorageThatMoves) {
  // The handler runs between two additions to the same cell, so the second one has to find the
  // cell at its new place within a single run.
  SetEventCommandHandler(9001, RenewUserDatabaseRecords);
  Load({MakeCommonEvent({Operation(1000000100, 1, 0, kAdd), MakeCommand(9001), Operation(1000000100, 1, 0, kAdd),
                         Operation(2000000, 1, 0, kAdd)})});
  CompileCommonEvents();
  // Makes sure the addition really was compiled; a plain one would tell nothing about bound slots.
  ASSERT_EQ(List()[0].code(), 210010);
  RunCommon(0);
  // The cell starts at 21 and gets one addition before the move and one after it.
  EXPECT_EQ(GetUserDatabase().types[0].records[1].numbers[0], 23);
  EXPECT_EQ(V(0), 1);
  // A new variable store between frames: the compiled list writes the new storage.
  GetVariableStore().Reset(1);
  RunCommon(0);
  // Still 1 and not 2, because the new store began at zero. The database was not reset, so its
  // cell goes on from 23 to 25.
  EXPECT_EQ(V(0), 1);
  EXPECT_EQ(GetUserDatabase().types[0].records[1].numbers[0], 25);
}

TEST_F(CommonEventCompilerTest, MainContextCopiesRunOnTheirOwnLiterals) {
  Load({MakeCommonEvent({Operation(2000000, 4, 0, kAdd)})});
  CompileCommonEvents();
  EventContext main;
  ResetEventContext(main, 1);
  // The reservation makes the main context run event 0 from its own copy of the commands.
  GetEventSystemState().reservedCommonEvent = 0;
  Frame(main);
  EXPECT_EQ(V(0), 4);
  const EventCommand& copied = main.ownCommands[0];
  ASSERT_EQ(copied.resolvedSlots().size(), 3u);
  // Slot 1 belongs to the literal 4. It must point into the copy's own arguments, or the copy
  // would depend on the list it was made from.
  EXPECT_EQ(copied.resolvedSlots()[1], &copied.args[2]);
}

// Stands in for the window and the clock, keeping captions and adding up waits instead of
// sleeping. The two nested services hold references to this object, so a copy of it would still
// record into the original.
class RecordingServices : public engine::EngineServices {
 public:
  std::vector<std::string> captions;
  int waits = 0;
  struct CaptionWindow : engine::WindowServices {
    explicit CaptionWindow(RecordingServices& s) : services(s) {}
    void SetWindowCaption(const std::string& text) override { services.captions.push_back(text); }
    RecordingServices& services;
  } window{*this};
  struct WaitClock : engine::ClockServices {
    explicit WaitClock(RecordingServices& s) : services(s) {}
    void WaitMilliseconds(int ms) override { services.waits += ms; }
    RecordingServices& services;
  } clock{*this};
  // Registers both services with the base, which makes them available once the object is set as
  // the engine's services.
  RecordingServices() {
    SetWindow(&window);
    SetClock(&clock);
  }
};

// The watch stands in event 1, yet event 0 must stay uncompiled as well, down to its run of two
// comments.
TEST_F(CommonEventCompilerTest, ValueWatchInTestPlayLeavesEverythingUncompiled) {
  RecordingServices services;
  engine::SetEngineServices(&services);
  Load({MakeCommonEvent({Comment(), Comment(), Operation(2000000, 1, 0, kAdd)}),
        MakeCommonEvent({DebugText("ValWatch:ON=2000000")})});
  CompileCommonEvents();
  // Taken out again before the checks, because the services are local and the engine must not keep
  // a pointer to them after the test.
  engine::SetEngineServices(nullptr);
  EXPECT_EQ(List(0)[0].code(), 103);
  EXPECT_EQ(List(0)[2].code(), 121);
  EXPECT_TRUE(List(0)[2].compiledOperands().empty());
  ASSERT_EQ(services.captions.size(), 1u);
  EXPECT_EQ(services.captions[0], "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
  EXPECT_EQ(services.waits, 400);
}

TEST_F(CommonEventCompilerTest, FastOpcodesWithoutOperandsArePassedOver) {
  // Map events are never compiled: a code that looks like a fast opcode does nothing there.
  EventCommandList list = {MakeCommand(cmd::kCommentJump), MakeCommand(cmd::FastOperation(1, 0)),
                           MakeCommand(cmd::kFastNumberBranch),
                           Operation(2000000, 1, 0, kAdd), End()};
  EventContext context;
  StartEventContext(context, &list, -1, -1);
  Frame(context);
  EXPECT_TRUE(context.Idle());
  // The three commands without operands changed nothing, and the plain addition behind them still
  // ran.
  EXPECT_EQ(V(0), 1);
}

}  // namespace

namespace {

using namespace script;

class DatabaseOpcodeTest : public InterpreterTest {};

TEST_F(DatabaseOpcodeTest, CellOperatorsWrapAndNeverTrap) {
  struct Row {
    std::int32_t cell, value, op, expected;
  };
  // Division by 0 leaves the cell at 7 and the remainder by 0 gives 1. INT32_MIN divided by -1
  // wraps to itself with remainder 0, where the bare C++ operators would be undefined. The
  // remainder keeps the sign of the cell, so -7 and 2 give -1. Operators 6 and 7 take the larger
  // and the smaller value, and 8 leaves the cell alone.
  const Row rows[] = {
      {5, 3, 0, 3},           {5, 3, 1, 8},          {2147483647, 1, 1, INT32_MIN}, {5, 3, 2, 2},
      {5, 3, 3, 15},          {7, 2, 4, 3},          {7, 0, 4, 7},                  {INT32_MIN, -1, 4, INT32_MIN},
      {-7, 2, 5, -1},         {7, 0, 5, 1},          {INT32_MIN, -1, 5, 0},         {5, 9, 6, 9},
      {5, 9, 7, 5},           {5, 9, 8, 5},
  };
  for (const Row& row : rows) {
    Load({MakeCommonEvent({DatabaseCell(2, 0, 1, 1, 2000000, row.op, false)})});
    CompileCommonEvents();
    ASSERT_EQ(CommonEvents()[0].commands[0].code(), 250100);
    // Set for each row, since the row before has written the same cell.
    GetUserDatabase().types[0].records[1].numbers[1] = row.cell;
    SetV(0, row.value);
    RunCommon(0);
    EXPECT_EQ(GetUserDatabase().types[0].records[1].numbers[1], row.expected) << row.op;
  }
}

TEST_F(DatabaseOpcodeTest, RemainderByAZeroCellReadsOne) {
  // The read form takes the same operators: variable %= 0 stores 1.
  Load({MakeCommonEvent({DatabaseCell(2, 0, 1, 1, 2000000, 5, true)})});
  CompileCommonEvents();
  ASSERT_EQ(CommonEvents()[0].commands[0].code(), 250101);
  GetUserDatabase().types[0].records[1].numbers[1] = 0;
  SetV(0, 7);
  RunCommon(0);
  EXPECT_EQ(V(0), 1);
}

TEST_F(DatabaseOpcodeTest, ReadsGrowthNamesAndErrors) {
  // The names must be known before compiling, as the compiler turns them into record numbers.
  BuildDatabaseNameMaps();
  // The default 40 is what the read of missing record 7 returns and what the new record 4 starts
  // from.
  GetUserDatabase().settings[0].fieldDefaults = {40, 41};
  Load({MakeCommonEvent({
      DatabaseCell(2, 0, 0, 1, 2000001, 0, true),                      // v1 = cell (0, 0, 1)
      DatabaseCell(2, 0, 7, 0, 2000002, 0, true),                      // missing record: default, reported
      DatabaseCell(2, 0, 2000009, 0, 2000003, 1, false),               // record from v9
      DatabaseCell(2, 0, 2000010, 0, 2000003, 0, false),               // negative record
      DatabaseCell(2, 0, 0, 0, 2000004, 0, true, {"Items", "Shield", ""}),  // by name
      DatabaseCell(2, 0, 0, 0, 2000004, 0, true, {"", "Nothing", ""}),  // unknown name
  })});
  CompileCommonEvents();
  const EventCommandList& list = CommonEvents()[0].commands;
  EXPECT_EQ(list[0].code(), 250101);
  EXPECT_EQ(list[2].code(), 250100);
  EXPECT_EQ(list[4].code(), 250101);
  // The name "Shield" was resolved to record 1 and written into the arguments. The unknown name
  // below keeps its command in the plain form.
  EXPECT_EQ(list[4].args[2], 1);
  EXPECT_EQ(list[5].code(), 250);
  // Set after compiling: record numbers that come from variables are looked up when the command
  // runs.
  SetV(9, 4);
  SetV(10, -2);
  SetV(3, 77);
  RunCommon(0);
  EXPECT_EQ(V(1), 12);
  EXPECT_EQ(V(2), 40);
  ASSERT_EQ(GetUserDatabase().types[0].records.size(), 5u);  // grown to hold record 4
  EXPECT_EQ(GetUserDatabase().types[0].records[4].numbers[0], 40 + 77);  // the new record holds the default
  EXPECT_EQ(V(4), 21);
  // The User DB reports a read past its last record as its uncompiled reads do, and so does
  // the interpreter after the list's end, naming the read's line.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].message, "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 7 を読みに行っています");
  EXPECT_EQ(reports[1].message, "DB操作：データ番号がマイナスです！ => データ -2");
  EXPECT_EQ(reports[2].message, "Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました");
}

}  // namespace

namespace {

using namespace script;

class BranchSlotsTest : public InterpreterTest {};

TEST_F(BranchSlotsTest, MultiConditionBranchReadsTheCurrentStorage) {
  Load({MakeCommonEvent({NumberBranch({{1000000100, 0, 4, true}, {2000000, 5, 2, true}}), Case(1),
                         Operation(2000001, 1, 0, kSet, kPlus, 0, 0, 1), Case(2),
                         Operation(2000001, 2, 0, kSet, kPlus, 0, 0, 1), BranchEnd()})});
  CompileCommonEvents();
  // Shows that the branch was compiled, so the run below does use bound operands.
  ASSERT_EQ(CommonEvents()[0].commands[0].compiledOperands().size(), 12u);
  // The store is made again between frames; the branch reads the new variable 0.
  GetVariableStore().Reset(1);
  // The second case is taken if the branch sees this 5. Read from the old storage, variable 0
  // would not hold it and v1 would stay 0.
  SetV(0, 5);
  RunCommon(0);
  EXPECT_EQ(V(1), 2);
}

}  // namespace

namespace {

using namespace script;

class BranchCompileTest : public InterpreterTest {};

TEST_F(BranchCompileTest, WhichBranchesBecomeFastOpcodes) {
  struct Row {
    Condition condition;
    std::int32_t code;
  };
  // The fast code is 111000 plus the operator, so operator 3 gives 111003. Rows that expect 111
  // must keep the plain branch.
  const Row rows[] = {
      {{2000000, 5, 3, true}, 111003},
      {{2000000, 2000001, 6, false}, 111006},
      {{1600002, 7, 0, true}, 111000},         // the event's own self variable
      {{1100000100, 5, 2, true}, 111},         // a Variable DB cell
      {{1000000100, 5, 2, true}, 111002},      // a User DB cell
      {{5, 2000000, 2, false}, 111},           // a literal on the left
      {{2000000, 3000000, 2, false}, 111},     // a string on the right
      {{2000000, 1, 7, true}, 111},            // an operator that never holds
  };
  for (const Row& row : rows) {
    Load({MakeCommonEvent({NumberBranch({row.condition}), Case(1), BranchEnd()})});
    CompileCommonEvents();
    EXPECT_EQ(CommonEvents()[0].commands[0].code(), row.code) << row.condition.left;
  }
}

}  // namespace
