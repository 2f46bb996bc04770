/*
 * Checks the commands that read input into a variable, simulate input and switch input devices on
 * or off. The tests fill the engine's global input state by hand instead of polling devices, run a
 * command and look at the variable or the state it leaves. A key input with the wait bit stays
 * active in its context, and later steps, either called directly or through the run loop, store
 * the result once an accepted input arrives.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/ErrorReporter.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

// The result goes to variable 1. The optional value is a key code or touch point number; without
// it the command has two arguments only, which is a case of its own for touch.
EventCommand KeyInput(std::int32_t option, std::vector<std::int32_t> value = {}) {
  std::vector<std::int32_t> args{kVar + 1, option};
  args.insert(args.end(), value.begin(), value.end());
  return MakeCommand(cmd::kKeyInput, 0, args);
}

class KeyInputTest : public DataCommandTest {
 protected:
  // A reference to the engine's own state, so assigning a fresh InputState through it resets what
  // the commands read.
  engine::InputState& input = engine::GetInputState();
  EventCommandList list;
  EventContext context;

  // The command runs in a fresh context; its turn ends after it.
  void Start(const EventCommand& command) {
    list = {command, script::End()};
    StartEventContext(context, &list, -1, -1);
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
  std::int32_t Immediate(const EventCommand& command) {
    // No case expects -99, so it shows up if the command stores nothing; 0 and -1 would not do, as
    // both are real results.
    SetV(1, -99);
    Start(command);
    return V(1);
  }
};

TEST_F(KeyInputTest, ImmediateValues) {
  struct Case {
    const char* name;
    void (*prepare)(engine::InputState&);
    EventCommand command;
    std::int32_t want;
  };
  // The third hex digit of the option picks the device: 0 the game buttons, 1 keyboard, 2 pad, 3
  // mouse, 4 sticks and triggers, 5 hat, 6 touch. 0x1000 goes with a wanted key or point.
  // Directions follow the number pad, so 8 is up and 9 up-right. Keys are reported as 100 plus
  // their index, keys[31] as 131. Stick angles are tenths of a degree clockwise from the right, so
  // down is 900; hat angles are hundredths, so 4500 is up-right.
  const Case cases[] = {
      {"nothing held", [](engine::InputState&) {}, KeyInput(0x001), 0},
      {"four-way direction", [](engine::InputState& s) { s.direction4 = 6; }, KeyInput(0x001), 6},
      {"cancel alone of all three", [](engine::InputState& s) { s.buttonHeld[engine::kCancel] = 1; }, KeyInput(0x071), 11},
      {"confirm before cancel", [](engine::InputState& s) { s.buttonHeld[0] = s.buttonHeld[1] = 1; }, KeyInput(0x071), 10},
      {"up only while held", [](engine::InputState& s) { s.upHeld = 1; }, KeyInput(0x003), 8},
      {"no key", [](engine::InputState&) {}, KeyInput(0x100), 0},
      {"any key", [](engine::InputState& s) { s.keys[31] = 1; }, KeyInput(0x100), 131},
      {"wanted key down", [](engine::InputState& s) { s.keys[30] = 1; }, KeyInput(0x1100, {130}), 130},
      {"wanted key up", [](engine::InputState& s) { s.keys[31] = 1; }, KeyInput(0x1100, {130}), 0},
      {"pad button", [](engine::InputState& s) { s.padBits = 0x20; }, KeyInput(0x200), 302},
      {"left mouse button", [](engine::InputState& s) { s.mouseHeld[engine::kMouseLeft] = 1; }, KeyInput(0x310), 20},
      {"middle mouse button", [](engine::InputState& s) { s.mouseHeld[engine::kMouseMiddle] = 1; }, KeyInput(0x370), 22},
      {"mouse x", [](engine::InputState& s) { s.mouseX = 123; }, KeyInput(0x301), 123},
      {"wheel", [](engine::InputState& s) { s.wheelSteps = -2; }, KeyInput(0x303), -2},
      {"stick at rest angle", [](engine::InputState&) {}, KeyInput(0x403), 0},
      {"stick right", [](engine::InputState& s) { s.leftStickX = 1000; }, KeyInput(0x403), 0},
      {"stick down", [](engine::InputState& s) { s.leftStickY = 1000; }, KeyInput(0x403), 900},
      {"stick left", [](engine::InputState& s) { s.leftStickX = -1000; }, KeyInput(0x403), 1800},
      {"stick up", [](engine::InputState& s) { s.leftStickY = -1000; }, KeyInput(0x403), 2700},
      {"stick distance", [](engine::InputState& s) { s.leftStickX = 300, s.leftStickY = 400; }, KeyInput(0x404), 500},
      {"right trigger", [](engine::InputState& s) { s.rightTrigger = 700; }, KeyInput(0x40A), 700},
      {"hat eight ways", [](engine::InputState& s) { s.povAngle = 4500; }, KeyInput(0x502), 9},
      {"hat up", [](engine::InputState& s) { s.povAngle = 4500; }, KeyInput(0x503), 8},
      {"hat right", [](engine::InputState& s) { s.povAngle = 4500; }, KeyInput(0x506), 6},
      {"hat four ways keeps the axis", [](engine::InputState& s) { s.povAngle = 4500, s.povDirection = 9000; }, KeyInput(0x501), 6},
      {"hat released", [](engine::InputState&) {}, KeyInput(0x503), 0},
      {"no touch", [](engine::InputState&) {}, KeyInput(0x601, {0}), -1},
  };
  for (const Case& c : cases) {
    // Some cases expect a released device, so nothing set by the case before may remain.
    input = engine::InputState();
    c.prepare(input);
    EXPECT_EQ(Immediate(c.command), c.want) << c.name;
    // None of these options has the wait bit 0x80, so no wait may be left behind, even where the
    // result is 0.
    EXPECT_EQ(context.keyWaitActive, 0) << c.name;
  }
}

TEST_F(KeyInputTest, TouchPointsScaledAndBounded) {
  services.touches = {{100, 50, -7}, {5000, -10, 3}};
  // Positions are divided by the scale: 100 becomes 50 and 50 becomes 25. The second point's 5000
  // would be 2500 but is held at 320, and its -10 at 0. The third value comes back without its
  // sign, and point 2 does not exist, which gives -1.
  services.scale = 2.0;
  EXPECT_EQ(Immediate(KeyInput(0x1601, {0})), 50);
  EXPECT_EQ(Immediate(KeyInput(0x1602, {0})), 25);
  EXPECT_EQ(Immediate(KeyInput(0x1603, {0})), 7);
  EXPECT_EQ(Immediate(KeyInput(0x1601, {1})), 320);
  EXPECT_EQ(Immediate(KeyInput(0x1602, {1})), 0);
  EXPECT_EQ(Immediate(KeyInput(0x1601, {2})), -1);
  // A command without the point number reads the first point.
  EXPECT_EQ(Immediate(KeyInput(0x601)), 50);
}

// A key counts as new if it is down now and was not in the previous state. Key 30 is already down
// when the wait begins and is therefore not taken, however long it is held.
TEST_F(KeyInputTest, WaitingForAKeyTakesOnlyANewPress) {
  input.keys[30] = 1;  // pressed in the frame the wait starts
  SetV(1, -1);
  Start(KeyInput(0x180));
  EXPECT_EQ(context.keyWaitActive, 1);
  // The context already stands behind the command, so the end of the wait has no line to advance.
  EXPECT_EQ(context.line, 1);

  // Copying the current keys to the previous ones plays the part of the next frame's poll.
  std::copy(std::begin(input.keys), std::end(input.keys), std::begin(input.previousKeys));
  input.keys[1] = 1;  // Escape is never taken
  RunKeyInputStep(context);
  EXPECT_EQ(context.keyWaitActive, 1);
  EXPECT_EQ(V(1), -1);

  std::copy(std::begin(input.keys), std::end(input.keys), std::begin(input.previousKeys));
  input.keys[31] = 1;
  RunEventContext(context);  // the run loop runs the installed key wait
  EXPECT_EQ(context.keyWaitActive, 0);
  EXPECT_EQ(V(1), 131);
  // The turn that stores the key ends there; the event reaches its end only in the following one.
  EXPECT_FALSE(context.Idle());
  RunEventContext(context);  // the event goes on in the next turn
  EXPECT_TRUE(context.Idle());
}

// The key a key input waits for is stored in a later frame, after another context (a parallel
// event) may have run commands: the reports of the store name the key-input command, and the
// run loop's report of a database cell the store was refused comes at once, for that command.
TEST_F(KeyInputTest, AWaitedKeyIsStoredWithReportsAtItsCommand) {
  GetDataServices().processingPointText = [] { return engine::ProcessingPointText(); };
  // The reporter's words for line 1 of common event 0 (the key input's place).
  const std::string commandPoint = "処理地点:【コモンEv 0 行 1 】";
  struct Row {
    const char* name;
    std::int32_t target;
    std::vector<Report> expected;
  };
  // Both targets refuse the store. In 1005000000 the type number is 5, which does not exist; that
  // row expects two reports, one from the database and one from the run loop.
  const Row rows[] = {
      {"a map event's self variable, while no map event runs",
       1100002,
       {{"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002", commandPoint, ""}}},
      {"a cell of a User DB type that does not exist",
       1005000000,
       {{"【ユーザDB】エラー：存在しないタイプ番号 5 を読みに行っています", commandPoint, ""},
        {"Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました", "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    input = engine::InputState();
    ASSERT_EQ(script::LoadCommonEvents(
                  {script::MakeCommonEvent({script::Comment(), MakeCommand(cmd::kKeyInput, 0, {row.target, 0x090}),
                                            script::Operation(kVar + 2, 1, 0, script::kAdd)}),
                   script::MakeCommonEvent({script::Operation(kVar + 3, 1, 0, script::kAdd), script::Wait(5)})}),
              1);
    SetV(2, 0);
    EventContext waiting;
    StartEventContext(waiting, &CommonEvents()[0].commands, -1, 0);
    engine::World().commandsThisFrame = 0;
    RunEventContext(waiting);
    ASSERT_EQ(waiting.keyWaitActive, 1);
    EventContext parallel;
    StartEventContext(parallel, &CommonEvents()[1].commands, -1, 1);
    RunEventContext(parallel);
    // The other event must be the last one that ran. Otherwise the reports could name the right
    // command by chance, simply because the waiting context was still the running one.
    ASSERT_EQ(engine::World().runningContext, &parallel);
    input.buttonPressed[engine::kConfirm] = 1;
    RunEventContext(waiting);
    EXPECT_EQ(waiting.keyWaitActive, 0);
    ASSERT_EQ(reports.size(), row.expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].message, row.expected[i].message) << i;
      EXPECT_EQ(reports[i].detail, row.expected[i].detail) << i;
      EXPECT_EQ(reports[i].point, row.expected[i].point) << i;
    }
    RunEventContext(waiting);  // the event goes on after the command in the next turn
    EXPECT_EQ(V(2), 1);
    // No further report may follow in the next turn, and the error flag must be back at 0, so the
    // failed store is reported once and not blamed on a later command.
    EXPECT_EQ(reports.size(), row.expected.size());
    EXPECT_EQ(DatabaseErrorFlag, 0);
    reports.clear();
  }
}

// Goes through the ways a wait can hold or end. For the mouse position 0 counts as no input yet,
// so only the 4 ends the wait, whereas touch ends at once with -1.
TEST_F(KeyInputTest, WaitingSteps) {
  // The mouse at the left edge gives 0 and the wait goes on.
  SetV(1, -1);
  Start(KeyInput(0x381));
  RunKeyInputStep(context);
  EXPECT_EQ(context.keyWaitActive, 1);
  EXPECT_EQ(V(1), -1);
  input.mouseX = 4;
  RunKeyInputStep(context);
  EXPECT_EQ(V(1), 4);

  // Touch without a touch point stores -1 at once.
  Start(KeyInput(0x1681, {0}));
  RunKeyInputStep(context);
  EXPECT_EQ(context.keyWaitActive, 0);
  EXPECT_EQ(V(1), -1);

  // Confirm: held is not enough, a press or a repeat pulse with repeat on is.
  input = engine::InputState();
  Start(KeyInput(0x090));
  input.buttonHeld[engine::kConfirm] = 1;
  input.confirmRepeat = 1;
  RunKeyInputStep(context);
  EXPECT_EQ(context.keyWaitActive, 1);
  // The repeat pulse was there in the step before but was ignored while the repeat setting was
  // off. Nothing else changes, so the 10 is due to this setting alone.
  services.confirmRepeat = 1;
  RunKeyInputStep(context);
  EXPECT_EQ(V(1), 10);

  // An open text input holds the step.
  Start(KeyInput(0x381));
  input.mouseX = 9;
  // The mouse position would already end the wait, but the run loop leaves the step alone while
  // the text input is open. Once it closes, the same position is taken.
  GetEventTextInput().inputState = 1;
  RunEventContext(context);
  EXPECT_EQ(context.keyWaitActive, 1);
  GetEventTextInput().inputState = 0;
  RunEventContext(context);
  EXPECT_EQ(V(1), 9);
}

class InputSimulationTest : public DataCommandTest {
 protected:
  engine::InputState& input = engine::GetInputState();
};

TEST_F(InputSimulationTest, VirtualInputsForTheNextPoll) {
  // Key codes are reduced by 100 and held within the 256 keys: 50 gives key 0 and 400 gives key
  // 255. The third command requests a button and a direction together.
  Run({MakeCommand(cmd::kInputSimulation, 0, {0x10000000, 50}),
       MakeCommand(cmd::kInputSimulation, 0, {0x10000000, 400}),
       MakeCommand(cmd::kInputSimulation, 0, {0x01 | 0x80})});
  EXPECT_EQ(input.virtualKeys[0], 1);
  EXPECT_EQ(input.virtualKeys[255], 1);
  EXPECT_EQ(input.virtualButtons[0], 1);
  EXPECT_EQ(input.virtualButtons[1], 0);
  EXPECT_EQ(input.virtualDirections[0], 1);
  EXPECT_EQ(input.virtualDirections[1], 0);
  EXPECT_EQ(input.virtualRequested, 1);

  SetV(2, 30);
  // The first value serves twice: the 30 from variable 2 becomes both the mouse x and the wheel
  // steps, while the literal 40 is the y.
  Run({MakeCommand(cmd::kInputSimulation, 0, {0x20000000 | 0x1 | 0x4 | 0x8 | 0x10, kVar + 2, 40})});
  EXPECT_EQ(input.virtualMouseButtons[0], 1);
  EXPECT_EQ(input.virtualMouseButtons[1], 1);
  EXPECT_EQ(input.virtualMouseButtons[2], 0);
  EXPECT_EQ(input.virtualMouseX, 30);
  EXPECT_EQ(input.virtualMouseY, 40);
  EXPECT_EQ(input.virtualWheelSet, 1);
  EXPECT_EQ(input.virtualWheelSteps, 30);
}

TEST_F(InputSimulationTest, EnablesStay) {
  // The switches are global and keep their state, so the test begins with everything on.
  std::fill(std::begin(input.keyEnabled), std::end(input.keyEnabled), 1);
  std::fill(std::begin(input.readEnabled), std::end(input.readEnabled), 1);
  std::fill(std::begin(input.playerEnabled), std::end(input.playerEnabled), 1);
  // For keys, 0x100 switches off and its absence switches on. The value -1 means all 256 keys; a
  // code such as 130 means key 30 alone.
  Run({MakeCommand(cmd::kInputEnable, 0, {0x10000100, -1})});
  EXPECT_EQ(std::count(std::begin(input.keyEnabled), std::end(input.keyEnabled), 0), 256);
  Run({MakeCommand(cmd::kInputEnable, 0, {0x10000000, -1})});
  EXPECT_EQ(std::count(std::begin(input.keyEnabled), std::end(input.keyEnabled), 1), 256);
  Run({MakeCommand(cmd::kInputEnable, 0, {0x10000100, 130})});
  EXPECT_EQ(input.keyEnabled[30], 0);
  EXPECT_EQ(std::count(std::begin(input.keyEnabled), std::end(input.keyEnabled), 0), 1);

  // There are two levels for the buttons: 0x100 clears only the player's switch and leaves reading
  // on, while 0x200 below clears both. Buttons not named in the command keep their state, as
  // cancel does here.
  Run({MakeCommand(cmd::kInputEnable, 0, {0x100 | 0x01 | 0x80})});
  EXPECT_EQ(input.readEnabled[engine::kReadConfirm], 1);
  EXPECT_EQ(input.playerEnabled[engine::kReadConfirm], 0);
  EXPECT_EQ(input.playerEnabled[engine::kReadUp], 0);
  EXPECT_EQ(input.playerEnabled[engine::kReadCancel], 1);
  Run({MakeCommand(cmd::kInputEnable, 0, {0x200 | 0x02})});
  EXPECT_EQ(input.readEnabled[engine::kReadCancel], 0);
  EXPECT_EQ(input.playerEnabled[engine::kReadCancel], 0);

  input.mouseEnabled = input.padEnabled = 1;
  Run({MakeCommand(cmd::kInputEnable, 0, {0x10000101}), MakeCommand(cmd::kInputEnable, 0, {0x10000102})});
  EXPECT_EQ(input.mouseEnabled, 0);
  EXPECT_EQ(input.padEnabled, 0);
  // Low digit 1 is the mouse and 2 the pad, and 3 takes in the keyboard as well: key 30, switched
  // off further up, is on again.
  Run({MakeCommand(cmd::kInputEnable, 0, {0x10000003})});
  EXPECT_EQ(input.mouseEnabled, 1);
  EXPECT_EQ(input.padEnabled, 1);
  EXPECT_EQ(input.keyEnabled[30], 1);
}

}  // namespace
}  // namespace datacmdtest
