// The library's input layer: the 256-key state table (DirectInput key numbering), the mouse
// buttons and wheel, touch points and click logs, and up to 16 joypads (XInput pads first,
// then the WinMM joysticks) turned into one state form and into the engine's input bits.
// DirectInput 8 cannot start on this platform, so keyboard and mouse come from the Windows
// key state and the window messages, as the layer's own fallback has it.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdInputWin/InputParts.h"
#include "platform/input/XInput.h"

namespace ZeDod {

inline constexpr int kMaxJoypads = 16;
inline constexpr int kClickLogSize = 64;
inline constexpr int kTouchRingSize = 120;
inline constexpr int kDefaultDeadZone = 22937;  // 0.35 x 65536, truncated

// The pad in DirectInput joystick form: axes -1000..1000 (Y and Ry positive downwards), two
// sliders, four POV angles (hundredths of a degree clockwise from up, -1 centred), 32 button
// bytes (bit 7 down).
struct JoypadRawState {
  std::int32_t X, Y, Z, Rx, Ry, Rz;
  std::int32_t Slider[2];
  std::int32_t POV[4];
  std::uint8_t Buttons[32];
};

// The last XInput reading: byte i = bit i of the button word (1 or 0), triggers 0..255,
// sticks as XInput reports them (positive upwards).
struct XInputPadState {
  std::uint8_t Buttons[16];
  std::uint8_t LeftTrigger;
  std::uint8_t RightTrigger;
  std::int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};

struct JoypadMotor {
  int On;
  int Power;      // 0..10000
  int PlayTime;   // ms, -1 endless
  int Elapsed;
  int LastTick;
  int AppliedTime;
  int AppliedOn;
  int AppliedPower;
  void* Effect;   // DirectInput effects; never made on this platform
};

struct JoypadRecord {
  DWORD UpdateTime;
  JoypadMotor Motors[2];
  int DeadZone;
  double DeadZoneValue;
  int ButtonCount;
  JoypadRawState State;
  XInputPadState XInput;
  int XInputIndex;  // 0..3, or -1
  void* Device;     // DirectInput device; null on this platform
  HANDLE Event;
  UINT WinmmCaps;
  WCHAR InstanceName[260];
  WCHAR ProductName[260];
  std::uint8_t InstanceGuid[16];
  std::uint8_t ProductGuid[16];
};

struct MouseClickEntry {
  int Kind;       // second log: 0 press, 1 release
  int Button;     // 1 left, 2 right, 4 middle
  int X, Y;
  int Synthetic;
};


struct InputDeviceState {
  int Open;
  int BackgroundPads;
  DWORD KeyboardTime;
  std::uint8_t KeyStates[256];
  int MouseFromKeyState;
  std::uint8_t MouseButtonBytes[5];
  int DirectInputWheel;
  int ClickLogCount;
  MouseClickEntry ClickLog[kClickLogSize];
  int ButtonLogCount;
  MouseClickEntry ButtonLog[kClickLogSize];
  int LastButtonEventSet[3];
  MouseClickEntry LastButtonEvent[3];
  int PadCount;
  JoypadRecord Pads[kMaxJoypads];
  int DefaultDeadZoneSet;
  int DefaultDeadZone;
  double DefaultDeadZoneValue;
  int MessageFlagA, MessageFlagB;
  int TouchHistoryCount;
  TouchFrame TouchHistory[kTouchRingSize];
  int TouchHistoryStart;
  int TouchDownCount;
  TouchPoint TouchDown[kTouchRingSize];
  int TouchDownStart;
  int TouchUpCount;
  TouchPoint TouchUp[kTouchRingSize];
  int TouchUpStart;
  int MainTouchDevice, MainTouchId, MainTouchIndex;
  TouchFrame CurrentTouch;
  // XInput through its DLL. Without the DLL (or without one of its functions) a slot holds a
  // body answering ERROR_DEVICE_NOT_CONNECTED; XInputLoaded says whether pads are looked for
  // at all (the DLL is loaded and exports XInputGetState).
  HMODULE XInputModule;
  XInputGetStateProc XInputGetState;
  XInputSetStateProc XInputSetState;
  int XInputLoaded;
  int NoXInput;
  int NoDirectInput;
  int ForceDirectInput;
  int UseDirectInput8;
  int NoXInputDuplicateCheck;
  int MouseInBackground;
  void* DirectInput;  // null closed, kJoystickOnlyMode without DirectInput
  int XInputPadCount;
  void* MouseDevice;
  void* KeyboardDevice;
  HANDLE KeyboardEvent;
  int KeyboardExclusive;
  int KeyboardByMessages;
};

// The value the DirectInput slot holds in the joystick-only mode.
inline void* const kJoystickOnlyMode = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

InputDeviceState& GetInputDeviceState();

// ---- keyboard, mouse, touch
int OpenInputDevices();
int CloseInputDevices();
int IsInputOpen();
int ForceDirectInputUse();
int IsKeyDown(int keyCode);
int GetAllKeyStates(std::uint8_t* keys);
int GetMousePosition(int* x, int* y);
int SetMousePosition(int x, int y);
int GetMouseButtons();
int GetMouseWheelSteps();
int GetTouchPointCount();
int GetTouchPoint(int index, int* x, int* y, int* id);

int UpdateKeyboardState(int processMessages);
int ReacquireInputDevices();
int OnTouchFrame(const TouchFrame* frame);
int AppendMouseClick(int button, int x, int y);
int AppendMouseButtonEvent(int button, int x, int y, int kind);
// Window messages 0x46F (which 0) and 0x470 (which 1): 1 sets, anything else clears.
void SetInputMessageFlag(int which, int value);
// The open-on-demand step of the keyboard and pad queries: the inactive wait, then, when the
// layer is closed, its opening; 1 when the query may read, 0 when it must report 0.
int EnsureInputOpen();

// ---- joypads
int GetJoypadCount();
int GetJoypadInputBits();
int GetJoypadRawState(JoypadRawState* state);
int GetXInputState(XInputPadState* state);
int IsJoypadXInput(int padNumber);
int QueryJoypadKind();
// Buffers hold the names in the text char code (up to 260 x 3 + 1 bytes in UTF-8).
int ReadJoypadNames(char* instanceName, char* productName);
int ChangeJoypadDeadZone(double zone);
int StopJoypadVibration(int padNumber, int motor);

int SetupJoypads();
int ReleaseJoypads();
int UpdateJoypadState(int padIndex);
int ApplyJoypadDeadZone(int padIndex);
int UpdateJoypadVibrationTimers();
int ApplyJoypadVibration();

}  // namespace ZeDod
