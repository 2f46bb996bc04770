#include <new>
#include <stdexcept>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/WindowServices.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventCommandTable.h"
#include "platform/base/QuitRequest.h"
#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;

class EventRunTest : public InterpreterTest {};

TEST_F(EventRunTest, GuardStopsAnEndlessLoopOnceAndResumesAfterThreeTicks) {
  Load({MakeCommonEvent({Loop(), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd()})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  engine::World().commandsThisFrame = kCommandLimit - 20;
  RunEventContext(context);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
  EXPECT_EQ(context.waitTicks, 2);  // three ticks, the first of them in this turn
  const std::int32_t counted = V(0);
  EXPECT_GT(counted, 0);
  EXPECT_LT(counted, 20);
  // Two more frames of rest, then the loop goes on where it stopped.
  for (int i = 0; i < 2; ++i) {
    engine::World().commandsThisFrame = kCommandLimit - 20;
    RunEventContext(context);
    EXPECT_EQ(V(0), counted);
  }
  engine::World().commandsThisFrame = kCommandLimit - 20;
  RunEventContext(context);
  EXPECT_GT(V(0), counted);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(EventRunTest, WaitsEndTheTurnAndCountFrameSteps) {
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Wait(1), Operation(2000000, 1, 0, kAdd), Wait(4),
                         Operation(2000000, 1, 0, kAdd), Wait(-3), Operation(2000000, 1, 0, kAdd)})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  const std::int32_t expected[] = {1, 2, 2, 2, 2, 4};
  for (std::int32_t value : expected) {
    Frame(context);
    EXPECT_EQ(V(0), value);
  }
  EXPECT_TRUE(context.Idle());
  // At 30 frames per second a wait of 4 ticks lasts two frames.
  engine::StartUpState().FrameTicks = 2;
  SetV(0, 0);
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  for (std::int32_t value : {1, 2, 2, 4}) {
    Frame(context);
    EXPECT_EQ(V(0), value);
  }
  engine::StartUpState().FrameTicks = 1;
}

TEST_F(EventRunTest, PassEndAndCommentsChangeNothing) {
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), PassEnd(), Comment(), MakeCommand(1000),
                         MakeCommand(77), Operation(2000000, 1, 0, kAdd)})});
  RunCommon(0, 1);
  EXPECT_EQ(V(0), 2);
}

TEST_F(EventRunTest, SceneChangeAndStateReloadStopTheRun) {
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Wait(1), Operation(2000000, 1, 0, kAdd)})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  engine::World().sceneIndex = 0;
  Frame(context);
  EXPECT_EQ(V(0), 0);
  engine::World().sceneIndex = 1;
  engine::LoopState().StateReloadFlag = true;
  Frame(context);
  EXPECT_EQ(V(0), 0);
  engine::LoopState().StateReloadFlag = false;
  SaveLoadedFlag = 1;
  Frame(context);
  EXPECT_EQ(V(0), 0);
  SaveLoadedFlag = 0;
  Frame(context);
  EXPECT_EQ(V(0), 1);
}

TEST_F(EventRunTest, ListWithoutItsEndFinishesSafely) {
  EventCommandList list = {Operation(2000000, 1, 0, kAdd)};
  EventContext context;
  StartEventContext(context, &list, -1, -1);
  Frame(context);
  EXPECT_TRUE(context.Idle());
  EXPECT_EQ(V(0), 1);
}

TEST_F(EventRunTest, ContextsCopyWithTheirOwnLists) {
  EventContext main;
  main.ownCommands = {Operation(2000000, 1, 0, kAdd), End()};
  StartEventContext(main, &main.ownCommands, -1, -1);
  main.children.emplace_back().parent = &main;
  EventContext copy = main;
  EXPECT_EQ(copy.commandList, &copy.ownCommands);
  EXPECT_EQ(copy.children.front().parent, &copy);
  EventContext moved = std::move(copy);
  EXPECT_EQ(moved.commandList, &moved.ownCommands);
  EXPECT_EQ(moved.children.front().parent, &moved);
}

TEST_F(EventRunTest, SelfVariablesThroughTheContext) {
  EventContext context;
  EventCommandList list = {End()};
  StartEventContext(context, &list, 4, 2);
  EXPECT_EQ(context.mapId, 3);
  EXPECT_EQ(GetArgumentValue(context, 999999), 999999);
  SetVariableFromContext(context, 1100003, 8);
  EXPECT_EQ(GetArgumentValue(context, 1100003), 8);
  GetVariableStore().Reset(3);
  SetVariableFromContext(context, 1600004, 6);
  EXPECT_EQ(GetVariable(15000204), 6);
  // Without a map event: reads give 0, writes are refused with a report.
  StartEventContext(context, &list, -1, 2);
  EXPECT_EQ(GetArgumentValue(context, 1100003), 0);
  SetVariableFromContext(context, 1100003, 9);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003");
}

// The message and choice window of the tests: what the window side does when it closes.
void CloseMessage() {
  EventSystemState& s = GetEventSystemState();
  s.pendingMessageText.clear();
  s.messageRequest = 0;
  s.messageWithChoice = 0;
  if (s.messageContext) s.messageContext->waitingForWindow = 0;
}

void CloseChoice(std::int32_t chosen) {
  EventSystemState& s = GetEventSystemState();
  if (s.choiceIndent >= 0 && s.choiceContext) {
    s.choiceContext->branchState[static_cast<std::size_t>(s.choiceIndent)] = chosen + 2;
    s.choiceContext->waitingForWindow = 0;
  }
  s.pendingChoiceData.clear();
  s.choiceIndent = -1;
  s.choiceContext = nullptr;
}

// Commands `before`, a choice of `texts` whose case 2 (the first text) sets variable 2 to 1 and
// whose case 3 (the second, or the cancel) sets it to `second`, then commands `after`.
CommonEvent ChoiceSettingVariable2(std::vector<EventCommand> before, std::vector<std::string> texts,
                                   std::int32_t cancelCase, std::int32_t second, const std::vector<EventCommand>& after) {
  std::vector<EventCommand> c = std::move(before);
  c.push_back(Choice(std::move(texts), cancelCase));
  c.push_back(Case(2));
  c.push_back(Operation(2000002, 1, 0, kSet, kPlus, 0, 0, 1));
  c.push_back(Case(3));
  c.push_back(Operation(2000002, second, 0, kSet, kPlus, 0, 0, 1));
  c.push_back(BranchEnd());
  c.insert(c.end(), after.begin(), after.end());
  return MakeCommonEvent(c);
}

TEST_F(EventRunTest, MessagesAndChoices) {
  GetEventScreenSettings().messageHead = "<";
  Load({ChoiceSettingVariable2({Message("v=\\v[1]")}, {"yes", "no"}, 2, 2, {Message("")})});
  SetV(1, 4);
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  EventSystemState& s = GetEventSystemState();
  EXPECT_EQ(s.pendingMessageText, "<v=4");
  EXPECT_EQ(s.messageWithChoice, 1);
  EXPECT_EQ(s.pendingChoiceData, "yes\nno\n");
  EXPECT_EQ(s.choiceCount, 2);
  EXPECT_EQ(s.cancelChoice, 0);
  EXPECT_TRUE(context.waitingForWindow);
  Frame(context);
  EXPECT_EQ(V(2), 0);
  CloseMessage();
  CloseChoice(1);  // "no"
  Frame(context);
  EXPECT_EQ(V(2), 2);
  EXPECT_EQ(s.pendingMessageText, "<");
  GetEventScreenSettings().messageHead.clear();
  CloseMessage();
  Frame(context);
  EXPECT_TRUE(context.Idle());
  // Without wrap texts an empty message shows one space.
  Load({MakeCommonEvent({Message("\\s[3]")})});
  EventContext other;
  StartEventContext(other, &CommonEvents()[0].commands, -1, 0);
  Frame(other);
  EXPECT_EQ(s.pendingMessageText, " ");
}

// The windows' reports name the commands that showed their texts: the message command also
// when a choice follows it (the context then stands on the choice), and each choice command.
TEST_F(EventRunTest, TheWindowsKnowTheCommandsThatShowedTheirTexts) {
  Load({MakeCommonEvent({Comment(), Message("which?"), Choice({"yes", "no"}), BranchEnd(), Comment(),
                         Choice({"up", "down"}), BranchEnd()})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  const EventSystemState& s = GetEventSystemState();
  EXPECT_EQ(s.messageWithChoice, 1);
  EXPECT_EQ(s.messagePoint, (std::array<std::int32_t, 3>{-1, 0, 1}));
  EXPECT_EQ(s.choicePoint, (std::array<std::int32_t, 3>{-1, 0, 2}));
  CloseMessage();
  CloseChoice(0);
  Frame(context);
  EXPECT_EQ(s.messageWithChoice, 0);
  EXPECT_EQ(s.choicePoint, (std::array<std::int32_t, 3>{-1, 0, 5}));
  EXPECT_EQ(s.messagePoint, (std::array<std::int32_t, 3>{-1, 0, 1}));
}

TEST_F(EventRunTest, AnotherContextsMessageWaitsForTheWindow) {
  Load({MakeCommonEvent({Message("first")}), MakeCommonEvent({Message("second")})});
  EventContext one;
  EventContext two;
  StartEventContext(one, &CommonEvents()[0].commands, -1, 0);
  StartEventContext(two, &CommonEvents()[1].commands, -1, 1);
  Frame(one);
  Frame(two);
  EXPECT_EQ(GetEventSystemState().pendingMessageText, "first");
  CloseMessage();
  Frame(two);
  EXPECT_EQ(GetEventSystemState().pendingMessageText, "second");
}

TEST_F(EventRunTest, ChoiceWithoutTextsTakesTheCancelCaseAtOnce) {
  Load({ChoiceSettingVariable2({}, {"", ""}, 3, 3, {})});
  RunCommon(0, 1);
  EXPECT_EQ(V(2), 3);
  EXPECT_EQ(GetEventSystemState().closeChoiceRequest, 1);
}

TEST_F(EventRunTest, MessageBeforeAChoiceWithoutTextsHoldsTheEventUntilTheMessageCloses) {
  Load({ChoiceSettingVariable2({Message("hello")}, {"", ""}, 3, 3, {})});
  GetEventScreenSettings().messageOpenDelay = 3;
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  GetEventScreenSettings().messageOpenDelay = 0;
  EXPECT_EQ(GetEventSystemState().messageOpenDelay, 3);  // the delay in force goes with the message
  Frame(context);
  EXPECT_TRUE(context.waitingForWindow);  // the message still shows
  EXPECT_EQ(V(2), 0);
  CloseMessage();
  Frame(context);
  EXPECT_EQ(V(2), 3);  // the cancel case stored with the choice
}

// Work a command leaves for a later frame (the value a called event returns as it ends, the
// look at the character whose route the event waits for) reports at that command, although
// another context (a parallel event) ran commands meanwhile: the place its reports name is the
// command's, and the run loop's report of a database access it was refused comes at once and
// names the command's line, not after whichever command runs next.
TEST_F(EventRunTest, WorkLeftForALaterFrameReportsAtItsCommand) {
  GetDataServices().processingPointText = [] { return engine::ProcessingPointText(); };
  // The reporter's words for line 1 of common event 0 (the command's place).
  const std::string commandPoint = "処理地点:【コモンEv 0 行 1 】";
  CallParameters returning;
  returning.receive = true;
  returning.receiver = 1200000000;  // a cell of no database: the store is refused
  const std::int32_t missingType = 1005000000;  // a cell of User DB type 5, which does not exist
  struct Row {
    const char* name;
    EventCommand command;  // line 1 of common event 0
    bool routeWait;        // the command left a wait for the character its argument 1 names
    std::vector<Report> expected;
  };
  const Row rows[] = {
      {"a called event's return value, refused as its callee ends a frame later",
       Call(500002, returning),
       false,
       {{"格納先 1200000000 代入値 0  変数処理:エラー、代入できません", commandPoint, ""}}},
      {"the character a route command waits for, read from a cell that does not exist",
       MakeCommand(cmd::kMoveRoute, 0, {missingType}),
       true,
       {{"【ユーザDB】エラー：存在しないタイプ番号 5 を読みに行っています", commandPoint, ""},
        {"Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました", "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Load({MakeCommonEvent({Comment(), row.command, Operation(2000000, 1, 0, kAdd)}),
          MakeCommonEvent({Operation(2000001, 1, 0, kAdd), Wait(5)}),
          MakeCommonEvent({Wait(1)}, 0)});  // returns its self variable 0 after a frame
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    if (row.routeWait) {
      // As the route command leaves it: standing on the next line, its character to wait for.
      context.line = 2;
      context.currentCommand = &CommonEvents()[0].commands[1];
      context.waitCharacter = 0;
    } else {
      Frame(context);
      ASSERT_FALSE(context.children.empty());
    }
    EXPECT_EQ(V(0), 0);
    EventContext parallel;
    StartEventContext(parallel, &CommonEvents()[1].commands, -1, 1);
    Frame(parallel);
    ASSERT_EQ(engine::World().runningContext, &parallel);
    Frame(context);
    ASSERT_EQ(reports.size(), row.expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].message, row.expected[i].message) << i;
      EXPECT_EQ(reports[i].detail, row.expected[i].detail) << i;
      EXPECT_EQ(reports[i].point, row.expected[i].point) << i;
    }
    EXPECT_EQ(V(0), 1);  // the event went on after the command
    EXPECT_EQ(DatabaseErrorFlag, 0);
    reports.clear();
    SetV(0, 0);
  }
}

}  // namespace

namespace {

using namespace script;

class SlowFrameServices : public engine::EngineServices {
 public:
  std::int64_t now = 0;
  struct StoppedClock : engine::ClockServices {
    explicit StoppedClock(SlowFrameServices& s) : services(s) {}
    std::int64_t GetTimeMicroseconds() override { return services.now; }
    SlowFrameServices& services;
  } clock{*this};
  SlowFrameServices() { SetClock(&clock); }
};

TEST_F(EventRunTest, GuardNamesASlowFrame) {
  SlowFrameServices services;
  engine::SetEngineServices(&services);
  struct Restore {
    ~Restore() {
      engine::StartUpState().FrameTicks = 1;
      engine::SetEngineServices(nullptr);
    }
  } restore;
  engine::World().sceneIndex = 1;
  engine::StartUpState().FrameTicks = 2;
  Load({MakeCommonEvent({Loop(), LoopEnd()})});
  struct Row {
    std::int64_t elapsedUs;
    std::string detail;
  };
  const Row rows[] = {
      {33999, ""},
      {34000, "1フレームの処理時間が 34 msになっています、1フレームの処理はなるべく32ms以下にしてください"},
  };
  for (const Row& row : rows) {
    reports.clear();
    engine::LoopState().FrameStartStamps[0] = 1000;
    services.now = 1000 + row.elapsedUs;
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    engine::World().commandsThisFrame = kCommandLimit - 5;
    RunEventContext(context);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].detail, row.detail);
  }
}

TEST_F(EventRunTest, ParallelCommonEventsStartAndRunEachFrame) {
  CommonEvent parallel = MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Wait(1)});
  parallel.startByte = 0x03;  // parallel, always
  CommonEvent called = MakeCommonEvent({Operation(2000001, 1, 0, kAdd)});
  Load({called, parallel});
  PrepareEventsForNewState();
  auto slots = MakeParallelCommonEventSlots<EventContext>(CommonEvents(), [](std::int32_t id) {
    return GetVariable(id);
  });
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].contexts.front().parallel, 1);
  for (int frame = 0; frame < 4; ++frame) {
    engine::World().commandsThisFrame = 0;
    RunMainEventContext();
    RunParallelCommonEvents(slots);
  }
  EXPECT_EQ(V(0), 2);  // runs, waits a frame, ends, starts again
  EXPECT_EQ(V(1), 0);
}

}  // namespace

namespace {

class FakeCharacter : public GameCharacterAccess {
 public:
  explicit FakeCharacter(std::int32_t tag) : tag_(tag) {}
  std::int32_t PositionX() const override { return tag_; }
  std::int32_t PositionY() const override { return 0; }
  void SetPositionX(std::int64_t) override {}
  void SetPositionY(std::int64_t) override {}
  std::int32_t Height() const override { return 0; }
  void SetHeight(std::int32_t) override {}
  std::int32_t ShadowNumber() const override { return 0; }
  void SetShadowNumber(std::uint8_t) override {}
  std::int16_t Direction() const override { return 2; }
  void SetDirection(std::int16_t) override {}
  bool EightDirections() const override { return false; }
  std::int32_t PixelOffsetX() const override { return 0; }
  std::int32_t PixelOffsetY() const override { return 0; }
  std::string GraphicName() const override { return std::string(); }

 private:
  std::int32_t tag_;
};

class FakeCharacters : public MapCharacterAccess {
 public:
  FakeCharacter event4{4};
  std::vector<FakeCharacter> party{FakeCharacter(-2), FakeCharacter(-3), FakeCharacter(-4),
                                   FakeCharacter(-5), FakeCharacter(-6), FakeCharacter(-7)};
  std::int32_t CurrentMapId() const override { return 3; }
  GameCharacterAccess* FindMapEvent(std::int32_t id) override { return id == 4 ? &event4 : nullptr; }
  GameCharacterAccess* PartyMember(std::int32_t member) override {
    return member >= 0 && member < 6 ? &party[static_cast<std::size_t>(member)] : nullptr;
  }
  std::int32_t FollowerCount() const override { return 5; }
  void SetupEventPage(GameCharacterAccess&) override {}
  void SetCharacterGraphic(GameCharacterAccess&, const std::string&) override {}
  void ShiftCharacterPosition(GameCharacterAccess&, std::int32_t, std::int32_t) override {}
  void RaiseCharacterGraphicsChanged() override {}
};

TEST_F(EventRunTest, CharacterReferences) {
  FakeCharacters characters;
  SetMapCharacterAccess(&characters);
  EventContext context;
  EventCommandList list = {End()};
  StartEventContext(context, &list, 4, -1);
  SetV(9, -5);
  struct Row {
    std::int32_t ref;
    std::int32_t tag;  // position of the character found; 99 for none
  };
  const Row rows[] = {{-1, 4}, {-2, -2}, {-3, -3}, {-7, -7}, {-8, 99}, {4, 4}, {5, 99}, {2000009, -5}};
  for (const Row& row : rows) {
    GameCharacterAccess* found = FindCharacterByRef(context, row.ref);
    EXPECT_EQ(found ? found->PositionX() : 99, row.tag) << row.ref;
  }
  StartEventContext(context, &list, -1, 0);
  EXPECT_EQ(FindCharacterByRef(context, -1), nullptr);
  SetMapCharacterAccess(nullptr);
}

TEST_F(EventRunTest, MoveRouteArgumentsResolveForTheMovingCharacter) {
  EventContext context;
  EventCommandList list = {End()};
  StartEventContext(context, &list, 2, -1);
  SetV(1, 44);
  MoveRouteRecord route;
  route.commands = {{5, {7, 1100003, 2000001, 1000005, 9000000}, ""}, {28, {2000001, 2000001}, ""}};
  struct Row {
    std::int32_t editVersion;
    std::int32_t mover;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
  };
  const Row rows[] = {
      {350, 6, {7, 1000063, 2000001, 1000005, GetVariable(9000000)}, {2000001, 2000001}},
      {350, -1, {7, 1100003, 2000001, 1000005, GetVariable(9000000)}, {2000001, 2000001}},
      {300, -1, {7, 0, 44, GetVariable(1000005), GetVariable(9000000)}, {2000001, 44}},
  };
  for (const Row& row : rows) {
    GetBasicData().shortSettings[15] = static_cast<std::int16_t>(row.editVersion);
    const MoveRouteRecord resolved = ResolveMoveRouteArguments(context, route, row.mover);
    EXPECT_EQ(resolved.commands[0].args, row.first) << row.editVersion << " " << row.mover;
    EXPECT_EQ(resolved.commands[1].args, row.second);
    EXPECT_EQ(context.mapEventId, 2);
  }
}

}  // namespace

namespace {

using namespace script;

TEST_F(EventRunTest, TextInputFinishesBeforeTheNextCommand) {
  struct Row {
    bool escape;
    int state;
    std::int32_t noCancel;
    std::string expected;
    bool waits;
  };
  const Row rows[] = {
      {false, 0, 0, "", true},                                  // still typing
      {false, 1, 0, "name:ab\x01\x02\x01" "c", false},           // confirmed: codes cleaned
      {false, 2, 0, "name:", false},                            // cancelled by the handle
      {true, 0, 0, "name:", false},                             // Escape
      {true, 0, 1, "", true},                                   // no cancel: Escape goes on typing
      {true, 1, 1, "name:", false},                             // Escape in the frame it ends
  };
  for (const Row& row : rows) {
    EventTextInputAccess& input = GetEventTextInput();
    int freed = 0;
    input.escapePressed = [&] { return row.escape; };
    input.otherEndInput = [] { return false; };
    input.handleState = [&](int) { return row.state; };
    input.handleText = [](int) { return std::string("a\x01" "b\\c"); };
    input.freeHandle = [&](int) { ++freed; };
    Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd)})});
    SetStringVariable(3000004, nullptr, "");
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    context.textInputHandle = 7;
    context.textInputTarget = 3000004;
    context.textInputText = "name:";
    context.textInputNoCancel = row.noCancel;
    Frame(context);
    EXPECT_EQ(V(0), row.waits ? 0 : 1);
    EXPECT_EQ(GetStringVariable(3000004), row.expected);
    EXPECT_EQ(freed, row.waits ? 0 : 1);
    input = EventTextInputAccess();
  }
}

// A text input into a number variable stores the decimal integer its text begins with, as the
// string command stores any text there; a cancel stores the prefix read the same way.
TEST_F(EventRunTest, TextInputIntoANumberVariableStoresTheNumberItsTextBeginsWith) {
  struct Row {
    const char* name;
    std::int32_t target, read;  // the input's target, and where the number lands
    std::string prefix, typed;
    int state;  // 1 confirmed, 2 cancelled
    std::int32_t expected;
  };
  const Row rows[] = {
      {"twelve", 2000005, 2000005, "", "12", 1, 12},
      {"blanks, a sign, then digits up to the first other byte", 2000005, 2000005, "", "  -7kg", 1, -7},
      {"no digits", 2000005, 2000005, "", "abc", 1, 0},
      {"beyond the 32-bit range", 2000005, 2000005, "", "99999999999", 1, 2147483647},
      {"after an appended prefix", 2000005, 2000005, "4", "2", 1, 42},
      {"a cancel stores the prefix", 2000005, 2000005, "4", "2", 2, 4},
      {"this common event's number self variable", 1600001, 15000001, "", "305", 1, 305},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EventTextInputAccess& input = GetEventTextInput();
    input.escapePressed = [] { return false; };
    input.otherEndInput = [] { return false; };
    input.handleState = [&](int) { return row.state; };
    input.handleText = [&](int) { return row.typed; };
    input.freeHandle = [](int) {};
    Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd)})});
    SetVariable(row.read, 99);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    context.textInputHandle = 7;
    context.textInputTarget = row.target;
    context.textInputText = row.prefix;
    Frame(context);
    EXPECT_EQ(GetVariable(row.read), row.expected);
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_EQ(V(0), 1);
    reports.clear();
    input = EventTextInputAccess();
  }
}

// A report raised while a finished input stores its text names the command that opened the
// input, even when another context (a parallel event) ran a command after it; the event then
// goes on after that command. An input still open when its event goes away ends as a cancel
// and reports at its command the same.
TEST_F(EventRunTest, TextInputReportsNameTheCommandThatOpenedIt) {
  GetDataServices().processingPointText = [] {
    const engine::EventContextInfo* running = engine::World().runningContext;
    if (running == nullptr) return std::string("none");
    return "common " + std::to_string(running->CommonEventId()) + " line " + std::to_string(running->LineNumber());
  };
  enum class End { kConfirmed, kCancelled, kEventGone };
  for (const End end : {End::kConfirmed, End::kCancelled, End::kEventGone}) {
    const bool cancel = end == End::kCancelled;
    SCOPED_TRACE(end == End::kConfirmed ? "confirmed" : cancel ? "cancelled" : "its event went away");
    EventTextInputAccess& input = GetEventTextInput();
    input.escapePressed = [&] { return cancel; };
    input.otherEndInput = [] { return false; };
    input.handleState = [](int) { return 1; };
    input.handleText = [](int) { return std::string("12"); };
    input.freeHandle = [](int) {};
    // Line 1 stands for the command that opened the input.
    Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Operation(2000002, 1, 0, kAdd), Operation(2000000, 1, 0, kAdd)}),
          MakeCommonEvent({Operation(2000001, 1, 0, kAdd), Wait(5)})});
    EventContext parallel;
    StartEventContext(parallel, &CommonEvents()[1].commands, -1, 1);
    Frame(parallel);
    ASSERT_EQ(engine::World().runningContext, &parallel);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    context.line = 2;
    context.textInputHandle = 7;
    context.textInputTarget = 1200000000;  // a cell of no database: every write is refused
    if (end == End::kEventGone) {
      DestroyEventContext(context);
      EXPECT_EQ(context.textInputHandle, 0);
      EXPECT_EQ(engine::World().runningContext, &parallel);  // as before the store
    } else {
      Frame(context);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].detail, "common 0 line 1");
    if (end != End::kEventGone) {
      EXPECT_EQ(V(0), 1);  // line 2 ran
      EXPECT_EQ(V(2), 0);  // the opener's line did not run again
    }
    reports.clear();
    input = EventTextInputAccess();
  }
}

}  // namespace

namespace {

using namespace script;

bool ReadMissingCell(EventContext&) {
  DatabaseErrorFlag = 1;
  return true;
}

TEST_F(EventRunTest, DatabaseErrorsAreReportedAfterTheNextResult) {
  SetEventCommandHandler(9002, ReadMissingCell);
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), MakeCommand(9002), MakeCommand(9002), Wait(1),
                         Operation(2000000, 1, 0, kAdd)})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  // Once for both reads, after the wait of line 3, naming the first read.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました");
  EXPECT_EQ(V(0), 1) << "the report comes before the command after the wait";
  EXPECT_EQ(DatabaseErrorFlag, 0);
}

// The interpreter's report of a read past the end names the first command whose read failed,
// though it comes only after the next command that makes the event wait.
TEST_F(EventRunTest, DatabaseErrorsNameTheCommandThatRead) {
  // The User DB's type 0 has records 0 and 1.
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Operation(2000001, 1000000500, 0, kSet),
                         Operation(2000002, 1000000601, 0, kSet), Operation(2000000, 1, 0, kAdd), Wait(1),
                         Operation(2000000, 1, 0, kAdd), Operation(2000003, 1000000700, 0, kSet), Wait(1)})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  for (int i = 0; i < 5 && !context.Idle(); ++i) Frame(context);
  std::vector<std::string> named;
  for (const Report& r : reports) {
    if (r.message.find("DBの存在しない部分") != std::string::npos) named.push_back(r.message);
  }
  EXPECT_EQ(named, (std::vector<std::string>{"Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました",
                                             "Ev-1 Common0 Line6 DBの存在しない部分を読みに行こうとしました"}));
  EXPECT_EQ(reports.size(), 5u);  // three reads, each reported by the database, and two of the interpreter
  EXPECT_EQ(DatabaseErrorFlag, 0);
}

TEST_F(EventRunTest, RunningContextNeverOutlivesItsContext) {
  CallParameters parameters;
  parameters.receive = true;
  parameters.receiver = 1100001;  // refused: no map event; reported while the callee is gone
  Load({MakeCommonEvent({Call(500001, parameters), Operation(2000000, 1, 0, kAdd)}), MakeCommonEvent({}, 0)});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  EXPECT_EQ(engine::World().runningContext, &context);
  {
    EventContext temporary;
    engine::World().runningContext = &temporary;
  }
  EXPECT_EQ(engine::World().runningContext, nullptr);
}

TEST_F(EventRunTest, MessagesGoToTheClipboardWhenAsked) {
  struct Clipboard : EventOutsideServices {
    std::string text;
    void PutMessageOnClipboard(const std::string& put) override { text = put; }
  } board;
  const std::string& clipboard = board.text;
  SetEventOutsideServices(&board);
  GetEventScreenSettings().clipboardMessages = true;
  Load({MakeCommonEvent({Message("\\c[2]hi\\v[1]")})});
  SetV(1, 5);
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  Frame(context);
  EXPECT_EQ(clipboard, "hi5");  // the control codes are left out
  SetEventOutsideServices(nullptr);
}

}  // namespace

namespace {

using namespace script;

int keyWaitSteps = 0;
void CountKeyWait(EventContext& context) {
  if (++keyWaitSteps == 2) context.keyWaitActive = 0;
}

TEST_F(EventRunTest, KeyWaitStepRunsInTheContextsTurn) {
  SetKeyWaitStep(CountKeyWait);
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd)})});
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  context.keyWaitActive = 1;
  Frame(context);
  EXPECT_EQ(V(0), 0);
  Frame(context);  // the step ends the wait; the turn still ends
  EXPECT_EQ(V(0), 0);
  Frame(context);
  EXPECT_EQ(V(0), 1);
  EXPECT_EQ(keyWaitSteps, 2);
  SetKeyWaitStep(nullptr);
}

}  // namespace

namespace {

using namespace script;

TEST_F(EventRunTest, WindowsForgetAContextThatGoesAway) {
  Load({MakeCommonEvent({Message("m"), Choice({"a"})})});
  {
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    Frame(context);
    EXPECT_EQ(GetEventSystemState().messageContext, &context);
    EXPECT_EQ(GetEventSystemState().choiceContext, &context);
  }
  EXPECT_EQ(GetEventSystemState().messageContext, nullptr);
  EXPECT_EQ(GetEventSystemState().choiceContext, nullptr);
}

TEST_F(EventRunTest, AutoStartMapEventStartsAgainAfterItEnds) {
  FakeMapEvent automatic;
  automatic.id = 1;
  automatic.startRequest = true;
  automatic.trigger = 1;
  automatic.pages = {{Operation(2000000, 1, 0, kAdd), Wait(1), End()}};
  map.events = {automatic};
  EventContext main;
  ResetEventContext(main, 1);
  for (int frame = 0; frame < 6; ++frame) Frame(main);
  EXPECT_EQ(V(0), 6);  // ends after its one-tick wait and starts again in the same turn
  EXPECT_TRUE(map.events[0].startRequest);
  EXPECT_EQ(map.events[0].turns, 0);  // an auto-start page is not turned toward the player
}

}  // namespace

namespace {

// A window whose close waits in the queue (the close button, SIGINT, SIGTERM).
class ClosingWindow : public engine::WindowServices {
 public:
  bool IsCloseRequested() override {
    ++asked;
    return closing;
  }
  bool closing = false;
  int asked = 0;
};

class RunTargetBudgetTest : public InterpreterTest {
 protected:
  void TearDown() override {
    engine::Services().SetWindow(nullptr);
    InterpreterTest::TearDown();
  }
  // An endless loop of one operation over the 200 normal variables (each += 1).
  void LoadRunLoop() {
    Load({MakeCommonEvent({Loop(), Operation(2000000, 1, 0, kAdd, kPlus, kRun, 199, 1), LoopEnd()})});
  }
};

// Every target of a run counts as one command: 1000 commands before the limit hold 5 runs of
// 200, where a count of one per run would take about 1000 runs.
TEST_F(RunTargetBudgetTest, ARunCountsItsTargetsAndReachesTheLimitReport) {
  LoadRunLoop();
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  engine::World().commandsThisFrame = kCommandLimit - 1000;
  RunEventContext(context);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
  EXPECT_GE(V(0), 4);
  EXPECT_LE(V(0), 6);
  EXPECT_EQ(V(199), V(0));
}

// Passing a multiple of 65536, the count looks for a close: with one waiting, every context
// stops at once and the game quits, without a report; without one, the run goes on.
TEST_F(RunTargetBudgetTest, ARunThatPassesACheckpointHearsAClose) {
  struct Case {
    bool closing;
    std::int32_t scene;
  };
  for (const Case& c : {Case{true, -1}, Case{false, 1}}) {
    SCOPED_TRACE(c.closing);
    SetUp();
    ClosingWindow window;
    window.closing = c.closing;
    engine::Services().SetWindow(&window);
    LoadRunLoop();
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    // The first run passes the last checkpoint before the limit.
    engine::World().commandsThisFrame = kCommandLimit / 65536 * 65536 - 100;
    RunEventContext(context);
    EXPECT_GE(window.asked, 1);
    EXPECT_EQ(engine::World().sceneIndex, c.scene);
    if (c.closing) {
      EXPECT_GE(engine::World().commandsThisFrame, kCommandLimit);
      EXPECT_EQ(V(0), 0);  // stopped before its first run
      EXPECT_TRUE(reports.empty());
    } else {
      EXPECT_EQ(reports.size(), 1u);  // the loop ran on to the limit
    }
    engine::Services().SetWindow(nullptr);
    reports.clear();
  }
}

// One command can work on far past the frame's limit (a CSV import of millions of rows): its
// work still looks for a close every 65536 units, not at every unit (a look asks the window
// system) nor never.
TEST_F(RunTargetBudgetTest, WorkPastTheLimitLooksForACloseEvery65536Units) {
  ClosingWindow window;
  engine::Services().SetWindow(&window);
  engine::World().commandsThisFrame = kCommandLimit;
  CountCommandWork(65536);  // a look, whatever was counted before
  window.asked = 0;
  for (int unit = 0; unit < 65535; ++unit) EXPECT_FALSE(CountCommandWork(1));
  EXPECT_EQ(window.asked, 0);
  window.closing = true;
  EXPECT_TRUE(CountCommandWork(1));
  EXPECT_EQ(window.asked, 1);
  EXPECT_EQ(engine::World().sceneIndex, -1);
  EXPECT_EQ(engine::World().commandsThisFrame, kCommandLimit);
}

// A command of this test's own that asks for the game state to be replaced, as loading a save does.
constexpr std::int32_t kRaiseReloadCode = 7731;

bool RaiseReloadForTest(EventContext&) {
  engine::LoopState().StateReloadFlag = true;
  return true;
}

// A command that asks for a reload stops the run standing before the next command, in a
// plain list and in a compiled one, where the additions around it run inline.
TEST_F(EventRunTest, CommandRaisingReloadStopsBeforeTheNextCommand) {
  SetEventCommandHandler(kRaiseReloadCode, RaiseReloadForTest);
  for (const bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled" : "plain");
    engine::LoopState().StateReloadFlag = false;
    Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), MakeCommand(kRaiseReloadCode),
                           Operation(2000000, 1, 0, kAdd), Operation(2000000, 1, 0, kAdd)})});
    if (compiled) CompileCommonEvents();
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    Frame(context);
    EXPECT_EQ(V(0), 1);
    EXPECT_TRUE(engine::LoopState().StateReloadFlag);
    Frame(context);  // still pending: nothing more runs
    EXPECT_EQ(V(0), 1);
    engine::LoopState().StateReloadFlag = false;
    Frame(context);
    EXPECT_EQ(V(0), 3);
    EXPECT_FALSE(engine::LoopState().StateReloadFlag);  // the command did not run again
  }
}

// Commands of this test's own whose allocation fails, as a command that asks for more memory
// than there is: by std::bad_alloc, and by std::length_error (a size no string can hold).
constexpr std::int32_t kOutOfMemoryCode = 7732;
constexpr std::int32_t kTooLongCode = 7733;

bool RunOutOfMemoryForTest(EventContext&) { throw std::bad_alloc(); }
bool RunTooLongForTest(EventContext&) {
  std::string text;
  text.reserve(text.max_size() + 1);
  return true;
}

// Such a command ends with its report (the UI text of a text too long or memory short, at the
// command's processing point) and the event goes on with the next line, in a plain list and in
// a compiled one.
TEST_F(EventRunTest, CommandWhoseAllocationFailsIsReportedAndTheEventGoesOn) {
  SetEventCommandHandler(kOutOfMemoryCode, RunOutOfMemoryForTest);
  SetEventCommandHandler(kTooLongCode, RunTooLongForTest);
  for (const std::int32_t code : {kOutOfMemoryCode, kTooLongCode}) {
    for (const bool compiled : {false, true}) {
      SCOPED_TRACE(std::to_string(code) + (compiled ? " compiled" : " plain"));
      reports.clear();
      Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), MakeCommand(code), Operation(2000000, 1, 0, kAdd)})});
      if (compiled) CompileCommonEvents();
      SetVariable(2000000, 0);
      EventContext context;
      StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
      Frame(context);
      EXPECT_EQ(V(0), 2);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].message,
                "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)");
      EXPECT_TRUE(context.Idle());
    }
  }
}

// A command of this test's own during which a request to quit arrives (SIGINT, say, while it
// works long).
constexpr std::int32_t kQuitArrivesCode = 7734;

bool QuitArrivesForTest(EventContext&) {
  ZdListenForQuitRequests(true);
  ZdNoteQuitRequest();
  return true;
}

// After every command the run looks for a request to quit, noted before the window system has
// made it the window's close: the run stops with the command that was under way (no further
// line, in a plain list nor a compiled one), the game quits and nothing is reported.
TEST_F(EventRunTest, ARequestToQuitStopsTheRunAfterTheCommandUnderWay) {
  SetEventCommandHandler(kQuitArrivesCode, QuitArrivesForTest);
  for (const bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled" : "plain");
    SetUp();
    Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), MakeCommand(kQuitArrivesCode),
                           Operation(2000000, 1, 0, kAdd), Operation(2000000, 1, 0, kAdd)})});
    if (compiled) CompileCommonEvents();
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    Frame(context);
    ZdForgetQuitRequest();
    ZdListenForQuitRequests(false);
    EXPECT_EQ(V(0), 1);
    EXPECT_EQ(engine::World().sceneIndex, -1);
    EXPECT_TRUE(reports.empty());
  }
}

// A compiled counted loop cut by the frame's command limit goes on with the count it had: the
// repetitions left survive every stop of the run, wherever in the pass it falls.
TEST_F(EventRunTest, CompiledCountedLoopCutByTheFrameLimitKeepsItsCount) {
  struct Case {
    std::int32_t count;
    std::int32_t headroom;  // commands left in each frame
  };
  for (const Case c : {Case{50, 7}, Case{50, 8}, Case{9, 3}, Case{3, 2}}) {
    SCOPED_TRACE(testing::Message() << c.count << " repetitions, " << c.headroom << " commands a frame");
    Load({MakeCommonEvent({CountedLoop(c.count), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd(),
                           Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 1)})});
    CompileCommonEvents();
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    for (int frame = 0; frame < 2000 && !context.Idle(); ++frame) {
      engine::World().commandsThisFrame = kCommandLimit - c.headroom;
      RunEventContext(context);
    }
    EXPECT_TRUE(context.Idle());
    EXPECT_EQ(V(0), c.count);
    EXPECT_EQ(V(1), 1);
    reports.clear();
  }
}

// Counted loops whose passes are only variable operations, run compiled, stop at the frame's
// command limit on the same command, with the same values, as the plain run of the same
// script, wherever in a pass the limit falls. The passes read what the pass before wrote and
// what the operations before them wrote (the targets are one another's operands).
TEST_F(EventRunTest, CompiledLoopsOfOperationsStopWhereThePlainRunStops) {
  const std::int32_t v0 = 2000000, v1 = 2000001, v2 = 2000002, v3 = 2000003;
  struct Case {
    const char* name;
    std::int32_t count;
    std::vector<EventCommand> pass;
  };
  const std::vector<Case> cases = {
      {"one addition", 40, {Operation(v0, 1, 0, kAdd, kPlus, 0, 0, 1)}},
      {"operations on one another",
       30,
       {Operation(v0, 2, 0, kAdd, kPlus, 0, 0, 1), Operation(v1, v0, v1, kSet, kMinus, 0, 0, 1),
        Operation(v2, v1, 3, kSet, kTimes, 0, 0, 1), Operation(v2, v0, v1, kSub, kPlus, 0, 0, 1)}},
      {"a division",
       25,
       {Operation(v3, 2, 0, kDiv, kPlus, 0, 0, 1), Operation(v0, v3, 1, kAdd, kMinus, 0, 0, 1)}},
      {"an empty pass", 20, {}},
      {"more operations than run together", 6,
       std::vector<EventCommand>(9, Operation(v0, v0, 1, kSet, kPlus, 0, 0, 1))},
  };
  // What each frame leaves: the line, the frame's count and the values.
  auto run = [&](const Case& c, bool compile, std::int32_t headroom) {
    std::vector<EventCommand> script{CountedLoop(c.count)};
    script.insert(script.end(), c.pass.begin(), c.pass.end());
    script.push_back(LoopEnd());
    script.push_back(Operation(v2, 5, 0, kAdd));
    Load({MakeCommonEvent(script)});
    if (compile) CompileCommonEvents();
    SetV(3, 1000000);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    std::vector<std::vector<std::int32_t>> frames;
    for (int frame = 0; frame < 3000 && !context.Idle(); ++frame) {
      engine::World().commandsThisFrame = kCommandLimit - headroom;
      RunEventContext(context);
      frames.push_back({context.line, engine::World().commandsThisFrame, V(0), V(1), V(2), V(3)});
    }
    EXPECT_TRUE(context.Idle());
    reports.clear();
    return frames;
  };
  for (const Case& c : cases) {
    // The turn counts itself before its first command: a frame of two runs one command.
    for (std::int32_t headroom = 2; headroom <= 14; ++headroom) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << headroom << " commands a frame");
      const auto plain = run(c, false, headroom);
      EXPECT_EQ(run(c, true, headroom), plain);
    }
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c, true, kCommandLimit), run(c, false, kCommandLimit));
  }
}

}  // namespace
