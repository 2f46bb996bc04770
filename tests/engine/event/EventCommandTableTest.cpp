/*
 * Checks the event command table against a second copy of its codes written out as plain numbers:
 * a lookup by number must give the expected code and mode, numbers without a table command must
 * find nothing, and the entries must ascend. The later tests install handlers while running and
 * step a context frame by frame, to show how a code's mode decides whether the handler's return
 * value counts. A handler stays installed until it is replaced by null, so the tests take theirs
 * out again.
 */
#include <string>

#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventCommandTable.h"
#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;
using enum CommandMode;

// The dispatcher's table of codes, numbers and modes as the design gives them.
struct CommandRow {
  // The constant from the header; `number` repeats it as a literal, so a changed constant fails
  // here.
  std::int32_t named;
  std::int32_t number;
  CommandMode mode;
};

// A new command needs a row here: the loop walks these rows, not the table itself.
TEST(EventCommandTableTest, EveryCommandHasItsNumberAndMode) {
  const CommandRow rows[] = {
      {cmd::kMessage, 101, kResult},         {cmd::kChoice, 102, kResult},
      {cmd::kCloseChoice, 104, kResult},     {cmd::kCloseMessage, 105, kResult},
      {cmd::kDebugText, 106, kInline},       {cmd::kClearDebugText, 107, kInline},
      {cmd::kNumberBranch, 111, kInline},    {cmd::kStringBranch, 112, kInline},
      {cmd::kVariableOperation, 121, kInline}, {cmd::kStringOperation, 122, kResult},
      {cmd::kKeyInput, 123, kResult},        {cmd::kVariableOperationPlus, 124, kInline},
      {cmd::kInputSimulation, 125, kInline}, {cmd::kInputEnable, 126, kInline},
      {cmd::kTransfer, 130, kResult},        {cmd::kSound, 140, kInline},
      {cmd::kSpeech, 141, kInline},          {cmd::kPicture, 150, kInline},
      {cmd::kToneOrFlash, 151, kResult},     {cmd::kTransitionSetUp, 160, kResult},
      {cmd::kScreenCapture, 161, kResult},   {cmd::kTransition, 162, kResult},
      {cmd::kLoop, 170, kInline},            {cmd::kBreak, 171, kInline},
      {cmd::kEndEvent, 172, kResult},        {cmd::kEraseEvent, 173, kResult},
      {cmd::kReturnToTitle, 174, kResult},   {cmd::kEndGame, 175, kResult},
      {cmd::kContinue, 176, kInline},        {cmd::kFreezeMapView, 177, kResult},
      {cmd::kUnfreezeMapView, 178, kResult}, {cmd::kCountedLoop, 179, kInline},
      {cmd::kWait, 180, kResult},            {cmd::kMoveRoute, 201, kResult},
      {cmd::kWaitForMoves, 202, kResult},    {cmd::kCall, 210, kResult},
      {cmd::kReserveCall, 211, kResult},     {cmd::kJumpToLabel, 213, kInline},
      {cmd::kSaveLoad, 220, kResult},        {cmd::kReadSaveVariable, 221, kResult},
      {cmd::kWriteSaveVariable, 222, kResult}, {cmd::kRouteSwitchOn, 230, kResult},
      {cmd::kRouteSwitchOff, 231, kResult},  {cmd::kChipSetting, 240, kResult},
      {cmd::kTilesetChange, 241, kResult},   {cmd::kTilePaint, 242, kResult},
      {cmd::kDatabase, 250, kInline},
      {cmd::kDatabaseCsv, 251, kInline},     {cmd::kDatabaseRecord, 252, kInline},
      {cmd::kDownload, 260, kResult},        {cmd::kParty, 270, kResult},
      {cmd::kShake, 280, kResult},           {cmd::kScroll, 281, kResult},
      {cmd::kEffect, 290, kResult},          {cmd::kCommonEventByName, 300, kResult},
      {cmd::kCase, 401, kInline},            {cmd::kElseCase, 420, kInline},
      {cmd::kOtherCase, 402, kInline},       {cmd::kOtherElseCase, 421, kInline},
      {cmd::kLoopEnd, 498, kInline},         {cmd::kBranchEnd, 499, kInline},
      {cmd::kSystemCommand, 10001, kResult},
  };
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.named, row.number);
    const EventCommandEntry* entry = FindEventCommand(row.number);
    // Ends the test at a missing entry, because the checks below read through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->code, row.number);
    EXPECT_EQ(entry->mode, row.mode);
    EXPECT_FALSE(std::string(entry->name).empty());
  }
  // Lines without a command, and the two codes the dispatcher runs itself.
  for (std::int32_t code : {-1, 0, 1, 103, 212, 1000, 1001, 1002, 103000, 210010}) {
    // 103 and 1002 have names but no entry; 210010 lies between kFastOperation and
    // kFastOperationLast, and fast opcodes are not in the table either.
    SCOPED_TRACE(code);
    EXPECT_EQ(FindEventCommand(code), nullptr);
  }
  EXPECT_EQ(cmd::kEndOfList, -1);
  EXPECT_EQ(cmd::kEmptyLine, 0);
  EXPECT_EQ(cmd::kComment, 103);
  EXPECT_EQ(cmd::kLabel, 212);
  EXPECT_EQ(cmd::kEndOfPass, 1002);
}

TEST(EventCommandTableTest, FastOpcodesHaveTheirNumbers) {
  // The FastOperation samples fit 210000 + 10 * first + second: (3, 1) gives 210000 + 30 + 1 =
  // 210031, and (4, 1) gives 210041, the last of the range.
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {cmd::kCommentJump, 103000},        {cmd::kFastNumberBranch, 111000},
      {cmd::kFastNumberBranchLast, 111006}, {cmd::kFastBreak, 171000},
      {cmd::kFastContinue, 176000},       {cmd::kSkippedLoop, 179000},
      {cmd::kFastOperation, 210000},      {cmd::kFastOperationLast, 210041},
      {cmd::FastOperation(0, 2), 210002}, {cmd::FastOperation(3, 1), 210031},
      {cmd::FastOperation(4, 0), 210040}, {cmd::FastOperation(4, 1), 210041},
      {cmd::kFastCellWrite, 250100},      {cmd::kFastCellRead, 250101},
      {cmd::kFastElseCase, 420000},       {cmd::kEndlessLoopEnd, 498000},
      {cmd::kCountedLoopEnd, 498001},     {cmd::kFirstFastOpcode, 103000},
  };
  for (const auto& [named, number] : rows) EXPECT_EQ(named, number);
}

TEST(EventCommandTableTest, EntriesAreInCodeOrderOnce) {
  // Starts below -1, the lowest code named above. The comparison is strict, so a second 102 after
  // 102 fails just as 101 after 102 does.
  std::int32_t previous = -2;
  for (const EventCommandEntry& entry : EventCommands()) {
    EXPECT_GT(entry.code, previous);
    previous = entry.code;
  }
}

class InstalledHandlerTest : public InterpreterTest {
 protected:
  // Static because NotYet is installed without a fixture object; the count therefore carries over
  // between cases and has to be zeroed.
  static int calls;
  static bool NotYet(EventContext&) {
    ++calls;
    return false;
  }
  // Removes both handlers again, so that a case left early cannot leave NotYet installed for later
  // tests.
  void TearDown() override {
    SetEventCommandHandler(cmd::kEndEvent, nullptr);
    SetEventCommandHandler(cmd::kVariableOperationPlus, nullptr);
    InterpreterTest::TearDown();
  }
};
int InstalledHandlerTest::calls = 0;

// An installed handler runs in its code's mode: a result handler that is not done holds the
// context on its line until the next turn; an inline handler's result is not asked.
TEST_F(InstalledHandlerTest, HandlersRunInTheModeOfTheirCode) {
  struct Case {
    std::int32_t code;
    // Variable 0 after the first frame: 0 if the event was held before the addition, 1 if it got
    // past it.
    int valueAfterFrame;
  };
  // 172 is a result code and 124 an inline one, as in the rows of the first test.
  const Case cases[] = {{172, 0}, {124, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    calls = 0;
    SetV(0, 0);
    SetEventCommandHandler(c.code, NotYet);
    // The addition after the tested command is the probe: it runs only once the event has left
    // that command's line.
    Load({MakeCommonEvent({MakeCommand(c.code), Operation(2000000, 1, 0, kAdd)})});
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    Frame(context);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(V(0), c.valueAfterFrame);
    Frame(context);
    // The held 172 is called again on its line, giving 2 calls; the event with 124 has already
    // passed it, so its count stays at 1.
    EXPECT_EQ(calls, c.valueAfterFrame == 0 ? 2 : 1);
    SetEventCommandHandler(c.code, nullptr);
  }
}

// A code whose module is missing is passed over like a line without a command.
TEST_F(InstalledHandlerTest, CommandsWithoutAHandlerArePassedOver) {
  // Covers both modes: 172 and 10001 are result codes, 150 is inline. The test needs all three to
  // be without a handler, so 172 must have been cleared after the test above.
  Load({MakeCommonEvent({MakeCommand(172), MakeCommand(150), MakeCommand(10001),
                         Operation(2000000, 1, 0, kAdd)})});
  RunCommon(0, 1);
  EXPECT_EQ(V(0), 1);
}

}  // namespace
