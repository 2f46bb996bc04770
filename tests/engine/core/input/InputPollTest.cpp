/*
 * Drives PollInput with simulated keys, mouse, wheel and pad, and checks the single InputState
 * that the polls update. A test sets plain fields on the fake devices, calls Poll and reads the
 * state; presses, repeats and drags depend on earlier polls, so the number and order of Poll calls
 * matter. Table tests call SetUp again per row to drop that memory, but SetUp leaves the fake
 * devices as they are, so a row must overwrite or clear what it uses. Replay tests feed the same
 * poll from a stream, which then decides the buttons the game sees.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/input/InputState.h"
#include "tests/engine/core/input/InputFakes.h"

namespace engine {
namespace {

using testing::InputTestBase;

class PollInputTest : public InputTestBase {};

// Which flag a key drives, read as held and pressed.
struct KeyCase {
  const char* name;
  // Index into the fake's 256 key bytes, so it is a plain key number without the 100 that
  // configuration codes add.
  int keyNumber;
  // A function instead of a member pointer, because some flags are array elements, such as
  // buttonHeld[kConfirm], and others are single fields, such as escapeHeld.
  std::function<std::uint8_t(const InputState&)> held;
  std::function<std::uint8_t(const InputState&)> pressed;
};

TEST_F(PollInputTest, AKeyIsPressedOnlyAtTheFirstPollOfItsHold) {
  // The keypad Enter row reads the live button fields, the other confirm rows the game's; outside
  // playback both follow the keyboard. F9 is given as the bare number 67, which is F1 at 59 plus
  // 8.
  const KeyCase cases[] = {
      {"Z confirms", key::Z, [](auto& s) { return s.buttonHeld[kConfirm]; }, [](auto& s) { return s.buttonPressed[kConfirm]; }},
      {"Enter confirms", key::Enter, [](auto& s) { return s.buttonHeld[kConfirm]; }, [](auto& s) { return s.buttonPressed[kConfirm]; }},
      {"keypad Enter confirms", key::PadEnter, [](auto& s) { return s.liveButtonHeld[kConfirm]; }, [](auto& s) { return s.liveButtonPressed[kConfirm]; }},
      {"X cancels", key::X, [](auto& s) { return s.buttonHeld[kCancel]; }, [](auto& s) { return s.buttonPressed[kCancel]; }},
      {"Insert cancels", key::Insert, [](auto& s) { return s.buttonHeld[kCancel]; }, [](auto& s) { return s.buttonPressed[kCancel]; }},
      {"Escape", key::Escape, [](auto& s) { return s.escapeHeld; }, [](auto& s) { return s.escapePressed; }},
      {"right Shift is sub", key::RightShift, [](auto& s) { return s.buttonHeld[kSub]; }, [](auto& s) { return s.buttonPressed[kSub]; }},
      {"C is sub", key::C, [](auto& s) { return s.buttonHeld[kSub]; }, [](auto& s) { return s.buttonPressed[kSub]; }},
      {"right Ctrl", key::RightCtrl, [](auto& s) { return s.ctrlHeld; }, [](auto& s) { return s.ctrlPressed; }},
      {"Pause is a system key", key::Pause, [](auto& s) { return s.systemKeyHeld; }, [](auto& s) { return s.systemKeyPressed; }},
      {"keypad 8 is up", key::Pad8, [](auto& s) { return s.upHeld; }, [](auto& s) { return s.upPressed; }},
      {"F9", 67, [](auto& s) { return s.functionHeld[9]; }, [](auto& s) { return s.functionPressed[9]; }},
      {"F12", key::F12, [](auto& s) { return s.functionHeld[12]; }, [](auto& s) { return s.functionPressed[12]; }},
  };
  for (const KeyCase& c : cases) {
    // The fixture has run SetUp once already. Running it again forgets the previous key's hold, so
    // the first poll of each row really is the first of its hold.
    SetUp();
    devices.keys[c.keyNumber] = 1;
    InputState& first = Poll();
    EXPECT_EQ(c.held(first), 1) << c.name;
    EXPECT_EQ(c.pressed(first), 1) << c.name;
    InputState& second = Poll();
    EXPECT_EQ(c.held(second), 1) << c.name;
    EXPECT_EQ(c.pressed(second), 0) << c.name;
    // This tests the release and also cleans up for the next row: SetUp does not clear
    // devices.keys, so a key left at 1 would still be down there.
    devices.keys[c.keyNumber] = 0;
    InputState& third = Poll();
    EXPECT_EQ(c.held(third), 0) << c.name;
    EXPECT_EQ(c.pressed(third), 0) << c.name;
  }
}

// The flag works on the falling edge: it is 0 while the key is down, 1 for the one poll that finds
// it up again, and 0 after that.
TEST_F(PollInputTest, F10ReportsItsRelease) {
  devices.keys[key::F10] = 1;
  EXPECT_EQ(Poll().f10Released, 0);
  devices.keys[key::F10] = 0;
  EXPECT_EQ(Poll().f10Released, 1);
  EXPECT_EQ(Poll().f10Released, 0);
}

TEST_F(PollInputTest, KeyRepeatFollowsTheFrameRate) {
  struct Case {
    int frameTicks;
    std::vector<int> directionPulses;  // polls (from 1) with direction4Repeat set
    std::vector<int> confirmPulses;
  };
  // At 1 tick a direction pulses on the press and 16 polls later, then every 5 polls: 1, 17, 22,
  // 27. At 2 ticks both waits are halved and rounded down to 8 and 2, giving 1, 9, 11. Confirm has
  // no pulse on the press itself; its first comes at poll 16 or 8, because the press is already
  // reported by buttonPressed.
  const Case cases[] = {
      {1, {1, 17, 22, 27}, {16, 21, 26}},
      {2, {1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27}, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26}},
  };
  for (const Case& c : cases) {
    SetUp();
    StartUpState().FrameTicks = c.frameTicks;
    devices.keys[key::Down] = 1;
    devices.keys[key::Z] = 1;
    std::vector<int> directions, confirms;
    // Polls are counted from 1 to match the tables. Stopping at 27 takes in the third repeat of
    // the slow case, so both the first wait and the steady gap are checked.
    for (int poll = 1; poll <= 27; ++poll) {
      const InputState& s = Poll();
      if (s.direction4Repeat != 0) {
        EXPECT_EQ(s.direction4Repeat, 2);
        EXPECT_EQ(s.verticalRepeat, 2);
        directions.push_back(poll);
      }
      if (s.confirmRepeat) confirms.push_back(poll);
    }
    EXPECT_EQ(directions, c.directionPulses) << c.frameTicks;
    EXPECT_EQ(confirms, c.confirmPulses) << c.frameTicks;
    // The hold counter counts polls and is not scaled by the frame ticks: it ends at 27 in both
    // cases.
    EXPECT_EQ(GetInputState().confirmHoldFrames, 27);
  }
}

TEST_F(PollInputTest, TheLastPressedDirectionWins) {
  devices.keys[key::Left] = 1;
  // Poll returns a reference to the one global state, so s shows the new values after every later
  // Poll() whose result is dropped. Directions are numbered as on a numeric keypad: 2 down, 4
  // left, 6 right, 8 up.
  InputState& s = Poll();
  EXPECT_EQ(s.direction8, 4);
  EXPECT_EQ(s.direction4, 4);
  EXPECT_EQ(s.direction4Pressed, 4);
  // Left stays down as well. The newer key wins while both are held, and this counts as a fresh
  // press of 6.
  devices.keys[key::Right] = 1;
  Poll();
  EXPECT_EQ(s.direction8, 6);
  EXPECT_EQ(s.direction4, 6);
  EXPECT_EQ(s.horizontalPressed, 6);
  EXPECT_EQ(s.direction8Changed, 6);
  // Releasing the newer key falls back to Left. Left has been held throughout, so the direction
  // returns to 4 but no new press is reported.
  devices.keys[key::Right] = 0;
  Poll();
  EXPECT_EQ(s.direction8, 4);
  EXPECT_EQ(s.direction4, 4);
  EXPECT_EQ(s.direction4Pressed, 0);
  // A second axis makes a diagonal for the 8-way direction; the 4-way takes the newest.
  devices.keys[key::Up] = 1;
  // Left and Up together make 7, the upper left key of the keypad, while the 4-way value takes 8
  // because Up is newer.
  Poll();
  EXPECT_EQ(s.direction8, 7);
  EXPECT_EQ(s.direction4, 8);
  devices.keys[key::Up] = 0;
  Poll();
  EXPECT_EQ(s.direction4, 4);
}

TEST_F(PollInputTest, StickDirectionsAndDeadZone) {
  struct Case {
    int x, y;
    bool up, down, left, right;
  };
  // The dead zone goes by the length of the stick vector, not by each axis. A lone -49 is ignored
  // and so is (-35, -35), about 49.5 long, but (-36, -36), about 50.9 long, counts on both axes
  // although each part is smaller than 49.
  const Case cases[] = {
      {0, -1000, true, false, false, false},  {707, -707, true, false, false, true},
      {0, 1000, false, true, false, false},   {-1000, 0, false, false, true, false},
      {1000, 0, false, false, false, true},   {0, -49, false, false, false, false},
      {-35, -35, false, false, false, false}, {-36, -36, true, false, true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    devices.raw.X = c.x;
    devices.raw.Y = c.y;
    const InputState& s = Poll();
    EXPECT_EQ(s.upHeld, c.up) << c.x << "," << c.y;
    EXPECT_EQ(s.downHeld, c.down) << c.x << "," << c.y;
    EXPECT_EQ(s.leftHeld, c.left) << c.x << "," << c.y;
    EXPECT_EQ(s.rightHeld, c.right) << c.x << "," << c.y;
    // The dead zone affects the direction flags only; the stick value itself is passed on
    // unchanged, even for a small tilt such as -35.
    EXPECT_EQ(s.leftStickX, c.x);
  }
  // The stick setting off, or the up direction disabled, reads nothing from the stick.
  SetUp();
  devices.raw.Y = -1000;
  // Set after SetUp, which starts from fresh input globals, and before the poll that has to obey
  // it.
  LiveInputSettings().stickDirections = 0;
  EXPECT_EQ(Poll().upHeld, 0);
  SetUp();
  devices.raw.Y = -1000;
  GetInputState().readEnabled[kReadUp] = 0;
  EXPECT_EQ(Poll().upHeld, 0);
  // The fake starts with -1 here, so 0.15 shows that the input code has handed its own dead zone
  // to the device.
  EXPECT_EQ(devices.deadZone, 0.15);
}

TEST_F(PollInputTest, PovHatDirections) {
  struct Case {
    // Pure means straight up, right, down or left. The hat's last pure angle decides which half of
    // a later diagonal is reported as povDirection.
    int lastPure;  // a pure angle polled first, -1 none
    int angle;
    bool up, right, down, left;
    int povDirection;
  };
  // Angles are hundredths of a degree, clockwise from up. A diagonal holds both of its directions,
  // and povDirection is the one newly added: 0 then 4500 gives 9000, and 9000 then 4500 gives 0.
  // If the earlier angle is no neighbour of the diagonal, or there was none, the vertical half is
  // taken: 18000 then 4500 gives 0, and 13500 alone gives 18000.
  const Case cases[] = {
      {0, 4500, true, true, false, false, 9000},       {9000, 4500, true, true, false, false, 0},
      {18000, 4500, true, true, false, false, 0},      {-1, 13500, false, true, true, false, 18000},
      {9000, 13500, false, true, true, false, 18000},  {18000, 13500, false, true, true, false, 9000},
      {27000, 31500, true, false, false, true, 0},     {0, 31500, true, false, false, true, 27000},
      {-1, 27000, false, false, false, true, 27000},
  };
  for (const Case& c : cases) {
    SetUp();
    // Rows with -1 skip this poll, so the fresh state has no earlier angle to go by.
    if (c.lastPure >= 0) {
      devices.raw.POV[0] = c.lastPure;
      Poll();
    }
    devices.raw.POV[0] = c.angle;
    const InputState& s = Poll();
    EXPECT_EQ(s.upHeld, c.up) << c.lastPure << " " << c.angle;
    EXPECT_EQ(s.rightHeld, c.right) << c.lastPure << " " << c.angle;
    EXPECT_EQ(s.downHeld, c.down) << c.lastPure << " " << c.angle;
    EXPECT_EQ(s.leftHeld, c.left) << c.lastPure << " " << c.angle;
    EXPECT_EQ(s.povDirection, c.povDirection) << c.lastPure << " " << c.angle;
    EXPECT_EQ(s.povAngle, c.angle);
  }
}

TEST_F(PollInputTest, AHatNotCentredAtStartIsIgnoredUntilCentred) {
  devices.raw.POV[0] = 0;
  // Called while the hat reads 0, which is up and not centred. The pump count shows that the check
  // ran the library's message processing once before judging the hat.
  CheckPadPovAtStart();
  EXPECT_EQ(services.pumps, 1);
  EXPECT_EQ(GetInputState().povTrusted, 0);
  EXPECT_EQ(Poll().upHeld, 0);
  // One centred reading is enough to accept the hat again, and from the next poll its up counts as
  // a direction.
  devices.raw.POV[0] = -1;
  EXPECT_EQ(Poll().povTrusted, 1);
  devices.raw.POV[0] = 0;
  EXPECT_EQ(Poll().upHeld, 1);
}

TEST_F(PollInputTest, TriggersByPadKind) {
  struct Case {
    const char* name;
    bool xinput;
    int kind;
    // With 0 here both triggers read -1, which keeps "not available" apart from 0, a trigger at
    // rest.
    int directInputSetting;
    bool leftButton;
    int left, right;
    int rightStickX, rightStickY;
    int extraBits;
  };
  // Axes of the raw state: Z 100, Rx -200, Ry 0, Rz 300; XInput triggers 255 and 9.
  const Case cases[] = {
      {"XInput", true, 2, 1, false, 1000, 35, -200, 0, 0x4000},
      {"setting off", false, 3, 0, true, -1, -1, -200, 0, 0},
      {"trigger buttons", false, 7, 1, true, 1000, 0, -200, 0, 0},
      {"half axes", false, 4, 1, true, 400, 0, 100, 300, 0},
      {"full axes", false, -1, 1, true, -200, 0, 100, 300, 0},
      {"full axes released", false, -1, 1, false, 0, 0, 100, 300, 0},
  };
  // Each row writes every device field it depends on, because the fakes keep their values across
  // SetUp.
  for (const Case& c : cases) {
    SetUp();
    devices.raw.Z = 100;
    devices.raw.Rx = -200;
    devices.raw.Ry = 0;
    devices.raw.Rz = 300;
    // Button 6 gates the left trigger. With half axes the expected 400 is Rx moved up and halved,
    // (-200 + 1000) / 2; with full axes it is Rx itself, -200, and 0 once the button is up. Button
    // 7 is never set, so the right side gives 0 in these cases.
    devices.raw.Buttons[6] = c.leftButton ? 0x80 : 0;
    devices.xinput = c.xinput;
    // XInput triggers are scaled from 0..255 to 0..1000: 255 becomes 1000, and 9 becomes 9 * 1000
    // / 255, cut to 35.
    devices.xinputState.LeftTrigger = 255;
    devices.xinputState.RightTrigger = 9;
    devices.kind = c.kind;
    LiveInputSettings().directInputTriggers = c.directInputSetting;
    const InputState& s = Poll();
    EXPECT_EQ(s.leftTrigger, c.left) << c.name;
    EXPECT_EQ(s.rightTrigger, c.right) << c.name;
    // The right stick comes from Rx and Ry (-200, 0) in the first three rows, but from Z and Rz
    // (100, 300) where Rx serves as a trigger axis.
    EXPECT_EQ(s.rightStickX, c.rightStickX) << c.name;
    EXPECT_EQ(s.rightStickY, c.rightStickY) << c.name;
    // The mask leaves just the two top bits of the pad word. The fully pulled XInput trigger sets
    // 0x4000, which also drives kFourth; the right one at 35 sets nothing.
    EXPECT_EQ(s.padBits & 0xC000, c.extraBits) << c.name;
    EXPECT_EQ(s.liveButtonHeld[kFourth], c.extraBits ? 1 : 0) << c.name;
  }
}

TEST_F(PollInputTest, PadButtonsFollowTheConfiguredMasks) {
  devices.padBits = 0x20;
  EXPECT_EQ(Poll().buttonHeld[kCancel], 1);
  // The pad still sends 0x20, so moving cancel to 0x80 alone turns it off.
  LiveKeyConfig().padMasks[kCancel] = 0x80;
  EXPECT_EQ(Poll().buttonHeld[kCancel], 0);
  // The pad now sends the bit that cancel is mapped to, so the zero comes from the disabled pad
  // and not from the mask. The triggers fall back to -1 too.
  GetInputState().padEnabled = 0;
  devices.padBits = 0x80;
  EXPECT_EQ(Poll().buttonHeld[kCancel], 0);
  EXPECT_EQ(GetInputState().padBits, 0);
  EXPECT_EQ(GetInputState().leftTrigger, -1);
}

TEST_F(PollInputTest, MouseButtonsCountInsideTheScreenAndStayHeldWhileDragged) {
  devices.mouseButtons = 1;
  // 700 lies beyond the 640 wide screen, so a press that begins here is not taken.
  devices.mouseX = 700;
  devices.mouseY = 100;
  InputState& s = Poll();
  EXPECT_EQ(s.mouseHeld[kMouseLeft], 0);
  // The button is let go and polled inside the screen first, so that the next press starts fresh
  // and the last position is 320.
  devices.mouseButtons = 0;
  devices.mouseX = 320;
  Poll();
  devices.mouseButtons = 1 | 4;
  Poll();
  EXPECT_EQ(s.mouseHeld[kMouseLeft], 1);
  EXPECT_EQ(s.mousePressed[kMouseLeft], 1);
  EXPECT_EQ(s.mouseHeld[kMouseMiddle], 1);
  // The drag leaves the screen, yet the hold that began inside goes on. The movement is taken
  // between clamped positions, 640 - 320 = 320, and not from the raw 900.
  devices.mouseX = 900;
  Poll();
  EXPECT_EQ(s.mouseHeld[kMouseLeft], 1);
  EXPECT_EQ(s.mousePressed[kMouseLeft], 0);
  EXPECT_EQ(s.mouseX, 640);
  EXPECT_EQ(s.mouseRawX, 900);
  EXPECT_EQ(s.mouseMoveX, 320);
}

TEST_F(PollInputTest, MousePositionIsClampedAndScaled) {
  struct Case {
    int scale, x, y, gameX, gameY;
  };
  // The position is limited to 0..640 and 0..480, both ends included, and then divided by the
  // scale: at scale 2, 500 becomes 480 / 2 = 240, not 250. At scale 1 a mouse beyond the right
  // edge reads 640, one past the last pixel.
  const Case cases[] = {{2, 639, 479, 319, 239}, {2, -5, 500, 0, 240}, {1, 639, 479, 639, 479}, {1, 641, -1, 640, 0}};
  for (const Case& c : cases) {
    SetUp();
    StartUpState().ScreenScale = c.scale;
    devices.mouseX = c.x;
    devices.mouseY = c.y;
    const InputState& s = Poll();
    EXPECT_EQ(s.mouseX, c.gameX) << c.x;
    EXPECT_EQ(s.mouseY, c.gameY) << c.y;
  }
}

TEST_F(PollInputTest, WheelCountsOnlyAfterTwoActivePolls) {
  devices.wheel = 3;
  EXPECT_EQ(Poll().wheelSteps, 0);
  // The wheel is set again before each poll because reading the fake empties it, as a real step
  // counter would.
  devices.wheel = 3;
  EXPECT_EQ(Poll().wheelSteps, 0);
  devices.wheel = 3;
  EXPECT_EQ(Poll().wheelSteps, 3);
  // The flag must go with the value. The device wheel is empty by now, so the -2 can only be the
  // simulated one.
  GetInputState().virtualWheelSet = 1;
  GetInputState().virtualWheelSteps = -2;
  EXPECT_EQ(Poll().wheelSteps, -2);
}

TEST_F(PollInputTest, SimulatedInputLastsOnePoll) {
  InputState& s = GetInputState();
  s.virtualButtons[kConfirm] = 1;
  s.virtualKeys[key::Left] = 1;
  s.virtualKeys[key::Enter] = 1;
  s.virtualMouseButtons[2] = 1;  // right, in the simulated order left, middle, right
  s.virtualMouseX = 100;
  Poll();
  EXPECT_EQ(s.buttonHeld[kConfirm], 1);
  EXPECT_EQ(s.leftHeld, 1);
  EXPECT_EQ(s.virtualEnter, 1);  // kept for the event text input until the next poll
  EXPECT_EQ(s.keys[key::Enter], 1);
  EXPECT_EQ(s.mouseHeld[kMouseRight], 1);
  EXPECT_EQ(s.mouseX, 100);
  EXPECT_EQ(s.virtualMouseX, kNoVirtualMouse);
  // Nothing is simulated again before this poll, so it shows that the previous one used up the
  // requests.
  Poll();
  EXPECT_EQ(s.buttonHeld[kConfirm], 0);
  EXPECT_EQ(s.leftHeld, 0);
  EXPECT_EQ(s.virtualEnter, 0);
  EXPECT_EQ(s.mouseHeld[kMouseRight], 0);
}

TEST_F(PollInputTest, EnablesGateTheDevicesButNotSimulatedInput) {
  InputState& s = GetInputState();
  // keyEnabled works at the lowest level: the disabled key does not even reach keys.
  s.keyEnabled[key::Z] = 0;
  devices.keys[key::Z] = 1;
  Poll();
  EXPECT_EQ(s.buttonHeld[kConfirm], 0);
  EXPECT_EQ(s.keys[key::Z], 0);
  s.keyEnabled[key::Z] = 1;
  // readEnabled works one level up: the key is seen in keys, but it no longer confirms.
  s.readEnabled[kReadConfirm] = 0;
  Poll();
  EXPECT_EQ(s.keys[key::Z], 1);
  EXPECT_EQ(s.buttonHeld[kConfirm], 0);
  s.virtualButtons[kConfirm] = 1;
  Poll();
  EXPECT_EQ(s.buttonHeld[kConfirm], 1);
  // The position set below lies inside the screen, so the disabled mouse is the only reason for
  // the click not to count.
  s.mouseEnabled = 0;
  devices.mouseButtons = 1;
  devices.mouseX = 10;
  devices.mouseY = 10;
  Poll();
  EXPECT_EQ(s.mouseHeld[kMouseLeft], 0);
}

TEST_F(PollInputTest, AnInactiveWindowReadsOnlyTheRawKeys) {
  services.active = false;
  devices.keys[key::Z] = 1;
  devices.keys[key::LeftWindows] = 1;
  devices.padBits = 0x10;
  InputState& s = GetInputState();
  // X is simulated, not held on the device, and still cancels: simulated input gets through in an
  // inactive window where the keyboard and the pad do not.
  s.virtualKeys[key::X] = 1;
  Poll();
  EXPECT_EQ(s.rawKeys[key::Z], 1);
  EXPECT_EQ(s.keys[key::Z], 0);
  EXPECT_EQ(s.buttonHeld[kConfirm], 0);
  EXPECT_EQ(s.buttonHeld[kCancel], 1);
  EXPECT_EQ(s.windowsKeyHeld, 1);
  EXPECT_EQ(s.windowsKeyPressed, 1);
  EXPECT_EQ(s.padBits, 0);
}

TEST_F(PollInputTest, BackgroundTimeIsAddedWhenTheWindowIsActiveAgain) {
  services.foreground = false;
  services.active = false;
  services.nowMs = 5000;
  Poll();
  EXPECT_EQ(LoopState().BackgroundTotalMs, 0);
  // The frame loop notes the background after the frame; the next active poll adds the time.
  LoopState().InBackground = 1;
  LoopState().BackgroundSinceMs = 5000;
  services.active = true;
  services.foreground = true;
  // 8000 - 5000 adds 3000 ms, and the background mark is cleared so that the same span is not
  // added twice.
  services.nowMs = 8000;
  devices.wheel = 4;
  Poll();
  EXPECT_EQ(LoopState().BackgroundTotalMs, 3000);
  EXPECT_EQ(LoopState().InBackground, 0);
  // The fake empties its wheel when read, so 0 means the returning poll has fetched the four steps
  // gathered in the meantime.
  EXPECT_EQ(devices.wheel, 0);
}

TEST_F(PollInputTest, TheHiddenCursorShowsAboveTheWindowAndHidesInside) {
  World().mouseCursorVisible = 0;
  devices.cursorFlag = 0;
  devices.mouseY = -3;
  Poll();
  // The fake only records cursor calls and does not change its flag, so the test itself reports
  // the cursor as shown before the mouse moves back inside.
  devices.cursorFlag = 1;
  devices.mouseY = 10;
  Poll();
  // Losing the window shows the cursor again even though the mouse is still inside, which is the
  // last 1 of the expected calls.
  services.active = false;
  Poll();
  EXPECT_EQ(services.cursorCalls, (std::vector<int>{1, 0, 1}));
}

TEST_F(PollInputTest, AConfiguredKeyCodeReadsItsKeyInNormalPollingAndPlayback) {
  // Keyboard codes are the key number plus 100: Z is 44 and 144, C is 46 and 146.
  LiveKeyConfig().keyboardKeys[kConfirm] = 144 + 2;  // C
  devices.keys[key::C] = 1;
  EXPECT_EQ(Poll().liveButtonHeld[kConfirm], 1);
  World().replayPlaying = true;
  LiveReplayStream().tags = {250, 5};
  LiveReplayStream().values = {77, 0};
  // The poll above ran on the same live stream, so the reading position is put back to the start
  // by hand.
  LiveReplayStream().cursor = 0;
  EXPECT_EQ(Poll().liveButtonHeld[kConfirm], 1);
  EXPECT_EQ(GetInputState().buttonHeld[kConfirm], 0);  // the replay decides what the game sees
}

TEST_F(PollInputTest, ARecordedRunOfPollsPlaysBackFrameByFrame) {
  // Each frame: the keys held and what the game then saw.
  const std::vector<std::vector<int>> frames = {
      {key::Up}, {key::Up}, {key::Up, key::Z}, {}, {key::Left, key::X}, {key::Left}, {key::Down, key::RightShift},
      {}, {}, {key::Right, key::Z}};
  // The value is set before the stream is renewed, and the playback half expects to get it back
  // from the stream.
  GameRandom(2, 4242);
  RenewReplayStream();
  std::vector<std::vector<int>> seen;
  auto observe = [](const InputState& s) {
    return std::vector<int>{s.direction8, s.direction4, s.buttonHeld[0], s.buttonHeld[1], s.buttonHeld[2],
                            s.buttonPressed[0], s.direction4Repeat};
  };
  for (const auto& held : frames) {
    // Each list is the complete set of held keys, so whatever the last frame held has to be
    // cleared first.
    std::memset(devices.keys, 0, sizeof devices.keys);
    for (int k : held) devices.keys[k] = 1;
    seen.push_back(observe(Poll()));
  }
  std::memset(devices.keys, 0, sizeof devices.keys);
  Poll();
  Poll();  // a different input closes the last run

  // A copy, taken before the live state is started over, since the calls below prepare the same
  // globals for playback.
  ReplayStream recorded = LiveReplayStream();
  // Presses and repeats depend on earlier polls. Without this the memory left from recording would
  // change buttonPressed and direction4Repeat in the first frames compared.
  ResetPollMemory();
  ConstructInputState();
  World().replayPlaying = true;
  LiveReplayStream() = recorded;
  ReseedFromReplay();
  EXPECT_EQ(GameRandom(1), 4242u);
  devices.keys[key::Down] = 1;  // the devices no longer matter
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(observe(Poll()), seen[i]) << i;
}

TEST_F(PollInputTest, AnEndedReplayLeavesTheInputAlone) {
  World().replayPlaying = true;
  LiveReplayStream().tags = {250};
  LiveReplayStream().values = {1};
  // The short stream runs out during this poll. From then on even the live buttons and keys stay
  // empty, unlike in a running playback, where the live buttons follow the devices.
  Poll();
  EXPECT_TRUE(World().replayEnded);
  devices.keys[key::Z] = 1;
  devices.keys[key::Up] = 1;
  const InputState& s = Poll();
  EXPECT_EQ(s.liveButtonHeld[kConfirm], 0);
  EXPECT_EQ(s.upHeld, 0);
  EXPECT_EQ(s.keys[key::Z], 0);
}

TEST_F(PollInputTest, ResetEnablesEverythingAndClearsTheGameFields) {
  InputState& s = GetInputState();
  s.keyEnabled[5] = 0;
  s.readEnabled[3] = 0;
  s.padEnabled = 0;
  s.keys[9] = 1;
  s.povAngle = 9000;
  s.virtualMouseX = 3;
  ResetInputState();
  EXPECT_EQ(s.keyEnabled[5], 1);
  EXPECT_EQ(s.readEnabled[3], 1);
  EXPECT_EQ(s.padEnabled, 1);
  EXPECT_EQ(s.keys[9], 0);
  EXPECT_EQ(s.povAngle, -1);
  // The "nothing simulated" marker has to differ from 0, which is a real position; the wheel steps
  // use the same marker.
  EXPECT_EQ(s.virtualMouseX, kNoVirtualMouse);
  EXPECT_EQ(s.virtualWheelSteps, kNoVirtualMouse);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(PollInputTest, TheReplayControlsReadTheDeviceButtonsDuringPlayback) {
  World().replayPlaying = true;
  LiveReplayStream().tags = {250, 200};
  LiveReplayStream().values = {77, 0};
  devices.keys[key::Z] = 1;
  devices.keys[key::LeftShift] = 1;
  Poll();
  EXPECT_TRUE(ReplayFastForwardHeld());
  EXPECT_TRUE(ReplayFasterHeld());
  EXPECT_FALSE(ReplayStopHeld());
  EXPECT_FALSE(ReadReportWaitKeys().confirmHeld);  // the game sees the replay's buttons
  // Z and left Shift stay down, so stopping depends on the newly added key alone.
  devices.keys[key::Kanji] = 1;
  Poll();
  EXPECT_TRUE(ReplayStopHeld());
}

TEST_F(PollInputTest, TheReportWaitReadsTheLastPoll) {
  devices.keys[key::F11] = 1;
  devices.keys[key::Enter] = 1;
  devices.mouseButtons = 1;
  devices.mouseX = 5;
  devices.mouseY = 5;
  Poll();
  ReportWaitKeys keys = ReadReportWaitKeys();
  EXPECT_TRUE(keys.f11Held);
  EXPECT_FALSE(keys.f12Held);
  EXPECT_TRUE(keys.confirmPressed);
  EXPECT_TRUE(keys.confirmHeld);
  EXPECT_TRUE(keys.mouseLeftPressed);
  // The same keys are polled again: pressed goes off and held stays, because the reader reports
  // whatever the latest poll found.
  Poll();
  keys = ReadReportWaitKeys();
  EXPECT_FALSE(keys.confirmPressed);
  EXPECT_TRUE(keys.mouseLeftHeld);
}

}  // namespace
}  // namespace engine
