/*
 * Checks how the input layer registers, reads and vibrates joypads, with SDL virtual pads as the
 * hardware and a clock moved by hand. A typical test attaches pads, opens the input devices so
 * that the pads get their numbers, sets axes or buttons on the SDL joystick, steps the clock and
 * compares the raw state or the bit mask. Pads have to be attached before the devices are opened
 * or set up again, and the clock has to move before a changed input is read, because a reading is
 * kept for its millisecond. Outcomes are judged by return values, the shared device state and the
 * captured log.
 */
#include "tests/support/SdlSubsystem.h"
#include "tests/ZeDodSource/Windows/ZdInputWin/InputFixture.h"

namespace ZeDod::test {
namespace {

class JoypadTest : public InputFixture {
 protected:
  // The base part runs first because it resets the host and the device state. A failed assertion
  // here makes gtest skip the test body, so no test runs without the controller subsystem.
  void SetUp() override {
    InputFixture::SetUp();
    ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  }
  void TearDown() override {
    // The input layer closes its devices while SDL is still running; then the pad registry is
    // closed, the virtual devices are detached and the subsystem ends last. Detaching index 0
    // repeatedly works because the remaining devices move down.
    InputFixture::TearDown();
    ZdPadsCloseAll();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // The registry is synced first so that newly attached pads are in it. The index must belong to
  // an attached controller, as the result is dereferenced at once.
  static SDL_Joystick* Controller(DWORD userIndex) {
    ZdPadsSync();
    return ZdPadsXInput(userIndex)->joystick;
  }
  static SDL_Joystick* Stick(UINT id) {
    ZdPadsSync();
    return ZdPadsJoystick(id)->joystick;
  }
  // Pad 1 is read again only in a new millisecond.
  static JoypadRawState ReadPad1() {
    // Stepping the clock makes the layer take in what the test has just set on the pad. The return
    // value must be 0, so callers need a registered pad 1; one that has been pulled out but not
    // yet renumbered still qualifies.
    NextMillisecond();
    JoypadRawState st{};
    EXPECT_EQ(GetJoypadRawState(&st), 0);
    return st;
  }
};

// The plain stick is attached first on purpose: it still has to end up third, behind both
// controllers.
TEST_F(JoypadTest, PadsAreNumberedXInputFirstAndRenumberedWhenTheyComeAndGo) {
  AttachStick(2, 4, 0);
  AttachController();
  int second = AttachController();
  OpenInputDevices();
  InputDeviceState& s = GetInputDeviceState();
  ASSERT_EQ(s.PadCount, 3);
  EXPECT_EQ(s.XInputPadCount, 2);
  EXPECT_EQ(IsJoypadXInput(1), 1);
  // The extra 0x1000 bit must not disturb the pad number, so this asks about pad 2. Number 4 below
  // lies past the three registered pads and gives -1, which differs from the 0 of a pad that is
  // not XInput.
  EXPECT_EQ(IsJoypadXInput(2 | 0x1000), 1);
  EXPECT_EQ(IsJoypadXInput(3), 0);
  EXPECT_EQ(IsJoypadXInput(4), -1);
  EXPECT_EQ(s.Pads[2].ButtonCount, 4);
  EXPECT_NE(FakeWindow::log.find("パッドの数は 3 個です\n"), std::string::npos);
  EXPECT_NE(FakeWindow::log.find("XInput 対応コントローラー No.1 を入力ナンバー 1 で登録します"),
            std::string::npos);

  // The first controller leaves: the device change renumbers, the plain stick stays.
  SDL_JoystickDetachVirtual(second - 1);
  // Detaching alone does not renumber; this call does. The second controller moves from pad 2 to
  // pad 1 but is still addressed by XInput index 1, so pad number and XInput index must not be
  // mixed up.
  EXPECT_EQ(SetupJoypads(), 0);
  ASSERT_EQ(s.PadCount, 2);
  EXPECT_EQ(s.Pads[0].XInputIndex, 1) << "the remaining controller keeps its XInput index";
  EXPECT_EQ(s.Pads[1].XInputIndex, -1);
  EXPECT_EQ(s.Pads[1].DeadZone, kDefaultDeadZone);

  EXPECT_EQ(GetJoypadCount(), 2);
  EXPECT_EQ(QueryJoypadKind(), 2);
  char instance[800] = {}, product[800] = {};
  EXPECT_EQ(ReadJoypadNames(instance, product), 0);
  EXPECT_STREQ(instance, "Controller (XBOX 360 For Windows)");
  EXPECT_STREQ(product, "Controller (XBOX 360 For Windows)");
}

// Covers the gap between pulling a pad out and the next setup: it is still registered, so the read
// succeeds, but its last input must not stay held down.
TEST_F(JoypadTest, AnUnreadableControllerReadsAsReleased) {
  AttachController();
  OpenInputDevices();
  SDL_Joystick* j = Controller(0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  NextMillisecond();
  // Left on the stick gives 2 and button A gives 1 << 4, so the mask is 18 before the pad is
  // pulled out.
  EXPECT_EQ(GetJoypadInputBits(), 2 | (1 << 4));
  SDL_JoystickDetachVirtual(0);  // pulled out; the device change has not come yet
  NextMillisecond();
  EXPECT_EQ(GetJoypadInputBits(), 0);
  JoypadRawState st = ReadPad1();
  EXPECT_EQ(st.X, 0);
  EXPECT_EQ(st.POV[0], -1);
}

// Two controllers and sixteen sticks make eighteen pads, more than the table takes. The
// controllers are registered first, so the surplus falls on the sticks.
TEST_F(JoypadTest, ASeventeenthPadIsNeverRegistered) {
  for (int i = 0; i < 2; ++i) AttachController();
  for (int i = 0; i < 16; ++i) AttachStick(2, 2, 0);
  OpenInputDevices();
  EXPECT_EQ(GetJoypadCount(), kMaxJoypads);
  EXPECT_EQ(GetInputDeviceState().XInputPadCount, 2);
  // A second setup has to rebuild the list, not append to it, so the count stays at the limit.
  EXPECT_EQ(SetupJoypads(), 0);
  EXPECT_EQ(GetJoypadCount(), kMaxJoypads);
}

TEST_F(JoypadTest, WithoutPadsQueriesReportNone) {
  OpenInputDevices();
  EXPECT_EQ(GetJoypadCount(), 0);
  EXPECT_EQ(GetJoypadInputBits(), 0);
  JoypadRawState st;
  // The 0x55 fill shows that the call clears the structure even though it returns -1. The POV
  // entries become -1 and not 0, because 0 means up.
  std::memset(&st, 0x55, sizeof st);
  EXPECT_EQ(GetJoypadRawState(&st), -1);
  EXPECT_EQ(st.X, 0);
  EXPECT_EQ(st.POV[0], -1);
  EXPECT_EQ(st.POV[3], -1);
  XInputPadState x;
  std::memset(&x, 0x55, sizeof x);
  EXPECT_EQ(GetXInputState(&x), -1);
  EXPECT_EQ(x.ThumbLX, 0);
  EXPECT_EQ(QueryJoypadKind(), -1);
  // Null buffers are accepted here. The dead zone and vibration calls below answer 0 even though
  // there is no pad to act on.
  EXPECT_EQ(ReadJoypadNames(nullptr, nullptr), -1);
  EXPECT_EQ(ChangeJoypadDeadZone(0.5), 0);
  EXPECT_EQ(StopJoypadVibration(1, -1), 0);
}

TEST_F(JoypadTest, XInputSticksAndTriggersWithTheDeadZone) {
  AttachController();
  OpenInputDevices();
  SDL_Joystick* j = Controller(0);
  struct Case {
    Sint16 sdlLeftX, sdlLeftY;  // SDL: y grows downwards
    int x, y, bits;
  };
  // Beyond the dead zone the remaining 32767 - 11468 = 21299 steps are stretched over 1..1000. For
  // 11490 that is 22 x 1000 / 21299, which truncates to 1. A direction bit is expected only where
  // the scaled axis is not 0, hence no bit at 11469.
  const Case cases[] = {
      {11468, 0, 0, 0, 0},               // inside the dead zone (11468 for 0.35)
      {11469, 0, 0, 0, 0},               // (1 x 1000) / 21299 truncates to 0
      {11490, 0, 1, 0, 4},
      {32767, 0, 1000, 0, 4},
      {-32768, 0, -1000, 0, 2},
      {-22000, 0, -494, 0, 2},           // (-22000 + 11468) x 1000 / 21299, truncated
      {0, -32768, 0, -1000, 8},          // XInput 32767 (up): Y -1000 and the up bit
      {0, 32767, 0, 1000, 1},            // XInput -32767 (down)
      {0, 20000, 0, 400, 1},             // XInput -20000: (-20000 + 11468) x -1000 / 21299
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sdlLeftX << "," << c.sdlLeftY);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, c.sdlLeftX);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, c.sdlLeftY);
    JoypadRawState st = ReadPad1();
    EXPECT_EQ(st.X, c.x);
    EXPECT_EQ(st.Y, c.y);
    NextMillisecond();
    EXPECT_EQ(GetJoypadInputBits(), c.bits);
  }
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);   // 255
  // SDL spreads a trigger's raw -32768..32767 over 0..32767: raw -7066 reads as 100 of 255.
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -7066);
  JoypadRawState st = ReadPad1();
  // Both triggers share Z, the left one pushing it up and the right one down. The dead zone is
  // 0.35 x 255 = 89 and leaves 166 steps, so the right trigger at 100 adds -11000 / 166 = -66 and
  // Z becomes 934.
  EXPECT_EQ(st.Z, 1000 + (89 - 100) * 1000 / 166);
  XInputPadState x{};
  NextMillisecond();
  EXPECT_EQ(GetXInputState(&x), 0);
  EXPECT_EQ(x.LeftTrigger, 255);
  EXPECT_EQ(x.RightTrigger, 100);

  // A narrower dead zone lets smaller movements through; it is clamped to 0..1.
  ChangeJoypadDeadZone(0.15);
  // The dead zone is stored in units of 1/65536: 0.15 x 65536 = 9830.4, cut to 9830. On the stick
  // that is about 4915, so the position 11468, which read as 0 before, now gives a value.
  EXPECT_EQ(GetInputDeviceState().Pads[0].DeadZone, 9830);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 11468);
  EXPECT_GT(ReadPad1().X, 0);
  ChangeJoypadDeadZone(2.0);
  EXPECT_EQ(GetInputDeviceState().Pads[0].DeadZone, 65536);
  EXPECT_EQ(GetInputDeviceState().Pads[0].DeadZoneValue, 1.0);
  EXPECT_EQ(ReadPad1().X, 0);
  ChangeJoypadDeadZone(-1.0);
  EXPECT_EQ(GetInputDeviceState().Pads[0].DeadZone, 0);
}

TEST_F(JoypadTest, DpadGivesThePovAndButtonsTheirBits) {
  AttachController();
  OpenInputDevices();
  SDL_Joystick* j = Controller(0);
  struct Case {
    std::vector<SDL_GameControllerButton> dpad;
    int pov, bits;
  };
  using B = SDL_GameControllerButton;
  const B up = SDL_CONTROLLER_BUTTON_DPAD_UP, down = SDL_CONTROLLER_BUTTON_DPAD_DOWN,
          left = SDL_CONTROLLER_BUTTON_DPAD_LEFT, right = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
  // The POV is an angle in hundredths of a degree, clockwise from up, and -1 when centred. The
  // bits are 1 down, 2 left, 4 right and 8 up, and a diagonal sets two of them.
  const Case cases[] = {
      {{}, -1, 0},
      {{up}, 0, 8},
      {{up, right}, 4500, 8 | 4},
      {{right}, 9000, 4},
      {{down, right}, 13500, 4 | 1},
      {{down}, 18000, 1},
      {{down, left}, 22500, 1 | 2},
      {{left}, 27000, 2},
      {{up, left}, 31500, 2 | 8},
      {{up, down}, 0, 8},              // up wins over down
      {{left, right}, 9000, 4},        // the tests run in order: right wins over left
      {{up, down, left, right}, 4500, 8 | 4},
  };
  for (const auto& c : cases) {
    // All four directions are released first, so nothing held in the previous case leaks into this
    // one.
    for (B b : {up, down, left, right}) SDL_JoystickSetVirtualButton(j, b, 0);
    for (B b : c.dpad) SDL_JoystickSetVirtualButton(j, b, 1);
    JoypadRawState st = ReadPad1();
    EXPECT_EQ(st.POV[0], c.pov) << c.dpad.size();
    EXPECT_EQ(st.POV[1], -1);
    NextMillisecond();
    EXPECT_EQ(GetJoypadInputBits(), c.bits) << c.dpad.size();
  }
  for (B b : {up, down, left, right}) SDL_JoystickSetVirtualButton(j, b, 0);
  struct ButtonCase {
    SDL_GameControllerButton button;
    int bit;
  };
  // The low four bits belong to the directions, so the buttons start at bit 4. Each is released
  // after its check because the mask is compared as a whole.
  const ButtonCase buttons[] = {
      {SDL_CONTROLLER_BUTTON_A, 1 << 4},          {SDL_CONTROLLER_BUTTON_B, 1 << 5},
      {SDL_CONTROLLER_BUTTON_X, 1 << 6},          {SDL_CONTROLLER_BUTTON_Y, 1 << 7},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1 << 8}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1 << 9},
      {SDL_CONTROLLER_BUTTON_BACK, 1 << 10},      {SDL_CONTROLLER_BUTTON_START, 1 << 11},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 1 << 12}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1 << 13},
  };
  for (const auto& b : buttons) {
    SDL_JoystickSetVirtualButton(j, b.button, 1);
    NextMillisecond();
    EXPECT_EQ(GetJoypadInputBits(), b.bit) << b.button;
    SDL_JoystickSetVirtualButton(j, b.button, 0);
  }
}

TEST_F(JoypadTest, WinmmStickAxesButtonsAndPov) {
  AttachStick(4, 26, 1);
  OpenInputDevices();
  ASSERT_EQ(GetJoypadCount(), 1);
  EXPECT_EQ(QueryJoypadKind(), -1);
  EXPECT_EQ(ReadJoypadNames(nullptr, nullptr), -1);
  XInputPadState x{};
  EXPECT_EQ(GetXInputState(&x), -1);
  SDL_Joystick* j = Stick(0);
  struct Case {
    Sint16 sdl;  // WinMM position = sdl + 32768
    int axis;
  };
  // Measured from the centre 32768, position 11468 is -21300, and (-21300 + 11468) x 1000 / 21299
  // truncates to -461. This is the same scaling as for a controller stick.
  const Case cases[] = {
      {-32768, -1000}, {-1, 0}, {-21300, -461}, {11468, 0},
      {11469, 0}, {32767, 1000}, {-32768 + 10650, -500}, {22118, 500},
  };
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualAxis(j, 0, c.sdl);
    SDL_JoystickSetVirtualAxis(j, 3, c.sdl);  // R -> Rz
    JoypadRawState st = ReadPad1();
    EXPECT_EQ(st.X, c.axis) << c.sdl;
    EXPECT_EQ(st.Rz, c.axis) << c.sdl;
    EXPECT_EQ(st.Rx, 0) << "no U axis";
  }
  // The axes go back to the centre first; otherwise the last case would add a direction bit to the
  // mask checked below.
  SDL_JoystickSetVirtualAxis(j, 0, 0);
  SDL_JoystickSetVirtualAxis(j, 3, 0);
  SDL_JoystickSetVirtualButton(j, 0, 1);
  SDL_JoystickSetVirtualButton(j, 23, 1);
  SDL_JoystickSetVirtualButton(j, 25, 1);  // beyond the 24 buttons that are read
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
  JoypadRawState st = ReadPad1();
  EXPECT_EQ(st.Buttons[0], 0x80);
  EXPECT_EQ(st.Buttons[23], 0x80);
  EXPECT_EQ(st.Buttons[25], 0);
  EXPECT_EQ(st.POV[0], 27000);
  NextMillisecond();
  // Button n sits at bit n + 4, so button 23 is bit 27. The 2 comes from the hat held left, and
  // button 25 leaves no trace.
  EXPECT_EQ(GetJoypadInputBits(), 2 | (1 << 4) | (1 << 27));

  // A stick that leaves reads as zero with a centred POV.
  SDL_JoystickDetachVirtual(0);
  ZdPadsSync();
  st = ReadPad1();
  EXPECT_EQ(st.Buttons[0], 0);
  EXPECT_EQ(st.POV[0], -1);
}

TEST_F(JoypadTest, PovValuesOffTheEightDirectionsAddNoBits) {
  AttachStick(2, 2, 1);
  OpenInputDevices();
  InputDeviceState& s = GetInputDeviceState();
  for (int pov : {1000, 4501, 36000, -1}) {
    s.Pads[0].State = JoypadRawState{};
    s.Pads[0].State.POV[0] = pov;
    // Marking the state as read in this millisecond keeps the layer from overwriting the planted
    // POV. Only exact directions count: 4501 is not rounded to 4500, and 36000 is not taken as 0.
    s.Pads[0].UpdateTime = FakeWindow::now;  // no new reading this millisecond
    EXPECT_EQ(GetJoypadInputBits(), 0) << pov;
  }
}

TEST_F(JoypadTest, VibrationOffIsRefreshedAboutOnceASecond) {
  AttachController();
  OpenInputDevices();
  InputDeviceState& s = GetInputDeviceState();
  // These are static because a lambda that converts to a plain function pointer cannot capture
  // locals. They outlive the test body, so the counter is set again before use.
  static int sends;
  static XINPUT_VIBRATION last;
  sends = 0;
  FakeWindow::now = 5000;
  // The slot is replaced after the devices are opened, because opening fills it with the DLL's
  // function.
  s.XInputSetState = [](DWORD, XINPUT_VIBRATION* v) -> DWORD {
    ++sends;
    last = *v;
    return 0;
  };
  ApplyJoypadVibration();
  EXPECT_EQ(sends, 1);
  FakeWindow::now += 500;
  UpdateJoypadVibrationTimers();
  EXPECT_EQ(sends, 1);
  FakeWindow::now += 600;
  UpdateJoypadVibrationTimers();
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(last.wLeftMotorSpeed, 0);

  // A running motor with a play time stops when it has run out.
  JoypadMotor& m = s.Pads[0].Motors[1];
  m.On = 1;
  m.Power = 5000;
  m.PlayTime = 100;
  m.LastTick = static_cast<int>(FakeWindow::now);
  UpdateJoypadVibrationTimers();
  // Power runs from 0 to 10000 and is scaled to the motor's 16-bit range: 5000 x 65535 / 10000 =
  // 32767. After 150 ms the 100 ms play time is over, so the motor is switched off and its power
  // returns to 10000.
  EXPECT_EQ(last.wRightMotorSpeed, 5000 * 65535 / 10000);
  FakeWindow::now += 150;
  UpdateJoypadVibrationTimers();
  EXPECT_EQ(m.On, 0);
  EXPECT_EQ(m.Power, 10000);
  EXPECT_EQ(last.wRightMotorSpeed, 0);
}

// The millisecond clock wraps after 2^31: the refresh and the play time go on across it.
TEST_F(JoypadTest, VibrationTimersRunAcrossTheClockWrap) {
  AttachController();
  OpenInputDevices();
  InputDeviceState& s = GetInputDeviceState();
  static int sends;
  sends = 0;
  s.XInputSetState = [](DWORD, XINPUT_VIBRATION*) -> DWORD {
    ++sends;
    return 0;
  };
  FakeWindow::now = 0x7FFFFFFFu - 200;
  ApplyJoypadVibration();
  ASSERT_EQ(sends, 1);
  JoypadMotor& m = s.Pads[0].Motors[1];
  m.On = 1;
  m.Power = 5000;
  m.PlayTime = 400;
  m.LastTick = static_cast<int>(FakeWindow::now);
  FakeWindow::now = 100;  // 301 ms later: the 31-bit clock has wrapped
  UpdateJoypadVibrationTimers();
  EXPECT_EQ(m.On, 1);
  FakeWindow::now += 150;  // 451 ms after the start: the play time has run out
  UpdateJoypadVibrationTimers();
  EXPECT_EQ(m.On, 0);
  // The sends so far are not pinned to a number; only the growth after the wrap matters.
  const int before = sends;
  FakeWindow::now += 1100;  // more than a second since the last send: refreshed
  UpdateJoypadVibrationTimers();
  EXPECT_GT(sends, before);
}

// XInput is reached through its DLL: loaded, the state holds the DLL's two functions; without
// the DLL no controller is looked for, and the functions answer that none is connected.
TEST_F(JoypadTest, XInputFunctionsComeFromTheDllOrAnswerNotConnected) {
  AttachController();
  OpenInputDevices();
  InputDeviceState& s = GetInputDeviceState();
  EXPECT_EQ(s.XInputGetState, &XInputGetState);
  EXPECT_EQ(s.XInputSetState, &XInputSetState);
  EXPECT_EQ(s.XInputPadCount, 1);
  CloseInputDevices();

  // The devices were closed above so that this open looks for the DLL again. The switch is set
  // back right after it, since the teardown does not do that and later tests need the DLL.
  ZdXInputSetAvailable(false);
  FakeWindow::log.clear();
  OpenInputDevices();
  ZdXInputSetAvailable(true);
  EXPECT_NE(FakeWindow::log.find("失敗、XInputは使用しません"), std::string::npos) << FakeWindow::log;
  EXPECT_EQ(FakeWindow::log.find("XInput 対応コントローラー No.0 をチェック"), std::string::npos) << FakeWindow::log;
  EXPECT_EQ(s.XInputPadCount, 0);
  // Both 0 and -1 are accepted, as the pad may still be registered as a plain stick or not at all.
  EXPECT_NE(IsJoypadXInput(1), 1);
  XINPUT_STATE state{};
  // The two slots must stay callable without the DLL, so callers can use them without a null
  // check.
  EXPECT_EQ(s.XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
  XINPUT_VIBRATION vibration{65535, 65535};
  EXPECT_EQ(s.XInputSetState(0, &vibration), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace ZeDod::test
