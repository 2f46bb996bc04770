// Opening and closing of the input layer, the key state table, the mouse and touch input.
#include <cstring>
#include <iterator>

#include "ZeDodSource/Windows/ZdInputWin/InputDirectInput.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/KeyboardState.h"
#include "platform/input/XInput.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace ZeDod {

namespace {

// The XInput functions while the DLL or the export is missing: no controller answers.
DWORD XInputGetStateNotConnected(DWORD, XINPUT_STATE*) { return ERROR_DEVICE_NOT_CONNECTED; }
DWORD XInputSetStateNotConnected(DWORD, XINPUT_VIBRATION*) { return ERROR_DEVICE_NOT_CONNECTED; }

InputDeviceState g_state{.XInputGetState = &XInputGetStateNotConnected,
                         .XInputSetState = &XInputSetStateNotConnected};
int g_updateGuard = 0;   // keeps UpdateKeyboardState from running inside itself
int g_opening = 0;       // the opening is running

// Virtual key -> key number, the table that fills the key state from the Windows key state.
// The Return key fills both Enter and keypad Enter.
constexpr std::uint8_t kVirtualKeyToKeyCode[][2] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22},
    {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16},
    {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02},
    {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09},
    {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0}, {0xBB, 0x27}, {0xBA, 0x92},
    {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90}, {0xDF, 0x29},
    {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50},
    {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},
    {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A},
    {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7},
    {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46}, {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7},
    {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79}, {0x1D, 0x7B}, {0xF2, 0x70},
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41},
    {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};
// Stops the build if a row gets lost or is added without changing the count.
static_assert(std::size(kVirtualKeyToKeyCode) == 110);

bool VistaOrLater() { return InputWindowsVersion() >= 0x106; }

// kJoystickOnlyMode is a marker and not an object, so it has to be ruled out before the field is
// used as a pointer.
bool HasDirectInput() { return g_state.DirectInput != nullptr && g_state.DirectInput != kJoystickOnlyMode; }

// Chooses the source for UpdateKeyboardState. From Vista on, the Windows key state is used even if
// a DirectInput keyboard was opened, unless ForceDirectInput is set. It is tested afresh on each
// update, because devices can close in between.
bool KeyboardByDirectInput() {
  return HasDirectInput() && g_state.KeyboardDevice && !g_state.KeyboardByMessages &&
         (g_state.ForceDirectInput || !VistaOrLater());
}

bool MouseByDirectInput() {
  return HasDirectInput() && g_state.MouseDevice && (g_state.ForceDirectInput || !VistaOrLater());
}

bool WindowThread() {
  return GetInputHost().IsWindowThread() != 0;
}

void LoadXInput() {
  InputLog("XInput DLL の読み込み中... ");
  static const WCHAR* const kNames[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};
  // The first DLL that loads wins and the remaining names are not tried.
  for (const WCHAR* name : kNames) {
    g_state.XInputModule = ZdInputLoadLibraryW(name);
    if (g_state.XInputModule) break;
  }
  if (!g_state.XInputModule) {
    InputLog("失敗、XInputは使用しません\n");
    return;
  }
  InputLog("成功\n");
  if (FARPROC get = ZdInputGetProcAddress(g_state.XInputModule, "XInputGetState")) {
    g_state.XInputGetState = reinterpret_cast<XInputGetStateProc>(get);
    g_state.XInputLoaded = 1;
  }
  if (FARPROC set = ZdInputGetProcAddress(g_state.XInputModule, "XInputSetState")) {
    g_state.XInputSetState = reinterpret_cast<XInputSetStateProc>(set);
  }
}

// No XInput DLL: the functions answer that no controller is connected.
void ForgetXInput() {
  g_state.XInputModule = nullptr;
  g_state.XInputGetState = &XInputGetStateNotConnected;
  g_state.XInputSetState = &XInputSetStateNotConnected;
  g_state.XInputLoaded = 0;
}

void UnloadXInput() {
  if (g_state.XInputModule) ZdInputFreeLibrary(g_state.XInputModule);
  ForgetXInput();
}

// Appends to one of the 120-entry touch rings; a full ring loses its oldest entry.
template <typename T>
void RingAppend(T* ring, int& count, int& start, const T& entry) {
  // While there is room, the entry goes behind the newest one and start stays put.
  if (count < kTouchRingSize) {
    ring[(start + count) % kTouchRingSize] = entry;
    ++count;
  } else {
    // In a full ring the oldest slot is also the next to write. With start at 119 the entry lands
    // in slot 119 and start wraps to 0.
    ring[start] = entry;
    start = (start + 1) % kTouchRingSize;
  }
}

// Compares ids only, without regard to the device a point came from.
bool FrameHasId(const TouchFrame& frame, DWORD id) {
  for (int i = 0; i < frame.PointCount; ++i)
    if (frame.Points[i].Id == id) return true;
  return false;
}

// Makes no check of its own: the caller has to make sure that ButtonLogCount is below
// kClickLogSize.
void AppendButtonEntry(const MouseClickEntry& entry) {
  g_state.ButtonLog[g_state.ButtonLogCount++] = entry;
}

// Maps the button bits 1, 2 and 4 to the slots 0, 1 and 2. Other buttons get -1, and
// AppendMouseButtonEvent then keeps no last event for them.
int ButtonSlot(int button) { return button == 1 ? 0 : button == 2 ? 1 : button == 4 ? 2 : -1; }

// Creates and initialises the DirectInput object; on failure the layer goes on without it
// (noDirectInput set, the log indent given back). On success the log stays indented for the
// device set-up.
bool OpenDirectInput() {
  InputLog("DirectInput関係初期化処理\n");
  InputLogIndent();
  InputLog("DirectInput8 の取得を試みます...");
  void* object = nullptr;
  HRESULT hr = WinApi_CoCreateInstance(CLSID_DirectInput8, nullptr, 1, IID_IDirectInput8W, &object, 0);
  bool ok = SUCCEEDED(hr) && object != nullptr;
  if (ok) {
    InputLog("成功\n");
    InputLogIndent();
    InputLog("引き続き初期化処理... ");
    // An object made through CoCreateInstance has to be initialised by hand before it can create
    // devices.
    hr = static_cast<D_IDirectInput8W*>(object)->Initialize(WinApi_GetModuleHandle(nullptr), DIRECTINPUT_VERSION);
    ok = SUCCEEDED(hr);
    InputLog(ok ? "初期化成功\n" : "初期化に失敗。");
    InputLogUnindent();
  } else {
    InputLog("取得に失敗。");
  }
  if (!ok) {
    // The object exists but is unusable if only Initialize failed, so it still has to be released.
    if (object) static_cast<D_IDirectInput8W*>(object)->Release();
    // The Windows key state, window messages, XInput and the WinMM joysticks serve instead.
    InputLog("DirectInput を使用しません。\n");
    // The flag survives closing and opening, so later openings go straight to joystick-only mode
    // until ForceDirectInputUse clears it.
    g_state.NoDirectInput = 1;
    InputLogUnindent();
    return false;
  }
  g_state.DirectInput = object;
  return true;
}

// The device is not acquired here; ReadDirectInputMouse does that when its first read fails.
// MouseDevice is set only after each step has succeeded, so a non-null value means a configured
// device.
void OpenMouseDevice() {
  InputLog("マウスデバイスの初期化... ");
  D_IDirectInputDevice8W* mouse = nullptr;
  bool ok = SUCCEEDED(DirectInputObject()->CreateDevice(GUID_SysMouse, &mouse, nullptr)) &&
            SUCCEEDED(mouse->SetDataFormat(&c_dfDIMouse2)) &&
            SUCCEEDED(mouse->SetCooperativeLevel(InputMainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
  if (!ok) {
    // If CreateDevice itself failed, the pointer is still null and there is nothing to release.
    if (mouse) mouse->Release();
    InputLog("マウスデバイスの取得に失敗しました\n");
    return;
  }
  g_state.MouseDevice = mouse;
  InputLog("初期化成功\n");
}

void OpenKeyboardDevice() {
  InputLog("キーボードデバイスの初期化... ");
  D_IDirectInputDevice8W* keyboard = nullptr;
  bool ok = SUCCEEDED(DirectInputObject()->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) &&
            SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard));
  if (ok) {
    // Starting from a failure code sends the non-exclusive case into the second call. An exclusive
    // request that is refused ends up there as well.
    HRESULT hr = E_FAIL;
    if (g_state.KeyboardExclusive) hr = keyboard->SetCooperativeLevel(InputMainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE);
    if (FAILED(hr)) hr = keyboard->SetCooperativeLevel(InputMainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    ok = SUCCEEDED(hr);
  }
  if (ok) {
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
    // A refused buffer size is only logged, and the set-up goes on.
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))
      InputLog("キーボードのプロパティ設定に失敗しました\n");
    // A manual-reset event stays signalled until UpdateKeyboardState resets it, so testing it does
    // not use the signal up.
    g_state.KeyboardEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = keyboard->SetEventNotification(g_state.KeyboardEvent);
    // DI_POLLEDDEVICE is a success code as well, so it does not count as a failed set-up.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
      InputLog("キーボードイベントのセットアップが失敗しました\n");
      ok = false;
    }
  }
  if (ok) ok = SUCCEEDED(keyboard->Acquire()) || SUCCEEDED(keyboard->Acquire());
  if (!ok) {
    if (keyboard) {
      // The device has to let go of the event before the handle is closed below.
      keyboard->SetEventNotification(nullptr);
      keyboard->Release();
    }
    if (g_state.KeyboardEvent) CloseHandle(g_state.KeyboardEvent);
    g_state.KeyboardEvent = nullptr;
    InputLog("キーボードデバイスの取得に失敗しました\n");
    return;
  }
  g_state.KeyboardDevice = keyboard;
  InputLog("初期化成功\n");
}

// Reads the DirectInput mouse into the button bits; the wheel movement is added to the
// layer's own accumulator. 0 when the device cannot be read.
int ReadDirectInputMouse() {
  D_IDirectInputDevice8W* mouse = AsDevice(g_state.MouseDevice);
  DIMOUSESTATE2 m{};
  // A read fails while the device is not acquired, so it is acquired and read once more before the
  // function gives up.
  if (FAILED(mouse->GetDeviceState(sizeof m, &m))) {
    if (FAILED(mouse->Acquire()) || FAILED(mouse->GetDeviceState(sizeof m, &m))) return 0;
  }
  int bits = 0;
  // Button b becomes bit b, the same numbering as in GetMouseButtons: the first two buttons held
  // together give 3.
  for (int b = 0; b < 8; ++b)
    if (m.rgbButtons[b] & 0x80) bits |= 1 << b;
  // lZ is the movement since the last read, so each read uses it up. Without the sum, a call that
  // only wants the buttons would lose wheel movement.
  g_state.DirectInputWheel += m.lZ;
  return bits;
}

}  // namespace

// The zero timeout makes this a test and not a wait. A null event counts as not signalled.
bool InputEventSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

namespace {

void CloseDirectInputDevices() {
  if (auto* keyboard = AsDevice(g_state.KeyboardDevice)) {
    keyboard->SetEventNotification(nullptr);
    keyboard->Unacquire();
    keyboard->Release();
    g_state.KeyboardDevice = nullptr;
  }
  if (g_state.KeyboardEvent) CloseHandle(g_state.KeyboardEvent);
  g_state.KeyboardEvent = nullptr;
  if (auto* mouse = AsDevice(g_state.MouseDevice)) {
    mouse->Unacquire();
    mouse->Release();
    g_state.MouseDevice = nullptr;
  }
  if (auto* di = DirectInputObject()) di->Release();
}

}  // namespace

InputDeviceState& GetInputDeviceState() { return g_state; }

int IsInputOpen() { return g_state.Open; }

// Both flags are kept when the layer opens. A layer that is already open in joystick-only mode
// stays so until it is closed and opened again.
int ForceDirectInputUse() {
  g_state.ForceDirectInput = 1;
  g_state.NoDirectInput = 0;
  return 0;
}

// Opens the layer once, with DirectInput if possible and otherwise in joystick-only mode. The
// result is 0 on every path, so it does not tell how the opening went.
int OpenInputDevices() {
  if (g_state.Open) return 0;
  // Set before the devices are ready because the set-up pumps window messages; a call arriving
  // from there finds the layer open and returns.
  g_state.Open = 1;
  // The default dead zone is filled in on the first opening only, so that a later opening does not
  // replace a changed value.
  if (!g_state.DefaultDeadZoneSet) {
    g_state.DefaultDeadZoneSet = 1;
    g_state.DefaultDeadZone = kDefaultDeadZone;
    g_state.DefaultDeadZoneValue = 0.35;
  }
  if (g_state.DirectInput != nullptr || g_opening) return 0;
  g_opening = 1;

  // Keep the settings that survive an opening, zero the rest.
  InputDeviceState kept = g_state;
  std::memset(&g_state, 0, sizeof g_state);
  ForgetXInput();
  g_state.Open = kept.Open;
  g_state.BackgroundPads = kept.BackgroundPads;
  g_state.DefaultDeadZoneSet = kept.DefaultDeadZoneSet;
  g_state.DefaultDeadZone = kept.DefaultDeadZone;
  g_state.DefaultDeadZoneValue = kept.DefaultDeadZoneValue;
  g_state.NoXInput = kept.NoXInput;
  g_state.NoDirectInput = kept.NoDirectInput;
  g_state.ForceDirectInput = kept.ForceDirectInput;
  g_state.NoXInputDuplicateCheck = kept.NoXInputDuplicateCheck;
  g_state.MouseInBackground = kept.MouseInBackground;
  g_state.KeyboardExclusive = kept.KeyboardExclusive;
  g_state.KeyboardByMessages = kept.KeyboardByMessages;
  g_state.UseDirectInput8 = 1;

  if (!g_state.NoXInput) LoadXInput();

  // When DirectInput is refused or fails to open, the else branch takes over; OpenDirectInput has
  // by then given its log indent back.
  if (!g_state.NoDirectInput && OpenDirectInput()) {
    InputProcessWindowMessages();
    if (SetupJoypads() == 0) InputLog("ジョイパッドの初期化は正常に終了しました\n");
    OpenMouseDevice();
    g_state.KeyboardTime = InputTimeGetTime();
    // With KeyboardByMessages set there is no keyboard device, and UpdateKeyboardState reads the
    // Windows key state instead.
    if (!g_state.KeyboardByMessages) OpenKeyboardDevice();
    g_state.KeyboardTime = InputTimeGetTime();
    InputLogUnindent();
    InputLog("DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    // Joystick-only mode.
    InputLogIndent();
    InputProcessWindowMessages();
    SetupJoypads();
    InputLogFormat("パッドの数は %d 個です\n", g_state.PadCount);
    InputLogUnindent();
    // The marker is not null, so it also counts as opened in the test near the top of this
    // function, and CloseInputDevices recognises the mode by it.
    g_state.DirectInput = kJoystickOnlyMode;
    InputLog("入力関連の初期化をしました\n");
  }

  g_opening = 0;
  // A POV value of 0 means "up", so the zeroed state would look like a pressed hat; -1 means
  // centred.
  for (auto& pad : g_state.Pads)
    for (auto& pov : pad.State.POV) pov = -1;
  return 0;
}

int CloseInputDevices() {
  if (!g_state.Open) return 0;
  if (g_state.DirectInput == kJoystickOnlyMode) {
    InputLog("入力関連の終了処理... 完了\n");
    g_state.DirectInput = nullptr;
  } else if (g_state.DirectInput != nullptr) {
    InputLog("DirectInput 関連の終了処理... 完了\n");
    // The pads go before the DirectInput object, which CloseDirectInputDevices releases.
    ReleaseJoypads();
    CloseDirectInputDevices();
    g_state.DirectInput = nullptr;
    UnloadXInput();
  }
  g_state.Open = 0;
  return 0;
}

// Returns 1 only if the layer was already open. The call that opens it returns 0, so the first
// IsKeyDown reports "not pressed" and later calls read real states.
int EnsureInputOpen() {
  InputHost& host = GetInputHost();
  bool inActivation = host.IsInActivationHandling() != 0;
  // An inactive application waits here, except while the host is handling an activation.
  if (!InputIsAppActive() && !inActivation) host.WaitWhileInactive();
  if (g_state.Open) return 1;
  if (!host.IsWindowClosePosted()) OpenInputDevices();
  return 0;
}

// Returns 1 after reading new states and 0 when KeyStates stays as it was. IsKeyDown and
// GetAllKeyStates ignore the result and use the table either way.
int UpdateKeyboardState(int processMessages) {
  if (g_updateGuard) return 0;
  if (KeyboardByDirectInput()) {
    DWORD t = InputTimeGetTime();
    // At most one read per millisecond, unless the keyboard event reports a change in the
    // meantime.
    if (t == g_state.KeyboardTime && !InputEventSignalled(g_state.KeyboardEvent)) return 0;
    if (processMessages) {
      g_updateGuard = 1;
      int end = InputProcessWindowMessages();
      // The guard covers only the pump: handlers run by it may ask for key states and would
      // otherwise start a nested update.
      g_updateGuard = 0;
      if (end != 0) return 0;
    }
    if (!KeyboardByDirectInput()) return 0;  // closed while the messages ran
    D_IDirectInputDevice8W* keyboard = AsDevice(g_state.KeyboardDevice);
    if (FAILED(keyboard->GetDeviceState(256, g_state.KeyStates))) {
      if (FAILED(keyboard->Acquire()) || FAILED(keyboard->GetDeviceState(256, g_state.KeyStates))) return 0;
    }
    g_state.KeyboardTime = t;
    // The event does not reset itself; left signalled, it would defeat the time check above.
    if (InputEventSignalled(g_state.KeyboardEvent)) ResetEvent(g_state.KeyboardEvent);
    std::uint8_t windowsKeys[256];
    GetKeyboardState(windowsKeys);
    // Right Shift comes from the Windows key state instead. Both sources mark a held key with bit
    // 0x80, so the byte can be copied as it is.
    g_state.KeyStates[0x36] = windowsKeys[VK_RSHIFT];
    return 1;
  }
  // Windows keeps this key state per thread, so only the window's thread gets useful values. Other
  // threads go on with the last table.
  if (!WindowThread()) return 0;
  DWORD t = InputTimeGetTime();
  // A second call within the same millisecond keeps the states just read.
  if (t == g_state.KeyboardTime) return 0;
  g_state.KeyboardTime = t;
  if (processMessages) {
    g_updateGuard = 1;
    int end = InputProcessWindowMessages();
    g_updateGuard = 0;
    if (end != 0) return 0;
  }
  std::uint8_t windowsKeys[256];
  GetKeyboardState(windowsKeys);
  // Key numbers without a row in the table have to read as released.
  std::memset(g_state.KeyStates, 0, sizeof g_state.KeyStates);
  // With A held, windowsKeys[0x41] carries 0x80 and so does KeyStates[0x1E]. The whole byte is
  // copied, including the toggle bit, so readers must test 0x80 and not for nonzero.
  for (const auto& row : kVirtualKeyToKeyCode) g_state.KeyStates[row[1]] = windowsKeys[row[0]];
  g_state.MouseButtonBytes[0] = (windowsKeys[VK_LBUTTON] & 0x80) ? 1 : 0;
  g_state.MouseButtonBytes[1] = (windowsKeys[VK_RBUTTON] & 0x80) ? 1 : 0;
  g_state.MouseButtonBytes[2] = (windowsKeys[VK_MBUTTON] & 0x80) ? 1 : 0;
  if (VistaOrLater()) {
    g_state.MouseButtonBytes[3] = (windowsKeys[VK_XBUTTON1] & 0x80) ? 1 : 0;
    g_state.MouseButtonBytes[4] = (windowsKeys[VK_XBUTTON2] & 0x80) ? 1 : 0;
  }
  // Tells GetMouseButtons that the button bytes are filled, taken from the same snapshot as the
  // keys.
  g_state.MouseFromKeyState = 1;
  return 1;
}

int IsKeyDown(int keyCode) {
  if (!EnsureInputOpen()) return 0;
  if (keyCode < 0 || keyCode > 255) return 0;
  UpdateKeyboardState(1);
  return (g_state.KeyStates[keyCode] & 0x80) ? 1 : 0;
}

// Needs room for 256 entries. If the layer was not open yet, the array is left unwritten; a null
// pointer only refreshes the internal table.
int GetAllKeyStates(std::uint8_t* keys) {
  if (!EnsureInputOpen()) return 0;
  UpdateKeyboardState(1);
  if (keys)
    for (int i = 0; i < 256; ++i) keys[i] = (g_state.KeyStates[i] & 0x80) ? 1 : 0;
  return 0;
}

int GetMousePosition(int* x, int* y) {
  int px = 0, py = 0;
  GetInputHost().GetCursorScreenPos(&px, &py);
  if (x) *x = px;
  if (y) *y = py;
  return 0;
}

int SetMousePosition(int x, int y) {
  GetInputHost().SetCursorScreenPos(x, y);
  return 0;
}

// Tries three sources in turn: the DirectInput mouse, the button bytes stored by
// UpdateKeyboardState, then a direct read of the Windows key state. The DirectInput mouse is used
// only while the application is active or MouseInBackground is set.
int GetMouseButtons() {
  if (MouseByDirectInput() && (InputIsAppActive() || g_state.MouseInBackground)) return ReadDirectInputMouse();
  UpdateKeyboardState(1);
  int bits = 0;
  bool vista = VistaOrLater();
  if (g_state.MouseFromKeyState) {
    const std::uint8_t* b = g_state.MouseButtonBytes;
    if (b[0]) bits |= 1;
    if (b[1]) bits |= 2;
    if (b[2]) bits |= 4;
    if (vista && b[3]) bits |= 8;
    if (vista && b[4]) bits |= 16;
    return bits;
  }
  std::uint8_t keys[256];
  GetKeyboardState(keys);
  if (keys[VK_LBUTTON] & 0x80) bits |= 1;
  if (keys[VK_RBUTTON] & 0x80) bits |= 2;
  if (keys[VK_MBUTTON] & 0x80) bits |= 4;
  if (vista && (keys[VK_XBUTTON1] & 0x80)) bits |= 8;
  if (vista && (keys[VK_XBUTTON2] & 0x80)) bits |= 16;
  return bits;
}

int GetMouseWheelSteps() {
  int* accumulator = nullptr;
  if (MouseByDirectInput()) {
    // Called for its side effect: reading the mouse adds new wheel movement to DirectInputWheel.
    GetMouseButtons();
    accumulator = &g_state.DirectInputWheel;
  } else {
    accumulator = GetInputHost().WheelAccumulator();
  }
  if (!accumulator) return 0;
  // 120 units make one step and the rest stays for the next call. An accumulator of -300 gives -2
  // steps and keeps -60, since the division rounds toward zero.
  int steps = *accumulator / 120;
  *accumulator -= steps * 120;
  return steps;
}

int GetTouchPointCount() { return g_state.CurrentTouch.PointCount; }

// The index is only the position in the latest frame, so a finger is followed across frames by its
// id. On -1 the outputs are left unwritten.
int GetTouchPoint(int index, int* x, int* y, int* id) {
  if (index < 0 || index >= g_state.CurrentTouch.PointCount) return -1;
  const TouchPoint& p = g_state.CurrentTouch.Points[index];
  if (x) *x = p.X;
  if (y) *y = p.Y;
  if (id) *id = static_cast<int>(p.Id);
  return 0;
}

int ReacquireInputDevices() {
  if (!HasDirectInput()) return 0;
  for (int i = 0; i < g_state.PadCount; ++i) {
    D_IDirectInputDevice8W* pad = AsDevice(g_state.Pads[i].Device);
    if (!pad) continue;
    // DirectInput refuses a new cooperative level while the device is acquired.
    pad->Unacquire();
    if (!g_state.BackgroundPads && InputIsAppActive()) {
      if (FAILED(pad->SetCooperativeLevel(InputMainWindow(), kPadForegroundLevel)))
        pad->SetCooperativeLevel(InputMainWindow(), kPadBackgroundLevel);
    } else {
      pad->SetCooperativeLevel(InputMainWindow(), kPadBackgroundLevel);
    }
    // Acquiring at foreground level fails if the window is not in front, so the pad drops to the
    // background level and tries again.
    if (FAILED(pad->Acquire())) {
      pad->SetCooperativeLevel(InputMainWindow(), kPadBackgroundLevel);
      pad->Acquire();
    }
  }
  if (auto* keyboard = AsDevice(g_state.KeyboardDevice)) {
    keyboard->Unacquire();
    keyboard->Acquire();
  }
  return 0;
}

int OnTouchFrame(const TouchFrame* frame) {
  if (!frame) return -1;
  // Works on a copy, so limiting the count to 16 does not change the caller's frame.
  TouchFrame f = *frame;
  if (f.PointCount < 0) f.PointCount = 0;
  if (f.PointCount > 16) f.PointCount = 16;
  // With an empty history each point counts as newly down, and no releases are recorded.
  if (g_state.TouchHistoryCount == 0) {
    for (int i = 0; i < f.PointCount; ++i)
      RingAppend(g_state.TouchDown, g_state.TouchDownCount, g_state.TouchDownStart, f.Points[i]);
  } else {
    for (int i = 0; i < f.PointCount; ++i)
      if (!FrameHasId(g_state.CurrentTouch, f.Points[i].Id))
        RingAppend(g_state.TouchDown, g_state.TouchDownCount, g_state.TouchDownStart, f.Points[i]);
    // Points that are gone are logged with their last known position. If the old frame held ids 1
    // and 2 and the new one holds 2 and 3, TouchDown gets 3 and TouchUp gets 1.
    const TouchFrame& old = g_state.CurrentTouch;
    for (int i = 0; i < old.PointCount; ++i)
      if (!FrameHasId(f, old.Points[i].Id))
        RingAppend(g_state.TouchUp, g_state.TouchUpCount, g_state.TouchUpStart, old.Points[i]);
  }
  RingAppend(g_state.TouchHistory, g_state.TouchHistoryCount, g_state.TouchHistoryStart, f);
  // Must come after the comparisons, because old refers to this very field.
  g_state.CurrentTouch = f;
  if (f.PointCount == 0) {
    g_state.MainTouchDevice = g_state.MainTouchId = g_state.MainTouchIndex = -1;
    return 0;
  }
  // The main touch stays with the same finger even if its index changes. Once that finger is gone,
  // the first point of the frame takes over.
  for (int i = 0; i < f.PointCount; ++i) {
    if (static_cast<int>(f.Points[i].Device) == g_state.MainTouchDevice &&
        static_cast<int>(f.Points[i].Id) == g_state.MainTouchId) {
      g_state.MainTouchIndex = i;
      return 0;
    }
  }
  g_state.MainTouchDevice = static_cast<int>(f.Points[0].Device);
  g_state.MainTouchId = static_cast<int>(f.Points[0].Id);
  g_state.MainTouchIndex = 0;
  return 0;
}

int AppendMouseClick(int button, int x, int y) {
  // When the log is full, the new click is dropped and the older ones stay.
  if (g_state.ClickLogCount < kClickLogSize) g_state.ClickLog[g_state.ClickLogCount++] = {0, button, x, y, 0};
  return 0;
}

int AppendMouseButtonEvent(int button, int x, int y, int kind) {
  if (g_state.ButtonLogCount >= kClickLogSize) return 0;
  int slot = ButtonSlot(button);
  // The newest entry with the same button and kind decides. If it is a filler, the real event is
  // appended right away without the alternation test below.
  for (int i = g_state.ButtonLogCount - 1; i >= 0; --i) {
    const MouseClickEntry& e = g_state.ButtonLog[i];
    if (e.Button == button && e.Kind == kind) {
      if (e.Synthetic) {
        AppendButtonEntry({kind, button, x, y, 0});
        if (slot >= 0) {
          g_state.LastButtonEventSet[slot] = 1;
          g_state.LastButtonEvent[slot] = {kind, button, x, y, 0};
        }
        return 0;
      }
      break;
    }
  }
  if (slot >= 0 && g_state.LastButtonEventSet[slot] && g_state.LastButtonEvent[slot].Kind == kind) {
    // A missed press or release is filled in so that presses and releases alternate.
    MouseClickEntry filler{kind == 0 ? 1 : 0, button, -100, -100, 1};
    // Two events of kind 0 in a row are logged as 0, filler 1, 0. The filler carries the position
    // -100, -100 and the synthetic mark.
    AppendButtonEntry(filler);
    g_state.LastButtonEvent[slot] = filler;
    // The filler may have taken the last free entry. The real event is then dropped, and
    // LastButtonEvent still matches the end of the log because it holds the filler.
    if (g_state.ButtonLogCount >= kClickLogSize) return 0;
  }
  AppendButtonEntry({kind, button, x, y, 0});
  if (slot >= 0) {
    g_state.LastButtonEventSet[slot] = 1;
    g_state.LastButtonEvent[slot] = {kind, button, x, y, 0};
  }
  return 0;
}

void SetInputMessageFlag(int which, int value) {
  // Only the value 1 sets a flag. A which of 0 selects MessageFlagA, any other number
  // MessageFlagB.
  int flag = value == 1 ? 1 : 0;
  if (which == 0) {
    g_state.MessageFlagA = flag;
  } else {
    g_state.MessageFlagB = flag;
  }
}

}  // namespace ZeDod
