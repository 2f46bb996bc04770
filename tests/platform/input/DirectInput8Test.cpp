/*
 * Drives the DirectInput objects through their COM-style interfaces and feeds them input made by
 * hand, so no physical keyboard, mouse or pad is used. Key, mouse and window events go in through
 * ZdInputNoteSdlEvent, while pads are SDL virtual joysticks whose axes, buttons and hats are set
 * directly and picked up by Poll. Results come back through GetDeviceState, return codes,
 * reference counts and the motor levels a rumble callback records. A device has to get a data
 * format and then be acquired before it can be read, and formats, levels and buffer sizes are
 * refused while it is acquired. Foreground, key and rumble state outlives a single test, so the
 * fixture resets it.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SdlSubsystem.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/DirectInputKeys.h"
#include "platform/input/KeyboardState.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/SdlInputEvents.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/KernelObject.h"

namespace {

// No window is created for this handle. It has to be non-null because a foreground cooperative
// level with a null window is answered with E_HANDLE.
const HWND kWindow = reinterpret_cast<HWND>(0x1000);

// Motor levels in the order they were sent, as (low-frequency, high-frequency) pairs. The list is
// static because the SDL callback gets no fixture pointer, so it carries over between tests until
// SetUp clears it.
std::vector<std::pair<Uint16, Uint16>>& Rumbles() {
  static std::vector<std::pair<Uint16, Uint16>> list;
  return list;
}

// SDL calls this in place of a motor; returning 0 reports success, so the rumble request counts as
// played.
int RecordRumble(void*, Uint16 low, Uint16 high) {
  Rumbles().emplace_back(low, high);
  return 0;
}

// Returns the SDL device index, which is negative on failure. The index is not the instance ID:
// tests convert it before looking the joystick up. Without rumble the callback stays null, and SDL
// then has no motor to drive for this pad.
int AttachPad(SDL_JoystickType type, int axes, int buttons, int hats, const char* name, bool rumble = false,
              Uint16 vendor = 0, Uint16 product = 0) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = static_cast<Uint16>(type);
  d.naxes = static_cast<Uint16>(axes);
  d.nbuttons = static_cast<Uint16>(buttons);
  d.nhats = static_cast<Uint16>(hats);
  d.name = name;
  d.vendor_id = vendor;
  d.product_id = product;
  if (rumble) d.Rumble = RecordRumble;
  return SDL_JoystickAttachVirtualEx(&d);
}

void Note(const SDL_Event& e) { ZdInputNoteSdlEvent(e); }

// Only the event type and scancode are filled in; keycode, modifiers and window stay zero, so the
// tests exercise the mapping by physical key.
void KeyEvent(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  Note(e);
}

// Owns one DirectInput object and one reference to each device a test puts in devices_. A test
// that creates a device without Open must push it there itself, and one that releases a device
// itself must take it out again, or TearDown releases it twice.
class DirectInput8Test : public ::testing::Test {
 protected:
  // Held keys and the foreground flag live outside the DirectInput object, so they are put in a
  // known state before it is created. Without the foreground set, acquiring a foreground device
  // fails with DIERR_OTHERAPPHASPRIO.
  void SetUp() override {
    ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    ZdKeyboardReleaseAll();
    ZdDirectInputNoteForeground(true);
    Rumbles().clear();
    void* object = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &IID_IDirectInput8W, &object, nullptr), DI_OK);
    di_ = static_cast<D_IDirectInput8W*>(object);
  }
  // Devices go before the object that made them, and virtual joysticks are detached while the SDL
  // subsystem that keeps them is still up.
  void TearDown() override {
    for (auto* d : devices_) d->Release();
    if (di_) di_->Release();
    ZdPadsCloseAll();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ZdKeyboardReleaseAll();
  }
  // A device with its format and level set, acquired.
  D_IDirectInputDevice8W* Open(const GUID& guid, const DIDATAFORMAT* format, DWORD level, HWND window = kWindow) {
    // The device is recorded before it is configured, so TearDown releases it even when a later
    // step fails. Null comes back only when no device was made; a failed format, level or
    // acquisition is a test failure, yet the device is still returned. The format must precede
    // Acquire, which otherwise gives DIERR_INVALIDPARAM.
    D_IDirectInputDevice8W* d = nullptr;
    EXPECT_EQ(di_->CreateDevice(guid, &d, nullptr), DI_OK);
    if (!d) return nullptr;
    devices_.push_back(d);
    EXPECT_EQ(d->SetDataFormat(format), DI_OK);
    EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
    EXPECT_EQ(d->Acquire(), DI_OK);
    return d;
  }
  // Collects the attached pads through the enumeration callback. The lambda captures nothing so
  // that it converts to a plain function pointer, and the list travels in the context argument.
  // Each entry is copied, so it stays usable after the enumeration, even once the pad is
  // unplugged.
  std::vector<DIDEVICEINSTANCEW> GameControllers() {
    std::vector<DIDEVICEINSTANCEW> list;
    di_->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](const DIDEVICEINSTANCEW* info, void* context) {
          static_cast<std::vector<DIDEVICEINSTANCEW>*>(context)->push_back(*info);
          return DIENUM_CONTINUE;
        },
        &list, DIEDFL_ATTACHEDONLY);
    return list;
  }
  D_IDirectInput8W* di_ = nullptr;
  std::vector<D_IDirectInputDevice8W*> devices_;
};

constexpr DWORD kBackground = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;
constexpr DWORD kForeground = DISCL_FOREGROUND | DISCL_NONEXCLUSIVE;
constexpr DWORD kExclusive = DISCL_FOREGROUND | DISCL_EXCLUSIVE;

// Takes the COM route, where an object exists before Initialize is called, and follows the counts
// down to zero. It needs no fixture because it makes and frees its own object.
TEST(DirectInput8Creation, ClassInterfaceVersionAndReferenceCounts) {
  const GUID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Starts non-null so that the check after the failed call proves the output pointer was cleared
  // and not merely left alone.
  void* object = &object;
  EXPECT_EQ(DirectInputCoCreateInstance(other, nullptr, 1, IID_IDirectInput8W, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DirectInputCoCreateInstance(CLSID_DirectInput8, nullptr, 1, other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(DirectInputCoCreateInstance(CLSID_DirectInput8, nullptr, 1, IID_IDirectInput8W, &object), S_OK);
  auto* di = static_cast<D_IDirectInput8W*>(object);
  D_IDirectInputDevice8W* device = nullptr;
  // An object from the class factory cannot make devices until Initialize accepts a version. The
  // two refused versions, one older and one newer than DIRECTINPUT_VERSION, leave it open to a
  // later correct call.
  EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_NOTINITIALIZED);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(di->Initialize(nullptr, 0x0700), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(di->Initialize(nullptr, 0x0900), DIERR_BETADIRECTINPUTVERSION);
  ASSERT_EQ(di->Initialize(nullptr, DIRECTINPUT_VERSION), DI_OK);
  EXPECT_EQ(di->CreateDevice(other, &device, nullptr), DIERR_DEVICENOTREG);
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
  // One reference from creation, one held by the device and this one make 3. The two releases
  // below give back the caller's two, leaving the device's own.
  EXPECT_EQ(di->AddRef(), 3u) << "the device holds the object";
  EXPECT_EQ(di->Release(), 2u);
  EXPECT_EQ(di->Release(), 1u) << "the device keeps the object alive";
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(device->Release(), 0u);  // frees the object too (the sanitizer checks)

  // Switches the class off for the whole process, so it has to be switched on again before the
  // next test. The pointer still holds the old object's address here, which makes the null check
  // below meaningful.
  ZdDirectInputSetAvailable(false);
  EXPECT_EQ(DirectInputCoCreateInstance(CLSID_DirectInput8, nullptr, 1, IID_IDirectInput8W, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  ZdDirectInputSetAvailable(true);
}

// Walks one keyboard through its states: no format, format set, acquired, released. The order
// matters, since the same call is expected to give different codes in different states, such as
// SetProperty failing while acquired and succeeding after Unacquire.
TEST_F(DirectInput8Test, SetUpCallsFailAsWindowsDoes) {
  D_IDirectInputDevice8W* kb = nullptr;
  ASSERT_EQ(di_->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
  devices_.push_back(kb);
  BYTE keys[256];
  EXPECT_EQ(kb->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
  EXPECT_EQ(kb->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  EXPECT_EQ(kb->SetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  struct Level {
    HWND window;
    DWORD flags;
    HRESULT result;
  };
  // A level needs exactly one of exclusive and nonexclusive and exactly one of foreground and
  // background. The keyboard refuses exclusive background access, and a null window passes only
  // for background. The last row succeeds, so the device is left foreground and exclusive for the
  // Acquire below.
  const Level levels[] = {
      {kWindow, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DIERR_INVALIDPARAM},
      {kWindow, DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
      {kWindow, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
      {kWindow, DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
      {nullptr, kForeground, E_HANDLE},
      {nullptr, kBackground, DI_OK},
      {kWindow, kExclusive, DI_OK},
  };
  for (const auto& l : levels) EXPECT_EQ(kb->SetCooperativeLevel(l.window, l.flags), l.result) << l.flags;
  EXPECT_EQ(kb->GetDeviceState(256, keys), DIERR_NOTACQUIRED) << "a read before Acquire";
  EXPECT_EQ(kb->Poll(), DIERR_NOTACQUIRED);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  EXPECT_EQ(kb->Acquire(), S_FALSE);
  // The buffer size has to match the data format: 256 key bytes are expected, so 255 is refused.
  EXPECT_EQ(kb->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
  EXPECT_EQ(kb->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
  EXPECT_EQ(kb->Unacquire(), DI_OK);
  EXPECT_EQ(kb->Unacquire(), DI_NOEFFECT);
  EXPECT_EQ(kb->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1, 1};
  EXPECT_EQ(kb->SetProperty(DIPROP_RANGE, &range.diph), DIERR_UNSUPPORTED) << "keys have no range";
  D_IDirectInputEffect* effect = nullptr;
  EXPECT_EQ(kb->CreateEffect(GUID_Sine, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
  EXPECT_EQ(effect, nullptr);
  DIDEVICEINSTANCEW info{};
  EXPECT_EQ(kb->GetDeviceInfo(&info), DIERR_INVALIDPARAM) << "dwSize unset";
  info.dwSize = sizeof info;
  ASSERT_EQ(kb->GetDeviceInfo(&info), DI_OK);
  EXPECT_EQ(std::memcmp(&info.guidInstance, &GUID_SysKeyboard, sizeof(GUID)), 0);
  EXPECT_EQ(info.dwDevType & 0xFF, DI8DEVTYPE_KEYBOARD);
}

// Compares two keyboards that differ only in level. Losing the foreground is reported once as
// DIERR_INPUTLOST; after that read the device is simply not acquired, and regaining the foreground
// does not reacquire it, so the caller must call Acquire again.
TEST_F(DirectInput8Test, ForegroundDevicesLoseTheirInputWithTheForeground) {
  D_IDirectInputDevice8W* front = Open(GUID_SysKeyboard, &c_dfDIKeyboard, kForeground);
  D_IDirectInputDevice8W* back = Open(GUID_SysKeyboard, &c_dfDIKeyboard, kBackground);
  ASSERT_TRUE(front && back);
  BYTE keys[256];
  ZdDirectInputNoteForeground(false);
  EXPECT_EQ(front->GetDeviceState(256, keys), DIERR_INPUTLOST);
  EXPECT_EQ(front->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  EXPECT_EQ(front->Acquire(), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(back->GetDeviceState(256, keys), DI_OK) << "background access goes on";
  // The same change now arrives as an SDL window event instead of a direct call, showing that both
  // routes set the same foreground state.
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  Note(focus);
  EXPECT_EQ(front->Acquire(), DI_OK);
  EXPECT_EQ(front->GetDeviceState(256, keys), DI_OK);
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Note(focus);
  EXPECT_EQ(front->GetDeviceState(256, keys), DIERR_INPUTLOST) << "the window event is the foreground";
  ZdDirectInputNoteForeground(true);
}

// Every SDL scancode with a key number sets exactly that byte, and the notification event
// is signalled by each change.
TEST_F(DirectInput8Test, EveryScancodeSetsExactlyItsKeyByte) {
  D_IDirectInputDevice8W* kb = Open(GUID_SysKeyboard, &c_dfDIKeyboard, kBackground);
  ASSERT_TRUE(kb);
  // DirectInput takes a notification event only while the device is not acquired, so the
  // acquisition made by Open is given up first.
  ASSERT_EQ(kb->Unacquire(), DI_OK);
  // Manual reset, initially unsignalled: a successful wait leaves the event set, so it has to be
  // reset by hand.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(kb->SetEventNotification(event), DI_OK);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  std::size_t count = 0;
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    auto sc = static_cast<SDL_Scancode>(rows[i].scancode);
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    // The previous row's key release signalled the event as well. Without this reset the wait
    // below would pass even if the new key press signalled nothing.
    ResetEvent(event);
    KeyEvent(sc, true);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
    // Gathering the pressed indexes into a set catches a wrong byte as well as an extra one. For
    // Escape, for example, the set must be exactly {1}.
    std::set<int> down;
    for (int k = 0; k < 256; ++k) {
      if (keys[k] == 0x80) down.insert(k);
      else EXPECT_EQ(keys[k], 0) << k;
    }
    EXPECT_EQ(down, std::set<int>{rows[i].dik});
    KeyEvent(sc, false);
    ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(std::count(keys, keys + 256, 0), 256);
  }
  ResetEvent(event);
  KeyEvent(SDL_SCANCODE_F24, true);  // a key without a number changes nothing
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  KeyEvent(SDL_SCANCODE_F24, false);
  // The device lets go of the event before the handle is closed, so it cannot signal a closed
  // handle.
  kb->Unacquire();
  kb->SetEventNotification(nullptr);
  CloseHandle(event);
}

// Motion adds up between reads and each read empties it: x gives 2 + 3 = 5 and y gives -1 - 2 =
// -3, then both read 0. One wheel notch counts as 120. Buttons are levels instead and stay down
// until their release event.
TEST_F(DirectInput8Test, MouseReportsMotionAndWheelSinceTheLastReadAndEightButtons) {
  D_IDirectInputDevice8W* mouse = Open(GUID_SysMouse, &c_dfDIMouse2, kBackground);
  ASSERT_TRUE(mouse);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 2;
  e.motion.yrel = -1;
  Note(e);
  e.motion.xrel = 3;
  e.motion.yrel = -2;
  Note(e);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  Note(wheel);
  DIMOUSESTATE2 m{};
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  EXPECT_EQ(m.lX, 5);
  EXPECT_EQ(m.lY, -3);
  EXPECT_EQ(m.lZ, 120);
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  EXPECT_EQ(m.lX, 0);
  EXPECT_EQ(m.lY, 0);
  EXPECT_EQ(m.lZ, 0);
  wheel.wheel.y = 1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Note(wheel);
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  EXPECT_EQ(m.lZ, -120) << "a flipped wheel turns the other way";

  // SDL button -> DirectInput button (left, right, middle, X1, X2, then on in order).
  const std::pair<Uint8, int> buttons[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2},
                                           {SDL_BUTTON_X1, 3},   {SDL_BUTTON_X2, 4},    {6, 5},
                                           {7, 6},               {8, 7}};
  // Each button is released before the next is pressed, so exactly one byte may read 0x80 per
  // pass. Middle and right swap places: SDL numbers middle 2 and right 3, while DirectInput has
  // right at 1 and middle at 2.
  for (const auto& [sdl, di] : buttons) {
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = sdl;
    Note(b);
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.rgbButtons[i], i == di ? 0x80 : 0) << int(sdl) << " " << i;
    b.type = SDL_MOUSEBUTTONUP;
    Note(b);
  }
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  e.motion.xrel = 40;
  Note(e);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  EXPECT_EQ(m.lX, 0) << "motion while not acquired is not reported";
}

// Builds the product GUID DirectInput uses for HID devices: product ID in the high word of the
// first field, vendor ID in the low word, and a fixed tail spelling PIDVID. Vendor 0x054C with
// product 0x05C4 gives 0x05C4054C.
GUID ProductGuid(Uint16 vendor, Uint16 product) {
  return GUID{(static_cast<DWORD>(product) << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

TEST_F(DirectInput8Test, EnumerationListsEveryAttachedStickAndController) {
  EXPECT_TRUE(GameControllers().empty());
  AttachPad(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 4, 1, "Plain Stick", false, 0x054C, 0x05C4);
  AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "Pad");
  std::vector<DIDEVICEINSTANCEW> list = GameControllers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::u16string(list[0].tszInstanceName), u"Plain Stick");
  GUID ds4 = ProductGuid(0x054C, 0x05C4);
  EXPECT_EQ(std::memcmp(&list[0].guidProduct, &ds4, sizeof ds4), 0);
  EXPECT_EQ(list[0].dwDevType & 0xFF, DI8DEVTYPE_JOYSTICK);
  EXPECT_EQ(std::u16string(list[1].tszInstanceName), u"Controller (XBOX 360 For Windows)")
      << "XInput-capable pads are listed as Windows lists them";
  EXPECT_EQ(list[1].dwDevType & 0xFF, DI8DEVTYPE_GAMEPAD);
  EXPECT_NE(std::memcmp(&list[0].guidInstance, &list[1].guidInstance, sizeof(GUID)), 0);

  // Four devices are available here, so stopping at three shows that DIENUM_STOP ended the walk
  // and not the end of the list. The counter is raised before the comparison, so the third call is
  // the one that returns DIENUM_STOP.
  int calls = 0;
  di_->EnumDevices(
      DI8DEVCLASS_ALL, [](const DIDEVICEINSTANCEW*, void* c) { return ++*static_cast<int*>(c) < 3 ? DIENUM_CONTINUE : DIENUM_STOP; },
      &calls, 0);
  EXPECT_EQ(calls, 3) << "mouse, keyboard, then the first pad stops it";
  EXPECT_EQ(di_->EnumDevices(99, [](const DIDEVICEINSTANCEW*, void*) { return DIENUM_CONTINUE; }, nullptr, 0),
            DIERR_INVALIDPARAM);
}

TEST_F(DirectInput8Test, StickAxesHatsAndButtonsInJoystickForm) {
  int index = AttachPad(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 12, 2, "Stick");
  std::vector<DIDEVICEINSTANCEW> list = GameControllers();
  ASSERT_EQ(list.size(), 1u);
  // Made by hand instead of through Open, because the ranges are set before the device is
  // acquired.
  D_IDirectInputDevice8W* pad = nullptr;
  ASSERT_EQ(di_->CreateDevice(list[0].guidInstance, &pad, nullptr), DI_OK);
  devices_.push_back(pad);
  ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(pad->SetCooperativeLevel(kWindow, kExclusive), DI_OK);
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
  // The six axes are consecutive 4-byte LONGs in DIJOYSTATE, at offsets 0 to 20. Offset 24, tried
  // below, is the first slider, which this six-axis stick does not fill.
  for (DWORD offset = DIJOFS_X; offset <= DIJOFS_RZ; offset += 4) {
    range.diph.dwHow = DIPH_BYOFFSET;
    range.diph.dwObj = offset;
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK) << offset;
  }
  range.diph.dwObj = 24;
  EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND) << "six axes, no slider";
  range.diph.dwObj = DIJOFS_X;
  // An empty range is refused and the earlier one kept: X still reads -1000 at full deflection
  // further down.
  range.lMin = 5;
  range.lMax = 5;
  EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 6u);
  EXPECT_EQ(caps.dwButtons, 12u);
  EXPECT_EQ(caps.dwPOVs, 2u);
  EXPECT_EQ(pad->SetEventNotification(nullptr), DI_POLLEDDEVICE);
  ASSERT_EQ(pad->Acquire(), DI_OK);

  // SDL finds a joystick by instance ID only while it is open. The test never opens it, so a
  // non-null result means the input code already has.
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualAxis(j, 2, 0);
  SDL_JoystickSetVirtualButton(j, 0, 1);
  SDL_JoystickSetVirtualButton(j, 11, 1);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
  // A pad is a polled device, so the values set above are fetched by Poll before the read. Hats
  // are in hundredths of a degree clockwise from up, which makes right 9000.
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIJOYSTATE s{};
  ASSERT_EQ(pad->GetDeviceState(sizeof s, &s), DI_OK);
  EXPECT_EQ(s.lX, -1000);
  EXPECT_EQ(s.lY, 1000);
  EXPECT_EQ(s.lZ, 0);
  EXPECT_EQ(s.rgdwPOV[0], 9000u);
  EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu) << "a centred hat";
  EXPECT_EQ(s.rgdwPOV[2], 0xFFFFFFFFu) << "no third hat";
  EXPECT_EQ(s.rgbButtons[0], 0x80);
  EXPECT_EQ(s.rgbButtons[11], 0x80);
  EXPECT_EQ(s.rgbButtons[1], 0);

  // Dead zone 15% (1500): deflections inside it read as the centre; outside they spread
  // linearly over the rest: 16001 of 65535 is 24.42%, (24.42 - 15) / 85 = 11.08% -> 110.
  DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, 1500};
  ASSERT_EQ(pad->SetProperty(DIPROP_DEADZONE, &zone.diph), DI_OK) << "allowed while acquired";
  // Dead zones run up to 10000, the whole deflection. The refused value must leave 1500 in force,
  // as the readings below depend on it.
  zone.dwData = 10001;
  EXPECT_EQ(pad->SetProperty(DIPROP_DEADZONE, &zone.diph), DIERR_INVALIDPARAM);
  // The raw range -32768 to 32767 is centred on -0.5, so 8000 and -8001 lie equally far out and
  // give 110 and -110. For 4000 the deflection is 8001 of 65535, about 12.2%, which is inside the
  // zone and reads 0.
  const std::pair<Sint16, LONG> deflections[] = {{4000, 0}, {-4000, 0}, {8000, 110}, {-8001, -110},
                                                 {32767, 1000}, {-32768, -1000}};
  for (const auto& [raw, expected] : deflections) {
    SDL_JoystickSetVirtualAxis(j, 0, raw);
    ASSERT_EQ(pad->Poll(), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, expected) << raw;
  }

  // Pulled out between reads: input lost once, then not acquired, and no new acquisition.
  SDL_JoystickDetachVirtual(index);
  EXPECT_EQ(pad->GetDeviceState(sizeof s, &s), DIERR_INPUTLOST);
  EXPECT_EQ(pad->GetDeviceState(sizeof s, &s), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
  D_IDirectInputDevice8W* again = nullptr;
  // The GUID copied from the earlier enumeration no longer names a device once the pad is gone.
  EXPECT_EQ(di_->CreateDevice(list[0].guidInstance, &again, nullptr), DIERR_DEVICENOTREG);
}

// Here the pad is read by its controller roles, not its raw numbering. Start is button 6 in SDL
// but 7 in the DirectInput list, and the directional buttons come out as a hat although the
// virtual pad has none: down with left is 225 degrees, or 22500.
TEST_F(DirectInput8Test, ControllerReadsAsWindowsListsAnXInputPad) {
  int index = AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "Pad");
  std::vector<DIDEVICEINSTANCEW> list = GameControllers();
  ASSERT_EQ(list.size(), 1u);
  D_IDirectInputDevice8W* pad = Open(list[0].guidInstance, &c_dfDIJoystick, kBackground);
  ASSERT_TRUE(pad);
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIJOYSTATE s{};
  ASSERT_EQ(pad->GetDeviceState(sizeof s, &s), DI_OK);
  std::set<int> down;
  for (int b = 0; b < 32; ++b)
    if (s.rgbButtons[b]) down.insert(b);
  EXPECT_EQ(down, (std::set<int>{1, 7})) << "A B X Y LB RB Back Start LS RS";
  EXPECT_EQ(s.rgdwPOV[0], 22500u);
  EXPECT_EQ(s.lRx, 65535) << "right stick on Rx, default range 0..65535";
  EXPECT_EQ(s.lZ, 65535) << "left trigger towards the positive end of Z";
  // The untouched left stick rests at the middle of the default range, 65535 / 2 rounded down.
  EXPECT_EQ(s.lX, 32767);
}

// Effects are created under a background level, then started after switching to exclusive access,
// which force feedback requires. The constant force and the sine drive separate motors, and each
// change sends both levels again.
TEST_F(DirectInput8Test, EffectsPlayAsRumbleOfTheirMagnitudeAndGain) {
  AttachPad(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "Rumble Stick", true);
  std::vector<DIDEVICEINSTANCEW> list = GameControllers();
  ASSERT_EQ(list.size(), 1u);
  D_IDirectInputDevice8W* pad = Open(list[0].guidInstance, &c_dfDIJoystick, kBackground);
  ASSERT_TRUE(pad);
  DIPERIODIC periodic{10000, 0, 0, 1500000};
  DICONSTANTFORCE constant{6000};
  DIEFFECT params{};
  params.dwSize = sizeof params;
  params.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  params.dwGain = 5000;
  // The size of the type-specific block tells whether it fits the effect: the periodic block is
  // larger than DICONSTANTFORCE, so creating a constant force from it fails.
  params.cbTypeSpecificParams = sizeof periodic;
  params.lpvTypeSpecificParams = &periodic;
  D_IDirectInputEffect* sine = nullptr;
  D_IDirectInputEffect* force = nullptr;
  EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, &params, &force, nullptr), DIERR_INVALIDPARAM)
      << "a periodic block for a constant force";
  ASSERT_EQ(pad->CreateEffect(GUID_Sine, &params, &sine, nullptr), DI_OK);
  // The same parameter block is reused for the second effect. The sine still plays at half gain
  // afterwards, so an effect keeps the gain it was created with.
  params.dwGain = 10000;
  params.cbTypeSpecificParams = sizeof constant;
  params.lpvTypeSpecificParams = &constant;
  ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &params, &force, nullptr), DI_OK);

  EXPECT_EQ(force->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
  ASSERT_EQ(pad->Unacquire(), DI_OK);
  ASSERT_EQ(pad->SetCooperativeLevel(kWindow, kExclusive), DI_OK);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  Rumbles().clear();
  ASSERT_EQ(force->Start(INFINITE_DURATION, 0), DI_OK);
  ASSERT_EQ(sine->Start(INFINITE_DURATION, 0), DI_OK);
  // Strong (low-frequency) motor from the constant force: 6000 x 65535 / 10000; weak from
  // the sine: 10000 at half gain.
  using Rumble = std::pair<Uint16, Uint16>;
  // Starting the force sends its level with a silent weak motor, and starting the sine adds the
  // other level while repeating the first. 65535 at half gain is 32767.5, cut to 32767.
  EXPECT_EQ(Rumbles(), (std::vector<Rumble>{{39321, 0}, {39321, 32767}}));
  constant.lMagnitude = -2000;
  // Changing a playing effect takes hold at once, with no new Start: 2000 x 65535 / 10000 is
  // 13107, and the sine's level stays as it was.
  ASSERT_EQ(force->SetParameters(&params, DIEP_TYPESPECIFICPARAMS), DI_OK);
  EXPECT_EQ(Rumbles().back(), (Rumble{13107, 32767})) << "the magnitude's size counts, not its sign";
  params.cbTypeSpecificParams = 3;
  EXPECT_EQ(force->SetParameters(&params, DIEP_TYPESPECIFICPARAMS), DIERR_INVALIDPARAM);
  ASSERT_EQ(sine->Stop(), DI_OK);
  EXPECT_EQ(Rumbles().back(), (Rumble{13107, 0}));
  ASSERT_EQ(pad->Unacquire(), DI_OK);
  EXPECT_EQ(Rumbles().back(), (Rumble{0, 0})) << "effects stop with the acquisition";
  EXPECT_EQ(pad->Release(), 2u) << "each effect holds the device";
  // The fixture's reference has just been released by hand, so the list is emptied to stop
  // TearDown from releasing the device again.
  devices_.clear();
  EXPECT_EQ(sine->Release(), 0u);
  EXPECT_EQ(force->Release(), 0u);  // the device goes with the last effect
}

}  // namespace
