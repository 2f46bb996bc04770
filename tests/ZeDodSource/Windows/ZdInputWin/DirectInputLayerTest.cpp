// The input layer with DirectInput 8: keyboard, mouse and pads through their devices.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/SdlSubsystem.h"
#include "ZeDodSource/Windows/ZdInputWin/InputDirectInput.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/DirectInputKeys.h"
#include "tests/ZeDodSource/Windows/ZdInputWin/InputFixture.h"

namespace ZeDod::test {
namespace {

// The rumble hook captures nothing, so it reaches the list through this function. The list lasts
// for the whole run, which is why SetUp empties it.
std::vector<std::pair<WORD, WORD>>& Rumbles() {
  static std::vector<std::pair<WORD, WORD>> list;
  return list;
}

// Sets up a foreground window with DirectInput available and its use forced, but opens nothing.
// Each test calls OpenInputDevices itself, so it can attach pads or take DirectInput away first.
class DirectInputLayer : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    ZdDirectInputSetAvailable(true);
    ZdDirectInputNoteForeground(true);
    ZdDirectInputSetRumbleHook([](int, WORD low, WORD high) { Rumbles().emplace_back(low, high); });
    Rumbles().clear();
    GetInputHost().GetMainWindow = [] { return reinterpret_cast<HWND>(0x2000); };
    ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    ForceDirectInputUse();
  }
  void TearDown() override {
    InputFixture::TearDown();
    ZdDirectInputSetRumbleHook(nullptr);
    // Pads are closed before the virtual sticks under them are detached, and the SDL subsystem
    // goes last. Detaching index 0 moves the others down, so the loop runs until no stick is left.
    ZdPadsCloseAll();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ZdKeyboardReleaseAll();
  }
  // SDL finds a joystick by instance id only while it is open, so this gives null before the layer
  // has opened the pad.
  static SDL_Joystick* Stick(int deviceIndex) {
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
  }
  static void Note(const SDL_Event& e) { ZdInputNoteSdlEvent(e); }
};

TEST_F(DirectInputLayer, OpeningLogsTheDirectInputSteps) {
  OpenInputDevices();
  const std::string& log = FakeWindow::log;
  // Each line is searched for on its own, so the test does not fix the order of the steps.
  for (const char* line : {"DirectInput8 の取得を試みます...成功\n", "引き続き初期化処理... 初期化成功\n",
                           "マウスデバイスの初期化... 初期化成功\n", "キーボードデバイスの初期化... 初期化成功\n",
                           "ジョイパッドの初期化は正常に終了しました\n",
                           "DirectInput 関連の初期化は正常に終了しました\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("DirectInput を使用しません。"), std::string::npos);
  // A reference to the shared state, so the checks after CloseInputDevices see the cleared device
  // pointers.
  InputDeviceState& s = GetInputDeviceState();
  EXPECT_NE(DirectInputObject(), nullptr);
  EXPECT_NE(s.KeyboardDevice, nullptr);
  EXPECT_NE(s.MouseDevice, nullptr);
  CloseInputDevices();
  EXPECT_NE(FakeWindow::log.find("DirectInput 関連の終了処理... 完了\n"), std::string::npos);
  EXPECT_EQ(s.KeyboardDevice, nullptr);
  EXPECT_EQ(s.MouseDevice, nullptr);
}

// Every key with a DirectInput number reaches the key state by that number only; the keys
// the Windows key-state path loses or renumbers (Japanese layout, F13-F15, keypad '=', the
// media keys) arrive with their own numbers here.
TEST_F(DirectInputLayer, EveryScancodeReachesItsOwnKeyNumber) {
  OpenInputDevices();
  std::size_t count = 0;
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    auto sc = static_cast<SDL_Scancode>(rows[i].scancode);
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    Key(sc, true);
    // Comparing the whole set also catches a key that lands on a second number besides its own.
    EXPECT_EQ(DownKeys(), std::set<int>{rows[i].dik}) << "the device signals the change: no new millisecond needed";
    EXPECT_EQ(IsKeyDown(rows[i].dik), 1);
    Key(sc, false);
    EXPECT_TRUE(DownKeys().empty());
  }
  // The loop above takes its expected numbers from the table itself and would accept a wrong row.
  // These are written out to catch that. Return and keypad Enter are 0x1C and 0x9C here, while the
  // key-state path reports both numbers for either key.
  const std::pair<SDL_Scancode, int> cases[] = {
      {SDL_SCANCODE_RETURN, 0x1C},       {SDL_SCANCODE_KP_ENTER, 0x9C},   {SDL_SCANCODE_EQUALS, 0x0D},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A},  {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_BACKSLASH, 0x2B},
      {SDL_SCANCODE_APOSTROPHE, 0x28},   {SDL_SCANCODE_GRAVE, 0x29},      {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
      {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
      {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_LANG5, 0x94},
      {SDL_SCANCODE_F13, 0x64},          {SDL_SCANCODE_F15, 0x66},        {SDL_SCANCODE_KP_EQUALS, 0x8D},
      {SDL_SCANCODE_MUTE, 0xA0},         {SDL_SCANCODE_AUDIONEXT, 0x99},  {SDL_SCANCODE_VOLUMEUP, 0xB0},
  };
  for (const auto& [sc, dik] : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    Key(sc, true);
    EXPECT_EQ(DownKeys(), std::set<int>{dik});
    Key(sc, false);
  }
}

TEST_F(DirectInputLayer, UnchangedKeyboardIsReadOncePerMillisecond) {
  OpenInputDevices();
  // Starts a new millisecond, so the first update must read the device and return 1. A return of 0
  // means the stored table was kept.
  NextMillisecond();
  EXPECT_EQ(UpdateKeyboardState(0), 1);
  EXPECT_EQ(UpdateKeyboardState(0), 0) << "same millisecond, no change signalled";
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(UpdateKeyboardState(0), 1) << "a change is read at once";
  // 0x2C is the DirectInput number of Z, and 0x80 is the bit DirectInput sets for a key that is
  // down.
  EXPECT_EQ(GetInputDeviceState().KeyStates[0x2C], 0x80);
  Key(SDL_SCANCODE_Z, false);
}

TEST_F(DirectInputLayer, MouseButtonsAndWheelComeFromTheDevice) {
  OpenInputDevices();
  EXPECT_EQ(GetMouseButtons(), 0);
  // SDL numbers the middle button 2 and the right one 3, while the device has right before middle,
  // so the bits are 2 for right and 4 for middle. The later buttons follow their SDL number: 6
  // gives 1 << 5 = 32 and 8 gives 1 << 7 = 128.
  const std::pair<Uint8, int> buttons[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 4},
                                           {SDL_BUTTON_X1, 8},   {SDL_BUTTON_X2, 16},   {6, 32},
                                           {8, 128}};
  for (const auto& [sdl, bit] : buttons) {
    Button(sdl, true);
    EXPECT_EQ(GetMouseButtons(), bit) << int(sdl);
    Button(sdl, false);
    EXPECT_EQ(GetMouseButtons(), 0);
  }
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 2;
  Note(wheel);
  FakeWindow::wheel = 999;  // the window procedure's accumulator is not the one read
  EXPECT_EQ(GetMouseWheelSteps(), 2);
  // Reading uses the steps up, so a second read without new wheel movement gives 0.
  EXPECT_EQ(GetMouseWheelSteps(), 0);
  EXPECT_EQ(FakeWindow::wheel, 999);
}

TEST_F(DirectInputLayer, StickIsADirectInputPadWithRangeDeadZoneAndHat) {
  int index = AttachStick(2, 4, 1);
  OpenInputDevices();
  ASSERT_EQ(GetJoypadCount(), 1);
  EXPECT_EQ(IsJoypadXInput(1), 0);
  EXPECT_EQ(QueryJoypadKind(), 0);
  char instance[800], product[800];
  ASSERT_EQ(ReadJoypadNames(instance, product), 0);
  EXPECT_STREQ(instance, "Virtual Stick");
  EXPECT_NE(FakeWindow::log.find("検出した DirectInput 対応入力装置を入力ナンバー 0 で登録します"), std::string::npos);
  EXPECT_NE(FakeWindow::log.find("DirectInputDevice の X軸 のデッドゾーンを設定... 成功\n"), std::string::npos);

  // The pad is already open at this point, which Stick needs to find it.
  SDL_Joystick* j = Stick(index);
  struct Step {
    Sint16 x, y;
    Uint8 hat;
    int expectedX, expectedY, pov;
  };
  // Default dead zone 0.35 (3499 in ten-thousandths), then 0.15 (1499): 8000 of 32767 is
  // inside the first and just outside the second: (16001/65535 - 0.1499) / 0.8501 -> 110.
  auto check = [&](const Step& st) {
    SDL_JoystickSetVirtualAxis(j, 0, st.x);
    SDL_JoystickSetVirtualAxis(j, 1, st.y);
    SDL_JoystickSetVirtualHat(j, 0, st.hat);
    NextMillisecond();
    JoypadRawState raw{};
    ASSERT_EQ(GetJoypadRawState(&raw), 0);
    EXPECT_EQ(raw.X, st.expectedX) << st.x;
    EXPECT_EQ(raw.Y, st.expectedY) << st.y;
    EXPECT_EQ(raw.POV[0], st.pov);
  };
  // The ends of the axis map to -1000 and 1000. The hat is given in hundredths of a degree, so
  // right is 9000; up is 0, and a centred hat needs -1 to differ from it.
  const Step before[] = {{-32768, 32767, SDL_HAT_RIGHT, -1000, 1000, 9000},
                         {8000, -8000, SDL_HAT_CENTERED, 0, 0, -1},
                         {4000, 0, SDL_HAT_UP, 0, 0, 0}};
  for (const auto& st : before) check(st);
  EXPECT_EQ(ChangeJoypadDeadZone(0.15), 0);
  // 4000 stays at 0 even in the smaller dead zone: 8001/65535 is about 0.122, below 0.1499.
  const Step after[] = {{8000, -8000, SDL_HAT_CENTERED, 110, -110, -1}, {4000, -4000, SDL_HAT_CENTERED, 0, 0, -1}};
  for (const auto& st : after) check(st);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
  SDL_JoystickSetVirtualButton(j, 3, 1);
  NextMillisecond();
  // Stick, hat and buttons are joined by OR, so left and right can be set together. Buttons start
  // at bit 4, which puts button 3 at bit 7: 2 + 4 + 128 = 134.
  EXPECT_EQ(GetJoypadInputBits(), 2 | 4 | (1 << (3 + 4))) << "left on the stick, right on the hat, button 3";

  // Pulled out before the next read: the last state stays, nothing breaks.
  JoypadRawState last{};
  GetJoypadRawState(&last);
  // Detaching the stick does not unregister the pad: the read still returns 0 for success and
  // repeats the stored state.
  SDL_JoystickDetachVirtual(index);
  NextMillisecond();
  JoypadRawState raw{};
  EXPECT_EQ(GetJoypadRawState(&raw), 0);
  EXPECT_EQ(raw.X, last.X);
  EXPECT_EQ(GetJoypadInputBits(), 2 | 4 | (1 << (3 + 4)));
}

TEST_F(DirectInputLayer, ControllerServedThroughXInputIsNotRegisteredTwice) {
  AttachController();
  AttachStick(2, 2, 0);
  OpenInputDevices();
  // Two devices must give two pads. If the controller were also registered through DirectInput,
  // the count would be 3.
  ASSERT_EQ(GetJoypadCount(), 2);
  EXPECT_EQ(IsJoypadXInput(1), 1);
  // The controller served through XInput takes the first pad number and the plain stick the
  // second.
  EXPECT_EQ(IsJoypadXInput(2), 0);
  EXPECT_NE(FakeWindow::log.find("Xbox360コントローラーか確認... 一致\n"), std::string::npos);
  EXPECT_NE(FakeWindow::log.find("検出した DirectInput 対応入力装置の初期化を中断します"), std::string::npos);
}

TEST_F(DirectInputLayer, MotorsReachTheRumbleAndStop) {
  AttachStick(2, 2, 0, true);
  OpenInputDevices();
  ASSERT_EQ(GetJoypadCount(), 1);
  // Pads count from 0 in the state but from 1 in the calls, so this record is the pad that
  // StopJoypadVibration addresses as 1.
  JoypadRecord& pad = GetInputDeviceState().Pads[0];
  ASSERT_NE(pad.Motors[0].Effect, nullptr);
  ASSERT_NE(pad.Motors[1].Effect, nullptr);
  pad.Motors[0].On = 1;
  pad.Motors[0].Power = 6000;
  pad.Motors[0].PlayTime = -1;
  pad.Motors[1].On = 1;
  pad.Motors[1].Power = 2500;
  pad.Motors[1].PlayTime = -1;
  // Drops rumble calls made while the layer was opening, so the list holds only what
  // ApplyJoypadVibration sends.
  Rumbles().clear();
  ApplyJoypadVibration();
  // Strong motor 6000 x 65535 / 10000, weak 2500 x 65535 / 10000.
  ASSERT_FALSE(Rumbles().empty());
  // The first motor drives the low value and the second the high one. The division drops the
  // fraction: 2500 x 65535 / 10000 is 16383.75 and arrives as 16383. Only the last call is
  // compared, so the motors may be sent one after the other.
  EXPECT_EQ(Rumbles().back(), (std::pair<WORD, WORD>{39321, 16383}));
  StopJoypadVibration(1, -1);
  EXPECT_EQ(Rumbles().back(), (std::pair<WORD, WORD>{0, 0}));
}

TEST_F(DirectInputLayer, WithoutDirectInputTheFallbackServes) {
  // Has to come before OpenInputDevices, which picks the path while opening; it overrides what
  // SetUp chose.
  ZdDirectInputSetAvailable(false);
  OpenInputDevices();
  EXPECT_NE(FakeWindow::log.find("取得に失敗。DirectInput を使用しません。\n"), std::string::npos);
  EXPECT_EQ(GetInputDeviceState().DirectInput, kJoystickOnlyMode);
  Key(SDL_SCANCODE_RETURN, true);
  NextMillisecond();
  // Both Enter keys share one Windows virtual key, so this path cannot tell them apart and sets
  // both numbers.
  EXPECT_EQ(DownKeys(), (std::set<int>{0x1C, 0x9C})) << "the Windows key-state path";
  Key(SDL_SCANCODE_RETURN, false);
}

}  // namespace
}  // namespace ZeDod::test
