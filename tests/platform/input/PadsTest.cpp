#include <gtest/gtest.h>

#include <SDL.h>

#include "tests/support/SdlSubsystem.h"
#include "platform/base/LastError.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/Joystick.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/XInput.h"
#include "tests/support/VirtualPads.h"

namespace {

int AttachController(const char* name) { return zd_test::AttachVirtualController(name); }

int AttachStick(int axes, int buttons, int hats) {
  return zd_test::AttachVirtualStick(axes, buttons, hats, "Plain Stick");
}

class PadsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_GAMECONTROLLER), 0); }
  void TearDown() override {
    // The pads are closed before the virtual devices beneath them go and before SDL's subsystem is
    // shut down. Detaching index 0 until none is left works because SDL renumbers the remaining
    // devices after each removal.
    ZdPadsCloseAll();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // The index must hold a connected controller, as the lookup's result is dereferenced directly.
  SDL_Joystick* Device(DWORD userIndex) { return ZdPadsXInput(userIndex)->joystick; }
};

TEST_F(PadsTest, ControllersTakeFreeUserIndicesAsTheyComeAndGo) {
  XINPUT_STATE s{};
  EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
  int first = AttachController("Pad A");
  AttachController("Pad B");
  EXPECT_EQ(XInputGetState(0, &s), 0u);
  EXPECT_EQ(XInputGetState(1, &s), 0u);
  EXPECT_EQ(XInputGetState(2, &s), ERROR_DEVICE_NOT_CONNECTED);
  // SDL's instance id stays with a device while it is connected, whereas device indices shift on
  // removal. Comparing it later proves that index 1 still means the same pad.
  SDL_JoystickID second = SDL_JoystickInstanceID(Device(1));

  SDL_JoystickDetachVirtual(first);
  EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(XInputGetState(1, &s), 0u) << "the second controller keeps its index";
  EXPECT_EQ(SDL_JoystickInstanceID(Device(1)), second);

  AttachController("Pad C");
  EXPECT_EQ(XInputGetState(0, &s), 0u) << "a newcomer takes the freed index";
  // Index 4 lies outside 0 to 3, so it is a bad parameter and not an empty slot.
  EXPECT_EQ(XInputGetState(4, &s), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(XInputGetState(0, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PadsTest, FifthControllerAndPlainSticksBecomeWinmmJoysticks) {
  for (int i = 0; i < 5; ++i) AttachController("Pad");
  // Four of the five controllers fill the XInput indices. The fifth and this stick are left over
  // and become winmm joysticks 0 and 1, so id 2 is the first without a device.
  AttachStick(2, 4, 0);
  XINPUT_STATE s{};
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(XInputGetState(i, &s), 0u);
  JOYCAPSW caps{};
  EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(joyGetDevCapsW(1, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(joyGetDevCapsW(2, &caps, sizeof caps), JOYERR_PARMS);
  EXPECT_EQ(joyGetDevCapsW(16, &caps, sizeof caps), MMSYSERR_INVALPARAM);
  EXPECT_EQ(joyGetDevCapsW(0, &caps, 4), MMSYSERR_INVALPARAM);
}

TEST_F(PadsTest, ControllerReadingFollowsXInputConventions) {
  AttachController("Pad");
  XINPUT_STATE s{};
  ASSERT_EQ(XInputGetState(0, &s), 0u);
  SDL_Joystick* j = Device(0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 12000);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, 32767);   // pulled down
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  DWORD before = s.dwPacketNumber;
  ASSERT_EQ(XInputGetState(0, &s), 0u);
  EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_START);
  EXPECT_EQ(s.Gamepad.sThumbLX, 12000);
  // SDL counts downwards as positive and XInput upwards, so Y is negated. Negating -32768 gives
  // 32768, which does not fit a SHORT, so 32767 is expected; 32767 simply becomes -32767.
  EXPECT_EQ(s.Gamepad.sThumbLY, 32767);
  EXPECT_EQ(s.Gamepad.sThumbRY, -32767);
  EXPECT_EQ(s.Gamepad.bLeftTrigger, 255);
  EXPECT_EQ(s.Gamepad.bRightTrigger, 0);
  EXPECT_NE(s.dwPacketNumber, before);
  DWORD same = s.dwPacketNumber;
  ASSERT_EQ(XInputGetState(0, &s), 0u);
  EXPECT_EQ(s.dwPacketNumber, same) << "an unchanged reading keeps its packet number";
  XINPUT_VIBRATION v{65535, 0};
  EXPECT_EQ(XInputSetState(0, &v), 0u);
  EXPECT_EQ(XInputSetState(3, &v), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(PadsTest, PlainStickReadsAsWinmmPositionsButtonsAndPov) {
  int index = AttachStick(5, 3, 1);
  (void)index;
  JOYCAPSW caps{};
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(caps.wNumButtons, 3u);
  EXPECT_EQ(caps.wNumAxes, 5u);
  // X and Y have no flag of their own. The third, fourth and fifth axes give Z, R and U, and the
  // hat gives the two POV flags; V is absent because there is no sixth axis.
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV | JOYCAPS_POV4DIR);
  EXPECT_EQ(std::u16string(caps.szPname), u"Plain Stick");

  SDL_Joystick* j = ZdPadsJoystick(0)->joystick;
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualButton(j, 2, 1);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTDOWN);
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  // SDL's signed range is moved up by 32768, so -32768 reads 0 and 32767 reads 65535. SDL button 2
  // becomes bit 2, which is 4. The hat is in hundredths of a degree clockwise from up, so right
  // and down is 13500.
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwButtons, 4u);
  EXPECT_EQ(info.dwButtonNumber, 1u);
  EXPECT_EQ(info.dwPOV, 13500u);
  EXPECT_EQ(info.dwVpos, 32767u) << "a sixth axis the stick lacks rests at its centre";
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);
  EXPECT_EQ(joyGetPosEx(1, &info), JOYERR_UNPLUGGED);
}

TEST(XInputModuleTest, LibrariesResolveByNameAndCanBeMadeUnavailable) {
  HMODULE m = ZdInputLoadLibraryW(u"XInput1_4.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ZdInputGetProcAddress(m, "XInputGetState"), reinterpret_cast<FARPROC>(&XInputGetState));
  EXPECT_EQ(ZdInputGetProcAddress(m, "XInputSetState"), reinterpret_cast<FARPROC>(&XInputSetState));
  EXPECT_EQ(ZdInputGetProcAddress(m, "XInputEnable"), nullptr);
  EXPECT_NE(ZdInputLoadLibraryW(u"xinput9_1_0.dll"), nullptr);
  EXPECT_EQ(ZdInputLoadLibraryW(u"xinput2.dll"), nullptr);
  ZdXInputSetAvailable(false);
  EXPECT_EQ(ZdInputLoadLibraryW(u"xinput1_3.dll"), nullptr);
  ZdXInputSetAvailable(true);
  ZdDirectInputSetAvailable(false);
  // Starting from a non-null value shows that the failed create clears the caller's pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, nullptr, &object, nullptr), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  ZdDirectInputSetAvailable(true);
}

}  // namespace
